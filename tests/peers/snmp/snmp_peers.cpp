/*
 * Starts snmpd processes as children with a generated configuration, binds UDP sockets that only
 * count what they receive, and shuts both down again. The object helpers turn values into type and
 * token pairs; Agent writes them out as override lines, forks, and waits until the kernel's UDP
 * table shows the address bound. PeerSet picks one port and gives it to each peer it creates.
 * Because an agent is killed when its forking thread ends, AgentKeeper funnels starts and stops
 * through a queue to one long-lived thread.
 */
#include "tests/peers/snmp/snmp_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/sys/sys.h"

namespace plvtest::snmp {
namespace {

constexpr const char* kSnmpd = "/usr/sbin/snmpd";

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The local "address:port" entries of /proc/net/udp, as the kernel writes them.
std::set<std::string> BoundUdp() {
  std::set<std::string> out;
  std::istringstream in(ReadAll("/proc/net/udp"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local;
    f >> slot >> local;
    if (!local.empty()) out.insert(local);
  }
  return out;
}

std::string ProcUdpKey(const std::string& address, std::uint16_t port) {
  in_addr a{};
  inet_pton(AF_INET, address.c_str(), &a);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X:%04X", a.s_addr, port);
  return buf;
}

// Compares just the last five characters, the colon and four hex digits, so a socket on another
// address counts too. Port 10000 gives :2710, which matches 0A00007F:2710.
bool PortUsed(std::uint16_t port) {
  char tail[8];
  std::snprintf(tail, sizeof tail, ":%04X", port);
  for (const auto& e : BoundUdp())
    if (e.size() > 5 && e.compare(e.size() - 5, 5, tail) == 0) return true;
  return false;
}

}  // namespace

Object Text(std::string oid, std::string text) { return {std::move(oid), "octet_str", Quote(text)}; }

Object Bytes(std::string oid, const std::vector<std::uint8_t>& bytes) {
  std::string hex = "0x";
  char b[3];
  for (auto v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    hex += b;
  }
  return {std::move(oid), "octet_str", hex};
}

Object Integer(std::string oid, long value) { return {std::move(oid), "integer", std::to_string(value)}; }
Object Counter(std::string oid, unsigned long value) { return {std::move(oid), "counter", std::to_string(value)}; }
Object ObjectId(std::string oid, std::string value) { return {std::move(oid), "object_id", std::move(value)}; }

// Numbers 10 to 16 index the model table from zero, so 14 gives kModels[4], XK-100; other numbers
// fall back to PX-500.
Printer SamplePrinter(int n) {
  static const char* const kModels[] = {"PX-510", "EV-700", "EV-300", "PX-210", "XK-100", "PX-520", "PX-530"};
  const std::string model = n >= 10 && n <= 16 ? kModels[n - 10] : "PX-500";
  Printer p;
  p.address = Loopback(n);
  p.sys_name = "sample-" + std::to_string(n);
  p.sys_location = "Sample room";
  p.device_id = "MFG:Korvane;MDL:" + model + ";CMD:PCL;" + (n == 15 ? "MODE:PCL,PLV;" : "");
  p.serial = "SAMPLE" + std::to_string(n);
  // Ten fixed digits plus a two-digit n make the twelve that the Agent constructor reads in pairs:
  // 10 gives 00C0FFEE0010, whose last byte is 0x10, not ten.
  p.mac = "00C0FFEE00" + std::to_string(n);
  p.extra.push_back(Text(".1.3.6.1.4.1.32473.11.5.11.64.1.2.1.999.1", "sample_" + std::to_string(n) + ".png"));
  if (n == 10) p.extra.push_back(Integer(".1.3.6.1.4.1.32473.11.5.11.53.51.58.1.1.0", 1));
  return p;
}

std::string Loopback(int n) { return "127.0.0." + std::to_string(n); }

// Draws at random, checks each draw against the kernel's table, and throws after 1000 draws that
// were all taken.
std::uint16_t FreeUdpPort() {
  std::mt19937 rng(static_cast<unsigned>(std::random_device{}()) ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> pick(10000, 32767);
  for (int i = 0; i < 1000; ++i) {
    auto port = static_cast<std::uint16_t>(pick(rng));
    if (!PortUsed(port)) return port;
  }
  throw std::runtime_error("no free UDP port");
}

void ConfineToLoopback(std::uint16_t port) {
  plat::sys::SetMachine("ports", "*:161", "*:" + std::to_string(port));
  plat::sys::SetMachine("snmp", "interfaces", "lo");
}

// Ends with pid_ positive once the address is seen bound, or with pid_ at -1. A missing folder,
// failed fork or failed exec throws nothing, so callers have to look at running().
Agent::Agent(const Printer& printer, std::uint16_t port) : printer_(printer), port_(port) {
  char tmpl[] = "/tmp/plvsnmp.XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  std::filesystem::create_directories(dir_ + "/state");
  std::filesystem::create_directories(dir_ + "/mibs");
  {
    std::ofstream c(dir_ + "/snmpd.conf");
    c << "agentAddress udp:" << printer.address << ":" << port << "\n";
    c << "rocommunity " << printer.community << " 127.0.0.0/8\n";
    c << "sysDescr " << printer.sys_descr << "\n";
    if (!printer.sys_name.empty()) c << "sysName " << printer.sys_name << "\n";
    if (!printer.sys_location.empty()) c << "sysLocation " << printer.sys_location << "\n";
    std::vector<Object> objects;
    if (printer.printer_type) objects.push_back(ObjectId(kOidDeviceType, kPrinterType));
    if (printer.device_id) objects.push_back(Text(kOidDeviceId, *printer.device_id));
    if (printer.descr) objects.push_back(Text(kOidDeviceDescr, *printer.descr));
    if (printer.status) objects.push_back(Integer(kOidDeviceStatus, *printer.status));
    if (printer.serial) objects.push_back(Text(kOidSerial, *printer.serial));
    if (printer.mac) {
      std::vector<std::uint8_t> b;
      for (std::size_t i = 0; i + 1 < printer.mac->size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(printer.mac->substr(i, 2), nullptr, 16)));
      objects.push_back(Bytes(kOidPhysAddress, b));
    }
    objects.insert(objects.end(), printer.extra.begin(), printer.extra.end());
    for (const auto& o : objects) c << "override " << o.oid << " " << o.type << " " << o.value << "\n";
  }
  std::string conf = dir_ + "/snmpd.conf", pidfile = dir_ + "/snmpd.pid", log = dir_ + "/snmpd.log";
  // -f keeps snmpd from detaching, so the forked pid stays the one to signal and reap. -Lo sends
  // its log to standard output, which the child points at snmpd.log, and -C with -c limits it to
  // the generated configuration.
  std::vector<std::string> args = {kSnmpd, "-f", "-Lo", "-C", "-c", conf, "-p", pidfile, "-I",
                                   "-smux,mteTrigger,mteTriggerConf,ifTable,interfaces,ifXTable"};
  std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + dir_ + "/state", "MIBDIRS=" + dir_ + "/mibs", "MIBS=",
                                  "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  std::vector<char*> argv, envp;
  // These pointers lead into the strings of args and env, so neither vector may change before
  // execve.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Prepared before the fork: the child only makes system calls.
  const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (devnull < 0 || logfd < 0) {
    if (devnull >= 0) close(devnull);
    if (logfd >= 0) close(logfd);
    return;
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The agent dies with the test, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; the changed
    // parent pid reveals that case.
    if (getppid() != parent) _exit(127);
    dup2(devnull, 0);
    dup2(logfd, 1);
    dup2(logfd, 2);
    execve(kSnmpd, argv.data(), envp.data());
    _exit(127);
  }
  close(devnull);
  close(logfd);
  if (pid < 0) return;
  pid_ = pid;
  // Bound means configured: snmpd opens its address after reading the configuration,
  // and the kernel queues what arrives before its loop runs.
  const std::string key = ProcUdpKey(printer.address, port);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An early exit, such as after a failed exec, is reaped here, and pid_ is cleared so that Stop
    // does not signal a pid the system may reuse.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    if (BoundUdp().count(key)) return;
    usleep(10000);
  }
  Stop();
}

Agent::~Agent() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string Agent::Log() const { return dir_.empty() ? "no folder" : ReadAll(dir_ + "/snmpd.log"); }

// Allows about three seconds, 300 polls of 10 ms, for SIGTERM, then kills and waits without limit.
// It can be called repeatedly: with pid_ at -1 it returns at once, which also matters because
// kill(-1) would address every process the user may signal.
void Agent::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

struct AgentKeeper::Impl {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  bool quit = false;
  std::unique_ptr<Agent> agent;
  std::thread thread;

