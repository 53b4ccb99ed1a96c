#include "platform/ui/machine_windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/sys/sys.h"
#include "platform/ui/geometry.h"
#include "platform/ui/internal.h"
#include "platform/ui/journal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui::detail {
namespace {

// Each program's handles lie in one range of 2^22 values; 511 ranges keep
// every handle below 0x80000000, so it prints as a positive LONG.
constexpr int kRangeBits = 22;
constexpr std::uint32_t kRanges = 511;
constexpr int kReplyTimeoutMs = 2000;

struct Range {
  std::uint32_t n = 0;
  int lock_fd = -1;  // held while the program runs; the system drops it when the program dies
};

// Ranges are taken on the host, not in a system root: a test program moves
// between roots, and its handles must not meet another program's in any of them.
const Range& OwnRange() {
  static const Range range = [] {
    const std::string dir = "/tmp/.plv-window-ranges-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    const std::uint32_t start = static_cast<std::uint32_t>(::getpid()) % kRanges;
    for (std::uint32_t i = 0; i < kRanges; ++i) {
      const std::uint32_t n = (start + i) % kRanges + 1;
      const std::string file = dir + "/" + std::to_string(n);
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) break;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Range{n, fd};
      ::close(fd);
    }
    // FIXME: without the lock folder two programs may share a range; the
    // process id spreads them.
    return Range{start + 1, -1};
  }();
  return range;
}

std::uint32_t RangeOf(HWND h) { return h >> kRangeBits; }

std::uint64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// What this program knows of its own top-level windows beyond the tree.
struct Notes {
  std::mutex m;
  std::map<HWND, std::u16string> modules;
  std::map<HWND, std::uint64_t> raised;
  std::string root;  // the root the listener serves
  int listen_fd = -1;
};

Notes& N() {
  static auto* n = new Notes;  // never destroyed: the listener may run at exit
  return *n;
}

std::string WindowsFolder() { return sys::RootHost() + "/windows"; }
std::string SocketPath(const std::string& folder, std::uint32_t n) { return folder + "/" + std::to_string(n); }

std::string Hex(std::u16string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Utf16ToUtf8(text)) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::u16string Unhex(const std::string& s) {
  if (s == "-") return {};
  std::string bytes;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) bytes += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
  return Utf8ToUtf16(bytes);
}

// This program's top-level windows, its top first, with their stamps made
// to fall along the local order.
std::vector<std::pair<MachineWindow, std::uint64_t>> OwnWindows() {
  std::map<HWND, std::u16string> modules;
  std::map<HWND, std::uint64_t> raised;
  {
    auto& n = N();
    std::lock_guard lock(n.m);
    modules = n.modules;
    raised = n.raised;
  }
  const std::u16string program = sys::ModuleFileName();
  std::vector<std::pair<MachineWindow, std::uint64_t>> out;
  std::lock_guard lock(TreeMutex());
  const auto& tops = ToplevelsLocked();
  std::uint64_t below = ~0ULL;
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
      auto w = Find(*it);
      if (!w || ((w->exstyle & WS_EX_TOPMOST) != 0) != (pass == 0)) continue;
      MachineWindow m;
      m.hwnd = w->hwnd;
      m.pid = static_cast<DWORD>(::getpid());
      m.tid = w->tid;
      m.style = w->style;
      m.exstyle = w->exstyle;
      m.class_name = w->cls ? w->cls->name : u"";
      m.text = w->text;
      auto mod = modules.find(w->hwnd);
      m.module = mod != modules.end() ? mod->second : program;
      auto r = raised.find(w->hwnd);
      std::uint64_t stamp = r != raised.end() ? r->second : 0;
      stamp = std::min(stamp, below == 0 ? 0 : below - 1);
      below = stamp;
      out.emplace_back(std::move(m), stamp);
    }
  }
  return out;
}

std::string Line(const MachineWindow& m, std::uint64_t stamp) {
  std::ostringstream o;
  o << "w " << m.hwnd << ' ' << m.pid << ' ' << m.tid << ' ' << m.style << ' ' << m.exstyle << ' ' << stamp << ' '
    << Hex(m.class_name) << ' ' << Hex(m.text) << ' ' << Hex(m.module) << '\n';
  return o.str();
}

std::optional<std::pair<MachineWindow, std::uint64_t>> ParseLine(const std::string& line) {
  std::istringstream in(line);
  std::string tag, cls, text, module;
  MachineWindow m;
  std::uint64_t stamp = 0;
  if (!(in >> tag >> m.hwnd >> m.pid >> m.tid >> m.style >> m.exstyle >> stamp >> cls >> text >> module) || tag != "w")
    return std::nullopt;
  m.class_name = Unhex(cls);
  m.text = Unhex(text);
  m.module = Unhex(module);
  return std::make_pair(std::move(m), stamp);
}

