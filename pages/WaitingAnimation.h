// CWaitingAnimation: the frames of a page's waiting animation, read from its
// layout's STRINGS/WAITING_ANIMATION_FILES ("count", "time", FILE[n] with
// tokens expanded), and the frame shown next. The page owns the timer and
// calls ShowNextFrame on each tick, on its own thread.
#pragma once

#include <map>
#include <string>

#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/layout/UIManager.h"

class CWaitingAnimation {
 public:
  // Forgets the old frames and reads the layout's; a missing "time" is 0
  // (the timer then runs at its minimum).
  void Read(CKW3UIManager& ui);
  // Shows the current frame in the image and counts on, from 0 again after
  // the last; nothing without frames.
  void ShowNextFrame(CKW3Image& image);
  // The next ShowNextFrame shows frame 0.
  void Rewind() { m_nFrame = 0; }

  std::map<int, std::u16string> m_mapFrames;
  int m_nFrame = 0;
  int m_nFrameCount = 0;
  UINT m_nTime = 0;
};
