/*
 * Runs CPrintInst's printer deletion, hardware ID lookup and driver deletion against the platform
 * layer's spooler, then compares the answers with what is left in the spooler, on disk and in the
 * log. A test first fills the spooler through the fixture's helpers, and may choose an OS version,
 * a busy driver or a forced failure, before it calls CPrintInst. Deletions that wait between tries
 * need a live ClockPusher, whose thread moves the virtual clock. The log is shared by the whole
 * run, so log_start_ marks where a test, or a round of a loop, begins to look.
 */
#include "engine/install/removal/PrintInst.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/log/LogWriter.h"
#include "platform/base/clock.h"
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/sys/sys.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

namespace sp = plat::spooler;

// The process's one log, in a system root kept to the end of the run.
using plvtest::LogEnvironment;

// Runs the virtual clock forward while a test waits in the layer's Sleep.
class ClockPusher {
 public:
  // The virtual clock is switched on before the thread starts, so every Advance acts on it. Each
  // round adds 250 virtual milliseconds for about one real one, so a one-second wait is over after
  // four rounds.
  ClockPusher() {
    plat::clock::UseVirtual();
    t_ = std::thread([this] {
      while (!stop_) {
        plat::clock::Advance(250);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // The order matters: the thread has to be told to stop and be joined before the real clock
  // returns, or it could still call Advance. Destroying a thread that was not joined would end the
  // process.
  ~ClockPusher() {
    stop_ = true;
    t_.join();
    plat::clock::UseReal();
  }

 private:
  // Written by the test's thread and read by the pusher's, hence atomic. It is declared before t_,
  // so it is set up first.
  std::atomic<bool> stop_{false};
  std::thread t_;
};

class PrintInst : public testing::Test {
 protected:
  void SetUp() override { log_start_ = LogEnvironment::Read().size(); }

  // Every driver gets the same data file, so only the name separates "Other" from the product's
  // driver. An empty environment means the machine's current one.
  void AddDriver(std::u16string name, std::u16string env = u"") {
    sp::Driver d;
    d.name = name;
    d.environment = env;
    d.data_file = u"plvd1pp.dll";
    ASSERT_EQ(sp::AddDriver(d), 0u);
  }
  void AddPrinter(std::u16string name, std::u16string driver) {
    sp::Printer p;
    p.name = name;
    p.driver = driver;
    ASSERT_EQ(sp::AddPrinter(p), 0u);
  }
  void SetHardwareID(std::u16string printer, std::u16string id) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(printer.data(), &h, &defaults));
    // The size is in bytes and includes the terminator: 255 characters make (255 + 1) * 2 = 512.
    ASSERT_EQ(SetPrinterDataExW(h, u"PnPData", u"HardwareID", 1, reinterpret_cast<const BYTE*>(id.c_str()),
                                static_cast<DWORD>((id.size() + 1) * 2)),
              0u);
    ClosePrinter(h);
  }
  // Resolves the path without redirection, so the file lands in the native System32 even for the
  // 64-bit cases. The host path is returned for later existence checks.
  std::string Touch(std::u16string_view windows_path) {
    std::string host = *plat::sys::HostPathNoRedirect(windows_path);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    plvtest::WriteHostFile(host, "x");
    return host;
  }
  void UseOs(const char* major, const char* minor, const char* is64) {
    plat::sys::SetMachine("os", "major", major);
    plat::sys::SetMachine("os", "minor", minor);
    plat::sys::SetMachine("os", "64bit", is64);
    plat::sys::Reset();
  }
  std::vector<std::u16string> PrinterNames() {
    std::vector<std::u16string> out;
    for (const auto& p : sp::Printers()) out.push_back(p.name);
    return out;
  }

  std::u16string Log() const { return LogEnvironment::Read().substr(log_start_); }
  bool Logged(std::u16string_view text) const { return Log().find(text) != std::u16string::npos; }
  std::size_t Count(std::u16string_view text) const {
    std::size_t n = 0;
    const std::u16string log = Log();
    // The search resumes one character after each hit, on a single copy of the log, so lines
    // written meanwhile are not counted.
    for (std::size_t at = log.find(text); at != std::u16string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  plvtest::TempSysroot root_;
  uitest::Reaper reaper_{60};
  std::size_t log_start_ = 0;
};

// The driver is installed as "PELLAVO" and Attic names it "Pellavo", so both printers go only if
// case is ignored. The default is likewise set as "attic".
TEST_F(PrintInst, DeletesThePrintersOfTheProductsDriverOnly) {
  AddDriver(u"PELLAVO");
  AddDriver(u"Other");
  AddPrinter(u"Office", u"PELLAVO");
  AddPrinter(u"Attic", u"Pellavo");
  AddPrinter(u"Kept", u"Other");
  ASSERT_TRUE(SetDefaultPrinterW(u"attic"));

  CPrintInst inst;
  BOOL bDefaultDeleted = 0;
  EXPECT_TRUE(inst.DeleteAllPrinters(&bDefaultDeleted));
  EXPECT_EQ(bDefaultDeleted, 1);
  EXPECT_EQ(PrinterNames(), std::vector<std::u16string>{u"Kept"});
  EXPECT_TRUE(Logged(u"Office printer was deleted!"));
  EXPECT_TRUE(Logged(u"Attic printer was deleted!"));
}

// The 7 would show any write, even of 0. The second call passes null and finds none of the
// product's printers left, and still answers true.
TEST_F(PrintInst, TheDefaultFlagIsTouchedOnlyWhenTheDefaultWent) {
  AddDriver(u"Pellavo");
  AddDriver(u"Other");
  AddPrinter(u"Office", u"Pellavo");
  AddPrinter(u"Kept", u"Other");
  ASSERT_TRUE(SetDefaultPrinterW(u"Kept"));

  CPrintInst inst;
  BOOL bDefaultDeleted = 7;
  EXPECT_TRUE(inst.DeleteAllPrinters(&bDefaultDeleted));
  EXPECT_EQ(bDefaultDeleted, 7);
  EXPECT_TRUE(inst.DeleteAllPrinters(nullptr));
  EXPECT_EQ(PrinterNames(), std::vector<std::u16string>{u"Kept"});
}

TEST_F(PrintInst, AFailedDeletionIsLoggedAndTheOthersStillGo) {
  AddDriver(u"Pellavo");
  AddPrinter(u"A", u"Pellavo");
  AddPrinter(u"B", u"Pellavo");
  // Skips no calls and fails one, so A is refused and B goes through. DeleteAllPrinters answers
  // true all the same.
  plat::fail::Set("DeletePrinter", ERROR_ACCESS_DENIED, 0, 1);

  CPrintInst inst;
  EXPECT_TRUE(inst.DeleteAllPrinters(nullptr));
  EXPECT_EQ(PrinterNames(), std::vector<std::u16string>{u"A"});
  EXPECT_TRUE(Logged(u"Delete A printer"));
  EXPECT_TRUE(Logged(u"Access is denied."));
  EXPECT_TRUE(Logged(u"B printer was deleted!"));
}

TEST_F(PrintInst, RemovePrinterOfNoOrAnUnknownNameIsFalse) {
  CPrintInst inst;
  EXPECT_FALSE(inst.RemovePrinter(u""));
  EXPECT_FALSE(inst.RemovePrinter(nullptr));
  EXPECT_FALSE(inst.RemovePrinter(u"Nowhere"));
  // Checked after all three calls, so it proves only that at least one of them logged the line.
  EXPECT_TRUE(Logged(u"The printer name is invalid."));
}

TEST_F(PrintInst, OnOldSystemsThePlugAndPlayFileGoesWithThePrinter) {
  struct Case {
    const char* major;
    const char* minor;
    const char* is64;
    bool file_deleted;
  };
  // On 64-bit XP the file is in the native System32, reached with the redirection off.
  const Case cases[] = {
      {"5", "1", "false", true}, {"5", "2", "false", true}, {"5", "2", "true", true}, {"6", "1", "false", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.major) + "." + c.minor + " 64-bit " + c.is64);
    UseOs(c.major, c.minor, c.is64);
    AddDriver(u"Pellavo");
    AddPrinter(u"Old", u"Pellavo");
    SetHardwareID(u"Old", u"USBPRINT\\PellavoP1E4C1");
    const std::string file = Touch(*sp::DriverDirectory(u"") + u"\\PellavoP1E4C1");

    CPrintInst inst;
    EXPECT_TRUE(inst.DeleteAllPrinters(nullptr));
    EXPECT_TRUE(PrinterNames().empty());
    EXPECT_EQ(!std::filesystem::exists(file), c.file_deleted);
    // Clears the file that 6.1 leaves behind; in the other rounds it is already gone and remove
    // just returns false.
    std::filesystem::remove(file);
  }
}

// Joined to the driver folder, the rest of this ID would point two levels above it. The name is
// refused and logged, but the printer is still deleted. Version 5.1 is used because 6.1 does not
// delete the file at all.
TEST_F(PrintInst, APlugAndPlayFileNameNeverLeavesTheDriverFolder) {
  UseOs("5", "1", "false");
  AddDriver(u"Pellavo");
  AddPrinter(u"Old", u"Pellavo");
  SetHardwareID(u"Old", u"USBPRINT\\..\\..\\keep.dll");
  const std::string outside = Touch(*sp::DriverDirectory(u"") + u"\\..\\..\\keep.dll");

  CPrintInst inst;
  EXPECT_TRUE(inst.DeleteAllPrinters(nullptr));
  EXPECT_TRUE(PrinterNames().empty());
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(Logged(u"Invalid PnP file name : [USBPRINT\\..\\..\\keep.dll]"));
}

// Covers a printer without an ID, then a missing printer; neither may touch the buffer.
TEST_F(PrintInst, GetHardwareIDLeavesTheTextWhenThereIsNone) {
  AddDriver(u"Pellavo");
  AddPrinter(u"Old", u"Pellavo");
  CPrintInst inst;
  WCHAR id[256] = u"unchanged";
  inst.GetHardwareID(u"Old", id);
  EXPECT_EQ(std::u16string(id), u"unchanged");
  inst.GetHardwareID(u"Missing", id);
  EXPECT_EQ(std::u16string(id), u"unchanged");

  // 255 characters and the terminator fill the 256-element buffer exactly, so this catches a
  // cut-off by one.
  const std::u16string longest(255, u'h');
  SetHardwareID(u"Old", longest);
  inst.GetHardwareID(u"Old", id);
  EXPECT_EQ(std::u16string(id), longest);
}

TEST_F(PrintInst, DeleteDriverRemovesTheDriverOfEachEnvironment) {
  struct Case {
    const char* is64;
    std::vector<std::u16string> envs;  // installed
    bool x64_line;
    bool x86_line;
  };
  const Case cases[] = {
      {"true", {u"", sp::kEnvX86}, false, true},  // x64 is the current one, gone first
      {"true", {u""}, false, false},
      {"false", {u"", sp::kEnvX64}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.is64);
    // Moved in each round, since the x86 line logged by the first would otherwise break the
    // second, which expects none.
    log_start_ = LogEnvironment::Read().size();
    UseOs("10", "0", c.is64);
    for (const auto& env : c.envs) AddDriver(u"Pellavo", env);
    const std::string data = Touch(*sp::DriverDirectory(u"") + u"\\plvd1pp.dll");

    CPrintInst inst;
    EXPECT_TRUE(inst.DeleteDriver());
    EXPECT_TRUE(sp::Drivers().empty());
    EXPECT_TRUE(Logged(u"Pellavo driver was deleted"));
    EXPECT_EQ(Logged(u"DeletePrinterDriverEx([Windows x64]Pellavo) ==> uninstalled"), c.x64_line);
    // This line has two spaces before the arrow and the x64 one has a single space; the search is
    // literal, so both must stay as they are.
    EXPECT_EQ(Logged(u"DeletePrinterDriverEx([Windows NT x86]Pellavo)  ==> uninstalled"), c.x86_line);
    EXPECT_FALSE(std::filesystem::exists(data));
  }
}

TEST_F(PrintInst, ADriverThatIsNotInstalledCountsAsDeleted) {
  CPrintInst inst;
  EXPECT_TRUE(inst.DeleteDriver());
  EXPECT_FALSE(Logged(u"DeletePrinterDriverEx"));
  EXPECT_FALSE(Logged(u"driver was deleted"));
}

TEST_F(PrintInst, ADriverInUseIsRetriedEverySecond) {
  AddDriver(u"Pellavo");
  // Three calls answer "in use" and the fourth succeeds. That gives the log indexes 0 to 2 and
  // three waits of a second, at least 3000 virtual milliseconds.
  sp::SetDriverBusy(u"Pellavo", u"", 3);
  // Has to exist before start is read, so that both readings come from the virtual clock.
  ClockPusher clock;
  const std::uint64_t start = plat::clock::NowMs();
  CPrintInst inst;
  EXPECT_TRUE(inst.DeleteDriver());
  EXPECT_GE(plat::clock::NowMs() - start, 3000u);
  EXPECT_EQ(Count(u"The specified printer driver is currently in use."), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Logged(plat::Format(u"DeletePrinterDriverEx(Pellavo) [%d]", i)));
  EXPECT_FALSE(Logged(u"DeletePrinterDriverEx(Pellavo) [3]"));
  EXPECT_TRUE(Logged(u"Pellavo driver was deleted"));
  EXPECT_TRUE(sp::Drivers().empty());
}

TEST_F(PrintInst, TenInUseAnswersGiveUp) {
  AddDriver(u"Pellavo");
  AddDriver(u"Pellavo", sp::kEnvX86);
  // Eleven busy answers outlast the ten tries, logged as 0 to 9, so the deletion ends by giving up
  // and not by success.
  sp::SetDriverBusy(u"Pellavo", u"", 11);
  ClockPusher clock;
  CPrintInst inst;
  EXPECT_FALSE(inst.DeleteDriver());
  EXPECT_TRUE(Logged(u"DeletePrinterDriverEx(Pellavo) [9]"));
  EXPECT_FALSE(Logged(u"DeletePrinterDriverEx(Pellavo) [10]"));
  EXPECT_FALSE(Logged(u"driver was deleted"));
  // The other environments are left alone after a failure.
  EXPECT_EQ(sp::Drivers().size(), 2u);
}

TEST_F(PrintInst, AnotherErrorEndsTheDeletion) {
  struct Case {
    int busy;  // in-use answers before the other error
    const char16_t* line;
  };
  const Case cases[] = {{0, u"DeletePrinterDriverEx(Pellavo)"}, {1, u"DeletePrinterDriverEx(Pellavo) [0]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy);
    log_start_ = LogEnvironment::Read().size();
    AddDriver(u"Pellavo");
    sp::SetDriverBusy(u"Pellavo", u"", c.busy);
    // Lets the busy answers pass first and then fails one call. With busy at 1, the first call is
    // in use and the second is denied, which ends the deletion without more tries.
    plat::fail::Set("DeletePrinterDriverEx", ERROR_ACCESS_DENIED, c.busy, 1);
    ClockPusher clock;
    CPrintInst inst;
    EXPECT_FALSE(inst.DeleteDriver());
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(Logged(u"Access is denied."));
    // The first round's driver is still there when the second adds it again, so the count also
    // relies on re-adding making no second entry.
    EXPECT_EQ(sp::Drivers().size(), 1u);
    plat::fail::ClearAll();
  }
}

}  // namespace
