/*
 * Reads ini text into entries and rewrites it with one key or section changed. Parse works
 * directly on the bytes and skips what it doesn't recognise. Write decodes the bytes to UTF-16,
 * splits them into lines, edits that list and encodes it back as it found it. Each line remembers
 * its own ending, so lines that aren't touched come out with the same text and line break.
 */
#include "platform/base/ini.h"

#include "platform/base/text.h"

namespace plat::ini {
namespace {

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file without its LF; `cr` tells whether it ended in CR LF.
struct Line {
  std::u16string text;
  bool cr = false;
  // Set just for a final line that the text ends without an LF, so joining doesn't add one.
  bool last_without_lf = false;
};

std::u16string TrimWide(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return std::u16string(s.substr(b, e - b));
}

// Text ending in LF gives no extra empty line: "a\nb\n" and "a\nb" both give two lines, but the
// second "b" has last_without_lf set.
std::vector<Line> SplitLines(std::u16string_view text) {
  std::vector<Line> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(u'\n', pos);
    Line l;
    if (end == std::u16string_view::npos) {
      end = text.size();
      l.last_without_lf = true;
    }
    std::u16string_view s = text.substr(pos, end - pos);
    if (!s.empty() && s.back() == u'\r') {
      s.remove_suffix(1);
      l.cr = true;
    }
    l.text = std::u16string(s);
    out.push_back(std::move(l));
    pos = end + 1;
  }
  return out;
}

// The section a header line names, when it is one.
std::optional<std::u16string> SectionOf(const std::u16string& line) {
  std::u16string t = TrimWide(line);
  if (t.size() < 2 || t.front() != u'[') return std::nullopt;
  // Text after the bracket is ignored, so "[ab] x" names "ab"; Parse is stricter and wants the
  // bracket last.
  std::size_t close = t.find(u']');
  if (close == std::u16string::npos) return std::nullopt;
  return TrimWide(std::u16string_view(t).substr(1, close - 1));
}

bool IsKeyLine(const std::u16string& line, std::u16string_view key) {
  // The semicolon of a commented-out ";k=1" stays in the name, so that line doesn't match key "k".
  std::size_t eq = line.find(u'=');
  if (eq == std::u16string::npos) return false;
  return EqualsNoCase(TrimWide(std::u16string_view(line).substr(0, eq)), key);
}

bool IsBlank(const std::u16string& line) { return TrimWide(line).empty(); }

}  // namespace

std::vector<Entry> Parse(std::string_view text) {
  std::vector<Entry> out;
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // Different first and last characters mean at least two of them, so size() - 2 can't wrap
    // around.
    if (line.front() == '[' && line.back() == ']') {
      section = std::string(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.push_back({section, std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1)))});
  }
  return out;
}

std::string Write(std::string_view file, std::u16string_view section, std::optional<std::u16string_view> key,
                  std::optional<std::u16string_view> value) {
  enum class Encoding { Utf8, Utf8Bom, Utf16 } encoding = Encoding::Utf8;
  std::u16string text;
  if (file.substr(0, 2) == kUtf16Bom) {
    encoding = Encoding::Utf16;
    text = FromUtf16LeBytes(file.substr(2));
  } else if (file.substr(0, 3) == kUtf8Bom) {
    encoding = Encoding::Utf8Bom;
    text = Utf8ToUtf16(file.substr(3));
  } else {
    text = Utf8ToUtf16(file);
  }
  std::u16string wanted_section = TrimWide(section);
  std::u16string wanted_key = key ? TrimWide(*key) : std::u16string();

  std::vector<Line> lines = SplitLines(text);
  // The first section of that name: its header line and the end of its lines.
  std::size_t header = lines.size(), end = lines.size();
  // Any header after the match ends the section, even one with the same name. A header still equal
  // to lines.size() means the section wasn't found.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionOf(lines[i].text);
    if (!name) continue;
    if (header == lines.size()) {
      if (EqualsNoCase(*name, wanted_section)) header = i;
    } else {
      end = i;
      break;
    }
  }

  if (!key) {
    if (header < lines.size()) lines.erase(lines.begin() + header, lines.begin() + end);
  } else if (header == lines.size()) {
    if (value) {
      // Ends an unfinished last line first, or the new header would be glued onto it.
      if (!lines.empty() && lines.back().last_without_lf) lines.back().last_without_lf = false, lines.back().cr = true;
      lines.push_back({u"[" + wanted_section + u"]", true});
      lines.push_back({wanted_key + u"=" + std::u16string(*value), true});
    }
  } else {
    // The value end stands for "key not found".
    std::size_t found = end;
    for (std::size_t i = header + 1; i < end; ++i)
      if (IsKeyLine(lines[i].text, wanted_key)) {
        found = i;
        break;
      }
    if (found < end) {
      if (value) lines[found].text = wanted_key + u"=" + std::u16string(*value);
      else lines.erase(lines.begin() + found);
    } else if (value) {
      // Steps back over the blank lines that separate sections. With the header at 0, "a=1" at 1,
      // a blank at 2 and the next header at 3, the key goes in at 2 and the blank stays below it.
      // Stopping at header + 1 keeps at - 1 a valid index.
      std::size_t at = end;
      while (at > header + 1 && IsBlank(lines[at - 1].text)) --at;
      if (lines[at - 1].last_without_lf) lines[at - 1].last_without_lf = false, lines[at - 1].cr = true;
      lines.insert(lines.begin() + at, Line{wanted_key + u"=" + std::u16string(*value), true});
    }
  }

  std::u16string out;
  for (const auto& l : lines) {
    out += l.text;
    if (l.last_without_lf) continue;
    out += l.cr ? u"\r\n" : u"\n";
  }
  switch (encoding) {
    case Encoding::Utf16: return std::string(kUtf16Bom) + ToUtf16LeBytes(out);
    case Encoding::Utf8Bom: return std::string(kUtf8Bom) + Utf16ToUtf8(out);
    case Encoding::Utf8: break;
  }
  return Utf16ToUtf8(out);
}

}  // namespace plat::ini
