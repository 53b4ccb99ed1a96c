// CInstallAndActivatePlvDlg ("INSTALL_ACTIVATE_PLV"): the activation page for
// printers that may first need the Pellavo application installed on the
// printer. On an EV model whose check found the application missing, the
// activation thread downloads the application package through a software
// list of the page's own and uploads it to the printer's application
// platform, shown in a download row above the activation rows and a progress
// bar (a marquee while the printer installs); then it enables the function
// and binds the printer as CActivatePLVDlg does, with the same states.
//
// The download's cancel question pauses the bar; a confirmed cancel stops
// the download at its next check. Download messages and states are taken
// only while the page is active; a Retry waits for the old thread and drops
// what it left queued.
#pragma once

#include <atomic>
#include <memory>

#include "engine/install/SoftwareList.h"
#include "pages/ActivateSupport.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CInstallAndActivatePlvDlg : public CKW3Dlg {
 public:
  explicit CInstallAndActivatePlvDlg(HWND hParent);
  ~CInstallAndActivatePlvDlg() override;
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;
  void OnBnClickedBtnRetry();
  void OnBnClickedBtnDownloadCancel();
  LRESULT OnUserDownload(WPARAM wParam, LPARAM lParam);
  LRESULT OnUserPLVRegistering(WPARAM wParam, LPARAM lParam);

  static DWORD ProcActivate(LPVOID pParam);
  int BindPhoneNumber(int run);
  static int WaitBindingPhoneNumber(CInstallAndActivatePlvDlg* pPage, int run);
  // 0, or 1 after a failure (whose message was posted).
  static int DownloadPLVApp(CInstallAndActivatePlvDlg* pPage);
  // 0, or 13 after a failure (whose message was posted).
  static int DownloadAndInstallPLV(CInstallAndActivatePlvDlg* pPage, const WCHAR* pszAddress, const WCHAR* pszID,
                                   const WCHAR* pszPassword);

  CKW3Static m_stcDesc;
  CKW3Static m_stcErrorDesc;
  CKW3Image m_imgCaution;
  CKW3Button m_btnRetry;
  CKW3Button m_btnDownloadCancel;
  CItem m_Item;
  bool m_bEV;
  std::atomic<bool> m_bRecheck;
  int m_nDownloadRow;
  // The download's stop flag, read by it atomically.
  int m_nCancel;
  std::atomic<bool> m_bPause;
  float m_fProgressFactor;
  float m_fProgressValue;
  HANDLE m_hThread;
  std::atomic<int> m_nRun;
  WCHAR m_szPackageFile[1024];

  WCHAR m_szSelectedPrinter[1024];
  WCHAR m_szStateSuccessInstall[1024];
  WCHAR m_szStateFailInstall[1024];
  WCHAR m_szStateInstall[1024];
  WCHAR m_szStateFailDownload[1024];
  WCHAR m_szStateDownload[1024];
  WCHAR m_szStateCancelDownload[1024];
  WCHAR m_szConfirmCancelDownload[1024];
  WCHAR m_szStateFailAgentMsg[1024];
  WCHAR m_szStateAgentDesc[1024];
  WCHAR m_szStateActivate[1024];
  WCHAR m_szStateNotActivate[1024];
  WCHAR m_szStateCompleteActivate[1024];
  WCHAR m_szStateConnectServer[1024];
  WCHAR m_szStateNotConnectServer[1024];
  WCHAR m_szStateCompleteConnectServer[1024];
  WCHAR m_szFailBindPrinter[1024];
  WCHAR m_szAutoEnableSuccess[1024];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void ResetPage();
  void StartActivation();
  void ShowFailure();
  void ShowProgress(bool bShow);
  void SetMarquee(bool bOn);
  HWND List() const;
  HWND Progress() const;
};
