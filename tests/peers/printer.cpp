// The printer's embedded web service and the download server.
#include "tests/peers/peers.h"

#include <atomic>

namespace plvpeer {
namespace {

// The id matches the last part of kApplication, the path that serves the single application.
constexpr const char* kApplicationsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><applications><application id=\"10000_55\"/></applications>";
constexpr const char* kApplicationXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><application><applicationInfo><status>ENABLED</status>"
    "</applicationInfo></application>";

}  // namespace

// The servers are made before the routes because Set registers each route on the servers that
// exist at that moment.
PrinterPeer::PrinterPeer(Options options) : options_(std::move(options)) {
  http_ = std::make_unique<Server>(Server::Options{options_.address, nullptr});
  if (options_.ca) https_ = std::make_unique<Server>(Server::Options{options_.address, options_.ca});
  if (options_.kind == Kind::GV) {
    // Readable without a login, but wrong credentials still get 401. The other default routes use
    // Set's default and require a login.
    Set("GET", kPlvJson, Reply::Json(R"({"authRequired": "FALSE"})"), Auth::IfGiven);
    Set("POST", kActivate, Reply::Json(R"({"success": "TRUE"})"));
  } else {
    Set("GET", kApplications, Reply::Xml(kApplicationsXml));
    Set("GET", kApplication, Reply::Xml(kApplicationXml));
    Set("PUT", kApplication, Reply::Text(200, ""));
    Set("POST", kApplications, Reply::Text(200, ""));
  }
}

PrinterPeer::~PrinterPeer() { Stop(); }

// Each port is mapped after its server has started, because the system picks the port while
// binding and MapPort reads it.
void PrinterPeer::Start() {
  http_->Start();
  MapPort(options_.address + ":80", *http_);
  if (https_) {
    https_->Start();
    MapPort(options_.address + ":443", *https_);
  }
}

void PrinterPeer::Stop() {
  http_->Stop();
  if (https_) https_->Stop();
}

void PrinterPeer::Set(const std::string& method, const std::string& path, Reply reply, Auth auth) {
  Set(method, path, [reply](const Request&) { return reply; }, auth);
}

// Wraps the handler in the credential check. The expected login is fixed when the route is set.
void PrinterPeer::Set(const std::string& method, const std::string& path, Handler handler, Auth auth) {
  std::string expected = options_.user + ":" + options_.password;
  auto checked = [handler, auth, expected](const Request& req) {
    Credentials c = CredentialsOf(req);
    bool given = c.form != Credentials::Form::None;
    // With IfGiven, a request without credentials passes and one with a wrong password is denied;
    // with Required, both are denied. None skips the result altogether.
    bool denied = (given && c.user_password != expected) || (!given && auth == Auth::Required);
    if (auth != Auth::None && denied) return Reply::Text(401, "<html><body>401 Unauthorized</body></html>", "text/html");
    return handler(req);
  };
  // Both servers get copies of the same wrapper, so state that a handler holds through a shared
  // pointer is common to HTTP and HTTPS.
  http_->On(method, path, checked);
  if (https_) https_->On(method, path, checked);
}

std::unique_ptr<PrinterPeer> PrinterPeer::Sample(int n, const TestCa* ca) {
  const std::string address = "127.0.0." + std::to_string(n);
  if (n == 10) {
    auto p = std::make_unique<PrinterPeer>(Options{address, Kind::GV, "admin", "Gv3m9Rtz", ca});
    // Replaces the settings answer that the constructor installed; the activation route keeps its
    // default.
    p->Set("GET", kPlvJson, Reply::Json(R"({"model": "PX-510", "plvVersion": "2.0"})"), Auth::IfGiven);
    return p;
  }
  if (n == 11) return std::make_unique<PrinterPeer>(Options{address, Kind::EV, "admin", "Ev7k2Qpx", ca});
  if (n == 12) {
    auto p = std::make_unique<PrinterPeer>(Options{address, Kind::EV, "admin", "Ev7k2Qpx", ca});
    // Shared by the two handlers below, which outlive this function and may run on different
    // server threads; hence the shared pointer and the atomic.
    auto installed = std::make_shared<std::atomic<bool>>(false);
    p->Set("GET", kApplications, [installed](const Request&) {
      return Reply::Xml(*installed ? kApplicationsXml : "<?xml version=\"1.0\"?><applications/>");
    });
    p->Set("POST", kApplications, [installed](const Request& r) {
      // Searches the multipart text itself, which works because Server hands over the body
      // unparsed. A post without this part gets 400 and leaves the list empty.
      const bool package = r.body.find("name=\"package.par\"") != std::string::npos;
      if (package) *installed = true;
      return Reply::Text(package ? 200 : 400, "");
    });
    return p;
  }
  // A null result tells the caller that this printer has no web service to start.
  return nullptr;
}

DownloadPeer::DownloadPeer(Server::Options options) : server_(std::move(options)) {}

// The pause applies between pieces, so chunk_delay_ms has no effect while chunk is 0.
void DownloadPeer::AddFile(const std::string& path, std::string bytes, Reply::Length length, std::size_t chunk,
                           int chunk_delay_ms) {
  Reply r = Reply::Text(200, std::move(bytes), "application/octet-stream");
  r.length = length;
  r.chunk = chunk;
  r.chunk_delay_ms = chunk_delay_ms;
  server_.On("GET", path, r);
}

void DownloadPeer::AddStalled(const std::string& path, std::string bytes, std::size_t before_stall) {
  Reply r = Reply::Text(200, std::move(bytes), "application/octet-stream");
  // The length stays Fixed, so Content-Length names the full size although fewer bytes follow.
  r.stall_after = before_stall;
  server_.On("GET", path, r);
}

}  // namespace plvpeer
