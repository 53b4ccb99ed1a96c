/*
 * Keeps the session of one phone number with the cloud service and turns the service's error
 * numbers into codes the caller can act on. Init comes first: it looks up the server address,
 * fills the session values of m_server and chooses this PC's device ID, and the later requests
 * build on these. VerifyPIN then replaces the access token. Fixed values such as the lookup
 * address and the message texts come from Data.xml. The first object constructed is the one that
 * glGetPLVRequest hands out, for example to the printer check.
 */
#include "cloud/PLVRequest.h"

#include <atomic>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/net/adapters.h"
#include "platform/registry/registry.h"
#include "platform/sys/lang.h"

namespace {

// Points to the published object without owning it; the constructor sets it and the destructor
// clears it.
std::atomic<CPLVRequest*> g_pPLVRequest{nullptr};

// Put into the error variable before a server call, so a call that fails without giving a number
// can be told from 0 and from the service's positive numbers.
constexpr int kPresetError = -1;

std::u16string Cut(std::u16string_view text, std::size_t n) {
  return std::u16string(text.substr(0, std::min(n, text.size())));
}

// A text or attribute of Data.xml, at most nSize - 1 characters; empty when missing.
std::u16string DataValue(const WCHAR* pszPath, DWORD nSize, const WCHAR* pszAttribute = nullptr) {
  // Reads the element's text, or the named attribute when one is given. The size counts the
  // closing zero, hence one character less for the text.
  std::vector<WCHAR> buf(nSize, 0);
  DWORD r = pszAttribute ? g_ScriptManager.m_Data.GetAttributeValue(pszPath, pszAttribute, buf.data(), nSize)
                         : g_ScriptManager.m_Data.GetSingleNodeValue(pszPath, buf.data(), nSize);
  // A failed read gives an empty text, so callers test for empty and cannot see the cause.
  if (r != 0) return {};
  return std::u16string(plat::BufferView(buf.data(), nSize));
}

// Building a string from a null pointer is undefined, so optional arguments go through here.
std::u16string Text(const WCHAR* psz) { return psz ? std::u16string(psz) : std::u16string(); }

}  // namespace

// Gives each address as capital hex digits without separators, joined by semicolons: the bytes 00
// 1A 2B 3C 4D 5E become "001A2B3C4D5E". GetValidPCMacAddress splits and compares this exact form.
std::u16string GetAdapterMacList() {
  // One record first, then the size the system asks for.
  ULONG size = sizeof(IP_ADAPTER_INFO);
  std::vector<IP_ADAPTER_INFO> buffer(1);
  DWORD r = GetAdaptersInfo(buffer.data(), &size);
  if (r == ERROR_BUFFER_OVERFLOW) {
    // The division rounds down, so one record is added. If a record took 700 bytes and 1500 were
    // asked for, 1500 / 700 gives 2, and 3 records hold the 1500 bytes.
    buffer.resize(size / sizeof(IP_ADAPTER_INFO) + 1);
    r = GetAdaptersInfo(buffer.data(), &size);
  }
  if (r != ERROR_SUCCESS) return {};
  std::u16string list;
  // The Next pointers lead into the buffer itself, so it must not be resized during this walk.
  for (const IP_ADAPTER_INFO* a = buffer.data(); a; a = a->Next) {
    if (a->AddressLength == 0) continue;
    std::u16string address;
    // Two digits for each byte, so 0x0A gives "0A"; without the leading zero the prefix comparison
    // would be out of step.
    for (UINT i = 0; i < a->AddressLength && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i)
      address += plat::Format(u"%.2X", a->Address[i]);
    if (!list.empty()) list += u";";
    list += address;
  }
  return list;
}

