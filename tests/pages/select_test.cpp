// The printer selection page in process, on the sample layout and the real
// printer list: which printers are listed and how they sort and filter, the
// details of a printer, a row whose printer is gone, Enter while Next is off,
// a picture that does not decode, and the comparison rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <atomic>

#include "cloud/PLVPrinter.h"
#include "engine/discovery/DscPnt.h"
#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/UIPannelDlg.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/shared/UserMessages.h"
#include "pages/GenericPages.h"
#include "pages/SelectPrinterKW3Dlg.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/automation.h"
#include "platform/ui/ui.h"
#include "tests/peers/peers.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

struct Printer {
  const char16_t* name;  // the model name; the list shows its MDL
  int io;
  const char16_t* where;  // port or address
  const char16_t* location;
  bool found = true;
};

__DEVICE_INFO Record(const Printer& p) {
  __DEVICE_INFO d;
  InitDeviceInfo(&d);
  d.bFound = p.found;
  d.nIOType = p.io;
  plat::CopyTruncate(d.szModelName, 256, std::u16string(u"Korvane ") + p.name);
  plat::CopyTruncate(d.szMDL, 256, p.name);
  plat::CopyTruncate(d.szMFG, 256, u"Korvane");
  plat::CopyTruncate(d.szLocation, 256, p.location);
  if (p.io == IO_TYPE_USB) {
    plat::CopyTruncate(d.szPort, 256, p.where);
    plat::CopyTruncate(d.szDevicePath, 1024, std::u16string(u"\\\\?\\usb#") + p.where);
  } else {
    plat::CopyTruncate(d.szIPAddress, 256, p.where);
    // A MAC of its own per address: its last two digits are the address's last byte in hex.
    const std::u16string where = p.where;
    const int last = std::stoi(plat::Utf16ToUtf8(where.substr(where.rfind(u'.') + 1)));
    plat::CopyTruncate(d.szMACAddress, 256, plat::Format(u"0011223344%02X", last));
  }
  return d;
}

