// The welcome, licence and options pages in process, on the sample layouts
// and data: the consent boxes and Next, the version label, the agreement
// items and values written on the way out, the country links, the licence
// file by language, its links, the collection consent's ini file, and the
// options dialog's OK and Cancel.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cloud/PLVRequest.h"
#include "engine/flow/MainInstApp.h"
#include "engine/host/plugins/Interface.h"
#include "engine/host/wizard/NavigationDlg.h"
#include "engine/host/wizard/UIPannelDlg.h"
#include "engine/host/wizard/Wizard.h"
#include "pages/GenericPages.h"
#include "pages/InternetOptionDlg.h"
#include "pages/LicenseDlg.h"
#include "pages/PageSupport.h"
#include "pages/WelcomeDlg.h"
#include "platform/base/failpoint.h"
#include "platform/base/program.h"
#include "platform/shell/shell.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "tests/uitoolkit/draw/paint_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

// Handles what is queued and returns as soon as the queue is empty. The cap of 1000 messages keeps
// a window that posts to itself again and again from hanging the test.
void Pump() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// The buffer starts zeroed, so a window without text gives an empty string. Text beyond 4095
// characters is cut, which matters for the licence view.
std::u16string TextOf(HWND h) {
  WCHAR text[4096] = {};
  GetWindowText(h, text, 4096);
  return text;
}

