// CKW3Button: the toolkit's button (class "BUTTON"), drawn by the toolkit in
// every style but NORMAL (PLAT_VISTA, VISTA, LINK, RADIO, CUSTOM, CHECK_BOX):
// a state frame, its text, bitmap, picture, icon and RECT element, hover and
// pressed looks, a hand cursor and a tooltip. A click (mouse, Space, Enter)
// sends the button's return value to the page and then posts its click
// commands; hovering, or arriving by Tab, sends its hover commands.
#pragma once

#include <memory>

#include "platform/ui/wnd.h"
#include "uitoolkit/core/UIObject.h"

// Styles of the skinned button.
inline constexpr int KW3_BUTTON_NORMAL = 0;
inline constexpr int KW3_BUTTON_PLAT_VISTA = 1;
inline constexpr int KW3_BUTTON_VISTA = 2;
inline constexpr int KW3_BUTTON_LINK = 3;
inline constexpr int KW3_BUTTON_RADIO = 4;
inline constexpr int KW3_BUTTON_CUSTOM = 5;
inline constexpr int KW3_BUTTON_CHECK_BOX = 6;

class CKW3Button : public plat::ui::Window, public CKW3UIObject {
 public:
  CKW3Button();
  ~CKW3Button() override;

  // The base reading, the command lists, the target check (3 when it fails),
  // the elements and the button's own attributes.
  DWORD uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                    plat::ui::Window* pWizard) override;
  // Creates (bCreate, when there is none) or adopts the window, sets its
  // type bits, font, size, direction, place, text and tooltip; 1 after a failure.
  DWORD uiCreate(HWND hParent, BOOL bCreate) override;
  // Replaces the normal icon; 87 for an empty name.
  DWORD SetIcon(const WCHAR* pszName);
  // 0 when every "execute_file" and "open_file" target exists (the last one
  // decides), 2 when it does not, 13 without a command table.
  DWORD CheckTarget();
  void ProcessClickCmd();
  void ProcessHoverCmd();
  // Owner drawing, in its parts.
  void DrawButton(HDC hDC, const RECT& rcClient);
  void DrawBitmapImg(HDC hDC, const RECT& rcClient);
  void DrawImageFile(HDC hDC, const RECT& rcClient);
  void DrawIconImg(HDC hDC, const RECT& rcClient);
  // The button's tooltip window, or 0.
  HWND TooltipWindow() const { return m_hTooltip; }

  int m_nStyle;
  WCHAR m_szTooltip[1024];
  int m_bDefault;
  int m_nReturnValue;
  std::unique_ptr<__UI_COMMAND_INFO[]> m_pCmdTable;
  int m_bDrawLeftLine;
  __UI_STRING_INFO m_StringInfo;
  __UI_BITMAP_INFO m_BitmapInfo;
  __UI_IMAGE_INFO m_ImageInfo;
  __UI_ICON_INFO m_IconInfo;
  __UI_RECT_INFO m_RectInfo;
  HCURSOR m_hCursor;
  int m_bHover;
  int m_bTracking;
  RECT m_rcBitmap;
  RECT m_rcImage;
  int m_nIconX;
  int m_nIconY;
  RECT m_rcText;
  BYTE m_bDrawBitmap;
  BYTE m_bDrawIcon;
  BYTE m_bCreate;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // Owner-draws every style but NORMAL.
  void PreSubclassWindow() override;
  BOOL DrawItem(DRAWITEMSTRUCT* dis) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnMouseMove(UINT flags, POINT pt) override;
  void OnMouseHover(UINT flags, POINT pt) override;
  void OnMouseLeave() override;
  BOOL OnSetCursor(HWND window, UINT hit, UINT message) override;
  void OnLButtonDown(UINT flags, POINT pt) override;
  void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
  void OnKeyUp(UINT vk, UINT repeat, UINT flags) override;

 private:
  // Where an element of size w by h goes by its alignments (the bitmap and picture table).
  POINT PlaceElement(DWORD hAlign, DWORD vAlign, int elemX, int elemY, int w, int h, const RECT& c, bool icon) const;
  void MeasureTextRect(HDC hDC);
  void CreateTooltip();
  HWND m_hTooltip;
};
