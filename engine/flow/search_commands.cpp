// The search-mode and quick-search commands: the search mode of the printer
// list, and a search in the background that first asks the printers named on
// the command line and searches by mode only when none of them answers.
#include <atomic>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"

// The printer list's searches take the stop flag as an int.
static_assert(std::is_same_v<LONG, int>);

namespace {

// Maps mode words to search masks and runs one printer search at a time on a worker thread. The
// start command fills m_QuickSearch, resets the event and starts QuickSearch, which reads that
// state by reference, so it must stay unchanged while the worker runs. The worker sets the event
// at its end, and the wait command blocks on it. EndQuickSearchThread joins the worker, with or
// without raising the stop flag.
struct SEARCH_MODE_WORD {
  const char16_t* pszWord;
  DWORD dwMask;
};

constexpr SEARCH_MODE_WORD kSearchModes[] = {
    {u"NETWORK", SEARCH_MODE_NETWORK}, {u"USB", SEARCH_MODE_USB},
    {u"UNC", SEARCH_MODE_UNC},         {u"RANGE", SEARCH_MODE_RANGE},
    {u"QUICK_ALL", SEARCH_MODE_QUICK_ALL},
};

DWORD SearchModeOf(const WCHAR* pszWord) {
  for (const auto& entry : kSearchModes)
    if (plat::EqualsNoCase(pszWord, entry.pszWord)) return entry.dwMask;
  // An unknown or empty word means a search in all modes, not an error.
  return SEARCH_MODE_ALL;
}

std::u16string Param(const WCHAR* pszName) { return g_ScriptManager.GetGlobalData().GetParam(pszName); }

// Asks the printer list for one network printer: true when it answered and is listed.
bool LookUp(std::u16string_view address) {
  __DEVICE_INFO info;
  InitDeviceInfo(&info);
  info.nIOType = IO_TYPE_NETWORK;
  // An address longer than the field is cut to fit its 256 characters.
  plat::CopyTruncate(info.szIPAddress, 256, address);
  return glGetIO().GetDeviceInfo(&info) == 0;
}

}  // namespace

BOOL CCmdProcessor::FNT_SET_NET_SEARCH_MODE(__COMMAND_INFO* pCmd, LONG*) {
  CUtl::SetSearchPrinterData(u"mode", SearchModeOf(pCmd->param0));
  return TRUE;
}

