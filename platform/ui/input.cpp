// Input routing: raw device input to window messages, hit-testing, and the
// default handling of the input messages.
#include "platform/ui/input.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"
#include "platform/ui/keyboard.h"

namespace plat::ui::detail {

InputState& State() {
  static auto* s = new InputState;
  return *s;
}

std::array<bool, 256>& ThreadKeys() {
  // One table for each thread, so no lock is needed; all keys start as up.
  thread_local std::array<bool, 256> keys{};
  return keys;
}

LPARAM PackPoint(POINT p) {
  // Each coordinate keeps its low 16 bits, so a negative one survives the trip: (-5, 10) packs to
  // 0x000AFFFB.
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<SHORT>(p.x)), static_cast<WORD>(static_cast<SHORT>(p.y))));
}

POINT UnpackPoint(LPARAM lp) {
  // The casts to SHORT bring the sign back: 0xFFFB becomes -5, not 65531.
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)))};
}

WPARAM KeyFlagsLocked(const InputState& s) {
  WPARAM wp = s.buttons;
  if (s.keys[VK_SHIFT]) wp |= MK_SHIFT;
  if (s.keys[VK_CONTROL]) wp |= MK_CONTROL;
  return wp;
}

namespace {

using plat::Contains;

// The window itself or an ancestor is disabled.
bool BlockedByDisabled(HWND h) {
  std::lock_guard lock(TreeMutex());
  auto w = Find(h);
  while (w) {
    if (w->style & WS_DISABLED) return true;
    // The walk stops at the first window that is not a child, so a disabled owner does not block
    // input.
    if (!(w->style & WS_CHILD) || !w->parent) return false;
    w = Find(w->parent);
  }
  // Reached when the window or an ancestor no longer exists; that counts as blocked.
  return true;
}

// The result of a hit test has three forms: a window with its code, an empty hit that lets the
// search go on behind, and a dropped hit that ends the search with no receiver.
struct Hit {
  HWND hwnd = 0;
  LRESULT code = HTNOWHERE;
  bool dropped = false;  // a disabled window is under the point
};

// Searches w and its children for the point; HTTRANSPARENT passes the search on.
Hit HitWindow(HWND h, POINT spt) {
  std::vector<HWND> kids;
  bool disabled = false;
  {
    std::lock_guard lock(TreeMutex());
    auto w = Find(h);
    if (!w) return {};
    disabled = (w->style & WS_DISABLED) != 0;
    // Copied in reverse, so the last painted child comes first. The copy lets the lock go before
    // WM_NCHITTEST runs window procedures.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) kids.push_back(*it);
  }
  // The children of a disabled window are not searched, and nothing behind it gets the point.
  if (disabled) return Hit{h, HTERROR, true};
  for (HWND c : kids) {
    RECT r;
    if (!IsWindowVisible(c) || !::GetWindowRect(c, &r) || !Contains(r, spt)) continue;
    Hit hit = HitWindow(c, spt);
    if (hit.hwnd || hit.dropped) return hit;
  }
  // Asked only after no child took the point, so a child answering HTTRANSPARENT leaves it to its
  // siblings behind and then to this window.
  const LRESULT code = ::SendMessage(h, WM_NCHITTEST, 0, PackPoint(spt));
  if (code == HTTRANSPARENT) return {};
  return Hit{h, code, false};
}

std::vector<HWND> ToplevelsTopFirst() {
  std::vector<HWND> out;
  std::lock_guard lock(TreeMutex());
  const auto& all = ToplevelsLocked();
  // The first pass takes the topmost windows, the second the others. Painting order A, T, B with T
  // topmost gives T, B, A.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      auto w = Find(*it);
      if (!w) continue;
      const bool topmost = (w->exstyle & WS_EX_TOPMOST) != 0;
      if ((pass == 0) == topmost) out.push_back(*it);
    }
  }
  return out;
}

HWND ToplevelAt(POINT spt) {
  // Goes by rectangles alone and sends no WM_NCHITTEST, so choosing the queue for an event runs no
  // window procedure.
  for (HWND t : ToplevelsTopFirst()) {
    RECT r;
    if (IsWindowVisible(t) && ::GetWindowRect(t, &r) && Contains(r, spt)) return t;
  }
  return 0;
}

