// CAdvertisingDlg: the slide show. A plain dialog (not a toolkit page) that
// shows the screens of UI.xml "ADVERTIZING" one at a time, each a CNormalDlg
// child, with a button per screen and previous / next buttons; a timer moves
// on to the next screen, after the last to the first.
//
// Created modeless, its owner loads it (InitAdvertisingData) and starts it
// (StartAdvertising); run modally, it does both itself. The user moving
// through it stops the timer and tells a parent page "no_auto_go_next".
// Used on the thread that created it.
#pragma once

#include <map>
#include <memory>

#include "platform/ui/wnd.h"
#include "uitoolkit/controls/KW3Button.h"

class CNormalDlg;

inline constexpr UINT_PTR ADVERTISING_TIMER_ID = 16;

class CAdvertisingDlg : public plat::ui::Dialog {
 public:
  // bChild: a child window of a page; otherwise a window of its own with a
  // close box. pWizard is the wizard the screens read their layouts for.
  CAdvertisingDlg(plat::ui::Window* pWizard, bool bChild);
  ~CAdvertisingDlg() override;

  // Loads the window's size, colour and interval, the screens, the screen
  // buttons and the previous and next buttons; a screen or button that
  // cannot be made ends its loop there. 0, or 1 after a fault.
  DWORD InitAdvertisingData();
  // Screen 0 and the advance timer.
  void StartAdvertising();
  // Shows screen n (0 outside the screens); nothing without screens.
  void ShowScreen(int nScreen);
  // Runs modally, owned by hParent's top-level window: loads, shows screen 0
  // and starts the timer by itself.
  INT_PTR DoModal(HWND hParent);

  int GetScreenCount() const { return m_nScreenCount; }
  int GetButtonCount() const { return m_nButtonCount; }
  int GetCurrentScreen() const { return m_nCurScreen; }
  bool IsAdvancing() const { return m_nTimerID != 0; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  BOOL OnEraseBkgnd(HDC dc) override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // The user moved to screen n: show it, stop the timer, tell the parent page.
  void MoveByUser(int nScreen);
  void StopAdvancing();
  // Binds a previous / next button to ADVERTIZING/STATIC_CONTROLS/<name>.
  void BindNavigationButton(CKW3Button& button, int nID, const WCHAR* pszName);
  void ReleaseData();

  plat::ui::Window* m_pWizard;
  bool m_bChild;
  CKW3Button m_btnBack;
  CKW3Button m_btnNext;
  std::map<int, std::unique_ptr<CNormalDlg>> m_mapScreen;
  std::map<int, std::unique_ptr<CKW3Button>> m_mapButton;
  int m_nScreenCount;
  int m_nButtonCount;
  int m_nCurScreen;
  int m_nCurButton;
  HBRUSH m_hBackBrush;
  UINT_PTR m_nTimerID;
  int m_nInterval;
  BYTE m_bModal;
};
