// CPLVRequest with the sample data against the fake cloud service over HTTPS:
// the session set-up, PIN, bindings, uploads and queries, their result codes
// and texts, the request sequences, and no secret in the log.
#include "cloud/PLVRequest.h"

#include <gtest/gtest.h>

#include "cloud/KAccount.h"
#include "foundation/registry/KWRegistry.h"
#include "platform/registry/registry.h"
#include "platform/sys/lang.h"
#include "platform/sys/sys.h"
#include "tests/cloud/fixture.h"

namespace {

using cloudtest::CloudTest;
using cloudtest::Route;
using plvpeer::CloudPeer;
using plvpeer::Reply;

// The leading zero matters: it is dropped for the identifier, which becomes 1012345678.
constexpr const char16_t* kPhone = u"01012345678";

class PLVRequestTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    // Blocks the first sample adapter, 02AB00000001, so sessions in these tests run as
    // 00C0FFEE0002 unless a test sets another list or other adapters.
    cloud_->Set(Route::BlockList, CloudPeer::T(R"("blockList": [{"macPrefix": "02AB"}])"));
  }
  // The data files loaded and the session set up for the sample user.
  void InitSession(CPLVRequest& r, const char16_t* token = u"agent-token-Q1w2") {
    // Init takes its service settings from the loaded data, so the scripts have to come first.
    LoadScripts();
    // A failing ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(r.Init(kPhone, u"82", u"KR", token), 0u);
    // Drops the lookup and block list requests, so that at(0) in a test means its own first
    // request.
    cloud_->ClearRequests();
    plat::net::journal::Clear();
  }
  std::string LastHeader(Route route, const std::string& name) {
    auto got = cloud_->Requests(route);
    // The marker text keeps a request that was never made apart from one whose header is empty.
    return got.empty() ? std::string("<no request>") : got.back().Header(name);
  }
  static std::u16string Message(CPLVRequest& r, DWORD code) {
    // The filled buffer shows when GetErrorMessage writes nothing at all.
    WCHAR text[1024] = u"unchanged";
    r.GetErrorMessage(text, code);
    return text;
  }
  // A peer whose address nothing listens on any more.
  std::string DeadServiceUrl() {
    CloudPeer gone({.address = "127.0.0.28", .ca = ca_.get()});
    gone.Start();
    MXRInetUtil inet;
    int status = 0;
    std::string reply;
    // One exchange first: a peer stopped before it serves would not stop.
    EXPECT_TRUE(inet.Open(gone.LookupUrl() + "/", "GET") && inet.Send("", status, reply));
    inet.Close();
    // The URL must be read before the stop; afterwards it leads to an address that refuses
    // connections.
    std::string url = gone.ServiceUrl();
    gone.Stop();
    return url;
  }
};

TEST_F(PLVRequestTest, InitSendsTheLookupThenTheBlockListWithThePlaceholderDevice) {
  LoadScripts();
  CPLVRequest r;
  ASSERT_EQ(r.Init(kPhone, u"82", u"KR", u"agent-token-Q1w2"), 0u);
  // The order is forced: the lookup reply names the server that the block list, and all later
  // requests, are sent to.
  EXPECT_EQ(cloud_->Sequence(), (std::vector<Route>{Route::Lookup, Route::BlockList}));

  auto lookup = cloud_->Requests(Route::Lookup).at(0);
  // The region is the default US from the data file, although Init was given KR.
  EXPECT_EQ(lookup.target, "/plv/v2/svclookup/service?clientType=PLVD2&clientVender=KORVANE&clientVer=2.0.0"
                           "&clientRegion=US&serviceType=PLV");
  auto block = cloud_->Requests(Route::BlockList).at(0);
  // The real device id cannot be chosen before the block list has arrived, so this one request
  // goes out with a placeholder.
  EXPECT_EQ(block.Header("deviceId"), "FFFFFFFFFFFF");
  EXPECT_EQ(block.Header("identifier"), "1012345678");
  EXPECT_EQ(block.Header("countryCode"), "82");
  EXPECT_EQ(block.Header("accessToken"), "agent-token-Q1w2");
  // The version 2.0.0 from the data is split into major 2 and minor 0.
  EXPECT_EQ(block.Header("clientVersionMajor"), "2");
  EXPECT_EQ(block.Header("clientVersionMinor"), "0");
  EXPECT_EQ(block.Header("appId"), AppId());

  // The blocked first adapter is dropped: the second one is the device.
  EXPECT_EQ(std::u16string(r.m_szDeviceId), u"00C0FFEE0002");
  EXPECT_EQ(std::u16string(r.m_szIdentifier), u"1012345678");
  EXPECT_EQ(std::u16string(r.m_szCountryCode), u"82");
  EXPECT_EQ(std::u16string(r.m_szCountryAbbr), u"KR");
  EXPECT_EQ(r.m_strServerURL, plat::Utf8ToUtf16(cloud_->ServiceUrl()));
  EXPECT_EQ(r.GetAccessToken(), u"agent-token-Q1w2");
  EXPECT_EQ(r.GetCountryCode(), u"82");
  EXPECT_EQ(r.GetCountryAbbr(), u"KR");
  EXPECT_NE(std::u16string(r.m_szConfirmUserInfo).find(u"already registered"), std::u16string::npos);

  // Later requests carry the PC's own device id.
  int seconds = 0;
  EXPECT_EQ(r.GetPollingTime(seconds), 0);
  EXPECT_EQ(seconds, CloudPeer::kPollingSeconds);
  EXPECT_EQ(LastHeader(Route::Policy, "deviceId"), "00C0FFEE0002");

  EXPECT_TRUE(Logged(u"deviceId : [00C0FFEE0002]"));
  EXPECT_TRUE(Logged(u"accessToken : [********]"));
  EXPECT_TRUE(Logged(u"cstrValidMacList : [00C0FFEE0002]"));
  EXPECT_FALSE(Logged(u"agent-token-Q1w2"));
}

