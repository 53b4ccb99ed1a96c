// The members of CPLVRequest that hand the wizard's results over to the PC
// agent: its interface library, its user-data export, its shared registry
// keys, the agent binding and release, and the uninstall report.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/fileop/FileOperation.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/DeviceInfo.h"
#include "foundation/utl/Utl.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"
#include "platform/module/module.h"
#include "platform/ui/msgbox.h"

namespace {

// Stands in when Data.xml names no key for the agent's folder. The polling time is written under
// this key whatever Data.xml says.
constexpr const WCHAR* kDefaultAgentKey = u"Software\\Korvane\\Pellavo PC Agent";
constexpr const WCHAR* kAgentLibrary = u"PLV_IF.dll";
constexpr const WCHAR* kUserDataFile = u"plvuser.txt";
// The most of the user-data file that is read, in bytes.
constexpr DWORD kUserDataBytes = 8190;
// Applied after the conversion to UTF-8. The 8190 bytes read hold 4095 UTF-16 units, so plain
// ASCII text stays under this limit, while other characters can take up to three bytes per unit
// and reach it.
constexpr std::size_t kUserDataUtf8 = 4096;
// The export program's time to write the file, then once more this long.
constexpr DWORD kExportWaitMs = 10000;
constexpr DWORD kExportGraceMs = 500;
// GetPollingTime leaves the seconds alone when the reply carried none.
constexpr int kNoPollingValue = INT_MIN;

// A failed lookup and an empty attribute both come back as empty text, so callers cannot tell them
// apart and treat both as "use the default".
std::u16string DataAttribute(const std::u16string& path, const WCHAR* pszName) {
  WCHAR buf[256] = {};
  if (g_ScriptManager.m_Data.GetAttributeValue(path.c_str(), pszName, buf, 256) != 0) return {};
  return std::u16string(plat::BufferView(buf, 256));
}

// Only "HKCU", in any case, selects the user's hive. Any other text, and a missing attribute,
// means the machine's.
HKEY RootOf(const std::u16string& path) {
  return plat::EqualsNoCase(DataAttribute(path, u"rootkey"), u"HKCU") ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// A shared key of Data.xml "CLOUD_DATA/SHARE_REGISTRY/<which>": its root and
// its "KEY", or nothing when no key is configured.
struct SharedKey {
  // One of the two predefined roots RootOf returns, so it is not a handle to close.
  HKEY root;
  std::u16string key;
};
// The "rootkey" attribute is read from the <which> node itself, the key path from its KEY child.
// An empty KEY counts as not configured, and callers then skip their registry work without an
// error.
std::optional<SharedKey> ShareRegistry(const WCHAR* pszWhich) {
  const std::u16string path = std::u16string(u"CLOUD_DATA/SHARE_REGISTRY/") + pszWhich;
  std::optional<std::u16string> key = g_ScriptManager.m_Data.GetSingleNodeText((path + u"/KEY").c_str(), 1024);
  if (!key || key->empty()) return std::nullopt;
  return SharedKey{RootOf(path), *key};
}

// The view need not end in a null character, hence the copy before the registry call. The result
// of the write is not looked at, so one failed value does not keep the following ones from being
// written.
void WriteString(const SharedKey& shared, const WCHAR* pszName, std::u16string_view value) {
  const std::u16string text(value);
  CKWRegistry::SetStringValue(shared.root, shared.key.c_str(), pszName, text.c_str());
}

// Callers pass the array's declared capacity in characters, such as 45 for m_szIdentifier, so n
// has to change together with the array's size.
std::u16string Buffer(const WCHAR* psz, std::size_t n) { return std::u16string(plat::BufferView(psz, n)); }

// True for a folder of that name as well, because the attributes can be read for both.
bool FileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Deletes the user-data file when the import is over, whatever its outcome.
struct CUserDataFile {
  explicit CUserDataFile(std::u16string path) : m_path(std::move(path)) { DeleteFileW(m_path.c_str()); }
  ~CUserDataFile() { DeleteFileW(m_path.c_str()); }
  std::u16string m_path;
};

// Switches the WOW64 file-system redirection off for a scope.
struct CFsRedirectionOff {
  // Matters only to a 32-bit process on 64-bit Windows, whose accesses to System32 would otherwise
  // be sent to the 32-bit system folder. Windows keeps this setting per thread, so the object has
  // to end on the thread that created it.
  CFsRedirectionOff() {
    if (g_Wow64.IsWow64) m_bOff = g_Wow64.DisableFsRedirection(&m_pOld);
  }
  // Reverts only what the constructor managed to switch off; otherwise m_pOld holds no state to
  // give back.
  ~CFsRedirectionOff() {
    if (m_bOff) g_Wow64.RevertFsRedirection(m_pOld);
  }
  PVOID m_pOld = nullptr;
  BOOL m_bOff = FALSE;
};

// Takes the return value of the library call, not the separate reason it fills in. Codes without a
// case leave no line in the log.
void LogVexaroFailure(int nResult) {
  switch (nResult) {
    case 1: g_LogWriter.Write(u"[RegisterToVexaro Fail reason] Unknown"); break;
    case 4: g_LogWriter.Write(u"[RegisterToVexaro Fail reason] service not started"); break;
    case 5: g_LogWriter.Write(u"[RegisterToVexaro Fail reason] service connection timeout"); break;
    case 8: g_LogWriter.Write(u"[RegisterToVexaro Fail reason] wrong parameter"); break;
    default: break;
  }
}

constexpr const WCHAR* kTooOldModel =
    u"[RegisterToVexaro Fail reason] Printer is soooo old model which doesnt support Korvane Cloud Print ";

// A string member of the settings object, or nothing.
std::optional<std::u16string> Setting(const plat::json::Value& settings, const char* name) {
  plat::json::Value member = settings.Get(name);
  // An empty string counts as present. A member of another type, such as a number, counts as
  // absent and makes GetUseDataFromFile refuse the whole file.
  if (!member.IsString()) return std::nullopt;
  return plat::Utf8ToUtf16(member.Text());
}

}  // namespace

bool IsRDSSupported(const __DEVICE_INFO& device) {
  if (!device.szExtDeviceID[0]) return false;
  const std::u16string ext = Buffer(device.szExtDeviceID, 256);
  // Whole items are compared, not parts of the text: "CMD:PCL,rds;" splits into "CMD", "PCL" and
  // "rds" and matches, while "CMD:RDSX;" does not.
  return CUtl::IsStringIncluded(u"RDS", ext.c_str(), u":,;") != FALSE;
}

// Works in three steps: install, load, polling time. The first two can each end the call with
// false. The third is optional: a failed query or a reply without a time still gives true.
bool CPLVRequest::InstallPCAgentAndLoadAgentDLL(bool bLoad) {
  try {
    // Stays off for the installer run as well as the library load, and is switched back on
    // whichever way the function is left, exceptions included.
    CFsRedirectionOff redirection;
    if (!m_bAgentInstalled) {
      std::optional<std::u16string> command =
          g_ScriptManager.m_Data.GetSingleNodeText(u"PLV_AGENT_DATA/AGENT_INSTALL_COMMAND", 4096);
      if (command) {
        // The library is loaded right after, so the installer is waited for.
        if (CUtl::RunExecute(g_ScriptManager.ExpandText(*command, 4096).c_str(), u"", nullptr, INFINITE) != 0)
          return false;
      }
      // Set after a successful install, and also when no command is configured. A failed install
      // returns before this line, so the next call tries again.
      m_bAgentInstalled = 1;
    }

    // One missing entry point is enough to come in here again. If the library is already loaded,
    // the load is skipped and only the three lookups are repeated.
    if (bLoad && (!m_hAgentDll || !m_lpfnRegisterToVexaro || !m_lpfnRegisterToVexaro2 || !m_lpfnDeRegisterToVexaro)) {
      const std::u16string regPath = u"PLV_AGENT_DATA/AGENT_REG_PATH";
      std::u16string key =
          g_ScriptManager.m_Data.GetSingleNodeText((regPath + u"/KEY").c_str(), 1024).value_or(u"");
      if (key.empty()) key = kDefaultAgentKey;
      std::u16string value =
          g_ScriptManager.m_Data.GetSingleNodeText((regPath + u"/VALUE").c_str(), 1024).value_or(u"");
      if (value.empty()) value = u"Path";
      // The folder comes from the registry first and from the setup's destination folder second.
      // The key and value names have their own defaults, so Data.xml may leave out either one.
      std::u16string folder = CKWRegistry::GetStringValue(RootOf(regPath), key.c_str(), value.c_str(), 1024).value_or(u"");
      if (folder.empty()) folder = g_ScriptManager.m_GlobalData.GetSetupDestDir();
      // Adds the separator only where it is missing: "C:\Agent" and "C:\Agent\" both lead to
      // "C:\Agent\PLV_IF.dll".
      if (folder.empty() || folder.back() != u'\\') folder += u'\\';
      const std::u16string library = folder + kAgentLibrary;
      if (!m_hAgentDll) {
        // The layer loads absolute paths only: a relative folder never reaches a search path.
        m_hAgentDll = LoadLibraryW(library.c_str());
        if (!m_hAgentDll) {
          g_LogWriter.Write(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Fail to load from %s", library);
          return false;
        }
        g_LogWriter.Write(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Success to load from %s", library);
      }
      m_lpfnDeRegisterToVexaro =
          reinterpret_cast<PFN_DEREGISTER_FROM_VEXARO>(GetProcAddress(m_hAgentDll, "DeRegisterFromVexaro"));
      m_lpfnRegisterToVexaro = reinterpret_cast<PFN_REGISTER_TO_VEXARO>(GetProcAddress(m_hAgentDll, "RegisterToVexaro"));
      m_lpfnRegisterToVexaro2 =
          reinterpret_cast<PFN_REGISTER_TO_VEXARO2>(GetProcAddress(m_hAgentDll, "RegisterToVexaro2"));
      // Each missing entry point gets its own log line before the common test below refuses the
      // library, so one run shows everything that is missing.
      if (!m_lpfnDeRegisterToVexaro)
        g_LogWriter.Write(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Invalid Function point (DeRegisterFromVexaro)");
      if (!m_lpfnRegisterToVexaro)
        g_LogWriter.Write(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Invalid Function point (RegisterFromVexaro)");
      if (!m_lpfnRegisterToVexaro2)
        g_LogWriter.Write(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Invalid Function point (RegisterFromVexaro2)");
      if (!m_lpfnDeRegisterToVexaro || !m_lpfnRegisterToVexaro || !m_lpfnRegisterToVexaro2) return false;
    }

    int nSeconds = kNoPollingValue;
    if (GetPollingTime(nSeconds) == 0 && nSeconds != kNoPollingValue) {
      // Widened before the multiplication, since 3,000,000 seconds are 3,000,000,000 milliseconds,
      // more than an int holds.
      const long long ms = static_cast<long long>(nSeconds) * 1000;
      // The value is text in milliseconds: 30 seconds are stored as "30000". The root is fixed
      // here and does not follow the "rootkey" attribute.
      CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, kDefaultAgentKey, u"POLLINGTIMEOUT",
                                  plat::Format(u"%I64d", ms).c_str());
    }
    return true;
  } catch (...) {
    g_LogWriter.Write(u" GPF in CPLVRequest::InstallPCAgentAndLoadAgentDLL!!!");
    return false;
  }
}

// Goes from the service to the library and back to the service, and each step runs only if the one
// before succeeded. It has to run before a new AgentID is written to the PC_AGENT key, because
// that value is how it finds the agent to release.
void CPLVRequest::ReleasePreviousAgent() {
  std::optional<SharedKey> agent = ShareRegistry(u"PC_AGENT");
  if (!agent) return;
  const std::u16string previous =
      CKWRegistry::GetStringValue(agent->root, agent->key.c_str(), u"AgentID", 4096).value_or(u"");
  if (previous.empty()) return;
  g_LogWriter.Write(u"[CPLVRequest::BindingPhoneNumberWithAgent]Unbind with [%s]", previous);
  // If the service did not unbind the agent, its registration in the library is left alone.
  if (UnbindAgent(previous.c_str()) != 0) return;
  if (!m_lpfnDeRegisterToVexaro) {
    g_LogWriter.WriteError(GetLastError(), u"m_lpfnDeRegisterToVexaro is null");
    return;
  }
  g_LogWriter.Write(u" ====> call DeRegisterToVexaro()");
  int nReason = 0;
  // Only the return value decides here; the reason is passed because the entry point wants a place
  // for it.
  if (m_lpfnDeRegisterToVexaro(&nReason) == 0) {
    int nError = -1;
    m_server.UnRegisterAgentToPLV(nError);
    g_LogWriter.Write(u"It might be succeeded deregister. API document for Driver team API is not clear");
  }
}

// The library answers twice: the return value tells whether the call worked, the reason what
// became of the printer. Only a non-zero return value ends the binding. Of the reasons, 0 and 1
// are reported to the service, and the others lead at most to a log line while the function still
// returns 0.
DWORD CPLVRequest::RegisterPrinterWithAgent() {
  std::u16string macList;
  GetValidPCMacAddress(macList, true);
  const __DEVICE_INFO device = glGetIO().GetSelectPrinter();
  const std::u16string model = Buffer(device.szMDL, 256);
  // The name joins the serial number and the first PC address: "SN1" with
  // "001122AABBCC;334455DDEEFF" gives "SN1_001122AABBCC". With a single address no ";" is found
  // and the whole list is taken; an empty list leaves "SN1_".
  const std::u16string name =
      plat::Format(u"%s_%s", Buffer(device.szSerialNumber, 256), macList.substr(0, macList.find(u';')));
  g_LogWriter.Write(u" ====> call RegisterToVexaro(%s,%s,%s)", macList, model, name);
  WCHAR szPartnerId[1024] = {};
  // Tells the library the room in szPartnerId in characters, so it has to match the array's size.
  int nLength = 1024;
  int nReason = 0;
  const int nResult =
      m_lpfnRegisterToVexaro2(macList.c_str(), model.c_str(), name.c_str(), szPartnerId, &nLength, &nReason);
  // The library is not trusted to terminate the id.
  szPartnerId[1023] = 0;
  if (nResult != 0) {
    LogVexaroFailure(nResult);
    return ERROR_PLV_NOT_AVAILABLE;
  }

  // The registration calls below take no id as an argument, so the new one has to be in m_server
  // before them.
  m_server.SetVexaroID(Buffer(szPartnerId, 1024));
  int nError = -1;
  switch (nReason) {
    case 0:
      m_server.RegisterAgentToPLV(nError);
      g_LogWriter.Write(u" success to m_lpfnRegisterToVexaro");
      break;
    // A printer that was registered before is handled like a new one, so the service hears of it
    // in both cases.
    case 1:
      g_LogWriter.Write(u"[RegisterToVexaro ] printer is already registered");
      m_server.RegisterAgentToPLV(nError);
      break;
    case 71000: g_LogWriter.Write(u"[RegisterToVexaro Fail reason] required value is invalid"); break;
    case 71276: g_LogWriter.Write(u"[RegisterToVexaro Fail reason] Printer is already linked with another agent"); break;
    case 71282: g_LogWriter.Write(kTooOldModel); break;
    default: break;
  }
  return 0;
}

DWORD CPLVRequest::BindAgent(const WCHAR* pszAlias) {
  g_LogWriter.Write(u"Launch Agent Bind with phone Number!");
  // Cleared first so that a failed request leaves no earlier id behind. The registry writers skip
  // an empty id and therefore do not pass an outdated one on.
  m_strAgentID.clear();
  const std::u16string deviceId = Buffer(m_szDeviceId, 100);
  g_LogWriter.Write(u" ====> call RequestBind(%s)", deviceId);
  std::u16string agentId;
  int nError = -1;
  if (!m_server.RequestBind(deviceId, pszAlias, agentId, nError)) {
    g_LogWriter.Write(u"Agent Bind with phone Number ==> Fail [%d]", nError);
    return ERROR_PLV_NOT_AVAILABLE;
  }
  m_strAgentID = agentId;
  g_LogWriter.Write(u"Agent Bind with phone Number ==> Success, AgentID[%s]", agentId);
  // A request that succeeded without an id still counts as failed, because a later release needs
  // the id to name the agent.
  if (agentId.empty()) {
    g_LogWriter.Write(u"Agent Bind with phone Number ==> Agent ID is Empty");
    return ERROR_PLV_NOT_AVAILABLE;
  }
  g_LogWriter.Write(u"Bind success  AgentID : [%s]", agentId);
  return 0;
}

// The order matters: the library has to be loaded before the release and the registration call
// into it, and the old agent's id has to be read before the new one can replace it. A failed
// registration or binding ends the call with that step's code.
DWORD CPLVRequest::BindingPhoneNumberWithAgent(const WCHAR* pszAlias) {
  DWORD result = 13;
  try {
    g_LogWriter.Write(u"[CPLVRequest::BindingPhoneNumberWithAgent] start");
    if (!pszAlias || !*pszAlias) return result = ERROR_INVALID_PARAMETER;
    if (!InstallPCAgentAndLoadAgentDLL(true)) {
      g_LogWriter.Write(u"Install Agent and load Agent dll was fail!!!");
      return result = 1;
    }
    // The previous agent is released first; its failures do not stop the binding.
    ReleasePreviousAgent();
    // Puts the user's and the printer's values into the shared keys before the library is asked to
    // register the printer.
    WriteRegistryKey();
    if ((result = RegisterPrinterWithAgent()) != 0) return result;
    if ((result = BindAgent(pszAlias)) != 0) return result;
    // WriteRegistryKey stores AgentID only when this is set, so it has to come before the call on
    // the next line.
    m_bAgentBound = 1;
    // In a run the agent did not start, the new id stays in m_strAgentID until WriteRegistryKey or
    // UpdateDefaultAgentRegistry is called.
    if (m_bStartedByAgent) WriteRegistryKey();
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::BindingPhoneNumberWithAgent()!!");
    return result;
  }
}

// There is no separate query for support: the check makes a real registration call, with the
// address list, model and name built as in RegisterPrinterWithAgent. It uses the entry point
// without a partner id and does not report the outcome to the service.
bool CPLVRequest::CheckPrinterSupportPLV() {
  bool result = true;
  try {
    g_LogWriter.Write(u"CPLVRequest::CheckPrinterSupportPLV start");
    if (!InstallPCAgentAndLoadAgentDLL(true)) {
      g_LogWriter.Write(u"Install Agent and load Agent dll was fail!!!");
      return result = false;
    }
    std::u16string macList;
    GetValidPCMacAddress(macList, true);
    const __DEVICE_INFO device = glGetIO().GetSelectPrinter();
    const std::u16string model = Buffer(device.szMDL, 256);
    const std::u16string name =
        plat::Format(u"%s_%s", Buffer(device.szSerialNumber, 256), macList.substr(0, macList.find(u';')));
    g_LogWriter.Write(u" ====> call RegisterToVexaro(%s,%s,%s)", macList, model, name);
    int nReason = 0;
    const int nResult = m_lpfnRegisterToVexaro(macList.c_str(), model.c_str(), name.c_str(), &nReason);
    if (nResult != 0) {
      LogVexaroFailure(nResult);
      return result = false;
    }
    if (nReason == 0) g_LogWriter.Write(u" success to m_lpfnRegisterToVexaro");
    // Only this reason speaks against the model. With any other, such as 71276 for a printer
    // linked with another agent, the printer still counts as supported.
    if (nReason == 71282) {
      g_LogWriter.Write(kTooOldModel);
      return result = false;
    }
    return result = true;
  } catch (...) {
    g_LogWriter.Write(u" GPF in CPLVRequest::CheckPrinterSupportPLV()!!!");
    return result;
  }
}

// Rebuilds the session of the stored user first, so that the release runs for that user and not
// for the one entered in the wizard. From the unbinding on, each step runs whatever the one before
// returned, unlike in ReleasePreviousAgent.
void CPLVRequest::DeRegister() {
  try {
    g_LogWriter.Write(u"[CPLVRequest::DeRegister] start");
    // GetPreviousUserInfo does not touch the buffer when it finds nothing, so it has to start out
    // empty for the test below to work.
    WCHAR szUsers[1024] = {};
    GetPreviousUserInfo(u"TargetPrinterBoundUsers", szUsers);
    const std::u16string users = Buffer(szUsers, 1024);
    if (users.empty()) return;
    g_LogWriter.Write(u"TargetPrinterBoundUsers = (%s) ", users);
    // Takes apart the text WriteRegistryKey composes: "49*1512345*" gives the country code "49"
    // and the rest "1512345*", whose closing star is then stripped. Without a star the whole text
    // is the country code and the phone number stays empty.
    const std::size_t star = users.find(u'*');
    const std::u16string country = users.substr(0, star);
    std::u16string phone = star == std::u16string::npos ? std::u16string() : users.substr(star + 1);
    while (!phone.empty() && phone.front() == u'*') phone.erase(0, 1);
    while (!phone.empty() && phone.back() == u'*') phone.pop_back();
    g_LogWriter.Write(u"(%s) : Previous CountryCode=(%s), Phone=(%s)", users, country, phone);
    // Four arguments select the session overload, so the two nulls stand for the country
    // abbreviation and the access token. It has to come before the service calls below, which act
    // for this user.
    Init(phone.c_str(), country.c_str(), nullptr, nullptr);

    if (!InstallPCAgentAndLoadAgentDLL(true)) {
      g_LogWriter.Write(u"Install Agent and load Agent dll was fail!!!");
      return;
    }
    if (std::optional<SharedKey> agent = ShareRegistry(u"PC_AGENT")) {
      const std::u16string agentId =
          CKWRegistry::GetStringValue(agent->root, agent->key.c_str(), u"AgentID", 4096).value_or(u"");
      if (!agentId.empty()) {
        g_LogWriter.Write(u"[CPLVRequest::DeRegister]Unbind with [%s]", agentId);
        g_LogWriter.Write(UnbindAgent(agentId.c_str()) == 0 ? u"Success UnbindAgent !!" : u"Fail UnbindAgent !!");
      }
    }
    if (m_lpfnDeRegisterToVexaro) {
      g_LogWriter.Write(u" ====> call DeRegisterToVexaro()");
      int nReason = 0;
      g_LogWriter.Write(m_lpfnDeRegisterToVexaro(&nReason) == 0 ? u"Success to deregister !!" : u"Fail to deregister !!");
    }
    int nError = -1;
    g_LogWriter.Write(m_server.UnRegisterAgentToPLV(nError) ? u"Success to UnRegisterAgentToPLV !!"
                                                            : u"Fail to UnRegisterAgentToPLV !!");
    WriteRegistryKey();
  } catch (...) {
    g_LogWriter.Write(u"Catch.. in FNT_DEREGISTER");
  }
}

// The two shared keys are handled independently, so a key that is not configured skips only its
// own block. Values are overwritten but not deleted: whatever is skipped below keeps its earlier
// content in the registry.
void CPLVRequest::WriteRegistryKey() {
  try {
    g_LogWriter.Write(u"[CPLVRequest::WriteRegistryKey()] start");
    if (std::optional<SharedKey> wizard = ShareRegistry(u"SETUP_WIZARD")) {
      WriteString(*wizard, u"DeviceId", Buffer(m_szDeviceId, 100));
      WriteString(*wizard, u"CountryCode", GetCountryCode());
      WriteString(*wizard, u"CountryAbbr", GetCountryAbbr());
      WriteString(*wizard, u"PhoneNumber", Buffer(m_szIdentifier, 45));
      WriteString(*wizard, u"KorvaneAccount", Buffer(m_szKAccount, 255));
      WriteString(*wizard, u"AccessToken", GetAccessToken());
    }
    if (std::optional<SharedKey> agent = ShareRegistry(u"PC_AGENT")) {
      const __DEVICE_INFO device = glGetIO().GetSelectPrinter();
      // For a connection that is neither USB nor network this stays null, and the connection type
      // and address are left as they were.
      const WCHAR* pszIO = device.nIOType == IO_TYPE_USB ? u"USB" : device.nIOType == IO_TYPE_NETWORK ? u"Network" : nullptr;
      if (pszIO) {
        // The connection type, the device path and the model are each stored under two names with
        // the same content; a change to one has to be made to the other.
        WriteString(*agent, u"ConnType", pszIO);
        WriteString(*agent, u"TargetPrinterIO", pszIO);
        WriteString(*agent, u"TargetPrinterAddress",
                    device.nIOType == IO_TYPE_USB ? Buffer(device.szPort, 256) : Buffer(device.szIPAddress, 256));
      }
      WriteString(*agent, u"DevicePath", Buffer(device.szDevicePath, 1024));
      WriteString(*agent, u"TargetPrinterDevicePath", Buffer(device.szDevicePath, 1024));
      WriteString(*agent, u"PrinterName", Buffer(device.szMDL, 256));
      WriteString(*agent, u"TargetPrinterName", Buffer(device.szMDL, 256));
      // The closing star belongs to the format. DeRegister splits this text again at its first
      // star, so both places have to change together.
      WriteString(*agent, u"TargetPrinterBoundUsers", plat::Format(u"%s*%s*", GetCountryCode(), Buffer(m_szIdentifier, 45)));
      WriteString(*agent, u"TargetPrinterSerial", Buffer(device.szSerialNumber, 256));
      WriteString(*agent, u"PrinterRegistration", Buffer(m_szPrinterRegistration, 256));
      // AgentID names the agent that ReleasePreviousAgent and DeRegister will later unbind, so it
      // is replaced only after a completed binding. The default id on the next line needs no more
      // than a non-empty id.
      if (m_bAgentBound && !m_strAgentID.empty()) WriteString(*agent, u"AgentID", m_strAgentID);
      if (!m_strAgentID.empty()) WriteString(*agent, u"defaultAgentID", m_strAgentID);
      WriteString(*agent, u"RDSSupport", IsRDSSupported(device) ? u"True" : u"False");
      WriteString(*agent, u"TargetHostName", Buffer(device.szSystemName, 256));
      WriteString(*agent, u"TargetLocation", Buffer(device.szLocation, 256));
      WriteString(*agent, u"TargetVendor", Buffer(device.szVendor, 256));
      WriteString(*agent, u"TargetMacAddress", Buffer(device.szMACAddress, 256));
      WriteString(*agent, u"TargetStatus", Buffer(device.szStatus, 256));
      // Spelled in capitals, unlike the "True" and "False" of RDSSupport; keep each spelling, as a
      // reader may compare the text exactly.
      WriteString(*agent, u"clientMarketingEula", m_bMarketingAgree ? u"TRUE" : u"FALSE");
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::WriteRegistryKey");
  }
}

// Touches this one value only and does not ask for m_bAgentBound. AgentID, and with it the agent
// to be released later, stays as it is.
void CPLVRequest::UpdateDefaultAgentRegistry() {
  try {
    g_LogWriter.Write(u"[CPLVRequest::UpdateDefaultAgentRegistry()] start");
    std::optional<SharedKey> agent = ShareRegistry(u"PC_AGENT");
    if (agent && !m_strAgentID.empty()) WriteString(*agent, u"defaultAgentID", m_strAgentID);
  } catch (...) {
    g_LogWriter.Write(u"GPF in UpdateDefaultAgentRegistry()!!");
  }
}

void CPLVRequest::GetPreviousUserInfo(const WCHAR* pszValueName, WCHAR* pszValue) {
  try {
    if (!pszValueName || !*pszValueName || !pszValue) {
      g_LogWriter.Write(u"Invalid paramter in  CPLVRequest::GetPreviousUserInfo!!!");
      return;
    }
    // Tells a Data.xml that is not loaded, which is logged, from a key that is merely not
    // configured, which returns silently below.
    if (!g_ScriptManager.m_Data.IsLoaded()) {
      g_LogWriter.Write(u"Fail to get GetXMLScript(SCRIPT_XML_DATA) !!!");
      return;
    }
    std::optional<SharedKey> agent = ShareRegistry(u"PC_AGENT");
    if (!agent) return;
    // The value is read into a local buffer first, so a failed read cannot disturb the caller's.
    // The registry call takes the size in bytes, the copy takes it in characters.
    WCHAR szValue[1024] = {};
    if (CKWRegistry::GetValue(agent->root, agent->key.c_str(), pszValueName, szValue, sizeof szValue, REG_SZ) == 0)
      plat::CopyTruncate(pszValue, 1024, Buffer(szValue, 1024));
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::GetPreviousUserInfo!!");
  }
}

// The agent's program writes its user to a file, GetUseDataFromFile loads that into the members,
// and the session overload of Init then works from them. The out buffers are filled only after the
// import was accepted, but even if that Init fails.
DWORD CPLVRequest::LoadUserInfo(WCHAR* pszPhoneNumber, WCHAR* pszCountryCode, WCHAR* pszCountryAbbr, bool bDoNotAsk) {
  DWORD result = 13;
  try {
    std::u16string program = g_ScriptManager.ExpandText(
        g_ScriptManager.m_Data.GetSingleNodeText(u"PLV_AGENT_DATA/USER_INFO_FILE", 1024).value_or(u""), 4096);
    if (program.empty())
      program = plat::Format(u"%s\\3\\plvd2.exe", g_ScriptManager.m_GlobalData.GetData(u"PNTDRV_DIR"));
    // Leaves before the file object exists, so nothing is created or deleted when the program is
    // absent.
    if (!FileExists(program)) {
      g_LogWriter.Write(u"[ CPLVRequest::LoadUserInfo]PLV.exe is not exist!!!!");
      return result = 13;
    }
    std::u16string parameter =
        g_ScriptManager.m_Data.GetSingleNodeText(u"PLV_AGENT_DATA/LOAD_USER_INFO_PARAM", 1024).value_or(u"");
    if (parameter.empty()) parameter = u"-export_user";

    // The file lives in the program's own temporary folder; an old one never counts.
    const std::u16string folder = plat::Format(u"%s\\%s", g_ScriptManager.m_GlobalData.GetData(u"TEMP_DIR"),
                                               g_ScriptManager.m_GlobalData.GetData(u"PROGRAM_NAME"));
    // Has to come before the export, which is given a path inside this folder.
    CFileOperation::CreateDir(folder.c_str());
    CUserDataFile file(folder + u"\\" + kUserDataFile);

    // The path is quoted because it may contain spaces, for example -export_user "C:\Temp\My
    // Setup\plvuser.txt".
    const std::u16string arguments = plat::Format(u"%s \"%s\" ", parameter, file.m_path);
    if (CUtl::RunExecute(program.c_str(), arguments.c_str(), nullptr, kExportWaitMs) != 0) return result = 13;
    // The file may show up slightly after the program has ended, so a missing one gets a single
    // second look after the pause.
    if (!FileExists(file.m_path)) {
      Sleep(kExportGraceMs);
      if (!FileExists(file.m_path)) {
        g_LogWriter.Write(u"[ CPLVRequest::LoadUserInfo] [%s] is not created", file.m_path);
        return result = 13;
      }
    }
    result = GetUseDataFromFile(file.m_path.c_str());
    if (result != 0) return result;

    // The question can come only after the import, because the text in m_szConfirmUserInfo is
    // loaded by the Init overload that GetUseDataFromFile calls.
    if (!bDoNotAsk) {
      CGlobalData& data = g_ScriptManager.m_GlobalData;
      int answer = data.ShowMessage(m_szConfirmUserInfo, MB_YESNO | MB_ICONINFORMATION, data.GetMainWindow());
      // The import has already replaced the members, so a No has to empty all six again or the
      // refused user would remain. Any answer other than IDNO goes on.
      if (answer == IDNO) {
        m_szIdentifier[0] = 0;
        m_szCountryCode[0] = 0;
        m_szDeviceId[0] = 0;
        m_strAccessToken.clear();
        m_szKAccount[0] = 0;
        m_szCountryAbbr[0] = 0;
        return result = 13;
      }
    }

    // Init sets these same members, so it is given copies and not pointers into the buffers it
    // writes.
    const std::u16string phone = Buffer(m_szIdentifier, 45);
    const std::u16string country = Buffer(m_szCountryCode, 4);
    const std::u16string abbr = Buffer(m_szCountryAbbr, 256);
    const std::u16string token = m_strAccessToken;
    // The third argument is the country abbreviation here, while in the six-argument overload it
    // is the device id; the number of arguments alone picks the overload.
    result = Init(phone.c_str(), country.c_str(), abbr.c_str(), token.c_str());
    // Read from the members again and not from the copies above, so the caller gets the number as
    // Init left it, without a leading "0".
    if (pszPhoneNumber) plat::CopyTruncate(pszPhoneNumber, 45, Buffer(m_szIdentifier, 45));
    if (pszCountryCode) plat::CopyTruncate(pszCountryCode, 4, Buffer(m_szCountryCode, 4));
    if (pszCountryAbbr) plat::CopyTruncate(pszCountryAbbr, 4, Buffer(m_szCountryAbbr, 256));
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CPLVRequest::LoadUserInfo()");
    return result;
  }
}

// All or nothing: every check comes before the Init call at the end, so a file that cannot be
// read, parsed or completed leaves the members as they were.
DWORD CPLVRequest::GetUseDataFromFile(const WCHAR* pszFile) {
  DWORD result = 13;
  try {
    HANDLE h = CreateFileW(pszFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) {
      g_LogWriter.Write(u"[CPLVRequest::GetUseDataFromFile] Fail to open [%s]", pszFile ? pszFile : u"");
      return result = 13;
    }
    std::string bytes(kUserDataBytes, '\0');
    DWORD total = 0;
    // One read may return less than was asked for, so it repeats until the buffer is full, the
    // file ends or a read fails. A failure keeps the bytes already received and leaves the verdict
    // to the parser.
    for (DWORD read = 0; total < kUserDataBytes; total += read) {
      if (!ReadFile(h, bytes.data() + total, kUserDataBytes - total, &read, nullptr) || read == 0) break;
    }
    CloseHandle(h);
    // Drops the unused zero bytes, which would otherwise be converted as part of the text.
    bytes.resize(total);
    if (bytes.empty()) {
      g_LogWriter.Write(u"[CPLVRequest::GetUseDataFromFile] Empty file");
      return result = 13;
    }
    // The file holds the access token: only its size is logged.
    g_LogWriter.Write(u"!!!!!!!!!!!!!!!!!!!!!!!!!nRead : [%d],  DATa : [%s]", total, u"********");

    std::u16string text = plat::FromUtf16LeBytes(bytes);
    // A leading byte order mark is an encoding sign and not part of the JSON text.
    if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
    std::string utf8 = plat::Utf16ToUtf8(text);
    if (utf8.size() > kUserDataUtf8) utf8.resize(kUserDataUtf8);
    std::optional<plat::json::Value> root = plat::json::Value::Parse(utf8);
    if (!root) {
      g_LogWriter.Write(u"Fail to load json data");
      return result = 13;
    }
    plat::json::Value settings = root->Get("settings");
    if (!settings.IsObject()) return result = 13;
    std::optional<std::u16string> deviceId = Setting(settings, "device_id");
    std::optional<std::u16string> token = Setting(settings, "access_token");
    std::optional<std::u16string> account = Setting(settings, "ka_name");
    std::optional<std::u16string> country = Setting(settings, "verified_code");
    std::optional<std::u16string> phone = Setting(settings, "verified_phone");
    std::optional<std::u16string> abbr = Setting(settings, "country_abbr");
    // All six settings have to exist as strings, though they may be empty.
    if (!deviceId || !token || !account || !country || !phone || !abbr) return result = 13;
    return result = Init(phone->c_str(), country->c_str(), deviceId->c_str(), token->c_str(), account->c_str(),
                         abbr->c_str());
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::GetUseDataFromFile()!!");
    return result;
  }
}

// Only fills the members and does not set up m_server; LoadUserInfo calls the session overload for
// that afterwards. A null argument keeps the member, whereas an empty text is a given value and
// replaces it.
DWORD CPLVRequest::Init(const WCHAR* pszPhoneNumber, const WCHAR* pszCountryCode, const WCHAR* pszDeviceId,
                        const WCHAR* pszAccessToken, const WCHAR* pszAccountId, const WCHAR* pszCountryAbbr) {
  DWORD result = ERROR_INVALID_PARAMETER;
  try {
    auto empty = [](const WCHAR* psz) { return !psz || !*psz; };
    // Tested before anything is copied, so a refused call changes no member.
    if (empty(pszPhoneNumber) && empty(pszCountryCode) && empty(pszDeviceId)) return result;
    if (pszCountryCode) plat::CopyTruncate(m_szCountryCode, 4, pszCountryCode);
    if (pszPhoneNumber) plat::CopyTruncate(m_szIdentifier, 45, pszPhoneNumber);
    if (pszDeviceId) plat::CopyTruncate(m_szDeviceId, 100, pszDeviceId);
    if (pszAccessToken) m_strAccessToken = pszAccessToken;
    if (pszAccountId) plat::CopyTruncate(m_szKAccount, 255, pszAccountId);
    if (pszCountryAbbr) plat::CopyTruncate(m_szCountryAbbr, 256, pszCountryAbbr);
    // Loaded on each successful call for the question in LoadUserInfo; a missing message leaves
    // the text empty.
    plat::CopyTruncate(m_szConfirmUserInfo, 1024,
                       g_ScriptManager.m_Data.GetSingleNodeText(u"WARNING_MESSAGES/CONFIRM_USER_INFO_EXIST", 1024).value_or(u""));
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::Init()");
    return result;
  }
}

// The import runs without a question and its result is not looked at, so the report is sent even
// when no user could be loaded.
int CPLVRequest::UninstallPCApp() {
  int result = 13;
  try {
    LoadUserInfo(nullptr, nullptr, nullptr, true);
    int nError = -1;
    if (!m_server.UnInstallPCApp(nError)) return result = nError;
    g_LogWriter.Write(u"Success to upload uninstallPCApp");
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::UninstallPCApp");
    return result;
  }
}
