// The sample's runs other than a first installation, whole on the demo world:
// the update, the runs the PC agent starts (a new printer for its user, a
// phone number to register, a change of printer) and the command thread's
// own flow that runs beside them.
#include <algorithm>
#include <sstream>

#include "tests/e2e/flows_support.h"

namespace {

using plvpeer::CloudPeer;

constexpr const char* kWizardKey = "'HKCU\\Software\\Korvane\\Pellavo PC Agent\\SetupWizard'";
constexpr const char* kPrinterKey = "'HKCU\\Software\\Korvane\\Pellavo PC Agent\\Printer'";
constexpr const char* kAgentToken = "agent-token-Q1w2";

class AgentRun : public e2e::FlowRun {
 protected:
  // The data of one value as plvreg prints it; empty when it is missing.
  std::string Value(const std::string& key, const std::string& name) const {
    const e2e::Reply r = Reg("query " + key + " /v " + name);
    if (r.code != 0) return {};
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(name + " ");
      if (at == std::string::npos) continue;
      const auto type = line.find("REG_", at);
      if (type == std::string::npos) continue;
      const auto data = line.find_first_not_of(' ', line.find(' ', type));
      return data == std::string::npos ? std::string() : line.substr(data);
    }
    return {};
  }
  bool HasKey(const std::string& key) const { return Reg("query " + key).code == 0; }
  // The agent that starts these runs is installed: its key names its folder (the medium's).
  void SeedInstalledAgent() {
    ASSERT_EQ(Reg("add 'HKLM\\Software\\Korvane\\Pellavo PC Agent' /v Path /d 'D:\\agent' /f /reg:32").code, 0);
  }
  // A slide show in front of everything: its close box, as a user would.
  void CloseSlideShow() {
    std::istringstream lines(Plvauto("list").out);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" depth=0 ") != std::string::npos && line.find(" name=\"ADVERTIZING\"") != std::string::npos &&
          line.find(" visible=1") != std::string::npos)
        Auto("close " + e2e::Quote("#" + line.substr(7, line.find(' ', 7) - 7)));
  }
  // Whether a history panel is shown.
  bool HistoryShown() const {
    std::istringstream lines(Plvauto("list").out);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" name=\"HISTORY_") != std::string::npos && line.find(" visible=1") != std::string::npos)
        return true;
    return false;
  }
  std::function<void()> Choose(const std::string& printer) {
    return [this, printer] {
      ASSERT_TRUE(WaitFor([this, printer] {
        return Plvauto("items SELECT_PRINTER/IDC_LIST").out.find(printer) != std::string::npos;
      })) << Plvauto("items SELECT_PRINTER/IDC_LIST").out;
      // The row's own text: a USB printer's row may say more than its model.
      std::istringstream items(Plvauto("items SELECT_PRINTER/IDC_LIST").out);
      for (std::string line; std::getline(items, line);) {
        const auto at = line.find(" text=\"");
        if (at == std::string::npos) continue;
        const std::string text = line.substr(at + 7, line.find('"', at + 7) - at - 7);
        if (text.find(printer) == std::string::npos) continue;
        Auto("choose SELECT_PRINTER/IDC_LIST " + e2e::Quote(text));
        return;
      }
    };
  }
  void ExpectNoSecret(const std::string& log) const {
    ExpectNoSecretInLog(log);
    EXPECT_EQ(log.find(kAgentToken), std::string::npos);
    EXPECT_EQ(log.find(kPin), std::string::npos);
  }
};

// ---------------------------------------------------------------------------
// The update: the previous installation's records go, the driver comes anew.

