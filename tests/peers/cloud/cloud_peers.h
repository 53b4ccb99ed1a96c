// The Pellavo cloud service and the Korvane account service's closing page,
// as in-process test peers on loopback built on plvpeer::Server.
//
// CloudPeer serves the service lookup and every identity and
// print-management route on one server. The lookup's default answer points
// the client at the same server under the service path ("/plv/"), so the
// service URL is ServiceUrl(). Every route starts with a success answer and
// can be scripted with the reply kinds of the client's tables: T ("success"
// true, with extra members), F ("success" false with an errorCode), M (no
// "success"), N (an HTML error page), a stall, a dropped connection.
// Requests are recorded in arrival order; RouteOf tells which route one was.
//
//   plvpeer::CloudPeer cloud({.address = "127.0.0.21", .ca = &ca});
//   cloud.Start();
//   cloud.Set(CloudPeer::Route::Verification, CloudPeer::F(64000));
//   ... Data.xml CLOUD_DATA/LOOKUP/SERVER url = cloud.LookupUrl() ...
//   EXPECT_EQ(cloud.Sequence(), (std::vector{Route::Lookup, Route::BlockList}));
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/peers.h"

namespace plvpeer {

class CloudPeer {
 public:
  enum class Route {
    Lookup,            // GET  /plv/v2/svclookup/service
    Verification,      // PUT  idmmgtsvc/user/verification
    VerificationPush,  // POST idmmgtsvc/user/verification/push
    AccountBind,       // PUT  idmmgtsvc/user/account/bind
    ClientInfo,        // POST idmmgtsvc/user/plvd2/clientInfo
    Setting,           // PUT  idmmgtsvc/user/plvd2/setting
    Eula,              // PUT  idmmgtsvc/user/plvd2/eula
    Uninstall,         // PUT  idmmgtsvc/user/plvd2/uninstall
    PushId,            // GET  idmmgtsvc/user/register/pushid
    Quantity,          // GET  idmmgtsvc/user/agent/quantity
    Bind,              // POST printmgtsvc/agent/bind
    Unbind,            // POST printmgtsvc/agent/unbind
    Register,          // POST printmgtsvc/agent/register
    Unregister,        // PUT  printmgtsvc/agent/unregister
    BlockList,         // GET  printmgtsvc/agent/blocklist
    Policy,            // GET  printmgtsvc/policy
  };
  static constexpr Route kAllRoutes[] = {
      Route::Lookup, Route::Verification, Route::VerificationPush, Route::AccountBind, Route::ClientInfo,
      Route::Setting, Route::Eula, Route::Uninstall, Route::PushId, Route::Quantity, Route::Bind,
      Route::Unbind, Route::Register, Route::Unregister, Route::BlockList, Route::Policy};

  struct Options {
    std::string address = "127.0.0.21";
    const TestCa* ca = nullptr;  // HTTPS when set, plain HTTP otherwise
    TestCa::Flaw flaw = TestCa::Flaw::None;
    std::string service_path = "/plv/";  // where the service lives on this server; starts and ends with "/"
  };

  // What the default answers hand out.
  static constexpr const char* kServiceToken = "svc-token-7Hq2Zp9Lw3Xc";
  static constexpr const char* kBoundToken = "bound-token-5Rt8Yx1Vb6";
  static constexpr const char* kAgentId = "agent-3F9A-0001";
  static constexpr int kPollingSeconds = 30;

  explicit CloudPeer(Options options);
  ~CloudPeer();
  CloudPeer(const CloudPeer&) = delete;
  CloudPeer& operator=(const CloudPeer&) = delete;

  // Binds a port and installs the default answers.
  void Start();
  void Stop();
  Server& server() { return server_; }

  // The lookup server as Data.xml names it ("https://<address>:<port>", no final "/").
  std::string LookupUrl() const;
  // The service URL the default lookup answer leads to (ends with "/").
  std::string ServiceUrl() const;

  static const char* MethodOf(Route route);
  // The path on this server.
  std::string PathOf(Route route) const;

  void Set(Route route, Reply reply);
  void Set(Route route, Handler handler);
  void SetSequence(Route route, std::vector<Reply> replies);
  // The lookup answer for a service entry of these members (port as given: a
  // number, a quoted string or empty for none).
  void SetLookupEntry(const std::string& protocol, const std::string& domain, const std::string& port,
                      const std::string& path);

