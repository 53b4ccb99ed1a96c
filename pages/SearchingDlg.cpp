/*
 * Runs a printer search on a worker thread while a timer moves a progress bar, then goes to the
 * next page by itself. Start picks the search kind from its text and the stored mode, raises the
 * stop flag of earlier runs, and starts a thread on ProcessForSearchDialog. The thread posts its
 * result with the visit number, and OnSearchResult accepts it only if that visit is still the
 * current one. Each run is shared between m_Runs and its thread, so the stop flag outlives
 * whichever holder lets go first. The IP-setting kind asks the host interface for printers and
 * saves the matches in the registry.
 */
#include "pages/SearchingDlg.h"

#include <atomic>
#include <string>

#include "engine/discovery/DscPnt.h"
#include "engine/host/plugins/Interface.h"
#include "engine/host/plugins/SetIPEntries.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

constexpr int kProgress = 1200;
constexpr const WCHAR* kSetIPKey = u"KXInst_Installing\\Setup\\FoundPrinter_SetIP";

// The table below is indexed by the search kind, so its order must follow the SEARCH_KIND values.
// The timer ticks every 100 ms; with a progress bar's default step of 10, a range of 1000 fills in
// 100 ticks or about 10 seconds, and a range of 100 in about 1 second.
struct KindTimer {
  UINT_PTR id;
  int range;
};
// Timer id and bar range per search kind.
constexpr KindTimer kTimers[] = {{98, 1000}, {96, 100}, {98, 1000}, {97, 100}};

std::u16string Dotted(const std::array<BYTE, 4>& a) {
  return plat::Format(u"%d.%d.%d.%d", static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                      static_cast<int>(a[3]));
}

// Reduces a count to none (0), exactly one (1) or several (2), so 5 printers give 2.
int ResultOf(int nCount) { return nCount <= 0 ? 0 : nCount == 1 ? 1 : 2; }

}  // namespace

// One search thread: its handle and the stop flag the printer list reads.
struct CSearchingDlg::SearchRun {
  HANDLE hThread = 0;
  // A plain int, because the search takes an int pointer. The page sets it through atomic_ref, as
  // the thread may be reading it at the same moment.
  int nStop = 0;
  // Closing the handle does not end the thread; it only gives up this reference to it.
  ~SearchRun() {
    if (hThread) CloseHandle(hThread);
  }
};

CSearchingDlg::CSearchingDlg(HWND hParent)
    : CKW3Dlg(260, hParent),
      m_hProgress(0),
      m_nTimerID(0),
      m_nSearchKind(SEARCH_KIND_NORMAL),
      m_bWirelessOnly(false),
      m_dwVisit(0) {}

CSearchingDlg::~CSearchingDlg() {
  // All flags are raised before the first wait, so the searches wind down side by side. The wait
  // has no time limit, so destruction takes as long as the slowest search needs to notice its
  // flag.
  for (auto& run : m_Runs) std::atomic_ref<int>(run->nStop).store(1);
  ReapThreads(true);
}

// Removes runs whose thread has ended. With bWait false the timeout is 0 and running threads stay
// in the list for a later call; with true it blocks for each one. Erasing drops only the list's
// share of the run.
void CSearchingDlg::ReapThreads(bool bWait) {
  for (auto it = m_Runs.begin(); it != m_Runs.end();) {
    const HANDLE h = (*it)->hThread;
    if (!h || ::WaitForSingleObject(h, bWait ? INFINITE : 0) == WAIT_OBJECT_0)
      it = m_Runs.erase(it);
    else
      ++it;
  }
}

