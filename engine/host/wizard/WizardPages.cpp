// The wizard's page half: finding and creating pages by their UI.xml class,
// showing one at a time with its navigation and history panels, and sizing
// the wizard around them.
#include <cstring>

#include "cloud/PLVRequest.h"
#include "engine/host/plugins/Interface.h"
#include "engine/host/wizard/PageClasses.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "pages/HistorySimpleDlg.h"
#include "pages/InitDlg.h"
#include "pages/MessageBoxDlg.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"

// Returns the index in m_Pages of the page for this layout and mode, making the page on first use;
// -1 means an empty name, an unreadable class or a failed creation. Pages are appended, so an
// index handed out earlier keeps its meaning until CleadAllDialogs empties the list.
int CWizard::FindDialog(const WCHAR* pszName, bool bModal) {
  try {
    if (!pszName || !*pszName) return -1;
    for (std::size_t i = 0; i < m_Pages.size(); ++i) {
      // A layout gets one page per mode: a modeless page never runs modally and the reverse.
      if (m_Pages[i] && plat::EqualsNoCase(m_Pages[i]->m_UIManager.m_DlgInfo.szDlgName, pszName) &&
          (m_PageModal[i] != 0) == bModal)
        return static_cast<int>(i);
    }
    WCHAR szClass[1024] = {};
    if (CKW3Dlg::ReadClass(pszName, szClass) != 0) {
      g_LogWriter.Write(u"Fail to get Class name in  CWizard::FindDialog !!!");
      return -1;
    }
    std::unique_ptr<CKW3Dlg> page;
    const HWND panel = m_PagePanel.GetSafeHwnd();
    // A class found in the page table is built here; any other class is asked of the host
    // interface, which has to fill in the page pointer as well as return success.
    if (PageFactory factory = FindPageClass(szClass)) {
      page.reset(factory(panel));
      if (!page) return -1;
      // Every early return here lets the unique_ptr destroy the half-made page. Nothing has been
      // stored yet, so the next call for the same name starts afresh.
      if (page->Init(panel, this, pszName, m_hInstance, nullptr) != 0) return -1;
      // A modal page stays without a window at this point, because its window belongs to the modal
      // run. ShowDialog refuses a page that has no window.
      if (!bModal && page->CreateUI() != 0) return -1;
    } else {
      CAppInterface* host = glGetInterface();
      CKW3Dlg* created = nullptr;
      int result = 3;
      if (!host || !host->CreateDlg(m_hProductKey, &m_PagePanel, this, pszName, m_hInstance, &created, &result) ||
          !created)
        return -1;
      // From here the wizard owns the page the host made and deletes it with the others.
      page.reset(created);
    }
    // The two vectors are parallel: entry i of m_PageModal describes entry i of m_Pages, so they
    // must grow and be cleared together.
    m_Pages.push_back(std::move(page));
    m_PageModal.push_back(bModal ? 1 : 0);
    return static_cast<int>(m_Pages.size() - 1);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::FindDialog !!!");
    return -1;
  }
}

bool CWizard::ShowMessagePage(HWND hWizard, const WCHAR* pszPageName, const WCHAR* pszText) {
  try {
    // The handle is turned back into the wizard object; a handle that belongs to no CWizard gives
    // null and ends the call before a page is made.
    auto* wizard = dynamic_cast<CWizard*>(plat::ui::Window::FromHandle(hWizard));
    if (!wizard) return false;
    // The page lives on the stack and never enters m_Pages, so FindDialog cannot hand it out and
    // it is gone once DoModal returns.
    CMessageBoxDlg page(hWizard);
    if (page.Init(hWizard, wizard, pszPageName, wizard->m_hInstance, nullptr) != 0) return false;
    page.SetMessage(pszText, nullptr);
    page.DoModal();
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::ShowMessagePage !!!");
    return false;
  }
}

// Navigation panels are cached by layout name alone, with no separate copy per mode, so pages
// naming the same panel share one window. Returns its index in m_Navigations, or -1 for an empty
// name or a failed creation.
int CWizard::FindAndCreateDlg(const WCHAR* pszName) {
  try {
    if (!pszName || !*pszName) return -1;
    for (std::size_t i = 0; i < m_Navigations.size(); ++i)
      if (plat::EqualsNoCase(m_Navigations[i]->m_UIManager.m_DlgInfo.szDlgName, pszName)) return static_cast<int>(i);
    auto navi = std::make_unique<CNavigationDlg>(m_PagePanel.GetSafeHwnd());
    if (navi->Init(m_PagePanel.GetSafeHwnd(), this, pszName, m_hInstance, u"NAVIGATION_PANELS") != 0 ||
        navi->CreateUI() != 0) {
      g_LogWriter.Write(u"Create [%s] Dlg fail!!!", pszName);
      return -1;
    }
    m_Navigations.push_back(std::move(navi));
    return static_cast<int>(m_Navigations.size() - 1);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::FindAndCreateDlg !!!");
    return -1;
  }
}

