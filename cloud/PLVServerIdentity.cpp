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

bool PLVServer::ValidateIdentifier_PLV(const std::u16string& strPin, std::u16string& strAccessToken, int& nError) {
  static const Spec spec{
      {u"[PLVSever]ValidateIdentifier_PLV Enter", u"[PLVServer]ValidateIdentifier_PLV End(%d)",
       u"[PLVServer]ValidateIdentifier_PLV error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       nullptr, u"[PLVServer]Fail to connect to PLV server",
       u"[PLVServer]Return the error from Cloud server(Error code: %d), (error msg: %s)", nullptr},
      "PUT", "idmmgtsvc/user/verification", false, true, Body::Json,
      Err::Code, Err::Code, Err::Http};
  Value body = Value::Object();
  body.Set("pinCode", Utf8(strPin));
  return Call(spec, !strPin.empty(), &body, [&](const Value& root, int&) {
    Value token = root.Get("accessToken");
    if (!token) {
      g_LogWriter.Write(u"[PLVSever] Validate identification is failed to get accessToken ...");
      return Effect::AsFalse;
    }
    g_LogWriter.Write(u"[PLVSever] Validate identification success...");
    strAccessToken = ToWideString(token.Text());
    // Later requests carry the new token at once.
    m_strAccessToken = token.Text();
    return Effect::Done;
  }, nError);
}

bool PLVServer::RequestAuth_PLV(const std::u16string& strMessageType, int& nError) {
  static const Spec spec{
      {u"[PLVServer]RequestAuth_PLV Enter", u"[PLVServer]RequestAuth_PLV End(%d)",
       u"[PLVServer]RequestAuth_PLV error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]RequestAuth_PLV Response(success: %s)", plvframe::kFamilyAConnect, plvframe::kFamilyANotJson,
       nullptr, false, true},
      "POST", "idmmgtsvc/user/verification/push", false, true, Body::Json,
      Err::Untouched, Err::Untouched, Err::Untouched};
  Value body = Value::Object();
  body.Set("messageType", Utf8(strMessageType));
  return Call(spec, !strMessageType.empty(), &body, nullptr, nError);
}

bool PLVServer::RequestBindToKA(const std::u16string& strAccountId, const std::u16string& strAccountToken,
                                std::u16string& strAccessToken, int& nError) {
  static const Spec spec{
      {u"[PLVServer]RequestBindToKA Enter", u"[PLVServer]RequestBindToKA End(%d)",
       u"[PLVServer]RequestBindToKA error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]RequestBindToKA Response(success: %s)", plvframe::kFamilyBConnect, plvframe::kFamilyBNotJson,
       nullptr, false, false, false, true},
      "PUT", "idmmgtsvc/user/account/bind", false, true, Body::Json,
      Err::Code, Err::E1001, Err::Http};
  Value body = Value::Object();
  body.Set("korvaneAccount", Utf8(strAccountId));
  body.Set("korvaneAccessToken", Utf8(strAccountToken));
  return Call(spec, !strAccountId.empty() && !strAccountToken.empty(), &body, [&](const Value& root, int& err) {
    Value token = root.Get("accessToken");
    if (!token) return Effect::Failed;
    strAccessToken = ToWideString(token.Text());
    err = 0;
    return Effect::Done;
  }, nError);
}

bool PLVServer::RegisterPLVD2Information(const std::u16string& strOSVersion, const std::u16string& strOSLanguage,
                                         const std::u16string& strLocation, int& nError) {
  static const Spec spec{
      {u"[PLVServer]RegisterPLVD2Information Enter", u"[PLVServer]RegisterPLVD2Information End(%d)",
       u"[PLVServer]RegisterPLVD2Information error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]RegisterPLVD2Information Response(success: %s)", plvframe::kFamilyAConnect,
       plvframe::kFamilyANotJson, nullptr, false, true},
      "POST", "idmmgtsvc/user/plvd2/clientInfo", true, true, Body::Json,
      Err::Untouched, Err::Untouched, Err::Untouched};
  Value body = Value::Object();
  body.Set("clientOS", Value::String("Windows"));
  body.Set("clientOSVersion", Utf8(strOSVersion));
  body.Set("clientOSLanguage", Utf8(strOSLanguage));
  body.Set("clientSysLocation", Utf8(strLocation));
  return Call(spec, !strOSVersion.empty() && !strOSLanguage.empty() && !strLocation.empty(), &body, nullptr, nError);
}

