// The automation's handles on the standard controls.
#include "platform/base/text.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

namespace plat::ui::automation {
namespace {

// Empty for a window that is not found, so Is then fails for the class names asked about here.
std::u16string ClassOf(HWND h) {
  auto w = detail::Find(h);
  if (!w || !w->cls) return {};
  std::lock_guard lock(detail::TreeMutex());
  return w->cls->name;
}

bool Is(HWND h, std::u16string_view cls) { return EqualsNoCase(ClassOf(h), cls); }

// Input a user could give: the window and its ancestors are visible and enabled.
bool Reachable(HWND h) {
  if (!IsWindowVisible(h)) return false;
  // The enabled state is tested up the chain of parents, so a control inside a disabled dialog is
  // refused as well.
  for (HWND w = h; w; w = GetAncestor(w, GA_PARENT)) {
    if (!IsWindowEnabled(w)) return false;
  }
  return true;
}

// Costs a walk over the whole tree, because the state and items are filled in by Collect. The
// result is a copy and does not follow later changes.
std::optional<WindowInfo> InfoOf(HWND h) {
  for (auto& w : ListWindows()) {
    if (w.hwnd == h) return w;
  }
  return std::nullopt;
}

}  // namespace

bool SelectItem(HWND h, int index) {
  if (!Reachable(h) || !(Is(h, WC_COMBOBOX) || Is(h, WC_LISTVIEW))) return false;
  // The control answers with the index it took. A negative index is refused first, because a combo
  // box answers CB_ERR, which is -1, and asking for -1 would look like success.
  return index >= 0 && ::SendMessage(h, controls::kChooseItem, static_cast<WPARAM>(index), 0) == index;
}

bool ChooseItem(HWND h, std::u16string_view text) {
  const auto info = InfoOf(h);
  if (!info) return false;
  for (std::size_t i = 0; i < info->items.size(); ++i) {
    // The comparison is exact, including case, and the first of several equal texts is taken.
    if (!info->items[i].texts.empty() && info->items[i].texts[0] == text) return SelectItem(h, static_cast<int>(i));
  }
  return false;
}

bool SetChecked(HWND h, bool checked) {
  if (!Reachable(h) || !Is(h, WC_BUTTON)) return false;
  const DWORD type = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)) & BS_TYPEMASK;
  if (type != BS_CHECKBOX && type != BS_AUTOCHECKBOX && type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) return false;
  // The state is read before each click, so a control that is already right gets none. An auto
  // radio button asked to be unchecked stays checked through both clicks and ends in false.
  for (int tries = 0; tries < 2; ++tries) {
    if ((::SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED) == checked) return true;
    if (!Click(h) || !WaitUntilIdle(5000)) return false;
  }
  return (::SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED) == checked;
}

bool TypeAddress(HWND h, std::u16string_view address) {
  if (!Reachable(h) || !Is(h, WC_IPADDRESS)) return false;
  ::SendMessage(h, IPM_CLEARADDRESS, 0, 0);
  // The wait lets the control handle the click before the first key is injected.
  if (!Click(h, POINT{2, 2}) || !WaitUntilIdle(5000)) return false;
  return TypeText(address, GetAncestor(h, GA_ROOT)) && WaitUntilIdle(5000);
}

bool ClickHeader(HWND h, int column) {
  if (!Reachable(h) || !Is(h, WC_LISTVIEW) || column < 0) return false;
  if (GetWindowLongPtr(h, GWL_STYLE) & LVS_NOCOLUMNHEADER) return false;
  LONG left = 0;
  // The column's left edge is the sum of the widths before it: with widths 80, 50 and 60, column 2
  // starts at 130 and is clicked at x = 160.
  for (int c = 0; c < column; ++c) left += static_cast<LONG>(::SendMessage(h, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
  const LONG width = static_cast<LONG>(::SendMessage(h, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  if (width <= 0) return false;
  return Click(h, POINT{left + width / 2, 6});
}

bool ClickLink(HWND h, int index) {
  if (!Reachable(h) || !Is(h, RICHEDIT_CLASS)) return false;
  const auto info = InfoOf(h);
  if (!info || index < 0 || index >= static_cast<int>(info->items.size())) return false;
  // The low word of an item's data is used as the link's first character position.
  const LONG start = LOWORD(static_cast<DWORD_PTR>(info->items[static_cast<std::size_t>(index)].data));
  POINTL p{};
  ::SendMessage(h, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), start + 1);
  RECT rc;
  GetClientRect(h, &rc);
  // The test matches the point clicked below, 4 under the character's top: in a client area 100
  // high, a y of 95 is clicked directly and 96 scrolls first. Scrolling also moves the control's
  // selection to the link.
  if (p.y < 0 || p.y + 4 >= rc.bottom) {
    // Scrolled out, or its line cut at the bottom below the point clicked:
    // bring its line to the top first.
    CHARRANGE cr{start, start};
    ::SendMessage(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    ::SendMessage(h, EM_SCROLLCARET, 0, 0);
    ::SendMessage(h, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), start + 1);
  }
  return Click(h, POINT{p.x + 1, p.y + 4});
}

}  // namespace plat::ui::automation
