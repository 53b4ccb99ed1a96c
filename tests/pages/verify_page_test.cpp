// The phone page's own rules, in process on the sample layout: the country
// list read from its file, the user's country chosen, the agent's version
// check, the phone box limit, and the PIN worker joined when the page goes.
#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/registry/KWRegistry.h"
#include "pages/GenericPages.h"
#include "cloud/PLVRequest.h"
#include "pages/VerifyIdentityDlg.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "platform/base/clock.h"
#include "tests/peers/cloud/cloud_peers.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

// Norway stands before Chile, so file order differs from name order. Peru has no number and Spain
// follows it complete: a reader that merely skipped Peru would still offer Spain, one that stops
// there does not.
constexpr const char* kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<COUNTRY_CODE>\n"
    "<COUNTRY><name>Norway</name><number>47</number><code>NO</code></COUNTRY>\n"
    "<COUNTRY><name>Chile</name><number>56</number><code>CL</code></COUNTRY>\n"
    "<COUNTRY><name>Peru</name><code>PE</code></COUNTRY>\n"
    "<COUNTRY><name>Spain</name><number>34</number><code>ES</code></COUNTRY>\n"
    "</COUNTRY_CODE>\n";

// Builds the wizard with its registered pages but never shows one. The tests fetch the page
// through Page() and call Start, End and the button handler themselves, so they decide the order
// of those calls.
class VerifyPage : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    ASSERT_TRUE(wizard_.Init(0, &app_.m_CmdProcessor, 0, u"caption"));
    app_.m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, &wizard_);
  }
  // The wizard keeps ownership. Later calls give the same object, so state a test leaves on the
  // page is still there.
  CVerifyIdentityDlg& Page() {
    const int index = wizard_.FindDialog(u"VERIFY_PHONE", false);
    EXPECT_GE(index, 0);
    return *dynamic_cast<CVerifyIdentityDlg*>(wizard_.m_Pages[index].get());
  }
  // Reads the texts back from the control in the order it holds them, so a comparison with the
  // result checks the sorting as well as the contents.
  static std::vector<std::u16string> Items(HWND box) {
    std::vector<std::u16string> out;
    // A failed CB_GETCOUNT gives CB_ERR, which is -1. The loop then does not run and the result is
    // empty.
    const int n = static_cast<int>(::SendMessage(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      WCHAR text[1024] = {};
      ::SendMessage(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  // Its own visible flag (the page itself is not shown here).
  static bool Shows(const plat::ui::Window& w) {
    // IsWindowVisible would also ask for visible parents and so be false for every control here.
    // The style bit tells what the page set on this control alone.
    return (GetWindowLongPtr(w.GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
  }
  static std::u16string Selected(HWND box) {
    const LRESULT at = ::SendMessage(box, CB_GETCURSEL, 0, 0);
    // No selection comes back as an empty string.
    if (at == CB_ERR) return {};
    WCHAR text[1024] = {};
    ::SendMessage(box, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    return text;
  }
  // Declared before the wizard, so it is destroyed after it: the wizard was given a pointer to
  // this object's command processor.
  CMainInstApp app_;
  CWizard wizard_;
};

TEST_F(VerifyPage, TheListEndsAtTheFirstCountryWithoutANumberAndIsSorted) {
  WriteData("Country/CountryCode.xml", kList);
  // CL is the code of the Chile entry, the second in the file. Choosing the first entry read would
  // give Norway instead.
  plat::sys::SetMachine("language", "country", "CL");
  auto& page = Page();
  page.Start(0, u"");
  const HWND box = page.GetDlgItem(1147);
  // Peru is missing for want of a number, and Spain because it comes after Peru.
  EXPECT_EQ(Items(box), (std::vector<std::u16string>{u"Chile (+56)", u"Norway (+47)"}));
  EXPECT_EQ(Selected(box), u"Chile (+56)") << "the user's country is chosen";
  // Every forward start reads the list anew.
  WriteData("Country/CountryCode.xml", "<COUNTRY_CODE><C><name>Peru</name><number>51</number></C></COUNTRY_CODE>");
  page.End(FALSE);
  page.Start(0, u"");
  EXPECT_EQ(Items(box), (std::vector<std::u16string>{u"Peru (+51)"}));
  // The country set is still CL, but the new list has no entry with that code.
  EXPECT_EQ(Selected(box), u"Peru (+51)") << "no match: the first item";
}

// The text breaks off with two elements still open, and the Chile entry already begun is not
// offered. A phone number is typed first, so the missing country is what stops the request.
TEST_F(VerifyPage, ABrokenListGivesAnEmptyBoxAndRequestIsRefused) {
  WriteData("Country/CountryCode.xml", "<COUNTRY_CODE><COUNTRY><name>Chile</name>");
  auto& page = Page();
  page.Start(0, u"");
  EXPECT_TRUE(Items(page.GetDlgItem(1147)).empty());
  ::SetWindowText(page.GetDlgItem(1163), u"5551234");
  page.OnBnClickedBtnRequest();
  EXPECT_FALSE(page.m_bRequesting) << "no country: nothing is asked";
  EXPECT_FALSE(page.m_bTimerOn) << "and no countdown runs";
  const auto boxes = plat::ui::automation::MessageBoxes();
  // Stops the test here if no box came up, since back() on an empty list is undefined.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, u"Choose your country.");
  EXPECT_TRUE(page.m_btnRequest.IsWindowEnabled());
}

// Data.xml is changed in two places: the default path now leads to Other.xml, which exists, and
// the main path to Missing.xml, which does not. The two items expected are Norway and Chile from
// kList.
TEST_F(VerifyPage, TheDefaultListStandsInForAMissingOne) {
  WriteData("Country/Other.xml", kList);
  std::string data = plvtest::ReadHostFile(DataHost("Data.xml"));
  const std::string from = "default=\"$INST_SRCDIR$\\Data\\Country\\CountryCode.xml\"";
  ASSERT_NE(data.find(from), std::string::npos);
  data.replace(data.find(from), from.size(), "default=\"$INST_SRCDIR$\\Data\\Country\\Other.xml\"");
  // The default path was replaced just above, so this search can no longer land on it. 23 is the
  // length of the text searched for.
  data.replace(data.find("Country\\CountryCode.xml"), 23, "Country\\Missing.xml");
  WriteData("Data.xml", data);
  // The fixture loaded the data before Data.xml was rewritten, so it is loaded again before Start
  // looks for the list.
  Load();
  auto& page = Page();
  page.Start(0, u"");
  EXPECT_EQ(Items(page.GetDlgItem(1147)).size(), 2u);
}

TEST_F(VerifyPage, ThePhoneBoxTakesWhatTheRequestSends) {
  auto& page = Page();
  page.Start(0, u"");
  EXPECT_EQ(::SendMessage(page.GetDlgItem(1163), EM_GETLIMITTEXT, 0, 0), CVerifyIdentityDlg::kPhoneLimit);
  EXPECT_EQ(::SendMessage(page.GetDlgItem(1164), EM_GETLIMITTEXT, 0, 0), CVerifyIdentityDlg::kPinLimit);
  EXPECT_FALSE(Shows(page.m_stcTimeout));
  EXPECT_FALSE(Shows(page.m_imgTimeout));
  // Passes if the button is hidden or disabled; either keeps it from being pressed.
  EXPECT_FALSE(Shows(page.m_btnRequest) && page.m_btnRequest.IsWindowEnabled()) << "no phone number yet";
}

struct VersionCase {
  const char* name;
  const WCHAR* installed;  // nullptr: no value
  DWORD type;
  bool supported;
};
// Found by GoogleTest through argument lookup, so a failure prints the case's name and not the raw
// bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }


class AgentVersion : public VerifyPage, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(AgentVersion, IsNewEnoughFromTheRequiredVersionOn) {
  const VersionCase& c = GetParam();
  const WCHAR* key = u"Software\\Korvane\\Pellavo PC Agent";
  if (c.installed) {
    // The size is in bytes and counts the closing zero: "2.0.0" is 6 characters, 12 bytes.
    const DWORD bytes = static_cast<DWORD>((plat::WcsLen(c.installed) + 1) * sizeof(WCHAR));
    ASSERT_EQ(CKWRegistry::SetValue(HKEY_LOCAL_MACHINE, key, u"Version", c.type, c.installed, bytes, false), 0u);
  }
  EXPECT_EQ(Page().IsSupportVersion(), c.supported);
}

// 2.0.0 is the lowest version here that passes. Missing writes no value at all, while Empty writes
// one holding only the closing zero. The names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AgentVersion,
                         ::testing::Values(VersionCase{"Missing", nullptr, REG_SZ, false},
                                           VersionCase{"Empty", u"", REG_SZ, false},
                                           VersionCase{"Older", u"1.9.9", REG_SZ, false},
                                           VersionCase{"Equal", u"2.0.0", REG_SZ, true},
                                           VersionCase{"Newer", u"2.10.1", REG_SZ, true},
                                           VersionCase{"Expandable", u"2.1.0", REG_EXPAND_SZ, true}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// A report of an earlier job (one posted before the page was left) is not taken.
TEST_F(VerifyPage, AnEarlierJobsReportIsIgnored) {
  auto& page = Page();
  page.Start(0, u"");
  // Makes the page look as if it awaits an answer. The reports are then refused for their job
  // number, -1, and not because nothing was asked.
  page.m_bRequesting = 1;
  page.SendMessage(WM_USER_PIN_SENT, 0, -1);
  page.SendMessage(WM_USER_ERROR, 1000, -1);
  EXPECT_FALSE(page.m_bPINRequested);
  EXPECT_TRUE(page.m_bRequesting);
}

// The page against the cloud peer, on the layer's virtual clock.
class VerifyWithService : public VerifyPage {
 protected:
  // The clock turns virtual before the windows are made. The authority must exist before the peer
  // that uses it, and the data is loaded a second time once the lookup address points to the peer.
  void SetUp() override {
    plat::clock::UseVirtual();
    VerifyPage::SetUp();
    std::filesystem::create_directories(root_.scratch() + "/ca");
    ca_ = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/ca");
    plvpeer::TrustCa(*ca_);
    cloud_ = std::make_unique<plvpeer::CloudPeer>(plvpeer::CloudPeer::Options{.address = "127.0.0.21", .ca = ca_.get()});
    cloud_->Start();
    std::string data = plvtest::ReadHostFile(DataHost("Data.xml"));
    const std::string lookup = "https://127.0.0.2:8443";
    data.replace(data.find(lookup), lookup.size(), cloud_->LookupUrl());
    WriteData("Data.xml", data);
    Load();
    plat::sys::SetMachine("net", "adapters", "eth0 02:AB:00:00:00:01");
    // TimeOutBoxes counts over the whole record, so boxes from earlier tests must go.
    plat::ui::automation::ResetMessageBoxes();
    // Made only if the process has no session yet, so request_ may stay null; the reset in
    // TearDown allows for that.
    if (!glGetPLVRequest()) request_ = std::make_unique<CPLVRequest>();
  }
  void TearDown() override {
    // The session goes before the peer it talks to, and the peer before the authority it holds a
    // plain pointer to.
    request_.reset();
    cloud_.reset();
    plat::clock::UseReal();
  }
  // Empties this thread's queue and returns without waiting. A report a worker posts later needs
  // another call.
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  static std::u16string Shown(CKW3Static& label) {
    WCHAR text[256] = {};
    label.GetText(text);
    return text;
  }
  static int TimeOutBoxes() {
    int n = 0;
    for (const auto& b : plat::ui::automation::MessageBoxes()) n += b.text.find(u"PIN has expired") != std::u16string::npos;
    return n;
  }
  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<plvpeer::CloudPeer> cloud_;
  std::unique_ptr<CPLVRequest> request_;  // the process's cloud session

  // Chooses Korea, types a number and presses Request.
  static void Request(CVerifyIdentityDlg& page) {
    // The start index -1 searches from the top, and the exact match keeps a longer item with the
    // same beginning from being chosen.
    const HWND box = page.GetDlgItem(1147);
    ::SendMessage(box, CB_SETCURSEL,
                  static_cast<WPARAM>(::SendMessage(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(u"Korea (+82)"))),
                  0);
    ::SetWindowText(page.GetDlgItem(1163), u"01055501234");
    page.OnBnClickedBtnRequest();
  }
};

// The whole half hour: one tick a second, the warning on the tick that shows
// nothing left, and no tick after it.
TEST_F(VerifyWithService, TimesOutThirtyMinutesAfterTheRequest) {
  auto& page = Page();
  page.Start(0, u"");
  Request(page);
  // Waits up to about ten seconds, 2000 rounds of 5 ms, for the peer's answer. usleep runs on real
  // time, so the countdown on the virtual clock does not move meanwhile.
  for (int i = 0; i < 2000 && !page.m_bPINRequested; ++i) {
    Pump();
    usleep(5000);
  }
  ASSERT_TRUE(page.m_bPINRequested);
  EXPECT_TRUE(Shows(page.m_stcTimeout));

  plat::clock::Advance(1000);
  Pump();
  EXPECT_EQ(Shown(page.m_stcTimeout), u"29 : 59");
  // Seconds 2 to 1799, after the one above, make 1799 of 1800 and leave "0 : 01". Pumping after
  // each second lets every tick be handled before the next falls due.
  for (int second = 2; second < 1800; ++second) {
    plat::clock::Advance(1000);
    Pump();
  }
  EXPECT_EQ(Shown(page.m_stcTimeout), u"0 : 01");
  EXPECT_EQ(TimeOutBoxes(), 0);
  plat::clock::Advance(1000);
  Pump();
  // The label is hidden by now but keeps its last text.
  EXPECT_EQ(Shown(page.m_stcTimeout), u"0 : 00");
  EXPECT_EQ(TimeOutBoxes(), 1);
  EXPECT_FALSE(Shows(page.m_stcTimeout));
  EXPECT_FALSE(Shows(page.m_imgTimeout));
  // A countdown still running would have sixty more ticks in this minute.
  plat::clock::Advance(60000);
  Pump();
  EXPECT_EQ(TimeOutBoxes(), 1) << "the countdown stopped";
  EXPECT_TRUE(page.m_bPINRequested) << "the PIN may still be typed; the service decides";
}

// Leaving the page waits for its PIN worker, and the worker's late report
// does not reach the page left behind.
TEST_F(VerifyWithService, LeavingThePageWaitsForThePinRequest) {
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  std::promise<void> held;
  std::future<void> isHeld = held.get_future();
  // Runs when the push request reaches the peer: it reports that through held, then keeps the
  // answer back until the gate opens. held can be set only once, so one request is all this test
  // may make.
  cloud_->Set(plvpeer::CloudPeer::Route::VerificationPush, [&held, open](const plvpeer::Request&) {
    held.set_value();
    open.wait();
    return plvpeer::CloudPeer::T();
  });
  auto& page = Page();
  page.Start(0, u"");
  Request(page);
  // End must find the worker in the middle of its request; called sooner, it might have nothing to
  // wait for.
  ASSERT_EQ(isHeld.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // End blocks this thread, so another one has to open the gate.
  std::thread releaser([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate->set_value();
  });
  EXPECT_EQ(page.End(FALSE), 0u);
  MSG m;
  // PM_NOREMOVE leaves the report in the queue, so that the Pump below really delivers it to the
  // page.
  EXPECT_TRUE(PeekMessage(&m, page.GetSafeHwnd(), WM_USER_PIN_SENT, WM_USER_PIN_SENT, PM_NOREMOVE))
      << "the worker had reported before End returned";
  releaser.join();
  Pump();
  EXPECT_FALSE(page.m_bPINRequested) << "the report came for a page already left";
  EXPECT_FALSE(page.m_bRequesting);
  EXPECT_FALSE(Shows(page.m_stcTimeout));
}

}  // namespace
