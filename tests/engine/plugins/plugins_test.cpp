// The plug-in host with real libraries built from the plug-in header: which
// libraries load and when, how commands reach them through the real command
// processor and flow thread, their closing, the IP-setting library's list, and
// the log lines. The libraries report their calls to plvtest_plugin_call.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/host/plugins/Interface.h"
#include "engine/host/plugins/SetIPEntries.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "tests/engine/flow/flow_test_support.h"
#include "tests/engine/plugins/plugin_record.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<std::string> g_calls;
// A library's KW3_Init that waits until the test opens the gate.
std::string g_gatedLibrary;
bool g_gateReached = false;
bool g_gateOpen = true;

void ResetRecord() {
  std::lock_guard lock(g_lock);
  g_calls.clear();
  g_gatedLibrary.clear();
  g_gateReached = false;
  g_gateOpen = true;
}

std::vector<std::string> Calls() {
  std::lock_guard lock(g_lock);
  return g_calls;
}

// The calls of one entry point, as "<library> <detail>".
std::vector<std::string> CallsOf(const std::string& entry) {
  std::vector<std::string> out;
  for (const auto& c : Calls()) {
    std::size_t space = c.find(' ');
    std::size_t end = c.find(' ', space + 1);
    if (c.compare(space + 1, end == std::string::npos ? std::string::npos : end - space - 1, entry) != 0) continue;
    out.push_back(c.substr(0, space) + (end == std::string::npos ? "" : c.substr(end)));
  }
  return out;
}

std::string Wide(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

}  // namespace

extern "C" void plvtest_plugin_call(const char* library, const char* entry, const char* detail) {
  std::unique_lock lock(g_lock);
  std::string call = std::string(library) + " " + entry;
  if (detail && *detail) call += std::string(" ") + detail;
  g_calls.push_back(call);
  if (g_gatedLibrary == library && std::string(entry) == "KW3_Init") {
    g_gateReached = true;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return g_gateOpen; });
  }
}

