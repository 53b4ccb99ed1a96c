/*
 * Finds out over HTTP whether the selected printer can use the cloud service, and switches that
 * function on or uploads its application. CheckSupportPLVAPI leads the check: connection type,
 * device ID and a phone binding come first, then IsEVModel chooses between the application
 * platform (IsInstalledPLV_EV, IsEnablePLV_EV) and the settings page (IsSupportPLV). It works on a
 * copy of the printer's entry, so logins and flags have to be carried between copy and list
 * through ChangeDevice. The login page is reached through one registered function pointer. The
 * enabling and installing functions stand apart and take address and login from their caller.
 */
#include "cloud/PLVPrinter.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "cloud/PLVRequest.h"
#include "foundation/settings/ProgramSettings.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/http/HttpDownloader.h"
#include "foundation/http/Jason.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/DeviceInfo.h"
#include "foundation/utl/Utl.h"
#include "foundation/xml/KWXML.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/ui/input.h"

namespace {

// Fetched in two ways: IsEVModel asks for it without a login to tell the two kinds of printer
// apart, IsSupportPLV asks with a login and reads the answer.
constexpr const WCHAR* kPlvJson = u"/jxp/app/settings/network/plv/plv.json";
constexpr const WCHAR* kActivatePlv = u"/jxp/app/settings/network/plv/ActivatePLV.jsp";
constexpr const WCHAR* kApplications = u"/era/applications";
constexpr const WCHAR* kApplication = u"/era/applications/10000_55";
constexpr const WCHAR* kStartApplication = u"/era/applications/10000_55?do=start";
constexpr const WCHAR* kInstallApplication = u"/era/applications?appid=10000_55";
// After a failed request the reply buffer can hold one of these texts in place of a body. Callers
// compare the buffer with them to tell a refused login or a missing page from other failures.
constexpr const WCHAR* kDenied = u"HTTP_STATUS_DENIED";
constexpr const WCHAR* kNotFound = u"HTTP_STATUS_NOT_FOUND";

// Request passes this size for whatever reply buffer it is given, so a buffer must have room for
// at least this many characters.
constexpr DWORD kReplySize = 1024;
constexpr int kGet = 0;
constexpr int kPost = 1;
constexpr int kPut = 2;

// Null until SetLoginPage is called; atomic because registering and reading may happen on
// different threads.
std::atomic<PLV_PRINTER_LOGIN_PAGE> g_pfnLoginPage{nullptr};

bool Empty(const WCHAR* psz) { return !psz || !*psz; }

// The address as it goes into a request or a log line: IPv6 in brackets.
std::u16string HostOf(const WCHAR* pszAddress) {
  std::u16string address(plat::BufferView(pszAddress, 1024));
  if (address.find(u':') == std::u16string::npos) return address;
  std::u16string bracketed = plat::Format(u"[%s]", address);
  return bracketed.substr(0, 1023);
}

// One printer request without automatic redirects, following one 302.
bool Request(const std::u16string& host, const WCHAR* pszPath, const WCHAR* pszData, const WCHAR* pszID,
             const WCHAR* pszPassword, DWORD seconds, int method, WCHAR* pszReply, BOOL cookie) {
  CHttpDownloader http;
  // Without a reply buffer the size is 0 as well, and the caller has just the return value to go
  // by.
  return http.RequestServerWithAuth(host.c_str(), pszPath, pszData, pszID, pszPassword, seconds, FALSE, FALSE, method,
                                    pszReply, pszReply ? kReplySize : 0, 0, TRUE, cookie);
}

// A printer reply read as JSON, else as flat "key":"value" pairs.
class CReplyReader {
 public:
  // Tries JSON first and falls back to flat pairs; m_bJson records which form Get has to read. The
  // flag is not reset by a second Load, so use one reader for one reply.
  bool Load(const WCHAR* pszText) {
    if (m_json.Load(pszText, m_json.m_root)) {
      m_bJson = true;
      return true;
    }
    return m_json.ParseKeyValueText(m_flat, pszText);
  }
  // The member's text, empty when missing or empty.
  std::u16string Get(const WCHAR* pszKey) {
    // As large as the reply buffers, so a member cut out of such a reply fits. Raise the two sizes
    // together.
    WCHAR out[1024] = {};
    bool found = m_bJson ? m_json.GetString(pszKey, m_json.m_root, out) : m_json.GetKeyValue(m_flat, out, pszKey);
    // A missing member and an empty one look the same to the caller, which takes both as "not
    // given".
    return found ? std::u16string(plat::BufferView(out, 1024)) : std::u16string();
  }

