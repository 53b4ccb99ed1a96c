// The journal of the bytes each request sent, for tests and the automation interface.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/net/internal.h"

namespace plat::net {
namespace {

constexpr std::size_t kKept = 1000;

struct Journal {
  std::mutex m;
  bool enabled;
  std::size_t first_id = 1;  // id of entries.front()
  std::deque<journal::Entry> entries;
  Journal() {
    const char* env = std::getenv("PLV_NET_JOURNAL");
    enabled = env && std::strcmp(env, "1") == 0;
  }
};

Journal& J() {
  static auto* j = new Journal();
  return *j;
}

}  // namespace

// Ids count up from 1 and are not reused, so an id stays tied to its entry while old ones fall off
// the front. The 1001st call pushes, pops the oldest, moves first_id to 2 and returns 2 + 1000 - 1
// = 1001.
std::size_t JournalBegin(const std::string& url) {
  Journal& j = J();
  std::lock_guard lock(j.m);
  j.entries.push_back({url, {}});
  if (j.entries.size() > kKept) {
    j.entries.pop_front();
    ++j.first_id;
  }
  return j.first_id + j.entries.size() - 1;
}

void JournalAppend(std::size_t id, const char* data, std::size_t size) {
  Journal& j = J();
  std::lock_guard lock(j.m);
  // A hop can outlive its entry, through later entries or Clear(), and its further bytes are then
  // dropped.
  if (id < j.first_id || id >= j.first_id + j.entries.size()) return;
  j.entries[id - j.first_id].bytes.append(data, size);
}

namespace journal {

void Enable(bool on) {
  std::lock_guard lock(J().m);
  J().enabled = on;
}

bool Enabled() {
  std::lock_guard lock(J().m);
  return J().enabled;
}

std::vector<Entry> Entries() {
  std::lock_guard lock(J().m);
  return {J().entries.begin(), J().entries.end()};
}

void Clear() {
  Journal& j = J();
  std::lock_guard lock(j.m);
  // Moving first_id past the cleared entries keeps their ids invalid: with 3 entries and first_id
  // 1, the next id is 4.
  j.first_id += j.entries.size();
  j.entries.clear();
}

}  // namespace journal
}  // namespace plat::net
