// The window procedures of the standard controls; not for use outside platform/ui.
#pragma once

#include "platform/ui/messages.h"

namespace plat::ui::controls {

// These share the window procedure signature, which lets StandardClasses list them by class name;
// a new control needs a declaration here and an entry there.
LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT TooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Serves ComboLBox, which is listed as a class of its own beside ComboBox.
LRESULT ComboDropProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT IpAddressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT RichEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace plat::ui::controls
