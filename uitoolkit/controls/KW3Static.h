// CKW3Static: the toolkit's label (class "STATIC"). It paints its own
// background colour, icon, text and an optional rule after the text, fits
// itself to its text when the layout gives no size, and with style "BUTTON"
// becomes a clickable link: hand cursor, hover colours, and on a click its
// return value reaches the page before its click commands run.
#pragma once

#include <memory>

#include "platform/ui/wnd.h"
#include "uitoolkit/core/UIObject.h"

class CKW3Static : public plat::ui::Window, public CKW3UIObject {
 public:
  CKW3Static();
  ~CKW3Static() override;

  // The base reading, STRING, ICON, `draw_left_line`, `style`; a clickable
  // label also reads its cursor, command lists and `return_value`.
  DWORD uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                    plat::ui::Window* pWizard) override;
  // Creates (bCreate, when there is no window) or adopts the window, fits it
  // to the text and places it. Always 0.
  DWORD uiCreate(HWND hParent, BOOL bCreate) override;
  // Replaces the text (at most 4095 characters kept); 87 for null.
  DWORD SetText(const WCHAR* pszText);
  // Copies the text into a buffer of 256 characters (at most 255 and the
  // terminator); 87 for null.
  DWORD GetText(WCHAR* pszText);
  void ProcessClickCmd();
  void ProcessHoverCmd();

  __UI_STRING_INFO m_StringInfo;
  __UI_ICON_INFO m_IconInfo;
  std::unique_ptr<__UI_COMMAND_INFO[]> m_pCmdTable;
  int m_nReturnValue;
  BYTE m_bDrawLeftLine;
  RECT m_rcText;
  int m_nIconX;
  int m_nIconY;
  HCURSOR m_hCursor;
  int m_bClickable;
  int m_bHover;
  int m_bTracking;

 protected:
  void OnPaint() override;
  BOOL OnSetCursor(HWND window, UINT hit, UINT message) override;
  void OnMouseMove(UINT flags, POINT pt) override;
  void OnMouseHover(UINT flags, POINT pt) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, POINT pt) override;

 private:
  void PlaceIcon(HDC dc, const RECT& client);
};
