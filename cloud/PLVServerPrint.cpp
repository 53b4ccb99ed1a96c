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

// Sends the MAC address and the alias as one JSON object and takes the agent id from the reply.
// Call gets the non-empty test of both inputs as its condition. strAgentId is assigned only inside
// the callback, so it keeps the caller's value whenever the callback does not run.
bool PLVServer::RequestBind(const std::u16string& strMacAddress, const std::u16string& strAlias,
                            std::u16string& strAgentId, int& nError) {
  // Built on the first call and shared by every later one, so only fixed facts about the request
  // belong here; what changes per call goes into the body. The initializers must follow the order
  // in which Spec declares its members, and a member left out takes its default. Among the
  // requests in this file this is the one with settings turned off.
  static const Spec spec{
      .lines = {.start = u"[PCA]RequestBind Enter",
                .end = u"[PCA]RequestBind End(%d)",
                .error = u"[PLVServer]Reques bind - Response(errorCode: %d, errorReason: %s, HTTP returned: %d)",
                .success = u"[PCA]RequestBind Response(success: %s)",
                .connect_fail = nullptr,
                .not_json = nullptr,
                .missing = nullptr,
                .debug_start = false,
                .debug_end = false,
                .end_error_code = false,
                .missing_silent = true},
      .method = "POST",
      .path = "printmgtsvc/agent/bind",
      .access_token = true,
      .settings = false,
      .body = Body::Json,
      .on_false = Err::Code,
      .on_missing = Err::E1003,
      .on_not_json = Err::E1003};
  Value body = Value::Object();
  body.Set("agentMacAddress", Utf8(strMacAddress));
  // The alias is cut first and trimmed afterwards, so blanks that the cut leaves at the end are
  // not sent.
  body.Set("agentAlias", Utf8(plat::Trim(CutAgentAlias(strAlias))));
  // The callback holds references to this function's parameters, so it must run before Call
  // returns and must not be kept for later.
  return Call(spec, !strMacAddress.empty() && !strAlias.empty(), &body, [&](const Value& root, int& err) {
    // Clears the error on success; the other reply callbacks here ignore that argument.
    err = 0;
    strAgentId = ToWideString(root.Get("agentId").Text());
    return Effect::Done;
  }, nError);
}

bool PLVServer::RequestReleaseAgent(const std::u16string& strAgentId, int& nError) {
  static const Spec spec{
      .lines = {.start = u"[PLVServer]RequestReleaseAgent Enter",
                .end = u"[PLVServer]RequestReleaseAgent End(%d)",
                .error = u"[PLVServer]RequestReleaseAgent error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]RequestReleaseAgent Response(success: %s)",
                .connect_fail = plvframe::kFamilyBConnect,
                .not_json = plvframe::kFamilyBNotJson,
                .missing = plvframe::kFamilyBMissing},
      .method = "POST",
      .path = "printmgtsvc/agent/unbind",
      .access_token = true,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Code,
      .on_missing = Err::E1000,
      .on_not_json = Err::Http};
  // The id travels as an array even for one agent: id A1 gives {"agentId":["A1"]}. RequestBind
  // reads the same name as plain text from its reply.
  Value ids = Value::Array();
  ids.Append(Utf8(strAgentId));
  Value body = Value::Object();
  body.Set("agentId", ids);
  return Call(spec, !strAgentId.empty(), &body, nullptr, nError);
}

// Takes its only body value from the object's own state, so m_strVexaroID must hold the id before
// the call. The condition is a plain true because there is no argument to test.
bool PLVServer::RegisterAgentToPLV(int& nError) {
  static const Spec spec{
      .lines = {.start = u"[PLVServer]RegisterAgentToPLV Enter",
                .end = u"[PLVServer]RegisterAgentToPLV End(%d)",
                .error = u"[PLVServer]RegisterAgentToPLV error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]RegisterAgentToPLV Response(success: %s)",
                .connect_fail = plvframe::kFamilyBConnect,
                .not_json = plvframe::kFamilyBNotJson,
                .missing = plvframe::kFamilyBMissing},
      .method = "POST",
      .path = "printmgtsvc/agent/register",
      .access_token = true,
      .settings = true,
      .body = Body::Json,
      .on_false = Err::Code,
      .on_missing = Err::E1000,
      .on_not_json = Err::Http};
  Value body = Value::Object();
  body.Set("vexaroID", Value::String(m_strVexaroID));
  return Call(spec, true, &body, nullptr, nError);
}

