/*
 * Brings up a small network of fake services and printers in one process and writes the simulated
 * machine's settings so that requests for them arrive here. Start creates the certificate
 * authority first, then the web peers, the SNMP agents and the USB tree, and Stop shuts the peers
 * and agents down. Printer handlers call Enabled, which adds the printer's MAC to bindable_, the
 * set Bind consults, and swaps its SNMP agent. Agents are started on one thread fed through jobs_,
 * because an snmpd dies with the thread that forked it; m_ guards jobs_, stopping_ and bindable_.
 */
#include "tests/peers/world/world.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

namespace plvworld {
namespace {

namespace fs = std::filesystem;
using plvpeer::PrinterPeer;
using plvpeer::Reply;
using plvpeer::Request;

// The maker's private arc (Data/settings.ini [Snmp] EnterpriseArc) and the objects under it.
constexpr const char* kArc = ".1.3.6.1.4.1.32473";
constexpr const char* kPictureName = ".11.5.11.64.1.2.1.999.1";
// Served as 1 until the printer is enabled and as 2 afterwards, like kActivateState.
constexpr const char* kEnableState = ".11.5.11.53.51.58.1.1.0";
constexpr const char* kActivateState = ".11.5.11.53.51.58.1.2.0";
// The default administrator passwords of Data/settings.ini [Printer].
constexpr const char* kGvPassword = "Gv3m9Rtz";
constexpr const char* kEvPassword = "Ev7k2Qpx";
constexpr const char* kEnabledApplication =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><application><applicationInfo><status>ENABLED</status>"
    "</applicationInfo></application>";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of a JSON string member, found by name; enough for the flat bodies the program sends.
std::string JsonMember(const std::string& body, const std::string& name) {
  // The quotes are part of the key, so a longer name that merely contains it does not match. For
  // {"a": "x1"} the search goes from key to colon to opening quote and returns x1; a missing piece
  // returns an empty string.
  const std::string key = "\"" + name + "\"";
  std::size_t at = body.find(key);
  if (at == std::string::npos) return {};
  at = body.find(':', at + key.size());
  if (at == std::string::npos) return {};
  at = body.find('"', at);
  if (at == std::string::npos) return {};
  std::size_t end = body.find('"', at + 1);
  return end == std::string::npos ? std::string() : body.substr(at + 1, end - at - 1);
}

plvtest::snmp::Printer SnmpPrinter(const NetworkPrinter& p, bool enabled, const std::string& community) {
  plvtest::snmp::Printer s;
  s.address = p.address;
  s.community = community;
  s.sys_name = "Korvane " + p.model;
  s.sys_location = "Demo office";
  s.sys_descr = "Korvane " + p.model;
  s.device_id = "MFG:Korvane;MDL:" + p.model + ";CMD:PCL;";
  s.mac = p.mac;
  // The last six MAC digits tell the serials apart: 0011A0C00010 gives KVC00010.
  s.serial = "KV" + p.mac.substr(6);
  s.extra.push_back(plvtest::snmp::Text(std::string(kArc) + kPictureName, p.picture));
  s.extra.push_back(plvtest::snmp::Integer(std::string(kArc) + kEnableState, enabled ? 2 : 1));
  s.extra.push_back(plvtest::snmp::Integer(std::string(kArc) + kActivateState, enabled ? 2 : 1));
  return s;
}

}  // namespace

// Reduces a MAC to bare uppercase digits, so 00:11:a0:c0:00:10 and 0011A0C00010 compare equal in
// bindable_. The unsigned char casts are needed because isxdigit and toupper are undefined for
// most negative values.
std::string MacDigits(const std::string& mac) {
  std::string out;
  for (char c : mac)
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

World::World(Options options) : options_(std::move(options)) {
  network_ = {
      {"127.0.0.10", "PLV-G200", "0011A0C00010", "PLV-G200.png", PrinterPeer::Kind::GV},
      {"127.0.0.11", "PLV-E500", "0011A0C00011", "PLV-E500.png", PrinterPeer::Kind::EV},
  };
}

World::~World() { Stop(); }

bool World::Start(std::string* error) {
  // Takes down whatever has started so far, which is why Stop tests the service pointers; error
  // may be null.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  if (options_.old_model && network_.size() == 2)
    network_.push_back({"127.0.0.12", "XK-100", "0011A0C00012", "PLV-G200.png", PrinterPeer::Kind::GV});
  const fs::path state(options_.state_dir);
  fs::create_directories(state / "ca");
  ca_ = std::make_unique<plvpeer::TestCa>((state / "ca").string(), "Pellavo Demo CA");
  plvpeer::TrustCa(*ca_);

  cloud_ = std::make_unique<plvpeer::CloudPeer>(plvpeer::CloudPeer::Options{.address = "127.0.0.2", .ca = ca_.get()});
  cloud_->Start();
  // The lookup hands out the sample's own address, which the port map sends here.
  cloud_->SetLookupEntry("https://", "127.0.0.2", "8443", "/plv/");
  cloud_->Set(plvpeer::CloudPeer::Route::Bind, [this](const Request& r) { return Bind(r); });
  cloud_->Set(plvpeer::CloudPeer::Route::Register, [this](const Request& r) { return Register(r); });
  plvpeer::MapPort("127.0.0.2:8443", cloud_->server());

  account_ = std::make_unique<plvpeer::AccountPeer>(plvpeer::AccountPeer::Options{.address = "127.0.0.3", .ca = ca_.get()});
  account_->Start();
  plvpeer::MapPort("127.0.0.3:8443", account_->server());

  download_ = std::make_unique<plvpeer::DownloadPeer>(plvpeer::Server::Options{.address = "127.0.0.4", .ca = ca_.get()});
  const fs::path list = fs::path(options_.download_dir) / "GetDownloadList.xml";
  if (!fs::exists(list)) return fail("no software list at " + list.string());
  download_->AddFile("/TS/GetDownloadList.aspx", ReadFile(list));
  if (fs::exists(fs::path(options_.download_dir) / "Files"))
    for (const auto& f : fs::directory_iterator(fs::path(options_.download_dir) / "Files"))
      download_->AddFile("/TS/Files/" + f.path().filename().string(), ReadFile(f.path()));
  download_->Start();
  plvpeer::MapPort("127.0.0.4:8443", download_->server());

  snmp_ = std::make_unique<plvtest::snmp::PeerSet>();
  plvtest::snmp::ConfineToLoopback(snmp_->port());
  std::string sweep;
  for (int n = 10; n <= 19; ++n) sweep += (sweep.empty() ? "" : ",") + plvtest::snmp::Loopback(n);
  plat::sys::SetMachine("snmp", "targets.lo", sweep);
  plat::sys::SetMachine("snmp", "timeout_ms", std::to_string(options_.snmp_timeout_ms));
  plat::sys::SetMachine("snmp", "retries", "0");

  agent_thread_ = std::thread([this] { AgentThread(); });
  // The index ties network_, printers_ and agents_ together; each pass appends one entry to the
  // latter two, so agents_[i] belongs to network_[i].
  for (std::size_t i = 0; i < network_.size(); ++i) {
    const NetworkPrinter& p = network_[i];
    const bool gv = p.kind == PrinterPeer::Kind::GV;
    auto peer = std::make_unique<PrinterPeer>(PrinterPeer::Options{
        .address = p.address, .kind = p.kind, .user = "admin", .password = gv ? kGvPassword : kEvPassword, .ca = ca_.get()});
    if (!options_.pictures_dir.empty()) {
      const fs::path picture = fs::path(options_.pictures_dir) / p.picture;
      if (fs::exists(picture))
        peer->Set("GET", "/images/" + p.picture, Reply::Text(200, ReadFile(picture), "image/png"), PrinterPeer::Auth::None);
    }
    if (gv) {
      // A cloud-capable printer that asks for no login: the printer check gives 202.
      peer->Set("GET", PrinterPeer::kPlvJson, Reply::Json(R"({"model": ")" + p.model + R"(", "plvVersion": "2.0"})"),
                PrinterPeer::Auth::IfGiven);
      peer->Set("POST", PrinterPeer::kActivate, [this, i](const Request&) {
        Enabled(i);
        return Reply::Json(R"({"success": "TRUE"})");
      });
    } else {
      // The EV printer's cloud application runs already: the printer is known
      // to the cloud once the program has read the application's record.
      peer->Set("GET", PrinterPeer::kApplication, [this, i](const Request&) {
        Enabled(i);
        return Reply::Xml(kEnabledApplication);
      });
      peer->Set("PUT", PrinterPeer::kApplication, [this, i](const Request&) {
        Enabled(i);
        return Reply::Text(200, "");
      });
    }
    peer->Start();
    printers_.push_back(std::move(peer));
    bool running = false;
    std::mutex done_m;
    std::condition_variable done_cv;
    bool done = false;
    // The job refers to locals of this pass, which works because the pass waits for done below.
    // Notifying under done_m keeps the condition variable alive until the call has returned.
    RunOnAgentThread([&] {
      plvtest::snmp::Agent& agent = snmp_->AddPrinter(SnmpPrinter(p, false, community_));
      agents_.push_back(&agent);
      std::lock_guard lock(done_m);
      running = agent.running();
      done = true;
      done_cv.notify_all();
    });
    std::unique_lock lock(done_m);
    done_cv.wait(lock, [&] { return done; });
    if (!running) return fail("snmpd did not start for " + p.address);
  }

  // The machine has the .NET Framework 4 the sample's Setup.xml requires.
  HKEY net = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0, nullptr, 0,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &net, nullptr) != ERROR_SUCCESS)
    return fail("the .NET key could not be written");
  RegCloseKey(net);

