/*
 * Runs a consent page and records its outcome. Two of the checkboxes decide what the wizard is
 * told about moving on, a third is optional, and a fourth sets all three and mirrors them.
 * SetStaticControls has to come before Start, because it finds the checkbox windows and the
 * product key that the other methods use. When the user goes forward, End stores the marketing
 * choice, sets the agreement flags and has them turned into registry commands for the wizard's
 * window. The functions that do this take the page as an argument and so are not tied to this
 * class.
 */
#include "pages/WelcomeDlg.h"

#include <memory>
#include <string>

#include "cloud/PLVRequest.h"
#include "engine/host/plugins/Interface.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "pages/PageSupport.h"
#include "platform/base/text.h"
#include "platform/sys/lang.h"
#include "platform/sys/sys.h"

namespace {

constexpr int kCheckEula = 1132;
constexpr int kCheckPrivacy = 1138;
constexpr int kCheckMarketing = 1153;
constexpr int kCheckAll = 1188;
constexpr int kBtnEula = 1136;
constexpr int kBtnWeb = 1137;
constexpr int kVersion = 1161;

// A script that exists but is not loaded counts as absent, so callers need a single null test.
CXMLScript* DataScript() {
  CXMLScript* data = g_ScriptManager.GetScript(SCRIPT_DATA);
  return data && data->IsLoaded() ? data : nullptr;
}

// The template with the argument in place of its first "%s"; every other
// character, percent-escapes included, stays as written.
std::u16string FillFirstSlot(const std::u16string& templ, const std::u16string& argument) {
  // With the argument "82", "a%20b?c=%s" becomes "a%20b?c=82"; a printf-style formatter would try
  // to read the "%20" as a slot.
  const std::size_t at = templ.find(u"%s");
  if (at == std::u16string::npos) return templ;
  return templ.substr(0, at) + argument + templ.substr(at + 2);
}

}  // namespace

// Asks for the size first, then reads the whole version block. VerQueryValueW returns a pointer
// into that block, so the fixed part is copied out before the block is freed. On failure *pVersion
// stays untouched.
bool GetFileVersionNumbers(const WCHAR* pszFile, VS_FIXEDFILEINFO* pVersion) {
  if (!pszFile || !*pszFile || !pVersion) return false;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(pszFile, &handle);
  if (size == 0) return false;
  auto block = std::make_unique<BYTE[]>(size);
  if (!GetFileVersionInfoW(pszFile, handle, size, block.get())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.get(), u"\\", &fixed, &length) || !fixed || length < sizeof(VS_FIXEDFILEINFO))
    return false;
  *pVersion = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
  return true;
}

CWelcomeDlg::CWelcomeDlg(HWND hParent)
    : CKW3Dlg(194, hParent),
      m_chkEula(0),
      m_chkPrivacy(0),
      m_chkMarketing(0),
      m_chkAll(0),
      m_pProductKey(nullptr) {}

DWORD CWelcomeDlg::SetStaticControls() {
  try {
    m_pProductKey = &g_ScriptManager.GetProductKey();
    pages::BindButton(*this, m_btnEula, kBtnEula, u"BUTTON_EULA");
    pages::BindButton(*this, m_btnWeb, kBtnWeb, u"BUTTON_WEB");
    if (const HWND label = GetDlgItem(kVersion)) plat::ui::SetWindowName(label, u"VERSION");
    m_UIManager.SetStaticControl(&m_stcVersion, kVersion, u"VERSION");
    struct Box {
      // Points at the member rather than holding its value, so the loop can store the window it
      // finds.
      HWND* pWnd;
      int id;
      const WCHAR* name;
    };
    for (const Box& b : {Box{&m_chkAll, kCheckAll, u"CHECK_BUTTON_ALL"}, Box{&m_chkEula, kCheckEula, u"CHECK_BUTTON_EULA"},
                         Box{&m_chkPrivacy, kCheckPrivacy, u"CHECK_BUTTON_PRIVACY"},
                         Box{&m_chkMarketing, kCheckMarketing, u"CHECK_BUTTON_MARKETING"}}) {
      *b.pWnd = GetDlgItem(b.id);
      if (*b.pWnd) plat::ui::SetWindowName(*b.pWnd, b.name);
      m_UIManager.SetStaticControl(*b.pWnd, b.name);
    }
    // The layout draws these three labels itself.
    for (HWND h : {m_chkEula, m_chkPrivacy, m_chkMarketing})
      if (h) ::SetWindowText(h, u"");
    // No consent is preset; each tick has to come from the user.
    for (HWND h : {m_chkAll, m_chkEula, m_chkPrivacy, m_chkMarketing}) pages::SetChecked(h, false);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWelcomeDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

// Sends 0 when both the EULA and the privacy box are ticked, otherwise 1. The marketing box has no
// say here, which is why its own click handler does not call this.
void CWelcomeDlg::UpdateNextButton() {
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  if (!wizard) return;
  const bool agreed = pages::IsChecked(m_chkEula) && pages::IsChecked(m_chkPrivacy);
  ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVIGATION, agreed ? 0 : 1);
}

DWORD CWelcomeDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    // Sent before the version is read, so the early returns below cannot leave the wizard without
    // the current state.
    UpdateNextButton();

    WCHAR szProgram[1024] = {};
    if (GetModuleFileNameW(0, szProgram, 1024) == 0) {
      g_LogWriter.WriteError(GetLastError(), u"[kokok]fail getmoule path");
      // An unreadable version does not count as a failed start: the page opens without it.
      return 0;
    }
    VS_FIXEDFILEINFO version{};
    if (!GetFileVersionNumbers(szProgram, &version)) {
      g_LogWriter.WriteError(GetLastError(), u"Fail to read the version of [%s]", szProgram);
      return 0;
    }
    const int a = HIWORD(version.dwFileVersionMS), b = LOWORD(version.dwFileVersionMS);
    const int c = HIWORD(version.dwFileVersionLS), d = LOWORD(version.dwFileVersionLS);
    const std::u16string numbers = plat::Format(u"%d.%d.%d.%d", a, b, c, d);
    if (m_pProductKey) m_pProductKey->SetStringValue(REG_KXINST_SETUP, u"Version", numbers.c_str());
    if (m_stcVersion.GetSafeHwnd()) {
      // The label's layout text is the format; the formatter fills only its slots.
      WCHAR szFormat[256] = {};
      m_stcVersion.GetText(szFormat);
      const std::u16string label = plat::Format(szFormat, a, b, c, d);
      m_stcVersion.SetText(label.c_str());
      // The label paints its own text; the window's text lets tools read it.
      ::SetWindowText(m_stcVersion.GetSafeHwnd(), label.c_str());
      m_stcVersion.Invalidate();
      m_stcVersion.UpdateWindow();
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWelcomeDlg::Start !!");
    return 1;
  }
  return 0;
}

