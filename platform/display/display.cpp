/*
 * Chooses where windows are shown and serves the automation socket. Start applies the machine's
 * metrics, picks the backend and, if a socket path is set, calls StartAutomation, which runs Loop
 * on its own thread. Loop accepts one client at a time and hands it to Serve, which cuts the input
 * into lines, passes each to Run and writes back the result lines followed by the status. Run
 * handles window, input and message box commands itself and offers the rest to the time, device
 * and control commands. StopAutomation wakes the thread through a pipe and joins it before the
 * descriptors are closed.
 */
#include "platform/display/display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/display/automation_commands.h"
#include "platform/display/sdl.h"
#include "platform/display/control_commands.h"
#include "platform/gfx/gdi.h"
#include "platform/sys/sys.h"
#include "platform/ui/ui.h"

namespace plat::display {
namespace {

std::string Hex(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// A newline is written as the two characters \n, so that a window text with several lines still
// fills just one reply line.
std::string Quote(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Utf16ToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string WindowLine(const ui::automation::WindowInfo& w) {
  std::ostringstream o;
  o << "window " << Hex(w.hwnd) << " depth=" << w.depth << " parent=" << Hex(w.parent) << " id=" << w.id
    << " class=" << Quote(w.class_name) << " name=" << Quote(w.name) << " text=" << Quote(w.text)
    << " visible=" << (w.visible ? 1 : 0) << " enabled=" << (w.enabled ? 1 : 0) << " focus=" << (w.focused ? 1 : 0)
    << " capture=" << (w.captured ? 1 : 0) << " rect=" << w.rect.left << ',' << w.rect.top << ',' << w.rect.right
    << ',' << w.rect.bottom << " thread=" << w.thread;
  for (const auto& [key, value] : w.state) o << ' ' << key << '=' << Quote(value);
  return o.str();
}

// Splits at runs of blanks. Once max_words are taken, the remainder goes to rest from its next
// non-blank character on, inner blanks kept: "type  a  b" with a limit of 1 gives "type" and the
// rest "a  b". Without a remainder, rest is left untouched.
std::vector<std::string> Words(const std::string& line, std::size_t max_words, std::string* rest) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    if (words.size() == max_words) {
      if (rest) *rest = line.substr(i);
      break;
    }
    std::size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

std::optional<int> Result(const std::string& s) {
  static const std::pair<const char*, int> names[] = {{"ok", IDOK},     {"cancel", IDCANCEL}, {"yes", IDYES},
                                                      {"no", IDNO},     {"abort", IDABORT},   {"retry", IDRETRY},
                                                      {"ignore", IDIGNORE}};
  for (const auto& [n, v] : names) {
    if (s == n) return v;
  }
  char* end = nullptr;
  // Base 0 also takes hex, so "6" and "0x6" both give 6; trailing characters make the text
  // invalid.
  const long v = std::strtol(s.c_str(), &end, 0);
  if (end && *end == 0 && !s.empty()) return static_cast<int>(v);
  return std::nullopt;
}

// Needs two words from position at onwards; with fewer there is no point, and the click or move
// falls back to its default position.
std::optional<POINT> PointArgs(const std::vector<std::string>& w, std::size_t at) {
  if (w.size() < at + 2) return std::nullopt;
  return POINT{std::atoi(w[at].c_str()), std::atoi(w[at + 1].c_str())};
}

// Runs one command line; appends the result lines and returns "ok" or "error ...".
std::string Run(const std::string& line, std::vector<std::string>& out) {
  namespace au = ui::automation;
  std::string rest;
  const auto w = Words(line, 1, &rest);
  if (w.empty()) return "error empty command";
  const std::string& cmd = w[0];
  // Arguments are cut at blanks, so a window path or file name taken from here cannot contain one.
  // Commands that accept free text use rest instead.
  auto args = Words(rest, 16, nullptr);
  auto target = [&]() -> HWND { return args.empty() ? 0 : au::FindWindowByPath(Utf8ToUtf16(args[0])); };

  if (cmd == "list") {
    for (const auto& info : au::ListWindows()) out.push_back(WindowLine(info));
    return "ok";
  }
  if (cmd == "find") {
    const HWND h = target();
    if (!h) return "error no such window";
    for (const auto& info : au::ListWindows()) {
      if (info.hwnd == h) out.push_back(WindowLine(info));
    }
    return "ok";
  }
  if (cmd == "click" || cmd == "rclick" || cmd == "move") {
    const HWND h = target();
    if (!h) return "error no such window";
    const auto pt = PointArgs(args, 1);
    // Kept as a lambda because the retry loop below repeats exactly the same action.
    auto send = [&] { return cmd == "move" ? au::MoveMouse(h, pt) : au::Click(h, pt, cmd == "rclick"); };
    bool ok = send();
    // A window being shown or moved by its own thread may not be under its
    // point yet: once the program is idle the point is asked again.
    for (int retry = 0; !ok && retry < 20 && IsWindow(h); ++retry) {
      au::WaitUntilIdle(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ok = send();
    }
    return ok ? "ok" : "error nothing under the point";
  }
  if (cmd == "close") {
    const HWND h = target();
    if (!h) return "error no such window";
    return au::PressCloseBox(h) ? "ok" : "error no close box";
  }
  if (cmd == "type") {
    // Sends rest rather than args, so repeated blanks inside the text are typed as given.
    return au::TypeText(Utf8ToUtf16(rest)) ? "ok" : "error no window takes the keys";
  }
  if (cmd == "key") {
    if (args.empty()) return "error key name missing";
    const auto vk = ui::KeyByName(Utf8ToUtf16(args[0]));
    if (!vk) return "error unknown key";
    const bool shift = args.size() > 1 && args[1] == "shift";
    return au::PressKey(*vk, shift) ? "ok" : "error no window takes the keys";
  }
  if (cmd == "answer" || cmd == "answer-open") {
    if (args.empty()) return "error result missing";
    const auto r = Result(args[0]);
    if (!r) return "error unknown result";
    if (cmd == "answer-open") return au::AnswerOpenMessageBox(*r) ? "ok" : "error no open message box";
    std::string pattern;
    // Skips the result word and keeps everything after it as one pattern: "yes Save changes" looks
    // for "Save changes". Without a pattern the answer is scripted for the next box, whatever its
    // text.
    Words(rest, 1, &pattern);
    if (pattern.empty()) {
      au::ScriptMessageBoxAnswer(*r);
    } else {
      au::ScriptMessageBoxAnswer(*r, Utf8ToUtf16(pattern));
    }
    return "ok";
  }
  if (cmd == "unanswered") {
    if (args.empty() || (args[0] != "stay" && args[0] != "default")) return "error unanswered stay|default";
    au::SetUnscripted(args[0] == "stay" ? au::Unscripted::StayOpen : au::Unscripted::DefaultButton);
    return "ok";
  }
  if (cmd == "boxes") {
    for (const auto& b : au::MessageBoxes()) {
      std::ostringstream o;
      o << "box index=" << b.index << " open=" << (b.open ? 1 : 0) << " owner=" << Hex(b.owner)
        << " caption=" << Quote(b.caption) << " text=" << Quote(b.text) << " flags=" << Hex(b.flags)
        << " thread=" << b.thread << " result=" << b.result;
      out.push_back(o.str());
    }
    return "ok";
  }
  if (cmd == "idle") {
    const DWORD ms = args.empty() ? 5000 : static_cast<DWORD>(std::strtoul(args[0].c_str(), nullptr, 10));
    return au::WaitUntilIdle(ms) ? "ok" : "error not idle in time";
  }
  if (cmd == "snapshot") {
    if (args.size() < 2) return "error snapshot <path> <file> [window]";
    const HWND h = target();
    if (!h) return "error no such window";
    // The outcome is ignored: after five seconds the picture is taken even if the program is still
    // busy.
    au::WaitUntilIdle(5000);
    return Snapshot(h, args[1], args.size() > 2 && args[2] == "window") ? "ok" : "error cannot write the snapshot";
  }
  // An empty optional means the command belongs to someone else, so the search goes on; an "error
  // ..." status ends it just as "ok" does.
  if (auto status = detail::RunTimeOrDeviceCommand(cmd, rest, out)) return *status;
  if (cmd == "cursor") {
    out.push_back("cursor " + std::to_string(ui::CurrentCursor()));
    return "ok";
  }
  if (auto done = RunControlCommand(cmd, rest, out)) return *done;
  return "error unknown command";
}

bool WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    // send may take only part of the data, so the loop continues from done. MSG_NOSIGNAL turns a
    // client that has hung up into an error return; otherwise SIGPIPE would by default end the
    // whole program.
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Busy from a command's start until its reply is written, so a program that a
// command ends ("close") still answers before it exits. A flag under a plain
// mutex rather than a timed mutex, whose timed lock the thread sanitizer does
// not follow.
struct ReplyGate {
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m; cv is notified when it returns to false.
  bool busy = false;
};

// Allocated once and not freed, because the server thread and the exit handler may still use it
// while static objects are being destroyed.
ReplyGate& Gate() {
  static auto* g = new ReplyGate;
  return *g;
}

// Marks the gate busy for as long as the object lives. The destructor clears the flag under the
// lock and notifies after releasing it, so the woken thread does not run straight into a held
// mutex.
class Replying {
 public:
  Replying() {
    std::lock_guard lock(Gate().m);
    Gate().busy = true;
  }
  ~Replying() {
    {
      std::lock_guard lock(Gate().m);
      Gate().busy = false;
    }
    Gate().cv.notify_all();
  }
};

// Runs as an exit handler. It holds the exit back until the reply is written, but for two seconds
// at most, so a client that does not read cannot block the exit for good.
void WaitForReplyAtExit() {
  std::unique_lock lock(Gate().m);
  Gate().cv.wait_for(lock, std::chrono::seconds(2), [] { return !Gate().busy; });
}

void Serve(int fd, int stop_fd) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return;
    // A stop request is looked at before the client's data, so unread input is dropped when the
    // server stops. The byte is left in the pipe, where Loop will see it too.
    if (fds[1].revents) return;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t nl;
    // One read may bring several commands or part of one. After "list\nfi" the first line runs and
    // "fi" stays in the buffer until its newline arrives.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Declared before Run and destroyed at the end of the iteration, after WriteAll, so the gate
      // covers both the command and its reply. The early return releases it as well.
      const Replying replying;
      std::vector<std::string> out;
      const std::string status = Run(line, out);
      std::string reply;
      for (const auto& l : out) reply += l + "\n";
      reply += status + "\n";
      if (!WriteAll(fd, reply)) return;
    }
  }
}

// State of the one automation server. The mutex serialises starting and stopping, and a listen_fd
// of -1 means that no server is running.
struct Server {
  std::mutex m;
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread thread;
  std::string path;
};

Server& TheServer() {
  static auto* s = new Server;
  return *s;
}

void Loop(int listen_fd, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return;
    if (fds[1].revents) return;
    const int client = ::accept(listen_fd, nullptr, nullptr);
    if (client < 0) continue;
    // Blocks until this client leaves or a stop is requested; meanwhile further clients wait in
    // the listen queue. After a stop, the next poll finds the byte still in the pipe and ends the
    // loop.
    Serve(client, stop_fd);
    ::close(client);
  }
}

// machine.ini [display] over the defaults.
void ApplyMachineMetrics() {
  ui::FrameMetrics d;
  // The built-in value is passed as the fallback, so a key absent from machine.ini leaves that
  // metric unchanged.
  auto get = [](const char* key, int fallback) { return static_cast<int>(sys::MachineInt("display", key, fallback)); };
  d.caption = get("caption", d.caption);
  d.frame = get("frame", d.frame);
  d.dlg_frame = get("dlg_frame", d.dlg_frame);
  d.border = get("border", d.border);
  d.edge = get("edge", d.edge);
  d.vscroll = get("vscroll", d.vscroll);
  d.screen_width = get("width", d.screen_width);
  d.screen_height = get("height", d.screen_height);
  ui::SetMetrics(d);
}

// Atomic because Start sets it while the automation thread may read it through Current for the
// "backend" command.
std::atomic<Backend> g_backend{Backend::Headless};

bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    // A variable that is set but empty counts as no display.
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

bool Start() {
  ApplyMachineMetrics();
  const char* forced = std::getenv("PLV_DISPLAY");
  const std::string choice = forced && *forced ? forced : (HasDisplay() ? "sdl" : "headless");
  if (choice == "sdl") {
    if (detail::StartSdl()) {
      g_backend = Backend::Sdl;
    } else if (forced && *forced) {
      std::fprintf(stderr, "PLV_DISPLAY=sdl: no display can be opened\n");
      return false;
    }
  } else if (choice != "headless") {
    std::fprintf(stderr, "PLV_DISPLAY must be headless or sdl, not \"%s\"\n", choice.c_str());
    return false;
  }
  const char* path = std::getenv("PLV_AUTOMATION");
  if (!path || !*path) return true;
  return StartAutomation(path);
}

Backend Current() { return g_backend.load(); }

bool StartAutomation(const std::string& socket_path) {
  // Must come before the lock below, since StopAutomation takes the same mutex and it is not
  // recursive.
  StopAutomation();
  sockaddr_un addr{};
  // The comparison with >= leaves room for the terminating zero, which the copy below includes
  // through its size() + 1.
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ::unlink(socket_path.c_str());
  // bind fails when the name already exists in the file system, which is why a socket file left by
  // an earlier run is unlinked first.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return false;
  }
  auto& s = TheServer();
  std::lock_guard lock(s.m);
  if (::pipe2(s.stop_pipe, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  s.listen_fd = fd;
  s.path = socket_path;
  // The static makes the registration happen once per process, however often the server is
  // restarted.
  static const bool at_exit = std::atexit(WaitForReplyAtExit) == 0;
  (void)at_exit;
  // The thread gets its own copies of the descriptors, so Loop and Serve need neither the Server
  // object nor its mutex.
  s.thread = std::thread(Loop, fd, s.stop_pipe[0]);
  return true;
}

void StopAutomation() {
  auto& s = TheServer();
  std::lock_guard lock(s.m);
  if (s.listen_fd < 0) return;
  const char b = 1;
  if (::write(s.stop_pipe[1], &b, 1) != 1) return;
  // The join must come before the closes: until the thread has ended it still polls these
  // descriptors, and a closed number could be reused for something else. A command in progress is
  // finished first.
  if (s.thread.joinable()) s.thread.join();
  ::close(s.listen_fd);
  ::close(s.stop_pipe[0]);
  ::close(s.stop_pipe[1]);
  ::unlink(s.path.c_str());
  // Marks the server as stopped, so that a second call returns at once instead of closing the
  // descriptors again.
  s.listen_fd = -1;
}

// Composes the picture anew for each call; without a surface nothing is written and the result is
// false.
bool Snapshot(HWND h, const std::string& host_path, bool whole_window) {
  auto surface = ui::Compose(h, whole_window);
  return surface && gfx::SavePng(*surface, host_path);
}

}  // namespace plat::display
