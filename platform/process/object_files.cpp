/*
 * Builds the folder and the file name under which a named object is kept in the system root, for
 * callers such as the job code to join into a path.
 */
#include "platform/process/object_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::process::detail {

std::string ObjectFolder(std::string_view kind) {
  std::string objects = sys::RootHost() + "/objects";
  // mkdir makes one level at a time, so the parent comes first. Its result is ignored because the
  // folder usually exists.
  mkdir(objects.c_str(), 0700);
  std::string folder = objects + "/" + std::string(kind);
  mkdir(folder.c_str(), 0700);
  return folder;
}

// "Job 1" becomes "Job%201" and "a/b" becomes "a%2Fb", so a slash in a name cannot lead into
// another folder.
std::string EscapeName(std::u16string_view name) {
  const std::string utf8 = Utf16ToUtf8(name);
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  constexpr std::size_t kMax = 160;
  if (out.size() > kMax) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a over the whole name
    for (unsigned char c : utf8) h = (h ^ c) * 1099511628211ULL;
    char buf[20];
    std::snprintf(buf, sizeof buf, "~%016llx", static_cast<unsigned long long>(h));
    // A long name ends up as 160 characters, "~" and 16 hex digits, 177 in all.
    out = out.substr(0, kMax) + buf;
  }
  return out;
}

}  // namespace plat::process::detail
