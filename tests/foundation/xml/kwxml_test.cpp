/*
 * Exercises the XML wrapper through CXMLScript: loading from text or file, finding nodes by path,
 * reading values and attributes, walking elements and turning a node back into a path. The fixture
 * holds one document per test, which Load fills from a literal, and later calls work on that
 * document. Most checks compare exact result codes and then the output buffer, since some calls
 * return 0 and still write nothing.
 */
#include "foundation/xml/KWXML.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/xml/XMLScript.h"
#include "platform/base/text.h"
#include "tests/foundation/script/fixture.h"
#include "tests/support/param_name.h"

namespace {

using plvtest::ScriptTest;

std::u16string Str(const WCHAR* buf) { return std::u16string(buf); }

class KWXMLTest : public ScriptTest {
 protected:
  // With false as second argument LoadFile takes the string as the XML itself; with true it takes
  // a file path. A failed ASSERT here leaves only this helper, so the calling test carries on.
  void Load(std::u16string_view text) { ASSERT_EQ(xml_.LoadFile(std::u16string(text).c_str(), false), 0u); }
  CXMLScript xml_;
};

TEST_F(KWXMLTest, LoadErrorsKeepTheEarlierDocument) {
  Load(u"<A><B>old</B></A>");
  EXPECT_EQ(xml_.LoadFile(u"", false), 87u);
  // Null and empty input give the same code, whichever source the flag selects.
  EXPECT_EQ(xml_.LoadFile(nullptr, true), 87u);
  WriteData("bad.xml", "<A>\n<B>\n</C>\n</A>\n");
  std::u16string path = u"D:\\Data\\bad.xml";
  EXPECT_EQ(xml_.LoadFile(path.c_str(), true), 13u);
  EXPECT_TRUE(Logged(u"[XML] Load D:\\Data\\bad.xml XML file Failed!!! <<XML Error []\r\n Error Code 0x"));
  EXPECT_TRUE(Logged(u"on line 3, position"));
  WCHAR buf[64] = u"?";
  // A failed parse must not replace the loaded document, so B still reads "old".
  EXPECT_EQ(xml_.GetSingleNodeValue(u"B", buf, 64), 0u);
  EXPECT_EQ(Str(buf), u"old");
  EXPECT_EQ(xml_.LoadFile(u"D:\\Data\\missing.xml", true), 13u);
  // Unlike the document, the file name does follow a failed load.
  EXPECT_EQ(Str(xml_.GetFileName()), u"D:\\Data\\missing.xml");
}

TEST_F(KWXMLTest, RootPathRootNodeAndAttaching) {
  CKWXML empty;
  XMLNODE node;
  EXPECT_FALSE(empty.IsLoaded());
  EXPECT_EQ(empty.GetRootNode(&node), 6u);
  // The object is also unloaded here, yet the result is 87 and not 6, so the null pointer is
  // checked first.
  EXPECT_EQ(empty.GetRootNode(nullptr), 87u);

  Load(u"<A><B><C>deep</C></B></A>");
  ASSERT_EQ(xml_.GetPathedNode(u"B/C", &node), 0u);
  WCHAR path[1024];
  ASSERT_EQ(xml_.GetNodePath(node, path), 0u);
  // Paths start below the root element: the node A/B/C is written as B/C.
  EXPECT_EQ(Str(path), u"B/C");
  XMLNODE root;
  ASSERT_EQ(xml_.GetRootNode(&root), 0u);
  ASSERT_EQ(xml_.GetNodePath(root, path), 0u);
  // The root has no path below itself, so it gets the #document prefix.
  EXPECT_EQ(Str(path), u"#document/A");

  CKWXML attached;
  EXPECT_EQ(attached.Init(XMLNODE()), 87u);
  ASSERT_EQ(attached.Init(node), 0u);
  EXPECT_TRUE(attached.IsLoaded());
  WCHAR buf[64] = {};
  // The object was attached to node C, yet B/C still resolves, so paths count from the document's
  // root element and not from the attached node.
  EXPECT_EQ(attached.GetSingleNodeValue(u"B/C", buf, 64), 0u);
  EXPECT_EQ(Str(buf), u"deep");
  ASSERT_EQ(attached.GetNodePath(node, path), 0u);
  EXPECT_EQ(Str(path), u"B/C");
}

TEST_F(KWXMLTest, NodeTextIsReadIntoItsCapacity) {
  Load(u"<R><A>a long value</A><E/></R>");
  EXPECT_EQ(xml_.GetSingleNodeText(u"A", 64), u"a long value");
  // The capacity includes the terminator: 7 leaves room for the six characters of "a long".
  EXPECT_EQ(xml_.GetSingleNodeText(u"A", 7), u"a long");
  // An empty element, a path without a match and a zero capacity all end in nullopt, so a caller
  // can't tell them apart.
  EXPECT_EQ(xml_.GetSingleNodeText(u"E", 64), std::nullopt);
  EXPECT_EQ(xml_.GetSingleNodeText(u"MISSING", 64), std::nullopt);
  EXPECT_EQ(xml_.GetSingleNodeText(u"A", 0), std::nullopt);
}

TEST_F(KWXMLTest, NothingSelectedReportsCodeZero) {
  Load(u"<A><B>x</B></A>");
  WCHAR buf[64] = u"unchanged";
  EXPECT_EQ(xml_.GetSingleNodeValue(u"NOPE", buf, 64), XML_ERROR_PARSING);
  EXPECT_EQ(Str(buf), u"unchanged");
  WCHAR err[256] = {};
  xml_.GetErrorString(err);
  // The path was valid and merely matched nothing, so code, line and position are all zero.
  EXPECT_EQ(Str(err), u"XML Error [CKWXML::GetSingleNodeValue]\r\n Error Code 0x00000000 on line 0, position 0");
  // A malformed path gives 3, while an empty path or a zero capacity gives 87.
  EXPECT_EQ(xml_.GetSingleNodeValue(u"B[", buf, 64), 3u);
  EXPECT_EQ(xml_.GetSingleNodeValue(u"", buf, 64), 87u);
  EXPECT_EQ(xml_.GetSingleNodeValue(u"B", buf, 0), 87u);
}

// One read of the first text directly under the node at path; markup asks for the text with its
// entities left as written.
struct ValueCase {
  const char16_t* doc;
  const char16_t* path;
  bool markup;
  DWORD result;
  const char16_t* value;  // the buffer afterwards ("-" when untouched)
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string(c.doc) + (c.markup ? u" markup" : u"")); }

