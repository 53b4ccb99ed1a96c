// The WinINet-shaped calls: handles, sessions, connections, requests, URL cracking.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/net/internal.h"
#include "platform/net/transfer.h"
#include "platform/sys/sys.h"

namespace plat::net {
namespace {

// The table is allocated once and not deleted, so handles still resolve while other static objects
// are being destroyed at exit.
HandleTable<Object>& Handles() {
  static auto* table = new HandleTable<Object>(0x00CC0004);
  return *table;
}

std::string Narrow(const WCHAR* s) { return s ? Utf16ToUtf8(s) : std::string(); }

// A length of 0 is treated like -1: both mean the text runs to its terminator. A caller that wants
// no text must pass a null pointer or an empty string.
std::string Narrow(const WCHAR* s, DWORD length) {
  if (!s) return {};
  if (length == static_cast<DWORD>(-1) || length == 0) return Utf16ToUtf8(s);
  return Utf16ToUtf8(std::u16string_view(s, length));
}

// Same length rule as the wide form, but the bytes are taken as they are, without conversion.
std::string Narrow(const char* s, DWORD length) {
  if (!s) return {};
  if (length == static_cast<DWORD>(-1) || length == 0) return s;
  return std::string(s, length);
}

// Records the error and yields the failing result in one step, so callers can write `return
// Fail(...)`.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

HINTERNET FailHandle(DWORD error) {
  SetLastError(error);
  return 0;
}

// Turns "[::1]" into "::1". Hosts are stored bare; RequestUrl and HostPort put the brackets back
// when they find a colon in the host.
std::string StripBrackets(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Characters libcurl would refuse in a URL are sent percent-encoded.
std::string EncodeObject(const std::string& object) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : object) {
    // Works on UTF-8 bytes: "/a b" becomes "/a%20b" and "é" becomes "%C3%A9". A '%' passes through
    // unchanged, so an object that is already encoded is not encoded twice.
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Common path of both HttpSendRequest forms and of InternetOpenUrlW. Headers given here are stored
// on the request, so they remain for a later send on the same handle.
BOOL SendRequest(HINTERNET h, const std::string& headers, const void* optional, DWORD optional_length) {
  if (auto e = fail::Check("HttpSendRequest")) return Fail(*e);
  auto r = LookupAs<Request>(h, Object::Kind::Request);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  // Held for the whole exchange, so reads, queries and header changes on this request wait.
  // InternetCloseHandle must therefore work without this lock.
  std::lock_guard lock(r->call);
  if (!headers.empty()) {
    DWORD error = 0;
    // The error can be ignored: with the plain add flag, AddHeaders takes none of the branches
    // that set it.
    AddHeaders(*r, headers, HTTP_ADDREQ_FLAG_ADD, error);
  }
  // Created on the first send and reused by later ones. `wake` publishes the raw pointer so that a
  // close on another thread can reach the transfer without taking `call`.
  if (!r->transfer) {
    r->transfer = std::make_unique<Transfer>(*r);
    r->wake = r->transfer.get();
  }
  std::string body;
  if (optional && optional_length) body.assign(static_cast<const char*>(optional), optional_length);
  DWORD e = r->transfer->Send(std::move(body), optional && optional_length);
  // Cleared again when a resend fails, which makes the query and read calls refuse the handle.
  r->sent = e == 0;
  return e ? Fail(e) : TRUE;
}

}  // namespace

// The constructor and destructor are defined here because internal.h only declares Transfer, and
// destroying the unique_ptr needs the complete type.
Request::Request() : Object(Kind::Request) {}
Request::~Request() = default;

// The shared pointer keeps the object alive for the caller even if another thread closes the
// handle meanwhile.
std::shared_ptr<Object> Lookup(HINTERNET h) { return h ? Handles().Get(h) : nullptr; }

// Changes A to Z alone, independent of the locale, so bytes of multi-byte UTF-8 characters stay
// intact.
std::string ToLowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A colon in the host marks an IPv6 address: "::1" with 443 gives "[::1]:443", where the bare form
// would be ambiguous.
std::string HostPort(const std::string& host, INTERNET_PORT port) {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

std::string RequestUrl(const Request& r) {
  std::string url = r.secure ? "https://" : "http://";
  url += r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
  INTERNET_PORT def = r.secure ? 443 : 80;
  if (r.port && r.port != def) url += ":" + std::to_string(r.port);
  if (r.object.empty() || r.object[0] != '/') url += '/';
  url += EncodeObject(r.object);
  return url;
}

// Blanks before the colon are dropped, so "Host : x" gives "Host". A line that starts with the
// colon, or has only blanks before it, has no name and is refused.
bool HeaderName(const std::string& line, std::string& name) {
  auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return !name.empty();
}

// Applies each line on its own: a line that fails does not stop or undo the others. `error` is
// written on failure only, so the caller must set it to 0 first; with several failures the last
// one remains.
void AddHeaders(Request& r, const std::string& text, DWORD modifiers, DWORD& error) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Going one past the end stops the loop after the last line. Text ending in a line break
    // yields one more, empty line, which is skipped below.
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    std::string name;
    if (line.empty() || !HeaderName(line, name)) continue;
    std::string lower = ToLowerAscii(name);
    auto same = [&](const Header& h) { return ToLowerAscii(h.name) == lower; };
    auto it = std::find_if(r.headers.begin(), r.headers.end(), same);
    std::string value = line.substr(line.find(':') + 1);
    bool empty_value = value.find_first_not_of(" \t") == std::string::npos;
    // Replacing touches the first header of that name, compared without case. An empty value
    // deletes it: "Accept:" removes an existing Accept header.
    if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
      if (it != r.headers.end()) {
        if (empty_value) {
          r.headers.erase(it);
        } else {
          it->name = name;
          it->line = line;
        }
        continue;
      }
      // Nothing to replace is an error unless the add flag is also set; then the line falls
      // through and is appended.
      if (!(modifiers & HTTP_ADDREQ_FLAG_ADD)) {
        error = ERROR_HTTP_HEADER_NOT_FOUND;
        continue;
      }
    } else if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) && it != r.headers.end()) {
      error = ERROR_HTTP_HEADER_ALREADY_EXISTS;
      continue;
    }
    // Does not look for duplicates: a plain add of an existing name leaves two headers.
    r.headers.push_back({name, line});
  }
}

