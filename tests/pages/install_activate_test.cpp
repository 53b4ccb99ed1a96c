// The cloud application page against real peers: the EV printer's missing
// application downloaded from the download server's list and uploaded to the
// printer's application platform (the peer checks the multipart bytes), then
// started and the printer bound; a cancelled download, a package of the wrong
// size, a list without the application and a refused upload each end in
// their row with Retry, and a printer with its application skips the
// download.
#include "foundation/shared/UserMessages.h"
#include "pages/InstallAndActivatePlvDlg.h"
#include "tests/pages/activation_fixture.h"

namespace {

using namespace acttest;

constexpr const char* kEvDefault = "Ev7k2Qpx";
constexpr const char* kListPath = "/TS/GetDownloadList.aspx";
constexpr const char* kPackagePath = "/TS/Files/plvapp.par";
// The upload is compared byte for byte, so this has to equal the boundary the page sends, without
// the leading dashes that the multipart format adds.
constexpr const char* kBoundary = "AgentKitFormBoundaryE19zNvXGzXaLvS5C";

class InstallPage : public ActivationTest {
 protected:
  // The base SetUp calls this after ca_ and the data files exist but before g_ScriptManager.Load,
  // the last moment at which an edit of Data.xml still takes effect. The peer keeps a raw pointer
  // to ca_, which the base owns and which outlives it.
  void BeforeLoad() override {
    download_ = std::make_unique<plvpeer::DownloadPeer>(plvpeer::Server::Options{.address = "127.0.0.24", .ca = ca_.get()});
    download_->Start();
    const std::string root = download_->Url("/");
    // The URL ends in the slash that was asked for, while the replaced text has none, so the last
    // character is dropped to keep the paths in Data.xml from getting a double slash.
    EditData("https://127.0.0.4:8443", root.substr(0, root.size() - 1));
    // That makes 49159 bytes, which is 12 blocks of 4096 and 7 more, so a short last block is
    // covered as well.
    package_ = plvpeer::PatternBytes(48 * 1024 + 7);
  }
  void TearDown() override {
    download_.reset();
    ActivationTest::TearDown();
  }
  // The list with the application entry (of that size when given) and its package.
  void ServeList(bool with_app = true, std::optional<std::size_t> size = std::nullopt) {
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LIST><SALE_MODEL>PX-510</SALE_MODEL><DRIVERS/><APPLICATIONS>";
    if (with_app)
      list += "<APPLICATION><OSINFO type=\"WIN\">ALL</OSINFO><TYPE>PLV Agent</TYPE><LOCATION>" + download_->Url(kPackagePath) +
              "</LOCATION><VERSION>2.0</VERSION><SIZE>" + std::to_string(size.value_or(package_.size())) +
              "</SIZE></APPLICATION>";
    list += "</APPLICATIONS></LIST>";
    download_->server().On("GET", kListPath, Reply::Xml(list));
    // The file is served even when the list leaves the application out, so that case can fail only
    // because of the list.
    download_->AddFile(kPackagePath, package_);
  }
  PrinterPeer& StartEV() {
    PrinterPeer& p = StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
    // The handler writes to this fixture, which is sound because the base TearDown resets printer_
    // while the members still exist. Read upload_ only after WaitEnd, when the page's worker has
    // finished.
    p.Set("POST", PrinterPeer::kApplications, [this](const plvpeer::Request& r) {
      upload_ = r.body;
      upload_type_ = r.Header("Content-Type");
      return Reply::Text(200, "");
    });
    return p;
  }
  CInstallAndActivatePlvDlg& ShowInstall() { return Show<CInstallAndActivatePlvDlg>(u"INSTALL_ACTIVATE", 1, u""); }
  static HWND List(CInstallAndActivatePlvDlg& page) { return page.GetDlgItem(1169); }
  // A zero time-out only polls the handle. A page without a thread handle counts as idle.
  static bool Busy(CInstallAndActivatePlvDlg& page) {
    return page.m_hThread && WaitForSingleObject(page.m_hThread, 0) != WAIT_OBJECT_0;
  }
  // Pumping is essential, since the page's window belongs to this thread and the worker reports to
  // it by messages. Both conditions are needed: the button shows that the page has taken in the
  // end, and the handle that the worker is gone. Returns false after Pump's default 20 seconds.
  bool WaitEnd(CInstallAndActivatePlvDlg& page) {
    return Pump([&] { return NaviEnabled(u"BACK_BTN") && !Busy(page); });
  }
  // The texts come from the page's own members, so the comparison does not depend on the wording
  // in the installed data.
  static std::vector<Row> Activated(CInstallAndActivatePlvDlg& page) {
    return {{page.m_szStateCompleteActivate, PLV_ICON_DONE}, {page.m_szStateCompleteConnectServer, PLV_ICON_DONE}};
  }
  void ExpectFailure(CInstallAndActivatePlvDlg& page, const WCHAR* row) {
    // Exactly one row may remain, so the failure must have replaced the busy row rather than
    // followed it.
    EXPECT_EQ(Rows(List(page)), (std::vector<Row>{{row, PLV_ICON_FAILED}}));
    EXPECT_TRUE(Shown(u"INSTALL_ACTIVATE/BTN_RETRY"));
    EXPECT_TRUE(Shown(u"INSTALL_ACTIVATE/CAUTION_BITMAP"));
    WCHAR text[256] = {};
    page.m_stcErrorDesc.GetText(text);
    // The buffer holds 255 characters and the terminator, so the expected message is cut to the
    // same length; a shorter one is compared whole.
    EXPECT_EQ(std::u16string(text), std::u16string(page.m_szStateFailAgentMsg).substr(0, 255));
    EXPECT_FALSE(Shown(u"INSTALL_ACTIVATE/STATIC_PROGRESS"));
    EXPECT_TRUE(NaviEnabled(u"CANCEL_BTN"));
    EXPECT_FALSE(NaviEnabled(u"NEXT_BTN"));
    EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 0u);
  }

