// PLVServer: the REST client of the Pellavo cloud service.
//
// Every request is one synchronous exchange over a fresh MXRInetUtil with a
// JSON body and a JSON reply, on the request frame: the required settings
// (service URL, country code, identifier, device id, and the application
// identifier from the program's settings), URL = service URL + path, the
// frame headers in order, the body, and the reply rule. Each request returns
// true when the service reported success ("success" is JSON true) and writes
// its out error number only in the cases its table names; the caller presets
// it (-1) and reads it only after false. A missing required setting or
// argument sends nothing and leaves the error number untouched.
//
// Reply kinds: T "success" is true; F "success" present and not true (error =
// "errorCode", 0 when missing); M "success" missing or the root not an
// object; N the reply is not JSON. No connection (Open or Send failed, a
// certificate error included) gives 1000.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cloud/MXRInetUtil.h"
#include "platform/json/json.h"

// The longest alias a binding sends.
inline constexpr std::size_t PLV_MAX_AGENT_ALIAS = 45;

namespace plvframe {
struct Spec;
enum class Effect : int;
}  // namespace plvframe

class PLVServer {
 public:
  PLVServer();
  ~PLVServer();
  PLVServer(const PLVServer&) = delete;
  PLVServer& operator=(const PLVServer&) = delete;

  // Settings: each replaces the previous value.
  void SetCountryCode(const std::u16string& strValue);
  void SetCountryAbbr(const std::u16string& strValue);
  void SetIdentifier(const std::u16string& strValue);
  // Appends "/" when the value is not empty and does not end with one.
  void SetServerURL(const std::u16string& strValue);
  void SetDeviceId(const std::u16string& strValue);
  void SetClientVersionMajor(const std::u16string& strValue);
  void SetClientVersionMinor(const std::u16string& strValue);
  void SetVexaroID(const std::u16string& strValue);
  void SetAccessToken(const std::u16string& strValue);

  std::u16string GetCountryCode() const { return ToWideString(m_strCountryCode); }
  std::u16string GetCountryAbbr() const { return ToWideString(m_strCountryAbbr); }
  std::u16string GetIdentifier() const { return ToWideString(m_strIdentifier); }
  std::u16string GetServerURL() const { return ToWideString(m_strServerURL); }
  std::u16string GetDeviceId() const { return ToWideString(m_strDeviceId); }
  std::u16string GetAccessToken() const { return ToWideString(m_strAccessToken); }

  // One line, members in insertion order, ", " and ": " separators; "" for a
  // value that is neither an object nor an array.
  static std::string JsonToString(const plat::json::Value& value);
  // The alias cut to its first 45 characters.
  static std::u16string CutAgentAlias(const std::u16string& strAlias);

  // The service lookup: the service URL from the first entry of the lookup's
  // service list. Uses none of the settings.
  bool GetServiceURI(const std::u16string& strLookupURL, const std::u16string& strClientType,
                     const std::u16string& strVendor, const std::u16string& strClientVersion,
                     const std::u16string& strClientRegion, const std::u16string& strServiceType,
                     std::u16string& strServiceURL, int& nError);

  // Identity service ("idmmgtsvc/user/...").
  // On success also replaces the access-token setting with the service's token.
  bool ValidateIdentifier_PLV(const std::u16string& strPin, std::u16string& strAccessToken, int& nError);
  bool RequestAuth_PLV(const std::u16string& strMessageType, int& nError);
  bool RequestBindToKA(const std::u16string& strAccountId, const std::u16string& strAccountToken,
                       std::u16string& strAccessToken, int& nError);
  bool RegisterPLVD2Information(const std::u16string& strOSVersion, const std::u16string& strOSLanguage,
                                const std::u16string& strLocation, int& nError);
  bool UpdatePlvd2SettingInformation(bool bPushNoti, int& nError);
  bool UploadMarketingAgree(bool bAgree, int& nError);
  bool UnInstallPCApp(int& nError);
  bool GetRegisteredPushNotiIdentifier(int& nError);
  // The counters read 0 when missing; pbHasCounters (when given) tells
  // whether the reply carried both as integers.
  bool CheckUserAgenrQuantity(int& nAgentCount, int& nMaxAgentCount, int& nError, bool* pbHasCounters = nullptr);

  // Print management ("printmgtsvc/...").
  // Requires only its arguments: without a service URL it fails with 1000.
  bool RequestBind(const std::u16string& strMacAddress, const std::u16string& strAlias, std::u16string& strAgentId,
                   int& nError);
  bool RequestReleaseAgent(const std::u16string& strAgentId, int& nError);
  bool RegisterAgentToPLV(int& nError);
  bool UnRegisterAgentToPLV(int& nError);
  // Appends the prefixes in array order. A reply that is not JSON is a
  // success that adds nothing.
  bool GetInvalidMacPrefix(std::vector<std::u16string>& prefixes, int& nError);
  // A reply that is not JSON is a success that leaves the seconds untouched.
  bool GetSystemEnvirommentPolicy(int& nPollingSeconds, int& nError);

 private:
  using EffectFn = std::function<plvframe::Effect(const plat::json::Value& root, int& nError)>;
  // One request on the frame: the start line, the required settings and
  // arguments, the exchange, the reply rule with the effect of a success,
  // and the end line.
  bool Call(const plvframe::Spec& spec, bool bArgumentsGiven, const plat::json::Value* pBody, const EffectFn& effect,
            int& nError);

  std::string m_strCountryCode;
  std::string m_strCountryAbbr;
  std::string m_strIdentifier;
  std::string m_strServerURL;
  std::string m_strDeviceId;
  std::string m_strClientVersionMajor;
  std::string m_strClientVersionMinor;
  std::string m_strVexaroID;
  std::string m_strAccessToken;
};
