/*
 * Runs one HTTP exchange at a time with the cloud service and turns its outcome into a bool plus
 * an error number. Call is the shared path: it checks the stored settings, opens the connection,
 * adds the headers, sends the body and sorts the reply by its "success" member. The texts and
 * error rules come from a Spec, and the work of a true reply is left to a callback. For a Spec
 * that requires the settings, their setters must run first, or Call returns false with nothing
 * sent. GetServiceURI runs a separate exchange that reads no stored setting, so it can run before
 * the setters.
 */
#include "cloud/PLVServer.h"

#include "cloud/PLVServerFrame.h"
#include "foundation/settings/ProgramSettings.h"
#include "foundation/log/LogWriter.h"
#include "platform/base/text.h"

namespace plvframe {

// The extern declarations in PLVServerFrame.h give these const arrays external linkage; without
// that include they would be private to this file and specs in other files could not link to them.
// In the two NotJson texts Call fills %d with the HTTP status and %s with the masked reply, not
// with errorCode and errorReason.
const char16_t kFamilyAConnect[] = u"[PLV Server]Fail to connect to PLV server";
const char16_t kFamilyANotJson[] = u"[PLV Server] Return the error from Cloud server(Error code: %d), (error msg: %s)";
const char16_t kFamilyBConnect[] = u"Fail to connect to server";
const char16_t kFamilyBNotJson[] = u"Return the error from server(Error code: %d), (error msg: %s)";
const char16_t kFamilyBMissing[] = u"Response data was wrong from Server";

}  // namespace plvframe

namespace {

using plat::json::Value;
using plvframe::Effect;
using plvframe::Err;

// Writes the error number a reply kind names; true only for Err::Success.
bool Apply(Err rule, int nCode, int nStatus, int& nError) {
  // The return value becomes the request's result on the missing and not-JSON paths. The on_false
  // path ignores it, so Err::Success there would still end in false.
  switch (rule) {
    case Err::Untouched: return false;
    case Err::Code: nError = nCode; return false;
    case Err::Http: nError = nStatus; return false;
    case Err::E1000: nError = 1000; return false;
    case Err::E1001: nError = 1001; return false;
    case Err::E1003: nError = 1003; return false;
    case Err::Success: return true;
  }
  return false;
}

int ErrorCodeOf(const Value& root) { return static_cast<int>(root.Get("errorCode").Int()); }

std::string ErrorReasonOf(const Value& root) { return root.Get("errorReason").Text(); }

// A member that may be a string or an integer, as text.
std::optional<std::string> TextOrNumber(const Value& v) {
  // The integer 8443 and the text "8443" both give "8443". A missing member or another type gives
  // no value, and GetServiceURI then leaves the port out.
  if (v.IsString()) return v.Text();
  if (v.IsInteger()) return std::to_string(v.Int());
  return std::nullopt;
}

}  // namespace

PLVServer::PLVServer() = default;
PLVServer::~PLVServer() = default;

// Settings are kept in the ANSI code page, the narrow form the headers and URL are built from,
// whereas body texts go through Utf8.
void PLVServer::SetCountryCode(const std::u16string& strValue) { m_strCountryCode = ToNarrowString(strValue, CP_ACP); }
void PLVServer::SetCountryAbbr(const std::u16string& strValue) { m_strCountryAbbr = ToNarrowString(strValue, CP_ACP); }
void PLVServer::SetIdentifier(const std::u16string& strValue) { m_strIdentifier = ToNarrowString(strValue, CP_ACP); }
void PLVServer::SetServerURL(const std::u16string& strValue) {
  m_strServerURL = ToNarrowString(strValue, CP_ACP);
  if (!m_strServerURL.empty() && m_strServerURL.back() != '/') m_strServerURL += '/';
}
void PLVServer::SetDeviceId(const std::u16string& strValue) { m_strDeviceId = ToNarrowString(strValue, CP_ACP); }
void PLVServer::SetClientVersionMajor(const std::u16string& strValue) {
  m_strClientVersionMajor = ToNarrowString(strValue, CP_ACP);
}
void PLVServer::SetClientVersionMinor(const std::u16string& strValue) {
  m_strClientVersionMinor = ToNarrowString(strValue, CP_ACP);
}
void PLVServer::SetVexaroID(const std::u16string& strValue) { m_strVexaroID = ToNarrowString(strValue, CP_ACP); }
void PLVServer::SetAccessToken(const std::u16string& strValue) { m_strAccessToken = ToNarrowString(strValue, CP_ACP); }

