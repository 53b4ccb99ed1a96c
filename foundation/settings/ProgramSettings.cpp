/*
 * Answers one settings query by locating the program's folder, reading the whole ini file,
 * decoding it to UTF-16 and scanning the parsed entries. Every failure on the way ends in an empty
 * string, so a caller cannot tell a missing file from an empty value.
 */
#include "foundation/settings/ProgramSettings.h"

#include <string_view>

#include "platform/base/handles.h"
#include "platform/base/ini.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"

namespace {

std::string ReadWholeFile(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char block[4096];
  DWORD read = 0;
  while (ReadFile(h, block, sizeof(block), &read, nullptr) && read > 0) bytes.append(block, read);
  CloseHandle(h);
  return bytes;
}

// UTF-8 (with or without a byte-order mark) or UTF-16LE with its mark.
std::u16string Decode(const std::string& bytes) {
  // The two mark bytes are skipped, as they belong to the encoding and not to the text.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return plat::FromUtf16LeBytes(std::string_view(bytes).substr(2));
  std::string_view v = bytes;
  // A mark left in place would become part of the first line of the ini text.
  if (v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
  return plat::Utf8ToUtf16(v);
}

}  // namespace

std::u16string GetProgramSetting(const WCHAR* pszSection, const WCHAR* pszKey) {
  if (!pszSection || !pszKey) return {};
  WCHAR szModule[1024] = {};
  if (GetModuleFileNameW(0, szModule, 1024) == 0) return {};
  std::u16string folder = szModule;
  std::size_t cut = folder.rfind(u'\\');
  // C:\App\setup.exe becomes C:\App; the backslash goes too, since the path appended below brings
  // its own.
  if (cut != std::u16string::npos) folder.resize(cut);
  const std::u16string text = Decode(ReadWholeFile(folder + u"\\Data\\settings.ini"));
  // The first entry of the key in its section wins.
  for (const auto& e : plat::ini::Parse(plat::Utf16ToUtf8(text)))
    if (plat::EqualsNoCase(plat::Utf8ToUtf16(e.section), pszSection) && plat::EqualsNoCase(plat::Utf8ToUtf16(e.key), pszKey))
      return plat::Utf8ToUtf16(e.value);
  return {};
}