 private:
  CJason m_json;
  std::map<std::u16string, std::u16string> m_flat;
  bool m_bJson = false;
};

// The element a path names from the document, whether or not the reply's
// root element is the path's first step.
XMLNODE ElementFromDocument(CKWXML& doc, const std::u16string& path) {
  // With the path "application/applicationInfo/status" and a root named "application", the rest
  // "applicationInfo/status" is selected below the root. With a differently named root the whole
  // path is selected below it.
  XMLNODE root;
  if (doc.GetRootNode(&root) != 0 || !root) return {};
  std::size_t slash = path.find(u'/');
  // Without a slash this is the whole path, and a root of that name is itself the element looked
  // for.
  std::u16string first = path.substr(0, slash);
  if (root.Name() == first) {
    if (slash == std::u16string::npos) return root;
    return root.Select(path.substr(slash + 1));
  }
  return root.Select(path);
}

// The outcome of an empty setting differs by kind: IsInstalledPLV_EV answers PLV_AUTH_REQUIRED,
// which brings up the login page, while IsSupportPLV answers PLV_NOT_DETECTED.
std::u16string DefaultPassword(bool bEV) {
  return GetProgramSetting(u"Printer", bEV ? u"EvDefaultPassword" : u"GvDefaultPassword");
}

// The printer's list entry keeps the login that worked.
void StoreLogin(__DEVICE_INFO& device, const std::u16string& password) {
  // The copy is filled first because the list entry is written from it, and because IsEnablePLV_EV
  // is later called with the copy's login.
  plat::CopyTruncate(device.szAdminID, 1024, PLV_PRINTER_ADMIN_ID);
  plat::CopyTruncate(device.szAdminPassword, 1024, password);
  // Just the two login fields are written, not the whole copy, so other fields changed in the
  // entry since the copy was taken are kept.
  glGetIO().ChangeDevice(device, [&](__DEVICE_INFO& entry) {
    plat::CopyTruncate(entry.szAdminID, 1024, device.szAdminID);
    plat::CopyTruncate(entry.szAdminPassword, 1024, device.szAdminPassword);
  });
}

// The login a page stored in the printer's list entry, into the copy.
void ReloadLogin(__DEVICE_INFO& device) {
  // Runs in the opposite direction to StoreLogin: the entry is read and the copy written. Without
  // it the copy would still hold the login from before the page ran.
  glGetIO().ChangeDevice(device, [&](__DEVICE_INFO& entry) {
    plat::CopyTruncate(device.szAdminID, 1024, entry.szAdminID);
    plat::CopyTruncate(device.szAdminPassword, 1024, entry.szAdminPassword);
  });
}

int RunLoginPage(HWND hOwner, bool bEV) {
  // Loaded once, so the null test and the call use the same pointer even if SetLoginPage runs in
  // between.
  PLV_PRINTER_LOGIN_PAGE pfnPage = g_pfnLoginPage.load();
  // The wizard's pages register the page; without them (a run with no
  // wizard) a refused default login ends the check as refused.
  if (!pfnPage) return PLV_AUTH_REQUIRED;
  return pfnPage(hOwner, bEV);
}

// Ties the wait cursor to a scope, so it ends on an exception as well as on a normal return.
struct CBusyCursor {
  CBusyCursor() { plat::ui::BeginWaitCursor(); }
  ~CBusyCursor() { plat::ui::EndWaitCursor(); }
};

}  // namespace

