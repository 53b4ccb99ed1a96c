// CNavigationDlg: the button bar under the pages, one object per layout of
// NAVIGATION_PANELS. Its buttons post "go_back", "go_next", "finish",
// "show_help" (and Set-IP's "go_next" with its value) to the wizard; the
// wizard's navigation codes and the pages' NAVI_INFO entries show, hide,
// enable and disable them for the page being shown. It lives on the UI thread.
#pragma once

#include <memory>

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/dialog/KW3Dlg.h"

inline constexpr int IDC_NAVI_BACK = 1007;
inline constexpr int IDC_NAVI_NEXT = 1002;
inline constexpr int IDC_NAVI_FINISH = 1005;
inline constexpr int IDC_NAVI_HELP = 1004;
inline constexpr int IDC_NAVI_SETIP = 1010;

class CNavigationDlg : public CKW3Dlg {
 public:
  explicit CNavigationDlg(HWND hParent);
  ~CNavigationDlg() override;

  DWORD SetStaticControls() override;
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  LRESULT OnUserCommand(WPARAM wParam, LPARAM lParam) override;
  // The navigation codes 0-21; always 1.
  LRESULT OnUserNavigation(WPARAM wParam, LPARAM lParam);

  void OnBnClickedBack();
  void OnBnClickedNext();
  void OnBnClickedFinish();
  void OnBnClickedHelp();
  void OnBnClickedSetIP();

  CKW3Button m_btnBack;
  CKW3Button m_btnNext;
  CKW3Button m_btnFinish;
  CKW3Button m_btnHelp;
  CKW3Button m_btnSetIP;
  BYTE m_bBack;
  BYTE m_bNext;
  BYTE m_bFinish;
  BYTE m_bHelp;
  BYTE m_bSetIP;
  std::unique_ptr<__COMMAND_INFO> m_pCmdInfo;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  struct Slot {
    CKW3Button* button;
    BYTE* present;
    const WCHAR* name;
    int id;
  };
  Slot Slots(int i);
  void PostToWizard(const WCHAR* pszCmd);
};
