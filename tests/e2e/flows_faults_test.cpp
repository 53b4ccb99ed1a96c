// Whole runs that meet a fault on the way: a peer that stops in the middle of
// the flow, the wizard killed during the installation and started again, and
// what the driver's setup leaves in the spooler.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/devices/spooler.h"
#include "tests/e2e/flows_support.h"

namespace {

using plvpeer::CloudPeer;
namespace sp = plat::spooler;

// The path as the download peer sees it. Stalling, counting and restoring the package all use it,
// so the three always concern the same request.
constexpr const char* kDriverPackage = "/TS/Files/PLVDriverSetup.exe";

// Helpers that judge a run from outside the wizard: the spooler, the installers' journal, the
// registry and the logs. They hold no state of their own, so each call reads what is there at that
// moment and can be polled from WaitFor.
class FaultRun : public e2e::FlowRun {
 protected:
  // "<printer> on <driver>" for each printer of the spooler.
  static std::vector<std::string> SpoolerPrinters() {
    std::vector<std::string> out;
    for (const sp::Printer& p : sp::Printers()) out.push_back(plat::Utf16ToUtf8(p.name + u" on " + p.driver));
    return out;
  }
  // The tests compare this text as a whole, so a setup that ran twice, or with other arguments,
  // shows up as well as one that did not run.
  std::string Installers() const { return plvtest::ReadHostFile(root_.path() + "/journal/installers.log"); }
  std::string Text(const std::string& path) const {
    const std::string line = Find(path);
    // The leading space keeps the match to an attribute named exactly text. The searched string is
    // 7 characters long: in X text="Hi" it is found at 1, the value starts at 8, the closing quote
    // is at 10, and 10 - 1 - 7 gives the length 2.
    const auto at = line.find(" text=\"");
    if (at == std::string::npos) return {};
    return line.substr(at + 7, line.find('"', at + 7) - at - 7);
  }
  // A value of the product key's installing state, as plvreg prints it ("" when missing).
  std::string Installing(const std::string& key, const std::string& value) const {
    const std::string k = "'HKLM\\Software\\Korvane\\Pellavo Setup\\KXInst_Installing\\" + key + "' /reg:32";
    const e2e::Reply r = Reg("query " + k + " /v " + value);
    if (r.code != 0) return {};
    // The first match counts, so a value's name must not occur earlier in the output, for instance
    // in a key path.
    const auto at = r.out.find(value);
    if (at == std::string::npos) return {};
    std::istringstream fields(r.out.substr(at + value.size()));
    std::string type, data, rest;
    fields >> type;
    // With "REG_SZ    EN" after the name, the extraction above takes REG_SZ and getline leaves "
    // EN", which is trimmed to "EN". Reading the whole rest of the line, not one word, keeps data
    // that has spaces inside.
    std::getline(fields, data);
    const auto first = data.find_first_not_of(" \t");
    const auto last = data.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : data.substr(first, last - first + 1);
  }
  // Every log the program's runs wrote, one after the other.
  std::string AllLogs() const {
    std::string all;
    const auto dir = plat::sys::HostPath(plat::sys::TempDir());
    if (!dir || !std::filesystem::exists(*dir)) return all;
    // directory_iterator gives no fixed order, so the joined text is fit for searching but not for
    // checks on what came first.
    for (const auto& f : std::filesystem::directory_iterator(*dir))
      if (f.path().extension() == ".log") all += Log(f.path().filename().string());
    return all;
  }
  // The driver package held after a third of it, until the peer is stopped.
  void StallDriverDownload() {
    const std::string bytes = plvtest::ReadHostFile(std::string(PLV_DOWNLOAD_DIR) + "/Files/PLVDriverSetup.exe");
    ASSERT_FALSE(bytes.empty());
    plvpeer::Reply stalled = plvpeer::Reply::Text(200, bytes, "application/octet-stream");
    // Only the count of bytes sent is cut. The body stays whole, so the client has begun a real
    // download when it is left waiting.
    stalled.stall_after = bytes.size() / 3;
    world_.download().server().On("GET", kDriverPackage, stalled);
  }
  // Counts exact path matches among the requests the server has recorded. A result above zero is
  // the tests' sign that the wizard has reached the download.
  std::size_t DownloadRequests(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : world_.download().server().Requests())
      if (r.path == path) ++n;
    return n;
  }
};

// Adds nothing to FaultRun but a name. FlowCoverage picks its runs with the filter *Flow.*, so a
// fixture whose name does not end in Flow would drop out of its count.
class InstallSpoolerFlow : public FaultRun {};

