/*
 * Sends SNMP v2c GETs over its own UDP sockets and matches the answers to the requests; net-snmp
 * is used just to encode and decode packets. Run keeps a window of unicast requests open, keyed by
 * request id, and reports each outcome as it comes; Broadcast sends one request to many hosts and
 * gathers answers until time runs out. Both build with BuildGet and read with ParseReply, which
 * take a global lock for the length of one packet, so waiting and callbacks happen outside it.
 */
#include "deviceengine/snmp_client.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

// Starts at a random value from 1 to 0x40000000, so that a newly loaded engine is unlikely to
// reuse the ids of requests sent just before.
std::atomic<std::int32_t> g_next_id{[] {
  std::random_device rd;
  return static_cast<std::int32_t>(rd() & 0x3FFFFFFF) + 1;
}()};

// net-snmp initialises itself on first use and keeps global state without
// locks, so its calls are made one at a time.
std::mutex g_netsnmp;
bool g_netsnmp_kept = false;  // guarded by g_netsnmp

// net-snmp sets up process-wide tables on first use that it never frees. Once
// used it stays loaded, so an unload of the engine does not take the tables'
// only references with it and the next load finds them set up.
void KeepNetSnmpLoaded() {
  // Call with g_netsnmp held; the flag is not atomic.
  if (g_netsnmp_kept) return;
  g_netsnmp_kept = true;
  Dl_info info{};
  // RTLD_NOLOAD loads nothing: it finds the library already in memory, and RTLD_NODELETE marks
  // that one as permanent.
  if (dladdr(reinterpret_cast<void*>(&snmp_sess_init), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::int32_t NextId() {
  // Clearing the top bit keeps ids positive once the counter passes 0x7FFFFFFF. The one value that
  // then becomes 0 is replaced by 1.
  std::int32_t id = g_next_id.fetch_add(1) & 0x7FFFFFFF;
  return id == 0 ? 1 : id;
}

std::string OidText(const oid* name, std::size_t len) {
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    if (i) out += '.';
    out += std::to_string(name[i]);
  }
  return out;
}

// The encoded GET, or empty when it cannot be built.
std::string BuildGet(const std::string& community, std::int32_t id, const std::vector<std::string>& oids) {
  std::lock_guard lock(g_netsnmp);
  KeepNetSnmpLoaded();
  netsnmp_session s;
  snmp_sess_init(&s);
  s.version = SNMP_VERSION_2c;
  // The session is never opened and merely carries the version and community into snmp_build, so
  // it can borrow the string's bytes.
  s.community = reinterpret_cast<u_char*>(const_cast<char*>(community.data()));
  s.community_len = community.size();
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  if (!pdu) return {};
  pdu->version = SNMP_VERSION_2c;
  pdu->reqid = id;
  pdu->msgid = id;
  for (const auto& o : oids) {
    // One malformed identifier abandons the whole request, so a caller never gets a packet that
    // asks for less than it wanted.
    auto sub = ParseOid(o);
    if (sub.empty()) {
      snmp_free_pdu(pdu);
      return {};
    }
    std::vector<oid> name(sub.begin(), sub.end());
    snmp_add_null_var(pdu, name.data(), name.size());
  }
  std::size_t size = 65536, offset = 0;
  auto* buf = static_cast<u_char*>(malloc(size));
  std::string out;
  // The buffer is passed by address because snmp_build may move it to enlarge it; buf and size
  // must be read again afterwards, as the code below does.
  if (buf && snmp_build(&buf, &size, &offset, &s, pdu) == 0) {
    // net-snmp encodes backwards from the buffer's end unless told otherwise.
    if (netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE))
      out.assign(reinterpret_cast<char*>(buf + size - offset), offset);
    else
      out.assign(reinterpret_cast<char*>(buf), offset);
  }
  free(buf);
  snmp_free_pdu(pdu);
  return out;
}

// False for a packet that does not decode, is not a response or carries another community.
// Variables are appended to reply, so pass a fresh one for each packet.
bool ParseReply(const unsigned char* data, std::size_t len, const std::string& community, std::int32_t& id,
                Reply& reply) {
  std::lock_guard lock(g_netsnmp);
  KeepNetSnmpLoaded();
  netsnmp_session s;
  snmp_sess_init(&s);
  // Allocated with calloc because snmp_free_pdu releases it with free, and zeroed so that a parse
  // that fails early leaves no wild pointers to release.
  auto* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
  if (!pdu) return false;
  bool ok = snmp_parse(nullptr, &s, pdu, const_cast<u_char*>(data), len) == 0 &&
            pdu->command == SNMP_MSG_RESPONSE && pdu->community_len == community.size() &&
            std::memcmp(pdu->community, community.data(), community.size()) == 0;
  if (ok) {
    id = static_cast<std::int32_t>(pdu->reqid);
    reply.error_status = pdu->errstat;
    reply.error_index = pdu->errindex;
    for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) {
      Var var;
      var.oid = OidText(v->name, v->name_length);
      var.type = v->type;
      switch (v->type) {
        case ASN_OCTET_STR:
        case ASN_IPADDRESS:
        case ASN_OPAQUE:
          if (v->val.string) var.octets.assign(reinterpret_cast<char*>(v->val.string), v->val_len);
          break;
        case ASN_INTEGER:
          // INTEGER is signed 32-bit, while counters, gauges and time ticks below are unsigned,
          // hence the different casts from net-snmp's long.
          if (v->val.integer) var.number = static_cast<std::int32_t>(*v->val.integer);
          break;
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
          if (v->val.integer) var.number = static_cast<std::uint32_t>(*v->val.integer);
          break;
        case ASN_COUNTER64:
          // The value comes in two 32-bit halves: high 1 and low 5 make 4294967301. The low half
          // is masked because its field may be wider than 32 bits.
          if (v->val.counter64)
            var.number = static_cast<std::int64_t>((static_cast<std::uint64_t>(v->val.counter64->high) << 32) |
                                                   (v->val.counter64->low & 0xFFFFFFFFu));
          break;
        case ASN_OBJECT_ID:
          // The length is in bytes, so it is divided to get the number of arcs.
          if (v->val.objid) var.oid_value = OidText(v->val.objid, v->val_len / sizeof(oid));
          break;
        // Other types, among them the "no such object" markers, keep just their name and type;
        // Missing needs no more.
        default:
          break;
      }
      reply.vars.push_back(std::move(var));
    }
  }
  snmp_free_pdu(pdu);
  return ok;
}

