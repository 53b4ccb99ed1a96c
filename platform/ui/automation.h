// The automation's in-process door: the window tree as the automation sees
// it, input by window, and waiting until the program is idle. The socket
// server of platform/display offers the same operations to other processes.
//
// Input goes through the normal routing (hit-testing, capture, WM_SETCURSOR,
// hover and leave, the dialog manager), so input to a disabled window is
// dropped, as a user's would be.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/messages.h"

namespace plat::ui::automation {

struct WindowInfo {
  HWND hwnd = 0;
  HWND parent = 0;  // 0 for a top-level window
  HWND owner = 0;
  int depth = 0;    // 0 for a top-level window
  int id = 0;
  std::u16string name;  // SetWindowName
  std::u16string class_name;
  std::u16string text;
  DWORD style = 0;
  DWORD exstyle = 0;
  bool visible = false;  // IsWindowVisible
  bool enabled = false;  // IsWindowEnabled
  bool focused = false;
  bool captured = false;
  RECT rect{};  // screen
  DWORD thread = 0;
  // A standard control's state as name and value pairs ("checked" "1"), and
  // its items (combo entries, list rows), without a password edit's text.
  std::vector<std::pair<std::string, std::u16string>> state;
  struct Item {
    std::vector<std::u16string> texts;  // the item's text, then its sub-items
    int image = -1;
    bool selected = false;
    LPARAM data = 0;
  };
  std::vector<Item> items;
};

// Every window, top-level windows in creation order, each followed by its
// children depth-first in creation order.
std::vector<WindowInfo> ListWindows();

// A window by a path of '/'-separated steps: the first step names a window
// anywhere (its SetWindowName name, else a top-level window's text); each
// next step is a descendant's name or a child's control id. "#<handle>" (hex
// with 0x, or decimal) names a window directly. 0 when nothing matches.
HWND FindWindowByPath(std::u16string_view path);

// Moves the pointer to a client point of the window (its centre by default),
// presses and releases the button there.
bool Click(HWND h, std::optional<POINT> client = std::nullopt, bool right = false);
bool MoveMouse(HWND h, std::optional<POINT> client = std::nullopt);
// Clicks the close box of the top-level window of h; false without WS_SYSMENU.
bool PressCloseBox(HWND h);
// Types the text character by character into the foreground window's thread
// (or `top`'s): keys with Shift where the US layout needs it, VK_PACKET for
// the others (keyboard.h). Key names are those of keyboard.h.
bool TypeText(std::u16string_view text, HWND top = 0);
// A key press (down and up), with Shift held when asked.
bool PressKey(WPARAM vk, bool shift = false, HWND top = 0);

// The standard controls by name, as a user drives them (controls.h). Each is
// false when the window is not such a control, or it or an ancestor is hidden
// or disabled, or the item does not exist.
// - ChooseItem: a combo box's or a list view's item by its text (a list
//   row by its first column), taken as the user's choice, with the user's
//   notifications (CBN_SELCHANGE and CBN_CLOSEUP; LVN_ITEMCHANGED);
// - SelectItem: the same by index;
// - SetChecked: a check box or a radio button clicked until it has that state;
// - TypeAddress: an IP-address field cleared, clicked and typed ("10.0.0.7");
// - ClickHeader: a click on a list view's column header;
// - ClickLink: a click on a rich edit's link, by its index among the links.
// They wait for the program between steps: call them from a thread other than
// the one that owns the control (the socket server, a test's driver thread).
bool ChooseItem(HWND h, std::u16string_view text);
bool SelectItem(HWND h, int index);
bool SetChecked(HWND h, bool checked);
bool TypeAddress(HWND h, std::u16string_view address);
bool ClickHeader(HWND h, int column);
bool ClickLink(HWND h, int index);

// Returns once every thread with a message queue (the caller's aside) has
// nothing to handle, is not handling a message and no post, send or
// retrieval happened for a short quiet moment; false after `timeout_ms` (real
// time). Timers due later do not count.
bool WaitUntilIdle(DWORD timeout_ms);

}  // namespace plat::ui::automation
