/*
 * Fills and serves a keyed printer list from device engine searches. A search empties the list,
 * then takes printers in by one of two paths: with a callback, each device XML goes through
 * EngineCallback, SearchCallback and ListFound into AddDeviceLocked while the engine is still
 * running; without one, results gather in a local vector and are listed after the engine returns.
 * Both paths parse the device ID before filtering, because the filter compares the manufacturer
 * found there. Single look-ups through GetDeviceInfo share the identity test of AddDeviceLocked
 * but skip the filter. A new search drops the selection and starts keys again at 0.
 */
#include "engine/discovery/DscPnt.h"

#include <atomic>

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "foundation/xml/KWXML.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace {

// The list whose search runs on this thread: the engine's callback carries
// no context, and it is called on the searching thread.
thread_local CDscPnt* t_pSearching = nullptr;

// Marks this thread as searching for one list for the length of a scope. The earlier pointer is
// put back on exit, also when an exception unwinds the search.
struct SearchingScope {
  explicit SearchingScope(CDscPnt* p) : previous(t_pSearching) { t_pSearching = p; }
  ~SearchingScope() { t_pSearching = previous; }
  CDscPnt* previous;
};

bool UsableAddress(DWORD address) { return address != 0 && address != 0xFFFFFFFFu; }

bool Same(const WCHAR* a, const WCHAR* b) { return plat::EqualsNoCase(a, b); }

// Highest key plus one, or 0 for an empty list: keys 0 and 2 give 3. Once entry 2 is removed the
// next key is 1, and later 2 is handed out again, so a key held for long does not by itself
// identify a printer.
int NextKey(const std::map<int, __DEVICE_INFO>& list) { return list.empty() ? 0 : list.rbegin()->first + 1; }

}  // namespace

// Built on the first call; the language makes that construction safe when several threads arrive
// together.
CDscPnt& glGetIO() {
  static CDscPnt s_IO;
  return s_IO;
}

// The ends are stored in the order given; SearchPrinter sorts them itself when it measures the
// span.
void SetSearchRange(DWORD dwStartIP, DWORD dwEndIP) {
  if (dwStartIP == 0 || dwEndIP == 0) return;
  CUtl::SetSearchPrinterData(u"startip", dwStartIP);
  CUtl::SetSearchPrinterData(u"endip", dwEndIP);
}

// The selection starts at -1 because 0 is a valid key.
CDscPnt::CDscPnt()
    : m_nSelect(-1),
      m_szImageDir{},
      m_szMFGFilter{},
      m_nSearchState(SEARCH_STATE_IDLE),
      m_hNotifyWnd(0),
      m_pStopFlag(nullptr),
      m_bStopped(false) {
  InitDeviceInfo(&m_DefaultDevice);
}

CDscPnt::~CDscPnt() = default;

// Static, since the engine takes a plain function pointer. The thread's own marker finds the list;
// a call on a thread with no search under way falls back to the process-wide list.
int CDscPnt::EngineCallback(const WCHAR* pszXML) {
  CDscPnt* p = t_pSearching ? t_pSearching : &glGetIO();
  return p->SearchCallback(pszXML);
}

// Polled between engine calls and around each callback. The caller's int must stay valid for the
// whole search; a null pointer means the search cannot be stopped.
bool CDscPnt::Stopped() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // The caller's flag is written by another thread.
  return m_pStopFlag && std::atomic_ref<int>(*m_pStopFlag).load() != 0;
}

bool CDscPnt::IsSearchStopped() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_bStopped;
}

int CDscPnt::GetDeviceCount() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return static_cast<int>(m_mapDevice.size());
}

int CDscPnt::GetSearchState() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_nSearchState;
}

void CDscPnt::SetSearchState(int nState) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_nSearchState = nState;
}

// Null or an empty text turns the filter off. The filter acts when a printer is listed, so entries
// already in the list stay.
void CDscPnt::SetMFGFilter(const WCHAR* pszMFG) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  plat::CopyTruncate(m_szMFGFilter, 256, pszMFG ? pszMFG : u"");
}

// The whole manufacturer name must match, without case; a part of it is not enough. Call it after
// ParseDeviceID, which fills szMFG from the device ID.
bool CDscPnt::PassesFilter(const __DEVICE_INFO& info) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return !m_szMFGFilter[0] || Same(m_szMFGFilter, info.szMFG);
}

