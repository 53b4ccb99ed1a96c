// Where top-level windows appear, and the automation interface.
//
// The headless backend keeps every window on its offscreen surface (see
// platform/ui/paint.h); the screen size, DPI and frame metrics come from
// machine.ini [display] or the test, and input comes only through the
// automation. The SDL backend (sdl.h) shows the same pictures in real
// windows and adds real input; the automation works the same on both.
//
// The automation interface listens on the Unix socket that PLV_AUTOMATION
// names, for one line commands at a time, answered with result lines and a
// last line "ok" or "error <reason>" (UTF-8; strings in double quotes with \"
// and \\ escapes; handles in hex):
//   list                         window lines, top-level windows in creation
//                                order, each followed by its children:
//                                window 0x<h> depth=<n> parent=0x<h> id=<n>
//                                class="" name="" text="" visible=0|1
//                                enabled=0|1 focus=0|1 capture=0|1
//                                rect=<l>,<t>,<r>,<b> thread=<n>, then a
//                                standard control's state: checked="1",
//                                selected="2", pos="30", ... (controls.h)
//   find <path>                  the window line of a path (automation.h)
//   click <path> [x y]           left click at a client point (default: centre)
//   rclick <path> [x y]          right click
//   move <path> [x y]            pointer move
//   close <path>                 the close box of the path's top-level window
//   type <text>                  the rest of the line, typed to the foreground window
//   key <name> [shift]           enter, esc, tab, space, arrows, a letter...
//   answer <result> [text]       scripts the next message box (or the first
//                                whose text contains `text`): ok, cancel,
//                                yes, no, or a number
//   answer-open <result>         answers the oldest open message box
//   boxes                        box lines: box index=<n> open=0|1 owner=0x<h>
//                                caption="" text="" flags=0x<f> thread=<n> result=<n>
//   idle [ms]                    waits until the program is idle (default 5000 ms)
//   snapshot <path> <file> [window]  waits until idle, then writes a PNG of the
//                                window's client area (or the whole window)
//   cursor                       cursor <id> (32512 arrow, 32649 hand, 32514 wait)
//   clock [ms]                   with PLV_CLOCK=virtual: advances the program's
//                                clock, stopping at each deadline on the way
//                                until the program is idle; "clock <now>"
//   usb-rescan                   reads the USB device tree again and answers once
//                                every change was handled: "printer <name>" lines
//   usb-arrival <name>           a printer-interface arrival (or removal) with
//   usb-removal <name>           that interface name, the tree unchanged; "sent <n>"
//   media-arrival <drive>        a medium inserted in (or removed from) a drive
//   media-removal <drive>
//   query-remove <drive>         asks to remove the volume: "answer denied|allowed"
//   machine-windows              the top-level windows of every program of the
//                                machine, top first: window 0x<h> pid=<n>
//                                thread=<n> style=0x<s> exstyle=0x<s> visible=0|1
//                                class="" text="" module=""
//   backend                      "backend headless" or "backend sdl", then
//                                "dpi <x> <y>"
// and for the standard controls (platform/ui/controls/controls.h), as a user
// would drive them; a hidden or disabled control takes nothing:
//   items <path>                 item lines of a combo box, list view or rich
//                                edit (its links): item index=<n> selected=0|1
//                                image=<n> data=<n> text="" [sub1="" ...]
//   choose <path> <text>         chooses the combo item or list row of that text
//   select <path> <index>        the same by index
//   check <path>, uncheck <path> clicks a check box or radio button into that state
//   address <path> <a.b.c.d>     clears an IP-address field and types the address
//   header <path> <column>       clicks a list view's column header
//   link <path> [index]          clicks a rich edit's link (default: the first)
#pragma once

#include <string>

#include "platform/ui/messages.h"

namespace plat::display {

enum class Backend { Headless, Sdl };

// Chooses the backend: PLV_DISPLAY=headless or sdl when set, else SDL when a
// display is present ($DISPLAY or $WAYLAND_DISPLAY) and can be opened, else
// headless. Takes the frame metrics and the screen size from machine.ini
// [display] (caption, frame, dlg_frame, border, edge, vscroll, width,
// height; SDL: the screen's size and the monitor's DPI unless named there) and, when PLV_AUTOMATION
// is set, starts the automation server on that socket path. False when the
// server cannot listen there, when PLV_DISPLAY=sdl finds no display, or for
// another PLV_DISPLAY value.
[[nodiscard]] bool Start();
Backend Current();

// Starts the automation server on a socket path (for tests); a running
// server is stopped first. False when it cannot listen.
[[nodiscard]] bool StartAutomation(const std::string& socket_path);
void StopAutomation();

// A PNG of a window's composited client area, or of the whole window with
// its frame. False for an invalid window, an empty area or a write failure.
[[nodiscard]] bool Snapshot(HWND h, const std::string& host_path, bool whole_window = false);

}  // namespace plat::display
