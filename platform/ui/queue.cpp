/*
 * Gives each thread that needs one a message queue and implements posting, sending, timers and
 * retrieval on top of it. A posted message goes through PostTo into the target's list, wakes the
 * sleepers and is picked up by Retrieve, after which DispatchMessage calls the window procedure. A
 * send to another thread leaves a record there and waits for DeliverSent to complete it. Queue
 * contents are guarded by wait::Mutex(), which is not recursive and is released around window
 * procedures and hooks.
 */
#include "platform/ui/queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/internal.h"
#include "platform/ui/journal.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/window.h"

namespace plat::ui {
namespace detail {
namespace {

// SetTimer raises shorter intervals to this, so 0 becomes 10; a timer with no interval would be
// due again at once.
constexpr UINT kMinTimerMs = 10;

// Makes blocked sends give up and return 0. Atomic because it is also read without the hub mutex.
std::atomic<bool> g_exiting{false};
// Grows with each post, each send to another thread and each retrieved message, so two equal
// readings mean that none of these happened in between.
std::atomic<std::uint64_t> g_activity{0};

// Queues of live threads by id; guarded by the hub mutex. Never destroyed:
// threads may still run at exit.
std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
  return *queues;
}

// Ends the thread's queue when the thread ends: pending sends return 0 and
// the thread's windows go away.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::deque<std::shared_ptr<SendRecord>> pending;
    {
      std::lock_guard lock(wait::Mutex());
      // Set under the same lock that posts and sends check, so nothing can enter the lists after
      // they are emptied here.
      queue->ended = true;
      pending.swap(queue->sent);
      for (auto& rec : pending) rec->done = true;
      queue->posted.clear();
      queue->input.clear();
      queue->timers.clear();
      auto it = Queues().find(queue->tid);
      // Removes the entry only while it still refers to this queue, not one registered later under
      // the same id.
      if (it != Queues().end() && it->second == queue) Queues().erase(it);
    }
    wait::NotifyAll();
    // Runs without the mutex, after the waiting senders have been woken.
    ForgetThreadWindows(queue);
  }
};

thread_local QueueHolder t_holder;

// A window of -1 accepts messages without a window, 0 accepts all, and any other value must match
// exactly. A range of 0 to 0 means no range; 0x100 to 0x108 takes WM_KEYDOWN (0x100) but not
// WM_TIMER (0x113).
bool MatchesFilter(const MSG& m, const Filter& f) {
  if (f.hwnd == static_cast<HWND>(-1)) {
    if (m.hwnd != 0) return false;
  } else if (f.hwnd != 0 && m.hwnd != f.hwnd) {
    return false;
  }
  if (f.min == 0 && f.max == 0) return true;
  return m.message >= f.min && m.message <= f.max;
}

bool TimerMatches(const Timer& t, const Filter& f) {
  MSG m{};
  m.hwnd = t.hwnd;
  m.message = WM_TIMER;
  return MatchesFilter(m, f);
}

// The due timer that fires next, or nullptr.
Timer* DueTimerLocked(Queue& q, const Filter& f, std::uint64_t now) {
  Timer* best = nullptr;
  for (auto& t : q.timers) {
    // Picks the earliest due time, and the first in the list on a tie. The result points into the
    // list, so it is valid only while the mutex is held and the list is unchanged.
    if (t.due <= now && TimerMatches(t, f) && (!best || t.due < best->due)) best = &t;
  }
  return best;
}

// The nearest moment at which time alone can produce a message. Empty without matching timers or
// hovers, in which case the retrieval waits with no time limit.
std::optional<std::uint64_t> NextDueLocked(const Queue& q, const Filter& f) {
  std::optional<std::uint64_t> next;
  for (const auto& t : q.timers) {
    if (TimerMatches(t, f) && (!next || t.due < *next)) next = t.due;
  }
  for (const auto& h : q.hovers) {
    if (!next || h.due < *next) next = h.due;
  }
  return next;
}

bool HoverDueLocked(const Queue& q, std::uint64_t now) {
  return std::any_of(q.hovers.begin(), q.hovers.end(), [&](const Hover& h) { return h.due <= now; });
}

