// The identity-service requests ("idmmgtsvc/user/...") on the request frame.
#include "cloud/PLVServer.h"
#include "cloud/PLVServerFrame.h"
#include "foundation/log/LogWriter.h"

using plat::json::Value;
using plvframe::Effect;
using plvframe::Err;
using plvframe::Spec;
using plvframe::Utf8;
using Body = plvframe::Spec::Body;

// Exchanges the PIN for an access token. An empty PIN sends nothing. A success leaves nError as
// the caller set it, so only the return value tells that it worked.
bool PLVServer::ValidateIdentifier_PLV(const std::u16string& strPin, std::u16string& strAccessToken, int& nError) {
  // The spec is built on the first call and shared by later ones, so it must hold nothing that
  // depends on the arguments. Its designated initializers have to keep the member order of Lines
  // and Spec. The access token header is off because this request is the one that obtains the
  // token.
  static const Spec spec{
      .lines = {.start = u"[PLVSever]ValidateIdentifier_PLV Enter",
                .end = u"[PLVServer]ValidateIdentifier_PLV End(%d)",
                .error = u"[PLVServer]ValidateIdentifier_PLV error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = nullptr,
                .connect_fail = u"[PLVServer]Fail to connect to PLV server",
                .not_json = u"[PLVServer]Return the error from Cloud server(Error code: %d), (error msg: %s)",
                .missing = nullptr},
      .method = "PUT",
      .path = "idmmgtsvc/user/verification",
      .access_token = false,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Code,
      .on_missing = Err::Code,
      .on_not_json = Err::Http};
  Value body = Value::Object();
  body.Set("pinCode", Utf8(strPin));
  // Capturing by reference is sound because Call runs the effect before it returns and does not
  // keep it.
  return Call(spec, !strPin.empty(), &body, [&](const Value& root, int&) {
    Value token = root.Get("accessToken");
    if (!token) {
      g_LogWriter.Write(u"[PLVSever] Validate identification is failed to get accessToken ...");
      // A true reply without a token is treated like a refusal: Call writes the error line and
      // on_false stores errorCode. For {"success":true} that means false with nError 0.
      return Effect::AsFalse;
    }
    g_LogWriter.Write(u"[PLVSever] Validate identification success...");
    // The caller gets wide text, while the member below keeps the narrow text from the reply, with
    // no round trip through the wide form.
    strAccessToken = ToWideString(token.Text());
    // Later requests carry the new token at once.
    m_strAccessToken = token.Text();
    return Effect::Done;
  }, nError);
}

// Asks for a verification message of the given type, and an empty type sends nothing. The reply's
// content beyond "success" is not used.
bool PLVServer::RequestAuth_PLV(const std::u16string& strMessageType, int& nError) {
  // The three reply rules are Untouched, so the only number this request can write is 1000 for a
  // failed connection. A refusal returns false with the caller's preset still in nError, and the
  // errorCode is found only in the log. The end line goes to the debugger output while the start
  // line goes to the log.
  static const Spec spec{
      .lines = {.start = u"[PLVServer]RequestAuth_PLV Enter",
                .end = u"[PLVServer]RequestAuth_PLV End(%d)",
                .error = u"[PLVServer]RequestAuth_PLV error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]RequestAuth_PLV Response(success: %s)",
                .connect_fail = plvframe::kFamilyAConnect,
                .not_json = plvframe::kFamilyANotJson,
                .missing = nullptr,
                .debug_start = false,
                .debug_end = true},
      .method = "POST",
      .path = "idmmgtsvc/user/verification/push",
      .access_token = false,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Untouched,
      .on_missing = Err::Untouched,
      .on_not_json = Err::Untouched};
  Value body = Value::Object();
  body.Set("messageType", Utf8(strMessageType));
  // The null effect becomes an empty function, which Call tests for and takes as Done when success
  // is true.
  return Call(spec, !strMessageType.empty(), &body, nullptr, nError);
}

// Binds an account by its id and token, both of which must be non-empty. The returned token goes
// only to the caller: unlike ValidateIdentifier_PLV, this leaves the stored access token alone, so
// later requests still send the old one until SetAccessToken is called.
bool PLVServer::RequestBindToKA(const std::u16string& strAccountId, const std::u16string& strAccountToken,
                                std::u16string& strAccessToken, int& nError) {
  // A reply without "success" gives 1001 and, through missing_silent, no line of its own in the
  // log; the end line with 0 is then the only trace of the failure.
  static const Spec spec{
      .lines = {.start = u"[PLVServer]RequestBindToKA Enter",
                .end = u"[PLVServer]RequestBindToKA End(%d)",
                .error = u"[PLVServer]RequestBindToKA error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]RequestBindToKA Response(success: %s)",
                .connect_fail = plvframe::kFamilyBConnect,
                .not_json = plvframe::kFamilyBNotJson,
                .missing = nullptr,
                .debug_start = false,
                .debug_end = false,
                .end_error_code = false,
                .missing_silent = true},
      .method = "PUT",
      .path = "idmmgtsvc/user/account/bind",
      .access_token = false,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Code,
      .on_missing = Err::E1001,
      .on_not_json = Err::Http};
  Value body = Value::Object();
  body.Set("korvaneAccount", Utf8(strAccountId));
  body.Set("korvaneAccessToken", Utf8(strAccountToken));
  return Call(spec, !strAccountId.empty() && !strAccountToken.empty(), &body, [&](const Value& root, int& err) {
    Value token = root.Get("accessToken");
    // Failed, not AsFalse: a true reply without a token writes no error line and does not apply
    // on_false, so nError keeps the value the caller passed in.
    if (!token) return Effect::Failed;
    strAccessToken = ToWideString(token.Text());
    // Clears the caller's preset, so success reads as 0 here, whereas requests without an effect
    // leave the preset in place.
    err = 0;
    return Effect::Done;
  }, nError);
}

