// The cloud activation pages in process, against real peers on loopback: the
// fake cloud service over HTTPS named by Data.xml's lookup server (its
// session set up for the sample user), the printer's embedded web service of
// either kind on 127.0.0.10, an snmpd printer serving the cloud state at the
// same address, the real device engine, and the wizard with its pages. The
// test thread is the wizard's UI thread and pumps its messages while it
// waits; the modal pages of worker threads are driven from it by messages.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/UIPannelDlg.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/DeviceInfo.h"
#include "pages/GenericPages.h"
#include "platform/base/text.h"
#include "platform/net/net.h"
#include "platform/process/sync.h"
#include "platform/sys/sys.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "tests/peers/cloud/cloud_peers.h"
#include "tests/peers/peers.h"
#include "tests/peers/snmp/snmp_peers.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/installed_program.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace acttest {

namespace snmp = plvtest::snmp;
using plvpeer::CloudPeer;
using plvpeer::PrinterPeer;
using plvpeer::Reply;
using Route = CloudPeer::Route;

inline constexpr const char* kPrinterAddress = "127.0.0.10";
inline constexpr const char* kPrinterMac = "00C0FFEE0010";
// The administrator login the fake printers accept besides nothing else.
inline constexpr const char* kAdminPassword = "Printer-Pw-77";
inline constexpr const char* kEnableOid = ".1.3.6.1.4.1.32473.11.5.11.53.51.58.1.1.0";
inline constexpr const char* kActivateOid = ".1.3.6.1.4.1.32473.11.5.11.53.51.58.1.2.0";

