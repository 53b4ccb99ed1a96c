// "check_spooler" against the simulated service manager, and
// "is_selected_printer_available" on the process's printer list.
#include "engine/discovery/DscPnt.h"
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/base/format.h"
#include "platform/services/services.h"
#include "platform/sys/sys.h"
#include "tests/engine/commands/commands_test_support.h"

namespace {

using namespace cmdtest;

// Runs two commands that report on printing: check_spooler, which starts a stopped spooler
// service, and is_selected_printer_available, which reads the selection of the shared printer
// list. The tests set the service's state or inject a failing call, run the command, then compare
// its return value, the service state, the journal of start attempts and the log. A failure to
// reach or query the service fails the command with 13, while a refused start is only logged.
class ServiceCommands : public CommandTest {
 protected:
  // True when a log line since the test began contains the text.
  bool Mentioned(std::u16string_view text) const {
    for (const auto& l : Lines())
      if (l.find(text) != std::u16string::npos) return true;
    return false;
  }
  void SetUp() override {
    CommandTest::SetUp();
    // Start attempts are counted from zero in each test, since several tests expect exactly one or
    // none.
    plat::services::ClearStartJournal();
  }
  void TearDown() override {
    plat::fail::ClearAll();
    CommandTest::TearDown();
  }
  static void SetSpooler(DWORD state, DWORD start) {
    ASSERT_EQ(plat::services::SetService({u"Spooler", u"Print Spooler", state, start}), 0u);
  }
  // The service has to exist in the simulated machine; the test that removes the spooler does not
  // call this.
  static DWORD SpoolerState() { return plat::services::Find(u"Spooler").value().state; }
};

TEST_F(ServiceCommands, AStoppedSpoolerIsStartedAndARunningOneLeftAlone) {
  // Nothing is set up before this run, so it meets the machine's default spooler, which needs no
  // start.
  EXPECT_EQ(Run({u"check_spooler"}), 0u);
  EXPECT_TRUE(plat::services::StartJournal().empty());

  SetSpooler(SERVICE_STOPPED, SERVICE_AUTO_START);
  EXPECT_EQ(Run({u"check_spooler"}), 0u);
  EXPECT_EQ(SpoolerState(), SERVICE_RUNNING);
  const auto starts = plat::services::StartJournal();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].name, u"Spooler");
  EXPECT_EQ(starts[0].error, 0u);
}

// The attempt is made and refused with 1058, so the journal has an entry with that error and the
// service stays stopped, yet the command returns 0.
TEST_F(ServiceCommands, ADisabledSpoolerIsRefusedWhileTheCommandSucceeds) {
  SetSpooler(SERVICE_STOPPED, SERVICE_DISABLED);
  EXPECT_EQ(Run({u"check_spooler"}), 0u);
  EXPECT_EQ(SpoolerState(), SERVICE_STOPPED);
  const auto starts = plat::services::StartJournal();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].error, ERROR_SERVICE_DISABLED);
  EXPECT_TRUE(Mentioned(u"Fail to start Service [Spooler]"));
  EXPECT_TRUE(Mentioned(u"Error Code = 1058 :"));
  EXPECT_FALSE(Mentioned(u"Fail to open Service"));
}

// Breaks one call at a time along the path to the start: manager, service, status query. None of
// them reaches a start, so the journal stays empty and the spooler stopped.
TEST_F(ServiceCommands, AnOpenOrQueryFailureFailsTheCommand) {
  const struct {
    const char* call;
    DWORD error;
  } cases[] = {{"OpenSCManager", 5}, {"OpenService", 5}, {"QueryServiceStatus", 6}};
  SetSpooler(SERVICE_STOPPED, SERVICE_AUTO_START);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    plat::fail::Set(c.call, c.error);
    EXPECT_EQ(Run({u"check_spooler"}), 13u);
    // Cleared inside the loop so that the next pass fails at its own call and not at this one.
    plat::fail::Clear(c.call);
    EXPECT_TRUE(Mentioned(u"Fail to open Service"));
    EXPECT_TRUE(Mentioned(plat::Format(u"Error Code = %d :", c.error)));
  }
  EXPECT_TRUE(plat::services::StartJournal().empty());
  EXPECT_EQ(SpoolerState(), SERVICE_STOPPED);
}

TEST_F(ServiceCommands, WithoutAnAdministratorOrASpoolerTheManagerRefuses) {
  plat::sys::SetMachine("user", "admin", "0");
  EXPECT_EQ(Run({u"check_spooler"}), 13u);
  EXPECT_TRUE(Mentioned(u"Error Code = 5 :"));
  plat::sys::SetMachine("user", "admin", "1");
  // A machine whose services do not include the spooler.
  plvtest::WriteHostFile(root_.path() + "/services.ini", "[Fax]\nstate=1\nstart=3\n");
  EXPECT_EQ(Run({u"check_spooler"}), 13u);
  EXPECT_TRUE(Mentioned(u"Error Code = 1060 :"));
  EXPECT_TRUE(plat::services::StartJournal().empty());
}

TEST_F(ServiceCommands, IsSelectedPrinterAvailableFollowsTheSelection) {
  glGetIO().SetSelectPrinter(-1);
  // Starts at 7, a value the command never reports, so the check for 0 proves that it was written.
  LONG out = 7;
  EXPECT_EQ(Run({u"is_selected_printer_available"}, &out), 0u);
  EXPECT_EQ(out, 0);
  __DEVICE_INFO printer;
  InitDeviceInfo(&printer);
  plat::CopyTruncate(printer.szIPAddress, 256, u"127.0.0.9");
  plat::CopyTruncate(printer.szMACAddress, 256, u"001122334455");
  glGetIO().AddDevice(&printer);
  // The index is the key the list gave the record in AddDevice, so the record must be added before
  // it can be selected.
  glGetIO().SetSelectPrinter(printer.nIndex);
  EXPECT_EQ(Run({u"is_selected_printer_available"}, &out), 0u);
  EXPECT_EQ(out, 1);
  glGetIO().SetSelectPrinter(-1);
  EXPECT_EQ(Run({u"is_selected_printer_available"}, &out), 0u);
  EXPECT_EQ(out, 0);
}

}  // namespace
