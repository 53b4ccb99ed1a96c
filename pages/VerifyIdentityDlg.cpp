/*
 * Takes a phone number and country, has the cloud service send a PIN to that number, and checks
 * the typed PIN when the user presses Next. Start fills the country box and may preload a known
 * user; after that UpdateControls derives the state of Request and Next from the flags and the
 * last accepted number. A request runs on a worker thread that reports back by posted messages,
 * each carrying the serial number of its request, and messages with an older serial are dropped.
 * End waits for the worker, checks the PIN on the window's own thread and sets the result number
 * the page leaves with.
 */
#include "pages/VerifyIdentityDlg.h"

#include <algorithm>

#include "cloud/PLVRequest.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "foundation/xml/KWXML.h"
#include "pages/PageSupport.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/gfx/gdi.h"
#include "platform/sys/lang.h"
#include "platform/sys/sys.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

// These ids must match the items of the dialog template, since the plain controls are reached
// through GetDlgItem and not through members.
constexpr int kEditPhone = 1163;
constexpr int kComboCountry = 1147;
constexpr int kEditPin = 1164;
constexpr int kStaticEnterPin = 1196;
constexpr int kStaticPinNumber = 1197;
constexpr int kStaticNotReceive = 1198;
constexpr int kBtnRequest = 1141;
constexpr int kStaticTimeout = 1165;
constexpr int kImageTimeout = 1189;
constexpr int kPinLabels[] = {kStaticEnterPin, kStaticPinNumber, kStaticNotReceive};

