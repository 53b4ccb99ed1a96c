// The pending list of moves and deletes carried out when the machine starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>

#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"
#include "platform/sys/sys.h"

namespace plat::fs::detail {
namespace {

// One line per operation, UTF-8: "delete\t<path>", "move\t<from>\t<to>" or
// "replace\t<from>\t<to>".
std::string ListPath() { return sys::RootHost() + "/fs/pending.txt"; }

// Read through a close-on-exec descriptor, as every descriptor of the layer is.
std::string ReadText(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

// Written whole and renamed into place, so a reader never sees half a list.
bool WriteText(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fsync(fd) == 0 && ok;
  close(fd);
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<PendingOperation> Parse(const std::string& text) {
  std::vector<PendingOperation> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t pos = 0;
    while (true) {
      std::size_t tab = line.find('\t', pos);
      f.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    if (f.size() == 2 && f[0] == "delete") out.push_back({Utf8ToUtf16(f[1]), u"", false});
    else if (f.size() == 3 && (f[0] == "move" || f[0] == "replace"))
      out.push_back({Utf8ToUtf16(f[1]), Utf8ToUtf16(f[2]), f[0] == "replace"});
  }
  return out;
}

void CarryOut(const PendingOperation& op) {
  auto src = sys::HostPathNoRedirect(op.source);
  if (!src) return;
  struct stat st;
  if (lstat(src->c_str(), &st) != 0) return;
  if (op.target.empty()) {
    if (S_ISDIR(st.st_mode)) rmdir(src->c_str());  // only an empty folder goes, as at a Windows start
    else unlink(src->c_str());
    return;
  }
  auto dst = sys::HostPathNoRedirect(op.target);
  if (!dst) return;
  struct stat dt;
  if (lstat(dst->c_str(), &dt) == 0 && !op.replace) return;
  if (rename(src->c_str(), dst->c_str()) == 0 || errno != EXDEV || !S_ISREG(st.st_mode)) return;
  // No program runs yet, so no share check: a plain copy to the other file system.
  int in = open(src->c_str(), O_RDONLY | O_CLOEXEC);
  int out = in < 0 ? -1 : open(dst->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool copied = out >= 0 && CopyData(in, out, st) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  if (copied) unlink(src->c_str());
}

void RunPendingLocked() {
  std::string path = ListPath();
  for (const auto& op : Parse(ReadText(path))) CarryOut(op);
  unlink(path.c_str());
}

std::string HostBootId() {
  std::string id = ReadText("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::mutex& StartMutex() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

std::u16string RecordedPath(const std::string& host, const WCHAR* given) {
  if (auto w = sys::WindowsPath(host)) return *w;
  return sys::NormalizePath(given ? given : u"");
}

DWORD AddPending(const std::u16string& source, const std::u16string& target, bool replace) {
  ShareGuard guard;
  std::string path = ListPath();
  std::string text = ReadText(path);
  if (target.empty()) text += "delete\t" + Utf16ToUtf8(source) + "\n";
  else text += std::string(replace ? "replace\t" : "move\t") + Utf16ToUtf8(source) + "\t" + Utf16ToUtf8(target) + "\n";
  if (!WriteText(path, text)) return ErrorFromErrno(errno);
  return 0;
}

void EnsureMachineStarted() {
  // Checked once per process and system root; a forked process checks again.
  static std::string* started = new std::string;
  std::lock_guard lock(StartMutex());
  std::string root = sys::RootHost();
  std::string key = root + "|" + std::to_string(getpid());
  if (*started == key) return;
  std::string boot = HostBootId();
  std::string id_path = root + "/fs/boot-id";
  {
    ShareGuard guard;
    std::string recorded = ReadText(id_path);
    if (recorded != boot) {
      // The first start of a new machine has nothing pending.
      if (!recorded.empty()) RunPendingLocked();
      WriteText(id_path, boot);
    }
  }
  *started = key;
}

}  // namespace plat::fs::detail

namespace plat::fs {

std::vector<PendingOperation> PendingOperations() {
  detail::EnsureMachineStarted();
  detail::ShareGuard guard;
  return detail::Parse(detail::ReadText(detail::ListPath()));
}

void RestartMachine() {
  detail::EnsureMachineStarted();
  detail::ShareGuard guard;
  detail::RunPendingLocked();
}

}  // namespace plat::fs
