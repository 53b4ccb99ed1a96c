/*
 * Table-driven checks of the CUtl helpers for versions, numbers, coordinates, text editing, lists,
 * OS codes and file access. The text helpers need no set-up, while the cases that depend on the
 * display, the OS or files first create a system root and set the machine's values in it. Two
 * pieces of state outlive a root: the DPI factors that StringToXY fixes at first use, and g_Wow64,
 * which the OS table sets for each row.
 */
#include "foundation/utl/Utl.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/utl/Wow64.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

// The result is 0 for equal, 1 if the first version is higher, 2 if the second is, and 3 if a text
// is empty or null.
TEST(CompareVersions, Table) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    DWORD want;
  };
  // Fields compare as numbers, so 1.10 is above 1.9 because 10 is above 9. The part after ":"
  // decides only when the fields before it are equal: 2.0:5 is below 2.0:12. A difference in the
  // eleventh field no longer counts.
  const Case cases[] = {
      {u"1.2", u"v1.2", 0},
      {u"V 1 . 2", u"1.2", 0},
      {u"1.10", u"1.9", 1},
      {u"1.9", u"1.10", 2},
      {u"1.0", u"1", 1},   // more fields wins even when they are 0
      {u"1", u"1.0", 2},
      {u"2.0:5", u"2.0", 1},
      {u"2.0", u"2.0:5", 2},
      {u"2.0:5", u"2.0:12", 2},
      {u"2.0:5", u"2.0:5", 0},
      {u"2.0:5:9", u"2.0:5:1", 0},  // after a second ":" nothing counts
      {u"1.2.3.4.5.6.7.8.9.10.11", u"1.2.3.4.5.6.7.8.9.10.12", 0},
      {u"1..2", u"1.2", 0},  // empty fields are skipped
      {u"1a", u"1", 0},
      {u"1.v2", u"1.2", 2},  // a v after a kept character stays, and the field reads as 0
      {u"1.v2", u"1.0", 0},
      {u"-1", u"0", 2},
      {u"", u"1", 3},
      {u"1", u"", 3},
      {nullptr, u"1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.a ? c.a : u"(null)") + " vs " + U8(c.b));
    EXPECT_EQ(CUtl::CompareVersions(c.a, c.b), c.want);
  }
}

TEST(StringToDword, Table) {
  struct Case {
    const char16_t* text;
    DWORD want;
  };
  // Hexadecimal text is built digit by digit, so 0x1G is 1 x 16 + 0 = 0x10. Decimal text skips
  // leading blanks and stops at the first character that is no digit; -1 wraps to the largest
  // DWORD.
  const Case cases[] = {
      {u"0x1F", 31},
      {u"0X1f", 31},
      {u"0x123456789", 0x23456789},  // only the last eight count
      {u"0xFFFFFFFF", 0xFFFFFFFF},
      {u"0x1G", 0x10},  // a non-digit counts 0
      {u"0x", 0},
      {u"42abc", 42},
      {u"  17", 17},
      {u"-1", 0xFFFFFFFF},
      {u"+5", 5},
      {u"abc", 0},
      {u"4294967295", 0xFFFFFFFF},
      {u"", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text ? c.text : u"(null)"));
    EXPECT_EQ(CUtl::StringToDword(c.text), c.want);
  }
}

