// Helper program for the cross-process test: writes <count> REG_SZ values
// "<prefix><n>" = "<prefix><n>" into HKLM\Software\<key>, one call each, in
// the system root PLV_SYSROOT names. Exit code 0 when every write succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: registry_writer <key> <prefix> <count>\n");
    return 2;
  }
  std::u16string key = u"Software\\" + plat::Utf8ToUtf16(argv[1]);
  std::u16string prefix = plat::Utf8ToUtf16(argv[2]);
  int count = std::atoi(argv[3]);
  HKEY h = 0;
  LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
  if (r != ERROR_SUCCESS) {
    std::fprintf(stderr, "create failed: %d\n", static_cast<int>(r));
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    std::u16string name = plat::Format(u"%s%d", prefix, i);
    r = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    if (r != ERROR_SUCCESS) {
      std::fprintf(stderr, "write %d failed: %d\n", i, static_cast<int>(r));
      return 1;
    }
  }
  RegCloseKey(h);
  return 0;
}
