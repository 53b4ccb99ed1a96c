// Dialog templates, the dialog manager, modal dialogs across threads.
#include <gtest/gtest.h>

#include <future>

#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"

namespace {

using namespace uitest;
using plat::ui::Dialog;
using plat::ui::DialogItem;
using plat::ui::DialogTemplate;

// PreTranslate goes first so that Tab, Enter and Escape can act as dialog keys; what it consumes
// must not be dispatched a second time.
void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (plat::ui::PreTranslate(&m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// A control that takes the focus and claims nothing from the dialog manager.
LPCWSTR ControlClass() {
  // A static local runs its initialiser once, so later calls do not try to register the class
  // again, which would fail.
  static const bool registered = [] {
    WNDCLASSW wc{};
    // DefWindowProc answers WM_GETDLGCODE with 0, so the control asks for no keys of its own and
    // the dialog manager handles them.
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"PlvTestControl";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  return u"PlvTestControl";
}

// Items share one spot unless x is given, which does no harm where only their order and styles
// count.
DialogItem Item(int id, DWORD style, short x = 0) { return DialogItem{ControlClass(), id, u"", style, 0, x, 0, 40, 12}; }

// A dialog that records its commands instead of ending.
class Recorder : public Dialog {
 public:
  using Dialog::Dialog;
  std::vector<int> commands;

 protected:
  // Returning TRUE keeps the base class from ending the dialog on IDOK or IDCANCEL, so one dialog
  // can take several keys in a row.
  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    commands.push_back(LOWORD(wp));
    return TRUE;
  }
};

class Dialogs : public UiTest {
 protected:
  plvtest::TempSysroot sysroot;
};

// Of the five controls only 10 and 13 can take the focus by Tab. Three presses from 10 therefore
// give 13, 10, 13, which includes the wrap at the end, and Shift+Tab then goes back to 10.
TEST_F(Dialogs, TabOrderFollowsCreationOrderAndSkipsDisabledControls) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  t.cx = 200;
  t.cy = 100;
  t.items = {Item(10, WS_TABSTOP | WS_VISIBLE), Item(11, WS_TABSTOP | WS_VISIBLE | WS_DISABLED),
             Item(12, WS_VISIBLE), Item(13, WS_TABSTOP | WS_VISIBLE), Item(14, WS_TABSTOP)};
  plat::ui::RegisterDialogTemplate(9001, t);
  Recorder d(9001u);
  ASSERT_TRUE(d.Create(0));
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 10);  // OnInitDialog's TRUE focuses the first tab stop
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    plat::ui::automation::PressKey(VK_TAB, false, d);
    Pump();
    order.push_back(GetDlgCtrlID(GetFocus()));
  }
  EXPECT_EQ(order, (std::vector<int>{13, 10, 13}));  // 11 disabled, 12 no tab stop, 14 hidden
  plat::ui::automation::PressKey(VK_TAB, true, d);
  Pump();
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 10);
  EXPECT_TRUE(d.commands.empty());
}

