// In-process HTTP and HTTPS test peers on loopback, for every test that talks
// to a server: the printer's embedded web service, the download server, and
// the base Server that the cloud and account services are built on.
//
// A Server listens on its own 127.0.0.x address and a port the system picks,
// records every request it gets (method, path, query, headers, body) and
// answers from per-route scripted replies: status, headers, body, delays, a
// stall that holds the connection until the peer stops, a dropped connection.
// HTTPS peers use certificates from a TestCa made at test time; TrustCa makes
// the simulated machine trust one, MapPort sends the program's port 80 or 443
// to a peer.
//
// The header maps of the recorded requests do not keep arrival order, and a
// GET's body is not read by the server: assert exact request bytes through
// the net layer's journal (plat::net::journal).
//
// Use (inside a test that has a plvtest::TempSysroot):
//   plvpeer::Server cloud({.address = "127.0.0.21", .ca = &ca});
//   cloud.On("GET", "/plv/v2/svclookup/service", plvpeer::Reply::Json(R"({"success": true})"));
//   cloud.Start();
//   ... cloud.Url("/plv/...") ... cloud.Requests()[0].Header("appId") ...
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plvpeer {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A certificate authority made at test time, with the server certificates it issues.
class TestCa {
 public:
  // Writes its files into `dir` (which must exist).
  explicit TestCa(std::string dir, std::string name = "Pellavo Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  enum class Flaw { None, Expired, WrongName };
  struct Leaf {
    std::string cert_path, key_path;
  };
  // A server certificate for an IPv4 address (subjectAltName IP:...).
  Leaf Issue(const std::string& ip, Flaw flaw = Flaw::None);
  // The CA certificate as a PEM file.
  const std::string& cert_path() const { return cert_path_; }

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string dir_, name_, cert_path_;
  int serial_ = 1;
};

struct Request {
  std::string method;
  std::string path;    // decoded, without the query
  std::string query;   // the raw text after "?", empty without one
  std::string target;  // the raw request target
  std::string version; // "HTTP/1.0" or "HTTP/1.1"
  Headers headers;     // names as sent; order not kept
  std::string body;
  std::string remote_addr;

  // The first header of that name without case, or empty.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct Reply {
  int status = 200;
  Headers headers;
  std::string content_type = "text/plain";
  std::string body;
  enum class Length {
    Fixed,    // Content-Length
    None,     // no length: the body ends when the connection closes
    Chunked,  // Transfer-Encoding: chunked
  } length = Length::Fixed;
  std::size_t chunk = 0;      // send the body in pieces of this size (0: at once)
  int chunk_delay_ms = 0;     // pause before each piece after the first
  int delay_ms = 0;           // pause before the reply
  bool stall = false;         // send nothing and hold the connection until the peer stops
  std::optional<std::size_t> stall_after;  // send the headers and this many body bytes, then hold
  std::optional<std::size_t> close_after;  // send the headers and this many body bytes, then drop

  static Reply Text(int status, std::string body, std::string type = "text/plain");
  static Reply Json(std::string body, int status = 200);
  static Reply Xml(std::string body, int status = 200);
  static Reply Redirect(int status, std::string location);
};

using Handler = std::function<Reply(const Request&)>;

class Server {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    const TestCa* ca = nullptr;  // HTTPS with a certificate from this CA when set
    TestCa::Flaw flaw = TestCa::Flaw::None;
  };
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds a free port and serves on a thread of its own; Stop (or the
  // destructor) releases stalled replies and joins it.
  void Start();
  void Stop();

  const std::string& address() const;
  int port() const;
  bool tls() const;
  // "http(s)://<address>:<port><path>".
  std::string Url(const std::string& path = "/") const;
  // "<address>:<port>", as machine.ini's port map writes a target.
  std::string HostPort() const;

  // Routes match the method and the decoded path exactly (the query is not
  // part of the match). Setting a route again replaces it. A sequence gives
  // its replies in turn and then repeats the last. Requests without a route
  // get 404 with a small HTML page.
  void On(const std::string& method, const std::string& path, Reply reply);
  void On(const std::string& method, const std::string& path, Handler handler);
  void OnSequence(const std::string& method, const std::string& path, std::vector<Reply> replies);

  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;
  // TLS handshakes that resumed an earlier session (0 for a plain server).
  std::size_t ResumedHandshakes() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The simulated machine trusts this CA in addition to the system's (machine.ini [net] ca_bundle).
void TrustCa(const TestCa& ca);
// Connections the program makes to `from` ("<host>:<port>", e.g. "127.0.0.5:80") reach the peer.
void MapPort(const std::string& from, const Server& to);

// "Basic" credentials: base64 of "user:password".
std::string BasicToken(const std::string& user, const std::string& password);
// How a request carried Basic credentials, and which.
struct Credentials {
  enum class Form { None, Header, Cookie } form = Form::None;
  std::string user_password;  // decoded "user:password"
};
Credentials CredentialsOf(const Request& request);

// The printer's embedded web service: the GV routes ("/jxp/...") or the EV
// routes ("/era/..."), on a plain server standing for port 80 and, with a CA,
// a secure one standing for port 443 serving the same routes. Basic
// credentials are accepted in both forms (Authorization header or the
// "Authentication" cookie); a route that requires them answers 401 without
// or with wrong ones. Set replaces a route's answer and keeps its check.
class PrinterPeer {
 public:
  enum class Kind { GV, EV };
  enum class Auth { None, IfGiven, Required };
  struct Options {
    std::string address = "127.0.0.5";
    Kind kind = Kind::GV;
    std::string user = "admin";
    std::string password = "secret";
    const TestCa* ca = nullptr;
  };
  explicit PrinterPeer(Options options);
  ~PrinterPeer();

  // Starts the servers and maps <address>:80 (and :443) to them.
  void Start();
  void Stop();
  Server& http() { return *http_; }
  Server* https() { return https_.get(); }
  void Set(const std::string& method, const std::string& path, Reply reply, Auth auth = Auth::Required);
  void Set(const std::string& method, const std::string& path, Handler handler, Auth auth = Auth::Required);

  // The sample data's printer at 127.0.0.<n> with its scripted answers, not
  // started; none for the sample printers without a web service. 10: GV, the
  // default login takes the settings page (202) and the enabling; 11: EV
  // with the cloud application, enabled; 12: EV without the application, which
  // an upload installs (enabled once started). The logins are "admin" and the
  // default passwords of Data\settings.ini.
  static std::unique_ptr<PrinterPeer> Sample(int n, const TestCa* ca = nullptr);

  static constexpr const char* kPlvJson = "/jxp/app/settings/network/plv/plv.json";
  static constexpr const char* kActivate = "/jxp/app/settings/network/plv/ActivatePLV.jsp";
  static constexpr const char* kApplications = "/era/applications";
  static constexpr const char* kApplication = "/era/applications/10000_55";

 private:
  Options options_;
  std::unique_ptr<Server> http_, https_;
};

// A download server: files with or without a length, in pieces, stalled, and 404 for the rest.
class DownloadPeer {
 public:
  explicit DownloadPeer(Server::Options options);
  void Start() { server_.Start(); }
  void Stop() { server_.Stop(); }
  Server& server() { return server_; }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  void AddFile(const std::string& path, std::string bytes, Reply::Length length = Reply::Length::Fixed,
               std::size_t chunk = 0, int chunk_delay_ms = 0);
  // Announces `bytes`' length, sends `before_stall` bytes of it and holds the connection.
  void AddStalled(const std::string& path, std::string bytes, std::size_t before_stall);

 private:
  Server server_;
};

// Test bytes: `size` bytes of a repeating, position-dependent pattern.
std::string PatternBytes(std::size_t size);

// Fails a test that hangs: ends the process with a message after `seconds`
// unless destroyed first.
class Reaper {
 public:
  explicit Reaper(int seconds, std::string what = "test");
  ~Reaper();
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plvpeer
