/*
 * Drives a web sign-in inside a modal dialog and hands its result to the cloud request object.
 * Opening the dialog attaches the browser, builds the start address and navigates; from then on
 * the browser's events carry the control flow. When an address contains the closing page, the
 * dialog is told to end and the tokens are read from that address. m_strURL therefore holds the
 * start address first and the closing address later, and m_nResult with m_szErrorText is what the
 * caller reads after DoModal.
 */
#include "pages/KAccountDlg.h"

#include "cloud/KAccount.h"
#include "cloud/PLVRequest.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/settings/ProgramSettings.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"

namespace {

constexpr const char16_t* kClosingPage = u"/hybridCommonClosed.do";

// An address template from the data gets its argument in place of its first
// "%s" only: every other "%" is a percent-escape of the address.
std::u16string FillFirstSlot(const std::u16string& pattern, const std::u16string& value) {
  // With "US", "a?c=%s&r=%2F" becomes "a?c=US&r=%2F": the two characters of the slot are skipped
  // and "%2F" survives, which a printf-style call would take for a format. A pattern without a
  // slot comes back unchanged.
  const std::size_t at = pattern.find(u"%s");
  if (at == std::u16string::npos) return pattern;
  return pattern.substr(0, at) + value + pattern.substr(at + 2);
}

// The account service's sign-in page as it stands, for data without ACCOUNT_URL.
std::u16string BuiltInStartURL() {
  return GetProgramSetting(u"Account", u"SignInHost") + u"/account/check.do?serviceID=" +
         GetProgramSetting(u"Account", u"ServiceId") +
         u"&actionID=StartAP&countryCode=US&languageCode=en&accessToken=Y&serviceChannel=PC_APP";
}

}  // namespace

void RegisterKAccountTemplate() {
  // The template below names the control's window class, so the class is registered along with it,
  // before a dialog is built from the template.
  plat::browser::RegisterControl();
  plat::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  t.cx = 535;
  t.cy = 302;
  t.caption = u"Korvane Account";
  plat::ui::DialogItem browser;
  browser.class_name = plat::browser::kControlClass;
  browser.id = IDC_EXPLORER;
  browser.style = WS_VISIBLE | WS_TABSTOP;
  browser.cx = t.cx;
  browser.cy = t.cy;
  t.items.push_back(browser);
  plat::ui::RegisterDialogTemplate(IDD_KACCOUNT, t);
}

CKAccountDlg::CKAccountDlg(HWND hParent)
    : CKW3Dlg(IDD_KACCOUNT, hParent), m_nStaySignedIn(0), m_szErrorText{}, m_bCompleted(0) {}

BOOL CKAccountDlg::OnInitDialog() {
  // The base gives the modal pop-up its caption and system menu with the close box.
  CKW3Dlg::OnInitDialog();
  // Attaching comes first, because the sizing and the navigation below work on the attached
  // control and its events are delivered to this object.
  if (!m_Browser.Attach(GetDlgItem(IDC_EXPLORER), this)) g_LogWriter.Write(u"The browser control is missing");
  FitBrowser();
  GetURL();
  m_Browser.Navigate(m_strURL.c_str(), 0, u"", std::string(), u"");
  m_Browser.put_Silent(true);
  return TRUE;
}

LRESULT CKAccountDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  // A WM_SIZE that comes before the browser is attached does nothing, since FitBrowser finds no
  // window. On WM_DESTROY the child windows still exist, so the browser is detached while its
  // control is alive.
  if (msg == WM_SIZE) FitBrowser();
  else if (msg == WM_DESTROY) m_Browser.Detach();
  return CKW3Dlg::WindowProc(msg, wp, lp);
}