  if (!options_.usb_fixture.empty()) {
    const fs::path tree = state / "usb";
    // Leftovers of an earlier run in the same state folder would otherwise mix with the copy. The
    // machine is pointed at the copy, not at the fixture.
    fs::remove_all(tree);
    fs::copy(options_.usb_fixture, tree, fs::copy_options::recursive);
    plat::sys::SetMachine("devices", "usb_root", tree.string());
  }
  return true;
}

// The web peers stop before the agent thread ends, since printer handlers queue jobs there and
// block on them. A repeated call skips the thread part, as the thread is no longer joinable.
void World::Stop() {
  for (auto& p : printers_) p->Stop();
  if (download_) download_->Stop();
  if (account_) account_->Stop();
  if (cloud_) cloud_->Stop();
  if (agent_thread_.joinable()) {
    // Queued before stopping_ is set; AgentThread empties its queue before it returns, so the
    // agents are destroyed on the thread that started them.
    RunOnAgentThread([this] { snmp_.reset(); });
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    agent_thread_.join();
  }
  snmp_.reset();
}

// Only queues; a caller that needs the result waits on its own condition variable. It locks m_, so
// it must not be called with m_ held.
void World::RunOnAgentThread(std::function<void()> job) {
  std::lock_guard lock(m_);
  jobs_.push_back(std::move(job));
  cv_.notify_all();
}

