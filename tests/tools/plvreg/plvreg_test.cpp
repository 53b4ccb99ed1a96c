// plvreg run as a real program on the test's own system root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/spawn.h"
#include "tests/support/sysroot.h"

namespace {

// Runs plvreg as a separate process and checks its exit code and printed text, while the registry
// API, called in the test process, prepares keys or reads back what the tool stored. Going through
// both sides shows that the tool and the API agree on the same database. Each test has a fixture
// object of its own, so its system root is set up before the first run. The helper puts the
// program path before the arguments; a run that times out fails the test but still returns its
// result.
plvtest::ProcessResult Tool(std::vector<std::string> args) {
  args.insert(args.begin(), PLVREG_PATH);
  auto r = plvtest::Run(args, 60);
  EXPECT_FALSE(r.timed_out);
  return r;
}

// The bytes of a stored REG_SZ: UTF-16LE text and a two-byte terminator, so "a" gives 61 00 00 00.
std::string Sz(std::u16string_view text) { return plat::ToUtf16LeBytes(text) + std::string(2, '\0'); }

// What Read found. The status is that of the last registry query or of the failed open; after a
// failed open the type stays 0 and the data empty.
struct Stored {
  LSTATUS status = -1;
  DWORD type = 0;
  std::string data;
};

// Reads a value under HKEY_LOCAL_MACHINE; sam adds a view flag such as KEY_WOW64_64KEY to the read
// access. An empty name means the key's default value.
Stored Read(const std::u16string& key, const char16_t* name, REGSAM sam = 0) {
  Stored s;
  HKEY h = 0;
  s.status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | sam, &h);
  if (s.status) return s;
  DWORD size = 0;
  // With no buffer the call reports only type and size, which sets the length for the second call.
  s.status = RegQueryValueExW(h, name, nullptr, &s.type, nullptr, &size);
  s.data.resize(size);
  // Skipped when the value is missing, so the first call's error reaches the caller.
  if (!s.status) s.status = RegQueryValueExW(h, name, nullptr, &s.type, reinterpret_cast<BYTE*>(s.data.data()), &size);
  RegCloseKey(h);
  return s;
}

class Plvreg : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
};

}  // namespace

