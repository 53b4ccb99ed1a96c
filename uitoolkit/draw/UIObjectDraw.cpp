// The drawing primitives every skinned control shares: texts with their state
// colours and alignments, the rule after a text, bitmaps, pictures, icons,
// outlines, gradients, the parent's background and a button's RECT element.
#include "foundation/log/LogWriter.h"
#include "platform/base/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/ui.h"
#include "uitoolkit/core/UIObject.h"

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Fails for a null control or one without a window, in which case the caller has to be given a
// rectangle.
bool ClientRect(const CKW3UIObject* pCtrl, RECT* rect) {
  const HWND h = pCtrl ? pCtrl->uiGetSafeHwnd() : 0;
  return h && GetClientRect(h, rect);
}

// Selects an object into a DC for one scope.
class Selected {
 public:
  // A null object selects nothing and so restores nothing. Declare this after the DC and the
  // object it uses: locals are destroyed in reverse order, and a pen or bitmap must leave the DC
  // before it can be deleted.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? SelectObject(dc, object) : 0) {}
  ~Selected() {
    if (old_) SelectObject(dc_, old_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A memory DC compatible with another, deleted with the scope.
class MemoryDC {
 public:
  // Creation may fail, so callers test the DC before they draw.
  explicit MemoryDC(HDC dc) : dc_(CreateCompatibleDC(dc)) {}
  ~MemoryDC() {
    if (dc_) DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  operator HDC() const { return dc_; }

 private:
  HDC dc_;
};

// A GDI object deleted with the scope.
class Owned {
 public:
  explicit Owned(HGDIOBJ object) : object_(object) {}
  ~Owned() {
    if (object_) DeleteObject(object_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HGDIOBJ get() const { return object_; }

 private:
  HGDIOBJ object_;
};

// A handle that GetObject cannot read gives 0 by 0.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP bm{};
  if (!GetObjectW(bitmap, sizeof bm, &bm)) return SIZE{0, 0};
  return SIZE{bm.bmWidth, bm.bmHeight};
}

// The picture of a record is loaded when it has a size.
bool Loaded(const CImageEX& image) { return image.GetWidth() > 0 && image.GetHeight() > 0; }

}  // namespace

// The window's own state wins over m_bEnable, which counts just for controls without a live
// window. EnableWindow therefore changes the colours and pictures even when the flag was not
// updated.
bool CKW3UIObject::IsCtrlEnabled(const CKW3UIObject* pCtrl) {
  const HWND h = pCtrl->uiGetSafeHwnd();
  if (h && IsWindow(h)) return IsWindowEnabled(h) != FALSE;
  return pCtrl->m_bEnable != 0;
}

// A state without a set colour gives black and does not fall back to the normal colour, unlike
// uiGetFillColor. The disabled test comes first, so hover and press have no effect on a disabled
// control.
COLORREF CKW3UIObject::uiGetTextColor(const CKW3UIObject* pCtrl, const __UI_COLOR_INFO* pColor) {
  const COLORREF black = RGB(0, 0, 0);
  if (!pCtrl || !pColor) return black;
  if (!IsCtrlEnabled(pCtrl)) return pColor->disable.bSet ? pColor->disable.crColor : black;
  const __UI_COLOR_ENTRY* entry = &pColor->normal;
  if (pCtrl->m_nState == UI_STATE_HOVER) entry = &pColor->mouse_hover;
  else if (pCtrl->m_nState == UI_STATE_PRESSED) entry = &pColor->mouse_click;
  return entry->bSet ? entry->crColor : black;
}

// A state without its own colour falls back to the normal one, and that to white.
COLORREF CKW3UIObject::uiGetFillColor(const CKW3UIObject* pCtrl, const __UI_COLOR_INFO* pColor) {
  const COLORREF white = RGB(255, 255, 255);
  if (!pCtrl || !pColor) return white;
  const COLORREF normal = pColor->normal.bSet ? pColor->normal.crColor : white;
  const __UI_COLOR_ENTRY* entry = nullptr;
  if (!IsCtrlEnabled(pCtrl)) entry = &pColor->disable;
  else if (pCtrl->m_nState == UI_STATE_HOVER) entry = &pColor->mouse_hover;
  else if (pCtrl->m_nState == UI_STATE_PRESSED) entry = &pColor->mouse_click;
  return entry && entry->bSet ? entry->crColor : normal;
}

// Works in three ways. With bMeasure it draws nothing and stores in pRect where the text would go.
// Without pRect it aligns the text in the client area. With pRect alone it draws inside that
// rectangle from the top left, ignoring the alignments, so a caller can measure first and pass the
// result back. Empty text is an invalid parameter.
DWORD CKW3UIObject::uiDrawText(RECT* pRect, CKW3UIObject* pCtrl, HDC hDC, __UI_STRING_INFO* pString, BOOL bMeasure) {
  try {
    if (!hDC || !pString || !pCtrl || !pString->szText[0] || (bMeasure && !pRect)) return ERROR_INVALID_PARAMETER;
    const HWND hWnd = pCtrl->uiGetSafeHwnd();
    RECT client{};
    if (!hWnd || !GetClientRect(hWnd, &client)) return ERROR_INVALID_PARAMETER;
    const bool aligned = !pRect || bMeasure;
    RECT target = aligned ? client : *pRect;

    HFONT font = pCtrl->m_FontInfo.bCreated ? pCtrl->m_FontInfo.hFont : 0;
    // Without a font of its own the control uses its parent's. If that is 0 too, nothing is
    // selected and the DC keeps its current font.
    if (!font) font = static_cast<HFONT>(SendMessage(GetParent(hWnd), WM_GETFONT, 0, 0));
    Selected selectedFont(hDC, font);

    UINT format = DT_WORDBREAK;
    if (aligned) {
      switch (pString->dwHAlign) {
        case UI_ALIGN_LEFT: format |= DT_LEFT; break;
        case UI_ALIGN_RIGHT: format |= DT_RIGHT; break;
        case UI_ALIGN_CUSTOM:
          format |= DT_LEFT;
          // Moving the left edge also narrows the line, so wrapping starts from the custom x.
          // Measuring leaves the full width and adds x to the result instead.
          if (!bMeasure) target.left = pString->x;
          break;
        default: format |= DT_CENTER; break;
      }
      if (pString->dwVAlign == UI_ALIGN_CUSTOM && !bMeasure) target.top = pString->y;
    }

    if (bMeasure) {
      RECT measured = client;
      // DT_CALCRECT draws nothing; it shrinks or extends the rectangle to the wrapped text,
      // starting from the client width.
      DrawTextW(hDC, pString->szText, -1, &measured, format | DT_CALCRECT);
      const int tw = Width(measured), th = Height(measured);
      int x = 0, y = 0;
      switch (pString->dwHAlign) {
        case UI_ALIGN_CUSTOM: x = pString->x; break;
        case UI_ALIGN_RIGHT: x = Width(client) - tw; break;
        // In a client area of 200 by 50, a centred text of 80 by 20 gets x 60 and y 15, so pRect
        // becomes 60, 15, 140, 35. A text larger than the area starts at 0 instead of at a
        // negative offset.
        case UI_ALIGN_CENTER: x = Width(client) > tw ? (Width(client) - tw) / 2 : 0; break;
        default: break;
      }
      switch (pString->dwVAlign) {
        case UI_ALIGN_CUSTOM: y = pString->y; break;
        case UI_ALIGN_CENTER: y = Height(client) > th ? (Height(client) - th) / 2 : 0; break;
        case UI_ALIGN_BOTTOM: y = client.bottom - th; break;
        default: break;
      }
      *pRect = RECT{x, y, x + tw, y + th};
      return 0;
    }

    SetTextColor(hDC, uiGetTextColor(pCtrl, &pString->color));
    // DrawText centres or bottom-aligns vertically for single lines alone, and this text may wrap.
    // The block is measured first and the target then shrunk around it.
    if (aligned && (pString->dwVAlign == UI_ALIGN_CENTER || pString->dwVAlign == UI_ALIGN_BOTTOM)) {
      RECT measured = target;
      DrawTextW(hDC, pString->szText, -1, &measured, format | DT_CALCRECT);
      const int tw = Width(measured), th = Height(measured);
      // For a 200 by 50 target and an 80 by 20 text aligned right and bottom, y is 30 and x is
      // 120. Both axes are set because the measured width replaces the target's, within which the
      // horizontal flag still aligns the shorter lines.
      const int y = pString->dwVAlign == UI_ALIGN_CENTER ? target.top + (Height(target) - th) / 2 : target.bottom - th;
      int x = target.left;
      if (format & DT_CENTER) x = target.left + (Width(target) - tw) / 2;
      else if (format & DT_RIGHT) x = target.right - tw;
      target = RECT{x, y, x + tw, y + th};
    }
    SetBkMode(hDC, TRANSPARENT);
    if (DrawTextW(hDC, pString->szText, -1, &target, format) == 0) {
      g_LogWriter.Write(u"Fail to draw text (%s)", pString->szText);
      return ERROR_INVALID_FUNCTION;
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawText!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::uiDrawLeftLine(const RECT* pTextRect, const RECT* pCtrlRect, HDC hDC) {
  try {
    if (!pTextRect || !pCtrlRect || !hDC) return ERROR_INVALID_PARAMETER;
    // The line starts 3 pixels after the text, so without at least 4 pixels of room there is
    // nothing to draw, which counts as success.
    if (pCtrlRect->right < pTextRect->right + 4) return 0;
    Owned pen(CreatePen(PS_SOLID, 1, RGB(160, 160, 160)));
    Selected selected(hDC, pen.get());
    // For a control 21 high and 200 wide with text ending at 50, the line lies at y 10 and runs
    // from 53 to 199, as LineTo leaves out its end point.
    const int y = Height(*pCtrlRect) / 2;
    MoveToEx(hDC, pTextRect->right + 3, y, nullptr);
    LineTo(hDC, pCtrlRect->right, y);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawLeftLine!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Chooses the bitmap by state, falls back to the normal one, and reports an invalid parameter when
// that is missing too. Without pRect the client area is the target.
DWORD CKW3UIObject::uiDrawBitmap(__UI_BITMAP_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC, int nDrawMode,
                                 const RECT* pRect) {
  try {
    if (!pInfo || !pCtrl || !hDC) return ERROR_INVALID_PARAMETER;
    RECT target{};
    if (pRect) target = *pRect;
    else if (!ClientRect(pCtrl, &target)) return ERROR_INVALID_PARAMETER;
    HBITMAP bitmap = 0;
    if (!IsCtrlEnabled(pCtrl)) bitmap = pInfo->hDisable;
    else if (pCtrl->m_nState == UI_STATE_HOVER) bitmap = pInfo->hMouseHover;
    else if (pCtrl->m_nState == UI_STATE_PRESSED) bitmap = pInfo->hMouseClick;
    if (!bitmap) bitmap = pInfo->hNormal;
    if (!bitmap) return ERROR_INVALID_PARAMETER;
    const BOOL stretch = nDrawMode == UI_DRAW_STRETCH;
    // If the transparent drawing fails, control goes on to the plain copy below, so the picture
    // still appears, with its key colour visible.
    if (pInfo->bTransparent && uiDrawTransparentBitmap(bitmap, &target, hDC, pInfo->crTransparent, stretch) == 0)
      return 0;
    return suiDrawBitmap(&target, hDC, bitmap, stretch);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawBitmap!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// The same choice for pictures, where having a size takes the place of having a handle: a state
// picture that was not loaded gives way to the normal one.
DWORD CKW3UIObject::uiDrawBitmap(__UI_IMAGE_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC, int nDrawMode,
                                 const RECT* pRect) {
  try {
    if (!pInfo || !pCtrl || !hDC) return ERROR_INVALID_PARAMETER;
    RECT target{};
    if (pRect) target = *pRect;
    else if (!ClientRect(pCtrl, &target)) return ERROR_INVALID_PARAMETER;
    CImageEX* picture = nullptr;
    if (IsCtrlEnabled(pCtrl)) {
      CImageEX* byState = &pInfo->normal;
      if (pCtrl->m_nState == UI_STATE_HOVER) byState = &pInfo->mouse_hover;
      else if (pCtrl->m_nState == UI_STATE_PRESSED) byState = &pInfo->mouse_click;
      if (Loaded(*byState)) picture = byState;
    } else if (Loaded(pInfo->disable)) {
      picture = &pInfo->disable;
    }
    if (!picture && Loaded(pInfo->normal)) picture = &pInfo->normal;
    if (!picture) return ERROR_INVALID_PARAMETER;
    // Only a running animation thread draws the picture instead.
    if (pInfo->bAnimation && picture->IsAnimating()) return 0;
    // Set before each draw because Draw takes no scale parameter, and the factors belong to the
    // control being painted.
    picture->m_dScaleX = pCtrl->m_dDpiFactorX;
    picture->m_dScaleY = pCtrl->m_dDpiFactorY;
    return picture->Draw(&target, hDC, nDrawMode);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawBitmap!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Without stretching the bitmap keeps its size and is cut off at the rectangle; with it, the whole
// bitmap is fitted to the rectangle.
DWORD CKW3UIObject::suiDrawBitmap(const RECT* pRect, HDC hDC, HBITMAP hBitmap, BOOL bStretch) {
  try {
    if (!pRect || !hDC || !hBitmap) return ERROR_INVALID_PARAMETER;
    MemoryDC memory(hDC);
    if (!memory) return ERROR_INVALID_HANDLE;
    Selected selected(memory, hBitmap);
    BOOL ok = FALSE;
    if (bStretch) {
      const SIZE size = BitmapSize(hBitmap);
      // HALFTONE averages pixels when shrinking. The DC belongs to the caller, so its former mode
      // is put back afterwards.
      const int oldMode = SetStretchBltMode(hDC, HALFTONE);
      ok = StretchBlt(hDC, pRect->left, pRect->top, Width(*pRect), Height(*pRect), memory, 0, 0, size.cx, size.cy,
                      SRCCOPY);
      SetStretchBltMode(hDC, oldMode);
    } else {
      ok = BitBlt(hDC, pRect->left, pRect->top, Width(*pRect), Height(*pRect), memory, 0, 0, SRCCOPY);
    }
    return ok ? 0 : ERROR_INVALID_FUNCTION;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiGetClassName!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Builds a colour copy and a one-bit mask at the target size, then lets MaskBlt combine them.
// Unstretched, the size comes from the bitmap and not from pRect: a 16 by 16 bitmap at 5, 5 covers
// up to 21, 21. An error tells uiDrawBitmap to use its plain copy.
DWORD CKW3UIObject::uiDrawTransparentBitmap(HBITMAP hBitmap, const RECT* pRect, HDC hDC, COLORREF crTransparent,
                                            BOOL bStretch) {
  try {
    if (!hBitmap || !pRect || !hDC) return ERROR_INVALID_FUNCTION;
    const SIZE size = BitmapSize(hBitmap);
    const RECT dest = bStretch ? *pRect : RECT{pRect->left, pRect->top, pRect->left + size.cx, pRect->top + size.cy};
    const int w = Width(dest), h = Height(dest);
    // Also catches an unreadable bitmap in the unstretched case, where its size is 0 by 0.
    if (w <= 0 || h <= 0) return ERROR_INVALID_FUNCTION;

    // The colour copy over the transparent colour.
    MemoryDC source(hDC), colour(hDC), mask(hDC);
    // Made compatible with hDC and not with the new memory DC, which starts with a monochrome
    // bitmap and would give a copy without colours.
    Owned colourBitmap(CreateCompatibleBitmap(hDC, w, h));
    // One bit per pixel, the format MaskBlt requires of its mask.
    Owned maskBitmap(CreateBitmap(w, h, 1, 1, nullptr));
    if (!source || !colour || !mask || !colourBitmap.get() || !maskBitmap.get()) return ERROR_INVALID_FUNCTION;
    Selected s1(source, hBitmap), s2(colour, colourBitmap.get()), s3(mask, maskBitmap.get());
    Owned keyBrush(CreateSolidBrush(crTransparent));
    const RECT all{0, 0, w, h};
    // Pixels that the copy below does not reach keep the key colour and so stay transparent.
    FillRect(colour, &all, keyBrush.get());
    if (bStretch) {
      SetStretchBltMode(colour, HALFTONE);
      StretchBlt(colour, 0, 0, w, h, source, 0, 0, size.cx, size.cy, SRCCOPY);
    } else {
      BitBlt(colour, 0, 0, w, h, source, 0, 0, SRCCOPY);
    }
    // Pixels of the transparent colour become 1 in the mask and keep the destination.
    SetBkColor(colour, crTransparent);
    // Copying from colour to monochrome compares each pixel with the source DC's background
    // colour, so SetBkColor has to come first.
    BitBlt(mask, 0, 0, w, h, colour, 0, 0, SRCCOPY);
    // The first operation of MAKEROP4 applies where the mask is 1 and keeps the destination; the
    // second applies where it is 0 and copies the colour pixel.
    if (!MaskBlt(hDC, dest.left, dest.top, w, h, colour, 0, 0, static_cast<HBITMAP>(maskBitmap.get()), 0, 0,
                 MAKEROP4(DSTCOPY, SRCCOPY))) {
      g_LogWriter.Write(u"Draw Transparent Bitmap fail!!!");
      return ERROR_INVALID_FUNCTION;
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawTransparentBitmap!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Picks the icon by state like the bitmaps, with the normal one as fallback. x and y are in the
// coordinates of the DC.
DWORD CKW3UIObject::uiDrawIcon(int x, int y, __UI_ICON_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC) {
  try {
    if (!pInfo || !pCtrl || !hDC) return ERROR_INVALID_PARAMETER;
    HICON icon = 0;
    if (!IsCtrlEnabled(pCtrl)) icon = pInfo->hDisable;
    else if (pCtrl->m_nState == UI_STATE_HOVER) icon = pInfo->hMouseHover;
    else if (pCtrl->m_nState == UI_STATE_PRESSED) icon = pInfo->hMouseClick;
    if (!icon) icon = pInfo->hNormal;
    if (!icon) return ERROR_INVALID_PARAMETER;
    // With DI_NORMAL, a width or height of 0 makes the system use the icon's own size.
    if (!DrawIconEx(hDC, x, y, icon, pInfo->nWidth, pInfo->nHeight, 0, 0, DI_NORMAL)) return ERROR_INVALID_HANDLE;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawIcon!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Draws four joined lines and leaves the interior alone, which Rectangle would fill with the
// current brush. The lines run along right and bottom themselves, so even a pen of 1 touches the
// column and row just outside what FillRect paints for the same rectangle.
DWORD CKW3UIObject::uiDrawRect(COLORREF crColor, int nWidth, HDC hDC, const RECT* pRect) {
  try {
    if (!hDC || !pRect) return ERROR_INVALID_PARAMETER;
    Owned pen(CreatePen(PS_SOLID, nWidth, crColor));
    Selected selected(hDC, pen.get());
    MoveToEx(hDC, pRect->left, pRect->top, nullptr);
    LineTo(hDC, pRect->left, pRect->bottom);
    LineTo(hDC, pRect->right, pRect->bottom);
    LineTo(hDC, pRect->right, pRect->top);
    LineTo(hDC, pRect->left, pRect->top);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawRect!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Mind the parameter order: the bottom colour comes before the top one.
DWORD CKW3UIObject::uiDrawGradientRect(COLORREF crBottom, COLORREF crTop, HDC hDC, const RECT* pRect) {
  try {
    if (!hDC || !pRect) return ERROR_INVALID_PARAMETER;
    // GradientFill expects 16-bit channels, so the 8-bit value moves to the high byte: 255 becomes
    // 65280.
    auto channel = [](BYTE c) { return static_cast<COLOR16>(c * 256); };
    TRIVERTEX vertices[2] = {
        {pRect->left, pRect->top, channel(GetRValue(crTop)), channel(GetGValue(crTop)), channel(GetBValue(crTop)), 0},
        {pRect->right, pRect->bottom, channel(GetRValue(crBottom)), channel(GetGValue(crBottom)),
         channel(GetBValue(crBottom)), 0}};
    // The indices name the two vertices, upper left and lower right, and the vertical mode blends
    // between their colours.
    GRADIENT_RECT mesh{0, 1};
    // A success leaves no error behind.
    SetLastError(0);
    GradientFill(hDC, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
    return GetLastError();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawGradientRect!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Imitates transparency by copying the piece of the parent's surface that lies under the control.
// It takes the pixels as they are at that moment, so the parent must have painted its background
// first.
DWORD CKW3UIObject::uiDrawTransBack(CKW3UIObject* pCtrl, HDC hDC) {
  try {
    if (!pCtrl || !hDC) return ERROR_INVALID_PARAMETER;
    const HWND hWnd = pCtrl->uiGetSafeHwnd();
    const HWND hParent = hWnd ? GetParent(hWnd) : 0;
    RECT window{}, client{};
    if (!hWnd || !hParent || !GetWindowRect(hWnd, &window) || !GetClientRect(hWnd, &client))
      return ERROR_INVALID_PARAMETER;
    // Under a mirrored parent the control's left edge in the parent's own
    // coordinates is its right edge on the screen.
    const bool mirrored = (GetWindowLongPtr(hParent, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    // The right edge of a window rectangle is exclusive. A control from 300 to 400 on the screen
    // gives 399, its last column, which ScreenToClient turns into the left edge for a mirrored
    // parent.
    POINT origin{mirrored ? window.right - 1 : window.left, window.top};
    ScreenToClient(hParent, &origin);
    HDC parentDC = GetDC(hParent);
    if (!parentDC) return ERROR_INVALID_HANDLE;
    DWORD result = ERROR_INVALID_FUNCTION;
    {
      // The inner scope deletes the memory DC and its bitmap before the parent's DC, from which
      // they were made, is released.
      MemoryDC memory(parentDC);
      Owned copy(CreateCompatibleBitmap(parentDC, Width(client), Height(client)));
      if (memory && copy.get()) {
        Selected selected(memory, copy.get());
        // The copy goes through memory, and the result becomes 0 when both steps succeed. A
        // failure still reaches ReleaseDC below.
        if (BitBlt(memory, 0, 0, Width(client), Height(client), parentDC, origin.x, origin.y, SRCCOPY) &&
            BitBlt(hDC, 0, 0, Width(client), Height(client), memory, 0, 0, SRCCOPY))
          result = 0;
      }
    }
    ReleaseDC(hParent, parentDC);
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawTransBack!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Paints the background of a control from its RECT element. With bFill off the outline is left out
// as well, and that or an absent element counts as success.
DWORD CKW3UIObject::uiDrawRectElement(__UI_RECT_INFO* pInfo, CKW3UIObject* pCtrl, HDC hDC, const RECT* pRect) {
  try {
    if (!pInfo || !pCtrl || !hDC) return ERROR_INVALID_PARAMETER;
    if (!pInfo->bPresent || !pInfo->bFill) return 0;
    RECT target{};
    if (pRect) target = *pRect;
    else if (!ClientRect(pCtrl, &target)) return ERROR_INVALID_PARAMETER;
    Owned brush(CreateSolidBrush(uiGetFillColor(pCtrl, &pInfo->color)));
    FillRect(hDC, &target, brush.get());
    const bool knownState = pCtrl->m_nState == UI_STATE_NORMAL || pCtrl->m_nState == UI_STATE_HOVER ||
                            pCtrl->m_nState == UI_STATE_PRESSED;
    // The outline follows the fill so that the fill does not cover its inner half. A disabled
    // control gets the fill alone.
    if (IsCtrlEnabled(pCtrl) && knownState && pInfo->nOutLineWidth != 0 && pInfo->color.outline.bSet)
      uiDrawRect(pInfo->color.outline.crColor, pInfo->nOutLineWidth, hDC, &target);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiDrawText!!!");
    return ERROR_INVALID_FUNCTION;
  }
}