TEST_F(PLVRequestTest, TheBlockListDecidesTheDeviceId) {
  // A prefix counts only at the start of the address and in the same case: "AB0000" and "02ab" do
  // not block 02AB00000001. A refused or unreadable list does not fail Init, which then takes the
  // first adapter. An entry without macPrefix must not act as an empty prefix, which would match
  // every address. With all adapters blocked, Init gives 13 and no device id.
  struct Case {
    const char* what;
    Reply reply;
    DWORD result;
    std::u16string device;
  } cases[] = {
      {"prefix 02AB", CloudPeer::T(R"("blockList": [{"macPrefix": "02AB"}])"), 0, u"00C0FFEE0002"},
      {"block list refused", CloudPeer::F(5000), 0, u"02AB00000001"},
      {"block list not JSON", CloudPeer::N(), 0, u"02AB00000001"},
      {"empty block list", CloudPeer::T(R"("blockList": [])"), 0, u"02AB00000001"},
      {"all blocked", CloudPeer::T(R"("blockList": [{"macPrefix": "02AB"}, {"macPrefix": "00C0FF"}])"), 13, u""},
      {"prefix inside only", CloudPeer::T(R"("blockList": [{"macPrefix": "AB0000"}])"), 0, u"02AB00000001"},
      {"prefix in other case", CloudPeer::T(R"("blockList": [{"macPrefix": "02ab"}])"), 0, u"02AB00000001"},
      {"empty prefix blocks nothing", CloudPeer::T(R"("blockList": [{"other": 1}, {"macPrefix": "02AB"}])"), 0,
       u"00C0FFEE0002"},
  };
  LoadScripts();
  for (const Case& c : cases) {
    cloud_->Set(Route::BlockList, c.reply);
    // A new object for each row, so that no device id carries over from the row before.
    CPLVRequest r;
    // Country abbreviation and token may be null; phone number and country code may not.
    EXPECT_EQ(r.Init(kPhone, u"82", nullptr, nullptr), c.result) << c.what;
    EXPECT_EQ(std::u16string(r.m_szDeviceId), c.device) << c.what;
  }

  // No adapter starts with FFFF, so the list is read but blocks nothing, and all three addresses
  // stay valid.
  cloud_->Set(Route::BlockList, CloudPeer::T(R"("blockList": [{"macPrefix": "FFFF"}])"));
  // The addresses come without separators and with dashes; 0A-0B-0C-0D-0E-0F has to turn into
  // 0A0B0C0D0E0F.
  plat::sys::SetMachine("net", "adapters", "a 02AB00000001;b 00C0FFEE0002;c 0A-0B-0C-0D-0E-0F");
  CPLVRequest r;
  ASSERT_EQ(r.Init(kPhone, u"82", nullptr, nullptr), 0u);
  std::u16string all;
  // With true the call returns all valid addresses, joined by semicolons in adapter order.
  EXPECT_EQ(r.GetValidPCMacAddress(all, true), 0u);
  EXPECT_EQ(all, u"02AB00000001;00C0FFEE0002;0A0B0C0D0E0F");
  EXPECT_EQ(GetAdapterMacList(), u"02AB00000001;00C0FFEE0002;0A0B0C0D0E0F");

  // A PC without adapters has no device id.
  plat::sys::SetMachine("net", "adapters", "");
  EXPECT_EQ(GetAdapterMacList(), u"");
  CPLVRequest none;
  // No adapters and only blocked adapters give the same result, 13.
  EXPECT_EQ(none.Init(kPhone, u"82", nullptr, nullptr), 13u);
}

TEST_F(PLVRequestTest, PhoneNumberAndCountryAreStoredAndSentCut) {
  // Exactly one leading zero is dropped, so 0012345 becomes 012345. The country code is cut to
  // three characters, 8212 to 821, and the phone number to 44, which the row of fifty sevens
  // shows.
  struct Case {
    std::u16string phone, country;
    std::string identifier, code;
  } cases[] = {
      {u"01012345678", u"82", "1012345678", "82"},
      {u"0012345", u"1", "012345", "1"},
      {u"12345", u"8212", "12345", "821"},
      {std::u16string(50, u'7'), u"44", std::string(44, '7'), "44"},
  };
  LoadScripts();
  for (const Case& c : cases) {
    cloud_->ClearRequests();
    CPLVRequest r;
    ASSERT_EQ(r.Init(c.phone.c_str(), c.country.c_str(), nullptr, nullptr), 0u);
    EXPECT_EQ(LastHeader(Route::BlockList, "identifier"), c.identifier);
    EXPECT_EQ(LastHeader(Route::BlockList, "countryCode"), c.code);
    // The stored value equals the sent one, so the cut happens on storing and not just in the
    // header.
    EXPECT_EQ(plat::Utf16ToUtf8(r.m_szIdentifier), c.identifier);
  }
}

