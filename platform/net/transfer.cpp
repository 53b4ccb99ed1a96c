/*
 * Runs one HTTP request over libcurl on the calling thread, as a chain of hops that each use a
 * fresh easy handle on one pooled multi handle. Send() starts a hop, pumps it until the reply's
 * headers are in, and either stops there or follows a redirect with a new hop. Available() and
 * Read() then pump the same hop further, and the callbacks fill the buffer they drain. StopHop()
 * must end a hop before the next one starts and before the multi handle goes back to the pool.
 * Cookies and TLS sessions are shared between transfers through process-wide shares.
 */
#include "platform/net/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::net {

// One libcurl share per cookie file and CA store generation: every thread of
// the process sees the same cookies (the file itself carries them across
// processes) and resumes the TLS sessions that store verified.
class Share {
 public:
  // A failed curl_share_init leaves sh_ null; SetShare() then runs the hop without shared cookies
  // or TLS sessions.
  explicit Share(bool cookies) : sh_(curl_share_init()) {
    if (!sh_) return;
    if (cookies) curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
  }
  // The transfers holding the share have detached their handles by now.
  ~Share() {
    if (sh_) curl_share_cleanup(sh_);
  }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  CURLSH* get() const { return sh_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // Each kind of shared data maps to its own slot, so a thread using cookies does not hold up
    // one using TLS sessions. Unlock must compute the same slot.
    static_cast<Share*>(self)->locks_[data % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<Share*>(self)->locks_[data % kLocks].unlock(); }
  static constexpr int kLocks = 16;
  CURLSH* sh_;
  std::mutex locks_[kLocks];
};

namespace {

constexpr int kMaxRedirects = 5;

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  // A steady clock keeps idle times right when the wall clock is set.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class Shares {
 public:
  // `cookie_path` empty: a share of TLS sessions only.
  // A plain hop gives no generation: it takes the current one's share.
  std::shared_ptr<Share> For(const std::string& cookie_path, std::optional<std::uint64_t> generation) {
    std::lock_guard lock(m_);
    // A transfer that took the store before it was reloaded shares nothing.
    if (generation && *generation < generation_) return std::make_shared<Share>(!cookie_path.empty());
    // A newer CA store empties the map, so TLS sessions verified by the old store are not resumed
    // under the new one. Transfers still running keep their old share alive through their
    // shared_ptr.
    if (generation && *generation > generation_) {
      shares_.clear();
      generation_ = *generation;
    }
    auto& slot = shares_[cookie_path];
    if (!slot) slot = std::make_shared<Share>(!cookie_path.empty());
    return slot;
  }

 private:
  std::mutex m_;
  std::uint64_t generation_ = 0;
  std::map<std::string, std::shared_ptr<Share>> shares_;
};

// Layer-global state is never destroyed: threads may still run at exit.
Shares& TheShares() {
  static auto* s = new Shares();
  return *s;
}

// Multi handles of finished requests, kept for the next ones: making one
// costs more than a plain request's whole exchange. No connection outlives
// its hop (CURLOPT_FORBID_REUSE), so a kept handle holds none to hand on.
class MultiPool {
 public:
  CURLM* Take() {
    {
      std::lock_guard lock(m_);
      if (!free_.empty()) {
        CURLM* h = free_.back();
        free_.pop_back();
        return h;
      }
    }
    // This can give null when libcurl is out of memory; StartHop() checks for it before using the
    // handle.
    return curl_multi_init();
  }
  void Give(CURLM* h) {
    {
      // The handle must have no easy handle attached by now, since the next Take() may give it to
      // another thread. Cleanup of a fifth idle handle runs outside the lock.
      std::lock_guard lock(m_);
      if (free_.size() < kKept) {
        free_.push_back(h);
        return;
      }
    }
    curl_multi_cleanup(h);
  }

