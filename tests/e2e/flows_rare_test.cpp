// A whole INSTALL run that takes the sample's rarer turns: the options dialog
// from the licence page, the requirement box of a machine without the .NET
// Framework and the medium pulled out during the run; and a printer that
// asks for its login while it is activated.
#include "tests/e2e/flows_support.h"

namespace {

class RareTurnsFlow : public e2e::FlowRun {
 protected:
  static constexpr const char* kOwnPassword = "Own-pass-7";
};

TEST_F(RareTurnsFlow, TheOptionsDialogTheRequirementBoxAndThePulledMediumOnTheWay) {
  // The machine lacks the .NET Framework the sample requires: "check_env" shows its box after the welcome page.
  ASSERT_EQ(Reg("delete 'HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full' /f /reg:64").code, 0);
  Actions actions = InstallActions("PLV-G200");
  actions["MESSAGEBOX_DLG"] = [this] { Click("MESSAGEBOX_DLG/BTN_OK"); };
  actions["LICENSE"] = [this] {
    Click("LICENSE/BUTTON_OPTION");
    ASSERT_TRUE(WaitFor([this] { return Visible("INTERNET_OPTION"); }));
  };
  actions["INTERNET_OPTION"] = [this] {
    Auto("uncheck INTERNET_OPTION/CHECK_UPDATE");
    Click("INTERNET_OPTION/BUTTON_OK");
  };
  actions["CONNECTION"] = [this] {
    Auto("media-removal D");
    ASSERT_TRUE(WaitFor([this] { return Visible("CD_REMOVAL_WARNING_DLG"); }));
  };
  actions["CD_REMOVAL_WARNING_DLG"] = [this] {
    Click("CD_REMOVAL_WARNING_DLG/OK_BTN");
    Auto("check CONNECTION/RADIO_1");
  };
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Walk(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  for (const char* page : {"MESSAGEBOX_DLG", "INTERNET_OPTION", "CD_REMOVAL_WARNING_DLG", "FINISH"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), page), seen.end()) << page << "\n" << log;
  EXPECT_EQ(Count(log, "Check .Net Installation --> Key[SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full] is not installed"), 1)
      << log;
  ExpectNoSecretInLog(log);
}

TEST_F(RareTurnsFlow, APrinterAskingForItsLoginWhileActivatedGetsItFromTheLoginPage) {
  // The GV printer's administrator password is no longer the default one: its
  // cloud settings are read without a login, but enabling asks for the right one.
  const std::string right = std::string("admin:") + kOwnPassword;
  plvpeer::PrinterPeer& gv = world_.printer(0);
  gv.Set("GET", plvpeer::PrinterPeer::kPlvJson,
         [](const plvpeer::Request&) { return plvpeer::Reply::Json(R"({"model": "PLV-G200", "plvVersion": "2.0"})"); },
         plvpeer::PrinterPeer::Auth::None);
  gv.Set("POST", plvpeer::PrinterPeer::kActivate,
         [this, right](const plvpeer::Request& r) {
           if (plvpeer::CredentialsOf(r).user_password != right) return plvpeer::Reply::Json(R"({"authRequired": "TRUE"})");
           world_.Enabled(0);
           return plvpeer::Reply::Json(R"({"success": "TRUE"})");
         },
         plvpeer::PrinterPeer::Auth::None);
  Actions actions = InstallActions("PLV-G200");
  actions["PRINTER_LOGIN"] = [this] {
    TypeInto("PRINTER_LOGIN/EDIT_ID", "admin");
    TypeInto("PRINTER_LOGIN/EDIT_PASSWORD", kOwnPassword);
    Click("PRINTER_LOGIN/BTN_LOGIN");
  };
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Walk(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "PRINTER_LOGIN"), seen.end()) << log;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "FINISH") << log;
  ExpectNoSecretInLog(log);
  EXPECT_EQ(log.find(kOwnPassword), std::string::npos) << "the typed password is not logged";
}

}  // namespace
