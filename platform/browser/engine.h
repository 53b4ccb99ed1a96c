// What the control asks of an engine, and how an engine reports back.
#pragma once

#include <memory>
#include <string>

#include "platform/browser/browser.h"
#include "platform/gfx/gdi.h"

namespace plat::browser::detail {

// An event on its way to the control's thread.
struct Event {
  enum class Kind { Before, Complete, Error } kind;
  NavigateArgs args;  // Before: the navigation; Complete and Error: args.url
  DWORD error = 0;
  bool cancel = false;  // Before: the owner's answer
};

// Sends the event to the control and waits until the owner handled it.
// False when the control is gone (the engine should stop).
bool Deliver(HWND control, Event& event);
// Asks the control to repaint from any thread.
void Repaint(HWND control);

class EngineImpl {
 public:
  virtual ~EngineImpl() = default;
  // On the control's thread: starts loading, abandoning a load in progress.
  virtual void Navigate(const NavigateArgs& args) = 0;
  // The control is going away: stop loading; nothing is delivered afterwards.
  virtual void Stop() = 0;
  virtual bool Busy() const = 0;
  virtual void Paint(HDC dc, const RECT& client) = 0;
  // Mouse (client coordinates) and key messages that reached the control.
  virtual void Input(UINT msg, WPARAM wp, LPARAM lp) = 0;
  virtual void SetSilent(bool silent) {}
  virtual void Resize(const RECT& client) {}
};

std::unique_ptr<EngineImpl> MakeStandIn(HWND control);
// nullptr when the helper cannot be started; the control then runs the stand-in.
std::unique_ptr<EngineImpl> MakeWebKit(HWND control);

}  // namespace plat::browser::detail
