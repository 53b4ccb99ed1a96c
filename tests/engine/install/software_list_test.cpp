// The software list: fixture lists read on a simulated machine, the mapping
// to the components of a test Data.xml with installed versions in the
// simulated registry and printers in the process's printer list, the sort,
// and the list and packages fetched from an HTTPS download server on
// loopback. Each test is its own process.
#include "engine/install/SoftwareList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "tests/fixtures/stub_program/stub_fixture.h"
#include "tests/peers/peers.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"
#include "tests/support/installed_program.h"

namespace {

namespace fs = std::filesystem;

std::string U8(std::u16string_view text) { return plat::Utf16ToUtf8(text); }
// For the fixed-size character fields of the records: the text is taken up to its terminator, and
// the size bounds the search.
std::string U8(const WCHAR* buffer, std::size_t size) { return U8(plat::BufferView(buffer, size)); }

// A private message used as a marker: once it has arrived, whatever the same thread posted before
// it has arrived too.
constexpr UINT kSentinel = WM_APP + 71;

// A window on a thread of its own that records the progress it is told.
class Listener {
 public:
  // The window is created on the loop's thread, which then receives its messages while the test's
  // own thread is busy in a download.
  Listener() {
    loop_.Call([this] { probe_.Create(); });
  }
  // Windows lets a window be destroyed only by the thread that created it. The destructor's body
  // runs before loop_ is destroyed, so that thread still answers.
  ~Listener() {
    loop_.Call([this] { probe_.DestroyWindow(); });
  }
  HWND hwnd() const { return probe_.GetSafeHwnd(); }
  // (wParam, lParam) of every WM_USER_DOWNLOAD, once all posted before arrived.
  std::vector<std::pair<WPARAM, LPARAM>> Progress() {
    // The log keeps the markers of earlier calls, so each call waits for one more than it found,
    // not merely for the presence of one.
    auto count = [&] {
      std::size_t n = 0;
      for (const auto& r : probe_.Log()) n += r.msg == kSentinel;
      return n;
    };
    const std::size_t before = count();
    // Messages posted by one thread to one window keep their order, so seeing this marker means
    // the progress posted by the test's thread is in the log. A timeout is reported as a failure,
    // but the entries gathered so far are still returned.
    PostMessage(hwnd(), kSentinel, 0, 0);
    EXPECT_TRUE(uitest::Eventually([&] { return count() > before; }));
    std::vector<std::pair<WPARAM, LPARAM>> out;
    for (const auto& r : probe_.Log())
      if (r.msg == WM_USER_DOWNLOAD) out.emplace_back(r.wp, r.lp);
    return out;
  }

 private:
  // Declared before the probe, so the thread is destroyed after the window object that depends on
  // it.
  uitest::LoopThread loop_;
  uitest::Probe probe_;
};

// A machine with the sample data, the test Data.xml and the fixture lists in
// "Data\swlist", the variable store initialised and the product key open.
class SoftwareListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reaper_.emplace(120);
    const std::string program = plvtest::InstallProgram(root_, {.data_overlay = "tests/fixtures/swlist"});
    ASSERT_TRUE(g_LogWriter.Open());
    log_path_ = *plat::sys::HostPath(plat::sys::TempDir()) + "/PLVSetup.exe.log";
    // The replacement must happen before Load reads Data.xml. Classes that return false from
    // UseTestData keep the installed file.
    if (UseTestData())
      fs::copy_file(program + "/Data/swlist/Data.xml", program + "/Data/Data.xml", fs::copy_options::overwrite_existing);
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
    // Taken last, so Logged ignores what the setup wrote. log_start_ is still 0 at this point,
    // which makes Log return the whole text and its size the right offset.
    log_start_ = Log().size();
  }
  void TearDown() override {
    g_ScriptManager.GetProductKey().Close();
    reaper_.reset();
  }
  // Chooses between the test's Data.xml and the one installed with the program; SetUp calls it, so
  // an override takes effect before the script is loaded.
  virtual bool UseTestData() const { return true; }

  std::u16string Fixture(const char16_t* name) const {
    return g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\Data\\swlist\\" + name;
  }
  // Reads the file again on each call, so lines written a moment ago are seen. The offset counts
  // UTF-16 units of the converted text, not bytes of the file.
  std::u16string Log() const { return plat::FromUtf16LeBytes(plvtest::ReadHostFile(log_path_)).substr(log_start_); }
  // A substring search: prefixes and the rest of the line don't matter, but a short text could
  // match more than one line.
  bool Logged(std::u16string_view line) const { return Log().find(line) != std::u16string::npos; }
  // A path that has no place on the host gives an empty string rather than an error.
  static std::string Host(const std::u16string& windows_path) { return plat::sys::HostPath(windows_path).value_or(""); }

  // A printer in the process's list, selected.
  static void SelectPrinter(int io_type, const char16_t* device_id, const char16_t* ext_id = u"") {
    __DEVICE_INFO d;
    InitDeviceInfo(&d);
    d.nIOType = io_type;
    d.bFound = true;
    // A USB printer is described by its port, a network printer by its IP and MAC addresses; the
    // other fields keep their initial values.
    if (io_type == IO_TYPE_USB) {
      plat::CopyTruncate(d.szPort, 256, u"usb:1-1:1.0");
    } else {
      plat::CopyTruncate(d.szIPAddress, 256, u"127.0.0.12");
      plat::CopyTruncate(d.szMACAddress, 256, u"0011223344AA");
    }
    plat::CopyTruncate(d.szDeviceID, 2048, device_id);
    plat::CopyTruncate(d.szExtDeviceID, 2048, ext_id);
    // AddDevice fills in the index that the selection needs. A failed assertion leaves just this
    // helper, not the calling test.
    glGetIO().AddDevice(&d);
    ASSERT_GE(d.nIndex, 0);
    glGetIO().SetSelectPrinter(d.nIndex);
  }
  // The versions are chosen for the comparison with the list: 3.10 is newer than 3.9 number by
  // number, but would be older if compared as text. The driver's version is under the current
  // user, the hotfix's under the local machine.
  static void InstalledVersions() {
    ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_CURRENT_USER, u"Software\\T\\Driver", u"Version", u"3.10"), 0u);
    ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, u"Software\\T\\Hotfix", u"Version", u"1.0", true), 0u);
  }

  // The entries by web item type.
  static std::map<std::u16string, __SW_ITEM_INFO> ByType(const CItem& list) {
    // Keyed by type, so of several entries with one type the first is kept. It suits full.xml;
    // os.xml has two entries named Any and is checked with Types instead.
    std::map<std::u16string, __SW_ITEM_INFO> out;
    for (const auto& item : list.m_vecItems) out.emplace(std::u16string(plat::BufferView(item.szWebItemType, 256)), item);
    return out;
  }
  // Keeps the list's order and its duplicates, which makes it the helper for checking the sort and
  // the filter.
  static std::vector<std::string> Types(const CItem& list) {
    std::vector<std::string> out;
    for (const auto& item : list.m_vecItems) out.push_back(U8(item.szWebItemType, 256));
    return out;
  }

  plvtest::TempSysroot root_;
  std::optional<uitest::Reaper> reaper_;
  std::string log_path_;
  std::size_t log_start_ = 0;
};

