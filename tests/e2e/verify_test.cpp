// The phone verification page as its user meets it: a PIN asked from the
// cloud peer, the countdown on the virtual clock, the PIN checked, the
// agent's user taken over, the printer quota, the register-only run, and each
// warning the page can show.
#include "tests/e2e/verify_support.h"

#include <optional>
#include <ostream>

namespace e2e {
namespace {

std::string BodyOf(const std::vector<std::string>& bodies, std::size_t i) {
  return i < bodies.size() ? bodies[i] : std::string();
}

TEST_F(VerifyRun, APinIsRequestedCountedDownAndVerified) {
  const pid_t pid = Open();
  EXPECT_FALSE(NextEnabled()) << "nothing to go on with yet";
  EXPECT_FALSE(Enabled(Control("BTN_REQEUST"))) << "no phone number yet";
  EXPECT_FALSE(CountdownShown());
  EXPECT_NE(Auto("items " + Quote(Control("COMBO_COUNTRY_CODE"))).find("United States (+1)"), std::string::npos);

  Request();
  ASSERT_TRUE(WaitPinSent()) << Auto("list");
  EXPECT_TRUE(CountdownShown());
  EXPECT_FALSE(NextEnabled()) << "no PIN typed yet";
  const auto pushes = Bodies(Route::VerificationPush);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_NE(pushes[0].find("push"), std::string::npos) << "the app is installed: a push first";
  EXPECT_NE(Log().find("selected item CountryAbbr : [KR], CountryCode : [82] "), std::string::npos);

  for (const char* shown : {"29 : 59", "29 : 58", "29 : 57"}) {
    Auto("clock 1000");
    Auto("idle");
    EXPECT_EQ(Countdown(), shown);
  }

  // A wrong PIN keeps the page and its countdown.
  TypeInto("EDIT_PIN_NUMBER", kWrongPin);
  EXPECT_TRUE(NextEnabled()) << "a typed PIN enables Next";
  Auto("answer ok");
  Next();
  ASSERT_TRUE(WaitFor([&] { return Boxes().find(EnglishString("WARNING_PIN_MISMATCH")) != std::string::npos; }))
      << Boxes();
  EXPECT_TRUE(Visible(kPage));
  EXPECT_TRUE(CountdownShown());
  Auto("clock 1000");
  Auto("idle");
  EXPECT_EQ(Countdown(), "29 : 56") << "the countdown runs on after a wrong PIN";

  // The same number again asks for an SMS.
  Click(Control("BTN_REQEUST"));
  ASSERT_TRUE(WaitFor([&] { return Bodies(Route::VerificationPush).size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return Enabled(Control("BTN_REQEUST")); }));
  EXPECT_NE(BodyOf(Bodies(Route::VerificationPush), 1).find("sms"), std::string::npos);
  Auto("idle");
  EXPECT_EQ(Countdown(), "") << "a new request starts the countdown again";
  Auto("clock 1000");
  Auto("idle");
  EXPECT_EQ(Countdown(), "29 : 59");

  Erase("EDIT_PIN_NUMBER", 6);
  EXPECT_FALSE(NextEnabled());
  TypeInto("EDIT_PIN_NUMBER", kPin);
  Next();
  ASSERT_TRUE(WaitPage("REGISTER_DONE")) << Auto("list");
  EXPECT_TRUE(ResultLogged(0));
  const auto checks = Bodies(Route::Verification);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_NE(checks[1].find(kPin), std::string::npos);
  EXPECT_EQ(Reg(std::string("query ") + kAgentUserKey + " /v PhoneNumber").out.find("1055501234") != std::string::npos,
            true)
      << "the verified user reaches the agent's key (the leading 0 dropped)";

  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  for (const char* secret : {kPin, kWrongPin, CloudPeer::kServiceToken})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log";
}

TEST_F(VerifyRun, ASecondRequestAsksForAnSmsUntilTheNumberChanges) {
  Open();
  Request();
  ASSERT_TRUE(WaitPinSent());
  struct Step {
    const char* change;  // the country chosen before Request, or "" for none
    const char* type;
  };
  const Step steps[] = {{"", "sms"}, {"Japan (+81)", "push"}, {"", "sms"}};
  std::size_t sent = 1;
  for (const Step& step : steps) {
    if (*step.change) Auto("choose " + Quote(Control("COMBO_COUNTRY_CODE")) + " " + Quote(step.change));
    Click(Control("BTN_REQEUST"));
    ASSERT_TRUE(WaitFor([&] { return Bodies(Route::VerificationPush).size() == sent + 1; }));
    EXPECT_NE(Bodies(Route::VerificationPush)[sent].find(step.type), std::string::npos)
        << step.type << ": " << Bodies(Route::VerificationPush)[sent];
    ++sent;
    ASSERT_TRUE(WaitFor([&] { return Enabled(Control("BTN_REQEUST")); }));
  }
}

TEST_F(VerifyRun, CancelLeavesWithoutCheckingThePin) {
  const pid_t pid = Open();
  Request();
  ASSERT_TRUE(WaitPinSent());
  TypeInto("EDIT_PIN_NUMBER", kPin);
  Auto("answer ok " + Quote(EnglishString("MSG_CANCEL")));
  Auto("close WIZARD");
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_TRUE(Bodies(Route::Verification).empty()) << "no PIN is sent on the way out";
  EXPECT_TRUE(Bodies(Route::Quantity).empty());
}

TEST_F(VerifyRun, NextAndRequestWaitWhileThePinRequestRuns) {
  HoldPinRequest();
  Open();
  Request();
  ASSERT_TRUE(PinRequestHeld());
  Auto("idle");
  EXPECT_FALSE(NextEnabled());
  EXPECT_FALSE(Enabled(Control("BTN_REQEUST")));
  // Typing the number anew does not free Request while the first one runs.
  Erase("EDIT_PHONE_NUMBER", 1);
  EXPECT_FALSE(Enabled(Control("BTN_REQEUST")));
  Release();
  ASSERT_TRUE(WaitPinSent());
  EXPECT_TRUE(Enabled(Control("EDIT_PIN_NUMBER")));
  EXPECT_TRUE(Enabled(Control("BTN_REQEUST")));
  EXPECT_EQ(Bodies(Route::VerificationPush).size(), 1u);
}

TEST_F(VerifyRun, TheAgentsUserIsTakenOverWithoutAPin) {
  AgentHoldsUser();
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  // The agent's user is offered first; the box's default answer, Yes, takes it.
  ASSERT_TRUE(WaitFor([&] { return Boxes().find(EnglishString("CONFIRM_USER_INFO_EXIST")) != std::string::npos; }));
  ASSERT_TRUE(WaitPage(kPage));
  EXPECT_NE(Find(Control("EDIT_PHONE_NUMBER")).find("text=\"1055507777\""), std::string::npos);
  EXPECT_NE(Find(Control("COMBO_COUNTRY_CODE")).find("Korea (+82)"), std::string::npos);
  EXPECT_TRUE(NextEnabled()) << "the agent's user needs no PIN";
  EXPECT_FALSE(Enabled(Control("BTN_REQEUST")));

  // A changed number needs a PIN; typed back, it is the agent's user again.
  TypeInto("EDIT_PHONE_NUMBER", "9");
  EXPECT_FALSE(NextEnabled());
  EXPECT_TRUE(Enabled(Control("BTN_REQEUST")));
  Erase("EDIT_PHONE_NUMBER", 1);
  EXPECT_TRUE(NextEnabled());

  Next();
  ASSERT_TRUE(WaitPage("REGISTER_DONE"));
  EXPECT_TRUE(ResultLogged(400));
  EXPECT_TRUE(Bodies(Route::Verification).empty());
  EXPECT_TRUE(Bodies(Route::VerificationPush).empty());
  EXPECT_EQ(Log().find("agent-token-Q7w2"), std::string::npos);
}

TEST_F(VerifyRun, TheQuotaReachedAsksBeforeGoingOn) {
  cloud_->Set(Route::Quantity, CloudPeer::T(R"("user": {"agentCount": 5, "maxAgentCount": 5})"));
  Open();
  Request();
  ASSERT_TRUE(WaitPinSent());
  TypeInto("EDIT_PIN_NUMBER", kPin);
  Auto("answer no " + Quote(EnglishString("WARNING_MAX_PRINTERS")));
  Next();
  ASSERT_TRUE(WaitFor([&] { return Boxes().find(EnglishString("WARNING_MAX_PRINTERS")) != std::string::npos; }));
  ASSERT_TRUE(WaitPage(kPage)) << "No keeps the page";
  EXPECT_TRUE(NextEnabled()) << "the verified number stays verified";
  Auto("answer yes");
  Next();
  ASSERT_TRUE(WaitPage("REGISTER_DONE"));
  EXPECT_TRUE(ResultLogged(300));
  EXPECT_EQ(Bodies(Route::Verification).size(), 1u) << "the PIN is checked once";
}

// A warning the page shows, and whether the countdown still runs after it.
struct WarningCase {
  const char* name;
  bool noCountryList;
  bool serviceDown;
  std::optional<Route> route;  // the peer's route that answers `reply`
  plvpeer::Reply reply;
  const char* phone;  // typed before Request
  bool pinSent;       // the PIN request succeeds; Next then checks kWrongPin
  const char* text;   // the String.xml key of the warning
  bool countdownAfter;
};
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }


class VerifyWarning : public VerifyRun, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(VerifyWarning, ShowsItsTextAndKeepsThePage) {
  const WarningCase& c = GetParam();
  if (c.noCountryList)
    Replace("Data.xml", "Country\\CountryCode.xml\" default=\"$INST_SRCDIR$\\Data\\Country\\CountryCode.xml\"",
            "Country\\Missing.xml\" default=\"$INST_SRCDIR$\\Data\\Country\\Missing.xml\"");
  if (c.route) cloud_->Set(*c.route, c.reply);
  if (c.serviceDown) cloud_->Stop();
  Open();
  Auto("answer ok");
  Request(c.noCountryList ? "" : "Korea (+82)", c.phone);
  if (!*c.phone) {
    // Blanks only: typed as keys, since typed text loses its leading blanks.
    Click(Control("EDIT_PHONE_NUMBER"));
    for (int i = 0; i < 3; ++i) Auto("key space");
    Click(Control("BTN_REQEUST"));
  }
  if (c.pinSent) {
    ASSERT_TRUE(WaitPinSent());
    TypeInto("EDIT_PIN_NUMBER", kWrongPin);
    Next();
  }
  ASSERT_TRUE(WaitFor([&] { return Boxes().find(EnglishString(c.text)) != std::string::npos; })) << Boxes();
  Auto("idle");
  EXPECT_TRUE(Visible(kPage));
  EXPECT_EQ(CountdownShown(), c.countdownAfter);
  EXPECT_FALSE(Visible("REGISTER_DONE"));
  EXPECT_EQ(Log().find(kWrongPin), std::string::npos) << "the typed PIN is in the log";
  if (!c.pinSent) {
    EXPECT_TRUE(Enabled(Control("BTN_REQEUST"))) << "the user can ask again";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyWarning,
    ::testing::Values(
        WarningCase{"BlankPhone", false, false, std::nullopt, {}, "", false, "WARNING_ENTER_PHONE", false},
        WarningCase{"NoCountryList", true, false, std::nullopt, {}, "5551234", false, "WARNING_SELECT_COUNTRY", false},
        WarningCase{"ServiceRefusesThePinRequest", false, false, Route::VerificationPush, CloudPeer::F(40100),
                    "5551234", false, "WARNING_VERIFY_GERNERAL_FAIL", false},
        WarningCase{"ServiceDown", false, true, std::nullopt, {}, "5551234", false, "WARNING_CONNECTION", false},
        WarningCase{"WrongPin", false, false, std::nullopt, {}, "5551234", true, "WARNING_PIN_MISMATCH", true},
        WarningCase{"PinRejected", false, false, Route::Verification, CloudPeer::F(64000), "5551234", true,
                    "WARNING_VERIFY_GERNERAL_FAIL", false},
        WarningCase{"PinExpiredAtTheService", false, false, Route::Verification, CloudPeer::F(63000), "5551234", true,
                    "WARNING_TIME_OUT", false},
        WarningCase{"ServiceFailsTheCheck", false, false, Route::Verification, CloudPeer::N(503), "5551234", true,
                    "WARNING_VERIFY_GERNERAL_FAIL", false}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// The register-only run: the page's answer decides whether the user is kept.
struct RegisterOnlyCase {
  const char* name;
  bool quotaReached;
  const char* answer;  // to the box that follows a verified PIN
  const char* text;
  int result;
  bool kept;       // "write_registry" ran with the user
  bool finishPage;  // the run goes on to its last page
};
void PrintTo(const RegisterOnlyCase& c, std::ostream* os) { *os << c.name; }


class RegisterOnly : public VerifyRun, public ::testing::WithParamInterface<RegisterOnlyCase> {
 protected:
  void SetUp() override {
    VerifyRun::SetUp();
    // The sample flows, with REGISTERONLY_FROM_PLV.
    fs::copy_file(PLV_BIN_DIR "/Data/Flow.xml", folder_ + "/Data/Flow.xml", fs::copy_options::overwrite_existing);
  }
};

TEST_P(RegisterOnly, EndsAsTheUserAnswers) {
  const RegisterOnlyCase& c = GetParam();
  AgentHoldsUser();  // not taken over in this mode
  ASSERT_EQ(Reg(std::string("delete ") + kAgentUserKey + " /v PhoneNumber /f").code, 0);
  if (c.quotaReached) cloud_->Set(Route::Quantity, CloudPeer::T(R"("user": {"agentCount": 3, "maxAgentCount": 3})"));
  const pid_t pid = Open({"/REGISTERONLY"});
  EXPECT_EQ(Find(Control("EDIT_PHONE_NUMBER")).find("text=\"1055507777\""), std::string::npos);
  EXPECT_FALSE(NextEnabled());
  Request();
  ASSERT_TRUE(WaitPinSent());
  TypeInto("EDIT_PIN_NUMBER", kPin);
  // Only the expected box ends the run this way: the normal mode's quota
  // question, answered No, would keep the page.
  Auto(std::string("answer ") + c.answer + " " + Quote(EnglishString(c.text)));
  Auto("answer no " + Quote(EnglishString("WARNING_MAX_PRINTERS")));
  Next();
  if (c.finishPage) {
    ASSERT_TRUE(WaitPage("REGISTER_DONE"));
    EXPECT_NE(Boxes().find(EnglishString(c.text)), std::string::npos);
    Click("NAVI_MAIN/FINISH_BTN");
  }
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_TRUE(ResultLogged(c.result)) << Log();
  const Reply kept = Reg(std::string("query ") + kAgentUserKey + " /v PhoneNumber");
  EXPECT_EQ(kept.code == 0 && kept.out.find("1055501234") != std::string::npos, c.kept) << kept.out;
  EXPECT_EQ(Log().find(kPin), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterOnly,
                         ::testing::Values(RegisterOnlyCase{"QuotaReached", true, "ok", "MSG_REGISTERONLY_COMPLETE",
                                                            300, true, false},
                                           RegisterOnlyCase{"Declined", false, "no", "MSG_PHONE_REGISTER", 500, false,
                                                            false},
                                           RegisterOnlyCase{"Accepted", false, "yes", "MSG_PHONE_REGISTER", 0, true,
                                                            true}),
                         [](const ::testing::TestParamInfo<RegisterOnlyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
