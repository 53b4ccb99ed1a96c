/*
 * Lets the user change three agreement flags through a working copy. The constructor reads the
 * flags into integers, OnInitDialog puts them into the check boxes, and OK reads the boxes back
 * before writing the flags. Cancel leaves out that last step, so the shared flags stay as they
 * were.
 */
#include "pages/InternetOptionDlg.h"

#include "engine/host/plugins/Interface.h"
#include "foundation/log/LogWriter.h"
#include "pages/PageSupport.h"

namespace {

constexpr int kCheckTroubleshoot = 1138;
constexpr int kCheckCollection = 1139;
constexpr int kCheckUpdate = 1140;
constexpr int kButtonOK = 1141;
constexpr int kButtonCancel = 1143;

}  // namespace

// Without an application interface all three choices start as agreed (1). Any nonzero flag is
// reduced to 1.
CInternetOptionDlg::CInternetOptionDlg(HWND hParent)
    : CKW3Dlg(201, hParent),
      m_nTroubleshoot(1),
      m_nCollection(1),
      m_nUpdate(1),
      m_chkTroubleshoot(0),
      m_chkCollection(0),
      m_chkUpdate(0),
      m_btnOK(0),
      m_btnCancel(0) {
  if (const CAppInterface* app = glGetInterface()) {
    m_nTroubleshoot = app->WebtsAgree ? 1 : 0;
    m_nCollection = app->VodaAgree ? 1 : 0;
    m_nUpdate = app->SmartUpdateAgree ? 1 : 0;
  }
}

DWORD CInternetOptionDlg::SetStaticControls() {
  try {
    struct Item {
      HWND* pWnd;
      int id;
      const WCHAR* name;
    };
    // Each entry holds the address of a member, so the loop stores the handle in the dialog
    // itself. DoDataExchange and its callers depend on these handles.
    for (const Item& item : {Item{&m_chkTroubleshoot, kCheckTroubleshoot, u"CHECK_TROUBLESHOOT"},
                             Item{&m_chkCollection, kCheckCollection, u"CHECK_COLLECTION"},
                             Item{&m_chkUpdate, kCheckUpdate, u"CHECK_UPDATE"}, Item{&m_btnOK, kButtonOK, u"BUTTON_OK"},
                             Item{&m_btnCancel, kButtonCancel, u"BUTTON_CANCEL"}}) {
      *item.pWnd = GetDlgItem(item.id);
      if (*item.pWnd) plat::ui::SetWindowName(*item.pWnd, item.name);
      m_UIManager.SetStaticControl(*item.pWnd, item.name);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CLicenseDlg::CInternetOptionDlg !!");
    return 1;
  }
  return 0;
}

void CInternetOptionDlg::DoDataExchange(BOOL bSaveAndValidate) {
  struct Choice {
    HWND box;
    int* pValue;
  };
  for (const Choice& c : {Choice{m_chkTroubleshoot, &m_nTroubleshoot}, Choice{m_chkCollection, &m_nCollection},
                          Choice{m_chkUpdate, &m_nUpdate}}) {
    if (bSaveAndValidate) *c.pValue = pages::IsChecked(c.box) ? 1 : 0;
    else pages::SetChecked(c.box, *c.pValue != 0);
  }
}

BOOL CInternetOptionDlg::OnInitDialog() {
  CKW3Dlg::OnInitDialog();
  // Comes after the base class's initialisation, because the boxes must exist before they can be
  // ticked.
  DoDataExchange(FALSE);
  return TRUE;
}

void CInternetOptionDlg::OnBnClickedButtonOk() {
  // The boxes are read first; otherwise the values from the opening of the dialog would be written
  // back. Without an interface nothing is stored, but the dialog still ends with 1.
  DoDataExchange(TRUE);
  if (CAppInterface* app = glGetInterface()) {
    app->WebtsAgree = m_nTroubleshoot;
    app->VodaAgree = m_nCollection;
    app->SmartUpdateAgree = m_nUpdate;
  }
  EndDialog(1);
}

void CInternetOptionDlg::OnBnClickedButtonCancel() { EndDialog(2); }

BOOL CInternetOptionDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kButtonOK) {
    OnBnClickedButtonOk();
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kButtonCancel) {
    OnBnClickedButtonCancel();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
