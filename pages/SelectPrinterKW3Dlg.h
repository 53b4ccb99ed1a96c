// CSelectPrinterKW3Dlg ("MAIN_SELECT_PRINTER"): the printers of the printer
// list that the cloud service supports, in a sortable and filterable list;
// the picked printer's details and model picture; Next makes it the selected
// printer and checks it in a waiting page. The page searches by itself when
// no search has run, and offers to search again or to enter an address.
//
// Rows carry the printer's key in the printer list, never a pointer into it:
// a key that is no longer listed reads as no printer. The search thread and
// the picture threads post to the page's window and work on copies; the page
// waits for all of them before it goes.
#pragma once

#include <atomic>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/shared/DeviceInfo.h"
#include "pages/WaitingAnimation.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Edit.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// The selection page's dialog template and its items.
inline constexpr UINT IDD_SELECT_PRINTER_DLG = 2412;
inline constexpr int IDC_SELECT_LIST = 1201;
inline constexpr int IDC_SELECT_SEARCH_AGAIN = 1202;
inline constexpr int IDC_SELECT_DIRECT = 1203;
inline constexpr int IDC_SELECT_STOP = 1204;
inline constexpr int IDC_SELECT_SEARCHING = 1205;
inline constexpr int IDC_SELECT_FOUND = 1206;
inline constexpr int IDC_SELECT_PRINT_INFO = 1207;
inline constexpr int IDC_SELECT_NOT_FOUND = 1208;
inline constexpr int IDC_SELECT_ANIMATION = 1209;
inline constexpr int IDC_SELECT_PRINTER_IMG = 1210;
inline constexpr int IDC_SELECT_RECT = 1211;
inline constexpr int IDC_SELECT_FILTER = 1212;

// Posted by the page's search thread when its search is over (0, 0).
inline constexpr UINT WM_USER_SEARCH_END = WM_USER + 1042;
// Posted by a picture thread: wParam the list row, lParam the job's number.
inline constexpr UINT WM_USER_IMAGE_READY = WM_USER + 1044;

// The page's answer when the printer check says the printer cannot be used.
inline constexpr int PLV_PRINTER_UNSUPPORTED = 71282;

// What the list sorts a printer by, taken from its record.
struct __PRINTER_SORT_KEY {
  std::u16string szModelName;
  std::u16string szPort;
  std::u16string szIPAddress;
  std::u16string szLocation;
  int nIOType = 0;
  bool bSelected = false;
};

// One picture request: the row, the printer's key and its address.
struct __IMAGE_JOB {
  int nRow = -1;
  int nKey = -1;
  WCHAR szIPAddress[1024] = {};
};

class CSelectPrinterKW3Dlg : public CKW3Dlg {
 public:
  explicit CSelectPrinterKW3Dlg(HWND hParent);
  ~CSelectPrinterKW3Dlg() override;

  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;
  LRESULT OnUserEvent(WPARAM wParam, LPARAM lParam) override;

  void StartSearching();
  // Refills the rows (filter: null or empty for none); true when at least one
  // printer passed the model check. An empty printer list leaves the rows.
  bool FillPrinterList(const WCHAR* pszFilter);
  // Sorts by the column; bPlain for a header click (the plain name order),
  // else selected printers first.
  void SortPrinterList(int nColumn, bool bDescending, bool bPlain);
  void ShowPrinterPreview(const __DEVICE_INFO* pInfo, int nRow);
  // The printer check: 200 when the printer can be used, 71282 when the
  // agent says it cannot, else what the printer's side answered.
  int CheckFwSupportPlvApi();

  static bool CompareFilter(const WCHAR* pszFilter, const WCHAR* pszText);
  static __PRINTER_SORT_KEY SortKey(const __DEVICE_INFO& info);
  // Negative, 0 or positive; see the sort rules in the source.
  static int ComparePrinterItems(const __PRINTER_SORT_KEY& a, const __PRINTER_SORT_KEY& b, int nColumn,
                                 bool bDescending, bool bPlain);
  static int CompareVersion(const WCHAR* pszA, const WCHAR* pszB);
  // The three column texts of a printer.
  static std::u16string ColumnText(const __DEVICE_INFO& info, int nColumn);

  static DWORD ProcStartSearching(HWND hPage, int* pStopFlag);
  // Fetches the picture of the job's printer, then tells the page (row, job number).
  static DWORD ProcDownloadImage(HWND hPage, __IMAGE_JOB job, LPARAM nJob);

  // The key of a row; -1 for a row that does not exist.
  int RowKey(int nRow) const;
  int SelectedRow() const;
  bool IsNextEnabled() const { return m_bNextEnabled; }

  CKW3Button m_btnSearchAgain;
  CKW3Button m_btnDirect;
  CKW3Button m_btnStop;
  CKW3Static m_stcSearching;
  CKW3Static m_stcFound;
  CKW3Static m_stcPrintInfo;
  CKW3Static m_stcNotFound;
  CKW3Image m_imgAnimation;
  CKW3Image m_imgPrinter;
  CKW3Edit m_edtFilter;
  HWND m_hList;

  WCHAR m_szColumnName[256];
  WCHAR m_szColumnPort[256];
  WCHAR m_szColumnLocation[256];
  WCHAR m_szNoPrinterAll[4096];
  WCHAR m_szUnsupported[1024];
  WCHAR m_szModelInfo[1024];
  WCHAR m_szLocalModelInfo[1024];
  WCHAR m_szDefaultImage[1024];

  CWaitingAnimation m_Animation;
  BYTE m_bDirectInput;
  DWORD m_dwSearchMode;
  bool m_bSortDescending[3];
  bool m_bListComplete;
  int m_nStopFlag;
  bool m_bSearching;
  bool m_bNextEnabled;

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  void OnSearchEnd();
  // A printer announced by a search: one more row when its model is supported.
  void OnPrinterFound(int nKey);
  // A row at the end with the key and the three texts: its index, or -1.
  int AppendRow(int nKey, std::u16string (&texts)[3]);
  void OnImageReady(int nRow, LPARAM nJob);
  void OnColumnClick(int nColumn);
  void OnItemChanged(int nRow, UINT uOldState, UINT uNewState);
  void OnFilterChange();
  void Navigation(LPARAM code);
  void EnableNext(bool bEnable);
  void SetPrintInfo(const WCHAR* pszText);
  void ShowDefaultPicture();
  void ShowPicture(const WCHAR* pszFile);
  void SetSortArrow(int nColumn, int fmt);
  void StopAnimation();
  void ShowMessageBox(const WCHAR* pszText);
  void StartImageThread(const __DEVICE_INFO& info, int nRow);
  // Waits for the page's threads and forgets them.
  void JoinThreads();

  HANDLE m_hSearchThread;
  std::mutex m_ThreadLock;
  std::vector<HANDLE> m_ImageThreads;
  // Jobs whose notice is on its way, by number.
  std::map<LPARAM, std::unique_ptr<__IMAGE_JOB>> m_ImageJobs;
  LPARAM m_nNextJob;
};
