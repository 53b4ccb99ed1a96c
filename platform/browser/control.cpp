// The control's window: it keeps the owner's handlers and calls, hands
// painting and input to its engine, and runs the events on its own thread.
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/browser/browser.h"
#include "platform/browser/engine.h"
#include "platform/ui/ui.h"

namespace plat::browser {
namespace detail {
namespace {

// The event message carries a pointer to the sender's Event and so must be sent, not posted; the
// repaint message carries nothing and is posted.
constexpr UINT kEventMessage = WM_USER + 0x150;
constexpr UINT kRepaintMessage = WM_USER + 0x151;
constexpr DWORD kErrorNotABrowser = 1400;  // ERROR_INVALID_WINDOW_HANDLE

struct Control {
  // Borrowed, not owned: the owner must keep it alive or replace it through SetEvents before it
  // goes.
  Events* events = nullptr;
  bool silent = false;
  std::u16string location;
  std::vector<Call> calls;
  Engine engine_kind = Engine::StandIn;
  std::unique_ptr<EngineImpl> engine;
};

// Layer-global state is never destroyed: an engine's thread may still send at exit.
std::mutex& TableLock() {
  static auto* m = new std::mutex();
  return *m;
}
std::map<HWND, std::shared_ptr<Control>>& Table() {
  static auto* t = new std::map<HWND, std::shared_ptr<Control>>();
  return *t;
}

// Returns a shared reference and drops the lock, so handlers and engine calls run unlocked, and
// the Control outlives a window destroyed in the middle of a call.
std::shared_ptr<Control> Find(HWND h) {
  std::lock_guard lock(TableLock());
  auto it = Table().find(h);
  return it == Table().end() ? nullptr : it->second;
}

void Dispatch(HWND h, Event& e) {
  auto c = Find(h);
  if (!c) return;
  switch (e.kind) {
    case Event::Kind::Before:
      // The handler writes into the sender's own Event, which is how the answer gets back once the
      // send returns.
      if (c->events) c->events->BeforeNavigate2(e.args, e.cancel);
      break;
    case Event::Kind::Complete:
      // Stored before the handler runs, so LocationUrl called inside NavigateComplete2 already
      // gives the new address. An error leaves the old address in place.
      c->location = e.args.url;
      if (c->events) c->events->NavigateComplete2(e.args.url);
      break;
    case Event::Kind::Error:
      if (c->events) c->events->NavigateError(e.args.url, e.error);
      break;
  }
}

LRESULT ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      auto c = std::make_shared<Control>();
      {
        std::lock_guard lock(TableLock());
        Table()[h] = c;
      }
      if (ChosenEngine() == Engine::WebKit) c->engine = MakeWebKit(h);
      if (c->engine) c->engine_kind = Engine::WebKit;
      else c->engine = MakeStandIn(h);
      RECT client{};
      GetClientRect(h, &client);
      c->engine->Resize(client);
      return 0;
    }
    // The entry leaves the table first, so later lookups find no control. Stop runs after the lock
    // is released, because the mutex is not recursive and an engine that reached Find while
    // stopping would hang.
    case WM_DESTROY: {
      std::shared_ptr<Control> c;
      {
        std::lock_guard lock(TableLock());
        auto it = Table().find(h);
        if (it != Table().end()) {
          c = it->second;
          Table().erase(it);
        }
      }
      if (c && c->engine) c->engine->Stop();
      return 0;
    }
    case kEventMessage:
      Dispatch(h, *reinterpret_cast<Event*>(lp));
      // Deliver takes exactly this value as proof that the event was handled.
      return 1;
    case kRepaintMessage:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SIZE:
      if (auto c = Find(h)) {
        RECT client{};
        GetClientRect(h, &client);
        c->engine->Resize(client);
      }
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, so the engine's Paint has to cover the whole client area.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (auto c = Find(h)) {
        RECT client{};
        GetClientRect(h, &client);
        c->engine->Paint(dc, client);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_GETDLGCODE:
      // The page takes every key: Tab moves between its fields, Enter sends its form.
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTTAB | DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      // Keys go to the focused window, so a click must bring the focus here before the page can be
      // typed into.
      if (GetFocus() != h) SetFocus(h);
      [[fallthrough]];
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      if (auto c = Find(h)) c->engine->Input(msg, wp, lp);
      return 0;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

// Blocks until Dispatch has returned, which is why the event may live on the caller's stack. The
// control's thread must be handling messages meanwhile.
bool Deliver(HWND control, Event& event) {
  if (!IsWindow(control)) return false;
  return SendMessage(control, kEventMessage, 0, reinterpret_cast<LPARAM>(&event)) == 1;
}

void Repaint(HWND control) { PostMessage(control, kRepaintMessage, 0, 0); }

}  // namespace detail

using detail::Find;

// An unknown value of PLV_BROWSER counts as unset and leaves the choice to DISPLAY; an empty
// DISPLAY counts as no display.
Engine ChosenEngine() {
  if (const char* v = std::getenv("PLV_BROWSER"); v && *v) {
    std::u16string s = ToLower(Utf8ToUtf16(v));
    if (s == u"webkit") return Engine::WebKit;
    if (s == u"standin") return Engine::StandIn;
  }
  const char* display = std::getenv("DISPLAY");
  return display && *display ? Engine::WebKit : Engine::StandIn;
}

void RegisterControl() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &detail::ControlProc;
    wc.lpszClassName = kControlClass;
    RegisterClassW(&wc);
  });
}

namespace {

BOOL NotABrowser() {
  SetLastError(detail::kErrorNotABrowser);
  return FALSE;
}

bool IsWebUrl(const std::u16string& url) {
  return StartsWithNoCase(url, u"http://") || StartsWithNoCase(url, u"https://");
}

}  // namespace

BOOL SetEvents(HWND control, Events* events) {
  auto c = Find(control);
  if (!c) return NotABrowser();
  c->events = events;
  return TRUE;
}

BOOL Navigate(HWND control, const NavigateArgs& args) {
  auto c = Find(control);
  if (!c) return NotABrowser();
  // Recorded before the address is checked, so Calls also lists navigations that were refused.
  c->calls.push_back({Call::Kind::Navigate, args, false});
  if (!IsWebUrl(args.url)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  c->engine->Navigate(args);
  return TRUE;
}

// Works like Navigate but adds nothing to calls, which holds only what the owner asked for.
BOOL InjectUserNavigation(HWND control, const NavigateArgs& args) {
  auto c = Find(control);
  if (!c) return NotABrowser();
  if (!IsWebUrl(args.url)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  c->engine->Navigate(args);
  return TRUE;
}

BOOL SetSilent(HWND control, bool silent) {
  auto c = Find(control);
  if (!c) return NotABrowser();
  // Kept here for GetSilent, logged for Calls, and passed to the engine, which acts on it.
  c->silent = silent;
  c->calls.push_back({Call::Kind::Silent, {}, silent});
  c->engine->SetSilent(silent);
  return TRUE;
}

bool GetSilent(HWND control) {
  auto c = Find(control);
  return c && c->silent;
}

std::u16string LocationUrl(HWND control) {
  auto c = Find(control);
  return c ? c->location : std::u16string();
}

// An unknown window reads as StandIn and sets no error, so the result does not prove that a
// control exists.
Engine EngineOf(HWND control) {
  auto c = Find(control);
  return c ? c->engine_kind : Engine::StandIn;
}

std::vector<Call> Calls(HWND control) {
  auto c = Find(control);
  return c ? c->calls : std::vector<Call>();
}

bool IsBusy(HWND control) {
  auto c = Find(control);
  return c && c->engine->Busy();
}

}  // namespace plat::browser