// Reports the client's system data under the stored access token. One empty argument out of the
// three is enough to stop the request before it is sent.
bool PLVServer::RegisterPLVD2Information(const std::u16string& strOSVersion, const std::u16string& strOSLanguage,
                                         const std::u16string& strLocation, int& nError) {
  // As in RequestAuth_PLV, the reply rules leave nError alone and only a failed connection writes
  // 1000, so the errorCode of a refusal is seen only in the log.
  static const Spec spec{
      .lines = {.start = u"[PLVServer]RegisterPLVD2Information Enter",
                .end = u"[PLVServer]RegisterPLVD2Information End(%d)",
                .error = u"[PLVServer]RegisterPLVD2Information error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]RegisterPLVD2Information Response(success: %s)",
                .connect_fail = plvframe::kFamilyAConnect,
                .not_json = plvframe::kFamilyANotJson,
                .missing = nullptr,
                .debug_start = false,
                .debug_end = true},
      .method = "POST",
      .path = "idmmgtsvc/user/plvd2/clientInfo",
      .access_token = true,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Untouched,
      .on_missing = Err::Untouched,
      .on_not_json = Err::Untouched};
  Value body = Value::Object();
  // The system name is a fixed text; only version, language and location come from the caller.
  body.Set("clientOS", Value::String("Windows"));
  body.Set("clientOSVersion", Utf8(strOSVersion));
  body.Set("clientOSLanguage", Utf8(strOSLanguage));
  body.Set("clientSysLocation", Utf8(strLocation));
  return Call(spec, !strOSVersion.empty() && !strOSLanguage.empty() && !strLocation.empty(), &body, nullptr, nError);
}

// Sends the push notification choice. A bool has no empty state, so the argument check is passed
// as true and only the settings can hold the request back.
bool PLVServer::UpdatePlvd2SettingInformation(bool bPushNoti, int& nError) {
  // A reply without "success" gives 1000, the same number as a failed connection. The caller
  // cannot tell the two apart, but the log can, since each has its own text. A refusal gives the
  // reply's errorCode and a reply that is not JSON gives the HTTP status.
  static const Spec spec{
      .lines = {.start = u"[PLVServer]UpdatePlvd2SettingInformation Enter",
                .end = u"[PLVServer]UpdatePlvd2SettingInformation End(%d)",
                .error = u"[PLVServer]UpdatePlvd2SettingInformation error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]UpdatePlvd2SettingInformation Response(success: %s)",
                .connect_fail = plvframe::kFamilyBConnect,
                .not_json = plvframe::kFamilyBNotJson,
                .missing = plvframe::kFamilyBMissing},
      .method = "PUT",
      .path = "idmmgtsvc/user/plvd2/setting",
      .access_token = true,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Code,
      .on_missing = Err::E1000,
      .on_not_json = Err::Http};
  Value body = Value::Object();
  body.Set("clientPushNoti", Value::Boolean(bPushNoti));
  return Call(spec, true, &body, nullptr, nError);
}

// Sends the marketing consent, with false sent as an explicit value and not left out.
bool PLVServer::UploadMarketingAgree(bool bAgree, int& nError) {
  // The connect and not-JSON texts are null, so those failures leave only the end line with 0 and
  // the number in nError. The missing text is null too, but without missing_silent Call falls back
  // to the error line there.
  static const Spec spec{
      .lines = {.start = u"[PLVServer]UploadMarketingAgree Enter",
                .end = u"[PLVServer]UploadMarketingAgree End(%d)",
                .error = u"[PLVServer]UploadMarketingAgree error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]UploadMarketingAgree Response(success: %s)",
                .connect_fail = nullptr,
                .not_json = nullptr,
                .missing = nullptr},
      .method = "PUT",
      .path = "idmmgtsvc/user/plvd2/eula",
      .access_token = true,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Code,
      .on_missing = Err::E1001,
      .on_not_json = Err::Http};
  Value body = Value::Object();
  body.Set("clientMarketingEula", Value::Boolean(bAgree));
  // This effect exists only to set the number to 0; a null effect would also succeed but would
  // leave the caller's preset.
  return Call(spec, true, &body, [](const Value&, int& err) {
    err = 0;
    return Effect::Done;
  }, nError);
}

