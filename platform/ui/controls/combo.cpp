// Combo box, drop-down list: a closed field showing the selected item, and a
// drop-down pop-up list opened by a click or F4 (Alt+Down). Sorted boxes
// insert by the layer's collation (case-insensitive, code unit by code unit
// after simple case folding). Only the user's changes raise CBN_SELCHANGE;
// closing the list raises CBN_CLOSEUP.
#include <algorithm>

#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

// The list is made tall enough for at most this many rows.
constexpr int kVisibleItems = 10;
constexpr LONG kArrow = 16;

struct ComboItem {
  std::u16string text;
  LPARAM data = 0;
};

// The selection is -1 or a valid index, and whatever inserts or removes items must adjust it in
// the same locked step. Items, sel and drop are changed under m because Describe reads them for
// the automation. A drop other than 0 means the list is open.
struct ComboState : ControlState {
  std::vector<ComboItem> items;
  int sel = -1;
  int hot = -1;  // the highlighted item of the open list
  HWND drop = 0;
  LONG dropped_width = 0;
  bool focused = false;
  void Describe(automation::WindowInfo& info) const override {
    info.state.emplace_back("selected", Utf8ToUtf16(std::to_string(sel)));
    info.state.emplace_back("dropped", drop ? u"1" : u"0");
    for (std::size_t i = 0; i < items.size(); ++i) {
      info.items.push_back({{items[i].text}, -1, static_cast<int>(i) == sel, items[i].data});
    }
  }
};

// The drop-down list window: it only knows its combo box.
struct DropState : ControlState {
  // Stays 0 until Open fills it in after CreateWindowEx returns, so messages during the creation
  // come before the combo box is known.
  HWND combo = 0;
};

// Open sizes the list by this height, PaintDrop places the rows by it and ItemAtScreen divides by
// it, so the three have to go on using the same value. A text 16 high gives rows of 20.
LONG ItemHeight(HWND h, const ControlState& s) {
  const HDC dc = GetDC(h);
  const LONG cy = Measure(dc, FontOf(s), u"Ag").cy + 4;
  ReleaseDC(h, dc);
  return cy;
}

void ShowSelection(HWND h, const ComboState& s) {
  // Stored directly, because ComboProc refuses WM_SETTEXT with CB_ERR.
  StoreText(h, s.sel >= 0 ? s.items[static_cast<std::size_t>(s.sel)].text : u"");
  InvalidateRect(h, nullptr, TRUE);
}

void Close(HWND h, ComboState& s, bool notify) {
  if (!s.drop) return;
  const HWND drop = s.drop;
  {
    std::lock_guard lock(s.m);
    // Cleared before the capture and the window go, since both send messages back into this code.
    // ComboDropProc then sees that the list is no longer the open one and posts no second close,
    // and a nested Close returns at once.
    s.drop = 0;
  }
  if (GetCapture() == drop) ReleaseCapture();
  DestroyWindow(drop);
  InvalidateRect(h, nullptr, TRUE);
  if (notify) Command(h, CBN_CLOSEUP);
}

void Open(HWND h, ComboState& s) {
  if (s.drop) return;
  // Sent before the items are counted and the width is read, so the parent can fill the list in
  // its handler.
  Command(h, CBN_DROPDOWN);
  RECT wr;
  GetWindowRect(h, &wr);
  const LONG ih = ItemHeight(h, s);
  // An empty box still opens one row; 3 items give 3 rows and 25 give 10. With rows of 20, three
  // rows make a window 62 high, the extra 2 being for the border.
  const int shown = std::clamp(static_cast<int>(s.items.size()), 1, kVisibleItems);
  const LONG width = std::max(plat::Width(wr), s.dropped_width);
  // A mirrored box keeps the list's right edge under its own.
  const LONG left = Mirrored(h) ? wr.right - width : wr.left;
  const HWND drop = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | (ExStyleOf(h) & WS_EX_LAYOUTRTL), u"ComboLBox", u"",
                                   WS_POPUP | WS_BORDER, left, wr.bottom, width, shown * ih + 2, h, 0, 0, nullptr);
  if (!drop) return;
  // Set before the list is shown, because its painting and mouse handling go through the combo
  // box's state.
  if (auto d = As<DropState>(drop)) d->combo = h;
  SendMessage(drop, WM_SETFONT, static_cast<WPARAM>(s.font), 0);
  {
    std::lock_guard lock(s.m);
    s.drop = drop;
    s.hot = s.sel;
  }
  SetWindowPos(drop, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // With the capture, clicks outside the list reach it too, and DropMouse closes on them. The list
  // is shown without activation, so the focus and the keys stay with the combo box.
  SetCapture(drop);
  InvalidateRect(h, nullptr, TRUE);
}

