/*
 * Runs the script manager against XML files written into the test's Data folder and checks
 * loading, token expansion, string lookup by language, and the node and OS filters.
 * ChangeStringRef resolves the __ and @ tokens, ChangeString the $ tokens. Many cases use the
 * global g_ScriptManager, so SetUp resets its product key and language. LoadGlobal then writes the
 * files, loads them and opens the key, and must run before a case stores registry values or
 * expands tokens that need them. Cases about loading and filtering build a manager of their own.
 * Outcomes are read from return codes, buffers and lines in the log.
 */
#include "foundation/script/ScriptManager.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/foundation/script/fixture.h"
#include "tests/support/param_name.h"

namespace {

using plvtest::ScriptTest;

std::u16string Str(const WCHAR* buf) { return std::u16string(buf); }

// MFG and PROGRAM_NAME give the product key its path, Software\Maker\Prog. __BOTH__ is defined
// here and in kData with different texts, which shows that the setup file is asked first.
const char* kSetup =
    "<?xml version=\"1.0\"?><SETUP><PROGRAM_INFO><MFG>Maker</MFG><PROGRAM_NAME>Prog</PROGRAM_NAME></PROGRAM_INFO>"
    "<STRINGS><__BOTH__>from setup</__BOTH__></STRINGS></SETUP>";
// __LOOP__ contains itself, and __PING__ leads to PONG in kString and back, so both would expand
// without end if nothing bounded them. PORT reads a value called FallbackPort, so its lookup works
// only through the path and value attributes, not through the token's own name.
const char* kData =
    "<?xml version=\"1.0\"?><DATA><STRINGS><__TITLE__>Title</__TITLE__><__BOTH__>from data</__BOTH__>"
    "<__LOOP__>x __LOOP__</__LOOP__><__PING__>p @PONG@</__PING__><__NEST__>[__TITLE__]</__NEST__>"
    "<__VAR__>$VERSION$</__VAR__></STRINGS>"
    "<INSTALL_VARIABLES><VERSION path=\"KXInst_Installing\\Setup\" value=\"Version\"/>"
    "<COUNT path=\"KXInst_Installing\\Setup\" value=\"Count\" reg_type=\"REG_DWORD\"/>"
    "<PORT path=\"KXInst_Installing\\Setup\" value=\"FallbackPort\"/></INSTALL_VARIABLES></DATA>";
const char* kFlow = "<?xml version=\"1.0\"?><FLOW><INSTALL/></FLOW>";
// ONLY_EN is present only under 0X0009, for the language fallback. LINES holds backslash escapes
// as plain characters, which expansion must turn into a real line break. The BTN_NEXT bytes under
// 0X0012 are the UTF-8 form of the text that TokenTest expects.
const char* kString =
    "<?xml version=\"1.0\"?><STRING_TABLE>"
    "<STRINGS id=\"0X0009\"><BTN_NEXT>Next</BTN_NEXT><ONLY_EN>english</ONLY_EN><LINES>a\\r\\nb</LINES>"
    "<PONG>q __PING__</PONG></STRINGS>"
    "<STRINGS id=\"0X0012\"><BTN_NEXT>\xeb\x8b\xa4\xec\x9d\x8c</BTN_NEXT></STRINGS></STRING_TABLE>";

class ScriptManagerTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // g_ScriptManager outlives a test when the cases share one process.
    g_ScriptManager.m_ProductKey.Close();
    // Handle and flag are cleared by hand as well, so a case that never calls InitRegistry sees a
    // key that is not open.
    g_ScriptManager.m_ProductKey.m_hKey = 0;
    g_ScriptManager.m_ProductKey.m_bOpened = 0;
    // Language 9 selects the 0X0009 block; cases that want the other one set 0x0012 after loading.
    g_ScriptManager.m_String.SetLanguageID(9);
  }
  void WriteFixture() {
    WriteData("Setup.xml", kSetup);
    WriteData("Data.xml", kData);
    WriteData("Flow.xml", kFlow);
    WriteData("String.xml", kString);
  }
  // g_ScriptManager on the fixture, with its product key open.
  void LoadGlobal() {
    // The order matters: Load needs the files on disk, and InitRegistry builds the key path from
    // the loaded Setup.xml.
    WriteFixture();
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
  }
  // Expands one text with the function for its token kind. A non-zero code is recorded as a
  // failure, but the buffer is still returned, so the caller's comparison shows what was produced.
  std::u16string Expand(const char16_t* text, bool ref) {
    WCHAR out[4096] = {};
    DWORD r = ref ? g_ScriptManager.ChangeStringRef(text, out, 4096) : g_ScriptManager.ChangeString(text, out, 4096);
    EXPECT_EQ(r, 0u);
    return Str(out);
  }
  CKWRegistry& Key() { return g_ScriptManager.m_ProductKey; }
};

