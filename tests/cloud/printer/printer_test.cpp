/*
 * Checks how CPLVPrinter finds out whether a printer supports PLV, turns the function on, reads
 * the state of the EV application and uploads it, using a scripted printer peer on a loopback
 * address. The fixture first resets the shared device list and request object. A test then starts
 * the peer, replaces the replies it cares about, selects a printer record if the call works on the
 * selection, and makes the call. Outcomes are judged by return value, device record, log text and
 * the requests the peer recorded, since an early decision must also leave the network untouched.
 * Tables drive the parameterized suites, and single tests cover the remaining paths.
 */
#include "cloud/PLVPrinter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/shared/DeviceInfo.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/cloud/fixture.h"

namespace {

using plvpeer::CredentialsOf;
using plvpeer::PrinterPeer;
using plvpeer::Reply;
using Form = plvpeer::Credentials::Form;

// The default administrator passwords of the sample settings.ini.
constexpr const char* kEvDefault = "Ev7k2Qpx";
constexpr const char* kGvDefault = "Gv3m9Rtz";
// Expected log lines and direct calls below repeat this address as a literal, so a change here has
// to be made there too.
constexpr const char* kPrinterAddress = "127.0.0.5";

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }
// The record fields are fixed-size arrays, so the view has to end at the terminator for a
// 1024-unit buffer holding "admin" to compare equal to that word.
std::u16string Text(const WCHAR* buf, std::size_t size) { return std::u16string(plat::BufferView(buf, size)); }

// One printer request as the peer saw it: method, path and credential form.
std::string Seen(const plvpeer::Request& r) {
  // The query string and body are left out of the result, so tests that care about them check them
  // separately. A header login of admin with password pw on GET /x gives "GET /x header admin:pw",
  // and a request without login ends in "none".
  plvpeer::Credentials c = CredentialsOf(r);
  const char* form = c.form == Form::Header ? "header" : c.form == Form::Cookie ? "cookie" : "none";
  return r.method + " " + r.path + " " + form + (c.form == Form::None ? "" : " " + c.user_password);
}

// Fixture for the tests that need a device list, a request object or a printer peer. The peer is
// not started by SetUp, so a test can also run with nothing listening at the printer address.
class PrinterTest : public cloudtest::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    LoadScripts();
    // The device list and its selection are global and outlive a single test. Without this reset a
    // printer added by an earlier test could still be selected.
    glGetIO().m_mapDevice.clear();
    glGetIO().SetSelectPrinter(-1);
    request_ = std::make_unique<CPLVRequest>();
    // Code under test reaches the request object through the global accessor, so the accessor has
    // to return the object just built before any test relies on it.
    ASSERT_EQ(glGetPLVRequest(), request_.get());
  }
  void TearDown() override {
    // The peer holds a raw pointer taken from ca_, so it is destroyed before the base fixture is
    // torn down. The request object also goes before the base teardown.
    printer_.reset();
    request_.reset();
    glGetIO().m_mapDevice.clear();
    CloudTest::TearDown();
  }

  // Returns the running peer so that a test can chain Set on it. The reference stays valid until
  // the next StartPrinter or TearDown, because printer_ owns the peer.
  PrinterPeer& StartPrinter(PrinterPeer::Kind kind, const std::string& password) {
    printer_ = std::make_unique<PrinterPeer>(
        PrinterPeer::Options{.address = kPrinterAddress, .kind = kind, .password = password, .ca = ca_.get()});
    printer_->Start();
    return *printer_;
  }

  // Lists a network printer at the address and selects it.
  void SelectPrinter(const char* address = kPrinterAddress, int io = IO_TYPE_NETWORK,
                               const char16_t* device_id = u"MFG:Korvane;MDL:PX-510;CMD:PCL;") {
    __DEVICE_INFO info;
    InitDeviceInfo(&info);
    info.nIOType = io;
    // A record carries either an address or a port: a network printer has an empty port, a USB
    // printer has port USB001 and an empty address, whatever address was passed in.
    plat::CopyTruncate(info.szIPAddress, 256, io == IO_TYPE_NETWORK ? W(address) : u"");
    plat::CopyTruncate(info.szPort, 256, io == IO_TYPE_USB ? u"USB001" : u"");
    plat::CopyTruncate(info.szMACAddress, 256, u"00C0FFEE1234");
    plat::CopyTruncate(info.szMDL, 256, u"PX-510");
    plat::CopyTruncate(info.szModelName, 256, u"Korvane PX-510");
    plat::CopyTruncate(info.szSerialNumber, 256, u"SN0042");
    plat::CopyTruncate(info.szDeviceID, 2048, device_id);
    glGetIO().AddDevice(&info);
    // The index is read from info only after AddDevice has been given a pointer to it, so keep
    // this order.
    glGetIO().SetSelectPrinter(info.nIndex);
  }

  // Lists the requests in order of arrival on the plain HTTP port only; those on the secure port
  // have to be read from https(). Without a started peer the list is empty rather than an error.
  std::vector<std::string> PrinterRequests() const {
    std::vector<std::string> out;
    if (!printer_) return out;
    for (const auto& r : printer_->http().Requests()) out.push_back(Seen(r));
    return out;
  }

  void ExpectNoSecretLogged() const {
    // Each password is looked for twice, as plain text and inside the Basic token for admin,
    // because a logged authorization header would reveal it without showing the plain text. Only
    // these two constants are covered, so a test with another password must check it itself.
    for (const char* secret : {kEvDefault, kGvDefault}) {
      EXPECT_FALSE(Logged(W(secret))) << secret;
      EXPECT_FALSE(Logged(W(plvpeer::BasicToken("admin", secret)))) << secret;
    }
  }

  // Built in SetUp and not by the tests, since the global accessor has to find it during the call.
  std::unique_ptr<CPLVRequest> request_;
  std::unique_ptr<PrinterPeer> printer_;
};