// A user's choice: CBN_SELCHANGE when it changes the selection.
void Choose(HWND h, ComboState& s, int index) {
  // Also absorbs the keys on an empty box, where End or Down works out to -1 and Home to 0,
  // neither of which exists.
  if (index < 0 || index >= static_cast<int>(s.items.size())) return;
  // Compared before sel is overwritten. Choosing the selected item again redraws it but raises no
  // notification.
  const bool changed = index != s.sel;
  {
    std::lock_guard lock(s.m);
    s.sel = index;
    s.hot = index;
  }
  ShowSelection(h, s);
  if (s.drop) InvalidateRect(s.drop, nullptr, TRUE);
  // Comes last, so that a handler asking for the selection or the text gets the new one.
  if (changed) Command(h, CBN_SELCHANGE);
}

int Insert(HWND h, ComboState& s, int at, std::u16string text) {
  // CB_ADDSTRING passes -1 to append, and a position past the end is treated the same way.
  if (at < 0 || at > static_cast<int>(s.items.size())) at = static_cast<int>(s.items.size());
  if (StyleOf(h) & CBS_SORT) {
    // In a sorted box the position asked for is ignored, for CB_INSERTSTRING too. The new text
    // goes after those equal to it: adding "apple" to "Apple", "Pear" gives index 1. The search
    // relies on the items being in order already.
    auto it = std::upper_bound(s.items.begin(), s.items.end(), text,
                               [](const std::u16string& t, const ComboItem& i) { return CompareNoCase(t, i.text) < 0; });
    at = static_cast<int>(it - s.items.begin());
  }
  std::lock_guard lock(s.m);
  s.items.insert(s.items.begin() + at, ComboItem{std::move(text), 0});
  // Keeps the same item selected: with sel 2, an insertion at 1 or 2 makes it 3. An empty
  // selection of -1 is below every position and stays.
  if (s.sel >= at) ++s.sel;
  return at;
}

