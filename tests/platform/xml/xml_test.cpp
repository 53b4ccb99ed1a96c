/*
 * Checks the XML layer: translating patterns with zero-based indices into XPath, selecting nodes
 * with them, walking the tree, and loading text and files. Root and TextOf carry most cases: the
 * first parses a literal and returns its top element, the second reads the first text child of a
 * node. The pattern suites take their rows from tables in which nullptr stands for an expected
 * failure. The file cases write bytes into a temporary system root and read them back through a
 * Windows path.
 */
#include "platform/xml/xml.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"
#include "tests/support/param_name.h"

namespace {

using plat::xml::LoadText;
using plat::xml::Node;

Node Root(std::u16string_view text) {
  auto r = LoadText(text);
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns a Node.
  EXPECT_TRUE(r.ok()) << plat::Utf16ToUtf8(r.error.reason);
  return r.document.DocumentElement();
}

std::u16string TextOf(const Node& n) {
  for (Node c = n.FirstChild(); c; c = c.NextSibling())
    if (c.Type() == plat::xml::kText) return c.Text();
  return u"<none>";
}

struct PatternCase {
  const char16_t* pattern;
  const char* xpath;  // nullptr: not translatable
};
// gtest finds this overload by the argument's type and prints the pattern instead of raw bytes
// when a case fails.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string_view(c.pattern)); }

class TranslateTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(TranslateTest, GivesXPath) {
  auto got = plat::xml::TranslatePattern(GetParam().pattern);
  if (!GetParam().xpath) {
    EXPECT_FALSE(got.has_value());
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, GetParam().xpath);
  }
}

// Patterns count from 0 and XPath from 1, so [0] becomes [1] and [ 12 ] becomes [13], also inside
// a nested predicate. Digits within quotes stay as they are: @v="[0]" is a value, not an index. A
// leading #document turns into the root slash. Empty, blank or unbalanced patterns and an unclosed
// quote give no result.
INSTANTIATE_TEST_SUITE_P(
    Patterns, TranslateTest,
    ::testing::Values(PatternCase{u"REG[0]", "REG[1]"}, PatternCase{u"A/REG[ 12 ]/B[3]", "A/REG[13]/B[4]"},
                      PatternCase{u"STRINGS[@id=\"0X0009\"]/X", "STRINGS[@id=\"0X0009\"]/X"},
                      PatternCase{u"A[@v=\"[0]\"]", "A[@v=\"[0]\"]"}, PatternCase{u"A[@v='x\"y'][0]", "A[@v='x\"y'][1]"},
                      PatternCase{u"A[B[0]]", "A[B[1]]"}, PatternCase{u"#document/A/B", "/A/B"},
                      PatternCase{u"#document", "/"}, PatternCase{u"//ITEM[.=\"x\"]", "//ITEM[.=\"x\"]"},
                      PatternCase{u"", nullptr}, PatternCase{u"  ", nullptr}, PatternCase{u"A[0", nullptr},
                      PatternCase{u"A]", nullptr}, PatternCase{u"A[@v=\"x]", nullptr}),
    [](const ::testing::TestParamInfo<PatternCase>& info) {
      const PatternCase& c = info.param;
      return plvtest::ParamName(std::u16string_view(c.pattern), info.index);
    });

// The pieces join into one string with no white space between elements. Two items share the id 2,
// so a filter can match more than one and the order of the matches matters.
constexpr std::u16string_view kDoc =
    u"<ROOT>"
    u"<LIST><ITEM id=\"1\" name=\"a\">first</ITEM><ITEM id=\"2\" name=\"x\">second</ITEM>"
    u"<ITEM id=\"2\" name=\"y\">third</ITEM></LIST>"
    u"<DEEP><IN><LEAF k=\"v\">deep</LEAF></IN></DEEP>"
    u"<MIX>b<C/>c</MIX>"
    u"</ROOT>";

struct SelectCase {
  const char16_t* pattern;
  const char16_t* text;  // nullptr: nothing selected
};
void PrintTo(const SelectCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string_view(c.pattern)); }

class SelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectTest, FirstMatchFromTheRoot) {
  Node root = Root(kDoc);
  // Starts as false, so the check below shows that Select set it.
  bool valid = false;
  Node n = root.Select(GetParam().pattern, &valid);
  if (!GetParam().text) {
    EXPECT_FALSE(n);
  } else {
    ASSERT_TRUE(n);
    EXPECT_TRUE(valid);
    EXPECT_EQ(TextOf(n), GetParam().text);
  }
}

