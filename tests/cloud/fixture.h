// Shared set-up of the cloud client tests: the process's one log in a system
// root of its own; per test a fresh machine with the program and the sample
// data in a scratch folder, a CA made for the test and trusted by the
// machine, the fake cloud service over HTTPS named by Data.xml's lookup
// server, two adapters, and the net layer's journal of sent bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/net/net.h"
#include "platform/sys/sys.h"
#include "tests/peers/cloud/cloud_peers.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"
#include "tests/support/installed_program.h"

namespace cloudtest {

using plvpeer::CloudPeer;
using Route = plvpeer::CloudPeer::Route;

using plvtest::LogEnvironment;

// The sample data's lookup server, replaced by the peer's.
inline constexpr const char* kSampleLookup = "https://127.0.0.2:8443";
inline constexpr const char* kAdapters = "eth0 02:AB:00:00:00:01;eth1 00:C0:FF:EE:00:02";

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_start_ = LogEnvironment::Read().size();
    plvtest::InstallProgram(root_);
    std::filesystem::create_directories(root_.scratch() + "/ca");
    ca_ = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/ca");
    plvpeer::TrustCa(*ca_);
    cloud_ = std::make_unique<CloudPeer>(CloudPeer::Options{.address = "127.0.0.21", .ca = ca_.get()});
    cloud_->Start();
    EditData(kSampleLookup, cloud_->LookupUrl());
    plat::sys::SetMachine("net", "adapters", kAdapters);
    plat::net::journal::Enable(true);
    plat::net::journal::Clear();
  }
  void TearDown() override {
    plat::net::journal::Enable(false);
    cloud_.reset();
  }

  // Loads the (edited) data files into g_ScriptManager with its variables.
  void LoadScripts() {
    g_ScriptManager.m_ProductKey.Close();
    g_ScriptManager.m_ProductKey.m_hKey = 0;
    g_ScriptManager.m_ProductKey.m_bOpened = 0;
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
  }

  std::string DataHost(const std::string& name) const { return root_.scratch() + "/Data/" + name; }
  // Replaces the first occurrence of `from` in Data.xml; the test fails when it is not there.
  void EditData(const std::string& from, const std::string& to, const std::string& file = "Data.xml") {
    std::string text = plvtest::ReadHostFile(DataHost(file));
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    plvtest::WriteHostFile(DataHost(file), text);
  }

  // The log written since the test began.
  std::u16string Log() const { return LogEnvironment::Read().substr(log_start_); }
  bool Logged(std::u16string_view line) const { return Log().find(line) != std::u16string::npos; }

  // The bytes of the journal entries whose URL contains `part`, in order.
  static std::vector<std::string> Sent(const std::string& part) {
    std::vector<std::string> out;
    for (const auto& e : plat::net::journal::Entries())
      if (e.url.find(part) != std::string::npos) out.push_back(e.bytes);
    return out;
  }
  // The header lines of a journal entry (request line excluded), in order.
  static std::vector<std::string> HeaderLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t end = bytes.find("\r\n\r\n");
    std::size_t pos = bytes.find("\r\n");
    while (pos != std::string::npos && pos < end) {
      std::size_t next = bytes.find("\r\n", pos + 2);
      lines.push_back(bytes.substr(pos + 2, next - pos - 2));
      pos = next;
    }
    return lines;
  }
  static std::string BodyOf(const std::string& bytes) {
    std::size_t end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
  }
  static std::string AppId() {
    return "6Kgl2KqNSqupyfqgGMSg0dE54fXM1er6atkZiNCVQbNoCKN2UHp0X54yVzxcNqENrbpIEE623vYzlbfZwBHaUfbzhyO5fZods882Ei2EVEbOGKnbVn8I03YnNBTKkALI";
  }

  plvtest::TempSysroot root_;
  plvpeer::Reaper reaper_{120, "cloud test"};
  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<CloudPeer> cloud_;
  std::size_t log_start_ = 0;
};

}  // namespace cloudtest