class SelectPage : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    reaper_.emplace(60);
    ToolkitTest::SetUp();
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    glGetIO().m_mapDevice.clear();
    glGetIO().SetSelectPrinter(-1);
    glGetIO().SetSearchState(SEARCH_STATE_DONE);
    bool made = false;
    ui_.Call([&] {
      wizard_ = std::make_unique<CWizard>();
      made = wizard_->Init(0, &app_.m_CmdProcessor, 0, u"caption");
      const int index = made ? wizard_->FindDialog(u"SELECT_PRINTER", false) : -1;
      page_ = index >= 0 ? dynamic_cast<CSelectPrinterKW3Dlg*>(wizard_->m_Pages[index].get()) : nullptr;
    });
    ASSERT_TRUE(made);
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    ui_.Call([&] { wizard_.reset(); });
    glGetIO().m_mapDevice.clear();
    glGetIO().SetSearchState(SEARCH_STATE_IDLE);
    reaper_.reset();
  }
  void Add(std::initializer_list<Printer> printers) {
    for (const Printer& p : printers) {
      __DEVICE_INFO d = Record(p);
      glGetIO().AddDevice(&d);
    }
  }
  // Runs on the page's thread.
  void OnPage(const std::function<void(CSelectPrinterKW3Dlg&)>& fn) { ui_.Call([&] { fn(*page_); }); }
  std::vector<std::u16string> Column(int column) {
    std::vector<std::u16string> out;
    OnPage([&](CSelectPrinterKW3Dlg& page) {
      const int n = static_cast<int>(::SendMessage(page.m_hList, LVM_GETITEMCOUNT, 0, 0));
      for (int r = 0; r < n; ++r) {
        WCHAR text[256] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 256;
        ::SendMessage(page.m_hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
        out.push_back(text);
      }
    });
    return out;
  }
  int Arrow(int column) {
    int fmt = 0;
    OnPage([&](CSelectPrinterKW3Dlg& page) {
      LVCOLUMNW col{};
      col.mask = LVCF_FMT;
      ::SendMessage(page.m_hList, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
      fmt = col.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    });
    return fmt;
  }
  void ClickHeader(int column) {
    OnPage([&](CSelectPrinterKW3Dlg& page) {
      NMLISTVIEW nm{};
      nm.hdr.hwndFrom = page.m_hList;
      nm.hdr.idFrom = IDC_SELECT_LIST;
      nm.hdr.code = LVN_COLUMNCLICK;
      nm.iItem = -1;
      nm.iSubItem = column;
      ::SendMessage(page.GetSafeHwnd(), WM_NOTIFY, IDC_SELECT_LIST, reinterpret_cast<LPARAM>(&nm));
    });
  }
  void Select(int row) {
    OnPage([&](CSelectPrinterKW3Dlg& page) {
      LVITEMW none{};
      none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      ::SendMessage(page.m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
      LVITEMW item{};
      item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      item.state = LVIS_SELECTED | LVIS_FOCUSED;
      ::SendMessage(page.m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    });
  }
  void Start(const char16_t* text = u"") {
    OnPage([&](CSelectPrinterKW3Dlg& page) { page.Start(0, text); });
  }
  void Filter(const char16_t* text) {
    OnPage([&](CSelectPrinterKW3Dlg& page) { ::SetWindowText(page.m_edtFilter.GetSafeHwnd(), text); });
  }

  CMainInstApp app_;
  uitest::LoopThread ui_;
  std::unique_ptr<CWizard> wizard_;
  CSelectPrinterKW3Dlg* page_ = nullptr;
  std::optional<uitest::Reaper> reaper_;
};

using Texts = std::vector<std::u16string>;

// Only found printers of supported models are listed; the first visit sorts
// by model name, header clicks sort each column both ways with its arrow,
// and the filter finds its text in any column without case.
TEST_F(SelectPage, ListsSupportedPrintersSortedAndFiltered) {
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Second floor"},
       {u"AB-200", IO_TYPE_NETWORK, u"127.0.0.9", u"Print LAB"},
       {u"XK-100", IO_TYPE_NETWORK, u"127.0.0.14", u"Hall"},  // an unsupported model
       {u"ZZ-900", IO_TYPE_NETWORK, u"127.0.0.15", u"Gone", false},
       {u"MC-300", IO_TYPE_USB, u"usb:1-1:1.0", u"Desk"}});
  Start();
  EXPECT_EQ(Column(0), (Texts{u"AB-200", u"MC-300", u"PX-510"}));
  EXPECT_EQ(Column(2), (Texts{u"Print LAB", u"Desk", u"Second floor"}));
  OnPage([](CSelectPrinterKW3Dlg& page) {
    EXPECT_EQ(page.SelectedRow(), 0) << "the first row is chosen";
    EXPECT_TRUE(page.IsNextEnabled());
  });

  // Ports and addresses: USB before the network, addresses by their numbers.
  ClickHeader(1);
  EXPECT_EQ(Column(1), (Texts{u"usb:1-1:1.0", u"127.0.0.9", u"127.0.0.12"}));
  EXPECT_EQ(Arrow(1), HDF_SORTUP);
  EXPECT_EQ(Arrow(0), 0);
  ClickHeader(1);
  EXPECT_EQ(Column(1), (Texts{u"usb:1-1:1.0", u"127.0.0.12", u"127.0.0.9"}));
  EXPECT_EQ(Arrow(1), HDF_SORTDOWN);
  ClickHeader(2);
  EXPECT_EQ(Column(2), (Texts{u"Desk", u"Print LAB", u"Second floor"}));
  EXPECT_EQ(Arrow(1), 0);
  EXPECT_EQ(Arrow(2), HDF_SORTUP);

  Filter(u"lab");
  EXPECT_EQ(Column(0), (Texts{u"AB-200"}));
  OnPage([](CSelectPrinterKW3Dlg& page) { EXPECT_FALSE(page.IsNextEnabled()); });
  Filter(u"127.0.0.1");
  EXPECT_EQ(Column(0), (Texts{u"PX-510"}));
  Filter(u"USB");
  EXPECT_EQ(Column(0), (Texts{u"MC-300"}));
  Filter(u"nothing like it");
  EXPECT_TRUE(Column(0).empty());
  OnPage([](CSelectPrinterKW3Dlg& page) {
    EXPECT_NE(GetWindowLongPtr(page.m_stcNotFound.GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(GetParent(page.m_stcNotFound.GetSafeHwnd()), page.m_hList);
  });
  Filter(u"");
  EXPECT_EQ(Column(0).size(), 3u);
  EXPECT_TRUE(Logged(u"[CSelectPrinterKW3Dlg::OnEnChangeEditFiltering()] szValue : [lab]"));

  // The second visit sorts the names the other way round.
  Start();
  EXPECT_EQ(Column(0), (Texts{u"PX-510", u"MC-300", u"AB-200"}));
}

TEST_F(SelectPage, ThePickedPrinterShowsItsDetails) {
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Office"}, {u"MC-300", IO_TYPE_USB, u"usb:1-1:1.0", u"Desk"}});
  Start();
  WCHAR text[256] = {};
  OnPage([&](CSelectPrinterKW3Dlg& page) { page.m_stcPrintInfo.GetText(text); });
  EXPECT_EQ(std::u16string(text), u"Port: usb:1-1:1.0\nModel: Korvane MC-300");
  Select(1);
  OnPage([&](CSelectPrinterKW3Dlg& page) { page.m_stcPrintInfo.GetText(text); });
  EXPECT_EQ(std::u16string(text), u"IP address: 127.0.0.12\nMAC address: 00:11:22:33:44:0C");
}

// A printer that a later search took away: its row reads as no printer, and
// Next keeps the page without checking anything.
TEST_F(SelectPage, ARowWhosePrinterIsGoneReadsAsNoPrinter) {
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Office"}, {u"AB-200", IO_TYPE_NETWORK, u"127.0.0.9", u"Lab"}});
  Start();
  const int selectedBefore = glGetIO().GetSelectPrinter().nIndex;
  EXPECT_EQ(glGetIO().RemoveDevice(u"127.0.0.12"), 0u);
  Select(1);
  OnPage([](CSelectPrinterKW3Dlg& page) { EXPECT_FALSE(page.IsNextEnabled()); });
  EXPECT_TRUE(Logged(u"CSelectPrinterKW3Dlg : the printer of row 1 is no longer listed"));
  DWORD end = 0;
  OnPage([&](CSelectPrinterKW3Dlg& page) { end = page.End(TRUE); });
  EXPECT_NE(end, 0u);
  EXPECT_TRUE(Logged(u"CSelectPrinterKW3Dlg::End : the printer of row 1 is no longer listed"));
  EXPECT_EQ(glGetIO().GetSelectPrinter().nIndex, selectedBefore);
  EXPECT_FALSE(Logged(u"check_fw_support_plv_api"));
  EXPECT_EQ(Column(0), (Texts{u"AB-200"})) << "the list is filled again";
}

// Enter follows Next: with no printer chosen nothing moves on.
TEST_F(SelectPage, EnterWhileNextIsOffDoesNothing) {
  Start();  // nothing listed: Next stays off
  OnPage([](CSelectPrinterKW3Dlg& page) {
    EXPECT_FALSE(page.IsNextEnabled());
    ::SendMessage(page.GetSafeHwnd(), WM_USER_EVENT, 2, 0);
  });
  ui_.Call([] {});
  EXPECT_TRUE(Logged(u"OnUserEvent [2]"));
  EXPECT_FALSE(Logged(u"call End function for next"));
}


// "DIRECT_INPUT" lists at once even before any search; the direct-input
// button hands the flow 2 without checking a printer.
TEST_F(SelectPage, DirectInputListsAtOnceAndSkipsTheCheck) {
  glGetIO().SetSearchState(SEARCH_STATE_IDLE);
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Office"}});
  Start(u"direct_input");
  EXPECT_FALSE(Logged(u"CSelectPrinterKW3Dlg::StartSearching() start!!"));
  EXPECT_EQ(Column(0), (Texts{u"PX-510"}));
  OnPage([](CSelectPrinterKW3Dlg& page) {
    ::SendMessage(page.GetSafeHwnd(), WM_COMMAND, MAKELONG(IDC_SELECT_DIRECT, BN_CLICKED),
                  static_cast<LPARAM>(page.m_btnDirect.GetSafeHwnd()));
  });
  DWORD end = 1;
  OnPage([&](CSelectPrinterKW3Dlg& page) {
    EXPECT_EQ(page.m_nResult, 2);
    end = page.End(TRUE);
    EXPECT_EQ(page.m_nResult, 2);
  });
  EXPECT_EQ(end, 0u);
  EXPECT_FALSE(Logged(u"check_fw_support_plv_api"));
  EXPECT_EQ(glGetIO().GetSelectPrinter().nIndex, 0) << "the chosen row still becomes the selected printer";
}


// A device event fills the list again from what the printer list holds now,
// and Next waits for a new choice.
TEST_F(SelectPage, ADeviceEventFillsTheListAgain) {
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Office"}});
  Start();
  OnPage([](CSelectPrinterKW3Dlg& page) { EXPECT_TRUE(page.IsNextEnabled()); });
  Add({{u"MC-300", IO_TYPE_USB, u"usb:1-1:1.0", u"Desk"}});
  OnPage([](CSelectPrinterKW3Dlg& page) {
    ::SendMessage(page.GetSafeHwnd(), WM_USER_EVENT, 0, 0);
    EXPECT_FALSE(page.IsNextEnabled());
  });
  EXPECT_EQ(Column(0).size(), 2u);
  EXPECT_TRUE(Logged(u"OnUserEvent [0]"));
}

// Shown again by going back: the rows and the choice stay, and Next is on
// because a printer is selected.
TEST_F(SelectPage, GoingBackKeepsTheListAndTheChoice) {
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Office"}, {u"AB-200", IO_TYPE_NETWORK, u"127.0.0.9", u"Lab"}});
  Start();
  Select(1);
  glGetIO().SetSelectPrinter(glGetIO().m_mapDevice.begin()->first);
  glGetIO().SetSearchState(SEARCH_STATE_IDLE);
  OnPage([](CSelectPrinterKW3Dlg& page) {
    page.m_bBackward = 1;
    page.Start(0, u"");
    page.m_bBackward = 0;
    EXPECT_TRUE(page.IsNextEnabled());
    EXPECT_EQ(page.SelectedRow(), 1);
  });
  EXPECT_EQ(Column(0), (Texts{u"AB-200", u"PX-510"}));
  EXPECT_FALSE(Logged(u"StartSearching() start!!")) << "going back does not search";
}

// The wait for another search to end gives up at once when the page stops.
TEST_F(SelectPage, TheWaitForAnotherSearchEndsWithTheStopFlag) {
  glGetIO().SetSearchState(SEARCH_STATE_SEARCHING);
  int stop = 1;
  EXPECT_EQ(CSelectPrinterKW3Dlg::ProcStartSearching(0, &stop), 0u);
  EXPECT_EQ(glGetIO().GetSearchState(), SEARCH_STATE_SEARCHING) << "the other search is left alone";
}


// The page waits for its picture thread before it goes: a slow picture
// download has finished by the time the page is destroyed.
TEST_F(SelectPage, NoPictureThreadOutlivesThePage) {
  plvpeer::Server web({.address = "127.0.0.78"});
  plvpeer::Reply slow = plvpeer::Reply::Text(200, plvtest::ReadHostFile(PLV_SOURCE_DIR "/data/Images/logo.png"),
                                             "image/png");
  slow.delay_ms = 300;
  web.On("GET", "/images/slow.png", slow);
  web.Start();
  plvpeer::MapPort("127.0.0.78:80", web);
  __DEVICE_INFO d = Record({u"PX-510", IO_TYPE_NETWORK, u"127.0.0.78", u"Office"});
  plat::CopyTruncate(d.szImageName, 1024, u"slow.png");
  glGetIO().AddDevice(&d);
  Start();  // the first row's preview starts the picture thread
  ui_.Call([&] {
    wizard_.reset();
    page_ = nullptr;
  });
  EXPECT_EQ(web.RequestCount(), 1u);
  __DEVICE_INFO after;
  ASSERT_TRUE(glGetIO().GetDevice(d.nIndex, &after));
  EXPECT_EQ(after.nImageState, IMAGE_STATE_DONE) << "the fetch ended before the page went";
  EXPECT_NE(after.szImagePath[0], 0);
}


// A printer announced to the page becomes one more row, once, and only when
// its model is supported.
TEST_F(SelectPage, AnAnnouncedPrinterBecomesOneRow) {
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Office"}});
  Start();
  Add({{u"AB-200", IO_TYPE_NETWORK, u"127.0.0.9", u"Lab"}, {u"XK-100", IO_TYPE_NETWORK, u"127.0.0.14", u"Hall"}});
  OnPage([](CSelectPrinterKW3Dlg& page) {
    for (const auto& [key, info] : glGetIO().m_mapDevice) {
      ::SendMessage(page.GetSafeHwnd(), WM_USER_PRINTER_FOUND, static_cast<WPARAM>(key), 0);
      ::SendMessage(page.GetSafeHwnd(), WM_USER_PRINTER_FOUND, static_cast<WPARAM>(key), 0);
    }
    ::SendMessage(page.GetSafeHwnd(), WM_USER_PRINTER_FOUND, 99, 0);
  });
  EXPECT_EQ(Column(0), (Texts{u"PX-510", u"AB-200"}));
}

TEST_F(SelectPage, APictureThatDoesNotDecodeShowsTheDefault) {
  plvtest::WriteHostFile(root_.scratch() + "/broken.png", "this is not a picture");
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.12", u"Office"}});
  ASSERT_TRUE(glGetIO().ChangeDevice(glGetIO().m_mapDevice.begin()->second, [&](__DEVICE_INFO& d) {
    d.nImageState = IMAGE_STATE_DOWNLOADING;
    plat::CopyTruncate(d.szImagePath, 1024, plat::Utf8ToUtf16(root_.scratch() + "/broken.png"));
  }));
  Start();
  EXPECT_TRUE(Logged(u"the default picture shows"));
  OnPage([](CSelectPrinterKW3Dlg& page) {
    // The sample's default picture is 140 pixels wide.
    EXPECT_TRUE(page.m_imgPrinter.m_ImageInfo.normal.IsLoaded());
    EXPECT_EQ(page.m_imgPrinter.m_ImageInfo.normal.GetWidth(), 140u);
  });
}


// Next runs the check as the job of the waiting page: the printer asks for
// its administrator's login, so the check opens the login page from the job's thread
// while the waiting page is up. A cancelled login (212) goes on as 200;
// another answer is passed on.
struct CheckCase {
  const char* name;
  int login;   // what the login page answers
  int result;  // the page's result
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::atomic<int> g_loginAnswer{0};
std::atomic<bool> g_waitingPageUp{false};
std::atomic<DWORD> g_loginThread{0};

class SelectCheck : public SelectPage, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SelectCheck, TheCheckRunsInTheWaitingPage) {
  plvpeer::PrinterPeer printer({.address = "127.0.0.77", .password = "Gv3m9Rtz"});
  printer.Set("GET", plvpeer::PrinterPeer::kPlvJson, plvpeer::Reply::Json(R"({"authRequired": "TRUE"})"),
              plvpeer::PrinterPeer::Auth::IfGiven);
  printer.Start();
  g_loginAnswer = GetParam().login;
  g_waitingPageUp = false;
  g_loginThread = 0;
  CPLVPrinter::SetLoginPage(+[](HWND, bool) -> int {
    g_waitingPageUp = plat::ui::automation::FindWindowByPath(u"MAIN_WAIT") != 0;
    g_loginThread = GetCurrentThreadId();
    return g_loginAnswer.load();
  });
  Add({{u"PX-510", IO_TYPE_NETWORK, u"127.0.0.77", u"Office"}});
  Start();
  DWORD end = 1;
  int result = -1;
  OnPage([&](CSelectPrinterKW3Dlg& page) {
    end = page.End(TRUE);
    result = page.m_nResult;
  });
  CPLVPrinter::SetLoginPage(nullptr);
  EXPECT_EQ(end, 0u) << plat::Utf16ToUtf8(Log());
  EXPECT_EQ(result, GetParam().result);
  EXPECT_TRUE(g_waitingPageUp.load());
  EXPECT_NE(g_loginThread.load(), 0u);
  EXPECT_NE(g_loginThread.load(), ui_.id()) << "the check runs on the waiting page's job thread";
  EXPECT_EQ(glGetIO().GetSelectPrinter().nIndex, 0);
  EXPECT_TRUE(glGetIO().GetSelectPrinter().bSelected);
  EXPECT_TRUE(Logged(u"COMMAND : cmd = [check_fw_support_plv_api]"));
}

INSTANTIATE_TEST_SUITE_P(Logins, SelectCheck,
                         ::testing::Values(CheckCase{"CancelledGoesOnAs200", PLV_LOGIN_CANCELLED, PLV_NOT_DETECTED},
                                           CheckCase{"AnAcceptedLoginsAnswerIsPassedOn", PLV_SUPPORTED_NO_API,
                                                     PLV_SUPPORTED_NO_API}),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(SelectRules, VersionsFiltersAndTheSelectedFirst) {
  struct Version {
    const char16_t* a;
    const char16_t* b;
    int expected;
  };
  for (const Version& v : {Version{u"", u"", 0}, Version{u"", u"1", -1}, Version{u"1", u"", 1},
                           Version{u"127.0.0.9", u"127.0.0.12", -1}, Version{u"10.0.0.1", u"9.255.0.1", 1},
                           Version{u"1.2", u"1.2.3", 0}, Version{u"1.2.3", u"1.2.3", 0}})
    EXPECT_EQ(CSelectPrinterKW3Dlg::CompareVersion(v.a, v.b), v.expected)
        << plat::Utf16ToUtf8(v.a) << " / " << plat::Utf16ToUtf8(v.b);

  EXPECT_TRUE(CSelectPrinterKW3Dlg::CompareFilter(u"lab", u"Print LAB 2"));
  EXPECT_FALSE(CSelectPrinterKW3Dlg::CompareFilter(u"", u"lab"));
  EXPECT_FALSE(CSelectPrinterKW3Dlg::CompareFilter(u"lab", u""));
  EXPECT_FALSE(CSelectPrinterKW3Dlg::CompareFilter(u"labs", u"lab"));

  __DEVICE_INFO chosenRecord = Record({u"ZZ-900", IO_TYPE_NETWORK, u"127.0.0.2", u""});
  chosenRecord.bSelected = true;
  const __PRINTER_SORT_KEY chosen = CSelectPrinterKW3Dlg::SortKey(chosenRecord);
  const __PRINTER_SORT_KEY other = CSelectPrinterKW3Dlg::SortKey(Record({u"AA-100", IO_TYPE_NETWORK, u"127.0.0.3", u""}));
  for (bool descending : {false, true}) {
    EXPECT_LT(CSelectPrinterKW3Dlg::ComparePrinterItems(chosen, other, 0, descending, false), 0);
    EXPECT_EQ(CSelectPrinterKW3Dlg::ComparePrinterItems(chosen, other, 0, descending, true) > 0, !descending);
  }
  // Different kinds order by kind in either direction.
  const __PRINTER_SORT_KEY usb = CSelectPrinterKW3Dlg::SortKey(Record({u"MC-300", IO_TYPE_USB, u"usb:1", u""}));
  EXPECT_LT(CSelectPrinterKW3Dlg::ComparePrinterItems(usb, other, 1, true, true), 0);
  EXPECT_EQ(CSelectPrinterKW3Dlg::ComparePrinterItems(usb, other, 7, false, true), 0);
}

}  // namespace
