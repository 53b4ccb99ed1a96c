/*
 * Checks the text helpers for conversion, comparison, encoding and bounded copying, and the
 * splitting and quoting of Windows command lines.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include "platform/base/program.h"

TEST(Text, Utf8RoundTripKeepsSurrogatePairs) {
  // The last character lies beyond U+FFFF and takes two UTF-16 units, which must become one UTF-8
  // sequence and return as the same pair.
  std::u16string w = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(plat::Utf8ToUtf16(plat::Utf16ToUtf8(w)), w);
  EXPECT_EQ(plat::Utf8ToUtf16("\xff"), u"\ufffd");
}

TEST(Text, CaseInsensitiveComparison) {
  EXPECT_TRUE(plat::EqualsNoCase(u"Desktop.INI", u"desktop.ini"));
  EXPECT_TRUE(plat::EqualsNoCase(u"\u00c9T\u00c9", u"\u00e9t\u00e9"));
  EXPECT_TRUE(plat::EqualsNoCase(u"\u0416", u"\u0436"));
  EXPECT_LT(plat::CompareNoCase(u"abc", u"ABD"), 0);
  EXPECT_EQ(plat::FindNoCase(u"C:\\Program Files\\X", u"program files"), 3u);
}

TEST(Text, Base64AndPercentEncoding) {
  EXPECT_EQ(plat::Base64Encode("admin:pass"), "YWRtaW46cGFzcw==");
  EXPECT_EQ(plat::Base64Encode("ab"), "YWI=");
  std::string back;
  EXPECT_TRUE(plat::Base64Decode("YWRtaW46cGFzcw==", back));
  EXPECT_EQ(back, "admin:pass");
  EXPECT_EQ(plat::PercentEncode("a b&c=\xc3\xa9~"), "a%20b%26c%3D%C3%A9~");
}

TEST(Text, CopyTruncateAlwaysTerminates) {
  // Filling the buffer with ones proves that the copy writes the terminator itself.
  WCHAR buf[4] = {1, 1, 1, 1};
  plat::CopyTruncate(buf, 4, u"abcdef");
  EXPECT_EQ(std::u16string(buf), u"abc");
}

TEST(CommandLine, WindowsSplitAndQuoteRoundTrip) {
  // Two backslashes before a quote give one backslash and a working quote; a backslash and quote
  // give a literal quote.
  auto v = plat::program::SplitCommandLine(u"\"C:\\Program Files\\a.exe\" /S \"x y\" a\\\\\"b c\" \"q\\\"t\"");
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0], u"C:\\Program Files\\a.exe");
  EXPECT_EQ(v[1], u"/S");
  EXPECT_EQ(v[2], u"x y");
  EXPECT_EQ(v[3], u"a\\b c");
  EXPECT_EQ(v[4], u"q\"t");
  // The final backslash must be doubled when quoted, or it would escape the closing quote.
  std::u16string arg = u"he said \"hi\" \\";
  auto back = plat::program::SplitCommandLine(u"p " + plat::program::QuoteArgument(arg));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1], arg);
}
