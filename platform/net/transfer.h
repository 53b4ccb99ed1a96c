// One request's exchange over libcurl: its redirect hops, the reply's status
// and headers, and the body read in blocks as the caller asks for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/internal.h"

namespace plat::net {

class Share;

class Transfer {
 public:
  explicit Transfer(Request& request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request with `body` and follows redirects as the request's
  // flags and policy allow. 0 once a reply's headers are in, else the error.
  DWORD Send(std::string body, bool has_body);
  // Bytes readable at once (up to `cap`), 0 at the end of the body.
  DWORD Available(DWORD cap, DWORD* available);
  DWORD Read(void* buffer, DWORD size, DWORD* read);
  // Ends a blocked call from another thread; nothing to do while none waits.
  void Wake();

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& raw_headers() const { return raw_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  const std::string& url() const { return url_; }

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* self);
  static int OnConnected(void* self, char*, char*, int, int);
  static int OnDebug(void* easy, int type, char* data, std::size_t size, void* self);
  static int OnSslContext(void* easy, void* ssl_ctx, void* self);

  // A hop: one request on its own easy handle, in these steps.
  DWORD StartHop();
  void ResetHop();
  void SetTransport();
  void SetVerbAndBody();
  void SetHeaders();
  void SetRoute();
  void SetShare();
  void SetCallbacks();
  void StopHop();
  DWORD Pump(const std::function<bool()>& enough);
  std::size_t Buffered() const { return buffer_.size() - pos_; }

  Request& r_;
  void* multi_ = nullptr;
  std::atomic<bool> waiting_{false};  // a call waits in curl_multi_poll
  void* easy_ = nullptr;
  void* header_list_ = nullptr;
  void* connect_to_ = nullptr;
  std::shared_ptr<const Trust> trust_;  // the CA store of the current hop
  std::shared_ptr<Share> share_;        // its cookies and TLS sessions
  std::string url_, verb_, body_;
  bool has_body_ = false;
  bool drop_credentials_ = false;
  std::string cookie_path_;
  std::size_t journal_id_ = 0;
  // State of the current hop.
  bool connected_ = false;
  bool headers_done_ = false;
  bool hop_done_ = false;
  bool saw_cookie_ = false;
  DWORD hop_error_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t last_signature_ = ~0ull;
  std::uint64_t last_activity_ms_ = 0;
  DWORD receive_cap_ms_ = 0;  // the simulated machine's cap, 0 for none
  int status_ = 0;
  std::string reason_, raw_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

}  // namespace plat::net