DWORD CSearchingDlg::SetStaticControls() {
  try {
    const HWND progress = GetDlgItem(kProgress);
    m_hProgress = progress;
    plat::ui::SetWindowName(progress, u"SEARCH_PROGRESS");
    m_UIManager.SetStaticControl(progress, u"SEARCH_PROGRESS");
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSearchingDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

void CSearchingDlg::KillSearchTimer() {
  // Clearing the id afterwards makes a second call harmless, which matters because End, Start and
  // OnSearchResult all call this.
  if (m_nTimerID && GetSafeHwnd()) ::KillTimer(GetSafeHwnd(), m_nTimerID);
  m_nTimerID = 0;
}

DWORD CSearchingDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    KillSearchTimer();
    m_nSearchKind = SEARCH_KIND_NORMAL;
    m_bWirelessOnly = false;
    const WCHAR* text = pszText ? pszText : u"";
    DWORD dwMode = CUtl::GetSearchPrinterData(u"mode");
    if (plat::EqualsNoCase(text, u"Wireless")) {
      m_bWirelessOnly = true;
      // The wider mode is written back to the stored setting as well as used here, so whoever
      // reads "mode" later also sees SEARCH_MODE_ALL.
      if (dwMode == SEARCH_MODE_QUICK_ALL) {
        CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_ALL);
        dwMode = SEARCH_MODE_ALL;
      }
    } else if (plat::EqualsNoCase(text, u"SETIP")) {
      m_nSearchKind = SEARCH_KIND_SETIP;
    }
    // "SETIP" wins over the stored mode. For other texts the range and quick modes get their own
    // kind, and the rest fall back to the normal one.
    if (m_nSearchKind != SEARCH_KIND_SETIP) {
      m_nSearchKind = dwMode == SEARCH_MODE_RANGE       ? SEARCH_KIND_RANGE
                      : dwMode == SEARCH_MODE_QUICK_ALL ? SEARCH_KIND_QUICK
                                                        : SEARCH_KIND_NORMAL;
    }

    const KindTimer& timer = kTimers[m_nSearchKind];
    const HWND progress = m_hProgress;
    if (progress) {
      ::SendMessage(progress, PBM_SETRANGE32, 0, timer.range);
      ::SendMessage(progress, PBM_SETPOS, 0, 0);
    }
    m_nTimerID = ::SetTimer(GetSafeHwnd(), timer.id, 100, nullptr);

    // An earlier visit's search is stale: let it end early.
    for (auto& run : m_Runs) std::atomic_ref<int>(run->nStop).store(1);
    // This does not wait, so the page stays responsive. A stale search may still be running beside
    // the new one, and its late result is told apart by the visit number.
    ReapThreads(false);
    const DWORD visit = ++m_dwVisit;
    auto run = std::make_shared<SearchRun>();
    const int kind = m_nSearchKind;
    const bool wireless = m_bWirelessOnly;
    const HWND page = GetSafeHwnd();
    // The thread holds the run too, so its stop flag lives as long as the search.
    run->hThread = plat::process::StartThread([run, kind, wireless, page, visit]() -> DWORD {
      // The thread works on copies and the shared run, not on the page object. Its result is
      // posted and not sent: the destructor waits for this thread, and a blocking send to a page
      // that is itself waiting could hang both.
      const int result = ProcessForSearchDialog(kind, wireless, page, &run->nStop);
      ::PostMessage(page, WM_USER_SEARCH_RESULT, static_cast<WPARAM>(result), static_cast<LPARAM>(visit));
      return 0;
    });
    // A failed start posts result 0 under the current visit, so the page moves on as if nothing
    // was found instead of waiting forever.
    if (!run->hThread) {
      g_LogWriter.Write(u"Create the search thread fail!!");
      ::PostMessage(page, WM_USER_SEARCH_RESULT, 0, static_cast<LPARAM>(visit));
    } else {
      m_Runs.push_back(std::move(run));
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSearchingDlg::Start !!");
    return 1;
  }
  return 0;
}

DWORD CSearchingDlg::End(BOOL bForward) {
  CKW3Dlg::End(bForward);
  // Only the bar stops here. The search goes on until it finishes or until a later Start or the
  // destructor raises its flag.
  KillSearchTimer();
  return 0;
}

// Runs on the search thread and returns the page result: 0 for none or an exception, 1 for one
// printer, 2 for several. The IP-setting kind gives only 0 or 2, so even a single match there
// counts as 2.
int CSearchingDlg::ProcessForSearchDialog(int nKind, bool bWirelessOnly, HWND hNotifyWnd, int* pStopFlag) {
  try {
    if (nKind == SEARCH_KIND_SETIP) {
      DWORD dwTotal = 0;
      // A list saved earlier with at least one printer is reused, and no new query is made.
      if (g_ScriptManager.GetProductKey().GetDwordValue(kSetIPKey, u"Total", &dwTotal) == 0 && dwTotal > 0) return 2;
      int nCount = 0;
      std::vector<__MY_PRINTER_INFO> list;
      if (!SearchSetIpPrinter(&nCount, &list)) return 0;
      SaveSetIpPrinterList(list);
      return 2;
    }
    CDscPnt& io = glGetIO();
    io.SearchPrinter(hNotifyWnd, pStopFlag, true);
    int nCount = 0;
    if (bWirelessOnly) {
      g_LogWriter.Write(u"Search for only wireless network printer !!!");
      // The map is shared with other code, so it is locked while it is walked. The lock is taken
      // only after SearchPrinter has returned.
      std::lock_guard<std::recursive_mutex> lock(io.m_Lock);
      for (const auto& [key, info] : io.m_mapDevice)
        if (info.bFound && info.bWireless) ++nCount;
    } else {
      std::vector<int> keys;
      // Only the count matters here; the keys are thrown away.
      nCount = io.GetFoundList(&keys);
    }
    return ResultOf(nCount);
  } catch (...) {
    g_LogWriter.Write(u"GPF!!!!  in CSearchingDlg::ProcessForSearchDialog");
    return 0;
  }
}