bool WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads lines until one of the final ones ("end", "ok", "err ...").
std::optional<std::vector<std::string>> ReadReply(int fd) {
  std::string buffer;
  std::vector<std::string> lines;
  char chunk[4096];
  for (;;) {
    std::size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string l = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      const bool last = l == "end" || l == "ok" || l.rfind("err", 0) == 0;
      lines.push_back(std::move(l));
      if (last) return lines;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::vector<std::string>> Ask(const std::string& path, const std::string& request) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  timeval tv{kReplyTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  std::optional<std::vector<std::string>> reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && WriteAll(fd, request + "\n"))
    reply = ReadReply(fd);
  ::close(fd);
  return reply;
}

// A message whose parameters point into the sender's memory cannot cross.
bool CarriesPointer(UINT msg) {
  switch (msg) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case 0x002B:  // WM_DRAWITEM
    case WM_DEVICECHANGE:
    case 0x004A:  // WM_COPYDATA
    case 0x004E:  // WM_NOTIFY
      return true;
    default:
      return false;
  }
}

bool IsOwnToplevel(HWND h) {
  auto w = Find(h);
  if (!w) return false;
  std::lock_guard lock(TreeMutex());
  return !((w->style & WS_CHILD) && w->parent);
}

// The answer to a request; `after` is what it does once the answer is written.
std::string Answer(const std::string& request, std::function<void()>& after) {
  std::istringstream in(request);
  std::string op;
  in >> op;
  if (op == "list") {
    std::string out;
    for (const auto& [m, stamp] : OwnWindows()) out += Line(m, stamp);
    return out + "end\n";
  }
  if (op == "get") {
    HWND h = 0;
    in >> h;
    for (const auto& [m, stamp] : OwnWindows()) {
      if (m.hwnd == h) return Line(m, stamp) + "end\n";
    }
    return "err 1400\n";
  }
  if (op == "post") {
    HWND h = 0;
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    in >> h >> msg >> wp >> lp;
    if (!IsOwnWindowHandle(h) || !IsWindow(h)) return "err 1400\n";
    // Posted once the poster has its answer: the message may end this program.
    after = [=] { ::PostMessage(h, msg, wp, lp); };
    return "ok\n";
  }
  if (op == "act") {
    HWND h = 0;
    int act = 0, arg = 0;
    in >> h >> act >> arg;
    if (!IsOwnWindowHandle(h) || !IsOwnToplevel(h)) return "err 1400\n";
    switch (static_cast<RemoteAct>(act)) {
      case RemoteAct::Show:
        ::ShowWindow(h, arg);
        break;
      case RemoteAct::Foreground:
        ::SetForegroundWindow(h);
        break;
      case RemoteAct::Top:
        ::BringWindowToTop(h);
        break;
    }
    return "ok\n";
  }
  return "err 87\n";
}

std::string ReadRequest(int client) {
  timeval tv{kReplyTimeoutMs / 1000, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request;
  char c;
  while (request.size() < 256 && ::recv(client, &c, 1, 0) == 1 && c != '\n') request += c;
  return request;
}

void Handle(int client, const std::string& request) {
  std::function<void()> after;
  WriteAll(client, Answer(request, after));
  ::close(client);
  if (after) after();
}

void Listen(int fd) {
  for (;;) {
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      ::close(fd);  // shut down: the program moved to another root
      return;
    }
    // A request that acts on a window sends to its thread, so it has a thread
    // of its own and a busy window never holds up the answers to the others;
    // the rest only read the tree.
    std::string request = ReadRequest(client);
    if (request.rfind("act ", 0) == 0) {
      std::thread(Handle, client, std::move(request)).detach();
    } else {
      Handle(client, request);
    }
  }
}

// The socket of this program in the current root, opened once per root.
void EnsureListening() {
  const std::string root = sys::RootHost();
  auto& n = N();
  std::lock_guard lock(n.m);
  if (n.listen_fd >= 0 && n.root == root) return;
  const std::string folder = root + "/windows";
  ::mkdir(folder.c_str(), 0700);
  const std::string path = SocketPath(folder, OwnRange().n);
  sockaddr_un addr{};
  // FIXME: under a system root whose path is longer than a socket path may be
  // (107 bytes), the other programs do not see this program's windows.
  if (path.size() >= sizeof addr.sun_path) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The range is ours, so a file there is left by a program that has ended.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return;
  }
  if (n.listen_fd >= 0) ::shutdown(n.listen_fd, SHUT_RDWR);
  n.listen_fd = fd;
  n.root = root;
  std::thread(Listen, fd).detach();
}

std::optional<std::pair<MachineWindow, std::uint64_t>> AskWindow(HWND h) {
  const std::uint32_t r = RangeOf(h);
  if (h == 0 || r == 0 || r > kRanges || r == OwnRange().n) return std::nullopt;
  auto reply = Ask(SocketPath(WindowsFolder(), r), "get " + std::to_string(h));
  if (!reply || reply->size() < 2) return std::nullopt;
  return ParseLine(reply->front());
}

}  // namespace

