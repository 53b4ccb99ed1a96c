// Shared set-up of the handler tests: the process's one log, a fresh machine
// per test whose Data folder holds the fixtures' Setup.xml and Data.xml
// (loaded through the script manager, which opens the product key), and a
// local command processor that runs records through its dispatch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/flow/CmdProcessor.h"
#include "foundation/script/ScriptManager.h"
#include "platform/registry/registry.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"

namespace cmdtest {

struct Command {
  const char16_t* cmd;
  const char16_t* param0 = u"";
  const char16_t* param1 = u"";
  const char16_t* option = u"";
  DWORD64 dwParam = 0;
};

class CommandTest : public uitest::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces Setup.xml by this text and loads the scripts again.
  void LoadSetup(const std::string& xml);
  // Runs the command through ExecuteCmd: 0 success, 13 failure.
  DWORD Run(const Command& c, LONG* out);
  DWORD Run(const Command& c);

  // The product key of the script manager.
  HKEY Product() const;
  // Values and keys, in the 32-bit view unless view64.
  static std::optional<std::u16string> String(HKEY root, const std::u16string& key, const char16_t* name,
                                              bool view64 = false);
  static std::optional<DWORD> Dword(HKEY root, const std::u16string& key, const char16_t* name, bool view64 = false);
  static bool KeyExists(HKEY root, const std::u16string& key, bool view64 = false);
  static void SetString(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value);
  static void SetDword(HKEY root, const std::u16string& key, const char16_t* name, DWORD value);

  // Files on Windows paths of the simulated machine.
  static void WriteFile(const std::u16string& path, const std::string& bytes = "x");
  static bool Exists(const std::u16string& path);
  static void MakeDir(const std::u16string& path);

  // The log since the test began, a line per entry, time stamps removed.
  std::vector<std::u16string> Lines() const;
  bool Logged(std::u16string_view line) const;

  plvtest::TempSysroot root_;
  CCmdProcessor processor_;

 private:
  std::size_t log_start_ = 0;
};

std::string FixturePath(const std::string& file);

}  // namespace cmdtest
