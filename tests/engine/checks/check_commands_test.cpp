// "check_file", "check_os" and "show_message" on a fresh machine: real files
// on its drive, its operating-system identity, the printer list, and every
// message box recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

namespace automation = plat::ui::automation;
using plvtest::LogEnvironment;

// Cases run one command record at a time and judge it by its out value, the message boxes
// recorded, and the log text added since SetUp. Members are built in declaration order, so the
// temporary sysroot exists before the processor and is destroyed after it.
class CheckCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The log spans the whole process, so its present length marks where this case begins and
    // Logged searches from there.
    log_start_ = LogEnvironment::Read().size();
    automation::ResetMessageBoxes();
    // Drops a selection that an earlier case may have left behind; -1 stands for no selected
    // printer.
    glGetIO().SetSelectPrinter(-1);
  }

  // The current system's name as the variable store defines it.
  std::u16string CurrentOS() {
    // Init must come before GetData, which reads the name from the store. EXPECT_FALSE records a
    // failure but still returns the empty string, so a caller carries on.
    g_ScriptManager.GetGlobalData().Init(u"", &g_ScriptManager);
    std::u16string os = g_ScriptManager.GetGlobalData().GetData(u"OS_DEFINE");
    EXPECT_FALSE(os.empty());
    return os;
  }

  DWORD Run(const char16_t* cmd, const std::u16string& param0, const std::u16string& param1, DWORD64 number,
            LONG* out, CCmdProcessor* processor = nullptr) {
    // InitCommandInfo comes first so that the fields not filled below hold their defaults. The
    // counts 256 and 1024 are the limits that longer texts are cut to.
    __COMMAND_INFO record;
    InitCommandInfo(&record);
    plat::CopyTruncate(record.cmd, 256, cmd);
    plat::CopyTruncate(record.param0, 1024, param0);
    plat::CopyTruncate(record.param1, 1024, param1);
    record.dwParam = number;
    // Without an explicit processor the fixture's own is used. It is never given an owner window
    // here, which is why boxes shown through it have owner 0.
    return (processor ? processor : &processor_)->ExecuteCmd(&record, out);
  }

  bool Logged(std::u16string_view text) const {
    return LogEnvironment::Read().substr(log_start_).find(text) != std::u16string::npos;
  }

  plvtest::TempSysroot root_;
  CCmdProcessor processor_;
  std::size_t log_start_ = 0;
};

TEST_F(CheckCommands, CheckFileTellsWhetherTheExpandedPathExists) {
  std::filesystem::create_directories(root_.path() + "/drive_c/Windows");
  plvtest::WriteHostFile(root_.path() + "/drive_c/Windows/here.txt", "x");
  // Variables are read with the product key open and Data.xml loaded.
  if (g_ScriptManager.IsProductKeyOpen()) g_ScriptManager.GetProductKey().Close();
  ASSERT_EQ(g_ScriptManager.GetProductKey().Open(u"Software\\Korvane\\Pellavo Setup"), 0u);
  ASSERT_EQ(g_ScriptManager.m_Data.LoadFile(u"<DATA/>", false), 0u);
  g_ScriptManager.GetGlobalData().Init(u"", &g_ScriptManager);
  // One row per path, with `logged` left null where no line is checked. $WIN_DIR$ expands to
  // C:\Windows, so the second row must find the same file as the first, and the line must show the
  // expanded path rather than the variable.
  struct Case {
    const char16_t* path;
    LONG out;
    const char16_t* logged;
  } cases[] = {
      {u"C:\\Windows\\here.txt", 1, u"Exist File : (C:\\Windows\\here.txt) "},
      {u"$WIN_DIR$\\here.txt", 1, u"Exist File : (C:\\Windows\\here.txt) "},
      {u"$WIN_DIR$\\gone.txt", 0, u"Not Exist File : (C:\\Windows\\gone.txt) "},
      {u"", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.path));
    // 77 is neither 0 nor 1, so a handler that left the value alone would fail the comparison.
    LONG out = 77;
    EXPECT_EQ(Run(u"check_file", c.path, u"", 0, &out), 0u);
    EXPECT_EQ(out, c.out);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
  }
}

TEST_F(CheckCommands, CheckOsPassesByTheListAndItsSense) {
  const std::u16string os = CurrentOS();
  // A lower-case copy of the name, ASCII letters only, shows that the list is matched without
  // regard to case.
  std::u16string lower = os;
  for (auto& ch : lower)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  // With number 0 the list names refused systems, with 1 accepted ones, and out is 1 when the
  // machine passes. So "WIN95" with 1 gives out 0 and a warning, because the current system is
  // missing from the accepted list. The last row shows that a name with the suffix .SP0.0 also
  // matches this machine.
  struct Case {
    std::u16string list;
    DWORD64 number;
    LONG out;
    bool warned;
  } cases[] = {
      {u"WIN95, " + lower, 0, 0, true},  // listed, and the list names systems to refuse
      {u"WIN95,WIN98", 0, 1, false},
      {u"WIN95, " + os, 1, 1, false},  // listed, and the list names systems to accept
      {u"WIN95", 1, 0, true},
      {os + u".SP0.0", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.list));
    // The record of boxes grows with each one shown, so it is emptied per row to make the count of
    // 0 or 1 belong to this row.
    automation::ResetMessageBoxes();
    LONG out = 77;
    EXPECT_EQ(Run(u"check_os", c.list, u"Not for this Windows.", c.number, &out), 0u);
    EXPECT_EQ(out, c.out);
    ASSERT_EQ(automation::MessageBoxes().size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(automation::MessageBoxes()[0].text, u"Not for this Windows.");
      EXPECT_EQ(automation::MessageBoxes()[0].owner, 0u);
      // The mask 0xF0 picks the icon bits out of the style, leaving buttons and other flags
      // unchecked.
      EXPECT_EQ(automation::MessageBoxes()[0].flags & 0xF0, MB_ICONWARNING);
    }
  }
}

