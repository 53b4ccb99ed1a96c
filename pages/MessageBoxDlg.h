// CMessageBoxDlg ("MESSAGEBOX_DLG"): a message run modally, with OK (which
// ends it with 1) and a link button that opens the layout's STR_DOTNET_LINK.
#pragma once

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CMessageBoxDlg : public CKW3Dlg {
 public:
  explicit CMessageBoxDlg(HWND hParent) : CKW3Dlg(2026, hParent), m_szMessage{}, m_szLinkURL{} {}
  DWORD SetStaticControls() override;
  // A non-empty text becomes the message (at most 4095 characters).
  void SetMessage(const WCHAR* pszText, CKW3Dlg* pPage);
  void OnBnClickedBtnLink();

  CKW3Static m_stcMessage;
  CKW3Button m_btnLink;
  CKW3Button m_btnOK;
  WCHAR m_szMessage[4096];
  WCHAR m_szLinkURL[1024];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
};