class NodeValueTest : public KWXMLTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(NodeValueTest, FirstTextChild) {
  const ValueCase& c = GetParam();
  Load(c.doc);
  // The dash makes an untouched buffer differ from one that received an empty string.
  WCHAR buf[64] = u"-";
  EXPECT_EQ(xml_.GetSingleNodeValue(c.path, buf, 64, c.markup), c.result);
  EXPECT_EQ(Str(buf), c.value);
}

// An element that holds only child elements returns 0 and leaves the buffer alone, while a wholly
// empty one returns XML_ERROR_PARSING. Predicate indexes count from zero, so L/I[1] is the second
// I, with the value b.
INSTANTIATE_TEST_SUITE_P(
    Values, NodeValueTest,
    ::testing::Values(ValueCase{u"<R><A><B/>x<C/></A></R>", u"A", false, 0, u"x"},
                      ValueCase{u"<R><A><B>y</B></A></R>", u"A", false, 0, u"-"},
                      ValueCase{u"<R><A/></R>", u"A", false, XML_ERROR_PARSING, u"-"},
                      ValueCase{u"<R><A>x &amp; y</A></R>", u"A", false, 0, u"x & y"},
                      ValueCase{u"<R><A>x &amp; y</A></R>", u"A", true, 0, u"x &amp; y"},
                      ValueCase{u"<R><A>no tokens here</A></R>", u"A", false, 0, u"no tokens here"},
                      ValueCase{u"<R><A>a long value</A></R>", u"A", false, 0, u"a long value"},
                      ValueCase{u"<R><L><I>a</I><I>b</I></L></R>", u"L/I[1]", false, 0, u"b"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
      // Two cases share the same document and differ only in markup, so the name includes it.
      const ValueCase& c = info.param;
      return plvtest::ParamName(std::u16string(c.doc) + (c.markup ? u" markup" : u""), info.index);
    });

TEST_F(KWXMLTest, ValueIsCutToTheBuffer) {
  Load(u"<R><A>abcdef</A></R>");
  // Four units hold three characters and the terminator, so "abcdef" becomes "abc" and the call
  // still succeeds.
  WCHAR buf[4];
  EXPECT_EQ(xml_.GetSingleNodeValue(u"A", buf, 4), 0u);
  EXPECT_EQ(Str(buf), u"abc");
}

TEST_F(KWXMLTest, Attributes) {
  Load(u"<R><A id=\"7\" e=\"\">t</A></R>");
  WCHAR buf[64] = u"-";
  EXPECT_EQ(xml_.GetAttributeValue(u"A", u"id", buf, 64), 0u);
  EXPECT_EQ(Str(buf), u"7");
  // An attribute that is present but empty succeeds and clears the buffer; a missing attribute and
  // a missing node each have their own code.
  EXPECT_EQ(xml_.GetAttributeValue(u"A", u"e", buf, 64), 0u);
  EXPECT_EQ(Str(buf), u"");
  EXPECT_EQ(xml_.GetAttributeValue(u"A", u"missing", buf, 64), XML_ERROR_PARSING);
  EXPECT_EQ(xml_.GetAttributeValue(u"NOPE", u"id", buf, 64), 3u);
  XMLNODE a, text;
  ASSERT_EQ(xml_.GetPathedNode(u"A", &a), 0u);
  // A text node can't carry attributes, which gives a third code, 13.
  text = a.FirstChild();
  EXPECT_EQ(xml_.GetAttributeValue(text, u"id", buf, 64), 13u);
  DWORD n = 0;
  EXPECT_EQ(xml_.GetAttributeNumber(u"A", u"id", &n), 0u);
  EXPECT_EQ(n, 7u);
}

TEST_F(KWXMLTest, ChildAndSiblingWalkSkipsOtherNodes) {
  Load(u"<R><A><!--c--><B/>t<C/></A><T>only text</T></R>");
  XMLNODE a, child, t;
  ASSERT_EQ(xml_.GetPathedNode(u"A", &a), 0u);
  ASSERT_EQ(xml_.GetFirstChild(a, &child), 0u);
  EXPECT_EQ(child.Name(), u"B");
  // The same variable serves as input and output, so the call must cope with both being one
  // object.
  ASSERT_EQ(xml_.GetNextSibling(child, &child), 0u);
  EXPECT_EQ(child.Name(), u"C");
  // 259 marks the end of the walk, and also a parent whose only child is text.
  EXPECT_EQ(xml_.GetNextSibling(child, &child), 259u);
  ASSERT_EQ(xml_.GetPathedNode(u"T", &t), 0u);
  EXPECT_EQ(xml_.GetFirstChild(t, &child), 259u);
  XMLNODE parent;
  ASSERT_EQ(xml_.GetParentNode(a, &parent), 0u);
  EXPECT_EQ(parent.Name(), u"R");
  XML_NAME_LIST names;
  ASSERT_EQ(xml_.GetChileElementsName(u"A", &names), 0u);
  EXPECT_EQ(names, (XML_NAME_LIST{u"B", u"C"}));
}

TEST_F(KWXMLTest, AllAttributesWithPositions) {
  Load(u"<R><A B=\"b\" A=\"a\"/><E/></R>");
  XML_ATTR_MAP map;
  // An entry that already exists must survive the call with its value.
  map[u"B"] = __XML_ATTR_INFO(u"kept", 9);
  ASSERT_EQ(xml_.GetAllAttribute(u"A", &map), 0u);
  ASSERT_EQ(map.size(), 2u);
  // The map is sorted by name, so iteration doesn't give document order; nNumber keeps the order
  // of insertion.
  EXPECT_EQ(map.begin()->first, u"A");
  EXPECT_EQ(map[u"A"].nNumber, 0);  // B was there already, so A is the first inserted
  EXPECT_EQ(map[u"B"].strValue, u"kept");
  XML_ATTR_MAP fresh;
  ASSERT_EQ(xml_.GetAllAttribute(u"A", &fresh), 0u);
  EXPECT_EQ(fresh[u"B"].nNumber, 0);
  EXPECT_EQ(fresh[u"A"].nNumber, 1);
  XML_ATTR_MAP none;
  // An element without attributes is reported as 13 and not as success with an empty map.
  EXPECT_EQ(xml_.GetAllAttribute(u"E", &none), 13u);
}

TEST_F(KWXMLTest, PredicatePathOfThePartsExample) {
  Load(u"<R><LIST><ITEM id=\"2\" name=\"x\"/></LIST></R>");
  XMLNODE item, again;
  ASSERT_EQ(xml_.GetPathedNode(u"LIST/ITEM", &item), 0u);
  WCHAR path[1024];
  ASSERT_EQ(xml_.GetNodePath(item, path, 1024), 0u);
  // The text is compared exactly, including the missing space before "and".
  EXPECT_EQ(Str(path), u"LIST/ITEM[@id=\"2\"and @name=\"x\"]");
  ASSERT_EQ(xml_.GetPathedNode(path, &again), 0u);
  EXPECT_EQ(again, item);
  WCHAR small[8] = u"-";
  // The path doesn't fit into 8 units: the result is still 0 and nothing is written, so the code
  // alone doesn't prove that a path was delivered.
  EXPECT_EQ(xml_.GetNodePath(item, small, 8), 0u);
  EXPECT_EQ(Str(small), u"-");
}

// Every element of these documents is found again by its predicate path.
class NodePathTest : public KWXMLTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(NodePathTest, FindsTheSameElementAgain) {
  Load(GetParam());
  std::vector<XMLNODE> all;
  // A std::function, because the lambda has to call itself. It gathers the elements below the root
  // in document order.
  std::function<void(const XMLNODE&)> walk = [&](const XMLNODE& n) {
    for (XMLNODE c = n.FirstChild(); c; c = c.NextSibling())
      if (c.Type() == plat::xml::kElement) {
        all.push_back(c);
        walk(c);
      }
  };
  XMLNODE root;
  ASSERT_EQ(xml_.GetRootNode(&root), 0u);
  walk(root);
  ASSERT_FALSE(all.empty());
  for (const XMLNODE& n : all) {
    WCHAR path[1024] = {};
    ASSERT_EQ(xml_.GetNodePath(n, path, 1024), 0u);
    XMLNODE found;
    ASSERT_EQ(xml_.GetPathedNode(path, &found), 0u) << plat::Utf16ToUtf8(path);
    // Comparing nodes catches a path that leads to a similar sibling instead.
    EXPECT_EQ(found, n) << plat::Utf16ToUtf8(path);
  }
}

// The documents make paths ambiguous on purpose: equal siblings around a different one, siblings
// without attributes, one whose attributes are a subset of its neighbours', a root with an
// attribute, and values containing double quotes, single quotes or both.
INSTANTIATE_TEST_SUITE_P(
    Documents, NodePathTest,
    ::testing::Values(u"<F><STEP cmd=\"a\"/><STEP cmd=\"b\"/><STEP cmd=\"a\"/></F>",
                      u"<F><S/><S/><S><T/><T x=\"1\"/><T/></S></F>",
                      u"<F><S a=\"1\" b=\"2\"/><S a=\"1\"/><S a=\"1\" b=\"2\"/></F>",
                      u"<F v=\"root\"><S/><S/></F>",
                      u"<F><S q='say \"hi\"'/><S q=\"it's\"/><S q='both \"&apos;'/></F>"),
    [](const ::testing::TestParamInfo<const char16_t*>& info) { return plvtest::ParamName(info.param, info.index); });

TEST_F(KWXMLTest, NamesNumbersAndExistence) {
  Load(u"<R><N>0x1F</N><D>42abc</D></R>");
  DWORD n = 0;
  // A 0x prefix is read as hexadecimal, so 0x1F is 31; trailing letters end the number, so 42abc
  // is 42.
  EXPECT_EQ(xml_.GetSingleNodeNumber(u"N", &n), 0u);
  EXPECT_EQ(n, 31u);
  EXPECT_EQ(xml_.GetSingleNodeNumber(u"D", &n), 0u);
  EXPECT_EQ(n, 42u);
  EXPECT_EQ(xml_.GetSingleNodeNumber(u"", &n), 87u);
  EXPECT_TRUE(xml_.IsNodeExist(u"N"));
  EXPECT_FALSE(xml_.IsNodeExist(u""));
  EXPECT_FALSE(xml_.IsNodeExist(u"X"));
  WCHAR name[1024];
  // Index 1 counts from zero here too and picks the second child, D.
  EXPECT_EQ(xml_.GetNodeName(u"*[1]", name), 0u);
  EXPECT_EQ(Str(name), u"D");
  EXPECT_EQ(xml_.GetNodeName(u"X", name), 3u);
}

TEST_F(KWXMLTest, Utf16FileLoadsLikeUtf8) {
  const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><R><A>\uc548\ub155 \u0645\u0631\u062d\u0628\u0627</A></R>";
  // FF FE is the little-endian byte order mark, put before the UTF-16 bytes.
  std::string bytes = "\xFF\xFE" + plat::ToUtf16LeBytes(text);
  WriteData("wide.xml", bytes);
  // These bytes are UTF-8 although the prolog still says UTF-16, so loading can't rely on the
  // declaration alone.
  WriteData("narrow.xml", plat::Utf16ToUtf8(text));
  CXMLScript wide, narrow;
  ASSERT_EQ(wide.LoadFile(u"D:\\Data\\wide.xml", true), 0u);
  ASSERT_EQ(narrow.LoadFile(u"D:\\Data\\narrow.xml", true), 0u);
  WCHAR a[64], b[64];
  ASSERT_EQ(wide.GetSingleNodeValue(u"A", a, 64), 0u);
  ASSERT_EQ(narrow.GetSingleNodeValue(u"A", b, 64), 0u);
  EXPECT_EQ(Str(a), Str(b));
  EXPECT_EQ(Str(a), u"\uc548\ub155 \u0645\u0631\u062d\u0628\u0627");
}

}  // namespace
