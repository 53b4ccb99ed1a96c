// The control's side of the WebKitGTK helper: the helper process on a socket
// pair, a reader thread that turns its lines into the control's events, and
// the latest frame of its view, drawn into the control.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/browser/engine.h"
#include "platform/browser/helper/protocol.h"
#include "platform/net/cookies.h"
#include "platform/sys/sys.h"
#include "platform/ui/ui.h"

namespace plat::browser::detail {
namespace {

namespace proto = protocol;

constexpr DWORD kErrorInternal = 12004;  // ERROR_INTERNET_INTERNAL_ERROR

// PLV_BROWSER_HELPER, else plvbrowser beside the program, else the one this tree built.
std::string HelperPath() {
  // An empty variable counts as unset. A value set here is returned without a look at the file;
  // MakeWebKit checks that it can be executed.
  if (const char* env = std::getenv("PLV_BROWSER_HELPER"); env && *env) return env;
  std::error_code ec;
  std::string own = program::HostPath();
  if (!own.empty()) {
    auto beside = std::filesystem::path(own).parent_path() / "plvbrowser";
    // With the error code passed in, exists() reports a failed lookup as false instead of
    // throwing.
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return PLV_BROWSER_HELPER_BUILT;
}

// Pixels lie row by row, one 32-bit value each. The default 0 by 0 frame makes Paint draw only the
// white background.
struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

// The state sits in Shared, owned jointly by this object and its detached reader thread, so the
// object can be destroyed while the reader is still waiting for the helper to end. Calls on the
// object write lines to the helper; Read handles what comes back.
class WebKit : public EngineImpl {
 public:
  WebKit(HWND control, int fd, pid_t pid) : s_(std::make_shared<Shared>()) {
    s_->control = control;
    s_->fd = fd;
    s_->pid = pid;
    std::thread([s = s_] { Read(s); }).detach();
  }
  ~WebKit() override { Stop(); }

  void Navigate(const NavigateArgs& args) override {
    {
      // Busy is set before NAV goes out. Set afterwards, it could overwrite the false from a quick
      // COMPLETE or ERROR and stay true.
      std::lock_guard lock(s_->m);
      s_->busy = true;
    }
    // A space separates the fields and a newline ends the line, so text that may hold either is
    // encoded first.
    Write("NAV " + proto::Encode(Utf16ToUtf8(args.url)) + " " + proto::Encode(args.post_data) + " " +
          proto::Encode(Utf16ToUtf8(args.headers)));
  }
  void Stop() override {
    // The exchange lets QUIT go out once, though the destructor calls Stop again after an explicit
    // call. From here on the reader skips the lines it reads.
    if (s_->stopped.exchange(true)) return;
    Write("QUIT");
    // Taken only after Write has returned, since Write locks the same non-recursive mutex.
    std::lock_guard lock(s_->write_m);
    // Only the sending side is shut: the helper sees the end of its input, while the reader can
    // still receive until the helper closes its end.
    if (s_->fd >= 0) shutdown(s_->fd, SHUT_WR);
  }
  bool Busy() const override {
    std::lock_guard lock(s_->m);
    return s_->busy;
  }
  void SetSilent(bool silent) override { Write(std::string("SILENT ") + (silent ? "1" : "0")); }
  void Resize(const RECT& client) override {
    // An empty or inverted rectangle is sent as 1 by 1.
    Write("SIZE " + std::to_string(std::max<LONG>(1, client.right - client.left)) + " " +
          std::to_string(std::max<LONG>(1, client.bottom - client.top)));
  }
  // Messages other than these two are dropped. The click position is two signed 16-bit halves, so
  // a low half of 0xFFFF is sent as -1.
  void Input(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_CHAR) Write("CHAR " + std::to_string(static_cast<unsigned>(wp & 0xFFFF)));
    else if (msg == WM_LBUTTONDOWN)
      Write("CLICK " + std::to_string(static_cast<short>(lp & 0xFFFF)) + " " +
            std::to_string(static_cast<short>((lp >> 16) & 0xFFFF)));
  }
  void Paint(HDC dc, const RECT& client) override;

 private:
  struct Shared {
    // m guards busy, frame and error_text; write_m guards fd and keeps lines from different
    // threads from mixing. No code here holds both at once.
    std::mutex m, write_m;
    HWND control = 0;
    int fd = -1;  // -1 once the reader has closed it; guarded by write_m after the start
    pid_t pid = 0;
    std::atomic<bool> stopped{false};
    // True from Navigate until COMPLETE, ERROR, a refused BEFORE or the end of the helper.
    bool busy = false;
    Frame frame;
    // While this is not empty, Paint shows it in place of the frame; COMPLETE clears it.
    std::u16string error_text;
  };

  void Write(const std::string& line) {
    std::lock_guard lock(s_->write_m);
    if (s_->fd < 0) return;
    std::string out = line + "\n";
    const char* p = out.data();
    std::size_t left = out.size();
    // A stream socket may take only part of a long line, such as one with large post data, so the
    // loop goes on from where the last send stopped.
    while (left > 0) {
      // MSG_NOSIGNAL turns a write to a helper that has ended into an error return; without it
      // SIGPIPE would by default end the whole program.
      ssize_t n = ::send(s_->fd, p, left, MSG_NOSIGNAL);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // For the reader, which holds only the Shared state because the WebKit object may already be
  // gone.
  static void WriteShared(const std::shared_ptr<Shared>& s, const std::string& line) {
    std::lock_guard lock(s->write_m);
    if (s->fd < 0) return;
    std::string out = line + "\n";
    ::send(s->fd, out.data(), out.size(), MSG_NOSIGNAL);
  }
  static void Read(std::shared_ptr<Shared> s);

  std::shared_ptr<Shared> s_;
};

// The stream has no message borders, so received bytes collect in `in` and are used up in two
// modes: text lines, and the raw pixels that follow a FRAME line. The outer loop receives; the
// inner one runs until it needs more bytes.
void WebKit::Read(std::shared_ptr<Shared> s) {
  std::string in;
  std::vector<net::Cookie> cookies;
  char buf[65536];
  // Frame bytes still to come after a FRAME line.
  std::size_t frame_left = 0;
  Frame incoming;
  std::string frame_bytes;
  for (;;) {
    // Read without the lock, because after the start only this thread changes or closes fd.
    ssize_t n = ::recv(s->fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    for (;;) {
      // Pixels may contain the newline byte, so they are taken by count before any search for a
      // line. For a 2 by 2 frame, 16 bytes are due; if 10 have arrived, 6 stay in frame_left and
      // the outer loop receives again.
      if (frame_left) {
        std::size_t take = std::min(frame_left, in.size());
        frame_bytes.append(in, 0, take);
        in.erase(0, take);
        frame_left -= take;
        if (frame_left) break;
        incoming.argb.resize(frame_bytes.size() / 4);
        std::memcpy(incoming.argb.data(), frame_bytes.data(), incoming.argb.size() * 4);
        {
          // The finished frame is swapped in whole, so Paint cannot see one half received.
          std::lock_guard lock(s->m);
          s->frame = std::move(incoming);
        }
        incoming = Frame{};
        frame_bytes.clear();
        Repaint(s->control);
        continue;
      }
      std::size_t nl = in.find('\n');
      if (nl == std::string::npos) break;
      std::string line = in.substr(0, nl);
      in.erase(0, nl + 1);
      auto w = proto::Words(line);
      if (w.empty() || s->stopped) continue;
      if (w[0] == "FRAME" && w.size() >= 3) {
        incoming.width = std::atoi(w[1].c_str());
        incoming.height = std::atoi(w[2].c_str());
        // Negative sizes count as 0. An empty frame leaves frame_left at 0, so no pixels are read
        // and the previous frame stays.
        frame_left = static_cast<std::size_t>(std::max(0, incoming.width)) * std::max(0, incoming.height) * 4;
        frame_bytes.reserve(frame_left);
      } else if (w[0] == "BEFORE" && w.size() >= 5) {
        Event e{Event::Kind::Before, {}};
        e.args.url = Utf8ToUtf16(proto::Decode(w[2]));
        e.args.post_data = proto::Decode(w[3]);
        e.args.headers = Utf8ToUtf16(proto::Decode(w[4]));
        bool delivered = Deliver(s->control, e);
        // An event that could not be delivered counts as a refusal. The answer repeats w[1] from
        // the request, with 1 for cancel and 0 for go on.
        bool cancel = !delivered || e.cancel;
        if (cancel) {
          std::lock_guard lock(s->m);
          s->busy = false;
        }
        WriteShared(s, "DECIDE " + w[1] + (cancel ? " 1" : " 0"));
      } else if (w[0] == "COOKIE" && w.size() >= 9) {
        net::Cookie c;
        c.name = proto::Decode(w[1]);
        c.value = proto::Decode(w[2]);
        c.domain = proto::Decode(w[3]);
        c.path = proto::Decode(w[4]);
        c.host_only = w[5] == "1";
        c.secure = w[6] == "1";
        c.http_only = w[7] == "1";
        c.expires = std::atoll(w[8].c_str());
        cookies.push_back(std::move(c));
      } else if (w[0] == "COMPLETE" && w.size() >= 2) {
        // The page's cookies, session ones included, are in the shared store before the owner hears of it.
        if (!cookies.empty() && !net::AddCookies(cookies)) {
          // A cookie the store cannot take is dropped; the others still go in.
          for (const auto& c : cookies) (void)net::AddCookies({c});
        }
        cookies.clear();
        {
          std::lock_guard lock(s->m);
          // Cleared before Deliver, and the lock is released first, so a handler may call Busy or
          // Navigate, which take the same lock.
          s->busy = false;
          s->error_text.clear();
        }
        Event e{Event::Kind::Complete, {}};
        e.args.url = Utf8ToUtf16(proto::Decode(w[1]));
        Deliver(s->control, e);
      } else if (w[0] == "ERROR" && w.size() >= 3) {
        Event e{Event::Kind::Error, {}};
        e.args.url = Utf8ToUtf16(proto::Decode(w[1]));
        e.error = static_cast<DWORD>(std::strtoul(w[2].c_str(), nullptr, 10));
        {
          std::lock_guard lock(s->m);
          s->busy = false;
          auto text = ErrorText(e.error);
          s->error_text = u"This page cannot be shown: " + e.args.url + u"\r\n" +
                          (text ? Trim(*text) : u"Error " + Utf8ToUtf16(w[2]));
        }
        Deliver(s->control, e);
        Repaint(s->control);
      }
    }
  }
  {
    // Under the writers' lock: a write after this finds the channel gone, not
    // a number the process has since given to another file.
    std::lock_guard lock(s->write_m);
    close(s->fd);
    s->fd = -1;
  }
  int status = 0;
  // Reaps the child so it does not stay a zombie. In the text below, a failed exec shows as status
  // 127 and a helper killed by signal 11 as 128 + 11 = 139.
  waitpid(s->pid, &status, 0);
  bool was_busy;
  {
    std::lock_guard lock(s->m);
    was_busy = s->busy;
    s->busy = false;
    // After Stop the helper's end is expected, so neither an event nor a text is produced.
    if (s->stopped) return;
    // The helper went away by itself (no display, a crash): the control says so.
    s->error_text = u"The browser cannot show pages: its helper ended (status " +
                    Utf8ToUtf16(std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status))) +
                    u").";
  }
  // An Error event goes out only if a navigation was pending; an idle control just shows the text.
  if (was_busy) {
    Event e{Event::Kind::Error, {}, kErrorInternal};
    Deliver(s->control, e);
  }
  Repaint(s->control);
}

void WebKit::Paint(HDC dc, const RECT& client) {
  // Held for the whole painting, so the reader cannot replace the frame or the text while they are
  // in use.
  std::lock_guard lock(s_->m);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &client, white);
  DeleteObject(white);
  if (!s_->error_text.empty()) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(160, 0, 0));
    RECT r{client.left + 8, client.top + 8, client.right - 8, client.bottom - 8};
    DrawTextW(dc, s_->error_text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK);
    SelectObject(dc, old);
    return;
  }
  const Frame& f = s_->frame;
  // With fewer pixels than width times height, the bitmap call would read past the end of the
  // array.
  if (f.width <= 0 || f.height <= 0 || f.argb.size() < static_cast<std::size_t>(f.width) * f.height) return;
  HBITMAP bitmap = gfx::CreateBitmapFromArgb(f.width, f.height, f.argb.data());
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  // The frame is not scaled: one 800 wide in a client 600 wide shows its left 600 columns, and a
  // smaller one leaves the rest white.
  BitBlt(dc, client.left, client.top, std::min<int>(f.width, client.right - client.left),
         std::min<int>(f.height, client.bottom - client.top), mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bitmap);
}

}  // namespace