CPLVRequest::CPLVRequest()
    : m_szCountryCode{},
      m_szIdentifier{},
      m_szCountryAbbr{},
      m_szDeviceId{},
      m_szKAccount{},
      m_szPrinterRegistration{},
      m_bStartedByAgent(0),
      m_szConfirmUserInfo{},
      m_hAgentDll(0),
      m_lpfnRegisterToVexaro(nullptr),
      m_lpfnRegisterToVexaro2(nullptr),
      m_lpfnDeRegisterToVexaro(nullptr),
      m_bAgentInstalled(0),
      m_bUseExistData(0),
      m_bAgentBound(0),
      m_bMarketingAgree(0) {
  // Stays "Off" until SetPrinterRegistration is called.
  plat::CopyTruncate(m_szPrinterRegistration, 256, u"Off");
  CPLVRequest* none = nullptr;
  // Publishes this object only when none is published yet; a second one works but does not replace
  // the first.
  g_pPLVRequest.compare_exchange_strong(none, this);
}

CPLVRequest::~CPLVRequest() {
  // Function addresses taken from this library are no longer valid once it is freed.
  if (m_hAgentDll) {
    FreeLibrary(m_hAgentDll);
    m_hAgentDll = 0;
  }
  CPLVRequest* self = this;
  // Withdraws the pointer only if it is this object's own, so destroying a second object leaves
  // the first one published.
  g_pPLVRequest.compare_exchange_strong(self, nullptr);
}

// Null before the first object exists and after it is gone, so callers have to test it. The caller
// must not delete the object.
CPLVRequest* glGetPLVRequest() { return g_pPLVRequest.load(); }

// The steps depend on each other: the server address is needed for any request, and the session
// values for the block-list request that precedes the choice of the device ID.
DWORD CPLVRequest::Init(const WCHAR* pszPhoneNumber, const WCHAR* pszCountryCode, const WCHAR* pszCountryAbbr,
                        const WCHAR* pszAccessToken) {
  DWORD result = 0;
  try {
    if (!pszCountryCode || !*pszCountryCode || !pszPhoneNumber || !*pszPhoneNumber) return 87;
    result = GetServerURL();
    if (result != 0) return result;
    m_server.SetServerURL(m_strServerURL);

    // The limit includes the closing zero, so three characters of the code are kept.
    plat::CopyTruncate(m_szCountryCode, 4, pszCountryCode);
    std::u16string phone = pszPhoneNumber;
    // Drops exactly one leading zero, as the country code is kept separately: "0101234567" becomes
    // "101234567".
    if (phone[0] == u'0') phone.erase(0, 1);
    plat::CopyTruncate(m_szIdentifier, 45, phone);
    if (pszCountryAbbr && *pszCountryAbbr) plat::CopyTruncate(m_szCountryAbbr, 256, pszCountryAbbr);

    // The session headers carry the values as stored, cut to their limits.
    m_server.SetCountryCode(std::u16string(plat::BufferView(m_szCountryCode, 4)));
    m_server.SetCountryAbbr(Text(pszCountryAbbr));
    m_server.SetIdentifier(std::u16string(plat::BufferView(m_szIdentifier, 45)));
    m_strAccessToken = Text(pszAccessToken);
    m_server.SetAccessToken(m_strAccessToken);
    // The block-list request needs a device id before the PC's own is known.
    m_server.SetDeviceId(PLV_PLACEHOLDER_DEVICE_ID);

    std::u16string mac;
    // Asks the service for its list of blocked prefixes, which is why the address, the identifier
    // and the placeholder device ID are set beforehand. False asks for one address only.
    result = GetValidPCMacAddress(mac, false);
    if (result != 0) return result;
    plat::CopyTruncate(m_szDeviceId, 100, mac);
    if (m_szDeviceId[0] == 0) return result = 13;
    // Replaces the placeholder, so requests after Init carry the PC's own ID.
    m_server.SetDeviceId(std::u16string(plat::BufferView(m_szDeviceId, 100)));

    g_LogWriter.Write(u"===========Client Info ==================");
    g_LogWriter.Write(u"countryCode : [%s]", m_server.GetCountryCode());
    g_LogWriter.Write(u"countryAbbr : [%s]", m_server.GetCountryAbbr());
    g_LogWriter.Write(u"identifier : [%s]", m_server.GetIdentifier());
    g_LogWriter.Write(u"deviceId : [%s]", m_server.GetDeviceId());
    // Shows only whether a token is there, never its value.
    g_LogWriter.Write(u"accessToken : [%s]", m_strAccessToken.empty() ? u"" : u"********");
    g_LogWriter.Write(u"========================================");

    // A missing text leaves the field empty and does not fail Init.
    plat::CopyTruncate(m_szConfirmUserInfo, 1024, DataValue(u"WARNING_MESSAGES/CONFIRM_USER_INFO_EXIST", 1024));
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::Init()");
    return result;
  }
}

