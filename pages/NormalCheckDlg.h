// CNormalCheckDlg ("MAIN_NORMAL_CHECK"): a page with one check box; the
// result is 1 when it is checked. In the "TEST_PAGE" mode a checked box
// prints a test page through the shared processor.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

class CNormalCheckDlg : public CKW3Dlg {
 public:
  explicit CNormalCheckDlg(HWND hParent) : CKW3Dlg(166, hParent), m_szText{}, m_szMode{u"CHECK_CONNECTION"}, m_bSetup(0) {}
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  WCHAR m_szText[1024];
  WCHAR m_szMode[256];
  BYTE m_bSetup;
};
