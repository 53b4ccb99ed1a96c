/*
 * Checks the store of setup variables that a script manager owns: the command line parser,
 * parameters kept in the registry between runs, the choice of language and operating system,
 * computed values and the message box. Most tests prepare the simulated machine, registry or
 * script files, then load the manager, open its registry key and initialise the store, in that
 * order. Results are read back through the store, the registry and the log. Tests that plant
 * registry values do so between opening the key and initialising.
 */
#include "foundation/globaldata/GlobalData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "foundation/script/ScriptManager.h"
#include "platform/base/failpoint.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "tests/foundation/script/fixture.h"
#include "tests/support/param_name.h"

namespace {

using plvtest::ScriptTest;

// A command line and the names to look up after parsing. A value of u"" says the name must not
// have been stored, as GetParam gives an empty text for an unknown name.
struct ParamCase {
  const char16_t* line;
  std::vector<std::pair<std::u16string, std::u16string>> params;
};
// Lets a failing case show its command line instead of a dump of bytes.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string_view(c.line)); }

class ParseParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParseParamTest, Grammar) {
  // The parser needs no manager, registry or script, so a bare store is enough.
  CGlobalData store;
  store.ParseParam(GetParam().line);
  for (const auto& [name, value] : GetParam().params) EXPECT_EQ(store.GetParam(name.c_str()), value) << plat::Utf16ToUtf8(name);
}

// Names are stored in upper case, and one without a value becomes TRUE. A slash ends an unquoted
// value, so "/DIR a/b" gives DIR=a and B=TRUE. Inside quotes a slash is plain text, and a missing
// closing quote takes the rest of the line. Text between a closing quote and the next slash is
// dropped. The first of two equal names wins. Blanks before the next slash are cut, those at the
// end of the line are kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseParamTest,
    ::testing::Values(
        ParamCase{u"/S /SRC \"C:\\My Folder\" /b D:\\x", {{u"S", u"TRUE"}, {u"SRC", u"C:\\My Folder"}, {u"B", u"D:\\x"}}},
        ParamCase{u"/PHONE 0101234 /COUNTRY KR /ACCESSTOKEN \"ab cd\" /UPDATE",
                  {{u"PHONE", u"0101234"}, {u"COUNTRY", u"KR"}, {u"ACCESSTOKEN", u"ab cd"}, {u"UPDATE", u"TRUE"}}},
        ParamCase{u"no slash here", {{u"NO", u""}}},
        ParamCase{u"/DIR a/b", {{u"DIR", u"a"}, {u"B", u"TRUE"}}},
        ParamCase{u"/A 1 /A 2", {{u"A", u"1"}}},
        ParamCase{u"ignored /x", {{u"X", u"TRUE"}, {u"IGNORED", u""}}},
        ParamCase{u"/v  two words  \t/w", {{u"V", u"two words"}, {u"W", u"TRUE"}}},
        ParamCase{u"/q \"open quote /r", {{u"Q", u"open quote /r"}, {u"R", u""}}},
        ParamCase{u"/q \"x\" junk /r", {{u"Q", u"x"}, {u"R", u"TRUE"}}},
        ParamCase{u"/last rest  ", {{u"LAST", u"rest  "}}},
        ParamCase{u"/  spaced", {{u"SPACED", u"TRUE"}}},
        ParamCase{u"/n\"quoted\"", {{u"N", u"quoted"}}}),
    [](const ::testing::TestParamInfo<ParamCase>& info) {
      const ParamCase& c = info.param;
      // The index keeps the names apart, since test names within a suite must be unique.
      return plvtest::ParamName(std::u16string_view(c.line), info.index);
    });

TEST(ParseParamLimits, LongNamesAndValuesAreCut) {
  CGlobalData store;
  // 300 and 2000 characters go in; 255 of the name and 1023 of the value come out, and the surplus
  // does not spill into another parameter.
  std::u16string line = u"/" + std::u16string(300, u'n') + u" " + std::u16string(2000, u'v');
  store.ParseParam(line.c_str());
  EXPECT_EQ(store.GetParam(std::u16string(255, u'N').c_str()), std::u16string(1023, u'v'));
}

class GlobalDataTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    CopySampleData();
  }
  // A manager of its own on the sample data, key open, store initialised.
  void Start(CScriptManager& m, const char16_t* line) {
    // Each step needs the one before: Init reads the loaded scripts and the open product key. The
    // manager belongs to the caller, so it can still be queried afterwards.
    ASSERT_EQ(m.Load(), 0u);
    ASSERT_EQ(m.InitRegistry(), 0u);
    ASSERT_TRUE(m.m_GlobalData.Init(line, &m));
  }
  std::u16string RawParameter(CScriptManager& m, const char16_t* name) {
    // Reads the registry directly, past the store, to see the form in which a parameter was
    // written. The buffer starts as zeros, so a missing value gives an empty text.
    WCHAR buf[8192] = {};
    CKWRegistry::GetValue(m.m_ProductKey.m_hKey, REG_KXINST_PARAMETERS, name, buf, sizeof buf, REG_SZ);
    return std::u16string(buf);
  }
  void Lang(const char* key, const char* value) { plat::sys::SetMachine("language", key, value); }
};

TEST_F(GlobalDataTest, ParametersAreStoredAndReplayed) {
  // 13 + 1010 = 1023 characters, the longest value the parser keeps, so the stored form has to
  // hold the largest token whole.
  const std::u16string token = u"secret-token " + std::u16string(1010, u't');
  ASSERT_EQ(token.size(), 1023u);
  const std::u16string line = u"/PHONE 0101234 /ACCESSTOKEN \"" + token + u"\" /UPDATE";
  {
    CScriptManager first;
    Start(first, line.c_str());
    EXPECT_EQ(first.m_GlobalData.GetParam(u"ACCESSTOKEN"), token);
    std::u16string stored = RawParameter(first, u"ACCESSTOKEN");
    EXPECT_FALSE(stored.empty());
    // The token is stored in a protected form, while an ordinary parameter such as PHONE is stored
    // as it is.
    EXPECT_EQ(stored.find(u"secret-token"), std::u16string::npos);
    EXPECT_EQ(RawParameter(first, u"PHONE"), u"0101234");
    // The key is closed and the first manager destroyed, so the second can have the values from
    // the registry only.
    first.m_ProductKey.Close();
  }
  CScriptManager second;
  // With an empty command line the stored parameters are loaded again and the token is turned back
  // into plain text.
  Start(second, u"");
  EXPECT_EQ(second.m_GlobalData.GetParam(u"ACCESSTOKEN"), token);
  EXPECT_EQ(second.m_GlobalData.GetParam(u"PHONE"), u"0101234");
  EXPECT_EQ(second.m_GlobalData.GetParam(u"UPDATE"), u"TRUE");
  EXPECT_TRUE(Logged(u"Load Parameters success!"));
  // The log shows the token's name but masks its value; other parameters are logged in full.
  EXPECT_TRUE(Logged(u"param:  [ACCESSTOKEN] ==> [********]"));
  EXPECT_TRUE(Logged(u"param:  [PHONE] ==> [0101234]"));
  EXPECT_EQ(Log().find(u"secret-token"), std::u16string::npos);
}

TEST_F(GlobalDataTest, ForeignSealedTokenIsDropped) {
  CScriptManager m;
  ASSERT_EQ(m.Load(), 0u);
  ASSERT_EQ(m.InitRegistry(), 0u);
  // This value has the stored form but cannot be turned back. The parameter then reads as empty,
  // and the failure is logged.
  m.m_ProductKey.SetStringValue(REG_KXINST_PARAMETERS, u"ACCESSTOKEN", u"PLVDP1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  m.m_ProductKey.SetDwordValue(REG_KXINST_PARAMETERS, u"PARENT", 42);
  // Called directly and not through Start, because the values above had to be written after the
  // key was opened and before Init reads them.
  m.m_GlobalData.Init(u"", &m);
  EXPECT_EQ(m.m_GlobalData.GetParam(u"ACCESSTOKEN"), u"");
  EXPECT_TRUE(Logged(u"Unprotect parameter [ACCESSTOKEN] fail!!"));
}

TEST_F(GlobalDataTest, NoSlashWritesNothing) {
  CScriptManager m;
  Start(m, u"plain words");
  // A line without any slash holds no parameter, so not even the registry key is created.
  EXPECT_FALSE(CKWRegistry::IsKeyExist(REG_KXINST_PARAMETERS, m.m_ProductKey.m_hKey));
}

// The language settings of a simulated machine, the language that must come out of them and the
// log line that names the source it was taken from.
struct LangCase {
  std::vector<std::pair<const char*, const char*>> machine;
  bool kernel32;  // the preferred-language entries exist
  WORD id;
  const char16_t* line;
  const char16_t* abbr;
  bool rtl;
};
void PrintTo(const LangCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string_view(c.abbr)); }