TEST_F(PLVRequestTest, MissingInputsOrSettingsSendNothing) {
  LoadScripts();
  CPLVRequest r;
  // Empty and null count alike, and both are refused before the lookup.
  EXPECT_EQ(r.Init(u"", u"82", nullptr, nullptr), 87u);
  EXPECT_EQ(r.Init(kPhone, u"", nullptr, nullptr), 87u);
  EXPECT_EQ(r.Init(nullptr, u"82", nullptr, nullptr), 87u);
  EXPECT_EQ(r.Init(kPhone, nullptr, nullptr, nullptr), 87u);
  EXPECT_EQ(cloud_->server().RequestCount(), 0u);

  // Each edit takes away one setting that the lookup needs. Init must then return 87 instead of
  // sending an incomplete query.
  const std::pair<const char*, const char*> edits[] = {
      {"<SERVICE_TYPE>PLV</SERVICE_TYPE>", ""},
      {"<CLIENT_TYPE>PLVD2</CLIENT_TYPE>", ""},
      {"<CLIENT_VERSION>2.0.0</CLIENT_VERSION>", ""},
      {"<COUNTRY_REGION default=\"US\"/>", "<COUNTRY_REGION/>"},
  };
  for (const auto& [from, to] : edits) {
    // The whole file is saved and put back in every pass, so that only one setting is absent at a
    // time.
    std::string saved = plvtest::ReadHostFile(DataHost("Data.xml"));
    EditData(from, to);
    // The edit takes effect only after a reload, because Init works on the loaded data.
    LoadScripts();
    CPLVRequest s;
    EXPECT_EQ(s.Init(kPhone, u"82", nullptr, nullptr), 87u) << from;
    plvtest::WriteHostFile(DataHost("Data.xml"), saved);
  }
  EXPECT_EQ(cloud_->server().RequestCount(), 0u);
  EXPECT_TRUE(plat::net::journal::Entries().empty());
}

TEST_F(PLVRequestTest, LookupServerWithAFinalSlashAndLookupFailures) {
  // The closing quote in the search text pins the end of the attribute, so the slash lands right
  // behind the URL. The lookup must still reach its normal route.
  EditData(cloud_->LookupUrl() + "\"", cloud_->LookupUrl() + "/\"");
  LoadScripts();
  {
    CPLVRequest r;
    EXPECT_EQ(r.Init(kPhone, u"82", nullptr, nullptr), 0u);
    EXPECT_EQ(cloud_->Requests(Route::Lookup).size(), 1u);
  }
  // In these rows the lookup server did answer, but without a usable URL, hence 1001. That
  // includes a success reply that names no server. Failing to connect gives 1000 further down.
  struct Case {
    Reply reply;
    DWORD result;
  } cases[] = {{CloudPeer::F(5300), 1001}, {CloudPeer::N(), 1001}, {CloudPeer::T(), 1001}};
  for (const Case& c : cases) {
    cloud_->Set(Route::Lookup, c.reply);
    CPLVRequest r;
    EXPECT_EQ(r.Init(kPhone, u"82", nullptr, nullptr), c.result);
  }
  EXPECT_TRUE(Logged(u"[CPLVRequest::GetServerURL()]Fail to get ServerURL errorcod : [5300]"));
  // A reply that carries no error number is logged as -1.
  EXPECT_TRUE(Logged(u"[CPLVRequest::GetServerURL()]Fail to get ServerURL errorcod : [-1]"));

  // No connection, and a lookup server whose certificate is not trusted.
  std::filesystem::create_directories(root_.scratch() + "/other");
  plvpeer::TestCa other(root_.scratch() + "/other", "Untrusted CA");
  CloudPeer untrusted({.address = "127.0.0.27", .ca = &other});
  untrusted.Start();
  // Both URLs are made before the loop starts, so the dead peer has already stopped when the first
  // Init runs.
  for (const std::string& lookup : {untrusted.LookupUrl(), DeadServiceUrl()}) {
    std::string text = plvtest::ReadHostFile(DataHost("Data.xml"));
    std::size_t at = text.find("<SERVER url=\"");
    // 13 is the length of the searched text up to and including the opening quote. The URL
    // therefore starts at at + 13 and is end - at - 13 characters long.
    std::size_t end = text.find('"', at + 13);
    text.replace(at + 13, end - at - 13, lookup);
    plvtest::WriteHostFile(DataHost("Data.xml"), text);
    LoadScripts();
    CPLVRequest r;
    EXPECT_EQ(r.Init(kPhone, u"82", nullptr, nullptr), 1000u) << lookup;
  }
  EXPECT_EQ(untrusted.server().RequestCount(), 0u);
}

