/*
 * Drives CPLVRequest's handling of the PC agent against a scripted cloud service, a scripted agent
 * library and an emulated registry. A test sets up a user, a printer and an installed agent,
 * changes an answer or two, makes one request call, then checks the return code, the order of
 * routes the service saw, the calls the library recorded, the registry and the log. Registry
 * journal, printer list, message boxes and script data are shared by the process, so the fixture
 * resets them and the tests take a journal mark before they act. The helpers depend on order: the
 * agent must be installed before its library can be given answers or asked for its calls.
 * Parameterized suites cover the tables of replies, reasons and result codes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/control.h"
#include "cloud/PLVRequest.h"
#include "engine/flow/CmdProcessor.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/DeviceInfo.h"
#include "platform/base/text.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "tests/cloud/fixture.h"
#include "tests/fixtures/agent/agent_fixture.h"

namespace {

namespace fs = std::filesystem;
using plvpeer::CloudPeer;
using Route = plvpeer::CloudPeer::Route;
using plvagent::Call;

// The tests seed and read this key under HKEY_CURRENT_USER, while kAgentKey is used under
// HKEY_LOCAL_MACHINE.
constexpr const char16_t* kWizardKey = u"Software\\Korvane\\Pellavo PC Agent\\SetupWizard";
constexpr const char16_t* kPrinterKey = u"Software\\Korvane\\Pellavo PC Agent\\Printer";
constexpr const char16_t* kAgentKey = u"Software\\Korvane\\Pellavo PC Agent";
// The two tokens differ so that a test can tell whether the session's token or the imported one is
// in use. ExpectNoSecretLogged searches the log for both.
constexpr const char16_t* kSessionToken = u"tok-Secret-8Kq2";
constexpr const char16_t* kFileToken = u"file-token-Zx81Wq";
// The adapters of the fixture, the first one the device id.
constexpr const char16_t* kMacList = u"02AB00000001;00C0FFEE0002";
// The selected printer's serial number, an underscore and the first adapter of kMacList. It
// changes together with SelectPrinter and that list.
constexpr const char* kPrinterName = "SN0042_02AB00000001";

std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }
// Takes the buffer's capacity in characters and returns the text up to its terminator, so results
// compare directly with literals.
std::u16string Text(const WCHAR* buf, std::size_t n) { return std::u16string(plat::BufferView(buf, n)); }

std::u16string RegString(HKEY root, const char16_t* key, const char16_t* name) {
  WCHAR buf[4096] = {};
  // GetValue takes the size in bytes, hence sizeof, while Text below takes the count of
  // characters.
  if (CKWRegistry::GetValue(root, key, name, buf, sizeof buf, REG_SZ) != 0) return u"<none>";
  return Text(buf, 4096);
}

// The value names set under keys whose stored path ends with `key_tail`, in
// the order the store carried them out, after the journal entry `after`.
std::vector<std::string> WrittenNames(std::int64_t after, const std::u16string& key_tail) {
  std::vector<std::string> names;
  // Comparing the end of the path, without regard to case, lets one tail match the key under
  // whichever root it was written.
  for (const auto& e : plat::registry::Journal(after))
    if (e.op == "set_value" && plat::EndsWithNoCase(e.path, key_tail)) names.push_back(U8(e.name));
  return names;
}

// Gives the sequence number of the last journal entry, or 0 for an empty journal, for use as
// `after` in WrittenNames. Take it after seeding the registry, or the seeded values are counted as
// the code's own writes.
std::int64_t JournalMark() {
  auto j = plat::registry::Journal();
  return j.empty() ? 0 : j.back().seq;
}

// Base of the agent tests. It owns a fresh request object per test and, once InstallAgent has run,
// the host folder through which the installed library is scripted and inspected.
class AgentTest : public cloudtest::CloudTest {
 protected:
  // The base fixture comes first because the medium is placed in its scratch folder. The request
  // object comes last, when the scripts are loaded and the printer list is empty.
  void SetUp() override {
    CloudTest::SetUp();
    plvtest::PlaceAgentMedium(root_.scratch());
    LoadScripts();
    glGetIO().m_mapDevice.clear();
    // An index of -1 leaves no printer selected, so a test that needs one calls SelectPrinter
    // itself.
    glGetIO().SetSelectPrinter(-1);
    plat::ui::automation::ResetMessageBoxes();
    plat::process::ClearStartJournal();
    request_ = std::make_unique<CPLVRequest>();
  }
  void TearDown() override {
    // The request object is destroyed while the base fixture's surroundings still exist.
    request_.reset();
    glGetIO().m_mapDevice.clear();
    plat::ui::automation::ResetMessageBoxes();
    CloudTest::TearDown();
  }

  // Host folder of the installation medium, with the installer, the agent library and the export
  // program. Tests remove or script files here to change what an installation or an import meets.
  std::string Medium() const { return root_.scratch() + "/agent"; }

  // The user's session with the service, as the identity page leaves it.
  void Session() {
    // The number is given with its leading zero, and the object keeps it as 1012345678, which
    // later expectations rely on. The requests are cleared so that a test's sequence starts after
    // this point.
    ASSERT_EQ(request_->Init(u"01012345678", u"82", u"KR", kSessionToken), 0u);
    cloud_->ClearRequests();
  }

  // Adds a PX-510 with serial number SN0042 and makes it the selected printer. The connection type
  // decides which address field is filled: the IP address for a network printer, the port for USB
  // or a share. The default extended id contains an RDS item, so RDS support is reported unless a
  // test passes another id.
  void SelectPrinter(int io = IO_TYPE_NETWORK, const char16_t* ext = u"MFG:Korvane;CMD:PCL;RDS;") {
    __DEVICE_INFO info;
    InitDeviceInfo(&info);
    info.nIOType = io;
    plat::CopyTruncate(info.szIPAddress, 256, io == IO_TYPE_NETWORK ? u"127.0.0.5" : u"");
    plat::CopyTruncate(info.szPort, 256, io == IO_TYPE_USB ? u"USB001" : io == IO_TYPE_UNC ? u"\\\\srv\\px" : u"");
    plat::CopyTruncate(info.szMACAddress, 256, u"00C0FFEE1234");
    plat::CopyTruncate(info.szMDL, 256, u"PX-510");
    plat::CopyTruncate(info.szSerialNumber, 256, u"SN0042");
    plat::CopyTruncate(info.szDevicePath, 1024, u"\\\\?\\usb#vid_1234&pid_0001#SN0042");
    plat::CopyTruncate(info.szExtDeviceID, 2048, ext);
    plat::CopyTruncate(info.szSystemName, 256, u"PX510-OFFICE");
    plat::CopyTruncate(info.szLocation, 256, u"Floor 2");
    plat::CopyTruncate(info.szVendor, 256, u"Korvane");
    plat::CopyTruncate(info.szStatus, 256, u"Ready");
    glGetIO().AddDevice(&info);
    // The index is read after AddDevice has been given the structure, so the selection refers to
    // the entry just added.
    glGetIO().SetSelectPrinter(info.nIndex);
  }

  // Installs and loads the agent from the medium, then forgets what that sent.
  void InstallAgent() {
    // Readiness is requested with loading, and the folder found afterwards is kept for Answer and
    // LibraryCalls. Clearing the requests drops the policy query made here; a later binding makes
    // its own.
    ASSERT_TRUE(request_->InstallPCAgentAndLoadAgentDLL(true));
    agent_ = plvtest::InstalledAgentHost();
    ASSERT_FALSE(agent_.empty());
    cloud_->ClearRequests();
  }
  // Sets one answer of the installed library.
  void Answer(const std::string& entry, const std::string& key, const std::string& value) {
    // Needs agent_, so InstallAgent must have run. The script is read, changed and written back,
    // which keeps answers set earlier for other keys, such as a result followed by a reason.
    std::string path = agent_ + "/" + plvagent::kLibraryScript;
    plvagent::Script script = plvagent::ReadScript(path);
    // Sections are named in lower case: "RegisterToVexaro2" is stored under "registertovexaro2".
    script[plat::Utf16ToUtf8(plat::ToLower(plat::Utf8ToUtf16(entry)))][key] = value;
    ASSERT_TRUE(plvagent::WriteScript(path, script));
  }
  // Reads the record beside the installed library, in call order. It too needs agent_ to be set.
  std::vector<Call> LibraryCalls() const { return plvagent::ReadCalls(agent_ + "/" + plvagent::kLibraryRecord); }

  // The export program's answer, set on the medium.
  void Export(const std::string& source, const std::string& text = "", const std::string& bom = "1") {
    // A source of "text" makes the program write the given text, and "none" makes it write no
    // file; a bom of "0" leaves out the byte order mark. Tests that skip this helper get the user
    // stored by AgentUser.
    ASSERT_TRUE(plvagent::WriteScript(Medium() + "/" + plvagent::kExportScript,
                                      {{"export", {{"source", source}, {"text", text}, {"bom", bom}}}}));
  }
  std::vector<Call> ExportCalls() const { return plvagent::ReadCalls(Medium() + "/" + plvagent::kExportRecord); }

  // The signed-in user the agent knows, in its shared key.
  void AgentUser() {
    // The phone number has a leading zero that the import drops, giving 1055556666. The token and
    // number differ from those of Session, so the source of a value can be recognized.
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"DeviceId", u"00C0FFEE0002"}, {u"AccessToken", kFileToken},  {u"KorvaneAccount", u"u@example.test"},
        {u"CountryCode", u"82"},        {u"PhoneNumber", u"01055556666"}, {u"CountryAbbr", u"KR"}};
    for (const auto& [name, value] : values) CKWRegistry::SetStringValue(HKEY_CURRENT_USER, kWizardKey, name, value);
  }

  std::u16string UserDataFile() const {
    // The folder name comes from the script data, so the path is only meaningful once LoadScripts
    // has run.
    return plat::sys::TempDir() + u"\\" + g_ScriptManager.m_GlobalData.GetData(u"PROGRAM_NAME") + u"\\plvuser.txt";
  }
  // The path is a Windows one and must be mapped to the host before the file system is asked.
  bool UserDataFileExists() const { return fs::exists(*plat::sys::HostPath(UserDataFile())); }

  void ExpectNoSecretLogged() const {
    for (const char16_t* secret : {kSessionToken, kFileToken}) EXPECT_FALSE(Logged(secret)) << U8(secret);
  }

  std::unique_ptr<CPLVRequest> request_;
  std::string agent_;  // host folder of the installed agent
};

// ---------------------------------------------------------------------------
// Installing and loading the agent.

TEST_F(AgentTest, CleanMachineInstallsAndLoadsTheAgentOnce) {
  Session();
  ASSERT_TRUE(plvtest::InstalledAgentHost().empty());
  EXPECT_TRUE(request_->InstallPCAgentAndLoadAgentDLL(true));
  const std::string folder = plvtest::InstalledAgentHost();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::exists(folder + "/libPLV_IF.so"));
  EXPECT_TRUE(fs::exists(folder + "/plvd2.exe"));
  EXPECT_TRUE(
      Logged(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Success to load from C:\\Program Files (x86)\\Korvane\\"
             u"Pellavo PC Agent\\PLV_IF.dll"));
  EXPECT_NE(request_->m_hAgentDll, 0u);
  EXPECT_TRUE(request_->m_lpfnRegisterToVexaro && request_->m_lpfnRegisterToVexaro2 &&
              request_->m_lpfnDeRegisterToVexaro);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kAgentKey, u"POLLINGTIMEOUT"), u"30000");

  // The handle is kept to show that a second readiness call reuses the loaded library and does not
  // load it again.
  const HMODULE loaded = request_->m_hAgentDll;
  EXPECT_TRUE(request_->InstallPCAgentAndLoadAgentDLL(true));
  EXPECT_EQ(request_->m_hAgentDll, loaded);
  std::size_t installs = 0;
  // The start journal was cleared in SetUp, so the count covers both calls: the installer ran for
  // the first and not for the second.
  for (const auto& start : plat::process::StartJournal())
    installs += plat::FindNoCase(start.command_line, u"PLVAgentSetup.exe") != std::u16string::npos;
  EXPECT_EQ(installs, 1u);
  // Installation and loading happen once, but the policy is asked for on both calls.
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Policy, Route::Policy}));
}

TEST_F(AgentTest, ReadinessWithoutLoadingKeepsThePollingTime) {
  Session();
  // Marks the agent as present, so the call goes past the installer. With false as argument the
  // library stays unloaded, yet the polling time is still fetched and stored.
  request_->m_bAgentInstalled = 1;
  EXPECT_TRUE(request_->InstallPCAgentAndLoadAgentDLL(false));
  EXPECT_EQ(request_->m_hAgentDll, 0u);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kAgentKey, u"POLLINGTIMEOUT"), u"30000");
}

struct PollingCase {
  const char* name;
  plvpeer::Reply reply;
  const char16_t* written;
};
// GoogleTest finds this overload by argument type and prints the case name in place of the
// structure's raw bytes.
void PrintTo(const PollingCase& c, std::ostream* os) { *os << c.name; }

class PollingTest : public AgentTest, public ::testing::WithParamInterface<PollingCase> {};

// Readiness is true for all the replies in the table: a policy that cannot be read costs the
// polling value, not the agent.
TEST_P(PollingTest, OnlyAReadValueIsWritten) {
  Session();
  request_->m_bAgentInstalled = 1;
  cloud_->Set(Route::Policy, GetParam().reply);
  const std::int64_t mark = JournalMark();
  EXPECT_TRUE(request_->InstallPCAgentAndLoadAgentDLL(false));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kAgentKey, u"POLLINGTIMEOUT"), GetParam().written);
  // The journal is checked as well, because reading the key alone would not reveal a value that
  // was written and then removed.
  if (std::u16string(GetParam().written) == u"<none>") {
    EXPECT_TRUE(WrittenNames(mark, kAgentKey).empty());
  }
}

// The service answers in seconds and the key holds milliseconds, so 45 becomes "45000". The other
// rows are a reply without the member, a body that is not JSON, a service refusal and a dropped
// connection.
INSTANTIATE_TEST_SUITE_P(Replies, PollingTest,
                         ::testing::Values(PollingCase{"Seconds", CloudPeer::T("\"longPollingSeconds\": 45"), u"45000"},
                                           PollingCase{"WithoutSeconds", CloudPeer::T(), u"<none>"},
                                           PollingCase{"NotJson", CloudPeer::N(200), u"<none>"},
                                           PollingCase{"Refused", CloudPeer::F(5100), u"<none>"},
                                           PollingCase{"Unreachable", CloudPeer::Drop(), u"<none>"}),
                         [](const ::testing::TestParamInfo<PollingCase>& info) { return std::string(info.param.name); });

TEST_F(AgentTest, InstallerThatCannotRunLeavesTheAgentNotReady) {
  Session();
  // Without the installer the first step fails. The policy query comes after it, which is why no
  // request is seen.
  fs::remove(Medium() + "/PLVAgentSetup.exe");
  EXPECT_FALSE(request_->InstallPCAgentAndLoadAgentDLL(true));
  EXPECT_EQ(request_->m_bAgentInstalled, 0);
  EXPECT_TRUE(cloud_->Requests().empty());
}

// One agent folder from which loading must fail, with log lines that must and must not appear.
struct LoadCase {
  const char* name;
  const char16_t* path_value;  // the agent key's "Path", null for none
  bool partial;                // a library without two entry points in C:\Partial
  std::vector<const char16_t*> logged;
  std::vector<const char16_t*> not_logged;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadFailureTest : public AgentTest, public ::testing::WithParamInterface<LoadCase> {};

// The installed flag skips the installer, so the outcome depends on the folder and its library. A
// failure here ends the call before the policy query, and so before the polling time is written.
TEST_P(LoadFailureTest, FailsBeforeAnyRequest) {
  Session();
  request_->m_bAgentInstalled = 1;
  if (GetParam().partial) plvtest::PlacePartialAgentLibrary(*plat::sys::HostPath(u"C:\\Partial"));
  if (GetParam().path_value) CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, kAgentKey, u"Path", GetParam().path_value);
  EXPECT_FALSE(request_->InstallPCAgentAndLoadAgentDLL(true));
  for (const char16_t* line : GetParam().logged) EXPECT_TRUE(Logged(line)) << U8(line);
  for (const char16_t* line : GetParam().not_logged) EXPECT_FALSE(Logged(line)) << U8(line);
  EXPECT_TRUE(cloud_->Requests().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kAgentKey, u"POLLINGTIMEOUT"), u"<none>");
}

// In the second row the library itself loads, but two missing entry points still make the agent
// not ready. The parentheses in the unwanted line matter: "(RegisterFromVexaro)" matches neither
// the line for "(RegisterFromVexaro2)" nor the one for "(DeRegisterFromVexaro)".
INSTANTIATE_TEST_SUITE_P(
    Agents, LoadFailureTest,
    ::testing::Values(
        LoadCase{"RelativeFolder", u"agent", false,
                 {u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Fail to load from agent\\PLV_IF.dll"}, {}},
        LoadCase{"MissingEntryPoints", u"C:\\Partial", true,
                 {u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Success to load from C:\\Partial\\PLV_IF.dll",
                  u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Invalid Function point (DeRegisterFromVexaro)",
                  u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Invalid Function point (RegisterFromVexaro2)"},
                 {u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Invalid Function point (RegisterFromVexaro)"}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(AgentTest, WithoutTheAgentsKeyTheDestinationFolderIsTried) {
  // The agent is said to be installed while its key has no "Path", so the setup destination is
  // used as the folder. No library is there, and the logged path shows which folder was tried.
  request_->m_bAgentInstalled = 1;
  const std::u16string dest = g_ScriptManager.m_GlobalData.GetSetupDestDir();
  ASSERT_FALSE(dest.empty());
  EXPECT_FALSE(request_->InstallPCAgentAndLoadAgentDLL(true));
  EXPECT_TRUE(Logged(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Fail to load from " + dest + u"\\PLV_IF.dll"));
}

TEST_F(AgentTest, AgentFolderFallsBackToTheDestinationFolder) {
  request_->m_bAgentInstalled = 1;
  fs::create_directories(*plat::sys::HostPath(u"C:\\Pellavo"));
  // On the host the library is libPLV_IF.so, while the code asks for and logs PLV_IF.dll.
  fs::copy_file(Medium() + "/libPLV_IF.so", *plat::sys::HostPath(u"C:\\Pellavo") + "/libPLV_IF.so");
  // Dest_Dir is what the fallback reads, so the library has to lie in this very folder.
  g_ScriptManager.m_ProductKey.SetStringValue(REG_KXINST_SETUP, u"Dest_Dir", u"C:\\Pellavo");
  EXPECT_TRUE(request_->InstallPCAgentAndLoadAgentDLL(true));
  EXPECT_TRUE(Logged(u"[CPLVRequest::InstallPCAgentAndLoadAgentDLL] Success to load from C:\\Pellavo\\PLV_IF.dll"));
}

// ---------------------------------------------------------------------------
// Binding the user with the agent.

TEST_F(AgentTest, BindingReleasesThePreviousAgentThenRegistersAndBinds) {
  Session();
  SelectPrinter();
  InstallAgent();
  // A stored id from an earlier binding is what brings in the release steps. Without it the
  // sequence goes from Policy straight to BlockList, as the next test shows.
  CKWRegistry::SetStringValue(HKEY_CURRENT_USER, kPrinterKey, u"AgentID", u"agent-old-17");
  Answer("RegisterToVexaro2", "partner_id", "VX-77");

  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u"PX-510"), 0u);
  // Order matters here: the old agent is unbound and unregistered before the printer is registered
  // anew, and the bind comes last because it follows a successful registration.
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Policy, Route::Unbind, Route::Unregister, Route::BlockList,
                                             Route::Register, Route::Bind}));
  const auto calls = LibraryCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "DeRegisterFromVexaro");
  EXPECT_EQ(calls[1].name, "RegisterToVexaro2");
  // The last field is the buffer length the caller offers for the partner id.
  EXPECT_EQ(calls[1].fields, (std::vector<std::string>{U8(kMacList), "PX-510", kPrinterName, "1024"}));

  EXPECT_NE(cloud_->Requests(Route::Unbind)[0].body.find("agent-old-17"), std::string::npos);
  // The partner id returned by the library must be passed on to the service.
  EXPECT_NE(cloud_->Requests(Route::Register)[0].body.find("\"VX-77\""), std::string::npos);
  // The library receives the whole adapter list, but the service gets the first adapter alone. The
  // closing quote in the search below proves it, since in the full list a semicolon follows that
  // address.
  const std::string bind = cloud_->Requests(Route::Bind)[0].body;
  EXPECT_NE(bind.find("\"02AB00000001\""), std::string::npos) << bind;
  EXPECT_NE(bind.find("\"PX-510\""), std::string::npos) << bind;
  EXPECT_EQ(request_->m_strAgentID, plat::Utf8ToUtf16(CloudPeer::kAgentId));
  EXPECT_EQ(request_->m_bAgentBound, 1);
  for (const char16_t* line :
       {u"[CPLVRequest::BindingPhoneNumberWithAgent]Unbind with [agent-old-17]", u" ====> call DeRegisterToVexaro()",
        u" ====> call RegisterToVexaro(02AB00000001;00C0FFEE0002,PX-510,SN0042_02AB00000001)",
        u"Launch Agent Bind with phone Number!", u" ====> call RequestBind(02AB00000001)",
        u"Bind success  AgentID : [agent-3F9A-0001]"})
    EXPECT_TRUE(Logged(line)) << U8(line);
  // Not started by the agent: the shared key keeps the previous id.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"AgentID"), u"agent-old-17");
  ExpectNoSecretLogged();
}

TEST_F(AgentTest, BindingStartedByTheAgentRecordsTheNewAgent) {
  Session();
  SelectPrinter();
  InstallAgent();
  // With this flag the new id is written to the shared printer key as both AgentID and
  // defaultAgentID. Without it AgentID keeps its old value, as the test above checks.
  request_->m_bStartedByAgent = 1;
  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u"PX-510"), 0u);
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Policy, Route::BlockList, Route::Register, Route::Bind}));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"AgentID"), plat::Utf8ToUtf16(CloudPeer::kAgentId));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"defaultAgentID"), plat::Utf8ToUtf16(CloudPeer::kAgentId));
}

// A reason given along with result 0, the log line it leads to, and whether the service is then
// told of the registration.
struct ReasonCase {
  int reason;
  const char16_t* log;  // null: none of the reason lines
  bool registered;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << "reason " << c.reason; }

// The lines have to match the log letter for letter, including the leading and trailing spaces.
// The cases below refer to them by index, so their order counts.
constexpr const char16_t* kReasonLines[] = {
    u" success to m_lpfnRegisterToVexaro", u"[RegisterToVexaro ] printer is already registered",
    u"[RegisterToVexaro Fail reason] required value is invalid",
    u"[RegisterToVexaro Fail reason] Printer is already linked with another agent",
    u"[RegisterToVexaro Fail reason] Printer is soooo old model which doesnt support Korvane Cloud Print "};

class ReasonTest : public AgentTest, public ::testing::WithParamInterface<ReasonCase> {};

// The library's result stays 0, so the reason decides about the Register request but does not stop
// the bind. Reason 1 gives Policy, BlockList, Register, Bind; reason 71276 gives the same without
// Register.
TEST_P(ReasonTest, EveryReasonStillBinds) {
  Session();
  SelectPrinter();
  InstallAgent();
  Answer("RegisterToVexaro2", "reason", std::to_string(GetParam().reason));
  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u"PX-510"), 0u);
  std::vector<Route> expected{Route::Policy, Route::BlockList};
  if (GetParam().registered) expected.push_back(Route::Register);
  expected.push_back(Route::Bind);
  EXPECT_EQ(cloud_->Sequence(), expected);
  for (const char16_t* line : kReasonLines) {
    // With a null log no line is wanted, so the loop then checks that none of the known lines
    // appears.
    bool wanted = GetParam().log && std::u16string_view(line) == GetParam().log;
    EXPECT_EQ(Logged(line), wanted) << U8(line);
  }
  EXPECT_EQ(request_->m_bAgentBound, 1);
}

// The last row is a reason without a line of its own: nothing is logged from the table and nothing
// registered, but the bind still goes out.
INSTANTIATE_TEST_SUITE_P(Reasons, ReasonTest,
                         ::testing::Values(ReasonCase{0, kReasonLines[0], true}, ReasonCase{1, kReasonLines[1], true},
                                           ReasonCase{71000, kReasonLines[2], false},
                                           ReasonCase{71276, kReasonLines[3], false},
                                           ReasonCase{71282, kReasonLines[4], false},
                                           ReasonCase{424242, nullptr, false}));

// A nonzero result, in contrast to ReasonCase, means that the call itself failed.
struct FailureCase {
  int result;
  const char16_t* log;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << "result " << c.result; }

constexpr const char16_t* kFailureLines[] = {
    u"[RegisterToVexaro Fail reason] Unknown", u"[RegisterToVexaro Fail reason] service not started",
    u"[RegisterToVexaro Fail reason] service connection timeout", u"[RegisterToVexaro Fail reason] wrong parameter"};

class RegisterFailureTest : public AgentTest, public ::testing::WithParamInterface<FailureCase> {};

// Any of these results ends the binding after the block list check, with neither Register nor Bind
// sent and the bound flag left at 0.
TEST_P(RegisterFailureTest, NoBindingIsRequested) {
  Session();
  SelectPrinter();
  InstallAgent();
  Answer("RegisterToVexaro2", "result", std::to_string(GetParam().result));
  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u"PX-510"), ERROR_PLV_NOT_AVAILABLE);
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Policy, Route::BlockList}));
  for (const char16_t* line : kFailureLines) {
    bool wanted = GetParam().log && std::u16string_view(line) == GetParam().log;
    EXPECT_EQ(Logged(line), wanted) << U8(line);
  }
  EXPECT_EQ(request_->m_bAgentBound, 0);
}

// Result 9 has no log line of its own but fails in the same way as the others.
INSTANTIATE_TEST_SUITE_P(Results, RegisterFailureTest,
                         ::testing::Values(FailureCase{1, kFailureLines[0]}, FailureCase{4, kFailureLines[1]},
                                           FailureCase{5, kFailureLines[2]}, FailureCase{8, kFailureLines[3]},
                                           FailureCase{9, nullptr}));

struct BindReplyCase {
  const char* name;
  plvpeer::Reply reply;
  const char16_t* log;
};
void PrintTo(const BindReplyCase& c, std::ostream* os) { *os << c.name; }

class BindReplyTest : public AgentTest, public ::testing::WithParamInterface<BindReplyCase> {};

TEST_P(BindReplyTest, UnusableBindLeavesTheAgentUnbound) {
  Session();
  SelectPrinter();
  InstallAgent();
  // With this flag a successful bind would write AgentID, so its absence below is due to the
  // failed reply and not to the flag being off.
  request_->m_bStartedByAgent = 1;
  cloud_->Set(Route::Bind, GetParam().reply);
  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u"PX-510"), ERROR_PLV_NOT_AVAILABLE);
  EXPECT_TRUE(Logged(GetParam().log)) << U8(Log());
  EXPECT_EQ(request_->m_bAgentBound, 0);
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"AgentID"), u"<none>");
}

// A successful reply with an empty id counts as a failure just like a refusal, whose code appears
// in the log.
INSTANTIATE_TEST_SUITE_P(
    Replies, BindReplyTest,
    ::testing::Values(BindReplyCase{"EmptyId", CloudPeer::T("\"agentId\": \"\""),
                                    u"Agent Bind with phone Number ==> Agent ID is Empty"},
                      BindReplyCase{"Refused", CloudPeer::F(1003), u"Agent Bind with phone Number ==> Fail [1003]"}),
    [](const ::testing::TestParamInfo<BindReplyCase>& info) { return std::string(info.param.name); });

TEST_F(AgentTest, BindingNeedsAnAliasAndAReadyAgent) {
  Session();
  // The alias is checked before the agent's readiness, so an empty one returns without installing
  // anything or sending a request.
  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u""), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(cloud_->Requests().empty());
  request_->m_bAgentInstalled = 1;  // said to be there, but it is not
  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u"PX-510"), 1u);
  EXPECT_TRUE(Logged(u"Install Agent and load Agent dll was fail!!!"));
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(AgentTest, CleanMachineInstallsAndBindsInOneGo) {
  Session();
  SelectPrinter();
  // Answers set on the medium travel with the installed library.
  ASSERT_TRUE(plvagent::WriteScript(Medium() + "/" + plvagent::kLibraryScript,
                                    {{"registertovexaro2", {{"reason", "71276"}}}}));
  // InstallAgent is not called here, so the binding has to install the agent itself. Reason 71276
  // then leaves out Register, which also proves that the script came along with the library.
  EXPECT_EQ(request_->BindingPhoneNumberWithAgent(u"PX-510"), 0u);
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Policy, Route::BlockList, Route::Bind}));
  EXPECT_TRUE(Logged(kReasonLines[3]));
}

// What the stand-in library itself promises its callers.
TEST_F(AgentTest, StandInLibraryBoundsThePartnerIdAndChecksItsArguments) {
  Session();
  InstallAgent();
  Answer("RegisterToVexaro2", "partner_id", "VX-123456");
  // The buffer holds eight characters, but the length passed is 4. The library must keep to the
  // length: "VX-123456" is cut to "VX-" plus the terminator, and the length comes back as 3,
  // without the terminator.
  WCHAR id[8] = u"xxxxxxx";
  int length = 4, reason = -1;
  EXPECT_EQ(request_->m_lpfnRegisterToVexaro2(u"AA", u"M", u"N", id, &length, &reason), 0);
  EXPECT_EQ(Text(id, 8), u"VX-");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(reason, 0);
  // An empty model is a completed call with reason 71000, whereas a null pointer makes the call
  // itself fail with 8.
  EXPECT_EQ(request_->m_lpfnRegisterToVexaro(u"AA", u"", u"N", &reason), 0);
  EXPECT_EQ(reason, 71000);
  EXPECT_EQ(request_->m_lpfnRegisterToVexaro(u"AA", u"M", u"N", nullptr), 8);
  EXPECT_EQ(request_->m_lpfnDeRegisterToVexaro(nullptr), 8);
  const auto calls = LibraryCalls();
  // The two calls with null arguments are recorded too, which makes four. The first has a fourth
  // field for the offered length; RegisterToVexaro has three.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].fields, (std::vector<std::string>{"AA", "M", "N", "4"}));
  EXPECT_EQ(calls[1].fields, (std::vector<std::string>{"AA", "", "N"}));
}

// ---------------------------------------------------------------------------
// The printer check through the library and the deregistration.

struct SupportCase {
  int result, reason;
  bool supported;
};
void PrintTo(const SupportCase& c, std::ostream* os) { *os << "result " << c.result << " reason " << c.reason; }

class PrinterSupportTest : public AgentTest, public ::testing::WithParamInterface<SupportCase> {};

// The support check uses RegisterToVexaro, whereas binding uses RegisterToVexaro2, so the answers
// must be set on the former. It makes one library call and sends no Register request.
TEST_P(PrinterSupportTest, LibraryAnswerDecides) {
  Session();
  SelectPrinter();
  InstallAgent();
  Answer("RegisterToVexaro", "result", std::to_string(GetParam().result));
  Answer("RegisterToVexaro", "reason", std::to_string(GetParam().reason));
  EXPECT_EQ(request_->CheckPrinterSupportPLV(), GetParam().supported);
  const auto calls = LibraryCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "RegisterToVexaro");
  EXPECT_EQ(calls[0].fields, (std::vector<std::string>{U8(kMacList), "PX-510", kPrinterName}));
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Policy, Route::BlockList}));
}

// With result 0, reason 71282 is the one row that means unsupported; even 71000 passes. A nonzero
// result means unsupported even with reason 0.
INSTANTIATE_TEST_SUITE_P(Answers, PrinterSupportTest,
                         ::testing::Values(SupportCase{0, 0, true}, SupportCase{0, 1, true},
                                           SupportCase{0, 71000, true}, SupportCase{0, 71282, false},
                                           SupportCase{5, 0, false}, SupportCase{1, 0, false}));

TEST_F(AgentTest, DeRegisterReleasesTheStoredUsersAgent) {
  SelectPrinter();
  // The stored form is the country code, an asterisk, the phone number and an asterisk. It splits
  // here into 82 and 01099998888, which takes the place of a session.
  CKWRegistry::SetStringValue(HKEY_CURRENT_USER, kPrinterKey, u"TargetPrinterBoundUsers", u"82*01099998888*");
  CKWRegistry::SetStringValue(HKEY_CURRENT_USER, kPrinterKey, u"AgentID", u"agent-old-17");
  request_->DeRegister();
  EXPECT_TRUE(Logged(u"(82*01099998888*) : Previous CountryCode=(82), Phone=(01099998888)"));
  // The stored user is looked up first, then the agent is made ready, which accounts for Policy,
  // and then the release runs.
  EXPECT_EQ(cloud_->Sequence(),
            (std::vector{Route::Lookup, Route::BlockList, Route::Policy, Route::Unbind, Route::Unregister}));
  EXPECT_EQ(cloud_->Requests(Route::Unbind)[0].Header("identifier"), "1099998888");
  // DeRegister installed the agent on its own, so the folder is fetched here before LibraryCalls
  // can use it.
  agent_ = plvtest::InstalledAgentHost();
  const auto calls = LibraryCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "DeRegisterFromVexaro");
  for (const char16_t* line : {u"Success UnbindAgent !!", u"Success to deregister !!", u"Success to UnRegisterAgentToPLV !!"})
    EXPECT_TRUE(Logged(line)) << U8(line);
  // The user is written back with the leading zero gone, the same form the identifier header has.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"TargetPrinterBoundUsers"), u"82*1099998888*");
}

// The call ends before the agent is made ready, so it leaves no installation behind.
TEST_F(AgentTest, DeRegisterWithoutAStoredUserDoesNothing) {
  request_->DeRegister();
  EXPECT_TRUE(Logged(u"[CPLVRequest::DeRegister] start"));
  EXPECT_TRUE(cloud_->Requests().empty());
  EXPECT_TRUE(plvtest::InstalledAgentHost().empty());
}

// ---------------------------------------------------------------------------
// The shared registry keys.

const std::vector<std::string> kWizardValues{"DeviceId",    "CountryCode",    "CountryAbbr",
                                             "PhoneNumber", "KorvaneAccount", "AccessToken"};

// One connection type with the address and type text it must produce; both are null when the three
// connection values are left out.
struct KeysCase {
  const char* name;
  int io;
  const char16_t* address;  // "TargetPrinterAddress", null when not written
  const char16_t* io_text;
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class WriteKeysTest : public AgentTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(WriteKeysTest, ValuesInTheirOrder) {
  Session();
  SelectPrinter(GetParam().io);
  plat::CopyTruncate(request_->m_szKAccount, 255, u"u@example.test");
  request_->SetPrinterRegistration(true);
  request_->m_strAgentID = u"agent-9";
  request_->m_bAgentBound = 1;
  request_->m_bMarketingAgree = 1;
  // Taken after the setup above, so the lists below hold what WriteRegistryKey itself wrote.
  const std::int64_t mark = JournalMark();
  request_->WriteRegistryKey();

  EXPECT_EQ(WrittenNames(mark, u"\\SetupWizard"), kWizardValues);
  std::vector<std::string> printer;
  // For a share these three values are missing from the front of the list, while the remaining
  // names and their order stay the same.
  if (GetParam().address) printer = {"ConnType", "TargetPrinterIO", "TargetPrinterAddress"};
  for (const char* n : {"DevicePath", "TargetPrinterDevicePath", "PrinterName", "TargetPrinterName",
                        "TargetPrinterBoundUsers", "TargetPrinterSerial", "PrinterRegistration", "AgentID",
                        "defaultAgentID", "RDSSupport", "TargetHostName", "TargetLocation", "TargetVendor",
                        "TargetMacAddress", "TargetStatus", "clientMarketingEula"})
    printer.push_back(n);
  EXPECT_EQ(WrittenNames(mark, u"\\Printer"), printer);

  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kWizardKey, u"DeviceId"), u"02AB00000001");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kWizardKey, u"CountryCode"), u"82");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kWizardKey, u"PhoneNumber"), u"1012345678");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kWizardKey, u"AccessToken"), kSessionToken);
  // Country code and number are joined with asterisks in the form DeRegister reads back, the
  // number without its leading zero.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"TargetPrinterBoundUsers"), u"82*1012345678*");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"PrinterRegistration"), u"On");
  // Follows from the RDS item in SelectPrinter's default extended id.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"RDSSupport"), u"True");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"clientMarketingEula"), u"TRUE");
  if (GetParam().address) {
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"ConnType"), GetParam().io_text);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"TargetPrinterAddress"), GetParam().address);
  }
  ExpectNoSecretLogged();
}

INSTANTIATE_TEST_SUITE_P(Connections, WriteKeysTest,
                         ::testing::Values(KeysCase{"Network", IO_TYPE_NETWORK, u"127.0.0.5", u"Network"},
                                           KeysCase{"Usb", IO_TYPE_USB, u"USB001", u"USB"},
                                           KeysCase{"Share", IO_TYPE_UNC, nullptr, nullptr}),
                         [](const ::testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

TEST_F(AgentTest, TheScriptCommandsReachTheRequestObjectAndAlwaysSucceed) {
  SelectPrinter();
  // The commands are not given request_, so their effect is checked in the registry and not
  // through its fields.
  CCmdProcessor processor;
  const std::int64_t mark = JournalMark();
  LONG out = 5;
  EXPECT_EQ(ExecuteCmdWithParam(&processor, &out, u"write_registry", u"", 0), 0u);
  EXPECT_FALSE(WrittenNames(mark, u"\\Printer").empty());
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"PrinterName"), u"PX-510");
  // Without a previous user there is nobody to release, and the command still succeeds.
  EXPECT_EQ(ExecuteCmdWithParam(&processor, &out, u"deregister", u"", 0), 0u);
}

TEST_F(AgentTest, AgentIdIsWrittenOnlyOnceBound) {
  SelectPrinter();
  // The id is set but the bound flag is not, so defaultAgentID is written and AgentID is not.
  request_->m_strAgentID = u"agent-9";
  const std::int64_t mark = JournalMark();
  request_->WriteRegistryKey();
  auto names = WrittenNames(mark, u"\\Printer");
  EXPECT_EQ(std::count(names.begin(), names.end(), "AgentID"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "defaultAgentID"), 1);
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"PrinterRegistration"), u"Off");
}

TEST_F(AgentTest, UnconfiguredKeyIsSkippedAndTheRootFollowsTheSetting) {
  // The edits must match the data text exactly. One removes the wizard key's name, the other the
  // root setting, without which the values go to HKEY_LOCAL_MACHINE.
  EditData("<KEY>Software\\Korvane\\Pellavo PC Agent\\SetupWizard</KEY>", "");
  EditData("<PC_AGENT rootkey=\"HKCU\">", "<PC_AGENT>");
  // SetUp loaded the scripts before the edits, so they must be loaded again to take effect.
  LoadScripts();
  SelectPrinter();
  const std::int64_t mark = JournalMark();
  request_->WriteRegistryKey();
  EXPECT_TRUE(WrittenNames(mark, u"\\SetupWizard").empty());
  EXPECT_FALSE(WrittenNames(mark, u"\\Printer").empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kPrinterKey, u"PrinterName"), u"PX-510");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"PrinterName"), u"<none>");
}

TEST_F(AgentTest, DefaultAgentIdNeedsAnId) {
  // One mark serves both calls: the first writes nothing with an empty id, so the later list holds
  // the second call's single value.
  const std::int64_t mark = JournalMark();
  request_->UpdateDefaultAgentRegistry();
  EXPECT_TRUE(WrittenNames(mark, u"\\Printer").empty());
  request_->m_strAgentID = u"agent-9";
  request_->UpdateDefaultAgentRegistry();
  EXPECT_EQ(WrittenNames(mark, u"\\Printer"), (std::vector<std::string>{"defaultAgentID"}));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kPrinterKey, u"defaultAgentID"), u"agent-9");
}

TEST_F(AgentTest, PreviousUserInfoReadsThePrinterKey) {
  // The filler shows that a value that does not exist leaves the caller's buffer as it was.
  WCHAR value[1024] = u"unchanged";
  request_->GetPreviousUserInfo(u"TargetPrinterBoundUsers", value);
  EXPECT_EQ(Text(value, 1024), u"unchanged");
  CKWRegistry::SetStringValue(HKEY_CURRENT_USER, kPrinterKey, u"TargetPrinterBoundUsers", u"1*555*");
  request_->GetPreviousUserInfo(u"TargetPrinterBoundUsers", value);
  EXPECT_EQ(Text(value, 1024), u"1*555*");
  request_->GetPreviousUserInfo(u"", value);
  EXPECT_TRUE(Logged(u"Invalid paramter in  CPLVRequest::GetPreviousUserInfo!!!"));
}

struct RdsCase {
  std::u16string ext;
  bool rds;
};
// Cuts the text to 24 characters, which keeps the 300-character case readable in test names.
void PrintTo(const RdsCase& c, std::ostream* os) { *os << "\"" << U8(c.ext.substr(0, 24)) << "\""; }

// Needs no agent fixture, because the check looks at nothing but the device structure it is given.
class RdsTest : public ::testing::TestWithParam<RdsCase> {};

TEST_P(RdsTest, ItemOfTheExtendedDeviceId) {
  __DEVICE_INFO info;
  InitDeviceInfo(&info);
  plat::CopyTruncate(info.szExtDeviceID, 2048, GetParam().ext);
  EXPECT_EQ(IsRDSSupported(info), GetParam().rds);
}

// RDS must stand as an item of its own: case and surrounding spaces do not matter and the final
// semicolon may be missing, but XRDSX does not count. An item behind 300 other characters is not
// found.
INSTANTIATE_TEST_SUITE_P(Ids, RdsTest,
                         ::testing::Values(RdsCase{u"CMD:PCL;RDS", true}, RdsCase{u"CMD:PCL, rds ;X:1", true},
                                           RdsCase{u"CMD:XRDSX;", false}, RdsCase{u"", false},
                                           RdsCase{std::u16string(300, u'A') + u";RDS", false}));

// ---------------------------------------------------------------------------
// The user-data import and the uninstall report.

TEST_F(AgentTest, ImportedUserIsKeptWhenTheUserSaysYes) {
  AgentUser();
  // The answer must be queued before the call, since the question is asked inside LoadUserInfo.
  plat::ui::automation::ScriptMessageBoxAnswer(IDYES);
  // The question is owned by the application's main window.
  const HWND main = CreateWindowExW(0, u"Static", u"Main", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(main, 0u);
  g_ScriptManager.m_GlobalData.SetMainWindow(main);
  WCHAR phone[45] = {}, code[4] = {}, abbr[4] = {};
  // False as the last argument makes the call ask the user. Tests that pass true queue no answer.
  EXPECT_EQ(request_->LoadUserInfo(phone, code, abbr, false), 0u);
  // The main window is kept in global data, so it is reset before the window is destroyed and no
  // later test meets a dead handle.
  g_ScriptManager.m_GlobalData.SetMainWindow(0);
  DestroyWindow(main);
  EXPECT_EQ(Text(phone, 45), u"1055556666");
  EXPECT_EQ(Text(code, 4), u"82");
  EXPECT_EQ(Text(abbr, 4), u"KR");
  EXPECT_EQ(Text(request_->m_szKAccount, 255), u"u@example.test");
  EXPECT_EQ(request_->GetAccessToken(), kFileToken);

  const auto runs = ExportCalls();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].fields, (std::vector<std::string>{"-export_user", U8(UserDataFile())}));
  const auto boxes = plat::ui::automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(request_->m_szConfirmUserInfo, 1024));
  EXPECT_FALSE(boxes[0].text.empty());
  // The mask keeps the button and icon bits: MB_YESNO is 0x04 and MB_ICONINFORMATION 0x40. Other
  // flags may be set without failing the test.
  EXPECT_EQ(boxes[0].flags & 0xFF, MB_YESNO | MB_ICONINFORMATION);
  EXPECT_EQ(boxes[0].owner, main);
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Lookup, Route::BlockList}));
  // The imported token must already be in place when the block list is asked for.
  EXPECT_EQ(cloud_->Requests(Route::BlockList)[0].Header("accessToken"), U8(kFileToken));
  // The exported file contains the token, so it must be gone once the import is over.
  EXPECT_FALSE(UserDataFileExists());
  ExpectNoSecretLogged();
}

// A refusal returns 13, the code for a failed import, and wipes the identity already taken from
// the file. The caller's buffer is not touched, and no request is sent because the question comes
// before the lookup.
TEST_F(AgentTest, AnsweringNoClearsTheImportedUser) {
  AgentUser();
  plat::ui::automation::ScriptMessageBoxAnswer(IDNO);
  WCHAR phone[45] = u"before";
  EXPECT_EQ(request_->LoadUserInfo(phone, nullptr, nullptr, false), 13u);
  EXPECT_EQ(Text(phone, 45), u"before");
  EXPECT_EQ(request_->m_szIdentifier[0], 0);
  EXPECT_EQ(request_->m_szCountryCode[0], 0);
  EXPECT_EQ(request_->m_szDeviceId[0], 0);
  EXPECT_EQ(request_->m_szKAccount[0], 0);
  EXPECT_EQ(request_->m_szCountryAbbr[0], 0);
  EXPECT_TRUE(request_->GetAccessToken().empty());
  EXPECT_TRUE(cloud_->Requests().empty());
  EXPECT_FALSE(UserDataFileExists());
}

// What the export program writes, and a log line to expect, or null where none is checked.
struct ExportCase {
  const char* name;
  std::string source, text, bom;
  const char16_t* log;
};
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

// Deliberately left open inside "settings": a case closes it with "}}" or first appends the
// country abbreviation. The token repeats kFileToken, so that the log check covers it.
const std::string kSettings =
    R"({"settings": {"device_id": "00C0FFEE0002", "access_token": "file-token-Zx81Wq", "ka_name": "u@example.test", )"
    R"("verified_code": "82", "verified_phone": "01055556666")";

class BadExportTest : public AgentTest, public ::testing::WithParamInterface<ExportCase> {};

// The session is set up first so that there is something to preserve: after a bad file its number
// and token must still be there, unlike after the answer No, which clears the identity.
TEST_P(BadExportTest, GivesThirteenAndChangesNothing) {
  Session();
  Export(GetParam().source, GetParam().text, GetParam().bom);
  EXPECT_EQ(request_->LoadUserInfo(nullptr, nullptr, nullptr, false), 13u);
  if (GetParam().log) {
    EXPECT_TRUE(Logged(GetParam().log)) << U8(Log());
  }
  EXPECT_EQ(Text(request_->m_szIdentifier, 45), u"1012345678");
  EXPECT_EQ(request_->GetAccessToken(), kSessionToken);
  EXPECT_EQ(request_->m_szKAccount[0], 0);
  EXPECT_TRUE(plat::ui::automation::MessageBoxes().empty());
  EXPECT_TRUE(cloud_->Requests().empty());
  EXPECT_FALSE(UserDataFileExists());
  ExpectNoSecretLogged();
}

// A missing abbreviation spoils the whole import, and so does one given as the number 82 instead
// of a string. The "Empty" row turns the byte order mark off so that the file has no bytes at all.
INSTANTIATE_TEST_SUITE_P(
    Files, BadExportTest,
    ::testing::Values(ExportCase{"NoAbbreviation", "text", kSettings + "}}", "1", nullptr},
                      ExportCase{"NotJson", "text", "settings: none", "1", u"Fail to load json data"},
                      ExportCase{"NoSettings", "text", R"({"user": {}})", "1", nullptr},
                      ExportCase{"NumberMember", "text", kSettings + R"(, "country_abbr": 82}})", "1", nullptr},
                      ExportCase{"Empty", "text", "", "0", u"[CPLVRequest::GetUseDataFromFile] Empty file"},
                      ExportCase{"NotWritten", "none", "", "1", u"] is not created"}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST_F(AgentTest, FileWithoutByteOrderMarkIsRead) {
  Export("text", kSettings + R"(, "country_abbr": "KR"}})", "0");
  EXPECT_EQ(request_->LoadUserInfo(nullptr, nullptr, nullptr, true), 0u);
  EXPECT_EQ(Text(request_->m_szIdentifier, 45), u"1055556666");
  EXPECT_FALSE(UserDataFileExists());
}

TEST_F(AgentTest, StaleUserDataIsNeverImported) {
  const std::string stale = *plat::sys::HostPath(UserDataFile());
  // The old file is complete and well formed, with byte order mark and UTF-16 text, so it would
  // import without trouble if it were read. As the program then writes nothing, 13 proves that the
  // file was removed beforehand.
  plvtest::WriteHostFile(stale, "\xFF\xFE" + plat::ToUtf16LeBytes(plat::Utf8ToUtf16(kSettings + R"(, "country_abbr": "KR"}})")));
  Export("none");
  EXPECT_EQ(request_->LoadUserInfo(nullptr, nullptr, nullptr, true), 13u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(request_->m_szIdentifier[0], 0);
}

TEST_F(AgentTest, MissingExportProgramGivesThirteen) {
  // The export program is taken from the medium, so removing it there is enough. The failure gives
  // the same 13 as an unusable file.
  fs::remove(Medium() + "/plvd2.exe");
  EXPECT_EQ(request_->LoadUserInfo(nullptr, nullptr, nullptr, true), 13u);
  EXPECT_TRUE(Logged(u"[ CPLVRequest::LoadUserInfo]PLV.exe is not exist!!!!"));
}

TEST_F(AgentTest, UninstallReportsWithTheAgentsUser) {
  AgentUser();
  // No session exists, so the report gets its identity from the agent's exported user. It takes
  // the same Lookup and BlockList steps as an import, but without asking the user.
  EXPECT_EQ(request_->UninstallPCApp(), 0);
  EXPECT_EQ(cloud_->Sequence(), (std::vector{Route::Lookup, Route::BlockList, Route::Uninstall}));
  const plvpeer::Request report = cloud_->Requests(Route::Uninstall)[0];
  EXPECT_EQ(report.Header("accessToken"), U8(kFileToken));
  EXPECT_EQ(report.Header("identifier"), "1055556666");
  EXPECT_EQ(report.Header("countryCode"), "82");
  EXPECT_EQ(ExportCalls().size(), 1u);
  EXPECT_TRUE(plat::ui::automation::MessageBoxes().empty());
  EXPECT_TRUE(Logged(u"Success to upload uninstallPCApp"));
  EXPECT_FALSE(UserDataFileExists());
  ExpectNoSecretLogged();
}

TEST_F(AgentTest, UninstallPassesTheServiceErrorOn) {
  AgentUser();
  // The service's code comes back unchanged as the return value, and the exported file is still
  // deleted although the report failed.
  cloud_->Set(Route::Uninstall, CloudPeer::F(5123));
  EXPECT_EQ(request_->UninstallPCApp(), 5123);
  EXPECT_FALSE(UserDataFileExists());
}

TEST_F(AgentTest, UserDataOverloadNeedsAnIdentityAndCutsItsValues) {
  // This overload takes the device id third and the account fifth. Without a number, country code
  // and device id it returns 87, the value of ERROR_INVALID_PARAMETER, and does not keep the
  // token.
  EXPECT_EQ(request_->Init(u"", nullptr, u"", u"t", u"a", u"KR"), 87u);
  EXPECT_TRUE(request_->GetAccessToken().empty());
  // Both texts are longer than their fields, which keep one place for the terminator: 50 digits
  // become 44 in a field of 45, 300 letters become 254 in one of 255, and "8212" becomes "821" in
  // one of 4. The number has no leading zero, so the cut is the only change to it.
  const std::u16string phone(50, u'5'), account(300, u'a');
  EXPECT_EQ(request_->Init(phone.c_str(), u"8212", u"00C0FFEE0002", u"t", account.c_str(), u"KR"), 0u);
  EXPECT_EQ(Text(request_->m_szIdentifier, 45), std::u16string(44, u'5'));
  EXPECT_EQ(Text(request_->m_szCountryCode, 4), u"821");
  EXPECT_EQ(Text(request_->m_szKAccount, 255), std::u16string(254, u'a'));
  EXPECT_EQ(Text(request_->m_szDeviceId, 100), u"00C0FFEE0002");
  EXPECT_TRUE(cloud_->Requests().empty());
}

}  // namespace
