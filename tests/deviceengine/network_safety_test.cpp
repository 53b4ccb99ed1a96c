// The engine sends nothing outside the networks the simulated machine allows.
//
// The check runs in a child process with a network namespace of its own, so
// the kernel's UDP and IP counters count only what this test sends. Only the
// loopback interface exists there, with a route that would carry packets for
// 192.0.2.0/24: a packet the engine sent there would be counted.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/deviceengine/engine_test.h"

namespace plvtest::engine {
namespace {

// A counter of /proc/net/snmp ("Udp", "OutDatagrams").
long Counter(const std::string& group, const std::string& name) {
  std::ifstream f("/proc/net/snmp");
  std::string names, values;
  while (std::getline(f, names) && std::getline(f, values)) {
    std::istringstream n(names), v(values);
    std::string a, b;
    n >> a;
    v >> b;
    if (a != group + ":") continue;
    while (n >> a && v >> b)
      if (a == name) return std::stol(b);
  }
  return -1;
}

long UdpOut() { return Counter("Udp", "OutDatagrams"); }
long IpOut() { return Counter("Ip", "OutRequests"); }

bool LoopbackUpWithRoute() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  rtentry rt{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
  auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
  dst->sin_family = mask->sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.0", &dst->sin_addr);
  inet_pton(AF_INET, "255.255.255.0", &mask->sin_addr);
  rt.rt_flags = RTF_UP;
  char dev[] = "lo";
  rt.rt_dev = dev;
  ok = ok && ioctl(fd, SIOCADDRT, &rt) == 0;
  close(fd);
  return ok;
}

// What the child found, one line per check; "ok" lines only when all is well.
std::string RunChecks() {
  std::ostringstream out;
  if (unshare(CLONE_NEWNET) != 0) return "unshare failed\n";
  if (!LoopbackUpWithRoute()) return "network set-up failed\n";
  const Api& e = Engine();
  auto check = [&](const char* what, int rc, int want) {
    out << what << (rc == want ? " ok" : " FAILED rc=" + std::to_string(rc)) << "\n";
  };
  long udp0 = UdpOut(), ip0 = IpOut();
  char16_t* list = nullptr;
  check("range", e.range(&list, u"192.0.2.1", u"192.0.2.20", u"public", nullptr), 5);
  check("range across the edge", e.range(&list, u"127.255.255.254", u"128.0.0.1", u"public", nullptr), 5);
  check("device", e.device_information(u"192.0.2.7", &list, u"public"), 5);
  char16_t* text = nullptr;
  check("string", e.snmp_string(u"192.0.2.7", u"1.3.6.1.2.1.1.5.0", u"public", 500, 0, &text), 5);
  unsigned char* data = nullptr;
  int len = 0;
  check("binary", e.snmp_binary(u"10.1.2.3", u"1.3.6.1.2.1.1.5.0", u"public", 500, 0, &data, &len), 5);
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.9,192.0.2.9");
  check("automatic", e.automatic(&list, 1, u"public", nullptr), 5);
  // A port map pointing outside is refused too.
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.9");
  plat::sys::SetMachine("ports", "127.0.0.9:161", "192.0.2.9:161");
  check("mapped", e.automatic(&list, 1, u"public", nullptr), 5);
  long udp1 = UdpOut(), ip1 = IpOut();
  out << "udp " << (udp1 == udp0 ? "ok" : "FAILED " + std::to_string(udp1 - udp0)) << "\n";
  out << "ip " << (ip1 == ip0 ? "ok" : "FAILED " + std::to_string(ip1 - ip0)) << "\n";

  // The counters see the engine's packets: an allowed range of three silent
  // addresses costs three requests and their retries.
  check("allowed range", e.range(&list, u"127.0.0.10", u"127.0.0.12", u"public", nullptr), 0);
  long udp2 = UdpOut();
  out << "counted " << (udp2 - udp1 == 3 * (kRetries + 1) ? "ok" : "FAILED " + std::to_string(udp2 - udp1)) << "\n";
  // And a packet to 192.0.2.0/24 would be counted.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(9);
  inet_pton(AF_INET, "192.0.2.7", &a.sin_addr);
  bool sent = sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == 1;
  close(fd);
  out << "route " << (sent && UdpOut() == udp2 + 1 ? "ok" : "FAILED") << "\n";
  return out.str();
}

class NetworkSafetyTest : public EngineTest {};

TEST_F(NetworkSafetyTest, TargetsOutsideTheAllowedNetworksAreRefusedAndNothingIsSent) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipefd[0]);
    std::string report = RunChecks();
    (void)!write(pipefd[1], report.data(), report.size());
    _exit(0);
  }
  close(pipefd[1]);
  std::string report;
  char buf[512];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{pipefd[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the check did not end";
      break;
    }
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    report.append(buf, static_cast<std::size_t>(n));
  }
  close(pipefd[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(report,
            "range ok\nrange across the edge ok\ndevice ok\nstring ok\nbinary ok\nautomatic ok\nmapped ok\n"
            "udp ok\nip ok\nallowed range ok\ncounted ok\nroute ok\n");
}

}  // namespace
}  // namespace plvtest::engine
