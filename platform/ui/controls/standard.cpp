/*
 * Pairs the class name of each standard control with its window procedure and a cursor id, 0 where
 * none is named.
 */
#include "platform/ui/controls/standard.h"

#include "platform/ui/input.h"
#include "platform/ui/internal.h"

namespace plat::ui::detail {

const std::vector<StandardClass>& StandardClasses() {
  // Allocated once and never deleted, so the reference stays valid even while static objects are
  // destroyed at exit.
  static const auto* classes = new std::vector<StandardClass>{
      {u"Button", &controls::ButtonProc, 0},
      {u"Static", &controls::StaticProc, 0},
      {u"Edit", &controls::EditProc, IDC_IBEAM_ID},
      {u"tooltips_class32", &controls::TooltipProc, 0},
      {u"msctls_progress32", &controls::ProgressProc, 0},
      {u"ComboBox", &controls::ComboProc, 0},
      {u"ComboLBox", &controls::ComboDropProc, 0},
      {u"SysListView32", &controls::ListViewProc, 0},
      {u"SysIPAddress32", &controls::IpAddressProc, IDC_IBEAM_ID},
      {u"RichEdit20W", &controls::RichEditProc, IDC_IBEAM_ID},
  };
  return *classes;
}

}  // namespace plat::ui::detail
