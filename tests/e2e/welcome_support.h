// The first pages of the sample INSTALL flow in a run: the welcome page,
// the licence page and its options dialog, with the registry values, the
// shell's journal and the collection consent's ini file read from outside.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/sys/sys.h"
#include "tests/e2e/e2e_support.h"

namespace e2e {

class Consent : public Run {
 protected:
  static constexpr const char* kSetupKey = "'HKLM\\Software\\Korvane\\Pellavo Setup\\KXInst_Installing\\Setup' /reg:32";
  static constexpr const char* kAgreementKey = "'HKCU\\Software\\Korvane\\Printer\\Agreement'";

  void SetUp() override {
    Run::SetUp();
    // The framework the requirement check asks for, so its notice does not come between the pages.
    Reg("add 'HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full' /v Install /t REG_DWORD /d 1 /f /reg:64");
  }
  void TearDown() override {
    unsetenv("PLV_PROGRAM_VERSION");
    Run::TearDown();
  }

  // The data of one registry value ("0x1", a text), or "" when it is missing.
  std::string Value(const std::string& key, const std::string& name) const {
    const Reply r = Reg("query " + key + " /v " + name);
    const std::string marker = "    " + name + "    ";
    const auto at = r.out.find(marker);
    if (r.code != 0 || at == std::string::npos) return {};
    const auto type_end = r.out.find("    ", at + marker.size());
    const auto end = r.out.find('\n', type_end);
    return r.out.substr(type_end + 4, end - type_end - 4);
  }
  // The shell's journal: one line per open ("<verb>\t<kind>\t<file>\t<parameters>\t<result>").
  std::string ShellJournal() const {
    const std::string path = root_.path() + "/journal/shell.log";
    return fs::exists(path) ? plvtest::ReadHostFile(path) : std::string();
  }
  // The text of a window as the automation lists it.
  std::string Text(const std::string& path) const {
    const std::string line = Find(path);
    const auto at = line.find(" text=\"");
    if (at == std::string::npos) return {};
    return line.substr(at + 7, line.find("\" visible=", at) - at - 7);
  }
  // A host path of the simulated machine's common application data.
  static std::string CommonAppData(const std::u16string& below) {
    return plat::sys::HostPath(plat::sys::CommonAppDataDir() + below).value_or("");
  }

  // Starts the sample INSTALL flow and agrees on the welcome page.
  pid_t StartAtWelcome(const std::vector<std::string>& args = {}) {
    const pid_t pid = Start(args);
    EXPECT_TRUE(WaitReady(pid));
    EXPECT_TRUE(WaitPage("WELCOME"));
    return pid;
  }
  void AgreeAndGoOn() {
    Auto("check WELCOME/CHECK_BUTTON_EULA");
    Auto("check WELCOME/CHECK_BUTTON_PRIVACY");
    Next();
  }
};

}  // namespace e2e