TEST_F(CheckCommands, CheckOsWithoutAListOrAWarningShowsNothing) {
  LONG out = 77;
  EXPECT_EQ(Run(u"check_os", u"", u"Warn", 0, &out), 0u);
  EXPECT_EQ(out, 77);  // untouched for an empty list
  // A refusal does not depend on the warning text: the current system is listed with number 0, so
  // out becomes 0 although there is nothing to show.
  EXPECT_EQ(Run(u"check_os", CurrentOS(), u"", 0, &out), 0u);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(automation::MessageBoxes().empty());
}

TEST_F(CheckCommands, ShowMessageIsOwnedByTheWizardWithTheGivenStyle) {
  uitest::Probe owner;
  ASSERT_TRUE(owner.Create());
  CCmdProcessor processor;
  processor.Init(0, &owner);
  LONG out = 77;
  // The number has bit 32 set on top of the style 0x44. The checks below want 0x44 in the low 16
  // bits of the flags and nothing in the 16 above them.
  EXPECT_EQ(Run(u"show_message", u"Hello %s", u"", 0x1'00000044ull, &out, &processor), 0u);
  EXPECT_EQ(out, 77);
  ASSERT_EQ(automation::MessageBoxes().size(), 1u);
  EXPECT_EQ(automation::MessageBoxes()[0].text, u"Hello %s");  // not a format without "Selected_Printer"
  EXPECT_EQ(automation::MessageBoxes()[0].owner, owner.GetSafeHwnd());
  EXPECT_EQ(automation::MessageBoxes()[0].flags & 0xFFFF, 0x44u);
  EXPECT_EQ(automation::MessageBoxes()[0].flags & 0xFFFF0000u, 0u);
  owner.DestroyWindow();
}

TEST_F(CheckCommands, ShowMessageOfAnEmptyTextShowsNothing) {
  LONG out = 77;
  // The empty text wins even though the second parameter asks for the model to be filled in; the
  // command succeeds and leaves out alone.
  EXPECT_EQ(Run(u"show_message", u"", u"Selected_Printer", MB_OK, &out), 0u);
  EXPECT_EQ(out, 77);
  EXPECT_TRUE(automation::MessageBoxes().empty());
}

TEST_F(CheckCommands, ShowMessageFormatsWithTheSelectedModel) {
  __DEVICE_INFO device;
  InitDeviceInfo(&device);
  plat::CopyTruncate(device.szModelName, 256, u"Pellavo P-500");
  plat::CopyTruncate(device.szIPAddress, 256, u"127.0.0.91");
  plat::CopyTruncate(device.szMACAddress, 256, u"00AA00BB0091");
  glGetIO().AddDevice(&device);
  glGetIO().SetSelectPrinter(device.nIndex);
  // In the third row the first two %s take the model name, while the third %s and the %d become
  // nothing and %% becomes a percent sign. The blanks around the emptied slots stay, hence the two
  // blanks before the final sign.
  struct Case {
    const char16_t* text;
    const char16_t* shown;
  } cases[] = {
      {u"Install %s?", u"Install Pellavo P-500?"},
      {u"%s, then %s", u"Pellavo P-500, then Pellavo P-500"},
      // Slots beyond the two models, and other conversions, read nothing.
      {u"%s %s %s %d%%", u"Pellavo P-500 Pellavo P-500  %"},
  };
  for (const auto& c : cases) {
    automation::ResetMessageBoxes();
    LONG out = 77;
    // The keyword is written in lower case here and capitalized further down, so both spellings
    // must switch formatting on.
    EXPECT_EQ(Run(u"show_message", c.text, u"selected_printer", MB_OK, &out), 0u);
    ASSERT_EQ(automation::MessageBoxes().size(), 1u);
    EXPECT_EQ(automation::MessageBoxes()[0].text, c.shown);
    EXPECT_EQ(automation::MessageBoxes()[0].owner, 0u);
  }
  // With nothing selected, the expected text is built from what GetSelectPrinter itself returns,
  // so the case fixes no particular name for that state.
  glGetIO().SetSelectPrinter(-1);
  automation::ResetMessageBoxes();
  LONG out = 77;
  EXPECT_EQ(Run(u"show_message", u"[%s]", u"Selected_Printer", MB_OK, &out), 0u);
  ASSERT_EQ(automation::MessageBoxes().size(), 1u);
  EXPECT_EQ(automation::MessageBoxes()[0].text,
            u"[" + std::u16string(glGetIO().GetSelectPrinter().szModelName) + u"]");
}

}  // namespace
