// HTTP(S) with the WinINet behaviour the program relies on, over libcurl.
//
// Handles (HINTERNET) are 32-bit values from the layer's table: a session from
// InternetOpenW, a connection from InternetConnectW, a request from
// HttpOpenRequestW or InternetOpenUrlW. Each request runs on the calling
// thread: HttpSendRequest returns once the reply's status and headers are in,
// and the body is read with InternetQueryDataAvailable / InternetReadFile.
// Closing a handle from another thread ends a blocked call on it with 12017.
//
// What is kept from WinINet, and where the layer differs:
// - Time-outs are set in milliseconds on a session or a request (a request
//   takes its connection's values when opened, a connection its session's).
//   The receive and send time-outs are limits of silence per read or write,
//   never totals. Defaults: connect 60 s, send 30 s, receive 30 s (machine.ini
//   [net] receive_timeout_ms=<ms> gives new sessions another receive default,
//   and [net] receive_timeout_max_ms=<ms> caps every receive limit, whatever
//   the program set, so a simulated peer that falls silent costs milliseconds).
//   A time-out fails the call with 12002.
// - Exactly the headers the caller asked for are sent: Host; User-Agent only
//   when the session has an agent name; Accept only with accept types;
//   "Pragma: no-cache" for INTERNET_FLAG_PRAGMA_NOCACHE or RELOAD;
//   "Connection: Keep-Alive" for an HTTP/1.0 request with
//   INTERNET_FLAG_KEEP_CONNECTION; then the added headers in order, each line
//   as given ("Name:" sends an empty value); Content-Length when a body is
//   sent, and "Content-Length: 0" for a POST or PUT without one. No
//   Content-Type, Expect or Accept-Encoding is added. Cookies of the shared
//   store are sent as WinINet does, unless INTERNET_FLAG_NO_COOKIES.
// - The body is sent as given, on any verb (a GET may carry one).
// - HTTPS always verifies the server's certificate and host name; there is no
//   switch to turn that off. The simulated machine's CA bundle
//   (machine.ini [net] ca_bundle=<host path of a PEM file>) is trusted in
//   addition to the system's. A certificate error fails like a lost
//   connection (12045 unknown authority, 12038 wrong name, 12037 expired),
//   before any byte of the request is sent. The CA store is loaded once per
//   process and again when the setting or that file changes; each request
//   (each redirect hop) still opens its own connection, closed when its reply
//   is in, and resumes a TLS session of an earlier request only while the
//   store that verified it is the current one.
// - Automatic redirects (unless INTERNET_FLAG_NO_AUTO_REDIRECT) follow at most
//   5 hops, never from https to http (12156); 301, 302 and 303 turn a POST
//   into a body-less GET. A hop to another scheme, host or port drops the
//   caller's Authorization and Cookie headers. With RedirectPolicy::SameOrigin
//   such a hop is not followed: the redirect reply is the request's reply.
// - A URL must start with "http://" or "https://"; nothing is guessed (12006).
// - The proxy is the system's (INTERNET_OPEN_TYPE_PRECONFIG): the registry's
//   HKCU Internet Settings (ProxyEnable, ProxyServer, ProxyOverride) when
//   enabled, else the http_proxy / https_proxy / no_proxy environment. The
//   key is read again only when its registry change stamp moved.
//   Loopback addresses are never proxied.
// - The port map of the simulated machine (machine.ini [ports]
//   "<host>:<port>=<host>:<port>", e.g. 127.0.0.5:80=127.0.0.5:18080) sends a
//   connection elsewhere; the request (Host header, certificate name) still
//   names the original host and port.
// - One cookie store per simulated user, a Netscape cookie file in the user
//   profile (CookieStorePath), shared with the browser layer and across
//   processes.
// - No cache: INTERNET_FLAG_NO_CACHE_WRITE and the cache flags change nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/types.h"

using HINTERNET = std::uint32_t;
using INTERNET_PORT = WORD;
using LPCWSTR_ARRAY = const WCHAR**;

inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_HEADER_ALREADY_EXISTS = 12155;

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;

inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP = 0x00008000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;
inline constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

inline constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
inline constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
inline constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

inline constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr DWORD HTTP_QUERY_LOCATION = 33;
inline constexpr DWORD HTTP_QUERY_SET_COOKIE = 43;
inline constexpr DWORD HTTP_QUERY_CUSTOM = 65535;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

inline constexpr DWORD HTTP_STATUS_OK = 200;
inline constexpr DWORD HTTP_STATUS_REDIRECT = 302;
inline constexpr DWORD HTTP_STATUS_DENIED = 401;
inline constexpr DWORD HTTP_STATUS_NOT_FOUND = 404;

enum INTERNET_SCHEME : int {
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
};