// Returns null if the helper cannot be executed or the socket pair or fork fails. On success the
// object takes over fds[0] and the child, which its reader closes and reaps.
std::unique_ptr<EngineImpl> MakeWebKit(HWND control) {
  std::string helper = HelperPath();
  if (access(helper.c_str(), X_OK) != 0) return nullptr;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  std::string ca = sys::Machine("net", "ca_bundle").value_or("");
  RECT client{};
  GetClientRect(control, &client);
  std::string size = std::to_string(std::max<LONG>(1, client.right)) + "x" + std::to_string(std::max<LONG>(1, client.bottom));
  pid_t pid = fork();
  if (pid == 0) {
    int child = dup(fds[1]);  // without close-on-exec
    std::string fd = std::to_string(child);
    if (ca.empty()) execl(helper.c_str(), "plvbrowser", "--fd", fd.c_str(), "--size", size.c_str(), nullptr);
    else execl(helper.c_str(), "plvbrowser", "--fd", fd.c_str(), "--ca", ca.c_str(), "--size", size.c_str(), nullptr);
    // _exit skips the exit handlers and stream buffers copied from the parent.
    _exit(127);
  }
  // The parent must drop its copy of the helper's end; otherwise recv would never report that the
  // helper has closed the connection.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return nullptr;
  }
  return std::make_unique<WebKit>(control, fds[0], pid);
}

}  // namespace plat::browser::detail