 private:
  static constexpr std::size_t kKept = 4;
  std::mutex m_;
  std::vector<CURLM*> free_;
};

MultiPool& TheMultis() {
  static auto* p = new MultiPool();
  return *p;
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      out = Origin{ToLowerAscii(scheme), ToLowerAscii(host), port};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// The absolute URL a Location names, relative to `base`.
std::optional<std::string> Resolve(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) out = full;
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// libcurl sends "Name:" as "remove this header"; "Name;" sends it empty.
std::string CurlHeaderLine(const std::string& line) {
  auto colon = line.find(':');
  if (colon == std::string::npos) return line;
  // "X-A: " becomes "X-A;", while "X-A: 1" passes unchanged.
  if (line.find_first_not_of(" \t", colon + 1) == std::string::npos) return line.substr(0, colon) + ";";
  return line;
}

}  // namespace

Transfer::Transfer(Request& request) : r_(request) {
  GlobalInit();
  multi_ = TheMultis().Take();
}

Transfer::~Transfer() {
  // The easy handle has to leave the multi handle before the pool can hand that to another
  // request.
  StopHop();
  if (multi_) TheMultis().Give(static_cast<CURLM*>(multi_));
}

void Transfer::Wake() {
  // The closer sets the request's flag first: a call about to wait sees it.
  if (multi_ && waiting_.load()) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// libcurl calls this once per header line. A return value other than the given length would make
// it abort the transfer.
std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t len = size * n;
  std::string line(data, len);
  t->received_ += len;
  if (line.rfind("HTTP/", 0) == 0) {
    // Each status line starts the reply over, so nothing of an interim 1xx reply stays in the
    // result. "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found".
    t->raw_ = line;
    t->headers_.clear();
    t->status_ = 0;
    t->reason_.clear();
    auto sp = line.find(' ');
    if (sp != std::string::npos) {
      t->status_ = std::atoi(line.c_str() + sp + 1);
      auto sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string::npos) {
        t->reason_ = line.substr(sp2 + 1);
        while (!t->reason_.empty() && (t->reason_.back() == '\r' || t->reason_.back() == '\n')) t->reason_.pop_back();
      }
    }
    return len;
  }
  // The raw text keeps its line ends; only the copy parsed below is trimmed.
  t->raw_ += line;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) {
    // 1xx replies are followed by the real one.
    if (t->status_ >= 200) t->headers_done_ = true;
    return len;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    auto v = line.find_first_not_of(" \t", colon + 1);
    std::string value = v == std::string::npos ? std::string() : line.substr(v);
    // StopHop() writes the cookie file only when this is set.
    if (ToLowerAscii(name) == "set-cookie") t->saw_cookie_ = true;
    t->headers_.emplace_back(std::move(name), std::move(value));
  }
  return len;
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t len = size * n;
  t->received_ += len;
  if (t->pos_ > 0 && t->pos_ == t->buffer_.size()) {
    t->buffer_.clear();
    t->pos_ = 0;
  } else if (t->pos_ > (1u << 20)) {
    // The part already read is cut off only once it exceeds 1 MiB, so a slow reader does not cause
    // a memory move on every chunk.
    t->buffer_.erase(0, t->pos_);
    t->pos_ = 0;
  }
  t->buffer_.append(data, len);
  return len;
}

int Transfer::OnConnected(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  // libcurl calls this when the connection is up, just before the request goes out. Until then
  // Pump() applies no silence limit, because the connect time-out covers that phase, and
  // restarting the clock here keeps connect time out of the first idle period.
  t->connected_ = true;
  t->last_activity_ms_ = SteadyMs();
  return CURL_PREREQFUNC_OK;
}

int Transfer::OnDebug(void*, int type, char* data, std::size_t size, void* self) {
  auto* t = static_cast<Transfer*>(self);
  // These two types carry the request as plain text; the encrypted TLS records come under other
  // types and are left out.
  if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) JournalAppend(t->journal_id_, data, size);
  return 0;
}

int Transfer::OnSslContext(void*, void* ssl_ctx, void* self) {
  auto* t = static_cast<Transfer*>(self);
  // Without a store the handshake is refused here, before any part of the request is sent.
  if (!t->trust_) return CURLE_SSL_CACERT_BADFILE;
  UseTrust(ssl_ctx, *t->trust_);
  return CURLE_OK;
}

DWORD Transfer::StartHop() {
  CURL* e = curl_easy_init();
  if (!e || !multi_) {
    if (e) curl_easy_cleanup(e);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  easy_ = e;
  ResetHop();
  // SetTransport() must come before SetShare(), which picks the share by the generation of the
  // trust_ taken there. Nothing is sent until Pump() drives the multi handle.
  SetTransport();
  SetVerbAndBody();
  SetHeaders();
  SetRoute();
  SetShare();
  SetCallbacks();
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    StopHop();
    return ERROR_INTERNET_INTERNAL_ERROR;
  }
  return 0;
}

// A new hop starts with nothing received.
void Transfer::ResetHop() {
  connected_ = headers_done_ = hop_done_ = saw_cookie_ = false;
  hop_error_ = 0;
  received_ = 0;
  // This differs from the signature of zero bytes in both directions, so the first pass of Pump()
  // counts as activity.
  last_signature_ = ~0ull;
  last_activity_ms_ = SteadyMs();
  status_ = 0;
  reason_.clear();
  raw_.clear();
  headers_.clear();
  buffer_.clear();
  pos_ = 0;
}

