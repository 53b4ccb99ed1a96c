/*
 * Pins down how the formatter turns Windows printf directives into text, wide and narrow.
 * Arguments keep their own types, so a directive that does not fit its argument has a defined
 * result. The same rules serve a returned string, an append to a buffer and a fixed array.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include <climits>

using plat::Format;
using plat::FormatA;

// Integers are reinterpreted at the directive's width: %hd keeps the low 16 bits, so 70000 - 65536
// gives 4464. %s takes wide or narrow text alike, as "noon" shows.
TEST(Format, WindowsDirectivesTable) {
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {Format(u"%d", -5), u"-5"},
      {Format(u"%d", 0xFFFFFFFFu), u"-1"},
      {Format(u"%u", -1), u"4294967295"},
      {Format(u"%ld", 42L), u"42"},
      {Format(u"%I64d", -9000000000LL), u"-9000000000"},
      {Format(u"%I64u", 18446744073709551615ULL), u"18446744073709551615"},
      {Format(u"%02d:%02d", 7, 5), u"07:05"},
      {Format(u"%4d|%-4d|", 12, 12), u"  12|12  |"},
      {Format(u"%08X", 0xBEEFu), u"0000BEEF"},
      {Format(u"%02X", 10), u"0A"},
      {Format(u"%.2X", 5), u"05"},
      {Format(u"%x", -1), u"ffffffff"},
      {Format(u"%c%c", u'O', u'K'), u"OK"},
      {Format(u"%s and %S", u"wide", "narrow"), u"wide and narrow"},
      {Format(u"%ws", std::u16string(u"x")), u"x"},
      {Format(u"100%%"), u"100%"},
      {Format(u"%5s|%-5s|", u"ab", u"ab"), u"   ab|ab   |"},
      {Format(u"%.3s", u"abcdef"), u"abc"},
      {Format(u"%4d,%02d,%02d", 2026, 12, 17), u"2026,12,17"},
      {Format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {Format(u"%d|%i", INT_MIN, 0), u"-2147483648|0"},
      {Format(u"%I64d", LLONG_MIN), u"-9223372036854775808"},
      {Format(u"%hd", 70000), u"4464"},
      {Format(u"%+d % d", 3, 3), u"+3  3"},
      {Format(u"[%s] %d%% of %u at %s", u"step", 50, 8u, "noon"), u"[step] 50% of 8 at noon"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, AppendFormatAddsToWhatTheBufferHolds) {
  std::u16string buffer = u"kept:";
  plat::AppendFormat(buffer, u" %s=%d", u"a", -1);
  plat::AppendFormat(buffer, u" plain");
  EXPECT_EQ(buffer, u"kept: a=-1 plain");
}

// A slot without an argument prints nothing, text given to %d counts as 0, and a lone % at the end
// is dropped.
TEST(Format, MissingAndMismatchedArgumentsAreDefined) {
  // A format from a data file may have more slots than the caller has arguments.
  EXPECT_EQ(Format(u"a%sb%dc"), u"abc");
  EXPECT_EQ(Format(u"%s-%s", u"one"), u"one-");
  EXPECT_EQ(Format(u"%d", u"text"), u"0");
  EXPECT_EQ(Format(u"%s", 17), u"17");
  EXPECT_EQ(Format(u"trailing %"), u"trailing ");
}

// Percent signs inside an argument are plain text; only the format itself is scanned.
TEST(Format, ArgumentTextIsNotFormattedAgain) {
  EXPECT_EQ(Format(u"[%s]", u"50%d done %s"), u"[50%d done %s]");
}

// The size includes the terminator, so 6 leaves room for 5 characters. The result is the length
// stored, not the 8 that were wanted.
TEST(Format, FixedBufferIsCutAndTerminated) {
  WCHAR buf[6];
  EXPECT_EQ(plat::FormatTo(buf, 6, u"%s", u"abcdefgh"), 5u);
  EXPECT_EQ(std::u16string(buf), u"abcde");
}

TEST(Format, NarrowFormat) {
  EXPECT_EQ(FormatA("%s=%d", "n", 3), "n=3");
  // In a narrow format %S takes wide text and writes it as UTF-8, so U+00E9 becomes two bytes.
  EXPECT_EQ(FormatA("%S", u"w\u00e9"), "w\xc3\xa9");
}
