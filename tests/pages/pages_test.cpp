// The generic pages' own rules, in process on the sample layouts: the check
// page's test-page mode, the message text, the yes/no preselection, and a
// panel's result handed to the page that holds it.
#include <gtest/gtest.h>

#include "engine/flow/CmdProcessor.h"
#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/NavigationDlg.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/shared/UserMessages.h"
#include "pages/FinishDlg.h"
#include "pages/GenericPages.h"
#include "pages/MainStartDlg.h"
#include "pages/MessageBoxDlg.h"
#include "pages/NormalCheckDlg.h"
#include "pages/NormalDlg.h"
#include "pages/NotFoundTypicalDlg.h"
#include "pages/SelectYesNo.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

class PageRules : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    // The wizard and the command processor are given each other's address, so both are fixture
    // members and live as long as the test. The script data must be loaded before this, since the
    // processor also takes the product key from it.
    ASSERT_TRUE(wizard_.Init(0, &app_.m_CmdProcessor, 0, u"caption"));
    app_.m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, &wizard_);
  }
  template <class T>
  T& Page(const char16_t* name) {
    // Looks the page up by its layout name and returns it as its concrete class, so that tests can
    // reach its members. The wizard keeps ownership.
    const int index = wizard_.FindDialog(name, false);
    EXPECT_GE(index, 0);
    return *dynamic_cast<T*>(wizard_.m_Pages[index].get());
  }
  CMainInstApp app_;
  CWizard wizard_;
};

TEST_F(PageRules, TheCheckPagePrintsATestPageOnlyInItsModeAndWhenChecked) {
  auto& page = Page<CNormalCheckDlg>(u"TEST_PAGE");
  const HWND box = page.GetDlgItem(1070);
  struct Case {
    const char16_t* text;
    bool checked;
    int result;
    int prints;
  };
  // The log is never emptied between cases, so the expected count is a running total. It is 1
  // after the first case and stays 1 through the other two.
  int printed = 0;
  // The text given to Start selects the mode. With "OTHER" a checked box still gives the result 1,
  // but no print command is sent; with "TEST_PAGE" the box decides both.
  for (const Case& c : {Case{u"TEST_PAGE", true, 1, 1}, Case{u"TEST_PAGE", false, 0, 0}, Case{u"OTHER", true, 1, 0}}) {
    page.Start(0, c.text);
    EXPECT_FALSE(::SendMessage(box, BM_GETCHECK, 0, 0)) << "Start clears the box";
    ::SendMessage(box, BM_SETCHECK, c.checked ? BST_CHECKED : 0, 0);
    EXPECT_EQ(page.End(TRUE), 0u);
    EXPECT_EQ(page.m_nResult, c.result);
    printed += c.prints;
    std::u16string log = Log();
    int n = 0;
    // Each search resumes one character after the last hit, so every print command in the log is
    // counted once.
    for (auto at = log.find(u"cmd = [print_test_page]"); at != std::u16string::npos;
         at = log.find(u"cmd = [print_test_page]", at + 1))
      ++n;
    EXPECT_EQ(n, printed);
  }
  // Backwards, the page keeps its result.
  page.m_nResult = 5;
  // The box is still checked from the last case, so a forward End would have set the result to 1.
  // Keeping 5 shows that going back does not read the box at all.
  EXPECT_EQ(page.End(FALSE), 0u);
  EXPECT_EQ(page.m_nResult, 5);
}

TEST_F(PageRules, AnEmptyMessageKeepsThePreviousOne) {
  // The page never gets a window here; SetMessage is tested through the stored text alone.
  CMessageBoxDlg page(0);
  page.SetMessage(u"first", nullptr);
  // Neither an empty string nor a null pointer clears the text, so a caller cannot blank the
  // message this way.
  page.SetMessage(u"", nullptr);
  page.SetMessage(nullptr, nullptr);
  EXPECT_EQ(std::u16string(page.m_szMessage), u"first");
  const std::u16string longText(5000, u'x');
  page.SetMessage(longText.c_str(), nullptr);
  // An overlong text is cut, not refused: of 5000 characters the first 4095 remain.
  EXPECT_EQ(std::u16string(page.m_szMessage).size(), 4095u);
}

