// The account service's sign-in form, its form post and the closing page
// that needs the session the post opened.
#include <random>

#include "tests/peers/cloud/cloud_peers.h"

namespace plvpeer {
namespace {

// The double quote is escaped because SignInForm puts the results inside double-quoted attributes.
// A single quote passes unchanged, so those attributes must stay double-quoted.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives -1 for anything but a hex digit, so that Unescape can check both digits before it combines
// them.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "%2F" into 2 * 16 + 15 = 47, the slash. A percent sign without two hex digits after it, as
// in "5%" or "%zz", is kept as it stands.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The pairs of a query or a form body, decoded, in order.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  // A trailing "&" leaves pos equal to the size, which gives one empty item, skipped below, and
  // then ends the loop. The text is split before it is decoded, so an encoded "&" or "=" stays
  // inside its value.
  while (pos <= text.size() && !text.empty()) {
    std::size_t end = text.find('&', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    // Only the first "=" splits: "a=b=c" gives "a" and "b=c", and "a" alone gets an empty value.
    std::size_t eq = item.find('=');
    if (!item.empty())
      out.emplace_back(Unescape(item.substr(0, eq)), eq == std::string::npos ? "" : Unescape(item.substr(eq + 1)));
    pos = end + 1;
  }
  return out;
}

// The first match wins, and a missing field looks the same as an empty one.
std::string Field(const std::string& body, const std::string& name) {
  for (const auto& [k, v] : Pairs(body))
    if (k == name) return v;
  return {};
}

// The value of one cookie in a Cookie header.
std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string item = header.substr(pos, end - pos);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    // The "=" in the prefix keeps a cookie whose name merely begins with this one from matching.
    if (item.starts_with(name + "=")) return item.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

}  // namespace

// The handlers run on the server's threads while a test may call the setters, so the account, the
// sessions and the scripted result are used under m_.
AccountPeer::AccountPeer(Options options)
    : options_(options), server_({.address = options.address, .ca = options.ca}) {
  server_.On("GET", kSignInPath, [this](const Request& r) { return SignInForm(r, ""); });
  server_.On("POST", kFormPostPath, [this](const Request& r) { return FormPost(r); });
  server_.On("GET", kClosingPath, [this](const Request& r) { return Closing(r); });
}

std::string AccountPeer::SignInUrl(const std::string& query) const {
  return server_.Url(std::string(kSignInPath) + (query.empty() ? "" : "?" + query));
}

// Replaces both default answers of the closing page from the next request on.
void AccountPeer::SetClosing(Reply reply) {
  std::lock_guard lock(m_);
  closing_ = std::move(reply);
}

void AccountPeer::SetAccount(const std::string& id, const std::string& password) {
  std::lock_guard lock(m_);
  id_ = id;
  password_ = password;
}

std::vector<std::string> AccountPeer::Sessions() const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  for (const auto& s : sessions_) out.push_back(s.cookie);
  return out;
}

Reply AccountPeer::SignInForm(const Request& request, const std::string& error) const {
  std::string hidden;
  // The form's own fields must not come back as hidden ones. After a failed post the query is the
  // old body, and since hidden inputs stand before the visible ones and Field takes the first
  // match, the old id and password would win over the newly typed ones.
  for (const auto& [k, v] : Pairs(request.query))
    if (k != "id" && k != "password" && k != "staySignedIn")
      hidden += "<input type=\"hidden\" name=\"" + Escape(k) + "\" value=\"" + Escape(v) + "\">\n";
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Korvane Account</title></head>\n<body>\n"
      "<h1>Sign in to your Korvane account</h1>\n" +
      (error.empty() ? "" : "<p class=\"error\" id=\"error\">" + Escape(error) + "</p>\n") +
      "<form id=\"signin\" method=\"post\" action=\"" + kFormPostPath + "\">\n" + hidden +
      "<label for=\"id\">ID</label> <input type=\"text\" id=\"id\" name=\"id\" autofocus>\n"
      "<label for=\"password\">Password</label> <input type=\"password\" id=\"password\" name=\"password\">\n"
      "<label><input type=\"checkbox\" name=\"staySignedIn\" value=\"true\"> Stay signed in</label>\n"
      "<input type=\"submit\" id=\"submit\" value=\"Sign in\">\n</form>\n</body></html>\n";
  return Reply::Text(200, page, "text/html; charset=utf-8");
}

Reply AccountPeer::FormPost(const Request& request) {
  std::string id = Field(request.body, "id"), password = Field(request.body, "password");
  // Browsers leave an unchecked box out of the post, so a missing field means "false".
  std::string stay = Field(request.body, "staySignedIn") == "true" ? "true" : "false";
  std::string cookie;
  {
    std::lock_guard lock(m_);
    // An empty cookie marks the refused sign-in for the code after the lock; an accepted one has
    // 32 hex digits.
    if (id != id_ || password != password_) cookie.clear();
    else {
      std::random_device rd;
      static const char kDigits[] = "0123456789abcdef";
      for (int i = 0; i < 32; ++i) cookie += kDigits[rd() % 16];
      // Stored before the redirect is returned, so Closing finds the session when the browser
      // follows it.
      sessions_.push_back({cookie, id, stay});
    }
  }
  if (cookie.empty()) {
    // The posted fields stand in for the query, so the form served again keeps the hidden values
    // of the first one.
    Request again = request;
    again.query = request.body;
    return SignInForm(again, kWrongPasswordText);
  }
  std::string query = "actionID=StartAP";
  for (const auto& [k, v] : Pairs(request.body))
    if (k == "serviceID" || k == "countryCode") query += "&" + k + "=" + v;
  Reply r = Reply::Redirect(302, server_.Url(std::string(kClosingPath) + "?" + query));
  // Secure is left out over plain HTTP, where a browser would not send such a cookie back.
  r.headers.emplace_back(
      "Set-Cookie", std::string(kSessionCookie) + "=" + cookie + "; Path=/; HttpOnly" + (options_.ca ? "; Secure" : ""));
  return r;
}

Reply AccountPeer::Closing(const Request& request) {
  std::string cookie = CookieValue(request.Header("Cookie"), kSessionCookie);
  std::lock_guard lock(m_);
  // Points into sessions_, which a new sign-in may reallocate, so it is valid only while the lock
  // is held.
  const Session* session = nullptr;
  for (const auto& s : sessions_)
    if (!cookie.empty() && s.cookie == cookie) session = &s;
  // Comes before the scripted result, so even a scripted closing page needs a session when
  // require_session is set.
  if (options_.require_session && !session)
    return SignInError(kNoSessionError, "KA-401", "The request carries no signed-in session.");
  if (closing_) return *closing_;
  if (session) return SignInSuccess(kAccessToken, session->user, kRefreshToken, session->stay);
  return SignUpClosed();
}

}  // namespace plvpeer
