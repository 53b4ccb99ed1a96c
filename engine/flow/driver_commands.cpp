// The printer driver commands: the driver configuration tool for the status
// monitor and EED with the EED registry value, the default duplex mode of
// the installed printers, the cloud-side model and printer checks, and the
// common-model test; and the USB search of "find_local_printer".
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cloud/PLVPrinter.h"
#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/registry/registry.h"

namespace {

constexpr const WCHAR* kEEDValueName = u"EVPDEnable";
// Marks a row that writes nothing; 0 cannot serve for this, since it is a value that some rows
// write.
constexpr DWORD kNoEEDValue = 0xFFFFFFFF;

// One row of the mode table: the configuration attribute, the /s and /e
// texts and the EED value written after success (kNoEEDValue: none).
struct DCU_MODE {
  int nMode;
  DWORD dwParam;
  const WCHAR* pszAttribute;
  const WCHAR* pszStatusMonitor;
  const WCHAR* pszEED;
  DWORD dwEEDValue;
};

// Mode and parameter together pick a row: mode 2 with 0x1111 passes TRUE and 2 to the tool and
// then stores 2, while mode 2 with 0x111 passes TRUE and 0 and stores nothing. A pair that is not
// listed makes UpdateConfigure return 2.
constexpr DCU_MODE kModes[] = {
    {0, 0x0, u"cf_off_xml", u"FALSE", u"", kNoEEDValue},
    {0, 0x1, u"cf_xml", u"TRUE", u"", kNoEEDValue},
    {1, 0x0, u"eed_cf_off_xml", u"", u"0", 0},
    {1, 0x10, u"eed_cf_xml", u"", u"2", 2},
    {2, 0x11, u"sm_eed_cf_off_xml", u"FALSE", u"0", 0},
    {2, 0x1111, u"sm_eed_cf_xml", u"TRUE", u"2", 2},
    {2, 0x111, u"sm_on_eed_off_xml", u"TRUE", u"0", kNoEEDValue},
    {2, 0x1011, u"sm_off_eed_on_xml", u"FALSE", u"2", 2},
};

const DCU_MODE* FindMode(DWORD dwParam, int nMode) {
  for (const auto& m : kModes)
    if (m.nMode == nMode && m.dwParam == dwParam) return &m;
  return nullptr;
}

// An attribute of Data.xml's DCU, expanded, into 1024 characters; false when missing.
bool DCUAttribute(const WCHAR* pszAttribute, std::u16string& value) {
  WCHAR szRaw[1024] = {}, szExpanded[1024] = {};
  if (g_ScriptManager.m_Data.GetAttributeValue(u"DCU", pszAttribute, szRaw, 1024) != 0) return false;
  // If expansion fails, the text is used as it stands in the data.
  if (g_ScriptManager.ChangeString(szRaw, szExpanded, 1024) != 0) plat::CopyTruncate(szExpanded, 1024, szRaw);
  value = plat::BufferView(szExpanded, 1024);
  return true;
}

// One quoted argument value by the Windows argument rules: quotes and the
// backslashes before them (and before the closing quote) are escaped, so a
// value holding a quote cannot end its argument early or add others.
std::u16string QuotedValue(const std::u16string& value) {
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : value) {
    if (c == u'\\') {
      // Backslashes are held back until the next character shows whether they need doubling.
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three, two for itself and one for the quote; before any
    // other character it stays single, so ordinary paths are unchanged.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // A value ending in one backslash gets two, otherwise the backslash would escape the closing
  // quote. An empty value gives a bare pair of quotes.
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string ReadComponentString(HKEY hComponents, const std::u16string& component, const WCHAR* pszName,
                                   DWORD nChars) {
  // One zeroed character more than asked for: 255 characters make a buffer of 256, or 512 bytes.
  std::vector<WCHAR> buffer(nChars + 1, 0);
  if (CKWRegistry::GetValue(hComponents, component.c_str(), pszName, buffer.data(),
                            static_cast<DWORD>(buffer.size() * sizeof(WCHAR)), REG_SZ) != 0)
    return {};
  return std::u16string(plat::BufferView(buffer.data(), nChars));
}

DWORD ReadComponentDword(HKEY hComponents, const std::u16string& component, const WCHAR* pszName) {
  DWORD value = 0;
  // A missing value reads as 0, which fails both the InstallNow and the InstallStatus test, so an
  // incomplete component is left out.
  if (CKWRegistry::GetValue(hComponents, component.c_str(), pszName, &value, sizeof value, REG_DWORD) != 0) return 0;
  return value;
}

struct PRINTER_COMPONENT {
  std::u16string driver;
  std::u16string oemID;
};

// The installed printer components in registry order: "Class" "Printer",
// "InstallNow" not 0 and "InstallStatus" 1. The driver name is cut to nDriverChars.
std::vector<PRINTER_COMPONENT> InstalledPrinterComponents(HKEY hProductKey, DWORD nDriverChars) {
  std::vector<PRINTER_COMPONENT> out;
  HKEY hComponents = 0;
  // A missing components key is created empty, and the list then comes back empty.
  if (RegCreateKeyExW(hProductKey, REG_KXINST_COMPONENTS, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                      &hComponents, nullptr) != ERROR_SUCCESS)
    return out;
  for (DWORD i = 0;; ++i) {
    WCHAR szName[256] = {};
    // The call overwrites this with the length of the name, so it is set again for each key.
    DWORD cch = 256;
    const LONG status = RegEnumKeyExW(hComponents, i, szName, &cch, nullptr, nullptr, nullptr, nullptr);
    // A name too long for the buffer is passed over; the index still moves on, so the walk ends.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    const std::u16string name(szName);
    if (plat::EqualsNoCase(name, u"InstallOrder")) continue;
    if (!plat::EqualsNoCase(ReadComponentString(hComponents, name, u"Class", 255), u"Printer")) continue;
    if (ReadComponentDword(hComponents, name, u"InstallNow") == 0) continue;
    if (ReadComponentDword(hComponents, name, u"InstallStatus") != 1) continue;
    out.push_back({ReadComponentString(hComponents, name, u"Driver", nDriverChars),
                   ReadComponentString(hComponents, name, u"OEM_ID", 255)});
  }
  RegCloseKey(hComponents);
  return out;
}

// The device mode held in a printer information record of level 2, 8 or 9.
LPDEVMODEW* DevModeSlot(BYTE* pInfo, DWORD dwLevel) {
  // Returns the address of the pointer inside the record, not the device mode, so that SetDuplex
  // can put its own there. Any level other than 2 and 8 is taken as 9.
  if (dwLevel == 2) return &reinterpret_cast<PRINTER_INFO_2W*>(pInfo)->pDevMode;
  if (dwLevel == 8) return &reinterpret_cast<PRINTER_INFO_8W*>(pInfo)->pDevMode;
  return &reinterpret_cast<PRINTER_INFO_9W*>(pInfo)->pDevMode;
}

}  // namespace

BOOL CCmdProcessor::FNT_ENABLE_STATUS_MONITOR(__COMMAND_INFO* pCmd, LONG* pResult, int nMode) {
  try {
    *pResult = 0;
    const DWORD dwParam = static_cast<DWORD>(pCmd->dwParam);
    for (const PRINTER_COMPONENT& c : InstalledPrinterComponents(m_hProductKey, 1023)) {
      // The OEM id comes before the driver here but after it in SetEEDtoRegistry; both are plain
      // text, so the compiler would not notice a swap.
      if (UpdateConfigure(dwParam, c.oemID.c_str(), c.driver.c_str(), nMode) == 0) {
        const DCU_MODE* pMode = FindMode(dwParam, nMode);
        // The registry value follows only a successful tool run, and its own failure is logged
        // without changing the out value. One updated component is enough for a result of 1.
        if (pMode && pMode->dwEEDValue != kNoEEDValue)
          SetEEDtoRegistry(c.driver.c_str(), c.oemID.c_str(), pMode->dwEEDValue);
        g_LogWriter.Write(u"Success to update configure : (%s, %s, 0x%04x, %d)!! ", c.driver, c.oemID, dwParam, nMode);
        *pResult = 1;
      } else {
        g_LogWriter.Write(u"Fail to update configure : (%s, %s, %d)!! ", c.driver, c.oemID, dwParam);
      }
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_ENABLE_STATUS_MONITOR!!!");
  }
  // Only the out value tells the outcome.
  return FALSE;
}

DWORD CCmdProcessor::UpdateConfigure(DWORD dwValue, const WCHAR* pszOEMID, const WCHAR* pszDriver, int nMode) {
  // 87 is ERROR_INVALID_PARAMETER; the 2 returned further down is ERROR_FILE_NOT_FOUND.
  if (!pszDriver || !pszDriver[0] || !pszOEMID || !pszOEMID[0]) return 87;
  const DCU_MODE* pMode = FindMode(dwValue, nMode);
  std::u16string configFile;
  if (!pMode || !DCUAttribute(pMode->pszAttribute, configFile)) {
    g_LogWriter.Write(u"Fail to get attribute CF Xml File in CCmdProcessor::UpdateConfigure !!!");
    return 2;
  }
  if (!CUtl::CheckFile(configFile.c_str())) {
    g_LogWriter.Write(u"File Not Found : (%s) in CCmdProcessor::UpdateConfigure !!!", configFile);
    return 2;
  }
  std::u16string tool;
  // A 32-bit process on 64-bit Windows takes the 64-bit tool.
  if (!DCUAttribute(g_Wow64.IsWow64 ? u"config_file_64" : u"config_file_32", tool) || tool.empty()) return 2;
  // Mode 2 with 0x1011 ends in /s"FALSE" /e"2"; in mode 0 the /e value is an empty pair of quotes,
  // and in mode 1 the /s value is.
  const std::u16string arguments = u"/d" + QuotedValue(pszDriver) + u" /o" + QuotedValue(pszOEMID) + u" /f" +
                                   QuotedValue(configFile) + u" /s" + QuotedValue(pMode->pszStatusMonitor) + u" /e" +
                                   QuotedValue(pMode->pszEED);
  g_LogWriter.Write(u"Call DCU Update Configuration: [%s][%s]", tool, arguments);
  // Waits without a time limit, so the registry value is written only after the tool has finished.
  const DWORD dwError = CUtl::RunExecute(tool.c_str(), arguments.c_str(), nullptr, INFINITE);
  if (dwError != 0) {
    g_LogWriter.Write(u"Run Execute fail (%d) !!", dwError);
    return dwError;
  }
  return 0;
}

DWORD CCmdProcessor::SetEEDtoRegistry(const WCHAR* pszDriver, const WCHAR* pszOEMID, DWORD dwValue) {
  if (!pszDriver || !pszDriver[0] || !pszOEMID || !pszOEMID[0]) return 87;
  const std::u16string path = plat::Format(u"Software\\DERavev\\%s", pszOEMID);
  HKEY hKey = 0;
  // The key is opened to make sure that it exists: without it nothing is written and 13 is
  // returned. The write below goes by the full path, not through this handle.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    g_LogWriter.Write(u"Fail to RegOpenKeyEx : (%s)", path);
    return 13;
  }
  const std::u16string subKey = path + u"\\" + pszDriver;
  DWORD dwResult = 0;
  if (CKWRegistry::SetDwordValue(HKEY_CURRENT_USER, subKey.c_str(), kEEDValueName, dwValue) == 0) {
    g_LogWriter.Write(u"Success to Set eed value to registry: (%s\\%s), (%s)=(0X%04X) !!!", path, pszDriver,
                      kEEDValueName, dwValue);
  } else {
    g_LogWriter.Write(u"Fail to Set eed value to registry: (%s), (0X%04X) !!!", subKey, dwValue);
    dwResult = 13;
  }
  RegCloseKey(hKey);
  return dwResult;
}

BOOL CCmdProcessor::FNT_SET_DUPLEX_OPTION(__COMMAND_INFO*, LONG* pResult) {
  try {
    *pResult = 0;
    WCHAR szDuplex[1024] = {};
    // A missing or empty setting leaves the printers alone, with an out value of 0.
    if (CKWRegistry::GetValue(m_hProductKey, REG_KXINST_PROGRAM, u"Duplex", szDuplex, sizeof szDuplex, REG_SZ) != 0 ||
        !szDuplex[0])
      return TRUE;
    g_LogWriter.Write(u"Start set Duplex On !!!");
    if (FindAndSetDuplex(szDuplex)) *pResult = 1;
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_SET_DUPLEX_OPTION!!!");
    return FALSE;
  }
}

bool CCmdProcessor::FindAndSetDuplex(const WCHAR* pszDuplex) {
  // Any text other than "Duplex On", whatever it says, sets single-sided printing.
  const SHORT nDuplex = plat::EqualsNoCase(pszDuplex, u"Duplex On") ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
  bool bProcessed = false;
  for (const PRINTER_COMPONENT& c : InstalledPrinterComponents(m_hProductKey, 255)) {
    g_LogWriter.Write(u"Driver Name to set Duplex : (%s)", c.driver);
    // Level 2 holds the printer's own settings, 8 the defaults for all users and 9 those of the
    // current user, so each is set in turn.
    for (DWORD dwLevel : {2u, 8u, 9u}) SetDuplex(c.driver.c_str(), nDuplex, dwLevel);
    // Says that a component was found, not that a level was changed; failures in SetDuplex are
    // only logged.
    bProcessed = true;
  }
  return bProcessed;
}

void CCmdProcessor::SetDuplex(const WCHAR* pszPrinter, SHORT nDuplex, DWORD dwLevel) {
  if (dwLevel != 2 && dwLevel != 8 && dwLevel != 9) return;
  // The spooler calls take writable text, so the name is copied; the data type below is an array
  // for the same reason.
  std::u16string name(pszPrinter ? pszPrinter : u"");
  WCHAR szRaw[] = u"RAW";
  // Changing a printer needs more than the default access; a user without these rights fails at
  // the opening.
  PRINTER_DEFAULTSW defaults{szRaw, nullptr, PRINTER_ALL_ACCESS};
  HANDLE hPrinter = 0;
  if (!OpenPrinterW(name.data(), &hPrinter, &defaults)) {
    g_LogWriter.WriteError(GetLastError(), u"Open Printer fail!! (%s)", name);
    return;
  }
  std::unique_ptr<BYTE[]> pInfo;
  std::unique_ptr<BYTE[]> pDevMode;
  // Wrapped in a lambda so that each early return still reaches ClosePrinter.
  [&] {
    DWORD dwNeeded = 0;
    // This call only asks for the size, and ERROR_INSUFFICIENT_BUFFER is its expected answer.
    if (!GetPrinterW(hPrinter, dwLevel, nullptr, 0, &dwNeeded) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      g_LogWriter.WriteError(GetLastError(), u"Get Printer Data size fail!! (%s)", name);
      return;
    }
    if (dwNeeded == 0) {
      g_LogWriter.WriteError(GetLastError(), u"Get Printer Data size fail!! (%s)", name);
      return;
    }
    pInfo.reset(new (std::nothrow) BYTE[dwNeeded]());
    if (!pInfo) {
      g_LogWriter.WriteError(ERROR_NOT_ENOUGH_MEMORY, u"Allocate Memory fail!! (%s)", name);
      return;
    }
    if (!GetPrinterW(hPrinter, dwLevel, pInfo.get(), dwNeeded, &dwNeeded)) {
      g_LogWriter.WriteError(GetLastError(), u"Get Printer Data fail!! (%s)", name);
      return;
    }
    // With mode 0 the call returns the size in bytes, including the driver's private data behind
    // DEVMODEW, so sizeof DEVMODEW would be too small.
    const LONG lSize = DocumentPropertiesW(0, hPrinter, name.data(), nullptr, nullptr, 0);
    if (lSize <= 0) {
      g_LogWriter.WriteError(GetLastError(), u"Get Document Properties fail!! (%s)", name);
      return;
    }
    pDevMode.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(lSize)]());
    if (!pDevMode) {
      g_LogWriter.WriteError(ERROR_NOT_ENOUGH_MEMORY, u"Allocate Memory fail!! (%s)", name);
      return;
    }
    auto* pMode = reinterpret_cast<DEVMODEW*>(pDevMode.get());
    if (DocumentPropertiesW(0, hPrinter, name.data(), pMode, nullptr, DM_OUT_BUFFER) != IDOK) {
      g_LogWriter.WriteError(GetLastError(), u"Get Document Properties fail!! (%s)", name);
      return;
    }
    LPDEVMODEW* pSlot = DevModeSlot(pInfo.get(), dwLevel);
    // Read before the slot is replaced. A level with no device mode stored has a null slot, and
    // the driver's value is logged as the old one.
    const int nOld = *pSlot ? (*pSlot)->dmDuplex : pMode->dmDuplex;
    // The driver heeds dmDuplex only when this flag is set.
    pMode->dmFields |= DM_DUPLEX;
    pMode->dmDuplex = nDuplex;
    *pSlot = pMode;
    // The record now points into pDevMode, so both buffers have to live until this call returns.
    if (SetPrinterW(hPrinter, dwLevel, pInfo.get(), 0)) {
      g_LogWriter.Write(u" <Level %d> [%s] printer's Duplex value is changed from (%d) to (%d) successfully", dwLevel,
                        name, nOld, static_cast<int>(nDuplex));
    } else {
      g_LogWriter.WriteError(GetLastError(), u"Set Printer(PRINTER_INFO_%d) (%s)", dwLevel, name);
    }
  }();
  ClosePrinter(hPrinter);
}

