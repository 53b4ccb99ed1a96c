// CMacAddressConnectDlg ("MAC_ADDRESS_CONNECT_DIALOG"): binds a printer with
// the Pellavo service by its MAC address, typed into six two-digit fields,
// and a printer name. Each field keeps only its first two hexadecimal digits,
// upper-cased, and hands the focus on when full; the name is enabled once all
// six fields are full and Next once it is not empty. Next binds inside the
// modal waiting page; a refused binding shows the registration error and
// keeps the page.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

class CMacAddressConnectDlg : public CKW3Dlg {
 public:
  explicit CMacAddressConnectDlg(HWND hParent);
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;
  // After a change of address field `index` (0-5).
  void OnChangeMacAddress(int index);
  void OnChangePrinterName();
  // Enables the name once all six fields are full (focusing it with
  // bMoveFocus); all six "00" show the address error.
  void CheckMacAddress(bool bMoveFocus);
  // The binding job: a cloud result code, 87 without a page.
  static int BindMacAddressWithPrinter(CMacAddressConnectDlg* pPage);

  WCHAR m_szMacAddress[6][3];
  WCHAR m_szPrinterName[46];
  WCHAR m_szMacAddressError[1024];
  WCHAR m_szRegisterError[1024];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  void ReadControls();
  void UpdateNextButton();
  // Writing a field back raises its change notification again.
  bool m_bWriting;
};
