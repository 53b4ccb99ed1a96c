// The drawn form of the message box; not for use outside platform/ui.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/messages.h"

namespace plat::ui::detail {

struct BoxLook {
  std::u16string text;
  UINT flags = 0;
  RECT text_rect{};
  POINT icon{};
  RECT band{};  // the button band at the bottom
};

// Sizes and centres the (hidden) box over its owner or the screen, and makes
// its push buttons, the default one marked.
void BuildMessageBox(HWND box, HWND owner_top, BoxLook& look, const std::vector<int>& buttons, int default_id);
// The box's WM_PAINT: icon and text over the white area, the band below.
void PaintMessageBox(HWND box, const BoxLook& look);

}  // namespace plat::ui::detail
