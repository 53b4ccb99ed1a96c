// The window class of the toolkit's static controls (labels, images,
// bitmaps): it fills no background, and unless made clickable it lets the
// mouse pass through to the window beneath, as a static without SS_NOTIFY.
//
// FIXME: the controls create windows of this class until the window layer
// offers the standard "STATIC" control with SS_NOTIFY.
#pragma once

#include "platform/base/types.h"

namespace tk {
// The class name; `clickable` gives the class that takes the mouse.
LPCWSTR StaticClass(bool clickable);
}  // namespace tk