std::uint32_t FirstWindowHandle() { return (OwnRange().n << kRangeBits) | 0x10; }

bool IsOwnWindowHandle(HWND h) { return RangeOf(h) == OwnRange().n; }

std::optional<MachineWindow> OtherProgramWindow(HWND h) {
  auto w = AskWindow(h);
  if (!w) return std::nullopt;
  return w->first;
}

bool PostToOtherProgram(HWND h, UINT msg, WPARAM wp, LPARAM lp, DWORD* error) {
  *error = ERROR_INVALID_WINDOW_HANDLE;
  const std::uint32_t r = RangeOf(h);
  if (h == 0 || r == 0 || r > kRanges || r == OwnRange().n) return false;
  if (CarriesPointer(msg)) {
    *error = ERROR_MESSAGE_SYNC_ONLY;
    return false;
  }
  std::ostringstream request;
  request << "post " << h << ' ' << msg << ' ' << wp << ' ' << lp;
  auto reply = Ask(SocketPath(WindowsFolder(), r), request.str());
  if (!reply || reply->empty()) return false;
  if (reply->back() != "ok") {
    *error = static_cast<DWORD>(std::strtoul(reply->back().c_str() + 3, nullptr, 10));
    return false;
  }
  journal::MessageEntry e;
  e.kind = journal::Kind::Posted;
  e.thread = ThisThread();
  e.hwnd = h;
  e.msg = msg;
  e.wparam = wp;
  e.lparam = lp;
  e.note = u"another program";
  journal::RecordMessage(std::move(e));
  return true;
}

bool ActOnOtherProgram(HWND h, RemoteAct act, int arg) {
  const std::uint32_t r = RangeOf(h);
  if (h == 0 || r == 0 || r > kRanges || r == OwnRange().n) return false;
  std::ostringstream request;
  request << "act " << h << ' ' << static_cast<int>(act) << ' ' << arg;
  auto reply = Ask(SocketPath(WindowsFolder(), r), request.str());
  return reply && !reply->empty() && reply->back() == "ok";
}

void NoteToplevel(HWND h, HINSTANCE instance) {
  EnsureListening();
  std::u16string module = instance ? plat::module::FileNameOf(instance) : std::u16string();
  auto& n = N();
  std::lock_guard lock(n.m);
  if (!module.empty()) n.modules[h] = std::move(module);
  n.raised[h] = MonotonicNs();
}

void NoteRaised(HWND h) {
  auto& n = N();
  std::lock_guard lock(n.m);
  n.raised[h] = MonotonicNs();
}

}  // namespace plat::ui::detail

namespace plat::ui {

std::vector<MachineWindow> MachineWindows() {
  auto all = detail::OwnWindows();
  const std::string folder = detail::WindowsFolder();
  if (DIR* d = ::opendir(folder.c_str())) {
    std::vector<std::uint32_t> ranges;
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const unsigned long r = std::strtoul(e->d_name, &end, 10);
      if (end && *end == 0 && r > 0 && r != detail::OwnRange().n) ranges.push_back(static_cast<std::uint32_t>(r));
    }
    ::closedir(d);
    // A file whose program has ended refuses the connection and lists nothing.
    for (std::uint32_t r : ranges) {
      auto reply = detail::Ask(detail::SocketPath(folder, r), "list");
      if (!reply) continue;
      for (const auto& l : *reply) {
        if (auto w = detail::ParseLine(l)) all.push_back(std::move(*w));
      }
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<MachineWindow> out;
  out.reserve(all.size());
  for (auto& [w, stamp] : all) out.push_back(std::move(w));
  return out;
}

}  // namespace plat::ui

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
  for (const auto& w : plat::ui::MachineWindows()) {
    if (class_name && !plat::EqualsNoCase(w.class_name, class_name)) continue;
    if (title && w.text != title) continue;
    return w.hwnd;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lp) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const auto& w : plat::ui::MachineWindows()) {
    if (!proc(w.hwnd, lp)) break;
  }
  return TRUE;
}

UINT GetWindowModuleFileNameW(HWND h, LPWSTR buffer, UINT capacity) {
  std::u16string module;
  if (IsWindow(h) && plat::ui::detail::IsOwnWindowHandle(h)) {
    const HWND top = GetAncestor(h, GA_ROOT);
    for (const auto& [w, stamp] : plat::ui::detail::OwnWindows()) {
      if (w.hwnd == top) module = w.module;
    }
    if (module.empty()) module = plat::sys::ModuleFileName();
  } else if (auto w = plat::ui::detail::OtherProgramWindow(h)) {
    module = w->module;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!buffer || capacity == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::size_t n = std::min<std::size_t>(module.size(), capacity - 1);
  module.copy(buffer, n);
  buffer[n] = 0;
  if (n < module.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<UINT>(n);
}
