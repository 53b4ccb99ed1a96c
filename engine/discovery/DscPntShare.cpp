// The printer-share look-up of the printer list: a share is connected as a
// printer connection of the spooler and read like a local printer.
#include <mutex>
#include <vector>

#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "platform/base/text.h"
#include "platform/devices/shares.h"
#include "platform/devices/spooler.h"

namespace {

// With the terminator this fills the 1024 characters of szPath; a longer path is cut there.
constexpr DWORD kMaxUNCPath = 1023;

// Closes a printer handle when it goes out of scope.
class ScopedPrinter {
 public:
  ScopedPrinter() = default;
  ~ScopedPrinter() {
    if (m_h) ClosePrinter(m_h);
  }
  ScopedPrinter(const ScopedPrinter&) = delete;
  ScopedPrinter& operator=(const ScopedPrinter&) = delete;
  HANDLE* out() { return &m_h; }
  HANDLE get() const { return m_h; }

 private:
  HANDLE m_h = 0;
};

}  // namespace

// Checks the path, connects the share and then reads it, in that order. 0 means success; a missing
// or malformed path gives 87, a failed connection 3, and any other value comes from
// GetUNCPortInfo.
int CDscPnt::GetUNCInfo(__DEVICE_INFO* pInfo) {
  if (!pInfo || !pInfo->szDevicePath[0]) return 87;
  // Only "\\server\share" is looked up: no drive letter, no "." or "..".
  if (!plat::shares::SplitSharePath(pInfo->szDevicePath)) {
    g_LogWriter.Write(u"Invalid UNC path [%s]", pInfo->szDevicePath);
    return 87;
  }
  if (AddNetworkConnection(pInfo->szDevicePath) == 0) return 3;
  return GetUNCPortInfo(pInfo);
}

// Returns 0 on failure, 1 when already assigned and 2 for a new connection; GetUNCInfo goes on
// with either of the last two.
int CDscPnt::AddNetworkConnection(const WCHAR* pszUNCPath) {
  try {
    if (!pszUNCPath || !pszUNCPath[0]) return 0;
    g_LogWriter.Write(u"connect UNC [%s]", pszUNCPath);
    WCHAR szPath[kMaxUNCPath + 1] = {};
    plat::CopyTruncate(szPath, kMaxUNCPath + 1, pszUNCPath);
    NETRESOURCEW resource{};
    resource.dwScope = RESOURCE_GLOBALNET;
    resource.dwType = RESOURCETYPE_PRINT;
    resource.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
    resource.dwUsage = RESOURCEUSAGE_CONNECTABLE;
    resource.lpRemoteName = szPath;
    // Null name and password stand for the current user. CONNECT_INTERACTIVE lets Windows prompt
    // for others, so the call can wait on the user, and CONNECT_UPDATE_PROFILE makes the
    // connection persistent.
    const DWORD dwError = WNetAddConnection2W(&resource, nullptr, nullptr, CONNECT_INTERACTIVE | CONNECT_UPDATE_PROFILE);
    if (dwError == 0) return 2;
    if (dwError == ERROR_ALREADY_ASSIGNED) return 1;
    g_LogWriter.WriteError(dwError, u"Add Network Connection");
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CDscPnt::AddNetworkConnection !!!");
    return 0;
  }
}

int CDscPnt::GetUNCPortInfo(__DEVICE_INFO* pInfo) {
  try {
    if (!pInfo) return 87;
    g_LogWriter.Write(u"Get UNC Information [%s]", pInfo->szDevicePath);
    WCHAR szDataType[] = u"RAW";
    PRINTER_DEFAULTSW defaults{szDataType, nullptr, PRINTER_ACCESS_USE};
    ScopedPrinter printer;
    if (!OpenPrinterW(pInfo->szDevicePath, printer.out(), &defaults)) {
      const DWORD dwError = GetLastError();
      g_LogWriter.WriteError(dwError, u"Open Printer(%s)", pInfo->szDevicePath);
      return static_cast<int>(dwError);
    }
    g_LogWriter.Write(u" Open Printer (%s) Success !!", pInfo->szDevicePath);
    DWORD dwNeeded = 0;
    // This call has no buffer and is expected to fail: it only reports the size needed. A size
    // still at 0 is the real error.
    GetPrinterW(printer.get(), 2, nullptr, 0, &dwNeeded);
    if (dwNeeded == 0) {
      const DWORD dwError = GetLastError();
      g_LogWriter.WriteError(dwError, u"Get Printer(%s)", pInfo->szDevicePath);
      return static_cast<int>(dwError);
    }
    std::vector<BYTE> buffer;
    try {
      buffer.assign(dwNeeded, 0);
    } catch (const std::bad_alloc&) {
      g_LogWriter.WriteError(ERROR_NOT_ENOUGH_MEMORY, u"Memory Allocation");
      return static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!GetPrinterW(printer.get(), 2, buffer.data(), dwNeeded, &dwNeeded)) {
      const DWORD dwError = GetLastError();
      g_LogWriter.WriteError(dwError, u"Get Printer(%s)", pInfo->szDevicePath);
      return static_cast<int>(dwError);
    }
    // The strings of PRINTER_INFO_2W lie in the same buffer, so they are copied before it goes out
    // of scope. The record changes only from here on; the failures above leave it as it was.
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    pInfo->nIOType = IO_TYPE_UNC;
    if (info->pDriverName) plat::CopyTruncate(pInfo->szModelName, 256, info->pDriverName);
    if (info->pLocation && info->pLocation[0]) plat::CopyTruncate(pInfo->szLocation, 256, info->pLocation);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u" GPF in CDscPnt::GetUNCPortInfo !!!! ");
    return 13;
  }
}

// Gives the record the key of a share already listed under the same path, ignoring case, or else
// adds it. An entry already there is not updated.
void CDscPnt::ListShare(__DEVICE_INFO* pInfo) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  pInfo->bFound = true;
  for (const auto& [key, entry] : m_mapDevice)
    if (entry.nIOType == IO_TYPE_UNC && plat::EqualsNoCase(entry.szDevicePath, pInfo->szDevicePath)) {
      pInfo->nIndex = key;
      return;
    }
  // The new key is one past the last: keys 0, 1 and 4 give 5. It is set before the record is
  // copied in, so the entry carries the key that LiveEntry looks up.
  pInfo->nIndex = m_mapDevice.empty() ? 0 : m_mapDevice.rbegin()->first + 1;
  m_mapDevice.emplace(pInfo->nIndex, *pInfo);
}