// ---------------------------------------------------------------------------
// The support check of the selected printer.

struct Route {
  // One reply that replaces the peer's default for a method and path. Inside this namespace the
  // plain name means this struct, and the cloud's routes are written cloudtest::Route.
  std::string method, path;
  Reply reply;
  // Required suits the EV application pages. The GV cases override it with IfGiven, because the
  // same settings page is fetched first without a login and then with one.
  PrinterPeer::Auth auth = PrinterPeer::Auth::Required;
};

// One row of the support check. An empty routes list means the peer answers with its defaults for
// the kind and password.
struct CheckCase {
  const char* name;
  PrinterPeer::Kind kind;
  std::string password;  // the printer's own administrator password
  std::vector<Route> routes;
  // The return value alone does not tell whether the function is on: three EV rows expect
  // PLV_APP_INSTALLED and differ only in the three flags below.
  int expected;
  bool enabled, activated, need_app;
  const char16_t* stored_password;  // the login kept in the record, null for none
  // The complete list in order, so an extra, missing or repeated request fails the row.
  std::vector<std::string> requests;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase. It makes failures show the row's name instead of a dump of bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// A list that contains the application ID 10000_55, the same ID the upload test expects in its
// query.
const std::string kEvList = "<?xml version=\"1.0\"?><applications><application id=\"10000_55\"/></applications>";
// The path appears in the request lists of both kinds: the model probe reads it without a login,
// and a GV printer is then asked for it again with the cookie login.
const std::string kPlvJsonGet = "GET " + std::string(PrinterPeer::kPlvJson);
const std::string kAppsGet = "GET " + std::string(PrinterPeer::kApplications);
const std::string kAppGet = "GET " + std::string(PrinterPeer::kApplication);

// Builds the reply of the application page with the given status word. It starts with an XML
// declaration, which the "Wrapped" row further down has to cut off.
std::string EvStatus(const char* status) {
  return std::string("<?xml version=\"1.0\"?><application><applicationInfo><status>") + status +
         "</status></applicationInfo></application>";
}

// PrinterTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CheckSupportTest : public PrinterTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckSupportTest, OutcomeFlagsLoginAndRequests) {
  const CheckCase& c = GetParam();
  // The cloud is asked about a phone binding before the printer is. With this answer the check
  // goes on to the printer, which the rows need to see any printer requests.
  cloud_->Set(cloudtest::Route::Bind, plvpeer::CloudPeer::F(1003));
  PrinterPeer& printer = StartPrinter(c.kind, c.password);
  // The overrides come after the start and before the check, so they replace the defaults in time
  // for the first request.
  for (const Route& r : c.routes) printer.Set(r.method, r.path, r.reply, r.auth);
  SelectPrinter();

  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), c.expected);
  // Fetched after the check, because the check writes its flags and login into the stored record.
  const __DEVICE_INFO device = glGetIO().GetSelectPrinter();
  EXPECT_EQ(device.bPLVEnabled, c.enabled);
  EXPECT_EQ(device.bPLVActivated, c.activated);
  EXPECT_EQ(device.bNeedPLVApp, c.need_app);
  if (c.stored_password) {
    EXPECT_EQ(Text(device.szAdminID, 1024), u"admin");
    EXPECT_EQ(Text(device.szAdminPassword, 1024), c.stored_password);
  } else {
    // Testing the first character is enough to show that both strings are empty, so no part of a
    // login that failed is left in the record.
    EXPECT_EQ(device.szAdminID[0], 0);
    EXPECT_EQ(device.szAdminPassword[0], 0);
  }
  EXPECT_EQ(PrinterRequests(), c.requests);
  ExpectNoSecretLogged();
}

const std::string kEvLogin = std::string("admin:") + kEvDefault;
const std::string kGvLogin = std::string("admin:") + kGvDefault;

