// The sample data's printers as the peers serve them: each one, looked up
// over SNMP by the device engine, gives the printer check the code its
// activation page is chosen by, and the GV sample goes on to be enabled and
// bound by the activation page.
#include "cloud/PLVPrinter.h"
#include "pages/ActivatePLVDlg.h"
#include "tests/pages/activation_fixture.h"

namespace {

using namespace acttest;

struct SampleCase {
  int n;
  int check;
  bool need_app;
};

class SamplePrinter : public ActivationTest, public ::testing::WithParamInterface<SampleCase> {
 protected:
  // The sample printer looked up as a search lists it, then selected.
  void LookUpAndSelect(int n) {
    __DEVICE_INFO info;
    InitDeviceInfo(&info);
    info.nIOType = IO_TYPE_NETWORK;
    plat::CopyTruncate(info.szIPAddress, 256, plat::Utf8ToUtf16(snmp::Loopback(n)));
    ASSERT_EQ(glGetIO().GetDeviceInfo(&info), 0u);
    glGetIO().SetSelectPrinter(info.nIndex);
  }
  void StartSample(int n) {
    if (!keeper_) keeper_ = std::make_unique<snmp::AgentKeeper>();
    ASSERT_TRUE(keeper_->Serve(snmp::SamplePrinter(n), snmp_port_));
    sample_ = PrinterPeer::Sample(n, ca_.get());
    if (sample_) sample_->Start();
    // Only the sample printer 16 is bound with the user already.
    cloud_->Set(Route::Bind, [](const plvpeer::Request& r) {
      return r.body.find("00C0FFEE0016") != std::string::npos
                 ? CloudPeer::T(std::string("\"agentId\": \"") + CloudPeer::kAgentId + "\"")
                 : CloudPeer::F(1003);
    });
  }
  void TearDown() override {
    sample_.reset();
    ActivationTest::TearDown();
  }
  std::unique_ptr<PrinterPeer> sample_;
};

TEST_P(SamplePrinter, GivesTheCheckItsCode) {
  const SampleCase& c = GetParam();
  StartSample(c.n);
  LookUpAndSelect(c.n);
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), c.check);
  EXPECT_EQ(Selected().bNeedPLVApp, c.need_app);
  EXPECT_FALSE(Find(u"PRINTER_LOGIN")) << "the defaults are taken";
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePrinter,
                         ::testing::Values(SampleCase{10, PLV_SUPPORTED_NO_API, false},
                                           SampleCase{11, PLV_APP_INSTALLED, false},
                                           SampleCase{12, PLV_APP_INSTALLED, true},
                                           SampleCase{13, PLV_NOT_DETECTED, false},
                                           SampleCase{15, PLV_SUPPORTED, false},
                                           SampleCase{16, PLV_BOUND_WITH_PHONE, false}),
                         [](const auto& info) { return "Printer" + std::to_string(info.param.n); });

TEST_F(SamplePrinter, TheExcludedSampleModelIsNotSupported) {
  EXPECT_FALSE(CPLVPrinter::IsPLVSupportModel(u"XK-100"));
  EXPECT_TRUE(CPLVPrinter::IsPLVSupportModel(u"PX-510"));
}

TEST_F(SamplePrinter, TheGVSampleIsEnabledAndBoundByTheActivationPage) {
  StartSample(10);
  sample_->Set("POST", PrinterPeer::kActivate, [this](const plvpeer::Request&) {
    snmp::Printer enabled = snmp::SamplePrinter(10);
    enabled.extra.back() = snmp::Integer(kEnableOid, 2);
    keeper_->Serve(enabled, snmp_port_);
    return Reply::Json(R"({"success": "TRUE"})");
  });
  cloud_->Set(Route::Bind, CloudPeer::T(std::string("\"agentId\": \"") + CloudPeer::kAgentId + "\""));
  LookUpAndSelect(10);
  CActivatePLVDlg& page = Show<CActivatePLVDlg>(u"ACTIVATE", 0, u"AUTO");
  ASSERT_TRUE(Pump([&] { return NaviEnabled(u"NEXT_BTN"); }));
  EXPECT_EQ(Rows(page.GetDlgItem(1169)),
            (std::vector<Row>{{page.m_szStateCompleteActivate, PLV_ICON_DONE},
                              {page.m_szStateCompleteConnectServer, PLV_ICON_DONE}}));
  EXPECT_EQ(page.End(TRUE), 0u);
}

}  // namespace