// Holds at most one socket per address family, opened on first demand and closed with the object.
// Descriptors returned by For remain owned here.
class Sockets {
 public:
  ~Sockets() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int For(int family, bool broadcast) {
    int& fd = family == AF_INET ? fds_[0] : fds_[1];
    if (fd < 0) {
      fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return -1;
      // Asks for a 1 MiB receive buffer, so that many hosts answering at once are less likely to
      // overflow it. The result is not checked, as a smaller buffer still works.
      int size = 1 << 20;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (broadcast) {
      int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return fd;
  }
  std::vector<pollfd> PollSet() const {
    std::vector<pollfd> p;
    for (int fd : fds_)
      if (fd >= 0) p.push_back({fd, POLLIN, 0});
    return p;
  }

 private:
  int fds_[2] = {-1, -1};
};

int MsUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  // The conversion drops fractions, so 0.4 ms left would become 0 and make poll spin until the
  // deadline. Adding 1 makes it wait just past it.
  return ms < 0 ? 0 : static_cast<int>(ms + 1);
}

}  // namespace

bool Var::Missing() const {
  return type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW || type == ASN_NULL;
}

bool Var::IsNumber() const {
  return type == ASN_INTEGER || type == ASN_COUNTER || type == ASN_GAUGE || type == ASN_TIMETICKS ||
         type == ASN_COUNTER64;
}

const Var* Reply::Find(const std::string& oid) const {
  // Decoded names have no leading dot, so the wanted one is put in the same form: ".1.3.6" finds
  // "1.3.6".
  const std::string want = NormalOid(oid);
  for (const auto& v : vars)
    if (v.oid == want) return &v;
  return nullptr;
}

// Accepts decimal arcs separated by single dots, with one optional leading dot: ".1.3.6" gives 1,
// 3, 6. Anything else, such as "1..3", "1.3." or a lone "1", gives an empty result, which callers
// take as failure.
std::vector<unsigned long> ParseOid(const std::string& text) {
  std::vector<unsigned long> out;
  std::size_t i = (!text.empty() && text[0] == '.') ? 1 : 0;
  if (i >= text.size()) return {};
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return {};
    unsigned long v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      v = v * 10 + static_cast<unsigned long>(text[i] - '0');
      // Tested after each digit, so a long run of digits is refused before the value can overflow.
      if (v > 0xFFFFFFFFul) return {};
      ++i;
    }
    out.push_back(v);
    if (i < text.size()) {
      if (text[i] != '.' || i + 1 == text.size()) return {};
      ++i;
    }
  }
  // The encoding packs the first two arcs together, so a shorter identifier cannot be sent; the
  // upper limit is net-snmp's own.
  if (out.size() < 2 || out.size() > MAX_OID_LEN) return {};
  return out;
}

std::string NormalOid(const std::string& text) {
  auto sub = ParseOid(text);
  std::string out;
  for (std::size_t i = 0; i < sub.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(sub[i]);
  }
  return out;
}

Client::Client(std::string community, int timeout_ms, int retries, int max_in_flight)
    : community_(std::move(community)),
      timeout_ms_(std::max(1, timeout_ms)),
      retries_(std::max(0, retries)),
      max_in_flight_(std::max(1, max_in_flight)) {}