// Sends the client's description to the lookup server and keeps the service address it returns in
// m_strServerURL. Init hands that address on to m_server.
DWORD CPLVRequest::GetServerURL() {
  DWORD result = 0;
  try {
    std::u16string lookup = DataValue(u"CLOUD_DATA/LOOKUP/SERVER", 1024, u"url");
    if (lookup.find(u"://") != std::u16string::npos && !lookup.empty() && lookup.back() == u'/') lookup.pop_back();
    std::u16string clientType = DataValue(u"CLOUD_DATA/LOOKUP/CLIENT_TYPE", 256);
    std::u16string clientVersion = DataValue(u"CLOUD_DATA/LOOKUP/CLIENT_VERSION", 256);
    std::u16string major = DataValue(u"CLOUD_DATA/LOOKUP/CLIENT_VERSION_MAJOR", 256);
    std::u16string minor = DataValue(u"CLOUD_DATA/LOOKUP/CLIENT_VERSION_MINOR", 256);
    std::u16string serviceType = DataValue(u"CLOUD_DATA/LOOKUP/SERVICE_TYPE", 256);
    std::u16string region = DataValue(u"CLOUD_DATA/LOOKUP/COUNTRY_REGION", 256, u"default");
    std::u16string vendor = plat::ToUpper(Cut(g_ScriptManager.GetGlobalData().GetData(u"MFG"), 255));
    // These six values are required. The major and minor version are not checked and may be empty.
    if (lookup.empty() || clientType.empty() || vendor.empty() || clientVersion.empty() || serviceType.empty() ||
        region.empty())
      return result = 87;

    int error = kPresetError;
    if (!m_server.GetServiceURI(lookup, clientType, vendor, clientVersion, region, serviceType, m_strServerURL,
                                error)) {
      g_LogWriter.Write(u"[CPLVRequest::GetServerURL()]Fail to get ServerURL errorcod : [%d]", error);
      // The number 1000 is reported as a network error, any other as the service not being
      // available. RequestPIN and UnbindAgent divide their errors in the same way.
      return result = error == 1000 ? ERROR_COMMON_NETWORK : ERROR_PLV_NOT_AVAILABLE;
    }
    g_LogWriter.Write(u"[CPLVRequest::GetServerURL()]Success to get ServerURL : [%s]", m_strServerURL);
    m_server.SetClientVersionMajor(major);
    m_server.SetClientVersionMinor(minor);
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::GetServerURL()!!!");
    return result;
  }
}