// The URL, the protocols and the TLS checks.
void Transfer::SetTransport() {
  CURL* e = static_cast<CURL*>(easy_);
  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for time-outs, which does not work in a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Each hop has a connection of its own, closed when the hop is done, and
  // resolves its host afresh: nothing passes to a later request.
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  // Send() follows redirects itself, since it applies the redirect policy, the hop limit and the
  // dropping of credentials between hops.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, r_.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl loads no CA file of its own: the context callback puts the
  // process's store in, so the system bundle is not parsed per connection.
  // A plain hop needs no store (a redirect to https is a hop of its own).
  if (url_.rfind("https://", 0) == 0) trust_ = CurrentTrust();
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
#if LIBCURL_VERSION_NUM >= 0x075700
  // libcurl would keep a verifying store in the multi handle, which outlives
  // this request in the pool: the process's own store is the only cache.
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
}

// The verb, and the body on any verb that carries one.
void Transfer::SetVerbAndBody() {
  CURL* e = static_cast<CURL*>(easy_);
  if (verb_ == "HEAD") {
    // With only the verb changed, libcurl would wait for the body that a HEAD reply announces but
    // does not carry.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (has_body_ || verb_ == "POST" || verb_ == "PUT") {
    // The explicit size lets the body hold null bytes, and size 0 sends "Content-Length: 0".
    // libcurl reads the bytes in place, so body_ must not change while the hop is sending.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
    // The post options alone would send POST; this puts the real verb on the request line, so a
    // GET can carry a body.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb_.c_str());
  } else if (verb_ == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb_.c_str());
  }
}

// Exactly the headers asked for, and the agent.
void Transfer::SetHeaders() {
  CURL* e = static_cast<CURL*>(easy_);
  std::optional<std::string> agent;
  {
    std::lock_guard lock(r_.session->m);
    agent = r_.session->agent;
  }
  // libcurl has no agent of its own, so without this option no User-Agent is sent.
  if (agent) curl_easy_setopt(e, CURLOPT_USERAGENT, agent->c_str());

  curl_slist* list = nullptr;
  bool caller_type = false;
  list = curl_slist_append(list, r_.accept.empty() ? "Accept:" : ("Accept: " + r_.accept).c_str());
  if (r_.flags & (INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_RELOAD)) list = curl_slist_append(list, "Pragma: no-cache");
  if (r_.http10 && (r_.flags & INTERNET_FLAG_KEEP_CONNECTION)) list = curl_slist_append(list, "Connection: Keep-Alive");
  for (const auto& h : r_.headers) {
    std::string lower = ToLowerAscii(h.name);
    if (drop_credentials_ && (lower == "authorization" || lower == "cookie")) continue;
    if (lower == "content-type") caller_type = true;
    list = curl_slist_append(list, CurlHeaderLine(h.line).c_str());
  }
  // Removes the "Expect: 100-continue" that libcurl may add for larger bodies.
  list = curl_slist_append(list, "Expect:");
  // Removes the form type that libcurl gives a posted body, unless the caller named a type.
  if (!caller_type) list = curl_slist_append(list, "Content-Type:");
  // libcurl does not copy the list, so it is kept until StopHop() has cleaned up the easy handle.
  header_list_ = list;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
}

// The connect time-out, the proxy and the machine's port map.
void Transfer::SetRoute() {
  CURL* e = static_cast<CURL*>(easy_);
  const bool secure = url_.rfind("https://", 0) == 0;
  Timeouts to;
  {
    std::lock_guard lock(r_.m);
    to = r_.timeouts;
  }
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(to.connect));
  long cap = plat::sys::MachineInt("net", "receive_timeout_max_ms", 0);
  // Zero or a negative setting means no cap.
  receive_cap_ms_ = cap > 0 ? static_cast<DWORD>(cap) : 0;

  ProxySettings proxy;
  {
    std::lock_guard lock(r_.session->m);
    proxy = r_.session->proxy;
  }
  // An empty string is set on purpose: it tells libcurl to use no proxy and to ignore the
  // environment. Leaving the option unset is what makes libcurl read http_proxy and https_proxy.
  if (!proxy.from_environment) curl_easy_setopt(e, CURLOPT_PROXY, ProxyFor(proxy, secure).c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.bypass.c_str());

  if (auto origin = OriginOf(url_)) {
    std::string host = origin->host;
    std::string key = host + ":" + origin->port;
    if (auto target = plat::sys::Machine("ports", key)) {
      connect_to_ = curl_slist_append(nullptr, (key + ":" + *target).c_str());
      curl_easy_setopt(e, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(connect_to_));
    }
  }
}