  std::unique_ptr<plvpeer::DownloadPeer> download_;
  std::string package_;
  std::string upload_, upload_type_;
};

TEST_F(InstallPage, TheApplicationIsDownloadedUploadedStartedAndThePrinterBound) {
  ServeList();
  StartEV();
  // The last argument sets bNeedPLVApp, which is what makes the page download and upload before it
  // binds.
  SelectPrinter(u"127.0.0.10", false, true);
  CInstallAndActivatePlvDlg& page = ShowInstall();
  ASSERT_TRUE(WaitEnd(page));
  std::vector<Row> rows = {{page.m_szStateSuccessInstall, PLV_ICON_DONE}};
  for (const Row& r : Activated(page)) rows.push_back(r);
  EXPECT_EQ(Rows(List(page)), rows);
  EXPECT_TRUE(NaviEnabled(u"NEXT_BTN"));
  EXPECT_FALSE(Shown(u"INSTALL_ACTIVATE/STATIC_PROGRESS"));
  EXPECT_FALSE(Shown(u"INSTALL_ACTIVATE/BTN_DOWNLOAD_CANCEL"));

  // The package went up as one multipart part with the fixed boundary.
  EXPECT_EQ(upload_type_, std::string("multipart/form-data; boundary=") + kBoundary);
  const std::string head = std::string("\r\n--") + kBoundary + "\r\nContent-Type: application/octet-stream\r\n";
  ASSERT_GE(upload_.size(), package_.size());
  EXPECT_EQ(upload_.substr(0, head.size()), head);
  // The package is matched together with the blank line before it and the closing delimiter after
  // it, so a lost, added or altered byte fails. std::string carries its length, so zero bytes in
  // the package do not end the search early.
  EXPECT_NE(upload_.find("name=\"package.par\"\r\n\r\n" + package_ + "\r\n--" + kBoundary + "--\r\n"), std::string::npos);
  // Comparing the whole list fixes the order of upload, start and query, and shows that each
  // carried the login at the first attempt with no extra request.
  EXPECT_EQ(PrinterRequests(), (std::vector<std::string>{"POST /era/applications admin:Ev7k2Qpx",
                                                         "PUT /era/applications/10000_55 admin:Ev7k2Qpx",
                                                         "GET /era/applications/10000_55 admin:Ev7k2Qpx"}));
  // Selected() asks the device list again, so this checks the stored entry and not the struct that
  // SelectPrinter filled.
  EXPECT_FALSE(Selected().bNeedPLVApp);
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 1u);
  EXPECT_TRUE(Logged(u"Success to InstallPLV !!"));
}

