// The application's slide-show makers that the command processor calls, and
// the window that runs a call on the UI thread for another thread, so a
// window made for the flow thread lives on the thread that dispatches its
// messages.
#pragma once

#include <functional>

#include "platform/ui/wnd.h"

class CUIThreadCall : public plat::ui::Window {
 public:
  // Creates the hidden window on the calling thread, which then runs the calls.
  bool Create();
  // Runs the call on the window's thread: at once there, else through a send
  // that waits for it. False when the window's thread takes no more sends
  // (it ended, or the program is exiting).
  bool Run(const std::function<void()>& fnCall);

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// "show_advertising": a new slide show run modally on the calling thread.
bool ShowAdvertising(HWND hOwner);
// "prepare_advertising": the application's own slide show, created without a
// parent on the UI thread (once; later calls load and start it again).
bool PrepareAdvertising();