void Paint(HWND h, const ComboState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  Fill(dc, rc, enabled ? kWhite : kFace);
  Frame(dc, rc, !enabled ? kDisabled : (s.focused || s.drop) ? kAccent : kBorder);
  RECT text{rc.left + 4, rc.top, rc.right - kArrow, rc.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? kText : kDisabled);
  if (s.sel >= 0) Text(dc, FontOf(s), s.items[static_cast<std::size_t>(s.sel)].text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The arrow: a small triangle of lines.
  const LONG cx = rc.right - kArrow / 2 - 1, cy = rc.top + plat::Height(rc) / 2 - 2;
  // Row i is 7 - 2 * i pixels wide, so the four rows shrink from 7 through 5 and 3 to 1 and point
  // downwards.
  for (LONG i = 0; i < 4; ++i) Fill(dc, RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, enabled ? kText : kDisabled);
  EndPaint(h, &ps);
}

void PaintDrop(HWND drop, const ComboState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(drop, &ps);
  RECT rc;
  GetClientRect(drop, &rc);
  Fill(dc, rc, kWhite);
  const LONG ih = ItemHeight(drop, s);
  SetBkMode(dc, TRANSPARENT);
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    const RECT r{rc.left, static_cast<LONG>(i) * ih, rc.right, static_cast<LONG>(i + 1) * ih};
    // The highlight follows hot, which the mouse and the keys move, and not the selection, which
    // stays until an item is chosen.
    const bool hot = static_cast<int>(i) == s.hot;
    if (hot) Fill(dc, r, kAccent);
    SetTextColor(dc, hot ? kWhite : kText);
    Text(dc, FontOf(s), s.items[i].text, RECT{r.left + 4, r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  EndPaint(drop, &ps);
}

// Gives the row, -1 for a point on the list below its last row, or -2 outside the window.
// DropMouse depends on the difference, as only -2 closes the list. With rows of 20, y = 45 is row
// 2.
int ItemAtScreen(HWND drop, const ComboState& s, POINT screen) {
  RECT wr;
  GetWindowRect(drop, &wr);
  if (!plat::Contains(wr, screen)) return -2;
  POINT p = screen;
  ScreenToClient(drop, &p);
  const int i = p.y / std::max<LONG>(ItemHeight(drop, s), 1);
  return i < static_cast<int>(s.items.size()) ? i : -1;
}

bool OverCombo(HWND combo, POINT screen) {
  RECT wr;
  GetWindowRect(combo, &wr);
  return plat::Contains(wr, screen);
}

LRESULT DropMouse(HWND drop, HWND combo, ComboState& s, UINT msg, LPARAM lp) {
  POINT screen = PointOf(lp);
  // With the capture the point may lie outside the list, and OverCombo compares it with another
  // window, so screen coordinates are used.
  ClientToScreen(drop, &screen);
  const int at = ItemAtScreen(drop, s, screen);
  switch (msg) {
    case WM_MOUSEMOVE:
      if (at >= 0 && at != s.hot) {
        s.hot = at;
        InvalidateRect(drop, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (at == -2) Close(combo, s, true);
      return 0;
    case WM_LBUTTONUP:
      // Choosing before closing raises CBN_SELCHANGE ahead of CBN_CLOSEUP. A release over the
      // combo box itself does nothing, because it may be the end of the click that opened the
      // list.
      if (at >= 0) {
        Choose(combo, s, at);
        Close(combo, s, true);
      } else if (at == -2 && !OverCombo(combo, screen)) {
        Close(combo, s, true);
      }
      return 0;
    default:
      return 0;
  }
}

void Key(HWND h, ComboState& s, WPARAM vk) {
  const bool alt = (GetKeyState(static_cast<int>(VK_MENU)) & 0x8000) != 0;
  const int n = static_cast<int>(s.items.size());
  if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    if (s.drop) {
      Close(h, s, true);
    } else {
      Open(h, s);
    }
    return;
  }
  // While the list is open the arrows move just the highlight. Return turns it into the selection,
  // and Escape closes with the selection as it was, though CBN_CLOSEUP is still raised.
  if (s.drop) {
    int hot = s.hot;
    switch (vk) {
      // With nothing highlighted, hot is -1 and Down goes to the first row.
      case VK_DOWN: hot = std::min(hot + 1, n - 1); break;
      case VK_UP: hot = std::max(hot - 1, 0); break;
      case VK_HOME: hot = 0; break;
      case VK_END: hot = n - 1; break;
      case VK_RETURN:
        Choose(h, s, s.hot);
        Close(h, s, true);
        return;
      case VK_ESCAPE:
        Close(h, s, true);
        return;
      default: return;
    }
    s.hot = hot;
    InvalidateRect(s.drop, nullptr, TRUE);
    return;
  }
  // With the list closed a key chooses at once, so each step that changes the selection raises
  // CBN_SELCHANGE.
  switch (vk) {
    case VK_DOWN: Choose(h, s, std::min(s.sel + 1, n - 1)); break;
    case VK_UP: Choose(h, s, s.sel < 0 ? 0 : std::max(s.sel - 1, 0)); break;
    case VK_HOME: Choose(h, s, 0); break;
    case VK_END: Choose(h, s, n - 1); break;
    default: break;
  }
}

}  // namespace

LRESULT ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) Attach(h, std::make_shared<ComboState>());
  auto s = As<ComboState>(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  LRESULT r = 0;
  if (FontMessage(h, *s, msg, wp, lp, &r)) return r;
  const int n = static_cast<int>(s->items.size());
  // The cast makes the customary -1 negative, so it is rejected like an index past the end.
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < n; };
  switch (msg) {
    case CB_ADDSTRING:
      return Insert(h, *s, -1, lp ? reinterpret_cast<LPCWSTR>(lp) : u"");
    case CB_INSERTSTRING:
      return Insert(h, *s, static_cast<int>(wp), lp ? reinterpret_cast<LPCWSTR>(lp) : u"");
    case CB_DELETESTRING: {
      if (!valid(wp)) return CB_ERR;
      {
        std::lock_guard lock(s->m);
        s->items.erase(s->items.begin() + static_cast<int>(wp));
        // Deleting item 1 while 3 is selected moves the selection to 2, the same item; deleting
        // item 3 itself leaves nothing selected.
        if (s->sel == static_cast<int>(wp)) s->sel = -1;
        else if (s->sel > static_cast<int>(wp)) --s->sel;
      }
      ShowSelection(h, *s);
      return static_cast<LRESULT>(s->items.size());
    }
    case CB_RESETCONTENT:
      // Closed while the items still exist, and without CBN_CLOSEUP, since this is the program's
      // change and not the user's.
      Close(h, *s, false);
      {
        std::lock_guard lock(s->m);
        s->items.clear();
        s->sel = -1;
      }
      ShowSelection(h, *s);
      return 0;
    case CB_GETCOUNT:
      return n;
    case CB_GETCURSEL:
      return s->sel;
    case CB_SETCURSEL: {
      // An invalid index, -1 included, clears the selection and answers CB_ERR. No CBN_SELCHANGE
      // is raised either way.
      const bool ok = valid(wp);
      {
        std::lock_guard lock(s->m);
        s->sel = ok ? static_cast<int>(wp) : -1;
      }
      ShowSelection(h, *s);
      return ok ? static_cast<LRESULT>(wp) : CB_ERR;
    }
    case CB_GETLBTEXT: {
      if (!valid(wp) || !lp) return CB_ERR;
      const auto& t = s->items[wp].text;
      // Nothing limits the copy, so the caller's buffer must hold the length from CB_GETLBTEXTLEN
      // plus one for the terminating zero.
      std::copy(t.begin(), t.end(), reinterpret_cast<LPWSTR>(lp));
      reinterpret_cast<LPWSTR>(lp)[t.size()] = 0;
      return static_cast<LRESULT>(t.size());
    }
    case CB_GETLBTEXTLEN:
      return valid(wp) ? static_cast<LRESULT>(s->items[wp].text.size()) : CB_ERR;
    case CB_GETITEMDATA:
      return valid(wp) ? s->items[wp].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(wp)) return CB_ERR;
      {
        std::lock_guard lock(s->m);
        s->items[wp].data = lp;
      }
      return TRUE;
    case CB_FINDSTRINGEXACT: {
      const std::u16string_view want = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      for (int k = 0; k < n; ++k) {
        // Starts after wp and wraps round to end with wp itself: with 4 items and wp = 2 the order
        // is 3, 0, 1, 2. A wp of -1 starts at item 0.
        const int i = (static_cast<int>(wp) + 1 + k + n) % std::max(n, 1);
        if (EqualsNoCase(s->items[static_cast<std::size_t>(i)].text, want)) return i;
      }
      return CB_ERR;
    }
    case CB_SHOWDROPDOWN:
      if (wp) Open(h, *s);
      else Close(h, *s, true);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->drop ? TRUE : FALSE;
    case CB_SETDROPPEDWIDTH:
      s->dropped_width = static_cast<LONG>(wp);
      return static_cast<LRESULT>(wp);
    case CB_GETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(h, &wr);
      // The list is not narrower than the box, so a smaller width that was set has no effect; Open
      // applies the same rule.
      return std::max(s->dropped_width, plat::Width(wr));
    }
    case kChooseItem:
      // The automation's choice, taken as the user's.
      if (!valid(wp)) return CB_ERR;
      Choose(h, *s, static_cast<int>(wp));
      // Sent although no list was closed, so the parent gets the notifications of a user's choice.
      // The index returned is what SelectItem compares.
      Command(h, CBN_CLOSEUP);
      return static_cast<LRESULT>(wp);
    case WM_GETDLGCODE:
      // An open list asks for all keys, so that Return and Escape reach Key instead of pressing
      // the dialog's default or cancel button.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->drop ? DLGC_WANTALLKEYS : 0);
    case WM_LBUTTONDOWN:
      SetFocus(h);
      if (s->drop) Close(h, *s, true);
      else Open(h, *s);
      return 0;
    case WM_KEYDOWN:
    // Keys pressed with Alt arrive as this message, which is how Alt+Down gets to Key.
    case WM_SYSKEYDOWN:
      Key(h, *s, wp);
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(h, nullptr, TRUE);
      Command(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      // The open list gets its keys through the box, so it does not stay open without the focus.
      Close(h, *s, true);
      InvalidateRect(h, nullptr, TRUE);
      Command(h, CBN_KILLFOCUS);
      return 0;
    case WM_SETTEXT:
      return CB_ERR;
    case WM_GETTEXT: {
      if (!wp || !lp) return 0;
      const std::u16string t = s->sel >= 0 ? s->items[static_cast<std::size_t>(s->sel)].text : u"";
      // Leaves room for the zero: "Apple" with wp = 4 copies "App" and returns 3.
      const std::size_t k = std::min<std::size_t>(t.size(), wp - 1);
      std::copy_n(t.data(), k, reinterpret_cast<LPWSTR>(lp));
      reinterpret_cast<LPWSTR>(lp)[k] = 0;
      return static_cast<LRESULT>(k);
    }
    case WM_GETTEXTLENGTH:
      return s->sel >= 0 ? static_cast<LRESULT>(s->items[static_cast<std::size_t>(s->sel)].text.size()) : 0;
    case WM_ENABLE:
      // The box no longer gets input once disabled, so an open list is closed with it.
      if (!wp) Close(h, *s, true);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_DESTROY:
      // The list goes with its box, and the parent is not notified during the destruction.
      Close(h, *s, false);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(h, *s);
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT ComboDropProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) Attach(h, std::make_shared<DropState>());
  auto d = As<DropState>(h);
  // The list has no rows of its own: it draws and hit-tests on the combo box's state, looked up
  // anew for each message.
  auto s = d ? As<ComboState>(d->combo) : nullptr;
  if (!s) return DefWindowProc(h, msg, wp, lp);
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return DropMouse(h, d->combo, *s, msg, lp);
    // The close is posted, so the list is not destroyed while it is still handling its own
    // message. When Close itself gave up the capture, drop is already 0 and nothing is posted.
    case WM_CAPTURECHANGED:
      // The capture went elsewhere: the list closes.
      if (s->drop == h && static_cast<HWND>(lp) != h) PostMessage(d->combo, CB_SHOWDROPDOWN, FALSE, 0);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintDrop(h, *s);
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace plat::ui::controls
