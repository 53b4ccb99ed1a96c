// plvbrowser: the WebKitGTK helper of the browser control. It loads pages in
// an offscreen web view (on the display DISPLAY names, a virtual X server
// under test) and speaks the line protocol of protocol.h on the socket
// --fd names. Only http and https navigations are reported.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/browser/helper/protocol.h"

namespace {

namespace proto = plat::browser::protocol;

// The helper's whole state: one instance in main, handed to the callbacks as their data pointer.
// They run on the GTK main loop's thread, so no locks are needed.
struct App {
  int fd = -1;
  // Bytes received but not yet handled; between reads it holds at most an unfinished line.
  std::string in;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  std::string ca_bundle;
  // Navigations waiting for a DECIDE line, by the id sent in BEFORE. Each entry owns one reference
  // to its decision.
  std::map<int, WebKitPolicyDecision*> pending;
  int next_id = 1;
  bool silent = false;
  std::string retry_uri;  // reloaded after its certificate was checked: not reported again
  std::string form_data;  // the body of the form being sent, for its navigation's BEFORE
  std::string post_url, post_body;  // the last navigation with a body, sent again after a certificate check
  // Zero when no snapshot is scheduled.
  guint snapshot_timer = 0;
};

bool IsWeb(const char* uri) { return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://")); }

// Writes one line and, right behind it, raw bytes. The receiver can find the end of those bytes
// only from the line itself, as with the width and height in FRAME.
void Send(App* app, const std::string& line, const std::string& bytes = {}) {
  std::string out = line + "\n" + bytes;
  const char* p = out.data();
  std::size_t left = out.size();
  // A socket may take only part of a large frame, so the rest is offered again. A failed write
  // ends the main loop and with it the helper.
  while (left > 0) {
    ssize_t n = write(app->fd, p, left);
    if (n <= 0) {
      gtk_main_quit();
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  App* app = static_cast<App*>(data);
  cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (!s) return;
  if (cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE) {
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    std::string bytes;
    // The cast makes the product a size_t; a 640 by 420 view needs 1,075,200 bytes.
    bytes.reserve(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      // Rows start stride bytes apart, which can be more than four times the width, so they are
      // copied one by one and sent without the padding.
      const auto* row = reinterpret_cast<const std::uint32_t*>(px + y * stride);
      for (int x = 0; x < w; ++x) {
        std::uint32_t v = row[x] | 0xFF000000u;  // the page is opaque
        bytes.append(reinterpret_cast<const char*>(&v), 4);
      }
    }
    Send(app, "FRAME " + std::to_string(w) + " " + std::to_string(h), bytes);
  }
  cairo_surface_destroy(s);
}

gboolean SnapshotNow(gpointer data) {
  App* app = static_cast<App*>(data);
  // The source ends with this call; a stale id would make SnapshotSoon remove a source that no
  // longer exists.
  app->snapshot_timer = 0;
  webkit_web_view_get_snapshot(app->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               OnSnapshot, app);
  return G_SOURCE_REMOVE;
}

// Restarts the wait on each call, so a burst of changes gives one frame, 60 ms after the last of
// them, instead of one frame per change.
void SnapshotSoon(App* app, guint ms = 60) {
  if (app->snapshot_timer) g_source_remove(app->snapshot_timer);
  app->snapshot_timer = g_timeout_add(ms, SnapshotNow, app);
}

// Returning TRUE without using or ignoring the decision holds the navigation until HandleLine gets
// the DECIDE line with its id. FALSE leaves the decision to WebKit's default.
gboolean OnDecide(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer data) {
  App* app = static_cast<App*>(data);
  // Has to come first: a response decision is not a navigation decision, and the cast below would
  // not fit it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No new windows: the address opens in this view, and is decided there.
    webkit_policy_decision_ignore(d);
    if (IsWeb(uri)) webkit_web_view_load_uri(view, uri);
    return TRUE;
  }
  // Lets the about:blank page that NavigatePost builds load without a report; the form it submits
  // is what gets reported.
  if (!IsWeb(uri)) return FALSE;
  // FIXME: the view's decisions carry no main-frame flag, so a sub-frame's navigation would be reported too.
  if (!app->retry_uri.empty() && app->retry_uri == uri) {
    // Good for one navigation only, so a later visit to the same address is reported again.
    app->retry_uri.clear();
    webkit_policy_decision_use(d);
    return TRUE;
  }
  std::string headers;
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) headers += std::string(name) + ": " + value + "\r\n";
  }
  // The view does not give a request's body: a form's data comes from the page's submit event.
  std::string body;
  const char* method = webkit_uri_request_get_http_method(request);
  // Filled by OnFormData for a form in a page, or by NavigatePost for a post the control asked
  // for.
  if (method && g_ascii_strcasecmp(method, "POST") == 0) body = app->form_data;
  // Cleared for other methods too, so that an old body cannot be attached to a later post.
  app->form_data.clear();
  int id = app->next_id++;
  // WebKit drops its own reference after the signal, so this one keeps the decision alive until
  // the answer; HandleLine releases it.
  g_object_ref(d);
  app->pending[id] = d;
  Send(app, "BEFORE " + std::to_string(id) + " " + proto::Encode(uri) + " " + proto::Encode(body) + " " +
                proto::Encode(headers));
  return TRUE;
}

// Carries a copy of the committed address, since the view may have moved on when the cookies
// arrive. OnCookies deletes it.
struct CookieQuery {
  App* app;
  std::string uri;
};

void OnCookies(GObject* source, GAsyncResult* result, gpointer data) {
  auto* q = static_cast<CookieQuery*>(data);
  // A failed query gives an empty list: no COOKIE lines go out, but COMPLETE still does, so the
  // control hears of the page either way.
  GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  for (GList* l = list; l; l = l->next) {
    auto* c = static_cast<SoupCookie*>(l->data);
    const char* domain = soup_cookie_get_domain(c);
    bool host_only = domain && domain[0] != '.';
    GDateTime* expires = soup_cookie_get_expires(c);
    // Zero stands for a session cookie, which has no expiry time.
    long long when = expires ? g_date_time_to_unix(expires) : 0;
    Send(q->app, "COOKIE " + proto::Encode(soup_cookie_get_name(c)) + " " + proto::Encode(soup_cookie_get_value(c)) +
                     " " + proto::Encode(domain && domain[0] == '.' ? domain + 1 : (domain ? domain : "")) + " " +
                     proto::Encode(soup_cookie_get_path(c) ? soup_cookie_get_path(c) : "/") + " " +
                     (host_only ? "1" : "0") + " " + (soup_cookie_get_secure(c) ? "1" : "0") + " " +
                     (soup_cookie_get_http_only(c) ? "1" : "0") + " " + std::to_string(when));
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  Send(q->app, "COMPLETE " + proto::Encode(q->uri));
  delete q;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  App* app = static_cast<App*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED && IsWeb(uri)) {
    // The cookies go first, so the control has them in its store before the owner hears of the page.
    auto* q = new CookieQuery{app, uri};
    webkit_cookie_manager_get_cookies(webkit_web_context_get_cookie_manager(app->context), uri, nullptr, OnCookies,
                                      q);
  }
  // Committed means the content has begun to arrive; the picture is taken only once loading has
  // finished.
  if (event == WEBKIT_LOAD_FINISHED) SnapshotSoon(app);
}

// Maps GLib and WebKit errors to the numbers NavigateError reports. Zero means nothing to report,
// as for a load cancelled by the owner or replaced by another.
int ErrorNumber(const GError* e) {
  if (e->domain == WEBKIT_NETWORK_ERROR && e->code == WEBKIT_NETWORK_ERROR_CANCELLED) return 0;
  if (e->domain == WEBKIT_POLICY_ERROR) return 0;  // a cancelled navigation
  if (e->domain == G_RESOLVER_ERROR) return 12007;
  if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_TIMED_OUT) return 12002;
  if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CONNECTION_REFUSED) return 12029;
  return 12029;
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  App* app = static_cast<App*>(data);
  if (int n = ErrorNumber(error); n && IsWeb(uri)) Send(app, "ERROR " + proto::Encode(uri) + " " + std::to_string(n));
  // TRUE keeps WebKit from showing its own error page in the view.
  return TRUE;
}