// The skinned buttons of the pages and the navigation panel are their
// template's own items, one window each.
TEST_F(PageRules, TheTemplatesButtonsAreAdoptedNotDoubled) {
  // Counts the direct children that carry the number. GetDlgItem returns a single match and would
  // hide a second window with the same number, so the children have to be walked.
  const auto windowsWithId = [](HWND page, int id) {
    int n = 0;
    for (HWND h = GetWindow(page, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) n += GetDlgCtrlID(h) == id;
    return n;
  };
  auto& message = Page<CMessageBoxDlg>(u"MESSAGEBOX_DLG");
  auto& yesNo = Page<CSelectYesNo>(u"CONFIRM");
  auto& start = Page<CMainStartDlg>(u"START");
  auto& finish = Page<CFinishDlg>(u"FINISH");
  auto& typical = Page<CNotFoundTypicalDlg>(u"CONNECTION");
  // Navigation panels are looked up by a call of their own and kept in m_Navigations, so the Page
  // helper, which searches m_Pages, does not serve for them.
  const int naviIndex = wizard_.FindAndCreateDlg(u"NAVI_MAIN");
  ASSERT_GE(naviIndex, 0);
  CNavigationDlg& navi = *wizard_.m_Navigations[naviIndex];
  EXPECT_EQ(windowsWithId(message.GetSafeHwnd(), 1189), 1);
  EXPECT_EQ(message.m_stcMessage.GetSafeHwnd(), message.GetDlgItem(1189));
  struct Case {
    CKW3Dlg* page;
    const CKW3Button* button;
    int id;
  };
  // A control number is unique only within its page: 1141 is the link button of the message page
  // and also the button on the finish page. Each case therefore names its page along with the
  // member and the number.
  for (const Case& c : {Case{&message, &message.m_btnOK, 1190}, Case{&message, &message.m_btnLink, 1141},
                        Case{&yesNo, &yesNo.m_btnYes, 1071}, Case{&yesNo, &yesNo.m_btnNo, 1072},
                        Case{&start, &start.m_btnAdvance, 1046}, Case{&start, &start.m_btnAdmin, 1047},
                        Case{&finish, &finish.m_btnLearnMore, 1141}, Case{&typical, &typical.m_btnRadio[0], 1111},
                        Case{&typical, &typical.m_btnRadio[2], 1113},
                        Case{&navi, &navi.m_btnNext, IDC_NAVI_NEXT}, Case{&navi, &navi.m_btnBack, IDC_NAVI_BACK},
                        Case{&navi, &navi.m_btnFinish, IDC_NAVI_FINISH}, Case{&navi, &navi.m_btnHelp, IDC_NAVI_HELP},
                        Case{&navi, &navi.m_btnSetIP, IDC_NAVI_SETIP}}) {
    EXPECT_EQ(windowsWithId(c.page->GetSafeHwnd(), c.id), 1) << c.id;
    // The count alone would also pass if the member were attached to no window or to another one.
    // Comparing the handles ties the member to the template's item.
    EXPECT_EQ(c.button->GetSafeHwnd(), c.page->GetDlgItem(c.id)) << c.id;
  }
}

TEST_F(PageRules, YesIsChosenAtEachStartAndItsValueSent) {
  auto& page = Page<CSelectYesNo>(u"CONFIRM");
  // The value is set before Start because Start copies the chosen button's value into the page's
  // result, here 4.
  page.m_btnYes.m_nReturnValue = 4;
  page.Start(0, u"");
  EXPECT_TRUE(::SendMessage(page.m_btnYes.GetSafeHwnd(), BM_GETCHECK, 0, 0));
  EXPECT_EQ(page.m_nResult, 4);
  // Stands in for a return by Back. The check is removed by hand as well, since the first Start
  // set it and a leftover would look like a preselection.
  page.m_bBackward = 1;
  page.m_nResult = 7;
  ::SendMessage(page.m_btnYes.GetSafeHwnd(), BM_SETCHECK, 0, 0);
  page.Start(0, u"");
  EXPECT_FALSE(::SendMessage(page.m_btnYes.GetSafeHwnd(), BM_GETCHECK, 0, 0)) << "entered backwards: nothing preselected";
}

TEST_F(PageRules, APanelsSetResultReachesThePageHoldingIt) {
  auto& holder = Page<CNormalDlg>(u"REGISTER_DONE");
  // The panel is created with the page's own window as its parent; that parent is what decides
  // where set_result stores its number.
  CNormalDlg panel(holder.GetSafeHwnd());
  ASSERT_EQ(panel.Init(holder.GetSafeHwnd(), &wizard_, u"REGISTER_DONE", 0, nullptr), 0u);
  ASSERT_EQ(panel.CreateUI(), 0u);
  __COMMAND_INFO record;
  InitCommandInfo(&record);
  plat::CopyTruncate(record.cmd, 256, u"set_result");
  // The number travels as text in param0 and is converted on arrival.
  plat::CopyTruncate(record.param0, 1024, u"3");
  panel.OnUserCommand(0, reinterpret_cast<LPARAM>(&record));
  EXPECT_EQ(holder.m_nResult, 3);
  // The panel passes the number on without keeping a copy, so its own result stays 0.
  EXPECT_EQ(panel.m_nResult, 0);
  // A flow page's parent is the page panel: it keeps the number itself.
  holder.OnUserCommand(0, reinterpret_cast<LPARAM>(&record));
  EXPECT_EQ(holder.m_nResult, 3);
  // The holder already had 3 from the panel, so repeating that record could not show that it
  // stores a number itself. A different value, 9, does.
  plat::CopyTruncate(record.param0, 1024, u"9");
  holder.OnUserCommand(0, reinterpret_cast<LPARAM>(&record));
  EXPECT_EQ(holder.m_nResult, 9);
}

}  // namespace
