// The stand-in of the agent's installer ("PLVAgentSetup.exe /S"): copies the
// interface library and the agent's program from its own folder into the
// agent's folder under Program Files, with the agent's scripts when they are
// there, and writes the agent's key HKLM "Software\Korvane\Pellavo PC Agent"
// ("Path" = that folder, "Version"). Nothing is installed when a file is
// missing. Exit code 0, or the failing step's error.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "agent/control.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kAgentKey = u"Software\\Korvane\\Pellavo PC Agent";
constexpr const char16_t* kAgentVersion = u"2.1.0";
constexpr const char* kFiles[] = {"libPLV_IF.so", "plvd2.exe"};
constexpr const char* kScripts[] = {plvagent::kLibraryScript, plvagent::kExportScript};

LSTATUS SetString(HKEY key, const char16_t* name, const std::u16string& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

int main() {
  const fs::path here = plvagent::FolderOf(plvagent::SelfPath());
  for (const char* name : kFiles) {
    if (!fs::exists(here / name)) {
      std::fprintf(stderr, "PLVAgentSetup: %s is missing beside the installer\n", name);
      return 2;
    }
  }
  const std::u16string folder = plat::sys::ProgramFilesDir() + u"\\Korvane\\Pellavo PC Agent";
  auto host = plat::sys::HostPath(folder);
  if (!host) return 3;
  std::error_code ec;
  fs::create_directories(*host, ec);
  if (ec) return 5;
  for (const char* name : kFiles) {
    fs::copy_file(here / name, fs::path(*host) / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return 5;
  }
  for (const char* name : kScripts)
    if (fs::exists(here / name)) fs::copy_file(here / name, fs::path(*host) / name, fs::copy_options::overwrite_existing, ec);

  HKEY key = 0;
  if (LSTATUS e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
    return static_cast<int>(e);
  LSTATUS e = SetString(key, u"Path", folder);
  if (e == 0) e = SetString(key, u"Version", kAgentVersion);
  RegCloseKey(key);
  return static_cast<int>(e);
}