// The stored mode picks the engine call: exactly 0x000F is a range search, otherwise the network
// and USB masks are tested. 0xFFFF contains both masks and so searches USB and then the network,
// not the range. A mode with neither mask, such as 0x00F0, calls no engine search and ends with an
// empty list.
int CDscPnt::SearchPrinter(HWND hNotifyWnd, int* pStopFlag, bool bUseCallback) {
  // Held for the whole search and taken before m_Lock; keep that order. This mutex is not
  // recursive, so nothing called during a search may start another one on the same list.
  std::lock_guard<std::mutex> search(m_SearchLock);
  SearchingScope scope(this);
  DWORD dwMode = 0;
  {
    // The reset happens under one lock, so other threads never see the old selection beside an
    // emptied list. The lock ends with this block because the engine calls below can take long.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_nSearchState = SEARCH_STATE_IDLE;
    dwMode = CUtl::GetSearchPrinterData(u"mode");
    m_hNotifyWnd = hNotifyWnd;
    m_pStopFlag = pStopFlag;
    m_bStopped = false;
    m_mapDevice.clear();
    m_nSelect = -1;
    m_nSearchState = SEARCH_STATE_SEARCHING;
  }
  VELK_CALLBACK pfnCallback = bUseCallback ? &CDscPnt::EngineCallback : nullptr;
  std::vector<__DEVICE_INFO> found;

  if (dwMode == SEARCH_MODE_RANGE) {
    const DWORD dwStart = CUtl::GetSearchPrinterData(u"startip");
    const DWORD dwEnd = CUtl::GetSearchPrinterData(u"endip");
    const DWORD dwLow = dwStart < dwEnd ? dwStart : dwEnd;
    const DWORD dwHigh = dwStart < dwEnd ? dwEnd : dwStart;
    // Both ends must be addresses, and the span bounded: one usable end
    // would otherwise sweep a large part of the address space.
    if (UsableAddress(dwStart) && UsableAddress(dwEnd) && dwHigh - dwLow < SEARCH_RANGE_MAX_ADDRESSES) {
      m_Engine.GetConnectedDevicesByIPRangeSearch(dwStart, dwEnd, &found, pfnCallback);
      // A one-address range answers in the local list only; a callback
      // search lists its printer the way the callback would.
      if (bUseCallback && dwStart == dwEnd) {
        for (__DEVICE_INFO& info : found) ListFound(&info);
        found.clear();
      }
    } else {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      m_nSearchState = SEARCH_STATE_IDLE;
    }
  } else {
    const bool bNetwork = (dwMode & SEARCH_MODE_NETWORK) == SEARCH_MODE_NETWORK;
    const bool bUsb = (dwMode & SEARCH_MODE_USB) == SEARCH_MODE_USB;
    if (bNetwork && bUsb) {
      g_LogWriter.Write(u" Search All ~~~");
      m_Engine.GetConnectedDevicesByAutomaticSearch(SEARCH_MODE_USB, &found, pfnCallback);
      // A stop during the USB part must not start the much slower network part.
      if (!Stopped()) m_Engine.GetConnectedDevicesByAutomaticSearch(SEARCH_MODE_NETWORK, &found, pfnCallback);
    } else if (bNetwork) {
      g_LogWriter.Write(u" Search Network ~~~");
      m_Engine.GetConnectedDevicesByAutomaticSearch(SEARCH_MODE_NETWORK, &found, pfnCallback);
      g_LogWriter.Write(u" Search Network  End~~~");
    } else if (bUsb) {
      g_LogWriter.Write(u" Search USB ~~~");
      m_Engine.GetConnectedDevicesByAutomaticSearch(SEARCH_MODE_USB, &found, pfnCallback);
    }
  }

  // Tested before the collected results are listed: a stopped search without a callback lists
  // nothing, while printers a callback has already listed stay in the list.
  if (Stopped()) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_nSearchState = SEARCH_STATE_IDLE;
    m_bStopped = true;
    return SEARCH_RESULT_STOPPED;
  }

  // Callback searches have listed their printers by now. Here each result gets its key before the
  // filter runs; a rejected one uses up no key, since the next key is worked out from the list
  // itself.
  if (!bUseCallback) {
    for (__DEVICE_INFO& info : found) {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      info.nIndex = NextKey(m_mapDevice);
      info.bFound = true;
      ParseDeviceID(&info);
      if (PassesFilter(info)) m_mapDevice.emplace(info.nIndex, info);
    }
  }

  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_mapDevice.empty()) {
    DumpSearchResult();
    // A search in exactly the USB mode goes back to idle even when it found printers; other modes
    // with results end as done.
    m_nSearchState = dwMode == SEARCH_MODE_USB ? SEARCH_STATE_IDLE : SEARCH_STATE_DONE;
  } else {
    m_nSearchState = SEARCH_STATE_IDLE;
  }
  return static_cast<int>(m_mapDevice.size());
}

