/*
 * Tells whether a name refers to the running program and builds that program's version resource in
 * memory. The block is a tree of nodes, and each node's length covers everything inside it, so the
 * tree is built as byte strings from the leaves up. Alignment counts from the start of each
 * string, so siblings are padded before they are joined.
 */
#include "platform/fs/own_version.h"

#include <filesystem>

#include "platform/base/format.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/fs/version.h"
#include "platform/sys/sys.h"

namespace plat::fs::detail {
namespace {

void Pad4(std::string& s) {
  while (s.size() % 4) s.push_back('\0');
}

void Put16(std::string& s, std::size_t at, std::size_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// One node: length, value length (characters for text), type, key, value, children.
std::string Node(std::u16string_view key, const std::string& value, std::size_t value_length, bool text,
                 const std::string& children = {}) {
  std::string s(6, '\0');
  s += ToUtf16LeBytes(key);
  s.append(2, '\0');
  // For the key FileVersion the value starts at byte 32: 6 header bytes, 22 of key and 2 of
  // terminator make 30.
  Pad4(s);
  s += value;
  if (!children.empty()) {
    Pad4(s);
    s += children;
  }
  // The size is known only now; padding a caller adds after the node is not counted.
  Put16(s, 0, s.size());
  Put16(s, 2, value_length);
  Put16(s, 4, text ? 1 : 0);
  return s;
}

std::string TextNode(std::u16string_view key, std::u16string_view text) {
  std::string value = ToUtf16LeBytes(text);
  value.append(2, '\0');
  std::string n = Node(key, value, text.size() + 1, true);
  Pad4(n);
  return n;
}

}  // namespace

bool IsOwnProgram(const char16_t* name) {
  if (!name) return false;
  WCHAR own[1024];
  DWORD n = GetModuleFileNameW(0, own, 1024);
  if (n == 0) return false;
  if (EqualsNoCase(std::u16string_view(own, n), name)) return true;
  auto host = sys::HostPath(name);
  std::string own_host = program::HostPath();
  std::error_code ec;
  // With ec a failed comparison gives false and does not throw.
  return host && !own_host.empty() && std::filesystem::equivalent(*host, own_host, ec);
}

std::string OwnVersionBlock() {
  program::Version v = program::OwnVersion();
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = 0x00010000;
  fixed.dwFileVersionMS = fixed.dwProductVersionMS = v.Ms();
  fixed.dwFileVersionLS = fixed.dwProductVersionLS = v.Ls();
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  fixed.dwFileType = 1;         // VFT_APP
  std::string fixed_bytes(reinterpret_cast<const char*>(&fixed), sizeof fixed);

  std::u16string dotted = Format(u"%d.%d.%d.%d", int(v.major), int(v.minor), int(v.build), int(v.revision));
  std::string table = Node(u"040904B0", {}, 0, true,
                           TextNode(u"FileVersion", dotted) + TextNode(u"ProductVersion", dotted));
  Pad4(table);
  std::string strings = Node(u"StringFileInfo", {}, 0, true, table);
  Pad4(strings);
  // 0x0409 and 0x04B0, low byte first, agree with the table key 040904B0.
  std::string translation("\x09\x04\xB0\x04", 4);
  std::string vars = Node(u"VarFileInfo", {}, 0, true, Node(u"Translation", translation, 4, false));
  return Node(u"VS_VERSION_INFO", fixed_bytes, sizeof fixed, false, strings + vars);
}

}  // namespace plat::fs::detail