TEST_F(ScriptManagerTest, SampleDataLoads) {
  CopySampleData();
  CScriptManager m;
  ASSERT_EQ(m.Load(), 0u);
  for (int i = SCRIPT_SETUP; i <= SCRIPT_STRING; ++i) EXPECT_TRUE(m.GetScript(i)->IsLoaded()) << i;
  // An index outside the known scripts gives the setup script, not a null pointer.
  EXPECT_EQ(m.GetScript(99), &m.m_Setup);
  WCHAR buf[256] = {};
  EXPECT_EQ(m.m_Setup.GetSingleNodeValue(u"PROGRAM_INFO/PROGRAM_NAME", buf, 256), 0u);
  EXPECT_EQ(Str(buf), u"Pellavo Setup");
  EXPECT_FALSE(Logged(u"Load fail"));
}

TEST_F(ScriptManagerTest, BrokenSetupFailsTheLoad) {
  WriteFixture();
  // The closing tag that does not match stands on the third line of this text, which is the line
  // the parser's message must name.
  WriteData("Setup.xml", "<SETUP>\n  <PROGRAM_INFO>\n    <MFG>Maker</MFGX>\n</SETUP>\n");
  CScriptManager m;
  EXPECT_EQ(m.Load(), 13u);
  EXPECT_FALSE(m.m_Setup.IsLoaded());
  // Data.xml is well formed here, so finding it unloaded shows that Load stops at the broken
  // Setup.xml.
  EXPECT_FALSE(m.m_Data.IsLoaded());
  EXPECT_TRUE(Logged(u"[XML] Load D:\\Data\\Setup.xml XML file Failed!!! <<"));
  EXPECT_TRUE(Logged(u"on line 3, position"));
  EXPECT_TRUE(Logged(u"Setup.xml[D:\\Data\\Setup.xml] : Load fail!!!"));
}

TEST_F(ScriptManagerTest, OptionalFilesMayBeMissing) {
  WriteFixture();
  // WriteFixture never writes UI.xml, so two files are now missing. Both are logged, yet Load
  // still returns 0.
  std::filesystem::remove(DataHost("String.xml"));
  CScriptManager m;
  EXPECT_EQ(m.Load(), 0u);
  EXPECT_FALSE(m.m_String.IsLoaded());
  EXPECT_TRUE(Logged(u"UI.xml[D:\\Data\\UI.xml] : Load fail!!!"));
  EXPECT_TRUE(Logged(u"String.xml[D:\\Data\\String.xml] : Load fail!!!"));
  // Flow.xml is required: without it the same call returns 13. A second manager is used so that
  // nothing loaded earlier can hide the failure.
  std::filesystem::remove(DataHost("Flow.xml"));
  CScriptManager n;
  EXPECT_EQ(n.Load(), 13u);
}

TEST_F(ScriptManagerTest, Utf16DataFileLoads) {
  WriteFixture();
  // The first two bytes are the UTF-16 little-endian byte order mark. The XML declaration in kData
  // names no encoding.
  WriteData("Data.xml", "\xFF\xFE" + plat::ToUtf16LeBytes(plat::Utf8ToUtf16(kData)));
  CScriptManager m;
  ASSERT_EQ(m.Load(), 0u);
  WCHAR buf[64] = {};
  EXPECT_EQ(m.m_Data.GetSingleNodeValue(u"STRINGS/__TITLE__", buf, 64), 0u);
  EXPECT_EQ(Str(buf), u"Title");
}

