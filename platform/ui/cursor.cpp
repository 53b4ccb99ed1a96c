// Cursors: the shape set by the windows, and the counted busy cursor.
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui {

void BeginWaitCursor() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  // Calls nest: the busy cursor stays until as many EndWaitCursor calls have followed.
  ++s.busy;
}

void EndWaitCursor() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  // An extra call is ignored; a negative count would cancel out the next BeginWaitCursor.
  if (s.busy > 0) --s.busy;
}

HCURSOR CurrentCursor() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  // The busy cursor only hides cursor_shape, so a shape set meanwhile appears once the count is
  // back at 0.
  return s.busy > 0 ? IDC_WAIT_ID : s.cursor_shape;
}

}  // namespace plat::ui

using namespace plat::ui;

HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name) {
  if (module == 0 && IS_INTRESOURCE(name)) {
    const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    // The resource id itself serves as the handle, so there is nothing to load.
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
  // Gives the shape last set even during a wait, unlike CurrentCursor.
  return s.cursor_shape;
}
