// The JSON wrapper and the flat key-value reader.
#include "foundation/http/Jason.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Map = std::map<std::u16string, std::u16string>;

TEST(CJasonLoad, RepeatedKeysKeepTheLastValue) {
  CJason j;
  ASSERT_TRUE(j.Load(u"{\"authRequired\": \"FALSE\", \"authRequired\": \"TRUE\"}", j.m_root));
  WCHAR out[1024];
  ASSERT_TRUE(j.GetString(u"authRequired", j.m_root, out));
  EXPECT_EQ(std::u16string(out), u"TRUE");
}

TEST(CJasonLoad, TextThatIsNotAnObjectOrArrayIsACleanFailure) {
  CJason j;
  for (const char16_t* text : {u"", u"not json", u"\"text\"", u"true", u"42", u"{\"a\": ", u"{\"a\": \"\\u0000\"}"}) {
    EXPECT_FALSE(j.Load(text, j.m_root)) << std::string(text, text + std::char_traits<char16_t>::length(text));
    EXPECT_FALSE(j.m_root);
    WCHAR out[1024] = u"untouched";
    EXPECT_FALSE(j.GetString(u"a", j.m_root, out));
    EXPECT_EQ(std::u16string(out), u"untouched");
  }
  EXPECT_FALSE(j.Load(nullptr, j.m_root));
  // An array loads, but has no members.
  ASSERT_TRUE(j.Load(u"[1, 2]", j.m_root));
  WCHAR out[1024];
  EXPECT_FALSE(j.GetString(u"a", j.m_root, out));
}

TEST(CJasonLoad, NonAsciiTextSurvivesTheRoundTrip) {
  const std::u16string name = u"Zo\u00eb \u6771\u4eac \U0001F600";
  CJason j;
  ASSERT_TRUE(j.Load((u"\uFEFF{\"name\": \"" + name + u"\", \"n\": 5}").c_str(), j.m_root));
  WCHAR out[1024];
  ASSERT_TRUE(j.GetString(u"name", j.m_root, out));
  EXPECT_EQ(std::u16string(out), name);
  EXPECT_FALSE(j.GetString(u"n", j.m_root, out));
  EXPECT_FALSE(j.GetString(u"missing", j.m_root, out));

  // Written back by the JSON layer as raw UTF-8 with its separators.
  auto body = plat::json::Value::Object();
  body.Set("agentAlias", plat::json::Value::String("\xC3\xA9/x"));
  body.Set("ok", plat::json::Value::Boolean(true));
  EXPECT_EQ(body.Dump(), "{\"agentAlias\": \"\xC3\xA9/x\", \"ok\": true}");
}

TEST(CJasonLoad, ALongStringIsCutToTheOutputBuffer) {
  CJason j;
  std::u16string long_text(2000, u'x');
  ASSERT_TRUE(j.Load((u"{\"v\": \"" + long_text + u"\"}").c_str(), j.m_root));
  WCHAR out[1024];
  ASSERT_TRUE(j.GetString(u"v", j.m_root, out));
  EXPECT_EQ(std::u16string(out), long_text.substr(0, 1023));
}

struct KeyValueCase {
  const char16_t* text;
  bool result;
  Map pairs;
};

TEST(CJasonKeyValue, FlatTextsGiveTheirNonEmptyPairs) {
  const KeyValueCase cases[] = {
      {u"{\"a\" : \"1\", \"b\" :\"x\", \"c\": \"\"}", true, {{u"a", u"1"}, {u"b", u"x"}}},
      {u"{}", false, {}},
      {u"  {  }  ", false, {}},
      {u"url:http://host, k:v", true, {{u"url", u"http"}, {u"k", u"v"}}},
      {u"a:1,,a:2", true, {{u"a", u"2"}}},
      {u"novalue, :x, y:", false, {}},
      {u"\t{\"authRequired\":\"TRUE\"}\t", true, {{u"authRequired", u"TRUE"}}},
  };
  for (const auto& c : cases) {
    CJason j;
    Map map{{u"stale", u"old"}};
    EXPECT_EQ(j.ParseKeyValueText(map, c.text), c.result) << std::u16string(c.text).size();
    EXPECT_EQ(map, c.pairs);
  }
  CJason j;
  Map map;
  EXPECT_FALSE(j.ParseKeyValueText(map, nullptr));
  EXPECT_FALSE(j.ParseKeyValueText(map, u""));
}

TEST(CJasonKeyValue, GetKeyValueCopiesNonEmptyValuesAndAddsMissingKeys) {
  CJason j;
  Map map{{u"success", u"TRUE"}};
  WCHAR out[1024];
  ASSERT_TRUE(j.GetKeyValue(map, out, u"success"));
  EXPECT_EQ(std::u16string(out), u"TRUE");
  EXPECT_FALSE(j.GetKeyValue(map, out, u"authRequired"));
  EXPECT_EQ(map.count(u"authRequired"), 1u);
  EXPECT_FALSE(j.GetKeyValue(map, out, u""));
  EXPECT_FALSE(j.GetKeyValue(map, nullptr, u"success"));
}

TEST(CJasonTrim, TrimsAsTheUtilityRoutinesDo) {
  WCHAR blanks[] = u"   ";
  CJason::TrimLeft(u" \t", blanks);
  EXPECT_EQ(std::u16string(blanks), u"   ");
  CJason::TrimRight(u" \t", blanks);
  EXPECT_EQ(std::u16string(blanks), u"");
  WCHAR text[] = u"\t x y \t";
  CJason::TrimLeft(u" \t", text);
  EXPECT_EQ(std::u16string(text), u"x y \t");
  CJason::TrimRight(u" \t", text);
  EXPECT_EQ(std::u16string(text), u"x y");
  CJason::TrimLeft(u"", text);
  EXPECT_EQ(std::u16string(text), u"x y");
}

}  // namespace