// XML that cannot be loaded is logged and skipped, so one bad answer does not end the search. The
// stop flag is read again after listing, so a stop set meanwhile takes effect without waiting for
// the next printer.
int CDscPnt::SearchCallback(const WCHAR* pszXML) {
  try {
    if (Stopped()) {
      g_LogWriter.Write(u"Stop Searching!!!");
      return 0;
    }
    CKWXML doc;
    if (!pszXML || doc.LoadFile(pszXML, false) != 0) {
      g_LogWriter.Write(u"[Search Call Back]Load XML Fail!!");
    } else {
      __DEVICE_INFO info;
      InitDeviceInfo(&info);
      // A printer the reader rejects (no address, no device ID) is not listed.
      if (m_Engine.ReadDeviceXML(nullptr, &doc, &info)) ListFound(&info);
    }
    if (Stopped()) {
      g_LogWriter.Write(u"Stop Searching!!!");
      return 0;
    }
    // Exceptions end here, because the caller is the engine's C interface and must not be unwound
    // through. The search then goes on.
    return 1;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CDscPnt::SearchCallback !!!");
    return 1;
  }
}

// The result of ParseDeviceID is ignored, so a printer with an incomplete device ID can still be
// listed. A printer already in the list is announced again under its existing key.
void CDscPnt::ListFound(__DEVICE_INFO* pInfo) {
  ParseDeviceID(pInfo);
  if (!PassesFilter(*pInfo)) return;
  HWND hNotify = 0;
  {
    // The lock covers the insertion and the copy of the window handle only. The message carries
    // just the key, so the receiver has to look the entry up and must expect it to be gone.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!AddDeviceLocked(pInfo)) return;
    hNotify = m_hNotifyWnd;
  }
  if (hNotify && IsWindow(hNotify))
    PostMessage(hNotify, WM_USER_PRINTER_FOUND, static_cast<WPARAM>(pInfo->nIndex), 0);
}

void CDscPnt::AddDevice(__DEVICE_INFO* pInfo) {
  if (!pInfo) return;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  AddDeviceLocked(pInfo);
}

// Call with m_Lock held. A network printer is the same when IP and MAC both match; a record
// without an IP is compared by port and device path. An IP without a MAC is refused, even with a
// port. On a match the stored entry is left as it was and only the caller's nIndex is set; true
// therefore means listed, not newly added.
bool CDscPnt::AddDeviceLocked(__DEVICE_INFO* pInfo) {
  const bool bIP = pInfo->szIPAddress[0] != 0;
  const bool bMAC = pInfo->szMACAddress[0] != 0;
  const bool bPort = pInfo->szPort[0] != 0;
  if (bIP && bMAC) {
    for (const auto& [key, entry] : m_mapDevice)
      if (Same(entry.szIPAddress, pInfo->szIPAddress) && Same(entry.szMACAddress, pInfo->szMACAddress)) {
        pInfo->nIndex = key;
        return true;
      }
  } else if (!bIP && bPort) {
    for (const auto& [key, entry] : m_mapDevice)
      if (Same(entry.szPort, pInfo->szPort) && Same(entry.szDevicePath, pInfo->szDevicePath)) {
        pInfo->nIndex = key;
        return true;
      }
  } else {
    return false;
  }
  // Keys stay unique after removals: the next key follows the highest.
  pInfo->nIndex = NextKey(m_mapDevice);
  m_mapDevice.emplace(pInfo->nIndex, *pInfo);
  return true;
}

