// "removehwwizarddialog": stand-ins for rundll32 processes of the simulated
// machine, started through the layer so the process list knows them, each
// with a captioned pop-up; the new-hardware wizard's is closed, the others stay.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/flow/RemoveWizardDlg.h"
#include "engine/host/wizard/Wizard.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/process/process_list.h"
#include "platform/sys/sys.h"
#include "platform/ui/ui.h"
#include "tests/engine/commands/commands_test_support.h"

namespace {

using namespace cmdtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr UINT kPing = WM_USER + 7;

// One stand-in started as "C:\Windows\System32\rundll32.exe <library> ..."; killed at the end.
class Rundll {
 public:
  Rundll(const std::string& record, const std::string& arguments) : record_(record) {
    std::u16string line = u"\"C:\\Windows\\System32\\rundll32.exe\" " + plat::Utf8ToUtf16(arguments) +
                          u" --record \"" + plat::Utf8ToUtf16(record) + u"\"";
    // CreateProcessW may write into its command line, so it gets a writable copy with a
    // terminating null.
    std::vector<WCHAR> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
  }
  ~Rundll() {
    if (!started_) return;
    TerminateProcess(pi_.hProcess, 9);
    WaitForSingleObject(pi_.hProcess, 10000);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  DWORD pid() const { return pi_.dwProcessId; }
  // Reads the file afresh on each call, as the process keeps adding to it; a file not yet created
  // gives an empty list.
  std::vector<std::string> Lines() const {
    std::ifstream f(record_);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  // Polls every 5 ms for up to 10 seconds and compares only the start of a line, so "ready " also
  // finds a line that carries a window number.
  bool WaitFor(const std::string& prefix) const {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      for (const auto& l : Lines())
        if (l.rfind(prefix, 0) == 0) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // The window handle follows the word: "ready 42" gives 42. A timeout gives 0, which the tests
  // treat as not started.
  HWND WaitReady() const {
    if (!WaitFor("ready ")) return 0;
    for (const auto& l : Lines())
      if (l.rfind("ready ", 0) == 0) return static_cast<HWND>(std::stoul(l.substr(6)));
    return 0;
  }
  // Everything posted before this is handled once the ping is recorded.
  bool Ping(HWND h) const { return PostMessage(h, kPing, 0, 0) && WaitFor("ping"); }
  // Looks at the record as it is now without waiting. A negative answer means something only after
  // a successful Ping, since an earlier close message would then have been handled.
  bool Closed() const {
    for (const auto& l : Lines())
      if (l == "close") return true;
    return false;
  }
  bool started() const { return started_ != FALSE; }

 private:
  std::string record_;
  PROCESS_INFORMATION pi_{};
  BOOL started_ = FALSE;
};

class RemoveWizard : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    for (const char* folder : {"System32", "SysWOW64"}) {
      const fs::path dir = fs::path(root_.path()) / "drive_c/Windows" / folder;
      fs::create_directories(dir);
      fs::copy_file(PLV_NEWDEV_STANDIN, dir / "rundll32", fs::copy_options::overwrite_existing);
    }
  }
  // The tests hide these libraries and functions for the whole process; later tests need them
  // back.
  void TearDown() override {
    plat::module::SetBuiltinModuleMissing(u"PSAPI.DLL", false);
    plat::module::SetBuiltinModuleMissing(u"VDMDBG.DLL", false);
    plat::module::SetBuiltinMissing(u"PSAPI.DLL", "EnumProcessModules", false);
    CommandTest::TearDown();
  }
  std::string Record(const char* name) const { return root_.scratch() + "/" + name + ".record"; }
};

TEST_F(RemoveWizard, TheNewHardwareWizardIsClosedAndOtherPopUpsStayOpen) {
  uitest::Reaper reaper(60);
  // Only this one combines the newdev library with an ordinary pop-up. The second names another
  // library, and the third names NEWDEV.DLL but shows a tool window.
  Rundll wizard(Record("wizard"), "newdev.dll,DevInstall 0x1 --module comctl32.dll");
  Rundll printui(Record("printui"), "printui.dll,PrintUIEntry /il --module comctl32.dll --title \"Add Printer\"");
  Rundll tool(Record("tool"), "NEWDEV.DLL,ClientSideInstall --tool");
  ASSERT_TRUE(wizard.started() && printui.started() && tool.started());
  const HWND hWizard = wizard.WaitReady(), hPrintui = printui.WaitReady(), hTool = tool.WaitReady();
  ASSERT_TRUE(hWizard && hPrintui && hTool);

  // The management query sees the stand-ins with their command lines.
  CRemoveWizardDlg closer;
  // Called without a buffer it returns the number of processes, called with one it fills the
  // records. The size of the vector relies on that first answer.
  ASSERT_EQ(closer.MyGetProcessInfo(nullptr, 0), 3);
  std::vector<__WIZARD_PROCESS_INFO> records(3);
  ASSERT_EQ(closer.MyGetProcessInfo(records.data(), 3), 3);
  EXPECT_EQ(std::u16string(records[0].szProcessName), u"rundll32.exe");
  EXPECT_TRUE(closer.IsNewDevProcess(hWizard, records.data(), 3));
  EXPECT_FALSE(closer.IsNewDevProcess(hPrintui, records.data(), 3));
  // With no records to search, even the real wizard is not recognised.
  EXPECT_FALSE(closer.IsNewDevProcess(hWizard, records.data(), 0));

  EXPECT_EQ(Run({u"removehwwizarddialog"}), 0u);
  EXPECT_TRUE(wizard.WaitFor("close"));
  // A tool window and the pop-up of another library are left alone.
  EXPECT_TRUE(printui.Ping(hPrintui));
  EXPECT_TRUE(tool.Ping(hTool));
  EXPECT_FALSE(printui.Closed());
  EXPECT_FALSE(tool.Closed());
}

TEST_F(RemoveWizard, TheProcessFileOfAWindowComesFromTheProcessStatusLibrary) {
  uitest::Reaper reaper(60);
  Rundll printui(Record("printui"), "printui.dll,PrintUIEntry --module comctl32.dll");
  const HWND h = printui.WaitReady();
  ASSERT_TRUE(h);
  CRemoveWizardDlg closer;
  WCHAR file[260] = {};
  EXPECT_EQ(closer.GetWindowFileName(h, file), 0u);
  EXPECT_EQ(std::u16string(file), u"C:\\Windows\\System32\\rundll32.exe");
  WCHAR module[260] = {};
  GetWindowModuleFileNameW(h, module, 260);
  // The window's module is comctl32.dll while its process file is rundll32.exe, so the two
  // look-ups answer different questions.
  EXPECT_NE(plat::ToUpper(module).find(u"COMCTL32.DLL"), std::u16string::npos);

  EXPECT_EQ(closer.GetWindowFileName(0, file), 6u);
  EXPECT_TRUE(Logged(u"E [CRemoveWizardDlg::GetWindowFileName] hWnd handle to the window is NULL."));
  // The switches add up: without EnumProcessModules the call gives 1, and with VDMDBG.DLL missing
  // as well it gives 6.
  plat::module::SetBuiltinMissing(u"PSAPI.DLL", "EnumProcessModules", true);
  EXPECT_EQ(closer.GetWindowFileName(h, file), 1u);
  plat::module::SetBuiltinModuleMissing(u"VDMDBG.DLL", true);
  EXPECT_EQ(closer.GetWindowFileName(h, file), 6u);
  // A window whose process is gone has no file.
  EXPECT_EQ(closer.GetWindowFileName(0x7FFFFFF0u, file), 6u);
}

}  // namespace

// The wizard's new-hardware thread closes the system's wizard before Windows 7
// only; later systems show none, and the thread ends at once.
TEST_F(RemoveWizard, TheNewHardwareThreadClosesTheWizardBeforeWindows7Only) {
  uitest::Reaper reaper(60);
  plat::sys::SetMachine("os", "minor", "1");  // 6.1 is Windows 7, 5.1 Windows XP
  for (const char* major : {"6", "5"}) {
    SCOPED_TRACE(major);
    plat::sys::SetMachine("os", "major", major);
    Rundll wizard(Record(major), "newdev.dll,DevInstall 0x1 --module comctl32.dll");
    ASSERT_TRUE(wizard.started());
    const HWND hWizard = wizard.WaitReady();
    ASSERT_TRUE(hWizard);
    EXPECT_EQ(CWizard::ProcCloseNewHardwareWizard(), 0u);
    // Compares the text; comparing the two character pointers directly would compare addresses.
    if (major == std::string("6")) {
      EXPECT_TRUE(wizard.Ping(hWizard));
      EXPECT_FALSE(wizard.Closed()) << "Windows 7 shows no wizard to close";
    } else {
      EXPECT_TRUE(wizard.WaitFor("close")) << "Windows XP's wizard is closed";
    }
  }
}