namespace {

using namespace flowtest;

constexpr const char* kPluginFolder = "D:\\plugins\\";

class PluginHost : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    ResetRecord();
  }
  void TearDown() override {
    FlowTest::TearDown();
    host_.reset();
  }

  // The built library as "D:\plugins\<name>.dll" (or another folder of D:).
  void Install(const std::string& name, const std::string& folder = "plugins") {
    std::filesystem::path to = std::filesystem::path(root_.scratch()) / folder;
    std::filesystem::create_directories(to);
    std::filesystem::copy_file(std::string(PLV_PLUGIN_TEST_LIBS) + "/lib" + name + ".so", to / ("lib" + name + ".so"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Data.xml INSTALLER_FILES naming the given UI plug-ins (an empty name is
  // an empty FILE element) and IP-setting library (none: no element).
  static std::string InstallerFiles(const std::vector<std::string>& files, const std::string& setip = "") {
    std::string xml = "<INSTALLER_FILES>";
    if (!setip.empty()) xml += "<SETIP_DLL>" + std::string(kPluginFolder) + setip + ".dll</SETIP_DLL>";
    xml += "<UI_DLL>";
    for (const auto& f : files) xml += f.empty() ? "<FILE/>" : "<FILE>" + std::string(kPluginFolder) + f + ".dll</FILE>";
    return xml + "</UI_DLL></INSTALLER_FILES>";
  }

  // The data files, the product key, and the application's plug-in host.
  void LoadData(const std::string& dataChildren, const std::string& flow = "<FLOW/>") {
    const std::string data = root_.scratch() + "/Data/";
    plvtest::WriteHostFile(data + "Setup.xml", plvtest::ReadHostFile(FixturePath("Setup.xml")));
    plvtest::WriteHostFile(data + "Data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATA>" + dataChildren + "</DATA>");
    plvtest::WriteHostFile(data + "Flow.xml", flow);
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    host_ = std::make_unique<CAppInterface>();
  }

  HKEY ProductKey() { return g_ScriptManager.GetProductKey().m_hKey; }

  // One command through a processor of the application's kind.
  DWORD Run(const char16_t* cmd, const char16_t* param0, LONG* pResult, plat::ui::Window* owner = nullptr,
            DWORD64 dwParam = 0) {
    CCmdProcessor processor;
    processor.Init(ProductKey(), owner);
    __COMMAND_INFO record;
    InitCommandInfo(&record);
    plat::CopyTruncate(record.cmd, 256, cmd);
    plat::CopyTruncate(record.param0, 1024, param0);
    record.dwParam = dwParam;
    return processor.ExecuteCmd(&record, pResult);
  }

  // Whether `line` was logged and followed by the error line of `error`.
  bool LoggedWithError(std::u16string_view line, DWORD error, std::u16string_view text) const {
    const auto lines = Lines();
    const std::u16string tail = plat::Format(u"Error Code = %d :%s", error, text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i] == line && lines[i + 1].find(tail) != std::u16string::npos) return true;
    return false;
  }

  std::unique_ptr<CAppInterface> host_;
};

// Two libraries that both know a command: the first in load order answers,
// and its out value picks the SWITCH case; a command only the second knows
// is declined by the first and answered by the second.
TEST_F(PluginHost, TheFirstLibraryThatKnowsACommandAnswersTheFlow) {
  Install("PluginA");
  Install("PluginB");
  LoadData(InstallerFiles({"PluginA", "PluginB"}), R"(<FLOW><INSTALL>
    <SWITCH cmd="test_both" param0="PluginA PluginB">
      <CASE value="2"><COMMAND cmd="update_result" param0="from_a"/></CASE>
      <CASE value="3"><COMMAND cmd="update_result" param0="from_b"/></CASE>
      <DEFAULT><COMMAND cmd="update_result" param0="default"/></DEFAULT>
    </SWITCH>
    <SWITCH cmd="test_second" param0="PluginB">
      <CASE value="2"><COMMAND cmd="update_result" param0="from_a"/></CASE>
      <CASE value="3"><COMMAND cmd="update_result" param0="from_b"/></CASE>
    </SWITCH>
    <COMMAND cmd="terminate"/>
  </INSTALL></FLOW>)");
  StartFlow(u"INSTALL");
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"test_both PluginA PluginB", u"update_result from_a",
                                                    u"test_second PluginB", u"update_result from_b", u"terminate"}));
  std::vector<std::string> asked;
  for (const auto& c : CallsOf("KW3_ProcessCommand")) asked.push_back(c.substr(0, c.find(" p0=")));
  EXPECT_EQ(asked, (std::vector<std::string>{"PluginA test_both", "PluginA test_second", "PluginB test_second"}));
}

// The library gets the record's texts, the low half of dwParam, the owner
// window, and dwParam again only when it is a window; it reads the record
// through the header's C layout.
TEST_F(PluginHost, ALibraryGetsTheRecordTheOwnerAndTheWindowOfDwParam) {
  Install("PluginA");
  LoadData(InstallerFiles({"PluginA"}));
  uitest::Probe owner, target;
  ASSERT_TRUE(owner.Create());
  ASSERT_TRUE(target.Create());
  CCmdProcessor processor;
  processor.Init(ProductKey(), &owner);
  __COMMAND_INFO record;
  InitCommandInfo(&record);
  plat::CopyTruncate(record.cmd, 256, u"test_args");
  plat::CopyTruncate(record.param0, 1024, u"PluginA");
  plat::CopyTruncate(record.param1, 1024, u"one");
  plat::CopyTruncate(record.param2, 1024, u"two");
  plat::CopyTruncate(record.param3, 1024, u"three");
  plat::CopyTruncate(record.param4, 1024, u"four");
  plat::CopyTruncate(record.option, 1024, u"back");
  LONG out = 0;

  record.dwParam = target.GetSafeHwnd();
  EXPECT_EQ(processor.ExecuteCmd(&record, &out), 0u);
  EXPECT_EQ(out, 2);
  record.dwParam = 0x500000000ull | 12345u;
  EXPECT_EQ(processor.ExecuteCmd(&record, &out), 0u);

  const std::string common = "PluginA test_args p0=PluginA p1=one p2=two p3=three p4=four option=back record.option=back";
  const std::string owned = " wizard=" + std::to_string(owner.GetSafeHwnd()) + " ";
  const std::string key = "key=" + std::to_string(ProductKey());
  const std::string hwnd = std::to_string(target.GetSafeHwnd());
  EXPECT_EQ(CallsOf("KW3_ProcessCommand"),
            (std::vector<std::string>{
                common + " record.dwParam=" + hwnd + " dwParam=" + hwnd + owned + "window=" + hwnd + " " + key,
                common + " record.dwParam=" + std::to_string(0x500000000ull | 12345u) + " dwParam=12345" + owned +
                    "window=0 " + key}));
}

