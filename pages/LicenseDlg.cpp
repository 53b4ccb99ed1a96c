/*
 * Shows a licence text in a rich edit view and records the state of a consent box when the user
 * moves forward. SetStaticControls finds the controls, prepares the view for links and then
 * streams the file in, so the handle and the path must be set before ChangeLicenseFile runs. Start
 * and OnSetFocus put the focus in the text. Link notifications pass from OnNotify to OpenUrl, and
 * the option button runs a modal dialog whose confirmed choices are written through the same
 * product key object that WriteVODAResult reads.
 */
#include "pages/LicenseDlg.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "pages/InternetOptionDlg.h"
#include "pages/PageSupport.h"
#include "pages/WelcomeDlg.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/profile.h"
#include "platform/shell/shell.h"
#include "platform/sys/sys.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/geometry.h"

namespace {

constexpr int kLicenseView = 1078;
constexpr int kButtonOption = 1141;
constexpr int kCheckAgree = 1173;
constexpr const WCHAR* kBrowser = u"IEXPLORE.EXE";

// What the stream callback reads: the file and the first bytes it gave.
struct LicenseStream {
  HANDLE hFile = 0;
  // Gathered while the file streams, so its format can be judged afterwards without a second read.
  std::string head;
};

// The rich edit control calls this repeatedly. Returning 0 with a count of 0 at the end of the
// file stops the stream; a non-zero return aborts it and turns up in the dwError of the
// EDITSTREAM.
DWORD ReadLicense(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* read) {
  auto* stream = reinterpret_cast<LicenseStream*>(cookie);
  DWORD got = 0;
  if (!ReadFile(stream->hFile, buffer, static_cast<DWORD>(size), &got, nullptr)) return GetLastError();
  // While fewer than 16 bytes are held, a read adds at most 16 more. Reads of 10 and then 4096
  // bytes leave 26, enough for the check in LooksLikeRtf.
  if (stream->head.size() < 16) stream->head.append(reinterpret_cast<const char*>(buffer), std::min<DWORD>(got, 16));
  *read = static_cast<LONG>(got);
  return 0;
}

// Whether the bytes open a rich-text document ("{\rtf", after blanks).
bool LooksLikeRtf(const std::string& head) {
  // Five characters are compared, so "{\rtf1" after a line break passes whatever follows the "f".
  // Bytes that are empty or all blank find no start and give false.
  const std::size_t at = head.find_first_not_of(" \t\r\n");
  return at != std::string::npos && head.compare(at, 5, "{\\rtf") == 0;
}

bool FileExists(const WCHAR* pszPath) {
  // A directory of that name has attributes too, so it is ruled out explicitly.
  const DWORD attributes = GetFileAttributesW(pszPath);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The template with the language token replaced, then its other variables expanded.
std::u16string LicensePath(const WCHAR* pszTemplate, const std::u16string& token, const std::u16string& language) {
  std::u16string path = pszTemplate;
  // The search resumes behind the inserted text, so a language value that contained the token
  // could not loop forever. With "DE", a template holding the token twice gets "DE" in both
  // places.
  for (std::size_t at = path.find(token); at != std::u16string::npos; at = path.find(token, at + language.size()))
    path.replace(at, token.size(), language);
  WCHAR szExpanded[1024] = {};
  // The language token is already gone here, so the caller's choice decides it and the English
  // retry works. If the expansion fails, the path keeps its other variables as they are.
  if (g_ScriptManager.ChangeString(path.c_str(), szExpanded, 1024) != 0) return path;
  return szExpanded;
}

}  // namespace

CLicenseDlg::CLicenseDlg(HWND hParent)
    : CKW3Dlg(170, hParent), m_hLicenseView(0), m_chkAgree(0), m_pProductKey(nullptr), m_szLicenseFile{}, m_bLicenseView(0) {}

DWORD CLicenseDlg::SetStaticControls() {
  try {
    // The page keeps the address of an object that the script manager returns by reference and
    // does not free it.
    m_pProductKey = &g_ScriptManager.GetProductKey();
    // A failed lookup leaves an empty path, which ChangeLicenseFile turns down, so the page opens
    // without a licence text.
    if (m_UIManager.GetDlgData(u"STRINGS/LICENSE_FILE", m_szLicenseFile, 1024) != 0) {
      m_szLicenseFile[0] = 0;
      g_LogWriter.Write(u"Get License File Path fail!!!");
    }
    m_hLicenseView = GetDlgItem(kLicenseView);
    if (m_hLicenseView) plat::ui::SetWindowName(m_hLicenseView, u"LICENSE_VIEW");
    // This asks more than the handle does: the view must exist and also be bound. The focus
    // handling depends on it, while loading the text needs the handle alone.
    m_bLicenseView = m_hLicenseView && m_UIManager.SetStaticControl(m_hLicenseView, u"LICENSE_VIEW") == 0 ? 1 : 0;
    pages::BindButton(*this, m_btnOption, kButtonOption, u"BUTTON_OPTION");
    m_chkAgree = GetDlgItem(kCheckAgree);
    if (m_chkAgree) plat::ui::SetWindowName(m_chkAgree, u"CHECK_AGREE");
    m_UIManager.SetStaticControl(m_chkAgree, u"CHECK_AGREE");
    // The box starts checked, so going forward without touching it records '1'.
    pages::SetChecked(m_chkAgree, true);
    if (m_hLicenseView) {
      // EM_SETEVENTMASK replaces the whole mask, so the current one is read and extended. Without
      // ENM_LINK the control would send no EN_LINK and OnNotify would have no clicks to pass on.
      // Address detection is switched on before the text is loaded.
      const LRESULT mask = ::SendMessage(m_hLicenseView, EM_GETEVENTMASK, 0, 0);
      ::SendMessage(m_hLicenseView, EM_SETEVENTMASK, 0, mask | ENM_LINK);
      ::SendMessage(m_hLicenseView, EM_AUTOURLDETECT, TRUE, 0);
    }
    ChangeLicenseFile(m_szLicenseFile);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CLicenseDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

bool CLicenseDlg::ChangeLicenseFile(const WCHAR* pszTemplate) {
  try {
    if (!pszTemplate || !*pszTemplate || !m_hLicenseView) return false;
    const std::u16string token = plat::Format(u"$%s$", u"LANG_ABBR");
    std::u16string path = LicensePath(pszTemplate, token, g_ScriptManager.m_GlobalData.GetData(u"LANG_ABBR"));
    // For "FR" the French path is tried first, then the same template with "EN". If that is
    // missing too, its path is kept, and the failed open below logs the error.
    if (!FileExists(path.c_str())) {
      g_LogWriter.Write(u"Get License File path fail!! [%s]", path.c_str());
      path = LicensePath(pszTemplate, token, u"EN");
      if (!FileExists(path.c_str())) g_LogWriter.Write(u"Get License File path fail!! [%s]", path.c_str());
    }
    g_LogWriter.Write(u"License File to Load : (%s)", path.c_str());
    LicenseStream stream;
    stream.hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, 0);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not 0. The view is emptied in that
    // case, so a text loaded earlier does not pass for the requested one.
    if (stream.hFile == INVALID_HANDLE_VALUE) {
      g_LogWriter.WriteError(GetLastError(), u"Fail to open the license file : [%s]", path.c_str());
      ::SetWindowText(m_hLicenseView, u"");
      return false;
    }
    EDITSTREAM es{};
    // The callback gets the address of a local. That holds because SendMessage returns after the
    // streaming is over, while the local still exists.
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&stream);
    es.pfnCallback = ReadLicense;
    ::SendMessage(m_hLicenseView, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
    // Closing comes before the error check, so a failed read releases the file as well.
    CloseHandle(stream.hFile);
    if (es.dwError != 0) {
      g_LogWriter.WriteError(es.dwError, u"Fail to read the license file : [%s]", path.c_str());
      return false;
    }
    // This affects the log alone: the function returns true for either format, and an empty file
    // is not mentioned.
    if (!stream.head.empty() && !LooksLikeRtf(stream.head))
      g_LogWriter.Write(u"The license file is not RTF, shown as plain text : [%s]", path.c_str());
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CLicenseDlg::ChangeLicenseFile !!");
    return false;
  }
}

DWORD CLicenseDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    if (m_hLicenseView) plat::ui::ModifyStyleEx(m_hLicenseView, WS_EX_LAYOUTRTL, 0);
    // An empty selection at position 0 puts the caret at the top of the text before the focus
    // moves there.
    if (m_bLicenseView) {
      ::SendMessage(m_hLicenseView, EM_SETSEL, 0, 0);
      ::SetFocus(m_hLicenseView);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSetIpDlg::Start !!");
    return 1;
  }
  return 0;
}

DWORD CLicenseDlg::End(BOOL bForward) {
  // Going back leaves the ini file untouched. A failed write is logged and does not hold the user,
  // as the base End runs in both cases.
  if (bForward) {
    try {
      WriteVODAResult(pages::IsChecked(m_chkAgree) ? u'1' : u'0');
    } catch (...) {
      g_LogWriter.Write(u"GPF !!! CLicenseDlg::End !!");
    }
  }
  CKW3Dlg::End(bForward);
  return 0;
}

DWORD CLicenseDlg::WriteVODAResult(WCHAR cValue) {
  try {
    std::u16string folder = plat::sys::CommonAppDataDir();
    bool made = !folder.empty();
    // CreateDirectoryW makes one level at a time, so the path grows by a part per round. A
    // directory that already exists counts as made, and the first real failure ends the loop.
    for (const WCHAR* part : {u"Korvane", u"Printer"}) {
      if (!made) break;
      folder += u"\\";
      folder += part;
      if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        g_LogWriter.Write(u"Fail to create directory : [%s]", folder.c_str());
        made = false;
      }
    }
    if (!made) {
      g_LogWriter.Write(u"Fail to get application data directory !!!!");
      return ERROR_INVALID_DATA;
    }
    g_LogWriter.Write(u"The application data directory : [%s]", folder.c_str());
    WCHAR szOemId[256] = {};
    // Without an ID the file is plain "AM.ini"; an ID of "X1" would give "X1AM.ini".
    if (!m_pProductKey || m_pProductKey->GetStringValue(REG_KXINST_PROGRAM, u"OEM_ID", szOemId, 256) != 0)
      szOemId[0] = 0;
    const std::u16string file = plat::Format(u"%s\\%s%s", folder.c_str(), szOemId, u"AM.ini");
    g_LogWriter.Write(u"VODA Configuration file : [%s]", file.c_str());
    // Anything but '1' is written as '0', so an unexpected character cannot count as consent.
    const WCHAR value[2] = {cValue == u'1' ? u'1' : u'0', 0};
    // The call needs the full path, since a bare file name would go to the Windows directory. It
    // creates a missing file and leaves other keys in place.
    if (!WritePrivateProfileStringW(u"Common", u"VODAEnabled", value, file.c_str())) {
      g_LogWriter.WriteError(GetLastError(), u"Fail to write VODAEnabled in [%s]", file.c_str());
      return ERROR_INVALID_DATA;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CLicenseDlg::WriteVODAResult!!!");
    return ERROR_INVALID_DATA;
  }
  return 0;
}

void CLicenseDlg::OnEnLinkLicenseView(const NMHDR* pHeader) {
  const auto* link = reinterpret_cast<const ENLINK*>(pHeader);
  // The range runs from cpMin up to but not including cpMax, so equal or reversed ends hold no
  // text and would spoil the buffer size below.
  if (!link || !m_hLicenseView || link->chrg.cpMax <= link->chrg.cpMin) return;
  CHARRANGE range = link->chrg;
  ::SendMessage(m_hLicenseView, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  // One more element holds the terminator that EM_GETSELTEXT writes: a range from 10 to 35 has 25
  // characters and needs 26.
  std::vector<WCHAR> address(static_cast<std::size_t>(range.cpMax - range.cpMin) + 1, 0);
  ::SendMessage(m_hLicenseView, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(address.data()));
  // EN_LINK also comes for other mouse messages over a link, so the address is opened on the
  // release of the left button alone.
  if (link->msg == WM_LBUTTONUP && !OpenUrl(address.data()))
    g_LogWriter.Write(u"fail to open URL : [%s]", address.data());
}

bool CLicenseDlg::OpenUrl(const WCHAR* pszUrl) {
  try {
    if (!pszUrl || !*pszUrl) {
      g_LogWriter.Write(u"Fail !!! Invalid Parameter in CTarnLicenseDlg::OpenUrl !!!");
      return false;
    }
    // ShellExecuteW reports success with a value above 32; values up to 32 are errors and lead to
    // the second attempt.
    if (ShellExecuteW(0, u"open", kBrowser, pszUrl, nullptr, SW_SHOWNORMAL) > 32) return true;
    g_LogWriter.Write(u"Fail!! Open IEXPLORE in CTarnLicenseDlg::OpenUrl !!!");
    if (ShellExecuteW(0, u"open", pszUrl, nullptr, nullptr, SW_SHOWNORMAL) > 32) return true;
    g_LogWriter.Write(u"Fail!! Open (%s) in CTarnLicenseDlg::OpenUrl !!!", pszUrl);
    return false;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CTarnLicenseDlg::OpenUrl !!!");
    return false;
  }
}

void CLicenseDlg::OnBnClickedButtonOption() {
  CInternetOptionDlg dialog(GetSafeHwnd());
  if (dialog.Init(::GetParent(GetSafeHwnd()), m_UIManager.m_pWizard, u"INTERNET_OPTION", m_UIManager.m_hResModule,
                  nullptr) != 0) {
    g_LogWriter.Write(u"Fail to prepare the [%s] dialog", u"INTERNET_OPTION");
    return;
  }
  dialog.m_bModal = 1;
  // The welcome page recorded the agreements before this page: confirmed
  // choices are recorded again, so an opt-out here is not lost.
  if (dialog.DoModal() == 1)
    WriteAgreementResults(*this, m_pProductKey, u"CLicenseDlg::OnBnClickedButtonOption");
}

BOOL CLicenseDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kButtonOption) {
    OnBnClickedButtonOption();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

BOOL CLicenseDlg::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lp);
  // Both the sender and the code must match; other notifications go to the base. The result of 0
  // lets the control carry on with its own handling of the mouse message.
  if (header && header->idFrom == kLicenseView && header->code == EN_LINK) {
    OnEnLinkLicenseView(header);
    *result = 0;
    return TRUE;
  }
  return CKW3Dlg::OnNotify(wp, lp, result);
}

void CLicenseDlg::OnSetFocus(HWND old_focus) {
  // A hidden or disabled view cannot usefully take the focus, so the base decides in those cases.
  if (m_bActive && m_bLicenseView && ::IsWindowVisible(m_hLicenseView) && ::IsWindowEnabled(m_hLicenseView)) {
    ::SetFocus(m_hLicenseView);
    return;
  }
  CKW3Dlg::OnSetFocus(old_focus);
}