TEST_F(ScriptManagerTest, RecordedPathsLoadALocalManager) {
  LoadGlobal();
  WCHAR path[1024] = {};
  // After LoadGlobal the product key holds the full path of each script that was loaded, and a
  // script that was not loaded has no value there.
  ASSERT_EQ(Key().GetStringValue(REG_KXINST_SCRIPT, u"Data", path, 1024), 0u);
  EXPECT_EQ(Str(path), u"D:\\Data\\Data.xml");
  EXPECT_TRUE(Logged(u"[Software\\Maker\\Prog] : Load key success!!"));
  EXPECT_EQ(Key().GetStringValue(REG_KXINST_SCRIPT, u"UI", path, 1024), 87u);  // UI.xml was not loaded

  CScriptManager local;
  // The cast picks the overload that takes a registry key and reads the recorded paths from it. A
  // zero key is refused with 87.
  EXPECT_EQ(local.Load(HKEY(0)), 87u);
  EXPECT_EQ(local.Load(Key().m_hKey), 0u);
  EXPECT_TRUE(local.m_Data.IsLoaded());
  EXPECT_TRUE(local.m_Flow.IsLoaded());
  // No path was recorded for UI.xml, so it is logged as invalid and skipped while the load as a
  // whole succeeds.
  EXPECT_FALSE(local.m_UI.IsLoaded());
  EXPECT_TRUE(Logged(u"UI.xml is invalid!!"));
  // The local manager only reads through the key it is handed; its own product key stays unopened.
  EXPECT_EQ(local.m_ProductKey.m_bOpened, 0);
}

// One text to expand, the function to use, and the exact result.
struct TokenCase {
  const char16_t* text;
  bool ref;  // "__" and "@", else "$"
  const char16_t* expanded;
};
// GoogleTest finds this overload through the argument's type and prints the readable text instead
// of the bytes of the struct.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string_view(c.text)); }

class TokenTest : public ScriptManagerTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenTest, Expands) {
  LoadGlobal();
  // These values go in after LoadGlobal because the product key must be open. Count is a DWORD, so
  // 26 appears as "26", or as "1a" with the 0x prefix. Driver lies under Components and has no
  // INSTALL_VARIABLES entry; the dotted token names the component and the value.
  Key().SetStringValue(REG_KXINST_SETUP, u"Version", u"1.2");
  Key().SetDwordValue(REG_KXINST_SETUP, u"Count", 26);
  Key().SetStringValue(REG_KXINST_SETUP, u"FallbackPort", u"9100");
  Key().SetStringValue(u"KXInst_Installing\\Components\\PLVDriver", u"Driver", u"Pellavo");
  // With 0x0012 active, @BTN_NEXT@ comes from that block, while @ONLY_EN@ has to fall back to
  // 0X0009.
  g_ScriptManager.m_String.SetLanguageID(0x0012);
  EXPECT_EQ(Expand(GetParam().text, GetParam().ref), GetParam().expanded);
}

// Unknown __ and @ names stay as written, but an unknown $ name becomes empty, so "[$NOWHERE$]"
// gives "[]". Nested texts are expanded again: "[__NEST__]" becomes "[[__TITLE__]]" and then
// "[[Title]]". In "$VERSION$VERSION$" the first two signs form the token, and the rest has no
// opening sign left. LCID stays 9 although the string language is 0x0012. __VAR__ keeps its
// $VERSION$ because ChangeStringRef does not resolve $ tokens.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TokenTest,
    ::testing::Values(TokenCase{u"__TITLE__ word", true, u"Title word"},
                      TokenCase{u"__BOTH__", true, u"from setup"},
                      TokenCase{u"[__NEST__]", true, u"[[Title]]"},
                      TokenCase{u"__NONE__ stays", true, u"__NONE__ stays"},
                      TokenCase{u"@BTN_NEXT@", true, u"\ub2e4\uc74c"},
                      TokenCase{u"@ONLY_EN@", true, u"english"},
                      TokenCase{u"@LINES@", true, u"a\r\nb"},
                      TokenCase{u"@MISSING@", true, u"@MISSING@"},
                      TokenCase{u"mail a@b and c", true, u"mail a@b and c"},
                      TokenCase{u"v$VERSION$", false, u"v1.2"},
                      TokenCase{u"$COUNT$/$0xCOUNT$", false, u"26/1a"},
                      TokenCase{u"$PLVDriver.Driver$", false, u"Pellavo"},
                      TokenCase{u"[$NOWHERE$]", false, u"[]"},
                      TokenCase{u"[$IP$]", false, u"[]"},
                      TokenCase{u"$PORT$", false, u"9100"},
                      TokenCase{u"$LCID$ $0xLCID$", false, u"9 9"},
                      TokenCase{u"cost $5", false, u"cost $5"},
                      TokenCase{u"$VERSION$VERSION$", false, u"1.2VERSION$"},
                      TokenCase{u"$VERSION$ and $VERSION$", false, u"1.2 and 1.2"},
                      TokenCase{u"__VAR__", true, u"$VERSION$"}),
    [](const ::testing::TestParamInfo<TokenCase>& info) {
      // GoogleTest needs unique names made of letters, digits and underscores, so the index is
      // passed along with the text.
      const TokenCase& c = info.param;
      return plvtest::ParamName(std::u16string_view(c.text), info.index);
    });

