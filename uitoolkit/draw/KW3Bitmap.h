// CKW3Bitmap: the bitmap control (class "BITMAP"), a static child window that
// paints its BITMAP element in its draw mode and its ICON element at the
// top-left corner, over whatever lies beneath (it fills no background).
#pragma once

#include "platform/ui/wnd.h"
#include "uitoolkit/core/UIObject.h"

class CKW3Bitmap : public plat::ui::Window, public CKW3UIObject {
 public:
  CKW3Bitmap();

  // The base reading, BITMAP, ICON, then `draw_mode` ("ACTUAL", "STRETCH"; other words keep the mode).
  DWORD uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                    plat::ui::Window* pWizard) override;
  // Creates the static window (bCreate, when there is none), else places the
  // existing one. In ACTUAL mode a normal bitmap gives the size, times the
  // truncated DPI factors.
  DWORD uiCreate(HWND hParent, BOOL bCreate) override;
  // Replaces the normal bitmap by the image-name rule; in ACTUAL mode the
  // window takes the bitmap's own size. 87 for no name.
  DWORD SetBitmap(const WCHAR* pszName);

  __UI_BITMAP_INFO m_BitmapInfo;
  __UI_ICON_INFO m_IconInfo;
  int m_nDrawMode;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnPaint();
};