class UpdateFlow : public AgentRun {
 protected:
  // What an earlier installation left: a record of a value it wrote, and the value.
  void SeedPreviousInstallation() {
    const std::string record = "'HKLM\\Software\\Korvane\\Pellavo Setup\\KXInst_Install\\Registry\\OLD_HELP' /reg:32";
    ASSERT_EQ(Reg("add " + record + " /v RootKey /d HKCU /f").code, 0);
    ASSERT_EQ(Reg("add " + record + " /v Key /d " + e2e::Quote("Software\\Korvane\\Pellavo Help") + " /f").code, 0);
    ASSERT_EQ(Reg("add " + record + " /v VALUE0 /d Version /f").code, 0);
    ASSERT_EQ(Reg("add " + std::string(kOldKey) + " /v Version /d 1.0 /f").code, 0);
  }
  Actions UpdateActions(bool usb) {
    Actions actions{{"ADVERTIZING", [this] { CloseSlideShow(); }}};
    actions["UPDATE_CHOICE"] = [this, usb] {
      mark_ = Value(kAgentKey, "SetupRunning");
      if (usb) Auto("check UPDATE_CHOICE/1071");
    };
    actions["SELECT_PRINTER"] = Choose("PLV-G200");
    // The run's own records last until it ends: read them on its last page.
    actions["FINISH"] = [this] {
      const std::string setup = "'HKLM\\Software\\Korvane\\Pellavo Setup\\KXInst_Installing\\";
      at_finish_ = {Value(setup + "Setup' /reg:32", "Setup_Type"),
                    Value(setup + "Components' /reg:32", "Default_Printer"),
                    Value(setup + "Components\\PLVDriver' /reg:32", "InstallStatus"),
                    Value(kAgentKey, "SetupRunning")};
    };
    return actions;
  }
  std::string mark_;
  std::vector<std::string> at_finish_;
  static constexpr const char* kAgentKey = "'HKCU\\Software\\Korvane\\Pellavo PC Agent'";
  // The walk's pages with the slide shows taken out; the modal one holds the
  // flow until its close box is pressed, so the finish page comes right after it.
  std::vector<std::string> Pages(std::vector<std::string> seen) {
    EXPECT_EQ(seen.size() >= 2 ? seen[seen.size() - 2] : std::string(), "ADVERTIZING")
        << "the modal show before the finish page";
    std::erase(seen, "ADVERTIZING");
    return seen;
  }
  void ExpectUpdated(const std::string& log) {
    EXPECT_FALSE(HasKey(kOldKey)) << "the earlier installation's value is deleted";
    EXPECT_EQ(mark_, "UPDATE") << "the agent sees the update running";
    EXPECT_EQ(at_finish_, (std::vector<std::string>{"UPDATE", "PLVDriver", "0x1", ""}));
    EXPECT_EQ(Count(log, "Show [INSTALLING] window success!!"), 1) << log;
    EXPECT_EQ(Count(log, "COMMAND : cmd = [show_advertising]"), 1) << log;
    EXPECT_GE(Count(log, "=====> Init Advertising Data "), 2) << "prepared and modal";
    EXPECT_EQ(Count(log, "Show [FINISH] window success!!"), 1) << log;
    // The driver's package ran once, and the shell opened the licence, the folder and the notes.
    EXPECT_EQ(plvtest::ReadHostFile(root_.path() + "/journal/installers.log"), "PLVDriverSetup /S\n");
    const std::string shell = plvtest::ReadHostFile(root_.path() + "/journal/shell.log");
    EXPECT_NE(shell.find("License_EN.rtf\t"), std::string::npos) << shell;
    EXPECT_NE(shell.find("\tC:\\Windows\t"), std::string::npos) << shell;
    EXPECT_NE(shell.find("\turl\thttps://127.0.0.5:8443/release-notes\t"), std::string::npos) << shell;
    ExpectNoSecret(log);
  }
  static constexpr const char* kOldKey = "'HKCU\\Software\\Korvane\\Pellavo Help'";
};

TEST_F(UpdateFlow, WithThePrinterOnUsbInstallsShowsTheSlideShowAndFinishes) {
  SeedPreviousInstallation();
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Pages(Walk(pid, UpdateActions(true)));
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (std::vector<std::string>{"UPDATE_CHOICE", "INSTALLING", "FINISH"})) << log;
  EXPECT_EQ(Count(log, "The <UPDATE_CHOICE> dialog result is [1]"), 1) << log;
  ExpectUpdated(log);
  // The command thread's own flow ran once beside the pages.
  for (const char* command : {"COMMAND : cmd = [load_dlls]", "COMMAND : cmd = [check_spooler]",
                              "COMMAND : cmd = [is_vc_installed]", "COMMAND : cmd = [execute_file_wait]",
                              "COMMAND : cmd = [removehwwizarddialog]"})
    EXPECT_EQ(Count(log, command), 1) << command << "\n" << log;
}