struct LoadCase {
  const char* name;
  std::vector<std::string> files;
  // KW3_Init and KW3_Close calls while loading, in order.
  std::vector<std::string> calls;
  // The libraries logged as loaded.
  std::vector<std::string> loaded;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class WhichLibrariesLoad : public PluginHost, public ::testing::WithParamInterface<LoadCase> {};

// Every case asks for a command none of them knows, which loads the list.
TEST_P(WhichLibrariesLoad, InDataOrderUpToTheFirstGap) {
  const LoadCase& c = GetParam();
  for (const char* lib : {"PluginA", "PluginB", "PluginCloseOnly", "PluginDlgOnly"}) Install(lib);
  LoadData(c.files.empty() ? "" : InstallerFiles(c.files));
  LONG out = 5;
  EXPECT_EQ(Run(u"test_nobody", u"", &out), 13u);
  EXPECT_EQ(out, 5);
  std::vector<std::string> calls;
  for (const auto& call : Calls())
    if (call.find(" KW3_Init") != std::string::npos || call.find(" KW3_Close") != std::string::npos)
      calls.push_back(call.substr(0, call.find(" key=")));
  EXPECT_EQ(calls, c.calls);
  std::vector<std::string> loaded;
  for (const auto& line : Lines())
    if (line.size() > 11 && line.rfind(u"] was loaded!!") == line.size() - 14) loaded.push_back(Wide(line));
  std::vector<std::string> expected;
  for (const auto& lib : c.loaded) expected.push_back("[" + std::string(kPluginFolder) + lib + ".dll] was loaded!!");
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(host_->GetLoadState(), INTERFACE_LOADED);
}

const std::vector<std::string> kElevenA(11, "PluginA");

const LoadCase kLoadCases[] = {
    {"NoUiDllElement", {}, {}, {}},
    {"TwoInOrder", {"PluginA", "PluginB"}, {"PluginA KW3_Init", "PluginB KW3_Init"}, {"PluginA", "PluginB"}},
    // The list stops at the first element without a path.
    {"FirstFileMissing", {"", "PluginA"}, {}, {}},
    {"GapAfterTheFirst", {"PluginA", "", "PluginB"}, {"PluginA KW3_Init"}, {"PluginA"}},
    {"AtMostTen", kElevenA, std::vector<std::string>(10, "PluginA KW3_Init"), std::vector<std::string>(10, "PluginA")},
    // A library with neither command nor page entry is closed at once; the next still loads.
    {"CloseOnlyIsRejected", {"PluginCloseOnly", "PluginA"}, {"PluginCloseOnly KW3_Close", "PluginA KW3_Init"},
     {"PluginA"}},
    {"MissingFileIsPassedOver", {"NotThere", "PluginB"}, {"PluginB KW3_Init"}, {"PluginB"}},
    // A page-only library without KW3_Init is kept.
    {"PageOnlyWithoutInit", {"PluginDlgOnly"}, {}, {"PluginDlgOnly"}},
};

INSTANTIATE_TEST_SUITE_P(Files, WhichLibrariesLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginHost, ARejectedLibraryIsUnloaded) {
  Install("PluginCloseOnly");
  LoadData(InstallerFiles({"PluginCloseOnly"}));
  EXPECT_TRUE(host_->LoadLibraries());
  EXPECT_EQ(CallsOf("KW3_Close"), (std::vector<std::string>{"PluginCloseOnly"}));
  EXPECT_EQ(GetModuleHandleW(u"D:\\plugins\\PluginCloseOnly.dll"), 0u);
  EXPECT_FALSE(Logged(u"[D:\\plugins\\PluginCloseOnly.dll] was loaded!!"));
}

TEST_F(PluginHost, AMissingLibraryIsLoggedWithTheLoadersError) {
  LoadData(InstallerFiles({"NotThere"}, "NoSetIP"));
  EXPECT_TRUE(host_->LoadLibraries());
  EXPECT_TRUE(LoggedWithError(u"Load DLL fail: [D:\\plugins\\NotThere.dll]", 126,
                              u"The specified module could not be found."));
  EXPECT_TRUE(LoggedWithError(u"Load DLL fail: [D:\\plugins\\NoSetIP.dll]", 126,
                              u"The specified module could not be found."));
}

TEST_F(PluginHost, APageOnlyLibraryIsNotAskedForCommands) {
  Install("PluginDlgOnly");
  Install("PluginA");
  LoadData(InstallerFiles({"PluginDlgOnly", "PluginA"}));
  LONG out = 0;
  EXPECT_EQ(Run(u"test_one", u"PluginA", &out), 0u);
  EXPECT_EQ(out, 2);
  ASSERT_EQ(CallsOf("KW3_ProcessCommand").size(), 1u);
  EXPECT_EQ(CallsOf("KW3_ProcessCommand")[0].rfind("PluginA test_one", 0), 0u);
}

// "load_dlls" loads once however often it runs, also after a load on first need.
TEST_F(PluginHost, LoadDllsLoadsOncePerRun) {
  Install("PluginA");
  Install("PluginB");
  Install("SetIP");
  LoadData(InstallerFiles({"PluginA", "PluginB"}, "SetIP"), R"(<FLOW><INSTALL>
    <COMMAND cmd="load_dlls"/>
    <COMMAND cmd="load_dlls"/>
    <COMMAND cmd="test_once" param0="PluginB"/>
    <COMMAND cmd="load_dlls"/>
    <COMMAND cmd="terminate"/>
  </INSTALL></FLOW>)");
  StartFlow(u"INSTALL");
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"load_dlls", u"load_dlls", u"test_once PluginB", u"load_dlls",
                                                    u"terminate"}));
  std::vector<std::string> inits;
  for (const auto& c : CallsOf("KW3_Init")) inits.push_back(c.substr(0, c.find(' ')));
  EXPECT_EQ(inits, (std::vector<std::string>{"PluginA", "PluginB"}));
  EXPECT_EQ(Count(u"[D:\\plugins\\PluginA.dll] was loaded!!"), 1u);
  LONG out = 0;
  EXPECT_EQ(Run(u"load_dlls", u"", &out), 0u);
  EXPECT_EQ(Run(u"test_after", u"PluginA", &out), 0u);
  EXPECT_EQ(CallsOf("KW3_Init").size(), 2u);
}

