// The stand-in engine: pages fetched through platform/net on a worker thread,
// redirects and form posts followed hop by hop, and a plain view of the page
// drawn with its form fields.
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/browser/engine.h"
#include "platform/browser/page.h"
#include "platform/net/net.h"
#include "platform/ui/ui.h"

namespace plat::browser::detail {
namespace {

constexpr int kMaxHops = 20;
constexpr DWORD kErrorRedirectFailed = 12156;  // ERROR_HTTP_REDIRECT_FAILED
// Fetch reports this for a load that was replaced before its request went out; Load then finds the
// load out of date and drops it without an error event.
constexpr DWORD kErrorOperationCancelled = 12017;
constexpr std::size_t kMaxPageBytes = 4u << 20;

// The absolute URL `ref` names relative to `base`, or nullopt.
std::optional<std::string> Resolve(const std::string& base, const std::string& ref) {
  // Setting a second URL on the same handle resolves it against the first: "z" against a path /x/y
  // gives /x/z. Schemes curl does not support also pass here, so Load checks the scheme of a
  // redirect itself.
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) out = full;
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

bool IsHttps(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("HTTPS://", 0) == 0; }

// One reply of one hop.
struct Reply {
  // Nonzero means the hop failed; Load tests it before it looks at the other members.
  DWORD error = 0;
  DWORD status = 0;
  std::string location;
  std::string content_type;
  std::string body;
};

// Splits the work between the caller's thread and one detached worker. Navigate leaves a request
// in Shared and wakes the worker; Run picks it up, and Load fetches it hop by hop and stores the
// page that Paint and Input then use. A load is given up by raising the generation number, which
// the worker compares with its own copy around each slow step.
class StandIn : public EngineImpl {
 public:
  explicit StandIn(HWND control) : s_(std::make_shared<Shared>()) {
    s_->control = control;
    // The thread holds its own reference to Shared and never uses this, so it can outlive the
    // object.
    std::thread([s = s_] { Run(s); }).detach();
  }
  // Does not wait for the thread, which may sit in a network call; it ends when it next sees the
  // stopped flag.
  ~StandIn() override { Stop(); }

  void Navigate(const NavigateArgs& args) override {
    std::lock_guard lock(s_->m);
    // There is one slot, not a queue: a second call before the worker wakes replaces the first.
    s_->pending = args;
    ++s_->generation;
    // Set here and not by the worker, so Busy is true as soon as Navigate returns.
    s_->busy = true;
    if (s_->request) InternetCloseHandle(s_->request);  // ends a blocked read of the abandoned load
    s_->cv.notify_all();
  }

  void Stop() override {
    std::lock_guard lock(s_->m);
    // Final for this engine, as nothing clears the flag again.
    s_->stopped = true;
    ++s_->generation;
    if (s_->request) InternetCloseHandle(s_->request);
    s_->cv.notify_all();
  }

  bool Busy() const override {
    std::lock_guard lock(s_->m);
    return s_->busy;
  }

  void Paint(HDC dc, const RECT& client) override;
  void Input(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // The mutex guards everything here but control, which is set before the thread starts and is
  // only read afterwards.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    HWND control = 0;
    std::optional<NavigateArgs> pending;
    // Raised by Navigate and Stop; a load that started under another number is out of date.
    std::uint64_t generation = 0;
    bool stopped = false, busy = false;
    // The request the worker may be blocked on, put here so that another thread can close it; 0
    // when there is none.
    HINTERNET request = 0;
    // What is shown.
    std::string url;
    Page page;
    std::u16string error_text;
    std::optional<std::size_t> focus;  // index into page.fields
  };

  // A field's rectangle and its index, as laid out for the current size.
  struct Box {
    RECT rect;
    std::size_t field;
  };
  std::vector<Box> Layout(const RECT& client, std::vector<std::pair<RECT, std::u16string>>* texts) const;
  void Submit(std::optional<std::size_t> button);
  void MoveFocus();

  static void Run(std::shared_ptr<Shared> s);
  static void Load(const std::shared_ptr<Shared>& s, NavigateArgs args, std::uint64_t generation);
  static Reply Fetch(const std::shared_ptr<Shared>& s, const std::string& url, const NavigateArgs& args,
                     std::uint64_t generation);

