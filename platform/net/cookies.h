// Cookies handed to the shared store from outside the HTTP layer: the
// embedded browser gives the cookies of each page it commits, so the HTTP
// layer's next request to that site carries the same session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::net {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;      // the host, or the domain a Domain attribute named
  bool host_only = true;   // sent to `domain` alone, not to its sub-domains
  std::string path = "/";
  bool secure = false;     // HTTPS only
  bool http_only = false;
  std::int64_t expires = 0;  // seconds since 1970; 0 for a session cookie
};

// Adds the cookies to the store of the simulated user (CookieStorePath),
// replacing those of the same name, domain and path; session cookies are
// kept as well. False when the store cannot be written or a cookie has no
// name or domain, or carries a tab or line break (then nothing is added).
[[nodiscard]] bool AddCookies(const std::vector<Cookie>& cookies);

}  // namespace plat::net
