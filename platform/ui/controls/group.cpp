/*
 * Finds the radio buttons that belong together and reads or sets which one is checked, by group or
 * by a range of control ids. GroupOf cuts the group out of the parent's children, Radios narrows
 * it to radio buttons, and the two group functions count positions in that result. The global
 * functions look controls up by id instead. Nothing is kept between calls: the checks live in the
 * controls.
 */
#include "platform/ui/controls/control.h"
#include "platform/ui/window.h"

namespace plat::ui {
namespace {

bool StartsGroup(HWND h) { return (controls::StyleOf(h) & WS_GROUP) != 0; }

std::vector<HWND> Radios(HWND dialog, int first_id) {
  std::vector<HWND> out;
  const HWND first = GetDlgItem(dialog, first_id);
  if (!first) return out;
  for (HWND c : GroupOf(dialog, first)) {
    if (::SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<HWND> GroupOf(HWND parent, HWND control) {
  std::vector<HWND> siblings;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
  std::size_t at = 0;
  while (at < siblings.size() && siblings[at] != control) ++at;
  if (at == siblings.size()) return {};
  // Walks back to the nearest child with WS_GROUP, or to the first child if none has it. With
  // children A, B, C and D, where A and D carry the style, C gives A, B and C.
  std::size_t start = at;
  while (start > 0 && !StartsGroup(siblings[start])) --start;
  std::vector<HWND> out{siblings[start]};
  for (std::size_t i = start + 1; i < siblings.size() && !StartsGroup(siblings[i]); ++i) out.push_back(siblings[i]);
  return out;
}

int GetRadioGroup(HWND dialog, int first_id) {
  const auto radios = Radios(dialog, first_id);
  for (std::size_t i = 0; i < radios.size(); ++i) {
    if (::SendMessage(radios[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
  }
  return -1;
}

BOOL SetRadioGroup(HWND dialog, int first_id, int index) {
  const auto radios = Radios(dialog, first_id);
  if (radios.empty()) return FALSE;
  // An index that matches no button, such as -1, unchecks them all and still returns TRUE.
  for (std::size_t i = 0; i < radios.size(); ++i) {
    ::SendMessage(radios[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

}  // namespace plat::ui

UINT IsDlgButtonChecked(HWND dialog, int id) {
  const HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(::SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  const HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  ::SendMessage(c, BM_SETCHECK, check, 0);
  return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  BOOL found = FALSE;
  for (int id = first; id <= last; ++id) {
    const HWND c = GetDlgItem(dialog, id);
    if (!c) continue;
    found = TRUE;
    ::SendMessage(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return found;
}
