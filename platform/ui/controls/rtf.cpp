/*
 * Turns RTF bytes, or plain text, into one UTF-16 string and a list of style runs over it. Reader
 * walks the input once with a single position: Run handles braces and plain bytes, Control splits
 * off a control word or symbol, and Word and Symbol act on it. Characters end up in Char, which
 * sends them to the text, the font table or nowhere, or lets them end a colour entry, as the group
 * on top of the stack says. The font and colour tables must come before the text that uses them,
 * because \f and \cf are looked up when they are met.
 */
#include "platform/ui/controls/rtf.h"

#include <cstdlib>

#include "platform/base/text.h"

namespace plat::ui::rtf {
namespace {

// Limits how many groups the stack holds, not how deep the input may nest; deeper groups share the
// state of the last one pushed.
constexpr int kMaxDepth = 256;

// Windows-1252 for the bytes 0x80-0x9F; the rest is Latin-1.
char16_t FromCp1252(unsigned char b) {
  static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : static_cast<char16_t>(b);
}

enum class Dest { Text, Fonts, Colours, Skip };

struct Group {
  Style style;
  Dest dest = Dest::Text;
  int uc = 1;  // bytes to skip after \u
  int font = -1;  // the font number of a font table entry
};

struct Font {
  int number;
  std::u16string name;
};

class Reader {
 public:
  // The bottom group is never popped, so Top has an element even after stray closing braces. The
  // reader holds only a view, so the bytes must outlive it.
  Reader(std::string_view in, std::size_t limit) : in_(in), limit_(limit) { stack_.push_back(Group{}); }

  Document Run() {
    while (pos_ < in_.size() && doc_.text.size() < limit_) {
      const char c = in_[pos_++];
      switch (c) {
        case '{':
          // depth_ also counts braces beyond the limit, so that closing braces match their opening
          // ones. The 257th nested '{' raises depth_ to 257 without a push; its '}' sees 257,
          // lowers it to 256 and pops nothing.
          if (depth_++ < kMaxDepth) stack_.push_back(stack_.back());
          break;
        case '}':
          if (depth_ > 0 && depth_-- <= kMaxDepth && stack_.size() > 1) {
            // Must run before the pop, since it reads the group that is closing.
            EndGroup();
            stack_.pop_back();
          }
          break;
        case '\\':
          Control();
          break;
        case '\r':
        case '\n':
          break;
        default:
          Char(FromCp1252(static_cast<unsigned char>(c)));
          break;
      }
    }
    return std::move(doc_);
  }

 private:
  Group& Top() { return stack_.back(); }

  void EndGroup() {
    Group& g = Top();
    if (g.dest == Dest::Fonts && g.font >= 0) Finish(g);
  }

  void Finish(Group& g) {
    std::u16string name = font_name_;
    while (!name.empty() && (name.back() == u';' || name.back() == u' ')) name.pop_back();
    fonts_.push_back(Font{g.font, name});
    font_name_.clear();
    // Marks the entry as done. For {\f0 Arial;} the ';' registers Arial as font 0, and the closing
    // brace then finds -1 and adds no second entry.
    g.font = -1;
  }

  void Char(char16_t ch) {
    Group& g = Top();
    switch (g.dest) {
      case Dest::Skip:
        return;
      case Dest::Fonts:
        if (ch == u';') {
          if (g.font >= 0) Finish(g);
        } else if (font_name_.size() < 64) {
          font_name_ += ch;
        }
        return;
      case Dest::Colours:
        if (ch == u';') {
          // An entry with no component set, such as the empty first one in {\colortbl;\red255;},
          // stands for the default colour but still takes up an index, so \cf1 finds the red.
          colours_.push_back(colour_set_ ? RGB(r_, g_, b_) : CLR_INVALID);
          r_ = g_ = b_ = 0;
          colour_set_ = false;
        }
        return;
      case Dest::Text:
        break;
    }
    if (doc_.text.size() >= limit_) return;
    // Extends the last run while the style stays the same, else opens a new one. This happens
    // before the character is appended, so the start of a new run is the old text size: a plain
    // "a" and then a bold "b" give the runs {0, 1} and {1, 1}.
    if (!doc_.runs.empty() && doc_.runs.back().style == g.style &&
        doc_.runs.back().start + doc_.runs.back().length == doc_.text.size()) {
      ++doc_.runs.back().length;
    } else {
      doc_.runs.push_back(rtf::Run{doc_.text.size(), 1, g.style});
    }
    doc_.text += ch;
  }

