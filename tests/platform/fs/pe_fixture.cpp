/*
 * Builds small PE images in memory as little-endian byte strings. PeWithVersion nests the version
 * nodes from the innermost outward, puts a resource directory tree in front of them and hands both
 * to Image, which adds headers and a section. The tree's data entry holds an address in the loaded
 * image, so the 0x1000 there must match kVa in Image.
 */
#include "tests/platform/fs/pe_fixture.h"

#include <vector>

namespace plvtest {
namespace {

// Overwrites in place, so the string must already reach at + 1.
void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Aligns to the string's own start; this holds in the whole block because each child also starts
// at a multiple of four.
void Pad4(std::string& s) {
  while (s.size() % 4) s.push_back('\0');
}
std::string Wide(const std::u16string& t) {
  std::string out;
  for (char16_t c : t) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  out.append(2, '\0');
  return out;
}

// One version-block node: length, value length, type, key, value, children.
std::string Node(const std::u16string& key, const std::string& value, std::uint16_t type, std::uint16_t value_len,
                 const std::vector<std::string>& children) {
  std::string n(6, '\0');
  n += Wide(key);
  Pad4(n);
  n += value;
  for (const auto& c : children) {
    Pad4(n);
    n += c;
  }
  // The length covers the children, so it is known only now; the six bytes were reserved for it.
  Put16(n, 0, static_cast<std::uint16_t>(n.size()));
  // The caller gives this because units differ: text counts characters, the fixed record bytes.
  Put16(n, 2, value_len);
  Put16(n, 4, type);
  return n;
}

std::string Image(const std::string& resources) {
  // The headers start at 0x40: 4 signature bytes and a 20-byte file header put the optional header
  // at 0x58.
  const std::size_t kOpt = 0x58, kSections = kOpt + 224, kRaw = 0x200;
  const std::uint32_t kVa = 0x1000;
  std::string f(kRaw, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  // The explicit length keeps the two zero bytes, where a plain literal would end after PE.
  f.replace(0x40, 4, std::string("PE\0\0", 4));
  Put16(f, 0x44, 0x14C);                                   // i386
  Put16(f, 0x46, resources.empty() ? 0 : 1);               // sections
  Put16(f, 0x54, 224);                                     // optional header size
  Put16(f, 0x56, 0x0102);                                  // executable, 32-bit
  Put16(f, kOpt, 0x10B);                                   // PE32
  Put32(f, kOpt + 92, 16);                                 // data directories
  if (!resources.empty()) {
    Put32(f, kOpt + 96 + 16, kVa);                         // resource directory
    Put32(f, kOpt + 96 + 20, static_cast<std::uint32_t>(resources.size()));
    f.replace(kSections, 5, ".rsrc");
    // Rounds up to a multiple of 512, so 513 bytes would take 1024.
    std::uint32_t raw_size = static_cast<std::uint32_t>((resources.size() + 0x1FF) & ~std::size_t(0x1FF));
    Put32(f, kSections + 8, static_cast<std::uint32_t>(resources.size()));
    Put32(f, kSections + 12, kVa);
    Put32(f, kSections + 16, raw_size);
    Put32(f, kSections + 20, kRaw);
    Put32(f, kSections + 36, 0x40000040);
    std::string raw = resources;
    raw.resize(raw_size, '\0');
    f += raw;
  }
  return f;
}

}  // namespace

std::string PeWithVersion(std::uint32_t ms, std::uint32_t ls) {
  std::string fixed(52, '\0');
  Put32(fixed, 0, 0xFEEF04BD);
  Put32(fixed, 4, 0x00010000);
  Put32(fixed, 8, ms);
  Put32(fixed, 12, ls);
  Put32(fixed, 16, ms);
  Put32(fixed, 20, ls);
  Put32(fixed, 36, 4);  // VOS__WINDOWS32
  Put32(fixed, 40, 1);  // VFT_APP
  std::u16string text = u"1.0";
  std::string str = Node(u"FileVersion", Wide(text), 1, static_cast<std::uint16_t>(text.size() + 1), {});
  std::string table = Node(u"040904B0", "", 1, 0, {str});
  std::string sfi = Node(u"StringFileInfo", "", 1, 0, {table});
  std::string block = Node(u"VS_VERSION_INFO", fixed, 0, 52, {sfi});

  // Type 16 -> name 1 -> language 0x409 -> data entry -> block.
  std::string r(0x58, '\0');
  // Each directory is a 16-byte header and one 8-byte entry, hence the steps of 0x18; the 16-byte
  // data entry at 0x48 ends where the block starts, 0x58.
  Put16(r, 0x0E, 1);
  Put32(r, 0x10, 16);
  // The high bit marks an offset to another directory; the language entry lacks it and so leads to
  // data.
  Put32(r, 0x14, 0x80000018);
  Put16(r, 0x18 + 0x0E, 1);
  Put32(r, 0x28, 1);
  Put32(r, 0x2C, 0x80000030);
  Put16(r, 0x30 + 0x0E, 1);
  Put32(r, 0x40, 0x409);
  Put32(r, 0x44, 0x48);
  Put32(r, 0x48, 0x1000 + 0x58);
  Put32(r, 0x4C, static_cast<std::uint32_t>(block.size()));
  return Image(r + block);
}

std::string PeWithoutVersion() { return Image(""); }

}  // namespace plvtest