bool PLVServer::UpdatePlvd2SettingInformation(bool bPushNoti, int& nError) {
  static const Spec spec{
      {u"[PLVServer]UpdatePlvd2SettingInformation Enter", u"[PLVServer]UpdatePlvd2SettingInformation End(%d)",
       u"[PLVServer]UpdatePlvd2SettingInformation error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]UpdatePlvd2SettingInformation Response(success: %s)", plvframe::kFamilyBConnect,
       plvframe::kFamilyBNotJson, plvframe::kFamilyBMissing},
      "PUT", "idmmgtsvc/user/plvd2/setting", true, true, Body::Json,
      Err::Code, Err::E1000, Err::Http};
  Value body = Value::Object();
  body.Set("clientPushNoti", Value::Boolean(bPushNoti));
  return Call(spec, true, &body, nullptr, nError);
}

bool PLVServer::UploadMarketingAgree(bool bAgree, int& nError) {
  static const Spec spec{
      {u"[PLVServer]UploadMarketingAgree Enter", u"[PLVServer]UploadMarketingAgree End(%d)",
       u"[PLVServer]UploadMarketingAgree error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]UploadMarketingAgree Response(success: %s)", nullptr, nullptr, nullptr},
      "PUT", "idmmgtsvc/user/plvd2/eula", true, true, Body::Json,
      Err::Code, Err::E1001, Err::Http};
  Value body = Value::Object();
  body.Set("clientMarketingEula", Value::Boolean(bAgree));
  return Call(spec, true, &body, [](const Value&, int& err) {
    err = 0;
    return Effect::Done;
  }, nError);
}

bool PLVServer::UnInstallPCApp(int& nError) {
  static const Spec spec{
      {u"[PLVServer]UnInstallPCApp Enter", u"[PLVServer]UnInstallPCApp End(%d)",
       u"[PLVServer]UnInstallPCApp error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]UnInstallPCApp Response(success: %s)", plvframe::kFamilyBConnect, plvframe::kFamilyBNotJson,
       plvframe::kFamilyBMissing},
      "PUT", "idmmgtsvc/user/plvd2/uninstall", true, true, Body::None,
      Err::Code, Err::E1000, Err::Http};
  return Call(spec, true, nullptr, nullptr, nError);
}

bool PLVServer::GetRegisteredPushNotiIdentifier(int& nError) {
  static const Spec spec{
      {u"[PLVServer]GetRegisteredPushNotiIdentifier Enter", u"[PLVServer]GetRegisteredPushNotiIdentifier End(%d)",
       u"[PLVServer]GetRegisteredPushNotiIdentifier error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]GetRegisteredPushNotiIdentifier Response(success: %s)", nullptr, nullptr, nullptr, false, false,
       true},
      "GET", "idmmgtsvc/user/register/pushid", true, true, Body::Space,
      Err::Code, Err::E1001, Err::E1001};
  return Call(spec, true, nullptr, nullptr, nError);
}

bool PLVServer::CheckUserAgenrQuantity(int& nAgentCount, int& nMaxAgentCount, int& nError, bool* pbHasCounters) {
  static const Spec spec{
      {u"[PLVServer]CheckUserAgenrQuantity Enter", u"[PLVServer]CheckUserAgenrQuantity End(%d)",
       u"[PLVServer]CheckUserAgenrQuantity error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]CheckUserAgenrQuantity Response(success: %s)", nullptr, nullptr, nullptr, false, false, true},
      "GET", "idmmgtsvc/user/agent/quantity", true, true, Body::Space,
      Err::Code, Err::E1001, Err::E1001};
  if (pbHasCounters) *pbHasCounters = false;
  return Call(spec, true, nullptr, [&](const Value& root, int& err) {
    Value user = root.Get("user");
    if (!user.IsObject()) {
      err = 1001;
      return Effect::Failed;
    }
    Value count = user.Get("agentCount"), max = user.Get("maxAgentCount");
    nAgentCount = static_cast<int>(count.Int());
    nMaxAgentCount = static_cast<int>(max.Int());
    if (pbHasCounters) *pbHasCounters = count.IsInteger() && max.IsInteger();
    g_LogWriter.Write(u"[PLVServer]CheckUserAgenrQuantity  curAgent : [%d], MaxAgent : [%d]", nAgentCount,
                      nMaxAgentCount);
    err = 0;
    return Effect::Done;
  }, nError);
}
