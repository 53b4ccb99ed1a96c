// The drawn message box: its buttons, answered by a click, by keys and by the automation.
#include <gtest/gtest.h>

#include <future>

#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"

namespace {

using namespace uitest;
namespace automation = plat::ui::automation;

class DrawnBoxes : public UiTest {
 protected:
  plvtest::TempSysroot sysroot;
};

// Opens a box on a worker thread, waits until it shows, runs `act` on it and
// gives the answer.
int Answer(HWND owner, UINT flags, const std::function<void(HWND box)>& act) {
  // Without this an unscripted box would answer itself with its default button before act could
  // reach it.
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  std::promise<int> result;
  std::thread worker([&] { result.set_value(MessageBox(owner, u"Cancel the setup?", u"Setup", flags)); });
  EXPECT_TRUE(automation::WaitForOpenMessageBoxes(1, 10000));
  const HWND box = automation::MessageBoxes().back().box;
  // A box can be listed as open before it can be used, so wait until it is visible and the windows
  // have settled before sending input.
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(box) && automation::WaitUntilIdle(1000); }));
  act(box);
  // Blocks until the box is answered, so act must bring about an answer. Only then can the worker
  // be joined.
  const int r = result.get_future().get();
  worker.join();
  return r;
}

TEST_F(DrawnBoxes, AClickAnswersAndTheJournalKeepsTheBox) {
  LoopThread ui;
  Probe wizard;
  ui.Call([&] { wizard.Create(WS_POPUP | WS_VISIBLE); });
  DWORD box_thread = 0;
  // No is made the default and Yes is clicked, so IDYES can come only from the click and not from
  // a default answer.
  const int r = Answer(wizard, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, [&](HWND box) {
    const HWND yes = GetDlgItem(box, IDYES);
    const HWND no = GetDlgItem(box, IDNO);
    ASSERT_NE(yes, 0u);
    ASSERT_NE(no, 0u);
    WCHAR text[16];
    GetWindowText(yes, text, 16);
    EXPECT_EQ(std::u16string(text), u"Yes");
    box_thread = GetWindowThreadProcessId(box, nullptr);
    // Focus belongs to a thread, and the box lives on the worker, so the focus is asked for by the
    // box's thread id.
    EXPECT_EQ(plat::ui::FocusOf(box_thread), no);  // the default button
    RECT ry, rn;
    GetWindowRect(yes, &ry);
    GetWindowRect(no, &rn);
    EXPECT_LT(ry.left, rn.left);
    EXPECT_FALSE(IsWindowEnabled(wizard));
    EXPECT_TRUE(automation::Click(yes));
  });
  EXPECT_EQ(r, IDYES);
  // Read again after the answer, because the result is known only once the box has closed.
  const auto rec = automation::MessageBoxes().back();
  EXPECT_EQ(rec.owner, wizard.GetSafeHwnd());
  EXPECT_EQ(rec.text, u"Cancel the setup?");
  EXPECT_EQ(rec.caption, u"Setup");
  EXPECT_EQ(rec.flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  EXPECT_EQ(rec.thread, box_thread);
  EXPECT_EQ(rec.result, IDYES);
  EXPECT_TRUE(IsWindowEnabled(wizard));
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(DrawnBoxes, KeysAndTheAutomationAnswer) {
  struct Case {
    const char* name;
    UINT flags;
    std::function<void(HWND)> act;
    int expected;
  };
  // The expected answers differ from what a plain default would give where possible: Esc and Tab
  // then Space must both reach Cancel although OK is the default.
  const Case cases[] = {
      {"Enter takes the default button", MB_YESNO | MB_DEFBUTTON2,
       [](HWND box) { automation::PressKey(VK_RETURN, false, box); }, IDNO},
      {"Esc cancels", MB_OKCANCEL, [](HWND box) { automation::PressKey(VK_ESCAPE, false, box); }, IDCANCEL},
      {"Esc on a lone OK is OK", MB_OK, [](HWND box) { automation::PressKey(VK_ESCAPE, false, box); }, IDOK},
      {"Tab then Space", MB_OKCANCEL,
       [](HWND box) {
         // Focus starts on OK, the default. Tab moves it to Cancel and Space presses the focused
         // button.
         automation::PressKey(VK_TAB, false, box);
         automation::PressKey(VK_SPACE, false, box);
       },
       IDCANCEL},
      {"the automation answers", MB_OKCANCEL, [](HWND) { automation::AnswerOpenMessageBox(IDCANCEL); }, IDCANCEL},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(0, c.flags, c.act), c.expected) << c.name;
}

TEST_F(DrawnBoxes, RightToLeftReadingMirrorsTheBoxAndSystemModalKeepsItOnTop) {
  // 0x1131 is MB_OKCANCEL (1), MB_ICONWARNING (0x30), MB_DEFBUTTON2 (0x100) and MB_SYSTEMMODAL
  // (0x1000) added up; the last one is what asks for the topmost style.
  Answer(0, 0x1131 | MB_RTLREADING, [](HWND box) {
    const LONG_PTR ex = GetWindowLongPtr(box, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_LAYOUTRTL);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    RECT ok, cancel;
    GetWindowRect(GetDlgItem(box, IDOK), &ok);
    GetWindowRect(GetDlgItem(box, IDCANCEL), &cancel);
    EXPECT_GT(ok.left, cancel.left);  // mirrored: OK stands right of Cancel
    auto pic = plat::ui::Compose(box, true);
    ASSERT_TRUE(pic);
    RECT wr;
    GetWindowRect(box, &wr);
    // The picture is compared with the window rectangle and not the client area, so it has to
    // include the frame.
    EXPECT_EQ(pic->Width(), wr.right - wr.left);
    // The box stays open until told otherwise, and Answer waits for its result, so the callback
    // must end it.
    automation::AnswerOpenMessageBox(IDOK);
  });
}

}  // namespace
