// What the toolkit's window controls share: the window a UI command goes to,
// the hand cursor, mouse tracking, fitting a control to its text, and the
// right-to-left extended style.
#pragma once

#include "platform/base/types.h"
#include "uitoolkit/core/UIObject.h"

namespace tk {

// Target 0 the wizard window, 1 the control's parent; 0 for any other target
// or a window that is gone.
HWND CommandTarget(const CKW3UIObject& ctrl, DWORD target);
// The system hand cursor, else the resource "HAND_CURSOR" of the module.
HCURSOR HandCursor(HMODULE hModule);
// Starts hover and leave tracking with a hover time of 1 ms.
void TrackMouse(HWND h);
// The size DrawText(DT_CALCRECT | DT_WORDBREAK) measures for the text in a
// rectangle of the given width, in the control's font (else the parent's);
// false when it measures nothing.
bool MeasureText(const CKW3UIObject& ctrl, HWND h, const WCHAR* text, const RECT& bounds, SIZE* size);
// WS_EX_LAYOUTRTL on when the layout is right-to-left, else off.
void ApplyLayoutDirection(HWND h);
// The font a control draws with: its own, else its parent's.
HFONT ControlFont(const CKW3UIObject& ctrl, HWND h);

}  // namespace tk