TEST_F(InstallPage, APrinterWithItsApplicationSkipsTheDownload) {
  StartEV();
  SelectPrinter();
  CInstallAndActivatePlvDlg& page = ShowInstall();
  ASSERT_TRUE(WaitEnd(page));
  EXPECT_EQ(Rows(List(page)), Activated(page));
  // Not even the download list may be requested.
  EXPECT_EQ(download_->server().RequestCount(), 0u);
}

TEST_F(InstallPage, AConfirmedCancelStopsTheDownload) {
  ServeList();
  // This must follow ServeList, which registers the complete file under the same path.
  download_->AddStalled(kPackagePath, package_, 4096);
  // The worker may be blocked reading the stalled body; the 300 ms cap lets it come back and
  // notice the cancel well within WaitEnd's limit.
  plat::sys::SetMachine("net", "receive_timeout_max_ms", "300");
  StartEV();
  SelectPrinter(u"127.0.0.10", false, true);
  CInstallAndActivatePlvDlg& page = ShowInstall();
  ASSERT_TRUE(Pump([&] { return Shown(u"INSTALL_ACTIVATE/BTN_DOWNLOAD_CANCEL"); }));
  EXPECT_EQ(Rows(List(page)), (std::vector<Row>{{page.m_szStateDownload, PLV_ICON_BUSY}}));
  // The answer has to be set before the click: Click uses SendMessage, so the question opens and
  // is answered before it returns.
  plat::ui::automation::ScriptMessageBoxAnswer(IDYES);
  Click(page.GetSafeHwnd(), 1141);
  ASSERT_TRUE(WaitEnd(page));
  ExpectFailure(page, page.m_szStateCancelDownload);
  const auto boxes = plat::ui::automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::u16string(page.m_szConfirmCancelDownload));
  // The mask checks just these two bits, so further flags on the box do not matter.
  EXPECT_EQ(boxes[0].flags & (MB_YESNO | MB_ICONINFORMATION), MB_YESNO | MB_ICONINFORMATION);
  EXPECT_TRUE(upload_.empty());
}

TEST_F(InstallPage, APageThatGoesDuringTheDownloadStopsItAndJoinsItsThread) {
  ServeList();
  download_->AddStalled(kPackagePath, package_, 4096);
  plat::sys::SetMachine("net", "receive_timeout_max_ms", "300");
  StartEV();
  SelectPrinter(u"127.0.0.10", false, true);
  // The returned reference is dropped on purpose, as the page is destroyed below.
  ShowInstall();
  ASSERT_TRUE(Pump([&] { return Shown(u"INSTALL_ACTIVATE/BTN_DOWNLOAD_CANCEL"); }));
  const int index = wizard_.m_nCurrentPage;
  // The wizard's index and the global pointer are cleared first, so that neither still leads to
  // the page once reset() destroys it.
  wizard_.m_nCurrentPage = -1;
  g_pCurrentPage = nullptr;
  wizard_.m_Pages[index].reset();
  EXPECT_TRUE(upload_.empty());
  EXPECT_TRUE(Logged(u"Download to InstallPLV !!"));
}

TEST_F(InstallPage, ADeclinedCancelLetsTheDownloadGoOn) {
  ServeList();
  download_->AddFile(kPackagePath, package_, Reply::Length::Fixed, 4096, 20);
  StartEV();
  SelectPrinter(u"127.0.0.10", false, true);
  CInstallAndActivatePlvDlg& page = ShowInstall();
  ASSERT_TRUE(Pump([&] { return Shown(u"INSTALL_ACTIVATE/BTN_DOWNLOAD_CANCEL"); }));
  plat::ui::automation::ScriptMessageBoxAnswer(IDNO);
  Click(page.GetSafeHwnd(), 1141);
  ASSERT_TRUE(WaitEnd(page));
  // One installation row plus the two rows of Activated().
  EXPECT_EQ(Rows(List(page)).size(), 3u);
  EXPECT_EQ(Rows(List(page))[0], (Row{page.m_szStateSuccessInstall, PLV_ICON_DONE}));
  EXPECT_FALSE(upload_.empty());
}