struct Row {
  std::u16string text;
  int icon;
  bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << plat::Utf16ToUtf8(r.text) << ", " << r.icon << "}";
}

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reaper_.emplace(120);
    log_start_ = plvtest::LogEnvironment::Read().size();
    plvtest::InstallProgram(root_, {.engine_file = PLV_ENGINE_FILE});
    std::filesystem::create_directories(root_.scratch() + "/ca");
    ca_ = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/ca");
    plvpeer::TrustCa(*ca_);
    cloud_ = std::make_unique<CloudPeer>(CloudPeer::Options{.address = "127.0.0.21", .ca = ca_.get()});
    cloud_->Start();
    EditData("https://127.0.0.2:8443", cloud_->LookupUrl());
    plat::sys::SetMachine("net", "adapters", "eth0 02:AB:00:00:00:01");
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "retries", "0");
    plat::sys::SetMachine("snmp", "timeout_max_ms", "300");
    snmp_port_ = snmp::FreeUdpPort();
    snmp::ConfineToLoopback(snmp_port_);
    BeforeLoad();

    g_ScriptManager.m_ProductKey.Close();
    g_ScriptManager.m_ProductKey.m_hKey = 0;
    g_ScriptManager.m_ProductKey.m_bOpened = 0;
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
    glGetIO().m_mapDevice.clear();
    glGetIO().SetSelectPrinter(-1);
    glGetIO().m_Engine.InitVELK(u"Korvane",
                                (g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\VELKEngine.dll").c_str());
    ASSERT_TRUE(glGetIO().m_Engine.IsLoaded());

    request_ = std::make_unique<CPLVRequest>();
    ASSERT_EQ(glGetPLVRequest(), request_.get());
    ASSERT_EQ(request_->Init(u"01012345678", u"82", u"KR", u"agent-token-Q1w2"), 0u);
    cloud_->ClearRequests();

    RegisterFrameTemplates();
    RegisterPages();
    ASSERT_TRUE(wizard_.Init(0, &app_.m_CmdProcessor, 0, u"caption"));
    app_.m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, &wizard_);
    g_ScriptManager.m_GlobalData.SetMainWindow(wizard_.GetSafeHwnd());
    plat::ui::automation::ResetMessageBoxes();
  }
  void TearDown() override {
    printer_.reset();
    keeper_.reset();
    g_ScriptManager.m_GlobalData.SetMainWindow(0);
    glGetIO().m_mapDevice.clear();
    glGetIO().SetSelectPrinter(-1);
    g_ScriptManager.GetProductKey().Close();
    reaper_.reset();
  }
  // Data file edits that must come before the files are loaded.
  virtual void BeforeLoad() {}

  std::string DataHost(const std::string& name) const { return root_.scratch() + "/Data/" + name; }
  // Replaces every occurrence of `from` in a data file; fails when there is none.
  void EditData(const std::string& from, const std::string& to, const std::string& file = "Data.xml") {
    std::string text = plvtest::ReadHostFile(DataHost(file));
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    plvtest::WriteHostFile(DataHost(file), text);
  }

  std::u16string Log() const { return plvtest::LogEnvironment::Read().substr(log_start_); }
  bool Logged(std::u16string_view line) const { return Log().find(line) != std::u16string::npos; }
  int Count(std::u16string_view line) const {
    const std::u16string log = Log();
    int n = 0;
    for (auto at = log.find(line); at != std::u16string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }

  // The printer's SNMP agent with its cloud state: enable and activate values
  // as INTEGERs, or the enable state as these raw bytes.
  void ServeState(std::optional<long> enable, std::optional<long> activate = 5,
                  std::optional<std::vector<std::uint8_t>> enable_bytes = std::nullopt) {
    if (!keeper_) keeper_ = std::make_unique<snmp::AgentKeeper>();
    snmp::Printer p;
    p.address = kPrinterAddress;
    p.sys_name = "gv";
    p.device_id = "MFG:Korvane;MDL:PX-510;CMD:PCL;";
    p.mac = kPrinterMac;
    if (enable) p.extra.push_back(snmp::Integer(kEnableOid, *enable));
    if (enable_bytes) p.extra.push_back(snmp::Bytes(kEnableOid, *enable_bytes));
    if (activate) p.extra.push_back(snmp::Integer(kActivateOid, *activate));
    ASSERT_TRUE(keeper_->Serve(p, snmp_port_));
  }

  // The printer's web service of that kind, with the fixture's administrator password.
  PrinterPeer& StartPrinter(PrinterPeer::Kind kind, const std::string& password = kAdminPassword) {
    printer_ = std::make_unique<PrinterPeer>(
        PrinterPeer::Options{.address = kPrinterAddress, .kind = kind, .password = password, .ca = ca_.get()});
    printer_->Start();
    return *printer_;
  }
  // A GV printer that wants its administrator's login: the settings page and
  // the enabling answer "authRequired" to any other login; the enabling with
  // the right one succeeds and turns the SNMP state to enabled.
  PrinterPeer& StartGVAskingLogin(int reply_delay_ms = 0) {
    PrinterPeer& p = StartPrinter(PrinterPeer::Kind::GV);
    const std::string right = std::string("admin:") + kAdminPassword;
    p.Set("GET", PrinterPeer::kPlvJson,
          [right, reply_delay_ms](const plvpeer::Request& r) {
            Reply reply = plvpeer::CredentialsOf(r).user_password == right
                              ? Reply::Json(R"({"model": "PX-510"})")
                              : Reply::Json(R"({"authRequired": "TRUE"})");
            reply.delay_ms = reply_delay_ms;
            return reply;
          },
          PrinterPeer::Auth::None);
    p.Set("POST", PrinterPeer::kActivate,
          [this, right](const plvpeer::Request& r) {
            if (plvpeer::CredentialsOf(r).user_password != right) return Reply::Json(R"({"authRequired": "TRUE"})");
            ServeState(2);
            return Reply::Json(R"({"success": "TRUE"})");
          },
          PrinterPeer::Auth::None);
    return p;
  }
  std::vector<std::string> PrinterRequests() const {
    std::vector<std::string> out;
    for (const auto& r : printer_->http().Requests()) {
      const auto c = plvpeer::CredentialsOf(r);
      out.push_back(r.method + " " + r.path + (c.form == plvpeer::Credentials::Form::None ? "" : " " + c.user_password));
    }
    return out;
  }

  // Lists the printer at 127.0.0.10 and selects it.
  void SelectPrinter(const char16_t* address = u"127.0.0.10", bool enabled = false, bool need_app = false) {
    __DEVICE_INFO info;
    InitDeviceInfo(&info);
    info.nIOType = IO_TYPE_NETWORK;
    plat::CopyTruncate(info.szIPAddress, 256, address);
    plat::CopyTruncate(info.szMACAddress, 256, plat::Utf8ToUtf16(kPrinterMac));
    plat::CopyTruncate(info.szMDL, 256, u"PX-510");
    plat::CopyTruncate(info.szModelName, 256, u"Korvane PX-510");
    plat::CopyTruncate(info.szDeviceID, 2048, u"MFG:Korvane;MDL:PX-510;CMD:PCL;");
    info.bPLVEnabled = enabled;
    info.bPLVActivated = enabled;
    info.bNeedPLVApp = need_app;
    glGetIO().AddDevice(&info);
    glGetIO().SetSelectPrinter(info.nIndex);
  }
  static __DEVICE_INFO Selected() { return glGetIO().GetSelectPrinter(); }

  // Handles this thread's messages until `done` holds; false after the time-out.
  static bool Pump(const std::function<bool()>& done, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      MSG msg;
      while (::PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A page of the wizard shown as the flow shows it (Start with the number and text).
  template <class T>
  T& Show(const char16_t* layout, DWORD number = 0, const char16_t* text = u"", bool back = false) {
    const int index = wizard_.FindDialog(layout, false);
    EXPECT_GE(index, 0) << plat::Utf16ToUtf8(layout);
    EXPECT_TRUE(wizard_.ShowDialog(index, number, text, back));
    return *dynamic_cast<T*>(wizard_.m_Pages[index].get());
  }

  static std::vector<Row> Rows(HWND list) {
    std::vector<Row> rows;
    const int count = static_cast<int>(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      WCHAR text[1024] = {};
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE;
      item.iItem = i;
      item.pszText = text;
      item.cchTextMax = 1024;
      ::SendMessage(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      rows.push_back({std::u16string(plat::BufferView(text, 1024)), item.iImage});
    }
    return rows;
  }
  static std::u16string String(const char16_t* id) {
    WCHAR text[1024] = {};
    g_ScriptManager.ChangeString((std::u16string(u"@") + id + u"@").c_str(), text, 1024);
    return text;
  }
  static bool NaviEnabled(const char16_t* button) {
    const HWND h = plat::ui::automation::FindWindowByPath(std::u16string(u"NAVI_MAIN/") + button);
    return h && ::IsWindowEnabled(h);
  }
  static HWND Find(const std::u16string& path) { return plat::ui::automation::FindWindowByPath(path); }
  static bool Shown(const std::u16string& path) {
    const HWND h = Find(path);
    return h && ::IsWindowVisible(h);
  }
  // A click of a page's button, as its WM_COMMAND.
  static void Click(HWND page, int id) {
    ::SendMessage(page, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(id), BN_CLICKED)), static_cast<LPARAM>(::GetDlgItem(page, id)));
  }
  // Types into the login page, then clicks its login button.
  static void LogIn(HWND login, const char16_t* id, const char16_t* password) {
    ::SendMessage(::GetDlgItem(login, 1179), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(id));
    ::SendMessage(::GetDlgItem(login, 1180), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password));
    Click(login, 1141);
  }

  plvtest::TempSysroot root_;
  std::optional<uitest::Reaper> reaper_;
  std::size_t log_start_ = 0;
  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<CloudPeer> cloud_;
  std::uint16_t snmp_port_ = 0;
  std::unique_ptr<snmp::AgentKeeper> keeper_;
  std::unique_ptr<PrinterPeer> printer_;
  std::unique_ptr<CPLVRequest> request_;
  CMainInstApp app_;
  CWizard wizard_;
};

}  // namespace acttest