// Differs from registering in sending no data: Body::None in the spec and the null body pointer
// belong together, and a change to one needs the other.
bool PLVServer::UnRegisterAgentToPLV(int& nError) {
  static const Spec spec{
      .lines = {.start = u"[PLVServer]UnRegisterAgentToPLV Enter",
                .end = u"[PLVServer]UnRegisterAgentToPLV End(%d)",
                .error = u"[PLVServer]UnRegisterAgentToPLV error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLVServer]UnRegisterAgentToPLV Response(success: %s)",
                .connect_fail = plvframe::kFamilyBConnect,
                .not_json = plvframe::kFamilyBNotJson,
                .missing = plvframe::kFamilyBMissing},
      .method = "PUT",
      .path = "printmgtsvc/agent/unregister",
      .access_token = true,
      .settings = true,
      .body = Body::None,
      .on_false = Err::Code,
      .on_missing = Err::E1000,
      .on_not_json = Err::Http};
  return Call(spec, true, nullptr, nullptr, nError);
}

// Adds the prefixes to the end of the caller's vector without clearing it, so a second call with
// the same vector leaves the first results in front. A list with no entries is handled as a false
// reply, not as an empty success.
bool PLVServer::GetInvalidMacPrefix(std::vector<std::u16string>& prefixes, int& nError) {
  // The error mapping is not that of the agent requests above: a missing result gives Err::Code
  // and a reply that is not JSON gives Err::Success, so a spec copied from one of them would
  // change the reported error.
  static const Spec spec{
      .lines = {.start = u"[PLV Server] GetInvalidMacPrefix Enter",
                .end = u"[PLV Server] GetInvalidMacPrefix End(%d)",
                .error = u"[PLV Server] GetInvalidMacPrefix error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"[PLV Server] GetInvalidMacPrefix Response(success: %s)",
                .connect_fail = plvframe::kFamilyAConnect,
                .not_json = plvframe::kFamilyANotJson,
                .missing = nullptr,
                .debug_start = true},
      .method = "GET",
      .path = "printmgtsvc/agent/blocklist",
      .access_token = true,
      .settings = true,
      .body = Body::None,
      .on_false = Err::Code,
      .on_missing = Err::Code,
      .on_not_json = Err::Success};
  return Call(spec, true, nullptr, [&](const Value& root, int&) {
    Value list = root.Get("blockList");
    if (!list.IsArray() || list.Size() == 0) return Effect::AsFalse;
    // For [{"macPrefix":"001122"},{"macPrefix":"AABBCC"}] this appends 001122 and then AABBCC, in
    // the order of the reply.
    for (std::size_t i = 0; i < list.Size(); ++i) {
      std::u16string prefix = ToWideString(list.At(i).Get("macPrefix").Text());
      g_LogWriter.Write(u"[PLV Server] GetInvalidMacPrefix invalid mac : [%s]", prefix);
      prefixes.push_back(prefix);
    }
    return Effect::Done;
  }, nError);
}

// nPollingSeconds is both input and output: the caller should fill in its default first, since a
// reply without a usable number still counts as done.
bool PLVServer::GetSystemEnvirommentPolicy(int& nPollingSeconds, int& nError) {
  static const Spec spec{
      .lines = {.start = u"[PLV Server] GetSystemEnvirommentPolicy Enter",
                .end = u"[PLV Server] GetSystemEnvirommentPolicy End(%d)",
                .error = u"[PLV Server] GetSystemEnvirommentPolicy error - "
                         u"Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                .success = u"GetSystemEnvirommentPolicy Response(success: %s)",
                .connect_fail = plvframe::kFamilyAConnect,
                .not_json = plvframe::kFamilyANotJson,
                .missing = nullptr},
      .method = "GET",
      .path = "printmgtsvc/policy",
      .access_token = true,
      .settings = true,
      .body = Body::None,
      .on_false = Err::Code,
      .on_missing = Err::Code,
      .on_not_json = Err::Success};
  return Call(spec, true, nullptr, [&](const Value& root, int&) {
    // A reply without the value leaves the caller's seconds: nothing was read.
    const Value seconds = root.Get("longPollingSeconds");
    if (seconds.IsInteger()) nPollingSeconds = static_cast<int>(seconds.Int());
    return Effect::Done;
  }, nError);
}
