// plvauto: drives a running program through its automation socket.
//
//   plvauto [--socket PATH] <command> [arguments...]   one command
//   plvauto [--socket PATH] -                           commands from stdin, one a line
//   plvauto --help                                      the usage and the commands
//
// The socket defaults to $PLV_AUTOMATION. The commands are those of
// platform/display/display.h ("list", "click WIZARD/1002", "type text",
// "snapshot WIZARD out.png", "clock 1000", ...); --help lists them. Result lines go to stdout. Exit code 0 when
// every command answered "ok", 1 when one answered "error" (its reason on
// stderr; reading stdin stops there), 2 when the socket cannot be reached.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Goes to stdout with exit code 0 when help is asked for, and to stderr with exit code 2 when the
// command line is wrong.
const char kUsage[] =
    "usage: plvauto [--socket PATH] <command> [arguments...]\n"
    "       plvauto [--socket PATH] -        commands from stdin, one a line\n"
    "       plvauto --help\n"
    "\n"
    "Drives a running program through its automation socket ($PLV_AUTOMATION,\n"
    "or PATH). A window path is a window's name (or a top-level window's text),\n"
    "then '/'-separated names or control ids of its descendants, or #<handle>.\n"
    "\n"
    "Windows and input:\n"
    "  list                        every window, with its class, text, state and rectangle\n"
    "  find <path>                 the line of one window\n"
    "  click|rclick|move <path> [x y]  pointer input at a client point (default: the centre)\n"
    "  close <path>                the close box of the path's top-level window\n"
    "  type <text>                 types the text into the foreground window\n"
    "  key <name> [shift]          enter, esc, tab, space, back, delete, the arrows, home,\n"
    "                              end, pageup, pagedown, a letter or a digit\n"
    "Controls:\n"
    "  items <path>                the items of a combo box, list view or rich edit (links)\n"
    "  choose <path> <text>        chooses the combo item or list row of that text\n"
    "  select <path> <index>       the same by index\n"
    "  check|uncheck <path>        clicks a check box or radio button into that state\n"
    "  address <path> <a.b.c.d>    types an address into an IP-address field\n"
    "  header <path> <column>      clicks a list view's column header\n"
    "  link <path> [index]         clicks a rich edit's link\n"
    "Message boxes, waiting, pictures:\n"
    "  answer <result> [text]      scripts the next box (or the first whose text contains text):\n"
    "                              ok, cancel, yes, no, abort, retry, ignore or a number\n"
    "  answer-open <result>        answers the oldest open box\n"
    "  unanswered stay|default     a box without a scripted answer stays open, or takes its\n"
    "                              default button once the program is idle (the start)\n"
    "  boxes                       every message box so far\n"
    "  idle [ms]                   waits until the program is idle (default 5000 ms)\n"
    "  snapshot <path> <file> [window]  a PNG of the client area (or the whole window)\n"
    "  cursor                      the cursor shown now\n"
    "Time and devices:\n"
    "  clock [ms]                  the virtual clock (PLV_CLOCK=virtual): advances it, stopping\n"
    "                              at each deadline on the way, and prints \"clock <now>\"\n"
    "  usb-rescan                  reads the USB device tree again; once every change was\n"
    "                              handled, prints the printers (\"printer <interface name>\")\n"
    "  usb-arrival <name>          a USB printer-interface arrival with that interface name\n"
    "  usb-removal <name>          a USB printer-interface removal (the tree is left as it is)\n"
    "  media-arrival <drive>       a medium inserted in the drive (a letter, \"D\" or \"D:\")\n"
    "  media-removal <drive>       the drive's medium removed\n"
    "  query-remove <drive>        asks the windows to let the volume go: \"answer denied|allowed\"\n"
    "  machine-windows             the top-level windows of every program of the machine, top first\n"
    "  backend                     the display backend (\"backend headless\" or \"backend sdl\") and its DPI\n"
    "\n"
    "Exit code: 0 when every command answered ok, 1 when one answered an error (its\n"
    "reason on stderr; reading stdin stops there), 2 for bad usage or when the socket\n"
    "cannot be reached.\n";

bool IsHelp(const char* a) {
  return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "/?") == 0 ||
         std::strcmp(a, "help") == 0;
}

// Returns a connected descriptor that the caller must close, or -1. Every failure gives the same
// -1, so main reports them with one message.
int Connect(const std::string& path) {
  sockaddr_un addr{};
  // sun_path is a fixed array, and ">=" rather than ">" keeps room for the terminating zero. An
  // empty path, as when neither --socket nor PLV_AUTOMATION is given, is refused here too.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  // The extra byte copies the terminating zero; the length check above makes it fit.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one command and prints its answer; 0 for "ok", 1 for "error", 2 when the connection broke.
int Command(int fd, const std::string& line, std::string& pending) {
  // The newline ends the request. The answer is any number of result lines, then one final line
  // that is "ok" or starts with "error".
  const std::string out = line + "\n";
  // MSG_NOSIGNAL makes a write to a closed socket fail with an error instead of raising SIGPIPE,
  // which would end the tool before it could return 2. A partial send also counts as a broken
  // connection.
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return 2;
  char chunk[4096];
  for (;;) {
    std::size_t nl;
    // A stream socket keeps no message boundaries, so whole lines are taken from pending first and
    // more is read only when none is left. If "clock 10" arrives and then "00\nok\n", the first
    // piece waits in pending until "clock 1000" is complete.
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string l = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      // "ok" must be the entire line, while "error" need only be its beginning, because the reason
      // follows on the same line.
      if (l == "ok") return 0;
      if (l.rfind("error", 0) == 0) {
        std::fprintf(stderr, "plvauto: %s: %s\n", line.c_str(), l.c_str());
        return 1;
      }
      std::printf("%s\n", l.c_str());
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // Zero means the peer closed the connection and a negative count means a failed read. Either
    // way the final line never came, though result lines already printed stay printed.
    if (n <= 0) return 2;
    pending.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path;
  // The environment supplies the default, which --socket replaces further down.
  if (const char* env = std::getenv("PLV_AUTOMATION")) socket_path = env;
  int i = 1;
  if (i < argc && IsHelp(argv[i])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (i < argc && std::strcmp(argv[i], "--socket") == 0) {
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    socket_path = argv[i + 1];
    i += 2;
  }
  // Help is tested again because it may also follow --socket PATH. Both tests come before Connect,
  // so help works with no program running.
  if (i < argc && IsHelp(argv[i])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A lone "-" passes because its second character is the terminating zero; "-x" or "--list" is
  // taken for an unknown option.
  if (i >= argc || (argv[i][0] == '-' && argv[i][1] != 0)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int fd = Connect(socket_path);
  if (fd < 0) {
    std::fprintf(stderr, "plvauto: cannot reach the automation socket \"%s\"\n", socket_path.c_str());
    return 2;
  }
  // Shared by all commands of the run: bytes received after one command's final line stay here for
  // the next call of Command.
  std::string pending;
  int rc = 0;
  if (std::strcmp(argv[i], "-") == 0) {
    std::string line;
    // The first result other than 0 ends the loop and becomes the exit code. Input with no
    // commands at all leaves it at 0.
    while (rc == 0 && std::getline(std::cin, line)) {
      // An empty line is skipped, not sent.
      if (!line.empty()) rc = Command(fd, line, pending);
    }
  } else {
    std::string line;
    // The arguments are joined with single spaces into one request line, so the shell's quotes are
    // gone: type "a b" and type a b both send "type a b".
    for (; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
    rc = Command(fd, line, pending);
  }
  std::fflush(stdout);
  ::close(fd);
  return rc;
}
