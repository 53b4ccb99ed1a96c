/*
 * Gives the pages shared helpers to register templates, bind skinned buttons, read and set checks,
 * and run commands. RunShared uses the application's processor, while RunOwn builds a processor
 * for one call.
 */
#include "pages/PageSupport.h"

#include "engine/flow/CmdProcessor.h"
#include "engine/flow/MainInstApp.h"
#include "foundation/script/ScriptManager.h"

namespace pages {

void RegisterPageTemplate(UINT id, std::initializer_list<TemplateItem> buttons) {
  plat::ui::DialogTemplate t;
  t.style = WS_CHILD | DS_CONTROL;
  t.exstyle = WS_EX_CONTROLPARENT;
  t.cx = 373;
  t.cy = 266;
  for (const TemplateItem& b : buttons) {
    plat::ui::DialogItem item;
    item.class_name = b.class_name;
    item.id = b.id;
    // Every item starts visible at the same small size with no position set here.
    item.style = WS_VISIBLE | b.style;
    item.cx = 100;
    item.cy = 10;
    t.items.push_back(item);
  }
  plat::ui::RegisterDialogTemplate(id, t);
}

DWORD BindButton(CKW3Dlg& page, CKW3Button& button, int id, const WCHAR* pszName) {
  // The window gets its name before the binding. A missing item skips only the naming, and the
  // binding call then reports it.
  if (const HWND item = page.GetDlgItem(id)) plat::ui::SetWindowName(item, pszName);
  return page.m_UIManager.SetStaticControl(&button, static_cast<UINT>(id), pszName);
}

// A null handle counts as unchecked, and SetChecked ignores one, so callers may pass GetDlgItem
// results directly.
bool IsChecked(HWND h) { return h && ::SendMessage(h, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED); }

void SetChecked(HWND h, bool checked) {
  if (h) ::SendMessage(h, BM_SETCHECK, checked ? BST_CHECKED : 0, 0);
}

LONG RunShared(const WCHAR* pszCmd, const WCHAR* pszParam0, DWORD dwParam) {
  LONG result = 0;
  ExecuteCmdWithParam(glGetCmdProcessor(), &result, pszCmd, pszParam0, dwParam);
  return result;
}

LONG RunOwn(const WCHAR* pszCmd, const WCHAR* pszParam0, DWORD dwParam) {
  CCmdProcessor processor;
  // This processor works under the product key and has no owner window. It is destroyed on return.
  processor.Init(g_ScriptManager.GetProductKey().m_hKey, nullptr);
  LONG result = 0;
  ExecuteCmdWithParam(&processor, &result, pszCmd, pszParam0, dwParam);
  return result;
}

}  // namespace pages