TEST_F(PLVRequestTest, RequestPINChoosesTheMessageTypeAndMapsFailures) {
  CPLVRequest r;
  InitSession(r);
  // All four combinations: only an installed app without a wish for SMS gives "push".
  struct Case {
    bool app, sms;
    const char* type;
  } cases[] = {{true, false, "push"}, {true, true, "sms"}, {false, false, "sms"}, {false, true, "sms"}};
  for (const Case& c : cases) {
    EXPECT_EQ(r.RequestPIN(c.app, c.sms), 0u);
    EXPECT_EQ(cloud_->Requests(Route::VerificationPush).back().body,
              std::string(R"({"messageType": ")") + c.type + "\"}");
    // The session does hold a token, but a PIN request must go out without it.
    EXPECT_FALSE(cloud_->Requests(Route::VerificationPush).back().HasHeader("accessToken"));
  }
  cloud_->Set(Route::VerificationPush, CloudPeer::F(64000));
  // 64000 has no meaning of its own here and ends as 1001, whereas VerifyPIN turns it into 1002.
  EXPECT_EQ(r.RequestPIN(false, true), 1001u);
  cloud_->Set(Route::VerificationPush, CloudPeer::N());
  EXPECT_EQ(r.RequestPIN(false, true), 1001u);
  // Only the server address of the running session is replaced, so the failure comes from the
  // request itself and not from a new Init.
  r.m_server.SetServerURL(plat::Utf8ToUtf16(DeadServiceUrl()));
  EXPECT_EQ(r.RequestPIN(false, true), 1000u);
}

TEST_F(PLVRequestTest, VerifyPINMapsTheServiceCodes) {
  CPLVRequest r;
  InitSession(r);
  // 62000, 63000 and 1000 pass through unchanged, 64000 becomes 1002, and the other codes become
  // 1001, as do unreadable replies. A 1000 from the service therefore looks the same as no
  // connection. Success without a token also counts as a failure.
  struct Case {
    const char* what;
    Reply reply;
    DWORD result;
  } cases[] = {
      {"rejected", CloudPeer::F(64000), 1002},
      {"62000", CloudPeer::F(62000), 62000},
      {"63000", CloudPeer::F(63000), 63000},
      {"service 1000", CloudPeer::F(1000), 1000},
      {"other code", CloudPeer::F(5), 1001},
      {"code 0", CloudPeer::F(0), 1001},
      {"negative code", CloudPeer::F(-3), 1001},
      {"no success member", CloudPeer::M(), 1001},
      {"html page", CloudPeer::N(503), 1001},
      {"success without a token", CloudPeer::T(), 1001},
      {"dropped connection", CloudPeer::Drop(), 1001},
  };
  for (const Case& c : cases) {
    cloud_->Set(Route::Verification, c.reply);
    EXPECT_EQ(r.VerifyPIN(u"482913"), c.result) << c.what;
    // A failed check must leave the earlier token in use.
    EXPECT_EQ(r.GetAccessToken(), u"agent-token-Q1w2") << c.what;
  }
  auto sent = cloud_->Requests(Route::Verification).back();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.body, R"({"pinCode": "482913"})");
  EXPECT_FALSE(sent.HasHeader("accessToken"));

  // Only a success that brings a token replaces the stored one. The upload that follows shows that
  // later requests carry the new token.
  cloud_->Set(Route::Verification, CloudPeer::T(std::string("\"accessToken\": \"") + CloudPeer::kServiceToken + "\""));
  EXPECT_EQ(r.VerifyPIN(u"482913"), 0u);
  EXPECT_EQ(r.GetAccessToken(), plat::Utf8ToUtf16(CloudPeer::kServiceToken));
  EXPECT_EQ(r.UploadPushNotiInfo(), 0);
  EXPECT_EQ(LastHeader(Route::Setting, "accessToken"), CloudPeer::kServiceToken);

  // Stays at the end, as the session cannot reach the service after this.
  r.m_server.SetServerURL(plat::Utf8ToUtf16(DeadServiceUrl()));
  EXPECT_EQ(r.VerifyPIN(u"482913"), 1000u);
  EXPECT_TRUE(Logged(u"Send Data: [{\"pinCode\": \"********\"}]"));
  EXPECT_FALSE(Logged(u"482913"));
}

TEST_F(PLVRequestTest, AStalledVerificationEndsAsNoConnection) {
  CPLVRequest r;
  InitSession(r);
  cloud_->Set(Route::Verification, CloudPeer::Stall());
  // The receive time-out of the layer ends the wait, shortened for the test.
  plat::sys::SetMachine("net", "receive_timeout_ms", "300");
  // A time-out counts as no connection, 1000, while a connection dropped by the service gives 1001
  // in VerifyPIN.
  EXPECT_EQ(r.VerifyPIN(u"482913"), 1000u);
  EXPECT_TRUE(Logged(u"[PLVServer]Fail to connect to PLV server"));
}

