// CKW3Image: the toolkit's picture control (class "IMAGE"), a static child
// window that shows the state picture of its IMAGE element in its draw mode
// (ACTUAL, STRETCH, CENTER_FIX) and its ICON at the top-left corner; an IMAGE
// element with `animation` plays the normal picture in the window.
#pragma once

#include "platform/ui/wnd.h"
#include "uitoolkit/core/UIObject.h"

class CKW3Image : public plat::ui::Window, public CKW3UIObject {
 public:
  CKW3Image();
  ~CKW3Image() override;

  // The base reading, IMAGE, ICON, then `draw_mode` ("ACTUAL", "STRETCH",
  // "CENTER_FIX"; other words keep the mode).
  DWORD uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                    plat::ui::Window* pWizard) override;
  // Sizes the window by the draw mode and the picture, creates (bCreate) or
  // places it, and starts the animation when asked. 1003 when the window
  // cannot be made.
  DWORD uiCreate(HWND hParent, BOOL bCreate) override;
  // Loads the normal picture anew by the image-name rule and resizes the
  // window for the draw mode: 87 for null, the loader's error, 13 when
  // nothing was loaded.
  DWORD SetImage(const WCHAR* pszName);

  __UI_IMAGE_INFO m_ImageInfo;
  __UI_ICON_INFO m_IconInfo;
  int m_nDrawMode;

 protected:
  void OnPaint() override;

 private:
  // The normal picture's size times the DPI factors, truncated; 0 by 0 without one.
  SIZE ScaledPictureSize() const;
};