  std::shared_ptr<Shared> s_;
};

void StandIn::Run(std::shared_ptr<Shared> s) {
  for (;;) {
    NavigateArgs args;
    std::uint64_t generation;
    {
      std::unique_lock lock(s->m);
      // The condition is tested before waiting, so a Navigate that came before the thread got here
      // is not missed.
      s->cv.wait(lock, [&] { return s->stopped || s->pending; });
      if (s->stopped) return;
      args = std::move(*s->pending);
      s->pending.reset();
      // Read under the same lock as pending, so the number belongs to exactly these arguments.
      generation = s->generation;
    }
    // Runs without the lock, or painting and input would stall for the whole load.
    Load(s, std::move(args), generation);
    std::lock_guard lock(s->m);
    // A navigation that arrived during the load keeps the engine busy for the next round.
    if (!s->pending) s->busy = false;
  }
}

void StandIn::Load(const std::shared_ptr<Shared>& s, NavigateArgs args, std::uint64_t generation) {
  // Takes the lock itself, so it must not be called while m is held.
  auto current = [&] {
    std::lock_guard lock(s->m);
    return !s->stopped && s->generation == generation;
  };
  std::string url = Utf16ToUtf8(args.url);
  auto fail = [&](DWORD error) {
    if (!current()) return;
    {
      std::lock_guard lock(s->m);
      auto text = ErrorText(error);
      // The line break matters: Layout splits the text there into two rows.
      s->error_text = u"This page cannot be shown: " + Utf8ToUtf16(url) + u"\r\n" +
                      (text ? Trim(*text) : u"Error " + Utf8ToUtf16(std::to_string(error)));
      // Without a page no field can take focus or input.
      s->page = Page{};
      s->focus.reset();
    }
    Event e{Event::Kind::Error, {}, error};
    e.args.url = Utf8ToUtf16(url);
    Deliver(s->control, e);
    Repaint(s->control);
  };
  for (int hop = 0;; ++hop) {
    // At most 20 requests go out for one navigation; a redirect on the last of them ends here,
    // which also stops loops.
    if (hop == kMaxHops) return fail(kErrorRedirectFailed);
    args.url = Utf8ToUtf16(url);
    Event before{Event::Kind::Before, args};
    // Asked anew for each hop, redirects included. The lock is not held during Deliver, so its
    // receiver can call Navigate; the second check catches a load replaced meanwhile. A refusal
    // ends the load silently and leaves the old page on show.
    if (!current() || !Deliver(s->control, before) || before.cancel || !current()) return;
    Reply r = Fetch(s, url, args, generation);
    if (!current()) return;
    if (r.error) return fail(r.error);
    bool redirect = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
    if (redirect && !r.location.empty()) {
      auto next = Resolve(url, r.location);
      // A secured page never hands the user on to an unsecured one.
      if (!next || (IsHttps(url) && !IsHttps(*next)) ||
          !(next->rfind("http://", 0) == 0 || next->rfind("https://", 0) == 0))
        return fail(kErrorRedirectFailed);
      url = *next;
      // Fetch posts whenever post_data is filled, so clearing it turns the next hop into a GET.
      // 307 and 308 repeat the post with its data and headers.
      if (r.status != 307 && r.status != 308) {
        args.post_data.clear();
        args.headers.clear();
      }
      continue;
    }
    {
      std::lock_guard lock(s->m);
      s->url = url;
      s->error_text.clear();
      // A reply without a content type is treated as HTML.
      bool html = r.content_type.empty() || FindNoCase(Utf8ToUtf16(r.content_type), u"html") != std::u16string::npos;
      s->page = html ? ParseHtml(r.body) : Page{};
      // Other content is shown as one text item of at most 4096 bytes.
      if (!html) s->page.items.push_back({r.body.substr(0, 4096), std::nullopt});
      s->focus.reset();
      // Focuses the first field that takes text, so typing works without a click.
      for (std::size_t i = 0; i < s->page.fields.size(); ++i)
        if (s->page.fields[i].type == "text" || s->page.fields[i].type == "password") {
          s->focus = i;
          break;
        }
    }
    // Sent once the new page is in place and the lock is released.
    Event complete{Event::Kind::Complete, {}};
    complete.args.url = Utf8ToUtf16(url);
    Deliver(s->control, complete);
    Repaint(s->control);
    return;
  }
}

Reply StandIn::Fetch(const std::shared_ptr<Shared>& s, const std::string& url, const NavigateArgs& args,
                     std::uint64_t generation) {
  // Blocks until the hop is done. Failures come back in error, never as an exception of its own or
  // an event; reporting is left to Load.
  Reply out;
  std::u16string wurl = Utf8ToUtf16(url);
  WCHAR host[256] = {}, path[4096] = {};
  URL_COMPONENTSW parts{};
  // The structure size and both buffer lengths are inputs and must be set before the call.
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 4096;
  if (!InternetCrackUrlW(wurl.c_str(), 0, 0, &parts)) {
    out.error = GetLastError();
    return out;
  }
  bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  HINTERNET session = InternetOpenW(u"Mozilla/5.0 (X11; Linux x86_64) PellavoSetup", INTERNET_OPEN_TYPE_PRECONFIG,
                                    nullptr, nullptr, 0);
  // Each handle is opened only if the one before it exists, so the single test of request below
  // covers all three steps.
  HINTERNET connect = session ? InternetConnectW(session, host, parts.nPort, nullptr, nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 0)
                              : 0;
  const WCHAR* accept[] = {u"text/html", u"application/xhtml+xml", u"*/*", nullptr};
  const WCHAR* verb = args.post_data.empty() ? u"GET" : u"POST";
  // Automatic redirects are off so that Load sees each hop, can ask about it and can refuse a step
  // down from https.
  HINTERNET request =
      connect ? HttpOpenRequestW(connect, verb, path, nullptr, nullptr, accept,
                                 INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_RELOAD | (secure ? INTERNET_FLAG_SECURE : 0),
                                 0)
              : 0;
  if (!request) {
    out.error = GetLastError();
  } else {
    bool abandoned = false;
    {
      // Checking and publishing share one lock. Apart, a Navigate in between would find no handle
      // to close while this load went on to send.
      std::lock_guard lock(s->m);
      abandoned = s->stopped || s->generation != generation;
      if (!abandoned) s->request = request;
    }
    std::u16string headers = args.headers;
    // Only fills a gap: a content type given by the caller wins. The appended line needs the
    // headers before it to end in a line break.
    if (!args.post_data.empty() && FindNoCase(headers, u"content-type:") == std::u16string::npos)
      headers += u"Content-Type: application/x-www-form-urlencoded\r\n";
    if (abandoned) {
      out.error = kErrorOperationCancelled;
    } else if (!HttpSendRequestW(request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(-1),
                                 args.post_data.empty() ? nullptr : args.post_data.data(),
                                 static_cast<DWORD>(args.post_data.size()))) {
      out.error = GetLastError();
    } else {
      DWORD len = sizeof out.status;
      HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &out.status, &len, nullptr);
      WCHAR buf[4096];
      // Counted in bytes, so 8192 for 4096 characters. The query overwrites it with the length
      // found, hence the reset before the next one.
      len = sizeof buf;
      if (HttpQueryInfoW(request, HTTP_QUERY_LOCATION, buf, &len, nullptr)) out.location = Utf16ToUtf8(buf);
      len = sizeof buf;
      if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, buf, &len, nullptr)) out.content_type = Utf16ToUtf8(buf);
      char chunk[8192];
      DWORD got = 0;
      // A successful read of zero bytes marks the end. The size is tested before each append, so
      // the body can pass the limit by less than one chunk.
      while (InternetReadFile(request, chunk, sizeof chunk, &got) && got > 0 && out.body.size() < kMaxPageBytes)
        out.body.append(chunk, got);
    }
    // Withdrawn before the handles are closed below, so a later Navigate or Stop does not pick up
    // a finished request.
    std::lock_guard lock(s->m);
    if (s->request == request) s->request = 0;
  }
  // Closed from the inside out: the request, its connection, then the session.
  if (request) InternetCloseHandle(request);
  if (connect) InternetCloseHandle(connect);
  if (session) InternetCloseHandle(session);
  return out;
}

