// CUSBConnectDlg ("MAIN_USB_CONNECT"): asks the user to connect the printer's
// USB cable. A connected device moves the page on at once, even while the
// cancel question is open, but not while the page's own message box is; on
// Next the page searches for printers and selects the first one found.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

class CUSBConnectDlg : public CKW3Dlg {
 public:
  explicit CUSBConnectDlg(HWND hParent);

  // wParam 0 (device connected): the forced move on; other events do nothing.
  LRESULT OnUserEvent(WPARAM wParam, LPARAM lParam) override;
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  // 0 moves on (after an arrival, going back, or with a printer selected);
  // 13 keeps the page; 1 after a fault.
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  WCHAR m_szMsgNotFound[4096];
  bool m_bMessageBoxOpen;
  bool m_bDeviceArrived;

 private:
  // Selects the first printer of the list: false when it is empty.
  static bool SelectFirst();
};
