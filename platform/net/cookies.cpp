/*
 * Merges cookies into the on-disk store by letting libcurl read and write the file. A batch is
 * checked as a whole first, so one bad cookie leaves the store as it was. A short-lived easy
 * handle then loads the existing file, takes each new cookie as one line of the file format and
 * writes the combined set back.
 */
#include "platform/net/cookies.h"

#include <curl/curl.h>

#include <filesystem>
#include <mutex>

#include "platform/net/net.h"

namespace plat::net {
namespace {

bool Clean(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

// A line of the Netscape cookie file format the store is kept in.
std::string Line(const Cookie& c) {
  // The second field must agree with the domain: a host-only "example.com" is written with FALSE,
  // a domain cookie as ".example.com" with TRUE.
  std::string domain = c.host_only ? c.domain : (c.domain.starts_with('.') ? c.domain : "." + c.domain);
  if (c.http_only) domain = "#HttpOnly_" + domain;
  return domain + "\t" + (c.host_only ? "FALSE" : "TRUE") + "\t" + (c.path.empty() ? "/" : c.path) + "\t" +
         (c.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(c.expires) + "\t" + c.name + "\t" + c.value;
}

}  // namespace

bool AddCookies(const std::vector<Cookie>& cookies) {
  for (const auto& c : cookies)
    if (c.name.empty() || c.domain.empty() || !Clean(c.name) || !Clean(c.value) || !Clean(c.domain) || !Clean(c.path))
      return false;
  if (cookies.empty()) return true;
  std::string path = CookieStorePath();
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);

  // One hand-over at a time within the process, so two cannot drop each other's cookies.
  static std::mutex m;
  std::lock_guard lock(m);
  CURL* e = curl_easy_init();
  if (!e) return false;
  bool ok = true;
  if (std::filesystem::exists(path, ec)) {
    ok = curl_easy_setopt(e, CURLOPT_COOKIEFILE, path.c_str()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_COOKIELIST, "RELOAD") == CURLE_OK;
  } else {
    ok = curl_easy_setopt(e, CURLOPT_COOKIEFILE, "") == CURLE_OK;
  }
  for (const auto& c : cookies)
    if (ok) ok = curl_easy_setopt(e, CURLOPT_COOKIELIST, Line(c).c_str()) == CURLE_OK;
  if (ok) ok = curl_easy_setopt(e, CURLOPT_COOKIEJAR, path.c_str()) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_COOKIELIST, "FLUSH") == CURLE_OK;
  // Cleanup writes the jar if one is named, so after a failure the name is cleared to keep a
  // partial set off the disk.
  if (!ok) curl_easy_setopt(e, CURLOPT_COOKIEJAR, nullptr);
  curl_easy_cleanup(e);
  return ok && std::filesystem::exists(path, ec);
}

}  // namespace plat::net
