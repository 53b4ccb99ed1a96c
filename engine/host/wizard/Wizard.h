// CWizard: the program's main window. It hosts one page at a time inside its
// page panel with the page's navigation panel and the history panel, answers
// the flow's requests (WM_USER_WIZARD, sent from the flow thread, so handled
// inside any message retrieval of the UI thread, modal loops included), runs
// the commands pages and panels post to it (WM_USER_COMMAND), turns Next,
// Back and Finish into flow-pipe records and relays device events to the
// current page. Everything runs on the UI thread; no lock is taken.
#pragma once

#include <memory>
#include <vector>

#include "engine/host/wizard/NavigationDlg.h"
#include "engine/host/wizard/UIPannelDlg.h"
#include "foundation/shared/CommandInfo.h"
#include "foundation/xml/XMLScript.h"
#include "platform/devices/notify.h"
#include "platform/ui/wnd.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CCmdProcessor;
class CInitDlg;
class CHistorySimpleDlg;

// The layout of the page shown: page, history panel, navigation panel (x, y,
// width, height each), then the total width and height.
struct __WIZARD_UI_SIZE {
  int nPageX, nPageY, nPageWidth, nPageHeight;
  int nHistoryX, nHistoryY, nHistoryWidth, nHistoryHeight;
  int nNaviX, nNaviY, nNaviWidth, nNaviHeight;
  int nTotalWidth, nTotalHeight;
};

class CWizard : public plat::ui::Dialog {
 public:
  CWizard();
  ~CWizard() override;

  // Creates the window hidden; false without a processor or when the window cannot be made.
  BOOL Init(HWND hOwner, CCmdProcessor* pCmdProcessor, HMODULE hInstance, const WCHAR* pszCaption);
  // The write end of the flow pipe (the application keeps and closes it).
  void SetFlowPipe(HANDLE hPipe) { m_hFlowPipe = hPipe; }

  LRESULT OnUserWizard(WPARAM wParam, LPARAM lParam);
  LRESULT OnUserCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnProcessCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnUserCancel(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeviceChange(WPARAM wParam, LPARAM lParam);
  bool ConfirmCancel();
  void ProcessFinishing();
  void OnCommandCancel();

  // Page hosting.
  int FindDialog(const WCHAR* pszName, bool bModal);
  int FindAndCreateDlg(const WCHAR* pszName);
  DWORD CreateHistoryPanel(const WCHAR* pszName);
  bool ShowDialog(int nIndex, DWORD dwNumber, const WCHAR* pszText, bool bBackward);
  DWORD SetWizardUI(const __UI_DIALOG_INFO* pInfo, CKW3Dlg* pPage);
  void GetUISize(const __UI_DIALOG_INFO* pInfo, __WIZARD_UI_SIZE* pSize);
  SIZE GetFrameEdgeSize();
  void CenterChild(HWND hChild);
  bool ShowInitDlg(bool bShow);
  void CleadAllDialogs();
  // "check_env"'s message page: made for this call on the calling thread (the
  // flow thread), given the text and run modally over the wizard; false when
  // the layout cannot be read.
  static bool ShowMessagePage(HWND hWizard, const WCHAR* pszPageName, const WCHAR* pszText);
  // The new-hardware thread: before Windows 7 it closes the system's
  // new-hardware wizard every 500 ms while device installations are pending.
  static DWORD ProcCloseNewHardwareWizard();

  // The current page, or nullptr.
  CKW3Dlg* CurrentPage() const;
  CNavigationDlg* CurrentNavigation() const;

  CUIPannelDlg m_PagePanel;
  std::unique_ptr<CInitDlg> m_pInitDlg;
  std::unique_ptr<CHistorySimpleDlg> m_pHistoryDlg;
  std::vector<std::unique_ptr<CKW3Dlg>> m_Pages;
  // Whether a page was made modal (a layout gets one page per mode).
  std::vector<BYTE> m_PageModal;
  std::vector<std::unique_ptr<CNavigationDlg>> m_Navigations;
  int m_nCurrentPage;
  int m_nCurrentNavigation;
  int m_nModalPage;
  std::unique_ptr<__COMMAND_INFO> m_pCurrentCmd;
  CCmdProcessor* m_pCmdProcessor;
  HKEY m_hProductKey;
  CXMLScript* m_pUI;
  HMODULE m_hInstance;
  HANDLE m_hFlowPipe;
  HHOOK m_hKeyboardHook;
  HDEVNOTIFY m_hDevNotify;
  HWND m_hOwner;
  WCHAR m_szProgramName[256];
  WCHAR m_szCDSourceDir[256];
  WCHAR m_szCaption[1024];
  BYTE m_bNoPnPThread;
  BYTE m_bKeepDisabled;
  BYTE m_bBlockCancel;
  BYTE m_bInitDlgShown;
  BYTE m_bMaximized;
  __WIZARD_UI_SIZE m_UISize;
  SIZE m_LastTotal;
  COLORREF m_crBackColor;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void SetLayoutDirection();
  void OnSize(UINT type, int width, int height);
  LRESULT OnSetSize(WPARAM wp, LPARAM lp);
  void EnablePageAndPanel();
  void DoModalPage(const __COMMAND_INFO* pCmd);
  bool IsAgentRun() const;
  // The modal pages' records, one per post: the medium-removal warning posts a copy.
  std::vector<std::unique_ptr<__COMMAND_INFO>> m_PostedRecords;
};

// The wizard's current page, for the keyboard hook (UI thread only).
extern CKW3Dlg* g_pCurrentPage;
