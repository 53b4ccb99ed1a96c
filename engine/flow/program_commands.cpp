// The commands that start programs, detect and wait for the runtime package,
// and read the component records of the installation state.
#include <optional>
#include <string>
#include <vector>

#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/process.h"
#include "platform/process/sync.h"

namespace {

// Starts external programs, follows the runtime package's installation through the registry, and
// answers questions about recorded components. Both execute commands expand their parameters,
// quote the program and go through StartProgram; one can block until the program ends, the other
// hands the process to a wait thread. The Install_VC value under the product key links a failed
// start to FNT_WAIT_INSTALL_VC, which polls for it. The printer queries share FindPrinterComponent
// and differ only in the state they accept.
constexpr const WCHAR* kInstallVC = u"Install_VC";
// Written when the package could not be started. Because it is a value other than 1, the poll ends
// at once and logs that nothing was installed.
constexpr DWORD kInstallVCNotStarted = 0xFFFFFFFF;
// One poll per second, so the wait lasts about 20 seconds at most.
constexpr int kInstallVCPolls = 20;

// A program path is quoted whenever a command line is built, so a path with
// blanks never starts a program named by its first words.
std::u16string Quoted(const std::u16string& program) {
  // A path that already begins with a quote is returned unchanged, so it is not quoted twice.
  if (!program.empty() && program.front() == u'"') return program;
  return u"\"" + program + u"\"";
}

// A Data.xml text read into `nSize` characters; the default when it is missing or empty.
std::u16string DataTextOr(const std::u16string& path, DWORD nSize, const WCHAR* pszDefault) {
  // The default also replaces text that is present but empty, so the result is empty only if the
  // default is.
  std::optional<std::u16string> text = g_ScriptManager.GetScript(SCRIPT_DATA)->GetSingleNodeText(path.c_str(), nSize);
  return text && !text->empty() ? *text : std::u16string(pszDefault);
}

// Starts the command line with this process's folder and environment; the
// process information on success.
bool StartProgram(const std::u16string& commandLine, PROCESS_INFORMATION* pInfo) {
  // CreateProcessW may modify the command line, so it needs a writable buffer and not the string's
  // own constant data.
  std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
  // Pads a short line with zeros and cuts a long one. The next line guarantees a terminator,
  // leaving 4095 characters for the command.
  line.resize(4096, 0);
  line[4095] = 0;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  *pInfo = PROCESS_INFORMATION{};
  // With no application name, Windows takes the program from the start of the command line, which
  // is why callers pass it through Quoted. Inheritable handles are passed to the child. On success
  // the caller owns both handles in `pInfo`.
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                        pInfo) != FALSE;
}

}  // namespace

