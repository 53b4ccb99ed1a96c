/*
 * Prepares a small simulated machine for each command test, runs single command records on it and
 * reads back what they left in the registry, files and log. SetUp writes the scripts under the
 * scratch folder, and LoadSetup loads them and passes the opened product key to the processor. The
 * program path and the script files must be in place before that load. The script manager and the
 * log are shared by the tests of a process, so the product key is closed at both ends and the log
 * is read from a remembered offset.
 */
#include "tests/engine/commands/commands_test_support.h"

#include <filesystem>

#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/log_environment.h"

namespace cmdtest {

namespace {

using plvtest::LogEnvironment;

std::string Host(const std::u16string& path) {
  // A path that cannot be mapped fails the test but does not stop it, since ASSERT macros need a
  // function returning void; the fallback keeps the caller going.
  auto host = plat::sys::HostPath(path);
  EXPECT_TRUE(host.has_value()) << plat::Utf16ToUtf8(path);
  return host.value_or("/nonexistent");
}

}  // namespace

std::string FixturePath(const std::string& file) {
  return std::string(PLV_SOURCE_DIR) + "/tests/fixtures/commands/" + file;
}

void CommandTest::SetUp() {
  UiTest::SetUp();
  log_start_ = LogEnvironment::Read().size();
  plat::program::SetHostPath(root_.scratch() + "/PLVSetup");
  // The script manager outlives a test when the cases share one process.
  g_ScriptManager.m_ProductKey.Close();
  // The handler is set on the class, not on an instance, so one installed by another test would
  // otherwise still be in force.
  CCmdProcessor::SetPluginCommandHandler(nullptr);
  const std::string data = root_.scratch() + "/Data/";
  plvtest::WriteHostFile(data + "Data.xml", plvtest::ReadHostFile(FixturePath("Data.xml")));
  plvtest::WriteHostFile(data + "Flow.xml", "<FLOW/>");
  LoadSetup(plvtest::ReadHostFile(FixturePath("Setup.xml")));
}

void CommandTest::TearDown() {
  g_ScriptManager.m_ProductKey.Close();
  UiTest::TearDown();
}

void CommandTest::LoadSetup(const std::string& xml) {
  plvtest::WriteHostFile(root_.scratch() + "/Data/Setup.xml", xml);
  // A failed ASSERT leaves LoadSetup alone, not the test that called it, and the processor then
  // keeps its earlier key.
  ASSERT_EQ(g_ScriptManager.Load(), 0u);
  ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
  // Must follow InitRegistry, because Product() reads the key handle out of the script manager at
  // this moment.
  processor_.Init(Product(), nullptr);
}

DWORD CommandTest::Run(const Command& c, LONG* out) {
  // Command has no param2, so a test that needs that field has to build its record itself.
  __COMMAND_INFO r;
  InitCommandInfo(&r);
  plat::CopyTruncate(r.cmd, 256, c.cmd);
  plat::CopyTruncate(r.param0, 1024, c.param0);
  plat::CopyTruncate(r.param1, 1024, c.param1);
  plat::CopyTruncate(r.option, 1024, c.option);
  r.dwParam = c.dwParam;
  return processor_.ExecuteCmd(&r, out);
}

DWORD CommandTest::Run(const Command& c) {
  LONG out = 0;
  return Run(c, &out);
}

HKEY CommandTest::Product() const { return g_ScriptManager.m_ProductKey.m_hKey; }

std::optional<std::u16string> CommandTest::String(HKEY root, const std::u16string& key, const char16_t* name,
                                                  bool view64) {
  WCHAR value[1024] = {};
  // A nonzero status becomes nullopt, which keeps a missing value apart from one that is stored
  // empty.
  if (CKWRegistry::GetValue(root, key.c_str(), name, value, sizeof value, REG_SZ, view64) != 0) return std::nullopt;
  return std::u16string(plat::BufferView(value, 1024));
}

std::optional<DWORD> CommandTest::Dword(HKEY root, const std::u16string& key, const char16_t* name, bool view64) {
  DWORD value = 0;
  if (CKWRegistry::GetValue(root, key.c_str(), name, &value, sizeof value, REG_DWORD, view64) != 0)
    return std::nullopt;
  return value;
}

bool CommandTest::KeyExists(HKEY root, const std::u16string& key, bool view64) {
  return CKWRegistry::IsKeyExist(key.c_str(), root, view64);
}

void CommandTest::SetString(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value) {
  ASSERT_EQ(CKWRegistry::SetStringValue(root, key.c_str(), name, value.c_str()), 0u);
}

void CommandTest::SetDword(HKEY root, const std::u16string& key, const char16_t* name, DWORD value) {
  ASSERT_EQ(CKWRegistry::SetDwordValue(root, key.c_str(), name, value), 0u);
}

void CommandTest::WriteFile(const std::u16string& path, const std::string& bytes) {
  plvtest::WriteHostFile(Host(path), bytes);
}

bool CommandTest::Exists(const std::u16string& path) {
  // Unlike Host, an unmappable path simply counts as absent here and fails nothing.
  auto host = plat::sys::HostPath(path);
  return host && std::filesystem::exists(*host);
}

void CommandTest::MakeDir(const std::u16string& path) { std::filesystem::create_directories(Host(path)); }

std::vector<std::u16string> CommandTest::Lines() const {
  std::u16string text = LogEnvironment::Read().substr(log_start_);
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    // Text after the last line break is dropped as an unfinished entry.
    if (end == std::u16string::npos) break;
    // For "[12:34:56]  Done" the brackets sit at 0 and 9 and the blanks at 10 and 11, so 12
    // characters go and "Done" stays.
    std::u16string line = text.substr(start, end - start);
    // "[HH:mm:ss]  " in front of each written line.
    if (line.size() >= 12 && line[0] == u'[' && line[9] == u']' && line.compare(10, 2, u"  ") == 0) line.erase(0, 12);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

bool CommandTest::Logged(std::u16string_view line) const {
  // The whole line must be equal; a part of it does not count.
  for (const auto& l : Lines())
    if (l == line) return true;
  return false;
}

}  // namespace cmdtest
