/*
 * Removes the printers that use one particular driver, the files their plug-and-play records name
 * on old systems, and the driver itself. DeleteAllPrinters lists the local printers and, for each
 * match, reads the hardware ID, removes the printer and then deletes the file. DeleteDriver is a
 * separate step that belongs after it, because the spooler refuses to delete a driver while a
 * printer uses it. The methods share no state: results pass through arguments, return values and
 * the log.
 */
#include "engine/install/removal/PrintInst.h"

#include <vector>

#include "foundation/fileop/FileOperation.h"
#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"

namespace {

constexpr const WCHAR* kDriverName = u"Pellavo";
// Ten tries with a wait of 1000 ms before each make DeleteDriver wait about ten seconds at most,
// besides the time the spooler calls take.
constexpr int kInUseRetries = 10;
constexpr DWORD kInUseWaitMs = 1000;

// The old systems keep a plug-and-play record per printer.
bool IsOldSystem() {
  const DWORD os = CUtl::MyGetOSVersion(nullptr, nullptr);
  return os == OS_WINXP || os == OS_WIN2003;
}

// A file name taken from printer data names one file of the folder: no
// separators, drive or parent steps, so the deletion stays inside it.
bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The colon shuts out both a drive, as in "C:a", and a stream name, as in "a:b".
  return name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

}  // namespace

CPrintInst::CPrintInst() = default;
CPrintInst::~CPrintInst() = default;

BOOL CPrintInst::DeleteAllPrinters(BOOL* pbDefaultDeleted) {
  try {
    WCHAR szDefault[256] = {};
    DWORD cchDefault = 256;
    // Read before the first deletion, because afterwards a deleted default printer can no longer
    // be recognised. When the call fails the name stays empty, which switches off the comparison
    // in the loop.
    if (!GetDefaultPrinterW(szDefault, &cchDefault)) szDefault[0] = 0;
    const bool bOldSystem = IsOldSystem();

    DWORD cbNeeded = 0, cReturned = 0;
    // The first call passes no buffer and only asks for the size, so ERROR_INSUFFICIENT_BUFFER is
    // the expected answer. A needed size of zero means that there is no local printer.
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned)) {
      const DWORD dwError = GetLastError();
      if (dwError != ERROR_INSUFFICIENT_BUFFER) {
        g_LogWriter.WriteError(dwError, u"EnumPrinters");
        return TRUE;
      }
    }
    if (cbNeeded == 0) return TRUE;
    std::vector<BYTE> buffer(cbNeeded);
    // Should the list grow between the two calls, the buffer is too small; that is logged and no
    // printer is deleted, yet the result is TRUE.
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), cbNeeded, &cbNeeded, &cReturned)) {
      g_LogWriter.WriteError(GetLastError(), u"EnumPrinters");
      return TRUE;
    }
    // The texts the records point to lie in this same buffer, so it must stay alive and unchanged
    // until the loop ends.
    const auto* pInfo = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < cReturned; ++i) {
      const PRINTER_INFO_2W& info = pInfo[i];
      if (!info.pPrinterName || !info.pDriverName || !plat::EqualsNoCase(info.pDriverName, kDriverName)) continue;
      WCHAR szHardwareID[256] = {};
      // The ID is stored with the printer and goes with it, so it has to be read before
      // RemovePrinter.
      if (bOldSystem) GetHardwareID(info.pPrinterName, szHardwareID);
      // A printer that could not be removed keeps its file and does not count as a deleted default
      // printer.
      if (!RemovePrinter(info.pPrinterName)) continue;
      if (pbDefaultDeleted && szDefault[0] && plat::EqualsNoCase(info.pPrinterName, szDefault)) *pbDefaultDeleted = 1;
      if (bOldSystem && szHardwareID[0]) DeletePnPFiles(szHardwareID);
    }
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u" ==!!!!!! An exception was occurred  !!!!!!!== [CPrintInst::DeleteAllPrinters]");
    return FALSE;
  }
}

BOOL CPrintInst::RemovePrinter(const WCHAR* pszPrinter) {
  HANDLE hPrinter = 0;
  try {
    if (!pszPrinter || !*pszPrinter) return FALSE;
    // The handle must carry full access, because DeletePrinter is refused on one opened with mere
    // use rights.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(pszPrinter), &hPrinter, &defaults)) {
      g_LogWriter.WriteError(GetLastError(), u"Delete %s printer", pszPrinter);
      return FALSE;
    }
    BOOL bResult = FALSE;
    if (DeletePrinter(hPrinter)) {
      g_LogWriter.Write(u"%s printer was deleted!", pszPrinter);
      bResult = TRUE;
    } else {
      g_LogWriter.WriteError(GetLastError(), u"Delete %s printer", pszPrinter);
    }
    // DeletePrinter does not close the handle, so it is closed after success and failure alike;
    // the handler below does it after an exception.
    ClosePrinter(hPrinter);
    return bResult;
  } catch (...) {
    if (hPrinter) ClosePrinter(hPrinter);
    g_LogWriter.Write(u" ==!!!!!! An exception was occurred  !!!!!!!== [CPrintInst::RemovePrinter]");
    return FALSE;
  }
}