TEST(StringToXY, ScalesByTheDpiFixedAtFirstUse) {
  plvtest::TempSysroot root;
  // The factors are relative to 96 dpi: 120 / 96 = 1.25 and 144 / 96 = 1.5. They must be set
  // before the first StringToXY call in the process, since later changes have no effect.
  plat::sys::SetMachine("display", "dpi_x", "120");
  plat::sys::SetMachine("display", "dpi_y", "144");
  int x = 0, y = 0;
  // The text stands between the two outputs in the argument list. Its blanks and quotes are
  // removed before the numbers are read.
  ASSERT_EQ(CUtl::StringToXY(&x, u" \"10,7\" ", &y), 0u);
  EXPECT_EQ(x, 12);   // 10 x 1.25
  EXPECT_EQ(y, 10);   // 7 x 1.5 = 10.5, truncated
  ASSERT_EQ(CUtl::StringToXY(&x, u"-3,0x10", &y), 0u);
  EXPECT_EQ(x, -3);   // -3.75 truncated toward zero
  EXPECT_EQ(y, 24);
  // Both values are preset so that a number set to 0 can be told from one left alone.
  x = y = 99;
  ASSERT_EQ(CUtl::StringToXY(&x, u"8", &y), 0u);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 0);    // a missing second number is 0
  x = y = 99;
  EXPECT_EQ(CUtl::StringToXY(&x, u",,", &y), 0u);
  EXPECT_EQ(x, 99);   // no first piece: nothing set
  EXPECT_EQ(CUtl::StringToXY(&x, u"", &y), ERROR_INVALID_PARAMETER);
  // The factors were fixed at the first use.
  plat::sys::SetMachine("display", "dpi_x", "96");
  // With the new dpi_x the factor would be 1 and x would be 100; 125 shows the old factor still in
  // use.
  ASSERT_EQ(CUtl::StringToXY(&x, u"100,100", &y), 0u);
  EXPECT_EQ(x, 125);
  EXPECT_EQ(y, 150);
}

TEST(StringToXYZ, ThreeNumbersWithoutScaling) {
  DWORD r = 9, g = 9, b = 9;
  ASSERT_EQ(CUtl::StringToXYZ(&r, u"\" 255,0x80, 7\"", &g, &b), 0u);
  EXPECT_EQ(r, 255u);
  EXPECT_EQ(g, 128u);
  EXPECT_EQ(b, 7u);
  // A null output is skipped but its number is still used up: 2 belongs to the missing g, so b has
  // no number left and becomes 0.
  ASSERT_EQ(CUtl::StringToXYZ(&r, u"1,2", nullptr, &b), 0u);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(CUtl::StringToXYZ(&r, u"", &g, &b), ERROR_INVALID_PARAMETER);
}