class LanguageTest : public GlobalDataTest, public ::testing::WithParamInterface<LangCase> {};

TEST_P(LanguageTest, Choice) {
  const LangCase& c = GetParam();
  // All sources are emptied first, so only those listed in the case can decide.
  for (const char* k : {"thread_preferred", "user_preferred", "system_preferred"}) Lang(k, "");
  for (const char* k : {"user_default_ui", "system_default_ui", "user_default", "system_default"}) Lang(k, "0");
  for (const auto& [k, v] : c.machine) Lang(k, v);
  // Set before Start, because the choice is made during Init, and taken back before the checks so
  // that a failing one cannot leave it behind.
  if (!c.kernel32) plat::module::SetBuiltinMissing(u"kernel32.dll", "GetUserPreferredUILanguages", true);
  CScriptManager m;
  Start(m, u"");
  plat::module::SetBuiltinMissing(u"kernel32.dll", "GetUserPreferredUILanguages", false);
  EXPECT_EQ(m.m_GlobalData.GetLanguageID(), c.id);
  EXPECT_TRUE(Logged(c.line)) << plat::Utf16ToUtf8(c.line);
  EXPECT_EQ(m.m_GlobalData.GetData(u"LANG_ABBR"), c.abbr);
  EXPECT_EQ(m.m_GlobalData.IsRTLLayout(), c.rtl);
  // 7 is neither of the two values written, so a value that was never read would show up.
  DWORD code = 0, rtl = 7;
  EXPECT_EQ(m.m_ProductKey.GetDwordValue(REG_KXINST_LANGUAGE, u"Lang_Code", &code), 0u);
  EXPECT_EQ(code, c.id);
  EXPECT_EQ(m.m_ProductKey.GetDwordValue(REG_KXINST_LANGUAGE, u"RTL_Layout", &rtl), 0u);
  EXPECT_EQ(rtl, c.rtl ? 1u : 0u);
}

// The sources are tried in order: thread, user, system, and English last. A language the data does
// not list, here German, is passed over and the next source is tried. Without the
// preferred-language entries, Arabic is not seen and the system default counts. Only the primary
// language is kept, the low 10 bits of the id: 0x0412 becomes 0x0012.
INSTANTIATE_TEST_SUITE_P(
    Sources, LanguageTest,
    ::testing::Values(
        LangCase{{{"thread_preferred", "ko-KR"}, {"user_default", "ar-SA"}}, true, 0x0012,
                 u"Language ID was set with Primary Thread UI Language [0x0012]", u"KO", false},
        LangCase{{{"user_preferred", "ar-EG"}}, true, 0x0001, u"Language ID was set with Primary User UI Language [0x0001]",
                 u"AR", true},
        LangCase{{{"user_preferred", "ar-EG"}, {"system_default_ui", "0x0412"}}, false, 0x0012,
                 u"Language ID was set with Primary System Default UI Language [0x0012]", u"KO", false},
        LangCase{{{"system_preferred", "de-DE"}, {"user_default", "ko"}}, true, 0x0012,
                 u"Language ID was set with User Default Language [0x0012]", u"KO", false},
        LangCase{{{"system_default", "0x0409"}}, true, 0x0009,
                 u"Language ID was set with Primary System Default Language [0x0009]", u"EN", false},
        LangCase{{{"user_preferred", "de-DE"}}, true, 0x0009,
                 u"Language ID was set with default language (English) [0x0009]", u"EN", false}),
    [](const ::testing::TestParamInfo<LangCase>& info) {
      const LangCase& c = info.param;
      return plvtest::ParamName(std::u16string_view(c.abbr), info.index);
    });

