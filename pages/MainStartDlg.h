// CMainStartDlg ("MAIN_START"): the start page with two expandable panels,
// advanced and administrator options (CNormalDlg layouts below the page's
// STATIC_CONTROLS). Expanding one grows the page by the panel's height and
// moves what lies below its button down; collapsing moves it back.
#pragma once

#include "pages/NormalDlg.h"
#include "uitoolkit/controls/KW3Button.h"

class CMainStartDlg : public CKW3Dlg {
 public:
  explicit CMainStartDlg(HWND hParent);
  DWORD SetStaticControls() override;
  void OnBnClickedAdvanceBtn();
  void OnBnClickedAdminBtn();

  CKW3Button m_btnAdvance;
  CKW3Button m_btnAdmin;
  CNormalDlg m_dlgAdvance;
  CNormalDlg m_dlgAdmin;
  BYTE m_bAdvanceExpanded;
  BYTE m_bAdminExpanded;
  WCHAR m_szDownIcon[256];
  WCHAR m_szUpIcon[256];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  bool CreatePanel(CNormalDlg& panel, const WCHAR* pszName);
  // Expands or collapses a panel under its button; the windows in `follow` move with what lies below.
  void Toggle(BYTE& expanded, CNormalDlg& panel, CKW3Button& button, std::initializer_list<HWND> follow);
};
