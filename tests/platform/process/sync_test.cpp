/*
 * Checks threads, events, mutexes and the waits on them, all through WaitForSingleObject. Since a
 * mutex lets its owner in again and the last error belongs to a thread, many checks depend on
 * which thread makes the call, and some are made from a second thread for that reason. Mutex names
 * are also tested between processes: StartHolder runs a helper program that owns a name until the
 * test terminates it. The time-out test switches to a virtual clock and moves it by hand.
 */
#include "platform/process/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/handles.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/process/process.h"
#include "platform/process/thread.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

// Waits on another thread; the result, or 0xDEAD while it has not returned.
DWORD WaitFromOtherThread(HANDLE h, DWORD ms) {
  DWORD r = 0xDEAD;
  // The join comes before the return, so the result is that of a finished wait. A new thread owns
  // no mutex, so unlike the caller it cannot get in by recursion.
  std::thread([&] { r = WaitForSingleObject(h, ms); }).join();
  return r;
}

TEST(Threads, HandleSignalsAtTheEndAndKeepsTheExitCode) {
  // The gate keeps the thread running until SetEvent, so the checks for STILL_ACTIVE and a
  // time-out do not depend on timing.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE t = plat::process::StartThread(
      [gate] {
        WaitForSingleObject(gate, INFINITE);
        return DWORD{42};
      },
      &tid);
  ASSERT_NE(t, 0u);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(gate);
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  // Still signalled for every later wait, until closed.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(gate);
}

// Returns its parameter plus one, so 6 comes back as exit code 7 only if the pointer reached the
// thread.
DWORD WINAPI_Start(LPVOID p) { return *static_cast<DWORD*>(p) + 1; }

TEST(Threads, CreateThreadPassesItsParameter) {
  DWORD value = 6;
  HANDLE t = CreateThread(nullptr, 0, WINAPI_Start, &value, 0, nullptr);
  ASSERT_NE(t, 0u);
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 7u);
  // Starting suspended is refused with an error; the thread is not quietly started at once.
  EXPECT_EQ(CreateThread(nullptr, 0, WINAPI_Start, &value, CREATE_SUSPENDED, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Waits, UnknownOrUnwaitableHandleFails) {
  EXPECT_EQ(WaitForSingleObject(0x12345678u, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The pseudo handle of the current process is accepted elsewhere but cannot be waited on here.
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_FAILED);
}

TEST(Waits, TimeOutFollowsTheVirtualClock) {
  plat::clock::UseVirtual();
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const std::uint64_t start = plat::clock::NowMs();
  std::atomic<DWORD> result{0xDEAD};
  std::atomic<std::uint64_t> ended_at{0};
  std::thread t([&] {
    result = WaitForSingleObject(ev, 500);
    ended_at = plat::clock::NowMs();
  });
  // The clock moves in steps of 10 ms, because one big jump could happen before the other thread
  // has begun its wait. About 50 steps cover the 500 ms, and the limit of 5000 keeps a broken wait
  // from looping here forever.
  for (int i = 0; i < 5000 && result == 0xDEAD; ++i) {
    plat::clock::Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  // The wait may end a little late, as the clock keeps moving until the result is seen, but never
  // before 500 virtual ms have passed.
  EXPECT_GE(ended_at - start, 500u);
  plat::clock::UseReal();
}

// An event's two creation flags and the results of three zero-length waits in a row, the second of
// them made from another thread.
struct EventCase {
  BOOL manual;
  BOOL initial;
  DWORD first, second, third;
};

TEST(Events, ManualAndAutoReset) {
  const EventCase cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0},  // stays signalled
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT},   // one wait takes it
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    HANDLE ev = CreateEventW(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(ev, 0u);
    EXPECT_EQ(WaitForSingleObject(ev, 0), c.first);
    EXPECT_EQ(WaitFromOtherThread(ev, 0), c.second);
    EXPECT_EQ(WaitForSingleObject(ev, 0), c.third);
    CloseHandle(ev);
  }
}

TEST(Events, SetWakesAWaiterAndResetClears) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  std::thread t([&] { result = WaitForSingleObject(ev, INFINITE); });
  // The pause makes it likely that the thread is already waiting. The result is the same if it is
  // not, because a manual-reset event stays set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(SetEvent(ev));
  t.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(SetEvent(0x999999u));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Only unnamed events are supported; a name makes the creation fail.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"named"), 0u);
}