TEST_F(ScriptManagerTest, NotFoundVariableLogs) {
  LoadGlobal();
  // The declaration lookup logs the name with its 0x prefix and the conversion logs it without, so
  // both forms are checked.
  EXPECT_EQ(Expand(u"$0xNOWHERE$", false), u"");
  EXPECT_TRUE(Logged(u"[0xNOWHERE] string was not found in <INSTALL_VARIABLES> element !!"));
  EXPECT_TRUE(Logged(u"Convert NOWHERE fail!!"));
  // VERSION is declared, but this case stores no value for it. The result is empty too, with a
  // different message that names the registry path and value.
  EXPECT_EQ(Expand(u"$VERSION$", false), u"");
  EXPECT_TRUE(Logged(u"[VERSION] string was not found in Registry[KXInst_Installing\\Setup,Version] !!"));
}

TEST_F(ScriptManagerTest, StringLookupFallsBackToEnglish) {
  LoadGlobal();
  g_ScriptManager.m_String.SetLanguageID(0x0012);
  EXPECT_EQ(Expand(u"@NOT_THERE@", true), u"@NOT_THERE@");
  // A miss is logged for the selected language and for the fallback, and the token itself stays in
  // the text.
  EXPECT_TRUE(Logged(u"Fail to read a string from [STRINGS[@id=\"0X0012\"]/NOT_THERE]"));
  EXPECT_TRUE(Logged(u"Fail to read a string from [STRINGS[@id=\"0X0009\"]/NOT_THERE]"));
}

TEST_F(ScriptManagerTest, ClosedProductKeyLeavesVariables) {
  WriteFixture();
  // InitRegistry is left out on purpose. With the key closed the token stays whole, unlike an
  // unknown variable, which becomes empty.
  ASSERT_EQ(g_ScriptManager.Load(), 0u);
  EXPECT_EQ(Expand(u"$VERSION$ x", false), u"$VERSION$ x");
  EXPECT_TRUE(Logged(u"Registry or Data XML was invaid!!!"));
}

TEST_F(ScriptManagerTest, SelfReferenceStopsAtTheBound) {
  LoadGlobal();
  std::u16string loop = Expand(u"__LOOP__", true);
  std::size_t xs = 0;
  for (char16_t c : loop) xs += c == u'x';
  // Each round turns __LOOP__ into "x __LOOP__", adding one x and putting the token back. The
  // number of x therefore equals the number of rounds, and the token left over shows that
  // expansion stopped at the bound.
  EXPECT_EQ(xs, static_cast<std::size_t>(SCRIPT_MAX_EXPANSION_DEPTH));
  EXPECT_NE(loop.find(u"__LOOP__"), std::u16string::npos);
  // Two texts that name each other through both kinds.
  std::u16string ping = Expand(u"__PING__", true);
  // The text grows as "p @PONG@", "p q __PING__", "p q p @PONG@". Only the beginning and an upper
  // limit on the length are fixed, so the exact stopping point may change.
  EXPECT_LT(ping.size(), 200u);
  EXPECT_EQ(ping.rfind(u"p q p", 0), 0u);
}

TEST_F(ScriptManagerTest, OversizedTextsAreCut) {
  LoadGlobal();
  // The text alone exceeds the buffer: 4095 characters and the terminator fit, and the token
  // behind them is lost without an error.
  std::u16string big(5000, u'a');
  big += u"__TITLE__";
  WCHAR out[4096];
  EXPECT_EQ(g_ScriptManager.ChangeStringRef(big.c_str(), out, 4096), 0u);
  EXPECT_EQ(Str(out), std::u16string(4095, u'a'));
  // An unknown name of 300 characters must pass through unchanged.
  std::u16string token = u"@" + std::u16string(300, u'N') + u"@";
  EXPECT_EQ(Expand(token.c_str(), true), token);
  // Room for four means three characters and the terminator, so "Title" becomes "Tit" and the call
  // still returns 0. An empty source or a size of 0 gives 87.
  WCHAR small[4];
  EXPECT_EQ(g_ScriptManager.ChangeStringRef(u"__TITLE__", small, 4), 0u);
  EXPECT_EQ(Str(small), u"Tit");
  EXPECT_EQ(g_ScriptManager.ChangeStringRef(u"", small, 4), 87u);
  EXPECT_EQ(g_ScriptManager.ChangeStringRef(u"x", small, 0), 87u);
}