TEST(ChangeString, ReplacesInPlaceOrLeavesTheBufferAlone) {
  struct Case {
    const char16_t* text;
    const char16_t* find;
    const char16_t* replace;
    DWORD size;
    DWORD want;
    const char16_t* after;
  };
  // The size counts characters including the terminator. The replacement is all or nothing: in the
  // row that returns ERROR_INSUFFICIENT_BUFFER the result would need 16 characters plus the
  // terminator, so the buffer keeps its old text.
  const Case cases[] = {
      {u"a$X$b$X$", u"$X$", u"12", 16, 0, u"a12b12"},
      {u"a$X$b$X$", u"$X$", u"", 16, 0, u"ab"},
      {u"$X$$X$", u"$X$", u"$X$$X$", 64, 0, u"$X$$X$$X$$X$"},  // a replacement is not searched again
      {u"abc", u"$X$", u"12", 16, 0, u"abc"},
      {u"a$X$", u"$X$", u"12345678901234", 16, 0, u"a12345678901234"},  // 15 characters and the terminator
      {u"a$X$", u"$X$", u"123456789012345", 16, ERROR_INSUFFICIENT_BUFFER, u"a$X$"},
      {u"", u"$X$", u"1", 16, ERROR_INVALID_PARAMETER, u""},
      {u"a", u"", u"1", 16, ERROR_INVALID_PARAMETER, u"a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text) + " / " + U8(c.replace) + " / " + std::to_string(c.size));
    // The real buffer is larger than the small sizes in the table, so the size argument alone sets
    // the limit.
    WCHAR buf[64] = {};
    plat::CopyTruncate(buf, 64, c.text);
    EXPECT_EQ(CUtl::ChangeString(buf, c.find, c.replace, c.size), c.want);
    EXPECT_EQ(std::u16string(buf), c.after);
  }
  WCHAR buf[8] = u"abc";
  EXPECT_EQ(CUtl::ChangeString(buf, u"b", nullptr, 8), ERROR_INVALID_PARAMETER);
}

TEST(Trim, LeftKeepsATextOfOnlySetCharactersRightEmptiesIt) {
  struct Case {
    const char16_t* text;
    const char16_t* left;
    const char16_t* right;
  };
  // The second text is a blank, a tab, "ab c", a tab and a blank; the blank between the letters
  // must survive both calls.
  const Case cases[] = {
      {u"   ", u"   ", u""},
      {u" \tab c\t ", u"ab c\t ", u" \tab c"},
      {u"abc", u"abc", u"abc"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    WCHAR l[32], r[32];
    plat::CopyTruncate(l, 32, c.text);
    plat::CopyTruncate(r, 32, c.text);
    CUtl::TrimLeft(u" \t", l);
    CUtl::TrimRight(u" \t", r);
    EXPECT_EQ(std::u16string(l), c.left);
    EXPECT_EQ(std::u16string(r), c.right);
  }
  WCHAR t[8] = u" a ";
  // An empty or null character set leaves the text as it is.
  CUtl::TrimLeft(u"", t);
  CUtl::TrimRight(nullptr, t);
  EXPECT_EQ(std::u16string(t), u" a ");
}

TEST(IsStringIncluded, Table) {
  struct Case {
    const char16_t* item;
    const char16_t* list;
    const char16_t* seps;
    BOOL want;
  };
  // Items match whole and without regard to case, so "Win" is not found in "WINXP". Quotes and
  // blanks around items are dropped, even when one pair of quotes spans the list. Each character
  // of seps separates on its own, and empty pieces are passed over.
  const Case cases[] = {
      {u"win7", u"\"WINXP\" , \"Win7\"", u",", TRUE},
      {u"win7", u"\"WINXP , Win7\"", u",", TRUE},
      {u"Win", u"WINXP,Win7", u",", FALSE},
      {u"en", u"de;;en", u";", TRUE},
      {u"en", u"de en", u" ,", TRUE},
      {u"", u"a", u",", FALSE},
      {u"a", u"", u",", FALSE},
      {u"a", u"a", u"", FALSE},
      {nullptr, u"a", u",", FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.list));
    EXPECT_EQ(CUtl::IsStringIncluded(c.item, c.list, c.seps), c.want);
  }
}

TEST(ByteToString, TwelveUpperCaseHexDigits) {
  // The bytes below 0x10 check that each one keeps its leading zero, as 0x0f becomes "0F".
  const BYTE mac[6] = {0x00, 0x1b, 0xA9, 0x0f, 0xff, 0x10};
  WCHAR out[260] = u"old text";
  ASSERT_TRUE(CUtl::ByteToString(mac, out));
  EXPECT_EQ(std::u16string(out), u"001BA90FFF10");
  EXPECT_FALSE(CUtl::ByteToString(nullptr, out));
  EXPECT_FALSE(CUtl::ByteToString(mac, nullptr));
}

TEST(MyGetOSVersion, CodesOfTheSimulatedVersions) {
  struct Case {
    const char* platform;
    const char* major;
    const char* minor;
    const char* csd;
    const char* product;
    BOOL wow64;
    DWORD want;
  };
  // Blanks around the csd letter are ignored. Version 5.2 depends on two more inputs: product type
  // 1 under WOW64 gives the code of 5.1, while type 3, or no WOW64, gives 0x40003. For platform 2,
  // version 10.0 shares its code with 6.0, and 6.3 shares its code with 6.1.
  const Case cases[] = {
      {"1", "4", "0", "", "1", FALSE, 0x10001},
      {"1", "4", "0", " c", "1", FALSE, 0x10002},
      {"1", "4", "10", "", "1", FALSE, 0x10003},
      {"1", "4", "10", " A ", "1", FALSE, 0x10004},
      {"1", "4", "90", "", "1", FALSE, 0x10005},
      {"1", "4", "3", "", "1", FALSE, 0x10000},
      {"2", "3", "51", "", "1", FALSE, 0x20001},
      {"2", "4", "0", "", "1", FALSE, 0x20002},
      {"2", "5", "0", "", "1", FALSE, 0x40001},
      {"2", "5", "1", "Service Pack 3", "1", FALSE, 0x40002},
      {"2", "5", "2", "", "1", TRUE, 0x40002},   // XP x64
      {"2", "5", "2", "", "1", FALSE, 0x40003},
      {"2", "5", "2", "", "3", TRUE, 0x40003},   // Server 2003 under WOW64
      {"2", "6", "0", "", "1", FALSE, 0x100001},
      {"2", "6", "1", "", "1", FALSE, 0x100002},
      {"2", "6", "3", "", "1", FALSE, 0x100002},
      {"2", "10", "0", "", "1", TRUE, 0x100001},
      {"0", "3", "1", "", "1", FALSE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " " + c.major + "." + c.minor);
    plvtest::TempSysroot root;
    plat::sys::SetMachine("os", "platform_id", c.platform);
    plat::sys::SetMachine("os", "major", c.major);
    plat::sys::SetMachine("os", "minor", c.minor);
    plat::sys::SetMachine("os", "csd", c.csd);
    plat::sys::SetMachine("os", "product_type", c.product);
    // The flag is set directly, so it does not follow from the machine values above.
    g_Wow64.IsWow64 = c.wow64;
    DWORD minor = 99, major = 99;
    EXPECT_EQ(CUtl::MyGetOSVersion(&minor, &major), c.want);
    EXPECT_EQ(major, std::stoul(c.major));
    EXPECT_EQ(minor, std::stoul(c.minor));
    // Both outputs are optional, and leaving them out does not change the code.
    EXPECT_EQ(CUtl::MyGetOSVersion(nullptr, nullptr), c.want);
  }
}

TEST(IsWindowTerminalServer, ServerWithTerminalServices) {
  struct Case {
    const char* product;
    const char* suite;
    BOOL want;
  };
  // The suite mask is tested as a bit: 272 is 256 + 16 and counts, 256 alone does not. The product
  // type must be 3, so type 2 fails even with the bit set.
  for (const Case c : {Case{"3", "16", TRUE}, Case{"3", "272", TRUE}, Case{"3", "256", FALSE}, Case{"1", "16", FALSE},
                       Case{"2", "16", FALSE}}) {
    SCOPED_TRACE(std::string(c.product) + "/" + c.suite);
    plvtest::TempSysroot root;
    plat::sys::SetMachine("os", "product_type", c.product);
    plat::sys::SetMachine("os", "suite_mask", c.suite);
    EXPECT_EQ(CUtl::IsWindowTerminalServer(), c.want);
  }
}

TEST(CheckFile, OpensForSharedRead) {
  plvtest::TempSysroot root;
  plvtest::WriteHostFile(root.path() + "/drive_c/Data/a.txt", "x");
  EXPECT_TRUE(CUtl::CheckFile(u"C:\\Data\\a.txt"));
  // Paths match without regard to case.
  EXPECT_TRUE(CUtl::CheckFile(u"c:\\data\\A.TXT"));
  EXPECT_FALSE(CUtl::CheckFile(u"C:\\Data\\b.txt"));
  EXPECT_FALSE(CUtl::CheckFile(u""));
  // Held for writing without shared read by another opener: not readable.
  HANDLE h = CreateFileW(u"C:\\Data\\a.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CUtl::CheckFile(u"C:\\Data\\a.txt"));
  // Only the open handle stood in the way, so the same check succeeds once it is closed.
  CloseHandle(h);
  EXPECT_TRUE(CUtl::CheckFile(u"C:\\Data\\a.txt"));
}

}  // namespace