// In these rows the login is kept exactly where the result is PLV_APP_INSTALLED or
// PLV_SUPPORTED_NO_API. "EvWithoutApplication" lists only 10000_54, so the status page is never
// fetched: two requests instead of three, and need_app is set. A refused default login gives
// PLV_AUTH_REQUIRED on EV but PLV_NOT_DETECTED on GV. "GvFlatReply" has no braces around its
// members and spells the value TRUE, yet it is read like the proper JSON in "GvAuthRequired".
INSTANTIATE_TEST_SUITE_P(
    Printers, CheckSupportTest,
    ::testing::Values(
        CheckCase{"EvEnabled", PrinterPeer::Kind::EV, kEvDefault, {}, PLV_APP_INSTALLED, true, true, false,
                  u"Ev7k2Qpx",
                  {kPlvJsonGet + " none", kAppsGet + " header " + kEvLogin, kAppGet + " header " + kEvLogin}},
        CheckCase{"EvDisabled", PrinterPeer::Kind::EV, kEvDefault,
                  {{"GET", PrinterPeer::kApplication, Reply::Xml(EvStatus("disabled"))}}, PLV_APP_INSTALLED, false,
                  false, false, u"Ev7k2Qpx",
                  {kPlvJsonGet + " none", kAppsGet + " header " + kEvLogin, kAppGet + " header " + kEvLogin}},
        CheckCase{"EvWithoutApplication", PrinterPeer::Kind::EV, kEvDefault,
                  {{"GET", PrinterPeer::kApplications,
                    Reply::Xml("<applications><application id=\"10000_54\"/></applications>")}},
                  PLV_APP_INSTALLED, false, false, true, u"Ev7k2Qpx",
                  {kPlvJsonGet + " none", kAppsGet + " header " + kEvLogin}},
        CheckCase{"EvRefusesDefaultLogin", PrinterPeer::Kind::EV, "other-pw", {}, PLV_AUTH_REQUIRED, false, false,
                  false, nullptr, {kPlvJsonGet + " none", kAppsGet + " header " + kEvLogin}},
        CheckCase{"EvListNotXml", PrinterPeer::Kind::EV, kEvDefault,
                  {{"GET", PrinterPeer::kApplications, Reply::Text(200, "not xml <")}}, PLV_NOT_DETECTED, false,
                  false, false, nullptr, {kPlvJsonGet + " none", kAppsGet + " header " + kEvLogin}},
        CheckCase{"EvServerError", PrinterPeer::Kind::EV, kEvDefault,
                  {{"GET", PrinterPeer::kApplications, Reply::Text(500, "down")}}, PLV_NOT_DETECTED, false, false,
                  false, nullptr, {kPlvJsonGet + " none", kAppsGet + " header " + kEvLogin}},
        CheckCase{"GvWithoutAuthMember", PrinterPeer::Kind::GV, kGvDefault,
                  {{"GET", PrinterPeer::kPlvJson, Reply::Json("{}"), PrinterPeer::Auth::IfGiven}},
                  PLV_SUPPORTED_NO_API, false, false, false, u"Gv3m9Rtz",
                  {kPlvJsonGet + " none", kPlvJsonGet + " cookie " + kGvLogin}},
        CheckCase{"GvAuthNotRequired", PrinterPeer::Kind::GV, kGvDefault, {}, PLV_NOT_DETECTED, false, false, false,
                  nullptr, {kPlvJsonGet + " none", kPlvJsonGet + " cookie " + kGvLogin}},
        CheckCase{"GvAuthRequired", PrinterPeer::Kind::GV, kGvDefault,
                  {{"GET", PrinterPeer::kPlvJson, Reply::Json(R"({"authRequired": "true"})"),
                    PrinterPeer::Auth::IfGiven}},
                  PLV_AUTH_REQUIRED, false, false, false, nullptr,
                  {kPlvJsonGet + " none", kPlvJsonGet + " cookie " + kGvLogin}},
        CheckCase{"GvFlatReply", PrinterPeer::Kind::GV, kGvDefault,
                  {{"GET", PrinterPeer::kPlvJson, Reply::Text(200, "\"authRequired\" : \"TRUE\", \"x\":\"1\""),
                    PrinterPeer::Auth::IfGiven}},
                  PLV_AUTH_REQUIRED, false, false, false, nullptr,
                  {kPlvJsonGet + " none", kPlvJsonGet + " cookie " + kGvLogin}},
        CheckCase{"GvRefusesDefaultLogin", PrinterPeer::Kind::GV, "other-pw", {}, PLV_NOT_DETECTED, false, false,
                  false, nullptr, {kPlvJsonGet + " none", kPlvJsonGet + " cookie " + kGvLogin}},
        CheckCase{"GvUnreadableReply", PrinterPeer::Kind::GV, kGvDefault,
                  {{"GET", PrinterPeer::kPlvJson, Reply::Text(200, "<html>busy</html>"), PrinterPeer::Auth::IfGiven}},
                  PLV_NOT_DETECTED, false, false, false, nullptr,
                  {kPlvJsonGet + " none", kPlvJsonGet + " cookie " + kGvLogin}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, UsbPrinterDecidesBeforeAnythingIsSent) {
  // The peer runs although no request is expected, so that a stray one would be recorded.
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
  SelectPrinter(kPrinterAddress, IO_TYPE_USB);
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), PLV_CONNECT_USB);
  EXPECT_TRUE(Logged(u"USB connection : PLV_CONNECT_USB !!"));
  EXPECT_TRUE(PrinterRequests().empty());
  // The cloud is checked as well, which shows that the USB decision comes before the phone binding
  // question.
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(PrinterTest, DeviceIdListingTheServiceDecidesBeforeAnythingIsSent) {
  StartPrinter(PrinterPeer::Kind::GV, kGvDefault);
  // The entry is in lower case and follows a comma and a space, so this also needs the tolerant
  // matching tested in DeviceIdTest.
  SelectPrinter(kPrinterAddress, IO_TYPE_NETWORK, u"MFG:Korvane;MODE:PCL, plv;CMD:PCL;");
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), PLV_SUPPORTED);
  EXPECT_TRUE(Logged(u"Included PLV in device id : PLV_SUPPORTED !!"));
  EXPECT_TRUE(PrinterRequests().empty());
}

