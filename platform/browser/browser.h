// The embedded browser control: a child window of the class kControlClass
// that loads web pages and tells its owner about each main-frame navigation.
//
// The control belongs to the thread that creates it, like every window; its
// calls are made on that thread. Pages load elsewhere (a worker thread of the
// stand-in, or the WebKitGTK helper process), and every event comes back as a
// message sent to the control, so the owner's handlers run on its own thread
// inside whatever loop it runs, a modal dialog's included; while a handler
// runs, the navigation waits for its answer.
//
// Two engines do the loading. The stand-in is ours: it requests pages through
// platform/net (so certificates, proxy, port map and the shared cookie store
// are the HTTP layer's), follows redirects and form posts, and draws a plain
// view of the page with its form fields, which clicks and typing fill in.
// The WebKitGTK helper (the program plvbrowser: PLV_BROWSER_HELPER names it,
// else the one beside the program, else the one the build made) loads pages
// in an offscreen view on the X display DISPLAY names (a virtual X server
// under test); each frame of its view is drawn into the control, clicks and
// typing on the control go to the page, and after each committed page the
// helper hands over that address's cookies, session cookies included, which
// the control adds to the shared store before the owner hears of the page.
// A certificate the helper refuses is checked against the simulated
// machine's CA bundle, and only that certificate is then allowed for that
// host. PLV_BROWSER=webkit or standin chooses the engine; the default is the
// helper when a display is present. When the helper cannot be started the
// control runs the stand-in; when it ends by itself the control says so.
//
// Where it differs from the control it stands in for: there are no sub-frame
// events, no new windows (a navigation for a new window opens in this one),
// and a page that cannot be loaded raises NavigateError and no
// NavigateComplete2; the control then shows why.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/ui/messages.h"

namespace plat::browser {

// The class the control's windows are created with: the class id of the
// browser control, so that a dialog template names it as it would on Windows.
inline constexpr const char16_t* kControlClass = u"{8856F961-340A-11D0-A96B-00C04FD705A2}";

// Navigate's flags that the control knows; others are kept and passed on.
inline constexpr DWORD navOpenInNewWindow = 0x1;

struct NavigateArgs {
  std::u16string url;
  DWORD flags = 0;
  std::u16string target;   // frame name; ignored, the main frame is loaded
  std::string post_data;   // the body; not empty means a POST
  std::u16string headers;  // extra request lines "Name: value\r\n"
};

// The owner's handlers. Each runs on the control's thread.
class Events {
 public:
  virtual ~Events() = default;
  // Before every main-frame navigation, the hops of a redirect included.
  // Setting `cancel` stops that navigation; the page shown stays.
  virtual void BeforeNavigate2(const NavigateArgs& args, bool& cancel) {}
  // Once per committed main-frame navigation, with its final address.
  virtual void NavigateComplete2(const std::u16string& url) {}
  // A navigation that reached no page: `error` is the Win32/WinINet number
  // (12045 for a certificate the machine does not trust).
  virtual void NavigateError(const std::u16string& url, DWORD error) {}
};

enum class Engine { StandIn, WebKit };
// PLV_BROWSER ("webkit" or "standin", without case), else WebKit when the
// environment names an X display, else the stand-in.
Engine ChosenEngine();

// Registers kControlClass once per process; later calls do nothing. A dialog
// template or CreateWindowEx can then create the control.
void RegisterControl();

// The calls of the control's owner, on the control's thread. FALSE with 1400
// for a window that is not a browser control.
BOOL SetEvents(HWND control, Events* events);
// Starts a navigation; one in progress is abandoned. FALSE with 87 for a URL
// that is not http:// or https://.
BOOL Navigate(HWND control, const NavigateArgs& args);
// No script-error or other dialogs. The stand-in raises none anyway; the
// helper answers every script dialog itself while silent.
BOOL SetSilent(HWND control, bool silent);
bool GetSilent(HWND control);
// The address of the page shown, empty before the first one.
std::u16string LocationUrl(HWND control);
// The engine the control runs.
Engine EngineOf(HWND control);

// For tests and the automation: what the owner asked of the control, in order.
struct Call {
  enum class Kind { Navigate, Silent } kind;
  NavigateArgs args;  // Navigate
  bool silent = false;
};
std::vector<Call> Calls(HWND control);
// The user navigated to `args` (a link, a typed address, a form sent by a
// script), as though done inside the page: BeforeNavigate2 comes as for any
// navigation; post data makes a POST.
BOOL InjectUserNavigation(HWND control, const NavigateArgs& args);
// True while a navigation is in progress.
bool IsBusy(HWND control);

}  // namespace plat::browser