TEST_F(InstallPage, ProgressScalesBySizeAndAZeroSizeKeepsTheFactorAtOne) {
  StartEV();
  SelectPrinter();
  CInstallAndActivatePlvDlg& page = ShowInstall();
  // The page's own run must be over first, or its progress messages would mix with those sent by
  // hand below.
  ASSERT_TRUE(WaitEnd(page));
  const HWND bar = page.GetDlgItem(1192);
  auto send = [&](WPARAM code, LPARAM amount) { ::SendMessage(page.GetSafeHwnd(), WM_USER_DOWNLOAD, code, amount); };
  auto position = [&] { return static_cast<int>(::SendMessage(bar, PBM_GETPOS, 0, 0)); };
  struct Case {
    const char* name;
    LPARAM size_kb;  // -1: no size learned
    LPARAM step;
    int position;
  };
  for (const Case& c : {Case{"NoSize", -1, 7000, 7000}, Case{"ZeroKB", 0, 7000, 7000}, Case{"TenKB", 10, 2, 10000},
                        Case{"PastTheEnd", 1, 2, 5000}}) {
    // Starting from 0 proves that the page itself sets the factor to 1: without a size, 7000 units
    // must land at 7000, while a factor left at 0 could not move the bar there.
    page.m_fProgressFactor = 0;
    page.m_fProgressValue = 0;
    send(6, 0);  // the download row, the bar at 5000
    if (c.size_kb >= 0) send(4, c.size_kb);
    send(1, c.step);
    // With 10 KB, 2 units reach 10000, or 5000 per unit. With 1 KB, 2 units exceed the size, and
    // the bar must stay at the 5000 where the download row put it.
    EXPECT_EQ(position(), std::max(5000, c.position)) << c.name;
    ::SendMessage(List(page), LVM_DELETEALLITEMS, 0, 0);
  }
  // While the cancel question is open the bar stays.
  page.m_fProgressFactor = 1;
  page.m_fProgressValue = 0;
  ::SendMessage(bar, PBM_SETPOS, 100, 0);
  // Amounts that arrive during the pause are still added up, only not shown: the bar stays at 100
  // through the 20000, and the next single unit brings it to 20000 + 1 = 20001.
  page.m_bPause = true;
  send(1, 20000);
  EXPECT_EQ(position(), 100);
  page.m_bPause = false;
  send(1, 1);
  EXPECT_EQ(position(), 20001);
}

// An empty size puts the package's true length in the list, and any upload_status other than 200
// makes the printer refuse the upload.
struct PackageCase {
  const char* name;
  bool with_app;
  std::optional<std::size_t> size;
  int upload_status;
  bool install_row;  // the failure shows in the installation's text, else the download's
};

// InstallPage already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class APackageFailure : public InstallPage, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(APackageFailure, EndsInItsRowWithRetry) {
  const PackageCase& c = GetParam();
  ServeList(c.with_app, c.size);
  StartEV();
  // Replaced only for a refusal, so that otherwise the recording handler from StartEV stays in
  // place.
  if (c.upload_status != 200) printer_->Set("POST", PrinterPeer::kApplications, Reply::Text(c.upload_status, "no"));
  SelectPrinter(u"127.0.0.10", false, true);
  CInstallAndActivatePlvDlg& page = ShowInstall();
  ASSERT_TRUE(WaitEnd(page));
  ExpectFailure(page, c.install_row ? page.m_szStateFailInstall : page.m_szStateFailDownload);

  // Retry reads the printer's state first: enabled by now, it goes straight to the binding.
  Click(page.GetSafeHwnd(), 1142);
  // Click returns only after the page has handled the button, so this waits for the retry and not
  // for the run that failed.
  ASSERT_TRUE(WaitEnd(page));
  // The failure row must be gone, and no installation row appears because nothing is downloaded or
  // uploaded this time.
  EXPECT_EQ(Rows(List(page)), Activated(page));
  EXPECT_TRUE(NaviEnabled(u"NEXT_BTN"));
}

// WrongSize lists 1000 bytes for a package of 49159. UploadRefused downloads correctly and fails
// only at the printer, hence the installation's text.
INSTANTIATE_TEST_SUITE_P(
    Install, APackageFailure,
    ::testing::Values(PackageCase{"WrongSize", true, 1000, 200, false},
                      PackageCase{"NoApplication", false, std::nullopt, 200, false},
                      PackageCase{"UploadRefused", true, std::nullopt, 500, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