// Passing null takes the page away again; a refused default login then ends as PLV_AUTH_REQUIRED.
void CPLVPrinter::SetLoginPage(PLV_PRINTER_LOGIN_PAGE pfnPage) { g_pfnLoginPage.store(pfnPage); }

// Bars a model only on a positive match. A missing name, a missing list or an exception gives
// true, so the printer's own check decides later.
bool CPLVPrinter::IsPLVSupportModel(const WCHAR* pszModelName) {
  try {
    if (Empty(pszModelName)) return true;
    XMLNODE list;
    if (g_ScriptManager.m_Data.GetPathedNode(u"PLV_NOTSUPPORT_MDL_LIST", &list) != 0 || !list) {
      g_LogWriter.Write(u"Fail to get not support PLV MDL List !!");
      return true;
    }
    // The model name comes from the printer: it is compared here, never put into a query.
    const std::u16string model = plat::ToUpper(plat::BufferView(pszModelName, 1024));
    // Counts child elements of any name and serves only the log line about an empty list.
    int count = 0;
    for (XMLNODE child = list.FirstChild(); child; child = child.NextSibling()) {
      // Comments and white space between the entries are nodes too and must not be counted or
      // compared.
      if (child.Type() != plat::xml::kElement) continue;
      ++count;
      if (child.Name() != u"MDL") continue;
      WCHAR value[1024] = {};
      if (g_ScriptManager.m_Data.GetNodeValue(child, value, 1024) == 0 && model == value) return false;
    }
    if (count == 0) g_LogWriter.Write(u"PLV model List :0!!");
    return true;
  } catch (...) {
    return true;
  }
}

int CPLVPrinter::WaitCheckPLVAPI(HWND hOwner) {
  try {
    // Declared inside the try block, so the cursor is restored before the handler runs.
    CBusyCursor busy;
    return CheckSupportPLVAPI(hOwner);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVPrinter::WaitCheckPLVAPI !!!!!!!");
    return 1;
  }
}