TEST_F(PLVRequestTest, PrinterBinding) {
  CPLVRequest r;
  InitSession(r);
  // The printer name is the first argument and the address the second; in the body the address
  // comes first.
  EXPECT_EQ(r.BindingPhoneNumberWithPrinter(u"XK-200 Series", u"AABBCCDDEEFF"), 0u);
  EXPECT_EQ(r.m_strAgentID, plat::Utf8ToUtf16(CloudPeer::kAgentId));
  auto bind = cloud_->Requests(Route::Bind).at(0);
  EXPECT_EQ(bind.body, R"({"agentMacAddress": "AABBCCDDEEFF", "agentAlias": "XK-200 Series"})");
  EXPECT_EQ(bind.Header("accessToken"), "agent-token-Q1w2");
  EXPECT_TRUE(Logged(u"Bind success  AgentID : [agent-3F9A-0001]"));

  // 1003 is passed on and another code such as 77 becomes 1001. A reply without a success member
  // or without JSON gives 1003, unlike VerifyPIN, which gives 1001 for both.
  struct Case {
    Reply reply;
    DWORD result;
  } cases[] = {{CloudPeer::F(1003), 1003}, {CloudPeer::F(77), 1001}, {CloudPeer::M(), 1003}, {CloudPeer::N(), 1003}};
  for (const Case& c : cases) {
    cloud_->Set(Route::Bind, c.reply);
    EXPECT_EQ(r.BindingPhoneNumberWithPrinter(u"P", u"AABBCCDDEEFF"), c.result);
  }
  // Failed bindings keep the agent id of the last good one.
  EXPECT_EQ(r.m_strAgentID, plat::Utf8ToUtf16(CloudPeer::kAgentId));
  r.m_server.SetServerURL(plat::Utf8ToUtf16(DeadServiceUrl()));
  // This operation reports a lost connection as 1001, where the PIN calls and the account binding
  // use 1000.
  EXPECT_EQ(r.BindingPhoneNumberWithPrinter(u"P", u"AABBCCDDEEFF"), 1001u);
}

TEST_F(PLVRequestTest, AccountBindingAndAgentRelease) {
  CPLVRequest r;
  InitSession(r);
  std::u16string token;
  // The new token comes back only through the last argument and does not change the session.
  EXPECT_EQ(r.BindingKA(u"user@example.test", u"ka-access-Zx9", token), 0u);
  EXPECT_EQ(token, plat::Utf8ToUtf16(CloudPeer::kBoundToken));
  auto bind = cloud_->Requests(Route::AccountBind).at(0);
  EXPECT_EQ(bind.body, R"({"korvaneAccount": "user@example.test", "korvaneAccessToken": "ka-access-Zx9"})");
  EXPECT_FALSE(bind.HasHeader("accessToken"));
  // The page keeps the new token itself.
  EXPECT_EQ(r.GetAccessToken(), u"agent-token-Q1w2");
  // From here on requests carry the bound token; without this call the release below would still
  // send the old one.
  r.SetAccessToken(token.c_str());
  EXPECT_EQ(r.UnbindAgent(u"agent-old"), 0u);
  EXPECT_EQ(LastHeader(Route::Unbind, "accessToken"), CloudPeer::kBoundToken);
  // The service expects an array, even for a single agent.
  EXPECT_EQ(cloud_->Requests(Route::Unbind).back().body, R"({"agentId": ["agent-old"]})");

  // Every failed account binding ends as 1004. For the release, a reply without a success member
  // gives 1000, while a refusal and an unreadable reply give 1001.
  struct Case {
    Route route;
    Reply reply;
    DWORD result;
  } cases[] = {
      {Route::AccountBind, CloudPeer::F(4100), 1004}, {Route::AccountBind, CloudPeer::M(), 1004},
      {Route::AccountBind, CloudPeer::T(), 1004},     {Route::Unbind, CloudPeer::F(4100), 1001},
      {Route::Unbind, CloudPeer::M(), 1000},          {Route::Unbind, CloudPeer::N(), 1001},
  };
  for (const Case& c : cases) {
    cloud_->Set(c.route, c.reply);
    std::u16string out = u"kept";
    DWORD got = c.route == Route::AccountBind ? r.BindingKA(u"u", u"t", out) : r.UnbindAgent(u"a");
    EXPECT_EQ(got, c.result) << plvpeer::RouteName(c.route);
    // A failed binding must not touch the caller's token. For the release rows this holds
    // trivially, as they do not use it.
    EXPECT_EQ(out, u"kept");
  }
  r.m_server.SetServerURL(plat::Utf8ToUtf16(DeadServiceUrl()));
  EXPECT_EQ(r.BindingKA(u"u", u"t", token), 1000u);
  EXPECT_EQ(r.UnbindAgent(u"a"), 1000u);
  EXPECT_FALSE(Logged(u"ka-access-Zx9"));
}