// A quick test under the mutex. Whether a listed window is visible and still invalid is settled by
// NextPaint, which needs other locks.
bool PaintMatchesLocked(const Queue& q, const Filter& f) {
  if (q.paint.empty() || f.hwnd == static_cast<HWND>(-1)) return false;
  if (!(f.min == 0 && f.max == 0) && !(WM_PAINT >= f.min && WM_PAINT <= f.max)) return false;
  return f.hwnd == 0 || std::find(q.paint.begin(), q.paint.end(), f.hwnd) != q.paint.end();
}

// Raw input is taken by any retrieval that would take input.
bool RawMatches(const Filter& f) { return f.hwnd != static_cast<HWND>(-1); }

bool TakeFrom(std::deque<MSG>& list, const Filter& f, bool remove, MSG* out) {
  // Takes the oldest match; messages the filter passes over keep their place and order.
  auto it = std::find_if(list.begin(), list.end(), [&](const MSG& m) { return MatchesFilter(m, f); });
  if (it == list.end()) return false;
  *out = *it;
  if (remove) list.erase(it);
  return true;
}

bool HasMatch(const std::deque<MSG>& list, const Filter& f) {
  return std::any_of(list.begin(), list.end(), [&](const MSG& m) { return MatchesFilter(m, f); });
}

MSG MakeMsg(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  // Stamped when the message is made, so a posted message carries the time of posting, not of
  // retrieval.
  m.time = GetTickCount();
  return m;
}

void Journal(journal::Kind kind, DWORD to_thread, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  journal::MessageEntry e;
  e.kind = kind;
  e.thread = ThisThread();
  e.to_thread = to_thread;
  e.hwnd = h;
  e.msg = msg;
  e.wparam = wp;
  e.lparam = lp;
  journal::RecordMessage(std::move(e));
}

// Adds to the input or the posted list and wakes the waiting threads. Fails once the queue's
// thread has ended. Must be called without the hub mutex.
bool PostTo(const std::shared_ptr<Queue>& q, bool input, const MSG& m) {
  {
    std::lock_guard lock(wait::Mutex());
    if (q->ended) return false;
    (input ? q->input : q->posted).push_back(m);
    ++g_activity;
  }
  wait::NotifyAll();
  return true;
}

}  // namespace

DWORD ThisThread() {
  // The kernel's thread id, cached per thread to save a system call each time.
  thread_local const DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
  return tid;
}

// Creates the queue on a thread's first use and registers it for other threads to find; t_holder
// ends it with the thread. It may lock the hub mutex, so callers must not hold it.
std::shared_ptr<Queue> CurrentQueue() {
  if (t_holder.queue) return t_holder.queue;
  auto q = std::make_shared<Queue>();
  q->tid = ThisThread();
  {
    std::lock_guard lock(wait::Mutex());
    Queues()[q->tid] = q;
  }
  t_holder.queue = q;
  return q;
}

// Null for a thread that has ended or hasn't created a queue yet.
std::shared_ptr<Queue> QueueOf(DWORD tid) {
  std::lock_guard lock(wait::Mutex());
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second;
}

// True when no live queue, apart from that of `except`, has work at this moment. Timers and hovers
// count only once they are due, so a timer set for later doesn't make a thread busy.
bool AllIdleLocked(DWORD except) {
  const std::uint64_t now = clock::NowMs();
  for (const auto& [tid, q] : Queues()) {
    if (tid == except || q->ended) continue;
    // An empty queue isn't enough: `handling` stays set while a thread works on the message it
    // last retrieved.
    if (!IdleLocked(*q) || q->handling) return false;
    if (DueTimerLocked(*q, Filter{}, now) || HoverDueLocked(*q, now)) return false;
  }
  return true;
}

std::uint64_t Activity() { return g_activity.load(); }

// Looks at the message sources but not at timers and hovers, whose due times AllIdleLocked checks
// itself.
bool IdleLocked(const Queue& q) {
  return q.sent.empty() && q.posted.empty() && q.input.empty() && q.raw.empty() && q.paint.empty() && !q.quit;
}