// ---------------------------------------------------------------------------
// The entry record and the settings.

TEST(SoftwareItem, InitialValues) {
  __SW_ITEM_INFO item;
  // Filled with a nonzero pattern first, so a field that InitSWItemInfo forgot would not pass by
  // happening to be zero.
  std::memset(&item, 0x5A, sizeof item);
  InitSWItemInfo(&item);
  EXPECT_EQ(item.bValid, 1);
  EXPECT_EQ(item.nSoftwareType, SOFTWARE_TYPE_UNSET);
  EXPECT_EQ(item.nCategory, CATEGORY_NONE);
  EXPECT_EQ(item.nPriority, -1);
  EXPECT_EQ(item.nConnectionType, SW_CONNECTION_ALL);
  EXPECT_EQ(item.nInstallStatus, INSTALL_STATUS_NOT_INSTALLED);
  EXPECT_EQ(item.bSelected, 0);
  EXPECT_EQ(item.szDownloadedFile[0], 0);
  EXPECT_EQ(item.szDependency[0], 0);
}

TEST_F(SoftwareListTest, MissingSettingsTakeTheDownloadServerOfTheProgramSettings) {
  CItem list;
  // Init returns false here and in SettingsComeFromRdsUrl, yet the fields are filled in both
  // cases. The result therefore doesn't tell whether the settings can be used.
  EXPECT_FALSE(list.Init());
  EXPECT_EQ(U8(list.m_szQueryCommonSW, 1024), "https://127.0.0.4:8443/TS/GetDownloadList.aspx?CODE=PRINT_COMMON_SW");
  EXPECT_EQ(U8(list.m_szQuerySW, 1024), "https://127.0.0.4:8443/TS/GetDownloadList.aspx?Serial=%s&MDL=%s");
  EXPECT_EQ(U8(list.m_szQueryModels, 1024), "https://127.0.0.4:8443/TS/GetModelList.aspx");
  EXPECT_EQ(U8(list.m_szFileDownload, 4096),
            "https://127.0.0.4:8443/downloadfile/ContentsFile.aspx?CDSite=SVC&CttFileID=%s&CDCttType=%s&VPath=%s");
  // The test Data.xml gives no timeout, so this is the built-in value; the sample data gives 30.
  EXPECT_EQ(list.m_nTimeout, 16);
  EXPECT_EQ(U8(list.m_szTempDir, 1024), U8(plat::sys::TempDir()) + "\\WebInstallAgent");
}

// The same fixture on the installed Data.xml, which carries settings of its own.
class SampleDataTest : public SoftwareListTest {
  bool UseTestData() const override { return false; }
};

TEST_F(SampleDataTest, SettingsComeFromRdsUrl) {
  CItem list;
  EXPECT_FALSE(list.Init());
  EXPECT_EQ(U8(list.m_szQueryCommonSW, 1024), "https://127.0.0.4:8443/TS/GetDownloadList.aspx?CODE=PRINT_COMMON_SW");
  EXPECT_EQ(U8(list.m_szQuerySWMdl, 1024), "https://127.0.0.4:8443/TS/GetDownloadList.aspx?MODEL=%s");
  EXPECT_EQ(list.m_nTimeout, 30);
}

// ---------------------------------------------------------------------------
// Reading a list file.

TEST_F(SoftwareListTest, EntriesForThisWindowsOnly) {
  // The default machine: Windows 10, 64-bit.
  CItem list;
  EXPECT_TRUE(list.LoadSWListFile(Fixture(u"os.xml").c_str()));
  // The entries that don't fit or lack a field are left out one by one, each with its log line,
  // and reading goes on behind them: the last Any comes through.
  EXPECT_EQ(Types(list), (std::vector<std::string>{"Any", "Win64 10", "Any"}));
  EXPECT_TRUE(Logged(u"OS Version string is [10.0]"));
  EXPECT_TRUE(Logged(u"the OS[WIN32] is not Current Windows!!"));
  // The text contains 10.0, yet the entry is refused on a 10.0 machine: "6.1 ;10.0" is not taken
  // as a match for it.
  EXPECT_TRUE(Logged(u"[DRIVERS/DRIVER[3]] doesn't support this OS [5.1, 6.1 ;10.0]"));
  EXPECT_TRUE(Logged(u"Get OS type from [DRIVERS/DRIVER[4]] failed!!"));
  EXPECT_TRUE(Logged(u"Get OS Version from [DRIVERS/DRIVER[5]] failed!!"));
  EXPECT_TRUE(Logged(u"Get Type from [DRIVERS/DRIVER[6]] failed!!"));
  EXPECT_TRUE(Logged(u"Get Location from [DRIVERS/DRIVER[7]] failed!!"));
  for (const auto& item : list.m_vecItems) EXPECT_EQ(item.nSoftwareType, SOFTWARE_TYPE_DRIVER);
}