std::vector<StandIn::Box> StandIn::Layout(const RECT& client,
                                          std::vector<std::pair<RECT, std::u16string>>* texts) const {
  // Stacks everything in one column from the top. Paint and Input both use it, so a click meets
  // the box that was drawn; the caller must hold m. With a title at 8 to 30, the next text takes
  // 34 to 52 and a field after it 56 to 80.
  std::vector<Box> boxes;
  // A client 300 wide leaves 284; in a very narrow one the width stays at 40.
  const int margin = 8, width = std::max<int>(40, static_cast<int>(client.right - client.left) - 2 * margin);
  int y = margin;
  auto text = [&](const std::u16string& t, int h) {
    // Input needs only the boxes and passes null.
    if (texts) texts->push_back({RECT{margin, y, margin + width, y + h}, t});
    y += h + 4;
  };
  // An error takes the place of the page and yields no boxes, so nothing can be clicked.
  if (!s_->error_text.empty()) {
    std::size_t nl = s_->error_text.find(u"\r\n");
    text(s_->error_text.substr(0, nl), 18);
    if (nl != std::u16string::npos) text(s_->error_text.substr(nl + 2), 18);
    return boxes;
  }
  if (!s_->page.title.empty()) text(Utf8ToUtf16(s_->page.title), 22);
  for (const auto& item : s_->page.items) {
    if (!item.field) {
      text(Utf8ToUtf16(item.text), 18);
      continue;
    }
    const Field& f = s_->page.fields[*item.field];
    int w = f.type == "checkbox" ? 16 : f.type == "submit" ? 120 : std::min(300, width);
    int h = f.type == "checkbox" ? 16 : 24;
    boxes.push_back({RECT{margin, y, margin + w, y + h}, *item.field});
    y += h + 6;
  }
  return boxes;
}