// Removes what the queue holds for a dying window. The caller holds the hub mutex; marking the
// window destroyed under it stops SendToOtherThread from adding another record afterwards.
void ForgetWindowLocked(const std::shared_ptr<WindowRec>& w) {
  w->destroyed = true;
  Queue& q = *w->queue;
  auto drop = [&](std::deque<MSG>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const MSG& m) { return m.hwnd == w->hwnd; }), list.end());
  };
  drop(q.posted);
  drop(q.input);
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == w->hwnd; }),
                 q.timers.end());
  DropPaintLocked(q, w->hwnd);
  q.hovers.erase(std::remove_if(q.hovers.begin(), q.hovers.end(), [&](const Hover& x) { return x.hwnd == w->hwnd; }),
                 q.hovers.end());
  // Senders blocked on this window get 0. Nothing is notified here, so they notice when the hub is
  // next notified.
  for (auto it = q.sent.begin(); it != q.sent.end();) {
    if ((*it)->hwnd == w->hwnd) {
      (*it)->done = true;
      (*it)->result = 0;
      it = q.sent.erase(it);
    } else {
      ++it;
    }
  }
}

// Runs a sent message on the receiving thread and hands the result back. Call it without the hub
// mutex, since the window procedure may send, post or wait itself. A window that is gone by now
// yields 0.
void DeliverSent(const std::shared_ptr<SendRecord>& rec) {
  LRESULT result = 0;
  if (rec->destroy_request) {
    ::DestroyWindow(rec->hwnd);
  } else if (auto w = Find(rec->hwnd)) {
    Journal(journal::Kind::Received, w->tid, rec->hwnd, rec->msg, rec->wparam, rec->lparam);
    result = CallProc(w, rec->msg, rec->wparam, rec->lparam);
  }
  {
    std::lock_guard lock(wait::Mutex());
    // Result and flag change together under the mutex, so a sender that sees `done` also sees the
    // result.
    rec->result = result;
    rec->done = true;
  }
  wait::NotifyAll();
}

// Queues the record and blocks until it is answered, the target thread ends or the program exits;
// the last two return 0.
LRESULT SendToOtherThread(const std::shared_ptr<WindowRec>& w, const std::shared_ptr<SendRecord>& rec) {
  if (IsExiting()) return 0;
  auto target = w->queue;
  auto mine = CurrentQueue();
  std::unique_lock lock(wait::Mutex());
  if (target->ended || w->destroyed) return 0;
  target->sent.push_back(rec);
  ++g_activity;
  lock.unlock();
  wait::NotifyAll();
  lock.lock();
  for (;;) {
    // Waking for this thread's own incoming sends prevents a deadlock: if A sends to B and B's
    // handler sends back to A, A must answer while it is still waiting.
    wait::Until(lock, INFINITE, [&] { return rec->done || target->ended || IsExiting() || !mine->sent.empty(); });
    // Checked first, so a finished answer is returned even if the target has ended since.
    if (rec->done) return rec->result;
    if (target->ended || IsExiting()) {
      // Withdraws a record that wasn't picked up. One already being delivered runs on, and its
      // result is dropped.
      auto it = std::find(target->sent.begin(), target->sent.end(), rec);
      if (it != target->sent.end()) target->sent.erase(it);
      return 0;
    }
    auto incoming = mine->sent.front();
    mine->sent.pop_front();
    lock.unlock();
    DeliverSent(incoming);
    lock.lock();
  }
}

Got RetrieveLocked(const std::shared_ptr<Queue>& q, std::unique_lock<std::mutex>& lock, MSG* out, const Filter& f,
                   bool remove, bool wait, const std::function<bool()>* stop);

Got Retrieve(MSG* out, const Filter& f, bool remove, bool wait, const std::function<bool()>* stop) {
  auto q = CurrentQueue();
  std::unique_lock lock(wait::Mutex());
  // Coming back for another message means the previous one is finished, which is what
  // AllIdleLocked relies on.
  q->handling = false;
  const Got got = RetrieveLocked(q, lock, out, f, remove, wait, stop);
  // RetrieveLocked returns with the mutex held on some paths and released on others, so it is
  // retaken before `handling` is touched.
  if (!lock.owns_lock()) lock.lock();
  if (got == Got::Message || got == Got::Quit) {
    q->handling = true;
    ++g_activity;
  }
  return got;
}