// The early checks return without touching the cloud flags. From IsEVModel on, the printer itself
// is asked, first with the default login so that the page appears only when that login is refused.
int CPLVPrinter::CheckSupportPLVAPI(HWND hOwner) {
  // Declared outside the try block so that the handler can return the last outcome reached, or
  // PLV_NOT_DETECTED when there was none.
  int result = PLV_NOT_DETECTED;
  try {
    // Network calls and the login page run on a copy; the list may be
    // searched again meanwhile.
    const auto pDevice = std::make_unique<__DEVICE_INFO>(glGetIO().GetSelectPrinter());
    __DEVICE_INFO& device = *pDevice;
    // The checks further down talk to the printer by its IP address, so a USB connection ends
    // here.
    if (device.nIOType == IO_TYPE_USB) {
      g_LogWriter.Write(u"USB connection : PLV_CONNECT_USB !!");
      return result = PLV_CONNECT_USB;
    }
    if (IsDevicdIDWithPLV(device.szDeviceID)) {
      g_LogWriter.Write(u"Included PLV in device id : PLV_SUPPORTED !!");
      return result = PLV_SUPPORTED;
    }
    // Null when no request object exists; the binding step is then left out and the check goes on
    // with the printer.
    CPLVRequest* pRequest = glGetPLVRequest();
    // This is a real bind request and not a mere query: when the service accepts it, the request
    // object also takes over the new agent ID.
    if (pRequest && pRequest->BindingPhoneNumberWithPrinter(device.szMDL, device.szMACAddress) == 0) {
      g_LogWriter.Write(u"The phone is bound with (%s) !!!", plat::BufferView(device.szModelName, 256));
      return result = PLV_BOUND_WITH_PHONE;
    }

    // False also covers a printer that did not answer. The check then goes on to IsSupportPLV,
    // which gives PLV_NOT_DETECTED if the printer stays silent.
    if (IsEVModel(device.szIPAddress)) {
      const std::u16string password = DefaultPassword(true);
      result = IsInstalledPLV_EV(device.szIPAddress, PLV_PRINTER_ADMIN_ID, password.c_str());
      // Both outcomes come after an accepted request, so either one proves the default login and
      // it can be stored.
      if (result == PLV_APP_INSTALLED || result == PLV_APP_NOT_INSTALLED)
        StoreLogin(device, password);
      else if (result == PLV_AUTH_REQUIRED) {
        // The page's outcome runs through the same branches as that of the default login; a
        // cancelled page (212) ends in the last one, with all three flags false.
        result = RunLoginPage(hOwner, true);
        ReloadLogin(device);
      }
      // Cleared first, so an application that is disabled or whose state cannot be read leaves
      // both flags false.
      device.bPLVEnabled = false;
      device.bPLVActivated = false;
      if (result == PLV_APP_INSTALLED) {
        // Uses the login in the copy, which is by now either the default one or the one reloaded
        // from the page.
        if (IsEnablePLV_EV(device.szAdminID, device.szAdminPassword, device.szIPAddress) == PLV_APP_ENABLED) {
          device.bPLVEnabled = true;
          device.bPLVActivated = true;
        }
        device.bNeedPLVApp = false;
      } else if (result == PLV_APP_NOT_INSTALLED) {
        device.bNeedPLVApp = true;
        // A missing application is still reported as PLV_APP_INSTALLED; bNeedPLVApp carries the
        // difference. So 213 from the printer leaves here as 204 with bNeedPLVApp true, and
        // callers must look at the flag before relying on the application.
        result = PLV_APP_INSTALLED;
      } else {
        device.bNeedPLVApp = false;
      }
      // Carries the three flags into the list; until here they were set on the copy alone.
      glGetIO().ChangeDevice(device, [&](__DEVICE_INFO& entry) {
        entry.bPLVEnabled = device.bPLVEnabled;
        entry.bPLVActivated = device.bPLVActivated;
        entry.bNeedPLVApp = device.bNeedPLVApp;
      });
      return result;
    }

    const std::u16string password = DefaultPassword(false);
    result = IsSupportPLV(device.szIPAddress, PLV_PRINTER_ADMIN_ID, password.c_str());
    // No ReloadLogin is needed in this branch, because the copy is not read again after the page.
    if (result == PLV_AUTH_REQUIRED) {
      // A login the page accepted stays as the page stored it.
      result = RunLoginPage(hOwner, false);
    } else if (result == PLV_SUPPORTED_NO_API) {
      g_LogWriter.Write(u"Success to log in default id and pw : PLV_SUPPORTED_NO_API !!");
      StoreLogin(device, password);
    }
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVPrinter::CheckSupportPLVAPI !!!!!!!");
    return result;
  }
}

// Takes the ID apart into "key:value" pairs. For "MFG:X;MODE:SCN,PLV;" the first pair is passed
// over, the second has the key MODE and its list contains PLV, so the answer is true.
bool CPLVPrinter::IsDevicdIDWithPLV(const WCHAR* pszDeviceID) {
  try {
    if (Empty(pszDeviceID)) return false;
    const std::u16string id(plat::BufferView(pszDeviceID, 1024));
    std::size_t pos = 0;
    // The last pair needs no closing semicolon: end is then set to the length, and pos moves one
    // past it, which ends the loop.
    while (pos <= id.size()) {
      std::size_t end = id.find(u';', pos);
      if (end == std::u16string::npos) end = id.size();
      const std::u16string pair = id.substr(pos, end - pos);
      pos = end + 1;
      std::size_t colon = pair.find(u':');
      if (colon == std::u16string::npos) continue;
      const std::u16string key = pair.substr(0, colon);
      if (!CUtl::IsStringIncluded(u"MODE", key.c_str(), u";")) continue;
      const std::u16string value = pair.substr(colon + 1);
      // The first MODE pair decides; a later one is not looked at.
      if (!CUtl::IsStringIncluded(u"PLV", value.c_str(), u",")) return false;
      g_LogWriter.Write(u"Support PLV API !!!!!!!");
      return true;
    }
    return false;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CPLVPrinter::IsDevicdIDWithPLV !!!!!!!");
    return false;
  }
}