TEST_F(PrinterTest, PhoneBoundByTheServiceDecidesBeforeThePrinterIsAsked) {
  ASSERT_EQ(request_->Init(u"01012345678", u"82", u"KR", nullptr), 0u);
  // Init may talk to the cloud itself. Clearing here leaves only the traffic of the support check
  // to be counted.
  cloud_->ClearRequests();
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
  SelectPrinter();
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), PLV_BOUND_WITH_PHONE);
  EXPECT_TRUE(Logged(u"The phone is bound with (Korvane PX-510) !!!"));
  // Has to be an ASSERT, since the next line indexes the first request.
  ASSERT_EQ(cloud_->Requests(cloudtest::Route::Bind).size(), 1u);
  const std::string body = cloud_->Requests(cloudtest::Route::Bind)[0].body;
  // The search includes the quotes so that a whole JSON string must match. For the model this
  // matters: "Korvane PX-510" contains PX-510 but not with a quote directly in front of it.
  EXPECT_NE(body.find("\"00C0FFEE1234\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"PX-510\""), std::string::npos) << body;
  EXPECT_TRUE(PrinterRequests().empty());
}

TEST_F(PrinterTest, SilentAddressIsNotDetected) {
  // No peer is started and the address differs from the usual one, so the request itself fails.
  // The log line shows that it was tried and not skipped.
  SelectPrinter("127.0.0.9");
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), PLV_NOT_DETECTED);
  EXPECT_TRUE(Logged(u"Fail to RequestServerWithAuth [127.0.0.9] !!"));
}

TEST_F(PrinterTest, NoSelectedPrinterIsNotDetected) {
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), PLV_NOT_DETECTED);
  // Both messages are expected because an empty address makes the model probe answer "not EV",
  // after which the GV path runs and rejects the same empty address.
  EXPECT_TRUE(Logged(u"INVALID PARAMETER in CPLVPrinter::IsEVModel !!!!!!!"));
  EXPECT_TRUE(Logged(u"INVALID PARAMETER in CPLVPrinter::IsSupportPLV !!!!!!!"));
}

TEST_F(PrinterTest, WaitCheckGivesTheCheckResult) {
  // The same setup as the row "GvWithoutAuthMember", so the waiting variant must give the same
  // result as the direct check.
  StartPrinter(PrinterPeer::Kind::GV, kGvDefault).Set("GET", PrinterPeer::kPlvJson, Reply::Json("{}"),
                                                       PrinterPeer::Auth::IfGiven);
  SelectPrinter();
  EXPECT_EQ(CPLVPrinter::WaitCheckPLVAPI(0), PLV_SUPPORTED_NO_API);
  EXPECT_TRUE(Logged(u"Success to log in default id and pw : PLV_SUPPORTED_NO_API !!"));
}

// ---------------------------------------------------------------------------
// Enabling and starting the cloud function.

struct EnableCase {
  const char* name;
  Reply reply;
  int expected;
  // Null when the row makes no statement about the log.
  const char16_t* log;
};
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

class EnablePlvTest : public PrinterTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnablePlvTest, ReplyDecides) {
  // Only the reply to the activation request varies. The request itself must be the same in every
  // row, so the checks on it below are shared.
  StartPrinter(PrinterPeer::Kind::GV, kGvDefault).Set("POST", PrinterPeer::kActivate, GetParam().reply);
  EXPECT_EQ(CPLVPrinter::EnablePLV(u"admin", W(kGvDefault).c_str(), u"127.0.0.5"), GetParam().expected);
  if (GetParam().log) {
    EXPECT_TRUE(Logged(GetParam().log)) << plat::Utf16ToUtf8(Log());
  }
  // Exactly one request is allowed, so a refusal or an unreadable reply must not lead to a retry.
  // It also guards the index on the next line.
  ASSERT_EQ(printer_->http().RequestCount(), 1u);
  const plvpeer::Request r = printer_->http().Requests()[0];
  EXPECT_EQ(Seen(r), "POST " + std::string(PrinterPeer::kActivate) + " cookie " + kGvLogin);
  // The body ends with a NUL that is sent along: "activation=1" has 12 characters, and the
  // thirteenth is the terminator. The explicit length keeps it, since the string would otherwise
  // end at the NUL.
  EXPECT_EQ(r.body, std::string("activation=1\0", 13));
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  ExpectNoSecretLogged();
}