void PostRaw(HWND root, const RawInput& raw) {
  auto w = Find(root);
  if (!w) return;
  {
    std::lock_guard lock(wait::Mutex());
    // Checked under the same lock as the push, so nothing is added to a queue already marked as
    // ended.
    if (w->queue->ended) return;
    w->queue->raw.push_back(raw);
  }
  wait::NotifyAll();
}

UINT NcMessage(UINT msg) {
  switch (msg) {
    case WM_MOUSEMOVE: return WM_NCMOUSEMOVE;
    case WM_LBUTTONDOWN: return WM_NCLBUTTONDOWN;
    case WM_LBUTTONUP: return WM_NCLBUTTONUP;
    // Other buttons have no non-client form here; CookMouse drops them over the frame.
    default: return 0;
  }
}

bool IsButtonDown(UINT msg) { return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN; }

bool Deliver(const MSG& m, MSG* out) {
  auto w = Find(m.hwnd);
  if (!w) return false;
  if (w->tid == ThisThread()) {
    *out = m;
    return true;
  }
  // The target belongs to another thread, so it gets the finished message and the caller has
  // nothing to return.
  PostInput(m.hwnd, m.message, m.wParam, m.lParam);
  return false;
}

bool CookMouse(const RawInput& raw, MSG* out) {
  HWND capture;
  {
    auto& s = State();
    std::lock_guard lock(s.m);
    capture = s.capture;
  }
  if (capture && !IsWindow(capture)) capture = 0;
  HWND target = 0;
  // Stays HTCLIENT under capture, so the capture window gets client messages even for points
  // outside it, with coordinates that can be negative.
  LRESULT code = HTCLIENT;
  if (capture) {
    target = capture;
    RECT cr;
    ::GetClientRect(capture, &cr);
    POINT cp = raw.pt;
    ::ScreenToClient(capture, &cp);
    // While captured, no window but the capture window counts as being under the pointer.
    UpdateTracking(Contains(cr, cp) ? capture : 0, raw.pt, raw.wp);
  } else {
    Hit hit;
    // The window may have closed, hidden or moved since the event was queued, so it is checked
    // again.
    if (IsWindow(raw.root) && IsWindowVisible(raw.root)) {
      RECT r;
      ::GetWindowRect(raw.root, &r);
      if (Contains(r, raw.pt)) hit = HitWindow(raw.root, raw.pt);
    }
    // Comes before the drop test below, so a window the pointer left still hears of it when the
    // pointer is now over a frame or a disabled window.
    UpdateTracking(hit.code == HTCLIENT && !hit.dropped ? hit.hwnd : 0, raw.pt, raw.wp);
    // The ancestors are checked again because the window procedures run since the hit test may
    // have disabled or destroyed one.
    if (!hit.hwnd || hit.dropped || BlockedByDisabled(hit.hwnd)) return false;
    target = hit.hwnd;
    code = hit.code;
    ::SendMessage(target, WM_SETCURSOR, target, MAKELONG(static_cast<WORD>(code), static_cast<WORD>(raw.msg)));
    // Done before the button message is returned, so activation comes ahead of the press.
    if (IsButtonDown(raw.msg)) {
      const HWND root = GetAncestor(target, GA_ROOT);
      if (GetForegroundWindow() != root) ::SetForegroundWindow(root);
    }
  }
  MSG m{};
  m.hwnd = target;
  m.time = GetTickCount();
  m.pt = raw.pt;
  if (code == HTCLIENT) {
    POINT cp = raw.pt;
    ::ScreenToClient(target, &cp);
    m.message = raw.msg;
    m.wParam = raw.wp;
    m.lParam = PackPoint(cp);
  } else {
    m.message = NcMessage(raw.msg);
    if (!m.message) return false;
    // Non-client messages carry the hit code in place of the MK_ flags, and the point in screen
    // coordinates.
    m.wParam = static_cast<WPARAM>(code);
    m.lParam = PackPoint(raw.pt);
  }
  return Deliver(m, out);
}