// Drops the PC's addresses that start with a blocked prefix. From "001A2B3C4D5E;0A0027000001" and
// the prefix "0A0027" only "001A2B3C4D5E" is left. Characters are compared as they are, so a
// prefix must use capitals and no separators to match.
DWORD CPLVRequest::GetValidPCMacAddress(std::u16string& strResult, bool bAll) {
  DWORD result = 0;
  try {
    std::u16string list = GetAdapterMacList();
    std::vector<std::u16string> prefixes;
    int error = kPresetError;
    // Without the service's block list every address counts as valid.
    if (!m_server.GetInvalidMacPrefix(prefixes, error)) prefixes.clear();

    std::u16string valid;
    std::size_t pos = 0;
    while (pos <= list.size()) {
      std::size_t end = list.find(u';', pos);
      if (end == std::u16string::npos) end = list.size();
      std::u16string address = list.substr(pos, end - pos);
      pos = end + 1;
      // An empty list still passes through the loop once, with an empty item; skipping it leads to
      // the result 13 below.
      if (address.empty()) continue;
      bool blocked = false;
      // An empty prefix would stand at the start of every address: it blocks nothing.
      for (const auto& prefix : prefixes)
        if (!prefix.empty() && address.compare(0, prefix.size(), prefix) == 0) blocked = true;
      if (blocked) continue;
      if (!valid.empty()) valid += u";";
      valid += address;
    }
    g_LogWriter.Write(u"cstrValidMacList : [%s]", valid);
    if (valid.empty()) return result = 13;
    // Keeps the first address. With a single one find gives npos, and the whole text stays.
    if (!bAll) valid = valid.substr(0, valid.find(u';'));
    // Written only when an address was found; otherwise the caller's text is unchanged.
    strResult = valid;
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in GetValidPCMacAddress()!!! ");
    return result;
  }
}

DWORD CPLVRequest::RequestPIN(bool bMobileAppInstalled, bool bSMS) {
  DWORD result = 0;
  try {
    int error = kPresetError;
    // "push" needs the app on the phone and no wish for a text message; the other three
    // combinations give "sms".
    std::u16string type = bMobileAppInstalled && !bSMS ? u"push" : u"sms";
    if (m_server.RequestAuth_PLV(type, error)) return result = 0;
    return result = error == 1000 ? ERROR_COMMON_NETWORK : ERROR_PLV_NOT_AVAILABLE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::RequestPIN()!!!");
    return result;
  }
}

DWORD CPLVRequest::VerifyPIN(const WCHAR* pszPIN) {
  DWORD result = 0;
  try {
    int error = kPresetError;
    std::u16string token;
    if (m_server.ValidateIdentifier_PLV(Text(pszPIN), token, error)) {
      // Goes through SetAccessToken so that later requests carry the new token as well.
      SetAccessToken(token.c_str());
      return result = 0;
    }
    // Catches the preset -1, that is, a failure for which no number was given.
    if (error <= 0) return result = ERROR_PLV_NOT_AVAILABLE;
    // These numbers are passed on unchanged, so the caller has to compare with the service's own
    // values here.
    if (error == 1000 || error == 62000 || error == 63000) return result = static_cast<DWORD>(error);
    if (error == 64000) return result = ERROR_PLV_VERIFY_REJECTED;
    return result = ERROR_PLV_NOT_AVAILABLE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::VerifyPIN()!!!");
    return result;
  }
}

// Asks the service to bind the phone number of the session to this printer. Name and address are
// swapped on the way to RequestBind, which takes the address first.
DWORD CPLVRequest::BindingPhoneNumberWithPrinter(const WCHAR* pszPrinterName, const WCHAR* pszPrinterMAC) {
  DWORD result = 0;
  try {
    g_LogWriter.Write(u"start CPLVRequest::BindingPhoneNumberWithPrinter lpPrinterMAC : [%s], lpPrinterName : [%s]",
                      Text(pszPrinterMAC), Text(pszPrinterName));
    int error = kPresetError;
    std::u16string agent;
    if (m_server.RequestBind(Text(pszPrinterMAC), Text(pszPrinterName), agent, error)) {
      // Kept only after a successful bind; a failed one leaves the earlier agent ID in place.
      m_strAgentID = agent;
      g_LogWriter.Write(u"Bind success  AgentID : [%s]", m_strAgentID);
      return result = 0;
    }
    // Only 1003 is reported as a failed binding. A network failure has no code of its own here and
    // counts as not available.
    return result = error == 1003 ? ERROR_PLV_FAIL_BIND_PRINTER : ERROR_PLV_NOT_AVAILABLE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::BindingPhoneNumberWithPrinter!!");
    return result;
  }
}