BOOL CCmdProcessor::FNT_EXECUTE_FILE(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_EXECUTE_FILE!!!");
      return FALSE;
    }
    const std::u16string program = g_ScriptManager.ExpandText(pCmd->param0, 1024);
    const std::u16string parameters = pCmd->param1[0] ? g_ScriptManager.ExpandText(pCmd->param1, 1024) : std::u16string();
    // Without parameters no trailing blank is added. Program `C:\My App\a.exe` with `/s` becomes
    // `"C:\My App\a.exe" /s`.
    const std::u16string commandLine =
        parameters.empty() ? Quoted(program) : plat::Format(u"%s %s", Quoted(program), parameters);
    PROCESS_INFORMATION pi;
    // A program that cannot be started does not count as a failed command; only an empty first
    // parameter returns FALSE.
    if (!StartProgram(commandLine, &pi)) return TRUE;
    g_LogWriter.Write(u"Execute File : [%s]", commandLine);
    // A nonzero dwParam blocks this thread until the program ends, with no time limit. Otherwise
    // the program runs on, since closing the handles below does not end it.
    if (pCmd->dwParam != 0) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      g_LogWriter.Write(u"End Wait!!");
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_EXECUTE_FILE!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_EXECUTE_FILE_WAIT(__COMMAND_INFO* pCmd, LONG*) {
  try {
    // Parameters are mandatory here, unlike in FNT_EXECUTE_FILE.
    if (!pCmd->param0[0] || !pCmd->param1[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_EXECUTE_FILE_WAIT!!!");
      return FALSE;
    }
    const std::u16string program = g_ScriptManager.ExpandText(pCmd->param0, 1024);
    const std::u16string parameters = g_ScriptManager.ExpandText(pCmd->param1, 1024);
    const std::u16string item = g_ScriptManager.ExpandText(pCmd->param2, 1024);
    const std::u16string commandLine = plat::Format(u"%s %s", Quoted(program), parameters);
    PROCESS_INFORMATION pi;
    if (!StartProgram(commandLine, &pi)) {
      // Only the runtime package leaves a mark when its start fails. Without that value
      // FNT_WAIT_INSTALL_VC would poll for its full time for a program that never ran.
      if (plat::EqualsNoCase(item, kInstallVC) &&
          CKWRegistry::SetDwordValue(m_hProductKey, REG_KXINST_SETUP, kInstallVC, kInstallVCNotStarted) == 0)
        g_LogWriter.Write(u"Fail to createprocess : Command(%s), Param(%s)", program, parameters);
      return TRUE;
    }
    g_LogWriter.Write(u"Execute File : [%s]", commandLine);
    // Only the process handle is needed from here on, so the thread handle is closed before any of
    // the returns below.
    if (pi.hThread) CloseHandle(pi.hThread);
    if (!pi.hProcess) return FALSE;
    // The wait thread adds the item as the flow named it.
    if (StartWaitProcessThread(pi.hProcess, pCmd->param2) != 0) {
      // The handle is closed here only because no wait thread took it over. After a successful
      // start it must stay open for that thread.
      CloseHandle(pi.hProcess);
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_EXECUTE_FILE_WAIT!!!");
    return TRUE;
  }
}

BOOL CCmdProcessor::FNT_IS_VC_INSTALLED(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    *pResult = 0;
    // The nested "add_reg" reuses the current record: keep what is needed first.
    const std::u16string item(pCmd->param0);
    // The second parameter names the Data.xml section, so another package can be checked with the
    // same command. Each of PATH, SSID and VERSION falls back to its own default.
    const std::u16string section = pCmd->param1[0] ? std::u16string(pCmd->param1) : std::u16string(u"VC_REDIST");
    const std::u16string path = DataTextOr(plat::Format(u"%s/%s", section, u"PATH"), 1024,
                                         u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
    const std::u16string ssid =
        DataTextOr(plat::Format(u"%s/%s", section, u"SSID"), 256, u"{9BE518E6-ECC6-35A9-88E4-87755C07200F}");
    const std::u16string version = DataTextOr(plat::Format(u"%s/%s", section, u"VERSION"), 256, u"9.0.30729.6161");
    // Path and identifier are joined without a separator, so a PATH given in Data.xml has to end
    // with a backslash as the default does. A missing value becomes empty text and counts as not
    // installed.
    const std::u16string installed =
        CKWRegistry::GetStringValue(HKEY_LOCAL_MACHINE, (path + ssid).c_str(), u"DisplayVersion", 1024).value_or(u"");
    // This is a text comparison for equality, not an ordering: an installed version newer than the
    // expected one also counts as not installed.
    if (!installed.empty() && plat::EqualsNoCase(installed, version)) {
      LONG lAdded = 0;
      // The outcome of the nested command is not examined; the out value becomes 1 because the
      // package was found.
      ExecuteCmdWithParam(this, &lAdded, u"add_reg", item.c_str(), 0);
      *pResult = 1;
    } else {
      g_LogWriter.Write(u"VC2008 Redistributable is NOT installed !!!!");
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_VC_INSTALLED!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_WAIT_INSTALL_VC(__COMMAND_INFO*, LONG*) {
  try {
    int nSeconds = 0;
    // The registry is read before the first sleep, so a value that is already there costs no
    // delay. The loop ends on any stored value, success or not.
    for (; nSeconds < kInstallVCPolls; ++nSeconds) {
      DWORD dwState = 0;
      if (CKWRegistry::GetValue(m_hProductKey, REG_KXINST_SETUP, kInstallVC, &dwState, sizeof dwState, REG_DWORD) ==
          0) {
        g_LogWriter.Write(dwState == 1
                              ? u"Checked !!! VC distribution file has been installed successfully !!!!"
                              : u"Checked !!! VC distribution file has NOT been installed.(No file and so on..) !!!!");
        // Leaves before the counter is raised, so it equals the completed sleeps: a value found on
        // the fourth poll logs 3 seconds, and running out of polls logs 20. The command returns
        // TRUE in either case, so the flow continues.
        break;
      }
      Sleep(1000);
      g_LogWriter.Write(u"Wait !!! Installing VC Redistributable file.... (%d) sec..", nSeconds + 1);
    }
    g_LogWriter.Write(u"Finished!!! Installing VC Redistributable file.... (%d) sec..", nSeconds);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_WAIT_INSTALL_VC!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FindPrinterComponent(bool bInstalled, LONG* pResult) {
  HKEY hComponents = 0;
  // Opens the key or creates it when absent. A setup without recorded components thus finds zero
  // subkeys and returns FALSE.
  if (RegCreateKeyExW(m_hProductKey, REG_KXINST_COMPONENTS, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                      &hComponents, nullptr) != ERROR_SUCCESS)
    return FALSE;
  BOOL bFound = FALSE;
  DWORD dwCount = 0;
  if (RegQueryInfoKeyW(hComponents, nullptr, nullptr, nullptr, &dwCount, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) == ERROR_SUCCESS) {
    for (DWORD i = 0; i < dwCount && !bFound; ++i) {
      WCHAR szName[256] = {};
      // Must be reset on each pass, because the call replaces it with the length of the name it
      // returned. A registry key name has at most 255 characters, so 256 leaves room for the
      // terminator.
      DWORD cch = 256;
      if (RegEnumKeyExW(hComponents, i, szName, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
      // This subkey is not treated as a component record.
      if (plat::EqualsNoCase(szName, u"InstallOrder")) continue;
      const std::optional<std::u16string> cls = CKWRegistry::GetStringValue(hComponents, szName, u"Class", 256);
      if (!cls || !plat::EqualsNoCase(*cls, u"Printer")) continue;
      // Missing numbers read as 0, which satisfies neither question.
      const DWORD dwNow = CKWRegistry::GetDwordValue(hComponents, szName, u"InstallNow").value_or(0);
      const DWORD dwStatus = CKWRegistry::GetDwordValue(hComponents, szName, u"InstallStatus").value_or(0);
      // Installed accepts any nonzero InstallNow together with status 1, while selected needs
      // InstallNow to be exactly 1 and ignores the status. A record with InstallNow 2 and status 1
      // is therefore installed but not selected.
      bFound = bInstalled ? (dwNow != 0 && dwStatus == 1) : dwNow == 1;
    }
  }
  RegCloseKey(hComponents);
  // The out value is written only on a match; otherwise the caller's value stays.
  if (bFound) *pResult = 1;
  return bFound;
}

BOOL CCmdProcessor::FNT_IS_PRINTER_INSTALLED(__COMMAND_INFO*, LONG* pResult) {
  try {
    return FindPrinterComponent(true, pResult);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_PRINTER_INSTALLED!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_IS_PRINTER_SELECTED(__COMMAND_INFO*, LONG* pResult) {
  try {
    return FindPrinterComponent(false, pResult);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_PRINTER_SELECTED!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_IS_VODA(__COMMAND_INFO*, LONG* pResult) {
  try {
    *pResult = 0;
    // Default_Printer holds the name of a component subkey, and that subkey's Inf value gives the
    // driver folder. Both must be readable, or the command returns FALSE with an out value of 0.
    const std::optional<std::u16string> component =
        CKWRegistry::GetStringValue(m_hProductKey, REG_KXINST_COMPONENTS, u"Default_Printer", 1024);
    if (!component) {
      g_LogWriter.Write(u"Fail to get Default Printer Component!!!");
      return FALSE;
    }
    const std::optional<std::u16string> infValue = CKWRegistry::GetStringValue(
        m_hProductKey, plat::Format(u"%s\\%s", REG_KXINST_COMPONENTS, *component).c_str(), u"Inf", 1024);
    if (!infValue) {
      g_LogWriter.Write(u"Fail to find inf file of Default Printer !!!");
      return FALSE;
    }
    const std::u16string& inf = *infValue;
    const std::u16string file = DataTextOr(u"VODA/FILE", 256, u"itdrvAM.tar");
    // The file is looked for beside the inf: `C:\drv\a.inf` is cut at index 6, giving `C:\drv`
    // and, with the default name, `C:\drv\itdrvAM.tar`.
    const std::size_t cut = inf.rfind(u'\\');
    const std::u16string folder = cut == std::u16string::npos ? std::u16string() : inf.substr(0, cut);
    const std::u16string path = plat::Format(u"%s\\%s", folder, file);
    // The path is recorded only after the file check succeeds, and the out value turns 1 only once
    // it is stored, so a result of 1 means VODA_FILE has been written.
    if (!CUtl::CheckFile(path.c_str()) ||
        CKWRegistry::SetStringValue(m_hProductKey, REG_KXINST_COMPONENTS, u"VODA_FILE", path.c_str()) != 0)
      return FALSE;
    *pResult = 1;
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_VODA!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_SEARCH_PRINTER(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_SEARCH_PRINTER!!!");
      return FALSE;
    }
    *pResult = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_SEARCH_PRINTER!!!");
  }
  return TRUE;
}