// A navigation with a body: a form of the decoded pairs, sent by the page itself.
void NavigatePost(App* app, const std::string& url, const std::string& body) {
  std::string html = "<!DOCTYPE html><html><body><form method=\"post\" action=\"" + url + "\">";
  std::size_t pos = 0;
  // An empty body gives a form without fields. For "a=1&b=x+y", nine characters long, pos goes 0,
  // 4, 10 and the loop ends with two fields.
  while (pos <= body.size() && !body.empty()) {
    std::size_t end = body.find('&', pos);
    if (end == std::string::npos) end = body.size();
    std::string item = body.substr(pos, end - pos);
    std::size_t eq = item.find('=');
    auto decode = [](std::string s) {
      // Plus signs are replaced before the percent escapes are decoded; the other way round, a
      // real plus sent as %2B would turn into a space.
      for (char& ch : s)
        if (ch == '+') ch = ' ';
      char* d = g_uri_unescape_string(s.c_str(), nullptr);
      // An invalid escape makes the unescape return null; the text then stays undecoded.
      std::string out = d ? d : s;
      g_free(d);
      return out;
    };
    auto attr = [](const std::string& s) {
      // The names and values land inside quoted attributes, so quotes, angle brackets and
      // ampersands must be escaped.
      char* e = g_markup_escape_text(s.c_str(), -1);
      std::string out = e;
      g_free(e);
      return out;
    };
    // Empty items, as in "a=1&&b=2", are skipped. An item without "=" becomes a name with an empty
    // value.
    if (!item.empty())
      html += "<input type=\"hidden\" name=\"" + attr(decode(item.substr(0, eq))) + "\" value=\"" +
              attr(eq == std::string::npos ? "" : decode(item.substr(eq + 1))) + "\">";
    pos = end + 1;
  }
  html += "</form><script>document.forms[0].submit();</script></body></html>";
  // A form sent by submit() raises no submit event, so kFormScript stays quiet and OnDecide has to
  // find the body here.
  app->form_data = body;
  // Kept beyond the navigation so that OnTlsErrors can send the same post again.
  app->post_url = url;
  app->post_body = body;
  webkit_web_view_load_html(app->view, html.c_str(), "about:blank");
}

