#include "platform/ui/input.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui::detail {
namespace {

constexpr DWORD kDefaultHoverMs = 400;
constexpr LONG kHoverHalf = 2;  // the 4 x 4 hover rectangle

struct Track {
  bool leave = false;
  bool hover = false;
  DWORD hover_ms = 0;
};

// Device-level input state. Its mutex is never held while the hub mutex or the
// tree mutex is taken, nor while a window procedure runs.
struct InputState {
  std::mutex m;
  POINT cursor{0, 0};
  WPARAM buttons = 0;
  std::array<bool, 256> keys{};
  HWND capture = 0;
  HWND under = 0;  // the window whose client area the pointer is over
  std::unordered_map<HWND, Track> tracks;
  HCURSOR cursor_shape = IDC_ARROW_ID;
  int busy = 0;
};

InputState& State() {
  static auto* s = new InputState;
  return *s;
}

// The key state of the thread, as of the last key message it took.
thread_local std::array<bool, 256> t_keys{};

LPARAM PackPoint(POINT p) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<SHORT>(p.x)), static_cast<WORD>(static_cast<SHORT>(p.y))));
}

POINT UnpackPoint(LPARAM lp) {
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)))};
}

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

WPARAM KeyFlagsLocked(const InputState& s) {
  WPARAM wp = s.buttons;
  if (s.keys[VK_SHIFT]) wp |= MK_SHIFT;
  if (s.keys[VK_CONTROL]) wp |= MK_CONTROL;
  return wp;
}

// The window itself or an ancestor is disabled.
bool BlockedByDisabled(HWND h) {
  std::lock_guard lock(TreeMutex());
  auto w = Find(h);
  while (w) {
    if (w->style & WS_DISABLED) return true;
    if (!(w->style & WS_CHILD) || !w->parent) return false;
    w = Find(w->parent);
  }
  return true;
}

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
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) kids.push_back(*it);
  }
  if (disabled) return Hit{h, HTERROR, true};
  for (HWND c : kids) {
    RECT r;
    if (!IsWindowVisible(c) || !::GetWindowRect(c, &r) || !Contains(r, spt)) continue;
    Hit hit = HitWindow(c, spt);
    if (hit.hwnd || hit.dropped) return hit;
  }
  const LRESULT code = ::SendMessage(h, WM_NCHITTEST, 0, PackPoint(spt));
  if (code == HTTRANSPARENT) return {};
  return Hit{h, code, false};
}

std::vector<HWND> ToplevelsTopFirst() {
  std::vector<HWND> out;
  std::lock_guard lock(TreeMutex());
  const auto& all = ToplevelsLocked();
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
    if (w->queue->ended) return;
    w->queue->raw.push_back(raw);
  }
  wait::NotifyAll();
}

void ArmHover(HWND h, POINT spt, WPARAM wp, DWORD ms) {
  auto w = Find(h);
  if (!w) return;
  POINT cp = spt;
  ::ScreenToClient(h, &cp);
  {
    std::lock_guard lock(wait::Mutex());
    auto& hs = w->queue->hovers;
    hs.erase(std::remove_if(hs.begin(), hs.end(), [&](const Hover& x) { return x.hwnd == h; }), hs.end());
    hs.push_back(Hover{h, clock::NowMs() + ms, spt, wp, PackPoint(cp)});
  }
  wait::NotifyAll();
}

void DisarmHover(HWND h) {
  auto w = Find(h);
  if (!w) return;
  std::lock_guard lock(wait::Mutex());
  auto& hs = w->queue->hovers;
  hs.erase(std::remove_if(hs.begin(), hs.end(), [&](const Hover& x) { return x.hwnd == h; }), hs.end());
}