void CWelcomeDlg::OnBnClickedCheck() {
  UpdateNextButton();
  // Recomputed from the boxes on each click, so ticking the last of the three also ticks the "all"
  // box, and clearing one of them clears it.
  const bool all = pages::IsChecked(m_chkEula) && pages::IsChecked(m_chkPrivacy) && pages::IsChecked(m_chkMarketing);
  pages::SetChecked(m_chkAll, all);
}

void CWelcomeDlg::OnBnClickedCheckMarketing() {
  const bool all = pages::IsChecked(m_chkEula) && pages::IsChecked(m_chkPrivacy) && pages::IsChecked(m_chkMarketing);
  pages::SetChecked(m_chkAll, all);
}

void CWelcomeDlg::OnBnClickedCheckAll() {
  const bool all = pages::IsChecked(m_chkAll);
  for (HWND h : {m_chkEula, m_chkPrivacy, m_chkMarketing}) pages::SetChecked(h, all);
  // Has to follow the loop, as it reads the boxes just set.
  UpdateNextButton();
}

void CWelcomeDlg::OpenCountryLink(const WCHAR* pszUrlPath, bool bLogPath) {
  CXMLScript* data = DataScript();
  if (!data) return;
  WCHAR szCountry[LOCALE_NAME_MAX_LENGTH] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, szCountry, LOCALE_NAME_MAX_LENGTH);
  const std::u16string xpath = plat::Format(u"%s/%s/*[@name=\"%s\"]", u"CLOUD_DATA", u"LOCATION_INFO", szCountry);
  if (bLogPath) g_LogWriter.Write(u"szXPath : [%s]", xpath.c_str());
  WCHAR szCode[256] = {};
  XMLNODE location;
  // An unlisted country is no reason to stop: the code becomes empty and the slot in the address
  // is simply removed.
  if (data->GetPathedNode(xpath.c_str(), &location) != 0 || !location ||
      data->GetAttributeValue(location, u"code", szCode, 256) != 0)
    szCode[0] = 0;
  WCHAR szTemplate[1024] = {};
  if (data->GetSingleNodeValue(pszUrlPath, szTemplate, 1024) != 0 || !szTemplate[0]) return;
  const std::u16string address = FillFirstSlot(szTemplate, szCode);
  pages::RunShared(u"open_url", address.c_str(), 0);
}

void CWelcomeDlg::OnBnClickedBtnEula() {
  try {
    OpenCountryLink(u"CLOUD_DATA/AGREEMENT_URL", true);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CWelcomeDlg::OnBnClickedBtnEula()!!!!");
  }
}

void CWelcomeDlg::OnBnClickedBtnWeb() {
  try {
    OpenCountryLink(u"CLOUD_DATA/PRIVACY_URL", false);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CWelcomeDlg::OnBnClickedBtnWeb()!!!!");
  }
}

// Going back records nothing. The base End runs in both directions, even after an exception, which
// only changes the result to 1.
DWORD CWelcomeDlg::End(BOOL bForward) {
  DWORD result = 0;
  if (bForward) {
    try {
      if (CPLVRequest* request = glGetPLVRequest()) request->m_bMarketingAgree = pages::IsChecked(m_chkMarketing) ? 1 : 0;
      // Must precede WriteWebResult, which reads these flags to choose between the TRUE and FALSE
      // items.
      if (CAppInterface* app = glGetInterface()) app->VodaAgree = app->WebtsAgree = app->SmartUpdateAgree = 1;
      WriteWebResult();
    } catch (...) {
      g_LogWriter.Write(u"GPF !!! CWelcomeDlg::End !!");
      result = 1;
    }
  }
  CKW3Dlg::End(bForward);
  return result;
}