bool CookKey(const RawInput& raw, MSG* out) {
  const bool down = raw.msg == WM_KEYDOWN;
  // Recorded before a target is looked for, so GetKeyState follows even a key that is then
  // dropped.
  if (raw.wp < 256) ThreadKeys()[raw.wp] = down;
  HWND target = 0;
  {
    auto q = CurrentQueue();
    std::lock_guard lock(wait::Mutex());
    target = q->focus ? q->focus : q->active;
  }
  // With neither a focus nor an active window, the key goes to the top-level window it was
  // injected for.
  if (!target || !IsWindow(target)) target = raw.root;
  if (!IsWindow(target) || BlockedByDisabled(target)) return false;
  MSG m{target, raw.msg, raw.wp, raw.lp, GetTickCount(), {0, 0}};
  return Deliver(m, out);
}

}  // namespace

bool CookInput(const RawInput& raw, MSG* out) { return raw.mouse ? CookMouse(raw, out) : CookKey(raw, out); }

WCHAR CharForKey(WPARAM vk, LPARAM lp) {
  const auto& keys = ThreadKeys();
  // InjectKey put the character itself in the high word.
  if (vk == VK_PACKET) return static_cast<WCHAR>(HIWORD(static_cast<DWORD_PTR>(lp)));
  // Control characters: the editing keys keep theirs, Ctrl with a letter makes one.
  if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE) return KeyCharacter(vk, false);
  // Ctrl+C gives 3 and Ctrl+Z gives 26; Ctrl with a key that is not a letter gives no character.
  if (keys[VK_CONTROL]) return vk >= 'A' && vk <= 'Z' ? static_cast<WCHAR>(vk - 'A' + 1) : 0;
  return KeyCharacter(vk, keys[VK_SHIFT]);
}

// Returns true with `result` set for a message handled here, and false to leave it to the other
// defaults.
bool DefInputProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_NCHITTEST: {
      const POINT spt = UnpackPoint(lp);
      RECT wr;
      if (!::GetWindowRect(h, &wr) || !Contains(wr, spt)) {
        *result = HTNOWHERE;
        return true;
      }
      POINT cp = spt;
      ::ScreenToClient(h, &cp);
      RECT cr;
      ::GetClientRect(h, &cr);
      if (Contains(cr, cp)) {
        *result = HTCLIENT;
        return true;
      }
      const DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
      const RECT in = NcInsets(style, static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE)));
      *result = HTBORDER;
      // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain
      // border has no bar.
      if ((style & WS_CAPTION) == WS_CAPTION) {
        const LONG caption = Metrics().caption;
        // The bar lies directly above the client area. With a top inset of 31 and a caption of 23
        // it covers 8 to 31 below the window's top edge; the close box is the square at its right
        // end.
        const RECT bar{wr.left + in.left, wr.top + in.top - caption, wr.right - in.right, wr.top + in.top};
        if (Contains(bar, spt)) {
          const RECT close{bar.right - caption, bar.top, bar.right, bar.bottom};
          *result = (style & WS_SYSMENU) && Contains(close, spt) ? HTCLOSE : HTCAPTION;
        }
      }
      return true;
    }
    // A release on the close box becomes WM_SYSCOMMAND and then WM_CLOSE, so a window can step in
    // at either stage.
    case WM_NCLBUTTONUP:
      if (wp == static_cast<WPARAM>(HTCLOSE) && (GetWindowLongPtr(h, GWL_STYLE) & WS_SYSMENU)) {
        ::SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, lp);
      }
      *result = 0;
      return true;
    case WM_SYSCOMMAND:
      // The close command exists only with the close box.
      if ((wp & 0xFFF0) == SC_CLOSE && (GetWindowLongPtr(h, GWL_STYLE) & WS_SYSMENU)) ::SendMessage(h, WM_CLOSE, 0, 0);
      *result = 0;
      return true;
    case WM_SETCURSOR: {
      const HWND parent = GetAncestor(h, GA_PARENT);
      // The parent is asked first, and TRUE from it keeps this window from setting a cursor.
      if (parent && ::SendMessage(parent, WM_SETCURSOR, wp, lp)) {
        *result = TRUE;
        return true;
      }
      // wParam names the window under the pointer, so a parent that is only being asked does not
      // set its own class cursor.
      if (static_cast<HWND>(wp) == h && static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))) == HTCLIENT) {
        HCURSOR c = 0;
        if (auto w = Find(h); w && w->cls) c = w->cls->cursor;
        ::SetCursor(c ? c : IDC_ARROW_ID);
      }
      *result = FALSE;
      return true;
    }
    case WM_CANCELMODE:
      if (CaptureWindow() == h) ::ReleaseCapture();
      *result = 0;
      return true;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) {
        const HWND focus = GetFocus();
        // A focus already on the window or inside it is kept.
        if (focus != h && !IsChild(h, focus)) ::SetFocus(h);
      }
      *result = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace plat::ui::detail

