/*
 * Checks reading INI text into a flat list of entries and editing one key or section of it. Parse
 * and Write both work on the file's bytes in memory, so no test touches the disk. The write cases
 * compare the whole result, which also catches changes to comments, spacing, line ends or encoding
 * elsewhere in the file.
 */
#include "platform/base/ini.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

// Comments and lines without an equals sign yield no entry, names and values are trimmed, and a
// key above the first header has an empty section. CRLF and LF may be mixed, and the last line
// needs no line end.
TEST(Ini, EntriesInOrderWithTheirSections) {
  auto e = plat::ini::Parse(
      "top = 1\r\n; a comment\n# another\n\n[ Snmp ]\nEnterpriseArc=.1.3.6\n  key =  spaced value \t\r\n"
      "no equals sign\n[Other]\nkey=2\nkey=3");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].section, "");
  EXPECT_EQ(e[0].key, "top");
  EXPECT_EQ(e[0].value, "1");
  EXPECT_EQ(e[1].section, "Snmp");
  EXPECT_EQ(e[1].value, ".1.3.6");
  EXPECT_EQ(e[2].key, "key");
  EXPECT_EQ(e[2].value, "spaced value");
  // Repeated keys are all kept; the caller decides which wins.
  EXPECT_EQ(e[3].section, "Other");
  EXPECT_EQ(e[3].value, "2");
  EXPECT_EQ(e[4].value, "3");
}

namespace {

// The file is raw bytes while the names and value are UTF-16. An absent value removes the key; an
// absent key removes the whole section. The name becomes part of the test's name, so it must be
// unique and hold only letters and digits.
struct WriteCase {
  const char* name;
  std::string before;
  std::u16string section;
  std::optional<std::u16string> key, value;
  std::string after;
};

// Makes a failure report show the case's name instead of a dump of its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyTheNamedKey) {
  const auto& c = GetParam();
  EXPECT_EQ(plat::ini::Write(c.before, c.section, c.key, c.value), c.after);
}

const std::string kFile = "; settings\r\n[Common]\r\nVODAEnabled=0\r\nOther = x\r\n\r\n[Next]\r\nk=v\r\n";

// A replaced line takes the caller's spelling of the key and keeps its own line end, while added
// lines end in CRLF. The UTF-16 cases pass their lengths because the text holds zero bytes: a
// 2-byte mark plus five 2-byte units makes 12, and five more units make 22.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"NewFileIsCreated", "", u"Common", u"VODAEnabled", u"1", "[Common]\r\nVODAEnabled=1\r\n"},
        WriteCase{"KeyReplacedInItsSectionWithoutCase", kFile, u"common", u"vodaenabled", u"1",
                  "; settings\r\n[Common]\r\nvodaenabled=1\r\nOther = x\r\n\r\n[Next]\r\nk=v\r\n"},
        WriteCase{"SameKeyInAnotherSectionUntouched", kFile, u"Next", u"Other", u"y",
                  "; settings\r\n[Common]\r\nVODAEnabled=0\r\nOther = x\r\n\r\n[Next]\r\nk=v\r\nOther=y\r\n"},
        WriteCase{"NewKeyGoesBeforeTheBlankLinesOfItsSection", kFile, u"Common", u"New", u"1",
                  "; settings\r\n[Common]\r\nVODAEnabled=0\r\nOther = x\r\nNew=1\r\n\r\n[Next]\r\nk=v\r\n"},
        WriteCase{"NewSectionAtTheEndOfAFileWithoutFinalNewLine", "[A]\nk=v", u"B", u"k", u"w",
                  "[A]\nk=v\r\n[B]\r\nk=w\r\n"},
        WriteCase{"SpacedSectionHeaderMatches", "[ Common ]\nk = 1\n", u"Common", u"k", u"2",
                  "[ Common ]\nk=2\n"},
        WriteCase{"NullValueRemovesTheKey", kFile, u"Common", u"Other", std::nullopt,
                  "; settings\r\n[Common]\r\nVODAEnabled=0\r\n\r\n[Next]\r\nk=v\r\n"},
        WriteCase{"NullKeyRemovesTheSection", kFile, u"Common", std::nullopt, std::nullopt,
                  "; settings\r\n[Next]\r\nk=v\r\n"},
        WriteCase{"RemovingWhatIsNotThereChangesNothing", kFile, u"None", u"k", std::nullopt, kFile},
        WriteCase{"Utf8ByteOrderMarkKept", "\xEF\xBB\xBF[Common]\r\nk=\xC3\xA9\r\n", u"Common", u"k", u"\u00FC",
                  "\xEF\xBB\xBF[Common]\r\nk=\xC3\xBC\r\n"},
        WriteCase{"Utf16FileStaysUtf16",
                  std::string("\xFF\xFE[\0A\0]\0\r\0\n\0", 12), u"A", u"k", u"\u00E9",
                  std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0", 22)},
        WriteCase{"NonAsciiValueInANewFileIsUtf8WithoutMark", "", u"S", u"k", u"\uD55C",
                  "[S]\r\nk=\xED\x95\x9C\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