std::string PLVServer::JsonToString(const Value& value) { return value.Dump(); }

std::u16string PLVServer::CutAgentAlias(const std::u16string& strAlias) {
  // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 45.
  if (strAlias.size() <= PLV_MAX_AGENT_ALIAS) return strAlias;
  return strAlias.substr(0, PLV_MAX_AGENT_ALIAS);
}

bool PLVServer::GetServiceURI(const std::u16string& strLookupURL, const std::u16string& strClientType,
                              const std::u16string& strVendor, const std::u16string& strClientVersion,
                              const std::u16string& strClientRegion, const std::u16string& strServiceType,
                              std::u16string& strServiceURL, int& nError) {
  g_LogWriter.Write(u"[PLVSever::GetServiceURI] start");
  // Values are converted to the ANSI code page first, so the percent escapes stand for those bytes
  // and not for UTF-8.
  auto q = [](const std::u16string& v) { return plat::PercentEncode(ToNarrowString(v, CP_ACP)); };
  // The path brings its own leading slash, so the lookup URL is joined as given, without the slash
  // that SetServerURL adds.
  std::string url = ToNarrowString(strLookupURL, CP_ACP) + "/plv/v2/svclookup/service" + "?clientType=" +
                    q(strClientType) + "&clientVender=" + q(strVendor) + "&clientVer=" + q(strClientVersion) +
                    "&clientRegion=" + q(strClientRegion) + "&serviceType=" + q(strServiceType);
  MXRInetUtil inet;
  bool result = false;
  if (!inet.Open(url, "GET")) {
    nError = 1000;
    inet.Close();
    return false;
  }
  inet.AddHeader("Content-Type", "application/json");
  int status = 0;
  std::string reply;
  if (!inet.Send("", status, reply)) {
    g_LogWriter.Write(u"[PLVSever::GetServiceURI]Fail to connect to Cloud server");
    nError = 1000;
    inet.Close();
    return false;
  }
  auto root = Value::Parse(reply);
  if (!root) {
    g_LogWriter.Write(u"[PLVSever::GetServiceURI] Return the error from Cloud server(Error code: %d), (error msg: %s)",
                      status, ToWideString(MaskSecretMembers(reply)));
    inet.Close();
    return false;
  }
  Value list = root->Get("serviceList");
  // With success true, a list that is not an array gives 1001, while an empty array falls through
  // to the last branch and reports the reply's errorCode, 0 when absent.
  if (root->Get("success").IsTrue() && !list.IsArray()) {
    g_LogWriter.Write(u"[PLVSever::GetServiceURI] JSON format is wrong(Not array)");
    nError = 1001;
  } else if (root->Get("success").IsTrue() && list.Size() > 0) {
    Value entry = list.At(0);
    Value protocol = entry.Get("protocol"), domain = entry.Get("domain"), path = entry.Get("path");
    // An entry without its three texts cannot make a URL: an unusable reply.
    if (!protocol.IsString() || !domain.IsString() || !path.IsString()) {
      g_LogWriter.Write(u"[PLVSever::GetServiceURI] JSON format is wrong(Not array)");
      nError = 1001;
    } else {
      std::string service = protocol.Text() + domain.Text();
      if (auto port = TextOrNumber(entry.Get("port"))) service += ":" + *port;
      service += path.Text();
      strServiceURL = plat::Utf8ToUtf16(service);
      nError = 0;
      result = true;
    }
  } else {
    int code = ErrorCodeOf(*root);
    g_LogWriter.Write(u"[PLVSever::GetServiceURI] error - Response(error Code: %d, error Reason: %s, HTTP returned: %d)",
                      code, ToWideString(ErrorReasonOf(*root)), status);
    nError = code;
  }
  inet.Close();
  return result;
}