// The cookies of the user and the TLS sessions of the CA store.
void Transfer::SetShare() {
  CURL* e = static_cast<CURL*>(easy_);
  cookie_path_ = (r_.flags & INTERNET_FLAG_NO_COOKIES) ? std::string() : CookieStorePath();
  share_ = TheShares().For(cookie_path_, trust_ ? std::optional<std::uint64_t>(trust_->generation) : std::nullopt);
  if (share_->get()) {
    curl_easy_setopt(e, CURLOPT_SHARE, share_->get());
    // Naming the file also turns on libcurl's cookie handling, which is off by default.
    if (!cookie_path_.empty()) curl_easy_setopt(e, CURLOPT_COOKIEFILE, cookie_path_.c_str());
  }
}

// The reply's headers and body, the connect notice and the journal.
void Transfer::SetCallbacks() {
  CURL* e = static_cast<CURL*>(easy_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::OnConnected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  // This is checked per hop, so switching the journal on in the middle of a hop takes effect from
  // the next one.
  if (journal::Enabled()) {
    journal_id_ = JournalBegin(url_);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    // libcurl calls the debug function only in verbose mode.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  }
}

void Transfer::StopHop() {
  if (easy_) {
    CURL* e = static_cast<CURL*>(easy_);
    // The order matters: detach from the multi handle, clean up the easy handle, then free the
    // lists and release the share it was using. A second call finds everything null and does
    // nothing.
    if (multi_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), e);
    // The cookie file is written only when the reply set a cookie.
    if (saw_cookie_ && !cookie_path_.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(cookie_path_).parent_path(), ec);
      // libcurl writes the jar during curl_easy_cleanup, so setting it this late is enough.
      curl_easy_setopt(e, CURLOPT_COOKIEJAR, cookie_path_.c_str());
    }
    curl_easy_cleanup(e);
    easy_ = nullptr;
  }
  if (header_list_) curl_slist_free_all(static_cast<curl_slist*>(header_list_));
  if (connect_to_) curl_slist_free_all(static_cast<curl_slist*>(connect_to_));
  header_list_ = connect_to_ = nullptr;
  share_.reset();
  trust_.reset();
}

DWORD Transfer::Pump(const std::function<bool()>& enough) {
  CURLM* m = static_cast<CURLM*>(multi_);
  for (;;) {
    // Drives the hop until enough() holds, the hop ends or a limit runs out. It is asked before
    // the error is looked at, so data already buffered can still be handed out after a failure. A
    // return of 0 may also mean that the reply ended first, so callers check what they got.
    if (enough()) return 0;
    // The outcome of a finished hop is kept, so later calls return the same error.
    if (hop_done_ || !easy_) return hop_error_;
    if (r_.closed) {
      hop_done_ = true;
      hop_error_ = ERROR_INTERNET_OPERATION_CANCELLED;
      return hop_error_;
    }
    int running = 0;
    if (curl_multi_perform(m, &running) != CURLM_OK) {
      hop_done_ = true;
      hop_error_ = ERROR_INTERNET_INTERNAL_ERROR;
      return hop_error_;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      hop_done_ = true;
      CURLcode rc = msg->data.result;
      if (rc != CURLE_OK) {
        long verify = 0, os_errno = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_SSL_VERIFYRESULT, &verify);
        curl_easy_getinfo(msg->easy_handle, CURLINFO_OS_ERRNO, &os_errno);
        hop_error_ = MapCurlError(rc, verify, static_cast<int>(os_errno));
      }
    }
    if (enough()) return 0;
    if (hop_done_) return hop_error_;

    curl_off_t up = 0;
    curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_SIZE_UPLOAD_T, &up);
    std::uint64_t now = SteadyMs();
    // Folds both byte counts into one number, so progress in either direction restarts the idle
    // clock: 2 bytes received and 5 sent give 2000011.
    std::uint64_t signature = received_ * 1000003u + static_cast<std::uint64_t>(up);
    if (signature != last_signature_) {
      last_signature_ = signature;
      last_activity_ms_ = now;
    }
    int wait = 1000;
    if (connected_) {
      Timeouts to;
      {
        std::lock_guard lock(r_.m);
        to = r_.timeouts;
      }
      // Silence while the body goes out is the send limit, afterwards the receive limit.
      DWORD receive = receive_cap_ms_ && (to.receive == 0 || to.receive > receive_cap_ms_) ? receive_cap_ms_ : to.receive;
      // With 40 of 100 body bytes sent, the send limit applies; at 100 the receive limit takes
      // over. A limit of 0 means none, though a receive cap replaces it.
      DWORD limit = static_cast<std::uint64_t>(up) < body_.size() ? to.send : receive;
      if (limit) {
        std::uint64_t idle = now - last_activity_ms_;
        if (idle >= limit) {
          hop_done_ = true;
          hop_error_ = ERROR_INTERNET_TIMEOUT;
          return hop_error_;
        }
        // The poll must wake in time for the limit: with 30000 ms allowed and 29600 ms idle, it
        // waits 400 ms instead of 1000.
        wait = static_cast<int>(std::min<std::uint64_t>(wait, limit - idle));
      }
    }
    // The flag goes up before closed is tested, while the closer sets closed before Wake() tests
    // the flag. One side therefore sees the other, and a close cannot slip by unnoticed into a
    // full wait.
    waiting_.store(true);
    if (!r_.closed) curl_multi_poll(m, nullptr, 0, wait, nullptr);
    waiting_.store(false);
  }
}

