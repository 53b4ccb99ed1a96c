/*
 * Drives the firewall objects the way a setup program would, through their COM-like interfaces,
 * and compares the result with the layer's own lists from fw::Rules() and
 * fw::AuthorizedApplications(). The fixture walks from the factory functions down to the rule list
 * or to one profile's application list. Each test starts on a temporary sysroot, so entries and
 * machine settings begin afresh. The remaining tests cover whether the newer policy object can be
 * created at all and how forced failures come back.
 */
#include "platform/devices/firewall.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

namespace fw = plat::firewall;

class Firewall : public testing::Test {
 protected:
  // Follows the newer route, policy then rules. The steps are EXPECTs because a method that
  // returns a value cannot use ASSERT.
  std::shared_ptr<INetFwRules> RulesOf() {
    std::shared_ptr<INetFwPolicy2> policy;
    EXPECT_EQ(fw::CreateNetFwPolicy2(&policy), S_OK);
    std::shared_ptr<INetFwRules> rules;
    EXPECT_EQ(policy->get_Rules(&rules), S_OK);
    return rules;
  }
  // Follows the older route: manager, local policy, profile, applications. The type picks the
  // profile, and each profile has its own list.
  std::shared_ptr<INetFwAuthorizedApplications> AppsOf(LONG type) {
    std::shared_ptr<INetFwMgr> mgr;
    EXPECT_EQ(fw::CreateNetFwMgr(&mgr), S_OK);
    std::shared_ptr<INetFwPolicy> policy;
    EXPECT_EQ(mgr->get_LocalPolicy(&policy), S_OK);
    std::shared_ptr<INetFwProfile> profile;
    EXPECT_EQ(policy->GetProfileByType(type, &profile), S_OK);
    std::shared_ptr<INetFwAuthorizedApplications> apps;
    EXPECT_EQ(profile->get_AuthorizedApplications(&apps), S_OK);
    return apps;
  }
  plvtest::TempSysroot root_;
};

TEST_F(Firewall, RulesOfOneNameAddUpAndGoOldestFirst) {
  auto rules = RulesOf();
  for (const char16_t* app : {u"C:\\a.exe", u"C:\\b.exe"}) {
    std::shared_ptr<INetFwRule> rule;
    ASSERT_EQ(fw::CreateNetFwRule(&rule), S_OK);
    rule->put_Name(u"Setup");
    rule->put_ApplicationName(app);
    rule->put_Direction(NET_FW_RULE_DIR_IN);
    rule->put_Action(NET_FW_ACTION_ALLOW);
    rule->put_Profiles(NET_FW_PROFILE2_ALL);
    rule->put_Enabled(VARIANT_TRUE);
    // The rule object goes away at the end of each round, yet both rules are listed below, so the
    // list does not depend on the caller's pointer.
    ASSERT_EQ(rules->Add(rule.get()), S_OK);
  }
  ASSERT_EQ(fw::Rules().size(), 2u);
  EXPECT_EQ(fw::Rules()[0].profiles, NET_FW_PROFILE2_ALL);
  // Names match without regard to case, and one call takes away one rule, the oldest: a.exe goes
  // and b.exe stays.
  EXPECT_EQ(rules->Remove(u"SETUP"), S_OK);
  ASSERT_EQ(fw::Rules().size(), 1u);
  EXPECT_EQ(fw::Rules()[0].application, u"C:\\b.exe");
  EXPECT_EQ(rules->Remove(u"Setup"), S_OK);
  // Two rules were added and two removed, so a third call finds nothing.
  EXPECT_EQ(rules->Remove(u"Setup"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(Firewall, TheNewerPolicyExistsFromVistaOnOrAsTheMachineSays) {
  struct Case {
    const char* major;
    const char* policy2;  // nullptr: not set
    HRESULT want;
  };
  // Version 10 has the newer policy and version 5 does not. The setting "false" takes it away even
  // from version 10.
  const Case cases[] = {{"10", nullptr, S_OK}, {"5", nullptr, REGDB_E_CLASSNOTREG}, {"10", "false", REGDB_E_CLASSNOTREG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.major);
    // A sysroot for each round, so that the "false" of one case cannot reach another.
    plvtest::TempSysroot root;
    plat::sys::SetMachine("os", "major", c.major);
    if (c.policy2) plat::sys::SetMachine("firewall", "policy2", c.policy2);
    plat::sys::Reset();
    std::shared_ptr<INetFwPolicy2> policy;
    EXPECT_EQ(fw::CreateNetFwPolicy2(&policy), c.want);
    // The pointer is filled exactly when the call succeeds.
    EXPECT_EQ(policy != nullptr, c.want == S_OK);
  }
}

TEST_F(Firewall, AuthorisedApplicationsPerProfileWriteThrough) {
  auto domain = AppsOf(NET_FW_PROFILE_DOMAIN);
  auto standard = AppsOf(NET_FW_PROFILE_STANDARD);
  std::shared_ptr<INetFwAuthorizedApplication> found;
  EXPECT_EQ(standard->Item(u"C:\\Setup.exe", &found), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  std::shared_ptr<INetFwAuthorizedApplication> app;
  ASSERT_EQ(fw::CreateNetFwAuthorizedApplication(&app), S_OK);
  app->put_ProcessImageFileName(u"C:\\Setup.exe");
  app->put_Name(u"Setup");
  ASSERT_EQ(standard->Add(app.get()), S_OK);
  // The entry went into the standard profile, and the domain profile must not see it.
  EXPECT_TRUE(fw::AuthorizedApplications(NET_FW_PROFILE_DOMAIN).empty());
  ASSERT_EQ(fw::AuthorizedApplications(NET_FW_PROFILE_STANDARD).size(), 1u);
  EXPECT_TRUE(fw::AuthorizedApplications(NET_FW_PROFILE_STANDARD)[0].enabled);

  // Adds the same path again, now disabled. It replaces the first entry: the lookup below finds it
  // disabled, and a single Remove later empties the list.
  fw::AddAuthorizedApplication({NET_FW_PROFILE_STANDARD, u"C:\\Setup.exe", u"Setup", false});
  ASSERT_EQ(standard->Item(u"c:\\setup.EXE", &found), S_OK);
  VARIANT_BOOL enabled = VARIANT_TRUE;
  ASSERT_EQ(found->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  // Changing the found object changes the stored entry at once, with no second Add.
  ASSERT_EQ(found->put_Enabled(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(fw::AuthorizedApplications(NET_FW_PROFILE_STANDARD)[0].enabled);

  EXPECT_EQ(domain->Remove(u"C:\\Setup.exe"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(standard->Remove(u"C:\\Setup.exe"), S_OK);
  EXPECT_TRUE(fw::AuthorizedApplications(NET_FW_PROFILE_STANDARD).empty());
}

TEST_F(Firewall, FailureSwitchesAnswerTheirHresult) {
  // The switch is named after the method, and that method then returns the given code. Creating
  // the rule is not affected.
  plat::fail::Set("INetFwRule::put_Name", 0x80070005u);
  std::shared_ptr<INetFwRule> rule;
  ASSERT_EQ(fw::CreateNetFwRule(&rule), S_OK);
  EXPECT_EQ(rule->put_Name(u"x"), static_cast<HRESULT>(0x80070005u));
  // Here the creation itself fails. 0x80004005 is the value of E_FAIL.
  plat::fail::Set("CoCreateInstance(NetFwMgr)", 0x80004005u);
  std::shared_ptr<INetFwMgr> mgr;
  EXPECT_EQ(fw::CreateNetFwMgr(&mgr), E_FAIL);
}

}  // namespace
