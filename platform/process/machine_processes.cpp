/*
 * Keeps one note file per started program, named by its process id, so that processes sharing the
 * same root can list each other's programs. A note appears whole through a rename and is unlinked
 * when the program ends. The lister also asks the kernel about each id and deletes notes whose
 * process is gone, which covers a starter that died before it could do so.
 */
#include "platform/process/machine_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::process::machine {
namespace {

std::string Folder() { return sys::RootHost() + "/processes"; }

// A note is read by lines, image first and command line second, so a line break inside either
// would shift the fields.
std::string OneLine(const std::u16string& text) {
  std::string s = Utf16ToUtf8(text);
  for (auto& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Signal 0 only tests for the process. EPERM means that it exists but belongs to another user.
bool Alive(DWORD pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

void NoteStarted(DWORD pid, const std::u16string& image, const std::u16string& command_line) {
  const std::string folder = Folder();
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/" + std::to_string(pid);
  const std::string temp = path + ".new";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return;
    f << OneLine(image) << "\n" << OneLine(command_line) << "\n";
  }
  std::rename(temp.c_str(), path.c_str());
}

void NoteEnded(DWORD pid) { unlink((Folder() + "/" + std::to_string(pid)).c_str()); }

std::vector<Note> LiveNotes() {
  std::vector<Note> out;
  const std::string folder = Folder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    // The whole name must be a number: "." gives 0, and a half-written "4711.new" stops at the
    // dot, so both are passed over.
    if (pid == 0 || !end || *end) continue;
    if (!Alive(static_cast<DWORD>(pid))) {
      unlink((folder + "/" + e->d_name).c_str());
      continue;
    }
    std::ifstream f(folder + "/" + e->d_name, std::ios::binary);
    std::string image, line;
    if (!std::getline(f, image)) continue;
    std::getline(f, line);
    out.push_back({static_cast<DWORD>(pid), Utf8ToUtf16(image), Utf8ToUtf16(line)});
  }
  closedir(dir);
  return out;
}

}  // namespace plat::process::machine