  // Runs the task on the keeper's thread and waits for it.
  void Do(std::function<void()> task) {
    // The queued wrapper captures done by reference, which works because this frame stays until
    // done is true. Called from the keeper's own thread, it would wait for itself.
    std::unique_lock lock(m);
    bool done = false;
    tasks.push_back([&] {
      task();
      std::lock_guard hold(m);
      done = true;
    });
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  }
  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      // Quitting takes effect only on an empty queue, so tasks already queued still run.
      cv.wait(lock, [this] { return quit || !tasks.empty(); });
      if (tasks.empty()) return;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      // Released first because the queued wrapper locks m itself to set done.
      lock.unlock();
      task();
      cv.notify_all();
      lock.lock();
    }
  }
};

AgentKeeper::AgentKeeper() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([this] { impl_->Run(); });
}

AgentKeeper::~AgentKeeper() {
  // The agent is stopped on the thread that started it, before that thread is told to quit.
  impl_->Do([this] { impl_->agent.reset(); });
  {
    std::lock_guard lock(impl_->m);
    impl_->quit = true;
  }
  impl_->cv.notify_all();
  impl_->thread.join();
}

bool AgentKeeper::Serve(const Printer& printer, std::uint16_t port) {
  bool up = false;
  impl_->Do([&] {
    // The old agent must release the address and port before its successor binds them; its socket
    // would also satisfy the successor's check for a bound address.
    impl_->agent.reset();
    impl_->agent = std::make_unique<Agent>(printer, port);
    up = impl_->agent->running();
  });
  return up;
}