TEST_F(InstallSpoolerFlow, TheDriverSetupLeavesOnePrinterThatTheProgramThenConfigures) {
  // An empty spooler at the start proves that the printer found later comes from this run.
  ASSERT_TRUE(SpoolerPrinters().empty());
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Walk(pid, InstallActions("PLV-G200"));
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "FINISH") << log;
  EXPECT_EQ(Installers(), "PLVDriverSetup /S\n");
  EXPECT_EQ(SpoolerPrinters(), std::vector<std::string>{"Pellavo on Pellavo"});
  std::vector<std::string> drivers;
  for (const sp::Driver& d : sp::Drivers()) drivers.push_back(plat::Utf16ToUtf8(d.name));
  EXPECT_EQ(drivers, std::vector<std::string>{"Pellavo"});
  // The duplex option reaches the new printer on all three levels.
  EXPECT_EQ(Count(log, "Open Printer fail!! (Pellavo)"), 0) << log;
  // Each level must be logged exactly once: a missing line means a level was skipped, a second one
  // that it was changed twice.
  for (const char* level : {"<Level 2>", "<Level 8>", "<Level 9>"})
    EXPECT_EQ(Count(log, std::string(" ") + level + " [Pellavo] printer's Duplex value is changed from (1) to (2)"), 1)
        << level << "\n" << log;
  // The log only says what the program meant to do, so the settings are read back from the spooler
  // too. DMDUP_VERTICAL is the 2 of the log lines above.
  for (DWORD level : {2u, 8u, 9u}) {
    const std::optional<DEVMODEW> mode = sp::DeviceMode(u"Pellavo", level);
    ASSERT_TRUE(mode) << level;
    EXPECT_EQ(mode->dmDuplex, DMDUP_VERTICAL) << level;
  }
  ExpectNoSecretInLog(log);
}

// A peer stopped in the middle of the flow: the page says so, the user can
// still leave, and the program ends cleanly.
class PeerStoppedFlow : public FaultRun {
 protected:
  void TearDown() override {
    // The thread works on the fixture's peers, so it must end before the base class tears down.
    // Destroying a std::thread that is still joinable would also end the whole test process.
    if (stopper_.joinable()) stopper_.join();
    FaultRun::TearDown();
  }
  // Stops a peer from a thread of its own once `arrived` holds.
  void StopWhen(std::function<bool()> arrived, std::function<void()> stop) {
    // Use this once per test: assigning to a std::thread that is still joinable calls
    // std::terminate. Both functions are copied into the thread, so they may outlive the caller's
    // temporaries.
    stopper_ = std::thread([arrived, stop] {
      // 6000 rounds of 5 ms bound the wait to roughly 30 seconds. The peer is then stopped even if
      // the condition never held, so the join in TearDown cannot wait on it for ever.
      for (int i = 0; i < 6000 && !arrived(); ++i) usleep(5000);
      stop();
    });
  }
  void LeaveWithCancel() {
    // The answer is handed over before the click, so it is ready when the question comes up.
    Auto("answer ok Do you want to stop the setup?");
    Click("NAVI_MAIN/CANCEL_BTN");
  }
  std::thread stopper_;
  // Raised in the peer's request handler and read in the test body, which may be on different
  // threads, hence atomic.
  std::atomic<int> binds_{0};
};