// Tries the sources in a fixed order: sent, posted, input, raw, quit, paint, hover, timer.
// Branches that release the mutex without returning a message start over from the top, because new
// work may have come in meanwhile.
Got RetrieveLocked(const std::shared_ptr<Queue>& q, std::unique_lock<std::mutex>& lock, MSG* out, const Filter& f,
                   bool remove, bool wait, const std::function<bool()>* stop) {
  for (;;) {
    // The predicate runs with the hub mutex held, here and in the wait below, so it must not lock
    // that mutex, post or send.
    if (stop && (*stop)()) return Got::Stopped;
    // Sent messages are delivered whatever the filter says, even for a peek, and don't end the
    // retrieval.
    if (!q->sent.empty()) {
      auto rec = q->sent.front();
      q->sent.pop_front();
      lock.unlock();
      DeliverSent(rec);
      lock.lock();
      continue;
    }
    const bool found = TakeFrom(q->posted, f, remove, out) || TakeFrom(q->input, f, remove, out);
    if (found) {
      // The journal and the hooks run without the mutex. A WM_QUIT that was posted as an ordinary
      // message skips the hooks.
      lock.unlock();
      if (remove) {
        Journal(journal::Kind::Received, q->tid, out->hwnd, out->message, out->wParam, out->lParam);
        if (out->message != WM_QUIT) CallGetMessageHooks(out);
      }
      return out->message == WM_QUIT ? Got::Quit : Got::Message;
    }
    if (!q->raw.empty() && RawMatches(f)) {
      // Device input becomes a message now, so what the messages before it
      // changed (capture, focus) applies; it then waits at the head of the input.
      RawInput raw = q->raw.front();
      q->raw.pop_front();
      lock.unlock();
      MSG cooked;
      const bool mine = CookInput(raw, &cooked);
      lock.lock();
      // Not returned directly: the next pass applies the filter, and a message that doesn't match
      // stays in the input list.
      if (mine) q->input.push_front(cooked);
      continue;
    }
    // PostQuitMessage sets a flag instead of queuing, so matching posted and input messages come
    // out first. The flag ignores the filter, and a peek leaves it set.
    if (q->quit) {
      *out = MakeMsg(0, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0);
      if (remove) q->quit = false;
      return Got::Quit;
    }
    if (PaintMatchesLocked(*q, f)) {
      // NextPaint locks the hub mutex itself. When it finds nothing it has dropped the stale
      // entries, so starting over doesn't come back here for them.
      lock.unlock();
      const bool painting = NextPaint(q, f, out);
      if (painting) {
        if (remove) CallGetMessageHooks(out);
        return Got::Message;
      }
      lock.lock();
      continue;
    }
    const std::uint64_t now = clock::NowMs();
    if (HoverDueLocked(*q, now)) {
      MSG hover;
      if (TakeDueHoverLocked(*q, f, now, &hover)) {
        if (!remove) {
          // Left for the retrieval that takes it.
          q->input.push_front(hover);
        }
        *out = hover;
        lock.unlock();
        if (remove) {
          Journal(journal::Kind::Received, q->tid, out->hwnd, out->message, out->wParam, out->lParam);
          CallGetMessageHooks(out);
        }
        return Got::Message;
      }
    }
    if (Timer* t = DueTimerLocked(*q, f, now)) {
      *out = MakeMsg(t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
      // The next tick counts from now, so missed ticks merge: with an interval of 50, a timer due
      // at 1000 and taken at 1180 gives one message and is due again at 1230. This must happen
      // before the unlock, after which `t` may no longer be valid.
      if (remove) t->due = now + t->interval;
      if (remove) {
        lock.unlock();
        CallGetMessageHooks(out);
      }
      return Got::Message;
    }
    if (!wait) return Got::None;
    DWORD timeout = INFINITE;
    // A due time already past gives 0 instead of wrapping around: at 1000, a timer due at 1040
    // waits 40 and one due at 990 doesn't wait.
    if (auto next = NextDueLocked(*q, f)) timeout = static_cast<DWORD>(*next > now ? *next - now : 0);
    q->waiting = true;
    // Repeats the conditions of the steps above. A new message source must be added in both
    // places, or a sleeping thread would miss it.
    wait::Until(lock, timeout, [&] {
      if (stop && (*stop)()) return true;
      if (!q->sent.empty() || q->quit || HasMatch(q->posted, f) || HasMatch(q->input, f)) return true;
      if ((!q->raw.empty() && RawMatches(f)) || PaintMatchesLocked(*q, f)) return true;
      const std::uint64_t t = clock::NowMs();
      return DueTimerLocked(*q, f, t) != nullptr || HoverDueLocked(*q, t);
    });
    q->waiting = false;
  }
}

}  // namespace detail