TEST_F(ScriptManagerTest, ExpandTextCutsAtItsCapacity) {
  LoadGlobal();
  Key().SetStringValue(REG_KXINST_SETUP, u"Version", u"1.2");
  EXPECT_EQ(g_ScriptManager.ExpandText(u"v$VERSION$ and more", 4096), u"v1.2 and more");
  // The capacity includes the terminator: 5 leaves four characters, "v1.2", and 3 leaves "no".
  // Unlike ChangeStringRef, an empty text is no error here and simply gives an empty result.
  EXPECT_EQ(g_ScriptManager.ExpandText(u"v$VERSION$ and more", 5), u"v1.2");
  EXPECT_EQ(g_ScriptManager.ExpandText(u"no tokens", 3), u"no");
  EXPECT_EQ(g_ScriptManager.ExpandText(u"", 16), u"");
}

TEST_F(ScriptManagerTest, GettersExpandTokens) {
  LoadGlobal();
  CXMLScript doc;
  // With false the first argument is the XML itself, not a path. Node paths start below the root,
  // so "A" is enough. The document is given no manager, so its tokens resolve through
  // g_ScriptManager, which must be loaded first.
  ASSERT_EQ(doc.LoadFile(u"<R><A t=\"@BTN_NEXT@\">__TITLE__!</A></R>", false), 0u);
  WCHAR buf[64] = {};
  ASSERT_EQ(doc.GetSingleNodeValue(u"A", buf, 64), 0u);
  EXPECT_EQ(Str(buf), u"Title!");
  ASSERT_EQ(doc.GetAttributeValue(u"A", u"t", buf, 64), 0u);
  EXPECT_EQ(Str(buf), u"Next");
  XMLNODE a;
  ASSERT_EQ(doc.GetPathedNode(u"A", &a), 0u);
  XML_ATTR_MAP raw;
  // The last argument turns expansion off, so the attribute comes back as written.
  ASSERT_EQ(doc.GetAllAttribute(a, &raw, false), 0u);
  EXPECT_EQ(raw[u"t"].strValue, u"@BTN_NEXT@");
}

// One node to filter, with the language and the program option it is judged against.
struct FilterCase {
  const char16_t* node;
  const char16_t* lang;
  const char16_t* option;  // value of the option Type, or nullptr
  bool valid;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string(c.lang) + u" " + c.node); }

class ValidNodeTest : public ScriptManagerTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ValidNodeTest, Filters) {
  const FilterCase& c = GetParam();
  std::u16string setup = u"<SETUP><PROGRAM_INFO><MFG>Maker</MFG><PROGRAM_NAME>Prog</PROGRAM_NAME>";
  if (c.option) setup += u"<OPTION Type=\"" + std::u16string(c.option) + u"\"/>";
  setup += u"</PROGRAM_INFO></SETUP>";
  WriteFixture();
  // WriteFixture has already supplied the required Flow.xml; only the setup and data files are
  // replaced by the case's own.
  WriteData("Setup.xml", plat::Utf16ToUtf8(setup));
  WriteData("Data.xml", plat::Utf16ToUtf8(u"<DATA><LANGUAGES_INFO><L id=\"0X0009\" abbr=\"" + std::u16string(c.lang) +
                                          u"\"/></LANGUAGES_INFO></DATA>"));
  // A manager of its own: the filters read its variable store.
  CScriptManager m;
  ASSERT_EQ(m.Load(), 0u);
  // Init comes after Load because it takes the language and options from the loaded files.
  m.m_GlobalData.Init(u"", &m);
  CXMLScript doc;
  ASSERT_EQ(doc.LoadFile((u"<R>" + std::u16string(c.node) + u"</R>").c_str(), false), 0u);
  XMLNODE root;
  ASSERT_EQ(doc.GetRootNode(&root), 0u);
  EXPECT_EQ(m.m_GlobalData.GetData(u"LANG_ABBR"), c.lang);
  EXPECT_EQ(m.IsValidNode(root, &doc, u"N"), c.valid);
  // An empty node stands for the document's root, so both calls must agree.
  EXPECT_EQ(m.IsValidNode(XMLNODE(), &doc, u"N"), c.valid);
}