// Releases the agent named by the argument; m_strAgentID is neither used nor cleared.
DWORD CPLVRequest::UnbindAgent(const WCHAR* pszAgentID) {
  DWORD result = 0;
  try {
    int error = kPresetError;
    if (m_server.RequestReleaseAgent(Text(pszAgentID), error)) return result = 0;
    return result = error == 1000 ? ERROR_COMMON_NETWORK : ERROR_PLV_NOT_AVAILABLE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::UnbindAgent");
    return result;
  }
}

DWORD CPLVRequest::BindingKA(const WCHAR* pszAccountID, const WCHAR* pszAccountAccessToken,
                             std::u16string& strServiceAccessToken) {
  DWORD result = 0;
  try {
    int error = kPresetError;
    std::u16string token;
    if (m_server.RequestBindToKA(Text(pszAccountID), Text(pszAccountAccessToken), token, error)) {
      // The token goes to the caller only. The session goes on with its own until SetAccessToken
      // is called.
      strServiceAccessToken = token;
      return result = 0;
    }
    return result = error == 1000 ? ERROR_COMMON_NETWORK : ERROR_PLV_FAIL_BIND_KA;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::BindingKA");
    return result;
  }
}

int CPLVRequest::UploadMarketingAgree() {
  // Stands for an exception; a refused upload returns the service's own number instead, which may
  // be the preset -1.
  int result = 13;
  try {
    int error = kPresetError;
    if (!m_server.UploadMarketingAgree(m_bMarketingAgree != 0, error)) return result = error;
    std::u16string rootkey = DataValue(u"CLOUD_DATA/SHARE_REGISTRY/PC_AGENT", 256, u"rootkey");
    // "HKCU" in any case selects the current user's part of the registry; another text or a
    // missing attribute selects the machine's.
    HKEY root = plat::EqualsNoCase(rootkey, u"HKCU") ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // The answer is shared through the registry only when Data.xml names a key. Without one
    // nothing is written and the call still succeeds.
    if (g_ScriptManager.m_Data.IsNodeExist(u"CLOUD_DATA/SHARE_REGISTRY/PC_AGENT/KEY")) {
      std::u16string key = DataValue(u"CLOUD_DATA/SHARE_REGISTRY/PC_AGENT/KEY", 1024);
      CKWRegistry::SetStringValue(root, key.c_str(), u"clientMarketingEula", m_bMarketingAgree ? u"TRUE" : u"FALSE");
    }
    g_LogWriter.Write(u"Success to update marketing agreement");
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::UploadMarketingAgree");
    return result;
  }
}

// Sends the same m_bMarketingAgree as UploadMarketingAgree, so the choice has to be stored in that
// field first.
int CPLVRequest::UploadPushNotiInfo() {
  int result = 13;
  try {
    int error = kPresetError;
    if (!m_server.UpdatePlvd2SettingInformation(m_bMarketingAgree != 0, error)) return result = error;
    g_LogWriter.Write(u"Success to update UploadPushNotiInfo");
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVRequest::UploadPushNotiInfo");
    return result;
  }
}

// With 5 printers of 5 the answer is true, with 4 of 5 false. A failed request gives false too, so
// an unknown quota does not hold up the registration.
bool CPLVRequest::IsMaxPrinterRegistered() {
  try {
    int error = kPresetError, count = 0, max = 0;
    // Needed because count and max both start at 0, and 0 >= 0 would otherwise read as a full
    // quota.
    bool counters = false;
    if (!m_server.CheckUserAgenrQuantity(count, max, error, &counters)) return false;
    // A reply without its counters tells nothing about the quota.
    return counters && count >= max;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CPLVRequest::IsMaxPrinterRegistered()");
    return false;
  }
}

