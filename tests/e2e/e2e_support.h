// End-to-end runs of the real PLVSetup: a program folder of its own (the
// program, the sample data, a test's own data files), a fresh simulated
// machine, the program started as a process with the automation socket, and
// every step driven through plvauto. A test that could hang is reaped.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

struct Reply {
  int code = -1;
  std::string out;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(240);  // the reaper: a hang ends the test program
    folder_ = root_.scratch() + "/medium";
    fs::create_directories(folder_);
    fs::copy(PLV_BIN_DIR "/Data", folder_ + "/Data", fs::copy_options::recursive);
    fs::copy(PLV_BIN_DIR "/bin", folder_ + "/bin", fs::copy_options::recursive);
    fs::copy_file(PLV_BIN_DIR "/PLVSetup", folder_ + "/PLVSetup");
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    alarm(0);
  }

  // Replaces a data file of the program's Data folder with a fixture of tests/fixtures/e2e.
  void UseFixture(const std::string& name, const std::string& as = {}) {
    fs::copy_file(std::string(PLV_E2E_FIXTURES) + "/" + name, folder_ + "/Data/" + (as.empty() ? name : as),
                  fs::copy_options::overwrite_existing);
  }

  // Inserts text before the first `before` of a data file of the program's Data folder.
  void Patch(const std::string& file, const std::string& before, const std::string& text) {
    const std::string path = folder_ + "/Data/" + file;
    std::string body = plvtest::ReadHostFile(path);
    const auto at = body.find(before);
    ASSERT_NE(at, std::string::npos) << before;
    body.insert(at, text);
    plvtest::WriteHostFile(path, body);
  }

  // A registry query through plvreg: its exit code and output.
  Reply Reg(const std::string& args) const {
    Reply r;
    FILE* p = popen((std::string(PLVREG_BIN) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  static constexpr const char* kProductKey = "'HKLM\\Software\\Korvane\\Pellavo Setup' /reg:32";

  // Starts the program with its arguments; its automation socket is socket_.
  pid_t Start(const std::vector<std::string>& args = {}, const std::string& socketName = "auto.sock") {
    socket_ = root_.scratch() + "/" + socketName;
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (kv.rfind("PLV_AUTOMATION=", 0) == 0 || kv.rfind("PLV_DISPLAY=", 0) == 0) continue;
      if (!display_.empty() && kv.rfind("DISPLAY=", 0) == 0) continue;
      env_strings.push_back(kv);
    }
    env_strings.push_back("PLV_AUTOMATION=" + socket_);
    env_strings.push_back(display_.empty() ? "PLV_DISPLAY=headless" : "PLV_DISPLAY=sdl");
    if (!display_.empty()) env_strings.push_back("DISPLAY=" + display_);
    std::vector<char*> env;
    for (auto& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_strings{folder_ + "/PLVSetup"};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()), 0);
    children_.push_back(pid);
    return pid;
  }

  // Waits until the socket answers; false when the program ended first.
  bool WaitReady(pid_t pid) {
    struct stat st;
    for (int i = 0; i < 5000; ++i) {
      if (stat(socket_.c_str(), &st) == 0 && Plvauto("idle").code == 0) return true;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        Forget(pid);
        exit_status_ = status;
        return false;
      }
      usleep(2000);
    }
    return false;
  }

  Reply Plvauto(const std::string& args) const {
    Reply r;
    const std::string cmd = std::string(PLVAUTO_BIN) + " --socket " + Quote(socket_) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  std::string Auto(const std::string& args) {
    const Reply r = Plvauto(args);
    EXPECT_EQ(r.code, 0) << args << ": " << r.out;
    return r.out;
  }

  // The window line of a path, or "" when nothing matches.
  std::string Find(const std::string& path) const {
    const Reply r = Plvauto("find " + Quote(path));
    return r.code == 0 ? r.out : std::string();
  }
  bool Visible(const std::string& path) const { return Find(path).find(" visible=1") != std::string::npos; }
  bool Enabled(const std::string& path) const { return Find(path).find(" enabled=1") != std::string::npos; }
  bool Checked(const std::string& path) const { return Find(path).find(" checked=\"1\"") != std::string::npos; }

  // Waits until the page of that layout is shown and the program is idle.
  bool WaitPage(const std::string& name) {
    for (int i = 0; i < 500; ++i) {
      Plvauto("idle");
      if (Visible(name) && Enabled(name)) return true;
      usleep(10000);
    }
    return false;
  }
  void Next() { Click("NAVI_MAIN/NEXT_BTN"); }
  void Back() { Click("NAVI_MAIN/BACK_BTN"); }
  // A click that finds nothing under the control's point (its window still
  // being placed) is tried again for a while; the last failure shows the windows.
  void Click(const std::string& path) {
    Auto("idle");
    for (int i = 0; i < 40; ++i) {
      const Reply r = Plvauto("click " + Quote(path));
      if (r.code == 0) return;
      if (r.out.find("nothing under the point") == std::string::npos) break;
      usleep(50000);
    }
    const Reply r = Plvauto("click " + Quote(path));
    EXPECT_EQ(r.code, 0) << "click " << path << ": " << r.out << Plvauto("list").out;
  }

  // Waits for the program's end; its exit code, or -1 when it did not end.
  int WaitExit(pid_t pid, int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        Forget(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(5000);
    }
    return -1;
  }

  // The program's log, as UTF-8 (the first instance's file, or the n-th other one).
  std::string Log(const std::string& file = "PLVSetup.exe.log") const {
    const auto dir = plat::sys::HostPath(plat::sys::TempDir());
    if (!dir) return {};
    const std::string path = *dir + "/" + file;
    if (!fs::exists(path)) return {};
    return plat::Utf16ToUtf8(plat::FromUtf16LeBytes(plvtest::ReadHostFile(path)));
  }
  static int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  void Forget(pid_t pid) {
    for (auto it = children_.begin(); it != children_.end(); ++it)
      if (*it == pid) {
        children_.erase(it);
        break;
      }
  }

  plvtest::TempSysroot root_;
  std::string folder_;
  std::string socket_;
  std::vector<pid_t> children_;
  int exit_status_ = 0;
  // An X display to run on with the SDL backend; empty: headless.
  std::string display_;
};

}  // namespace e2e