TEST_F(SoftwareListTest, EntriesForA32BitWindows7) {
  // Version 6.1 is Windows 7. The machine is changed before the list is read, because the filter
  // runs while loading.
  plat::sys::SetMachine("os", "major", "6");
  plat::sys::SetMachine("os", "minor", "1");
  plat::sys::SetMachine("os", "64bit", "false");
  // The process learns its WOW64 state once, at start.
  g_Wow64.IsWow64 = FALSE;
  CItem list;
  EXPECT_TRUE(list.LoadSWListFile(Fixture(u"os.xml").c_str()));
  // The two Any entries pass on both machines, while Win64 10 gives way to Win32 and Seven. App32
  // follows the drivers and is the one entry with the application type.
  EXPECT_EQ(Types(list), (std::vector<std::string>{"Any", "Win32", "Seven", "Any", "App32"}));
  EXPECT_EQ(list.m_vecItems.back().nSoftwareType, SOFTWARE_TYPE_APPLICATION);
  EXPECT_TRUE(Logged(u"the OS[WIN64] is not Current Windows!!"));
}

TEST_F(SoftwareListTest, PackageFilesAreCleanNamesInTheTemporaryFolder) {
  CItem list;
  ASSERT_TRUE(list.LoadSWListFile(Fixture(u"names.xml").c_str()));
  // The cases below are matched to the entries by position, so their number is settled before
  // indexing.
  ASSERT_EQ(list.m_vecItems.size(), 9u);
  // The separator is part of the prefix, so a neighbouring folder whose name merely starts the
  // same would not pass.
  const std::string folder = U8(list.m_szTempDir, 1024) + "\\";
  struct Case {
    const char* file;  // a regular expression after the folder
    bool valid;
  };
  // The rows follow the order of the entries in names.xml; an entry added or moved there needs the
  // same change here. The zipped package stays in the list, but is marked as not valid.
  const Case cases[] = {
      {"setup\\.exe", true},   {"File_\\d+\\.msi", true}, {"File_\\d+\\.exe", true},
      {"get", true},           {"evil\\.exe", true},      {"evil2\\.exe", true},
      {"File_\\d+\\.exe", true}, {"Drivers\\.ZIP", false}, {"File_\\d+\\.exe", true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const __SW_ITEM_INFO& item = list.m_vecItems[i];
    const std::string file = U8(item.szDownloadedFile, 1024);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It also guards the substr below.
    ASSERT_EQ(file.rfind(folder, 0), 0u) << file;
    // The expression must match everything after the folder, so a further folder or ".." in the
    // name would fail: "..\evil.exe" does not match "evil\.exe".
    EXPECT_TRUE(std::regex_match(file.substr(folder.size()), std::regex(cases[i].file))) << file;
    EXPECT_EQ(item.bValid, cases[i].valid ? 1 : 0) << file;
  }
  EXPECT_TRUE(Logged(u"https://h/pkg/Drivers.ZIP is zipped file"));
  EXPECT_EQ(U8(list.m_vecItems[0].szWebVersion, 256), "1.2.3");
  EXPECT_EQ(list.m_vecItems[0].nSize, 2048);
  // An entry without a version and a size is still accepted; the fields hold an empty text and 0.
  EXPECT_EQ(list.m_vecItems[1].szWebVersion[0], 0);
  EXPECT_EQ(list.m_vecItems[1].nSize, 0);
}

TEST_F(SoftwareListTest, FilesThatGiveNoEntries) {
  CItem list;
  struct Case {
    std::u16string file;
    const char16_t* line;
  };
  // An empty path and a missing file share one message. A file that can't be parsed and one that
  // parses but holds no items each have their own.
  for (const Case& c : {Case{u"", u"Invalid SW List XML fail!!!!"}, Case{Fixture(u"none.xml"), u"Invalid SW List XML fail!!!!"},
                        Case{Fixture(u"broken.xml"), u"Load XML fail!!!!"}, Case{Fixture(u"empty.xml"), u"Get Item List fail!!"}}) {
    EXPECT_FALSE(list.LoadSWListFile(c.file.c_str())) << U8(c.file);
    EXPECT_TRUE(Logged(c.line)) << U8(c.line);
  }
  // The second argument is the software type. A value outside the known ones is reported as such,
  // even with a null first argument.
  EXPECT_FALSE(list.LoadData(nullptr, 2));
  EXPECT_TRUE(Logged(u"Invalid software type: 2"));
}

TEST_F(SoftwareListTest, TheModelCodeGoesToTheSelectedPrinterOrTheEmptyRecord) {
  CItem list;
  ASSERT_TRUE(list.LoadSWListFile(Fixture(u"full.xml").c_str()));
  // With no printer selected, the code from the list goes to the default device record.
  EXPECT_EQ(U8(glGetIO().m_DefaultDevice.szModelCode, 256), "XY10");

  SelectPrinter(IO_TYPE_NETWORK, u"MFG:X;MDL:Y;");
  // The stored record is changed through ChangeDevice, and the recognisable old value shows that
  // the next load writes over it. The log line checked below still prints OLD, so it is written
  // before the change.
  glGetIO().ChangeDevice(glGetIO().GetSelectPrinter(),
                         [](__DEVICE_INFO& d) { plat::CopyTruncate(d.szModelCode, 256, u"OLD"); });
  ASSERT_TRUE(list.LoadSWListFile(Fixture(u"full.xml").c_str()));
  EXPECT_EQ(U8(glGetIO().GetSelectPrinter().szModelCode, 256), "XY10");
  EXPECT_TRUE(Logged(u"[LoadData]glGetIO().GetSelectPrinter().szModelCode : [OLD]"));
  // A list without a model code clears it.
  EXPECT_TRUE(list.LoadSWListFile(Fixture(u"os.xml").c_str()));
  // Loading a list always settles the model code: without one, XY10 from the previous list must
  // not remain.
  EXPECT_EQ(glGetIO().GetSelectPrinter().szModelCode[0], 0);
  EXPECT_TRUE(Logged(u"[LoadData]Fail to Get XML_STR_ELE_SALE_MODEL"));
}

// ---------------------------------------------------------------------------
// Mapping, installed versions, support and the order.

struct Expected {
  // The rows are written in this order, so {1, 0, 1, 0, 2} reads as valid, category 0, selected,
  // status 0, priority 2. The fields are plain ints so that the byte flags of an entry compare and
  // print as numbers.
  int valid, category, selected, status, priority;
};

// Checks just the types named in `want`; other entries in the list are ignored, which lets a test
// name the few it cares about. A missing type ends the helper before the iterator is used.
void ExpectEntries(const std::map<std::u16string, __SW_ITEM_INFO>& got,
                   const std::map<std::u16string, Expected>& want) {
  for (const auto& [type, e] : want) {
    auto it = got.find(type);
    ASSERT_NE(it, got.end()) << U8(type);
    const __SW_ITEM_INFO& item = it->second;
    EXPECT_EQ(item.bValid, e.valid) << U8(type);
    EXPECT_EQ(item.nCategory, e.category) << U8(type);
    EXPECT_EQ(item.bSelected, e.selected) << U8(type);
    EXPECT_EQ(item.nInstallStatus, e.status) << U8(type);
    EXPECT_EQ(item.nPriority, e.priority) << U8(type);
  }
}

TEST_F(SoftwareListTest, MappingWithoutASelectedPrinter) {
  // The registry has to be filled before MapWebItems, which compares the installed versions with
  // those of the list.
  InstalledVersions();
  CItem list;
  ASSERT_TRUE(list.LoadSWListFile(Fixture(u"full.xml").c_str()));
  list.MapWebItems();
  // Categories 0 and 1 are preselected unless a version is already installed, so USB Driver and
  // Net App are selected and Printer Driver is not. A type that the mapping doesn't know becomes
  // invalid, whereas a missing component or name leaves the entry valid with category 5. Priority
  // -1 is the initial value, kept where nothing sets one.
  ExpectEntries(ByType(list), {
                                  // Installed 3.10 is newer than the list's 3.9.
                                  {u"Printer Driver", {1, 0, 0, INSTALL_STATUS_HIGH, 1}},
                                  {u"USB Driver", {1, 0, 1, 0, 2}},
                                  {u"Net App", {1, 1, 1, 0, 3}},
                                  // Installed in the same version: still low, but unselected.
                                  {u"Hotfix", {1, 4, 0, INSTALL_STATUS_LOW, 9}},
                                  // Its dependency is in the list.
                                  {u"Extra", {1, 3, 0, 0, 4}},
                                  {u"PS Tool", {1, 2, 0, 0, -1}},
                                  {u"XPS Tool", {1, 2, 0, 0, -1}},
                                  {u"Ext Tool", {1, 2, 0, 0, -1}},
                                  {u"Unknown Type", {0, 5, 0, 0, -1}},
                                  {u"No Component", {1, 5, 0, 0, -1}},
                                  {u"No Name", {1, 5, 0, 0, -1}},
                              });
  const auto items = ByType(list);
  const __SW_ITEM_INFO& driver = items.at(u"Printer Driver");
  EXPECT_EQ(U8(driver.szItemName, 256), "Driver");
  EXPECT_EQ(U8(driver.szInstalledVersion, 256), "3.10");
  EXPECT_EQ(U8(driver.szDisplayName, 256), "Korvane Driver");
  EXPECT_EQ(U8(driver.szDescription, 1024), "The driver of Bundle");
  // The icon is expected as a full path under the program's folder, whatever folder this run was
  // installed to.
  EXPECT_EQ(U8(driver.szDisplayIcon, 1024), U8(g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR")) + "\\Data\\driver.ico");
  EXPECT_EQ(U8(driver.szParam, 1024), "/S /N=Bundle");
  EXPECT_EQ(driver.bIsPrinter, 1);
  EXPECT_EQ(driver.bDefaultPrinter, 1);
  EXPECT_EQ(U8(items.at(u"Hotfix").szInstalledVersion, 256), "1.0");
  EXPECT_EQ(U8(items.at(u"Hotfix").szDisplayName, 256), "Hotfix");  // no DISPLAY_NAME: the web item type
  // These are the keys to look up in the device ID, separated by commas. For Ext Tool, bUseExtend
  // sends the lookup to the extended ID instead.
  EXPECT_EQ(U8(items.at(u"PS Tool").szDeviceStringField, 256), "CMD,COMMAND");
  EXPECT_EQ(U8(items.at(u"Ext Tool").szDeviceStringField, 256), "FEAT");
  EXPECT_EQ(items.at(u"Ext Tool").bUseExtend, 1);
  EXPECT_EQ(items.at(u"USB Driver").nConnectionType, SW_CONNECTION_USB);
  // None of these failures stops the mapping: the entries checked above were still filled in.
  EXPECT_TRUE(Logged(u"Open Version registry key[Software\\T\\Missing] fail!!"));
  EXPECT_TRUE(Logged(u"Get Version value fail [Software\\T\\Driver,Ver]"));
  EXPECT_TRUE(Logged(u"Get Item path fail!!!! [COMPONENTS/Missing]"));
  EXPECT_TRUE(Logged(u"Get Item Name fail!!!! [WEB_FILE_MAPPING_TABLE/ITEM[10]]"));
  EXPECT_TRUE(Logged(u"Load Item (Printer Driver) Data from Script[WEB_FILE_MAPPING_TABLE/ITEM[1]]"));
  EXPECT_TRUE(Logged(u"High version installed"));

  list.SortItems();
  // Status counts before priority: Printer Driver has priority 1, but its installed version puts
  // it behind Net App with 3. Categories 4 and 5 come next, then 2 and 3, and the invalid entry is
  // last. CompareItem ranks PS Tool, XPS Tool and Ext Tool as equal, so their order here depends
  // on how SortItems treats equal entries.
  EXPECT_EQ(Types(list), (std::vector<std::string>{"USB Driver", "Net App", "Printer Driver", "No Component", "No Name",
                                                   "Hotfix", "PS Tool", "XPS Tool", "Ext Tool", "Extra",
                                                   "Unknown Type"}));
}

TEST_F(SoftwareListTest, AUsbPrinterDemotesNetworkEntriesAndDecidesSupport) {
  // The printer must be selected before MapWebItems, which takes the connection and the device IDs
  // from it.
  SelectPrinter(IO_TYPE_USB, u"MFG:X;CMD:PCL,PS;MDL:Y", u"FEAT:DUPLEX,FAX");
  CItem list;
  ASSERT_TRUE(list.LoadSWListFile(Fixture(u"full.xml").c_str()));
  list.MapWebItems();
  // Net App falls from category 1 to 3 and loses its selection, while USB Driver keeps both. The
  // command set is PCL,PS, so PS Tool stays valid and XPS Tool does not; FEAT in the extended ID
  // contains what Ext Tool needs.
  ExpectEntries(ByType(list), {
                                  {u"USB Driver", {1, 0, 1, 0, 2}},
                                  {u"Net App", {1, 3, 0, 0, 3}},
                                  {u"PS Tool", {1, 2, 0, 0, -1}},
                                  {u"XPS Tool", {0, 2, 0, 0, -1}},
                                  {u"Ext Tool", {1, 2, 0, 0, -1}},
                              });
  EXPECT_TRUE(Logged(u"This item [XPS] is not supported by the selected printer"));
  EXPECT_FALSE(Logged(u"This item [PS] is not"));
}

TEST_F(SoftwareListTest, ANetworkPrinterDemotesUsbEntriesAndDecidesSupport) {
  // No CMD key: entries that need a command set are not supported; the
  // extended ID lacks the feature.
  SelectPrinter(IO_TYPE_NETWORK, u"MFG:X;MDL:Y;COMMAND:XPS", u"FEAT:FAX");
  CItem list;
  ASSERT_TRUE(list.LoadSWListFile(Fixture(u"full.xml").c_str()));
  list.MapWebItems();
  // The mirror image of the USB case: USB Driver moves from category 0 to 2 and is unselected, Net
  // App keeps its place. XPS is named under COMMAND, so XPS Tool stays valid, while PS appears
  // nowhere in the device ID.
  ExpectEntries(ByType(list), {
                                  {u"USB Driver", {1, 2, 0, 0, 2}},
                                  {u"Net App", {1, 1, 1, 0, 3}},
                                  {u"PS Tool", {0, 2, 0, 0, -1}},
                                  {u"XPS Tool", {1, 2, 0, 0, -1}},
                                  {u"Ext Tool", {0, 2, 0, 0, -1}},
                              });
}

// Starts from the initial values and sets just the four fields that the ordering tests vary.
__SW_ITEM_INFO Entry(int valid, int category, int status, int priority) {
  __SW_ITEM_INFO item;
  InitSWItemInfo(&item);
  item.bValid = static_cast<BYTE>(valid);
  item.nCategory = category;
  item.nInstallStatus = status;
  item.nPriority = priority;
  return item;
}

TEST(SoftwareOrder, CompareItemIsAStrictWeakOrdering) {
  // Two validities, six categories, four statuses and three priorities give 2 * 6 * 4 * 3 = 144
  // entries, and so 144 cubed, nearly three million triples.
  std::vector<__SW_ITEM_INFO> all;
  for (int valid : {0, 1})
    for (int category = 0; category <= 5; ++category)
      for (int status = 0; status <= 3; ++status)
        for (int priority : {-1, 1, 2}) all.push_back(Entry(valid, category, status, priority));
  // Standard sorting requires a strict weak ordering; with a comparison that breaks it, the
  // behaviour is undefined and may go beyond a wrong order.
  auto less = &CItem::CompareItem;
  auto equiv = [&](const auto& a, const auto& b) { return !less(a, b) && !less(b, a); };
  // Violations are counted and checked once at the end, which keeps an expectation out of a loop
  // that runs millions of times.
  int irreflexive = 0, asymmetric = 0, transitive = 0, incomparable = 0;
  for (const auto& a : all) {
    irreflexive += less(a, a);
    for (const auto& b : all) {
      asymmetric += less(a, b) && less(b, a);
      for (const auto& c : all) {
        transitive += less(a, b) && less(b, c) && !less(a, c);
        // Being equal must carry over as well: if a ties with b and b with c, then a must tie with
        // c. Comparisons with tiers tend to break this rule first.
        incomparable += equiv(a, b) && equiv(b, c) && !equiv(a, c);
      }
    }
  }
  EXPECT_EQ(irreflexive, 0);
  EXPECT_EQ(asymmetric, 0);
  EXPECT_EQ(transitive, 0);
  EXPECT_EQ(incomparable, 0);
}

TEST(SoftwareOrder, PrecedenceOfTheRules) {
  struct Case {
    const char* name;
    __SW_ITEM_INFO a, b;  // a comes before b
  };
  // Each row makes the later fields favour b, or ties the earlier ones, so that a single rule
  // decides. Together they give the order of the keys: validity, tier, status, priority, category.
  // The tiers are categories 0 and 1, then 4 and 5, then 2 and 3. In LowerStatus, for example,
  // status 0 wins although its priority is 9 against 1.
  const Case cases[] = {
      {"ValidFirst", Entry(1, 5, 3, 9), Entry(0, 0, 0, -1)},
      {"RecommendedBeforeAdditionalWhateverTheStatus", Entry(1, 1, 3, 9), Entry(1, 2, 0, -1)},
      {"LowerStatus", Entry(1, 0, 0, 9), Entry(1, 1, 1, 1)},
      {"LowerPriority", Entry(1, 2, 1, 1), Entry(1, 3, 1, 2)},
      {"LowerCategory", Entry(1, 2, 1, 1), Entry(1, 3, 1, 1)},
      // A hotfix or an entry without category sits between the two tiers.
      {"RecommendedBeforeHotfix", Entry(1, 0, 3, 1), Entry(1, 4, 1, 1)},
      {"HotfixBeforeAdditional", Entry(1, 4, 1, 1), Entry(1, 2, 0, 1)},
      {"NoCategoryBeforeAdditional", Entry(1, 5, 3, 1), Entry(1, 3, 0, 1)},
  };
  for (const Case& c : cases) {
    // Both directions are checked, because a pair that compares as equal would pass the second
    // test alone.
    EXPECT_TRUE(CItem::CompareItem(c.a, c.b)) << c.name;
    EXPECT_FALSE(CItem::CompareItem(c.b, c.a)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The list and the packages from the download server.

class DownloadTest : public SoftwareListTest {
 protected:
  void SetUp() override {
    SoftwareListTest::SetUp();
    // The certificate authority is trusted before the first request. The server's options point to
    // it, so it is created before the server and, by the order of the members, destroyed after it.
    ca_.emplace(root_.scratch());
    plvpeer::TrustCa(*ca_);
    server_.emplace(plvpeer::Server::Options{.address = "127.0.0.4", .ca = &*ca_});
    server_->Start();
    // Init reads the settings of the script that the base SetUp loaded. It must run before the
    // timeout and the address are set, or it would overwrite them.
    list_.Init();
    list_.m_nTimeout = 5;
    plat::CopyTruncate(list_.m_szQueryCommonSW, 1024, plat::Utf8ToUtf16(Url(kListPath) + "?CODE=PRINT_COMMON_SW"));
  }
  void TearDown() override {
    // The server is stopped first, while the simulated machine and the settings are still there.
    server_.reset();
    SoftwareListTest::TearDown();
  }
  std::string Url(const std::string& path) const { return server_->Url(path); }
  // Serving the same path again replaces the earlier reply, which ListsThatLoadWithoutEntriesFail
  // relies on in its loop.
  void ServeList(const char* fixture) {
    server_->On("GET", kListPath,
                plvpeer::Reply::Xml(plvtest::ReadHostFile(std::string(PLV_SOURCE_DIR "/tests/fixtures/swlist/") + fixture)));
  }
  // An entry whose package is at `path` on the server.
  __SW_ITEM_INFO Package(const std::string& url, int size, const char16_t* file = u"pkg.exe") {
    __SW_ITEM_INFO item;
    InitSWItemInfo(&item);
    plat::CopyTruncate(item.szTargetURL, 1024, plat::Utf8ToUtf16(url));
    plat::CopyTruncate(item.szDownloadedFile, 1024, plat::BufferView(list_.m_szTempDir, 1024));
    // The package goes into the temporary folder of list_, and szDownloadedFile holds the full
    // Windows path, not just the name.
    const std::u16string path = std::u16string(plat::BufferView(list_.m_szTempDir, 1024)) + u"\\" + file;
    plat::CopyTruncate(item.szDownloadedFile, 1024, path);
    item.nSize = size;
    return item;
  }
  // Compares the path without the query, which the server keeps in a separate field.
  std::size_t Requests(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server_->Requests()) n += r.path == path;
    return n;
  }

  static constexpr const char* kListPath = "/TS/GetDownloadList.aspx";
  std::optional<plvpeer::TestCa> ca_;
  std::optional<plvpeer::Server> server_;
  // Destroyed before the base class's root_, so the folder that its destructor removes still has
  // its simulated machine.
  CItem list_;
};

TEST_F(DownloadTest, QueryDownloadsMapsAndSortsTheList) {
  ServeList("full.xml");
  Listener window;
  ASSERT_TRUE(list_.QuerySWList(window.hwnd()));
  EXPECT_EQ(list_.m_vecItems.size(), 11u);
  // Nothing installed: the recommended driver with the lowest priority leads.
  EXPECT_EQ(Types(list_).front(), "Printer Driver");
  EXPECT_EQ(Types(list_).back(), "Unknown Type");
  // The first message announces a total of 100, and the steps that follow add up to it: 10 + 50 +
  // 20 + 20.
  EXPECT_EQ(window.Progress(), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 100}, {1, 10}, {1, 50}, {1, 20}, {1, 20}}));
  ASSERT_EQ(server_->RequestCount(), 1u);
  EXPECT_EQ(server_->Requests()[0].query, "CODE=PRINT_COMMON_SW");
  EXPECT_TRUE(Logged(u"Query Command: [" + plat::Utf8ToUtf16(Url(kListPath)) + u"?CODE=PRINT_COMMON_SW], timeout = 5 sec"));
  EXPECT_TRUE(Logged(u"Sorting!!"));
  EXPECT_TRUE(Logged(u"End!!"));
  // The list file stays in the temporary folder.
  bool kept = false;
  // The digits in the name vary from run to run, so the folder is searched for the pattern.
  for (const auto& e : fs::directory_iterator(Host(plat::BufferView(list_.m_szTempDir, 1024).data())))
    kept |= std::regex_match(e.path().filename().string(), std::regex("swlist_\\d+_\\d+\\.xml"));
  EXPECT_TRUE(kept);
}

TEST_F(DownloadTest, AFailedListIsTriedTwice) {
  server_->On("GET", kListPath, plvpeer::Reply::Text(404, "no"));
  ASSERT_FALSE(list_.QuerySWList(0));
  // The first failure is followed by exactly one more attempt, even for a plain 404. The null
  // window means that there is nobody to tell about the progress.
  EXPECT_EQ(Requests(kListPath), 2u);
  EXPECT_TRUE(Logged(u"Query Software List fail!!!!"));
  EXPECT_TRUE(list_.m_vecItems.empty());
}

// A list that arrives intact but yields no entries counts as a failed query, so a caller can rely
// on entries after a true result.
TEST_F(DownloadTest, ListsThatLoadWithoutEntriesFail) {
  for (const char* fixture : {"broken.xml", "empty.xml"}) {
    ServeList(fixture);
    EXPECT_FALSE(list_.QuerySWList(0)) << fixture;
  }
  EXPECT_TRUE(Logged(u"Load XML fail!!!!"));
  EXPECT_TRUE(Logged(u"Get Item List fail!!"));
}

TEST_F(DownloadTest, AListOverPlainHttpIsRefusedBeforeAnythingIsSent) {
  // This server would deliver a perfectly good list, so the failure can come only from the scheme
  // of the address. The request count shows that the refusal happens before any request.
  plvpeer::Server plain({.address = "127.0.0.4"});
  plain.On("GET", kListPath, plvpeer::Reply::Xml(plvtest::ReadHostFile(PLV_SOURCE_DIR "/tests/fixtures/swlist/full.xml")));
  plain.Start();
  plat::CopyTruncate(list_.m_szQueryCommonSW, 1024, plat::Utf8ToUtf16(plain.Url(kListPath)));
  EXPECT_FALSE(list_.QuerySWList(0));
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_TRUE(Logged(u"Refused: not an HTTPS URL [" + plat::Utf8ToUtf16(plain.Url(kListPath)) + u"]"));
  EXPECT_TRUE(Logged(u"Query Software List fail!!!!"));
}

TEST_F(DownloadTest, APackageIsDownloadedWithItsProgress) {
  const std::string bytes = plvpeer::PatternBytes(300 * 1024);
  server_->On("GET", "/p/pkg.exe", plvpeer::Reply::Text(200, bytes, "application/octet-stream"));
  // The size is that of the served bytes, because a package whose size differs from the list's is
  // refused.
  __SW_ITEM_INFO item = Package(Url("/p/pkg.exe"), static_cast<int>(bytes.size()));
  Listener window;
  int stop = 0;
  ASSERT_TRUE(list_.DownloadItem(window.hwnd(), &item, &stop));
  EXPECT_EQ(item.bDownloaded, 1);
  EXPECT_EQ(plvtest::ReadHostFile(Host(std::u16string(plat::BufferView(item.szDownloadedFile, 1024)))), bytes);
  const auto progress = window.Progress();
  ASSERT_GE(progress.size(), 3u);
  // Amounts are in kilobytes: 300 * 1024 bytes are announced as 300 with code 0. Code 2 closes a
  // successful download, code 3 a failed one.
  EXPECT_EQ(progress.front(), (std::pair<WPARAM, LPARAM>{0, 300}));
  EXPECT_EQ(progress.back(), (std::pair<WPARAM, LPARAM>{2, 0}));
  // Code 1 carries the amounts written, which are added up because their number depends on how the
  // data arrives. The sum may be one short of the 300 announced.
  LPARAM written = 0;
  for (const auto& [code, amount] : progress) {
    if (code == 4) {
      EXPECT_EQ(amount, 300);
    }
    if (code == 1) written += amount;
  }
  EXPECT_GE(written, 299);
}

TEST_F(DownloadTest, PackagesThatFailLeaveNoFile) {
  const std::string bytes = plvpeer::PatternBytes(4096);
  plvpeer::Server plain({.address = "127.0.0.4"});
  plain.On("GET", "/p/pkg.exe", plvpeer::Reply::Text(200, bytes, "application/octet-stream"));
  plain.Start();
  server_->On("GET", "/p/pkg.exe", plvpeer::Reply::Text(200, bytes, "application/octet-stream"));
  // Four chunks of 1024 bytes with 200 ms between them keep the transfer from being over at once,
  // so the stop flag can take effect.
  server_->On("GET", "/p/slow.exe", [bytes](const plvpeer::Request&) {
    plvpeer::Reply r = plvpeer::Reply::Text(200, bytes, "application/octet-stream");
    r.chunk = 1024;
    r.chunk_delay_ms = 200;
    return r;
  });
  struct Case {
    const char* name;
    std::string url;
    int size;
    int stop;
  };
  // The served file has 4096 bytes, so a listed size of 4095 is wrong by one. In the Stopped row
  // the flag is already set when the download begins.
  const Case cases[] = {
      {"SizeDiffersFromTheList", Url("/p/pkg.exe"), 4095, 0},
      {"PlainHttp", plain.Url("/p/pkg.exe"), 0, 0},
      {"NotFound", Url("/p/none.exe"), 0, 0},
      {"Stopped", Url("/p/slow.exe"), 0, 1},
  };
  for (const Case& c : cases) {
    // A file from an earlier attempt is gone afterwards too.
    __SW_ITEM_INFO item = Package(c.url, c.size);
    const std::string host = Host(std::u16string(plat::BufferView(item.szDownloadedFile, 1024)));
    fs::create_directories(fs::path(host).parent_path());
    // The old file and the flag below are planted so that the checks show an active cleanup;
    // without them, a missing file and a 0 would prove nothing.
    plvtest::WriteHostFile(host, "old");
    item.bDownloaded = 1;
    // A new listener for each case, so that the last message belongs to this download.
    Listener window;
    int stop = c.stop;
    EXPECT_FALSE(list_.DownloadItem(window.hwnd(), &item, &stop)) << c.name;
    EXPECT_EQ(item.bDownloaded, 0) << c.name;
    EXPECT_FALSE(fs::exists(host)) << c.name;
    EXPECT_EQ(window.Progress().back(), (std::pair<WPARAM, LPARAM>{3, 0})) << c.name;
  }
  // Checked after all the cases: the refused plain address was not contacted by any of them.
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_TRUE(Logged(u"Refused: not an HTTPS URL [" + plat::Utf8ToUtf16(plain.Url("/p/pkg.exe")) + u"]"));
  EXPECT_TRUE(Logged(u"bytes, the list gives 4095"));
}

TEST_F(DownloadTest, ADownloadedPackageIsInstalledByRunningIt) {
  // The file arrives as any download does, without an execute bit.
  const std::string bytes = plvtest::StubProgramBytes();
  ASSERT_FALSE(bytes.empty());
  server_->On("GET", "/p/setup.exe", plvpeer::Reply::Text(200, bytes, "application/octet-stream"));
  __SW_ITEM_INFO item = Package(Url("/p/setup.exe"), static_cast<int>(bytes.size()), u"setup.exe");
  plat::CopyTruncate(item.szParam, 1024, u"/quiet exit=7");
  int stop = 0;
  ASSERT_TRUE(list_.DownloadItem(0, &item, &stop));
  const std::u16string file(plat::BufferView(item.szDownloadedFile, 1024));
  const std::string host = Host(file);
  // The file really lacks the execute bit before the installation, so InstallItem has to manage
  // without it being set by the download.
  EXPECT_EQ(fs::status(host).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The program ends with exit code 7 and the installation still counts as done: the result tells
  // that it ran, not that it succeeded.
  EXPECT_TRUE(list_.InstallItem(&item));
  const auto runs = plvtest::StubRuns(host);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{U8(file), "/quiet", "exit=7"}));
}

// The sample program's data against the sample download server's content.
class SampleDownloadTest : public DownloadTest {
 protected:
  bool UseTestData() const override { return false; }
  // The built content, served as the sample server does, its URLs pointing here.
  void ServeSample() {
    const std::string content = PLV_DOWNLOAD_CONTENT;
    std::string list = plvtest::ReadHostFile(content + "/GetDownloadList.xml");
    ASSERT_FALSE(list.empty());
    // The built list names the fixed address of the sample server; with the test server's base
    // address in its place, the packages are fetched from here.
    list = std::regex_replace(list, std::regex("https://127\\.0\\.0\\.4:8443"), Url(""));
    server_->On("GET", kListPath, plvpeer::Reply::Xml(list));
    for (const char* package : {"PLVDriverSetup.exe", "PLVAgentSetup.exe"}) {
      // The bytes are kept to compare sizes and downloaded files with them later.
      packages_[package] = plvtest::ReadHostFile(content + "/Files/" + package);
      server_->On("GET", std::string("/TS/Files/") + package,
                  plvpeer::Reply::Text(200, packages_[package], "application/octet-stream"));
    }
  }
  std::map<std::string, std::string> packages_;
};

TEST_F(SampleDownloadTest, TheSampleListIsReadAndItsPackagesInstalled) {
  ServeSample();
  // Selected before the query, since QuerySWList also maps the entries and the mapping consults
  // the selected printer.
  SelectPrinter(IO_TYPE_NETWORK, u"MFG:Korvane;MDL:GV-1;CMD:PCL;");
  ASSERT_TRUE(list_.QuerySWList(0));
  ASSERT_EQ(Types(list_), (std::vector<std::string>{"Printer Driver", "PLV Agent"}));
  std::string expected;
  for (auto& item : list_.m_vecItems) {
    // The last part of the address is the package's name and the key into packages_.
    const std::string file = fs::path(U8(item.szTargetURL, 1024)).filename().string();
    EXPECT_EQ(item.nSize, static_cast<int>(packages_[file].size())) << file;
    int stop = 0;
    ASSERT_TRUE(list_.DownloadItem(0, &item, &stop)) << file;
    EXPECT_EQ(plvtest::ReadHostFile(Host(std::u16string(plat::BufferView(item.szDownloadedFile, 1024)))),
              packages_[file]);
    // Replaces the parameters from the mapping, so that both installers run silently and log the
    // same known argument.
    plat::CopyTruncate(item.szParam, 1024, u"/S");
    EXPECT_TRUE(list_.InstallItem(&item)) << file;
    // Dropping the four characters of ".exe" gives the name the installer logs, for example
    // "PLVDriverSetup /S".
    expected += file.substr(0, file.size() - 4) + " /S\n";
  }
  // The whole log is compared, so each installer must have run once, and in the order of the list.
  EXPECT_EQ(plvtest::ReadHostFile(root_.path() + "/journal/installers.log"), expected);
}

TEST_F(DownloadTest, TheEndOfAnyInstanceRemovesTheSharedFolder) {
  ServeList("full.xml");
  std::string folder;
  {
    // This instance downloads nothing, yet its end removes the files list_ has just fetched,
    // because both use the same folder. Code that holds downloaded packages must not let another
    // CItem end before it has installed them.
    CItem other;
    folder = Host(std::u16string(plat::BufferView(other.m_szTempDir, 1024)));
    ASSERT_TRUE(list_.QuerySWList(0));
    ASSERT_TRUE(fs::exists(folder));
  }
  EXPECT_FALSE(fs::exists(folder));
}

// ---------------------------------------------------------------------------
// Running a package.

TEST_F(SoftwareListTest, InstallRunsThePackageWithItsParametersAndWaits) {
  CItem list;
  __SW_ITEM_INFO item;
  InitSWItemInfo(&item);
  // The blank in the name is deliberate: unquoted, the command line would be split after "Setup".
  // The log line below shows the quotes, and the stub receives the full path as its first
  // argument.
  const std::u16string file = std::u16string(plat::BufferView(list.m_szTempDir, 1024)) + u"\\Setup Package.exe";
  plat::CopyTruncate(item.szDownloadedFile, 1024, file);
  plat::CopyTruncate(item.szParam, 1024, u"/S exit=3");
  const std::string host = Host(file);
  plvtest::InstallStub(host);
  // The exit code does not matter.
  EXPECT_TRUE(list.InstallItem(&item));
  const auto runs = plvtest::StubRuns(host);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{U8(file), "/S", "exit=3"}));
  EXPECT_TRUE(Logged(u"[RunExecute] Command Line = [\"" + file + u"\" /S exit=3]"));

  // Two ways to have nothing to run: an empty file name and a path with no file behind it. Both
  // return false.
  __SW_ITEM_INFO none;
  InitSWItemInfo(&none);
  EXPECT_FALSE(list.InstallItem(&none));
  plat::CopyTruncate(none.szDownloadedFile, 1024, file + u".missing");
  EXPECT_FALSE(list.InstallItem(&none));
}

}  // namespace
