// CPLVRequest: the one cloud request object of the process. It holds what
// the Pellavo service knows the user and the PC by, owns the REST client and
// turns each request's outcome into a cloud result code:
//   0 success; 13 no usable PC MAC address; 87 a required input or setting
//   is empty; 1000 no connection or an unusable reply; 1001 the service
//   refused or failed; 1002 the PIN was rejected; 1003 the printer binding
//   was refused; 1004 the account binding failed; 62000 and 63000 passed on
//   by VerifyPIN. The uploads and queries marked below pass the request's
//   error number on; it starts at -1, so a request that was not sent never
//   reads as success.
//
// No lock: the flow protocol lets one thread use it at a time. The first
// object constructed is the process's (the application object's member),
// which glGetPLVRequest gives until it is destroyed.
#pragma once

#include <string>

#include "cloud/PLVServer.h"
#include "platform/base/types.h"

inline constexpr DWORD ERROR_COMMON_NETWORK = 1000;
inline constexpr DWORD ERROR_PLV_NOT_AVAILABLE = 1001;
inline constexpr DWORD ERROR_PLV_VERIFY_REJECTED = 1002;
inline constexpr DWORD ERROR_PLV_FAIL_BIND_PRINTER = 1003;
inline constexpr DWORD ERROR_PLV_FAIL_BIND_KA = 1004;

// The placeholder device id of the block-list request before the PC's own is known.
inline constexpr const char16_t* PLV_PLACEHOLDER_DEVICE_ID = u"FFFFFFFFFFFF";

// Entry points of the PC agent's interface library (texts are UTF-16).
using PFN_REGISTER_TO_VEXARO = int (*)(const WCHAR* pszPCMacList, const WCHAR* pszPrinterModel,
                                       const WCHAR* pszPrinterName, int* pnReason);
using PFN_REGISTER_TO_VEXARO2 = int (*)(const WCHAR* pszPCMacList, const WCHAR* pszPrinterModel,
                                        const WCHAR* pszPrinterName, WCHAR* pszPartnerId, int* pnLength,
                                        int* pnReason);
using PFN_DEREGISTER_FROM_VEXARO = int (*)(int* pnReason);

// The PC's adapter addresses, each as upper-case hex digits, joined by ";";
// empty on any failure.
std::u16string GetAdapterMacList();

class CPLVRequest {
 public:
  CPLVRequest();
  ~CPLVRequest();
  CPLVRequest(const CPLVRequest&) = delete;
  CPLVRequest& operator=(const CPLVRequest&) = delete;

  // The session: the lookup, the user (a leading "0" of the phone number
  // removed) and the device id (the first PC address the block list allows).
  DWORD Init(const WCHAR* pszPhoneNumber, const WCHAR* pszCountryCode, const WCHAR* pszCountryAbbr,
             const WCHAR* pszAccessToken);
  DWORD GetServerURL();
  // The PC addresses that no non-empty block-list prefix starts; with bAll
  // false only the first. 13 when none is left.
  DWORD GetValidPCMacAddress(std::u16string& strResult, bool bAll);

  DWORD RequestPIN(bool bMobileAppInstalled, bool bSMS);
  DWORD VerifyPIN(const WCHAR* pszPIN);
  DWORD BindingPhoneNumberWithPrinter(const WCHAR* pszPrinterName, const WCHAR* pszPrinterMAC);
  DWORD UnbindAgent(const WCHAR* pszAgentID);
  // The service's new token goes to strServiceAccessToken; the caller keeps it with SetAccessToken.
  DWORD BindingKA(const WCHAR* pszAccountID, const WCHAR* pszAccountAccessToken, std::u16string& strServiceAccessToken);

  // 0 or the request's error number.
  int UploadMarketingAgree();
  int UploadPushNotiInfo();
  int IsMobileAppInstalled(bool& bInstalled);
  // The seconds stay as the caller set them when the reply carried none.
  int GetPollingTime(int& nSeconds);
  int UploadClientInfo();

  // True only for a reply whose counters show the maximum reached.
  bool IsMaxPrinterRegistered();

  // The text of Data.xml "ERROR_PLV_MESSAGES/<key of the code>" (1024
  // characters), else that of "ERROR_COMMON"; the buffer is left as it was
  // when neither exists.
  void GetErrorMessage(WCHAR* pszMessage, DWORD dwCode);

