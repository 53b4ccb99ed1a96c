/*
 * Builds dialog windows from registered templates and drives keyboard navigation inside them.
 * CreateFromTemplate looks up a template, GeometryOf turns its dialog units into a pixel window
 * rectangle, and CreateItems then makes the controls with the same units; InitDialog is a separate
 * later step that sends WM_INITDIALOG and places the focus. DefDialogProc supplies the default
 * answers for fonts, default button ids and focus saving, which IsDialogMessageW relies on when it
 * turns Tab, arrows, Enter and Esc into focus moves or WM_COMMAND. Templates and measured font
 * units sit in one process-wide table under its own mutex, while per-window dialog state is
 * guarded by the tree mutex.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/error.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/resource.h"
#include "platform/sys/sys.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui {
namespace {

struct Templates {
  // Guards both maps. DialogBaseUnits releases it while it measures a font.
  std::mutex m;
  std::map<UINT, DialogTemplate> by_id;
  // Cache of measured base units, keyed by face name and point size, so a font is normally
  // measured once.
  std::map<std::pair<std::u16string, int>, SIZE> units;
};

Templates& State() {
  // Allocated once and not destroyed, so templates can still be looked up while static objects are
  // torn down at exit.
  static auto* t = new Templates;
  return *t;
}

// Multiplies in 64 bits before dividing, so the product cannot overflow an int. The division
// truncates toward zero: 7 units at a width of 6 give 42 / 4 = 10.
LONG Scale(int v, int num, int den) { return static_cast<LONG>((static_cast<long long>(v) * num) / den); }

HFONT MakeFont(std::u16string_view face, int points) {
  LOGFONTW lf{};
  // Points to pixels, rounded to nearest by adding half of 72: 8 points at 96 DPI give (768 + 36)
  // / 72 = 11. The negative sign asks GDI for a character height rather than a cell height.
  lf.lfHeight = -static_cast<LONG>((static_cast<long long>(points) * sys::DpiY() + 36) / 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  // A longer face name is cut to leave the last element zero; the zeroed structure supplies the
  // terminator.
  const std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
  std::memcpy(lf.lfFaceName, face.data(), n * sizeof(WCHAR));
  return CreateFontIndirectW(&lf);
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }
DWORD ExStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE)); }

// Returns a snapshot, so callers can send messages that create or destroy siblings without
// disturbing their own loop.
std::vector<HWND> Children(HWND h) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// Its own style bits, as the dialog manager reads them: a hidden dialog has tab stops too.
bool Usable(HWND h) {
  const DWORD style = StyleOf(h);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The tab stops of a dialog in order, entering control parents.
void TabStops(HWND parent, std::vector<HWND>& out) {
  for (HWND c : Children(parent)) {
    // A hidden or disabled control parent is skipped together with its whole subtree.
    if (!Usable(c)) continue;
    // A control parent contributes its descendants and is not a stop itself, even when it also has
    // WS_TABSTOP.
    if (ExStyleOf(c) & WS_EX_CONTROLPARENT) {
      TabStops(c, out);
    } else if (StyleOf(c) & WS_TABSTOP) {
      out.push_back(c);
    }
  }
}

// Direct children win over nested ones; after that the search goes depth first through control
// parents. Hidden and disabled controls are found too, which lets IsDialogMessageW notice a
// disabled button and swallow the key.
HWND FindById(HWND root, int id) {
  if (HWND direct = GetDlgItem(root, id)) return direct;
  for (HWND c : Children(root)) {
    if (ExStyleOf(c) & WS_EX_CONTROLPARENT) {
      if (HWND found = FindById(c, id)) return found;
    }
  }
  return 0;
}

// The dialog that handles the keys of `dialog`: up the chain of control parents.
HWND OuterDialog(HWND dialog) {
  HWND h = dialog;
  // Both bits are required to climb, so a popup dialog with WS_EX_CONTROLPARENT ends the chain and
  // keeps its own keys.
  while ((ExStyleOf(h) & WS_EX_CONTROLPARENT) && (StyleOf(h) & WS_CHILD)) {
    const HWND p = GetAncestor(h, GA_PARENT);
    if (!p) break;
    h = p;
  }
  return h;
}

}  // namespace

void RegisterDialogTemplate(UINT id, DialogTemplate tmpl) {
  auto& s = State();
  std::lock_guard lock(s.m);
  s.by_id[id] = std::move(tmpl);
}

const DialogTemplate* FindDialogTemplate(UINT id) {
  auto& s = State();
  std::lock_guard lock(s.m);
  auto it = s.by_id.find(id);
  // Map nodes do not move, so the pointer survives registrations under other ids; registering the
  // same id again assigns into the object it points to.
  return it == s.by_id.end() ? nullptr : &it->second;
}

SIZE DialogBaseUnits(std::u16string_view face, int points) {
  auto& s = State();
  const auto key = std::make_pair(std::u16string(face), points);
  {
    // The lock covers just the lookup. Two threads that miss together both measure and store under
    // the same key, which does no harm.
    std::lock_guard lock(s.m);
    auto it = s.units.find(key);
    if (it != s.units.end()) return it->second;
  }
  HFONT font = MakeFont(face, points);
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, font);
  static const char16_t letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE ext{0, 0};
  TEXTMETRICW tm{};
  GetTextExtentPoint32W(dc, letters, 52, &ext);
  GetTextMetricsW(dc, &tm);
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  DeleteObject(font);
  // Average width over 52 letters, rounded to nearest: an extent of 338 gives 338 / 26 = 13, then
  // (13 + 1) / 2 = 7. The minimum of 1 keeps a failed measurement from producing zero units, which
  // MapDialogRect takes to mean that none are recorded.
  SIZE units{std::max<LONG>((ext.cx / 26 + 1) / 2, 1), std::max<LONG>(tm.tmHeight, 1)};
  std::lock_guard lock(s.m);
  s.units[key] = units;
  return units;
}

namespace detail {

TemplateGeometry GeometryOf(const DialogTemplate& t, HWND parent, bool modal) {
  TemplateGeometry g;
  // Visibility is dropped so the dialog stays hidden while its controls are being made.
  g.style = t.style & ~WS_VISIBLE;
  // A modal dialog has to be a top-level window, so a child template is turned into a popup before
  // the frame and position are worked out.
  if (modal && (g.style & WS_CHILD)) g.style = (g.style & ~WS_CHILD) | WS_POPUP;
  g.exstyle = t.exstyle;
  if (t.style & DS_CONTROL) g.exstyle |= WS_EX_CONTROLPARENT;
  // The template's modal frame becomes the window's extended style: the bit
  // itself means something else (ES_AUTOHSCROLL, say) to other classes.
  if (t.style & DS_MODALFRAME) g.exstyle |= WS_EX_DLGMODALFRAME;
  g.units = DialogBaseUnits(t.font_face, t.font_points);
  // Horizontal units are quarters of the character width and vertical ones eighths of its height:
  // with units of 6 by 13, the point (10, 10) becomes (15, 16).
  RECT r{Scale(t.x, g.units.cx, 4), Scale(t.y, g.units.cy, 8), 0, 0};
  r.right = r.left + Scale(t.cx, g.units.cx, 4);
  r.bottom = r.top + Scale(t.cy, g.units.cy, 8);
  // Grows the client rectangle outward by the frame, so without centering the template's x and y
  // place the client area, not the window corner.
  AdjustWindowRectEx(&r, g.style, FALSE, g.exstyle);
  if (!(g.style & WS_CHILD) && (t.style & DS_CENTER)) {
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Centers over the top-level window that holds the parent; without a parent the screen
    // rectangle stays in use. A 300 wide dialog over an area from 100 to 900 starts at 100 + (800
    // - 300) / 2 = 350.
    if (parent) GetWindowRect(GetAncestor(parent, GA_ROOT), &area);
    r.left = area.left + ((area.right - area.left) - w) / 2;
    r.top = area.top + ((area.bottom - area.top) - h) / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  g.rect = r;
  return g;
}

bool CreateItems(HWND dialog, const DialogTemplate& t, SIZE units) {
  HFONT font = MakeFont(t.font_face, t.font_points);
  if (auto w = Find(dialog)) {
    // The units are stored before the first control exists, so MapDialogRect already gives the
    // template's scale to code that runs during creation.
    std::lock_guard lock(TreeMutex());
    w->dlg_units = units;
  }
  ::SendMessage(dialog, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  for (const auto& item : t.items) {
    const LONG x = Scale(item.x, units.cx, 4), y = Scale(item.y, units.cy, 8);
    const LONG cx = Scale(item.cx, units.cx, 4), cy = Scale(item.cy, units.cy, 8);
    // For a child window the menu parameter carries the control id, which GetDlgItem later looks
    // up.
    HWND c = CreateWindowEx(item.exstyle, item.class_name.c_str(), item.text.c_str(), item.style | WS_CHILD, x, y, cx,
                            cy, dialog, static_cast<HMENU>(item.id), 0, nullptr);
    // Controls made so far are left in place; CreateFromTemplate destroys the dialog and them with
    // it.
    if (!c) return false;
    ::SendMessage(c, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  }
  return true;
}

// Returns true when the message was handled and *result is set, false to let the caller carry on
// with other default handling. Locks are held just around the record's fields and released before
// messages go to other windows.
bool DefDialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  auto w = Find(h);
  if (!w) return false;
  switch (msg) {
    case WM_SETFONT: {
      {
        std::lock_guard lock(TreeMutex());
        w->font = static_cast<std::uint32_t>(wp);
      }
      if (LOWORD(static_cast<DWORD_PTR>(lp))) InvalidateRect(h, nullptr, TRUE);
      *result = 0;
      return true;
    }
    case WM_GETFONT: {
      std::lock_guard lock(TreeMutex());
      *result = static_cast<LRESULT>(w->font);
      return true;
    }
    case DM_SETDEFID: {
      std::lock_guard lock(TreeMutex());
      w->defid = static_cast<WORD>(wp);
      *result = TRUE;
      return true;
    }
    case DM_GETDEFID: {
      WORD id;
      {
        std::lock_guard lock(TreeMutex());
        id = w->defid;
      }
      // With no id set through DM_SETDEFID, the first direct child that reports itself as a
      // default push button supplies it.
      if (!id) {
        for (HWND c : Children(h)) {
          if (::SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
            id = static_cast<WORD>(GetDlgCtrlID(c));
            break;
          }
        }
      }
      *result = id ? static_cast<LRESULT>(MAKELONG(id, DC_HASDEFID)) : 0;
      return true;
    }
    case WM_ACTIVATE: {
      const HWND focus = GetFocus();
      if (LOWORD(wp) == WA_INACTIVE) {
        // Focus is remembered only when it lies inside this dialog, so an outside window does not
        // replace the saved control.
        if (focus && IsChild(h, focus)) {
          std::lock_guard lock(TreeMutex());
          w->saved_focus = focus;
        }
      } else if (!focus || (focus != h && !IsChild(h, focus))) {
        HWND saved;
        {
          std::lock_guard lock(TreeMutex());
          saved = w->saved_focus;
        }
        // The saved control may have been destroyed, hidden or disabled in the meantime; then the
        // first tab stop is used, and failing that the dialog itself.
        if (!saved || !IsWindow(saved) || !Usable(saved)) saved = GetNextDlgTabItem(h, 0, FALSE);
        ::SetFocus(saved ? saved : h);
      }
      *result = 0;
      return true;
    }
    case WM_NEXTDLGCTL: {
      const HWND focus = GetFocus();
      // A nonzero low word of lp means wp is the window to focus; otherwise wp chooses the
      // direction, nonzero for previous. The step starts from the outermost dialog so that it can
      // leave a nested page.
      HWND next = LOWORD(static_cast<DWORD_PTR>(lp)) ? static_cast<HWND>(wp)
                                                   : GetNextDlgTabItem(OuterDialog(h), focus, wp != 0);
      if (next) ::SetFocus(next);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND:
      return DefPaintProc(h, msg, wp, lp, true, result);
    default:
      return false;
  }
}

}  // namespace detail

HWND CreateFromTemplate(UINT id, HWND parent, bool modal) {
  const DialogTemplate* t = FindDialogTemplate(id);
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Creation runs message handlers, so it works on its own copy, which a new registration of the
  // id cannot change halfway through.
  const DialogTemplate copy = *t;
  const auto g = detail::GeometryOf(copy, parent, modal);
  HWND h = CreateWindowEx(g.exstyle, WC_DIALOG, copy.caption.c_str(), g.style, g.rect.left, g.rect.top,
                          g.rect.right - g.rect.left, g.rect.bottom - g.rect.top, parent, 0, 0, nullptr);
  if (!h) return 0;
  if (!detail::CreateItems(h, copy, g.units)) {
    // DestroyWindow may set its own error, so the one that explains the failure is saved and put
    // back.
    const DWORD err = GetLastError();
    DestroyWindow(h);
    SetLastError(err);
    return 0;
  }
  return h;
}

LRESULT InitDialog(HWND dialog) {
  const HWND first = GetNextDlgTabItem(dialog, 0, FALSE);
  const LRESULT answer = ::SendMessage(dialog, WM_INITDIALOG, static_cast<WPARAM>(first), 0);
  // The WM_INITDIALOG handler may have destroyed the control, hence the second check.
  if (answer && first && IsWindow(first)) ::SetFocus(first);
  return answer;
}

}  // namespace plat::ui

using namespace plat::ui;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  TabStops(dialog, stops);
  if (stops.empty()) return 0;
  auto it = std::find(stops.begin(), stops.end(), control);
  // A control that is not a tab stop, or 0, starts from the end that suits the direction.
  // InitDialog uses this to get the first stop.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  const std::size_t i = static_cast<std::size_t>(it - stops.begin());
  const std::size_t n = stops.size();
  // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 3 stops,
  // the one before index 0 is (0 + 3 - 1) % 3 = 2.
  return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

// The dialog argument is unused, as the group is found among the control's own siblings. It runs
// from the nearest WS_GROUP at or before the control up to the next one after it. For A(group) B C
// D(group) and control C, start is 0, end is 3 and i is 2, so next wraps to A and previous gives
// B.
HWND GetNextDlgGroupItem(HWND, HWND control, BOOL previous) {
  const HWND parent = GetAncestor(control, GA_PARENT);
  if (!parent) return 0;
  const std::vector<HWND> sib = Children(parent);
  auto at = std::find(sib.begin(), sib.end(), control);
  if (at == sib.end()) return 0;
  std::size_t start = static_cast<std::size_t>(at - sib.begin());
  while (start > 0 && !(StyleOf(sib[start]) & WS_GROUP)) --start;
  std::size_t end = static_cast<std::size_t>(at - sib.begin()) + 1;
  while (end < sib.size() && !(StyleOf(sib[end]) & WS_GROUP)) ++end;
  const std::size_t n = end - start;
  const std::size_t i = static_cast<std::size_t>(at - sib.begin()) - start;
  // Unusable members are stepped over. The last step, n, lands on the control itself, so the
  // search ends after one round.
  for (std::size_t step = 1; step <= n; ++step) {
    // n * step is at least step, so the unsigned subtraction cannot go below zero.
    const std::size_t k = previous ? (i + n * step - step) % n : (i + step) % n;
    const HWND c = sib[start + k];
    if (Usable(c)) return c;
  }
  return control;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  auto w = detail::Find(dialog);
  if (!w || !rect) return FALSE;
  SIZE u;
  {
    std::lock_guard lock(detail::TreeMutex());
    u = w->dlg_units;
  }
  // A window with no recorded units is measured with the template defaults for face and size.
  if (!u.cx || !u.cy) u = DialogBaseUnits(u"MS Shell Dlg", 8);
  rect->left = Scale(rect->left, u.cx, 4);
  rect->right = Scale(rect->right, u.cx, 4);
  rect->top = Scale(rect->top, u.cy, 8);
  rect->bottom = Scale(rect->bottom, u.cy, 8);
  return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return FALSE;
  const HWND h = msg->hwnd;
  if (h != dialog && !IsChild(dialog, h)) return FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    const HWND root = OuterDialog(dialog);
    // The focused control is asked first, with the message itself, because its answer may depend
    // on the key.
    const LRESULT code = ::SendMessage(h, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    const bool all = (code & DLGC_WANTALLKEYS) != 0;
    const WPARAM key = msg->wParam;
    if (msg->message == WM_CHAR) {
      // The characters of the keys the manager takes go nowhere.
      if ((key == u'\t' && !(all || (code & DLGC_WANTTAB))) || ((key == u'\r' || key == 0x1B) && !all)) return TRUE;
    } else {
      switch (key) {
        case VK_TAB:
          // Leaving the switch passes the key to the control through the normal dispatch below.
          if (all || (code & DLGC_WANTTAB)) break;
          if (HWND next = GetNextDlgTabItem(root, h, (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0)) {
            ::SetFocus(next);
          }
          // The key is consumed even when there is no tab stop to go to.
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (all || (code & DLGC_WANTARROWS)) break;
          const HWND next = GetNextDlgGroupItem(root, h, key == VK_LEFT || key == VK_UP);
          if (next && next != h) {
            ::SetFocus(next);
            if (::SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) ::SendMessage(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          if (all) break;
          HWND target = root;
          HWND control = 0;
          int id = IDOK;
          // A focused push button, default or not, is the one pressed, and its own parent gets the
          // command, which may be a nested dialog rather than the root.
          if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            control = h;
            id = GetDlgCtrlID(h);
            target = GetAncestor(h, GA_PARENT);
          } else {
            const LRESULT def = ::SendMessage(root, DM_GETDEFID, 0, 0);
            if (HIWORD(static_cast<DWORD_PTR>(def)) == DC_HASDEFID) id = LOWORD(static_cast<DWORD_PTR>(def));
            control = FindById(root, id);
          }
          // A disabled button swallows the key. When no control has the id, the command is still
          // sent, with a null control handle.
          if (control && !IsWindowEnabled(control)) return TRUE;
          ::SendMessage(target, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED), static_cast<LPARAM>(control));
          return TRUE;
        }
        case VK_ESCAPE: {
          if (all) break;
          const HWND control = FindById(root, IDCANCEL);
          if (control && !IsWindowEnabled(control)) return TRUE;
          ::SendMessage(root, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(control));
          return TRUE;
        }
        default:
          break;
      }
    }
  }
  // Reached by keys the control claimed, keys the manager does not use and other messages. Keys
  // taken above return earlier and so produce no character.
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}