bool CPLVPrinter::IsEVModel(const WCHAR* pszAddress) {
  try {
    if (Empty(pszAddress)) {
      g_LogWriter.Write(u"INVALID PARAMETER in CPLVPrinter::IsEVModel !!!!!!!");
      return false;
    }
    const std::u16string host = HostOf(pszAddress);
    g_LogWriter.Write(u"Start to IsEVModel : (http://%s%s) !!", host, kPlvJson);
    WCHAR reply[kReplySize] = {};
    // Sent without a login, since only the presence of the page matters here.
    if (Request(host, kPlvJson, nullptr, nullptr, nullptr, 10, kGet, reply, FALSE)) {
      g_LogWriter.Write(u"(%s) is GV model in IsEVModel !!! ", host);
      return false;
    }
    // Only "not found" marks an EV model. A time-out or another failure says nothing about the
    // kind and gives false.
    if (plat::BufferView(reply, kReplySize) == kNotFound) {
      g_LogWriter.Write(u"(%s) is EV model in IsEVModel !!! ", host);
      return true;
    }
    return false;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CPLVPrinter::IsEVModel !!");
    return false;
  }
}

int CPLVPrinter::IsInstalledPLV_EV(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword) {
  try {
    if (Empty(pszAddress) || Empty(pszID) || Empty(pszPassword)) {
      g_LogWriter.Write(u"INVALID PARAMETER in CPLVPrinter::IsInstalledPLV_EV !!!!!!!");
      // Answering "login required" for a missing argument lets CheckSupportPLVAPI offer the login
      // page when no default password is set.
      return PLV_AUTH_REQUIRED;
    }
    const std::u16string host = HostOf(pszAddress);
    g_LogWriter.Write(u"Start to IsInstalledPLV_EV : (http://%s%s) !!", host, kApplications);
    WCHAR reply[kReplySize] = {};
    if (!Request(host, kApplications, nullptr, pszID, pszPassword, 10, kGet, reply, FALSE))
      return plat::BufferView(reply, kReplySize) == kDenied ? PLV_AUTH_REQUIRED : PLV_NOT_DETECTED;
    // The request was accepted but lists nothing, so the login is good and the application is
    // absent.
    if (!reply[0]) return PLV_APP_NOT_INSTALLED;
    CKWXML doc;
    if (doc.LoadFile(reply, false) != 0) {
      g_LogWriter.Write(u"Load xml fail!!");
      return PLV_NOT_DETECTED;
    }
    XMLNODE applications = ElementFromDocument(doc, u"applications");
    for (XMLNODE app = applications ? applications.FirstChild() : XMLNODE(); app; app = app.NextSibling()) {
      // The id attribute alone decides; the names of the child elements are not checked.
      if (app.Type() == plat::xml::kElement && app.Attribute(u"id") == std::u16string(PLV_EV_APP_ID))
        return PLV_APP_INSTALLED;
    }
    return PLV_APP_NOT_INSTALLED;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CPLVPrinter::IsInstalledPLV_EV !!");
    return PLV_CHECK_EXCEPTION;
  }
}