// Any failure of a share look-up is reported as 13, whatever error GetUNCInfo gave. For USB and
// network printers the record is filled by the engine first, so it can hold fresh data even when
// the result is 13 because it could not be listed.
DWORD CDscPnt::GetDeviceInfo(__DEVICE_INFO* pInfo) {
  try {
    if (!pInfo) return 13;
    if (pInfo->nIOType == IO_TYPE_UNC) {
      if (GetUNCInfo(pInfo) != 0) return 13;
      ListShare(pInfo);
      DumpDevice(pInfo);
      return 0;
    }
    if (pInfo->nIOType != IO_TYPE_USB && pInfo->nIOType != IO_TYPE_NETWORK) return 13;
    if (!m_Engine.GetDeviceInformation(pInfo) || !pInfo->bFound) return 13;
    ParseDeviceID(pInfo);
    bool bListed = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      bListed = AddDeviceLocked(pInfo);
    }
    DumpDevice(pInfo);
    // Success means the printer is in the list under nIndex.
    return bListed ? 0 : 13;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CDscPnt::GetDeviceInfo !!!");
    return 13;
  }
}

DWORD CDscPnt::RemoveDevice(const WCHAR* pszText) {
  // An empty text would match the first entry with any of these fields blank, such as a USB
  // printer without an IP.
  if (!pszText || !*pszText) return 87;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (auto it = m_mapDevice.begin(); it != m_mapDevice.end(); ++it) {
    const __DEVICE_INFO& e = it->second;
    if (Same(e.szIPAddress, pszText) || Same(e.szMACAddress, pszText) || Same(e.szPort, pszText) ||
        Same(e.szDevicePath, pszText)) {
      // The key is compared before the erase, which invalidates the iterator and the reference e.
      // Leaving the loop at once is needed for the same reason.
      if (it->first == m_nSelect) m_nSelect = -1;
      m_mapDevice.erase(it);
      break;
    }
  }
  return 0;
}

int CDscPnt::GetFoundList(std::vector<int>* pList) {
  if (!pList) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  int n = 0;
  for (const auto& [key, entry] : m_mapDevice)
    if (entry.bFound) {
      pList->push_back(key);
      ++n;
    }
  return n;
}

// A negative key clears the selection; an unknown key leaves the present one in place.
void CDscPnt::SetSelectPrinter(int nKey) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (nKey < 0) {
    m_nSelect = -1;
    return;
  }
  auto it = m_mapDevice.find(nKey);
  if (it == m_mapDevice.end()) return;
  m_nSelect = nKey;
  it->second.bSelected = true;
}

// Returns a copy, so the caller can use it after another thread has changed or emptied the list.
__DEVICE_INFO CDscPnt::GetSelectPrinter() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  auto it = m_nSelect >= 0 ? m_mapDevice.find(m_nSelect) : m_mapDevice.end();
  return it != m_mapDevice.end() ? it->second : m_DefaultDevice;
}

// The callback works on the stored entry itself and must not keep the reference, since a later
// search or removal frees the entry. The recursive lock lets it call other methods of this list on
// the same thread.
bool CDscPnt::ChangeDevice(const __DEVICE_INFO& printer, const std::function<void(__DEVICE_INFO&)>& change) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  __DEVICE_INFO* pEntry = printer.nIndex < 0 ? &m_DefaultDevice : LiveEntry(printer);
  if (!pEntry) return false;
  change(*pEntry);
  return true;
}

bool CDscPnt::GetDevice(int nKey, __DEVICE_INFO* pInfo) {
  if (!pInfo) return false;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  auto it = m_mapDevice.find(nKey);
  if (it == m_mapDevice.end()) return false;
  *pInfo = it->second;
  return true;
}