TEST_F(PLVRequestTest, MarketingConsentIsUploadedAndStoredForTheAgent) {
  CPLVRequest r;
  InitSession(r);
  const WCHAR* key = u"Software\\Korvane\\Pellavo PC Agent\\Printer";
  // Returns a marker when the value cannot be read, so that an absent value differs from an empty
  // one. The size is passed in bytes, not characters.
  auto stored = [&](HKEY root) {
    WCHAR value[16] = {};
    return CKWRegistry::GetValue(root, key, u"clientMarketingEula", value, sizeof value, REG_SZ) == 0
               ? std::u16string(value)
               : std::u16string(u"<none>");
  };
  r.m_bMarketingAgree = 1;
  EXPECT_EQ(r.UploadMarketingAgree(), 0);
  EXPECT_EQ(cloud_->Requests(Route::Eula).back().body, R"({"clientMarketingEula": true})");
  EXPECT_EQ(stored(HKEY_CURRENT_USER), u"TRUE");

  cloud_->Set(Route::Eula, CloudPeer::F(4300));
  r.m_bMarketingAgree = 0;
  EXPECT_EQ(r.UploadMarketingAgree(), 4300);
  // The registry follows the service: the refused change to 0 is not stored, so the TRUE of the
  // accepted upload stays.
  EXPECT_EQ(stored(HKEY_CURRENT_USER), u"TRUE");
  cloud_->Set(Route::Eula, CloudPeer::N(502));
  // A reply without JSON gives back its own 502 instead of a fixed code.
  EXPECT_EQ(r.UploadMarketingAgree(), 502);

  // Without "rootkey" the value goes to the machine's key.
  EditData("<PC_AGENT rootkey=\"HKCU\">", "<PC_AGENT>");
  // The data has to be loaded again before the new root takes effect.
  LoadScripts();
  cloud_->Set(Route::Eula, CloudPeer::T());
  EXPECT_EQ(r.UploadMarketingAgree(), 0);
  // The consent is still 0 from above, and this time it is accepted and so stored as FALSE.
  EXPECT_EQ(stored(HKEY_LOCAL_MACHINE), u"FALSE");
  EXPECT_TRUE(Logged(u"Success to update marketing agreement"));
}

TEST_F(PLVRequestTest, UploadsAndQueriesPassTheErrorNumberOn) {
  CPLVRequest r;
  InitSession(r);
  r.m_bMarketingAgree = 1;
  EXPECT_EQ(r.UploadPushNotiInfo(), 0);
  EXPECT_EQ(cloud_->Requests(Route::Setting).back().body, R"({"clientPushNoti": true})");
  bool installed = false;
  EXPECT_EQ(r.IsMobileAppInstalled(installed), 0);
  EXPECT_TRUE(installed);

  cloud_->Set(Route::Setting, CloudPeer::M());
  // A reply without a success member has no error number to pass on and gives 1000.
  EXPECT_EQ(r.UploadPushNotiInfo(), 1000);
  cloud_->Set(Route::PushId, CloudPeer::F(4400));
  EXPECT_EQ(r.IsMobileAppInstalled(installed), 4400);
  // The failed query resets the flag, which was true from the call before.
  EXPECT_FALSE(installed);
  cloud_->Set(Route::Policy, CloudPeer::F(4500));
  int seconds = 7;
  EXPECT_EQ(r.GetPollingTime(seconds), 4500);
  EXPECT_EQ(seconds, 7);
  cloud_->Set(Route::Policy, CloudPeer::N());
  // 0 does not prove that a polling time arrived. The seconds keep their old value, so callers
  // need a sensible one in place beforehand.
  EXPECT_EQ(r.GetPollingTime(seconds), 0);
  EXPECT_EQ(seconds, 7);
}

TEST_F(PLVRequestTest, PrinterQuota) {
  CPLVRequest r;
  InitSession(r);
  // The limit is reached when the count equals or exceeds the maximum, so 3 of 3 and 4 of 3 are
  // full. Both numbers must be present: comparing absent ones as zeros would make an empty user
  // look full. Failed queries also answer false.
  struct Case {
    Reply reply;
    bool max;
  } cases[] = {
      {CloudPeer::T(R"("user": {"agentCount": 3, "maxAgentCount": 3})"), true},
      {CloudPeer::T(R"("user": {"agentCount": 4, "maxAgentCount": 3})"), true},
      {CloudPeer::T(R"("user": {"agentCount": 2, "maxAgentCount": 3})"), false},
      {CloudPeer::T(R"("user": {})"), false},
      {CloudPeer::T(R"("user": {"agentCount": 3})"), false},
      {CloudPeer::T(), false},
      {CloudPeer::F(4600), false},
      {CloudPeer::N(), false},
  };
  for (const Case& c : cases) {
    cloud_->Set(Route::Quantity, c.reply);
    EXPECT_EQ(r.IsMaxPrinterRegistered(), c.max);
  }
  // The server does not read a GET's body: the journal shows it.
  EXPECT_EQ(BodyOf(Sent(cloud_->PathOf(Route::Quantity)).back()), " ");
}