  // Skips `n` characters of fall-back text after \u: escapes count as one.
  void SkipFallback(int n) {
    while (n-- > 0 && pos_ < in_.size()) {
      if (in_[pos_] == '\\') {
        ++pos_;
        if (pos_ < in_.size() && in_[pos_] == '\'') {
          pos_ = std::min(in_.size(), pos_ + 3);
        } else {
          while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
          while (pos_ < in_.size() && (std::isdigit(static_cast<unsigned char>(in_[pos_])) || in_[pos_] == '-')) ++pos_;
          if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        }
      } else if (in_[pos_] == '{' || in_[pos_] == '}') {
        // The brace is left unread, so that Run still sees it and the group stack stays in step
        // with the input.
        return;
      } else {
        ++pos_;
      }
    }
  }

  void Control() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      Symbol(c);
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && pos_ - start < 32) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    bool has = false;
    long long value = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
      // Digits past the tenth are consumed but not added, so a long number cannot overflow value.
      if (digits++ < 10) value = value * 10 + (in_[pos_] - '0');
      has = true;
      ++pos_;
    }
    if (negative) value = -value;
    // One space ends the word and belongs to it; a second one is text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    Word(word, has, static_cast<long>(value));
  }

  void Symbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Char(static_cast<char16_t>(c));
        return;
      case '~':
        Char(u'\u00A0');
        return;
      case '_':
        Char(u'-');
        return;
      case '*':
        Top().dest = Dest::Skip;
        return;
      case '\r':
      case '\n':
        // An escaped line end is a paragraph. After an escaped CR LF the LF is left for Run, which
        // ignores it.
        Char(u'\r');
        return;
      case '\'': {
        if (pos_ + 2 > in_.size()) {
          pos_ = in_.size();
          return;
        }
        char hex[3] = {in_[pos_], in_[pos_ + 1], 0};
        char* end = nullptr;
        const long b = std::strtol(hex, &end, 16);
        // Both digits must parse; otherwise pos_ stays just after the quote and the two bytes are
        // read as ordinary input.
        if (end == hex + 2) {
          pos_ += 2;
          Char(FromCp1252(static_cast<unsigned char>(b)));
        }
        return;
      }
      default:
        return;  // \- and the others show nothing
    }
  }

  void Word(std::string_view w, bool has, long v) {
    Group& g = Top();
    Style& s = g.style;
    static const char* const skipped[] = {"stylesheet", "info",     "pict",       "header",   "footer",  "headerl",
                                          "headerr",    "footerl",  "footerr",    "object",   "fldinst", "themedata",
                                          "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable",
                                          "listoverridetable", "rsidtbl", "generator", "filetbl", "revtbl", "pgdsctbl",
                                          "nonshppict", "bkmkstart", "bkmkend",  "footnote", "annotation", "atnid"};
    for (const char* k : skipped) {
      if (w == k) {
        g.dest = Dest::Skip;
        return;
      }
    }
    // These tests come before those on the destination, so \bin is obeyed in a skipped picture
    // too: its raw bytes may hold braces that would unbalance the groups.
    if (w == "fonttbl") {
      g.dest = Dest::Fonts;
    } else if (w == "colortbl") {
      g.dest = Dest::Colours;
    } else if (w == "bin") {
      // Binary data of that many bytes.
      if (has && v > 0) pos_ = std::min(in_.size(), pos_ + static_cast<std::size_t>(v));
    } else if (g.dest == Dest::Fonts) {
      if (w == "f" && has) {
        if (g.font >= 0) Finish(g);
        g.font = static_cast<int>(v);
      }
    } else if (g.dest == Dest::Colours) {
      if (w == "red") r_ = static_cast<BYTE>(v), colour_set_ = true;
      if (w == "green") g_ = static_cast<BYTE>(v), colour_set_ = true;
      if (w == "blue") b_ = static_cast<BYTE>(v), colour_set_ = true;
    } else if (w == "par" || w == "sect" || w == "page") {
      Char(u'\r');
    } else if (w == "line") {
      Char(u'\v');
    } else if (w == "tab") {
      Char(u'\t');
    } else if (w == "b") {
      s.bold = !has || v != 0;
    } else if (w == "i") {
      s.italic = !has || v != 0;
    } else if (w == "ul") {
      s.underline = !has || v != 0;
    } else if (w == "ulnone") {
      s.underline = false;
    } else if (w == "cf") {
      s.color = has && v > 0 && static_cast<std::size_t>(v) < colours_.size() ? colours_[static_cast<std::size_t>(v)] : CLR_INVALID;
    } else if (w == "fs") {
      s.half_points = has && v > 0 && v < 3277 ? static_cast<int>(v) : 0;
    } else if (w == "f") {
      s.face.clear();
      // There is no early exit: the last entry with this number wins, and an unknown number leaves
      // the face empty.
      for (const auto& f : fonts_) {
        if (has && f.number == v) s.face = f.name;
      }
    } else if (w == "plain") {
      s = Style{};
    } else if (w == "uc") {
      g.uc = has && v >= 0 && v < 16 ? static_cast<int>(v) : 1;
    } else if (w == "u" && has) {
      Char(static_cast<char16_t>(v < 0 ? v + 65536 : v));
      SkipFallback(g.uc);
    } else if (w == "emdash") {
      Char(u'\u2014');
    } else if (w == "endash") {
      Char(u'\u2013');
    } else if (w == "bullet") {
      Char(u'\u2022');
    } else if (w == "lquote") {
      Char(u'\u2018');
    } else if (w == "rquote") {
      Char(u'\u2019');
    } else if (w == "ldblquote") {
      Char(u'\u201C');
    } else if (w == "rdblquote") {
      Char(u'\u201D');
    } else if (w == "emspace" || w == "enspace") {
      Char(u' ');
    }
  }

  std::string_view in_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::vector<Group> stack_;
  std::vector<Font> fonts_;
  std::u16string font_name_;
  std::vector<COLORREF> colours_;
  BYTE r_ = 0, g_ = 0, b_ = 0;
  bool colour_set_ = false;
  Document doc_;
};

}  // namespace

bool IsRtf(std::string_view bytes) {
  std::size_t i = 0;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return bytes.substr(i, 5) == "{\\rtf";
}

Document Read(std::string_view bytes, std::size_t limit) { return Reader(bytes, limit).Run(); }

Document Plain(std::string_view bytes, std::size_t limit) {
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The low byte comes first; the test on i + 1 leaves out an odd last byte.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
  } else {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    text = Utf8ToUtf16(bytes);
  }
  Document doc;
  for (std::size_t i = 0; i < text.size() && doc.text.size() < limit; ++i) {
    const char16_t c = text[i];
    // Drops the CR of a CR LF pair and lets the LF become the '\r', so "a\r\nb" gives three
    // characters; a lone CR is kept.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    doc.text += c == u'\n' ? u'\r' : c;
  }
  if (!doc.text.empty()) doc.runs.push_back(Run{0, doc.text.size(), Style{}});
  return doc;
}

}  // namespace plat::ui::rtf