// Keeps at most one history panel: once its window exists, later calls return at once, even with a
// different name. Only an empty name gives an error code. A panel that cannot be created is
// dropped and the result is still 0; GetUISize then reserves no width for it.
DWORD CWizard::CreateHistoryPanel(const WCHAR* pszName) {
  try {
    if (!pszName || !*pszName) {
      g_LogWriter.Write(u" Invalid History Panel Name !!!");
      return ERROR_INVALID_DATA;
    }
    if (m_pHistoryDlg && m_pHistoryDlg->GetSafeHwnd()) return 0;
    m_pHistoryDlg = std::make_unique<CHistorySimpleDlg>(m_PagePanel.GetSafeHwnd());
    if (m_pHistoryDlg->Init(m_PagePanel.GetSafeHwnd(), this, pszName, m_hInstance, u"HISTORY_PANELS") != 0) {
      g_LogWriter.Write(u"Set History Panel Fail!! : [%s]", pszName);
      m_pHistoryDlg.reset();
    } else if (m_pHistoryDlg->CreateUI() != 0) {
      g_LogWriter.Write(u"Create History Panel Fail!! : [%s]", pszName);
      m_pHistoryDlg.reset();
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::CreateHistoryPanel !!!");
  }
  return 0;
}

// Makes a page from FindDialog the current one. The order matters: the navigation panel must exist
// before SetWizardUI measures it, and the window must have its size before it is centred. Start
// comes last, when the page is laid out and visible.
bool CWizard::ShowDialog(int nIndex, DWORD dwNumber, const WCHAR* pszText, bool bBackward) {
  try {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_Pages.size())) {
      g_LogWriter.Write(u"[Wizard - Show Dlg] Invalid dialog index[%d]", nIndex);
      return false;
    }
    CKW3Dlg* page = m_Pages[nIndex].get();
    if (!page || !page->GetSafeHwnd()) {
      g_LogWriter.Write(u"[Wizard - Show Dlg] Invalid Current Dialog pointer[%d]", nIndex);
      return false;
    }
    // Read before the index changes; afterwards CurrentPage would return the new page and the old
    // one could not be hidden.
    CKW3Dlg* previous = CurrentPage();
    m_nCurrentPage = nIndex;
    g_pCurrentPage = page;

    CNavigationDlg* previousNavi = CurrentNavigation();
    const WCHAR* naviName = page->m_UIManager.m_DlgInfo.szNavigationPanel;
    // A page without a navigation panel, or one whose panel cannot be made, gets -1 and is shown
    // without one.
    m_nCurrentNavigation = naviName[0] ? FindAndCreateDlg(naviName) : -1;
    CNavigationDlg* navi = CurrentNavigation();
    // Two pages in a row may share a panel; it is then left visible rather than hidden and shown
    // again.
    if (previousNavi && previousNavi != navi) previousNavi->ShowWindow(SW_HIDE);

    if (previous && previous != page) previous->ShowWindow(SW_HIDE);
    SetWizardUI(&page->m_UIManager.m_DlgInfo, page);

    CPLVRequest* request = glGetPLVRequest();
    // In a run started by the agent the wizard's own caption stays in place of the page's.
    // Otherwise a page with an empty caption leaves the title as it was.
    if (request && request->m_bStartedByAgent) SetWindowText(m_szCaption);
    else if (page->m_UIManager.m_DlgInfo.szCaption[0]) SetWindowText(page->m_UIManager.m_DlgInfo.szCaption);

    page->ShowWindow(SW_SHOW);
    page->EnableWindow(TRUE);
    page->Invalidate();
    Invalidate();
    // Only a hidden wizard is centred and brought forward, so a window the user has moved keeps
    // its place on later page changes.
    if (!IsWindowVisible()) {
      // The main window comes up centred on the screen and active.
      RECT rc{};
      GetWindowRect(&rc);
      const int w = rc.right - rc.left, h = rc.bottom - rc.top;
      SetWindowPos(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
      ShowWindow(SW_SHOW);
      ::SetForegroundWindow(GetSafeHwnd());
    }

    if (navi) {
      navi->EnableWindow(TRUE);
      navi->Start(0, u"");
    }
    const WCHAR* text = pszText ? pszText : u"";
    g_LogWriter.Write(u"Start dialog with [%d,%s] option", static_cast<int>(dwNumber), text);
    // Set before Start, so that the page can already tell during Start whether it was reached by
    // going back.
    page->m_bBackward = bBackward ? 1 : 0;
    page->Start(dwNumber, text);
    page->SetFocus();
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::ShowDialog !!!");
    return false;
  }
}