DWORD Transfer::Send(std::string body, bool has_body) {
  // Sending again discards whatever is left of the previous reply.
  StopHop();
  url_ = RequestUrl(r_);
  verb_ = r_.verb;
  body_ = std::move(body);
  has_body_ = has_body;
  drop_credentials_ = false;
  bool follow = !(r_.flags & INTERNET_FLAG_NO_AUTO_REDIRECT);
  RedirectPolicy policy;
  {
    std::lock_guard lock(r_.m);
    policy = r_.policy;
  }
  for (int hops = 0;; ++hops) {
    if (DWORD e = StartHop()) return e;
    if (DWORD e = Pump([this] { return headers_done_; })) {
      StopHop();
      return e;
    }
    // The hop ended without an error, yet no final status and header block arrived.
    if (!headers_done_) {
      StopHop();
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    // Returning 0 with the hop still open leaves this reply, redirect or not, as the request's
    // own, with its body still to be read.
    if (!follow || !IsRedirect(status_)) return 0;
    std::string location;
    for (const auto& [name, value] : headers_)
      if (ToLowerAscii(name) == "location") location = value;
    if (location.empty()) return 0;
    auto next = Resolve(url_, location);
    if (!next) return 0;
    auto from = OriginOf(url_);
    auto to = OriginOf(*next);
    if (!from || !to || (to->scheme != "http" && to->scheme != "https")) return 0;
    if (from->scheme == "https" && to->scheme == "http") {
      StopHop();
      return ERROR_HTTP_REDIRECT_FAILED;
    }
    bool cross = !(*from == *to);
    if (cross && policy == RedirectPolicy::SameOrigin) return 0;
    // Five redirects are followed, at hops 0 to 4; a sixth arrives with hops at 5 and fails, as 5
    // + 1 > 5.
    if (hops + 1 > kMaxRedirects) {
      StopHop();
      return ERROR_HTTP_REDIRECT_FAILED;
    }
    // A 303 turns every verb but HEAD into GET, while 301 and 302 do so only for POST. With 307
    // and 308 the verb and body go out again unchanged.
    if ((status_ == 303 && verb_ != "HEAD") || ((status_ == 301 || status_ == 302) && verb_ == "POST")) {
      verb_ = "GET";
      body_.clear();
      has_body_ = false;
    }
    // This stays set for the rest of the chain, so a later hop back to the first origin goes
    // without the credentials too.
    if (cross) drop_credentials_ = true;
    StopHop();
    url_ = *next;
  }
}

DWORD Transfer::Available(DWORD cap, DWORD* available) {
  DWORD e = Pump([this] { return Buffered() > 0; });
  // Bytes that arrived before a failure are offered first, and the error follows once they are
  // used up. A cancelled request fails at once, whatever is buffered. No bytes and no error is the
  // end of the body.
  if ((Buffered() == 0 || e == ERROR_INTERNET_OPERATION_CANCELLED) && e) return e;
  *available = static_cast<DWORD>(std::min<std::size_t>(Buffered(), cap));
  return 0;
}

DWORD Transfer::Read(void* buffer, DWORD size, DWORD* read) {
  DWORD e = Pump([this, size] { return Buffered() >= size; });
  if ((Buffered() == 0 || e == ERROR_INTERNET_OPERATION_CANCELLED) && e) return e;
  // Less than the full size comes back only when the hop ended or failed. If 300 of 1000 bytes
  // came before a time-out, this call gives 300 and the next one the time-out.
  std::size_t n = std::min<std::size_t>(Buffered(), size);
  if (n) std::memcpy(buffer, buffer_.data() + pos_, n);
  pos_ += n;
  *read = static_cast<DWORD>(n);
  return 0;
}

}  // namespace plat::net