TEST_F(PeerStoppedFlow, TheCloudStoppedWhileTheActivationBindsShowsRetryAndCancelEndsTheRun) {
  // The printer check asks first and, as the world does for a printer not yet
  // enabled, is refused; the activation's binding is held until the cloud stops.
  world_.cloud().Set(CloudPeer::Route::Bind, [this](const plvpeer::Request&) {
    // Call 1 gets the refusal and every later call stalls. Without the refusal the printer check
    // itself would hang, and the run would not get as far as ACTIVATE.
    return ++binds_ == 1 ? CloudPeer::F(4004, "printer not activated") : CloudPeer::Stall();
  });
  // Two recorded requests mean the check has passed and the activation's binding is under way.
  // Stopping at the first would break the check instead.
  StopWhen([this] { return world_.cloud().Requests(CloudPeer::Route::Bind).size() >= 2; },
           [this] { world_.cloud().Stop(); });
  Actions actions = InstallActions("PLV-G200");
  bool failed_shown = false;
  // An ASSERT in this lambda leaves only the lambda, not the test. That is why failed_shown is set
  // on the way and checked after the walk.
  actions["ACTIVATE"] = [&] {
    ASSERT_TRUE(WaitFor([this] { return Log().find("Fail to binding phone !!!") != std::string::npos; })) << Log();
    ASSERT_TRUE(WaitFor([this] { return Front().find(" ACTIVATE") != std::string::npos && Visible("ACTIVATE/BTN_RETRY"); }))
        << Front();
    failed_shown = true;
    EXPECT_TRUE(Visible("ACTIVATE/STATIC_ERROR_DESC")) << "the page's error text";
    EXPECT_TRUE(Enabled("ACTIVATE/BTN_RETRY"));
    EXPECT_TRUE(Enabled("NAVI_MAIN/CANCEL_BTN"));
    EXPECT_TRUE(Enabled("NAVI_MAIN/BACK_BTN"));
    EXPECT_FALSE(Visible("NAVI_MAIN/NEXT_BTN") && Enabled("NAVI_MAIN/NEXT_BTN")) << "no way on without the binding";
    // Retry against the stopped cloud fails the same way and leaves the page usable.
    Click("ACTIVATE/BTN_RETRY");
    // The log keeps growing, so the first failure is still in it; a count of 2 shows that the
    // retry has failed as well.
    ASSERT_TRUE(WaitFor([this] { return Count(Log(), "Fail to binding phone !!!") == 2; })) << Log();
    ASSERT_TRUE(WaitFor([this] { return Visible("ACTIVATE/BTN_RETRY") && Enabled("NAVI_MAIN/CANCEL_BTN"); }));
    LeaveWithCancel();
  };
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Walk(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_TRUE(failed_shown) << log;
  EXPECT_EQ(Count(log, "The <SELECT_PRINTER> dialog result is [202]"), 1) << "the check was answered" << log;
  EXPECT_GE(binds_.load(), 2) << "the activation's binding reached the cloud";
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "FINISH"), 0) << log;
  // One visit although the binding was tried twice: Retry works on the page and does not enter it
  // again.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "ACTIVATE"), 1) << log;
  // The installation before it stays: the driver's printer is there.
  EXPECT_EQ(SpoolerPrinters(), std::vector<std::string>{"Pellavo on Pellavo"});
  ExpectNoSecretInLog(log);
}

TEST_F(PeerStoppedFlow, TheCloudGoneWhenThePinIsAskedForSaysSoAndThePageStaysUsable) {
  Actions actions = InstallActions("PLV-G200");
  bool failed_shown = false;
  actions["VERIFY_PHONE"] = [&] {
    // The cloud goes away while the user is on the page.
    world_.cloud().Stop();
    TypeInto("VERIFY_PHONE/EDIT_PHONE_NUMBER", kPhone);
    Click("VERIFY_PHONE/BTN_REQEUST");
    // The box has to be up before it is answered, because the page cannot be used again until it
    // is closed.
    ASSERT_TRUE(WaitFor([this] {
      return Plvauto("boxes").out.find("The Pellavo service cannot be reached.") != std::string::npos;
    })) << Log();
    Auto("answer ok");
    ASSERT_TRUE(WaitFor([this] { return Enabled("VERIFY_PHONE/BTN_REQEUST"); })) << "the user can ask again";
    failed_shown = true;
    EXPECT_FALSE(Enabled("VERIFY_PHONE/EDIT_PIN_NUMBER")) << "no PIN was sent";
    EXPECT_TRUE(Enabled("NAVI_MAIN/CANCEL_BTN"));
    LeaveWithCancel();
  };
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Walk(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_TRUE(failed_shown) << log;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "VERIFY_PHONE") << log;
  // The phone page comes before INSTALLING, so leaving here must leave no trace of a setup or a
  // printer.
  EXPECT_EQ(Installers(), "");
  EXPECT_TRUE(SpoolerPrinters().empty());
  ExpectNoSecretInLog(log);
}

TEST_F(PeerStoppedFlow, TheDownloadServerStoppedDuringTheInstallationTellsAndCancelEndsTheRun) {
  StallDriverDownload();
  // The stall keeps the package incomplete until the server stops, however fast the machine is, so
  // the fault falls inside the download and not after it.
  StopWhen([this] { return DownloadRequests(kDriverPackage) > 0; }, [this] { world_.download().Stop(); });
  Actions actions = InstallActions("PLV-G200");
  bool failed_shown = false;
  actions["INSTALLING"] = [&] {
    ASSERT_TRUE(WaitFor([this] {
      return Plvauto("boxes").out.find("The software could not be downloaded.") != std::string::npos;
    })) << Log();
    Auto("answer ok");
    // The page's status text changes only some time after the box is answered, so it is polled and
    // not read once.
    ASSERT_TRUE(WaitFor([this] { return Text("INSTALLING/INSTALL_STATUS") == "The software could not be installed."; }))
        << Find("INSTALLING/INSTALL_STATUS") << Log();
    ASSERT_TRUE(WaitFor([this] { return Enabled("NAVI_MAIN/CANCEL_BTN"); }));
    failed_shown = true;
    LeaveWithCancel();
  };
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Walk(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_TRUE(failed_shown) << log;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "INSTALLING") << log;
  EXPECT_EQ(Installers(), "") << "nothing half-downloaded ran";
  EXPECT_TRUE(SpoolerPrinters().empty());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "ACTIVATE"), 0) << "no activation without the software";
  ExpectNoSecretInLog(log);
}