// Takes the ID first and the address last, whereas IsInstalledPLV_EV and EnablePLV_EV take the
// address first. All are plain text pointers, so the compiler does not notice a mix-up.
int CPLVPrinter::IsEnablePLV_EV(const WCHAR* pszID, const WCHAR* pszPassword, const WCHAR* pszAddress) {
  try {
    if (Empty(pszAddress) || Empty(pszID) || Empty(pszPassword)) {
      g_LogWriter.Write(u"INVALID PARAMETER in CPLVPrinter::IsEnablePLV_EV !!!!!!!");
      return PLV_AUTH_REQUIRED;
    }
    const std::u16string host = HostOf(pszAddress);
    g_LogWriter.Write(u"Start to IsEnablePLV_EV : (http://%s%s) !!", host, kApplication);
    WCHAR reply[kReplySize] = {};
    if (!Request(host, kApplication, nullptr, pszID, pszPassword, 10, kGet, reply, FALSE))
      return plat::BufferView(reply, kReplySize) == kDenied ? PLV_AUTH_REQUIRED : PLV_NOT_DETECTED;
    // Unlike in IsInstalledPLV_EV an empty reply is no answer here, because the state has to be
    // read from the body.
    if (!reply[0]) return PLV_NOT_DETECTED;
    CKWXML doc;
    if (doc.LoadFile(reply, false) != 0) {
      g_LogWriter.Write(u"Load xml fail!!");
      return PLV_NOT_DETECTED;
    }
    XMLNODE status = ElementFromDocument(doc, u"application/applicationInfo/status");
    WCHAR text[1024] = {};
    if (!status || doc.GetNodeValue(status, text, 1024) != 0) return PLV_NOT_DETECTED;
    // Any text other than these two, in whatever case, counts as not detected, and the caller then
    // leaves the enabled flags false.
    if (plat::EqualsNoCase(text, u"ENABLED")) return PLV_APP_ENABLED;
    if (plat::EqualsNoCase(text, u"DISABLED")) return PLV_APP_DISABLED;
    return PLV_NOT_DETECTED;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CPLVPrinter::IsEnablePLV_EV !!");
    return PLV_CHECK_EXCEPTION;
  }
}

int CPLVPrinter::IsSupportPLV(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword) {
  try {
    if (Empty(pszAddress) || Empty(pszID) || Empty(pszPassword)) {
      g_LogWriter.Write(u"INVALID PARAMETER in CPLVPrinter::IsSupportPLV !!!!!!!");
      return PLV_NOT_DETECTED;
    }
    const std::u16string host = HostOf(pszAddress);
    g_LogWriter.Write(u"Start to IsSupportPLV : (http://%s%s) !!", host, kPlvJson);
    WCHAR reply[kReplySize] = {};
    // A failed request is not examined for a refused login; this kind of printer reports that in
    // the body of a successful reply.
    if (!Request(host, kPlvJson, nullptr, pszID, pszPassword, 10, kGet, reply, TRUE)) {
      g_LogWriter.Write(u"Fail to RequestServerWithAuth [%s] !!", host);
      return PLV_NOT_DETECTED;
    }
    if (!reply[0]) {
      g_LogWriter.Write(u"No server response after RequestServerWithAuth (%s) !!! ", host);
      return PLV_NOT_DETECTED;
    }
    CReplyReader reader;
    if (!reader.Load(reply)) {
      g_LogWriter.Write(u"Fail to load jason data : [%s] ", plat::BufferView(reply, kReplySize));
      return PLV_NOT_DETECTED;
    }
    // The member is expected only when the login was not accepted: "true" gives PLV_AUTH_REQUIRED,
    // any other text PLV_NOT_DETECTED, and its absence PLV_SUPPORTED_NO_API.
    const std::u16string auth = reader.Get(u"authRequired");
    if (!auth.empty()) return plat::EqualsNoCase(auth, u"TRUE") ? PLV_AUTH_REQUIRED : PLV_NOT_DETECTED;
    g_LogWriter.Write(u"Support PLV but no API (%s) !!! ", host);
    return PLV_SUPPORTED_NO_API;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CPLVPrinter::IsSupportPLV !!");
    return PLV_NOT_DETECTED;
  }
}

