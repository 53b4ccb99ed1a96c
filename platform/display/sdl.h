// The backend on a real display, over SDL2.
//
// One display thread owns SDL's video and its event pump; no other thread
// calls SDL and no window thread ever waits for it. Each turn it reads the
// layer's top-level windows and keeps one borderless native window per
// visible one at the same place and size (the layer draws its own frame, so
// the geometry is the headless one), presents a window's composited picture
// whenever it changed (an animation thread's frame included), and turns the
// native input into the layer's injected input: pointer and buttons at
// screen points, keys as virtual keys (TranslateMessage makes their
// characters), text the keys cannot make (input methods) as VK_PACKET, and
// the window manager's close request as a press of the close box.
//
// The layer decides placement: a move by the window manager is taken over
// (WM_MOVE), and the layer's foreground window is raised. The layer's cursor
// ids map to SDL's system cursors. The DPI is the monitor's unless machine.ini
// names one. Keys make the characters of the US layout (as the layer's
// TranslateMessage does); only characters outside it come from SDL's text.
#pragma once

namespace plat::display::detail {

// Starts SDL video on the display thread; false when no display can be opened.
bool StartSdl();

}  // namespace plat::display::detail
