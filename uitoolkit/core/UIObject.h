// CKW3UIObject: what every skinned control of the toolkit shares. It reads a
// control element of UI.xml (position, size, margin, show and enable flags,
// colours, font), offers the loaders of the element's sub-elements (texts,
// colours, bitmaps, pictures, icons, rectangles, fonts, mouse commands), the
// image-name rule, and the drawing primitives the controls paint with.
//
// Sizes and positions read from attributes are scaled by CUtl::StringToXY;
// font sizes and bitmap sizes by the control's own DPI factors, truncated to
// an integer (so a factor below 2 leaves them as they are).
//
// Controls live on the UI thread; only a picture's animation thread draws
// from elsewhere.
#pragma once

#include <string>

#include "foundation/shared/UICommandInfo.h"
#include "foundation/xml/KWXML.h"
#include "platform/base/error.h"
#include "platform/base/geometry.h"
#include "platform/base/types.h"
#include "platform/gfx/gdi.h"
#include "uitoolkit/image/ImageEX.h"

namespace plat::ui {
class Window;
}

// Type codes of the control classes.
inline constexpr int UI_TYPE_BUTTON = 1;
inline constexpr int UI_TYPE_RECT = 4;
inline constexpr int UI_TYPE_STATIC = 5;
inline constexpr int UI_TYPE_BITMAP = 7;
inline constexpr int UI_TYPE_IMAGE = 11;

// Alignment codes of the records; 0 means no alignment was read.
inline constexpr DWORD UI_ALIGN_NONE = 0;
inline constexpr DWORD UI_ALIGN_CUSTOM = 1;
inline constexpr DWORD UI_ALIGN_LEFT = 2;
inline constexpr DWORD UI_ALIGN_RIGHT = 3;
inline constexpr DWORD UI_ALIGN_CENTER = 4;
inline constexpr DWORD UI_ALIGN_TOP = 5;
inline constexpr DWORD UI_ALIGN_BOTTOM = 6;
inline constexpr DWORD UI_ALIGN_STRING_LEFT = 7;
inline constexpr DWORD UI_ALIGN_STRING_RIGHT = 8;
inline constexpr DWORD UI_ALIGN_STRING_OVER = 9;
inline constexpr DWORD UI_ALIGN_STRING_UNDER = 10;

// Control states.
inline constexpr int UI_STATE_NORMAL = 0;
inline constexpr int UI_STATE_HOVER = 1;
inline constexpr int UI_STATE_PRESSED = 2;

// Draw modes of bitmaps and pictures.
inline constexpr int UI_DRAW_ACTUAL = 0;
inline constexpr int UI_DRAW_STRETCH = 1;
inline constexpr int UI_DRAW_CENTER_FIX = 2;

// Entries of the click and hover command table.
inline constexpr int UI_COMMAND_COUNT = 5;
inline constexpr int UI_COMMAND_TABLE_SIZE = 10;

// The sub-element records free their GDI objects when reset or destroyed, so
// they are not copied.

// One colour of a colour set; an object stored in hObject is deleted with the record.
struct __UI_COLOR_ENTRY {
  BYTE bSet;
  COLORREF crColor;
  HGDIOBJ hObject;
};

struct __UI_COLOR_INFO {
  __UI_COLOR_INFO();
  ~__UI_COLOR_INFO();
  __UI_COLOR_INFO(const __UI_COLOR_INFO&) = delete;
  __UI_COLOR_INFO& operator=(const __UI_COLOR_INFO&) = delete;
  void Reset();

  __UI_COLOR_ENTRY normal;
  __UI_COLOR_ENTRY mouse_hover;
  __UI_COLOR_ENTRY mouse_click;
  __UI_COLOR_ENTRY disable;
  __UI_COLOR_ENTRY outline;
  __UI_COLOR_ENTRY selected;
  __UI_COLOR_ENTRY transparent;
};

struct __UI_STRING_INFO {
  __UI_STRING_INFO();
  void Reset();

  WCHAR szText[4096];
  __UI_COLOR_INFO color;
  int x;
  int y;
  DWORD dwVAlign;
  DWORD dwHAlign;
};

