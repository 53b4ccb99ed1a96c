// CKW3Edit: the toolkit's edit box, a standard edit that shows a hint
// picture while it is empty and without the focus. It empties itself every
// time it gets the focus. Pages create it themselves; the layout never does.
#pragma once

#include "platform/ui/wnd.h"
#include "uitoolkit/core/UIObject.h"

class CKW3Edit : public plat::ui::Window, public CKW3UIObject {
 public:
  CKW3Edit();
  ~CKW3Edit() override;

  // The base reading (its failure is the result, the reading goes on), the
  // IMAGE element with its `draw_mode` and `size`, then STRING.
  DWORD uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                    plat::ui::Window* pWizard) override;
  // Creates (bCreate, when there is none) or adopts the edit window and places it; 1003 when it cannot be made.
  DWORD uiCreate(HWND hParent, BOOL bCreate) override;
  // Paints the hint picture, or clears the hint area, by text and focus.
  void DrawImageFile(HDC hDC, BOOL bFocused);

  __UI_IMAGE_INFO m_ImageInfo;
  int m_nHintDrawMode;
  int m_nHintWidth;
  int m_nHintHeight;
  __UI_STRING_INFO m_StringInfo;
  RECT m_rcHint;
  BYTE m_bFocus;

 protected:
  void OnPaint() override;
  BOOL OnReflectedCommand(UINT code) override;
};
