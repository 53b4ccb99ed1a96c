#include "platform/display/sdl.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "platform/base/text.h"
#include "platform/gfx/gdi.h"
#include "platform/sys/sys.h"
#include "platform/ui/ui.h"

// Last: X's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace plat::display::detail {
namespace {

constexpr Uint32 kFrameMs = 15;

struct Native {
  SDL_Window* window = nullptr;
  RECT rect{};
  std::u16string title;
  std::vector<std::uint32_t> shown;  // the picture presented last
};

struct Display {
  std::map<HWND, Native> windows;
  std::map<Uint32, HWND> by_id;
  std::map<HCURSOR, SDL_Cursor*> cursors;
  HCURSOR cursor = 0;
  HWND foreground = 0;
};

// The virtual key of a key, or 0 for a key the layer does not know.
WPARAM VirtualKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_DELETE:
      return VK_DELETE;
    case SDLK_HOME:
      return VK_HOME;
    case SDLK_END:
      return VK_END;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
      return VK_MENU;
    default:
      break;
  }
  // A printable key's code is its unshifted character.
  if (k >= 0x20 && k < 0x7F) {
    if (auto stroke = ui::KeyForCharacter(static_cast<char16_t>(k))) return stroke->vk;
  }
  return 0;
}

UINT ButtonMessage(Uint8 button, bool down) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
      return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE:
      return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
      return 0;
  }
}

HWND WindowOf(Display& d, Uint32 id) {
  auto it = d.by_id.find(id);
  return it == d.by_id.end() ? 0 : it->second;
}

POINT ScreenPoint(Display& d, HWND h, int x, int y) {
  const RECT& r = d.windows[h].rect;
  return POINT{r.left + x, r.top + y};
}