BOOL CCmdProcessor::FNT_START_QUICK_SEARCH(__COMMAND_INFO* pCmd, LONG*) {
  // One state serves one search: a start while a search runs waits for it.
  EndQuickSearchThread(false);

  const std::u16string ip = Param(u"IP");
  // IP wins: the device list is looked at only when no IP was given.
  const std::u16string list = ip.empty() ? Param(u"DEVICELIST") : std::u16string();
  if (!ip.empty()) {
    m_QuickSearch.bySourceKind = QUICK_SEARCH_SOURCE_IP;
    plat::CopyTruncate(m_QuickSearch.szSource, 1024, ip);
  } else if (!list.empty()) {
    m_QuickSearch.bySourceKind = QUICK_SEARCH_SOURCE_DEVICELIST;
    plat::CopyTruncate(m_QuickSearch.szSource, 1024, list);
  }
  m_QuickSearch.dwSearchMode = SearchModeOf(pCmd->param0);
  m_QuickSearch.pStopFlag = &m_lQuickSearchStop;
  // Must come before the thread starts. A fast worker could otherwise set the event first, and the
  // late reset would leave the wait blocked for good.
  ResetEvent(m_hQuickSearchEvent);
  m_QuickSearch.hThread = plat::process::StartThread([this] { return QuickSearch(this); });
  if (!m_QuickSearch.hThread) {
    // No search runs, so a wait must not block.
    SetEvent(m_hQuickSearchEvent);
    return FALSE;
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_WAIT_QUICK_SEARCH(__COMMAND_INFO*, LONG*) {
  g_LogWriter.Write(u"**************WaitQuickSearch start*************");
  // Has no timeout; it relies on the worker, or a failed start, setting the event.
  WaitForSingleObject(m_hQuickSearchEvent, INFINITE);
  g_LogWriter.Write(u"**************WaitQuickSearch end*************");
  return TRUE;
}

BOOL CCmdProcessor::FNT_CHECK_PARAM_INCLUDE_NETWORK_PORT(__COMMAND_INFO*, LONG* pResult) {
  *pResult = (!Param(u"IP").empty() || !Param(u"DEVICELIST").empty()) ? 1 : 0;
  return TRUE;
}

// With false it lets the search finish, with true it asks it to stop; both wait for the thread.
// Clearing the handle afterwards makes a second call return at once.
void CCmdProcessor::EndQuickSearchThread(bool bStop) {
  if (!m_QuickSearch.hThread) return;
  if (bStop) QuickSearchStopFlag().store(1);
  WaitForSingleObject(m_QuickSearch.hThread, INFINITE);
  CloseHandle(m_QuickSearch.hThread);
  m_QuickSearch.hThread = 0;
}

DWORD CCmdProcessor::QuickSearch(LPVOID pParam) {
  auto* pProcessor = static_cast<CCmdProcessor*>(pParam);
  if (!pProcessor) return 0;
  const __QUICK_SEARCH_INFO& state = pProcessor->m_QuickSearch;
  // The flag is a plain LONG that another thread may set, hence the atomic read. Without a flag
  // the search counts as not stopped.
  auto stopped = [&state] { return state.pStopFlag && std::atomic_ref<LONG>(*state.pStopFlag).load() != 0; };
  try {
    g_LogWriter.Write(u"------------QuickSearch start-------------");
    bool bFound = false;
    bool bStopped = stopped();
    if (!bStopped && state.szSource[0]) {
      const std::u16string source(plat::BufferView(state.szSource, 1024));
      if (state.bySourceKind == QUICK_SEARCH_SOURCE_IP) {
        bFound = LookUp(source);
      } else if (state.bySourceKind == QUICK_SEARCH_SOURCE_DEVICELIST) {
        std::vector<std::u16string> names;
        // A missing key is a list without printers.
        CKWRegistry::EnumSubKeys(HKEY_LOCAL_MACHINE, source.c_str(), names);
        for (const std::u16string& name : names) {
          // The stop is kept in bStopped, so the search by mode below is skipped too.
          if ((bStopped = stopped())) break;
          const std::u16string path = plat::Format(u"%s\\%s", source, name);
          // A printer is skipped only if its type can be read and is not 1. An entry without the
          // value is still asked.
          DWORD dwType = 0;
          if (CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, path.c_str(), u"ConnectionType", &dwType, sizeof(dwType),
                                    REG_DWORD) == 0 &&
              dwType != 1)
            continue;
          WCHAR szAddress[1024] = {};
          if (CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, path.c_str(), u"Address", szAddress, sizeof(szAddress),
                                    REG_SZ) != 0)
            continue;
          g_LogWriter.Write(u"Get Value from [%s] : [%s]", path, szAddress);
          // One answer is enough to skip the search by mode, but the remaining printers are asked
          // as well.
          if (LookUp(plat::BufferView(szAddress, 1024))) bFound = true;
        }
      }
    }
    // The flag is read once more here, as it may have been set during the last lookup.
    if (!bStopped && !bFound && !(bStopped = stopped())) {
      // A mask of 0 would name no mode, so it is replaced by all of them.
      const DWORD dwMode = state.dwSearchMode ? state.dwSearchMode : SEARCH_MODE_ALL;
      CUtl::SetSearchPrinterData(u"mode", dwMode);
      glGetIO().SearchPrinter(0, state.pStopFlag, true);
    }
    if (!bStopped && !stopped()) g_LogWriter.Write(u"------------QuickSearch End-------------");
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::QuickSearch");
  }
  // Stands after the try block so that a normal end, a stop and an exception all release the
  // waiting command.
  SetEvent(pProcessor->m_hQuickSearchEvent);
  return 0;
}