// Computes the layout without moving a window. The history panel stands left of the page and the
// navigation panel runs below both. With a history width of 150, a page of 500 x 400 and a
// navigation height of 50, the page starts at x 150, the navigation panel at y 400 with width 650,
// and the total is 650 x 450. A null pInfo leaves everything zero.
void CWizard::GetUISize(const __UI_DIALOG_INFO* pInfo, __WIZARD_UI_SIZE* pSize) {
  *pSize = {};
  if (!pInfo) return;
  int historyWidth = 0;
  if (pInfo->bUseHistoryPanel && m_pHistoryDlg && m_pHistoryDlg->GetSafeHwnd()) {
    historyWidth = m_pHistoryDlg->m_UIManager.m_DlgInfo.nWidth;
    pSize->nHistoryWidth = historyWidth;
    pSize->nHistoryHeight = pInfo->nHeight;
  }
  pSize->nPageX = historyWidth;
  pSize->nPageWidth = pInfo->nWidth;
  pSize->nPageHeight = pInfo->nHeight;
  int naviHeight = 0;
  if (pInfo->szNavigationPanel[0]) {
    // The height comes from the panel's own layout, so only a panel already in m_Navigations
    // counts; for one not yet created the total has no navigation strip.
    for (const auto& navi : m_Navigations) {
      if (plat::EqualsNoCase(navi->m_UIManager.m_DlgInfo.szDlgName, pInfo->szNavigationPanel)) {
        naviHeight = navi->m_UIManager.m_DlgInfo.nHeight;
        pSize->nNaviY = pInfo->nHeight;
        pSize->nNaviWidth = historyWidth + pInfo->nWidth;
        pSize->nNaviHeight = naviHeight;
        break;
      }
    }
  }
  pSize->nTotalWidth = historyWidth + pInfo->nWidth;
  pSize->nTotalHeight = pInfo->nHeight + naviHeight;
}

// Returns what borders and title bar add to the client area: a window of 816 x 639 with a client
// area of 800 x 600 gives 16 x 39. Callers add this to a layout size, because SetWindowPos takes
// outer sizes.
SIZE CWizard::GetFrameEdgeSize() {
  RECT window{}, client{};
  GetWindowRect(&window);
  GetClientRect(&client);
  return SIZE{(window.right - window.left) - (client.right - client.left),
              (window.bottom - window.top) - (client.bottom - client.top)};
}

