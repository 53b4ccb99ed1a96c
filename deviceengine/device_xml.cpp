/*
 * Turns name and value pairs from a device into XML text in UTF-16. DeviceText decodes the bytes
 * and filters them, DeviceElement escapes that result and wraps it in tags, and DeviceList joins
 * finished elements without escaping them again. Element names are written as they are, so callers
 * must pass valid XML names.
 */
#include "deviceengine/device_xml.h"

namespace velk {
namespace {

bool XmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void Append(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// One code point from UTF-8 at i, or the byte itself when it is not UTF-8.
char32_t Next(const std::string& s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int extra = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : 0;
  if (extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return c;
  }
  // The mask keeps the payload bits of the lead byte, and each further byte adds six: E2 82 AC
  // goes 0x2, 0x82, 0x20AC.
  char32_t v = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Overlong forms such as E0 80 80 fall below the minimum for their length. Only the first byte
  // is consumed then, and decoding resumes at the next.
  if (v < kMin[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    ++i;
    return c;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return v;
}

}  // namespace

std::u16string DeviceText(const std::string& bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = Next(bytes, i);
    if (XmlChar(c)) Append(out, c);
  }
  return out;
}

std::u16string DeviceElement(const Fields& fields) {
  std::u16string out = u"<device>";
  for (const auto& [name, value] : fields) {
    std::u16string n(name.begin(), name.end());
    out += u"<" + n + u">";
    for (char16_t c : DeviceText(value)) {
      switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        // An XML parser would turn a bare carriage return into a line feed, so it is written as a
        // reference.
        case u'\r': out += u"&#13;"; break;
        default: out += c;
      }
    }
    out += u"</" + n + u">";
  }
  return out + u"</device>";
}

std::u16string DeviceList(const std::vector<std::u16string>& elements) {
  std::u16string out = u"<devices>";
  for (const auto& e : elements) out += e;
  return out + u"</devices>";
}

}  // namespace velk
