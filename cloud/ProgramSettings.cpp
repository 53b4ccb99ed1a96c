/*
 * Looks up one value in an INI file under the program's folder. Each lookup builds the path, reads
 * the file afresh and scans it line by line, so nothing is cached and an edit is seen by the next
 * call. The first matching key wins, and a file that cannot be opened simply reads as empty text.
 */
#include "cloud/ProgramSettings.h"

#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"

namespace {

// The settings file is small; anything beyond this is not a settings file.
constexpr DWORD kMaxSettingsBytes = 64 * 1024;

std::u16string SettingsPath() {
  std::u16string module = plat::sys::ModuleFileName();
  std::size_t cut = module.rfind(u'\\');
  if (cut == std::u16string::npos) return {};
  return module.substr(0, cut) + u"\\Data\\settings.ini";
}

std::u16string ReadText(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char block[4096];
  DWORD read = 0;
  // The size is tested before each block, so a longer file is cut near the limit and not refused;
  // after short reads the total can pass it by at most 4095 bytes.
  while (bytes.size() < kMaxSettingsBytes && ReadFile(h, block, sizeof block, &read, nullptr) && read > 0)
    bytes.append(block, read);
  CloseHandle(h);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return plat::FromUtf16LeBytes(std::string_view(bytes).substr(2));
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return plat::Utf8ToUtf16(bytes);
}

}  // namespace

std::u16string GetProgramSetting(const WCHAR* pszSection, const WCHAR* pszKey) {
  if (!pszSection || !pszKey) return {};
  std::u16string text = ReadText(SettingsPath());
  std::u16string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(u'\n', pos);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = plat::Trim(std::u16string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
    if (line.front() == u'[' && line.back() == u']') {
      section = plat::Trim(std::u16string_view(line).substr(1, line.size() - 2));
      continue;
    }
    std::size_t eq = line.find(u'=');
    // The section name is empty until the first header, so keys above it match only an empty
    // section. The first equals sign splits the line: "a=b=c" has the value "b=c".
    if (eq == std::u16string::npos || !plat::EqualsNoCase(section, pszSection)) continue;
    if (plat::EqualsNoCase(plat::Trim(std::u16string_view(line).substr(0, eq)), pszKey))
      return plat::Trim(std::u16string_view(line).substr(eq + 1));
  }
  return {};
}