// A certificate the browser refused is checked against the machine's CA bundle; when it holds
// there, that certificate alone is allowed for that host and the page loaded again.
gboolean OnTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* cert, GTlsCertificateFlags errors,
                     gpointer data) {
  App* app = static_cast<App*>(data);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  int port = parsed ? g_uri_get_port(parsed) : -1;
  if (parsed) g_uri_unref(parsed);
  // Starts as the refusal WebKit reported and stays so when there is no bundle, no host or the
  // bundle cannot be opened; only a completed check replaces it.
  GTlsCertificateFlags flags = errors;
  if (!app->ca_bundle.empty() && !host.empty()) {
    if (GTlsDatabase* db = g_tls_file_database_new(app->ca_bundle.c_str(), nullptr)) {
      // The address names the host the certificate must match. An address without a port gives -1,
      // hence 443.
      GSocketConnectable* identity = g_network_address_new(host.c_str(), port > 0 ? port : 443);
      flags = g_tls_database_verify_chain(db, cert, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
                                          G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
      g_object_unref(identity);
      g_object_unref(db);
    }
  }
  if (flags == 0 && app->retry_uri != uri) {
    webkit_web_context_allow_tls_certificate_for_host(app->context, cert, host.c_str());
    // Set before the reload, so OnDecide lets it through without a second BEFORE for a navigation
    // the owner has already answered.
    app->retry_uri = uri;
    // A post is sent again with its body; anything else is loaded again.
    if (app->post_url == uri) NavigatePost(app, app->post_url, app->post_body);
    else webkit_web_view_load_uri(view, uri);
    return TRUE;
  }
  // Several flags can be set at once and the first match wins: an unknown issuer that is also
  // expired is reported as 12045, not 12037.
  int n = (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) ? 12045
          : (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) ? 12038
          : (flags & G_TLS_CERTIFICATE_EXPIRED) ? 12037
                                                : 12175;
  Send(app, "ERROR " + proto::Encode(uri) + " " + std::to_string(n));
  return TRUE;
}

// A silent view answers every script dialog itself, with its default.
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) { return static_cast<App*>(data)->silent; }