// Asks twice: first for the number of printers, then for the entries themselves. The final count
// holds only the printers whose device ID matches, so it can be 0 although the first call found
// some.
bool CSearchingDlg::SearchSetIpPrinter(int* pnCount, std::vector<__MY_PRINTER_INFO>* pList) {
  pList->clear();
  int nCount = GetNetPrinter(0, pList, false);
  if (nCount <= 0) {
    *pnCount = 0;
    return false;
  }
  // The spare room allows for printers that turn up between the two calls: a count of 10 asks for
  // space for 276 entries.
  nCount = GetNetPrinter(2 * static_cast<DWORD>(nCount) + 256, pList, true);
  *pnCount = nCount;
  return nCount != 0;
}

// With bFetch false it returns the reported number and leaves the list alone. With true it appends
// the matching printers and returns how many it added. Failures give 0 in both modes.
int CSearchingDlg::GetNetPrinter(DWORD dwCapacity, std::vector<__MY_PRINTER_INFO>* pList, bool bFetch) {
  try {
    CAppInterface* host = glGetInterface();
    if (!host) return 0;
    if (!bFetch) {
      DWORD dwSize = 0, dwCount = 0;
      // A null buffer asks for the count only.
      if (host->SetIP_GetNetPrinter(nullptr, &dwSize, &dwCount) == 1) return 0;
      if (dwCount > SETIP_MAX_PRINTERS) {
        g_LogWriter.Write(u"The IP-setting library reports %u printers; at most %u are read", dwCount,
                          SETIP_MAX_PRINTERS);
        // Capping the count keeps the buffer size that is later derived from it within bounds.
        dwCount = SETIP_MAX_PRINTERS;
      }
      return static_cast<int>(dwCount);
    }

    const std::u16string mfg = g_ScriptManager.ExpandText(u"$MFG$", 256);
    const std::u16string mdl = g_ScriptManager.ExpandText(u"$MDL$", 256);
    g_LogWriter.Write(u"MFG:(%s), MDL:(%s)", mfg.c_str(), mdl.c_str());
    // This is the largest capacity SearchSetIpPrinter can ask for, since its count is capped
    // already. The limit holds for other callers too and bounds the allocation below.
    if (dwCapacity > 2 * SETIP_MAX_PRINTERS + 256) dwCapacity = 2 * SETIP_MAX_PRINTERS + 256;
    DWORD dwSize = dwCapacity * SETIP_ENTRY_SIZE;
    std::vector<BYTE> buffer(dwSize, 0);
    DWORD dwCount = 0;
    DWORD dwResult = 1;
    // An inner handler gives an exception from the library call its own log line, apart from
    // errors in the code around it.
    try {
      dwResult = host->SetIP_GetNetPrinter(buffer.data(), &dwSize, &dwCount);
    } catch (...) {
      g_LogWriter.Write(u"GPF in GetNetPrinter function in SET IP DLL");
      return 0;
    }
    if (dwResult != 0) return 0;
    // The library may claim a size larger than the buffer it was given.
    const DWORD dwFilled = dwSize < buffer.size() ? dwSize : static_cast<DWORD>(buffer.size());
    const std::vector<SetIPEntry> entries = ReadSetIPEntries(buffer.data(), dwFilled, dwCount);
    int nAppended = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const SetIPEntry& e = entries[i];
      g_LogWriter.Write(
          u"Main ==> Printer %02d = %20s,(%02X%02X%02X%02X%02X%02X),(%3d.%3d.%3d.%3d),(%3d.%3d.%3d.%3d),"
          u"(%3d,%3d,%3d,%3d), (%s)",
          static_cast<int>(i), e.name.c_str(), e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5], e.address[0],
          e.address[1], e.address[2], e.address[3], e.mask[0], e.mask[1], e.mask[2], e.mask[3], e.gateway[0],
          e.gateway[1], e.gateway[2], e.gateway[3], e.device_id.c_str());
      // Entries are logged before this test, so printers of other models appear in the log but not
      // in the list.
      if (!CheckDeviceID(e.device_id.c_str(), mfg.c_str(), mdl.c_str())) continue;
      __MY_PRINTER_INFO info{};
      plat::CopyTruncate(info.szName, 260, e.name);
      plat::CopyTruncate(info.szDevicePath, 260, Dotted(e.address));
      plat::CopyTruncate(
          info.szMACAddress, 260,
          plat::Format(u"%02X%02X%02X%02X%02X%02X", e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5]));
      plat::CopyTruncate(info.szSubnetMask, 260, Dotted(e.mask));
      plat::CopyTruncate(info.szGateway, 260, Dotted(e.gateway));
      pList->push_back(info);
      ++nAppended;
    }
    return nAppended;
  } catch (...) {
    g_LogWriter.Write(u" GPF occurred in Search Network Printer !!!! ");
    return 0;
  }
}