  void SetAccessToken(const WCHAR* pszToken);
  std::u16string GetAccessToken() const { return m_strAccessToken; }
  std::u16string GetCountryAbbr() const { return m_server.GetCountryAbbr(); }
  std::u16string GetCountryCode() const { return m_server.GetCountryCode(); }
  void SetPrinterRegistration(bool bOn);

  // The PC agent hand-over (PLVRequestAgent.cpp).
  // Installs the agent once per run (the install command of Data.xml, waited
  // for), loads its interface library from the agent's folder when asked and
  // keeps the service's polling time for the agent; false when not ready.
  bool InstallPCAgentAndLoadAgentDLL(bool bLoad);
  // Releases the previous agent, registers the printer through the agent's
  // library and binds the user with this PC's agent: a cloud code, or 1 when
  // the agent is not ready.
  DWORD BindingPhoneNumberWithAgent(const WCHAR* pszAlias);
  // False when the agent's library reports the printer as too old, or fails.
  bool CheckPrinterSupportPLV();
  // Releases and deregisters the agent of the user the shared key names.
  void DeRegister();
  // The user's values and the selected printer's into the agent's shared keys.
  void WriteRegistryKey();
  void UpdateDefaultAgentRegistry();
  // A value of the PC_AGENT shared key into pszValue (1024 characters); left
  // as it was when the key is not configured or the value is missing.
  void GetPreviousUserInfo(const WCHAR* pszValueName, WCHAR* pszValue);
  // Imports the user the agent's program exports (the file is deleted on
  // every path), asks to reuse it unless bDoNotAsk, and sets the session up
  // with it; the out buffers (45, 4, 4 characters) may be null. 13 for No.
  DWORD LoadUserInfo(WCHAR* pszPhoneNumber, WCHAR* pszCountryCode, WCHAR* pszCountryAbbr, bool bDoNotAsk);
  // 0 or 13.
  DWORD GetUseDataFromFile(const WCHAR* pszFile);
  // The user-data overload: each given value replaces its member; 87 when the
  // phone number, the country code and the device id are all empty.
  DWORD Init(const WCHAR* pszPhoneNumber, const WCHAR* pszCountryCode, const WCHAR* pszDeviceId,
             const WCHAR* pszAccessToken, const WCHAR* pszAccountId, const WCHAR* pszCountryAbbr);
  // The uninstall report with the agent's user: 0 or the request's error number.
  int UninstallPCApp();

  std::u16string m_strServerURL;
  WCHAR m_szCountryCode[4];
  WCHAR m_szIdentifier[45];
  WCHAR m_szCountryAbbr[256];
  WCHAR m_szDeviceId[100];
  std::u16string m_strAccessToken;
  WCHAR m_szKAccount[255];
  WCHAR m_szPrinterRegistration[256];
  std::u16string m_strAgentID;
  BYTE m_bStartedByAgent;
  PLVServer m_server;
  WCHAR m_szConfirmUserInfo[1024];
  HMODULE m_hAgentDll;
  PFN_REGISTER_TO_VEXARO m_lpfnRegisterToVexaro;
  PFN_REGISTER_TO_VEXARO2 m_lpfnRegisterToVexaro2;
  PFN_DEREGISTER_FROM_VEXARO m_lpfnDeRegisterToVexaro;
  BYTE m_bAgentInstalled;
  BYTE m_bUseExistData;
  BYTE m_bAgentBound;
  BYTE m_bMarketingAgree;

 private:
  // The steps of BindingPhoneNumberWithAgent.
  // Unbinds and deregisters the agent the PC_AGENT key names; its failures
  // are logged and do not stop the binding.
  void ReleasePreviousAgent();
  // Registers the selected printer through the agent's library and tells the
  // service: 0, or ERROR_PLV_NOT_AVAILABLE when the library refuses.
  DWORD RegisterPrinterWithAgent();
  // Binds the user's device with the agent under the alias: 0, or
  // ERROR_PLV_NOT_AVAILABLE.
  DWORD BindAgent(const WCHAR* pszAlias);
};

// The process's cloud request object, or null when none exists.
CPLVRequest* glGetPLVRequest();

struct __DEVICE_INFO;
// True when an item of the printer's extended device ID (its first 255
// characters, split at ":", "," and ";") is "RDS" without case.
bool IsRDSSupported(const __DEVICE_INFO& device);
