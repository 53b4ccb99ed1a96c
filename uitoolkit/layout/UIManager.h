// CKW3UIManager: the layout of one page, read from UI.xml. Init finds the
// page's element under its root section ("DIALOGS", "NAVIGATION_PANELS" or
// "HISTORY_PANELS") among up to 20 elements of its name by the language, OS,
// maker and option filters and the option score, with its base element and
// DIALOG_COMMON as the fall-backs of every attribute, and reads the page
// attributes into __UI_DIALOG_INFO. Pages read their texts, strings and node
// paths through it, bind their own windows and controls to STATIC_CONTROLS,
// and show their message boxes with it.
//
// Results are Windows error numbers: 0 success, 1 internal fault, 3 not
// found, 6 no layout document, 13 no output buffer or no value, 87 invalid
// argument.
//
// The page's toolkit controls come from DYNAMIC_CONTROLS of the base element
// and then of the page element (a page control replaces a base control of its
// name); the list order is the order of creation, painting and command
// matching. InitUI places the page and creates the control windows; the UI
// commands act on the first control they name.
//
// A page's manager is used on the UI thread; a standalone manager (without a
// window) belongs to the thread that made it.
#pragma once

#include <vector>

#include "foundation/xml/KWXML.h"
#include "platform/base/types.h"
#include "platform/gfx/gdi.h"
#include "uitoolkit/layout/UIObjList.h"

namespace plat::ui {
class Window;
}
class CKW3UIObject;

// The page-level attributes; the record owns the back bitmap and the back brush.
struct __UI_DIALOG_INFO {
  WCHAR szDlgName[1024];
  int x;
  int y;
  int nWidth;
  int nHeight;
  WCHAR szCaption[256];
  HBITMAP hBackBitmap;
  BYTE bBlockCancel;
  BYTE bUseHistoryPanel;
  BYTE bShowMax;
  WCHAR szNavigationPanel[256];
  BYTE bBackColor;
  COLORREF crBackColor;
  HBRUSH hBackBrush;
};

class CKW3UIManager {
 public:
  CKW3UIManager();
  ~CKW3UIManager();
  CKW3UIManager(const CKW3UIManager&) = delete;
  CKW3UIManager& operator=(const CKW3UIManager&) = delete;

  // Finds the layout and reads its attributes: the result of FindElement (3
  // when UI.xml has no such page), 87 for an empty name.
  DWORD Init(const WCHAR* pszRootSection, const WCHAR* pszDlgName, HMODULE hResModule, plat::ui::Window* pWizard);
  // Reads the layout again with the stored section, name, module and wizard.
  DWORD Refresh();

  // The text of the element at the path under the page element (or of the
  // page element itself), else of its base element, else of DIALOG_COMMON.
  DWORD GetDlgData(const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize);
  // An attribute, looked up the same way.
  DWORD GetDlgAttrData(const WCHAR* pszAttr, WCHAR* pszValue, const WCHAR* pszPath, DWORD nSize);
  // STRINGS/<id> of the layout, else DIALOGS/STRINGS/<id> of UI.xml.
  DWORD GetDialogString(const WCHAR* pszID, WCHAR* pszValue, DWORD nSize);

  // Applies STATIC_CONTROLS/<name> to a window the page owns.
  DWORD SetStaticControl(HWND hWnd, const WCHAR* pszName);
  // Binds one of the page's own toolkit controls to STATIC_CONTROLS/<name>.
  DWORD SetStaticControl(CKW3UIObject* pCtrl, const WCHAR* pszName);
  // The same for a control of the page's template: the toolkit control first
  // adopts the page's item nID (once), then is bound. 3 without that item, 87
  // when the control cannot adopt it (it has another window, or the item has
  // an object already).
  DWORD SetStaticControl(CKW3UIObject* pCtrl, UINT nID, const WCHAR* pszName);

  // Destroys the current controls and creates the page's (base list first).
  DWORD LoadDynamicControls();
  // Creates the named controls of one DYNAMIC_CONTROLS element, in order.
  DWORD CreateControls(const XMLNODE& node, const XML_NAME_LIST* pNames, CKWXML* pReader);
  // The VALIDATE/CHECK_FILE test of one control: false when its target does not exist.
  bool IsValidControl(CKWXML* pReader, const WCHAR* pszChildName, const XMLNODE& node);
  // The control factory: 87 for an empty or unknown class, 122 without memory.
  DWORD NewControl(const WCHAR* pszClass, CKW3UIObject** ppCtrl);
  // Places the page window (centred on the wizard with bCenter) and creates every control window.
  DWORD InitUI(HWND hWnd, BYTE bCenter);
  // Paints the back bitmap and the windowless controls.
  DWORD DrawUI(HDC hDC);
  // Gives every control window back its enabled and visible state of creation.
  void SetInitControls();
  void DeleteObject();
  void DeleteUIObject(CKW3UIObject* pCtrl);

  // The UI commands; 87 for an empty name, 1 after a fault, else 0.
  DWORD ShowControl(const WCHAR* pszNames);
  DWORD CmdSetText(const WCHAR* pszName, const WCHAR* pszText);
  DWORD CmdSetBitmap(const WCHAR* pszName, const WCHAR* pszImage);
  DWORD CmdShow(const WCHAR* pszNames);
  DWORD CmdHide(const WCHAR* pszNames);
  DWORD CmdEnable(const WCHAR* pszNames);
  DWORD CmdDisable(const WCHAR* pszNames);
  // Moves every control at or below y down by the distance.
  DWORD MoveControlPositionV(int nDistance, int nFromY);
  // Sends the command records of the page's EVENT/<name> list.
  DWORD ProcessEventCommand(const WCHAR* pszEvent);

  // The unique paths of the page element and of its base element.
  DWORD GetDialogNodePath(WCHAR* pszPath, DWORD nSize);
  DWORD GetBaseDialogNodePath(WCHAR* pszPath, DWORD nSize);

  // A message box with the page's caption, owned by hOwner, else the wizard,
  // else the page window; 1 without a text.
  int ShowMessage(const WCHAR* pszText, UINT uType, HWND hOwner);

  // Read directly by the page base and the wizard; valid from a successful
  // Init until the next Init, Refresh or destruction.
  XMLNODE m_BaseDlgNode;
  XMLNODE m_DlgNode;
  XMLNODE m_CommonNode;
  HMODULE m_hResModule;
  __UI_DIALOG_INFO m_DlgInfo;
  CUIObjList m_UIObjList;
  HWND m_hWnd;
  plat::ui::Window* m_pWizard;
  WCHAR m_szRootSection[1024];
  BYTE m_bCenter;

 private:
  DWORD FindElement(const WCHAR* pszDlgName);
  DWORD FindHighScoreDialog(XMLNODE* pNode, const std::vector<XMLNODE>& candidates);
  DWORD LoadDlgAttr();
  // Deletes the back bitmap and brush and clears every attribute but the name.
  void ClearDlgAttr();
  void ReleaseNodes();
  // The STATIC_CONTROLS/<name> element under the page element, else its base.
  XMLNODE StaticControlNode(const WCHAR* pszName);
  // The first control whose name is an item of the comma-separated list.
  CKW3UIObject* FirstIncluded(const WCHAR* pszNames);
};
