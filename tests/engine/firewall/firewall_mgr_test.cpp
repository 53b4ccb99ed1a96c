/*
 * Checks how a firewall exception for the setup program is added and taken away again, by reading
 * back the platform layer's rules and authorized applications and the log. With policy 2 the
 * manager adds one rule; when policy 2 is absent or the rule fails, it lists the application in
 * the firewall profiles instead. Init has to come before AddApplication, and RemoveException
 * undoes whichever of the two was used. Failures are injected by call name, set just before the
 * call under test and cleared straight after it. The log is shared between tests, so each one
 * looks only at text written after its own starting offset.
 */
#include "engine/install/firewall/FirewallMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/flow/CmdProcessor.h"
#include "engine/flow/MainInstApp.h"
#include "foundation/log/LogWriter.h"
#include "platform/base/failpoint.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

namespace fw = plat::firewall;

using plvtest::LogEnvironment;

// The last test expects the command to register this same path, so it must match the path the
// program reports for itself.
constexpr const char16_t* kPath = u"D:\\PLVSetup.exe";

class FirewallMgr : public testing::Test {
 protected:
  void SetUp() override { log_start_ = LogEnvironment::Read().size(); }
  // Call this before Init, which is where the manager tries to obtain policy 2 and logs that it
  // failed.
  void WithoutPolicy2() {
    plat::sys::SetMachine("firewall", "policy2", "false");
    plat::sys::Reset();
  }
  std::u16string Log() const { return LogEnvironment::Read().substr(log_start_); }
  bool Logged(std::u16string_view text) const { return Log().find(text) != std::u16string::npos; }
  // Counts occurrences anywhere in the text, not whole lines, so a short text also matches inside
  // longer messages.
  std::size_t Count(std::u16string_view text) const {
    std::size_t n = 0;
    const std::u16string log = Log();
    for (std::size_t at = log.find(text); at != std::u16string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Adds up two profiles, so one application listed in both counts as 2.
  static std::size_t AppCount() {
    return fw::AuthorizedApplications(NET_FW_PROFILE_DOMAIN).size() +
           fw::AuthorizedApplications(NET_FW_PROFILE_STANDARD).size();
  }

  plvtest::TempSysroot root_;
  std::size_t log_start_ = 0;
};

TEST_F(FirewallMgr, WithPolicy2OneRuleLivesWhileTheSetupRunsAndGoesFromAnotherThread) {
  CFirewallMgr mgr;
  // Init and AddApplication run on a thread that has ended before RemoveException is called here,
  // so removal must not depend on the thread that added the rule.
  std::thread flow([&] {
    mgr.Init();
    mgr.AddApplication(u"PLVSetup Installer", kPath);
  });
  flow.join();
  auto rules = fw::Rules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].name, u"PLVSetup Installer");
  EXPECT_EQ(rules[0].grouping, u"PLVSetup Installer");
  EXPECT_EQ(rules[0].description, u"PLVSetup Installer");
  EXPECT_EQ(rules[0].application, kPath);
  EXPECT_EQ(rules[0].direction, NET_FW_RULE_DIR_IN);
  EXPECT_EQ(rules[0].action, NET_FW_ACTION_ALLOW);
  EXPECT_EQ(rules[0].profiles, NET_FW_PROFILE2_ALL);
  EXPECT_TRUE(rules[0].enabled);
  // A rule that was added makes the profile entries unnecessary: the application must not be in
  // both places.
  EXPECT_EQ(AppCount(), 0u);
  EXPECT_TRUE(Logged(u"Success to add firewall rule to the firewall rules collection : [PLVSetup Installer]"));

  mgr.RemoveException();
  EXPECT_TRUE(fw::Rules().empty());
  EXPECT_TRUE(Logged(u"Success to Delete firewall rule to the firewall rules collection : [PLVSetup Installer]"));
  // Removing the rule must not go on to the profile path, which would log this text.
  EXPECT_FALSE(Logged(u"Remove Application"));
}