// Shared fixture of the three pages. A test first changes data files or machine settings, then
// calls Prepare, then Show. The order matters because Prepare loads the files and builds the
// wizard from them. Results are read back from the registry, the log and the shell's journal.
class ConsentPages : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    plat::shell::ClearJournal();
  }
  // Failpoints and the program's version are set through free functions, outside the fixture
  // object, so they would carry over into the next test if they were not reset here.
  void TearDown() override {
    plat::fail::ClearAll();
    plat::program::SetOwnVersion(std::nullopt);
    ToolkitTest::TearDown();
  }
  // Replaces the first `from` of a data file before the files are loaded.
  void PatchData(const std::string& file, const std::string& from, const std::string& to) {
    std::string body = plvtest::ReadHostFile(DataHost(file));
    const auto at = body.find(from);
    // ASSERT leaves only this helper. The calling test goes on, but it is already marked as
    // failed, so a pattern that no longer matches the sample data can't pass unnoticed.
    ASSERT_NE(at, std::string::npos) << from;
    body.replace(at, from.size(), to);
    WriteData(file, body);
  }
  // Loading comes first because the product key used below belongs to the script manager. The
  // wizard and the command processor are each handed to the other, so both Init calls are needed
  // before a page can run commands.
  void Prepare() {
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    ASSERT_TRUE(wizard_.Init(0, &app_.m_CmdProcessor, 0, u"caption"));
    app_.m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, &wizard_);
  }
  // The page of a layout, shown by the wizard with its navigation panel.
  template <class T>
  T& Show(const char16_t* name) {
    const int index = wizard_.FindDialog(name, false);
    EXPECT_GE(index, 0);
    EXPECT_TRUE(wizard_.ShowDialog(index, 0, u"", false));
    Pump();
    // T has to be the class the wizard created for this layout, since the result of the cast is
    // dereferenced directly.
    return *dynamic_cast<T*>(wizard_.m_Pages[index].get());
  }
  // Pumps first so that updates still queued after a click reach the button. No navigation panel
  // counts as disabled.
  bool NextEnabled() {
    Pump();
    CNavigationDlg* navi = wizard_.CurrentNavigation();
    return navi && navi->m_btnNext.IsWindowEnabled();
  }
  // The optional matters in comparisons: a value that is absent never equals a string, not even an
  // empty one.
  std::optional<std::u16string> SetupValue(const WCHAR* name) {
    return CKWRegistry::GetStringValue(g_ScriptManager.GetProductKey().m_hKey, REG_KXINST_SETUP, name, 256);
  }
  // An absent value and a stored 0 stay distinct, so a check against 0u proves that a refusal was
  // really written.
  std::optional<DWORD> Agreement(const WCHAR* name) {
    return CKWRegistry::GetDwordValue(HKEY_CURRENT_USER, u"Software\\Korvane\\Printer\\Agreement", name);
  }
  // Counts occurrences of the text anywhere in the log, not whole lines, so a prefix such as "cmd
  // = [add_reg]" matches whatever parameters follow it.
  int Count(std::u16string_view line) const {
    const std::u16string log = Log();
    int n = 0;
    for (auto at = log.find(line); at != std::u16string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  // The addresses the shell opened, in order.
  static std::vector<std::u16string> Opened() {
    std::vector<std::u16string> out;
    // Keeps programs that were started and entries of kind "url", and skips the others.
    for (const auto& r : plat::shell::Journal())
      if (r.started || r.kind == "url") out.push_back(r.file);
    return out;
  }

  CMainInstApp app_;
  CAppInterface interface_;
  CPLVRequest request_;
  CWizard wizard_;
};

// ---- Welcome page ----

struct ClickStep {
  int box;  // the id clicked
  // The state expected after the click, not before it.
  bool eula, privacy, marketing, all, next;
};

TEST_F(ConsentPages, TheBoxesFollowEachOtherAndOnlyBothRequiredOnesEnableNext) {
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  EXPECT_FALSE(NextEnabled()) << "Next starts disabled";
  for (HWND h : {page.m_chkEula, page.m_chkPrivacy, page.m_chkMarketing}) EXPECT_EQ(TextOf(h), u"");
  EXPECT_EQ(TextOf(page.m_chkAll), u"I agree to all");
  // One continuous session: each row starts from the state the row before it left. In the last row
  // all three boxes are checked, so clicking 1138 clears privacy. "All" goes off with it,
  // marketing stays on, and Next is disabled because one required box is missing.
  const ClickStep steps[] = {
      {1132, true, false, false, false, false},  // the terms alone
      {1138, true, true, false, false, true},    // both required ones
      {1153, true, true, true, true, true},      // marketing too: "all"
      {1153, true, true, false, false, true},    // marketing off: "all" off, Next stays
      {1188, true, true, true, true, true},      // "all" checks the three
      {1188, false, false, false, false, false}, // and clears them
      {1188, true, true, true, true, true},
      {1138, true, false, true, false, false},   // privacy off disables Next again
  };
  int n = 0;
  for (const ClickStep& s : steps) {
    ::SendMessage(page.GetDlgItem(s.box), BM_CLICK, 0, 0);
    // Failures in this pass carry the row's index, counted from 0, so "step 3" is the row that
    // turns marketing off.
    SCOPED_TRACE("step " + std::to_string(n++));
    EXPECT_EQ(pages::IsChecked(page.m_chkEula), s.eula);
    EXPECT_EQ(pages::IsChecked(page.m_chkPrivacy), s.privacy);
    EXPECT_EQ(pages::IsChecked(page.m_chkMarketing), s.marketing);
    EXPECT_EQ(pages::IsChecked(page.m_chkAll), s.all);
    EXPECT_EQ(NextEnabled(), s.next);
  }
}

struct VersionCase {
  const char16_t* layout;  // the label's text before Start
  const char16_t* shown;
};

TEST_F(ConsentPages, TheVersionLabelIsItsOwnFormatForTheProgramsVersion) {
  // Set before the page is shown, because showing it already turns the label's format into
  // finished text.
  plat::program::SetOwnVersion(plat::program::Version{1, 2, 3, 4});
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  EXPECT_EQ(std::u16string(page.m_stcVersion.m_StringInfo.szText), u"Version 1.2.3.4");
  // The registry gets the bare dotted number, without the wording of the label.
  EXPECT_EQ(SetupValue(u"Version"), u"1.2.3.4");
  // The format is the layout's: fewer slots take fewer numbers, a "%s" slot takes the next number.
  for (const VersionCase& c : {VersionCase{u"build %d-%d", u"build 1-2"}, VersionCase{u"no numbers", u"no numbers"},
                               VersionCase{u"%d.%d.%d.%d (100%%)", u"1.2.3.4 (100%)"},
                               VersionCase{u"%d %s", u"1 2"}}) {
    // The first Start replaced the format with its result, so each case puts a new format in place
    // and runs Start again.
    page.m_stcVersion.SetText(c.layout);
    page.Start(0, u"");
    EXPECT_EQ(std::u16string(page.m_stcVersion.m_StringInfo.szText), c.shown) << plat::Utf16ToUtf8(c.layout);
  }
}

TEST_F(ConsentPages, WithoutTheProgramsPathTheVersionIsLeftAlone) {
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  // An unfilled slot serves as the marker: had Start formatted the label, "%d" would have turned
  // into a number.
  page.m_stcVersion.SetText(u"%d");
  // Overwrites what showing the page may have stored, so that a later write would be noticed.
  g_ScriptManager.GetProductKey().SetStringValue(REG_KXINST_SETUP, u"Version", u"old");
  // Set only now, after the page has been shown, so that just the explicit Start below meets the
  // failure.
  plat::fail::Set("GetModuleFileName", ERROR_ACCESS_DENIED);
  // Start still reports success: an unreadable program path costs the version, not the page.
  EXPECT_EQ(page.Start(0, u""), 0u);
  EXPECT_TRUE(Logged(u"[kokok]fail getmoule path")) << plat::Utf16ToUtf8(Log());
  EXPECT_EQ(std::u16string(page.m_stcVersion.m_StringInfo.szText), u"%d");
  EXPECT_EQ(SetupValue(u"Version"), u"old");
}

TEST_F(ConsentPages, LeavingForwardAgreesToEverythingWhateverTheOptionsSaid) {
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  // All three flags start at 0, so the ones checked below can only come from End(TRUE).
  interface_.VodaAgree = interface_.WebtsAgree = interface_.SmartUpdateAgree = 0;
  ::SendMessage(page.m_chkMarketing, BM_CLICK, 0, 0);
  // Going back returns success as well, but it leaves the marketing choice unrecorded although the
  // box was just clicked.
  EXPECT_EQ(page.End(FALSE), 0u);
  EXPECT_EQ(Count(u"cmd = [add_reg]"), 0) << "backwards records nothing";
  EXPECT_EQ(request_.m_bMarketingAgree, 0);

  page.Start(0, u"");
  // End is called directly rather than through Next, with neither required box clicked. The three
  // agreements therefore don't depend on the boxes, while the marketing flag follows its own.
  EXPECT_EQ(page.End(TRUE), 0u);
  EXPECT_FALSE(page.IsWindowEnabled());
  EXPECT_EQ(request_.m_bMarketingAgree, 1);
  EXPECT_EQ(interface_.VodaAgree, 1);
  EXPECT_EQ(interface_.WebtsAgree, 1);
  EXPECT_EQ(interface_.SmartUpdateAgree, 1);
  for (const char16_t* item : {u"VODA_ON", u"WEBTS_ON", u"SMARTUPDATE_ON"})
    EXPECT_EQ(Count(std::u16string(u"cmd = [add_reg] param0 = [") + item + u"]"), 1) << plat::Utf16ToUtf8(Log());
  // Together with the counts of one above, this shows that each agreement ran its TRUE items once
  // and no FALSE items.
  EXPECT_EQ(Count(u"_OFF]"), 0);
  EXPECT_EQ(Agreement(u"Voda"), 1u);
  EXPECT_EQ(Agreement(u"WebTS"), 1u);
  EXPECT_EQ(Agreement(u"SmartUpdate"), 1u);
  // The update choice is stored twice: under the current user's agreements and in the product's
  // setup key.
  EXPECT_EQ(CKWRegistry::GetDwordValue(g_ScriptManager.GetProductKey().m_hKey, REG_KXINST_SETUP, u"AllowSmartUpdate"),
            1u);
  // Each agreed entry adds a slash, its parameter and a space, in the order VODA, WEBTS, SU, which
  // is why the value ends in a space.
  EXPECT_EQ(SetupValue(u"VodaInstParam"), u"/VODA /WEBTS /SU ");
  EXPECT_EQ(Count(u"Write agreement (SMARTUPDATE_AGREE/TRUE) in CWelcomeDlg::WriteInternetOptionResult!!!"), 1);
}

TEST_F(ConsentPages, DeclinedAgreementsRunTheirFalseItems) {
  Prepare();
  // Calls WriteWebResult itself, because End(TRUE) would set the flags back to 1 first. WebtsAgree
  // is left as it was, and the values below show that it counts as agreed.
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  interface_.VodaAgree = 0;
  interface_.SmartUpdateAgree = 0;
  EXPECT_EQ(page.WriteWebResult(), 0u);
  EXPECT_EQ(Agreement(u"Voda"), 0u);
  EXPECT_EQ(Agreement(u"WebTS"), 1u);
  EXPECT_EQ(Agreement(u"SmartUpdate"), 0u);
  EXPECT_EQ(CKWRegistry::GetDwordValue(g_ScriptManager.GetProductKey().m_hKey, REG_KXINST_SETUP, u"AllowSmartUpdate"),
            0u);
  // A declined agreement adds nothing, so only the WEBTS part is left of the three.
  EXPECT_EQ(SetupValue(u"VodaInstParam"), u"/WEBTS ");
}

TEST_F(ConsentPages, InstallParametersAreCutToTenCharactersAndMissingOnesLeftOut) {
  // Three cases in one value: a parameter of one character, one whose element is gone, and one of
  // twelve characters.
  PatchData("Data.xml", "<INST_PARAM>VODA</INST_PARAM>", "<INST_PARAM>A</INST_PARAM>");
  PatchData("Data.xml", "<INST_PARAM>WEBTS</INST_PARAM>", "");
  PatchData("Data.xml", "<INST_PARAM>SU</INST_PARAM>", "<INST_PARAM>B23456789012</INST_PARAM>");
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  EXPECT_EQ(page.WriteWebResult(), 0u);
  // "B23456789012" keeps its first ten characters, "B234567890". The missing element leaves no
  // stray slash or space behind, and the write still counts as a success.
  EXPECT_EQ(SetupValue(u"VodaInstParam"), u"/A /B234567890 ");
}

TEST_F(ConsentPages, AnAgreementPathWithoutItemsIsRefused) {
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  // An empty path is an invalid parameter. A path that yields no items is invalid data, whether it
  // names a node of another kind or an agreement that doesn't exist.
  EXPECT_EQ(page.WriteInternetOptionResult(u""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(page.WriteInternetOptionResult(u"VODA_AGREE/INST_PARAM"), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(page.WriteInternetOptionResult(u"NO_SUCH_AGREE/TRUE"), static_cast<DWORD>(ERROR_INVALID_DATA));
  // A refusal must come before any command has run.
  EXPECT_EQ(Count(u"cmd = [add_reg]"), 0);
}

struct LinkCase {
  const char* name;
  const char* country;
  // 1136 is the terms link, 1137 the privacy link.
  int button;
  const char16_t* opened;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam to an existing fixture, so these cases share Prepare and Show
// with the plain tests.
class CountryLinks : public ConsentPages, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(CountryLinks, TheLinkOpensTheAddressWithTheCountrysCode) {
  const LinkCase& c = GetParam();
  // The country has to be in place before Prepare and Show, so that it holds by the time the link
  // is used.
  plat::sys::SetMachine("language", "country", c.country);
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  ::SendMessage(page.GetDlgItem(c.button), BM_CLICK, 0, 0);
  EXPECT_EQ(Opened(), std::vector<std::u16string>{c.opened});
  // The location query is logged for the terms link only, hence one line for 1136 and none for
  // 1137.
  EXPECT_EQ(Count(u"szXPath : [CLOUD_DATA/LOCATION_INFO/*[@name=\""), c.button == 1136 ? 1 : 0);
}

// A country that isn't in the list fills the slot with nothing, so the address ends at the slash.
// The lambda names each test after its case, so the names have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sample, CountryLinks,
    ::testing::Values(LinkCase{"TermsKorea", "KR", 1136, u"https://127.0.0.5:8443/terms/ko-kr"},
                      LinkCase{"PrivacyUnitedStates", "US", 1137, u"https://127.0.0.5:8443/privacy/en-us"},
                      LinkCase{"TermsUnlistedCountry", "FR", 1136, u"https://127.0.0.5:8443/terms/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsentPages, OnlyTheFirstSlotOfAnAddressIsFilled) {
  // "a%2Fb/%s?x=%d%s" has to become "a%2Fb/ar-sa?x=%d%s": the escape is no slot, the first %s
  // takes the code, and whatever follows it stays literal. A general formatting call would misread
  // the rest.
  PatchData("Data.xml", "https://127.0.0.5:8443/terms/%s", "https://127.0.0.5:8443/a%2Fb/%s?x=%d%s");
  PatchData("Data.xml", "<PRIVACY_URL>https://127.0.0.5:8443/privacy/%s</PRIVACY_URL>", "");
  plat::sys::SetMachine("language", "country", "SA");
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  ::SendMessage(page.m_btnEula.GetSafeHwnd(), BM_CLICK, 0, 0);
  ::SendMessage(page.m_btnWeb.GetSafeHwnd(), BM_CLICK, 0, 0);
  // Comparing the whole list also proves that the second click opened nothing.
  EXPECT_EQ(Opened(), std::vector<std::u16string>{u"https://127.0.0.5:8443/a%2Fb/ar-sa?x=%d%s"})
      << "the privacy link without its address does nothing";
}

TEST_F(ConsentPages, OnAMirroredPageTheLinksShowThePagesBackground) {
  // Both language settings are switched, so the page is Arabic whichever of them decides.
  plat::sys::SetMachine("language", "user_preferred", "ar-SA");
  plat::sys::SetMachine("language", "user_default_ui", "ar-SA");
  Prepare();
  auto& page = Show<CWelcomeDlg>(u"WELCOME");
  // Without mirroring the pixel counts below would prove nothing, so the test stops here.
  ASSERT_TRUE(GetWindowLongPtr(page.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
  const auto picture = tktest::Paint(page.GetSafeHwnd());
  RECT pr{}, br{};
  GetWindowRect(page.GetSafeHwnd(), &pr);
  GetWindowRect(page.m_btnEula.GetSafeHwnd(), &br);
  int black = 0, white = 0;
  for (LONG y = br.top; y < br.bottom; ++y)
    for (LONG x = br.left; x < br.right; ++x) {
      // Both rectangles are in screen coordinates and the picture starts at the page's corner.
      // With the page at 100 and the button at 110, the first column read is 10.
      const COLORREF c = tktest::Pixel(*picture, x - pr.left, y - pr.top);
      black += c == RGB(0, 0, 0);
      white += c == RGB(255, 255, 255);
    }
  EXPECT_EQ(black, 0) << "a link copies the page behind it, not what lies outside the page";
  // Only more than half has to be white, since the link's own text covers some of the pixels.
  EXPECT_GT(white, (br.right - br.left) * (br.bottom - br.top) / 2);
}

// ---- Licence page ----

struct LicenseCase {
  const char* name;
  const char* locale;
  const char* removed;  // files taken out of Data\License, comma-separated
  const char16_t* title;  // the text's first line, empty when nothing loads
  // One line for each file tried in vain: a missing Korean file gives 1, and a missing Arabic file
  // followed by a missing English one gives 2.
  int missing_lines;      // "Get License File path fail!!" lines
};
void PrintTo(const LicenseCase& c, std::ostream* os) { *os << c.name; }

class LicenseFiles : public ConsentPages, public ::testing::WithParamInterface<LicenseCase> {};

TEST_P(LicenseFiles, TheLicenceIsTheLanguagesFileElseTheEnglishOne) {
  const LicenseCase& c = GetParam();
  plat::sys::SetMachine("language", "user_preferred", c.locale);
  plat::sys::SetMachine("language", "user_default_ui", c.locale);
  // Takes one name off the front per pass. "License_AR.rtf,License_EN.rtf" removes the Arabic
  // file, then the English one. Without a comma left, substr takes the whole rest and the loop
  // ends. An empty list removes nothing.
  for (std::string rest = c.removed; !rest.empty();) {
    const auto comma = rest.find(',');
    std::filesystem::remove(DataHost("License/" + rest.substr(0, comma)));
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  Prepare();
  auto& page = Show<CLicenseDlg>(u"LICENSE");
  const std::u16string text = TextOf(page.m_hLicenseView);
  // A text without a line break is compared whole, so an empty view matches the empty title.
  EXPECT_EQ(text.substr(0, text.find(u'\r')), c.title);
  EXPECT_EQ(Count(u"Get License File path fail!! ["), c.missing_lines) << plat::Utf16ToUtf8(Log());
  // Holds in every case, even when no licence file could be loaded: the page doesn't block the
  // user for it.
  EXPECT_TRUE(pages::IsChecked(page.m_chkAgree)) << "the collection consent starts given";
  EXPECT_TRUE(NextEnabled());
  // A right-to-left page keeps its licence text left to right.
  const bool rtl = std::string(c.locale) == "ar-SA";
  EXPECT_EQ((GetWindowLongPtr(page.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, rtl);
  // The licence view must not inherit the page's mirroring, so the bit is checked on the control
  // itself.
  EXPECT_EQ(GetWindowLongPtr(page.m_hLicenseView, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sample, LicenseFiles,
    ::testing::Values(LicenseCase{"English", "en-US", "", u"Pellavo Setup licence agreement", 0},
                      LicenseCase{"Korean", "ko-KR", "", u"Pellavo 설치 사용권 계약", 0},
                      LicenseCase{"Arabic", "ar-SA", "", u"اتفاقية ترخيص إعداد Pellavo", 0},
                      LicenseCase{"KoreanFallsBackToEnglish", "ko-KR", "License_KO.rtf",
                                  u"Pellavo Setup licence agreement", 1},
                      LicenseCase{"NoFileLeavesTheViewEmpty", "ar-SA", "License_AR.rtf,License_EN.rtf", u"", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsentPages, ALicenceThatIsNotRichTextIsShownAsPlainText) {
  // The file keeps its .rtf name, so only the content can tell the page that it is plain text.
  WriteData("License/License_EN.rtf", "Plain terms.\nSee https://127.0.0.5:8443/terms/en-us\n");
  Prepare();
  auto& page = Show<CLicenseDlg>(u"LICENSE");
  // Each single line feed of the file comes back as a carriage return and line feed.
  EXPECT_EQ(TextOf(page.m_hLicenseView), u"Plain terms.\r\nSee https://127.0.0.5:8443/terms/en-us\r\n");
  EXPECT_TRUE(Logged(u"The license file is not RTF, shown as plain text : [D:\\Data\\License\\License_EN.rtf]"))
      << plat::Utf16ToUtf8(Log());
}

TEST_F(ConsentPages, ALinkInTheLicenceOpensInTheBrowserOnRelease) {
  Prepare();
  auto& page = Show<CLicenseDlg>(u"LICENSE");
  const HWND view = page.m_hLicenseView;
  std::u16string raw(8192, u'\0');
  // The range 0 to -1 asks for the whole text. Offsets in it are the control's own character
  // positions, as the later messages need them; TextOf would count each line break as two
  // characters. The buffer must be large enough, because the message carries no size.
  TEXTRANGEW range{{0, -1}, raw.data()};
  raw.resize(static_cast<std::size_t>(::SendMessage(view, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range))));
  const std::u16string url = u"https://127.0.0.5:8443/privacy/en-us";
  const auto at = raw.find(url);
  ASSERT_NE(at, std::u16string::npos);
  ::SendMessage(view, EM_LINESCROLL, 0, 0);
  POINTL p{};
  ::SendMessage(view, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), static_cast<LPARAM>(at + 3));
  // Aims at the fourth character of the address, moved by 2 and 4 pixels so that the point falls
  // inside the glyph and not on its edge.
  const LPARAM where = MAKELONG(static_cast<WORD>(p.x + 2), static_cast<WORD>(p.y + 4));
  ::SendMessage(view, WM_LBUTTONDOWN, MK_LBUTTON, where);
  EXPECT_TRUE(Opened().empty()) << "a press opens nothing";
  ::SendMessage(view, WM_LBUTTONUP, 0, where);
  EXPECT_EQ(Opened(), std::vector<std::u16string>{url});
  // The browser is tried first and fails here, so the address in the journal came from the second
  // way, the shell.
  EXPECT_TRUE(Logged(u"Fail!! Open IEXPLORE in CTarnLicenseDlg::OpenUrl !!!")) << "no browser program here";
  EXPECT_FALSE(Logged(u"fail to open URL"));
  CHARRANGE sel{};
  ::SendMessage(view, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  // The click also leaves exactly the address selected, from its first character to just past its
  // last.
  EXPECT_EQ(sel.cpMin, static_cast<LONG>(at));
  EXPECT_EQ(sel.cpMax, static_cast<LONG>(at + url.size()));
}

TEST_F(ConsentPages, AnAddressNeitherWayCanOpenIsLogged) {
  Prepare();
  auto& page = Show<CLicenseDlg>(u"LICENSE");
  // An empty address is refused with its own message before anything is tried.
  EXPECT_FALSE(page.OpenUrl(u""));
  EXPECT_TRUE(Logged(u"Fail !!! Invalid Parameter in CTarnLicenseDlg::OpenUrl !!!"));
  // With no browser program on this machine the shell is the only way left, so failing it makes
  // OpenUrl return false.
  plat::fail::Set("ShellExecute", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(page.OpenUrl(u"https://127.0.0.5:8443/x"));
  EXPECT_TRUE(Logged(u"Fail!! Open (https://127.0.0.5:8443/x) in CTarnLicenseDlg::OpenUrl !!!"));
}

struct AgreeCase {
  const char* name;
  bool checked;
  BOOL forward;
  const char* written;  // the ini file's text, empty when none is written
};
void PrintTo(const AgreeCase& c, std::ostream* os) { *os << c.name; }

class CollectionConsent : public ConsentPages, public ::testing::WithParamInterface<AgreeCase> {};

TEST_P(CollectionConsent, GoingOnWritesTheBoxToTheOemsIniFile) {
  const AgreeCase& c = GetParam();
  Prepare();
  // Written after Prepare, which loads the product key. The value becomes the front of the file
  // name: "plvd2" gives plvd2AM.ini.
  g_ScriptManager.GetProductKey().SetStringValue(REG_KXINST_PROGRAM, u"OEM_ID", u"plvd2");
  auto& page = Show<CLicenseDlg>(u"LICENSE");
  // The box starts checked, so a single click is what declines.
  if (!c.checked) ::SendMessage(page.m_chkAgree, BM_CLICK, 0, 0);
  EXPECT_EQ(page.End(c.forward), 0u) << "the page always lets the user go on";
  const std::u16string file = plat::sys::CommonAppDataDir() + u"\\Korvane\\Printer\\plvd2AM.ini";
  const auto host = plat::sys::HostPath(file);
  ASSERT_TRUE(host);
  // Going back must not even create the file, so there is no content to compare.
  if (!*c.written) {
    EXPECT_FALSE(std::filesystem::exists(*host));
    return;
  }
  EXPECT_EQ(plvtest::ReadHostFile(*host), c.written);
  EXPECT_TRUE(Logged(u"VODA Configuration file : [" + file + u"]"));
}

INSTANTIATE_TEST_SUITE_P(Sample, CollectionConsent,
                         ::testing::Values(AgreeCase{"Agreed", true, TRUE, "[Common]\r\nVODAEnabled=1\r\n"},
                                           AgreeCase{"Declined", false, TRUE, "[Common]\r\nVODAEnabled=0\r\n"},
                                           AgreeCase{"Backwards", true, FALSE, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsentPages, AFileInThePlaceOfTheFolderFailsTheConsentWithItsLines) {
  Prepare();
  const std::u16string folder = plat::sys::CommonAppDataDir() + u"\\Korvane";
  const auto host = plat::sys::HostPath(folder);
  ASSERT_TRUE(host);
  // With a plain file named Korvane in the way, the Printer folder can't be created below it.
  plvtest::WriteHostFile(*host, "not a folder");
  auto& page = Show<CLicenseDlg>(u"LICENSE");
  // Called directly because the error code is of interest here. The argument is the character '1',
  // not a number.
  EXPECT_EQ(page.WriteVODAResult(u'1'), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_TRUE(Logged(u"Fail to create directory : [" + folder + u"\\Printer]")) << plat::Utf16ToUtf8(Log());
  EXPECT_TRUE(Logged(u"Fail to get application data directory !!!!"));
}

// ---- Options dialog ----

struct OptionCase {
  const char* name;
  int button;         // OK or Cancel
  // The same order in which the flags are checked below, which differs from the order they are set
  // in.
  LONG webts, voda, update;  // the flags afterwards
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public ConsentPages, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, OkStoresTheChoicesAndCancelKeepsTheFlags) {
  const OptionCase& c = GetParam();
  Prepare();
  // Mixed values, so that both directions are tested: a box going from on to off and one going
  // from off to on.
  interface_.WebtsAgree = 1;
  interface_.VodaAgree = 0;
  interface_.SmartUpdateAgree = 1;
  auto& license = Show<CLicenseDlg>(u"LICENSE");
  CInternetOptionDlg dialog(license.GetSafeHwnd());
  // Init has to succeed before CreateUI, and both return 0 on success, so the test stops at the
  // first failure.
  ASSERT_EQ(dialog.Init(license.GetSafeHwnd(), &wizard_, u"INTERNET_OPTION", 0, nullptr), 0u);
  ASSERT_EQ(dialog.CreateUI(), 0u);
  // Shows which box stands for which flag: troubleshooting for WebtsAgree, collection for
  // VodaAgree, update for SmartUpdateAgree.
  EXPECT_TRUE(pages::IsChecked(dialog.m_chkTroubleshoot));
  EXPECT_FALSE(pages::IsChecked(dialog.m_chkCollection));
  EXPECT_TRUE(pages::IsChecked(dialog.m_chkUpdate));
  EXPECT_EQ(TextOf(dialog.m_btnCancel), u"Cancel");
  // Every choice turned over.
  for (HWND h : {dialog.m_chkTroubleshoot, dialog.m_chkCollection, dialog.m_chkUpdate})
    ::SendMessage(h, BM_CLICK, 0, 0);
  ::SendMessage(dialog.GetDlgItem(c.button), BM_CLICK, 0, 0);
  // OK turns 1, 0, 1 into 0, 1, 0. Cancel leaves the flags alone although the boxes were turned
  // over, so a click on a box must not write to its flag.
  EXPECT_EQ(interface_.WebtsAgree, c.webts);
  EXPECT_EQ(interface_.VodaAgree, c.voda);
  EXPECT_EQ(interface_.SmartUpdateAgree, c.update);
}

INSTANTIATE_TEST_SUITE_P(Sample, Options,
                         ::testing::Values(OptionCase{"Ok", 1141, 0, 1, 0}, OptionCase{"Cancel", 1143, 1, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