TEST_F(PluginHost, KW3InitGetsTheProductKey) {
  Install("PluginA");
  LoadData(InstallerFiles({"PluginA"}));
  host_->LoadLibraries();
  EXPECT_EQ(CallsOf("KW3_Init"), (std::vector<std::string>{"PluginA key=" + std::to_string(ProductKey())}));
}

// At exit every library is closed once, in load order, and unloaded; then
// unknown names find no host.
TEST_F(PluginHost, EachLibraryIsClosedOnceAtExit) {
  Install("PluginA");
  Install("PluginB");
  Install("SetIP");
  LoadData(InstallerFiles({"PluginA", "PluginB"}, "SetIP"));
  LONG out = 0;
  EXPECT_EQ(Run(u"test_x", u"PluginB", &out), 0u);
  EXPECT_EQ(Run(u"test_y", u"PluginA", &out), 0u);
  EXPECT_TRUE(CallsOf("KW3_Close").empty());
  host_.reset();
  EXPECT_EQ(CallsOf("KW3_Close"), (std::vector<std::string>{"PluginA", "PluginB"}));
  for (const char16_t* path : {u"D:\\plugins\\PluginA.dll", u"D:\\plugins\\PluginB.dll", u"D:\\plugins\\SetIP.dll"})
    EXPECT_EQ(GetModuleHandleW(path), 0u) << Wide(path);
  EXPECT_EQ(glGetInterface(), nullptr);
  out = 9;
  EXPECT_EQ(Run(u"test_x", u"PluginB", &out), 13u);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(CallsOf("KW3_Close").size(), 2u);
}

