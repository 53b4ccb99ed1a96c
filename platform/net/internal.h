// Objects behind HINTERNET values, and the parts of the net layer shared by its files.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/net.h"

namespace plat::net {

struct Timeouts {
  DWORD connect = 60000;
  DWORD send = 30000;
  DWORD receive = 30000;
};

// The proxy a session uses, resolved when it is opened.
struct ProxySettings {
  bool direct = true;                // no proxy at all
  bool from_environment = false;     // let libcurl read http_proxy and friends
  std::string http, https;           // "host:port" per scheme, empty for none
  std::string bypass;                // comma-separated host list for libcurl
};

struct Object {
  enum class Kind { Session, Connect, Request };
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  std::mutex m;  // guards the fields below and those of the derived objects
  Timeouts timeouts;
  RedirectPolicy policy = RedirectPolicy::Default;
  // Set by InternetCloseHandle; a call blocked on the object stops.
  std::atomic<bool> closed{false};
};

struct Session : Object {
  Session() : Object(Kind::Session) {}
  std::optional<std::string> agent;
  ProxySettings proxy;
};

struct Connect : Object {
  Connect() : Object(Kind::Connect) {}
  std::shared_ptr<Session> session;
  std::string host;  // without brackets
  INTERNET_PORT port = 0;
  std::string user, password;
};

struct Header {
  std::string name;
  std::string line;  // as the caller wrote it
};

class Transfer;

struct Request : Object {
  Request();
  ~Request() override;
  std::shared_ptr<Session> session;
  // What to send.
  bool secure = false;
  std::string host;  // without brackets
  INTERNET_PORT port = 0;
  std::string user, password;
  std::string verb = "GET";
  std::string object = "/";
  bool http10 = false;
  std::string accept;  // joined accept types, empty for no Accept header
  DWORD flags = 0;
  std::vector<Header> headers;
  // Serialises the calls on the request; `m` guards only the time-outs and policy.
  std::mutex call;
  // The exchange; null before the first send.
  std::unique_ptr<Transfer> transfer;
  std::atomic<Transfer*> wake{nullptr};
  bool sent = false;
};

std::shared_ptr<Object> Lookup(HINTERNET h);
template <class T>
std::shared_ptr<T> LookupAs(HINTERNET h, Object::Kind kind) {
  auto o = Lookup(h);
  if (!o || o->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}

ProxySettings ResolveProxy(DWORD access_type, const std::string& proxy, const std::string& bypass);
// The libcurl proxy URL for a scheme, or empty for none.
std::string ProxyFor(const ProxySettings& p, bool secure);

std::string ToLowerAscii(std::string s);

// Splits "a: b" into the name; false for a line without a colon.
bool HeaderName(const std::string& line, std::string& name);
void AddHeaders(Request& r, const std::string& text, DWORD modifiers, DWORD& error);

// The URL of a request: scheme, host (bracketed when IPv6), port when not the default, object.
std::string RequestUrl(const Request& r);
std::string HostPort(const std::string& host, INTERNET_PORT port);

DWORD MapCurlError(int curl_code, long verify_result, int os_errno);

// Journal entries, filled as the bytes go out.
std::size_t JournalBegin(const std::string& url);
void JournalAppend(std::size_t id, const char* data, std::size_t size);

// The CA store of the process: the system's CA bundle and folder and the
// simulated machine's extra bundle (machine.ini [net] ca_bundle), loaded once
// and again when the setting or that file changes. Each load is a new
// generation; TLS sessions are resumed only within the generation that
// verified them, so a peer the new store no longer trusts is refused.
struct Trust {
  Trust() = default;
  ~Trust();
  Trust(const Trust&) = delete;
  Trust& operator=(const Trust&) = delete;
  void* store = nullptr;  // X509_STORE
  std::uint64_t generation = 0;
};
// Null when no store could be made.
std::shared_ptr<const Trust> CurrentTrust();
// Makes an OpenSSL SSL_CTX verify against the store.
void UseTrust(void* ssl_ctx, const Trust& trust);

}  // namespace plat::net
