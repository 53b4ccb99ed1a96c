// Helpers the page classes share: their dialog templates, the binding of
// their skinned buttons to the template's items, check states, and commands
// run on a processor.
#pragma once

#include <initializer_list>

#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/dialog/KW3Dlg.h"

namespace pages {

struct TemplateItem {
  int id;
  DWORD style;                            // BS_ type (SS_ for a static) and WS_GROUP / WS_TABSTOP
  const WCHAR* class_name = u"BUTTON";
};

// Registers a page template: a DS_CONTROL child, with plain items (buttons,
// check boxes, radio buttons, statics) of these ids.
void RegisterPageTemplate(UINT id, std::initializer_list<TemplateItem> buttons = {});

// Names the page template's item of that id and binds the skinned button to
// it and to STATIC_CONTROLS/<name>: the binding's result (3 without the item).
DWORD BindButton(CKW3Dlg& page, CKW3Button& button, int id, const WCHAR* pszName);

bool IsChecked(HWND h);
void SetChecked(HWND h, bool checked);

// Runs a command with one parameter on the application's shared processor.
LONG RunShared(const WCHAR* pszCmd, const WCHAR* pszParam0, DWORD dwParam);
// Runs it on a processor of its own (no owner window).
LONG RunOwn(const WCHAR* pszCmd, const WCHAR* pszParam0, DWORD dwParam);

}  // namespace pages
