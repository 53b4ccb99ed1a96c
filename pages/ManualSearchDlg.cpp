/*
 * Turns one of three kinds of input into a selected printer or a stored search range. m_nMode (0
 * address, 1 range, 2 UNC path) steers the page: a radio click sets it, SetModeControls enables
 * the matching controls, and End uses it to choose SearchPrinter or EndRange. The network button
 * bypasses the modes through m_bSearchNetwork, which End tests first. The kind of outcome is left
 * in m_nResult, separate from End's return value, where non-zero means failure.
 */
#include "pages/ManualSearchDlg.h"

#include <string>

#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "pages/PageSupport.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/net/adapters.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"

namespace {

// The three radio buttons have consecutive ids from here, in the order of the modes and of
// kRadios, so id minus 1201 is the mode. Renumbering one breaks that mapping.
constexpr int kRadioAddress = 1201;
constexpr int kEditAddress = 1204;
constexpr int kEditUNC = 1205;
constexpr int kRangeFrom = 1206;
constexpr int kRangeTo = 1207;
constexpr int kButtonNetwork = 1208;
constexpr int kButtonUNC = 1209;
constexpr const WCHAR* kRadios[] = {u"RADIO_SEARCH_IPADDRESS", u"RADIO_SEARCH_RANGE", u"RADIO_SEARCH_UNC"};
// In characters without the terminator; the address and path buffers hold one more.
constexpr DWORD kTextLimit = 260;

std::u16string Dotted(DWORD a) {
  return plat::Format(u"%d.%d.%d.%d", static_cast<int>(FIRST_IPADDRESS(a)), static_cast<int>(SECOND_IPADDRESS(a)),
                      static_cast<int>(THIRD_IPADDRESS(a)), static_cast<int>(FOURTH_IPADDRESS(a)));
}

// A message text of the layout, or its own name when the layout has none.
void ReadText(CKW3UIManager& ui, const WCHAR* pszPath, const WCHAR* pszName, WCHAR* pszOut, DWORD nSize) {
  if (ui.GetDlgData(pszPath, pszOut, nSize) != 0 || !pszOut[0]) plat::CopyTruncate(pszOut, nSize, pszName);
}

}  // namespace

CManualSearchDlg::CManualSearchDlg(HWND hParent)
    : CKW3Dlg(261, hParent),
      m_nMode(0),
      m_szAddress{},
      m_szUNCPath{},
      m_bSearchNetwork(false),
      m_bAllowShareBrowser(false),
      m_szMsgIPError{},
      m_szMsgRangeTooLarge{},
      m_szMsgRangeInputIP{},
      m_bCuttingUNC(false) {}

// The wizard takes 0 to enable Next and 1 to disable it. Without a wizard window nothing is sent.
void CManualSearchDlg::EnableNext(bool enabled) {
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  if (wizard) ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVIGATION, enabled ? 0 : 1);
}

// With no radio button checked, m_nMode keeps its value, so the constructor's 0 makes the address
// the initial choice.
void CManualSearchDlg::ReadControls() {
  for (int i = 0; i < 3; ++i)
    if (pages::IsChecked(GetDlgItem(kRadioAddress + i))) m_nMode = i;
  ::GetWindowText(GetDlgItem(kEditAddress), m_szAddress, static_cast<int>(kTextLimit + 1));
  ::GetWindowText(GetDlgItem(kEditUNC), m_szUNCPath, static_cast<int>(kTextLimit + 1));
}

// Disables every input first and then enables those of the current mode, so no control of the
// previous mode stays active. The texts are read beforehand because Next depends on them in modes
// 0 and 2.
void CManualSearchDlg::SetModeControls() {
  ReadControls();
  EnableNext(true);
  for (int id : {kEditAddress, kRangeFrom, kRangeTo, kEditUNC}) ::EnableWindow(GetDlgItem(id), FALSE);
  m_btnSearchUNC.EnableWindow(FALSE);
  for (int i = 0; i < 3; ++i) pages::SetChecked(GetDlgItem(kRadioAddress + i), i == m_nMode);
  switch (m_nMode) {
    case 0:
      ::EnableWindow(GetDlgItem(kEditAddress), TRUE);
      EnableNext(m_szAddress[0] != 0);
      break;
    // Next stays enabled as set above; the two range fields are judged only in EndRange.
    case 1:
      ::EnableWindow(GetDlgItem(kRangeFrom), TRUE);
      ::EnableWindow(GetDlgItem(kRangeTo), TRUE);
      break;
    default:
      ::EnableWindow(GetDlgItem(kEditUNC), TRUE);
      EnableNext(m_szUNCPath[0] != 0);
      if (m_bAllowShareBrowser) m_btnSearchUNC.EnableWindow(TRUE);
      break;
  }
}

