/*
 * Keeps two in-memory lists behind one mutex, window messages and pipe records, which grow until
 * Clear. The recorders test the on flag first, then append; the readers return copies, so a caller
 * can walk one while other threads go on recording.
 */
#include "platform/ui/journal.h"

#include <atomic>
#include <mutex>

#include "platform/ui/internal.h"

namespace plat::ui::journal {
namespace {

struct Store {
  std::mutex m;
  std::vector<MessageEntry> messages;
  std::vector<PipeEntry> pipe;
  std::function<void(MessageEntry&)> annotator;
};

// Never destroyed: threads may still post at exit.
Store& S() {
  static auto* s = new Store;
  return *s;
}

std::atomic<bool> g_on{true};

}  // namespace

void SetAnnotator(std::function<void(MessageEntry&)> annotator) {
  std::lock_guard lock(S().m);
  S().annotator = std::move(annotator);
}

void RecordMessage(MessageEntry entry) {
  if (!g_on.load()) return;
  // Copied out so that the call below runs unlocked: an annotator that calls Messages() would
  // otherwise lock the same non-recursive mutex twice. The copy may still run after SetAnnotator
  // has replaced it.
  std::function<void(MessageEntry&)> annotator;
  {
    std::lock_guard lock(S().m);
    annotator = S().annotator;
  }
  if (annotator) annotator(entry);
  std::lock_guard lock(S().m);
  S().messages.push_back(std::move(entry));
}

std::vector<MessageEntry> Messages() {
  std::lock_guard lock(S().m);
  return S().messages;
}

void RecordPipe(PipeDirection direction, const void* record, std::size_t size) {
  if (!g_on.load()) return;
  PipeEntry e;
  e.direction = direction;
  e.thread = detail::ThisThread();
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  // A null record still leaves an entry, with no bytes.
  if (bytes) e.bytes.assign(bytes, bytes + size);
  std::lock_guard lock(S().m);
  S().pipe.push_back(std::move(e));
}

std::vector<PipeEntry> PipeRecords() {
  std::lock_guard lock(S().m);
  return S().pipe;
}

void Enable(bool on) { g_on = on; }

void Clear() {
  std::lock_guard lock(S().m);
  S().messages.clear();
  S().pipe.clear();
}

}  // namespace plat::ui::journal