BOOL CCmdProcessor::FNT_IS_PLV_SUPPORT_MDL(__COMMAND_INFO*, LONG* pResult) {
  try {
    const __DEVICE_INFO device = glGetIO().GetSelectPrinter();
    *pResult = CPLVPrinter::IsPLVSupportModel(device.szMDL) ? 1 : 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_PLV_SUPPORT_MDL!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_CHECK_FW_SUPPORT_PLV_API(__COMMAND_INFO*, LONG* pResult) {
  try {
    const HWND hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : 0;
    *pResult = CPLVPrinter::WaitCheckPLVAPI(hOwner);
    // Only this answer updates the agent's registry values, and only if the request object exists.
    if (*pResult == PLV_BOUND_WITH_PHONE) {
      if (CPLVRequest* pRequest = glGetPLVRequest()) pRequest->UpdateDefaultAgentRegistry();
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_CHECK_FW_SUPPORT_PLV_API!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_IS_COMMON_MODEL(__COMMAND_INFO*, LONG*) {
  // No operation gives the software list a common-model text; with that
  // text empty the out value stays as it was.
  return TRUE;
}

BOOL CCmdProcessor::FNT_FIND_LOCAL_PRINTER(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    *pResult = 0;
    // Either marker asks for the first printer found to be selected; otherwise the search reports
    // its result and leaves the selection alone.
    const bool bSelectFirst =
        plat::EqualsNoCase(pCmd->param0, u"SET_PORT") || plat::EqualsNoCase(pCmd->param1, u"apply_port");
    CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_USB);
    CDscPnt& io = glGetIO();
    if (io.SearchPrinter(0, nullptr, false) > 0) {
      std::vector<int> found;
      // The out value becomes 1 only when the list has entries too, which also makes front()
      // valid.
      if (io.GetFoundList(&found) > 0) {
        *pResult = 1;
        if (bSelectFirst) io.SetSelectPrinter(found.front());
      }
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_FIND_LOCAL_PRINTER!!!");
  }
  // Only the out value tells the outcome.
  return FALSE;
}
