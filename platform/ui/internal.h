// Shared state of the windows-and-messages core; not for use outside platform/ui.
//
// Locks: queue state (sent, posted and input messages, the quit flag, timers,
// the ended flag, modal state of windows, message boxes) is guarded by the
// layer's wait hub mutex, so a waiting thread's predicate can read it. The
// window tree (text, styles, parent, owner, children) has its own mutex. The
// two are never held together, and neither is held while a window procedure,
// a hook or a callback runs.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ui/messages.h"

namespace plat::ui {
class Window;
}

namespace plat::ui::detail {

struct SendRecord {
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  DWORD from = 0;
  // A request to destroy a window owned by the receiving thread, from another thread.
  bool destroy_request = false;
  bool done = false;
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd = 0;
  UINT_PTR id = 0;
  UINT interval = 0;
  std::uint64_t due = 0;
  TIMERPROC proc = nullptr;
};

struct Queue {
  DWORD tid = 0;
  bool ended = false;
  std::deque<std::shared_ptr<SendRecord>> sent;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  UINT_PTR next_thread_timer = 1;
  // Guarded by the tree mutex.
  std::unordered_set<HWND> windows;
};

struct ClassRec {
  std::u16string name;
  WNDPROC proc = nullptr;
  UINT style = 0;
};

struct WindowRec {
  HWND hwnd = 0;
  DWORD tid = 0;
  std::shared_ptr<Queue> queue;
  std::shared_ptr<ClassRec> cls;
  std::atomic<WNDPROC> proc{nullptr};
  std::atomic<Window*> object{nullptr};

  // Guarded by the tree mutex.
  std::u16string text;
  DWORD style = 0;
  DWORD exstyle = 0;
  HWND parent = 0;
  HWND owner = 0;
  UINT_PTR id = 0;
  LONG_PTR userdata = 0;
  std::vector<HWND> children;
  bool destroying = false;

  // Guarded by the hub mutex.
  int modal_depth = 0;
  bool end_requested = false;
  INT_PTR dialog_result = 0;
  bool destroyed = false;
};

std::mutex& TreeMutex();

DWORD ThisThread();
// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();
// An existing queue of a live thread, or none.
std::shared_ptr<Queue> QueueOf(DWORD tid);

std::shared_ptr<WindowRec> Find(HWND h);
LRESULT CallProc(const std::shared_ptr<WindowRec>& w, UINT msg, WPARAM wp, LPARAM lp);
// Queues `rec` for the thread of `w` and blocks until it is handled, handling
// meanwhile what is sent to the calling thread. 0 when the thread ends, the
// window goes away or the program is exiting.
LRESULT SendToOtherThread(const std::shared_ptr<WindowRec>& w, const std::shared_ptr<SendRecord>& rec);
// Handles one message sent from another thread, on the target's thread.
void DeliverSent(const std::shared_ptr<SendRecord>& rec);

// Drops what the queues hold for a window that is going away; with the hub mutex held.
void ForgetWindowLocked(const std::shared_ptr<WindowRec>& w);
// Removes the windows of a thread that has ended, without messages.
void ForgetThreadWindows(const std::shared_ptr<Queue>& q);

enum class Got { Message, Quit, Stopped, None };
struct Filter {
  HWND hwnd = 0;
  UINT min = 0;
  UINT max = 0;
};
// The one retrieval every loop uses. Delivers sent messages first, then gives a
// posted message, an input message, the quit flag or a due timer. `stop` is
// called with the hub mutex held and ends the retrieval when true.
Got Retrieve(MSG* out, const Filter& f, bool remove, bool wait, const std::function<bool()>* stop);

// True when the queue holds nothing but timers; with the hub mutex held.
bool IdleLocked(const Queue& q);

// Called once by the layer for the window object being created on this thread.
void SetCreatingObject(Window* w);
LRESULT ObjectProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace plat::ui::detail
