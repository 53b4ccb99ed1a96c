// CImageEX: the toolkit's picture, loaded from a file, an "IMAGE" resource or
// memory, drawn into a rectangle in one of three draw modes, and animated
// frame by frame on a thread of its own when it carries frame delays.
//
// The picture is decoded once, at load, into immutable frames; the animation
// thread holds its own reference to them. Stopping an animation sets an atomic
// flag, wakes the thread from its frame wait and joins it; a load, a release,
// a new start and the destructor stop a running animation first, so nothing is
// freed under the thread. Frame waits run on the layer's clock.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/types.h"
#include "platform/gfx/gdi.h"

namespace plat::gfx {
class Picture;
}

class CImageEX {
 public:
  // Draw modes.
  static constexpr int ACTUAL = 0;
  static constexpr int STRETCH = 1;
  static constexpr int CENTER_FIX = 2;

  CImageEX();
  virtual ~CImageEX();
  CImageEX(const CImageEX&) = delete;
  CImageEX& operator=(const CImageEX&) = delete;

  // 0, 87 for an empty path, the file exception's cause code when it cannot be
  // opened, 13 for an empty or short file, 1 when it is no picture.
  DWORD LoadFile(LPCWSTR lpszPath);
  // An "IMAGE" resource of the module, else of the program: 0, 87 for an empty
  // name, 1 when there is none or it is empty or no picture.
  DWORD LoadID(HMODULE hModule, LPCWSTR lpszName);
  // 0, or 1 when the bytes are no picture.
  DWORD LoadFromMemory(const BYTE* pData, DWORD dwSize);
  void Release();

  UINT GetWidth() const;
  UINT GetHeight() const;
  BOOL IsLoaded() const { return m_bLoaded; }
  UINT GetFrameCount() const;
  // The frame delays in hundredths of a second; empty for a still picture.
  std::vector<UINT> GetFrameDelays() const;

  // 0, 87 without a DC or a picture, 13 for CENTER_FIX with an empty picture.
  DWORD Draw(const RECT* pRect, HDC hDC, int nDrawMode);
  // 87 when the window is none; 0 otherwise (also when the picture turns out
  // to be still: its thread ends without drawing).
  DWORD StartAnimation(const RECT& rcAnim, HWND hWnd, int nKeepSize);
  // Stops a running animation and waits for its thread.
  void StopAnimation();
  // True while an animation thread of a picture with frame delays runs; a
  // control skips drawing the picture itself only then.
  bool IsAnimating() const { return m_bAnimating.load(); }

  // Scale factors applied to the picture's size (both 1.0 after construction).
  double m_dScaleX;
  double m_dScaleY;

 protected:
  // The animation thread's first step: the frame count and the delay list. 0, or 6 without a picture, 13 without delays.
  DWORD Initialize();

 private:
  void AnimationThread(HDC hDC, std::shared_ptr<const plat::gfx::Picture> picture, RECT rc, double sx, double sy);

  std::shared_ptr<const plat::gfx::Picture> m_pPicture;
  UINT m_nFrameCount;
  std::optional<std::vector<UINT>> m_pFrameDelays;
  std::thread m_AnimationThread;
  HWND m_hAnimWnd;
  RECT m_rcAnimation;
  std::atomic<bool> m_bStop;
  std::atomic<bool> m_bAnimating;
  BOOL m_bLoaded;
};
