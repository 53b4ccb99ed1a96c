// Whole runs of the sample wizard on its own data against the demo world
// (tests/peers/world): the program folder holds the sample data, the
// program's libraries and the stand-in agent, and the machine is the one the
// world configured.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/peers/world/world.h"

namespace e2e {

class FlowRun : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    fs::copy(PLV_BIN_DIR "/agent", folder_ + "/agent", fs::copy_options::recursive);
    fs::create_directories(folder_ + "/plugins");
    fs::copy_file(PLV_E2E_PLUGIN, folder_ + "/plugins/libKW3Sample.so");
    std::string error;
    ASSERT_TRUE(world_.Start(&error)) << error;
  }
  void TearDown() override {
    Run::TearDown();
    world_.Stop();
    KeepLogs();
  }

  // Under the coverage run (PLV_E2E_FLOW_LOGS names a folder) every log of
  // this run is kept there, as UTF-8, under the test's name.
  void KeepLogs() const {
    const char* into = std::getenv("PLV_E2E_FLOW_LOGS");
    const auto dir = plat::sys::HostPath(plat::sys::TempDir());
    if (!into || !dir || !fs::exists(*dir)) return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    int i = 0;
    for (const auto& f : fs::directory_iterator(*dir)) {
      if (f.path().extension() != ".log") continue;
      const std::string text = plat::Utf16ToUtf8(plat::FromUtf16LeBytes(plvtest::ReadHostFile(f.path().string())));
      std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + std::to_string(i++) + ".log";
      for (char& c : name)
        if (c == '/') c = '_';  // parameterized names hold slashes
      plvtest::WriteHostFile(std::string(into) + "/" + name, text);
    }
  }

  // The signed-in user the agent's shared key holds, as an earlier run left it.
  void SeedAgentUser() {
    const std::string key = "'HKCU\\Software\\Korvane\\Pellavo PC Agent\\SetupWizard'";
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"DeviceId", kDeviceId},
                                      {"AccessToken", plvpeer::CloudPeer::kBoundToken},
                                      {"KorvaneAccount", plvpeer::AccountPeer::kUserId},
                                      {"CountryCode", "1"},
                                      {"PhoneNumber", kPhone},
                                      {"CountryAbbr", "US"}})
      ASSERT_EQ(Reg("add " + key + " /v " + name + " /d " + Quote(value) + " /f").code, 0) << name;
  }

  // No secret the run handled appears in any log line.
  void ExpectNoSecretInLog(const std::string& log) const {
    for (const char* secret : {plvpeer::CloudPeer::kServiceToken, plvpeer::CloudPeer::kBoundToken,
                               plvpeer::AccountPeer::kAccessToken, plvpeer::AccountPeer::kRefreshToken,
                               plvpeer::AccountPeer::kPassword, "Gv3m9Rtz", "Ev7k2Qpx"})
      EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log: " << secret;
  }

  // The page in front, as "<handle> <layout>": a modal page first, else the
  // wizard's page; empty when there is none, "gone" when the program ended.
  std::string Front() const {
    const Reply r = Plvauto("list");
    if (r.code != 0) return "gone";
    std::istringstream lines(r.out);
    std::string line, page, modal;
    auto name = [](const std::string& l) {
      const auto at = l.find(" name=\"");
      return at == std::string::npos ? std::string() : l.substr(at + 7, l.find('"', at + 7) - at - 7);
    };
    auto handle = [](const std::string& l) { return l.substr(7, l.find(' ', 7) - 7); };
    while (std::getline(lines, line)) {
      if (line.find(" visible=1 ") == std::string::npos || line.find(" class=\"#32770\"") == std::string::npos) continue;
      const std::string n = name(line);
      if (n.empty()) continue;
      // Of the modal windows, the one the user can use: a modal page above another disables it.
      if (line.find(" depth=0 ") != std::string::npos && n != "WIZARD") {
        if (modal.empty() || line.find(" enabled=1 ") != std::string::npos) modal = handle(line) + " " + n;
        continue;
      }
      if (page.empty() && line.find(" depth=2 ") != std::string::npos && n.rfind("HISTORY_", 0) != 0 &&
          n.rfind("NAVI_", 0) != 0)
        page = handle(line) + " " + n;
    }
    return modal.empty() ? page : modal;
  }

  // Walks the program to its end as a user would: each page shown gets its
  // action once, then Next (or Finish) is pressed when enabled. Returns the
  // layouts in the order shown; a page a modal page covered is not counted
  // again when the modal one goes.
  using Actions = std::map<std::string, std::function<void()>>;
  std::vector<std::string> Walk(pid_t pid, const Actions& actions, int seconds = 120) {
    std::vector<std::string> seen;
    std::set<std::string> acted;
    std::string last, underneath;
    int pressed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Plvauto("idle 2000");
      const std::string front = Front();
      if (front == "gone") break;
      if (front.empty()) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          Forget(pid);
          exit_status_ = status;
          break;
        }
        usleep(20000);
        continue;
      }
      // A new page may take the handle of the one just destroyed: the pair names a showing.
      const std::string page = front.substr(front.find(' ') + 1);
      if (front != last) {
        // Back on the page a modal page (the check's waiting page, say) covered: the same showing.
        const bool back_from_modal = front == underneath;
        underneath = Find(page).find(" depth=0 ") != std::string::npos && underneath.empty() ? last : std::string();
        last = front;
        if (back_from_modal) continue;
        seen.push_back(page);
        pressed = 0;
        if (acted.insert(front).second) {
          if (auto it = actions.find(page); it != actions.end()) it->second();
          continue;
        }
      }
      if (page == "MAIN_WAIT" || page == "WEB_KACCOUNT" || page == "MESSAGEBOX_DLG" || pressed >= 3) {
        usleep(20000);
        continue;
      }
      for (const char* button : {"NAVI_MAIN/FINISH_BTN", "NAVI_MAIN/NEXT_BTN", "NAVI_SETIP/NEXT_BTN"}) {
        // The page may have moved on since it was looked at: press only for the page still shown.
        if (Visible(button) && Enabled(button) && Front() == front) {
          Click(button);
          ++pressed;
          break;
        }
      }
      usleep(20000);
    }
    return seen;
  }

  // The walk's pages as the user saw them one after the other: the check's
  // waiting page, which the walk sees only sometimes, and a page seen again
  // under a modal page are left out.
  std::vector<std::string> WalkPages(pid_t pid, const Actions& actions) {
    std::vector<std::string> seen = Walk(pid, actions);
    std::erase(seen, "MAIN_WAIT");
    std::vector<std::string> pages;
    for (const std::string& page : seen) {
      const std::size_t n = pages.size();
      if (n >= 1 && pages[n - 1] == page) continue;
      if (n >= 2 && pages[n - 2] == page && pages[n - 1] == "WEB_KACCOUNT") continue;
      pages.push_back(page);
    }
    return pages;
  }
  // Types into a control after clicking it.
  void TypeInto(const std::string& path, const std::string& text) {
    Click(path);
    Auto("type " + Quote(text));
  }
  // Waits a bounded time for a condition the program brings about.
  bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (done()) return true;
      usleep(10000);
    }
    return done();
  }

  // What the sample's INSTALL flow asks of its user on the network route.
  Actions InstallActions(const std::string& printer) {
    return {
        {"WELCOME", [this] { Auto("check WELCOME/CHECK_BUTTON_ALL"); }},
        {"VERIFY_PHONE",
         [this] {
           TypeInto("VERIFY_PHONE/EDIT_PHONE_NUMBER", kPhone);
           Click("VERIFY_PHONE/BTN_REQEUST");
           ASSERT_TRUE(WaitFor([this] { return Enabled("VERIFY_PHONE/EDIT_PIN_NUMBER"); })) << Log();
           TypeInto("VERIFY_PHONE/EDIT_PIN_NUMBER", kPin);
         }},
        {"KA_GUIDE", [this] { Click("KA_GUIDE/BTN_LOGIN"); }},
        {"WEB_KACCOUNT",
         [this] {
           ASSERT_TRUE(WaitFor([this] { return Count(Log(), "/account/check.do") > 0 && Count(Log(), "NavigateComplete2") > 0; }));
           Auto("click WEB_KACCOUNT/1178");
           Auto("type " + Quote(plvpeer::AccountPeer::kUserId));
           Auto("key tab");
           Auto("type " + Quote(plvpeer::AccountPeer::kPassword));
           Auto("key enter");
         }},
        {"CONNECTION", [this] { Auto("check CONNECTION/RADIO_1"); }},
        {"SELECT_PRINTER",
         [this, printer] {
           ASSERT_TRUE(WaitFor([this, printer] {
             return Plvauto("items SELECT_PRINTER/IDC_LIST").out.find(printer) != std::string::npos;
           }));
           Auto("choose SELECT_PRINTER/IDC_LIST " + Quote(printer));
         }},
        {"TEST_PAGE", [this] { Auto("check TEST_PAGE/1070"); }},
    };
  }

  static constexpr const char* kPin = "482913";
  static constexpr const char* kDeviceId = "device-0042-demo";
  static constexpr const char* kPhone = "5550100";

  plvworld::World world_{{.state_dir = root_.scratch() + "/world",
                          .download_dir = PLV_DOWNLOAD_DIR,
                          .pictures_dir = PLV_WORLD_PICTURES,
                          .usb_fixture = PLV_USBTREE_FIXTURE}};
};

}  // namespace e2e