struct URL_COMPONENTSW {
  DWORD dwStructSize;
  WCHAR* lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  WCHAR* lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  WCHAR* lpszUserName;
  DWORD dwUserNameLength;
  WCHAR* lpszPassword;
  DWORD dwPasswordLength;
  WCHAR* lpszUrlPath;
  DWORD dwUrlPathLength;
  WCHAR* lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

// NULL on failure. The agent may be null: then no User-Agent is sent.
HINTERNET InternetOpenW(const WCHAR* agent, DWORD access_type, const WCHAR* proxy, const WCHAR* proxy_bypass,
                        DWORD flags);
// Time-outs (a DWORD of milliseconds) on a session, connection or request.
// FALSE with 87 for an unknown option or a short buffer, 6 for a bad handle.
BOOL InternetSetOptionW(HINTERNET h, DWORD option, const void* buffer, DWORD length);
BOOL InternetQueryOptionW(HINTERNET h, DWORD option, void* buffer, DWORD* length);

// Splits a URL. For each part: a buffer and its size in characters fills the
// buffer (FALSE with 122 and the needed size when it is short); a null pointer
// with a non-zero length points into `url`; a zero length skips the part. When
// the extra part is not asked for, the query stays in the path. FALSE with
// 12006 for a URL that is not http:// or https://, 12005 when it cannot be split.
BOOL InternetCrackUrlW(const WCHAR* url, DWORD length, DWORD flags, URL_COMPONENTSW* parts);

// Opens and sends a GET for an http(s) URL; the request handle it returns is
// read like one from HttpSendRequest (an error status still gives a handle).
HINTERNET InternetOpenUrlW(HINTERNET session, const WCHAR* url, const WCHAR* headers, DWORD headers_length,
                           DWORD flags, DWORD_PTR context);

// The host may be a name, an IPv4 address or an IPv6 address with or without
// brackets. Port 0 means 80, or 443 for a request opened with INTERNET_FLAG_SECURE.
HINTERNET InternetConnectW(HINTERNET session, const WCHAR* server, INTERNET_PORT port, const WCHAR* user,
                           const WCHAR* password, DWORD service, DWORD flags, DWORD_PTR context);

// Verb null means GET; version null means HTTP/1.1, "HTTP/1.0" sends a 1.0 request.
// The accept types end with a null entry; null or empty sends no Accept header.
HINTERNET HttpOpenRequestW(HINTERNET connect, const WCHAR* verb, const WCHAR* object, const WCHAR* version,
                           const WCHAR* referrer, const WCHAR** accept_types, DWORD flags, DWORD_PTR context);

// Header lines separated by CR LF; length (DWORD)-1 means up to the terminator.
// REPLACE (with or without ADD) replaces a header of that name without case
// (an empty value removes it), else ADD appends; ADD_IF_NEW fails with 12155
// when the name is there. Empty lines are ignored.
BOOL HttpAddRequestHeadersW(HINTERNET request, const WCHAR* headers, DWORD length, DWORD modifiers);
BOOL HttpAddRequestHeadersA(HINTERNET request, const char* headers, DWORD length, DWORD modifiers);

// Sends the request with its body and waits for the reply's status and headers.
// The headers given here are added to the request first.
BOOL HttpSendRequestW(HINTERNET request, const WCHAR* headers, DWORD headers_length, const void* optional,
                      DWORD optional_length);
BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headers_length, const void* optional,
                      DWORD optional_length);

// Reply information. The buffer size is in bytes; text is wide and
// terminated. With HTTP_QUERY_FLAG_NUMBER a DWORD is written. HTTP_QUERY_CUSTOM
// takes the header name in the buffer. The index (may be null) picks among
// repeated headers and is advanced. FALSE with 12150 when the header is
// missing, 122 with the needed size when the buffer is short, 12019 before a send.
BOOL HttpQueryInfoW(HINTERNET request, DWORD info_level, void* buffer, DWORD* length, DWORD* index);

// Waits until part of the body has arrived; gives how many bytes can be read
// at once now (at most 8192), 0 at the end of the body.
BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* available, DWORD flags, DWORD_PTR context);
// Reads until the buffer is full or the body ends; 0 bytes read means the end.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD size, DWORD* read);

BOOL InternetCloseHandle(HINTERNET h);

namespace plat::net {

enum class RedirectPolicy {
  Default,     // as described above
  SameOrigin,  // only hops to the same scheme, host and port are followed
};
// Sets the policy of a request before it is sent, or of a session or
// connection for the requests opened on it afterwards.
[[nodiscard]] bool SetRedirectPolicy(HINTERNET h, RedirectPolicy policy);

// The URL the request's reply came from, after the redirects followed.
[[nodiscard]] std::optional<std::string> EffectiveUrl(HINTERNET request);

// Host path of the cookie store of the simulated user.
std::string CookieStorePath();

// The exact bytes each request put on the wire (headers and body, before TLS),
// one entry per request and per redirect hop. Off unless enabled, here or by
// PLV_NET_JOURNAL=1; the last 1000 entries are kept.
namespace journal {
struct Entry {
  std::string url;    // what was asked for this hop
  std::string bytes;  // what was sent: empty when the connection failed first
};
void Enable(bool on);
[[nodiscard]] bool Enabled();
[[nodiscard]] std::vector<Entry> Entries();
void Clear();
}  // namespace journal

}  // namespace plat::net
