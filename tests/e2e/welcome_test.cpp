// The sample INSTALL flow's first pages in a run of the real program: the
// welcome page's consent boxes, links and version, the licence file by
// language, its links, its options dialog and the collection consent, with
// what they leave in the registry, the shell's journal and the ini file.
#include <ostream>

#include "tests/e2e/welcome_support.h"

namespace {

using e2e::Consent;
namespace fs = std::filesystem;

TEST_F(Consent, TheWelcomePageGatesNextAndRecordsTheAgreementsWhenLeft) {
  setenv("PLV_PROGRAM_VERSION", "3.1.4.15", 1);
  plat::sys::SetMachine("language", "country", "KR");
  const pid_t pid = StartAtWelcome();
  EXPECT_FALSE(Visible("NAVI_MAIN/BACK_BTN")) << "the first page has no Back";
  EXPECT_EQ(Text("WELCOME/VERSION"), "Version 3.1.4.15");
  EXPECT_EQ(Value(kSetupKey, "Version"), "3.1.4.15");

  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Click("WELCOME/CHECK_BUTTON_EULA");
  Auto("idle");
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN")) << "the privacy notice is required too";
  Click("WELCOME/CHECK_BUTTON_PRIVACY");
  Auto("idle");
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
  EXPECT_FALSE(Checked("WELCOME/CHECK_BUTTON_ALL"));
  Click("WELCOME/CHECK_BUTTON_MARKETING");
  Auto("idle");
  EXPECT_TRUE(Checked("WELCOME/CHECK_BUTTON_ALL"));
  Click("WELCOME/CHECK_BUTTON_ALL");
  Auto("idle");
  EXPECT_FALSE(Checked("WELCOME/CHECK_BUTTON_EULA"));
  EXPECT_FALSE(Checked("WELCOME/CHECK_BUTTON_MARKETING"));
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Click("WELCOME/CHECK_BUTTON_ALL");
  Auto("idle");
  EXPECT_TRUE(Checked("WELCOME/CHECK_BUTTON_PRIVACY"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));

  // The links open the texts for the user's country.
  Click("WELCOME/BUTTON_EULA");
  Click("WELCOME/BUTTON_WEB");
  Auto("idle");
  const std::string journal = ShellJournal();
  EXPECT_NE(journal.find("open\turl\thttps://127.0.0.5:8443/terms/ko-kr\t"), std::string::npos) << journal;
  EXPECT_NE(journal.find("open\turl\thttps://127.0.0.5:8443/privacy/ko-kr\t"), std::string::npos) << journal;

  Next();
  ASSERT_TRUE(WaitPage("LICENSE"));
  const std::string log = Log();
  EXPECT_NE(log.find("The <WELCOME> dialog result is [0]"), std::string::npos);
  for (const char* item : {"VODA_ON", "WEBTS_ON", "SMARTUPDATE_ON"})
    EXPECT_EQ(Count(log, std::string("COMMAND : cmd = [add_reg] param0 = [") + item + "]"), 1) << item << "\n" << log;
  EXPECT_EQ(Value(kSetupKey, "AllowSmartUpdate"), "0x1");
  EXPECT_EQ(Value(kSetupKey, "VodaInstParam"), "/VODA /WEBTS /SU ");
  for (const char* name : {"Voda", "WebTS", "SmartUpdate"}) EXPECT_EQ(Value(kAgreementKey, name), "0x1") << name;

  // Back finds the boxes as they were, so Next is ready at once.
  Back();
  ASSERT_TRUE(WaitPage("WELCOME"));
  EXPECT_TRUE(Checked("WELCOME/CHECK_BUTTON_EULA"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Auto("answer ok");
  Click("NAVI_MAIN/CANCEL_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  for (const char* name : {"Voda", "WebTS", "SmartUpdate"})
    EXPECT_EQ(Value(kAgreementKey, name), "0x1") << "the agreements outlive the run";
}

struct Language {
  const char* name;
  const char* locale;
  const char* removed;  // a licence file taken away, or ""
  const char* title;    // the first line the view shows
  int fallbacks;        // "Get License File path fail!!" lines
};
inline void PrintTo(const Language& c, std::ostream* os) { *os << c.name; }

class LicenceLanguages : public Consent, public ::testing::WithParamInterface<Language> {};

TEST_P(LicenceLanguages, TheLicenceIsReadInTheUsersLanguage) {
  const Language& l = GetParam();
  plat::sys::SetMachine("language", "user_preferred", l.locale);
  plat::sys::SetMachine("language", "user_default_ui", l.locale);
  if (*l.removed) fs::remove(folder_ + "/Data/License/" + l.removed);
  StartAtWelcome();
  AgreeAndGoOn();
  ASSERT_TRUE(WaitPage("LICENSE"));
  EXPECT_EQ(Text("LICENSE/LICENSE_VIEW").rfind(l.title, 0), 0u) << Text("LICENSE/LICENSE_VIEW");
  EXPECT_NE(Find("LICENSE/LICENSE_VIEW").find(" focus=1"), std::string::npos) << "the text takes the keys at once";
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Get License File path fail!! ["), l.fallbacks) << log;
  EXPECT_NE(log.find("License File to Load : (D:\\Data\\License\\License_"), std::string::npos);
  // Its addresses are links.
  EXPECT_NE(Auto("items LICENSE/LICENSE_VIEW").find("text=\"https://127.0.0.5:8443/privacy/"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sample, LicenceLanguages,
    ::testing::Values(Language{"English", "en-US", "", "Pellavo Setup licence agreement", 0},
                      Language{"Korean", "ko-KR", "", "Pellavo 설치 사용권 계약", 0},
                      Language{"Arabic", "ar-SA", "", "اتفاقية ترخيص إعداد Pellavo", 0},
                      Language{"ArabicWithoutItsFile", "ar-SA", "License_AR.rtf", "Pellavo Setup licence agreement", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Consent, TheOptionsDialogAndTheAgreementBoxRecordTheUsersChoices) {
  Reg("add 'HKLM\\Software\\Korvane\\Pellavo Setup\\KXInst_Installing\\Setup\\Program' /v OEM_ID /d plvd2 /f /reg:32");
  const pid_t pid = StartAtWelcome();
  AgreeAndGoOn();
  ASSERT_TRUE(WaitPage("LICENSE"));
  EXPECT_TRUE(Checked("LICENSE/CHECK_AGREE"));

  // The links in the text open in the browser's place; the last one sits on a line the view cuts.
  Auto("link LICENSE/LICENSE_VIEW 0");
  Auto("link LICENSE/LICENSE_VIEW 1");
  Auto("idle");
  EXPECT_NE(ShellJournal().find("open\turl\thttps://127.0.0.5:8443/privacy/en-us\t"), std::string::npos)
      << ShellJournal();
  EXPECT_NE(ShellJournal().find("open\turl\thttps://127.0.0.5:8443/terms/en-us\t"), std::string::npos)
      << ShellJournal();

  // Cancel keeps the flags.
  Click("LICENSE/BUTTON_OPTION");
  Auto("idle");
  ASSERT_TRUE(Visible("INTERNET_OPTION"));
  EXPECT_FALSE(Enabled("WIZARD")) << "the options dialog is modal";
  for (const char* box : {"CHECK_TROUBLESHOOT", "CHECK_COLLECTION", "CHECK_UPDATE"})
    EXPECT_TRUE(Checked(std::string("INTERNET_OPTION/") + box)) << box;
  Auto("uncheck INTERNET_OPTION/CHECK_UPDATE");
  Click("INTERNET_OPTION/BUTTON_CANCEL");
  Auto("idle");
  EXPECT_FALSE(Visible("INTERNET_OPTION"));
  EXPECT_TRUE(Enabled("WIZARD"));
  EXPECT_EQ(Value(kSetupKey, "AllowSmartUpdate"), "0x1");

  // OK stores them, and records the agreements again.
  Click("LICENSE/BUTTON_OPTION");
  Auto("idle");
  EXPECT_TRUE(Checked("INTERNET_OPTION/CHECK_UPDATE")) << "the cancelled choice was not kept";
  Auto("uncheck INTERNET_OPTION/CHECK_UPDATE");
  Auto("uncheck INTERNET_OPTION/CHECK_COLLECTION");
  Click("INTERNET_OPTION/BUTTON_OK");
  Auto("idle");
  EXPECT_FALSE(Visible("INTERNET_OPTION"));
  EXPECT_EQ(Value(kSetupKey, "AllowSmartUpdate"), "0x0");
  EXPECT_EQ(Value(kSetupKey, "VodaInstParam"), "/WEBTS ");
  EXPECT_EQ(Value(kAgreementKey, "Voda"), "0x0");
  EXPECT_EQ(Value(kAgreementKey, "WebTS"), "0x1");
  EXPECT_EQ(Value(kAgreementKey, "SmartUpdate"), "0x0");
  Click("LICENSE/BUTTON_OPTION");
  Auto("idle");
  EXPECT_FALSE(Checked("INTERNET_OPTION/CHECK_UPDATE"));
  EXPECT_TRUE(Checked("INTERNET_OPTION/CHECK_TROUBLESHOOT"));
  Auto("key esc");
  Auto("idle");
  EXPECT_FALSE(Visible("INTERNET_OPTION")) << "Esc cancels";

  // The agreement box is the collection consent: it does not hold the page.
  Click("LICENSE/CHECK_AGREE");
  Auto("idle");
  EXPECT_FALSE(Checked("LICENSE/CHECK_AGREE"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Next();
  ASSERT_TRUE(WaitPage("START"));
  const std::string ini = CommonAppData(u"\\Korvane\\Printer\\plvd2AM.ini");
  ASSERT_TRUE(fs::exists(ini)) << Log();
  EXPECT_EQ(plvtest::ReadHostFile(ini), "[Common]\r\nVODAEnabled=0\r\n");
  const std::string file = plat::Utf16ToUtf8(plat::sys::CommonAppDataDir()) + "\\Korvane\\Printer\\plvd2AM.ini";
  EXPECT_NE(Log().find("VODA Configuration file : [" + file + "]"), std::string::npos) << Log();

  // Back and on again with the box checked.
  Back();
  ASSERT_TRUE(WaitPage("LICENSE"));
  Click("LICENSE/CHECK_AGREE");
  Next();
  ASSERT_TRUE(WaitPage("START"));
  EXPECT_EQ(plvtest::ReadHostFile(ini), "[Common]\r\nVODAEnabled=1\r\n");
  Auto("answer ok");
  Click("NAVI_MAIN/CANCEL_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

struct BadLicence {
  const char* name;
  const char* en;       // the English file's bytes, or nullptr to take it away
  const char* shown;    // the view's text
  const char* logged;   // a line of the log
};
inline void PrintTo(const BadLicence& c, std::ostream* os) { *os << c.name; }

class BadLicences : public Consent, public ::testing::WithParamInterface<BadLicence> {};

TEST_P(BadLicences, TheLicencePageStaysUsable) {
  const BadLicence& b = GetParam();
  if (b.en) plvtest::WriteHostFile(folder_ + "/Data/License/License_EN.rtf", b.en);
  else fs::remove(folder_ + "/Data/License/License_EN.rtf");
  StartAtWelcome();
  AgreeAndGoOn();
  ASSERT_TRUE(WaitPage("LICENSE"));
  EXPECT_EQ(Text("LICENSE/LICENSE_VIEW"), b.shown);
  EXPECT_NE(Log().find(b.logged), std::string::npos) << Log();
  Next();
  EXPECT_TRUE(WaitPage("START"));
}

INSTANTIATE_TEST_SUITE_P(
    Sample, BadLicences,
    ::testing::Values(BadLicence{"NotRichText", "Terms in plain text.", "Terms in plain text.",
                                 "The license file is not RTF, shown as plain text : [D:\\Data\\License\\License_EN.rtf]"},
                      BadLicence{"Missing", nullptr, "",
                                 "Get License File path fail!! [D:\\Data\\License\\License_EN.rtf]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
