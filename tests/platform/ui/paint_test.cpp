// Update regions, erase and paint, window DCs, composition and geometry.
#include <gtest/gtest.h>

#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"

namespace {

using namespace uitest;

// Runs until the queue is empty. Painting depends on it: WM_PAINT is handed out by PeekMessage for
// windows with an update region.
void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);

LPCWSTR ParentClass() {
  // A function-local static registers the class once per process; registering the same name again
  // would fail. The brush belongs to the class from then on and must not be deleted here.
  static const bool r = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"PlvTestRedParent";
    wc.hbrBackground = CreateSolidBrush(kRed);
    return RegisterClass(&wc) != 0;
  }();
  (void)r;
  return u"PlvTestRedParent";
}

// A label that never erases: it draws its text and repaints on a new text.
LRESULT LabelProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETTEXT) {
    // The default handling stores the new text first, so the repaint requested next reads the new
    // text and not the old one.
    const LRESULT r = DefWindowProc(h, msg, wp, lp);
    InvalidateRect(h, nullptr, TRUE);
    return r;
  }
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    WCHAR text[64];
    GetWindowText(h, text, 64);
    RECT r;
    GetClientRect(h, &r);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    // Transparent text leaves the pixels between the strokes alone, so whatever lies beneath the
    // label stays visible.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, text, -1, &r, DT_LEFT);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The class has no background brush, so default erasing paints nothing and the label depends on
// its parent for a background.
LPCWSTR LabelClass() {
  static const bool r = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &LabelProc;
    wc.lpszClassName = u"PlvTestLabel";
    return RegisterClass(&wc) != 0;
  }();
  (void)r;
  return u"PlvTestLabel";
}

// A COLORREF keeps red in its lowest byte, while surfaces have it above green and blue. kRed,
// 0x0000C8, becomes 0xFFC80000 with full alpha.
std::uint32_t Rgb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A missing surface or a point outside it reads as 0. Its alpha is 0 as well, so it can never
// equal a colour made by Rgb.
std::uint32_t At(const std::shared_ptr<plat::gfx::Surface>& s, int x, int y) { return s ? s->Argb(x, y).value_or(0) : 0; }

class Painting : public UiTest {
 protected:
  plvtest::TempSysroot sysroot;
};

TEST_F(Painting, ALabelThatDoesNotEraseShowsItsParentsBackgroundAfterItsTextChanges) {
  HWND parent = CreateWindowEx(0, ParentClass(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
  HWND label = CreateWindowEx(0, LabelClass(), u"WWWWWWWW", WS_CHILD | WS_VISIBLE, 10, 10, 120, 20, parent, 0, 0, nullptr);
  Pump();
  // Scans just the label's area, x 10 to 129 and y 10 to 29, and counts pixels that differ from
  // the parent's red. Both shades are added up, so blended edges of the letters count as text too.
  auto dark_pixels = [&] {
    auto pic = plat::ui::Compose(parent);
    int dark = 0, other = 0;
    for (int y = 10; y < 30; ++y) {
      for (int x = 10; x < 130; ++x) {
        const std::uint32_t p = At(pic, x, y);
        if (p == Rgb(kRed)) continue;
        ((p & 0xFF0000) < 0x400000 ? dark : other)++;
      }
    }
    return dark + other;
  };
  // Shows that text was really drawn; otherwise finding no text after the change would prove
  // nothing.
  EXPECT_GT(dark_pixels(), 20);
  SetWindowText(label, u"");
  Pump();
  // The label does not erase, so the old letters vanish only if the parent's background is put
  // back beneath it.
  EXPECT_EQ(dark_pixels(), 0);
  EXPECT_EQ(At(plat::ui::Compose(parent), 5, 5), Rgb(kRed));
  DestroyWindow(parent);
}

TEST_F(Painting, UpdateRegionsPaintOnceWhenVisibleAndEraseOnlyWhenAsked) {
  std::vector<RECT> painted;
  int erased = 0;
  Probe p;
  p.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Erasing is only counted and then left to the default handling. BeginPaint sends this message
    // when an erase is pending, so the callback is entered again during the paint.
    if (msg == WM_ERASEBKGND) ++erased;
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    BeginPaint(p, &ps);
    painted.push_back(ps.rcPaint);
    EndPaint(p, &ps);
    return 0;
  };
  ASSERT_TRUE(p.Create(WS_POPUP));
  RECT a{10, 10, 20, 20}, b{50, 40, 60, 45};
  InvalidateRect(p, &a, FALSE);
  InvalidateRect(p, &b, FALSE);
  Pump();
  EXPECT_TRUE(painted.empty());  // hidden
  ShowWindow(p, SW_SHOW);         // showing invalidates all, with erase
  Pump();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].right, 100);
  EXPECT_EQ(erased, 1);
  InvalidateRect(p, &a, FALSE);
  InvalidateRect(p, &b, FALSE);
  Pump();
  // Two separate rectangles give one paint whose rcPaint is their bounding box: 10,10 to 60,45.
  // Neither asked for an erase, so the count stays at 1.
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[1].left, 10);
  EXPECT_EQ(painted[1].top, 10);
  EXPECT_EQ(painted[1].right, 60);
  EXPECT_EQ(painted[1].bottom, 45);
  EXPECT_EQ(erased, 1);
  InvalidateRect(p, &a, TRUE);
  // Validating the whole window cancels the pending paint together with its erase, so pumping
  // changes nothing.
  ValidateRect(p, nullptr);
  Pump();
  EXPECT_EQ(painted.size(), 2u);
  InvalidateRect(p, &a, TRUE);
  UpdateWindow(p);  // at once, without the queue
  EXPECT_EQ(painted.size(), 3u);
  EXPECT_EQ(erased, 2);
}