TEST(Mutexes, OwnerReentersOthersWaitUntilReleased) {
  // Creation with TRUE already counts as one acquisition and the wait below adds a second, so two
  // releases are needed before the mutex is free and a third one fails.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursion: count 2
  EXPECT_EQ(WaitFromOtherThread(m, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitFromOtherThread(m, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // Another thread takes it now, and only that thread may release it.
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    SetEvent(taken);
    // The thread keeps the mutex until the main thread has tried to release it and failed. The two
    // events fix that order.
    WaitForSingleObject(done, INFINITE);
    EXPECT_TRUE(ReleaseMutex(m));
  });
  ASSERT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  SetEvent(done);
  t.join();
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
}

TEST(Mutexes, SecondCreateOfANameInTheProcessGives183) {
  plvtest::TempSysroot root;
  const char16_t* name = u"Pellavo/Setup KW3 Installer Program";
  // A stale error is planted on purpose: a successful first creation must reset it to
  // ERROR_SUCCESS, since callers tell a new name from an existing one by this value.
  SetLastError(ERROR_ALREADY_EXISTS);
  HANDLE a = CreateMutexW(nullptr, TRUE, name);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = 0;
  DWORD b_error = 0, b_wait = 0;
  std::thread([&] {
    b = CreateMutexW(nullptr, TRUE, name);
    // The error has to be read in the thread that made the call. The wait belongs here too,
    // because the main thread owns the mutex and would get in by recursion.
    b_error = GetLastError();
    b_wait = WaitForSingleObject(b, 0);
  }).join();
  ASSERT_NE(b, 0u);
  EXPECT_EQ(b_error, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(b_wait, WAIT_TIMEOUT);  // the first handle's thread owns it
  CloseHandle(a);
  CloseHandle(b);
  // With both handles closed the name is free again, although the mutex was never released, so
  // this creation counts as the first.
  HANDLE c = CreateMutexW(nullptr, TRUE, name);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(c);
}

// Starts the holder program on `name`; returns its process handle once it holds the mutex.
HANDLE StartHolder(const plvtest::TempSysroot& root, const std::string& name, DWORD& holder_error) {
  // The helper is stored without a suffix and started as holder.exe, which resolves to the host
  // file of the bare name.
  const std::string host = root.path() + "/drive_c/Tools/holder";
  std::filesystem::create_directories(root.path() + "/drive_c/Tools");
  std::filesystem::copy_file(PLV_MUTEX_HOLDER, host, std::filesystem::copy_options::overwrite_existing);
  const std::string ready = root.scratch() + "/ready";
  std::u16string line = u"C:\\Tools\\holder.exe " + plat::program::QuoteArgument(plat::Utf8ToUtf16(name)) + u" " +
                        plat::program::QuoteArgument(plat::Utf8ToUtf16(ready));
  PROCESS_INFORMATION pi{};
  // On a failed start the result is 0 and holder_error keeps the caller's value. On success the
  // caller takes over the process handle; the thread handle is not needed.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) return 0;
  CloseHandle(pi.hThread);
  // Waits up to about 10 seconds. The helper writes its result under a temporary name and renames
  // it, so once this file exists the number in it is complete and the mutex has been created.
  for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  holder_error = static_cast<DWORD>(std::stoul(plvtest::ReadHostFile(ready)));
  return pi.hProcess;
}

TEST(Mutexes, NameHeldByAnotherProcessGives183UntilItDies) {
  plvtest::TempSysroot root;
  const std::string name = "Pellavo Setup/KW3 Installer Program";
  // Starts as an error, so a helper that never reported cannot pass for one that created the mutex
  // cleanly.
  DWORD holder_error = 1;
  HANDLE holder = StartHolder(root, name, holder_error);
  ASSERT_NE(holder, 0u);
  EXPECT_EQ(holder_error, ERROR_SUCCESS);

  HANDLE mine = CreateMutexW(nullptr, TRUE, plat::Utf8ToUtf16(name).c_str());
  ASSERT_NE(mine, 0u);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_TIMEOUT);  // owned over there
  CloseHandle(mine);

  ASSERT_TRUE(TerminateProcess(holder, 9));
  // The name becomes free only when the helper has really ended, so the wait must come before the
  // second creation.
  ASSERT_EQ(WaitForSingleObject(holder, 10000), WAIT_OBJECT_0);
  mine = CreateMutexW(nullptr, TRUE, plat::Utf8ToUtf16(name).c_str());
  ASSERT_NE(mine, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asked from another thread, because a wait by this one would succeed by recursion and prove
  // nothing.
  EXPECT_EQ(WaitFromOtherThread(mine, 0), WAIT_TIMEOUT);  // and this thread owns it
}

TEST(Mutexes, OtherNamesAreNotAffected) {
  plvtest::TempSysroot root;
  DWORD holder_error = 1;
  HANDLE holder = StartHolder(root, "A KW3 Installer Program", holder_error);
  ASSERT_NE(holder, 0u);
  // The two names differ only in their first letter, so a match on part of a name would show up as
  // ERROR_ALREADY_EXISTS.
  HANDLE other = CreateMutexW(nullptr, TRUE, u"B KW3 Installer Program");
  ASSERT_NE(other, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Left alone, the helper would live on until this process ends or its own limit of about 60
  // seconds runs out.
  TerminateProcess(holder, 1);
}

}  // namespace
