// XSL pattern to XPath: positions count from 0 in XSL patterns and from 1 in
// XPath, and the document node is named "#document" in DOM paths.
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/xml/xml.h"

namespace plat::xml {
namespace {

constexpr std::u16string_view kDocumentStep = u"#document";

bool AllDigits(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

std::u16string_view TrimBlanks(std::u16string_view s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "[n]" as "[n+1]"; a number too long to count is left as it is (it selects nothing either way).
std::u16string NextPosition(std::u16string_view digits) {
  if (digits.size() > 18) return std::u16string(digits);
  unsigned long long n = 0;
  for (char16_t c : digits) n = n * 10 + static_cast<unsigned>(c - u'0');
  std::string s = std::to_string(n + 1);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

std::optional<std::string> TranslatePattern(std::u16string_view pattern) {
  if (TrimBlanks(pattern).empty()) return std::nullopt;
  std::u16string out;
  out.reserve(pattern.size() + 8);
  std::size_t i = 0;
  if (pattern.substr(0, kDocumentStep.size()) == kDocumentStep) {
    std::u16string_view rest = pattern.substr(kDocumentStep.size());
    if (rest.empty()) return std::string("/");
    if (rest.front() == u'/') i = kDocumentStep.size();
  }
  std::vector<std::size_t> open;  // output index just after each open '['
  while (i < pattern.size()) {
    char16_t c = pattern[i];
    if (c == u'"' || c == u'\'') {
      std::size_t close = pattern.find(c, i + 1);
      if (close == std::u16string_view::npos) return std::nullopt;
      out.append(pattern.substr(i, close - i + 1));
      i = close + 1;
      continue;
    }
    if (c == u'[') {
      out += c;
      open.push_back(out.size());
    } else if (c == u']') {
      if (open.empty()) return std::nullopt;
      std::size_t start = open.back();
      open.pop_back();
      std::u16string_view content = TrimBlanks(std::u16string_view(out).substr(start));
      if (AllDigits(content)) {
        std::u16string next = NextPosition(content);
        out.replace(start, std::u16string::npos, next);
      }
      out += c;
    } else {
      out += c;
    }
    ++i;
  }
  if (!open.empty()) return std::nullopt;
  return Utf16ToUtf8(out);
}

}  // namespace plat::xml
