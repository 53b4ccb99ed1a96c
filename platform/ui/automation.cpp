/*
 * Takes snapshots of the window tree, finds windows by path and injects mouse and keyboard input.
 * FindWindowByPath searches the flat list that ListWindows builds through Collect, while Click and
 * MoveMouse share Inject and TypeText goes through PressKey where a character has a key. The tree
 * is copied under the tree mutex, a control's state under its own mutex, and idleness is judged
 * under the wait mutex. Injecting does not wait for the input to be handled, so a caller who needs
 * the effect calls WaitUntilIdle afterwards.
 */
#include "platform/ui/automation.h"

#include <chrono>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window.h"

namespace plat::ui::automation {
namespace {

// Appends h, then its subtree. The tree lock is dropped before the control's own lock is taken, so
// the two are not held together here. A window that is gone by the time it is visited is left out
// with its subtree.
void Collect(HWND h, int depth, std::vector<WindowInfo>& out) {
  auto w = detail::Find(h);
  if (!w) return;
  WindowInfo info;
  std::vector<HWND> kids;
  std::shared_ptr<controls::ControlState> control;
  {
    std::lock_guard lock(detail::TreeMutex());
    info.hwnd = h;
    info.parent = (w->style & WS_CHILD) ? w->parent : 0;
    info.owner = (w->style & WS_CHILD) ? 0 : w->owner;
    info.depth = depth;
    info.id = (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
    info.name = w->name;
    info.class_name = w->cls ? w->cls->name : u"";
    info.text = w->text;
    info.style = w->style;
    info.exstyle = w->exstyle;
    info.thread = w->tid;
    // Copied so that the recursion below can run without the tree lock, which it takes again for
    // each child.
    kids = w->children;
    control = w->control;
  }
  if (control) {
    std::lock_guard lock(control->m);
    control->Describe(info);
  }
  // Asked after the locks are gone, so these fields may be slightly newer than the copied ones.
  info.visible = IsWindowVisible(h) != FALSE;
  info.enabled = IsWindowEnabled(h) != FALSE;
  info.focused = FocusOf(info.thread) == h;
  info.captured = CaptureWindow() == h;
  GetWindowRect(h, &info.rect);
  out.push_back(std::move(info));
  for (HWND c : kids) Collect(c, depth + 1, out);
}

// Empty steps are dropped: "/a//b/" gives "a" and "b". The views point into the caller's string
// and must not outlive it.
std::vector<std::u16string_view> Split(std::u16string_view path) {
  std::vector<std::u16string_view> steps;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find(u'/', start);
    if (slash == std::u16string_view::npos) slash = path.size();
    if (slash > start) steps.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return steps;
}

// Takes no sign and no trailing characters. "0x1F" gives 1 * 16 + 15 = 31, while a bare "0x" is
// too short for the prefix and fails as decimal at the 'x'.
std::optional<long long> Number(std::u16string_view s) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  std::size_t i = 0;
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    base = 16;
    i = 2;
  }
  long long v = 0;
  for (; i < s.size(); ++i) {
    int d;
    const char16_t c = s[i];
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * base + d;
  }
  return v;
}

// The screen point is worked out once and shared by the messages, so a window that moves on the
// press does not shift the release.
bool Inject(HWND h, std::optional<POINT> client, std::initializer_list<UINT> msgs) {
  if (!IsWindow(h)) return false;
  POINT p;
  if (client) {
    p = *client;
  } else {
    RECT r;
    GetClientRect(h, &r);
    p = POINT{r.right / 2, r.bottom / 2};
  }
  ClientToScreen(h, &p);
  // Only the first message must find a window: the click may act at once (a
  // button acting on its press) and hide or end what the later ones aimed at.
  bool first = true;
  for (UINT m : msgs) {
    if (!InjectMouse(m, p) && first) return false;
    first = false;
  }
  return true;
}

}  // namespace

std::vector<WindowInfo> ListWindows() {
  std::vector<HWND> tops;
  {
    // Held just for the copy of the handles, since Collect locks the same mutex for each window.
    std::lock_guard lock(detail::TreeMutex());
    tops = detail::ToplevelsLocked();
  }
  std::vector<WindowInfo> out;
  for (HWND t : tops) Collect(t, 0, out);
  return out;
}

