// The page classes the wizard creates by the `class` attribute of a layout in
// UI.xml. Each page source registers its class once at start-up (before the
// wizard shows a page); a class nobody registered goes to the UI plug-ins.
// The table is read on the UI thread only.
#pragma once

#include "platform/base/types.h"

class CKW3Dlg;

// Makes a page object under the page panel; the wizard then calls its Init and CreateUI.
using PageFactory = CKW3Dlg* (*)(HWND hParent);

// Registers (or replaces) the factory of a class name (compared without case).
void RegisterPageClass(const WCHAR* pszClass, PageFactory factory);
// The factory of a class name, or nullptr.
PageFactory FindPageClass(const WCHAR* pszClass);
