// Drawing: device contexts, GDI objects, bitmaps and blits, fills, lines,
// gradients, icons, text and fonts, over cairo with pango text.
//
// Model. Every DC draws into a surface: a memory DC into the bitmap selected
// into it (a fresh one holds a 1 x 1 monochrome bitmap, as on Windows), a
// window DC into the client surface the window layer lends it, the screen DC
// into nothing (it measures text and answers GetDeviceCaps; drawing on it
// fails). Surfaces are 32-bit ARGB, premultiplied. Colour bitmaps start opaque
// black; window surfaces start transparent, so controls that never erase show
// their parent through when the window layer composites them.
//
// Drawing is aliased (fills, lines, blits without HALFTONE); only text is
// antialiased, and SetTextAntialias(false) switches that off for pixel-exact
// tests. Pictures and HALFTONE stretches resample bilinearly.
//
// Threads. Every call may come from any thread. Each surface has one lock
// (shared by a window tree, so an animation thread and the painting thread
// never draw into the same pixels at once); each drawing call takes it. A DC
// is meant for one thread at a time, as on Windows, but its state is guarded.
//
// Handles. HDC and the GDI objects (bitmaps, fonts, brushes, pens, icons) are
// 32-bit values from the layer's tables; a deleted or released one finds
// nothing, so using a stale handle fails (FALSE, 0 or NULL with error 6) and
// never crashes. Stock objects are never deleted.
//
// Window DCs. The window layer registers a WindowProvider that maps a window
// to its client surface; GetDC(window), WindowFromDC and the window layer's
// paint DCs (CreateWindowDC) go through it. A window DC looks its surface up
// at every call, so it follows resizes and fails once the window is gone.
//
// Resources. The program's resources are compiled-in data: see resource.h.
//
// Differences from Windows that callers may notice:
// - Fonts map Windows face names to installed families (FontFamilyFor) with
//   fontconfig fall-backs for missing glyphs; DEFAULT_GUI_FONT is
//   "MS Shell Dlg", 8 points at 96 DPI (lfHeight -11), drawn in Liberation Sans.
// - DrawText breaks lines only at blanks and line breaks (an overlong word runs
//   past the width); the line height is ascent + descent, no external leading.
// - GradientFill puts the exact vertex colours on the first and last row (or column).
// - Icons are kept as ARGB: an AND mask becomes transparency; inverting
//   pixels (mask 1 over a non-black colour) are drawn transparent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/types.h"

using COLORREF = DWORD;
using HDC = std::uint32_t;
using HGDIOBJ = std::uint32_t;
using HBITMAP = std::uint32_t;
using HFONT = std::uint32_t;
using HBRUSH = std::uint32_t;
using HPEN = std::uint32_t;
using HICON = std::uint32_t;
using HCURSOR = std::uint32_t;
using COLOR16 = USHORT;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Stretch modes.
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;

// Raster operations: copies and the "keep the destination" operation of masked blits.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD DSTCOPY = 0x00AA0029;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000u) | fore; }

// Layouts.
inline constexpr DWORD LAYOUT_RTL = 0x00000001;
inline constexpr DWORD LAYOUT_BITMAPORIENTATIONPRESERVED = 0x00000008;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

// GetDeviceCaps.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// Object types for GetObjectType.
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_MEMDC = 10;

// Gradient fills.
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0x00000000;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 0x00000001;

// DrawText.
inline constexpr UINT DT_TOP = 0x00000000;
inline constexpr UINT DT_LEFT = 0x00000000;
inline constexpr UINT DT_CENTER = 0x00000001;
inline constexpr UINT DT_RIGHT = 0x00000002;
inline constexpr UINT DT_VCENTER = 0x00000004;
inline constexpr UINT DT_BOTTOM = 0x00000008;
inline constexpr UINT DT_WORDBREAK = 0x00000010;
inline constexpr UINT DT_SINGLELINE = 0x00000020;
inline constexpr UINT DT_EXPANDTABS = 0x00000040;
inline constexpr UINT DT_NOCLIP = 0x00000100;
inline constexpr UINT DT_CALCRECT = 0x00000400;
inline constexpr UINT DT_NOPREFIX = 0x00000800;
inline constexpr UINT DT_END_ELLIPSIS = 0x00008000;
inline constexpr UINT DT_RTLREADING = 0x00020000;

// Font weights and LOGFONT.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_THIN = 100;
inline constexpr LONG FW_EXTRALIGHT = 200;
inline constexpr LONG FW_LIGHT = 300;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_MEDIUM = 500;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr LONG FW_EXTRABOLD = 800;
inline constexpr LONG FW_HEAVY = 900;
inline constexpr int LF_FACESIZE = 32;
inline constexpr BYTE DEFAULT_CHARSET = 1;

// Images.
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x00000000;
inline constexpr UINT LR_LOADFROMFILE = 0x00000010;
inline constexpr UINT LR_DEFAULTSIZE = 0x00000040;
inline constexpr UINT LR_CREATEDIBSECTION = 0x00002000;
inline constexpr UINT LR_SHARED = 0x00008000;
inline constexpr UINT DI_MASK = 0x0001;
inline constexpr UINT DI_IMAGE = 0x0002;
inline constexpr UINT DI_NORMAL = 0x0003;
inline constexpr UINT DI_DEFAULTSIZE = 0x0008;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

struct TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
};

struct GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
};