void CKAccountDlg::FitBrowser() {
  const HWND browser = m_Browser.GetSafeHwnd();
  if (!browser) return;
  RECT client{};
  ::GetClientRect(GetSafeHwnd(), &client);
  ::MoveWindow(browser, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

bool CKAccountDlg::GetURL() {
  try {
    // 0 is the result when the user closes the window before the closing page is reached.
    m_nResult = 0;
    WCHAR szRaw[4096] = {};
    // The attribute is asked for once the data is loaded, and one that is found but empty counts
    // as missing, so both cases use the built-in address.
    const bool present = g_ScriptManager.m_Data.IsLoaded() &&
                         g_ScriptManager.m_Data.GetAttributeValue(u"CLOUD_DATA/ACCOUNT_URL", u"url", szRaw, 4096) == 0 &&
                         szRaw[0];
    if (!present) {
      // m_strURL is empty in a new object, so appending yields the plain address; text put there
      // beforehand would stay in front of it.
      m_strURL += BuiltInStartURL();
      return true;
    }
    WCHAR szExpanded[4096] = {};
    // When the expansion fails, the raw text takes its place, so navigation is still tried with
    // the variables unexpanded.
    if (g_ScriptManager.ChangeString(szRaw, szExpanded, 4096) != 0) plat::CopyTruncate(szExpanded, 4096, szRaw);
    const CPLVRequest* request = glGetPLVRequest();
    // Without a request object the country is empty and the slot simply vanishes from the address.
    const std::u16string abbr = request ? std::u16string(plat::BufferView(request->m_szCountryAbbr, 256)) : u"";
    const std::u16string url = FillFirstSlot(szExpanded, abbr);
    g_LogWriter.Write(u"Korvane account web page : (%s)", url);
    m_strURL += url;
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKAccountDlg::GetURL...");
    return false;
  }
}

// The control raises every navigation with its cancel flag clear and never
// opens a window of its own, so the page has nothing to open again here.
void CKAccountDlg::OnBeforeNavigate2(const WCHAR* pszURL, DWORD, const WCHAR*, const std::string&, const WCHAR*,
                                     bool&) {
  g_LogWriter.Write(u"BeforeNavigate2 : URL = <%s>", pszURL);
}

void CKAccountDlg::OnNavigateComplete2(const WCHAR* pszURL) {
  g_LogWriter.Write(u"NavigateComplete2 : URL = <%s>", pszURL);
  const std::u16string url = pszURL ? pszURL : u"";
  const std::size_t at = url.find(kClosingPage);
  // A match at position 0 has no host in front of it and is not taken for the closing page.
  if (at == std::u16string::npos || at == 0) return;
  if (m_bCompleted) return;
  m_bCompleted = 1;
  // OnKASignInEnd parses m_strURL, so the closing address has to replace the start address before
  // that call.
  m_strURL = url;
  g_LogWriter.Write(u"[CKAccountDlg]*** Completed....");
  // The modal run ends once this handler has returned, with the result set below.
  EndDialog(1);
  OnKASignInEnd();
}

void CKAccountDlg::OnNavigateError(const WCHAR* pszURL, DWORD dwError) {
  g_LogWriter.Write(u"NavigateError : URL = <%s> (%u)", pszURL, dwError);
}

bool CKAccountDlg::OnKASignInEnd() {
  CKAccount account;
  std::u16string strRefreshToken;
  // The access token, user ID and stay-signed-in flag go to members, while the refresh token lands
  // in a local and is dropped on return.
  if (!account.SignIn_KorvaneAccount(m_strURL, m_strAccessToken, m_strUserID, strRefreshToken, &m_nStaySignedIn)) {
    g_LogWriter.Write(u"Failed to get access token in OnKASignInEnd");
    // The user hears why the window closed: the page's text, else the common one.
    if (m_UIManager.GetDialogString(u"MSG_SIGNIN_FAIL", m_szErrorText, 1024) != 0 || !m_szErrorText[0])
      if (m_UIManager.GetDialogString(u"ERROR_COMMON", m_szErrorText, 1024) != 0) m_szErrorText[0] = 0;
    // If neither text was found the result stays 0, and the guide page treats the attempt like a
    // closed window.
    if (m_szErrorText[0]) m_nResult = 2;
    return false;
  }
  // A sign-in that succeeds without a token is not bound: the result stays 0 and no text is set.
  if (m_strAccessToken.empty()) {
    g_LogWriter.Write(u"Try to Sign in Again in OnKASignInEnd");
    return false;
  }
  g_LogWriter.Write(u"Success to Sign in in OnKASignInEnd");
  CPLVRequest* request = glGetPLVRequest();
  // A missing request object yields an error code instead of a binding. The success branch
  // dereferences request without a check and relies on that code not being 0.
  const DWORD code = request ? request->BindingKA(m_strUserID.c_str(), m_strAccessToken.c_str(), m_strServiceAccessToken)
                             : ERROR_PLV_FAIL_BIND_KA;
  if (code == 0) {
    request->SetAccessToken(m_strServiceAccessToken.c_str());
    plat::CopyTruncate(request->m_szKAccount, 255, m_strUserID);
    m_nResult = 1;
    return true;
  }
  if (request) {
    WCHAR szMessage[1024] = {};
    request->GetErrorMessage(szMessage, code);
    if (szMessage[0]) plat::CopyTruncate(m_szErrorText, 1024, szMessage);
  }
  // The result is 2 even if no message was found, which is why the guide page tests the text
  // before showing it. Returning true means that a binding was attempted; m_nResult tells whether
  // it held.
  m_nResult = 2;
  return true;
}

DWORD CKAccountDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKAccountDlg::End !!");
    return 1;
  }
  return 0;
}

CKW3Dlg* RefuseWebBrowserPage(HWND) {
  g_LogWriter.Write(u"ACCOUNT_WEB_BROWSER is not a wizard page: refused");
  return nullptr;
}
