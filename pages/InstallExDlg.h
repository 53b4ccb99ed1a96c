// CInstallExDlg ("MAIN_INSTALLEX"): installs the driver and the PC agent on a
// worker thread, from a package shipped with the setup or from the maker's
// software list, with a progress bar, status texts and the slide show, and
// goes on by itself when the installation succeeded.
//
// The worker only posts to the page (WM_USER_DOWNLOAD, WM_USER_INSTALL). The
// page waits for it before it starts another and before it is destroyed; a
// stop flag raised then ends a running download.
#pragma once

#include <memory>
#include <string>

#include "pages/AdvertisingDlg.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

inline constexpr UINT IDD_INSTALLEX = 2160;
inline constexpr int IDC_INSTALL_STATUS = 1310;
inline constexpr int IDC_INSTALL_PROGRESS = 1311;

inline constexpr int INSTALL_PROGRESS_DOWNLOAD = 5000;
inline constexpr int INSTALL_PROGRESS_INSTALL = 10000;
inline constexpr int INSTALL_PROGRESS_END = 11000;
inline constexpr UINT_PTR INSTALL_TIMER_ID = 102;

// wParam of WM_USER_INSTALL.
inline constexpr WPARAM INSTALL_STARTED = 0;
inline constexpr WPARAM INSTALL_DONE = 2;
inline constexpr WPARAM INSTALL_ERROR = 3;

// What the installation thread gets: the page's window (posts go only there,
// and only while it exists), the stop flag the page raises when it goes, and
// the driver-only flag. Shared by the page and the thread.
struct __INSTALL_THREAD_PARAM {
  HWND hPage;
  int nStop;
  BYTE bDriverOnly;
};

class CInstallExDlg : public CKW3Dlg {
 public:
  explicit CInstallExDlg(HWND hParent);
  ~CInstallExDlg() override;

  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD SetStaticControls() override;
  // Only "no_auto_go_next" is taken: the page then does not go on by itself.
  LRESULT OnUserCommand(WPARAM wParam, LPARAM lParam) override;

  // The installation thread.
  static DWORD ProcInstall(std::shared_ptr<__INSTALL_THREAD_PARAM> pParam);
  // The driver package shipped with the setup (Data.xml PLV_AGENT_DATA):
  // true when the file exists; the parameter only when it is not empty.
  static bool GetDriverInstallFile(std::u16string& strFile, std::u16string& strParam);
  // Replaces the agent's setup folder with a copy of the setup's source folder.
  static void CopyPLVSetupFilesToPLVAgentFolder();

  CKW3Static m_stStatus;
  std::unique_ptr<CAdvertisingDlg> m_pAdvertising;
  WCHAR m_szDownloading[1024];
  WCHAR m_szInstalling[1024];
  WCHAR m_szInstallSuccess[1024];
  WCHAR m_szInstallFail[1024];
  WCHAR m_szMsgDownloadFail[4096];
  int m_nExpectedTime;
  double m_dPosition;
  double m_dStep;
  UINT_PTR m_nTimerID;
  BYTE m_bAutoGoNext;
  BYTE m_bDriverOnly;
  DWORD m_dwStartTick;
  std::shared_ptr<__INSTALL_THREAD_PARAM> m_pThreadParam;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  LRESULT OnUserDownload(WPARAM wParam, LPARAM lParam);
  LRESULT OnUserInstall(WPARAM wParam, LPARAM lParam);
  void SetStatus(const WCHAR* pszText);
  void SetBar(int nPosition);
  void StopTimer();
  void Navigate(LPARAM nCode);
  // Raises the stop flag, waits for the thread and drops what it posted.
  void EndInstallThread();

  HANDLE m_hThread;
};