bool PLVServer::Call(const plvframe::Spec& spec, bool bArgumentsGiven, const Value* pBody, const EffectFn& effect,
                     int& nError) {
  const plvframe::Lines& lines = spec.lines;
  if (lines.debug_start) MXRInetUtil::DebugPrint(lines.start);
  else g_LogWriter.Write(lines.start);

  // This return and the next one skip the end line, so a refused request shows its start line
  // alone.
  if (spec.settings && (m_strServerURL.empty() || m_strCountryCode.empty() || m_strIdentifier.empty() ||
                        m_strDeviceId.empty()))
    return false;
  // The application identifier is a setting of the program; without it nothing is sent.
  std::string appId = ToNarrowString(GetProgramSetting(u"Cloud", u"AppId"), CP_ACP);
  if (appId.empty() || !bArgumentsGiven) return false;

  bool result = false;
  MXRInetUtil inet;
  if (!inet.Open(m_strServerURL + spec.path, spec.method)) {
    nError = 1000;
  } else {
    inet.AddHeader("Content-Type", "application/json");
    inet.AddHeader("appId", appId);
    inet.AddHeader("countryCode", m_strCountryCode);
    inet.AddHeader("identifier", m_strIdentifier);
    inet.AddHeader("deviceId", m_strDeviceId);
    inet.AddHeader("clientVersionMajor", m_strClientVersionMajor);
    inet.AddHeader("clientVersionMinor", m_strClientVersionMinor);
    // The token is not among the settings checked above, so the header is added even when it is
    // empty.
    if (spec.access_token) inet.AddHeader("accessToken", m_strAccessToken);

    std::string body;
    if (spec.body == plvframe::Spec::Body::Json && pBody) body = JsonToString(*pBody);
    else if (spec.body == plvframe::Spec::Body::Space) body = " ";

    int status = 0;
    std::string reply;
    if (!inet.Send(body, status, reply)) {
      if (lines.connect_fail) g_LogWriter.Write(lines.connect_fail);
      nError = 1000;
    } else if (auto root = Value::Parse(reply); !root) {
      if (lines.not_json) g_LogWriter.Write(lines.not_json, status, ToWideString(MaskSecretMembers(reply)));
      // Without JSON there is no errorCode, so 0 is passed for it. Under the Http rule a 502 with
      // an HTML page gives error 502.
      result = Apply(spec.on_not_json, 0, status, nError);
    } else {
      Value success = root->Get("success");
      int code = ErrorCodeOf(*root);
      std::u16string reason = ToWideString(ErrorReasonOf(*root));
      if (!success) {
        if (lines.missing) g_LogWriter.Write(lines.missing);
        else if (!lines.missing_silent) g_LogWriter.Write(lines.error, code, reason, status);
        result = Apply(spec.on_missing, code, status, nError);
      } else {
        Effect e = Effect::AsFalse;
        if (success.IsTrue()) {
          // The effect runs only for success true and receives nError itself. With no effect, as
          // in UnInstallPCApp, the reply counts as Done and nError keeps its value.
          e = effect ? effect(*root, nError) : Effect::Done;
          if (e == Effect::Done && lines.success) g_LogWriter.Write(lines.success, u"true");
        }
        // Failed matches neither branch: result stays false, no error line is written and the
        // number left by the effect stands.
        if (e == Effect::Done) {
          result = true;
        } else if (e == Effect::AsFalse) {
          g_LogWriter.Write(lines.error, code, reason, status);
          Apply(spec.on_false, code, status, nError);
        }
      }
    }
  }
  inet.Close();

  if (lines.debug_end) {
    MXRInetUtil::DebugPrint(lines.end, result ? 1 : 0);
  } else if (lines.end_error_code) {
    // The number is read after the reply rule has run, so it shows the caller's preset when
    // nothing wrote it. The joined text is passed as an argument so that it is not read as a
    // format a second time.
    std::u16string end = plat::Format(lines.end, result ? 1 : 0) + plat::Format(u" Error Code[%d]", nError);
    g_LogWriter.Write(u"%s", end);
  } else {
    g_LogWriter.Write(lines.end, result ? 1 : 0);
  }
  return result;
}
