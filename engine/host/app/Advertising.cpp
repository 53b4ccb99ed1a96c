/*
 * Shows the slide show either modally on the calling thread or as one window kept in the
 * application object. For the second way a hidden window's private message carries a call to the
 * UI thread, so the slide show belongs to the thread that made that hidden window. The hidden
 * window must exist first; without it PrepareAdvertising returns false.
 */
#include "engine/host/app/Advertising.h"

#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/Wizard.h"
#include "pages/AdvertisingDlg.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

constexpr UINT WM_RUN_CALL = WM_APP + 0x2A1;

}  // namespace

bool CUIThreadCall::Create() {
  return CreateEx(0, WC_STATIC, u"", WS_POPUP, 0, 0, 0, 0, 0) != FALSE;
}

bool CUIThreadCall::Run(const std::function<void()>& fnCall) {
  const HWND h = GetSafeHwnd();
  if (!h) return false;
  if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) {
    fnCall();
    return true;
  }
  // Passing the closure by address holds only because the send returns after WindowProc has run
  // it. The 1 marks a completed run, since a failed send gives 0.
  return ::SendMessage(h, WM_RUN_CALL, 0, reinterpret_cast<LPARAM>(&fnCall)) == 1;
}

LRESULT CUIThreadCall::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_RUN_CALL) return Window::WindowProc(msg, wp, lp);
  (*reinterpret_cast<const std::function<void()>*>(lp))();
  return 1;
}

bool ShowAdvertising(HWND hOwner) {
  CMainInstApp* app = glGetApp();
  CAdvertisingDlg slideShow(app ? app->m_pWizard.get() : nullptr, false);
  return slideShow.DoModal(hOwner) != -1;
}

bool PrepareAdvertising() {
  CMainInstApp* app = glGetApp();
  if (!app || !app->m_pUIThreadCall) return false;
  bool bCreated = false;
  const bool bRan = app->m_pUIThreadCall->Run([app, &bCreated] {
    if (!app->m_pAdvertising) {
      auto slideShow = std::make_shared<CAdvertisingDlg>(app->m_pWizard.get(), false);
      // A failed creation leaves m_pAdvertising empty, so the next call tries again.
      if (!slideShow->Create(0)) return;
      app->m_pAdvertising = slideShow;
    }
    app->m_pAdvertising->InitAdvertisingData();
    app->m_pAdvertising->ShowWindow(SW_SHOW);
    app->m_pAdvertising->StartAdvertising();
    bCreated = true;
  });
  return bRan && bCreated;
}