TEST_F(UpdateFlow, SearchingTheNetworkTheSelectionPageSearchesByItself) {
  SeedPreviousInstallation();
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  const std::vector<std::string> seen = Pages(Walk(pid, UpdateActions(false)));
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (std::vector<std::string>{"UPDATE_CHOICE", "SELECT_PRINTER", "INSTALLING", "FINISH"})) << log;
  EXPECT_EQ(Count(log, "The <UPDATE_CHOICE> dialog result is [0]"), 1) << log;
  EXPECT_EQ(Count(log, "Show [SEARCHING] window success!!"), 0) << "no searching page of its own";
  ExpectUpdated(log);
}

// ---------------------------------------------------------------------------
// A new printer for the agent's user: the agent hands over the phone number,
// the country and its token; the printer is chosen, activated and handed back.

struct AgentCase {
  const char* name;
  std::vector<std::string> extra;  // arguments beyond the user's
  const char* printer;
  const char* connection;
  const char* address;             // empty: not checked (a USB port's name)
  int result;                      // the printer check's answer
  const char* activation;          // the activation page it leads to
};
void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }

class AgentFlow : public AgentRun, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(AgentFlow, SelectsActivatesAndHandsThePrinterToTheAgent) {
  const AgentCase& c = GetParam();
  SeedInstalledAgent();
  std::vector<std::string> args{"/PHONE", kPhone, "/COUNTRY", "1", "/ACCESSTOKEN", kAgentToken};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const pid_t pid = Start(args);
  ASSERT_TRUE(WaitReady(pid));
  std::string wizard;
  std::vector<std::string> seen = Walk(pid, {{"SELECT_PRINTER", [&] {
                                                wizard = Find("WIZARD");
                                                Choose(c.printer)();
                                              }}});
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_NE(wizard.find("text=\"Pellavo Printer Registration\""), std::string::npos) << wizard;
  std::erase(seen, "MAIN_WAIT");
  EXPECT_EQ(seen, (std::vector<std::string>{"SELECT_PRINTER", c.activation, "FINISH"})) << log;
  EXPECT_EQ(Count(log, "The <SELECT_PRINTER> dialog result is [" + std::to_string(c.result) + "]"), 1) << log;
  EXPECT_EQ(Count(log, "COMMAND : cmd = [write_registry]"), 1) << log;
  // The hand-over: the chosen printer and its user for the agent.
  EXPECT_EQ(Value(kPrinterKey, "TargetPrinterName"), c.printer);
  if (*c.address) {
    EXPECT_EQ(Value(kPrinterKey, "TargetPrinterAddress"), c.address);
  }
  EXPECT_EQ(Value(kPrinterKey, "ConnType"), c.connection);
  EXPECT_EQ(Value(kPrinterKey, "TargetPrinterBoundUsers"), std::string("1*") + kPhone + "*");
  EXPECT_EQ(Value(kWizardKey, "PhoneNumber"), kPhone);
  EXPECT_EQ(Value(kWizardKey, "CountryCode"), "1");
  const auto binds = world_.cloud().Requests(CloudPeer::Route::Bind);
  EXPECT_FALSE(binds.empty());
  ExpectNoSecret(log);
}

INSTANTIATE_TEST_SUITE_P(
    Printers, AgentFlow,
    ::testing::Values(AgentCase{"SearchingForTheGvPrinter", {}, "PLV-G200", "Network", "127.0.0.10", 202, "ACTIVATE"},
                      AgentCase{"TheEvPrinterAtTheGivenAddress", {"/IP", "127.0.0.11"}, "PLV-E500", "Network",
                                "127.0.0.11", 204, "INSTALL_ACTIVATE"},
                      // The search covers USB too; a USB printer is activated through the agent.
                      AgentCase{"TheUsbPrinterThroughTheAgent", {}, "XY-10", "USB", "", 201, "ACTIVATE"}),
    [](const ::testing::TestParamInfo<AgentCase>& info) { return std::string(info.param.name); });

class AgentCancelFlow : public AgentRun {};

TEST_F(AgentCancelFlow, LeavesWithoutAQuestion) {
  SeedInstalledAgent();
  const pid_t pid = Start({"/PHONE", kPhone, "/COUNTRY", "1", "/ACCESSTOKEN", kAgentToken});
  ASSERT_TRUE(WaitReady(pid));
  Auto("unanswered stay");
  ASSERT_TRUE(WaitPage("SELECT_PRINTER"));
  Click("NAVI_MAIN/CANCEL_BTN");
  EXPECT_EQ(WaitExit(pid), 0) << "a question would keep the program open";
  EXPECT_EQ(Count(Log(), "COMMAND : cmd = [write_registry]"), 0);
  EXPECT_EQ(Value(kPrinterKey, "TargetPrinterName"), "");
}