TEST_F(GlobalDataTest, LanguageNodeRules) {
  // Written before Load, which reads it.
  WriteData("Data.xml",
            "<DATA><LANGUAGES_INFO><ENGLISH id=\"0X0009\" abbr=\"EN\" dir=\"ENGLISH\"/>"
            "<KOREAN id=\"0X0012\" abbr=\"KO\" inst_id=\"0x0007\"/>"
            "<ARABIC id=\"0X0001\" abbr=\"AR\" rtl_layout=\"true\" inst_id=\"9\"/></LANGUAGES_INFO></DATA>");
  CScriptManager m;
  ASSERT_EQ(m.Load(), 0u);
  m.m_GlobalData.Init(u"", &m);
  m.m_GlobalData.InitLangData(0x0012);  // inst_id names an unsupported language: kept
  EXPECT_EQ(m.m_GlobalData.GetLanguageID(), 0x0012);
  EXPECT_EQ(m.m_GlobalData.GetData(u"LANG_DIR"), u"KOREAN");  // no "dir": the element's name
  // Arabic names 9 as its inst_id. That is English, which the data lists, so the language changes
  // to 0x0009 and abbreviation and reading direction come from the English entry. Only
  // ORG_LANG_ABBR still tells what was asked for.
  m.m_GlobalData.InitLangData(0x0001);
  EXPECT_TRUE(Logged(u"ReDefine Language ID : 0X0001 ==> 0X0009"));
  EXPECT_EQ(m.m_GlobalData.GetLanguageID(), 0x0009);
  EXPECT_EQ(m.m_GlobalData.GetData(u"ORG_LANG_ABBR"), u"AR");
  EXPECT_EQ(m.m_GlobalData.GetData(u"LANG_ABBR"), u"EN");
  EXPECT_FALSE(m.m_GlobalData.IsRTLLayout());
  // An id without an entry is logged and changes nothing, so English from the call before stays.
  m.m_GlobalData.InitLangData(0x0405);
  EXPECT_TRUE(Logged(u"Language Path (LANGUAGES_INFO/*[@id=\"0X0405\"]) is not valid!!"));
  EXPECT_EQ(m.m_GlobalData.GetLanguageID(), 0x0009);
}

TEST_F(GlobalDataTest, ComputedVariables) {
  CScriptManager m;
  Start(m, u"");
  m.m_GlobalData.InitLangData(0x0012);
  WCHAR buf[64] = {};
  // The second argument selects the base: language 0x0012 is "18" in decimal and "12" in
  // hexadecimal. The last number is the room in characters, not bytes.
  ASSERT_TRUE(m.m_GlobalData.GetValue(u"LCID", false, buf, 64));
  EXPECT_EQ(std::u16string(buf), u"18");
  ASSERT_TRUE(m.m_GlobalData.GetValue(u"LCID", true, buf, 64));
  EXPECT_EQ(std::u16string(buf), u"12");
  m.m_ProductKey.SetStringValue(REG_KXINST_SETUP, u"Dest_Dir", u"C:\\Program Files\\X\\");
  // The stored folder ends in a backslash, and the joined path must not double it.
  ASSERT_TRUE(m.m_GlobalData.GetValue(u"DEST_INST_DIR", false, buf, 64));
  EXPECT_EQ(std::u16string(buf), u"C:\\Program Files\\X\\QDR");
  EXPECT_FALSE(m.m_GlobalData.GetValue(u"NOTHING", false, buf, 64));
  // The optional last argument narrows the search to one kind of variable: web_agreement is found
  // with 1 but not with 2. An unknown name gives false.
  EXPECT_FALSE(m.m_GlobalData.GetValue(u"web_agreement", false, buf, 64, 2));
  ASSERT_TRUE(m.m_GlobalData.GetValue(u"web_agreement", false, buf, 64, 1));
  EXPECT_EQ(std::u16string(buf), u"AUTO");
}