// For each agreement the flag selects the element's TRUE or FALSE branch, whose items go to the
// wizard. Without an application object all three count as accepted. The result of each
// WriteAgreementItems call is ignored, so a branch missing from the script does not hold up the
// others.
DWORD WriteAgreementResults(CKW3Dlg& page, CKWRegistry* pProductKey, const WCHAR* pszCaller) {
  CAppInterface* app = glGetInterface();
  CXMLScript* data = DataScript();
  struct Agreement {
    const WCHAR* element;
    LONG flag;
  };
  const Agreement agreements[] = {{u"VODA_AGREE", app ? app->VodaAgree : 1},
                                  {u"WEBTS_AGREE", app ? app->WebtsAgree : 1},
                                  {u"SMARTUPDATE_AGREE", app ? app->SmartUpdateAgree : 1}};
  std::u16string params;
  for (const Agreement& a : agreements) {
    std::u16string path;
    if (a.flag) {
      path = plat::Format(u"%s/%s", a.element, u"TRUE");
      // Room for 10 characters and the terminator. Only accepted agreements add a parameter: "A"
      // and "B" build "/A /B ", trailing space included.
      WCHAR szParam[11] = {};
      const std::u16string paramPath = plat::Format(u"%s/%s", a.element, u"INST_PARAM");
      if (data && data->GetSingleNodeValue(paramPath.c_str(), szParam, 11) == 0 && szParam[0]) {
        params += plat::Format(u"/%s ", szParam);
        if (params.size() > 255) params.resize(255);
      }
    } else {
      path = plat::Format(u"%s/%s", a.element, u"FALSE");
    }
    WriteAgreementItems(page, path.c_str(), pszCaller);
  }
  if (pProductKey) {
    // Index 2 is SMARTUPDATE_AGREE, so the order of the table above matters.
    pProductKey->SetDwordValue(REG_KXINST_SETUP, u"AllowSmartUpdate", agreements[2].flag ? 1 : 0);
    pProductKey->SetStringValue(REG_KXINST_SETUP, u"VodaInstParam", params.c_str());
  }
  return 0;
}

// The names of the child elements under pszPath are the data: each non-empty one becomes the first
// parameter of an "add_reg" command. An empty path gives ERROR_INVALID_PARAMETER; no loaded script
// or no children gives ERROR_INVALID_DATA.
DWORD WriteAgreementItems(CKW3Dlg& page, const WCHAR* pszPath, const WCHAR* pszCaller) {
  if (!pszPath || !*pszPath) return ERROR_INVALID_PARAMETER;
  CXMLScript* data = DataScript();
  XML_NAME_LIST names;
  if (!data || data->GetChileElementsName(pszPath, &names) != 0 || names.empty()) return ERROR_INVALID_DATA;
  const HWND wizard = page.m_UIManager.m_pWizard ? page.m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  for (const std::u16string& name : names) {
    if (name.empty()) continue;
    // Lives on the stack, which works because SendMessage returns only after the wizard has
    // handled it; a posted message would outlive the record.
    __COMMAND_INFO record;
    InitCommandInfo(&record);
    plat::CopyTruncate(record.cmd, 256, u"add_reg");
    plat::CopyTruncate(record.param0, 1024, name);
    if (wizard) ::SendMessage(wizard, WM_USER_COMMAND, reinterpret_cast<WPARAM>(&page), reinterpret_cast<LPARAM>(&record));
  }
  g_LogWriter.Write(u"Write agreement (%s) in %s!!!", pszPath, pszCaller);
  return 0;
}

DWORD CWelcomeDlg::WriteWebResult() {
  try {
    return WriteAgreementResults(*this, m_pProductKey, u"CWelcomeDlg::WriteInternetOptionResult");
  } catch (...) {
    g_LogWriter.Write(u"GPF in CWelcomeDlg::WriteWebResult!!!");
    return ERROR_INVALID_DATA;
  }
}

DWORD CWelcomeDlg::WriteInternetOptionResult(const WCHAR* pszPath) {
  return WriteAgreementItems(*this, pszPath, u"CWelcomeDlg::WriteInternetOptionResult");
}

// The EULA and privacy boxes share a handler because both affect navigation. Anything not handled
// here goes to the base class.
BOOL CWelcomeDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED) {
    switch (LOWORD(wp)) {
      case kCheckEula:
      case kCheckPrivacy: OnBnClickedCheck(); return TRUE;
      case kCheckAll: OnBnClickedCheckAll(); return TRUE;
      case kCheckMarketing: OnBnClickedCheckMarketing(); return TRUE;
      case kBtnEula: OnBnClickedBtnEula(); return TRUE;
      case kBtnWeb: OnBnClickedBtnWeb(); return TRUE;
      default: break;
    }
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