std::string JsString(const std::string& s) {
  std::string out = "\"";
  // Unsigned, since with a signed char the bytes of UTF-8 text would be negative and pass the test
  // for control characters.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

// Runs without a callback, so results and script errors are dropped. The change to the page raises
// no load event, so the new frame is scheduled here.
void Script(App* app, const std::string& js) {
  webkit_web_view_evaluate_javascript(app->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  SnapshotSoon(app);
}

// Typing reaches the focused field as the user's input would; Tab moves on, Enter sends the form.
void TypeChar(App* app, unsigned code) {
  // One UTF-16 unit is converted at a time; half of a surrogate pair does not convert and leaves
  // an empty string.
  gunichar2 unit = static_cast<gunichar2>(code);
  char* utf8 = g_utf16_to_utf8(&unit, 1, nullptr, nullptr, nullptr);
  std::string c = utf8 ? utf8 : "";
  g_free(utf8);
  // With nothing focused, the first visible field is focused before the key acts. Tab wraps round:
  // with three targets, index 2 goes to (2 + 1) % 3 = 0, and an element not in the list has index
  // -1 and goes to 0 as well.
  Script(app,
         "(function(c){var e=document.activeElement;"
         "if(!e||e===document.body){e=document.querySelector('input:not([type=hidden]),textarea');if(e)e.focus();}"
         "if(c==='\\t'){var f=Array.from(document.querySelectorAll("
         "'input:not([type=hidden]),textarea,button,select,a[href]'));var i=f.indexOf(document.activeElement);"
         "var n=f[(i+1)%f.length];if(n)n.focus();return;}"
         "if(c==='\\r'){var a=document.activeElement;if(a&&a.form){if(a.type==='submit')a.click();"
         "else if(a.form.requestSubmit)a.form.requestSubmit();else a.form.submit();}else if(a)a.click();return;}"
         "if(c==='\\b'){document.execCommand('delete');return;}"
         "if(c===' '&&e&&e.type==='checkbox'){e.click();return;}"
         "if(!document.execCommand('insertText',false,c)&&e&&'value' in e)e.value+=c;})(" +
             JsString(code == '\r' ? "\r" : code == '\t' ? "\t" : code == '\b' ? "\b" : c) + ")");
}

// Every form the page sends reports its data first, urlencoded as it goes on the wire.
constexpr const char* kFormScript =
    "document.addEventListener('submit',function(e){try{var d=new FormData(e.target,e.submitter||undefined);"
    "window.webkit.messageHandlers.plvform.postMessage(new URLSearchParams(d).toString());}catch(x){}},true);";

// Keeps the data until OnDecide handles the form's navigation, so the message must arrive before
// that decision. Anything but a string counts as an empty body.
void OnFormData(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  char* text = v && jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr;
  static_cast<App*>(data)->form_data = text ? text : "";
  g_free(text);
}

// Carries out one command from the control. Unknown commands and lines with too few words do
// nothing.
void HandleLine(App* app, const std::string& line) {
  auto w = proto::Words(line);
  if (w.empty()) return;
  if (w[0] == "NAV" && w.size() >= 4) {
    std::string url = proto::Decode(w[1]), post = proto::Decode(w[2]);
    if (!post.empty()) return NavigatePost(app, url, post);
    WebKitURIRequest* r = webkit_uri_request_new(url.c_str());
    std::string headers = proto::Decode(w[3]);
    if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r)) {
      std::size_t pos = 0;
      while (pos < headers.size()) {
        std::size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos) end = headers.size();
        std::string l = headers.substr(pos, end - pos);
        // Only the first colon separates, so a value may hold colons itself, as an address does. A
        // line without one is skipped.
        std::size_t colon = l.find(':');
        if (colon != std::string::npos) {
          std::string v = l.substr(colon + 1);
          while (!v.empty() && v.front() == ' ') v.erase(0, 1);
          // Replaces a header of the same name instead of adding a second one.
          soup_message_headers_replace(h, l.substr(0, colon).c_str(), v.c_str());
        }
        pos = end + 2;
      }
    }
    webkit_web_view_load_request(app->view, r);
    g_object_unref(r);
  } else if (w[0] == "DECIDE" && w.size() >= 3) {
    auto it = app->pending.find(std::atoi(w[1].c_str()));
    // An id that is unknown or already answered is ignored, so a repeated DECIDE cannot release
    // the decision twice.
    if (it == app->pending.end()) return;
    // "1" means that the owner cancelled; any other word lets the navigation go on.
    if (w[2] == "1") webkit_policy_decision_ignore(it->second);
    else webkit_policy_decision_use(it->second);
    g_object_unref(it->second);
    app->pending.erase(it);
  } else if (w[0] == "SIZE" && w.size() >= 3) {
    // GTK needs a size of at least one pixel, while a control can shrink to nothing; text that is
    // no number reads as 0 and also becomes 1.
    int width = std::max(1, std::atoi(w[1].c_str())), height = std::max(1, std::atoi(w[2].c_str()));
    gtk_widget_set_size_request(GTK_WIDGET(app->view), width, height);
    gtk_window_resize(GTK_WINDOW(app->window), width, height);
    // Sizes that follow each other within 120 ms, as during a drag, give a single frame.
    SnapshotSoon(app, 120);
  } else if (w[0] == "CHAR" && w.size() >= 2) {
    TypeChar(app, static_cast<unsigned>(std::strtoul(w[1].c_str(), nullptr, 10)));
  } else if (w[0] == "CLICK" && w.size() >= 3) {
    // Focus comes before the click, so that the characters TypeChar sends next go to the element
    // clicked. The coordinates pass through atoi, so only whole numbers enter the script.
    Script(app, "(function(x,y){var e=document.elementFromPoint(x,y);if(e){if(e.focus)e.focus();e.click();}})(" +
                    std::to_string(std::atoi(w[1].c_str())) + "," + std::to_string(std::atoi(w[2].c_str())) + ")");
  } else if (w[0] == "SILENT" && w.size() >= 2) {
    app->silent = w[1] == "1";
  } else if (w[0] == "QUIT") {
    gtk_main_quit();
  }
}