// ---------------------------------------------------------------------------
// A phone number to register for the agent, nothing else.

struct RegisterCase {
  const char* name;
  bool quota_reached;  // the user has as many printers as the account allows
  const char* answer;  // to the box the page shows on Next
  const char* box;     // a part of its text
  int result;
  bool registered;     // the number is handed to the agent
  bool done_page;
};
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class RegisterOnlyFlow : public AgentRun, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterOnlyFlow, VerifiesThePhoneAndEndsAsTheUserAnswers) {
  const RegisterCase& c = GetParam();
  if (c.quota_reached)
    world_.cloud().Set(CloudPeer::Route::Quantity, CloudPeer::T(R"("user": {"agentCount": 3, "maxAgentCount": 3})"));
  const pid_t pid = Start({"/REGISTERONLY"});
  ASSERT_TRUE(WaitReady(pid));
  bool history = true;
  const std::vector<std::string> seen =
      Walk(pid, {{"VERIFY_PHONE", [&] {
                    history = HistoryShown();
                    TypeInto("VERIFY_PHONE/EDIT_PHONE_NUMBER", kPhone);
                    Click("VERIFY_PHONE/BTN_REQEUST");
                    ASSERT_TRUE(WaitFor([this] { return Enabled("VERIFY_PHONE/EDIT_PIN_NUMBER"); })) << Log();
                    TypeInto("VERIFY_PHONE/EDIT_PIN_NUMBER", kPin);
                    Auto(std::string("answer ") + c.answer + " " + e2e::Quote(c.box));
                  }}});
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(history) << "no history panel in this run";
  const std::vector<std::string> pages = c.done_page ? std::vector<std::string>{"VERIFY_PHONE", "REGISTER_DONE"}
                                                     : std::vector<std::string>{"VERIFY_PHONE"};
  EXPECT_EQ(seen, pages) << log;
  EXPECT_EQ(Count(log, "The <VERIFY_PHONE> dialog result is [" + std::to_string(c.result) + "]"), 1) << log;
  EXPECT_EQ(Count(log, "[CPLVRequest::WriteRegistryKey()] start"), c.registered ? 1 : 0) << log;
  EXPECT_EQ(Value(kWizardKey, "PhoneNumber"), c.registered ? kPhone : "");
  EXPECT_EQ(world_.cloud().Requests(CloudPeer::Route::Verification).size(), 1u);
  ExpectNoSecret(log);
}

INSTANTIATE_TEST_SUITE_P(Answers, RegisterOnlyFlow,
                         ::testing::Values(RegisterCase{"Accepted", false, "yes", "register this phone number", 0,
                                                        true, true},
                                           RegisterCase{"Declined", false, "no", "register this phone number", 500,
                                                        false, false},
                                           // Registered, but no printer can be added: the run ends after the box.
                                           RegisterCase{"QuotaReached", true, "ok", "maximum number of printers", 300,
                                                        true, false}),
                         [](const ::testing::TestParamInfo<RegisterCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A change of printer: the previous user is released at the cloud, a new
// printer chosen (one the service does not support is never offered) and handed over.

class ChangeModelFlow : public AgentRun {
 protected:
  void SetUp() override {
    world_.options().old_model = true;
    AgentRun::SetUp();
  }
  // The agent's user and the printer bound for it, as an earlier run left them.
  void SeedBoundPrinter() {
    SeedInstalledAgent();
    SeedAgentUser();
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"TargetPrinterBoundUsers", "1*5550100*"},
                                      {"AgentID", kAgentId},
                                      {"TargetPrinterName", "PLV-E500"},
                                      {"TargetPrinterAddress", "127.0.0.11"}})
      ASSERT_EQ(Reg(std::string("add ") + kPrinterKey + " /v " + name + " /d " + e2e::Quote(value) + " /f").code, 0)
          << name;
  }
  static constexpr const char* kAgentId = "agent-0007-demo";
};