struct __UI_BITMAP_INFO {
  __UI_BITMAP_INFO();
  ~__UI_BITMAP_INFO();
  __UI_BITMAP_INFO(const __UI_BITMAP_INFO&) = delete;
  __UI_BITMAP_INFO& operator=(const __UI_BITMAP_INFO&) = delete;
  void Reset();

  HBITMAP hNormal;
  HBITMAP hMouseHover;
  HBITMAP hMouseClick;
  HBITMAP hDisable;
  int x;
  int y;
  DWORD dwVAlign;
  DWORD dwHAlign;
  BYTE bTransparent;
  COLORREF crTransparent;
};

struct __UI_IMAGE_INFO {
  __UI_IMAGE_INFO();
  void Reset();

  CImageEX normal;
  CImageEX mouse_hover;
  CImageEX mouse_click;
  CImageEX selected;
  CImageEX disable;
  int x;
  int y;
  DWORD dwVAlign;
  DWORD dwHAlign;
  BYTE bAnimation;
};

struct __UI_ICON_INFO {
  __UI_ICON_INFO();
  ~__UI_ICON_INFO();
  __UI_ICON_INFO(const __UI_ICON_INFO&) = delete;
  __UI_ICON_INFO& operator=(const __UI_ICON_INFO&) = delete;
  void Reset();

  HICON hNormal;
  HICON hMouseHover;
  HICON hMouseClick;
  HICON hDisable;
  int x;
  int y;
  int nWidth;
  int nHeight;
  DWORD dwVAlign;
  DWORD dwHAlign;
};

struct __UI_RECT_INFO {
  __UI_RECT_INFO();
  void Reset();

  BYTE bPresent;
  int nOutLineWidth;
  BYTE bFill;
  __UI_COLOR_INFO color;
};

struct __UI_FONT_INFO {
  __UI_FONT_INFO();
  ~__UI_FONT_INFO();
  __UI_FONT_INFO(const __UI_FONT_INFO&) = delete;
  __UI_FONT_INFO& operator=(const __UI_FONT_INFO&) = delete;
  void Reset();

  BYTE bCreated;
  HFONT hFont;
};

class CKW3UIObject {
 public:
  CKW3UIObject();
  virtual ~CKW3UIObject();
  CKW3UIObject(const CKW3UIObject&) = delete;
  CKW3UIObject& operator=(const CKW3UIObject&) = delete;

