// The base test server over cpp-httplib: routes, scripted replies, the request record.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/peers/peers.h"

namespace plvpeer {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A single reply is a list of one handler. The counter next goes up with each matching request and
// may pass the end of the list; Dispatch limits it.
struct Route {
  std::vector<Handler> handlers;
  std::size_t next = 0;
};

}  // namespace

// A missing header and an empty one give the same result; HasHeader tells them apart.
std::string Request::Header(const std::string& name) const {
  std::string want = Lower(name);
  for (const auto& [n, v] : headers)
    if (Lower(n) == want) return v;
  return {};
}

bool Request::HasHeader(const std::string& name) const {
  std::string want = Lower(name);
  for (const auto& h : headers)
    if (Lower(h.first) == want) return true;
  return false;
}

Reply Reply::Text(int status, std::string body, std::string type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

Reply Reply::Json(std::string body, int status) { return Text(status, std::move(body), "application/json"); }
Reply Reply::Xml(std::string body, int status) { return Text(status, std::move(body), "text/xml"); }

Reply Reply::Redirect(int status, std::string location) {
  Reply r = Text(status, "", "text/html");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// The mutex m guards stopping, routes and requests, and cv announces a change of stopping. Pause
// takes m itself, so it must not be called with the lock held.
struct Server::Impl {
  Options options;
  std::unique_ptr<httplib::Server> srv;
  std::thread thread;
  int port = 0;
  bool started = false;
  mutable std::mutex m;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::vector<Request> requests;

  // Waits for `ms` (or for good with -1); false when the peer stops first.
  bool Pause(int ms) {
    std::unique_lock lock(m);
    if (ms < 0) {
      cv.wait(lock, [&] { return stopping; });
      return false;
    }
    // wait_for returns the final value of stopping, so the result is reversed: true means the full
    // time passed.
    return !cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
  }

  void Dispatch(const httplib::Request& in, httplib::Response& res, const std::string* body = nullptr) {
    Request rec;
    rec.method = in.method;
    rec.path = in.path;
    rec.target = in.target;
    // Taken from the raw target so that the query keeps its encoding, while the path is already
    // decoded.
    auto q = in.target.find('?');
    if (q != std::string::npos) rec.query = in.target.substr(q + 1);
    rec.version = in.version;
    for (const auto& h : in.headers) rec.headers.emplace_back(h.first, h.second);
    rec.body = body ? *body : in.body;
    rec.remote_addr = in.remote_addr;
    Handler handler;
    {
      std::lock_guard lock(m);
      // Recorded before the answer is made, so a test can see a request whose reply is delayed or
      // stalled.
      requests.push_back(rec);
      auto it = routes.find({in.method, in.path});
      if (it != routes.end() && !it->second.handlers.empty()) {
        Route& r = it->second;
        // With two replies, next runs 0, 1, 2, 3 and picks 0, 1, 1, 1. The check for an empty list
        // above keeps size() - 1 from wrapping around; an empty sequence ends in the 404.
        handler = r.handlers[std::min(r.next, r.handlers.size() - 1)];
        ++r.next;
      }
    }
    // The handler was copied and runs outside the lock, so it can take its time or call the
    // server's own methods without a deadlock.
    Reply reply = handler ? handler(rec)
                          : Reply::Text(404, "<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    Apply(reply, res);
  }

  void Apply(const Reply& reply, httplib::Response& res) {
    if (reply.delay_ms > 0 && !Pause(reply.delay_ms)) return;
    if (reply.stall) {
      // Returns only when Stop sets stopping; the 503 is for the connection released then.
      Pause(-1);
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [n, v] : reply.headers) res.set_header(n, v);
    // Anything but a plain body with a known length goes through a content provider, which httplib
    // calls for one piece after another.
    bool simple = reply.length == Reply::Length::Fixed && reply.chunk == 0 && !reply.stall_after && !reply.close_after;
    if (simple) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    // The providers run after Apply has returned and the reply is gone, so they share ownership of
    // the body.
    auto body = std::make_shared<std::string>(reply.body);
    // Without a piece size the whole body is one piece; the minimum of 1 keeps the size from being
    // zero for an empty body.
    std::size_t piece = reply.chunk ? reply.chunk : std::max<std::size_t>(body->size(), 1);
    // When both limits are set, stall_after wins.
    auto cut = reply.stall_after ? reply.stall_after : reply.close_after;
    bool stall = reply.stall_after.has_value();
    int delay = reply.chunk_delay_ms;
    // Sends the piece at `offset`; false ends the connection.
    auto send = [this, body, piece, cut, stall, delay](std::size_t offset, httplib::DataSink& sink) {
      // With 10 bytes, pieces of 4 and a cut at 6, the calls send 4 bytes, then 2, and the third
      // arrives at offset 6 and holds or drops the connection.
      if (cut && offset >= *cut) {
        if (stall) Pause(-1);
        return false;
      }
      if (offset > 0 && delay > 0 && !Pause(delay)) return false;
      std::size_t n = std::min(piece, body->size() - offset);
      if (cut) n = std::min(n, *cut - offset);
      return sink.write(body->data() + offset, n);
    };
    switch (reply.length) {
      case Reply::Length::Fixed:
        // Announces the full size even when a cut ends the body early, so the client can tell that
        // bytes are missing.
        res.set_content_provider(body->size(), reply.content_type,
                                 [send](std::size_t offset, std::size_t, httplib::DataSink& sink) { return send(offset, sink); });
        break;
      case Reply::Length::None:
      case Reply::Length::Chunked: {
        auto provider = [send, body](std::size_t offset, httplib::DataSink& sink) {
          // Without a known length httplib keeps asking for more, so the end has to be signalled
          // by done().
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return send(offset, sink);
        };
        if (reply.length == Reply::Length::None)
          res.set_content_provider(reply.content_type, provider);
        else
          res.set_chunked_content_provider(reply.content_type, provider);
        break;
      }
    }
  }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // The certificate is issued for the listening address, with the flaw the options ask for, and
  // its files are ready before the TLS server loads them.
  if (impl_->options.ca) {
    // The CA is const for callers; issuing a leaf only adds files.
    auto leaf = const_cast<TestCa*>(impl_->options.ca)->Issue(impl_->options.address, impl_->options.flaw);
    impl_->srv = std::make_unique<httplib::SSLServer>(leaf.cert_path.c_str(), leaf.key_path.c_str());
  } else {
    impl_->srv = std::make_unique<httplib::Server>();
  }
  if (!impl_->srv->is_valid()) throw std::runtime_error("test server could not be set up");
  // As a real server does: a reply written as headers then body must not wait
  // for the client's delayed acknowledgement of the first segment.
  impl_->srv->set_tcp_nodelay(true);
  // An idle kept-alive connection is given up after one second, and a read that brings no data
  // after five.
  impl_->srv->set_keep_alive_timeout(1);
  impl_->srv->set_read_timeout(5);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->Dispatch(req, res); };
  // Bodies are read raw: cpp-httplib would parse a multipart body into parts
  // (and cannot parse every layout), so its type is hidden while it is read.
  auto with_body = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    auto& in = const_cast<httplib::Request&>(req);
    std::string type = in.get_header_value("Content-Type");
    bool multipart = type.rfind("multipart/form-data", 0) == 0;
    // The old entries are erased first because set_header adds to a multimap and would leave both
    // types in place.
    auto retype = [&in](const std::string& value) {
      auto range = in.headers.equal_range("Content-Type");
      in.headers.erase(range.first, range.second);
      in.set_header("Content-Type", value);
    };
    if (multipart) retype("application/octet-stream");
    std::string body;
    reader([&body](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    // Restored before Dispatch copies the headers, so the record shows the type the client sent.
    if (multipart) retype(type);
    impl_->Dispatch(req, res, &body);
  };
  // The patterns match every path, so Dispatch does the routing and also records requests that end
  // in a 404.
  impl_->srv->Get(".*", h);
  impl_->srv->Post(".*", with_body);
  impl_->srv->Put(".*", with_body);
  impl_->srv->Delete(".*", with_body);
  impl_->srv->Patch(".*", with_body);
  impl_->srv->Options(".*", h);
}

Server::~Server() { Stop(); }

void Server::Start() {
  if (impl_->started) return;
  // Binding happens on the caller's thread, so port() and Url() are valid as soon as Start
  // returns.
  impl_->port = impl_->srv->bind_to_any_port(impl_->options.address);
  if (impl_->port <= 0) throw std::runtime_error("test server could not bind " + impl_->options.address);
  {
    std::lock_guard lock(impl_->m);
    // Still set after an earlier Stop; left so, it would end every Pause at once.
    impl_->stopping = false;
  }
  impl_->thread = std::thread([this] { impl_->srv->listen_after_bind(); });
  // Set before the wait below, so that if it fails, Stop still joins the thread; destroying a
  // joinable thread would end the process.
  impl_->started = true;
  // A stop before the loop runs would be lost and the join would hang: wait for the loop.
  for (int i = 0; i < 10000 && !impl_->srv->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!impl_->srv->is_running()) throw std::runtime_error("test server did not start on " + impl_->options.address);
}

// The order matters: stalled and delayed replies are woken first, because the join waits for the
// loop and its handlers to finish.
void Server::Stop() {
  if (!impl_->started) return;
  {
    std::lock_guard lock(impl_->m);
    // Changed under the lock so that a Pause between its check and its sleep cannot miss the
    // notification.
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->srv->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->started = false;
}

const std::string& Server::address() const { return impl_->options.address; }
int Server::port() const { return impl_->port; }
bool Server::tls() const { return impl_->options.ca != nullptr; }

// The port is 0 until Start has bound one, so URLs are to be built after it. The path needs its
// leading slash.
std::string Server::Url(const std::string& path) const {
  return std::string(tls() ? "https://" : "http://") + HostPort() + path;
}

std::string Server::HostPort() const { return impl_->options.address + ":" + std::to_string(impl_->port); }

void Server::On(const std::string& method, const std::string& path, Reply reply) {
  On(method, path, [reply](const Request&) { return reply; });
}

void Server::On(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->m);
  // The counter starts again at 0, so setting a route in the middle of a sequence leaves nothing
  // of the old one.
  impl_->routes[{method, path}] = Route{{std::move(handler)}, 0};
}

void Server::OnSequence(const std::string& method, const std::string& path, std::vector<Reply> replies) {
  Route route;
  for (auto& r : replies) route.handlers.push_back([r](const Request&) { return r; });
  std::lock_guard lock(impl_->m);
  impl_->routes[{method, path}] = std::move(route);
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<Request> Server::Requests() const {
  std::lock_guard lock(impl_->m);
  return impl_->requests;
}

std::size_t Server::RequestCount() const {
  std::lock_guard lock(impl_->m);
  return impl_->requests.size();
}

std::size_t Server::ResumedHandshakes() const {
  // The cast gives null for a plain server, which has no TLS context to ask.
  auto* tls = dynamic_cast<httplib::SSLServer*>(impl_->srv.get());
  return tls ? static_cast<std::size_t>(SSL_CTX_sess_hits(tls->ssl_context())) : 0;
}

void Server::ClearRequests() {
  std::lock_guard lock(impl_->m);
  impl_->requests.clear();
}

void TrustCa(const TestCa& ca) { plat::sys::SetMachine("net", "ca_bundle", ca.cert_path()); }

// Reads the port now, so the peer must already be started.
void MapPort(const std::string& from, const Server& to) { plat::sys::SetMachine("ports", from, to.HostPort()); }

std::string BasicToken(const std::string& user, const std::string& password) {
  return plat::Base64Encode(user + ":" + password);
}

// The header is tried first. The cookie counts when the header is missing, has another scheme or
// does not decode. If neither decodes, form stays None, which PrinterPeer treats as no credentials
// given.
Credentials CredentialsOf(const Request& request) {
  Credentials c;
  std::string auth = request.Header("Authorization");
  if (auth.rfind("Basic ", 0) == 0 && plat::Base64Decode(auth.substr(6), c.user_password)) {
    c.form = Credentials::Form::Header;
    return c;
  }
  std::string cookie = request.Header("Cookie");
  const std::string key = "Authentication=Basic ";
  auto at = cookie.find(key);
  if (at != std::string::npos) {
    std::string token = cookie.substr(at + key.size());
    // Cuts off the cookies that follow; without a semicolon, find gives npos and the whole rest is
    // the token.
    token = token.substr(0, token.find(';'));
    if (plat::Base64Decode(token, c.user_password)) c.form = Credentials::Form::Cookie;
  }
  return c;
}

std::string PatternBytes(std::size_t size) {
  std::string out(size, '\0');
  // i * 7 alone repeats every 256 bytes. Adding i / 251 shifts later blocks: byte 0 is 0, but byte
  // 256 is (1792 + 1) & 0xFF = 1, so a block written at the wrong offset shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

struct Reaper::Impl {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
};

Reaper::Reaper(int seconds, std::string what) : impl_(std::make_unique<Impl>()) {
  // The thread uses the Impl through a plain pointer, which stays valid because the destructor
  // joins before impl_ is freed.
  impl_->thread = std::thread([impl = impl_.get(), seconds, what] {
    std::unique_lock lock(impl->m);
    // False only when the time ran out with done still unset; a spurious wake-up goes on waiting.
    if (!impl->cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return impl->done; })) {
      std::fprintf(stderr, "Reaper: %s did not finish within %d s\n", what.c_str(), seconds);
      std::fflush(stderr);
      // Ends the process without running destructors or exit handlers, which could block on
      // whatever hangs. The message is flushed before it for that reason.
      std::_Exit(3);
    }
  });
}

// Wakes the thread at once instead of waiting out the time. A Reaper declared first in a test is
// destroyed last, so it also covers the destructors of the objects after it.
Reaper::~Reaper() {
  {
    std::lock_guard lock(impl_->m);
    impl_->done = true;
  }
  impl_->cv.notify_all();
  impl_->thread.join();
}

}  // namespace plvpeer