// Connections and requests copy the policy when they are opened, so a change on a session does not
// alter the handles already opened from it.
bool SetRedirectPolicy(HINTERNET h, RedirectPolicy policy) {
  auto o = Lookup(h);
  if (!o) return false;
  std::lock_guard lock(o->m);
  o->policy = policy;
  return true;
}

// Has no value unless the latest send on the handle succeeded.
std::optional<std::string> EffectiveUrl(HINTERNET h) {
  auto r = LookupAs<Request>(h, Object::Kind::Request);
  if (!r) return std::nullopt;
  std::lock_guard lock(r->call);
  if (!r->sent || !r->transfer) return std::nullopt;
  return r->transfer->url();
}

std::string CookieStorePath() {
  // Resolving the profile path costs more than a request; it changes only with the system root or the user.
  static std::mutex m;
  static std::string root, user, path;
  std::string now_root = sys::RootHost();
  std::u16string profile = sys::LocalAppDataDir();
  std::string now_user = Utf16ToUtf8(profile);
  // Taken after the root and profile lookups, so the lock covers only the cached values.
  std::lock_guard lock(m);
  // An empty path is not a cached result: after a failed resolution the next call tries again.
  if (now_root != root || now_user != user || path.empty()) {
    auto host = sys::HostPath(profile + u"\\Microsoft\\Windows\\INetCookies\\cookies.txt");
    root = now_root;
    user = now_user;
    path = host ? *host : std::string();
  }
  return path;
}

}  // namespace plat::net

using namespace plat::net;

HINTERNET InternetOpenW(const WCHAR* agent, DWORD access_type, const WCHAR* proxy, const WCHAR* proxy_bypass,
                        DWORD flags) {
  if (auto e = plat::fail::Check("InternetOpen")) return FailHandle(*e);
  auto s = std::make_shared<Session>();
  // The simulated machine may shorten the default, so a stalled peer need not cost 30 s.
  long receive = plat::sys::MachineInt("net", "receive_timeout_ms", 0);
  // Zero or a negative setting keeps the built-in 30000 ms.
  if (receive > 0) s->timeouts.receive = static_cast<DWORD>(receive);
  // A null agent leaves the field unset, which stays distinct from an agent given as an empty
  // string.
  if (agent) s->agent = Narrow(agent);
  s->proxy = ResolveProxy(access_type, Narrow(proxy), Narrow(proxy_bypass));
  return Handles().Add(s);
}