TEST_F(PLVRequestTest, ClientInformation) {
  plat::sys::SetMachine("language", "country", "KR");
  CPLVRequest r;
  InitSession(r);
  EXPECT_EQ(r.UploadClientInfo(), 0);
  // Parsed instead of compared as text, so the order of the members does not matter.
  auto body = plat::json::Value::Parse(cloud_->Requests(Route::ClientInfo).at(0).body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->Get("clientOS").Text(), "Windows");
  EXPECT_EQ(body->Get("clientOSVersion").Text(), "10.0");
  EXPECT_EQ(body->Get("clientOSLanguage").Text(), plat::Utf16ToUtf8(g_ScriptManager.m_GlobalData.GetData(u"LANG_ABBR")));
  // Without this check, two empty strings would satisfy the comparison above.
  EXPECT_FALSE(body->Get("clientOSLanguage").Text().empty());
  EXPECT_EQ(body->Get("clientSysLocation").Text(), plat::Utf16ToUtf8(*plat::sys::CountryEnglishName(u"KR")));

  cloud_->Set(Route::ClientInfo, CloudPeer::F(4700));
  // Unlike the other uploads, this one does not pass the service's number on: 4700 becomes -1.
  EXPECT_EQ(r.UploadClientInfo(), -1);

  // Without a country nothing is sent.
  plat::sys::SetMachine("language", "country", "");
  cloud_->ClearRequests();
  // No reload was needed for the change to count, so the country is read anew on every upload.
  EXPECT_EQ(r.UploadClientInfo(), -1);
  EXPECT_TRUE(cloud_->Requests(Route::ClientInfo).empty());
  EXPECT_TRUE(Logged(u"[CPLVRequest::UploadClientInfo] Fail to get Location"));
}

TEST_F(PLVRequestTest, OperationsBeforeInitSendNothingAndNeverSucceed) {
  // With the data loaded, the failures below can only come from the absent Init.
  LoadScripts();
  CPLVRequest r;
  std::u16string token;
  // Starts true, so the false expected below must have been set by the failing call.
  bool installed = true;
  int seconds = 3;
  EXPECT_EQ(r.RequestPIN(true, false), 1001u);
  EXPECT_EQ(r.VerifyPIN(u"1"), 1001u);
  EXPECT_EQ(r.BindingPhoneNumberWithPrinter(u"P", u"AABB"), 1001u);
  // Each operation answers with its own general failure code; for the account binding that is
  // 1004.
  EXPECT_EQ(r.BindingKA(u"u", u"t", token), 1004u);
  EXPECT_EQ(r.UnbindAgent(u"a"), 1001u);
  EXPECT_EQ(r.UploadMarketingAgree(), -1);
  EXPECT_EQ(r.UploadPushNotiInfo(), -1);
  EXPECT_EQ(r.IsMobileAppInstalled(installed), -1);
  EXPECT_FALSE(installed);
  EXPECT_EQ(r.GetPollingTime(seconds), -1);
  EXPECT_EQ(r.UploadClientInfo(), -1);
  EXPECT_FALSE(r.IsMaxPrinterRegistered());
  EXPECT_EQ(cloud_->server().RequestCount(), 0u);
  EXPECT_TRUE(plat::net::journal::Entries().empty());
}

TEST_F(PLVRequestTest, ResultTextsComeFromTheData) {
  LoadScripts();
  CPLVRequest r;
  // Only 1000, 1001, 1003 and 1004 have texts of their own. Every other code gets the common text,
  // even 0 and the rejected PIN's 1002, so callers must check for success before asking for a
  // text.
  struct Case {
    DWORD code;
    std::u16string text;
  } cases[] = {
      {0, u"An error occurred. Please try again later."},
      {13, u"An error occurred. Please try again later."},
      {87, u"An error occurred. Please try again later."},
      {1000, u"The network is not available. Check your connection and try again."},
      {1001, u"The Pellavo service is not available now."},
      {1002, u"An error occurred. Please try again later."},
      {1003, u"The printer could not be registered with your account."},
      {1004, u"Your Korvane account could not be linked."},
      {5, u"An error occurred. Please try again later."},
      {62000, u"An error occurred. Please try again later."},
  };
  for (const Case& c : cases) EXPECT_EQ(Message(r, c.code), c.text) << c.code;

  // Without its own entry a code falls back to the common text. The same object sees the change
  // after the reload.
  EditData("<ERROR_PLV_FAIL_BIND_KA>@ERROR_PLV_FAIL_BIND_KA@</ERROR_PLV_FAIL_BIND_KA>", "");
  LoadScripts();
  EXPECT_EQ(Message(r, 1004), u"An error occurred. Please try again later.");
  EditData("<ERROR_COMMON>@ERROR_COMMON@</ERROR_COMMON>", "");
  LoadScripts();
  // With the common text gone too, nothing is written and the caller's buffer keeps its content.
  EXPECT_EQ(Message(r, 1004), u"unchanged");
}