// The pointer is now over `now_under` (a client area, or 0): the tracked
// windows it left get their WM_MOUSELEAVE; a tracked hover re-arms when the
// pointer leaves its rectangle.
void UpdateTracking(HWND now_under, POINT spt, WPARAM wp) {
  std::vector<HWND> left;
  bool rearm = false;
  DWORD hover_ms = 0;
  {
    auto& s = State();
    std::lock_guard lock(s.m);
    s.under = now_under;
    for (auto it = s.tracks.begin(); it != s.tracks.end();) {
      if (it->first != now_under && it->second.leave) {
        left.push_back(it->first);
        it = s.tracks.erase(it);
      } else {
        ++it;
      }
    }
    auto t = s.tracks.find(now_under);
    if (t != s.tracks.end() && t->second.hover) {
      rearm = true;
      hover_ms = t->second.hover_ms;
    }
  }
  for (HWND h : left) {
    DisarmHover(h);
    ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
  }
  if (!rearm) return;
  auto w = Find(now_under);
  if (!w) return;
  POINT cp = spt;
  ::ScreenToClient(now_under, &cp);
  bool moved_out = true;
  {
    std::lock_guard lock(wait::Mutex());
    for (auto& hv : w->queue->hovers) {
      if (hv.hwnd != now_under) continue;
      moved_out = std::abs(spt.x - hv.origin.x) > kHoverHalf || std::abs(spt.y - hv.origin.y) > kHoverHalf;
      if (!moved_out) {
        hv.wp = wp;
        hv.lp = PackPoint(cp);
      }
    }
  }
  if (moved_out) ArmHover(now_under, spt, wp, hover_ms);
}

UINT NcMessage(UINT msg) {
  switch (msg) {
    case WM_MOUSEMOVE: return WM_NCMOUSEMOVE;
    case WM_LBUTTONDOWN: return WM_NCLBUTTONDOWN;
    case WM_LBUTTONUP: return WM_NCLBUTTONUP;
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
  LRESULT code = HTCLIENT;
  if (capture) {
    target = capture;
    RECT cr;
    ::GetClientRect(capture, &cr);
    POINT cp = raw.pt;
    ::ScreenToClient(capture, &cp);
    UpdateTracking(Contains(cr, cp) ? capture : 0, raw.pt, raw.wp);
  } else {
    Hit hit;
    if (IsWindow(raw.root) && IsWindowVisible(raw.root)) {
      RECT r;
      ::GetWindowRect(raw.root, &r);
      if (Contains(r, raw.pt)) hit = HitWindow(raw.root, raw.pt);
    }
    UpdateTracking(hit.code == HTCLIENT && !hit.dropped ? hit.hwnd : 0, raw.pt, raw.wp);
    if (!hit.hwnd || hit.dropped || BlockedByDisabled(hit.hwnd)) return false;
    target = hit.hwnd;
    code = hit.code;
    ::SendMessage(target, WM_SETCURSOR, target, MAKELONG(static_cast<WORD>(code), static_cast<WORD>(raw.msg)));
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
    m.wParam = static_cast<WPARAM>(code);
    m.lParam = PackPoint(raw.pt);
  }
  return Deliver(m, out);
}

bool CookKey(const RawInput& raw, MSG* out) {
  const bool down = raw.msg == WM_KEYDOWN;
  if (raw.wp < 256) t_keys[raw.wp] = down;
  HWND target = 0;
  {
    auto q = CurrentQueue();
    std::lock_guard lock(wait::Mutex());
    target = q->focus ? q->focus : q->active;
  }
  if (!target || !IsWindow(target)) target = raw.root;
  if (!IsWindow(target) || BlockedByDisabled(target)) return false;
  MSG m{target, raw.msg, raw.wp, raw.lp, GetTickCount(), {0, 0}};
  return Deliver(m, out);
}

std::shared_ptr<Queue> QueueOfWindow(HWND h) {
  auto w = Find(h);
  return w ? w->queue : nullptr;
}

// Focus changes on the thread of `q`.
HWND SetFocusIn(const std::shared_ptr<Queue>& q, HWND h) {
  HWND old;
  {
    std::lock_guard lock(wait::Mutex());
    old = q->focus;
    if (old == h) return old;
    q->focus = h;
  }
  if (h) {
    const HWND root = GetAncestor(h, GA_ROOT);
    HWND active;
    {
      std::lock_guard lock(wait::Mutex());
      active = q->active;
    }
    if (root && active != root) ::SetActiveWindow(root);
  }
  if (old && IsWindow(old)) ::SendMessage(old, WM_KILLFOCUS, h, 0);
  if (h && IsWindow(h)) ::SendMessage(h, WM_SETFOCUS, old, 0);
  return old;
}

}  // namespace

bool CookInput(const RawInput& raw, MSG* out) { return raw.mouse ? CookMouse(raw, out) : CookKey(raw, out); }