// Splits the ID at semicolons and each piece at its first colon, so a value may contain colons.
// "MFG:A;MDL:B2;" gives manufacturer A, model B2 and, if no model name was set, the model name "A
// B2". A repeated key overwrites the earlier value, and pieces with other keys are ignored.
DWORD CDscPnt::ParseDeviceID(__DEVICE_INFO* pInfo) {
  try {
    if (!pInfo || !pInfo->szDeviceID[0]) return 13;
    WCHAR szCopy[4096] = {};
    plat::CopyTruncate(szCopy, 4096, plat::BufferView(pInfo->szDeviceID, 2048));
    const std::u16string_view id(szCopy);
    std::size_t pos = 0;
    bool bFirst = true;
    // The comparison includes the end: after a closing semicolon pos equals the length, the last
    // piece is empty, and the break below ends the loop.
    while (pos <= id.size()) {
      std::size_t end = id.find(u';', pos);
      if (end == std::u16string_view::npos) end = id.size();
      const std::u16string_view piece = id.substr(pos, end - pos);
      const std::size_t colon = piece.find(u':');
      if (colon == std::u16string_view::npos) {
        // An ID whose first piece has no colon is taken as a bare model name: "X100;MFG:A" sets
        // the model name to X100 and returns 0 without reading the rest. Later pieces without a
        // colon are skipped.
        if (bFirst) {
          plat::CopyTruncate(pInfo->szModelName, 256, piece);
          return 0;
        }
      } else {
        const std::u16string_view key = piece.substr(0, colon);
        const std::u16string_view value = piece.substr(colon + 1);
        if (plat::EqualsNoCase(key, u"MFG") || plat::EqualsNoCase(key, u"MANUFACTURER"))
          plat::CopyTruncate(pInfo->szMFG, 256, value);
        else if (plat::EqualsNoCase(key, u"MDL") || plat::EqualsNoCase(key, u"MODEL"))
          plat::CopyTruncate(pInfo->szMDL, 256, value);
        else if (plat::EqualsNoCase(key, u"CMD") || plat::EqualsNoCase(key, u"COMMAND"))
          plat::CopyTruncate(pInfo->szCMD, 1024, value);
      }
      bFirst = false;
      if (end == id.size()) break;
      pos = end + 1;
    }
    // This tests the record, not the ID, so a manufacturer or model filled in before the call
    // counts too.
    if (!pInfo->szMFG[0] || !pInfo->szMDL[0]) return 13;
    if (!pInfo->szModelName[0]) plat::FormatTo(pInfo->szModelName, 256, u"%s %s", pInfo->szMFG, pInfo->szMDL);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CDscPnt::ParseDeviceID !!!");
    return 13;
  }
}

// SearchPrinter calls this with m_Lock already held, which works because the mutex is recursive.
void CDscPnt::DumpSearchResult() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  g_LogWriter.Write(u"==================================================");
  g_LogWriter.Write(u"Search Result (Total : %d)", static_cast<int>(m_mapDevice.size()));
  g_LogWriter.Write(u"==================================================");
  for (const auto& [key, entry] : m_mapDevice) DumpDevice(&entry);
}

// Takes no lock: a caller passing a list entry must hold m_Lock, while a private copy needs none.
// The sizes given to text are the limits for reading each field and have to follow the record's
// arrays if those change. A printer share is logged with the type "Not Defined".
void CDscPnt::DumpDevice(const __DEVICE_INFO* pInfo) {
  if (!pInfo) return;
  auto line = [](const char16_t* label, std::u16string_view value) {
    g_LogWriter.Write(u" %-22s : %s", label, value);
  };
  auto text = [](const WCHAR* buffer, std::size_t size) { return plat::BufferView(buffer, size); };
  g_LogWriter.Write(u"[%d]---------------------------------------------", pInfo->nIndex);
  line(u"IP", text(pInfo->szIPAddress, 256));
  line(u"MFG", text(pInfo->szMFG, 256));
  line(u"MDL", text(pInfo->szMDL, 256));
  line(u"Device ID", text(pInfo->szDeviceID, 2048));
  line(u"Ext Device ID", text(pInfo->szExtDeviceID, 2048));
  line(u"System Name", text(pInfo->szSystemName, 256));
  line(u"Model Name", text(pInfo->szModelName, 256));
  line(u"Friendly Name", text(pInfo->szSystemDeviceName, 256));
  line(u"MAC Address", text(pInfo->szMACAddress, 256));
  line(u"Location", text(pInfo->szLocation, 256));
  line(u"Image Name", text(pInfo->szImageName, 1024));
  line(u"Port", text(pInfo->szPort, 256));
  line(u"Device Path", text(pInfo->szDevicePath, 1024));
  line(u"Found", pInfo->bFound ? u"Matched" : u"NOT Matched");
  line(u"Type", pInfo->nIOType == IO_TYPE_NETWORK ? u"Network" : pInfo->nIOType == IO_TYPE_USB ? u"USB" : u"Not Defined");
  line(u"Serial Number", text(pInfo->szSerialNumber, 256));
  g_LogWriter.Write(u" VIDPID                 : vid_%04x&pid_%04x", pInfo->dwVID, pInfo->dwPID);
  line(u"IP Type", pInfo->bIPv6 ? u"IPv6" : u"IPv4");
  line(u"Scan", pInfo->bScan ? u"TRUE" : u"FALSE");
  line(u"Fax", pInfo->bFax ? u"TRUE" : u"FALSE");
}