// The busy cursor for the rest of a scope, on every way out.
struct BusyCursor {
  BusyCursor() { plat::ui::BeginWaitCursor(); }
  ~BusyCursor() { plat::ui::EndWaitCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// The typed PIN does not stay in memory after its check.
template <std::size_t N>
void Wipe(WCHAR (&buffer)[N]) {
  // Volatile stores cannot be optimised away, which ordinary stores to a buffer that is not read
  // again could be.
  volatile WCHAR* p = buffer;
  for (std::size_t i = 0; i < N; ++i) p[i] = 0;
}

// A directory with this name counts as no file.
bool FileExists(const WCHAR* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A Data.xml attribute with its "$" tokens expanded; empty when missing.
std::u16string ExpandedAttribute(const WCHAR* path, const WCHAR* attribute) {
  WCHAR value[1024] = {};
  if (g_ScriptManager.m_Data.GetAttributeValue(path, attribute, value, 1024) != 0) return {};
  return g_ScriptManager.ExpandText(value, 1024);
}

// Strips spaces and tabs at both ends and keeps those inside; a blank text gives an empty one.
// With two leading blanks, "555 1" and one trailing blank, first is 2 and last is 6, so 6 - 2 + 1
// = 5 characters remain.
std::u16string Trimmed(const std::u16string& text) {
  const auto first = text.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  const auto last = text.find_last_not_of(u" \t");
  return text.substr(first, last - first + 1);
}

// The user's country: the geographic location's ISO code, before XP the
// default locale's ISO country name (7 characters).
std::u16string UserCountryCode() {
  OSVERSIONINFOW version{};
  // GetVersionExW fails unless the size is filled in beforehand.
  version.dwOSVersionInfoSize = sizeof version;
  WCHAR code[8] = {};
  // XP is version 5.1, so 5.0 takes the locale branch below. A failed version query counts as XP
  // or later.
  const bool xpOrLater = !GetVersionExW(&version) || version.dwMajorVersion > 5 ||
                         (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
  if (xpOrLater) {
    const GEOID geo = GetUserGeoID(GEOCLASS_NATION);
    if (GetGeoInfoW(geo, GEO_ISO2, code, 8, 0) == 0) code[0] = 0;
  } else if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, code, 7) == 0) {
    code[0] = 0;
  }
  return code;
}

}  // namespace

// The -1 in m_nLastCountry is no row of the box; together with the empty m_szLastPhone it tells
// UpdateControls that no number has been accepted yet.
CVerifyIdentityDlg::CVerifyIdentityDlg(HWND hParent)
    : CKW3Dlg(209, hParent),
      m_szTimeOut{},
      m_szCommonWait{},
      m_szConnection{},
      m_szVerifyFail{},
      m_szPinMismatch{},
      m_szMaxPrinters{},
      m_szNotAvailable{},
      m_szRegisterOnlyComplete{},
      m_szPhoneRegister{},
      m_szEnterPhone{},
      m_szSelectCountry{},
      m_RequestJob{},
      m_CheckJob{},
      m_bRegisterOnly(0),
      m_bKnownUser(0),
      m_bPINRequested(0),
      m_bUnchanged(0),
      m_bSentBefore(0),
      m_bRequesting(0),
      m_szLastPhone{},
      m_nLastCountry(-1),
      m_nMinutes(0),
      m_nSeconds(0),
      m_bTimerOn(0),
      m_nSerial(0) {}

// Destroying a std::thread that is still joinable ends the process, so the worker is waited for
// here.
CVerifyIdentityDlg::~CVerifyIdentityDlg() { JoinWorker(); }

// May be called at any time from the window's thread: without a worker, or after an earlier join,
// it does nothing.
void CVerifyIdentityDlg::JoinWorker() {
  if (m_Worker.joinable()) m_Worker.join();
}

std::u16string CVerifyIdentityDlg::Text(int id) const {
  const HWND h = GetDlgItem(id);
  if (!h) return {};
  const int length = GetWindowTextLength(h);
  // One character more than the text, for the terminator that GetWindowTextW writes; the resize
  // below drops it again. A text of 5 characters gets a buffer of 6 and ends at 5. The max calls
  // keep a negative count from becoming a huge size.
  std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
  const int copied = GetWindowTextW(h, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

void CVerifyIdentityDlg::Warn(const WCHAR* pszText) {
  m_UIManager.ShowMessage(pszText, MB_ICONWARNING, GetSafeHwnd());
}

// The wizard takes 0 to enable Next and 1 to disable it, the reverse of the parameter. Without a
// wizard window the call does nothing.
void CVerifyIdentityDlg::AskNext(bool enabled) {
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  if (wizard) ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVIGATION, enabled ? 0 : 1);
}

DWORD CVerifyIdentityDlg::SetStaticControls() {
  try {
    struct Plain {
      int id;
      const WCHAR* name;
    };
    for (const Plain& p : {Plain{kEditPhone, u"EDIT_PHONE_NUMBER"}, Plain{kComboCountry, u"COMBO_COUNTRY_CODE"},
                           Plain{kEditPin, u"EDIT_PIN_NUMBER"}, Plain{kStaticEnterPin, u"STATIC_ENTER_PIN"},
                           Plain{kStaticPinNumber, u"STATIC_PIN_NUMBER"},
                           Plain{kStaticNotReceive, u"STATIC_NOT_RECIEVE"}}) {
      const HWND h = GetDlgItem(p.id);
      plat::ui::SetWindowName(h, p.name);
      m_UIManager.SetStaticControl(h, p.name);
    }
    // The job keeps 44 characters, so the box takes no more than it sends.
    ::SendMessage(GetDlgItem(kEditPhone), EM_LIMITTEXT, kPhoneLimit, 0);
    ::SendMessage(GetDlgItem(kEditPin), EM_LIMITTEXT, kPinLimit, 0);

    pages::BindButton(*this, m_btnRequest, kBtnRequest, u"BTN_REQEUST");
    WCHAR szRequest[1024] = {};
    // The button's caption is replaced only by a string that exists and is not empty. It goes into
    // the button's own text record as well as the window text.
    if (m_UIManager.GetDialogString(u"BTN_STRING_REQUEST", szRequest, 1024) == 0 && szRequest[0]) {
      plat::CopyTruncate(m_btnRequest.m_StringInfo.szText, 4096, szRequest);
      m_btnRequest.SetWindowText(szRequest);
      m_btnRequest.Invalidate();
    }
    m_UIManager.SetStaticControl(&m_stcTimeout, kStaticTimeout, u"STATIC_TIMEOUT");
    plat::ui::SetWindowName(m_stcTimeout.GetSafeHwnd(), u"STATIC_TIMEOUT");
    m_UIManager.SetStaticControl(&m_imgTimeout, kImageTimeout, u"IMAGE_TIMEOUT");
    plat::ui::SetWindowName(m_imgTimeout.GetSafeHwnd(), u"IMAGE_TIMEOUT");

    struct Str {
      const WCHAR* id;
      WCHAR* buffer;
      DWORD size;
    };
    for (const Str& s : {Str{u"WARNING_TIME_OUT", m_szTimeOut, 4096}, Str{u"MSG_COMMON_WAIT", m_szCommonWait, 1024},
                         Str{u"WARNING_CONNECTION", m_szConnection, 1024},
                         Str{u"WARNING_VERIFY_GERNERAL_FAIL", m_szVerifyFail, 1024},
                         Str{u"WARNING_PIN_MISMATCH", m_szPinMismatch, 4096},
                         Str{u"WARNING_MAX_PRINTERS", m_szMaxPrinters, 4096},
                         Str{u"WARNING_COMMON_PLV_NOT_AVAILALE", m_szNotAvailable, 1024},
                         Str{u"MSG_REGISTERONLY_COMPLETE", m_szRegisterOnlyComplete, 4096},
                         Str{u"MSG_PHONE_REGISTER", m_szPhoneRegister, 4096},
                         Str{u"WARNING_ENTER_PHONE", m_szEnterPhone, 1024},
                         Str{u"WARNING_SELECT_COUNTRY", m_szSelectCountry, 1024}}) {
      // A missing or empty string is replaced by its own id, so the message boxes that use these
      // buffers still have something to show.
      if (m_UIManager.GetDialogString(s.id, s.buffer, s.size) != 0 || !s.buffer[0])
        plat::CopyTruncate(s.buffer, s.size, s.id);
    }
    // The plain controls take the page's text font (the countdown label's), so
    // they match the labels beside them at every DPI.
    if (const HFONT font = m_stcTimeout.m_FontInfo.hFont)
      for (int id : {kEditPhone, kComboCountry, kEditPin, kStaticEnterPin, kStaticPinNumber, kStaticNotReceive})
        ::SendMessage(GetDlgItem(id), WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    m_stcTimeout.ShowWindow(SW_HIDE);
    m_imgTimeout.ShowWindow(SW_HIDE);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CVerifyIdentityDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

// Shows or hides the PIN labels, the PIN box and the countdown as one group. It does not enable
// the PIN box; UpdateControls does that from m_bPINRequested.
void CVerifyIdentityDlg::ShowPinControls(bool show) {
  for (int id : kPinLabels) ::ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE);
  ::ShowWindow(GetDlgItem(kEditPin), show ? SW_SHOW : SW_HIDE);
  m_stcTimeout.ShowWindow(show ? SW_SHOW : SW_HIDE);
  m_imgTimeout.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

DWORD CVerifyIdentityDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    m_stcTimeout.ShowWindow(SW_HIDE);
    m_imgTimeout.ShowWindow(SW_HIDE);
    ::EnableWindow(GetDlgItem(kEditPin), FALSE);
    m_bRegisterOnly = pszText && plat::EqualsNoCase(pszText, u"REGISTERONLY") ? 1 : 0;
    // Coming back keeps the country list, the typed number and the selection; only the button
    // states are worked out again.
    if (m_bBackward) {
      UpdateControls();
      return 0;
    }
    AskNext(false);
    LoadCountryList();
    InitCombo();
    // Must follow InitCombo, because the stored user's country is looked up among the rows of the
    // box. A register-only run starts without the stored user.
    if (IsSupportVersion() && !m_bRegisterOnly) LoadUserInfoFromAgent();
    UpdateControls();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CVerifyIdentityDlg::Start !!");
    return 1;
  }
  return 0;
}

// Reads the countries from the file named by "path", or from the one named by "default" when the
// first does not exist. On failure the list stays empty, the box gets no rows, and a click on
// Request ends in the select-country warning.
void CVerifyIdentityDlg::LoadCountryList() {
  try {
    m_Countries.clear();
    std::u16string path = ExpandedAttribute(u"COUNTRY_CODE", u"path");
    if (path.empty() || !FileExists(path.c_str())) path = ExpandedAttribute(u"COUNTRY_CODE", u"default");
    if (path.empty() || !FileExists(path.c_str())) {
      g_LogWriter.Write(u"[CVerifyIdentityDlg] the country list [%s] does not exist", path);
      return;
    }
    CKWXML list;
    if (list.LoadFile(path.c_str(), true) != 0) {
      g_LogWriter.Write(u"[CVerifyIdentityDlg] the country list [%s] does not load", path);
      return;
    }
    // The name of the root's first child is taken as the name of the repeated element, so the file
    // may call its entries anything.
    XMLNODE root, first;
    WCHAR szElement[256] = {};
    if (list.GetRootNode(&root) != 0 || list.GetFirstChild(root, &first) != 0 ||
        list.GetNodeName(first, szElement, 256) != 0)
      return;
    // Entries are addressed by index from 0, and the first one without a name or a number ends the
    // list, even if more follow. A missing code is accepted; such an entry just cannot match the
    // user's country.
    for (int i = 0;; ++i) {
      COUNTRY_CODE_ITEM item{};
      WCHAR szName[256] = {}, szNumber[256] = {}, szCode[256] = {};
      if (list.GetSingleNodeValue(plat::Format(u"%s[%d]/%s", szElement, i, u"name").c_str(), szName, 256) != 0 ||
          !szName[0])
        break;
      if (list.GetSingleNodeValue(plat::Format(u"%s[%d]/%s", szElement, i, u"number").c_str(), szNumber, 256) != 0 ||
          !szNumber[0])
        break;
      if (list.GetSingleNodeValue(plat::Format(u"%s[%d]/%s", szElement, i, u"code").c_str(), szCode, 256) != 0)
        szCode[0] = 0;
      plat::CopyTruncate(item.szName, 1023, szName);
      // The names cross over here: the file's number goes into szCode and its code into szISOCode.
      // An entry with name Germany, number 49 and code DE is displayed as "Germany (+49)".
      plat::CopyTruncate(item.szCode, 4, szNumber);
      plat::CopyTruncate(item.szISOCode, 255, szCode);
      plat::CopyTruncate(item.szDisplay, 1024, plat::Format(u"%s (+%s)", item.szName, item.szCode));
      m_Countries.push_back(item);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CVerifyIdentityDlg::InitCombo()!!!");
  }
}

void CVerifyIdentityDlg::InitCombo() {
  try {
    const HWND box = GetDlgItem(kComboCountry);
    ::SendMessage(box, CB_RESETCONTENT, 0, 0);
    const HDC dc = GetDC(box);
    // The texts are measured in the box's own font; a fresh device context has the system font
    // selected, which would give other widths.
    const HGDIOBJ oldFont = SelectObject(dc, static_cast<HGDIOBJ>(::SendMessage(box, WM_GETFONT, 0, 0)));
    int widest = 0;
    for (std::size_t i = 0; i < m_Countries.size(); ++i) {
      // The row returned can differ from i if the box sorts its rows. The index into m_Countries
      // is therefore stored as item data, and later lookups go through it.
      const LRESULT at = ::SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_Countries[i].szDisplay));
      if (at == CB_ERR) continue;
      ::SendMessage(box, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
      SIZE size{};
      if (GetTextExtentPoint32W(dc, m_Countries[i].szDisplay, static_cast<int>(plat::WcsLen(m_Countries[i].szDisplay)),
                                &size))
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The old font goes back in before the device context is released, so the box's font is not
    // left selected in it.
    SelectObject(dc, oldFont);
    ReleaseDC(box, dc);

    const std::u16string country = UserCountryCode();
    // The first row is the choice when no entry matches the user's country.
    int chosen = 0;
    const int count = static_cast<int>(::SendMessage(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      const auto entry = static_cast<std::size_t>(::SendMessage(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      // The range check also covers a failed CB_GETITEMDATA, whose -1 becomes a huge index after
      // the cast.
      if (entry < m_Countries.size() && !country.empty() &&
          plat::EqualsNoCase(m_Countries[entry].szISOCode, country.c_str())) {
        chosen = i;
        break;
      }
    }
    if (count > 0) ::SendMessage(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    // Room for the widest text, one average character, both edges and the scroll bar. With 200, 7,
    // 2 and 17 pixels that is 200 + 7 + 4 + 17 = 228. It applies to the dropped list, not to the
    // closed box.
    const int width = widest + metrics.tmAveCharWidth + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
    ::SendMessage(box, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CVerifyIdentityDlg::InitCombo()!!!");
  }
}

// Compares the installed version of the component named in the script data with the version
// required there. Missing data, a missing registry value or an exception all answer false, and
// Start then does not load the stored user.
bool CVerifyIdentityDlg::IsSupportVersion() {
  try {
    WCHAR szComponent[256] = {}, szRequired[256] = {};
    CXMLScript& data = g_ScriptManager.m_Data;
    if (data.GetAttributeValue(u"PLV_AGENT_DATA/CHECK_SUPPORT_VERSION", u"component", szComponent, 256) != 0 ||
        data.GetAttributeValue(u"PLV_AGENT_DATA/CHECK_SUPPORT_VERSION", u"version", szRequired, 256) != 0)
      return false;
    const std::u16string element = plat::Format(u"COMPONENTS/%s/INSTALLED_VER", szComponent);
    WCHAR szRoot[64] = {}, szWow[64] = {};
    if (data.GetAttributeValue(element.c_str(), u"rootkey", szRoot, 64) != 0) szRoot[0] = 0;
    // Any root key other than HKCU, a missing one included, means HKEY_LOCAL_MACHINE.
    const HKEY root = plat::EqualsNoCase(szRoot, u"HKCU") ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::u16string key = ExpandedAttribute(element.c_str(), u"key");
    const std::u16string value = ExpandedAttribute(element.c_str(), u"value");
    if (key.empty() || value.empty()) return false;
    // True unless the attribute is present and reads FALSE, so a missing attribute gives true.
    const bool view = data.GetAttributeValue(element.c_str(), u"wow_rd", szWow, 64) != 0 ||
                      !plat::EqualsNoCase(szWow, u"FALSE");
    WCHAR szInstalled[1024] = {};
    // The value is asked for as REG_EXPAND_SZ first and then as REG_SZ, so either registry type is
    // accepted.
    if (CKWRegistry::GetValue(root, key.c_str(), value.c_str(), szInstalled, sizeof szInstalled, REG_EXPAND_SZ,
                              view) != 0 &&
        CKWRegistry::GetValue(root, key.c_str(), value.c_str(), szInstalled, sizeof szInstalled, REG_SZ, view) != 0)
      return false;
    if (!szInstalled[0]) return false;
    const DWORD compared = CUtl::CompareVersions(szInstalled, szRequired);
    return compared == 0 || compared == 1;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CVerifyIdentityDlg::IsSupportVersion()!!");
    return false;
  }
}

// Fills in the number and country of a user the request object already knows and takes them as
// accepted, so Next works without a new PIN. When nothing can be loaded, the page stays as
// InitCombo left it.
void CVerifyIdentityDlg::LoadUserInfoFromAgent() {
  try {
    CPLVRequest* request = glGetPLVRequest();
    if (!request) return;
    WCHAR szPhone[45] = {}, szCode[4] = {}, szAbbr[4] = {};
    if (request->LoadUserInfo(szPhone, szCode, szAbbr, false) != 0) return;
    BusyCursor busy;
    const HWND box = GetDlgItem(kComboCountry);
    const int count = static_cast<int>(::SendMessage(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      const auto entry = static_cast<std::size_t>(::SendMessage(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      // Both codes must match because countries can share a calling code: +1 alone would not tell
      // the United States from Canada.
      if (entry < m_Countries.size() && std::u16string_view(m_Countries[entry].szCode) == std::u16string_view(szCode) &&
          plat::EqualsNoCase(m_Countries[entry].szISOCode, szAbbr)) {
        ::SendMessage(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        break;
      }
    }
    ::SetWindowText(GetDlgItem(kEditPhone), szPhone);
    m_bKnownUser = 1;
    m_bUnchanged = 1;
    m_bPINRequested = 0;
    plat::CopyTruncate(m_szLastPhone, 1024, szPhone);
    // Read back from the box, so it records the row actually selected, even when the loop found no
    // match.
    m_nLastCountry = static_cast<int>(::SendMessage(box, CB_GETCURSEL, 0, 0));
    UpdateControls();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CVerifyIdentityDlg::LoadUserInfoFromAgent()!!!");
  }
}

// Request is offered for a number that differs from the last accepted one, Next for an accepted
// number or once a PIN has been typed. Every handler that changes a flag or a field ends here, so
// the rules for both buttons stay in one place.
void CVerifyIdentityDlg::UpdateControls() {
  const std::u16string phone = Text(kEditPhone);
  const int selection = static_cast<int>(::SendMessage(GetDlgItem(kComboCountry), CB_GETCURSEL, 0, 0));
  bool request = false;
  if (phone.empty()) {
    request = false;
  } else if (!m_szLastPhone[0] && m_nLastCountry == -1) {
    request = true;
  } else {
    if (phone == m_szLastPhone) {
      request = false;
      m_bUnchanged = 1;
    } else {
      request = true;
      m_bUnchanged = 0;
    }
    // Runs after the phone test and can overrule it. With the same phone but row 4 instead of an
    // accepted row 3, the test above sets m_bUnchanged to 1 and this one sets it back to 0 and
    // allows a request.
    if (selection != m_nLastCountry) {
      request = true;
      m_bUnchanged = 0;
    }
  }
  // A request on its way holds Request and Next until it reports.
  m_btnRequest.EnableWindow(request && !m_bRequesting ? TRUE : FALSE);
  ::EnableWindow(GetDlgItem(kEditPin), m_bPINRequested ? TRUE : FALSE);
  const bool next = !m_bRequesting && (m_bUnchanged || (m_bPINRequested && !Text(kEditPin).empty()));
  AskNext(next);
}

void CVerifyIdentityDlg::OnPhoneOrCountryChange() {
  // A different number or country counts as a first request again, so the next job goes out with
  // bSMS 0.
  m_bSentBefore = 0;
  UpdateControls();
}

void CVerifyIdentityDlg::OnPinChange() { UpdateControls(); }

// Returns null when no row is selected or its index is out of range. The pointer leads into
// m_Countries and is valid only until LoadCountryList fills that list again.
const COUNTRY_CODE_ITEM* CVerifyIdentityDlg::SelectedEntry() const {
  const HWND box = GetDlgItem(kComboCountry);
  const LRESULT selection = ::SendMessage(box, CB_GETCURSEL, 0, 0);
  if (selection == CB_ERR) return nullptr;
  const auto entry = static_cast<std::size_t>(::SendMessage(box, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0));
  return entry < m_Countries.size() ? &m_Countries[entry] : nullptr;
}

void CVerifyIdentityDlg::StartCountdown() {
  if (m_bTimerOn) KillTimer(GetSafeHwnd(), kCountdownTimer);
  // The first tick comes after one second and shows 29 : 59, the last shows 0 : 00. That makes 29
  // * 60 + 59 + 1 = 1800 ticks, or 30 minutes.
  m_nMinutes = 29;
  m_nSeconds = 59;
  // The time of an earlier request is not shown for the new one.
  m_stcTimeout.SetText(u"");
  m_stcTimeout.SetWindowText(u"");
  m_bTimerOn = SetTimer(GetSafeHwnd(), kCountdownTimer, 1000, nullptr) != 0 ? 1 : 0;
}

void CVerifyIdentityDlg::StopCountdown() {
  if (m_bTimerOn) {
    KillTimer(GetSafeHwnd(), kCountdownTimer);
    m_bTimerOn = 0;
  }
  // Hidden even when no timer runs, since SetTimer may have failed while the label was still
  // shown.
  m_stcTimeout.ShowWindow(SW_HIDE);
  m_imgTimeout.ShowWindow(SW_HIDE);
}

void CVerifyIdentityDlg::OnBnClickedBtnRequest() {
  // One request at a time: a second click is ignored until the first one's message has been
  // handled.
  if (m_bRequesting) return;
  const std::u16string phone = Trimmed(Text(kEditPhone));
  const COUNTRY_CODE_ITEM* entry = SelectedEntry();
  // Refused before anything starts, so no countdown runs for a PIN never asked for.
  if (!entry || !entry->szCode[0]) {
    Warn(m_szSelectCountry);
    UpdateControls();
    return;
  }
  if (phone.empty()) {
    Warn(m_szEnterPhone);
    UpdateControls();
    return;
  }
  StartCountdown();
  // The thread gets its own copy of everything it needs, so it reads no controls and no members of
  // the page.
  PIN_REQUEST_JOB job{};
  plat::CopyTruncate(job.szPhoneNumber, 45, phone);
  plat::CopyTruncate(job.szCountryAbbr, 255, entry->szISOCode);
  plat::CopyTruncate(job.szCountryCode, 4, entry->szCode);
  job.hOwner = GetSafeHwnd();
  // 1 when a PIN has already been sent for this same number and country.
  job.bSMS = m_bSentBefore;
  // A new serial makes messages of earlier requests stale; both handlers compare it with lParam.
  job.nSerial = ++m_nSerial;
  m_RequestJob = job;
  g_LogWriter.Write(u"selected item CountryAbbr : [%s], CountryCode : [%s] ", job.szCountryAbbr, job.szCountryCode);
  // A finished thread stays joinable until it is joined, and assigning a new one over it would end
  // the process.
  JoinWorker();
  m_bRequesting = 1;
  m_btnRequest.EnableWindow(FALSE);
  AskNext(false);
  // The std::thread constructor throws when the system cannot start a thread.
  try {
    m_Worker = std::thread([job] { ProcGetPINNumber(job); });
  } catch (...) {
    // No thread: nothing was asked, so no countdown runs.
    g_LogWriter.Write(u"GPF in  CVerifyIdentityDlg::ProcGetPINNumber");
    m_bRequesting = 0;
    StopCountdown();
    Warn(m_szNotAvailable);
    UpdateControls();
  }
}

// Runs on the worker thread and reports each outcome with one message: WM_USER_PIN_SENT on
// success, else WM_USER_ERROR with the code in wParam.
DWORD CVerifyIdentityDlg::ProcGetPINNumber(PIN_REQUEST_JOB job) {
  DWORD result = 0;
  const auto post = [&job](UINT msg, WPARAM wp) {
    // Posted, not sent: the window's thread may be waiting in JoinWorker, and a sent message would
    // leave the two waiting for each other.
    if (IsWindow(job.hOwner)) ::PostMessage(job.hOwner, msg, wp, job.nSerial);
  };
  try {
    if (!job.szCountryCode[0] || !job.szPhoneNumber[0]) {
      post(WM_USER_ERROR, ERROR_INVALID_PARAMETER);
      return result = ERROR_INVALID_PARAMETER;
    }
    CPLVRequest* request = glGetPLVRequest();
    if (!request) {
      post(WM_USER_ERROR, ERROR_PLV_NOT_AVAILABLE);
      return result = ERROR_PLV_NOT_AVAILABLE;
    }
    // Hands over the number and country before a PIN is requested; if this fails, no PIN is asked
    // for.
    result = request->Init(job.szPhoneNumber, job.szCountryCode, job.szCountryAbbr, nullptr);
    if (result != 0) {
      post(WM_USER_ERROR, result);
      return result;
    }
    bool installed = false;
    request->IsMobileAppInstalled(installed);
    // The repeat flag matters only when the mobile app is installed: a first request passes (true,
    // false), a repeated one (true, true). Without the app it is (false, false) each time.
    result = installed ? request->RequestPIN(true, job.bSMS != 0) : request->RequestPIN(false, false);
    if (result != 0) {
      post(WM_USER_ERROR, result);
      return result;
    }
    post(WM_USER_PIN_SENT, 0);
    return result = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CVerifyIdentityDlg::ProcGetPINNumber");
    post(WM_USER_ERROR, ERROR_PLV_NOT_AVAILABLE);
    return result;
  }
}

LRESULT CVerifyIdentityDlg::OnUserPINSent(WPARAM, LPARAM lParam) {
  // The answer belongs to a request that was replaced or to a visit that was left.
  if (lParam != m_nSerial) return 0;
  // The message is the last thing the worker does, so this wait is short.
  JoinWorker();
  m_bRequesting = 0;
  m_bPINRequested = 1;
  m_bSentBefore = 1;
  // A newly sent PIN replaces the stored user, so End no longer takes its branch for existing
  // data.
  m_bKnownUser = 0;
  m_bUnchanged = 0;
  ShowPinControls(true);
  UpdateControls();
  return 0;
}

// Handles errors from two sources: the request thread and the PIN check made in End. m_bRequesting
// tells them apart, and only the first has a worker to join.
LRESULT CVerifyIdentityDlg::OnUserError(WPARAM wParam, LPARAM lParam) {
  try {
    if (lParam != m_nSerial) return 0;
    if (m_bRequesting) {
      JoinWorker();
      m_bRequesting = 0;
    }
    const DWORD code = static_cast<DWORD>(wParam);
    const WCHAR* text = m_szNotAvailable;
    bool keepCountdown = false;
    switch (code) {
      case ERROR_COMMON_NETWORK:
        text = m_szConnection;
        break;
      case ERROR_PLV_NOT_AVAILABLE:
      case ERROR_PLV_VERIFY_REJECTED:
        text = m_szVerifyFail;
        break;
      case 62000:
        text = m_szPinMismatch;
        // After a wrong PIN the one already sent can still be typed again, so its time keeps
        // running. The other errors stop and hide the countdown.
        keepCountdown = true;
        break;
      case 63000:
        text = m_szTimeOut;
        break;
      default:
        break;
    }
    if (!keepCountdown) StopCountdown();
    Warn(text);
    // With m_bRequesting cleared, this can enable Request and Next again.
    UpdateControls();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CVerifyIdentityDlg::OnUserError !!!");
  }
  return 0;
}

void CVerifyIdentityDlg::OnTimer(UINT_PTR id) {
  if (id != kCountdownTimer) {
    CKW3Dlg::OnTimer(id);
    return;
  }
  // Shown before counting down, so the label gives the time from before this tick. The seconds are
  // padded to two digits: 5 minutes and 9 seconds read "5 : 09".
  const std::u16string shown = plat::Format(u"%d : %02d", m_nMinutes, m_nSeconds);
  m_stcTimeout.SetText(shown.c_str());
  // The window text too, so what the label shows can be read from outside.
  m_stcTimeout.SetWindowText(shown.c_str());
  // Below zero a minute is borrowed: 29 : 00 is followed by 28 : 59. With no minute left the time
  // is up.
  if (--m_nSeconds < 0) {
    if (m_nMinutes > 0) {
      --m_nMinutes;
      m_nSeconds = 59;
    } else {
      // Stopped before the box opens, because a modal box keeps dispatching timer messages and
      // further ticks would arrive behind it.
      StopCountdown();
      Warn(m_szTimeOut);
    }
  }
}

// Called by End on the window's own thread, so the page waits for the answer.
DWORD CVerifyIdentityDlg::VerifyPINNumber(PIN_CHECK_JOB& job) {
  DWORD result = 0;
  try {
    CPLVRequest* request = glGetPLVRequest();
    result = request ? request->VerifyPIN(job.szPIN) : ERROR_PLV_NOT_AVAILABLE;
    // Posted so that End can return and keep the page first; the warning box then opens from
    // OnUserError.
    if (result != 0 && IsWindow(job.hOwner)) ::PostMessage(job.hOwner, WM_USER_ERROR, result, job.nSerial);
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CVerifyIdentityDlg::ProcGetPINNumber");
    return result;
  }
}

// Leaves the page. 13 keeps it open, 1 follows an exception, and going forward m_nResult is set
// before the base class ends the page.
DWORD CVerifyIdentityDlg::End(BOOL bForward) {
  try {
    // A request still on its way would rewrite the cloud session after the page is left.
    JoinWorker();
    if (!bForward) {
      // Hidden, the page has no countdown to show, and no time-out box may follow.
      StopCountdown();
      m_bRequesting = 0;
      // Messages the worker posted before it ended may still be queued; the new serial makes the
      // handlers drop them.
      ++m_nSerial;
      return CKW3Dlg::End(FALSE);
    }
    BusyCursor busy;
    // The worker is over by now, but its message has not been handled yet, so whether a PIN was
    // sent is still unknown here.
    if (m_bRequesting) return 13;
    if (m_bPINRequested) {
      PIN_CHECK_JOB job{};
      plat::CopyTruncate(job.szPIN, 256, Text(kEditPin));
      job.hOwner = GetSafeHwnd();
      job.nSerial = m_nSerial;
      m_CheckJob = job;
      const DWORD verified = VerifyPINNumber(job);
      // Both copies are cleared before the answer is looked at, so a refused PIN is wiped as well.
      Wipe(job.szPIN);
      Wipe(m_CheckJob.szPIN);
      if (verified != 0) return 13;
      StopCountdown();
      // The checked number and country become the accepted pair, so Next works without another PIN
      // until one of them changes.
      m_bUnchanged = 1;
      m_bPINRequested = 0;
      plat::CopyTruncate(m_szLastPhone, 1024, Text(kEditPhone));
      m_nLastCountry = static_cast<int>(::SendMessage(GetDlgItem(kComboCountry), CB_GETCURSEL, 0, 0));
      UpdateControls();
    }
    CPLVRequest* request = glGetPLVRequest();
    // The stored user goes on with the existing data and result 400; the printer limit is not
    // looked at.
    if (m_bKnownUser) {
      if (request) request->m_bUseExistData = 1;
      m_nResult = 400;
    } else if (request && request->IsMaxPrinterRegistered()) {
      CGlobalData& data = g_ScriptManager.m_GlobalData;
      if (m_bRegisterOnly) {
        data.ShowMessage(m_szRegisterOnlyComplete, MB_ICONINFORMATION, GetSafeHwnd());
        m_nResult = 300;
      } else if (data.ShowMessage(m_szMaxPrinters, MB_YESNO | MB_ICONINFORMATION, GetSafeHwnd()) == IDYES) {
        m_nResult = 300;
      } else {
        return 13;
      }
    } else if (m_bRegisterOnly) {
      // No gives result 500; Yes leaves m_nResult as it was.
      if (g_ScriptManager.m_GlobalData.ShowMessage(m_szPhoneRegister, MB_YESNO | MB_ICONINFORMATION,
                                                   GetSafeHwnd()) == IDNO)
        m_nResult = 500;
    }
    CKW3Dlg::End(TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CVerifyIdentityDlg::End !!");
    return 1;
  }
}

// The worker's two messages are taken here, and everything else goes to the base class.
LRESULT CVerifyIdentityDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_PIN_SENT) return OnUserPINSent(wp, lp);
  if (msg == WM_USER_ERROR) return OnUserError(wp, lp);
  return CKW3Dlg::WindowProc(msg, wp, lp);
}

BOOL CVerifyIdentityDlg::OnCommand(WPARAM wp, LPARAM lp) {
  const int id = LOWORD(wp);
  const WORD code = HIWORD(wp);
  if (id == kBtnRequest && code == BN_CLICKED) {
    OnBnClickedBtnRequest();
    return TRUE;
  }
  if ((id == kEditPhone && code == EN_CHANGE) || (id == kComboCountry && code == CBN_SELCHANGE)) {
    OnPhoneOrCountryChange();
    return TRUE;
  }
  // Closing the country list only refreshes the buttons. It does not clear m_bSentBefore, so
  // opening and closing the list without a new choice still counts as the same number.
  if ((id == kEditPin && code == EN_CHANGE) || (id == kComboCountry && code == CBN_CLOSEUP)) {
    OnPinChange();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