// The pages: every library with KW3_CreateDlg is asked in load order with the
// result preset to 3; none creates this page.
TEST_F(PluginHost, PageClassesAreOfferedToTheLibrariesInLoadOrder) {
  Install("PluginA");
  Install("PluginCloseOnly");
  Install("PluginDlgOnly");
  LoadData(InstallerFiles({"PluginA", "PluginCloseOnly", "PluginDlgOnly"}));
  uitest::Probe panel, wizard;
  ASSERT_TRUE(panel.Create());
  ASSERT_TRUE(wizard.Create());
  CKW3Dlg* page = nullptr;
  int result = 0;
  EXPECT_FALSE(host_->CreateDlg(ProductKey(), &panel, &wizard, u"UNKNOWN_PAGE", 77, &page, &result));
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(result, 3);
  const std::string detail = " UNKNOWN_PAGE result=3 panel=set wizard=set instance=77 key=" + std::to_string(ProductKey());
  EXPECT_EQ(CallsOf("KW3_CreateDlg"), (std::vector<std::string>{"PluginA" + detail, "PluginDlgOnly" + detail}));
}

// A library's fault while loading ends the load: what loaded before stays,
// the faulty library is closed, and the state is loaded.
struct FaultCase {
  const char* library;
  const char16_t* line;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.library; }

