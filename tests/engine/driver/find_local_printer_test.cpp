// "find_local_printer" through the processor's dispatch, on the process's
// printer list with the real device engine and a USB device tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"
#include "tests/support/installed_program.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own sysroot, a loaded script, a real engine and an empty USB tree. The
// processor is built last because it takes the product key's handle, which exists only once the
// script's registry is set up.
class FindLocalPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    reaper_.emplace(120);
    plvtest::InstallProgram(root_, {.engine_file = PLV_ENGINE_FILE});
    ASSERT_TRUE(g_LogWriter.Open());
    log_path_ = *plat::sys::HostPath(plat::sys::TempDir()) + "/PLVSetup.exe.log";
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
    usb_root_ = root_.path() + "/usbtree";
    fs::create_directories(usb_root_);
    plat::sys::SetMachine("devices", "usb_root", usb_root_);
    // The DLL path is built from INST_SRCDIR, so the global data has to be initialised before this
    // call.
    glGetIO().m_Engine.InitVELK(u"Korvane",
                                (g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\VELKEngine.dll").c_str());
    ASSERT_TRUE(glGetIO().m_Engine.IsLoaded());
    glGetIO().SetSelectPrinter(-1);
    // log_start_ is still 0 here, so Log() returns the whole text and its size marks where the
    // test's own lines begin. The unit is UTF-16 characters, not bytes of the file.
    log_start_ = Log().size();
    processor_ = std::make_unique<CCmdProcessor>();
    processor_->Init(g_ScriptManager.GetProductKey().m_hKey, nullptr);
    // A mode stored before: the command replaces it.
    ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_NETWORK), 0u);
  }
  void TearDown() override {
    // The processor goes first because it was given the handle of the key that is closed next.
    processor_.reset();
    g_ScriptManager.GetProductKey().Close();
    reaper_.reset();
  }
  // The fixture's USB printer (device 1-1, interface 1-1:1.0) beside its mouse.
  void AddUsbPrinter() {
    const fs::path from = PLV_SOURCE_DIR "/tests/fixtures/usbtree";
    // Entries are copied one by one, and a name missing from the fixture is skipped rather than
    // failing the copy.
    for (const char* entry : {"usb1", "1-0:1.0", "1-2", "1-2:1.0", "1-1", "1-1:1.0"})
      if (fs::exists(from / entry)) fs::copy(from / entry, fs::path(usb_root_) / entry, fs::copy_options::recursive);
  }
  // Returns the command's own return value; the search result arrives separately through out.
  DWORD Run(const char16_t* param0, const char16_t* param1, LONG* out) {
    __COMMAND_INFO r;
    InitCommandInfo(&r);
    plat::CopyTruncate(r.cmd, 256, u"find_local_printer");
    plat::CopyTruncate(r.param0, 1024, param0);
    plat::CopyTruncate(r.param1, 1024, param1);
    return processor_->ExecuteCmd(&r, out);
  }
  std::u16string Log() const { return plat::FromUtf16LeBytes(plvtest::ReadHostFile(log_path_)).substr(log_start_); }

  plvtest::TempSysroot root_;
  std::optional<uitest::Reaper> reaper_;
  std::string usb_root_;
  std::string log_path_;
  std::size_t log_start_ = 0;
  std::unique_ptr<CCmdProcessor> processor_;
};

// Selection needs SET_PORT as the first parameter or APPLY_PORT as the second, in either letter
// case. The last case swaps the two words and must select nothing, which shows that position
// counts.
TEST_F(FindLocalPrinter, AFoundPrinterIsSelectedOnlyWhenAsked) {
  AddUsbPrinter();
  const struct {
    const char16_t* param0;
    const char16_t* param1;
    bool select;
  } cases[] = {
      {u"SET_PORT", u"", true},  {u"set_port", u"", true},     {u"", u"APPLY_PORT", true},
      {u"", u"apply_port", true}, {u"", u"", false},           {u"APPLY_PORT", u"SET_PORT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.param0) + "/" + plat::Utf16ToUtf8(c.param1));
    // The selection and the stored mode outlive a run, so both are put back; otherwise a case
    // could pass on what the previous one left.
    glGetIO().SetSelectPrinter(-1);
    ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_NETWORK), 0u);
    LONG out = 77;
    // Only the out value carries the answer.
    EXPECT_EQ(Run(c.param0, c.param1, &out), 13u);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), SEARCH_MODE_USB);
    // Six searches run on the same list and the count stays 1, so a repeated search must not add
    // the printer a second time.
    EXPECT_EQ(glGetIO().GetDeviceCount(), 1);
    EXPECT_EQ(glGetIO().m_nSelect >= 0, c.select);
    if (c.select) {
      const __DEVICE_INFO& selected = glGetIO().GetSelectPrinter();
      EXPECT_EQ(selected.nIOType, IO_TYPE_USB);
      EXPECT_EQ(std::u16string(plat::BufferView(selected.szPort, 256)), u"usb:1-1:1.0");
    }
  }
  EXPECT_NE(Log().find(u" Search USB ~~~"), std::u16string::npos);
  EXPECT_EQ(Log().find(u" Search Network ~~~"), std::u16string::npos);
}

// Even when asked to select, a search that finds nothing writes 0 over the 77, still stores the
// USB mode and leaves the selection negative.
TEST_F(FindLocalPrinter, WithoutAUsbPrinterTheAnswerIsZero) {
  LONG out = 77;
  EXPECT_EQ(Run(u"SET_PORT", u"", &out), 13u);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), SEARCH_MODE_USB);
  EXPECT_EQ(glGetIO().GetDeviceCount(), 0);
  EXPECT_LT(glGetIO().m_nSelect, 0);
}

}  // namespace