  std::vector<Request> Requests() const { return server_.Requests(); }
  std::vector<Request> Requests(Route route) const;
  // The route of each recorded request, in arrival order (nothing for unknown paths).
  std::vector<Route> Sequence() const;
  std::optional<Route> RouteOf(const Request& request) const;
  void ClearRequests() { server_.ClearRequests(); }

  // Stops the server from a watcher thread once `count` requests have been
  // recorded (this releases stalled replies).
  void StopAfterRequests(std::size_t count);

  // Reply kinds.
  static Reply T(const std::string& members = "", int status = 200);
  static Reply F(int error_code, const std::string& reason = "refused", int status = 200);
  static Reply M(const std::string& body = R"({"result": "done"})", int status = 200);
  static Reply N(int status = 503);
  static Reply Stall();
  // The headers and part of the body, then the connection is dropped.
  static Reply Drop();

 private:
  void InstallDefaults();

  Options options_;
  Server server_;
  std::thread watcher_;
  std::atomic<bool> watching_{false};
};

const char* RouteName(CloudPeer::Route route);

// The Korvane account service: its sign-in pages and its closing page.
//
// GET "/account/check.do" (any query) serves the sign-in form: fields "id" and
// "password", a "staySignedIn" check box and the query's keys as hidden
// fields, posted to "/account/signIn.do". A post with the account's id and
// password sets the session cookie kSessionCookie (HttpOnly, Secure over
// HTTPS) and redirects with 302 to the closing page; wrong ones serve the form
// again with kWrongPasswordText. GET "/account/hybridCommonClosed.do" (any
// query) answers the scripted result as JSON; with `require_session` it
// answers kNoSessionError unless the request carries the cookie of a session
// signed in here. Until a result is scripted, a signed-in session's closing
// page answers SignInSuccess(kAccessToken, the id, kRefreshToken, the check
// box), and one without a session SignUpClosed().
class AccountPeer {
 public:
  struct Options {
    std::string address = "127.0.0.22";
    const TestCa* ca = nullptr;
    bool require_session = false;
  };
  static constexpr const char* kClosingPath = "/account/hybridCommonClosed.do";
  static constexpr const char* kSignInPath = "/account/check.do";
  static constexpr const char* kFormPostPath = "/account/signIn.do";
  static constexpr const char* kSessionCookie = "KASESSION";
  static constexpr const char* kUserId = "user@example.test";
  static constexpr const char* kPassword = "Pa55-word-Korvane";
  static constexpr const char* kAccessToken = "ka-access-9Vd2Qm7Lx";
  static constexpr const char* kRefreshToken = "ka-refresh-4Hs8Np3Kz";
  static constexpr const char* kWrongPasswordText = "The ID or password is not correct.";
  static constexpr const char* kNoSessionError = "invalid_session";

  explicit AccountPeer(Options options);
  void Start() { server_.Start(); }
  void Stop() { server_.Stop(); }
  Server& server() { return server_; }

  std::string ClosingUrl(const std::string& query = "") const;
  // The sign-in page with a query as the program's start address carries.
  std::string SignInUrl(const std::string& query = "serviceID=plv&actionID=StartAP&countryCode=US") const;
  void SetClosing(Reply reply);
  // The account the form accepts (default kUserId, kPassword).
  void SetAccount(const std::string& id, const std::string& password);
  // Session cookie values handed out so far, in order.
  std::vector<std::string> Sessions() const;

  static Reply SignInSuccess(const std::string& access_token, const std::string& user_id,
                             const std::string& refresh_token, const std::string& stay_signed_in = "true",
                             const std::string& action = "signInSuccess");
  static Reply SignUpClosed(const std::string& closed = "true");
  static Reply SignInError(const std::string& error, const std::string& code, const std::string& description);

 private:
  struct Session {
    std::string cookie, user, stay;
  };
  Reply SignInForm(const Request& request, const std::string& error) const;
  Reply FormPost(const Request& request);
  Reply Closing(const Request& request);

  Options options_;
  Server server_;
  mutable std::mutex m_;
  std::optional<Reply> closing_;
  std::string id_ = kUserId, password_ = kPassword;
  std::vector<Session> sessions_;
};

}  // namespace plvpeer