class LoadFault : public PluginHost, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LoadFault, EndsTheLoadAndKeepsWhatLoaded) {
  const FaultCase& c = GetParam();
  Install("PluginA");
  Install("PluginB");
  Install(c.library);
  LoadData(InstallerFiles({"PluginA", c.library, "PluginB"}));
  LONG out = 0;
  EXPECT_EQ(Run(u"test_x", u"PluginA", &out), 0u);
  EXPECT_EQ(out, 2);
  EXPECT_TRUE(Logged(c.line));
  EXPECT_EQ(host_->GetLoadState(), INTERFACE_LOADED);
  std::vector<std::string> calls;
  for (const auto& call : Calls()) calls.push_back(call.substr(0, call.find(' ', call.find(' ') + 1)));
  EXPECT_EQ(calls, (std::vector<std::string>{"PluginA KW3_Init", std::string(c.library) + " KW3_Init",
                                             std::string(c.library) + " KW3_Close", "PluginA KW3_ProcessCommand"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, LoadFault,
                         ::testing::Values(FaultCase{"InitThrowsStd", u"LoadLibraries in Interface"},
                                           FaultCase{"InitThrowsOther", u"GPF !!! CInterface::LoadLibraries !!!!!!!"}),
                         [](const auto& info) { return std::string(info.param.library); });

// A C++ plug-in uses the program's own objects: its line lands in the
// program's log.
TEST_F(PluginHost, APluginUsesTheProgramsExportedObjects) {
  Install("ProgramPlugin");
  LoadData(InstallerFiles({"ProgramPlugin"}));
  LONG out = 0;
  EXPECT_EQ(Run(u"Test_Log", u"hello", &out), 0u);
  EXPECT_EQ(out, 1);
  EXPECT_TRUE(Logged(u"Plug-in wrote through the program: [hello]"));
}

// A caller that finds another thread loading waits a bounded time on the
// layer's clock and never loads a second time; what the loader has not yet
// published is not there for it.
TEST_F(PluginHost, ASecondCallerWaitsForTheLoadAndNeverLoadsAgain) {
  Install("PluginA");
  LoadData(InstallerFiles({"PluginA"}));
  {
    std::lock_guard lock(g_lock);
    g_gatedLibrary = "PluginA";
    g_gateOpen = false;
  }
  plat::clock::UseVirtual();
  const HKEY key = ProductKey();
  CAppInterface* host = host_.get();
  __COMMAND_INFO first{}, second{};
  plat::CopyTruncate(first.cmd, 256, u"test_first");
  plat::CopyTruncate(second.cmd, 256, u"test_second");
  auto ask = [host, key](__COMMAND_INFO* cmd, LONG* out) {
    return host->ProcessCommand(key, cmd, out, u"PluginA", u"", u"", u"", u"", u"", 0, 0, 0);
  };
  LONG firstOut = 0, secondOut = 0;
  bool firstHandled = false, secondHandled = true;
  std::thread loader([&] { firstHandled = ask(&first, &firstOut); });
  {
    std::unique_lock lock(g_lock);
    g_changed.wait(lock, [] { return g_gateReached; });
  }
  EXPECT_EQ(host->GetLoadState(), INTERFACE_LOADING);
  std::atomic<bool> secondDone{false};
  std::thread waiter([&] {
    secondHandled = ask(&second, &secondOut);
    secondDone = true;
  });
  while (!secondDone) {
    plat::clock::Advance(1000);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_FALSE(secondHandled);
  {
    std::lock_guard lock(g_lock);
    g_gateOpen = true;
  }
  g_changed.notify_all();
  loader.join();
  plat::clock::UseReal();
  EXPECT_TRUE(firstHandled);
  EXPECT_EQ(firstOut, 2);
  EXPECT_EQ(CallsOf("KW3_Init").size(), 1u);
  LONG out = 0;
  EXPECT_TRUE(ask(&second, &out));
  EXPECT_EQ(out, 2);
  EXPECT_EQ(CallsOf("KW3_Init").size(), 1u);
}

// ---- The IP-setting library ----

TEST_F(PluginHost, TheSetIPListNeverCountsMoreEntriesThanTheBufferHolds) {
  Install("SetIP");
  LoadData(InstallerFiles({}, "SetIP"));
  DWORD size = 0, count = 0;
  EXPECT_EQ(host_->SetIP_GetNetPrinter(nullptr, &size, &count), 0u);
  EXPECT_EQ(count, 5u);

  struct Case {
    DWORD bytes;
    DWORD count;
  };
  for (Case c : {Case{2 * SETIP_ENTRY_SIZE, 2}, Case{2 * SETIP_ENTRY_SIZE + 200, 2}, Case{SETIP_ENTRY_SIZE - 1, 0},
                 Case{8 * SETIP_ENTRY_SIZE, 5}}) {
    std::vector<BYTE> buffer(c.bytes);
    size = c.bytes;
    count = 0;
    EXPECT_EQ(host_->SetIP_GetNetPrinter(buffer.data(), &size, &count), 0u);
    EXPECT_EQ(count, c.count) << c.bytes;
    for (DWORD i = 0; i < std::min(count, c.count); ++i) {
      const BYTE* entry = buffer.data() + i * SETIP_ENTRY_SIZE;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + SETIP_ENTRY_NAME)), "Printer " + std::to_string(i));
      EXPECT_EQ(entry[SETIP_ENTRY_ADDRESS + 3], 10 + i);
    }
  }
  EXPECT_TRUE(LoggedInOrder({u"Call Get SetIPExtPacket", u" ==> Return 0x0000"}));
  EXPECT_EQ(Count(u"Call Get SetIPExtPacket"), 5u);
}

struct SetIPCase {
  const char* name;
  const char* library;  // installed and named by SETIP_DLL
  DWORD result;
  std::vector<std::u16string> lines;  // logged with the error 127 line
  std::vector<std::u16string> plain;  // logged
};

void PrintTo(const SetIPCase& c, std::ostream* os) { *os << c.name; }

class SetIPLibrary : public PluginHost, public ::testing::WithParamInterface<SetIPCase> {};

TEST_P(SetIPLibrary, ItsEntryPointsAndTheirLogLines) {
  const SetIPCase& c = GetParam();
  if (*c.library) Install(c.library);
  LoadData(InstallerFiles({}, *c.library ? c.library : "NotThere"));
  DWORD size = 0, count = 7;
  EXPECT_EQ(host_->SetIP_GetNetPrinter(nullptr, &size, &count), c.result);
  for (const auto& line : c.lines)
    EXPECT_TRUE(LoggedWithError(line, 127, u"The specified procedure could not be found.")) << Wide(line);
  for (const auto& line : c.plain) EXPECT_TRUE(Logged(line)) << Wide(line);
  EXPECT_TRUE(CallsOf("SetIP").empty());
}

const SetIPCase kSetIPCases[] = {
    {"Both", "SetIP", 0, {}, {u"Call Get SetIPExtPacket", u" ==> Return 0x0000"}},
    {"WithoutSetIP", "SetIPNoSet", 0, {u"Get SetIP function point fail from Set IP DLL"}, {u"Call Get SetIPExtPacket"}},
    {"WithoutGetNetPrinterEx", "SetIPNoGet", 1, {u"Get GetNetPrinterEx function point fail from Set IP DLL"},
     {u" SetIPExtPacket Function is invalid!!!!!!!!!!!!!!!!!!!!!!!"}},
    {"Missing", "", 1, {}, {u"Load DLL fail: [D:\\plugins\\NotThere.dll]",
                           u" SetIPExtPacket Function is invalid!!!!!!!!!!!!!!!!!!!!!!!"}},
};

INSTANTIATE_TEST_SUITE_P(Libraries, SetIPLibrary, ::testing::ValuesIn(kSetIPCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without SETIP_DLL the library is bin\SetIP.dll in the installation source folder.
TEST_F(PluginHost, TheDefaultSetIPLibraryIsInTheSourceFoldersBin) {
  Install("SetIP", "bin");
  LoadData("");
  ASSERT_TRUE(g_ScriptManager.GetGlobalData().Init(u"", &g_ScriptManager));
  DWORD size = 0, count = 0;
  EXPECT_EQ(host_->SetIP_GetNetPrinter(nullptr, &size, &count), 0u);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(CallsOf("GetNetPrinterEx"), (std::vector<std::string>{"SetIP buffer=null size=0"}));
}

// ---- The scripted stand-in library and the reading of its entries ----

// One 321-byte entry; texts are written without their terminator when they
// fill their field.
struct EntryBytes {
  std::string name{};
  std::array<BYTE, 6> mac{};
  std::array<BYTE, 4> address{};
  std::array<BYTE, 4> mask{};
  std::array<BYTE, 4> gateway{};
  std::string device_id{};
  char fill = 0;  // what the bytes not written hold

  std::string Bytes() const {
    std::string e(SETIP_ENTRY_SIZE, fill);
    e.replace(SETIP_ENTRY_NAME, std::min<std::size_t>(name.size() + 1, SETIP_ENTRY_MAC - SETIP_ENTRY_NAME),
              name.c_str(), std::min<std::size_t>(name.size() + 1, SETIP_ENTRY_MAC - SETIP_ENTRY_NAME));
    std::copy(mac.begin(), mac.end(), e.begin() + SETIP_ENTRY_MAC);
    std::copy(address.begin(), address.end(), e.begin() + SETIP_ENTRY_ADDRESS);
    std::copy(mask.begin(), mask.end(), e.begin() + SETIP_ENTRY_MASK);
    std::copy(gateway.begin(), gateway.end(), e.begin() + SETIP_ENTRY_GATEWAY);
    const std::size_t id = std::min<std::size_t>(device_id.size() + 1, SETIP_ENTRY_SIZE - SETIP_ENTRY_DEVICE_ID);
    e.replace(SETIP_ENTRY_DEVICE_ID, id, device_id.c_str(), id);
    return e;
  }
};

class ScriptedSetIP : public PluginHost {
 protected:
  // The stand-in as the default "bin\SetIP.dll", reporting `count` and
  // returning `result`, with `entries` as the bytes it writes.
  void Script(DWORD count, const std::vector<EntryBytes>& entries, DWORD result = 0) {
    const std::string bin = root_.scratch() + "/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(PLV_SETIP_STANDIN, bin + "/libSetIP.so",
                               std::filesystem::copy_options::overwrite_existing);
    std::string file = "count=" + std::to_string(count) + " result=" + std::to_string(result) + "\n";
    for (const auto& e : entries) file += e.Bytes();
    plvtest::WriteHostFile(bin + "/SetIP.entries", file);
    LoadData("");
    ASSERT_TRUE(g_ScriptManager.GetGlobalData().Init(u"", &g_ScriptManager));
  }
  std::string LibraryCalls() const { return plvtest::ReadHostFile(root_.scratch() + "/bin/SetIP.calls"); }

  // The count without a buffer, then the entries read from a buffer of `capacity` entries.
  std::vector<SetIPEntry> Fetch(DWORD capacity, DWORD* reported = nullptr) {
    DWORD size = 0, count = 0;
    EXPECT_EQ(host_->SetIP_GetNetPrinter(nullptr, &size, &count), 0u);
    if (reported) *reported = count;
    std::vector<BYTE> buffer(static_cast<std::size_t>(capacity) * SETIP_ENTRY_SIZE);
    size = static_cast<DWORD>(buffer.size());
    count = 0;
    EXPECT_EQ(host_->SetIP_GetNetPrinter(buffer.data(), &size, &count), 0u);
    EXPECT_LE(count, capacity);
    return ReadSetIPEntries(buffer.data(), size, count);
  }
};

TEST_F(ScriptedSetIP, EntriesAreReadFieldByField) {
  Script(2, {{.name = "Office",
              .mac = {0x00, 0x15, 0x99, 0xAB, 0xCD, 0xEF},
              .address = {127, 0, 0, 21},
              .mask = {255, 255, 255, 0},
              .gateway = {127, 0, 0, 1},
              .device_id = "MFG:Maker;MDL:XY10;"},
             {.name = "Lager \xC3\xA9tage", .address = {127, 0, 0, 22}, .device_id = "MANUFACTURER:Maker;"}});
  DWORD reported = 0;
  const auto entries = Fetch(2 * 2 + 256, &reported);
  EXPECT_EQ(reported, 2u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, u"Office");
  EXPECT_EQ(entries[0].mac, (std::array<BYTE, 6>{0x00, 0x15, 0x99, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(entries[0].address, (std::array<BYTE, 4>{127, 0, 0, 21}));
  EXPECT_EQ(entries[0].mask, (std::array<BYTE, 4>{255, 255, 255, 0}));
  EXPECT_EQ(entries[0].gateway, (std::array<BYTE, 4>{127, 0, 0, 1}));
  EXPECT_EQ(entries[0].device_id, u"MFG:Maker;MDL:XY10;");
  // Narrow texts are in the system code page (UTF-8).
  EXPECT_EQ(entries[1].name, u"Lager \u00e9tage");
  EXPECT_EQ(entries[1].device_id, u"MANUFACTURER:Maker;");
  EXPECT_EQ(LibraryCalls(), "GetNetPrinterEx buffer=null size=0\nGetNetPrinterEx buffer=set size=" +
                                std::to_string(260 * SETIP_ENTRY_SIZE) + "\n");
}

TEST_F(ScriptedSetIP, MoreEntriesReportedThanFitAreCutToTheBuffer) {
  std::vector<EntryBytes> written;
  for (int i = 0; i < 6; ++i)
    written.push_back({.name = "P" + std::to_string(i), .address = {127, 0, 0, static_cast<BYTE>(30 + i)}});
  Script(5000, written);
  DWORD reported = 0;
  const auto entries = Fetch(4, &reported);
  EXPECT_EQ(reported, 5000u);
  ASSERT_EQ(entries.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i].name, plat::Utf8ToUtf16("P" + std::to_string(i)));
  // The reader bounds a count it is handed the same way.
  std::vector<BYTE> buffer(3 * SETIP_ENTRY_SIZE + 100);
  EXPECT_EQ(ReadSetIPEntries(buffer.data(), static_cast<DWORD>(buffer.size()), 0xFFFFFFFFu).size(), 3u);
  EXPECT_TRUE(ReadSetIPEntries(buffer.data(), SETIP_ENTRY_SIZE - 1, 1).empty());
  EXPECT_TRUE(ReadSetIPEntries(nullptr, 4 * SETIP_ENTRY_SIZE, 4).empty());
}

TEST_F(ScriptedSetIP, TextsWithoutTerminatorsStayInsideTheirFields) {
  // Every byte not set is 'A': neither text is terminated, and each runs into
  // the next field or entry.
  Script(2, {{.name = std::string(40, 'N'),
              .mac = {1, 2, 3, 4, 5, 6},
              .address = {127, 0, 0, 41},
              .device_id = std::string(256, 'D'),
              .fill = 'A'},
             {.name = std::string(40, 'M'), .device_id = std::string(256, 'E'), .fill = 'A'}});
  const auto entries = Fetch(2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, std::u16string(40, u'N'));
  EXPECT_EQ(entries[0].address, (std::array<BYTE, 4>{127, 0, 0, 41}));
  EXPECT_EQ(entries[0].device_id, std::u16string(256, u'D'));
  // The last entry ends where the buffer ends.
  EXPECT_EQ(entries[1].name, std::u16string(40, u'M'));
  EXPECT_EQ(entries[1].device_id, std::u16string(256, u'E'));
}

TEST_F(ScriptedSetIP, AFailingLibraryGivesItsResult) {
  Script(3, {}, 5);
  DWORD size = 0, count = 0;
  EXPECT_EQ(host_->SetIP_GetNetPrinter(nullptr, &size, &count), 5u);
  EXPECT_TRUE(Logged(u" ==> Return 0x0005"));
}

}  // namespace
