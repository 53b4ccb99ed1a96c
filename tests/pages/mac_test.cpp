// The MAC-address page: the six fields keep two upper-case hexadecimal
// digits and hand the focus on, all zeros are refused with the address error,
// the name is cut and decides Next, and Next binds the printer by its MAC
// address with the cloud service (a refusal keeps the page).
#include "pages/MacAddressConnectDlg.h"
#include "tests/pages/activation_fixture.h"

namespace {

using namespace acttest;

// The numbers follow the order of the address but are no plain run: 1203 lies between the fourth
// and fifth fields and belongs to the name. Counting up from 1199 would type the fifth pair into
// the name.
constexpr int kFields[6] = {1199, 1200, 1201, 1202, 1204, 1205};
constexpr int kName = 1203;

class MacPage : public ActivationTest {
 protected:
  CMacAddressConnectDlg& ShowMac() { return Show<CMacAddressConnectDlg>(u"MAC_ADDRESS"); }
  static void Type(HWND edit, const char16_t* text) {
    ::SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
  static std::u16string Text(HWND edit) {
    // The buffer starts zeroed, so an emptied field reads back as an empty string.
    WCHAR text[256] = {};
    ::GetWindowText(edit, text, 256);
    return text;
  }
  // Fewer than six entries leave the remaining fields untouched, which lets a test stop just
  // before the address is complete. The condition given to Pump never holds, so it runs to its
  // limit and the messages queued by the typing are handled before the caller looks.
  void Fill(CMacAddressConnectDlg& page, const std::vector<const char16_t*>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) Type(page.GetDlgItem(kFields[i]), fields[i]);
    Pump([] { return false; }, 10);
  }
};

TEST_F(MacPage, AFieldKeepsItsFirstTwoHexDigitsUpperCasedAndHandsTheFocusOn) {
  CMacAddressConnectDlg& page = ShowMac();
  const HWND first = page.GetDlgItem(kFields[0]);
  struct Case {
    const char16_t* typed;
    const char16_t* kept;
  };
  // Filtering comes before the cut to two digits. In "a:b:c" the colons go first, leaving abc,
  // which is cut to AB; cutting first would have left only A. "g1" loses its g and keeps a single
  // digit, so the focus stays.
  for (const Case& c : {Case{u"g1", u"1"}, Case{u"zz", u""}, Case{u"1-", u"1"}, Case{u"ab", u"AB"},
                        Case{u"ABC", u"AB"}, Case{u"a:b:c", u"AB"}}) {
    ::SetFocus(first);
    Type(first, c.typed);
    EXPECT_EQ(Text(first), c.kept) << plat::Utf16ToUtf8(c.typed);
    // Two kept digits are what moves the focus. The comparison below checks both directions: a
    // full field must hand it on and a shorter one must not. The focus is put back on the first
    // field for each case because "ab" has already moved it.
    const bool full = std::u16string(c.kept).size() == 2;
    EXPECT_EQ(::GetFocus() == page.GetDlgItem(kFields[1]), full) << plat::Utf16ToUtf8(c.typed);
  }
  EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(kName))) << "the name waits for the whole address";
  Fill(page, {u"00", u"11", u"AA", u"bb", u"C2", u"3d"});
  EXPECT_TRUE(::IsWindowEnabled(page.GetDlgItem(kName)));
  EXPECT_EQ(::GetFocus(), page.GetDlgItem(kName)) << "the sixth field hands the focus to the name";
  EXPECT_EQ(Text(page.GetDlgItem(kFields[3])), u"BB");
  EXPECT_TRUE(plat::ui::automation::MessageBoxes().empty());
}

TEST_F(MacPage, AllZerosShowTheAddressErrorAndLeaveTheNameAsItWas) {
  CMacAddressConnectDlg& page = ShowMac();
  // Only five fields are filled. Zeros alone are no error while the sixth is empty; the check
  // comes when the last pair arrives.
  Fill(page, {u"00", u"00", u"00", u"00", u"00"});
  EXPECT_TRUE(plat::ui::automation::MessageBoxes().empty());
  Type(page.GetDlgItem(kFields[5]), u"00");
  const auto boxes = plat::ui::automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << "one box, however the field is written back";
  EXPECT_EQ(boxes[0].text, u"The MAC address 00:00:00:00:00:00 is not valid.");
  EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(kName)));
}

TEST_F(MacPage, TheNameIsCutTo45AndDecidesNext) {
  CMacAddressConnectDlg& page = ShowMac();
  Pump([] { return false; }, 10);
  EXPECT_FALSE(NaviEnabled(u"NEXT_BTN")) << "no name yet";
  Fill(page, {u"00", u"11", u"22", u"33", u"44", u"55"});
  const HWND name = page.GetDlgItem(kName);
  Type(name, std::u16string(50, u'n').c_str());
  EXPECT_EQ(Text(name), std::u16string(45, u'n'));
  Pump([] { return false; }, 10);
  EXPECT_TRUE(NaviEnabled(u"NEXT_BTN"));
  Type(name, u"");
  Pump([] { return false; }, 10);
  EXPECT_FALSE(NaviEnabled(u"NEXT_BTN"));
}

TEST_F(MacPage, NextBindsThePrinterByItsAddressAndARefusalKeepsThePage) {
  SelectPrinter();
  CMacAddressConnectDlg& page = ShowMac();
  Fill(page, {u"00", u"1a", u"2B", u"33", u"44", u"5f"});
  Type(page.GetDlgItem(kName), u"Office printer");
  // The first attempt is refused, so End gives a nonzero value and the selected printer keeps its
  // model name instead of taking the typed one.
  cloud_->Set(Route::Bind, CloudPeer::F(1003));
  EXPECT_NE(page.End(TRUE), 0u);
  auto boxes = plat::ui::automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  WCHAR registerError[1024] = {};
  page.m_UIManager.GetDialogString(u"MSG_ERROR_REGISTER", registerError, 1024);
  EXPECT_EQ(boxes[0].text, std::u16string(registerError));
  EXPECT_EQ(std::u16string(plat::BufferView(Selected().szModelName, 256)), u"Korvane PX-510");

  cloud_->Set(Route::Bind, CloudPeer::T());
  // The page is entered again without retyping. The second request still carries the whole
  // address, so Start must leave the fields as they were.
  page.Start(0, u"");
  EXPECT_EQ(page.End(TRUE), 0u);
  const auto binds = cloud_->Requests(Route::Bind);
  ASSERT_EQ(binds.size(), 2u);
  // The pairs are joined without separators and in upper case: 1a, 2B and 5f arrive as 1A, 2B and
  // 5F.
  EXPECT_EQ(binds[1].body, R"({"agentMacAddress": "001A2B33445F", "agentAlias": "Office printer"})");
  EXPECT_EQ(std::u16string(request_->m_szPrinterRegistration), u"Off");
  EXPECT_EQ(std::u16string(plat::BufferView(Selected().szModelName, 256)), u"Office printer");
  EXPECT_TRUE(Logged(u"CMacAddressConnectDlg:: Start to bind Mac Address With Printer .."));
  EXPECT_EQ(page.End(FALSE), 0u) << "Back binds nothing";
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 2u);
}

}  // namespace