bool TakeDueHoverLocked(Queue& q, const Filter& f, std::uint64_t now, MSG* out) {
  if (f.hwnd == static_cast<HWND>(-1)) return false;
  if (!(f.min == 0 && f.max == 0) && !(WM_MOUSEHOVER >= f.min && WM_MOUSEHOVER <= f.max)) return false;
  for (auto it = q.hovers.begin(); it != q.hovers.end(); ++it) {
    if (it->due > now || (f.hwnd != 0 && f.hwnd != it->hwnd)) continue;
    *out = MSG{it->hwnd, WM_MOUSEHOVER, it->wp, it->lp, static_cast<DWORD>(now), it->origin};
    const HWND h = it->hwnd;
    q.hovers.erase(it);
    auto& s = State();
    std::lock_guard lock(s.m);
    auto t = s.tracks.find(h);
    if (t != s.tracks.end()) t->second.hover = false;
    return true;
  }
  return false;
}

void ForgetInputOf(HWND h, bool destroyed) {
  bool post_leave = false;
  {
    auto& s = State();
    std::lock_guard lock(s.m);
    if (destroyed && s.capture == h) s.capture = 0;
    if (s.under == h) s.under = 0;
    auto t = s.tracks.find(h);
    if (t != s.tracks.end()) {
      post_leave = !destroyed && t->second.leave;
      s.tracks.erase(t);
    }
  }
  if (destroyed) {
    if (auto w = Find(h)) {
      std::lock_guard lock(wait::Mutex());
      if (w->queue->focus == h) w->queue->focus = 0;
      if (w->queue->active == h) w->queue->active = 0;
    }
    return;
  }
  DisarmHover(h);
  if (post_leave) ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
}

WCHAR CharForKey(WPARAM vk, LPARAM lp) {
  const bool shift = t_keys[VK_SHIFT];
  const bool ctrl = t_keys[VK_CONTROL];
  if (vk == VK_PACKET) return static_cast<WCHAR>(HIWORD(static_cast<DWORD_PTR>(lp)));
  switch (vk) {
    case VK_BACK: return 0x08;
    case VK_TAB: return u'\t';
    case VK_RETURN: return u'\r';
    case VK_ESCAPE: return 0x1B;
    case VK_SPACE: return u' ';
    default: break;
  }
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<WCHAR>(vk - 'A' + 1);
    return static_cast<WCHAR>(shift ? vk : vk - 'A' + 'a');
  }
  if (ctrl) return 0;
  if (vk >= '0' && vk <= '9') {
    static const char16_t shifted[] = u")!@#$%^&*(";
    return shift ? shifted[vk - '0'] : static_cast<WCHAR>(vk);
  }
  struct Oem {
    WPARAM vk;
    char16_t plain, shifted;
  };
  static const Oem oems[] = {{VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'}, {VK_OEM_COMMA, u',', u'<'},
                             {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},
                             {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},    {VK_OEM_5, u'\\', u'|'},
                             {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'}};
  for (const auto& o : oems) {
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  }
  return 0;
}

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
      if ((style & WS_CAPTION) == WS_CAPTION) {
        const LONG caption = Metrics().caption;
        const RECT bar{wr.left + in.left, wr.top + in.top - caption, wr.right - in.right, wr.top + in.top};
        if (Contains(bar, spt)) {
          const RECT close{bar.right - caption, bar.top, bar.right, bar.bottom};
          *result = (style & WS_SYSMENU) && Contains(close, spt) ? HTCLOSE : HTCAPTION;
        }
      }
      return true;
    }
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
      if (parent && ::SendMessage(parent, WM_SETCURSOR, wp, lp)) {
        *result = TRUE;
        return true;
      }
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
    raw.wp = detail::KeyFlagsLocked(s);
    capture = s.capture;
  }
  HWND root = capture && IsWindow(capture) ? GetAncestor(capture, GA_ROOT) : detail::ToplevelAt(screen);
  if (!root) {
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

void BeginWaitCursor() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  ++s.busy;
}

void EndWaitCursor() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  if (s.busy > 0) --s.busy;
}

HCURSOR CurrentCursor() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  return s.busy > 0 ? IDC_WAIT_ID : s.cursor_shape;
}

HWND CaptureWindow() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  return s.capture;
}

HWND FocusOf(DWORD thread) {
  auto q = detail::QueueOf(thread);
  if (!q) return 0;
  std::lock_guard lock(wait::Mutex());
  return q->focus;
}

}  // namespace plat::ui

