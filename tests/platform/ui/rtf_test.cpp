// The RTF reader: the licence subset, what it skips, and bad input read as
// far as it goes (a fuzz run of mutated documents).
#include <gtest/gtest.h>

#include <random>

#include "platform/ui/controls/rtf.h"

namespace {

using namespace plat::ui::rtf;

// The cap on the characters of text a read may produce, set high enough that only the tests with a
// smaller limit reach it.
constexpr std::size_t kLimit = 1000000;

const char* const kLicence =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil Courier New;}}\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n"
    "{\\*\\generator Riched20 10.0;}{\\info{\\title Licence}}\\viewkind4\\uc1\n"
    "\\pard\\sa200\\f0\\fs24\\b LICENCE AGREEMENT\\b0\\par\n"
    "Read {\\i carefully}: see \\cf1 https://example.test/terms\\cf0 .\\par\n"
    "Caf\\'e9 \\u8364? costs {\\ul nothing}\\line\\f1\\fs20 end\\tab x\\par\n"
    "{\\pict\\pngblip 89504e470d0a}\\unknownword42 done}";

std::size_t Find(const Document& d, std::u16string_view s) { return d.text.find(s); }

// Finds the run that contains the position, end exclusive. A position past the text, including a
// failed Find, gets the default style. The reference points into the document, or to a static for
// the default, so the document must outlive it.
const Style& StyleAt(const Document& d, std::size_t pos) {
  for (const auto& r : d.runs) {
    if (pos >= r.start && pos < r.start + r.length) return r.style;
  }
  static const Style none;
  return none;
}

TEST(Rtf, ReadsTheLicenceSubset) {
  ASSERT_TRUE(IsRtf(kLicence));
  const Document d = Read(kLicence, kLimit);
  EXPECT_EQ(d.text,
            u"LICENCE AGREEMENT\rRead carefully: see https://example.test/terms.\r"
            u"Caf\u00e9 \u20ac costs nothing\vend\tx\rdone");
  EXPECT_TRUE(StyleAt(d, 0).bold);
  EXPECT_EQ(StyleAt(d, 0).half_points, 24);
  EXPECT_EQ(StyleAt(d, 0).face, u"Arial");
  EXPECT_FALSE(StyleAt(d, Find(d, u"Read")).bold);
  EXPECT_TRUE(StyleAt(d, Find(d, u"carefully")).italic);
  EXPECT_FALSE(StyleAt(d, Find(d, u": see")).italic);
  // The colour table opens with an empty entry 0, so \cf1 is the first colour written out, red,
  // and \cf0 means no colour.
  EXPECT_EQ(StyleAt(d, Find(d, u"https")).color, RGB(255, 0, 0));
  EXPECT_EQ(StyleAt(d, Find(d, u".\rCaf")).color, CLR_INVALID) << "the blank after a word only ends it";
  EXPECT_TRUE(StyleAt(d, Find(d, u"nothing")).underline);
  EXPECT_EQ(StyleAt(d, Find(d, u"end")).face, u"Courier New");
  EXPECT_EQ(StyleAt(d, Find(d, u"end")).half_points, 20);
  // The runs cover the text in order.
  std::size_t at = 0;
  // Each run must start where the one before it ended, so there are no gaps or overlaps.
  for (const auto& r : d.runs) {
    EXPECT_EQ(r.start, at);
    at += r.length;
  }
  EXPECT_EQ(at, d.text.size());
}

TEST(Rtf, UnicodeEscapesSkipTheirFallbackAsUcSays) {
  EXPECT_EQ(Read("{\\rtf1\\uc2 a\\u1488\\'e0\\'e1b\\u-4064 ??c}", kLimit).text, u"a\u05d0b\uf020c");
  EXPECT_EQ(Read("{\\rtf1 {\\uc0\\u1489}x\\u1490?}", kLimit).text, u"\u05d1x\u05d2");
}

TEST(Rtf, TextThatIsNotRtfIsShownAsItIs) {
  EXPECT_FALSE(IsRtf("Plain licence text"));
  EXPECT_EQ(Plain("line one\r\nline two\nthree", kLimit).text, u"line one\rline two\rthree");
  // The literal is split because the letters c, a and f would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(Plain("\xEF\xBB\xBF" "caf\xC3\xA9", kLimit).text, u"caf\u00e9");
  // The length is given because the bytes contain zeros, which would end a plain string literal
  // early.
  EXPECT_EQ(Plain(std::string("\xFF\xFEh\0i\0", 6), kLimit).text, u"hi");
  EXPECT_EQ(Plain("bad \xC3 byte", kLimit).text, u"bad \ufffd byte");
}

