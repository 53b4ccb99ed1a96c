// CKW3Dlg: the base of every wizard page, the navigation panel, the history
// panel and the start-up page. It owns the page's layout manager, its result
// and its state in the page protocol the wizard drives: Init once, CreateUI
// once (not for a modal page), then Start and End for each showing; between
// them the page takes UI commands, cancel codes, results and device events as
// window messages.
//
// A page lives on the thread that created its window; a modal page runs its
// loop on the thread that calls DoModal. Worker threads only post to a page.
#pragma once

#include "foundation/shared/CommandInfo.h"
#include "platform/ui/wnd.h"
#include "uitoolkit/layout/UIManager.h"

// Cancel states of a page.
inline constexpr int KW3_CANCEL_NONE = 0;
inline constexpr int KW3_CANCEL_ASKED = 1;
inline constexpr int KW3_CANCEL_CONFIRMED = 2;
inline constexpr int KW3_CANCEL_DECLINED = 3;

class CKW3Dlg : public plat::ui::Dialog {
 public:
  CKW3Dlg(UINT nIDTemplate, HWND hParent);
  ~CKW3Dlg() override;

  // The UI commands of a record (lParam); always 0.
  virtual LRESULT OnUserCommand(WPARAM wParam, LPARAM lParam);
  // The page's side of the cancel protocol: 0 asked, 1 confirmed, 2 declined.
  virtual LRESULT OnUserCancel(WPARAM wParam, LPARAM lParam);
  // Device events: 0 arrival, 1 removal; only while the page is active.
  virtual LRESULT OnUserEvent(WPARAM wParam, LPARAM lParam);
  // Keeps the parent and reads the layout: 87 for an empty name, else the
  // layout manager's result (3 when UI.xml has no such page).
  virtual DWORD Init(HWND hParent, plat::ui::Window* pWizard, const WCHAR* pszDlgName, HMODULE hInstance,
                     const WCHAR* pszRootSection);
  // Creates the modeless page window under the kept parent, hidden: 0, or 1.
  virtual DWORD CreateUI();
  // Makes the page active and enabled with the result 0 and sends its
  // navigation information; 0.
  virtual DWORD Start(DWORD dwNumber, const WCHAR* pszText);
  // Inactive and disabled; 0 lets the wizard move on.
  virtual DWORD End(BOOL bForward);
  // Reads the layout again and re-applies it; 0, or 1 after a fault.
  virtual DWORD Refresh();
  // Pages bind their own controls here; 0.
  virtual DWORD SetStaticControls();

  // Asks the wizard to move on ("go_next"); held back while the cancel question is open.
  void GoNext(CKW3Dlg* pPage, BOOL bForced);
  // Sends NAVI_INFO of the base element, then of the page element, to the wizard.
  DWORD SendNaviInfo();
  // The page class of a layout (pszClass: 1024 characters): the base
  // element's `class`, else the page element's. 0, 3 without either, 87 for
  // an empty name or no output, 1 after a fault.
  static DWORD ReadClass(const WCHAR* pszDlgName, WCHAR* pszClass);
  // The result becomes the value unless it is -1.
  LRESULT OnUserSetResult(WPARAM wParam, LPARAM lParam);

  // Runs the page modally on the calling thread, owned by the kept parent
  // (else the wizard); EndDialog's result.
  INT_PTR DoModal();

  CKW3UIManager m_UIManager;
  HWND m_hParentWnd;
  UINT m_nIDTemplate;
  int m_nResult;
  BYTE m_bModal;
  BYTE m_bBackward;
  BYTE m_bHoldNext;
  int m_nCancelState;
  __COMMAND_INFO m_CmdInfo;
  BYTE m_bActive;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnPaint() override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

 private:
  // A modal page's caption, system menu (none with block_cancel), shown and repainted.
  void ApplyModalFrame();
  HWND WizardWindow() const;
};