// Tells the service that the client is being removed. The request has no arguments and an empty
// body, so the service can know the client only by the headers: the identifier, the device id and
// the access token.
bool PLVServer::UnInstallPCApp(int& nError) {
  // The error rules match UpdatePlvd2SettingInformation, including 1000 for a reply without
  // "success".
  static const Spec spec{
      .lines = {.start = u"[PLVServer]UnInstallPCApp Enter",
                .end = u"[PLVServer]UnInstallPCApp End(%d)",
                .error = u"[PLVServer]UnInstallPCApp error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]UnInstallPCApp Response(success: %s)",
                .connect_fail = plvframe::kFamilyBConnect,
                .not_json = plvframe::kFamilyBNotJson,
                .missing = plvframe::kFamilyBMissing},
      .method = "PUT",
      .path = "idmmgtsvc/user/plvd2/uninstall",
      .access_token = true,
      .settings = true,
      .body = Body::None,
      .on_false = Err::Code,
      .on_missing = Err::E1000,
      .on_not_json = Err::Http};
  return Call(spec, true, nullptr, nullptr, nError);
}

// The reply's data is not read: the result only says whether the service answered with success
// true, and no identifier reaches the caller.
bool PLVServer::GetRegisteredPushNotiIdentifier(int& nError) {
  // Both a reply without "success" and one that is not JSON give 1001, so the HTTP status is not
  // passed on. The body is a single space, not an empty one. The end line adds the error number,
  // and as a success does not write it, a preset of -1 ends as "End(1) Error Code[-1]".
  static const Spec spec{
      .lines = {.start = u"[PLVServer]GetRegisteredPushNotiIdentifier Enter",
                .end = u"[PLVServer]GetRegisteredPushNotiIdentifier End(%d)",
                .error = u"[PLVServer]GetRegisteredPushNotiIdentifier error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]GetRegisteredPushNotiIdentifier Response(success: %s)",
                .connect_fail = nullptr,
                .not_json = nullptr,
                .missing = nullptr,
                .debug_start = false,
                .debug_end = false,
                .end_error_code = true},
      .method = "GET",
      .path = "idmmgtsvc/user/register/pushid",
      .access_token = true,
      .settings = true,
      .body = Body::Space,
      .on_false = Err::Code,
      .on_missing = Err::E1001,
      .on_not_json = Err::E1001};
  return Call(spec, true, nullptr, nullptr, nError);
}

// Reads how many agents the user has and how many are allowed. The two counts are written only
// from a true reply with a "user" object; on other outcomes they keep the caller's values.
bool PLVServer::CheckUserAgenrQuantity(int& nAgentCount, int& nMaxAgentCount, int& nError, bool* pbHasCounters) {
  static const Spec spec{
      .lines = {.start = u"[PLVServer]CheckUserAgenrQuantity Enter",
                .end = u"[PLVServer]CheckUserAgenrQuantity End(%d)",
                .error = u"[PLVServer]CheckUserAgenrQuantity error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]CheckUserAgenrQuantity Response(success: %s)",
                .connect_fail = nullptr,
                .not_json = nullptr,
                .missing = nullptr,
                .debug_start = false,
                .debug_end = false,
                .end_error_code = true},
      .method = "GET",
      .path = "idmmgtsvc/user/agent/quantity",
      .access_token = true,
      .settings = true,
      .body = Body::Space,
      .on_false = Err::Code,
      .on_missing = Err::E1001,
      .on_not_json = Err::E1001};
  // Cleared before Call so that the flag is false on each failing path, including those where
  // nothing is sent and the effect never runs.
  if (pbHasCounters) *pbHasCounters = false;
  return Call(spec, true, nullptr, [&](const Value& root, int& err) {
    Value user = root.Get("user");
    // A true reply without the user object is a failure with 1001. Call adds no error line for
    // Failed, so the trace is the end line: "End(0) Error Code[1001]".
    if (!user.IsObject()) {
      err = 1001;
      return Effect::Failed;
    }
    Value count = user.Get("agentCount"), max = user.Get("maxAgentCount");
    nAgentCount = static_cast<int>(count.Int());
    nMaxAgentCount = static_cast<int>(max.Int());
    // A missing counter reads as 0, which looks like a real count, and the request still succeeds.
    // For {"agentCount":3} the results are 3 and 0 with the flag false, so a caller that compares
    // the two should look at the flag first.
    if (pbHasCounters) *pbHasCounters = count.IsInteger() && max.IsInteger();
    g_LogWriter.Write(u"[PLVServer]CheckUserAgenrQuantity  curAgent : [%d], MaxAgent : [%d]", nAgentCount,
                      nMaxAgentCount);
    err = 0;
    return Effect::Done;
  }, nError);
}