TEST_F(GlobalDataTest, SampleDataVariables) {
  CScriptManager m;
  Start(m, u"/SRC D:\\src");
  CGlobalData& g = m.m_GlobalData;
  EXPECT_EQ(g.GetData(u"MFG"), u"Korvane");
  EXPECT_EQ(g.GetData(u"MUTEX_NAME"), u"Pellavo Setup");  // no MUTEX_NAME element
  // SRC_DIR follows the /SRC parameter, INST_SRCDIR does not.
  EXPECT_EQ(g.GetData(u"INST_SRCDIR"), u"D:");
  EXPECT_EQ(g.GetData(u"SRC_DIR"), u"D:\\src");
  EXPECT_EQ(g.GetData(u"WIN_DIR"), u"C:\\Windows");
  EXPECT_EQ(g.GetData(u"SYS_DRV"), u"C:");
  // The printer driver folder is the real System32, not SysWOW64, although the program is a 32-bit
  // one.
  EXPECT_EQ(g.GetData(u"PNTDRV_DIR"), u"C:\\Windows\\System32\\spool\\drivers\\x64");
  EXPECT_EQ(g.GetData(u"OS_DEFINE"), u"WIN10_64");
  EXPECT_EQ(g.GetData(u"OS_DIR"), u"WIN10_64");
  EXPECT_EQ(g.GetSetupDestDir(), g.GetData(u"PROGRAM_FILES_DIR") + u"\\Korvane\\Pellavo Setup");
  EXPECT_TRUE(Logged(u"Data:  [MFG] ==> [Korvane]"));
  EXPECT_TRUE(Logged(u"Option:  [web_agreement] ==> [AUTO]"));
}

// Without the program's path the source folder is the working folder, when it
// lies on a simulated drive, and nothing otherwise.
TEST_F(GlobalDataTest, WithoutTheProgramPathTheSourceFolderIsTheWorkingFolder) {
  const auto folder = plat::sys::HostPath(u"C:\\Setup Files");
  ASSERT_TRUE(folder);
  std::filesystem::create_directories(*folder);
  // The working folder belongs to the whole process. It and the forced failure are both put back
  // before the first check that could leave the test.
  const auto before = std::filesystem::current_path();
  struct Case {
    std::string cwd;
    std::u16string expected;
  };
  // The first folder lies on the simulated C: drive and can be named as a Windows path. The host's
  // root lies on none, so the result is empty.
  for (const Case& c : {Case{*folder, u"C:\\Setup Files"}, Case{"/", u""}}) {
    CScriptManager m;
    ASSERT_EQ(m.Load(), 0u);
    ASSERT_EQ(m.InitRegistry(), 0u);
    std::filesystem::current_path(c.cwd);
    plat::fail::Set("GetModuleFileName", ERROR_FILE_NOT_FOUND);
    const bool ok = m.m_GlobalData.Init(u"", &m);
    plat::fail::Clear("GetModuleFileName");
    std::filesystem::current_path(before);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m.m_GlobalData.GetData(u"INST_SRCDIR"), c.expected) << c.cwd;
  }
}

// The setup data names no destination here, so it is built from the maker and program names:
// "Maker" and "Prog" give \Maker printers\Prog below the program files folder.
TEST_F(GlobalDataTest, DestinationWithoutSetupEntry) {
  WriteData("Setup.xml", "<SETUP><PROGRAM_INFO><MFG>Maker</MFG><PROGRAM_NAME>Prog</PROGRAM_NAME></PROGRAM_INFO></SETUP>");
  CScriptManager m;
  Start(m, u"");
  EXPECT_EQ(m.m_GlobalData.GetSetupDestDir(), m.m_GlobalData.GetData(u"PROGRAM_FILES_DIR") + u"\\Maker printers\\Prog");
}

// An OS table, the version the machine reports and the entry expected. A null line means that no
// log text is checked.
struct OsCase {
  const char* data;
  DWORD major, minor;
  const char16_t* os;
  const char16_t* line;
};
void PrintTo(const OsCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string_view(c.os ? c.os : u"none")); }

class OsTest : public GlobalDataTest, public ::testing::WithParamInterface<OsCase> {};

TEST_P(OsTest, Entry) {
  WriteData("Data.xml", GetParam().data);
  // The version has to be set before Start, since the entry is chosen once, during Init.
  plat::sys::SetMachine("os", "major", std::to_string(GetParam().major));
  plat::sys::SetMachine("os", "minor", std::to_string(GetParam().minor));
  CScriptManager m;
  Start(m, u"");
  EXPECT_EQ(m.m_GlobalData.GetData(u"OS_DEFINE"), GetParam().os);
  if (GetParam().line) {
    EXPECT_TRUE(Logged(GetParam().line));
  }
  WCHAR stored[64] = {};
  // The choice is also written to the registry, where a later run finds it.
  EXPECT_EQ(m.m_ProductKey.GetStringValue(REG_KXINST_OS, u"OS_String", stored, 64), 0u);
  EXPECT_EQ(std::u16string(stored), GetParam().os);
}

