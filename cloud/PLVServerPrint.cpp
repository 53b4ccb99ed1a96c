// The print-management requests ("printmgtsvc/...") on the request frame.
#include "cloud/PLVServer.h"
#include "cloud/PLVServerFrame.h"
#include "foundation/log/LogWriter.h"
#include "platform/base/text.h"

using plat::json::Value;
using plvframe::Effect;
using plvframe::Err;
using plvframe::Spec;
using plvframe::Utf8;
using Body = plvframe::Spec::Body;

bool PLVServer::RequestBind(const std::u16string& strMacAddress, const std::u16string& strAlias,
                            std::u16string& strAgentId, int& nError) {
  static const Spec spec{
      {u"[PCA]RequestBind Enter", u"[PCA]RequestBind End(%d)",
       u"[PLVServer]Reques bind - Response(errorCode: %d, errorReason: %s, HTTP returned: %d)",
       u"[PCA]RequestBind Response(success: %s)", nullptr, nullptr, nullptr, false, false, false, true},
      "POST", "printmgtsvc/agent/bind", true, false, Body::Json,
      Err::Code, Err::E1003, Err::E1003};
  Value body = Value::Object();
  body.Set("agentMacAddress", Utf8(strMacAddress));
  body.Set("agentAlias", Utf8(plat::Trim(CutAgentAlias(strAlias))));
  return Call(spec, !strMacAddress.empty() && !strAlias.empty(), &body, [&](const Value& root, int& err) {
    err = 0;
    strAgentId = ToWideString(root.Get("agentId").Text());
    return Effect::Done;
  }, nError);
}

bool PLVServer::RequestReleaseAgent(const std::u16string& strAgentId, int& nError) {
  static const Spec spec{
      {u"[PLVServer]RequestReleaseAgent Enter", u"[PLVServer]RequestReleaseAgent End(%d)",
       u"[PLVServer]RequestReleaseAgent error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]RequestReleaseAgent Response(success: %s)", plvframe::kFamilyBConnect, plvframe::kFamilyBNotJson,
       plvframe::kFamilyBMissing},
      "POST", "printmgtsvc/agent/unbind", true, true, Body::Json,
      Err::Code, Err::E1000, Err::Http};
  Value ids = Value::Array();
  ids.Append(Utf8(strAgentId));
  Value body = Value::Object();
  body.Set("agentId", ids);
  return Call(spec, !strAgentId.empty(), &body, nullptr, nError);
}

bool PLVServer::RegisterAgentToPLV(int& nError) {
  static const Spec spec{
      {u"[PLVServer]RegisterAgentToPLV Enter", u"[PLVServer]RegisterAgentToPLV End(%d)",
       u"[PLVServer]RegisterAgentToPLV error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]RegisterAgentToPLV Response(success: %s)", plvframe::kFamilyBConnect, plvframe::kFamilyBNotJson,
       plvframe::kFamilyBMissing},
      "POST", "printmgtsvc/agent/register", true, true, Body::Json,
      Err::Code, Err::E1000, Err::Http};
  Value body = Value::Object();
  body.Set("vexaroID", Value::String(m_strVexaroID));
  return Call(spec, true, &body, nullptr, nError);
}

bool PLVServer::UnRegisterAgentToPLV(int& nError) {
  static const Spec spec{
      {u"[PLVServer]UnRegisterAgentToPLV Enter", u"[PLVServer]UnRegisterAgentToPLV End(%d)",
       u"[PLVServer]UnRegisterAgentToPLV error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLVServer]UnRegisterAgentToPLV Response(success: %s)", plvframe::kFamilyBConnect, plvframe::kFamilyBNotJson,
       plvframe::kFamilyBMissing},
      "PUT", "printmgtsvc/agent/unregister", true, true, Body::None,
      Err::Code, Err::E1000, Err::Http};
  return Call(spec, true, nullptr, nullptr, nError);
}

bool PLVServer::GetInvalidMacPrefix(std::vector<std::u16string>& prefixes, int& nError) {
  static const Spec spec{
      {u"[PLV Server] GetInvalidMacPrefix Enter", u"[PLV Server] GetInvalidMacPrefix End(%d)",
       u"[PLV Server] GetInvalidMacPrefix error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"[PLV Server] GetInvalidMacPrefix Response(success: %s)", plvframe::kFamilyAConnect,
       plvframe::kFamilyANotJson, nullptr, true},
      "GET", "printmgtsvc/agent/blocklist", true, true, Body::None,
      Err::Code, Err::Code, Err::Success};
  return Call(spec, true, nullptr, [&](const Value& root, int&) {
    Value list = root.Get("blockList");
    if (!list.IsArray() || list.Size() == 0) return Effect::AsFalse;
    for (std::size_t i = 0; i < list.Size(); ++i) {
      std::u16string prefix = ToWideString(list.At(i).Get("macPrefix").Text());
      g_LogWriter.Write(u"[PLV Server] GetInvalidMacPrefix invalid mac : [%s]", prefix);
      prefixes.push_back(prefix);
    }
    return Effect::Done;
  }, nError);
}

bool PLVServer::GetSystemEnvirommentPolicy(int& nPollingSeconds, int& nError) {
  static const Spec spec{
      {u"[PLV Server] GetSystemEnvirommentPolicy Enter", u"[PLV Server] GetSystemEnvirommentPolicy End(%d)",
       u"[PLV Server] GetSystemEnvirommentPolicy error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
       u"GetSystemEnvirommentPolicy Response(success: %s)", plvframe::kFamilyAConnect, plvframe::kFamilyANotJson,
       nullptr},
      "GET", "printmgtsvc/policy", true, true, Body::None,
      Err::Code, Err::Code, Err::Success};
  return Call(spec, true, nullptr, [&](const Value& root, int&) {
    // A reply without the value leaves the caller's seconds: nothing was read.
    const Value seconds = root.Get("longPollingSeconds");
    if (seconds.IsInteger()) nPollingSeconds = static_cast<int>(seconds.Int());
    return Effect::Done;
  }, nError);
}