int CPLVPrinter::EnablePLV(const WCHAR* pszID, const WCHAR* pszPassword, const WCHAR* pszAddress) {
  try {
    if (Empty(pszAddress) || Empty(pszID) || Empty(pszPassword)) {
      g_LogWriter.Write(u"INVALID PARAMETER in CPLVPrinter::EnablePLV !!!!!!!");
      return PLV_ENABLE_FAIL;
    }
    const std::u16string host = HostOf(pszAddress);
    g_LogWriter.Write(u"Start to EnablePLV : (http://%s%s) !!", host, kActivatePlv);
    WCHAR reply[kReplySize] = {};
    // Posts the switch as a form field and allows 30 seconds, where the queries allow 10.
    if (!Request(host, kActivatePlv, u"activation=1", pszID, pszPassword, 30, kPost, reply, TRUE)) {
      g_LogWriter.Write(u"Fail to RequestServerWithAuth [%s] !!", host);
      return PLV_ENABLE_FAIL;
    }
    if (!reply[0]) {
      g_LogWriter.Write(u"No server response after RequestServerWithAuth (%s) !!! ", host);
      return PLV_ENABLE_FAIL;
    }
    CReplyReader reader;
    if (!reader.Load(reply)) {
      g_LogWriter.Write(u"Fail to load jason data : [%s] ", plat::BufferView(reply, kReplySize));
      return PLV_ENABLE_FAIL;
    }
    const std::u16string auth = reader.Get(u"authRequired");
    // Checked before "success", so that a refused login can be told from a printer that declined
    // to switch.
    if (!auth.empty()) return plat::EqualsNoCase(auth, u"TRUE") ? PLV_AUTH_REQUIRED : PLV_ENABLE_FAIL;
    const std::u16string success = reader.Get(u"success");
    if (success.empty()) {
      g_LogWriter.Write(u"Fail to enable PLV printer :[%s]", host);
      return PLV_ENABLE_FAIL;
    }
    g_LogWriter.Write(u"Result set to enable PLV printer [%s : %s] !!! ", host, success);
    // "true" in any case gives 210; "false" or another text gives 211, the same as a missing
    // member above.
    return plat::EqualsNoCase(success, u"TRUE") ? PLV_ENABLE_SUCCESS : PLV_ENABLE_FAIL;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CPLVPrinter::EnablePLV !!");
    return 1;
  }
}

// Starts the installed application with a PUT and no body. No reply text is taken, so a refused
// login cannot be told apart and comes back as PLV_ENABLE_FAIL.
int CPLVPrinter::EnablePLV_EV(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword) {
  try {
    if (Empty(pszAddress) || Empty(pszID) || Empty(pszPassword)) {
      g_LogWriter.Write(u"INVALID PARAMETER in CPLVPrinter::EnablePLV_EV !!!!!!!");
      return PLV_ENABLE_FAIL;
    }
    const std::u16string host = HostOf(pszAddress);
    g_LogWriter.Write(u"Start to EnablePLV_EV : (http://%s%s) !!", host, kStartApplication);
    return Request(host, kStartApplication, nullptr, pszID, pszPassword, 30, kPut, nullptr, FALSE) ? PLV_ENABLE_SUCCESS
                                                                                                   : PLV_ENABLE_FAIL;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CPLVPrinter::EnablePLV_EV !!");
    return 1;
  }
}

int CPLVPrinter::InstallPLVApp(const WCHAR* pszAddress, const WCHAR* pszID, const WCHAR* pszPassword,
                               const WCHAR* pszPackageFile) {
  try {
    // The package path is tested before anything is sent, so a missing file costs no connection.
    if (Empty(pszAddress) || Empty(pszID) || Empty(pszPassword) || Empty(pszPackageFile) ||
        GetFileAttributesW(pszPackageFile) == INVALID_FILE_ATTRIBUTES) {
      g_LogWriter.Write(u"INVALID PARAMETER in CPLVPrinter::InstallPLVApp !!!!!!!");
      return ERROR_INVALID_DATA;
    }
    const std::u16string host = HostOf(pszAddress);
    g_LogWriter.Write(u"Start to InstallPLVApp : (http://%s%s) !!", host, kInstallApplication);
    CHttpDownloader http;
    // The upload gets 120 seconds, the longest limit of the requests here.
    bool sent = http.RequestServerWithFileAndAuth(host.c_str(), kInstallApplication, pszPackageFile, pszID,
                                                  pszPassword, 120, FALSE, FALSE, nullptr, 0, 0, TRUE);
    // Success is 0 here, not one of the PLV_ codes that the other functions return.
    return sent ? 0 : ERROR_INVALID_DATA;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CPLVPrinter::InstallPLVApp !!");
    return 1;
  }
}
