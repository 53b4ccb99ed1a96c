/*
 * Looks a window handle up in the window records and reads or replaces the state and text kept
 * there under the tree mutex; a handle with no record reads as empty, and writes to it are
 * dropped. Questions and notifications go to the parent through SendMessage, outside that lock, so
 * the parent's answer is in hand when the call returns. The drawing helpers put back the font they
 * select and delete the brush they create.
 */
#include "platform/ui/controls/control.h"

#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {

void Attach(HWND h, std::shared_ptr<ControlState> state) {
  auto w = detail::Find(h);
  if (!w) return;
  std::lock_guard lock(detail::TreeMutex());
  w->control = std::move(state);
}

std::shared_ptr<ControlState> StateOf(HWND h) {
  auto w = detail::Find(h);
  if (!w) return nullptr;
  std::lock_guard lock(detail::TreeMutex());
  // The returned copy shares ownership, so the state outlives a later Attach; the tree mutex
  // covers only the pointer, not the state's fields.
  return w->control;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }
DWORD ExStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE)); }
bool Mirrored(HWND h) { return (ExStyleOf(h) & WS_EX_LAYOUTRTL) != 0; }
UINT IdOf(HWND h) { return static_cast<UINT>(GetDlgCtrlID(h)); }

std::u16string TextOf(HWND h) {
  auto w = detail::Find(h);
  if (!w) return {};
  std::lock_guard lock(detail::TreeMutex());
  return w->text;
}

void StoreText(HWND h, std::u16string text) {
  auto w = detail::Find(h);
  if (!w) return;
  std::lock_guard lock(detail::TreeMutex());
  w->text = std::move(text);
}

void Command(HWND h, WORD code) {
  const HWND parent = GetAncestor(h, GA_PARENT);
  if (!parent) return;
  ::SendMessage(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(IdOf(h)), code), static_cast<LPARAM>(h));
}

// `hdr` may be the first member of a larger record such as NMLISTVIEW, whose address the parent
// then receives. Without a parent the result is 0.
LRESULT Notify(HWND h, NMHDR* hdr, UINT code) {
  hdr->hwndFrom = h;
  hdr->idFrom = IdOf(h);
  hdr->code = code;
  const HWND parent = GetAncestor(h, GA_PARENT);
  if (!parent) return 0;
  return ::SendMessage(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

HBRUSH AskColour(HWND h, HDC dc, UINT msg) {
  const HWND parent = GetAncestor(h, GA_PARENT);
  HBRUSH b = parent ? static_cast<HBRUSH>(::SendMessage(parent, msg, static_cast<WPARAM>(dc), static_cast<LPARAM>(h))) : 0;
  if (b) return b;
  LRESULT def = 0;
  detail::DefPaintProc(h, msg, static_cast<WPARAM>(dc), static_cast<LPARAM>(h), false, &def);
  return static_cast<HBRUSH>(def);
}

HFONT FontOf(const ControlState& s) { return s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

bool FontMessage(HWND h, ControlState& s, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg == WM_SETFONT) {
    s.font = static_cast<HFONT>(wp);
    if (LOWORD(static_cast<DWORD_PTR>(lp))) InvalidateRect(h, nullptr, TRUE);
    *result = 0;
    return true;
  }
  if (msg == WM_GETFONT) {
    *result = static_cast<LRESULT>(s.font);
    return true;
  }
  return false;
}

void FillBrush(HDC dc, const RECT& r, HBRUSH brush) { FillRect(dc, &r, brush); }

void Fill(HDC dc, const RECT& r, COLORREF c) {
  const HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Frame(HDC dc, const RECT& r, COLORREF c, int width) {
  Fill(dc, RECT{r.left, r.top, r.right, r.top + width}, c);
  Fill(dc, RECT{r.left, r.bottom - width, r.right, r.bottom}, c);
  // The strips lie inside `r` and overlap at the corners, harmless with one solid colour.
  Fill(dc, RECT{r.left, r.top, r.left + width, r.bottom}, c);
  Fill(dc, RECT{r.right - width, r.top, r.right, r.bottom}, c);
}

// `r` is a copy, so a rectangle changed by DrawTextW never reaches the caller.
int Text(HDC dc, HFONT font, std::u16string_view text, RECT r, UINT format) {
  const HGDIOBJ old = SelectObject(dc, font);
  const std::u16string s(text);
  const int height = DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, format);
  SelectObject(dc, old);
  return height;
}

SIZE Measure(HDC dc, HFONT font, std::u16string_view text) {
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{0, 0};
  // An empty text is measured as a space to get the height of a line; its width is then set back
  // to 0.
  const std::u16string s(text.empty() ? std::u16string_view(u" ") : text);
  GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
  if (text.empty()) size.cx = 0;
  SelectObject(dc, old);
  return size;
}

POINT PointOf(LPARAM lp) {
  // The SHORT casts keep the sign: a low word of 0xFFFB gives x = -5, not 65531.
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)))};
}

void Redraw(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
}

}  // namespace plat::ui::controls