TEST_F(Plvreg, AddWritesEachTypeByteForByte) {
  const struct {
    std::vector<std::string> args;
    const char16_t* name;
    DWORD type;
    // Data with embedded zeros needs an explicit length, as a plain literal would end at the first
    // one. Numbers are little-endian: 0x10 gives 10 00 00 00, and 4294967296, which is 2^32, sets
    // only the fifth byte. In the REG_MULTI_SZ case a typed backslash and zero separate the
    // strings, and one more terminator ends the list.
    std::string data;
  } cases[] = {
      {{"/v", "Path", "/d", "C:\\Program Files\\Pellavo"}, u"Path", REG_SZ, Sz(u"C:\\Program Files\\Pellavo")},
      {{"/v", "Exp", "/t", "REG_EXPAND_SZ", "/d", "%SystemRoot%\\x"}, u"Exp", REG_EXPAND_SZ, Sz(u"%SystemRoot%\\x")},
      {{"/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0bc"}, u"List", REG_MULTI_SZ, Sz(u"a") + Sz(u"bc") + std::string(2, '\0')},
      {{"/v", "Count", "/t", "REG_DWORD", "/d", "0x10"}, u"Count", REG_DWORD, std::string("\x10\0\0\0", 4)},
      {{"/v", "Big", "/t", "REG_QWORD", "/d", "4294967296"}, u"Big", REG_QWORD, std::string("\0\0\0\0\1\0\0\0", 8)},
      {{"/v", "Bin", "/t", "REG_BINARY", "/d", "00ff7f"}, u"Bin", REG_BINARY, std::string("\x00\xff\x7f", 3)},
      {{"/ve", "/d", "default"}, u"", REG_SZ, Sz(u"default")},
  };
  for (const auto& c : cases) {
    // The switch must match the KEY_WOW64_64KEY given to Read below, because Read without a flag
    // looks in the 32-bit view.
    std::vector<std::string> args = {"add", "HKLM\\Software\\Tool\\Types", "/reg:64"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Tool(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Stored s = Read(u"Software\\Tool\\Types", c.name, KEY_WOW64_64KEY);
    ASSERT_EQ(s.status, ERROR_SUCCESS) << plat::Utf16ToUtf8(c.name);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.data, c.data);
  }
}

TEST_F(Plvreg, QueryPrintsValuesAndSubkeysLikeTheNativeTool) {
  // Without /v only the key is created, along with its missing parent Q.
  ASSERT_EQ(Tool({"add", "HKLM\\Software\\Q\\Sub"}).exit_code, 0);
  ASSERT_EQ(Tool({"add", "HKLM\\Software\\Q", "/v", "Name", "/d", "Value with blanks"}).exit_code, 0);
  ASSERT_EQ(Tool({"add", "HKLM\\Software\\Q", "/v", "n", "/t", "REG_DWORD", "/d", "255"}).exit_code, 0);
  auto r = Tool({"query", "hklm\\Software\\Q"});
  EXPECT_EQ(r.exit_code, 0);
  // Values are listed by name without regard to case, so "n" comes before "Name" although it was
  // added later. The root is printed in full even when typed as "hklm", and a subkey appears as
  // its path alone.
  EXPECT_EQ(r.output,
            "\nHKEY_LOCAL_MACHINE\\Software\\Q\n"
            "    n    REG_DWORD    0xff\n"
            "    Name    REG_SZ    Value with blanks\n"
            "\nHKEY_LOCAL_MACHINE\\Software\\Q\\Sub\n");
  // The name matches in any case, but the output shows the stored spelling and leaves out the
  // subkeys.
  r = Tool({"query", "HKLM\\Software\\Q", "/v", "NAME"});
  EXPECT_EQ(r.output, "\nHKEY_LOCAL_MACHINE\\Software\\Q\n    Name    REG_SZ    Value with blanks\n");
}

TEST_F(Plvreg, ViewSwitchesChooseTheTree) {
  ASSERT_EQ(Tool({"add", "HKLM\\Software\\Viewed", "/v", "v", "/d", "32", "/reg:32"}).exit_code, 0);
  // No view flag here: the test process sees the 32-bit tree by default, unlike the tool.
  EXPECT_EQ(Read(u"Software\\Viewed", u"v").data, Sz(u"32"));
  EXPECT_EQ(Read(u"Software\\Viewed", u"v", KEY_WOW64_64KEY).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Tool({"query", "HKLM\\Software\\Viewed"}).exit_code, 1);  // the native view by default
  // The native view reaches the same 32-bit key through its WOW6432Node path.
  EXPECT_EQ(Tool({"query", "HKLM\\Software\\WOW6432Node\\Viewed", "/v", "v"}).exit_code, 0);
  EXPECT_EQ(Tool({"query", "HKLM\\Software\\Viewed", "/reg:32"}).exit_code, 0);
}

TEST_F(Plvreg, ExportDumpsTheWholeTree) {
  HKEY h = 0;
  // Creating the child first also creates Dump, which the second call then merely opens; the
  // export still prints the parent first.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Dump\\Child", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), 0);
  DWORD n = 7;
  ASSERT_EQ(RegSetValueExW(h, u"Seven", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), 0);
  RegCloseKey(h);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Dump", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), 0);
  std::string text = Sz(u"say \"hi\"");
  ASSERT_EQ(RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size())), 0);
  std::string raw = plat::ToUtf16LeBytes(u"ab");  // written without a terminator
  ASSERT_EQ(RegSetValueExW(h, u"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw.data()), static_cast<DWORD>(raw.size())), 0);
  ASSERT_EQ(RegSetValueExW(h, u"Empty", 0, REG_BINARY, nullptr, 0), 0);
  RegCloseKey(h);

  auto r = Tool({"export", "HKCU\\Software\\Dump"});
  EXPECT_EQ(r.exit_code, 0);
  // The default value prints as @, and "Empty" precedes "Raw" although it was written later. "Raw"
  // lacks its terminator, so its exact bytes are shown as hex instead of a quoted string.
  EXPECT_EQ(r.output,
            "[HKEY_CURRENT_USER\\Software\\Dump]\n"
            "@ = REG_SZ \"say \\\"hi\\\"\"\n"
            "\"Empty\" = REG_BINARY (empty)\n"
            "\"Raw\" = REG_SZ hex: 61 00 62 00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Dump\\Child]\n"
            "\"Seven\" = REG_DWORD 0x00000007 (7)\n"
            "\n");
}

TEST_F(Plvreg, DeleteRemovesValuesOrTheWholeTree) {
  ASSERT_EQ(Tool({"add", "HKLM\\Software\\Del\\A\\B", "/v", "x", "/d", "1"}).exit_code, 0);
  ASSERT_EQ(Tool({"add", "HKLM\\Software\\Del", "/v", "keep", "/d", "1"}).exit_code, 0);
  ASSERT_EQ(Tool({"add", "HKLM\\Software\\Del", "/v", "drop", "/d", "1"}).exit_code, 0);
  EXPECT_EQ(Tool({"delete", "HKLM\\Software\\Del", "/v", "drop", "/f"}).exit_code, 0);
  EXPECT_EQ(Read(u"Software\\Del", u"drop", KEY_WOW64_64KEY).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(u"Software\\Del", u"keep", KEY_WOW64_64KEY).status, ERROR_SUCCESS);
  EXPECT_EQ(Tool({"delete", "HKLM\\Software\\Del\\A", "/f"}).exit_code, 0);
  // B was never named in the delete; it goes because its parent A is removed with everything below
  // it.
  EXPECT_EQ(Read(u"Software\\Del\\A\\B", u"x", KEY_WOW64_64KEY).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(u"Software\\Del", u"keep", KEY_WOW64_64KEY).status, ERROR_SUCCESS);

  // A is already gone, so deleting it again must fail rather than pass silently.
  auto r = Tool({"delete", "HKLM\\Software\\Del\\A", "/f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("unable to find"), std::string::npos) << r.output;
}

TEST_F(Plvreg, BadInputIsRefusedAndWritesNothing) {
  // 1: a bad key name or bad data; 2: a wrong command line, with the usage.
  const struct {
    // The data cases sit just outside what is valid: 0x100000000 is one more than a DWORD holds,
    // "12abc" has trailing letters, and g is no hex digit.
    std::vector<std::string> args;
    const char* message;
    int exit_code;
  } cases[] = {
      {{"add", "HKXX\\Software\\Bad", "/v", "v", "/d", "1"}, "Invalid key name", 1},
      {{"add", "HKLM\\Software\\Bad", "/v", "v", "/t", "REG_DWORD", "/d", "12abc"}, "Invalid data", 1},
      {{"add", "HKLM\\Software\\Bad", "/v", "v", "/t", "REG_DWORD", "/d", "0x100000000"}, "Invalid data", 1},
      {{"add", "HKLM\\Software\\Bad", "/v", "v", "/t", "REG_BINARY", "/d", "0g"}, "Invalid data", 1},
      {{"add", "HKLM\\Software\\Bad", "/v", "v", "/t", "REG_WHATEVER"}, "Invalid type", 1},
      {{"add", "HKLM\\Software\\\\Bad"}, "path is invalid", 1},
      {{"add", "HKLM\\Software\\Bad", "/x"}, "unknown switch", 2},
      {{"add", "HKLM\\Software\\Bad", "/v"}, "/v needs a value name", 2},
      {{"add"}, "no key", 2},
      {{"frobnicate", "HKLM\\Software"}, "unknown command", 2},
  };
  for (const auto& c : cases) {
    auto r = Tool(c.args);
    const std::string line = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.exit_code, c.exit_code) << line;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Checks both directions: the usage appears with exit code 2 and stays out of the output with
    // exit code 1.
    EXPECT_EQ(r.output.find("usage: plvreg") != std::string::npos, c.exit_code == 2) << r.output;
  }
  EXPECT_EQ(Read(u"Software\\Bad", u"v", KEY_WOW64_64KEY).status, ERROR_FILE_NOT_FOUND);
  // A missing value and a missing key give the same status above, so this checks that not even an
  // empty key was left behind.
  EXPECT_FALSE(plat::registry::StoredPath(HKEY_LOCAL_MACHINE, u"Software\\Bad", KEY_WOW64_64KEY));
}

TEST_F(Plvreg, HelpPrintsTheUsageAndSucceeds) {
  // A help switch wins wherever it stands, even after a complete add command, which must then
  // create nothing.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"/?"}, {"help"}, {"-?"}, {"query", "/?"}, {"add", "HKLM\\Software\\H", "--help"}}) {
    auto r = Tool(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_NE(r.output.find("usage: plvreg query"), std::string::npos) << r.output;
  }
  EXPECT_FALSE(plat::registry::StoredPath(HKEY_LOCAL_MACHINE, u"Software\\H", KEY_WOW64_64KEY));
  // Running with no arguments also prints the usage, but counts as a wrong command line.
  auto none = Tool({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_NE(none.output.find("usage: plvreg"), std::string::npos) << none.output;
}

TEST_F(Plvreg, UnreadableDatabaseIsReportedAndLeftAlone) {
  const std::string db = root_.path() + "/registry.db";
  const std::string junk(3000, '\x13');
  plvtest::WriteHostFile(db, junk);
  // Both a reading and a writing command are tried, since add could otherwise replace the damaged
  // file with a new one; the comparison after the loop rules that out.
  for (const char* cmd : {"query", "add"}) {
    auto r = Tool({cmd, "HKLM\\Software\\X"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find(db), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("not a database"), std::string::npos) << r.output;
  }
  EXPECT_EQ(plvtest::ReadHostFile(db), junk);
}

TEST_F(Plvreg, JournalListsTheWrites) {
  ASSERT_EQ(Tool({"add", "HKCU\\Software\\Jour", "/v", "a", "/d", "x"}).exit_code, 0);
  auto r = Tool({"journal"});
  EXPECT_EQ(r.exit_code, 0);
  // HKCU is recorded under its real place in HKEY_USERS. The user's part of the path is left
  // unmatched, so only the start and the tail are compared.
  EXPECT_NE(r.output.find("create_key HKEY_USERS\\"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\\Software\\Jour \"a\" = REG_SZ \"x\"\n"), std::string::npos) << r.output;
}
