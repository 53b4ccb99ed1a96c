// The stand-in of the agent's program, for its user-data export:
//   plvd2.exe -export_user "<Windows path of the file>"
// writes the signed-in user's data as one JSON object, UTF-16LE text with a
// byte-order mark: {"settings": {"device_id": ..., "access_token": ...,
// "ka_name": ..., "verified_code": ..., "verified_phone": ...,
// "country_abbr": ...}}. The user is the one the wizard left in the agent's
// shared key (HKCU "Software\Korvane\Pellavo PC Agent\SetupWizard"); a value
// that is not there leaves its member out.
//
// plvd2.ini beside the program changes that ([export]): "source" = registry
// (the default), text (the UTF-8 "text" value as it stands) or none (no file);
// "bom" = 0 writes no byte-order mark; "exit" the exit code. Every run is
// recorded in plvd2.calls beside it.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "agent/control.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

namespace {

constexpr const char16_t* kUserKey = u"Software\\Korvane\\Pellavo PC Agent\\SetupWizard";

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A REG_SZ value of the user key, or nothing.
std::optional<std::string> UserValue(HKEY key, const char16_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != 0 || type != REG_SZ) return std::nullopt;
  std::u16string text(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != 0)
    return std::nullopt;
  text.resize(size / 2);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return plat::Utf16ToUtf8(text);
}

std::string UserJson() {
  struct Member {
    const char* json;
    const char16_t* value;
  };
  static const Member kMembers[] = {{"device_id", u"DeviceId"},        {"access_token", u"AccessToken"},
                                    {"ka_name", u"KorvaneAccount"},    {"verified_code", u"CountryCode"},
                                    {"verified_phone", u"PhoneNumber"}, {"country_abbr", u"CountryAbbr"}};
  std::string settings;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &key) == 0) {
    for (const Member& m : kMembers) {
      auto v = UserValue(key, m.value);
      if (!v) continue;
      if (!settings.empty()) settings += ", ";
      settings += JsonString(m.json) + ": " + JsonString(*v);
    }
    RegCloseKey(key);
  }
  return "{\"settings\": {" + settings + "}}";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string here = plvagent::FolderOf(plvagent::SelfPath());
  std::vector<std::string> args(argv + 1, argv + argc);
  plvagent::AppendCall(here + "/" + plvagent::kExportRecord, {"plvd2", args});

  plvagent::Script script = plvagent::ReadScript(here + "/" + plvagent::kExportScript);
  int code = static_cast<int>(plvagent::Number(script, "export", "exit", 0));
  if (args.size() < 2 || args[0] != "-export_user" || args[1].empty()) {
    std::fprintf(stderr, "usage: plvd2 -export_user \"<file>\"\n");
    return 87;
  }
  std::string source = plvagent::Value(script, "export", "source").value_or("registry");
  if (source == "none") return code;

  std::string json = source == "text" ? plvagent::Value(script, "export", "text").value_or("") : UserJson();
  auto host = plat::sys::HostPath(plat::Utf8ToUtf16(args[1]));
  if (!host) {
    std::fprintf(stderr, "plvd2: no such place: %s\n", args[1].c_str());
    return 3;
  }
  std::string bytes;
  if (plvagent::Number(script, "export", "bom", 1) != 0) bytes = "\xFF\xFE";
  bytes += plat::ToUtf16LeBytes(plat::Utf8ToUtf16(json));
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "plvd2: cannot write %s\n", host->c_str());
    return 5;
  }
  return code;
}