// An authRequired member decides before success does: FALSE together with success TRUE is still
// PLV_ENABLE_FAIL, and TRUE gives PLV_AUTH_REQUIRED. An HTTP 401 is reported as a plain failure
// here, not as a login request. The logged value keeps the printer's own spelling, as in FALSE
// against true.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnablePlvTest,
    ::testing::Values(
        EnableCase{"SuccessTrue", Reply::Json(R"({"success": "true"})"), PLV_ENABLE_SUCCESS,
                   u"Result set to enable PLV printer [127.0.0.5 : true] !!! "},
        EnableCase{"SuccessFalse", Reply::Json(R"({"success": "FALSE"})"), PLV_ENABLE_FAIL,
                   u"Result set to enable PLV printer [127.0.0.5 : FALSE] !!! "},
        EnableCase{"AuthNotRequiredButSuccess", Reply::Json(R"({"authRequired": "FALSE", "success": "TRUE"})"),
                   PLV_ENABLE_FAIL, nullptr},
        EnableCase{"AuthRequired", Reply::Json(R"({"authRequired": "TRUE"})"), PLV_AUTH_REQUIRED, nullptr},
        EnableCase{"NoSuccessMember", Reply::Json(R"({"result": "ok"})"), PLV_ENABLE_FAIL,
                   u"Fail to enable PLV printer :[127.0.0.5]"},
        EnableCase{"FlatSuccess", Reply::Text(200, "\"success\":\"TRUE\""), PLV_ENABLE_SUCCESS, nullptr},
        EnableCase{"Unreadable", Reply::Text(200, "<html>busy</html>"), PLV_ENABLE_FAIL,
                   u"Fail to load jason data : [<html>busy</html>] "},
        EnableCase{"Refused", Reply::Text(401, "no"), PLV_ENABLE_FAIL, u"Fail to RequestServerWithAuth [127.0.0.5] !!"}),
    [](const ::testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, EnableWithoutLoginSendsNothing) {
  StartPrinter(PrinterPeer::Kind::GV, kGvDefault);
  // The argument order differs between these functions: EnablePLV and IsEnablePLV_EV take login,
  // password, address, while the others take the address first. All are strings, so the compiler
  // does not notice a swap. The value returned for a blank argument also depends on the function:
  // the enable calls fail, the EV queries ask for a login, and IsSupportPLV reports nothing
  // detected, also for null.
  EXPECT_EQ(CPLVPrinter::EnablePLV(u"admin", u"", u"127.0.0.5"), PLV_ENABLE_FAIL);
  EXPECT_EQ(CPLVPrinter::EnablePLV_EV(u"127.0.0.5", u"", u"pw"), PLV_ENABLE_FAIL);
  EXPECT_EQ(CPLVPrinter::IsInstalledPLV_EV(u"", u"admin", u"pw"), PLV_AUTH_REQUIRED);
  EXPECT_EQ(CPLVPrinter::IsEnablePLV_EV(u"admin", u"pw", u""), PLV_AUTH_REQUIRED);
  EXPECT_EQ(CPLVPrinter::IsSupportPLV(u"127.0.0.5", nullptr, u"pw"), PLV_NOT_DETECTED);
  EXPECT_TRUE(Logged(u"INVALID PARAMETER in CPLVPrinter::EnablePLV !!!!!!!"));
  EXPECT_TRUE(Logged(u"INVALID PARAMETER in CPLVPrinter::EnablePLV_EV !!!!!!!"));
  // One count after all five calls shows that none of them reached the printer.
  EXPECT_EQ(printer_->http().RequestCount(), 0u);
}

struct StartCase {
  const char* name;
  Reply reply;
  int expected;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// On EV printers the HTTP status alone decides: an empty body with 200 is a success, and 401 and
// 500 both end as PLV_ENABLE_FAIL.
class EnablePlvEvTest : public PrinterTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(EnablePlvEvTest, StatusDecides) {
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault).Set("PUT", PrinterPeer::kApplication, GetParam().reply);
  EXPECT_EQ(CPLVPrinter::EnablePLV_EV(u"127.0.0.5", u"admin", W(kEvDefault).c_str()), GetParam().expected);
  ASSERT_EQ(printer_->http().RequestCount(), 1u);
  const plvpeer::Request r = printer_->http().Requests()[0];
  EXPECT_EQ(Seen(r), "PUT " + std::string(PrinterPeer::kApplication) + " header " + kEvLogin);
  // Checked separately because Seen shows only the path, and the start command is carried entirely
  // by the query.
  EXPECT_EQ(r.query, "do=start");
}

