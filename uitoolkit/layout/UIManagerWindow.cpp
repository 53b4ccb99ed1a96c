// The layout manager on windows: binding a page's own windows and controls to
// STATIC_CONTROLS, and the page's message box.
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"
#include "platform/ui/wnd.h"
#include "uitoolkit/core/UIObject.h"
#include "uitoolkit/layout/UIManager.h"

// Attributes that are absent mostly leave the window as it is: position, size, text and enabled
// state are changed only when given. Visibility and reading direction are set on each call.
DWORD CKW3UIManager::SetStaticControl(HWND hWnd, const WCHAR* pszName) {
  try {
    if (!hWnd || !pszName || !*pszName || !IsWindow(hWnd)) return ERROR_INVALID_PARAMETER;
    XMLNODE node = StaticControlNode(pszName);
    if (!node) return ERROR_PATH_NOT_FOUND;
    CXMLScript& ui = g_ScriptManager.m_UI;
    WCHAR szValue[4096];
    // All attributes share one buffer, so each value has to be used or copied before the next
    // read.
    auto read = [&](const char16_t* name, DWORD size) {
      szValue[0] = 0;
      if (ui.GetAttributeValue(node, name, szValue, size) != 0) {
        szValue[0] = 0;
        return false;
      }
      return true;
    };

    UINT flags = SWP_NOZORDER;
    int x = 0, y = 0, cx = 0, cy = 0;
    if (read(u"position", 1024)) CUtl::StringToXY(&x, szValue, &y);
    else flags |= SWP_NOMOVE;
    if (read(u"size", 1024)) CUtl::StringToXY(&cx, szValue, &cy);
    else flags |= SWP_NOSIZE;
    WCHAR szText[4096] = {};
    // If expansion fails, the raw attribute text is shown instead.
    if (read(u"text", 4096) && szValue[0] && g_ScriptManager.ChangeString(szValue, szText, 4096) != 0)
      plat::CopyTruncate(szText, 4096, szValue);
    // Only FALSE hides the window; a missing or different value shows it. For enable below, a
    // missing value changes nothing, but a value other than TRUE disables.
    flags |= (read(u"show", 1024) && plat::EqualsNoCase(szValue, u"FALSE")) ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
    if (read(u"enable", 1024)) EnableWindow(hWnd, plat::EqualsNoCase(szValue, u"TRUE") ? TRUE : FALSE);
    if (g_ScriptManager.m_GlobalData.IsRTLLayout()) plat::ui::ModifyStyleEx(hWnd, 0, WS_EX_LAYOUTRTL);
    else plat::ui::ModifyStyleEx(hWnd, WS_EX_LAYOUTRTL, 0);
    SetWindowPos(hWnd, 0, x, y, cx, cy, flags);
    if (szText[0]) SetWindowText(hWnd, szText);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::SetStaticControl!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// A missing element is not an error here, unlike in the window version: the control keeps its
// settings and is hidden only if m_bShow is already off. When reading or creating fails, the
// control is hidden and the code is returned.
DWORD CKW3UIManager::SetStaticControl(CKW3UIObject* pCtrl, const WCHAR* pszName) {
  try {
    if (!pCtrl || !pszName || !*pszName) return ERROR_INVALID_PARAMETER;
    XMLNODE node = StaticControlNode(pszName);
    if (!node) {
      if (!pCtrl->m_bShow) pCtrl->uiShow(FALSE, TRUE);
      return 0;
    }
    DWORD result = pCtrl->uiSetObject(node, nullptr, m_hResModule, m_pWizard);
    if (result == 0) result = pCtrl->uiCreate(m_hWnd, FALSE);
    if (result != 0) {
      pCtrl->uiShow(FALSE, TRUE);
      return result;
    }
    if (!pCtrl->m_bShow) pCtrl->uiShow(FALSE, TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::SetStaticControl!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::SetStaticControl(CKW3UIObject* pCtrl, UINT nID, const WCHAR* pszName) {
  if (!pCtrl || !pCtrl->m_pWnd || !pszName || !*pszName) return ERROR_INVALID_PARAMETER;
  // Items are looked up in m_hWnd, so the page window must be set before this call; without it the
  // result is 3.
  const HWND item = m_hWnd ? GetDlgItem(m_hWnd, static_cast<int>(nID)) : 0;
  if (!item) return ERROR_PATH_NOT_FOUND;
  // Adopted before the element is read, so the native type bits stay until uiCreate decides.
  if (pCtrl->m_pWnd->GetSafeHwnd() != item && !pCtrl->m_pWnd->SubclassWindow(item)) return ERROR_INVALID_PARAMETER;
  return SetStaticControl(pCtrl, pszName);
}

// The initial 1 is also the answer if a fault occurs before the box returns. After the box closes,
// its owner is brought back to the front and made active.
int CKW3UIManager::ShowMessage(const WCHAR* pszText, UINT uType, HWND hOwner) {
  int result = 1;
  try {
    if (!pszText) return 1;
    HWND owner = hOwner;
    if (!owner && m_pWizard) owner = m_pWizard->GetSafeHwnd();
    if (!owner) owner = m_hWnd;
    if (g_ScriptManager.m_GlobalData.IsRTLLayout()) uType |= MB_RTLREADING;
    result = MessageBox(owner, pszText, m_DlgInfo.szCaption, uType);
    SetForegroundWindow(owner);
    SetActiveWindow(owner);
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::ShowMessage !!!");
    return result;
  }
}