int CPLVRequest::IsMobileAppInstalled(bool& bInstalled) {
  int result = kPresetError;
  try {
    int error = kPresetError;
    // False means either that no app is registered or that the request failed; the returned number
    // is the only hint at which.
    bInstalled = m_server.GetRegisteredPushNotiIdentifier(error);
    return result = bInstalled ? 0 : error;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CPLVRequest::IsMobileAppInstalled()");
    return result;
  }
}

// Use nSeconds only when the result is 0.
int CPLVRequest::GetPollingTime(int& nSeconds) {
  int result = kPresetError;
  try {
    int error = kPresetError;
    return result = m_server.GetSystemEnvirommentPolicy(nSeconds, error) ? 0 : error;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CPLVRequest::GetPollingTime()");
    return result;
  }
}

int CPLVRequest::UploadClientInfo() {
  int result = kPresetError;
  try {
    DWORD major = 0, minor = 0;
    // The minor number is the first argument and the major the second, the reverse of the text
    // built next: major 10 and minor 0 give "10.0".
    CUtl::MyGetOSVersion(&minor, &major);
    std::u16string version = plat::Format(u"%d.%d", major, minor);
    std::u16string language = g_ScriptManager.GetGlobalData().GetData(u"LANG_ABBR");
    WCHAR szLocation[256] = {};
    // The country's English name from the user's locale settings. If it cannot be read, the
    // failure is logged and the upload goes on with an empty location.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY, szLocation, 256) == 0) {
      g_LogWriter.WriteError(GetLastError(), u"[CPLVRequest::UploadClientInfo] Fail to get Location");
      szLocation[0] = 0;
    }
    int error = kPresetError;
    if (m_server.RegisterPLVD2Information(version, language, std::u16string(plat::BufferView(szLocation, 256)), error))
      return result = 0;
    return result = error;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CPLVRequest::UploadClientInfo()");
    return result;
  }
}

// Looks up the text of the code's key below ERROR_PLV_MESSAGES. The caller's buffer must hold 1024
// characters.
void CPLVRequest::GetErrorMessage(WCHAR* pszMessage, DWORD dwCode) {
  if (!pszMessage) return;
  // Codes without a case of their own use this general key.
  const char16_t* key = u"ERROR_COMMON";
  switch (dwCode) {
    case ERROR_COMMON_NETWORK: key = u"ERROR_COMMON_NETWORK"; break;
    case ERROR_PLV_NOT_AVAILABLE: key = u"ERROR_PLV_NOT_AVAILABLE"; break;
    case ERROR_PLV_FAIL_BIND_PRINTER: key = u"ERROR_PLV_FAIL_BIND_PRINTER"; break;
    case ERROR_PLV_FAIL_BIND_KA: key = u"ERROR_PLV_FAIL_BIND_KA"; break;
    default: break;
  }
  WCHAR szText[1024] = {};
  std::u16string path = plat::Format(u"%s/%s", u"ERROR_PLV_MESSAGES", key);
  // The general text is tried only when the specific one cannot be read. If both fail, the buffer
  // is left untouched, so the caller should give it a defined content beforehand.
  if (g_ScriptManager.m_Data.GetSingleNodeValue(path.c_str(), szText, 1024) != 0 &&
      g_ScriptManager.m_Data.GetSingleNodeValue(u"ERROR_PLV_MESSAGES/ERROR_COMMON", szText, 1024) != 0)
    return;
  plat::CopyTruncate(pszMessage, 1024, plat::BufferView(szText, 1024));
}

// Keeps the object's copy and the session's token equal; setting only one would let them drift
// apart. Null clears both.
void CPLVRequest::SetAccessToken(const WCHAR* pszToken) {
  m_strAccessToken = Text(pszToken);
  m_server.SetAccessToken(m_strAccessToken);
}

// Only changes the stored text; nothing is sent to the service.
void CPLVRequest::SetPrinterRegistration(bool bOn) {
  plat::CopyTruncate(m_szPrinterRegistration, 256, bOn ? u"On" : u"Off");
}
