/*
 * Edits the SNMP community name and passes it to the discovery engine. The registry value under
 * the product key is the source: ShowCommunityName loads it into the edit, at creation and on each
 * Start. OK runs SetCommunityName, which writes the text to both the registry and the engine, and
 * then EndWith closes the page. Cancel only closes it.
 */
#include "pages/SNMPDlg.h"

#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "pages/PageSupport.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

constexpr int kEdit = 1210;
constexpr int kOK = 1211;
constexpr int kCancel = 1212;
constexpr const WCHAR* kSetupKey = u"KXInst_Installing\\Setup";

// Data.xml DISCOVERY/NETWORK "max_snmp_size", else the default.
DWORD MaxCommunitySize() {
  // A missing script, a failed read, an empty value and a value that converts to 0 all lead to the
  // default of 14.
  CXMLScript* data = g_ScriptManager.GetScript(SCRIPT_DATA);
  WCHAR szValue[64] = {};
  if (!data || data->GetAttributeValue(u"DISCOVERY/NETWORK", u"max_snmp_size", szValue, 64) != 0 || !szValue[0])
    return SNMP_DEFAULT_MAX_SIZE;
  const DWORD size = CUtl::StringToDword(szValue);
  return size ? size : SNMP_DEFAULT_MAX_SIZE;
}

}  // namespace

CSNMPDlg::CSNMPDlg(HWND hParent) : CKW3Dlg(263, hParent), m_szCommunity{} {}

void CSNMPDlg::ShowCommunityName() {
  CKWRegistry& key = g_ScriptManager.GetProductKey();
  // The default is written back as well as shown, so other readers of the value find "public"
  // instead of nothing.
  if (key.GetStringValue(kSetupKey, u"Community_Name", m_szCommunity, 256) != 0 || !m_szCommunity[0]) {
    plat::CopyTruncate(m_szCommunity, 256, u"public");
    key.SetStringValue(kSetupKey, u"Community_Name", m_szCommunity);
  }
  ::SetWindowText(GetDlgItem(kEdit), m_szCommunity);
}

BOOL CSNMPDlg::OnInitDialog() {
  const BOOL result = CKW3Dlg::OnInitDialog();
  try {
    ShowCommunityName();
    ::SendMessage(GetDlgItem(kEdit), EM_LIMITTEXT, MaxCommunitySize(), 0);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSNMPDlg::OnInitDialog !!");
  }
  return result;
}

DWORD CSNMPDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    // Loading the name again drops text that was typed earlier but never stored with OK.
    ShowCommunityName();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSNMPDlg::Start !!");
    return 1;
  }
  return 0;
}

DWORD CSNMPDlg::SetStaticControls() {
  try {
    const HWND edit = GetDlgItem(kEdit);
    // The window name and the control name passed to the binding are the same string; keep them in
    // step when renaming.
    plat::ui::SetWindowName(edit, u"SNMP_COMMUNITY_NAME");
    m_UIManager.SetStaticControl(edit, u"SNMP_COMMUNITY_NAME");
    pages::BindButton(*this, m_btnOK, kOK, u"SNMP_COMMUNITY_OK");
    pages::BindButton(*this, m_btnCancel, kCancel, u"SNMP_COMMUNITY_CANCEL");
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSNMPDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

void CSNMPDlg::SetCommunityName() {
  try {
    ::GetWindowText(GetDlgItem(kEdit), m_szCommunity, 256);
    // An empty edit stands for "public", so an empty name reaches neither the registry nor the
    // engine. The edit itself is not refreshed here.
    if (!m_szCommunity[0]) plat::CopyTruncate(m_szCommunity, 256, u"public");
    g_ScriptManager.GetProductKey().SetStringValue(kSetupKey, u"Community_Name", m_szCommunity);
    glGetIO().m_Engine.SetCommunity(m_szCommunity);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CSNMPDlg::SetCommunityName !!");
  }
}

// The record lives on the stack. That works because SendMessage returns only after the page has
// handled the command; a posted message would leave a dangling pointer.
void CSNMPDlg::EndWith(const WCHAR* pszButton) {
  __COMMAND_INFO record;
  InitCommandInfo(&record);
  plat::CopyTruncate(record.cmd, 256, u"end_dialog");
  plat::CopyTruncate(record.param0, 1024, pszButton);
  ::SendMessage(GetSafeHwnd(), WM_USER_COMMAND, 0, reinterpret_cast<LPARAM>(&record));
}

BOOL CSNMPDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kOK) {
    // The name is stored before the dialog is told to end, while the edit can still be read.
    SetCommunityName();
    EndWith(u"IDOK");
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kCancel) {
    EndWith(u"IDCANCEL");
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
