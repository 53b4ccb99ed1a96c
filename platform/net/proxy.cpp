// The system proxy: the registry's Internet Settings when enabled, else the environment.
#include <cstdlib>
#include <mutex>

#include "platform/base/text.h"
#include "platform/net/internal.h"
#include "platform/registry/registry.h"

namespace plat::net {
namespace {

// Loopback is never proxied.
constexpr const char* kLoopback = "localhost,127.0.0.0/8,::1";

std::optional<std::u16string> ReadString(HKEY key, const WCHAR* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  // The size is in bytes and may or may not count a terminator, so the buffer gets one spare unit
  // and trailing nulls are cut below.
  std::u16string value(size / sizeof(WCHAR) + 1, u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != 0)
    return std::nullopt;
  value.resize(size / sizeof(WCHAR));
  while (!value.empty() && value.back() == 0) value.pop_back();
  return value;
}

std::vector<std::string> Split(const std::string& text, const std::string& separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs of separators give no empty parts: "a; b" split on "; " gives "a" and "b".
  while (start < text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// "host:port" for every scheme, or "http=host:port;https=host:port".
void ParseServers(const std::string& text, ProxySettings& p) {
  for (const auto& item : Split(text, "; ")) {
    auto eq = item.find('=');
    if (eq == std::string::npos) {
      // A bare server sets both schemes, and later items overwrite earlier ones: "a:1;https=b:2"
      // leaves http at a:1 and https at b:2. Items for other schemes are ignored.
      p.http = p.https = item;
      continue;
    }
    std::string scheme = ToLowerAscii(item.substr(0, eq));
    if (scheme == "http") p.http = item.substr(eq + 1);
    if (scheme == "https") p.https = item.substr(eq + 1);
  }
}

// WinINet's bypass list ("*.corp;<local>") in libcurl's form.
std::string ParseBypass(const std::string& text) {
  std::string out = kLoopback;
  for (auto item : Split(text, "; ,")) {
    if (item == "<local>") continue;  // names without dots: libcurl has no such rule
    if (item.rfind("*.", 0) == 0) item = item.substr(1);
    out += "," + item;
  }
  return out;
}

constexpr const WCHAR* kInternetSettings = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The registry's proxy, when it is enabled with a server.
struct RegistryProxy {
  std::string server, override_list;
};

std::optional<RegistryProxy> ReadRegistryProxy() {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, &key) != 0) return std::nullopt;
  DWORD enable = 0, type = 0, size = sizeof enable;
  bool on = RegQueryValueExW(key, u"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&enable), &size) == 0 &&
            type == REG_DWORD && enable != 0;
  auto server = on ? ReadString(key, u"ProxyServer") : std::nullopt;
  auto override_list = on ? ReadString(key, u"ProxyOverride") : std::nullopt;
  RegCloseKey(key);
  // A proxy that is enabled without a server counts as none, which sends ResolveProxy on to the
  // environment.
  if (!server || server->empty()) return std::nullopt;
  return RegistryProxy{Utf16ToUtf8(*server), override_list ? Utf16ToUtf8(*override_list) : std::string()};
}

// Every session reads the proxy; the key is read again only when its change stamp moved.
std::optional<RegistryProxy> CachedRegistryProxy() {
  struct Cache {
    std::mutex m;
    std::optional<std::uint64_t> stamp;
    std::optional<RegistryProxy> value;
  };
  static auto* cache = new Cache;  // never destroyed: threads may still run at exit
  // The stamp is taken before the values are read. If the key changes in between, the cache holds
  // the older stamp and the next call reads again; in the reverse order, old values could stay
  // under the new stamp.
  auto stamp = registry::ChangeStamp(HKEY_CURRENT_USER, kInternetSettings);
  if (!stamp) return ReadRegistryProxy();
  std::lock_guard lock(cache->m);
  // The cached stamp starts empty, so the first call with a stamp reads the key. The absence of a
  // proxy is cached like a value.
  if (cache->stamp != stamp) {
    cache->value = ReadRegistryProxy();
    cache->stamp = stamp;
  }
  return cache->value;
}

}  // namespace

ProxySettings ResolveProxy(DWORD access_type, const std::string& proxy, const std::string& bypass) {
  ProxySettings p;
  p.bypass = kLoopback;
  if (access_type == INTERNET_OPEN_TYPE_DIRECT) return p;
  if (access_type == INTERNET_OPEN_TYPE_PROXY) {
    p.direct = false;
    ParseServers(proxy, p);
    p.bypass = ParseBypass(bypass);
    return p;
  }
  // Access types other than direct and named proxy come here. A registry proxy replaces the
  // environment entirely, its bypass list included.
  if (auto registry = CachedRegistryProxy()) {
    p.direct = false;
    ParseServers(registry->server, p);
    p.bypass = ParseBypass(registry->override_list);
    return p;
  }
  p.direct = false;
  p.from_environment = true;
  const char* env = std::getenv("no_proxy");
  if (!env) env = std::getenv("NO_PROXY");
  // The transfer hands this list to libcurl as CURLOPT_NOPROXY, which takes the place of libcurl's
  // own look at no_proxy, so the variable has to be merged in here.
  if (env && *env) p.bypass = std::string(kLoopback) + "," + env;
  return p;
}

std::string ProxyFor(const ProxySettings& p, bool secure) {
  if (p.direct) return {};
  const std::string& server = secure ? p.https : p.http;
  if (server.empty()) return {};
  return server.find("://") == std::string::npos ? "http://" + server : server;
}

}  // namespace plat::net