void StandIn::Paint(HDC dc, const RECT& client) {
  // Held for the whole drawing, so the worker cannot swap the page while boxes still index its
  // fields.
  std::lock_guard lock(s_->m);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &client, white);
  DeleteObject(white);
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, s_->error_text.empty() ? RGB(0, 0, 0) : RGB(160, 0, 0));
  std::vector<std::pair<RECT, std::u16string>> texts;
  auto boxes = Layout(client, &texts);
  // A page's "&" is text, never a mnemonic prefix.
  for (auto& [r, t] : texts)
    DrawTextW(dc, t.c_str(), -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SetTextColor(dc, RGB(0, 0, 0));
  HBRUSH frame = CreateSolidBrush(RGB(118, 118, 118));
  HBRUSH focus = CreateSolidBrush(RGB(0, 95, 204));
  HBRUSH button = CreateSolidBrush(RGB(230, 230, 230));
  for (const auto& b : boxes) {
    const Field& f = s_->page.fields[b.field];
    RECT r = b.rect;
    // The border is the one-pixel rim left when the smaller inner rectangle is filled over this
    // one.
    FillRect(dc, &r, s_->focus == b.field ? focus : frame);
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FillRect(dc, &inner, f.type == "submit" ? button : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    std::u16string shown;
    UINT align = DT_LEFT;
    // One dot for each UTF-16 unit; the typed text itself is not drawn.
    if (f.type == "password") shown.assign(Utf8ToUtf16(f.value).size(), u'\u25CF');
    else if (f.type == "checkbox") shown = f.checked ? u"\u2713" : u"", align = DT_CENTER;
    else if (f.type == "submit") shown = Utf8ToUtf16(f.value.empty() ? "Submit" : f.value), align = DT_CENTER;
    else shown = Utf8ToUtf16(f.value);
    RECT t{inner.left + 3, inner.top, inner.right - 3, inner.bottom};
    DrawTextW(dc, shown.c_str(), -1, &t, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  DeleteObject(frame);
  DeleteObject(focus);
  DeleteObject(button);
  // The old font goes back into the context, which belongs to the caller.
  SelectObject(dc, old_font);
}

// Steps to the next field that is not hidden and wraps around; the caller holds m. With four
// fields and focus on index 3, start is 4 and the first candidate is 4 % 4 = 0. If all fields are
// hidden, focus stays as it was.
void StandIn::MoveFocus() {
  const auto& fields = s_->page.fields;
  if (fields.empty()) return;
  std::size_t start = s_->focus ? *s_->focus + 1 : 0;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::size_t i = (start + k) % fields.size();
    if (fields[i].type != "hidden") {
      s_->focus = i;
      return;
    }
  }
}

// Sends the form as the page says, with the button that sent it.
void StandIn::Submit(std::optional<std::size_t> button) {
  // Filled under the lock but sent after it, because Navigate locks the same mutex.
  NavigateArgs args;
  {
    std::lock_guard lock(s_->m);
    if (!s_->page.has_form) return;
    auto target = Resolve(s_->url, s_->page.form_action.empty() ? s_->url : s_->page.form_action);
    if (!target) return;
    std::string data = FormData(s_->page, button);
    if (s_->page.form_method == "post") {
      args.url = Utf8ToUtf16(*target);
      args.post_data = data;
      args.headers = u"Content-Type: application/x-www-form-urlencoded\r\n";
    } else {
      // Form data replaces an old query and fragment: /find?a=1#top with q=x becomes /find?q=x.
      std::string base = target->substr(0, target->find('#'));
      base = base.substr(0, base.find('?'));
      args.url = Utf8ToUtf16(base + "?" + data);
    }
  }
  Navigate(args);
}

void StandIn::Input(UINT msg, WPARAM wp, LPARAM lp) {
  // The locked part only notes what to send; Submit takes the lock itself and so has to wait until
  // the block has ended.
  std::optional<std::size_t> submit;
  bool send = false;
  {
    std::lock_guard lock(s_->m);
    auto& fields = s_->page.fields;
    if (msg == WM_LBUTTONDOWN) {
      RECT client{};
      GetClientRect(s_->control, &client);
      // The casts to short keep the sign, so 0xFFFF is -1 and not 65535.
      POINT p{static_cast<short>(lp & 0xFFFF), static_cast<short>((lp >> 16) & 0xFFFF)};
      for (const auto& b : Layout(client, nullptr)) {
        // Right and bottom edges lie outside the box, as they do for FillRect.
        if (p.x < b.rect.left || p.x >= b.rect.right || p.y < b.rect.top || p.y >= b.rect.bottom) continue;
        s_->focus = b.field;
        if (fields[b.field].type == "checkbox") fields[b.field].checked = !fields[b.field].checked;
        if (fields[b.field].type == "submit") submit = b.field, send = true;
      }
    } else if (msg == WM_CHAR && s_->focus && *s_->focus < fields.size()) {
      Field& f = fields[*s_->focus];
      char16_t c = static_cast<char16_t>(wp);
      if (c == u'\t') {
        MoveFocus();
      } else if (c == u'\r') {
        send = true;
        // Enter in another field sends the form without naming a button, so no button's value is
        // included.
        if (f.type == "submit") submit = *s_->focus;
      } else if (c == u' ' && f.type == "checkbox") {
        f.checked = !f.checked;
      } else if (c == u'\b') {
        if (f.type == "text" || f.type == "password") {
          // Shortened as UTF-16, since dropping one byte of UTF-8 could leave half a character.
          std::u16string v = Utf8ToUtf16(f.value);
          if (!v.empty()) v.pop_back();
          f.value = Utf16ToUtf8(v);
        }
      } else if (c >= 0x20 && (f.type == "text" || f.type == "password")) {
        f.value += Utf16ToUtf8(std::u16string(1, c));
      }
    } else if (msg == WM_CHAR && static_cast<char16_t>(wp) == u'\t') {
      // With no focus yet, Tab goes to the first field that is not hidden.
      MoveFocus();
    } else {
      // Other messages change nothing and so cause no repaint.
      return;
    }
  }
  if (send) Submit(submit);
  else Repaint(s_->control);
}

}  // namespace

std::unique_ptr<EngineImpl> MakeStandIn(HWND control) { return std::make_unique<StandIn>(control); }

}  // namespace plat::browser::detail