void World::AgentThread() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // m_ is free while a job runs, so Bind, Register and RunOnAgentThread are not held up by an
    // agent's start.
    lock.unlock();
    job();
    lock.lock();
  }
}

// Makes the printer bindable and replaces its agent with one that serves the enabled state. It is
// called from web handlers; on the agent thread it would wait for itself.
void World::Enabled(std::size_t index) {
  const NetworkPrinter& p = network_[index];
  {
    std::lock_guard lock(m_);
    // insert reports false for a MAC already present, so repeated requests do not restart snmpd.
    // The block ends the lock before RunOnAgentThread takes m_ again.
    if (!bindable_.insert(MacDigits(p.mac)).second) return;
  }
  // The answer waits until the new state is served, as a printer's own would:
  // the program reads it over SNMP right after.
  std::mutex done_m;
  std::condition_variable done_cv;
  bool done = false;
  RunOnAgentThread([&, index] {
    // Once Stop has reset snmp_, the pointers in agents_ no longer lead to living agents, so the
    // job just reports completion.
    if (snmp_) {
      // The new agent uses the same address and port, so the old process must let go of them
      // first. Its Agent object stays in the PeerSet until the set is destroyed.
      if (agents_[index]) agents_[index]->Stop();
      agents_[index] = &snmp_->AddPrinter(SnmpPrinter(network_[index], true, community_));
    }
    std::lock_guard lock(done_m);
    done = true;
    done_cv.notify_all();
  });
  std::unique_lock lock(done_m);
  done_cv.wait(lock, [&] { return done; });
}

Reply World::Register(const Request& request) {
  // "<printer serial>_<PC MAC>": the PC agent that now speaks for the printer may be bound.
  const std::string id = JsonMember(request.body, "vexaroID");
  // The last underscore separates the two, so a serial may contain some itself.
  // KVC00010_00:11:22:33:44:55 makes 001122334455 bindable; a missing member gives an empty id,
  // which is refused.
  const std::size_t cut = id.rfind('_');
  if (cut == std::string::npos) return plvpeer::CloudPeer::F(71000, "required value is invalid");
  std::lock_guard lock(m_);
  bindable_.insert(MacDigits(id.substr(cut + 1)));
  return plvpeer::CloudPeer::T();
}

Reply World::Bind(const Request& request) {
  const std::string mac = MacDigits(JsonMember(request.body, "agentMacAddress"));
  std::lock_guard lock(m_);
  if (bindable_.count(mac)) return plvpeer::CloudPeer::T(std::string(R"("agentId": ")") + plvpeer::CloudPeer::kAgentId + "\"");
  return plvpeer::CloudPeer::F(4004, "printer not activated");
}

// Needs a started World: it dereferences the peers and snmp_, which do not exist before Start, and
// Stop resets snmp_ again.
std::vector<std::string> World::Describe() const {
  std::vector<std::string> out;
  out.push_back("cloud service    https://127.0.0.2:8443 -> " + cloud_->server().HostPort());
  out.push_back("account service  https://127.0.0.3:8443 -> " + account_->server().HostPort());
  out.push_back("download server  https://127.0.0.4:8443 -> " + download_->server().HostPort());
  for (std::size_t i = 0; i < network_.size(); ++i) {
    const NetworkPrinter& p = network_[i];
    out.push_back(std::string(p.kind == PrinterPeer::Kind::GV ? "GV" : "EV") + " printer " + p.model + " at " +
                  p.address + ": web -> " + printers_[i]->http().HostPort() + ", snmp -> " + p.address + ":" +
                  std::to_string(snmp_->port()));
  }
  if (!options_.usb_fixture.empty()) out.push_back("USB device tree  " + (fs::path(options_.state_dir) / "usb").string());
  return out;
}

}  // namespace plvworld