// A filter applies before the index behind it: ITEM[@id="2"][1] is the second of the two items
// with that id, "third". MIX[.="bc"] compares the joined text of the element, while TextOf returns
// only its first piece, "b". A pattern that starts with #document goes from the document, although
// the search is called on ROOT.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SelectTest,
    ::testing::Values(SelectCase{u"LIST/ITEM[0]", u"first"}, SelectCase{u"LIST/ITEM[2]", u"third"},
                      SelectCase{u"LIST/ITEM[3]", nullptr}, SelectCase{u"LIST/ITEM", u"first"},
                      SelectCase{u"LIST/ITEM[@id=\"2\"]", u"second"},
                      SelectCase{u"LIST/ITEM[@id=\"2\"and @name=\"y\"]", u"third"},
                      SelectCase{u"LIST/ITEM[@id=\"2\" and @name=\"z\"]", nullptr},
                      SelectCase{u"LIST/ITEM[.=\"second\"]", u"second"}, SelectCase{u"MIX[.=\"bc\"]", u"b"},
                      SelectCase{u"//LEAF", u"deep"}, SelectCase{u"*/IN/LEAF[@k=\"v\"]", u"deep"},
                      SelectCase{u"LIST/ITEM[@id=\"2\"][1]", u"third"}, SelectCase{u"NOPE", nullptr},
                      SelectCase{u"#document/ROOT/DEEP/IN/LEAF", u"deep"}),
    [](const ::testing::TestParamInfo<SelectCase>& info) {
      const SelectCase& c = info.param;
      return plvtest::ParamName(std::u16string_view(c.pattern), info.index);
    });

TEST(SelectTest, BadPatternFailsCleanly) {
  Node root = Root(kDoc);
  for (const char16_t* p : {u"LIST/ITEM[", u"LIST/%%", u"$and$", u"1+1", u"LIST/ITEM[@id=]"}) {
    // Starts as true here, so a Select that never wrote the flag would fail. A bad pattern and one
    // without a match both give an empty node, and only this flag tells them apart.
    bool valid = true;
    EXPECT_FALSE(root.Select(p, &valid)) << plat::Utf16ToUtf8(p);
    EXPECT_FALSE(valid) << plat::Utf16ToUtf8(p);
  }
}

TEST(SelectTest, NothingSelectedIsAValidPattern) {
  Node root = Root(kDoc);
  bool valid = false;
  EXPECT_FALSE(root.Select(u"NOPE", &valid));
  EXPECT_TRUE(valid);
}

TEST(DomTest, NamesTypesAndNavigation) {
  auto r = LoadText(u"<A x=\"1\"><!--c--><B/>text<![CDATA[<raw>]]></A>");
  ASSERT_TRUE(r.ok());
  Node doc = r.document;
  EXPECT_EQ(doc.Type(), plat::xml::kDocument);
  EXPECT_EQ(doc.Name(), u"#document");
  EXPECT_FALSE(doc.Parent());
  // The document is the top of the tree and belongs to no other, so both its parent and its owner
  // are empty.
  EXPECT_FALSE(doc.OwnerDocument());
  Node a = doc.DocumentElement();
  EXPECT_EQ(a.Name(), u"A");
  EXPECT_EQ(a.Parent(), doc);
  EXPECT_EQ(a.OwnerDocument(), doc);
  Node c = a.FirstChild();
  EXPECT_EQ(c.Type(), plat::xml::kComment);
  EXPECT_EQ(c.Name(), u"#comment");
  Node b = c.NextSibling();
  EXPECT_EQ(b.Type(), plat::xml::kElement);
  Node t = b.NextSibling();
  EXPECT_EQ(t.Type(), plat::xml::kText);
  EXPECT_EQ(t.Name(), u"#text");
  Node cd = t.NextSibling();
  EXPECT_EQ(cd.Type(), plat::xml::kCData);
  EXPECT_EQ(cd.Text(), u"<raw>");
  EXPECT_FALSE(cd.NextSibling());
  EXPECT_TRUE(a.HasAttributeList());
  EXPECT_FALSE(doc.HasAttributeList());
}

TEST(DomTest, NodeKeepsItsDocumentAlive) {
  // Declared outside the block so that it outlives the load result; afterwards this node alone has
  // to hold the tree, including the parent above it.
  Node leaf;
  {
    auto r = LoadText(u"<A><B>kept</B></A>");
    leaf = r.document.DocumentElement().FirstChild();
  }
  EXPECT_EQ(TextOf(leaf), u"kept");
  EXPECT_EQ(leaf.Parent().Name(), u"A");
}

// Text made only of white space goes, both between elements and as the whole content of C, which
// is left with no child. Text with other characters keeps its outer spaces, as " x " shows.
TEST(DomTest, WhitespaceOnlyTextIsDropped) {
  Node a = Root(u"<A>\n  <B> x </B>\n  <C>   </C>\n</A>");
  Node b = a.FirstChild();
  EXPECT_EQ(b.Name(), u"B");
  EXPECT_EQ(TextOf(b), u" x ");
  Node c = b.NextSibling();
  EXPECT_EQ(c.Name(), u"C");
  EXPECT_FALSE(c.FirstChild());
  EXPECT_FALSE(c.NextSibling());
}

TEST(DomTest, TextAndMarkupForms) {
  Node a = Root(u"<A>x &amp; y &lt;z&gt;</A>");
  Node t = a.FirstChild();
  EXPECT_EQ(t.Text(), u"x & y <z>");
  // Markup gives the escaped form back, where Text gives the characters it stands for.
  EXPECT_EQ(t.Markup(), u"x &amp; y &lt;z&gt;");
}