// Takes the value from the first four bytes; a longer buffer is accepted and the rest ignored. The
// time-out is set on this handle alone, since connections and requests took their copies when they
// were opened.
BOOL InternetSetOptionW(HINTERNET h, DWORD option, const void* buffer, DWORD length) {
  if (auto e = plat::fail::Check("InternetSetOption")) return Fail(*e);
  auto o = Lookup(h);
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  if (!buffer || length < sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD value;
  // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
  std::memcpy(&value, buffer, sizeof value);
  std::lock_guard lock(o->m);
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: o->timeouts.connect = value; return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT: o->timeouts.send = value; return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT: o->timeouts.receive = value; return TRUE;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
}

BOOL InternetQueryOptionW(HINTERNET h, DWORD option, void* buffer, DWORD* length) {
  auto o = Lookup(h);
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  // Calling with a null buffer is the way to ask for the size: the call fails, but the length is
  // set to 4.
  if (!buffer || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  DWORD value;
  {
    std::lock_guard lock(o->m);
    switch (option) {
      case INTERNET_OPTION_CONNECT_TIMEOUT: value = o->timeouts.connect; break;
      case INTERNET_OPTION_SEND_TIMEOUT: value = o->timeouts.send; break;
      case INTERNET_OPTION_RECEIVE_TIMEOUT: value = o->timeouts.receive; break;
      default: return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  std::memcpy(buffer, &value, sizeof value);
  *length = sizeof value;
  return TRUE;
}

BOOL InternetCrackUrlW(const WCHAR* url, DWORD length, DWORD flags, URL_COMPONENTSW* parts) {
  if (auto e = plat::fail::Check("InternetCrackUrl")) return Fail(*e);
  if (!url || !parts) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string_view u = length ? std::u16string_view(url, length) : std::u16string_view(url);
  std::size_t sep = u.find(u"://");
  if (sep == std::u16string_view::npos) return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  std::u16string_view scheme = u.substr(0, sep);
  INTERNET_SCHEME kind;
  if (plat::EqualsNoCase(scheme, u"http")) kind = INTERNET_SCHEME_HTTP;
  else if (plat::EqualsNoCase(scheme, u"https")) kind = INTERNET_SCHEME_HTTPS;
  else return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);

  std::size_t auth_start = sep + 3;
  std::size_t auth_end = u.find_first_of(u"/?#", auth_start);
  if (auth_end == std::u16string_view::npos) auth_end = u.size();
  std::u16string_view authority = u.substr(auth_start, auth_end - auth_start);
  std::u16string_view user, password, hostport = authority;
  // The last '@' separates the host, so one inside the password survives: "u:p@x@h" gives password
  // "p@x" and host "h".
  std::size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) {
    std::u16string_view info = authority.substr(0, at);
    hostport = authority.substr(at + 1);
    std::size_t colon = info.find(u':');
    user = info.substr(0, colon);
    if (colon != std::u16string_view::npos) password = info.substr(colon + 1);
  }
  std::u16string_view host = hostport, port_text;
  // The colons inside an IPv6 address are not port separators, so the port is looked for after the
  // closing bracket. The host keeps its brackets here; InternetOpenUrlW strips them.
  if (!hostport.empty() && hostport[0] == u'[') {
    std::size_t close = hostport.find(u']');
    if (close == std::u16string_view::npos) return Fail(ERROR_INTERNET_INVALID_URL);
    host = hostport.substr(0, close + 1);
    std::u16string_view rest = hostport.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != u':') return Fail(ERROR_INTERNET_INVALID_URL);
      port_text = rest.substr(1);
    }
  } else {
    std::size_t colon = hostport.rfind(u':');
    if (colon != std::u16string_view::npos) {
      host = hostport.substr(0, colon);
      port_text = hostport.substr(colon + 1);
    }
  }
  if (host.empty()) return Fail(ERROR_INTERNET_INVALID_URL);
  INTERNET_PORT port = kind == INTERNET_SCHEME_HTTPS ? 443 : 80;
  // No port, or a colon with nothing after it, leaves the scheme's default.
  if (!port_text.empty()) {
    unsigned long p = 0;
    for (char16_t c : port_text) {
      if (c < u'0' || c > u'9') return Fail(ERROR_INTERNET_INVALID_URL);
      p = p * 10 + (c - u'0');
      // Checked after each digit, so `p` is at most 65535 before the next multiplication and
      // cannot overflow, however long the text.
      if (p > 65535) return Fail(ERROR_INTERNET_INVALID_URL);
    }
    port = static_cast<INTERNET_PORT>(p);
  }
  std::size_t extra_start = u.find_first_of(u"?#", auth_end);
  if (extra_start == std::u16string_view::npos) extra_start = u.size();
  std::u16string_view path = u.substr(auth_end, extra_start - auth_end);
  std::u16string_view extra = u.substr(extra_start);
  // When the extra part is not wanted, the path keeps the query and fragment: "/a?b" stays whole.
  // InternetOpenUrlW relies on this to send the query.
  if (parts->dwExtraInfoLength == 0) path = u.substr(auth_end);

  struct Slot {
    WCHAR** ptr;
    DWORD* len;
    std::u16string_view value;
  };
  Slot slots[] = {{&parts->lpszScheme, &parts->dwSchemeLength, scheme},
                  {&parts->lpszHostName, &parts->dwHostNameLength, host},
                  {&parts->lpszUserName, &parts->dwUserNameLength, user},
                  {&parts->lpszPassword, &parts->dwPasswordLength, password},
                  {&parts->lpszUrlPath, &parts->dwUrlPathLength, path},
                  {&parts->lpszExtraInfo, &parts->dwExtraInfoLength, extra}};
  // Sizes are checked for every part before anything is copied, so a short buffer leaves the
  // caller's texts unchanged. The length of the part that did not fit becomes the size needed,
  // terminator included.
  for (auto& s : slots) {
    if (*s.len == 0 || !*s.ptr) continue;
    if (s.value.size() + 1 > *s.len) {
      *s.len = static_cast<DWORD>(s.value.size() + 1);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
  }
  for (auto& s : slots) {
    if (*s.len == 0) continue;
    // A pointer into `url` has no terminator of its own and is valid only as long as that string;
    // the length is what bounds it.
    if (!*s.ptr) {
      *s.ptr = const_cast<WCHAR*>(s.value.data());
      *s.len = static_cast<DWORD>(s.value.size());
    } else {
      s.value.copy(*s.ptr, s.value.size());
      (*s.ptr)[s.value.size()] = 0;
      *s.len = static_cast<DWORD>(s.value.size());
    }
  }
  parts->nScheme = kind;
  parts->nPort = port;
  return TRUE;
}

// Opens and sends in one step, without a Connect object. The handle is returned only once the send
// has succeeded.
HINTERNET InternetOpenUrlW(HINTERNET session, const WCHAR* url, const WCHAR* headers, DWORD headers_length,
                           DWORD flags, DWORD_PTR context) {
  if (auto e = plat::fail::Check("InternetOpenUrl")) return FailHandle(*e);
  auto s = LookupAs<Session>(session, Object::Kind::Session);
  if (!s) return FailHandle(ERROR_INVALID_HANDLE);
  if (!url) return FailHandle(ERROR_INVALID_PARAMETER);
  // The sizes include the terminator. A longer host or path makes InternetCrackUrlW fail, and its
  // error is passed on as the last error.
  WCHAR host[1024], path[4096];
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host;
  c.dwHostNameLength = 1024;
  c.lpszUrlPath = path;
  c.dwUrlPathLength = 4096;
  if (!InternetCrackUrlW(url, 0, 0, &c)) return 0;
  auto r = std::make_shared<Request>();
  r->session = s;
  r->secure = c.nScheme == INTERNET_SCHEME_HTTPS;
  r->host = StripBrackets(plat::Utf16ToUtf8(host));
  r->port = c.nPort;
  r->object = plat::Utf16ToUtf8(path);
  r->flags = flags;
  {
    // Time-outs and policy are copied together under the session's lock, so a concurrent change
    // cannot tear a value.
    std::lock_guard lock(s->m);
    r->timeouts = s->timeouts;
    r->policy = s->policy;
  }
  // Must come before the send, because SendRequest finds the request through its handle.
  HINTERNET h = Handles().Add(r);
  if (!SendRequest(h, Narrow(headers, headers_length), nullptr, 0)) {
    // Saved first because closing the handle may set the last error itself.
    DWORD e = GetLastError();
    InternetCloseHandle(h);
    return FailHandle(e);
  }
  return h;
}

// Only records the target; no traffic happens until a request is sent. The shared pointer keeps
// the session object alive even after its own handle is closed.
HINTERNET InternetConnectW(HINTERNET session, const WCHAR* server, INTERNET_PORT port, const WCHAR* user,
                           const WCHAR* password, DWORD service, DWORD flags, DWORD_PTR context) {
  if (auto e = plat::fail::Check("InternetConnect")) return FailHandle(*e);
  auto s = LookupAs<Session>(session, Object::Kind::Session);
  if (!s) return FailHandle(ERROR_INVALID_HANDLE);
  std::string host = StripBrackets(Narrow(server));
  if (host.empty()) return FailHandle(ERROR_INTERNET_INVALID_URL);
  if (service != INTERNET_SERVICE_HTTP) return FailHandle(ERROR_INVALID_PARAMETER);
  auto c = std::make_shared<Connect>();
  c->session = s;
  c->host = host;
  c->port = port;
  c->user = Narrow(user);
  c->password = Narrow(password);
  {
    std::lock_guard lock(s->m);
    c->timeouts = s->timeouts;
    c->policy = s->policy;
  }
  return Handles().Add(c);
}

HINTERNET HttpOpenRequestW(HINTERNET connect, const WCHAR* verb, const WCHAR* object, const WCHAR* version,
                           const WCHAR* referrer, const WCHAR** accept_types, DWORD flags, DWORD_PTR context) {
  if (auto e = plat::fail::Check("HttpOpenRequest")) return FailHandle(*e);
  auto c = LookupAs<Connect>(connect, Object::Kind::Connect);
  if (!c) return FailHandle(ERROR_INVALID_HANDLE);
  auto r = std::make_shared<Request>();
  r->session = c->session;
  r->secure = (flags & INTERNET_FLAG_SECURE) != 0;
  r->host = c->host;
  // A port of 0 on the connection is resolved here, since only the request's flags tell whether
  // 443 or 80 applies.
  r->port = c->port ? c->port : (r->secure ? 443 : 80);
  r->user = c->user;
  r->password = c->password;
  r->verb = verb && *verb ? Narrow(verb) : "GET";
  r->object = object && *object ? Narrow(object) : "/";
  r->http10 = version && plat::EqualsNoCase(version, u"HTTP/1.0");
  // The array ends with a null pointer. "text/html" and "image/png" are joined as "text/html,
  // image/png"; a null array leaves the string empty.
  for (const WCHAR** t = accept_types; t && *t; ++t) {
    if (!r->accept.empty()) r->accept += ", ";
    r->accept += Narrow(*t);
  }
  r->flags = flags;
  {
    // Copied from the connection, not the session, so time-outs set on the connection handle take
    // effect for requests opened afterwards.
    std::lock_guard lock(c->m);
    r->timeouts = c->timeouts;
    r->policy = c->policy;
  }
  return Handles().Add(r);
}

// Converts to UTF-8 and leaves the handle check, the locking and the merging to the narrow form.
BOOL HttpAddRequestHeadersW(HINTERNET request, const WCHAR* headers, DWORD length, DWORD modifiers) {
  if (!headers) return Fail(ERROR_INVALID_PARAMETER);
  std::string text = Narrow(headers, length);
  return HttpAddRequestHeadersA(request, text.c_str(), static_cast<DWORD>(text.size()), modifiers);
}

BOOL HttpAddRequestHeadersA(HINTERNET request, const char* headers, DWORD length, DWORD modifiers) {
  if (auto e = plat::fail::Check("HttpAddRequestHeaders")) return Fail(*e);
  auto r = LookupAs<Request>(request, Object::Kind::Request);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  if (!headers) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(r->call);
  DWORD error = 0;
  AddHeaders(*r, Narrow(headers, length), modifiers, error);
  return error ? Fail(error) : TRUE;
}

BOOL HttpSendRequestW(HINTERNET request, const WCHAR* headers, DWORD headers_length, const void* optional,
                      DWORD optional_length) {
  return SendRequest(request, Narrow(headers, headers_length), optional, optional_length);
}

BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headers_length, const void* optional,
                      DWORD optional_length) {
  return SendRequest(request, Narrow(headers, headers_length), optional, optional_length);
}