// The wizard killed during the installation and started again.
struct KillPoint {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  bool stall_download;          // killed while the driver package downloads
  const char* installers_after; // the setups run over both runs
};
// GoogleTest finds this by argument-dependent lookup and prints the name in its messages;
// otherwise it would dump the bytes of the struct.
inline void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }

class KilledInstallFlow : public FaultRun, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledInstallFlow, TheSecondRunFinishesWithOnePrinterAndItsOwnInstallingState) {
  const KillPoint& k = GetParam();
  // Kept so that the full package can be put back for the second run after the stalled reply has
  // replaced it.
  const std::string driver = plvtest::ReadHostFile(std::string(PLV_DOWNLOAD_DIR) + "/Files/PLVDriverSetup.exe");
  if (k.stall_download) StallDriverDownload();
  Actions first = InstallActions("PLV-G200");
  pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  first["INSTALLING"] = [&] {
    if (k.stall_download)
      ASSERT_TRUE(WaitFor([this] { return DownloadRequests(kDriverPackage) > 0; }));
    else
      ASSERT_TRUE(WaitFor([this] { return !Installers().empty(); }));
    // SIGKILL cannot be caught, so the wizard gets no chance to remove its installing state, which
    // the checks below rely on.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Reaping matters for the kill(pid, 0) check after the walk: a child not yet waited for still
    // exists as a zombie, and that call would succeed.
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    Forget(pid);
  };
  Walk(pid, first);
  // Signal 0 sends nothing and only asks whether the process exists. This also catches an
  // INSTALLING action that was never run or gave up early.
  ASSERT_EQ(kill(pid, 0), -1) << "the first run was killed";
  const std::string lang_first = Installing("Setup\\Language", "Lang_Abbr");
  ASSERT_EQ(lang_first, "EN") << "the killed run left its installing state";
  if (k.stall_download) world_.download().AddFile(kDriverPackage, driver);

  // The second run is started in another language, so its installing values differ from the first's.
  plat::sys::SetMachine("language", "user_preferred", "ko-KR");
  plat::sys::SetMachine("language", "user_default_ui", "ko-KR");
  Actions second = InstallActions("PLV-G200");
  std::map<std::string, std::string> state;
  // Read while the last page is open, because a clean end removes the key and there would be
  // nothing left to compare. An EN among these values would be a leftover of the killed run.
  second["FINISH"] = [&] {
    for (const char* value : {"Lang_Abbr", "Lang_Code", "Lang_Dir", "Org_Lang_Abbr"})
      state[value] = Installing("Setup\\Language", value);
    state["InstallStatus"] = Installing("Components\\PLVDriver", "InstallStatus");
  };
  pid = Start({}, "auto2.sock");
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Walk(pid, second);
  EXPECT_EQ(WaitExit(pid), 0);
  // The second run goes through every page from WELCOME on; it does not resume at the page where
  // the first was killed.
  EXPECT_EQ(seen, (std::vector<std::string>{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT",
                                            "CONNECTION", "SEARCHING", "SELECT_PRINTER", "INSTALLING", "ACTIVATE",
                                            "TEST_PAGE", "FINISH"}))
      << Log();
  EXPECT_EQ(state, (std::map<std::string, std::string>{{"Lang_Abbr", "KO"},
                                                      {"Lang_Code", "0x12"},
                                                      {"Lang_Dir", "KOREAN"},
                                                      {"Org_Lang_Abbr", "KO"},
                                                      {"InstallStatus", "0x1"}}));
  // Killed during the download, the first run adds no line, so one is expected in all. Killed
  // after the setup had run, it leaves one and the second run adds another, yet the spooler must
  // still hold a single printer.
  EXPECT_EQ(Installers(), k.installers_after);
  EXPECT_EQ(SpoolerPrinters(), std::vector<std::string>{"Pellavo on Pellavo"});
  EXPECT_EQ(Reg("query 'HKLM\\Software\\Korvane\\Pellavo Setup\\KXInst_Installing' /reg:32").code, 1)
      << "a clean end removes the installing state";
  // Log() would not do here: the log of the killed run must be free of secrets too.
  ExpectNoSecretInLog(AllLogs());
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledInstallFlow,
    ::testing::Values(KillPoint{"WhileTheDriverDownloads", true, "PLVDriverSetup /S\n"},
                      KillPoint{"AfterTheDriverSetupRan", false, "PLVDriverSetup /S\nPLVDriverSetup /S\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