struct BadCase {
  const char* name;
  std::string input;
  std::u16string text;
};

// Found by GoogleTest when it prints a parameter, so failures show the case name and not raw
// bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RtfBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(RtfBadInput, ReadsAsFarAsItGoes) { EXPECT_EQ(Read(GetParam().input, kLimit).text, GetParam().text); }

// The binary case gives its length, 20, because of the zero byte inside. There \bin4 swallows 00,
// 01 and both braces as data, so they open and close no group. The names become test names, so
// they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rtf, RtfBadInput,
    ::testing::Values(BadCase{"MissingCloses", "{\\rtf1 {\\b open {\\i deeper", u"open deeper"},
                      BadCase{"ExtraCloses", "{\\rtf1 a}}} b}", u"a b"},
                      BadCase{"UnknownWords", "{\\rtf1 \\foo\\bar-12 x\\zz9999999999999 y}", u"xy"},
                      BadCase{"CutEscape", "{\\rtf1 a\\'4", u"a"},
                      BadCase{"BadHex", "{\\rtf1 a\\'zzb}", u"azzb"},
                      BadCase{"BinarySkipped", std::string("{\\rtf1 a\\bin4 \x00\x01{}b}", 20), u"ab"},
                      BadCase{"IgnorableDestination", "{\\rtf1 {\\*\\shp {\\b hidden}}shown}", u"shown"},
                      BadCase{"BackslashAtEnd", "{\\rtf1 end\\", u"end"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(Rtf, DeepNestingAndHugeInputEndWithinTheLimit) {
  std::string deep = "{\\rtf1 ";
  // Opens 100000 groups, closes none and puts one x in each; a reader that called itself for every
  // group could run out of stack.
  for (int i = 0; i < 100000; ++i) deep += "{\\b x";
  const Document d = Read(deep, kLimit);
  EXPECT_EQ(d.text.size(), 100000u);

  std::string huge = "{\\rtf1 ";
  while (huge.size() < (16u << 20)) huge += "word \\b bold\\b0  ";
  // The text stops at exactly 5000 characters although the input is 16 MiB.
  EXPECT_EQ(Read(huge, 5000).text.size(), 5000u);
}

// Mutations of the licence: flipped bytes, inserted braces and backslashes,
// cut and repeated stretches, random bytes. None may crash or hang, and the
// runs always cover the text.
TEST(Rtf, FuzzedDocumentsNeverBreakTheReader) {
  // The seed is fixed, so a failing round number leads back to the same document.
  std::mt19937 rng(20261219);
  const std::string base = kLicence;
  const char specials[] = {'{', '}', '\\', '\'', '*', ';', ' ', '0', '-'};
  for (int round = 0; round < 4000; ++round) {
    std::string doc = base;
    const int edits = 1 + static_cast<int>(rng() % 12);
    // An edit can cut the document to nothing, and the modulo below would then divide by zero.
    for (int e = 0; e < edits && !doc.empty(); ++e) {
      const std::size_t at = rng() % doc.size();
      switch (rng() % 5) {
        case 0: doc[at] = static_cast<char>(rng() % 256); break;
        case 1: doc.insert(at, 1, specials[rng() % sizeof specials]); break;
        case 2: doc.erase(at, rng() % 16); break;
        // Lengths that run past the end are cut short by substr, as they are by erase.
        case 3: doc.insert(at, doc.substr(at, rng() % 40)); break;
        default: doc.resize(at); break;
      }
    }
    const Document d = Read(doc, 2000);
    ASSERT_LE(d.text.size(), 2000u) << round;
    std::size_t covered = 0;
    for (const auto& r : d.runs) {
      ASSERT_EQ(r.start, covered) << round;
      covered += r.length;
    }
    ASSERT_EQ(covered, d.text.size()) << round;
  }
  for (int round = 0; round < 500; ++round) {
    std::string noise(1 + rng() % 2048, '\0');
    for (auto& c : noise) c = static_cast<char>(rng() % 256);
    // Nothing is compared for pure noise; both readers only have to return.
    Read("{\\rtf1 " + noise, 2000);
    Plain(noise, 2000);
  }
}

}  // namespace