// Fills the window, waits for an answer or the nearest deadline, then deals with expired requests,
// until nothing is left. Each get is reported once, in order of completion and not of the list.
// When on_done returns false, Run returns at once and leaves the remaining gets unreported.
bool Client::Run(const std::vector<Get>& gets,
                 const std::function<bool(std::size_t, Outcome, const Reply*)>& on_done) {
  struct Slot {
    std::size_t index;
    std::string packet;
    int sends = 0;
    Clock::time_point deadline;
    int fd = -1;
  };
  Sockets sockets;
  std::map<std::int32_t, Slot> open;
  std::size_t next = 0;
  const auto timeout = std::chrono::milliseconds(timeout_ms_);
  unsigned char buf[65536];

  auto send = [&](Slot& s) {
    const Get& g = gets[s.index];
    // The attempt is counted and the deadline renewed even when sendto fails.
    ++s.sends;
    s.deadline = Clock::now() + timeout;
    return sendto(s.fd, s.packet.data(), s.packet.size(), 0, reinterpret_cast<const sockaddr*>(&g.dest.sa),
                  g.dest.len) == static_cast<ssize_t>(s.packet.size());
  };

  while (next < gets.size() || !open.empty()) {
    while (next < gets.size() && open.size() < static_cast<std::size_t>(max_in_flight_)) {
      Slot s;
      s.index = next++;
      std::int32_t id = NextId();
      s.packet = BuildGet(community_, id, gets[s.index].oids);
      s.fd = sockets.For(gets[s.index].dest.family(), false);
      // A request that cannot start never enters the window, so the next one takes its place
      // straight away.
      if (s.packet.empty() || s.fd < 0 || !send(s)) {
        if (!on_done(s.index, Outcome::SendFailed, nullptr)) return false;
        continue;
      }
      open.emplace(id, std::move(s));
    }
    if (open.empty()) continue;
    Clock::time_point first = open.begin()->second.deadline;
    // The map is ordered by id, and a resend moves a deadline back, so the earliest has to be
    // searched for.
    for (const auto& [id, s] : open) first = std::min(first, s.deadline);
    auto fds = sockets.PollSet();
    int n = poll(fds.data(), fds.size(), MsUntil(first));
    if (n > 0) {
      for (const auto& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        // One wake-up may stand for many queued datagrams; they are read without blocking until
        // the socket is empty.
        for (;;) {
          Address from;
          from.len = sizeof from.sa;
          ssize_t got = recvfrom(p.fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from.sa), &from.len);
          if (got < 0) break;
          Reply reply;
          std::int32_t id = 0;
          if (!ParseReply(buf, static_cast<std::size_t>(got), community_, id, reply)) continue;
          auto it = open.find(id);
          // The id must be open and the answer must come from the very address and port asked. A
          // second answer to the same request finds its slot gone and is dropped.
          if (it == open.end() || !(gets[it->second.index].dest == from)) continue;
          reply.from = from;
          // Copied first because erasing the slot invalidates the iterator.
          std::size_t index = it->second.index;
          open.erase(it);
          if (!on_done(index, Outcome::Answered, &reply)) return false;
        }
      }
    }
    // Deadlines are judged after the queued answers are read, so an answer already waiting in the
    // socket beats its own time-out.
    const auto now = Clock::now();
    for (auto it = open.begin(); it != open.end();) {
      Slot& s = it->second;
      if (s.deadline > now) {
        ++it;
        continue;
      }
      // The first send counts as one. With retries 1, the first expiry finds 1 <= 1 and sends
      // again, the second finds 2 and gives up: two packets, and about 6 seconds at a time-out of
      // 3000 ms. A resend that fails is reported as timed out.
      if (s.sends <= retries_ && send(s)) {
        ++it;
        continue;
      }
      std::size_t index = s.index;
      it = open.erase(it);
      if (!on_done(index, Outcome::TimedOut, nullptr)) return false;
    }
  }
  return true;
}

// Each attempt waits out its full time-out, since the number of hosts that will answer is unknown.
// The attempts share one packet and id, so a slow answer to the first still counts during the
// second.
bool Client::Broadcast(const Address& dest, const std::vector<std::string>& oids,
                       const std::function<bool(const Reply&)>& on_reply) {
  Sockets sockets;
  int fd = sockets.For(dest.family(), true);
  std::int32_t id = NextId();
  std::string packet = BuildGet(community_, id, oids);
  if (fd < 0 || packet.empty()) return false;
  std::set<std::string> seen;
  unsigned char buf[65536];
  for (int attempt = 0; attempt <= retries_; ++attempt) {
    if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&dest.sa), dest.len) !=
        static_cast<ssize_t>(packet.size()))
      return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
    for (;;) {
      int wait = MsUntil(deadline);
      if (Clock::now() >= deadline) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, wait) <= 0) continue;
      for (;;) {
        Address from;
        from.len = sizeof from.sa;
        ssize_t got = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from.sa), &from.len);
        if (got < 0) break;
        Reply reply;
        std::int32_t rid = 0;
        // The sender cannot be compared with dest, because each host answers from its own address;
        // the community and id alone tie an answer to this request.
        if (!ParseReply(buf, static_cast<std::size_t>(got), community_, rid, reply) || rid != id) continue;
        // The key is the address without its port and lasts over the attempts, so a host that
        // answers every resend is reported once.
        if (!seen.insert(from.Text()).second) continue;
        reply.from = from;
        if (!on_reply(reply)) return false;
      }
    }
  }
  return true;
}

}  // namespace velk