// Works on the response of the last successful send. Lengths are in bytes, not characters, on the
// way in and out.
BOOL HttpQueryInfoW(HINTERNET request, DWORD info_level, void* buffer, DWORD* length, DWORD* index) {
  if (auto e = plat::fail::Check("HttpQueryInfo")) return Fail(*e);
  auto r = LookupAs<Request>(request, Object::Kind::Request);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(r->call);
  if (!r->sent || !r->transfer) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const Transfer& t = *r->transfer;
  // The low 16 bits select the item, the high bits carry flags such as the one asking for a
  // number.
  DWORD level = info_level & 0xFFFF;
  bool number = (info_level & HTTP_QUERY_FLAG_NUMBER) != 0;
  std::optional<std::string> value;
  auto header = [&](std::string name) -> std::optional<std::string> {
    name = ToLowerAscii(name);
    // `index` walks through repeated headers: starting at 0, the first Set-Cookie is returned and
    // the index becomes 1, so the next call returns the second. Without an index the first match
    // is returned.
    DWORD want = index ? *index : 0, seen = 0;
    for (const auto& [n, v] : t.headers()) {
      if (ToLowerAscii(n) != name) continue;
      if (seen++ == want) {
        if (index) *index = want + 1;
        return v;
      }
    }
    return std::nullopt;
  };
  switch (level) {
    case HTTP_QUERY_STATUS_CODE: value = std::to_string(t.status()); break;
    case HTTP_QUERY_STATUS_TEXT: value = t.reason(); break;
    case HTTP_QUERY_RAW_HEADERS_CRLF: value = t.raw_headers(); break;
    case HTTP_QUERY_CONTENT_TYPE: value = header("Content-Type"); break;
    case HTTP_QUERY_CONTENT_LENGTH: value = header("Content-Length"); break;
    case HTTP_QUERY_LOCATION: value = header("Location"); break;
    case HTTP_QUERY_SET_COOKIE: value = header("Set-Cookie"); break;
    case HTTP_QUERY_CUSTOM:
      if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
      // For a custom query the buffer carries the header name in and the value out, so the name
      // has to be read before anything is written. The byte length is divided to get characters.
      value = header(plat::Utf16ToUtf8(plat::BufferView(static_cast<const WCHAR*>(buffer), *length / sizeof(WCHAR))));
      break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!value) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  if (number) {
    if (*length < sizeof(DWORD) || !buffer) {
      *length = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // Text that does not start with a number gives 0; "200" gives 200.
    DWORD n = static_cast<DWORD>(std::strtoul(value->c_str(), nullptr, 10));
    std::memcpy(buffer, &n, sizeof n);
    *length = sizeof n;
    return TRUE;
  }
  std::u16string wide = plat::Utf8ToUtf16(*value);
  // The size needed counts the terminator, the size reported on success does not: for "OK" that is
  // 6 bytes needed and 4 reported.
  DWORD need = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
  if (!buffer || *length < need) {
    *length = need;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, wide.c_str(), need);
  *length = need - sizeof(WCHAR);
  return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* available, DWORD flags, DWORD_PTR context) {
  if (auto e = plat::fail::Check("InternetQueryDataAvailable")) return Fail(*e);
  auto r = LookupAs<Request>(request, Object::Kind::Request);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  if (!available) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(r->call);
  // Without a successful send there is no response body to ask about.
  if (!r->sent || !r->transfer) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  DWORD e = r->transfer->Available(8192, available);
  return e ? Fail(e) : TRUE;
}

BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD size, DWORD* read) {
  if (auto e = plat::fail::Check("InternetReadFile")) return Fail(*e);
  auto r = LookupAs<Request>(request, Object::Kind::Request);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  // A null buffer is allowed for a read of 0 bytes. The count is then cleared before the state
  // check, so a request that was not sent reports 0 bytes.
  if (!read || (!buffer && size)) return Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  std::lock_guard lock(r->call);
  if (!r->sent || !r->transfer) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  DWORD e = r->transfer->Read(buffer, size, read);
  return e ? Fail(e) : TRUE;
}

// Removing the handle first means later lookups fail and only one of two concurrent closes gets
// the object. It is destroyed once the last call using it lets go. Closing a session or connection
// does not mark its requests as closed.
BOOL InternetCloseHandle(HINTERNET h) {
  auto o = Handles().Remove(h);
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  // Set before the wake-up, otherwise a woken call could find the flag still clear and go on
  // waiting.
  o->closed = true;
  if (o->kind == Object::Kind::Request) {
    // A call blocked on the request sees the flag once woken.
    auto r = std::static_pointer_cast<Request>(o);
    // Reads the atomic pointer and does not lock `call`, which the blocked call is holding. It is
    // null when nothing has been sent yet.
    if (auto* t = r->wake.load()) t->Wake();
  }
  return TRUE;
}
