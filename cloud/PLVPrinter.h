// CPLVPrinter: what the wizard asks and tells the printer itself through its
// embedded web service: whether a model is barred from the Pellavo service,
// whether and how the selected printer supports it, whether its cloud
// application is installed and enabled, enabling or starting the cloud
// function, and uploading the cloud application.
//
// Two kinds of web service: a GV model keeps the cloud settings under
// "/jxp/app/settings/network/plv/", an EV model has an application platform
// under "/era/applications" with the cloud application "10000_55". Requests
// are plain HTTP to port 80 through CHttpDownloader, without automatic
// redirects and with its one 302 repeat, the administrator's Basic
// credentials in the cookie form (GV) or the authorization header (EV). An
// IPv6 address goes into requests and log lines in brackets.
//
// No state of its own: the functions work on their arguments and on the
// selected printer of the printer list, which the support check writes (the
// cloud flags and the accepted administrator login). The default
// administrator passwords are the program's settings ([Printer]
// EvDefaultPassword and GvDefaultPassword of Data\settings.ini).
#pragma once

#include "platform/base/types.h"

inline constexpr int PLV_NOT_DETECTED = 200;
inline constexpr int PLV_CONNECT_USB = 201;
inline constexpr int PLV_SUPPORTED_NO_API = 202;
inline constexpr int PLV_SUPPORTED = 203;
inline constexpr int PLV_APP_INSTALLED = 204;
inline constexpr int PLV_BOUND_WITH_PHONE = 205;
inline constexpr int PLV_CHECK_EXCEPTION = 206;
inline constexpr int PLV_AUTH_REQUIRED = 207;
inline constexpr int PLV_APP_ENABLED = 208;
inline constexpr int PLV_APP_DISABLED = 209;
inline constexpr int PLV_ENABLE_SUCCESS = 210;
inline constexpr int PLV_ENABLE_FAIL = 211;
inline constexpr int PLV_LOGIN_CANCELLED = 212;
inline constexpr int PLV_APP_NOT_INSTALLED = 213;

// The printer administrator's account.
inline constexpr const WCHAR* PLV_PRINTER_ADMIN_ID = u"admin";
// The cloud application of EV models.
inline constexpr const WCHAR* PLV_EV_APP_ID = u"10000_55";

// Runs the printer login page modally on the calling thread for the selected
// printer (bEV: an EV model) and gives its outcome: 200 when the page could
// not be started, the page's own result when it ended with OK (it then holds
// the entered login in the selected printer), else 212.
using PLV_PRINTER_LOGIN_PAGE = int (*)(HWND hOwner, bool bEV);

class CPLVPrinter {
 public:
  // False when the model is on Data.xml's "PLV_NOTSUPPORT_MDL_LIST" (its MDL
  // texts compared exactly with the upper-cased name); true otherwise.
  static bool IsPLVSupportModel(const WCHAR* pszModelName);
  // CheckSupportPLVAPI under the busy cursor.
  static int WaitCheckPLVAPI(HWND hOwner);
  // The support check of the selected printer: 201, 203, 205, or what the
  // printer's kind answers (EV: 204 or the login's outcome; GV: 202, 200 or
  // the login's outcome).
  static int CheckSupportPLVAPI(HWND hOwner);
  // True when the first MODE pair of the device ID lists "PLV".
  static bool IsDevicdIDWithPLV(const WCHAR* pszDeviceID);
  // True when the printer answers the GV settings page with 404.
  static bool IsEVModel(const WCHAR* pszAddress);
  // 204, 213, 207, 200 or 206.
  static int IsInstalledPLV_EV(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword);
  // 208, 209, 207, 200 or 206.
  static int IsEnablePLV_EV(const WCHAR* pszID, const WCHAR* pszPassword, const WCHAR* pszAddress);
  // 202, 207 or 200.
  static int IsSupportPLV(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword);
  // 210, 211, 207, or 1 on a fault.
  static int EnablePLV(const WCHAR* pszID, const WCHAR* pszPassword, const WCHAR* pszAddress);
  // 210, 211, or 1 on a fault.
  static int EnablePLV_EV(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword);
  // 0, 13 for a failure or a bad argument, 1 on a fault.
  static int InstallPLVApp(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword,
                           const WCHAR* pszPackageFile);

  // The wizard's pages register the printer login page here.
  static void SetLoginPage(PLV_PRINTER_LOGIN_PAGE pfnPage);
};