// The focus sits in a control of the inner page, yet the keys must become commands of the outer
// dialog. Both dialogs record, so a command that stops at the page shows up as well.
TEST_F(Dialogs, EnterAndEscReachTheOuterDialogThroughAChildDialogWithDsControl) {
  DialogTemplate outer_t;
  outer_t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  outer_t.cx = 300;
  outer_t.cy = 200;
  plat::ui::RegisterDialogTemplate(9002, outer_t);
  DialogTemplate page_t;
  page_t.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
  page_t.cx = 200;
  page_t.cy = 100;
  page_t.items = {Item(20, WS_TABSTOP | WS_VISIBLE)};
  plat::ui::RegisterDialogTemplate(9003, page_t);

  Recorder outer(9002u);
  ASSERT_TRUE(outer.Create(0));
  Recorder page(9003u);
  ASSERT_TRUE(page.Create(outer));
  // DS_CONTROL in the template has to turn into this extended style, which lets the dialog manager
  // look inside the page for tab stops.
  EXPECT_TRUE(GetWindowLongPtr(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  SetFocus(GetDlgItem(page, 20));
  struct Case {
    WPARAM key;
    std::vector<int> expected;
  };
  const Case cases[] = {{VK_RETURN, {IDOK}}, {VK_ESCAPE, {IDCANCEL}}};
  for (const auto& c : cases) {
    // Cleared for each key, so that the comparison sees only the command from that key.
    outer.commands.clear();
    plat::ui::automation::PressKey(c.key, false, outer);
    Pump();
    EXPECT_EQ(outer.commands, c.expected);
    EXPECT_TRUE(page.commands.empty());
  }
  // The default button of the outer dialog takes Enter instead of IDOK.
  outer.commands.clear();
  // No control with this id exists in the dialog; the stored id alone decides what Enter sends.
  SendMessage(outer, DM_SETDEFID, 1002, 0);
  plat::ui::automation::PressKey(VK_RETURN, false, outer);
  Pump();
  EXPECT_EQ(outer.commands, (std::vector<int>{1002}));
}

// Three threads take part: one owns the wizard window, a worker runs the modal dialog, and the
// test thread watches both. The owner must be disabled and enabled again on its own thread,
// although the request comes from the worker.
TEST_F(Dialogs, AModalDialogOnAWorkerDisablesItsOwnerOnTheUiThreadUntilItEnds) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.cx = 100;
  t.cy = 50;
  plat::ui::RegisterDialogTemplate(9004, t);
  LoopThread ui;
  Probe wizard;
  ui.Call([&] { ASSERT_TRUE(wizard.Create(WS_POPUP | WS_VISIBLE)); });
  std::atomic<HWND> dialog{0};
  std::promise<INT_PTR> result;
  std::thread worker([&] {
    class Page : public Dialog {
     public:
      Page(std::atomic<HWND>& out) : Dialog(9004u), out_(out) {}

     protected:
      BOOL OnInitDialog() override {
        // Hands the window to the test thread, which polls it, hence the atomic. At this point the
        // dialog exists but need not be visible yet.
        out_ = GetSafeHwnd();
        return TRUE;
      }
      std::atomic<HWND>& out_;
    } page(dialog);
    result.set_value(page.DoModal(wizard));
  });
  // The template lacks WS_VISIBLE, so a handle alone is not enough: this also waits until DoModal
  // has shown the dialog.
  ASSERT_TRUE(Eventually([&] { return dialog.load() != 0 && IsWindowVisible(dialog); }));
  EXPECT_FALSE(IsWindowEnabled(wizard));
  EXPECT_EQ(wizard.ThreadsFor(WM_ENABLE), std::set<DWORD>{ui.id()});
  // The close box of a modal dialog ends it with IDCANCEL.
  ASSERT_TRUE(plat::ui::automation::PressCloseBox(dialog));
  // Blocks until DoModal has returned on the worker, so the checks below see the state after the
  // dialog.
  EXPECT_EQ(result.get_future().get(), IDCANCEL);
  worker.join();
  EXPECT_TRUE(IsWindowEnabled(wizard));
  // One WM_ENABLE for disabling and one for enabling again; more would mean that the owner was
  // switched needlessly.
  EXPECT_EQ(wizard.MessagesIn(WM_ENABLE, WM_ENABLE).size(), 2u);
  // A window can be destroyed only by the thread that created it.
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(Dialogs, WmQuitDuringAModalLoopEndsItAndTheOuterLoop) {
  class Quitter : public Dialog {
   protected:
    // The message is posted, not sent, so it is handled only once the dialog's own loop is
    // running, and the quit then strikes inside that loop.
    BOOL OnInitDialog() override {
      ::PostMessage(GetSafeHwnd(), WM_USER + 7, 0, 0);
      return TRUE;
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == WM_USER + 7) PostQuitMessage(42);
      return Dialog::WindowProc(msg, wp, lp);
    }
  };
  INT_PTR modal = 0;
  int code = 0;
  // Runs on a thread of its own, since a quit belongs to one thread's queue and must not end a
  // loop of the test thread.
  std::thread([&] {
    Quitter q;
    modal = q.DoModal();
    // DoModal reports the quit as -1 but has to pass it on. Otherwise this loop would wait for
    // ever instead of returning 42.
    code = plat::ui::RunMessageLoop();
  }).join();
  EXPECT_EQ(modal, -1);
  EXPECT_EQ(code, 42);
}

// The two dialogs differ only in title and WS_SYSMENU, and they are placed side by side so that
// neither covers the other's close box.
TEST_F(Dialogs, TheCloseBoxNeedsTheSystemMenu) {
  Recorder with(u"with", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
  Recorder without(u"without", WS_POPUP | WS_CAPTION | WS_VISIBLE);
  ASSERT_TRUE(with.Create(0));
  ASSERT_TRUE(without.Create(0));
  MoveWindow(with, 0, 0, 200, 100, TRUE);
  MoveWindow(without, 300, 0, 200, 100, TRUE);
  EXPECT_TRUE(plat::ui::automation::PressCloseBox(with));
  EXPECT_FALSE(plat::ui::automation::PressCloseBox(without));
  Pump();
  EXPECT_EQ(with.commands, (std::vector<int>{IDCANCEL}));  // WM_CLOSE becomes IDCANCEL
  // Skips the mouse and sends the command directly: without the system menu it must still be
  // ignored.
  SendMessage(without, WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_TRUE(without.commands.empty());
}

// DS_MODALFRAME and ES_AUTOHSCROLL share the bit 0x0080. It may be read as a frame only on the
// dialog itself, or such an edit would gain a border that shrinks its client area.
TEST_F(Dialogs, ATemplatesModalFrameFramesTheDialogAndNotItsAutoScrollEdit) {
  DialogTemplate t;
  t.style = WS_POPUP | DS_MODALFRAME;
  t.cx = 200;
  t.cy = 100;
  t.items = {DialogItem{ControlClass(), 31, u"", WS_VISIBLE | 0x0080, 0, 10, 20, 80, 14}};  // an edit's ES_AUTOHSCROLL
  plat::ui::RegisterDialogTemplate(9006, t);
  HWND d = plat::ui::CreateFromTemplate(9006, 0, false);
  ASSERT_NE(d, 0u);
  EXPECT_TRUE(GetWindowLongPtr(d, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  RECT wr, cr;
  GetWindowRect(d, &wr);
  GetClientRect(d, &cr);
  // The width outside the client area is the frame of both sides together, 8 pixels each. For the
  // item below it has to be 0.
  EXPECT_EQ((wr.right - wr.left) - cr.right, 16);
  HWND e = GetDlgItem(d, 31);
  GetWindowRect(e, &wr);
  GetClientRect(e, &cr);
  EXPECT_EQ((wr.right - wr.left) - cr.right, 0);
  DestroyWindow(d);
}

// Everything is checked in pixels worked out from the font's base units, first for the client area
// and then for one child whose horizontal place is mirrored.
TEST_F(Dialogs, TemplatesConvertDialogUnitsAndARightToLeftDialogMirrorsItsChildren) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  t.exstyle = WS_EX_LAYOUTRTL;
  t.x = 0;
  t.y = 0;
  t.cx = 200;
  t.cy = 100;
  t.items = {DialogItem{ControlClass(), 30, u"", WS_VISIBLE, 0, 10, 20, 40, 16}};
  plat::ui::RegisterDialogTemplate(9005, t);
  // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
  // base height. With a base width of 6, for example, 200 units come to 300 pixels.
  const SIZE u = plat::ui::DialogBaseUnits(t.font_face, t.font_points);
  ASSERT_GT(u.cx, 0);
  HWND d = plat::ui::CreateFromTemplate(9005, 0, false);
  ASSERT_NE(d, 0u);
  RECT client;
  GetClientRect(d, &client);
  EXPECT_EQ(client.right, 200 * u.cx / 4);
  EXPECT_EQ(client.bottom, 100 * u.cy / 8);
  HWND c = GetDlgItem(d, 30);
  RECT cr;
  GetWindowRect(c, &cr);
  RECT dr;
  GetWindowRect(d, &dr);
  RECT frame{0, 0, 0, 0};
  // Growing an empty rectangle leaves the border sizes as negative left and top values.
  // Subtracting them from the window's corner gives the client area's corner on the screen.
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION, FALSE, WS_EX_LAYOUTRTL);
  const LONG client_left = dr.left - frame.left;
  // Placed at x = 10 dialog units from the right edge, 40 wide.
  EXPECT_EQ(cr.right, client_left + client.right - 10 * u.cx / 4);
  // With a base width of 6 the child is 60 pixels wide and ends 15 short of the right edge, so in
  // a 300 pixel client area it spans 225 to 285.
  EXPECT_EQ(cr.right - cr.left, 40 * u.cx / 4);
  EXPECT_EQ(cr.top, dr.top - frame.top + 20 * u.cy / 8);
  // An id that was never registered yields no window rather than an empty dialog.
  EXPECT_EQ(plat::ui::CreateFromTemplate(9999, 0, false), 0u);
  DestroyWindow(d);
}

}  // namespace
