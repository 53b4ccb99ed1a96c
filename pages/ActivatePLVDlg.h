// CActivatePLVDlg ("ACTIVATE_PLV"): turns the Pellavo function on in the
// selected printer and binds the printer with the user. In mode "AUTO" an
// activation thread enables the function through the printer's web service
// (asking for the administrator's login when the printer refuses the default
// one), re-reads the printer's cloud state and runs the binding job inside the
// modal waiting page, reporting progress states that the page shows in its
// two-row state list. In modes "USER" and "AGENT" the user reads the page and
// Next binds (through the PC agent or the printer, by the radio choice).
//
// The page takes only the states of its current run while it is active (or
// while its own End binds), and waits for its activation thread before a
// Retry starts another and before End lets the wizard go on.
#pragma once

#include <atomic>

#include "pages/ActivateSupport.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CActivatePLVDlg : public CKW3Dlg {
 public:
  explicit CActivatePLVDlg(HWND hParent);
  ~CActivatePLVDlg() override;
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;
  void OnBnClickedBtnOpenJxp();
  void OnBnClickedBtnOpenJxpHelp();
  void OnBnClickedBtnRetry();
  void OnBnClickedRadio();
  LRESULT OnUserPLVRegistering(WPARAM wParam, LPARAM lParam);
  void InitURL();

  // The activation thread (parameter: the page); 87 without a page.
  static DWORD ProcActivate(LPVOID pParam);
  // The binding job inside the waiting page: a cloud result code.
  int BindPhoneNumber(int run);
  static int WaitBindingPhoneNumber(CActivatePLVDlg* pPage, int run);

  bool IsMode(const WCHAR* pszMode) const;

  CKW3Static m_stcDesc;
  CKW3Static m_stcErrorDesc;
  CKW3Image m_imgCaution;
  CKW3Button m_btnOpenJxp;
  CKW3Button m_btnOpenJxpHelp;
  CKW3Button m_btnRetry;
  // 0: bind through the PC agent; 1: the user enables the function in the printer's web page.
  int m_nRadio;
  WCHAR m_szMode[256];
  bool m_bEV;
  HANDLE m_hThread;
  // The run whose states the page takes.
  std::atomic<int> m_nRun;
  // End binds (modes "USER" and "AGENT"): its states count while the page is inactive.
  std::atomic<bool> m_bEndBinding;

  WCHAR m_szSelectedPrinter[1024];
  WCHAR m_szStateActivate[1024];
  WCHAR m_szStateNotActivate[1024];
  WCHAR m_szStateCompleteActivate[1024];
  WCHAR m_szStateConnectServer[1024];
  WCHAR m_szStateNotConnectServer[1024];
  WCHAR m_szStateCompleteConnectServer[1024];
  WCHAR m_szJxpURLFormat[1024];
  WCHAR m_szJxpHelpURLFormat[1024];
  // Also the binding error text that the job fills.
  WCHAR m_szFailBindPrinter[1024];
  WCHAR m_szAutoEnableSuccess[1024];
  WCHAR m_szJxpURL[1024];
  WCHAR m_szJxpHelpURL[1024];
  // STATIC_ERROR_DESC's text as the layout gives it.
  WCHAR m_szLayoutErrorDesc[256];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void UpdateControls();
  void StartActivation();
  void ShowResult(bool bShow);
  HWND List() const;
};