// Lists ignore case and blanks, so "ko" matches "EN, KO". A language named as both supported and
// unsupported is accepted. An option counts only if the program defines it: Type="B" fails against
// A but passes when the program has no Type, and Other="z" is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidNodeTest,
    ::testing::Values(FilterCase{u"<N supported_lang=\"EN, KO\"/>", u"ko", nullptr, true},
                      FilterCase{u"<N supported_lang=\"EN\"/>", u"KO", nullptr, false},
                      FilterCase{u"<N supported_lang=\"EN\" unsupported_lang=\"EN\"/>", u"EN", nullptr, true},
                      FilterCase{u"<N unsupported_lang=\"AR\"/>", u"AR", nullptr, false},
                      FilterCase{u"<N mfg=\"Other\"/>", u"EN", nullptr, false},
                      FilterCase{u"<N mfg=\"maker, Other\"/>", u"EN", nullptr, true},
                      FilterCase{u"<N><OPTION Type=\"a\" Other=\"z\"/></N>", u"EN", u"A", true},
                      FilterCase{u"<N><OPTION Type=\"B\"/></N>", u"EN", u"A", false},
                      FilterCase{u"<N Type=\"B\"/>", u"EN", u"A", false},
                      FilterCase{u"<N Type=\"B\"/>", u"EN", nullptr, true}),
    [](const ::testing::TestParamInfo<FilterCase>& info) {
      const FilterCase& c = info.param;
      return plvtest::ParamName(std::u16string(c.lang) + u" " + c.node, info.index);
    });

TEST_F(ScriptManagerTest, InvalidNodeArguments) {
  LoadGlobal();
  CXMLScript doc;
  ASSERT_EQ(doc.LoadFile(u"<R><N/></R>", false), 0u);
  // An empty node needs a document to start from. In the last check below the node itself is
  // given, so neither document nor name is required.
  EXPECT_FALSE(g_ScriptManager.IsValidNode(XMLNODE(), nullptr, u"N"));
  EXPECT_FALSE(g_ScriptManager.IsValidNode(XMLNODE(), &doc, u"MISSING"));
  EXPECT_TRUE(Logged(u"[MISSING] is not valid"));
  XMLNODE n;
  ASSERT_EQ(doc.GetPathedNode(u"N", &n), 0u);
  EXPECT_TRUE(g_ScriptManager.IsValidNode(n, nullptr, nullptr));
}

TEST_F(ScriptManagerTest, OsListWithServicePack) {
  LoadGlobal();
  plat::sys::SetMachine("os", "major", "6");
  plat::sys::SetMachine("os", "minor", "1");
  plat::sys::SetMachine("os", "sp_major", "1");
  plat::sys::SetMachine("os", "sp_minor", "0");
  EXPECT_TRUE(CScriptManager::IsOSIncluded(u"WIN7.SP1, WINXP"));  // no OS_DEFINE yet: every list
  // The machine's version is set before Init, which derives OS_DEFINE from it. From here on lists
  // are really compared, and an empty list no longer matches.
  g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager);
  ASSERT_FALSE(g_ScriptManager.m_GlobalData.GetData(u"OS_DEFINE").empty());
  // The name is read back instead of being written out, so the checks follow whatever Init
  // derives.
  std::u16string os = g_ScriptManager.m_GlobalData.GetData(u"OS_DEFINE");
  EXPECT_TRUE(CScriptManager::IsOSIncluded((os + u".SP1, WINXP").c_str()));
  EXPECT_TRUE(Logged(u"[" + os + u".SP1] OS String is included in OS List[" + os + u".SP1, WINXP]"));
  // A list entry may also give the minor service pack number, here 1.0 to match sp_major and
  // sp_minor.
  EXPECT_TRUE(CScriptManager::IsOSIncluded((u"X," + os + u".SP1.0").c_str()));
  EXPECT_FALSE(CScriptManager::IsOSIncluded(u"WINXP,WIN8"));
  EXPECT_FALSE(CScriptManager::IsOSIncluded(u""));
}

}  // namespace