TEST_F(Painting, DialogsEraseWithTheirCtlColorDlgBrushElseTheButtonFace) {
  class Coloured : public plat::ui::Dialog {
   public:
    using Dialog::Dialog;
    HBRUSH brush = 0;

   protected:
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override {
      // Type 4 is CTLCOLOR_DLG, the dialog's own background. Without a brush, or for other types,
      // the base class decides, which gives the plain dialog its button face.
      if (type == 4 && brush) return brush;
      return Dialog::OnCtlColor(dc, control, type);
    }
  };
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  Coloured plain(u"", WS_POPUP | WS_VISIBLE), coloured(u"", WS_POPUP | WS_VISIBLE);
  coloured.brush = green;
  ASSERT_TRUE(plain.Create(0));
  ASSERT_TRUE(coloured.Create(0));
  MoveWindow(plain, 0, 0, 50, 50, TRUE);
  MoveWindow(coloured, 0, 0, 50, 50, TRUE);
  Pump();
  EXPECT_EQ(At(plat::ui::Compose(plain), 25, 25), Rgb(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(At(plat::ui::Compose(coloured), 25, 25), Rgb(RGB(0, 160, 0)));
  // Deleted only after both pictures have been taken, because the dialog paints with this handle
  // and does not own a copy made here.
  DeleteObject(green);
}

TEST_F(Painting, AParentsDcHoldsItsOwnPixelsAndAnyThreadCanDrawThroughGetDc) {
  HWND parent = CreateWindowEx(0, ParentClass(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
  Probe child;
  child.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(child, &ps);
    HBRUSH b = CreateSolidBrush(kBlue);
    // Deliberately larger than the child, which is 30 by 30: drawing must be clipped to the
    // child's area.
    RECT r{0, 0, 100, 100};
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(child, &ps);
    return 0;
  };
  ASSERT_TRUE(child.Create(WS_CHILD | WS_VISIBLE, parent, 5));
  MoveWindow(child, 20, 20, 30, 30, TRUE);
  Pump();
  EXPECT_EQ(At(plat::ui::Compose(parent), 30, 30), Rgb(kBlue));
  // The same point, read without children: the child covers 20 to 49, but its blue must not have
  // been written into the parent's own surface.
  EXPECT_EQ(At(plat::ui::OwnSurface(parent), 30, 30), Rgb(kRed));
  // This thread does not own the window and no WM_PAINT is involved. It is joined before the
  // picture is taken, so the yellow square must be there at once.
  std::thread([&] {
    HDC dc = GetDC(parent);
    HBRUSH b = CreateSolidBrush(RGB(255, 255, 0));
    RECT r{80, 80, 90, 90};
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(parent, dc);
  }).join();
  EXPECT_EQ(At(plat::ui::Compose(parent), 85, 85), Rgb(RGB(255, 255, 0)));
  DestroyWindow(parent);
}

TEST_F(Painting, TheFrameOfEachStyleAndSynchronousMoveAndSize) {
  struct Case {
    DWORD style;
    DWORD exstyle;
    LONG wider, taller;
  };
  const Case cases[] = {{WS_POPUP, 0, 0, 0},
                        {WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 16, 39},
                        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, 16, 39},
                        {WS_POPUP | WS_BORDER, 0, 2, 2},
                        {WS_POPUP, WS_EX_CLIENTEDGE, 4, 4},
                        {WS_POPUP, WS_EX_DLGMODALFRAME, 16, 16},
                        // 0x80 is a dialog template's modal frame, but an edit's auto-scroll: no frame.
                        {WS_POPUP | 0x0080, 0, 0, 0}};
  for (const auto& c : cases) {
    HWND h = CreateWindowEx(c.exstyle, PlainClass(), u"", c.style, 10, 20, 300, 200, 0, 0, 0, nullptr);
    RECT cr, wr;
    GetClientRect(h, &cr);
    GetWindowRect(h, &wr);
    // The client area starts at 0,0, so its right and bottom are its size. A captioned window of
    // 300 by 200 therefore has a client area of 284 by 161.
    EXPECT_EQ((wr.right - wr.left) - cr.right, c.wider) << c.style;
    EXPECT_EQ((wr.bottom - wr.top) - cr.bottom, c.taller) << c.style;
    DestroyWindow(h);
  }
  Probe p;
  ASSERT_TRUE(p.Create(WS_POPUP | WS_CAPTION));
  std::vector<std::pair<UINT, LPARAM>> seen;
  // Set after creation, so the messages of creating the window are not in the list.
  p.on = [&](Probe&, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (msg == WM_MOVE || msg == WM_SIZE) seen.emplace_back(msg, lp);
    return std::nullopt;
  };
  SetWindowPos(p, 0, 50, 60, 216, 139, SWP_NOZORDER);
  // No pumping comes before this check, so both messages must arrive during SetWindowPos. WM_MOVE
  // gives the client origin, 50 + 8 and 60 + 31; WM_SIZE gives the client size, 216 - 16 and 139 -
  // 39.
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, LPARAM>>{{WM_MOVE, MAKELONG(58, 91)}, {WM_SIZE, MAKELONG(200, 100)}}));
  POINT pt{0, 0};
  ClientToScreen(p, &pt);
  EXPECT_EQ(pt.x, 58);
  EXPECT_EQ(pt.y, 91);
  ScreenToClient(p, &pt);
  EXPECT_EQ(pt.x, 0);
}

}  // namespace