TEST_F(PLVRequestTest, RequestSequencesOfThePages) {
  CPLVRequest r;
  // InitSession is not used here because it would clear the lookup and block list requests that
  // belong to the sequence.
  LoadScripts();
  // The phone verification page: set-up, app check, PIN request, PIN check, quota.
  ASSERT_EQ(r.Init(kPhone, u"82", u"KR", nullptr), 0u);
  bool installed = false;
  EXPECT_EQ(r.IsMobileAppInstalled(installed), 0);
  // The answer of the app check picks the message type: the app is installed, so the PIN goes out
  // as a push.
  EXPECT_EQ(r.RequestPIN(installed, false), 0u);
  EXPECT_EQ(r.VerifyPIN(u"123456"), 0u);
  EXPECT_FALSE(r.IsMaxPrinterRegistered());
  EXPECT_EQ(cloud_->Sequence(), (std::vector<Route>{Route::Lookup, Route::BlockList, Route::PushId,
                                                   Route::VerificationPush, Route::Verification, Route::Quantity}));
  EXPECT_EQ(cloud_->Requests(Route::VerificationPush).at(0).body, R"({"messageType": "push"})");
  // Init was given no token, so the quota query can only carry the one that VerifyPIN stored.
  EXPECT_EQ(LastHeader(Route::Quantity, "accessToken"), CloudPeer::kServiceToken);

  // The installation page: consent, push setting, then the client information; then a printer binding.
  cloud_->ClearRequests();
  // The client information is not sent without a country, and the sequence below would then lack
  // one entry.
  plat::sys::SetMachine("language", "country", "US");
  EXPECT_EQ(r.UploadMarketingAgree(), 0);
  EXPECT_EQ(r.UploadPushNotiInfo(), 0);
  EXPECT_EQ(r.UploadClientInfo(), 0);
  EXPECT_EQ(r.BindingPhoneNumberWithPrinter(u"XK-200", u"AABBCCDDEEFF"), 0u);
  // No second lookup appears: the session keeps using the server found by Init.
  EXPECT_EQ(cloud_->Sequence(), (std::vector<Route>{Route::Eula, Route::Setting, Route::ClientInfo, Route::Bind}));
}

TEST_F(PLVRequestTest, NoSecretReachesTheLog) {
  const char16_t* secrets[] = {u"482913", u"agent-token-Q1w2", u"ka-access-Zx9", u"ka-refresh-Zx9",
                               u"svc-token-7Hq2Zp9Lw3Xc", u"bound-token-5Rt8Yx1Vb6"};
  plvpeer::AccountPeer account({.address = "127.0.0.22", .ca = ca_.get()});
  account.SetClosing(plvpeer::AccountPeer::SignInSuccess("ka-access-Zx9", "user@example.test", "ka-refresh-Zx9"));
  account.Start();
  CPLVRequest r;
  LoadScripts();
  ASSERT_EQ(r.Init(kPhone, u"82", u"KR", u"agent-token-Q1w2"), 0u);
  EXPECT_EQ(r.RequestPIN(false, true), 0u);
  EXPECT_EQ(r.VerifyPIN(u"482913"), 0u);
  // The check is repeated with a refusal, so that the failure path also writes its log lines.
  cloud_->Set(Route::Verification, CloudPeer::F(64000));
  EXPECT_EQ(r.VerifyPIN(u"482913"), 1002u);
  CKAccount ka;
  std::u16string access, id, refresh, bound;
  int stay = 0;
  ASSERT_TRUE(ka.SignIn_KorvaneAccount(plat::Utf8ToUtf16(account.ClosingUrl("state=1")), access, id, refresh, &stay));
  // The account id and token from the sign-in go straight into the binding, as a page would pass
  // them on.
  EXPECT_EQ(r.BindingKA(id.c_str(), access.c_str(), bound), 0u);
  r.SetAccessToken(bound.c_str());
  EXPECT_EQ(r.BindingPhoneNumberWithPrinter(u"XK-200", u"AABBCCDDEEFF"), 0u);
  // A reply that is not JSON is logged with its secret members masked.
  cloud_->Set(Route::Verification, Reply::Text(500, R"(oops {"accessToken": "bound-token-5Rt8Yx1Vb6"})"));
  EXPECT_EQ(r.VerifyPIN(u"482913"), 1001u);

  // Reads the whole log of the process, not just the part since this test began, so a secret
  // written by an earlier test in the same run fails it too.
  std::u16string whole = cloudtest::LogEnvironment::Read();
  // Proves that the request lines were logged at all; otherwise the search below could pass on an
  // empty log.
  EXPECT_NE(whole.find(u"Send Data: [{\"pinCode\": \"********\"}]"), std::u16string::npos);
  for (const char16_t* secret : secrets) EXPECT_EQ(whole.find(secret), std::u16string::npos) << plat::Utf16ToUtf8(secret);
}

TEST_F(PLVRequestTest, TheProcessObjectIsTheFirstOne) {
  // Holds only while no other CPLVRequest is alive in the process.
  EXPECT_EQ(glGetPLVRequest(), nullptr);
  {
    CPLVRequest first;
    CPLVRequest second;
    // A second object does not take the place of the first.
    EXPECT_EQ(glGetPLVRequest(), &first);
    EXPECT_EQ(std::u16string(first.m_szPrinterRegistration), u"Off");
    first.SetPrinterRegistration(true);
    EXPECT_EQ(std::u16string(first.m_szPrinterRegistration), u"On");
  }
  // Destroying the objects clears the process pointer, so nobody is left with the address of a
  // dead one.
  EXPECT_EQ(glGetPLVRequest(), nullptr);
}

}  // namespace