TEST_F(ChangeModelFlow, NoLeavesEverythingAsItWas) {
  SeedBoundPrinter();
  const pid_t pid = Start({"/CHANGEMODEL"});
  ASSERT_TRUE(WaitReady(pid));
  bool history = true;
  const std::vector<std::string> seen = Walk(pid, {{"CONFIRM", [&] {
                                                      history = HistoryShown();
                                                      Auto("check CONFIRM/RADIO_NO");
                                                    }}});
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(history) << "no history panel in this run";
  EXPECT_EQ(seen, (std::vector<std::string>{"CONFIRM"})) << log;
  EXPECT_EQ(Count(log, "The <CONFIRM> dialog result is [1]"), 1) << log;
  EXPECT_EQ(Count(log, "[CPLVRequest::DeRegister] start"), 0) << log;
  EXPECT_TRUE(world_.cloud().Requests(CloudPeer::Route::Unbind).empty());
  EXPECT_TRUE(world_.cloud().Requests(CloudPeer::Route::Unregister).empty());
  EXPECT_EQ(Value(kPrinterKey, "TargetPrinterName"), "PLV-E500");
}

TEST_F(ChangeModelFlow, ReleasesThePreviousUserOffersOnlySupportedModelsAndHandsOverTheNewPrinter) {
  SeedBoundPrinter();
  const pid_t pid = Start({"/CHANGEMODEL"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("CONFIRM"));
  EXPECT_FALSE(HistoryShown()) << "no history panel in this run";
  Auto("check CONFIRM/RADIO_YES");
  Next();
  ASSERT_TRUE(WaitPage("SELECT_PRINTER")) << Log();
  // The search finds the old model, the list offers only printers the service supports.
  Choose("PLV-G200")();
  EXPECT_NE(Log().find("MDL                    : XK-100"), std::string::npos) << Log();
  EXPECT_EQ(Plvauto("items SELECT_PRINTER/IDC_LIST").out.find("XK-100"), std::string::npos);
  ASSERT_TRUE(WaitFor([this] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
  Next();
  ASSERT_TRUE(WaitPage("ACTIVATE")) << Log();
  ASSERT_TRUE(WaitFor([this] { return Visible("NAVI_MAIN/NEXT_BTN") && Enabled("NAVI_MAIN/NEXT_BTN"); })) << Log();
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
  EXPECT_EQ(Auto("boxes").find("does not support the Pellavo service"), std::string::npos) << Auto("boxes");
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);

  const std::string log = Log();
  // The previous user: unbound from the agent and deregistered at the cloud.
  EXPECT_EQ(Count(log, "TargetPrinterBoundUsers = (1*5550100*) "), 1) << log;
  EXPECT_EQ(Count(log, std::string("[CPLVRequest::DeRegister]Unbind with [") + kAgentId + "]"), 1) << log;
  EXPECT_EQ(Count(log, "Success UnbindAgent !!"), 1) << log;
  EXPECT_EQ(Count(log, "Success to UnRegisterAgentToPLV !!"), 1) << log;
  // Released before the agent registers for the new printer and is bound to it
  // (the binding releases the agent it finds once more on its own).
  for (const auto& unbind : world_.cloud().Requests(CloudPeer::Route::Unbind))
    EXPECT_NE(unbind.body.find(kAgentId), std::string::npos) << unbind.body;
  const std::vector<CloudPeer::Route> sequence = world_.cloud().Sequence();
  auto first = [&](CloudPeer::Route route) { return std::find(sequence.begin(), sequence.end(), route); };
  ASSERT_NE(first(CloudPeer::Route::Register), sequence.end());
  EXPECT_LT(first(CloudPeer::Route::Unbind), first(CloudPeer::Route::Unregister));
  EXPECT_LT(first(CloudPeer::Route::Unregister), first(CloudPeer::Route::Register));
  EXPECT_NE(std::find(first(CloudPeer::Route::Register), sequence.end(), CloudPeer::Route::Bind), sequence.end())
      << "the agent is bound once it registered";
  // Every selection but direct input activates through the agent; the new printer is handed over.
  EXPECT_EQ(Count(log, "The <ACTIVATE> dialog result is [0]"), 1) << log;
  EXPECT_EQ(Value(kPrinterKey, "TargetPrinterName"), "PLV-G200");
  EXPECT_EQ(Value(kPrinterKey, "TargetPrinterAddress"), "127.0.0.10");
  EXPECT_EQ(Value(kPrinterKey, "TargetPrinterBoundUsers"), std::string("1*") + kPhone + "*");
  ExpectNoSecret(log);
}

}  // namespace
