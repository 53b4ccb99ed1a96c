// CSearchingDlg ("MAIN_SEARCHING"): a progress bar that steps every 100 ms
// while a worker thread searches for printers, then the page moves on by
// itself with 0 (none found), 1 (one) or 2 (more, or for the IP-setting
// search: printers found now or by an earlier search).
//
// Each showing starts its own search thread and numbers the visit; a result
// of an earlier visit is ignored, an earlier visit's search is told to stop,
// and the page waits for every search thread it started before it goes.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/types.h"
#include "platform/ui/wnd.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// Posted by the search thread to its page: wParam the page result, lParam the visit.
inline constexpr UINT WM_USER_SEARCH_RESULT = WM_USER + 1009;

// Search kinds, fixed by Start.
inline constexpr int SEARCH_KIND_NORMAL = 0;
inline constexpr int SEARCH_KIND_QUICK = 1;
inline constexpr int SEARCH_KIND_RANGE = 2;
inline constexpr int SEARCH_KIND_SETIP = 3;

// How many printers of the IP-setting library are read at most, whatever it
// reports, so the buffer's size stays bounded.
inline constexpr DWORD SETIP_MAX_PRINTERS = 1024;

// One printer the IP-setting library reported.
struct __MY_PRINTER_INFO {
  WCHAR szName[260];
  WCHAR szDevicePath[260];  // its IPv4 address, "%d.%d.%d.%d"
  WCHAR szMACAddress[260];
  WCHAR szSubnetMask[260];
  WCHAR szGateway[260];
};

class CSearchingDlg : public CKW3Dlg {
 public:
  explicit CSearchingDlg(HWND hParent);
  ~CSearchingDlg() override;

  // The kind from the page text and the search mode, the kind's timer and
  // bar, then the search thread. 1 after a fault.
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  // The search thread's work: the page result 0, 1 or 2 (0 after a fault).
  // hNotifyWnd gets the printer list's notices; pStopFlag ends a list search.
  static int ProcessForSearchDialog(int nKind, bool bWirelessOnly, HWND hNotifyWnd, int* pStopFlag);
  // The IP-setting library's printers that match the product's maker and model.
  static bool SearchSetIpPrinter(int* pnCount, std::vector<__MY_PRINTER_INFO>* pList);
  // Without fetch: the count the library reports (0 when it has no list).
  // With fetch: reads up to dwCapacity entries and appends the matching
  // printers; their number, 0 on a failure.
  static int GetNetPrinter(DWORD dwCapacity, std::vector<__MY_PRINTER_INFO>* pList, bool bFetch);
  // Whether a device ID ("KEY:value;...") names that maker and model; an
  // empty expectation accepts any.
  static bool CheckDeviceID(const WCHAR* pszDeviceID, const WCHAR* pszMFG, const WCHAR* pszMDL);
  // Stores the list under "KXInst_Installing\Setup\FoundPrinter_SetIP".
  static void SaveSetIpPrinterList(const std::vector<__MY_PRINTER_INFO>& list);

  HWND m_hProgress;
  UINT_PTR m_nTimerID;
  int m_nSearchKind;
  bool m_bWirelessOnly;
  DWORD m_dwVisit;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnTimer(UINT_PTR id) override;

 private:
  struct SearchRun;
  void KillSearchTimer();
  LRESULT OnSearchResult(WPARAM wParam, LPARAM lParam);
  // Closes the handles of the search threads that have ended.
  void ReapThreads(bool bWait);

  std::vector<std::shared_ptr<SearchRun>> m_Runs;
};