// Splits the ID at semicolons and each piece at its first colon, then compares without regard to
// case. "MFG:AB;MDL:C10;" yields AB and C10. Pieces without a colon are skipped, and a repeated
// key keeps its last value. Nothing is trimmed, so a space before a key stops it from being
// recognized.
bool CSearchingDlg::CheckDeviceID(const WCHAR* pszDeviceID, const WCHAR* pszMFG, const WCHAR* pszMDL) {
  if (!pszDeviceID || !*pszDeviceID) return false;
  std::u16string_view rest(pszDeviceID);
  std::u16string mfg, mdl;
  while (!rest.empty()) {
    const std::size_t end = rest.find(u';');
    const std::u16string_view piece = rest.substr(0, end);
    // The last piece may lack a semicolon; the rest then becomes empty and ends the loop.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    const std::size_t colon = piece.find(u':');
    if (colon == std::u16string_view::npos) continue;
    const std::u16string key(piece.substr(0, colon));
    const std::u16string value(piece.substr(colon + 1));
    if (plat::EqualsNoCase(key.c_str(), u"MFG") || plat::EqualsNoCase(key.c_str(), u"MANUFACTURER"))
      mfg = value;
    else if (plat::EqualsNoCase(key.c_str(), u"MDL") || plat::EqualsNoCase(key.c_str(), u"MODEL"))
      mdl = value;
  }
  // An empty expected value accepts any printer. A non-empty one rejects an ID that lacks the key,
  // because the value found is then empty.
  if (pszMFG && *pszMFG && !plat::EqualsNoCase(mfg.c_str(), pszMFG)) return false;
  if (pszMDL && *pszMDL && !plat::EqualsNoCase(mdl.c_str(), pszMDL)) return false;
  return true;
}

void CSearchingDlg::SaveSetIpPrinterList(const std::vector<__MY_PRINTER_INFO>& list) {
  CKWRegistry& key = g_ScriptManager.GetProductKey();
  // Entries of an earlier, longer list would outlive a shorter one.
  if (CKWRegistry::IsKeyExist(kSetIPKey, key.m_hKey)) CKWRegistry::DeleteAllKey(kSetIPKey, key.m_hKey);
  // "Total" is what a later IP-setting search tests to decide whether it can reuse this list. The
  // entries follow in subkeys numbered from 0, so three printers use 0, 1 and 2.
  key.SetDwordValue(kSetIPKey, u"Total", static_cast<DWORD>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const __MY_PRINTER_INFO& p = list[i];
    const std::u16string sub = plat::Format(u"%s\\%d", kSetIPKey, static_cast<int>(i));
    key.SetStringValue(sub.c_str(), u"Type", u"Network");
    key.SetStringValue(sub.c_str(), u"Name", p.szName);
    key.SetStringValue(sub.c_str(), u"DevicePath", p.szDevicePath);
    key.SetStringValue(sub.c_str(), u"MAC_Address", p.szMACAddress);
    key.SetStringValue(sub.c_str(), u"Subnet_Mask", p.szSubnetMask);
    key.SetStringValue(sub.c_str(), u"Gateway", p.szGateway);
  }
}

void CSearchingDlg::OnTimer(UINT_PTR id) {
  // These are the ids from kTimers. A tick only moves the bar and says nothing about the real
  // progress of the search.
  if (id == 96 || id == 97 || id == 98) {
    if (const HWND progress = m_hProgress) ::SendMessage(progress, PBM_STEPIT, 0, 0);
    return;
  }
  CKW3Dlg::OnTimer(id);
}

LRESULT CSearchingDlg::OnSearchResult(WPARAM wParam, LPARAM lParam) {
  // The thread posts just before it returns, so its own run may still count as running here and be
  // removed by a later call.
  ReapThreads(false);
  // Start raises m_dwVisit for each search, so a result from visit 1 that arrives during visit 2
  // is dropped and leaves the current timer and result untouched.
  if (static_cast<DWORD>(lParam) != m_dwVisit) {
    g_LogWriter.Write(u"The search result [%d] of an earlier visit is ignored", static_cast<int>(wParam));
    return 0;
  }
  m_nResult = static_cast<int>(wParam);
  KillSearchTimer();
  // The result must be set before the page moves on. If the page is not active, the result is kept
  // but no move is made.
  if (m_bActive) GoNext(this, FALSE);
  return 0;
}

LRESULT CSearchingDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The worker's message is caught here, ahead of the base class, and handled on the window's own
  // thread.
  if (msg == WM_USER_SEARCH_RESULT) return OnSearchResult(wp, lp);
  return CKW3Dlg::WindowProc(msg, wp, lp);
}