TEST(DomTest, AttributesInDocumentOrder) {
  Node a = Root(u"<A b=\"2\" a=\"1\" e=\"\"/>");
  auto attrs = a.Attributes();
  ASSERT_EQ(attrs.size(), 3u);
  // b comes before a, as written, so the list is not sorted by name.
  EXPECT_EQ(attrs[0].first, u"b");
  EXPECT_EQ(attrs[1].first, u"a");
  EXPECT_EQ(a.Attribute(u"a").value_or(u"?"), u"1");
  // The fallback "?" keeps an attribute that is present but empty apart from a missing one. The
  // next line shows that names are compared with case.
  EXPECT_EQ(a.Attribute(u"e").value_or(u"?"), u"");
  EXPECT_FALSE(a.Attribute(u"A").has_value());
}

TEST(LoadTest, NoExternalEntityIsResolved) {
  auto r = LoadText(
      u"<?xml version=\"1.0\"?><!DOCTYPE A [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><A>&e;</A>");
  ASSERT_TRUE(r.ok());
  // The reference stays in the text as written: nothing is read from the named file, and the load
  // still succeeds.
  EXPECT_EQ(TextOf(r.document.DocumentElement()), u"&e;");
}

TEST(LoadTest, SyntaxErrorGivesLineAndPosition) {
  auto r = LoadText(u"<A>\n  <B>\n  </C>\n</A>");
  EXPECT_FALSE(r.ok());
  // The mask clears the low byte, so any code of the syntax family passes and the test does not
  // depend on the parser's exact error number.
  EXPECT_EQ(r.error.code & 0xFFFFFF00u, plat::xml::kSyntaxBase);
  // The mismatch shows at the closing C on the third line, not where B was opened.
  EXPECT_EQ(r.error.line, 3);
  EXPECT_GT(r.error.position, 0);
  EXPECT_FALSE(r.error.reason.empty());
}

TEST(LoadTest, EmptyTextHasNoDocumentElement) {
  auto r = LoadText(u"<?xml version=\"1.0\"?>");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error.code, plat::xml::kNoDocumentElement);
}

TEST(LoadTest, WideTextIgnoresItsDeclaration) {
  auto r = LoadText(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><A>\u00e9\u0627</A>");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(TextOf(r.document.DocumentElement()), u"\u00e9\u0627");
}

struct EncodingCase {
  const char* name;
  std::string bytes;
};

// Writes each 16-bit unit as two bytes in the chosen order, so U+C548 becomes C5 48 in big endian
// and 48 C5 in little endian. The mark in front is optional.
std::string Utf16Bytes(std::u16string_view s, bool bom, bool big) {
  std::string out;
  if (bom) out += big ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  for (char16_t c : s) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
  }
  return out;
}

TEST(LoadTest, FileEncodings) {
  plvtest::TempSysroot root;
  const std::u16string doc = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><A>\u00e9\uc548</A>";
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xe9</A>";
  std::vector<EncodingCase> cases = {
      {"utf8", "<?xml version=\"1.0\"?><A>\xc3\xa9\xec\x95\x88</A>"},
      {"utf8bom", "\xEF\xBB\xBF<A>\xc3\xa9\xec\x95\x88</A>"},
      {"utf16le-bom", Utf16Bytes(doc, true, false)},
      {"utf16be-bom", Utf16Bytes(doc, true, true)},
      {"utf16le", Utf16Bytes(doc, false, false)},
  };
  for (const auto& c : cases) {
    plvtest::WriteHostFile(root.path() + "/drive_c/x/" + c.name + ".xml", c.bytes);
    auto r = plat::xml::LoadFile(u"C:\\x\\" + plat::Utf8ToUtf16(c.name) + u".xml");
    ASSERT_TRUE(r.ok()) << c.name << ": " << plat::Utf16ToUtf8(r.error.reason);
    EXPECT_EQ(TextOf(r.document.DocumentElement()), u"\u00e9\uc548") << c.name;
  }
  // Kept out of the loop because ISO-8859-1 has no Korean letter, so the expected text is shorter.
  // The file is written in lower case and opened in upper case, which also checks that path lookup
  // ignores case.
  plvtest::WriteHostFile(root.path() + "/drive_c/x/latin.xml", latin);
  auto r = plat::xml::LoadFile(u"C:\\X\\LATIN.XML");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(TextOf(r.document.DocumentElement()), u"\u00e9");
}

TEST(LoadTest, MissingFile) {
  plvtest::TempSysroot root;
  auto r = plat::xml::LoadFile(u"C:\\nothing\\here.xml");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error.code, 0x80070002u);
  EXPECT_EQ(r.error.line, 0);
  auto dir = plat::xml::LoadFile(u"C:\\Windows");
  EXPECT_FALSE(dir.ok());
}

}  // namespace