DWORD CurrentThreadId() { return detail::ThisThread(); }

void BeginExit() {
  // Set before the wake-up, so that blocked senders find the flag when they look again.
  detail::g_exiting = true;
  wait::NotifyAll();
}

bool IsExiting() { return detail::g_exiting.load(); }

void ResetExit() { detail::g_exiting = false; }

BOOL PostInput(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = detail::FindOrFail(h);
  if (!w) return FALSE;
  // Journalled at the call, so the entry comes before the receipt.
  detail::Journal(journal::Kind::Posted, w->tid, h, msg, wp, lp);
  // Input has its own list, which retrieval reads after the posted messages.
  return detail::PostTo(w->queue, true, detail::MakeMsg(h, msg, wp, lp)) ? TRUE : FALSE;
}

ModalEnd RunModalLoop(const std::function<bool()>& done) { return RunModalLoop(done, nullptr); }

// Dispatches messages until `done` holds or a quit arrives. `done` is tested before each message
// and on wake-ups, under the hub mutex, so it must not lock it.
ModalEnd RunModalLoop(const std::function<bool()>& done, const std::function<bool(MSG*)>& pre) {
  MSG m;
  for (;;) {
    detail::Got got = detail::Retrieve(&m, {}, true, true, &done);
    if (got == detail::Got::Stopped) return ModalEnd::Done;
    if (got == detail::Got::Quit) {
      // The retrieval consumed the quit; posting it again lets the enclosing loop end too, with
      // the same exit code.
      PostQuitMessage(static_cast<int>(m.wParam));
      return ModalEnd::Quit;
    }
    // `pre` sees a message first, and returning true keeps it from being translated and
    // dispatched.
    if (pre && pre(&m)) continue;
    if (PreTranslate(&m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

}  // namespace plat::ui

using namespace plat::ui;

BOOL PostMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (h == 0) return PostThreadMessage(detail::ThisThread(), msg, wp, lp);
  auto w = detail::Find(h);
  if (w) detail::Journal(journal::Kind::Posted, w->tid, h, msg, wp, lp);
  // A handle that isn't one of this program's goes to another program. A stale handle of our own
  // skips this and ends in the invalid handle error below.
  if (DWORD error = 0; !w && !detail::IsOwnWindowHandle(h)) {
    if (detail::PostToOtherProgram(h, msg, wp, lp, &error)) return TRUE;
    SetLastError(error);
    return FALSE;
  }
  if (!w || !detail::PostTo(w->queue, false, detail::MakeMsg(h, msg, wp, lp))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessage(DWORD thread, UINT msg, WPARAM wp, LPARAM lp) {
  // The calling thread gets a queue on demand, while another thread must already have one or the
  // post fails.
  auto q = thread == detail::ThisThread() ? detail::CurrentQueue() : detail::QueueOf(thread);
  if (q) detail::Journal(journal::Kind::PostedThread, thread, 0, msg, wp, lp);
  if (!q || !detail::PostTo(q, false, detail::MakeMsg(0, msg, wp, lp))) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

void PostQuitMessage(int code) {
  auto q = detail::CurrentQueue();
  detail::Journal(journal::Kind::PostedThread, q->tid, 0, WM_QUIT, static_cast<WPARAM>(code), 0);
  {
    std::lock_guard lock(plat::wait::Mutex());
    // One flag per queue: a second call before the quit is retrieved just replaces the exit code.
    q->quit = true;
    q->quit_code = code;
  }
  plat::wait::NotifyAll();
}

LRESULT SendMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = detail::FindOrFail(h);
  if (!w) return 0;
  const DWORD me = detail::ThisThread();
  detail::Journal(journal::Kind::Sent, w->tid, h, msg, wp, lp);
  // On the window's own thread a send is a plain call, so it overtakes whatever is queued.
  if (w->tid == me) {
    detail::Journal(journal::Kind::Received, me, h, msg, wp, lp);
    return detail::CallProc(w, msg, wp, lp);
  }
  auto rec = std::make_shared<detail::SendRecord>();
  rec->hwnd = h;
  rec->msg = msg;
  rec->wparam = wp;
  rec->lparam = lp;
  rec->from = me;
  return detail::SendToOtherThread(w, rec);
}

BOOL GetMessage(MSG* msg, HWND h, UINT min, UINT max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Errors give -1, which is nonzero, so a loop that merely tests for nonzero goes on after one.
    return -1;
  }
  if (h != 0 && h != static_cast<HWND>(-1) && !IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  return detail::Retrieve(msg, {h, min, max}, true, true, nullptr) == detail::Got::Quit ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND h, UINT min, UINT max, UINT flags) {
  if (!msg) return FALSE;
  // Doesn't wait, but still delivers pending sent messages. A quit counts as a message found.
  detail::Got got = detail::Retrieve(msg, {h, min, max}, (flags & PM_REMOVE) != 0, false, nullptr);
  return got == detail::Got::Message || got == detail::Got::Quit;
}

BOOL WaitMessage() {
  MSG m;
  // Retrieves without removing, so the message that ended the wait is still there for the next
  // GetMessage.
  detail::Retrieve(&m, {}, false, true, nullptr);
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  const WCHAR c = detail::CharForKey(msg->wParam, msg->lParam);
  if (!c) return FALSE;
  // WM_CHAR goes to the posted list, which is read before the input list, so it arrives ahead of
  // keys still waiting there.
  return PostMessage(msg->hwnd, WM_CHAR, c, msg->lParam);
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only the callback of a live timer of this thread, never an arbitrary lParam.
    std::shared_ptr<detail::Queue> q;
    if (msg->hwnd == 0) {
      q = detail::CurrentQueue();
    } else if (auto w = detail::Find(msg->hwnd); w && w->tid == detail::ThisThread()) {
      q = w->queue;
    }
    if (!q) return 0;
    TIMERPROC proc = nullptr;
    {
      std::lock_guard lock(plat::wait::Mutex());
      for (const auto& t : q->timers) {
        // Window, id and callback must all match, so a message retrieved before KillTimer, or
        // before the callback was replaced, calls nothing.
        if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) proc = t.proc;
      }
    }
    // Called after the mutex is released, so the callback may set or kill timers.
    if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == 0) return 0;
  auto w = detail::Find(msg->hwnd);
  // A window procedure runs on its own thread only; a message for another thread's window is
  // dropped.
  if (!w || w->tid != detail::ThisThread()) return 0;
  return detail::CallProc(w, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT ms, TIMERPROC proc) {
  std::shared_ptr<detail::Queue> q;
  if (h == 0) {
    q = detail::CurrentQueue();
  } else if (auto w = detail::Find(h)) {
    // The timer belongs to the window's thread, whichever thread sets it.
    q = w->queue;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const UINT interval = std::max(ms, detail::kMinTimerMs);
  {
    std::lock_guard lock(plat::wait::Mutex());
    // Without a window the given id is ignored and a new one is made, which the caller needs for
    // KillTimer.
    if (h == 0) id = q->next_thread_timer++;
    // Setting the same window and id again replaces the timer and restarts its interval.
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const detail::Timer& t) { return t.hwnd == h && t.id == id; });
    detail::Timer t{h, id, interval, plat::clock::NowMs() + interval, proc};
    if (it != q->timers.end()) {
      *it = t;
    } else {
      q->timers.push_back(t);
    }
  }
  plat::wait::NotifyAll();
  return id;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
  std::shared_ptr<detail::Queue> q;
  if (h == 0) {
    // Timers without a window are looked up in the caller's own queue, so the thread that set one
    // has to kill it.
    q = detail::CurrentQueue();
  } else if (auto w = detail::Find(h)) {
    q = w->queue;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(plat::wait::Mutex());
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const detail::Timer& t) { return t.hwnd == h && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  // Timer messages are built at retrieval and not queued, so nothing else has to be removed.
  q->timers.erase(it);
  return TRUE;
}
