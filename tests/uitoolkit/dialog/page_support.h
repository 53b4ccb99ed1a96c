// A stub wizard window that records every message with a copy of its command
// record, a page template, and the pump the tests run on their own thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/shared/CommandInfo.h"
#include "foundation/shared/UserMessages.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"
#include "tests/platform/ui/ui_test_support.h"
#include "uitoolkit/core/UIObject.h"
#include "uitoolkit/dialog/KW3Dlg.h"
#include "uitoolkit/layout/UIManager.h"

namespace tktest {

// Templates of pages: a child page that takes part in the wizard's keyboard
// handling, and the same for a page run modally.
inline constexpr UINT kPageTemplate = 9100;
inline constexpr UINT kModalTemplate = 9101;

inline void RegisterPageTemplates() {
  plat::ui::DialogTemplate page;
  page.style = WS_CHILD | DS_CONTROL;
  page.cx = 100;
  page.cy = 80;
  plat::ui::RegisterDialogTemplate(kPageTemplate, page);
  plat::ui::RegisterDialogTemplate(kModalTemplate, page);
}

struct WizardRecord {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  bool has_record;
  __COMMAND_INFO record;
  int page_result;  // the result of `watched` when the message came
};

class StubWizard : public plat::ui::Window {
 public:
  // The page whose result is read when a message comes.
  CKW3Dlg* watched = nullptr;

  BOOL Create(int x = 100, int y = 50, int width = 700, int height = 600) {
    return CreateEx(0, uitest::PlainClass(), u"wizard", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x, y,
                    width, height, 0, 0);
  }
  std::vector<WizardRecord> Records(UINT msg) const {
    std::lock_guard lock(m_);
    std::vector<WizardRecord> out;
    for (const WizardRecord& r : records_)
      if (r.msg == msg) out.push_back(r);
    return out;
  }
  void Clear() {
    std::lock_guard lock(m_);
    records_.clear();
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg >= WM_USER) {
      WizardRecord r{msg, wp, lp, false, {}, watched ? watched->m_nResult : 0};
      if ((msg == WM_USER_COMMAND || msg == WM_USER_WIZARD) && lp) {
        r.has_record = true;
        std::memcpy(&r.record, reinterpret_cast<const __COMMAND_INFO*>(lp), sizeof r.record);
      }
      std::lock_guard lock(m_);
      records_.push_back(r);
      return 0;
    }
    return Window::WindowProc(msg, wp, lp);
  }

 private:
  mutable std::mutex m_;
  std::vector<WizardRecord> records_;
};

// Runs everything queued for this thread's windows.
inline void Pump() {
  MSG msg{};
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (plat::ui::PreTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

inline __COMMAND_INFO Command(std::u16string_view cmd, std::u16string_view param0 = {},
                              std::u16string_view param1 = {}, DWORD64 dwParam = 0) {
  __COMMAND_INFO c;
  InitCommandInfo(&c);
  plat::CopyTruncate(c.cmd, 256, cmd);
  plat::CopyTruncate(c.param0, 1024, param0);
  plat::CopyTruncate(c.param1, 1024, param1);
  c.dwParam = dwParam;
  return c;
}

// The child windows of a window, in creation order, by the names the toolkit gave them.
inline std::vector<std::u16string> ChildNames(HWND parent) {
  std::vector<std::u16string> names;
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    names.push_back(plat::ui::GetWindowName(h));
  return names;
}

// The control of that name in a manager's list, or null.
inline CKW3UIObject* Control(CKW3UIManager& ui, std::u16string_view name) {
  for (DWORD i = 0; i < ui.m_UIObjList.GetCount(); ++i) {
    CKW3UIObject* c = ui.m_UIObjList.GetAt(i);
    if (c && plat::EqualsNoCase(c->m_szName, name)) return c;
  }
  return nullptr;
}

// A window's rectangle in its parent's client coordinates.
inline RECT Placement(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(GetParent(child), &tl);
  return RECT{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
}

}  // namespace tktest