// The buffer is written only after a successful read, so the caller must empty it first.
// DeleteAllPrinters does so and takes an empty text to mean that there is no file to delete.
void CPrintInst::GetHardwareID(const WCHAR* pszPrinter, WCHAR* pszHardwareID) {
  HANDLE hPrinter = 0;
  try {
    if (!pszPrinter || !*pszPrinter || !pszHardwareID) return;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(pszPrinter), &hPrinter, &defaults)) return;
    // The whole 256-character text, so a hardware ID of 255 characters fits.
    WCHAR szValue[256] = {};
    DWORD dwType = 0, cbNeeded = 0;
    if (GetPrinterDataExW(hPrinter, u"PnPData", u"HardwareID", &dwType, reinterpret_cast<BYTE*>(szValue),
                          sizeof szValue, &cbNeeded) == 0)
      plat::CopyTruncate(pszHardwareID, 256, plat::BufferView(szValue, 256));
    ClosePrinter(hPrinter);
  } catch (...) {
    if (hPrinter) ClosePrinter(hPrinter);
    g_LogWriter.Write(u" ==!!!!!! An exception was occurred  !!!!!!!== [CPrintInst::GetHardwareID]");
  }
}

void CPrintInst::DeletePnPFiles(const WCHAR* pszHardwareID) {
  try {
    if (!pszHardwareID || !*pszHardwareID) return;
    std::u16string_view id(pszHardwareID);
    // The part up to the first backslash is dropped: "USBPRINT\Abc123" gives "Abc123". With a
    // second backslash, "A\B\C" leaves "B\C", which the check below refuses.
    if (std::size_t slash = id.find(u'\\'); slash != std::u16string_view::npos) id.remove_prefix(slash + 1);
    const std::u16string file(id.substr(0, 1023));
    if (!IsPlainFileName(file)) {
      g_LogWriter.Write(u"Invalid PnP file name : [%s]", pszHardwareID);
      return;
    }
    BYTE directory[2048] = {};
    DWORD cbNeeded = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, directory, sizeof directory, &cbNeeded)) {
      g_LogWriter.WriteError(GetLastError(), u"Get Printer Driver directory fail!!");
      return;
    }
    const std::u16string path = plat::Format(
        u"%s\\%s", plat::BufferView(reinterpret_cast<const WCHAR*>(directory), sizeof directory / sizeof(WCHAR)), file);
    PVOID pOldValue = nullptr;
    // In a 32-bit process on 64-bit Windows, paths below System32 are redirected to another
    // folder. Redirection is off just for the deletion, and it is reverted only if switching it
    // off worked.
    const bool bRedirectionOff = g_Wow64.IsWow64 && g_Wow64.DisableFsRedirection(&pOldValue);
    CFileOperation::KW3DeleteFile(path.c_str());
    if (bRedirectionOff) g_Wow64.RevertFsRedirection(pOldValue);
  } catch (...) {
    g_LogWriter.Write(u" ==!!!!!! An exception was occurred  !!!!!!!== [CPrintInst::DeletePnPFiles]");
  }
}

// A driver that is not installed counts as deleted. One in use is tried again, up to eleven calls
// in all, and another error ends the method with FALSE before the other environments are touched.
BOOL CPrintInst::DeleteDriver() {
  try {
    LPWSTR pszDriver = const_cast<LPWSTR>(kDriverName);
    if (DeletePrinterDriverExW(nullptr, nullptr, pszDriver, DPD_DELETE_UNUSED_FILES, 0)) {
      g_LogWriter.Write(u"%s driver was deleted", kDriverName);
    } else {
      DWORD dwError = GetLastError();
      if (dwError == ERROR_PRINTER_DRIVER_IN_USE) {
        bool bDone = false;
        // Each pass logs the previous error, waits and tries again. The loop goes on only while
        // the answer is still "in use"; an unknown driver means it has gone in the meantime.
        for (int nTry = 0; nTry < kInUseRetries && !bDone; ++nTry) {
          g_LogWriter.WriteError(dwError, u"DeletePrinterDriverEx(%s) [%d]", kDriverName, nTry);
          Sleep(kInUseWaitMs);
          if (DeletePrinterDriverExW(nullptr, nullptr, pszDriver, DPD_DELETE_UNUSED_FILES, 0)) {
            g_LogWriter.Write(u"%s driver was deleted", kDriverName);
            bDone = true;
            break;
          }
          dwError = GetLastError();
          if (dwError == ERROR_UNKNOWN_PRINTER_DRIVER) {
            bDone = true;
          } else if (dwError != ERROR_PRINTER_DRIVER_IN_USE) {
            g_LogWriter.WriteError(dwError, u"DeletePrinterDriverEx(%s)", kDriverName);
            return FALSE;
          }
        }
        if (!bDone) return FALSE;
      } else if (dwError != ERROR_UNKNOWN_PRINTER_DRIVER) {
        g_LogWriter.WriteError(dwError, u"DeletePrinterDriverEx(%s)", kDriverName);
        return FALSE;
      }
    }

    LPWSTR pszX64 = const_cast<LPWSTR>(plat::spooler::kEnvX64);
    // Failures for the two named environments are neither logged nor returned, so the result
    // speaks only for the current environment.
    if (DeletePrinterDriverExW(nullptr, pszX64, pszDriver, DPD_DELETE_UNUSED_FILES, 0))
      g_LogWriter.Write(u"DeletePrinterDriverEx([%s]%s) ==> uninstalled", pszX64, kDriverName);
    LPWSTR pszX86 = const_cast<LPWSTR>(plat::spooler::kEnvX86);
    if (DeletePrinterDriverExW(nullptr, pszX86, pszDriver, DPD_DELETE_UNUSED_FILES, 0))
      g_LogWriter.Write(u"DeletePrinterDriverEx([%s]%s)  ==> uninstalled", pszX86, kDriverName);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u" ==!!!!!! An exception was occurred  !!!!!!!== [CPrintInst::DeleteDriver]");
    return FALSE;
  }
}
