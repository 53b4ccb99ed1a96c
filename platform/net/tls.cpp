// The CA store every HTTPS connection of the process verifies against.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <curl/curl.h>

#include <mutex>

#include "platform/net/internal.h"
#include "platform/sys/sys.h"

namespace plat::net {
namespace {

// What the store was built from: the setting, and the file it names as it was then.
struct Source {
  std::string bundle;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Source&) const = default;
};

Source CurrentSource() {
  Source s;
  s.bundle = sys::Machine("net", "ca_bundle").value_or("");
  struct stat st;
  if (!s.bundle.empty() && ::stat(s.bundle.c_str(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return s;
}

// libcurl's built-in system bundle and directory, the ones it would load itself.
struct SystemPaths {
  std::string file, dir;
};

const SystemPaths& System() {
  static const SystemPaths* paths = [] {
    auto* p = new SystemPaths;
    if (CURL* e = curl_easy_init()) {
      char* v = nullptr;
      if (curl_easy_getinfo(e, CURLINFO_CAINFO, &v) == CURLE_OK && v) p->file = v;
      v = nullptr;
      if (curl_easy_getinfo(e, CURLINFO_CAPATH, &v) == CURLE_OK && v) p->dir = v;
      curl_easy_cleanup(e);
    }
    return p;
  }();
  return *paths;
}

X509_STORE* Build(const Source& source) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  const SystemPaths& sys = System();
  // A missing or unreadable bundle adds nothing; verification stays on.
  if (!sys.file.empty() && X509_STORE_load_file(store, sys.file.c_str()) != 1) ERR_clear_error();
  if (!sys.dir.empty() && X509_STORE_load_path(store, sys.dir.c_str()) != 1) ERR_clear_error();
  if (source.exists && X509_STORE_load_file(store, source.bundle.c_str()) != 1) ERR_clear_error();
  // The flags libcurl gives the store it builds itself.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

struct Cache {
  std::mutex m;
  std::optional<Source> source;
  std::shared_ptr<const Trust> trust;
  std::uint64_t generations = 0;
};

Cache& TheCache() {
  static auto* c = new Cache;  // never destroyed: threads may still run at exit
  return *c;
}

}  // namespace

Trust::~Trust() {
  if (store) X509_STORE_free(static_cast<X509_STORE*>(store));
}

std::shared_ptr<const Trust> CurrentTrust() {
  Source now = CurrentSource();
  Cache& c = TheCache();
  std::lock_guard lock(c.m);
  if (c.trust && c.source == now) return c.trust;
  X509_STORE* store = Build(now);
  if (!store) return nullptr;
  auto trust = std::make_shared<Trust>();
  trust->store = store;
  trust->generation = ++c.generations;
  c.source = std::move(now);
  c.trust = trust;
  return trust;
}

void UseTrust(void* ssl_ctx, const Trust& trust) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(trust.store));
}

}  // namespace plat::net