// The test machine is 64-bit, so the program runs under WOW64.
INSTANTIATE_TEST_SUITE_P(
    Entries, OsTest,
    ::testing::Values(
        OsCase{"<DATA><OS_INFO><V60 platform_id=\"2\" major=\"6\" minor=\"0\" x64=\"TRUE\"/></OS_INFO></DATA>", 6, 1,
               u"V60", nullptr},
        OsCase{"<DATA><OS_INFO><V32 platform_id=\"2\" major=\"6\" minor=\"1\"/><V64 platform_id=\"2\" major=\"6\" "
               "minor=\"1\" x64=\"TRUE\"/></OS_INFO></DATA>",
               6, 1, u"V64", nullptr},
        OsCase{"<DATA><OS_INFO support_unknown=\"false\"><V5 platform_id=\"2\" major=\"5\" x64=\"TRUE\"/></OS_INFO></DATA>",
               10, 0, u"WINXP64",
               u"This OS(Platform ID = 2, major = 10, minor = 0, producttype = 1, x64 = 1) was not supported !!!"},
        OsCase{"<DATA><OS_INFO><V61 platform_id=\"2\" major=\"6\" minor=\"1\" x64=\"TRUE\"/></OS_INFO></DATA>", 10, 0,
               u"V61", nullptr},
        OsCase{"<DATA><OTHER/></DATA>", 10, 0, u"WINXP64", u"OS_INFO didn't exist in Data Script file!!!"}),
    [](const ::testing::TestParamInfo<OsCase>& info) {
      const OsCase& c = info.param;
      return plvtest::ParamName(std::u16string_view(c.os ? c.os : u"none"), info.index);
    });

TEST_F(GlobalDataTest, StoredOsWins) {
  CScriptManager m;
  ASSERT_EQ(m.Load(), 0u);
  ASSERT_EQ(m.InitRegistry(), 0u);
  // Present before Init, so the stored name is used and the machine's version is not looked up in
  // the table.
  m.m_ProductKey.SetStringValue(REG_KXINST_OS, u"OS_String", u"STORED");
  m.m_ProductKey.SetStringValue(REG_KXINST_OS, u"OS_Dir", u"STORED_DIR");
  m.m_GlobalData.Init(u"", &m);
  EXPECT_EQ(m.m_GlobalData.GetData(u"OS_DEFINE"), u"STORED");
  EXPECT_TRUE(Logged(u"OS data from Registry!!"));
}

TEST_F(GlobalDataTest, MessageBoxCaptionAndReadingOrder) {
  Lang("user_preferred", "ar-SA");
  CScriptManager m;
  Start(m, u"");
  ASSERT_TRUE(m.m_GlobalData.IsRTLLayout());
  plat::ui::automation::ResetMessageBoxes();
  // The answer must be waiting before the box opens, as no user is there to close it.
  plat::ui::automation::ScriptMessageBoxAnswer(IDNO);
  EXPECT_EQ(m.m_GlobalData.ShowMessage(u"Question?", MB_YESNO, 0), IDNO);
  // An empty text shows no box and returns 1, the value of IDOK, so only one box is recorded.
  EXPECT_EQ(m.m_GlobalData.ShowMessage(u"", MB_OK, 0), 1);
  auto boxes = plat::ui::automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Pellavo Setup");
  EXPECT_EQ(boxes[0].text, u"Question?");
  // The reading-order flag is added by the store, because the language is written from right to
  // left; the caller passed only MB_YESNO.
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_YESNO | MB_RTLREADING));
}

TEST_F(GlobalDataTest, TheBoxLeavesItsOwnerActive) {
  CScriptManager m;
  Start(m, u"");
  const HWND owner = CreateWindowExW(0, u"Static", u"Owner", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  const HWND other = CreateWindowExW(0, u"Static", u"Other", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_TRUE(owner && other);
  // The other window is active beforehand, so the check below passes only if the message box made
  // its owner active.
  SetActiveWindow(other);
  plat::ui::automation::ResetMessageBoxes();
  plat::ui::automation::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(m.m_GlobalData.ShowMessage(u"Done.", MB_OK, owner), IDOK);
  EXPECT_EQ(GetActiveWindow(), owner);
  ASSERT_EQ(plat::ui::automation::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::automation::MessageBoxes()[0].owner, owner);
  DestroyWindow(other);
  DestroyWindow(owner);
}

}  // namespace