// Centres the child in the wizard's client area, so the wizard must already have its final size. A
// child 650 wide in a client area of 800 goes to x 75; a child larger than the area gets a
// negative position.
void CWizard::CenterChild(HWND hChild) {
  if (!hChild) return;
  RECT client{}, child{};
  GetClientRect(&client);
  ::GetWindowRect(hChild, &child);
  const int w = child.right - child.left, h = child.bottom - child.top;
  ::SetWindowPos(hChild, 0, (client.right - w) / 2, (client.bottom - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Sizes the wizard and places the panels and the page. Null arguments fall back to the current
// page and its own layout; without any page it returns ERROR_INVALID_PARAMETER. m_UISize is stored
// only once everything has been placed.
DWORD CWizard::SetWizardUI(const __UI_DIALOG_INFO* pInfo, CKW3Dlg* pPage) {
  try {
    if (!pPage) pPage = CurrentPage();
    if (!pPage) return ERROR_INVALID_PARAMETER;
    if (!pInfo) pInfo = &pPage->m_UIManager.m_DlgInfo;
    __WIZARD_UI_SIZE size;
    GetUISize(pInfo, &size);
    const bool changed = size.nTotalWidth != m_LastTotal.cx || size.nTotalHeight != m_LastTotal.cy;
    // Hidden while the sizes change, so the panel is not seen half arranged; it is shown again
    // after the page has been placed.
    if (changed) m_PagePanel.ShowWindow(SW_HIDE);

    if (pInfo->bBlockCancel) {
      // Without WS_SYSMENU the title bar loses its close button. SWP_FRAMECHANGED is needed
      // because Windows caches the frame and would otherwise not apply the new style.
      ModifyStyle(WS_SYSMENU, 0, SWP_FRAMECHANGED);
      m_bBlockCancel = 1;
    } else {
      ModifyStyle(0, WS_SYSMENU, SWP_FRAMECHANGED);
      m_bBlockCancel = 0;
    }

    if (m_bMaximized || (pInfo->bShowMax && !m_bMaximized)) {
      // The message carries the full screen size, width in the low word and height in the high
      // word, in place of a layout-sized window.
      SendMessage(WM_SIZE, SIZE_MAXIMIZED,
                  MAKELONG(static_cast<WORD>(GetSystemMetrics(SM_CXSCREEN)), static_cast<WORD>(GetSystemMetrics(SM_CYSCREEN))));
    } else if (changed) {
      m_LastTotal = SIZE{size.nTotalWidth, size.nTotalHeight};
      const SIZE edge = GetFrameEdgeSize();
      SetWindowPos(0, 0, 0, size.nTotalWidth + edge.cx, size.nTotalHeight + edge.cy, SWP_NOMOVE | SWP_NOZORDER);
    }
    // The panel takes the layout's size even when the wizard is larger, and is then centred within
    // it.
    m_PagePanel.SetWindowPos(0, 0, 0, size.nTotalWidth, size.nTotalHeight, SWP_NOMOVE | SWP_NOZORDER);
    CenterChild(m_PagePanel.GetSafeHwnd());

    if (m_pHistoryDlg && m_pHistoryDlg->GetSafeHwnd()) {
      if (pInfo->bUseHistoryPanel && size.nHistoryWidth > 0 && size.nHistoryHeight > 0) {
        m_pHistoryDlg->MoveWindow(size.nHistoryX, size.nHistoryY, size.nHistoryWidth, size.nHistoryHeight);
        m_pHistoryDlg->ShowWindow(SW_SHOW);
      } else {
        m_pHistoryDlg->ShowWindow(SW_HIDE);
      }
    }
    if (CNavigationDlg* navi = CurrentNavigation()) {
      if (pInfo->szNavigationPanel[0] && size.nNaviHeight > 0) {
        navi->MoveWindow(size.nNaviX, size.nNaviY, size.nNaviWidth, size.nNaviHeight);
        navi->ShowWindow(SW_SHOW);
      } else {
        navi->ShowWindow(SW_HIDE);
      }
    }
    pPage->MoveWindow(size.nPageX, size.nPageY, size.nPageWidth, size.nPageHeight);
    pPage->ShowWindow(SW_SHOW);
    m_PagePanel.ShowWindow(SW_SHOW);
    m_UISize = size;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CWizard::SetWizardUI!!! ~~~~~");
    return 1;
  }
}

// Creates the init dialog on first use, even when asked to hide it, and then shows or hides it. If
// Init or CreateUI fails, the object is kept without a window, so the next call tries both again.
bool CWizard::ShowInitDlg(bool bShow) {
  try {
    m_bInitDlgShown = bShow ? 1 : 0;
    if (!m_pInitDlg) m_pInitDlg = std::make_unique<CInitDlg>(GetSafeHwnd());
    const SIZE edge = GetFrameEdgeSize();
    if (!m_pInitDlg->GetSafeHwnd()) {
      if (m_pInitDlg->Init(GetSafeHwnd(), this, u"INITDIALOG", m_hInstance, nullptr) != 0) {
        g_LogWriter.Write(u"Set Init Dialog fail!!!");
        return false;
      }
      if (m_pInitDlg->CreateUI() != 0) {
        g_LogWriter.Write(u"Create Init Dialog fail!!!");
        return false;
      }
      const __UI_DIALOG_INFO& info = m_pInitDlg->m_UIManager.m_DlgInfo;
      PostMessage(WM_SET_SIZE, static_cast<WPARAM>(info.nWidth + edge.cx), static_cast<LPARAM>(info.nHeight + edge.cy));
    }
    const __UI_DIALOG_INFO& info = m_pInitDlg->m_UIManager.m_DlgInfo;
    if (bShow) {
      // Sent rather than posted, so the resize has been handled before CenterChild reads the
      // client area.
      SendMessage(WM_SET_SIZE, static_cast<WPARAM>(info.nWidth + edge.cx), static_cast<LPARAM>(info.nHeight + edge.cy));
      m_pInitDlg->SendMessage(WM_USER_PROGRESS, 0, 1);
      CenterChild(m_pInitDlg->GetSafeHwnd());
      m_pInitDlg->ShowWindow(SW_SHOW);
      ShowWindow(SW_SHOW);
    } else {
      m_pInitDlg->ShowWindow(SW_HIDE);
    }
    Invalidate();
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CWizard::ShowInitDlg!!!");
    return false;
  }
}

// Destroys the pages and panels and resets the indexes; anything shown later has to be created
// again.
void CWizard::CleadAllDialogs() {
  try {
    if (m_PagePanel.GetSafeHwnd()) m_PagePanel.ShowWindow(SW_HIDE);
    m_UISize = {};
    // Cleared before the pages are destroyed, because the keyboard hook reads this pointer and
    // must not find a deleted page.
    g_pCurrentPage = nullptr;
    m_Pages.clear();
    m_PageModal.clear();
    m_Navigations.clear();
    m_pHistoryDlg.reset();
    m_pInitDlg.reset();
    m_nCurrentPage = m_nCurrentNavigation = -1;
    if (m_hKeyboardHook) UnhookWindowsHookEx(m_hKeyboardHook);
    m_hKeyboardHook = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKW3Dlg::CleadAllDialogs !!!");
  }
}