SilentHost::SilentHost(std::string address, std::uint16_t port) : address_(std::move(address)) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address_.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
  reader_ = std::thread([this] {
    char buf[65536];
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      // Any event on the pipe ends the thread; a poll blocked without a timeout has no other way
      // to learn of the destructor.
      if (p[1].revents) return;
      if (p[0].revents & POLLIN && recv(fd_, buf, sizeof buf, 0) >= 0) ++requests_;
    }
  });
}

SilentHost::~SilentHost() {
  // Wake, join, then close: the reader must be gone before its descriptors are closed and their
  // numbers can be reused.
  if (reader_.joinable()) {
    char c = 0;
    (void)!write(wake_[1], &c, 1);
    reader_.join();
  }
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

PeerSet::PeerSet() : port_(FreeUdpPort()) {}
PeerSet::~PeerSet() = default;

Agent& PeerSet::AddPrinter(const Printer& printer) {
  if ((ntohl(inet_addr(printer.address.c_str())) >> 24) != 127) throw std::invalid_argument("not loopback");
  agents_.push_back(std::make_unique<Agent>(printer, port_));
  return *agents_.back();
}

SilentHost& PeerSet::AddSilent(const std::string& address) {
  silent_.push_back(std::make_unique<SilentHost>(address, port_));
  return *silent_.back();
}

bool PeerSet::Used(const std::string& address) const {
  for (const auto& a : agents_)
    if (a->printer().address == address) return true;
  for (const auto& s : silent_)
    if (s->address() == address) return true;
  return false;
}

void PeerSet::AddSilentRange(const std::string& first, const std::string& last) {
  std::uint32_t a = ntohl(inet_addr(first.c_str())), b = ntohl(inet_addr(last.c_str()));
  for (std::uint32_t v = a; v <= b; ++v) {
    in_addr ia{htonl(v)};
    std::string text = inet_ntoa(ia);
    if (!Used(text)) AddSilent(text);
  }
}

bool PeerSet::AllUp() const {
  for (const auto& a : agents_)
    if (!a->running()) return false;
  for (const auto& s : silent_)
    if (!s->bound()) return false;
  return true;
}

}  // namespace plvtest::snmp