namespace plat::gfx {

// A 32-bit ARGB (premultiplied) pixel buffer with the lock that guards it.
class Surface {
 public:
  // `lock` is shared by every surface of a window tree; a new one when null.
  static std::shared_ptr<Surface> Create(int width, int height, bool transparent,
                                         std::shared_ptr<std::recursive_mutex> lock = nullptr);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Monochrome() const { return mono_; }
  std::recursive_mutex& Lock() const { return *lock_; }
  const std::shared_ptr<std::recursive_mutex>& SharedLock() const { return lock_; }

  // Pixel access for the compositor and tests; take Lock() around it.
  std::uint32_t* Data();
  int StridePixels() const;
  // The straight (not premultiplied) ARGB value of a pixel, or nothing outside.
  std::optional<std::uint32_t> Argb(int x, int y) const;

  // The cairo surface behind it (cairo_surface_t*), for the layer's own modules.
  void* Native() const { return native_; }

 private:
  friend struct SurfaceAccess;
  Surface() = default;
  void* native_ = nullptr;
  int width_ = 0, height_ = 0;
  bool mono_ = false;
  std::shared_ptr<std::recursive_mutex> lock_;
};

// Composites `src` over `dst` at (x, y) (source-over), both locks taken.
void CompositeOver(Surface& dst, const Surface& src, int x, int y);
// Writes a surface or a bitmap as PNG. False when it cannot be written.
[[nodiscard]] bool SavePng(const Surface& surface, const std::string& host_path);
[[nodiscard]] bool SaveBitmapPng(HBITMAP bitmap, const std::string& host_path);
// PNG bytes of straight ARGB pixels (row after row), for fixtures and snapshots.
std::vector<BYTE> EncodePng(int width, int height, const std::vector<std::uint32_t>& argb);

// What the window layer tells the drawing layer about windows.
class WindowProvider {
 public:
  virtual ~WindowProvider() = default;
  // The client surface of a live window, or null when it is not a window (any more).
  virtual std::shared_ptr<Surface> ClientSurface(HWND window) = 0;
  // The layout a new DC of the window starts with (LAYOUT_RTL for a mirrored window).
  virtual DWORD DcLayout(HWND window) { return 0; }
};
// Installs the provider (the window layer does it once; tests may install their own).
void SetWindowProvider(std::shared_ptr<WindowProvider> provider);
// A DC on a window's client surface with its origin at `origin` of that surface
// and drawing clipped to `clip` (client coordinates; none: the whole surface).
// For paint DCs and GetDC; NULL when the window has no surface.
HDC CreateWindowDC(HWND window, POINT origin = {0, 0}, const RECT* clip = nullptr);

// The surface a DC draws into (for the window layer and tests), or null.
std::shared_ptr<Surface> DcSurface(HDC dc);
// The surface of a bitmap, or null.
std::shared_ptr<Surface> BitmapSurface(HBITMAP bitmap);

// Text antialiasing for every DC of the process (on by default).
void SetTextAntialias(bool on);
bool TextAntialias();

// The installed family list a Windows face name is drawn with ("Tahoma" ->
// "Liberation Sans,DejaVu Sans,Noto Sans CJK KR"); unknown names are tried first as they are.
std::string FontFamilyFor(std::u16string_view face);

// A bitmap from straight ARGB pixels (alpha kept, premultiplied inside).
HBITMAP CreateBitmapFromArgb(int width, int height, const std::uint32_t* argb);
// An icon from straight ARGB pixels.
HICON CreateIconFromArgb(int width, int height, const std::uint32_t* argb);
// The size of an icon, or nothing for a stale handle.
std::optional<SIZE> IconSize(HICON icon);

}  // namespace plat::gfx

// Device contexts.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// GetDC(NULL) is the screen DC; a window's client DC otherwise (NULL with 1400 when it is no window).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// The window behind a window DC while that window lives; NULL for other DCs.
HWND WindowFromDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, void* out);
DWORD GetObjectType(HGDIOBJ object);
DWORD GetLayout(HDC dc);
DWORD SetLayout(HDC dc, DWORD layout);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Bitmaps and blits.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 1 bit per pixel (rows padded to 16 bits, 1 = white) or 32 bits per pixel (BGRA rows).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                DWORD rop);
// Mask 1 takes the foreground operation of `rop`, mask 0 the background one
// (SRCCOPY or DSTCOPY each). Without a mask it is a BitBlt with the foreground one.
BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, HBITMAP mask, int mx, int my,
             DWORD rop);
// Copies every source pixel whose colour is not exactly `transparent`.
BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                    UINT transparent);

// Fills and lines.
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
// Fills the rectangle without its right and bottom edges.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws from the current position to (x, y), without the end point.
BOOL LineTo(HDC dc, int x, int y);
BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, ULONG vertex_count, const void* mesh, ULONG mesh_count,
                  ULONG mode);

// Icons and images.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker_free, UINT flags);
BOOL DestroyIcon(HICON icon);
// From a file (LR_LOADFROMFILE, `name` a Windows path) or from the module's
// resources (RT_BITMAP, RT_GROUP_ICON). BMP with 1, 4, 8, 24 and 32 bits per
// pixel, top-down and bottom-up; ICO with masks, alpha and PNG images (size 0:
// the first image; else the nearest). NULL with the error on failure.
std::uint32_t LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int width, int height, UINT flags);
HICON LoadIconW(HINSTANCE module, LPCWSTR name);

// Fonts and text.
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face);
// The text height, or 0 on failure; DT_CALCRECT measures into `rect` without drawing.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