TEST_F(FirewallMgr, WithoutPolicy2TheApplicationIsInEveryProfileUntilTheExit) {
  WithoutPolicy2();
  CFirewallMgr mgr;
  mgr.Init();
  EXPECT_TRUE(Logged(u"Init INetFwPolicy2 failed"));
  mgr.AddApplication(u"", kPath);
  ASSERT_EQ(fw::AuthorizedApplications(NET_FW_PROFILE_DOMAIN).size(), 1u);
  ASSERT_EQ(fw::AuthorizedApplications(NET_FW_PROFILE_STANDARD).size(), 1u);
  // Without a name the file name is the application's name.
  EXPECT_EQ(fw::AuthorizedApplications(NET_FW_PROFILE_DOMAIN)[0].name, u"PLVSetup.exe");
  EXPECT_TRUE(fw::AuthorizedApplications(NET_FW_PROFILE_DOMAIN)[0].enabled);
  // The current profile is the standard one: the third call finds it there.
  EXPECT_EQ(Count(u"[Firewall] Add Application (PLVSetup.exe,D:\\PLVSetup.exe) Success"), 2u);
  EXPECT_TRUE(Logged(u"[Firewall] The application is already added (D:\\PLVSetup.exe)"));
  EXPECT_TRUE(fw::Rules().empty());

  mgr.RemoveException();
  // Both entries go, with one success line for each of the two profiles. The current profile is
  // the standard one again, so it adds no third success.
  EXPECT_EQ(AppCount(), 0u);
  EXPECT_FALSE(Logged(u"Firewall Policy 2 is invalid!!"));
  EXPECT_EQ(Count(u"[Firewall] Remove Application (D:\\PLVSetup.exe) Success: 0x00000000"), 2u);
}

TEST_F(FirewallMgr, ADisabledApplicationIsEnabledNotAddedTwice) {
  WithoutPolicy2();
  // The existing entry is disabled and has another name. The manager must find it by path, switch
  // it on and keep its name, so the standard profile still holds one entry.
  fw::AddAuthorizedApplication({NET_FW_PROFILE_STANDARD, kPath, u"Old entry", false});
  CFirewallMgr mgr;
  mgr.Init();
  mgr.AddApplication(u"PLVSetup Installer", kPath);
  auto standard = fw::AuthorizedApplications(NET_FW_PROFILE_STANDARD);
  ASSERT_EQ(standard.size(), 1u);
  EXPECT_TRUE(standard[0].enabled);
  EXPECT_EQ(standard[0].name, u"Old entry");
  EXPECT_TRUE(Logged(u"[Firewall] The application is set as Enabled (D:\\PLVSetup.exe)"));
  mgr.RemoveException();
  // The entry that was there before the setup is removed too, not put back to disabled.
  EXPECT_EQ(AppCount(), 0u);
}

// Without Init the three profile pointers are unset, so removal logs one line for each. Counting
// the line breaks as well proves that nothing else was logged.
TEST_F(FirewallMgr, AnExitWithoutTheCommandOnlyFindsNoProfiles) {
  CFirewallMgr mgr;
  mgr.RemoveException();
  EXPECT_EQ(Count(u"[Firewall] Invalid Firewall Profile !!"), 3u);
  EXPECT_EQ(Count(u"\n"), 3u);
}