DWORD CManualSearchDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    // A SearchMode key left under the product key is removed each time the page starts, before a
    // new search is set up.
    const HKEY product = g_ScriptManager.GetProductKey().m_hKey;
    if (product && CKWRegistry::IsKeyExist(u"SearchMode", product)) CKWRegistry::DeleteAllKey(u"SearchMode", product);
    SetModeControls();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CManualSearchDlg::Start !!");
    return 1;
  }
  return 0;
}

DWORD CManualSearchDlg::SetStaticControls() {
  try {
    m_bSearchNetwork = false;
    for (int i = 0; i < 3; ++i) {
      const HWND radio = GetDlgItem(kRadioAddress + i);
      plat::ui::SetWindowName(radio, kRadios[i]);
      m_UIManager.SetStaticControl(radio, kRadios[i]);
    }
    const struct {
      int id;
      const WCHAR* name;
    } plain[] = {{kEditAddress, u"EDIT_IPADDRESS"},
                 {kEditUNC, u"EDIT_UNC_PATH"},
                 {kRangeFrom, u"STATIC_IPADDRESS_FROM"},
                 {kRangeTo, u"STATIC_IPADDRESS_TO"}};
    for (const auto& p : plain) {
      plat::ui::SetWindowName(GetDlgItem(p.id), p.name);
      m_UIManager.SetStaticControl(GetDlgItem(p.id), p.name);
    }
    pages::BindButton(*this, m_btnSearchNetwork, kButtonNetwork, u"BUTTON_SEARCH_NETWORK");
    pages::BindButton(*this, m_btnSearchUNC, kButtonUNC, u"BUTTON_SEARCH_UNC");
    ::SendMessage(GetDlgItem(kEditAddress), EM_LIMITTEXT, kTextLimit, 0);
    ReadText(m_UIManager, u"STRINGS/MSG_IP_ERROR", u"MSG_IP_ERROR", m_szMsgIPError, 1024);
    ReadText(m_UIManager, u"STRINGS/MSG_RANGE_TOO_LARGE", u"MSG_RANGE_TOO_LARGE", m_szMsgRangeTooLarge, 4096);
    ReadText(m_UIManager, u"STRINGS/MSG_RANGE_INPUT_IP", u"MSG_RANGE_INPUT_IP", m_szMsgRangeInputIP, 4096);
    DWORD dwMinor = 0, dwMajor = 0;
    // The minor version is the first argument of this call. Major version 5 covers Windows 2000
    // and XP; from 6, Windows Vista, the share button stays disabled.
    CUtl::MyGetOSVersion(&dwMinor, &dwMajor);
    m_bAllowShareBrowser = dwMajor <= 5;
    SetModeControls();
    const DWORD local = plat::net::GetLocalIPv4Address();
    if (local) {
      g_LogWriter.Write(u"Local IP (0x%08x)", local);
      const DWORD net = local & 0xFFFFFF00u;
      ::SendMessage(GetDlgItem(kRangeFrom), IPM_SETADDRESS, 0, static_cast<LPARAM>(net | 1));
      ::SendMessage(GetDlgItem(kRangeTo), IPM_SETADDRESS, 0, static_cast<LPARAM>(net | 255));
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CManualSearchDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

void CManualSearchDlg::OnUNCChanged() {
  // The SetWindowText below raises EN_CHANGE again; without this flag the handler would re-enter
  // itself.
  if (m_bCuttingUNC) return;
  const HWND edit = GetDlgItem(kEditUNC);
  WCHAR szText[1024] = {};
  ::GetWindowText(edit, szText, 1024);
  // The local buffer is larger than the limit so that text beyond 260 characters can be noticed
  // and cut back in the edit as well.
  if (plat::WcsLen(szText) > kTextLimit) {
    szText[kTextLimit] = 0;
    m_bCuttingUNC = true;
    ::SetWindowText(edit, szText);
    m_bCuttingUNC = false;
    ::SetFocus(edit);
  }
  plat::CopyTruncate(m_szUNCPath, kTextLimit + 1, szText);
  EnableNext(m_szUNCPath[0] != 0);
}

BOOL CManualSearchDlg::OnCommand(WPARAM wp, LPARAM lp) {
  const int id = LOWORD(wp);
  const WORD code = HIWORD(wp);
  if (code == BN_CLICKED && id >= kRadioAddress && id < kRadioAddress + 3) {
    m_nMode = id - kRadioAddress;
    SetModeControls();
    return TRUE;
  }
  if (code == EN_CHANGE && id == kEditAddress) {
    ::GetWindowText(GetDlgItem(kEditAddress), m_szAddress, static_cast<int>(kTextLimit + 1));
    EnableNext(m_szAddress[0] != 0);
    return TRUE;
  }
  if (code == EN_CHANGE && id == kEditUNC) {
    OnUNCChanged();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kButtonNetwork) {
    // Must be set before GoNext, because End skips the look-up only when it finds the flag set.
    m_bSearchNetwork = true;
    GoNext(this, FALSE);
    return TRUE;
  }
  if (code == BN_CLICKED && id == kButtonUNC) {
    // FIXME: the layer has no folder browser for printer shares (offered only
    // on Windows 5 and older); the user types the path instead.
    g_LogWriter.Write(u"The printer share browser is not available; enter the path");
    ::SetFocus(GetDlgItem(kEditUNC));
    EnableNext(m_szUNCPath[0] != 0);
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

// The same text goes into both the path and the address field of the record, and nIOType tells the
// look-up which kind it is. On failure neither the selected printer nor m_nResult is changed here.
DWORD CManualSearchDlg::SearchPrinter(const WCHAR* pszText, int nIOType) {
  __DEVICE_INFO info;
  InitDeviceInfo(&info);
  plat::CopyTruncate(info.szDevicePath, 1024, pszText);
  plat::CopyTruncate(info.szIPAddress, 256, pszText);
  info.nIOType = nIOType;
  CDscPnt& io = glGetIO();
  if (io.GetDeviceInfo(&info) != 0) {
    m_UIManager.ShowMessage(plat::Format(m_szMsgIPError, pszText).c_str(), MB_OK | MB_ICONWARNING, 0);
    return 3;
  }
  // The index is read from the record only after the look-up has succeeded.
  io.SetSelectPrinter(info.nIndex);
  m_nResult = 1;
  return 0;
}

DWORD CManualSearchDlg::EndRange() {
  DWORD from = 0, to = 0;
  const auto fields = [](HWND h, DWORD* a) {
    return static_cast<int>(::SendMessage(h, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(a)));
  };
  // IPM_GETADDRESS returns how many of the control's four fields are filled, so anything but 4 is
  // an incomplete address.
  if (fields(GetDlgItem(kRangeFrom), &from) != 4 || fields(GetDlgItem(kRangeTo), &to) != 4) {
    m_UIManager.ShowMessage(m_szMsgRangeInputIP, MB_OK | MB_ICONWARNING, 0);
    return 13;
  }
  // Reversed ends are accepted and put in order, which also keeps the unsigned subtractions below
  // from wrapping.
  if (from > to) std::swap(from, to);
  if (to - from >= MANUAL_RANGE_MAX_ADDRESSES) {
    g_LogWriter.Write(u"The range %s - %s spans %u addresses, more than %u: refused", Dotted(from).c_str(),
                      Dotted(to).c_str(), to - from + 1, MANUAL_RANGE_MAX_ADDRESSES);
    m_UIManager.ShowMessage(m_szMsgRangeInputIP, MB_OK | MB_ICONWARNING, 0);
    return 13;
  }
  if (to - from > 255 && m_UIManager.ShowMessage(m_szMsgRangeTooLarge, MB_OKCANCEL | MB_ICONEXCLAMATION, 0) == IDCANCEL)
    return 13;
  if (FOURTH_IPADDRESS(from) == 0) ++from;
  if (FOURTH_IPADDRESS(to) == 0) ++to;
  // Nothing is stored before this point, so a refused or cancelled range leaves the earlier search
  // settings alone.
  m_nResult = 100;
  glGetIO().SetSearchState(SEARCH_STATE_IDLE);
  CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_RANGE);
  SetSearchRange(from, to);
  return 0;
}

DWORD CManualSearchDlg::End(BOOL bForward) {
  CKW3Dlg::End(bForward);
  if (!bForward) return 0;
  try {
    if (m_bSearchNetwork) {
      m_nResult = 1;
      return 0;
    }
    // The look-up runs on this thread and may block, so the wait cursor is shown until the mode's
    // work is done.
    const HCURSOR previous = ::SetCursor(::LoadCursor(0, IDC_WAIT));
    ReadControls();
    DWORD result = 0;
    if (m_nMode == 0) {
      result = SearchPrinter(m_szAddress, IO_TYPE_NETWORK);
      if (result != 0) ::SetFocus(GetDlgItem(kEditAddress));
    } else if (m_nMode == 2) {
      const WCHAR* p = m_szUNCPath;
      if (p[0] != u'\\' || p[1] != u'\\' || p[2] == u'\\' || p[2] == 0) {
        m_UIManager.ShowMessage(plat::Format(m_szMsgIPError, m_szUNCPath).c_str(), MB_OK | MB_ICONWARNING, 0);
        m_nResult = 3;
        result = 3;
      } else {
        result = SearchPrinter(m_szUNCPath, IO_TYPE_UNC);
      }
      if (result != 0) ::SetFocus(GetDlgItem(kEditUNC));
    } else {
      result = EndRange();
    }
    ::SetCursor(previous);
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CManualSearchDlg::End !!");
    return 1;
  }
}