using namespace plat::ui;
using plat::ui::detail::Find;

HWND SetFocus(HWND h) {
  if (h == 0) return detail::SetFocusIn(detail::CurrentQueue(), 0);
  auto q = detail::QueueOfWindow(h);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return detail::SetFocusIn(q, h);
}

HWND GetFocus() {
  auto q = detail::CurrentQueue();
  std::lock_guard lock(plat::wait::Mutex());
  return q->focus;
}

HWND SetActiveWindow(HWND h) {
  const HWND root = GetAncestor(h, GA_ROOT);
  auto q = detail::QueueOfWindow(root);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND old;
  {
    std::lock_guard lock(plat::wait::Mutex());
    old = q->active;
    if (old == root) return old;
    q->active = root;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(root));
  SendMessage(root, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() {
  auto q = detail::CurrentQueue();
  std::lock_guard lock(plat::wait::Mutex());
  return q->active;
}

HWND SetCapture(HWND h) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND old;
  {
    auto& s = detail::State();
    std::lock_guard lock(s.m);
    old = s.capture;
    s.capture = h;
  }
  if (old && old != h && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(h));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    auto& s = detail::State();
    std::lock_guard lock(s.m);
    old = s.capture;
    s.capture = 0;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  const HWND c = CaptureWindow();
  auto w = Find(c);
  return w && w->tid == detail::ThisThread() ? c : 0;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = detail::State();
  if (tme->dwFlags & TME_QUERY) {
    std::lock_guard lock(s.m);
    auto t = s.tracks.find(tme->hwndTrack);
    tme->dwFlags = 0;
    if (t != s.tracks.end()) {
      tme->dwFlags = (t->second.leave ? TME_LEAVE : 0) | (t->second.hover ? TME_HOVER : 0);
      tme->dwHoverTime = t->second.hover_ms;
    }
    return TRUE;
  }
  const HWND h = tme->hwndTrack;
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (tme->dwFlags & TME_CANCEL) {
    std::lock_guard lock(s.m);
    auto t = s.tracks.find(h);
    if (t != s.tracks.end()) {
      if (tme->dwFlags & TME_LEAVE) t->second.leave = false;
      if (tme->dwFlags & TME_HOVER) t->second.hover = false;
      if (!t->second.leave && !t->second.hover) s.tracks.erase(t);
    }
    if (tme->dwFlags & TME_HOVER) detail::DisarmHover(h);
    return TRUE;
  }
  bool leave_now = false;
  bool arm = false;
  POINT cursor;
  WPARAM wp;
  DWORD ms = tme->dwHoverTime == HOVER_DEFAULT ? detail::kDefaultHoverMs : tme->dwHoverTime;
  {
    std::lock_guard lock(s.m);
    cursor = s.cursor;
    wp = detail::KeyFlagsLocked(s);
    const bool over = s.under == h;
    if ((tme->dwFlags & TME_LEAVE) && !over) {
      leave_now = true;
    } else if (tme->dwFlags & (TME_LEAVE | TME_HOVER)) {
      detail::Track& t = s.tracks[h];
      if (tme->dwFlags & TME_LEAVE) t.leave = true;
      if ((tme->dwFlags & TME_HOVER) && over) {
        t.hover = true;
        t.hover_ms = ms;
        arm = true;
      }
    }
  }
  if (leave_now) PostMessage(h, WM_MOUSELEAVE, 0, 0);
  if (arm) detail::ArmHover(h, cursor, wp, ms);
  return TRUE;
}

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
  detail::Hit hit = detail::HitWindow(root, pt);
  return hit.dropped ? 0 : hit.hwnd;
}

HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name) {
  if (module == 0 && IS_INTRESOURCE(name)) {
    const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    if (id == IDC_ARROW_ID || id == IDC_IBEAM_ID || id == IDC_WAIT_ID || id == IDC_HAND_ID) return id;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  HCURSOR old = s.cursor_shape;
  s.cursor_shape = cursor;
  return old;
}

HCURSOR GetCursor() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  return s.cursor_shape;
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk >= 256) return 0;
  return detail::t_keys[static_cast<std::size_t>(vk)] ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk >= 256) return 0;
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  return s.keys[static_cast<std::size_t>(vk)] ? static_cast<SHORT>(0x8000) : 0;
}