HWND FindWindowByPath(std::u16string_view path) {
  const auto steps = Split(path);
  if (steps.empty()) return 0;
  const auto all = ListWindows();
  HWND cur = 0;
  std::size_t i = 0;
  // "#0x1A" is handle 26. A lone "#" falls through and is looked up as a name.
  if (steps[0].size() > 1 && steps[0][0] == u'#') {
    auto n = Number(steps[0].substr(1));
    if (!n || !IsWindow(static_cast<HWND>(*n))) return 0;
    cur = static_cast<HWND>(*n);
    i = 1;
  } else {
    for (const auto& w : all) {
      if (w.name == steps[0]) {
        cur = w.hwnd;
        break;
      }
    }
    // Names win over titles: a title is tried after no window at any depth had the name.
    if (!cur) {
      for (const auto& w : all) {
        if (w.depth == 0 && w.text == steps[0]) {
          cur = w.hwnd;
          break;
        }
      }
    }
    if (!cur) return 0;
    i = 1;
  }
  for (; i < steps.size(); ++i) {
    HWND next = 0;
    const auto id = Number(steps[i]);
    for (const auto& w : all) {
      // IsChild accepts deeper descendants, so a name may skip levels, while an id has to belong
      // to a direct child of cur. The first match in depth-first order wins.
      if (w.hwnd == cur || !IsChild(cur, w.hwnd)) continue;
      if (w.name == steps[i] || (id && w.parent == cur && w.id == *id)) {
        next = w.hwnd;
        break;
      }
    }
    if (!next) return 0;
    cur = next;
  }
  return cur;
}

bool Click(HWND h, std::optional<POINT> client, bool right) {
  if (right) return Inject(h, client, {WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP});
  return Inject(h, client, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
}

bool MoveMouse(HWND h, std::optional<POINT> client) { return Inject(h, client, {WM_MOUSEMOVE}); }

bool PressCloseBox(HWND h) {
  const HWND top = GetAncestor(h, GA_ROOT);
  if (!top) return false;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtr(top, GWL_STYLE));
  // WS_CAPTION is made of two bits, so it is compared whole; a window with just a border would
  // pass a plain bit test.
  if (!(style & WS_SYSMENU) || (style & WS_CAPTION) != WS_CAPTION) return false;
  RECT wr;
  GetWindowRect(top, &wr);
  const RECT in = detail::NcInsets(style, static_cast<DWORD>(GetWindowLongPtr(top, GWL_EXSTYLE)));
  const LONG caption = Metrics().caption;
  // Half a caption height in from the right frame and up from the client top. With right 500, top
  // 100, insets of 4 and 24 and a caption of 20, the point is (486, 114).
  const POINT p{wr.right - in.right - caption / 2, wr.top + in.top - caption / 2};
  return InjectMouse(WM_MOUSEMOVE, p) && InjectMouse(WM_LBUTTONDOWN, p) && InjectMouse(WM_LBUTTONUP, p);
}

bool PressKey(WPARAM vk, bool shift, HWND top) {
  if (shift && !InjectKey(VK_SHIFT, true, top)) return false;
  const bool ok = InjectKey(vk, true, top) && InjectKey(vk, false, top);
  // Released even when the key itself failed, so that Shift does not stay down for later input.
  if (shift) InjectKey(VK_SHIFT, false, top);
  return ok;
}

bool TypeText(std::u16string_view text, HWND top) {
  for (char16_t c : text) {
    if (auto k = KeyForCharacter(c)) {
      // A failure stops here, and the characters before it stay typed.
      if (!PressKey(k->vk, k->shift, top)) return false;
    } else if (!InjectKey(VK_PACKET, true, top, c) || !InjectKey(VK_PACKET, false, top, c)) {
      return false;
    }
  }
  return true;
}

bool WaitUntilIdle(DWORD timeout_ms) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  const DWORD me = detail::ThisThread();
  for (;;) {
    // Read before the idle test, so that anything posted, sent or taken from here on shows as a
    // changed value after the pause.
    const std::uint64_t before = detail::Activity();
    bool idle;
    {
      std::lock_guard lock(wait::Mutex());
      idle = detail::AllIdleLocked(me);
    }
    if (idle) {
      // A quiet moment: nothing posted, sent or taken meanwhile.
      std::this_thread::sleep_for(milliseconds(15));
      std::lock_guard lock(wait::Mutex());
      if (detail::Activity() == before && detail::AllIdleLocked(me)) return true;
    } else {
      std::this_thread::sleep_for(milliseconds(2));
    }
    // Tested after a full attempt: a timeout of 0 still gets one try, and the call may overrun by
    // one sleep.
    if (steady_clock::now() >= deadline) return false;
  }
}

}  // namespace plat::ui::automation