// A failed name, action, application path or profile set gives up the rule, while a failed
// grouping, description, direction or enabled setting is logged and the rule is still added.
TEST_F(FirewallMgr, RuleSettingsThatMustHoldEndTheRuleOthersAreOnlyLogged) {
  struct Case {
    const char* call;
    const char16_t* line;
    bool rule_added;
  };
  const Case cases[] = {
      {"INetFwPolicy2::get_Rules", u"retrieve firewall rules collection fail!!", false},
      {"CoCreateInstance(NetFwRule)", u"CoCreateInstance for INetFwRule failed", false},
      {"INetFwRule::put_Name", u"Failed INetFwRule::put_Name failed", false},
      {"INetFwRule::put_Grouping", u"Failed INetFwRule::put_Grouping failed", true},
      {"INetFwRule::put_Description", u"Failed INetFwRule::put_Description failed", true},
      {"INetFwRule::put_Direction", u"Failed INetFwRule::put_Direction failed", true},
      {"INetFwRule::put_Action", u"Failed INetFwRule::put_Action failed", false},
      {"INetFwRule::put_ApplicationName", u"Failed INetFwRule::put_ApplicationName failed", false},
      {"INetFwRule::put_Profiles", u"Failed INetFwRule::put_Profiles failed", false},
      {"INetFwRule::put_Enabled", u"Failed INetFwRule::put_Enabled failed", true},
      {"INetFwRules::Add", u"Failed to add firewall rule to the firewall rules collection", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Each case starts on a fresh root, since a case that adds a rule does not remove it and the
    // count below must be exactly 0 or 1.
    plvtest::TempSysroot root;
    log_start_ = LogEnvironment::Read().size();
    CFirewallMgr mgr;
    mgr.Init();
    // Set after Init, so the failure hits the making of the rule and not the setting up of the
    // manager.
    plat::fail::Set(c.call, 0x80070005u);
    // The inner method is called directly because AddApplication would fall back to the profiles
    // and hide the result for the rule itself.
    EXPECT_EQ(mgr._AddAppFwPolicy2(kPath, u"Rule"), c.rule_added);
    plat::fail::ClearAll();
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(fw::Rules().size(), c.rule_added ? 1u : 0u);
  }
}

// When the rule cannot be added, the application lands in the domain and standard profiles, which
// makes 2 entries. RemoveException must then clear the profiles although policy 2 itself was
// available.
TEST_F(FirewallMgr, AFailedRuleFallsBackToTheProfilesAndTheExitRemovesThem) {
  CFirewallMgr mgr;
  mgr.Init();
  plat::fail::Set("INetFwRules::Add", 0x80070005u);
  mgr.AddApplication(u"PLVSetup Installer", kPath);
  plat::fail::ClearAll();
  EXPECT_TRUE(fw::Rules().empty());
  EXPECT_EQ(AppCount(), 2u);
  mgr.RemoveException();
  EXPECT_EQ(AppCount(), 0u);
}

// A failure at the manager, the local policy or the current profile stops the profile setup with 0
// obtained. A failure at the domain profile comes after the current one was obtained, so 1
// remains.
TEST_F(FirewallMgr, InitFailuresAreLoggedWithTheirCode) {
  struct Case {
    const char* call;
    const char16_t* line;
    int profiles;  // obtained
  };
  const Case cases[] = {
      {"CoCreateInstance(NetFwMgr)", u"[Firewall] CoCreateInstance (Firewall Manager) failed: 0x80070005", 0},
      {"INetFwMgr::get_LocalPolicy", u"[Firewall] get_LocalPolicy (Local Firewall Policy) failed: 0x80070005", 0},
      {"INetFwPolicy::get_CurrentProfile", u"[Firewall] get_CurrentProfile (Current Profile) failed: 0x80070005", 0},
      {"INetFwPolicy::GetProfileByType", u"[Firewall] Get Domain Profile failed: 0x80070005", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    log_start_ = LogEnvironment::Read().size();
    plat::fail::Set(c.call, 0x80070005u);
    CFirewallMgr mgr;
    mgr.Init();
    plat::fail::ClearAll();
    EXPECT_TRUE(Logged(c.line));
    // Each !! turns a pointer into 0 or 1, so the sum is the number of profiles held.
    EXPECT_EQ(!!mgr.m_pCurrentProfile + !!mgr.m_pDomainProfile + !!mgr.m_pStandardProfile, c.profiles);
    // Policy 2 is obtained whatever happens to the profiles, so rules can still be added.
    EXPECT_TRUE(mgr.m_pPolicy2);
  }
}

TEST_F(FirewallMgr, TheCommandAddsARuleNamedAfterTheProgramThroughTheApplicationsHelper) {
  CCmdProcessor processor;
  // The value 5 is a marker: the command must leave the out value alone, as is checked after the
  // second run.
  LONG out = 5;
  // Without an application nothing would remove it at exit: nothing is added.
  ASSERT_EQ(glGetFirewallMgr(), nullptr);
  EXPECT_EQ(ExecuteCmdWithParam(&processor, &out, u"add_firewall_exception", u"", 0), 0u);
  EXPECT_TRUE(fw::Rules().empty());

  // Constructing the application is what makes glGetFirewallMgr return a manager; the same command
  // did nothing a moment ago.
  CMainInstApp app;
  ASSERT_EQ(glGetFirewallMgr(), &app.m_FirewallMgr);
  EXPECT_EQ(ExecuteCmdWithParam(&processor, &out, u"add_firewall_exception", u"", 0), 0u);
  EXPECT_EQ(out, 5);
  auto rules = fw::Rules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].name, u"PLVSetup Installer");
  EXPECT_EQ(rules[0].application, kPath);
  EXPECT_EQ(app.m_FirewallMgr.m_szRuleName, std::u16string(u"PLVSetup Installer"));
  app.m_FirewallMgr.RemoveException();
  EXPECT_TRUE(fw::Rules().empty());
}

}  // namespace
