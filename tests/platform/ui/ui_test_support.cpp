/*
 * Puts each window test into a known state, guards it with a watchdog thread, and supplies
 * recording windows and a second message loop. Probe logs a message before anything handles it,
 * under a lock, so a test can read the log while other threads still add to it. LoopThread carries
 * functions to its thread as pointers in a private message to a helper window, either sent and
 * waited for or posted.
 */
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/poll.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace uitest {

Reaper::Reaper(int seconds) {
  t_ = std::thread([this, seconds] {
    std::unique_lock lock(m_);
    // The predicate copes with spurious wakeups and with done_ being set before the wait begins.
    if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      std::fprintf(stderr, "Reaper: %s.%s did not finish in %d s; it hangs.\n", info ? info->test_suite_name() : "?",
                   info ? info->name() : "?", seconds);
      std::fflush(stderr);
      // _Exit runs no destructors or exit handlers, which could themselves block on the hung
      // thread. Hence the explicit flush before it.
      std::_Exit(3);
    }
  });
}

Reaper::~Reaper() {
  {
    std::lock_guard lock(m_);
    done_ = true;
  }
  cv_.notify_all();
  // The thread uses the mutex, condition and flag, so it must end before they do.
  t_.join();
}

void UiTest::SetUp() {
  plat::clock::UseReal();
  plat::ui::ResetExit();
  plat::ui::journal::Enable(true);
  plat::ui::journal::Clear();
  plat::ui::journal::SetAnnotator(nullptr);
  plat::ui::automation::ResetMessageBoxes();
  // Cases may share a process (a repeated run): start with an empty queue.
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
  }
  // Cleared a second time so that nothing the drain left there reaches the case.
  plat::ui::journal::Clear();
  reaper_.emplace(30);
}

void UiTest::TearDown() {
  reaper_.reset();
  plat::clock::UseReal();
  plat::ui::ResetExit();
}

BOOL Probe::Create(DWORD style, HWND parent, UINT_PTR id, LPCWSTR text) {
  return CreateEx(0, PlainClass(), text, style, 0, 0, 100, 100, parent, id);
}

std::vector<Received> Probe::Log() const {
  std::lock_guard lock(m_);
  return log_;
}

std::vector<UINT> Probe::Messages() const {
  std::vector<UINT> out;
  for (const auto& r : Log()) out.push_back(r.msg);
  return out;
}

std::vector<UINT> Probe::MessagesIn(UINT first, UINT last) const {
  std::vector<UINT> out;
  for (const auto& r : Log()) {
    if (r.msg >= first && r.msg <= last) out.push_back(r.msg);
  }
  return out;
}

bool Probe::Got(UINT msg) const {
  for (const auto& r : Log()) {
    if (r.msg == msg) return true;
  }
  return false;
}

std::set<DWORD> Probe::ThreadsFor(UINT msg) const {
  std::set<DWORD> out;
  for (const auto& r : Log()) {
    if (r.msg == msg) out.insert(r.thread);
  }
  return out;
}

LRESULT Probe::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  {
    // The lock ends before `on` runs, so a handler may read the log or send messages to this
    // window without deadlock.
    std::lock_guard lock(m_);
    log_.push_back({msg, wp, lp, plat::ui::CurrentThreadId()});
  }
  if (on) {
    if (auto r = on(*this, msg, wp, lp)) return *r;
  }
  return Window::WindowProc(msg, wp, lp);
}

namespace {

constexpr UINT kTask = WM_APP + 0x3F00;

class TaskWindow : public plat::ui::Window {
 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg != kTask) return Window::WindowProc(msg, wp, lp);
    auto* fn = reinterpret_cast<std::function<void()>*>(lp);
    (*fn)();
    // wp 1 marks a posted function, a heap copy this side owns. With 0 it belongs to the sender,
    // who is still waiting.
    if (wp == 1) delete fn;
    return 0;
  }
};

}  // namespace

LoopThread::LoopThread() {
  t_ = std::thread([this] {
    TaskWindow helper;
    helper.CreateEx(0, PlainClass(), u"helper", WS_POPUP, 0, 0, 0, 0, 0);
    id_ = plat::ui::CurrentThreadId();
    // Stored last: the constructor waits for this value alone, so id() is already set when it
    // returns.
    helper_ = helper.GetSafeHwnd();
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  });
  while (helper_.load() == 0) std::this_thread::yield();
}

LoopThread::~LoopThread() {
  if (t_.joinable()) {
    Quit();
    Join();
  }
}

// The address of the parameter is enough, since the send returns only after fn has run.
void LoopThread::Call(std::function<void()> fn) { SendMessage(helper_, kTask, 0, reinterpret_cast<LPARAM>(&fn)); }

void LoopThread::Post(std::function<void()> fn) {
  PostMessage(helper_, kTask, 1, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

void LoopThread::Quit() { PostThreadMessage(id_, WM_QUIT, 0, 0); }

void LoopThread::Join() {
  if (t_.joinable()) t_.join();
}

LPCWSTR PlainClass() {
  // A static local is initialised once, even when several threads arrive together.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"PlvTestPlain";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  return u"PlvTestPlain";
}

bool Eventually(const std::function<bool()>& pred, int ms) {
  return plvtest::Eventually(pred, std::chrono::milliseconds(ms));
}

}  // namespace uitest
