// What the standard controls share: their state record in the window record,
// the notifications to the parent, the colours they ask for, and the drawing
// of the flat style. Not for use outside platform/ui.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/automation.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/geometry.h"
#include "platform/ui/internal.h"
#include "platform/ui/queue.h"

namespace plat::ui::controls {

// The colours of the flat style.
inline constexpr COLORREF kBorder = RGB(122, 122, 122);
inline constexpr COLORREF kAccent = RGB(0, 120, 215);
inline constexpr COLORREF kPushed = RGB(204, 228, 247);
inline constexpr COLORREF kFace = RGB(225, 225, 225);
inline constexpr COLORREF kDisabled = RGB(160, 160, 160);
inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kText = RGB(0, 0, 0);

// The automation's choice of an item (wParam: its index), which a combo box
// or a list view takes as the user's own; a private message of the layer.
inline constexpr UINT kChooseItem = 0x03E0;

// A control's state. Its own thread changes it; the automation reads it from
// others, so both hold `m` while they touch what Describe reads.
struct ControlState {
  virtual ~ControlState() = default;
  std::mutex m;
  HFONT font = 0;
  // Fills the automation's view of the control; with `m` held.
  virtual void Describe(automation::WindowInfo& info) const {}
};

// Keeps the state in the window record (at WM_NCCREATE).
void Attach(HWND h, std::shared_ptr<ControlState> state);
std::shared_ptr<ControlState> StateOf(HWND h);
template <class T>
std::shared_ptr<T> As(HWND h) {
  return std::dynamic_pointer_cast<T>(StateOf(h));
}

DWORD StyleOf(HWND h);
DWORD ExStyleOf(HWND h);
bool Mirrored(HWND h);
UINT IdOf(HWND h);
// The window's own text as the window record keeps it.
std::u16string TextOf(HWND h);
// Sets the record's text without a message (what other threads and the automation read).
void StoreText(HWND h, std::u16string text);

// WM_COMMAND(id, code) to the parent, with the control's handle.
void Command(HWND h, WORD code);
// WM_NOTIFY to the parent; `hdr` is filled with the control's handle, id and code.
LRESULT Notify(HWND h, NMHDR* hdr, UINT code);
// The brush and DC colours the parent answers to WM_CTLCOLOR*; the default
// ones when the parent answers 0.
HBRUSH AskColour(HWND h, HDC dc, UINT msg);

// The font set with WM_SETFONT, else the GUI font.
HFONT FontOf(const ControlState& s);
// WM_SETFONT and WM_GETFONT for a control; true when the message was one of them.
bool FontMessage(HWND h, ControlState& s, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

// Drawing helpers on a DC.
void Fill(HDC dc, const RECT& r, COLORREF c);
void FillBrush(HDC dc, const RECT& r, HBRUSH brush);
void Frame(HDC dc, const RECT& r, COLORREF c, int width = 1);
// Draws a text in a rectangle with the DC's colours and the font; returns its height.
int Text(HDC dc, HFONT font, std::u16string_view text, RECT r, UINT format);
SIZE Measure(HDC dc, HFONT font, std::u16string_view text);

POINT PointOf(LPARAM lp);

// Repaints the control now (an owner-drawn state change is seen at once).
void Redraw(HWND h);

}  // namespace plat::ui::controls