void HandleEvent(Display& d, const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (HWND h = WindowOf(d, e.motion.windowID)) ui::InjectMouse(WM_MOUSEMOVE, ScreenPoint(d, h, e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (HWND h = WindowOf(d, e.button.windowID)) {
        if (UINT msg = ButtonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN))
          ui::InjectMouse(msg, ScreenPoint(d, h, e.button.x, e.button.y));
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (HWND h = WindowOf(d, e.key.windowID)) {
        if (WPARAM vk = VirtualKey(e.key.keysym.sym)) ui::InjectKey(vk, e.type == SDL_KEYDOWN, h);
      }
      break;
    case SDL_TEXTINPUT:
      // Characters of the US layout came with their keys; the rest (an input
      // method's, another layout's) come as packets.
      if (HWND h = WindowOf(d, e.text.windowID)) {
        for (char16_t c : Utf8ToUtf16(e.text.text)) {
          if (c >= 0x20 && c < 0x7F) continue;
          ui::InjectKey(VK_PACKET, true, h, c);
          ui::InjectKey(VK_PACKET, false, h, c);
        }
      }
      break;
    case SDL_WINDOWEVENT: {
      HWND h = WindowOf(d, e.window.windowID);
      if (!h) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          ui::automation::PressCloseBox(h);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          d.windows[h].shown.clear();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          if (GetForegroundWindow() != GetAncestor(h, GA_ROOT)) SetForegroundWindow(h);
          break;
        case SDL_WINDOWEVENT_MOVED: {
          const RECT& r = d.windows[h].rect;
          if (e.window.data1 != r.left || e.window.data2 != r.top)
            SetWindowPos(h, 0, e.window.data1, e.window.data2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          break;
        }
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

void Present(Native& n, HWND h) {
  auto picture = ui::Compose(h, true);
  if (!picture) return;
  std::vector<std::uint32_t> pixels;
  int width, height;
  {
    std::lock_guard lock(picture->Lock());
    width = picture->Width();
    height = picture->Height();
    pixels.resize(static_cast<std::size_t>(width) * height);
    const std::uint32_t* src = picture->Data();
    for (int y = 0; y < height; ++y)
      std::memcpy(&pixels[static_cast<std::size_t>(y) * width], src + static_cast<std::size_t>(y) * picture->StridePixels(),
                  static_cast<std::size_t>(width) * 4);
  }
  if (pixels == n.shown) return;
  SDL_Surface* target = SDL_GetWindowSurface(n.window);
  if (!target || target->w != width || target->h != height) return;  // presented once the size took effect
  SDL_LockSurface(target);
  SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4, target->format->format,
                    target->pixels, target->pitch);
  SDL_UnlockSurface(target);
  SDL_UpdateWindowSurface(n.window);
  n.shown = std::move(pixels);
}

// The native windows follow the layer's visible top-level windows.
void Reconcile(Display& d) {
  std::map<HWND, ui::automation::WindowInfo> visible;
  for (auto& w : ui::automation::ListWindows()) {
    if (w.depth == 0 && w.visible && w.rect.right > w.rect.left && w.rect.bottom > w.rect.top) visible[w.hwnd] = w;
  }
  for (auto it = d.windows.begin(); it != d.windows.end();) {
    if (visible.count(it->first)) {
      ++it;
      continue;
    }
    d.by_id.erase(SDL_GetWindowID(it->second.window));
    SDL_DestroyWindow(it->second.window);
    it = d.windows.erase(it);
  }
  for (auto& [h, w] : visible) {
    const int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    auto it = d.windows.find(h);
    if (it == d.windows.end()) {
      Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
      if (w.exstyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
      if (w.exstyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
      SDL_Window* win =
          SDL_CreateWindow(Utf16ToUtf8(w.text).c_str(), w.rect.left, w.rect.top, width, height, flags);
      if (!win) continue;
      it = d.windows.emplace(h, Native{win, w.rect, w.text, {}}).first;
      d.by_id[SDL_GetWindowID(win)] = h;
    }
    Native& n = it->second;
    if (w.rect.left != n.rect.left || w.rect.top != n.rect.top) SDL_SetWindowPosition(n.window, w.rect.left, w.rect.top);
    if (width != n.rect.right - n.rect.left || height != n.rect.bottom - n.rect.top) {
      SDL_SetWindowSize(n.window, width, height);
      n.shown.clear();
    }
    n.rect = w.rect;
    if (w.text != n.title) {
      SDL_SetWindowTitle(n.window, Utf16ToUtf8(w.text).c_str());
      n.title = w.text;
    }
    Present(n, h);
  }
  // The layer's foreground window is raised and takes the keyboard.
  const HWND fg = GetForegroundWindow();
  if (fg != d.foreground) {
    d.foreground = fg;
    if (auto it = d.windows.find(fg); it != d.windows.end()) SDL_RaiseWindow(it->second.window);
  }
}

void FollowCursor(Display& d) {
  const HCURSOR c = ui::CurrentCursor();
  if (c == d.cursor) return;
  d.cursor = c;
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  if (c == IDC_HAND_ID) id = SDL_SYSTEM_CURSOR_HAND;
  if (c == IDC_WAIT_ID) id = SDL_SYSTEM_CURSOR_WAIT;
  if (c == IDC_IBEAM_ID) id = SDL_SYSTEM_CURSOR_IBEAM;
  auto& cursor = d.cursors[c];
  if (!cursor) cursor = SDL_CreateSystemCursor(id);
  if (cursor) SDL_SetCursor(cursor);
}

// SDL's figure for the first monitor, else the X screen's (an X server
// without monitor sizes, such as a virtual one, gives SDL none).
std::optional<std::pair<int, int>> MonitorDpi() {
  float h = 0, v = 0;
  if (SDL_GetDisplayDPI(0, nullptr, &h, &v) == 0 && h >= 48 && v >= 48)
    return std::make_pair(static_cast<int>(h + 0.5f), static_cast<int>(v + 0.5f));
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return std::nullopt;
  ::Display* x = XOpenDisplay(nullptr);
  if (!x) return std::nullopt;
  const int screen = DefaultScreen(x);
  std::optional<std::pair<int, int>> dpi;
  const int mm_w = DisplayWidthMM(x, screen), mm_h = DisplayHeightMM(x, screen);
  if (mm_w > 0 && mm_h > 0)
    dpi = std::make_pair(static_cast<int>(DisplayWidth(x, screen) * 25.4 / mm_w + 0.5),
                         static_cast<int>(DisplayHeight(x, screen) * 25.4 / mm_h + 0.5));
  XCloseDisplay(x);
  if (dpi && (dpi->first < 48 || dpi->second < 48)) return std::nullopt;
  return dpi;
}

// At exit the display thread stops touching X before the libraries' own
// clean-up frees X's locks under it.
struct ExitGate {
  std::atomic<bool> stop{false};
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;
};
ExitGate& Gate() {
  static auto* g = new ExitGate;  // never destroyed: used while the program exits
  return *g;
}

void StopAtExit() {
  ExitGate& g = Gate();
  g.stop = true;
  std::unique_lock lock(g.m);
  g.cv.wait_for(lock, std::chrono::seconds(1), [&] { return g.stopped; });
}

void Run(std::promise<bool>* started) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The click that activates a window is a click, as on Windows (SDL drops it otherwise).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Windows are drawn by the layer: the plain X framebuffer shows them as they
  // are, where an accelerated one would bring in a GL driver and its compiler
  // threads, which the program's exit can pull out from under them.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    started->set_value(false);
    return;
  }
  // Only a desktop's windows count; SDL falls back to drivers that show nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    SDL_Quit();
    started->set_value(false);
    return;
  }
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    // The screen's size, unless the simulated machine names one.
    ui::FrameMetrics m = ui::Metrics();
    if (sys::MachineInt("display", "width", -1) < 0) m.screen_width = mode.w;
    if (sys::MachineInt("display", "height", -1) < 0) m.screen_height = mode.h;
    ui::SetMetrics(m);
  }
  // The monitor's DPI, unless the simulated machine names one.
  if (auto dpi = MonitorDpi()) sys::SetDisplayDpi(dpi->first, dpi->second);
  SDL_StartTextInput();
  std::atexit(StopAtExit);
  started->set_value(true);
  Display d;
  ExitGate& gate = Gate();
  while (!gate.stop) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kFrameMs)) {
      HandleEvent(d, e);
      while (SDL_PollEvent(&e)) HandleEvent(d, e);
    }
    if (gate.stop) break;
    Reconcile(d);
    FollowCursor(d);
  }
  {
    std::lock_guard lock(gate.m);
    gate.stopped = true;
  }
  gate.cv.notify_all();
  // The thread never returns: its thread-local clean-up would run into the
  // graphics libraries the exit is unloading. The exit ends it.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

bool StartSdl() {
  static const bool started = [] {
    std::promise<bool> ready;
    auto result = ready.get_future();
    // The display thread runs until the program exits.
    std::thread(Run, &ready).detach();
    return result.get();
  }();
  return started;
}

}  // namespace plat::display::detail