gboolean OnInput(GIOChannel*, GIOCondition cond, gpointer data) {
  App* app = static_cast<App*>(data);
  char buf[4096];
  ssize_t n = (cond & G_IO_IN) ? read(app->fd, buf, sizeof buf) : 0;
  // A closed socket reads as 0 bytes. Ending here means the helper does not outlive its control.
  if (n <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  app->in.append(buf, static_cast<std::size_t>(n));
  std::size_t nl;
  // A read can end in the middle of a line or bring several lines. Complete ones are handled in
  // order and the remainder waits in app->in for the next read.
  while ((nl = app->in.find('\n')) != std::string::npos) {
    std::string line = app->in.substr(0, nl);
    app->in.erase(0, nl + 1);
    HandleLine(app, line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  int width = 640, height = 420;
  // An option that needs a value is ignored when it comes last, and unknown options are skipped.
  // Without a --size that parses, the view starts at 640 by 420.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::printf("usage: plvbrowser --fd <socket> [--ca <CA bundle>] [--size <width>x<height>]\n"
                  "The WebKitGTK helper of the browser control; it speaks the control's line protocol on <socket>.\n");
      return 0;
    }
    if (a == "--fd" && i + 1 < argc) app.fd = std::atoi(argv[++i]);
    else if (a == "--ca" && i + 1 < argc) app.ca_bundle = argv[++i];
    else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
  }
  if (app.fd < 0) {
    std::fprintf(stderr, "plvbrowser: no --fd given (see --help)\n");
    return 2;
  }
  // gtk_init would end the process by itself; the checking form lets main say why and return 3,
  // apart from 2 for a missing --fd.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "plvbrowser: cannot open the display\n");
    return 3;
  }
  // An ephemeral context keeps cookies and cache in memory only, so nothing carries over from one
  // run to the next.
  app.context = webkit_web_context_new_ephemeral();
  // With this policy a bad certificate fails the load and raises the signal that OnTlsErrors
  // answers.
  webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(app.context),
                                                    WEBKIT_TLS_ERRORS_POLICY_FAIL);
  app.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(app.context));
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(app.view);
  g_signal_connect(content, "script-message-received::plvform", G_CALLBACK(OnFormData), &app);
  webkit_user_content_manager_register_script_message_handler(content, "plvform");
  // Injected at document start, so the submit listener is in place before the page's own scripts
  // can send a form.
  WebKitUserScript* form_script = webkit_user_script_new(kFormScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, form_script);
  webkit_user_script_unref(form_script);
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  app.window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(app.window), width, height);
  gtk_widget_set_size_request(GTK_WIDGET(app.view), width, height);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  // The handlers are connected before the loop starts and so before the first NAV line is read.
  // They point at app, which lives until main returns.
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(OnDecide), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(OnLoadChanged), &app);
  g_signal_connect(app.view, "load-failed", G_CALLBACK(OnLoadFailed), &app);
  g_signal_connect(app.view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), &app);
  g_signal_connect(app.view, "script-dialog", G_CALLBACK(OnScriptDialog), &app);
  gtk_widget_show_all(app.window);
  GIOChannel* ch = g_io_channel_unix_new(app.fd);
  // Hang-up and error are watched as well as input, so OnInput also runs, and quits, when the
  // other end goes away.
  g_io_add_watch(ch, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, &app);
  gtk_main();
  return 0;
}
