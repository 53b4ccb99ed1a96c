// End-to-end runs of the installation page: the sample download server's
// content (the software list and the stand-in installer packages built with
// the program) served over HTTPS by a download peer standing for the list's
// address 127.0.0.4:8443, trusted by the simulated machine.
#pragma once

#include <optional>
#include <regex>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/peers/peers.h"

namespace e2e {

class InstallRun : public Run {
 protected:
  static constexpr const char* kListPath = "/TS/GetDownloadList.aspx";
  static constexpr const char* kDriverPath = "/TS/Files/PLVDriverSetup.exe";
  static constexpr const char* kAgentPath = "/TS/Files/PLVAgentSetup.exe";

  void SetUp() override {
    Run::SetUp();
    ca_.emplace(root_.scratch());
    peer_.emplace(plvpeer::Server::Options{.address = "127.0.0.4", .ca = &*ca_});
    plvpeer::TrustCa(*ca_);
    list_ = plvtest::ReadHostFile(std::string(PLV_DOWNLOAD_CONTENT) + "/GetDownloadList.xml");
    driver_ = plvtest::ReadHostFile(std::string(PLV_DOWNLOAD_CONTENT) + "/Files/PLVDriverSetup.exe");
    agent_ = plvtest::ReadHostFile(std::string(PLV_DOWNLOAD_CONTENT) + "/Files/PLVAgentSetup.exe");
    ASSERT_FALSE(list_.empty());
    ASSERT_FALSE(driver_.empty());
  }
  void TearDown() override {
    Run::TearDown();
    if (peer_) peer_->Stop();
  }

  // Serves the list (as built, or as given) and both packages, in pieces so
  // the download reports progress, and starts the peer.
  void Serve(std::optional<std::string> list = std::nullopt) {
    peer_->On("GET", kListPath, plvpeer::Reply::Xml(list.value_or(list_)));
    for (const auto& [path, bytes] : {std::pair{kDriverPath, &driver_}, std::pair{kAgentPath, &agent_}}) {
      plvpeer::Reply reply = plvpeer::Reply::Text(200, *bytes, "application/octet-stream");
      reply.chunk = 16 * 1024;
      peer_->On("GET", path, reply);
    }
    peer_->Start();
    plvpeer::MapPort("127.0.0.4:8443", *peer_);
  }
  // The built list with the driver's SIZE replaced.
  std::string ListWithDriverSize(const std::string& size) const {
    return std::regex_replace(list_, std::regex("<SIZE>" + std::to_string(driver_.size()) + "</SIZE>"),
                              "<SIZE>" + size + "</SIZE>");
  }
  std::size_t Requests(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : peer_->Requests()) n += r.path == path;
    return n;
  }
  // What the stand-in installers wrote: "<package> <arguments>" a line.
  std::string Installers() const { return plvtest::ReadHostFile(root_.path() + "/journal/installers.log"); }

  // The progress bar's position, or -1.
  int BarPosition() const {
    const std::string line = Find("INSTALLING/INSTALL_PROGRESS");
    const auto at = line.find("pos=\"");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 5);
  }
  std::string Text(const std::string& path) const {
    const std::string line = Find(path);
    const auto at = line.find(" text=\"");
    if (at == std::string::npos) return {};
    return line.substr(at + 7, line.find('"', at + 7) - at - 7);
  }
  // Waits until the page's status shows the text (the installation runs on its own thread).
  bool WaitStatus(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (Text("INSTALLING/INSTALL_STATUS") == text) return true;
      usleep(10000);
    }
    const std::string log = Log();
    ADD_FAILURE() << "status: " << Find("INSTALLING/INSTALL_STATUS") << "\nthe log's end:\n"
                  << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    return false;
  }
  bool WaitLog(const std::string& line) {
    for (int i = 0; i < 1000; ++i) {
      if (Log().find(line) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }

  std::optional<plvpeer::TestCa> ca_;
  std::optional<plvpeer::Server> peer_;
  std::string list_, driver_, agent_;
};

}  // namespace e2e
