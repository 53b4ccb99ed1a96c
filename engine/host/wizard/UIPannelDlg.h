// CUIPannelDlg: the page panel, a plain child dialog of the wizard that holds
// every page and panel and hands a page's request to be laid out again
// (WM_USER_RESIZE) to the wizard. It lives on the UI thread.
#pragma once

#include "platform/ui/wnd.h"

inline constexpr UINT IDD_WIZARD = 129;
inline constexpr UINT IDD_INIT_DLG = 130;
inline constexpr UINT IDD_UI_PANNEL = 131;
inline constexpr UINT IDD_HISTORY_SIMPLE = 136;
inline constexpr UINT IDD_NAVIGATION = 137;

// Registers the frame templates (wizard, page panel, navigation and history
// panels, start-up page); the page templates are registered by their pages.
void RegisterFrameTemplates();

class CUIPannelDlg : public plat::ui::Dialog {
 public:
  CUIPannelDlg() : plat::ui::Dialog(IDD_UI_PANNEL) {}
  // Creates the panel hidden under the owner, which it remembers.
  BOOL Create(UINT nIDTemplate, plat::ui::Window* pOwner);

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  LRESULT OnUserResize(WPARAM wp, LPARAM lp);
  // Esc and the close command go to the wizard, not to EndDialog of a child.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  plat::ui::Window* m_pOwner = nullptr;
};