  // Reads the control element: `node` itself when pszChildName is empty, else
  // its child of that name. 0, 3 without that child, 87 without a node, 1 after a fault.
  virtual DWORD uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                            plat::ui::Window* pWizard);
  // Remembers the parent; window controls create (bCreate) or adopt their window here.
  virtual DWORD uiCreate(HWND hParent, BOOL bCreate);
  // Only windowless controls paint here.
  virtual DWORD uiDrawObject(HDC hDC);

  // Window state.
  void uiSaveInitState();
  DWORD uiShow(BOOL bShow, BOOL bRemember);
  DWORD uiShow();
  DWORD uiEnable(BOOL bEnable);
  void uiSetPosition(int x, int y);
  // The control's window, or 0 (windowless, or not created yet).
  HWND uiGetSafeHwnd() const;

  // Sub-element loaders: 0, 3 without the element, 87 without node or record.
  DWORD uiLoadString(__UI_STRING_INFO* pInfo);
  // The COLOR child of pParent, else of the control element.
  DWORD uiLoadColor(__UI_COLOR_INFO* pInfo, const XMLNODE* pParent);
  DWORD uiLoadBitmap(__UI_BITMAP_INFO* pInfo);
  DWORD uiLoadImage(__UI_IMAGE_INFO* pInfo);
  DWORD uiLoadIcon(__UI_ICON_INFO* pInfo);
  DWORD uiLoadRect(__UI_RECT_INFO* pInfo);
  DWORD uiLoadFont(__UI_FONT_INFO* pInfo);
  // Entries 0-4 from MOUSE_CLICK_COMMANDS, 5-9 from MOUSE_HOVER_COMMANDS; always 0.
  DWORD uiLoadCommand(__UI_COMMAND_INFO* pTable);
  DWORD LoadCommand(const WCHAR* pszList, __UI_COMMAND_INFO* pEntries);

  // The bitmap (type IMAGE_BITMAP) or icon (IMAGE_ICON) named by an attribute.
  DWORD Load_Image(const XMLNODE& node, const WCHAR* pszAttr, std::uint32_t* phImage, UINT nType);
  DWORD Load_Image(const XMLNODE& node, const WCHAR* pszAttr, CImageEX* pImage);

  // The image-name rule: an existing file path loads from the file, else a
  // resource of the module, else of the program.
  static DWORD suiLoadImageRes(UINT nType, const WCHAR* pszName, std::uint32_t* phImage, HMODULE hModule);
  static DWORD suiLoadImageEx(const WCHAR* pszName, CImageEX* pImage, HMODULE hModule);
  static DWORD LoadResourceImage(UINT nType, const WCHAR* pszName, std::uint32_t* phImage, HMODULE hModule);
  static DWORD LoadFileImage(std::uint32_t* phImage, const WCHAR* pszPath, UINT nType);
  // The class attribute of the named child of a DYNAMIC_CONTROLS node (pszClass: 256 characters).
  static DWORD uiGetClassName(CKWXML* pDoc, const WCHAR* pszChildName, const XMLNODE& node, WCHAR* pszClass);

  // Drawing primitives; pCtrl is the control whose window and state are drawn.
  DWORD uiDrawText(RECT* pRect, CKW3UIObject* pCtrl, HDC hDC, __UI_STRING_INFO* pString, BOOL bMeasure);
  DWORD uiDrawLeftLine(const RECT* pTextRect, const RECT* pCtrlRect, HDC hDC);
  DWORD uiDrawBitmap(__UI_BITMAP_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC, int nDrawMode, const RECT* pRect);
  DWORD uiDrawBitmap(__UI_IMAGE_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC, int nDrawMode, const RECT* pRect);
  DWORD uiDrawTransparentBitmap(HBITMAP hBitmap, const RECT* pRect, HDC hDC, COLORREF crTransparent, BOOL bStretch);
  static DWORD suiDrawBitmap(const RECT* pRect, HDC hDC, HBITMAP hBitmap, BOOL bStretch);
  DWORD uiDrawIcon(int x, int y, __UI_ICON_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC);
  DWORD uiDrawRect(COLORREF crColor, int nWidth, HDC hDC, const RECT* pRect);
  DWORD uiDrawGradientRect(COLORREF crBottom, COLORREF crTop, HDC hDC, const RECT* pRect);
  DWORD uiDrawTransBack(CKW3UIObject* pCtrl, HDC hDC);
  DWORD uiDrawRectElement(__UI_RECT_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC, const RECT* pRect);

  // The state colours of a text and of a RECT element (black and white when unset).
  static COLORREF uiGetTextColor(const CKW3UIObject* pCtrl, const __UI_COLOR_INFO* pColor);
  static COLORREF uiGetFillColor(const CKW3UIObject* pCtrl, const __UI_COLOR_INFO* pColor);

  // Members, read by the layout manager and the pages.
  plat::ui::Window* m_pWizard;
  HWND m_hParent;
  plat::ui::Window* m_pWnd;
  int m_nType;
  int m_nX;
  int m_nY;
  int m_nWidth;
  int m_nHeight;
  WCHAR m_szName[256];
  BYTE m_bEnable;
  BYTE m_bShow;
  __UI_FONT_INFO m_FontInfo;
  __UI_COLOR_INFO m_ColorInfo;
  int m_nMargin;
  CKWXML m_XML;
  XMLNODE m_Node;
  HMODULE m_hResModule;
  int m_nState;
  BYTE m_bSelected;
  int m_nInitShow;
  int m_nInitEnable;
  double m_dDpiFactorX;
  double m_dDpiFactorY;

 protected:
  // An attribute of `node` into pszValue; false when absent.
  bool ReadAttr(const XMLNODE& node, const WCHAR* pszAttr, WCHAR* pszValue, DWORD nSize);
  // The child element of the control node, or an empty node.
  XMLNODE Child(const WCHAR* pszName);
  // Whether the control's window is enabled (a windowless control counts as enabled).
  static bool IsCtrlEnabled(const CKW3UIObject* pCtrl);
};
