/*
 * Plays the cloud service for tests on a local server and builds the JSON replies of the account
 * service. One table ties each route to its method and path. Setting a reply and sorting recorded
 * requests both go through it, so the two can't disagree. Start brings the server up and then
 * installs a successful reply for every route; a test replaces single ones afterwards and later
 * reads back which requests arrived. An optional watcher thread stops the server after a number of
 * requests and is joined before the peer goes away.
 */
#include "tests/peers/cloud/cloud_peers.h"

#include <chrono>

namespace plvpeer {
namespace {

struct RouteInfo {
  CloudPeer::Route route;
  const char* name;
  const char* method;
  const char* path;  // relative to the service path; the lookup's is absolute
};

constexpr RouteInfo kRoutes[] = {
    {CloudPeer::Route::Lookup, "Lookup", "GET", "/plv/v2/svclookup/service"},
    {CloudPeer::Route::Verification, "Verification", "PUT", "idmmgtsvc/user/verification"},
    {CloudPeer::Route::VerificationPush, "VerificationPush", "POST", "idmmgtsvc/user/verification/push"},
    {CloudPeer::Route::AccountBind, "AccountBind", "PUT", "idmmgtsvc/user/account/bind"},
    {CloudPeer::Route::ClientInfo, "ClientInfo", "POST", "idmmgtsvc/user/plvd2/clientInfo"},
    {CloudPeer::Route::Setting, "Setting", "PUT", "idmmgtsvc/user/plvd2/setting"},
    {CloudPeer::Route::Eula, "Eula", "PUT", "idmmgtsvc/user/plvd2/eula"},
    {CloudPeer::Route::Uninstall, "Uninstall", "PUT", "idmmgtsvc/user/plvd2/uninstall"},
    {CloudPeer::Route::PushId, "PushId", "GET", "idmmgtsvc/user/register/pushid"},
    {CloudPeer::Route::Quantity, "Quantity", "GET", "idmmgtsvc/user/agent/quantity"},
    {CloudPeer::Route::Bind, "Bind", "POST", "printmgtsvc/agent/bind"},
    {CloudPeer::Route::Unbind, "Unbind", "POST", "printmgtsvc/agent/unbind"},
    {CloudPeer::Route::Register, "Register", "POST", "printmgtsvc/agent/register"},
    {CloudPeer::Route::Unregister, "Unregister", "PUT", "printmgtsvc/agent/unregister"},
    {CloudPeer::Route::BlockList, "BlockList", "GET", "printmgtsvc/agent/blocklist"},
    {CloudPeer::Route::Policy, "Policy", "GET", "printmgtsvc/policy"},
};

// A route missing from the table falls back to the first row, the lookup, so a new route needs its
// row here.
const RouteInfo& Info(CloudPeer::Route route) {
  for (const auto& r : kRoutes)
    if (r.route == route) return r;
  return kRoutes[0];
}

// Adds quotes but escapes nothing, so the text must not contain quotes or backslashes of its own.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

const char* RouteName(CloudPeer::Route route) { return Info(route).name; }

CloudPeer::CloudPeer(Options options)
    : options_(std::move(options)), server_({.address = options_.address, .ca = options_.ca, .flaw = options_.flaw}) {}

// The watcher uses this object, so it has to end first. The join therefore waits until the
// requested number of requests has arrived.
CloudPeer::~CloudPeer() {
  if (watcher_.joinable()) watcher_.join();
  server_.Stop();
}

void CloudPeer::Start() {
  // The server must run first, because the default lookup reply contains its address and port. The
  // defaults cover every route, so a test sets its own replies after Start.
  server_.Start();
  InstallDefaults();
}

void CloudPeer::Stop() {
  if (watcher_.joinable()) watcher_.join();
  server_.Stop();
}

std::string CloudPeer::LookupUrl() const { return server_.Url(""); }

std::string CloudPeer::ServiceUrl() const { return server_.Url(options_.service_path); }

const char* CloudPeer::MethodOf(Route route) { return Info(route).method; }

std::string CloudPeer::PathOf(Route route) const {
  if (route == Route::Lookup) return Info(route).path;
  // The parts are joined without a separator, so the service path has to end in a slash.
  return options_.service_path + Info(route).path;
}

void CloudPeer::Set(Route route, Reply reply) { server_.On(MethodOf(route), PathOf(route), std::move(reply)); }

void CloudPeer::Set(Route route, Handler handler) { server_.On(MethodOf(route), PathOf(route), std::move(handler)); }

void CloudPeer::SetSequence(Route route, std::vector<Reply> replies) {
  server_.OnSequence(MethodOf(route), PathOf(route), std::move(replies));
}

void CloudPeer::SetLookupEntry(const std::string& protocol, const std::string& domain, const std::string& port,
                               const std::string& path) {
  std::string entry = "{\"protocol\": " + Quote(protocol) + ", \"domain\": " + Quote(domain);
  // The port goes in as raw JSON: the caller decides whether it is a number or a quoted string,
  // and an empty one leaves the member out.
  if (!port.empty()) entry += ", \"port\": " + port;
  entry += ", \"path\": " + Quote(path) + "}";
  Set(Route::Lookup, T("\"serviceList\": [" + entry + "]"));
}

// Method and path must both match, so a request sent to the right path with the wrong method isn't
// listed.
std::vector<Request> CloudPeer::Requests(Route route) const {
  std::vector<Request> out;
  for (auto& r : server_.Requests())
    if (r.method == MethodOf(route) && r.path == PathOf(route)) out.push_back(r);
  return out;
}

std::optional<CloudPeer::Route> CloudPeer::RouteOf(const Request& request) const {
  for (Route route : kAllRoutes)
    if (request.method == MethodOf(route) && request.path == PathOf(route)) return route;
  return std::nullopt;
}

// Routes in order of arrival. Requests that match no route are dropped, so the result can be
// shorter than the server's request count.
std::vector<CloudPeer::Route> CloudPeer::Sequence() const {
  std::vector<Route> out;
  for (auto& r : server_.Requests())
    if (auto route = RouteOf(r)) out.push_back(*route);
  return out;
}

void CloudPeer::StopAfterRequests(std::size_t count) {
  // Assigning to a thread that is still joinable would end the program, so an earlier watcher is
  // waited for first.
  if (watcher_.joinable()) watcher_.join();
  // Stopping happens on a thread of its own, so the caller can go on to send the requests being
  // counted. The count is polled every 5 ms, so a further request may still get in before the
  // stop.
  watcher_ = std::thread([this, count] {
    while (server_.RequestCount() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server_.Stop();
  });
}

void CloudPeer::InstallDefaults() {
  std::string protocol = server_.tls() ? "https://" : "http://";
  // The port is quoted here, so by default it is sent as a JSON string.
  SetLookupEntry(protocol, server_.address(), Quote(std::to_string(server_.port())), options_.service_path);
  Set(Route::Verification, T("\"accessToken\": " + Quote(kServiceToken)));
  Set(Route::VerificationPush, T());
  Set(Route::AccountBind, T("\"accessToken\": " + Quote(kBoundToken)));
  Set(Route::ClientInfo, T());
  Set(Route::Setting, T());
  Set(Route::Eula, T());
  Set(Route::Uninstall, T());
  Set(Route::PushId, T());
  Set(Route::Quantity, T(R"("user": {"agentCount": 1, "maxAgentCount": 5})"));
  Set(Route::Bind, T("\"agentId\": " + Quote(kAgentId)));
  Set(Route::Unbind, T());
  Set(Route::Register, T());
  Set(Route::Unregister, T());
  Set(Route::BlockList, T(R"("blockList": [{"macPrefix": "FFFFFF"}])"));
  Set(Route::Policy, T("\"longPollingSeconds\": " + std::to_string(kPollingSeconds)));
}

// The members are raw JSON without the outer braces: "a": 1 becomes {"success": true, "a": 1}.
// With none, the comma is left out too.
Reply CloudPeer::T(const std::string& members, int status) {
  return Reply::Json("{\"success\": true" + (members.empty() ? std::string() : ", " + members) + "}", status);
}

// The code is sent as a number and the reason as a string.
Reply CloudPeer::F(int error_code, const std::string& reason, int status) {
  return Reply::Json("{\"success\": false, \"errorCode\": " + std::to_string(error_code) +
                         ", \"errorReason\": " + Quote(reason) + "}",
                     status);
}

// The body is sent as given, so it can be malformed or lack the success member.
Reply CloudPeer::M(const std::string& body, int status) { return Reply::Json(body, status); }

// Answers with an HTML page, which a client expecting JSON can't parse.
Reply CloudPeer::N(int status) {
  return Reply::Text(status, "<html><body><h1>Service Unavailable</h1></body></html>", "text/html");
}

Reply CloudPeer::Stall() {
  Reply r;
  r.stall = true;
  return r;
}

Reply CloudPeer::Drop() {
  // Begins with a complete verification reply, so only the early close sets it apart from a good
  // one.
  Reply r = T("\"accessToken\": " + Quote(kServiceToken));
  r.close_after = 5;
  return r;
}

// The question mark is added only for a non-empty query, which is taken as it stands, so the
// caller encodes it.
std::string AccountPeer::ClosingUrl(const std::string& query) const {
  return server_.Url(std::string(kClosingPath) + (query.empty() ? "" : "?" + query));
}

// All five arguments are strings and their order differs from that of the JSON members, so a
// swapped pair would still compile. The signed-in choice is sent as a string too, not as a
// boolean.
Reply AccountPeer::SignInSuccess(const std::string& access_token, const std::string& user_id,
                                 const std::string& refresh_token, const std::string& stay_signed_in,
                                 const std::string& action) {
  return Reply::Json("{\"closedAction\": " + Quote(action) + ", \"access_token\": " + Quote(access_token) +
                     ", \"inputUserID\": " + Quote(user_id) + ", \"refresh_token\": " + Quote(refresh_token) +
                     ", \"staySignedIn\": " + Quote(stay_signed_in) + "}");
}

Reply AccountPeer::SignUpClosed(const std::string& closed) { return Reply::Json("{\"closed\": " + Quote(closed) + "}"); }

// The action is fixed to signInFail, and the code is a quoted string here, unlike the number in
// the service's error replies.
Reply AccountPeer::SignInError(const std::string& error, const std::string& code, const std::string& description) {
  return Reply::Json("{\"closedAction\": \"signInFail\", \"error\": " + Quote(error) + ", \"error_code\": " +
                     Quote(code) + ", \"error_description\": " + Quote(description) + "}");
}

}  // namespace plvpeer