namespace plat::ui {

BOOL InjectMouse(UINT msg, POINT screen) {
  auto& s = detail::State();
  detail::RawInput raw;
  raw.mouse = true;
  raw.msg = msg;
  raw.pt = screen;
  HWND capture;
  {
    std::lock_guard lock(s.m);
    s.cursor = screen;
    switch (msg) {
      case WM_LBUTTONDOWN: s.buttons |= MK_LBUTTON; break;
      case WM_LBUTTONUP: s.buttons &= ~MK_LBUTTON; break;
      case WM_RBUTTONDOWN: s.buttons |= MK_RBUTTON; break;
      case WM_RBUTTONUP: s.buttons &= ~MK_RBUTTON; break;
      case WM_MBUTTONDOWN: s.buttons |= MK_MBUTTON; break;
      case WM_MBUTTONUP: s.buttons &= ~MK_MBUTTON; break;
      case WM_MOUSEMOVE: break;
      default: return FALSE;
    }
    // Taken after the button change and under the same lock: a left press carries MK_LBUTTON, its
    // release does not.
    raw.wp = detail::KeyFlagsLocked(s);
    capture = s.capture;
  }
  // A captured event goes to the queue of the capture window's tree, wherever the pointer is. The
  // state's mutex is free by now, as ToplevelAt takes the tree mutex.
  HWND root = capture && IsWindow(capture) ? GetAncestor(capture, GA_ROOT) : detail::ToplevelAt(screen);
  if (!root) {
    // No thread will take this event, so the tracked windows are told here that the pointer has
    // left.
    detail::UpdateTracking(0, screen, raw.wp);
    return FALSE;
  }
  raw.root = root;
  detail::PostRaw(root, raw);
  return TRUE;
}

BOOL InjectKey(WPARAM vk, bool down, HWND top, WCHAR ch) {
  if (!top) top = GetForegroundWindow();
  const HWND root = top ? GetAncestor(top, GA_ROOT) : 0;
  if (!root) return FALSE;
  auto& s = detail::State();
  detail::RawInput raw;
  raw.mouse = false;
  raw.msg = down ? WM_KEYDOWN : WM_KEYUP;
  raw.wp = vk;
  raw.root = root;
  {
    std::lock_guard lock(s.m);
    // Repeat count 1, with bits 30 and 31 set for a release: a first press gives 0x00000001, a
    // repeated one 0x40000001, a release 0xC0000001.
    raw.lp = 1 | (down ? 0 : static_cast<LPARAM>(0xC0000000u));
    if (vk < 256) {
      if (down && s.keys[vk]) raw.lp |= 0x40000000;  // the key was already down
      s.keys[vk] = down;
    }
  }
  // The character takes the place of the scan code and the flags.
  if (vk == VK_PACKET) raw.lp = 1 | (static_cast<LPARAM>(ch) << 16);
  detail::PostRaw(root, raw);
  return TRUE;
}

}  // namespace plat::ui

using namespace plat::ui;

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  *pt = s.cursor;
  return TRUE;
}

HWND WindowFromPoint(POINT pt) {
  const HWND root = detail::ToplevelAt(pt);
  if (!root) return 0;
  // Sends WM_NCHITTEST, so window procedures run during this call.
  detail::Hit hit = detail::HitWindow(root, pt);
  return hit.dropped ? 0 : hit.hwnd;
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk >= 256) return 0;
  return detail::ThreadKeys()[static_cast<std::size_t>(vk)] ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk >= 256) return 0;
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  // Reads the device state, which changes at injection and can be ahead of GetKeyState while key
  // messages still wait in a queue.
  return s.keys[static_cast<std::size_t>(vk)] ? static_cast<SHORT>(0x8000) : 0;
}