INSTANTIATE_TEST_SUITE_P(Replies, EnablePlvEvTest,
                         ::testing::Values(StartCase{"Started", Reply::Text(200, ""), PLV_ENABLE_SUCCESS},
                                           StartCase{"Failed", Reply::Text(500, "no"), PLV_ENABLE_FAIL},
                                           StartCase{"Refused", Reply::Text(401, "no"), PLV_ENABLE_FAIL}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The EV application's status and the application upload.

struct StatusCase {
  const char* name;
  Reply reply;
  int expected;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class EvStatusTest : public PrinterTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(EvStatusTest, ReplyDecides) {
  // Calls the status query directly, without a selected printer or the model probe, so the reply
  // of this one page is the only input.
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault).Set("GET", PrinterPeer::kApplication, GetParam().reply);
  EXPECT_EQ(CPLVPrinter::IsEnablePLV_EV(u"admin", W(kEvDefault).c_str(), u"127.0.0.5"), GetParam().expected);
}

// The status word is compared without regard to case, and a word other than enabled or disabled
// counts as not detected. "Wrapped" removes the first 21 characters, the length of the XML
// declaration, because a declaration may only stand at the start of a document; the application
// element is then found below another root. A 401 asks for a login, while a 404 does not.
INSTANTIATE_TEST_SUITE_P(
    Replies, EvStatusTest,
    ::testing::Values(StatusCase{"Enabled", Reply::Xml(EvStatus("Enabled")), PLV_APP_ENABLED},
                      StatusCase{"Disabled", Reply::Xml(EvStatus("DISABLED")), PLV_APP_DISABLED},
                      StatusCase{"Other", Reply::Xml(EvStatus("STARTING")), PLV_NOT_DETECTED},
                      StatusCase{"NoStatus", Reply::Xml("<application><applicationInfo/></application>"),
                                 PLV_NOT_DETECTED},
                      StatusCase{"Wrapped", Reply::Xml("<reply>" + EvStatus("ENABLED").substr(21) + "</reply>"),
                                 PLV_APP_ENABLED},
                      StatusCase{"NotXml", Reply::Text(200, "{\"status\": \"ENABLED\"}"), PLV_NOT_DETECTED},
                      StatusCase{"Refused", Reply::Text(401, "no"), PLV_AUTH_REQUIRED},
                      StatusCase{"Missing", Reply::Text(404, "no"), PLV_NOT_DETECTED}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

class EvInstalledTest : public PrinterTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(EvInstalledTest, ReplyDecides) {
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault).Set("GET", PrinterPeer::kApplications, GetParam().reply);
  EXPECT_EQ(CPLVPrinter::IsInstalledPLV_EV(u"127.0.0.5", u"admin", W(kEvDefault).c_str()), GetParam().expected);
  EXPECT_EQ(PrinterRequests(), (std::vector<std::string>{kAppsGet + " header " + kEvLogin}));
}

// A readable list without the application and an unreadable reply must stay apart: <applications/>
// means not installed, the unclosed <applications> means not detected. The ID 10000_5 is the
// beginning of 10000_55, so the row fails if IDs are compared by prefix.
INSTANTIATE_TEST_SUITE_P(
    Replies, EvInstalledTest,
    ::testing::Values(StatusCase{"Listed", Reply::Xml(kEvList), PLV_APP_INSTALLED},
                      StatusCase{"OtherApplication",
                                 Reply::Xml("<applications><application id=\"10000_5\"/></applications>"),
                                 PLV_APP_NOT_INSTALLED},
                      StatusCase{"NoApplications", Reply::Xml("<applications/>"), PLV_APP_NOT_INSTALLED},
                      StatusCase{"NotXml", Reply::Text(200, "<applications>"), PLV_NOT_DETECTED},
                      StatusCase{"Empty", Reply::Text(200, ""), PLV_NOT_DETECTED},
                      StatusCase{"Refused", Reply::Text(401, "no"), PLV_AUTH_REQUIRED},
                      StatusCase{"Missing", Reply::Text(404, "no"), PLV_NOT_DETECTED}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, DefaultPasswordsAreTheProgramsSettings) {
  // The first argument must match the text in settings.ini exactly, so it changes together with
  // the sample password.
  EditData("GvDefaultPassword=Gv3m9Rtz", "GvDefaultPassword=Site-Gv-42", "settings.ini");
  StartPrinter(PrinterPeer::Kind::GV, "Site-Gv-42")
      .Set("GET", PrinterPeer::kPlvJson, Reply::Json("{}"), PrinterPeer::Auth::IfGiven);
  SelectPrinter();
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), PLV_SUPPORTED_NO_API);
  const __DEVICE_INFO device = glGetIO().GetSelectPrinter();
  EXPECT_EQ(Text(device.szAdminPassword, 1024), u"Site-Gv-42");
  // ExpectNoSecretLogged knows only the sample passwords, so the one set here is looked for
  // directly.
  EXPECT_FALSE(Logged(u"Site-Gv-42"));
}

TEST_F(PrinterTest, WithoutAnEvDefaultPasswordTheLoginIsRefusedUnsent) {
  // Removes the setting altogether. The model probe still goes out because it needs no login, but
  // the list query rejects the empty password before sending, and its PLV_AUTH_REQUIRED becomes
  // the result.
  EditData("EvDefaultPassword=Ev7k2Qpx", "", "settings.ini");
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
  SelectPrinter();
  EXPECT_EQ(CPLVPrinter::CheckSupportPLVAPI(0), PLV_AUTH_REQUIRED);
  EXPECT_TRUE(Logged(u"INVALID PARAMETER in CPLVPrinter::IsInstalledPLV_EV !!!!!!!"));
  EXPECT_EQ(PrinterRequests(), (std::vector<std::string>{kPlvJsonGet + " none"}));
}

TEST_F(PrinterTest, ApplicationUploadSendsThePackage) {
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
  const std::string package = plvpeer::PatternBytes(3000);
  // The program is given a Windows path, so the file is written at the host location that this
  // path maps to. The upload can then open it by its Windows name.
  plvtest::WriteHostFile(*plat::sys::HostPath(u"C:\\Packages\\plvapp.par"), package);
  EXPECT_EQ(CPLVPrinter::InstallPLVApp(u"127.0.0.5", u"admin", W(kEvDefault).c_str(), u"C:\\Packages\\plvapp.par"), 0);
  EXPECT_TRUE(Logged(u"Start to InstallPLVApp : (http://127.0.0.5/era/applications?appid=10000_55) !!"));
  ASSERT_EQ(printer_->http().RequestCount(), 1u);
  const plvpeer::Request r = printer_->http().Requests()[0];
  EXPECT_EQ(Seen(r), "POST " + std::string(PrinterPeer::kApplications) + " header " + kEvLogin);
  EXPECT_EQ(r.query, "appid=10000_55");
  // The package is only one part of the body, next to the part headers, so the test searches for
  // it instead of comparing the whole.
  EXPECT_NE(r.body.find(package), std::string::npos);
  // The filename carries the full path as passed in, while the name is fixed and does not follow
  // the file.
  EXPECT_NE(r.body.find("filename=\"C:\\Packages\\plvapp.par\"; name=\"package.par\""), std::string::npos);
  ExpectNoSecretLogged();
}

TEST_F(PrinterTest, ApplicationUploadFailures) {
  StartPrinter(PrinterPeer::Kind::EV, "other-pw");
  plvtest::WriteHostFile(*plat::sys::HostPath(u"C:\\Packages\\plvapp.par"), "pkg");
  // A missing file and an empty path fail before any connection, whereas the last upload reaches
  // the printer and is refused because of its password. All three return 13, so only the request
  // counts tell them apart, and the zero count has to be checked before the last call.
  EXPECT_EQ(CPLVPrinter::InstallPLVApp(u"127.0.0.5", u"admin", u"pw", u"C:\\Packages\\missing.par"), 13);
  EXPECT_EQ(CPLVPrinter::InstallPLVApp(u"127.0.0.5", u"admin", u"pw", u""), 13);
  EXPECT_TRUE(Logged(u"INVALID PARAMETER in CPLVPrinter::InstallPLVApp !!!!!!!"));
  EXPECT_EQ(printer_->http().RequestCount(), 0u);
  EXPECT_EQ(CPLVPrinter::InstallPLVApp(u"127.0.0.5", u"admin", u"pw", u"C:\\Packages\\plvapp.par"), 13);
  EXPECT_EQ(printer_->http().RequestCount(), 1u);
}

// ---------------------------------------------------------------------------
// The 302 repeat and the address form.

TEST_F(PrinterTest, A302IsRepeatedOnceToTheSamePrinterInCookieForm) {
  PrinterPeer& printer = StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
  // The handler keeps a reference to this local, so every request has to be finished before the
  // test body ends.
  int calls = 0;
  printer.Set("GET", PrinterPeer::kApplications, [&calls](const plvpeer::Request&) {
    // The redirect names another host, yet both requests must arrive at this peer: the target
    // address is not followed. The repeat also changes the login from header to cookie form.
    return ++calls == 1 ? Reply::Redirect(302, "http://127.0.0.77/era/login") : Reply::Xml(kEvList);
  });
  EXPECT_EQ(CPLVPrinter::IsInstalledPLV_EV(u"127.0.0.5", u"admin", W(kEvDefault).c_str()), PLV_APP_INSTALLED);
  EXPECT_EQ(PrinterRequests(),
            (std::vector<std::string>{kAppsGet + " header " + kEvLogin, kAppsGet + " cookie " + kEvLogin}));
}

TEST_F(PrinterTest, A302ToHttpsIsRepeatedOnThePrintersSecurePort) {
  PrinterPeer& printer = StartPrinter(PrinterPeer::Kind::GV, kGvDefault);
  printer.http().On("GET", PrinterPeer::kPlvJson, Reply::Redirect(302, "https://127.0.0.5/jxp/"));
  printer.Set("GET", PrinterPeer::kPlvJson, Reply::Json("{}"), PrinterPeer::Auth::IfGiven);
  // Comes after Set so that the plain port answers with the redirect while the secure port serves
  // the reply given through Set.
  printer.http().On("GET", PrinterPeer::kPlvJson, Reply::Redirect(302, "https://127.0.0.5/jxp/"));
  EXPECT_EQ(CPLVPrinter::IsSupportPLV(u"127.0.0.5", u"admin", W(kGvDefault).c_str()), PLV_SUPPORTED_NO_API);
  ASSERT_EQ(printer.https()->RequestCount(), 1u);
  // Read from https() because PrinterRequests covers the plain port only.
  EXPECT_EQ(Seen(printer.https()->Requests()[0]), kPlvJsonGet + " cookie " + kGvLogin);
}

TEST_F(PrinterTest, ASecond302EndsTheRequest) {
  PrinterPeer& printer = StartPrinter(PrinterPeer::Kind::GV, kGvDefault);
  // Every answer is a redirect, so the count of two is the first request plus its single repeat.
  // Without that limit the exchange would not end.
  printer.Set("GET", PrinterPeer::kPlvJson, Reply::Redirect(302, "http://127.0.0.5/again"), PrinterPeer::Auth::IfGiven);
  EXPECT_EQ(CPLVPrinter::IsSupportPLV(u"127.0.0.5", u"admin", W(kGvDefault).c_str()), PLV_NOT_DETECTED);
  EXPECT_EQ(printer.http().RequestCount(), 2u);
}

TEST_F(PrinterTest, IPv6AddressIsBracketed) {
  // Nothing is started at this address, and the result is false either way; the log line is what
  // shows the URL. The brackets keep the colons of the address apart from a port separator.
  EXPECT_FALSE(CPLVPrinter::IsEVModel(u"fe80::1"));
  EXPECT_TRUE(Logged(u"Start to IsEVModel : (http://[fe80::1]/jxp/app/settings/network/plv/plv.json) !!"));
  EXPECT_FALSE(CPLVPrinter::IsEVModel(u""));
  EXPECT_TRUE(Logged(u"INVALID PARAMETER in CPLVPrinter::IsEVModel !!!!!!!"));
}

TEST_F(PrinterTest, ModelKindFromTheSettingsPage) {
  StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
  EXPECT_TRUE(CPLVPrinter::IsEVModel(u"127.0.0.5"));
  EXPECT_TRUE(Logged(u"(127.0.0.5) is EV model in IsEVModel !!! "));
  // An error reply is not taken as EV, so false covers both a GV printer and a page that could not
  // be read. The GV log line is expected only after the readable reply further down.
  printer_->Set("GET", PrinterPeer::kPlvJson, Reply::Text(500, "no"), PrinterPeer::Auth::None);
  EXPECT_FALSE(CPLVPrinter::IsEVModel(u"127.0.0.5"));
  printer_->Set("GET", PrinterPeer::kPlvJson, Reply::Json("{}"), PrinterPeer::Auth::None);
  EXPECT_FALSE(CPLVPrinter::IsEVModel(u"127.0.0.5"));
  EXPECT_TRUE(Logged(u"(127.0.0.5) is GV model in IsEVModel !!! "));
}

// ---------------------------------------------------------------------------
// Model and device ID tests.

struct ModelCase {
  const char16_t* model;
  bool supported;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << "\"" << plat::Utf16ToUtf8(c.model) << "\""; }

class SupportModelTest : public PrinterTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(SupportModelTest, BarredModels) {
  // The list is passed as XML text instead of a file name, with false as the second argument. It
  // replaces the data loaded by SetUp.
  g_ScriptManager.m_Data.LoadFile(
      u"<DATA><PLV_NOTSUPPORT_MDL_LIST><MDL>XK-100</MDL><MDL>xk-300</MDL><OTHER>XK-400</OTHER>"
      u"</PLV_NOTSUPPORT_MDL_LIST></DATA>",
      false);
  EXPECT_EQ(CPLVPrinter::IsPLVSupportModel(GetParam().model), GetParam().supported);
}

// The given model is raised to upper case but the list entries are not: xk-100 becomes XK-100 and
// is barred, while xk-300 becomes XK-300 and misses the entry written in lower case. Only MDL
// elements count, so XK-400 under OTHER is supported. A trailing space is not trimmed and prevents
// a match.
INSTANTIATE_TEST_SUITE_P(Models, SupportModelTest,
                         ::testing::Values(ModelCase{u"xk-100", false}, ModelCase{u"XK-100", false},
                                           ModelCase{u"XK-200", true}, ModelCase{u"xk-300", true},
                                           ModelCase{u"XK-400", true}, ModelCase{u"", true},
                                           ModelCase{u"XK']|//*['", true}, ModelCase{u"XK-100 ", true}));

TEST_F(PrinterTest, WithoutABarredListEveryModelIsSupported) {
  g_ScriptManager.m_Data.LoadFile(u"<DATA/>", false);
  EXPECT_TRUE(CPLVPrinter::IsPLVSupportModel(u"XK-100"));
  EXPECT_TRUE(Logged(u"Fail to get not support PLV MDL List !!"));
  // An absent list and an empty one both leave the model supported, but they take different paths,
  // which the two log messages tell apart.
  g_ScriptManager.m_Data.LoadFile(u"<DATA><PLV_NOTSUPPORT_MDL_LIST/></DATA>", false);
  EXPECT_TRUE(CPLVPrinter::IsPLVSupportModel(u"XK-100"));
  EXPECT_TRUE(Logged(u"PLV model List :0!!"));
}

struct DeviceIdCase {
  const char16_t* id;
  bool listed;
};
void PrintTo(const DeviceIdCase& c, std::ostream* os) { *os << "\"" << plat::Utf16ToUtf8(c.id) << "\""; }

// Needs no fixture, because the answer depends only on the string passed in.
class DeviceIdTest : public ::testing::TestWithParam<DeviceIdCase> {};

TEST_P(DeviceIdTest, FirstModePairDecides) {
  EXPECT_EQ(CPLVPrinter::IsDevicdIDWithPLV(GetParam().id), GetParam().listed);
}

// Key and value are matched without regard to case or surrounding spaces, and PLV must be a whole
// entry of the comma-separated list, so PLVX does not count. Only the first MODE pair is read: in
// MODE:PCL;MODE:PLV; the second is ignored. PLV under another key, or a MODE without a value,
// gives false.
INSTANTIATE_TEST_SUITE_P(Ids, DeviceIdTest,
                         ::testing::Values(DeviceIdCase{u"MFG:K;MODE:PCL, plv;", true},
                                           DeviceIdCase{u"mode : PLV", true},
                                           DeviceIdCase{u"MODE:PCL;MODE:PLV;", false},
                                           DeviceIdCase{u"MODE:PCL,PLVX;", false},
                                           DeviceIdCase{u"MFG:K;CMD:PLV;", false},
                                           DeviceIdCase{u"PLV;MODE", false},
                                           DeviceIdCase{u"", false}));

}  // namespace
