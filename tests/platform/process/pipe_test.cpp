/*
 * Checks that the anonymous pipe carries fixed 12-byte records between threads without tearing,
 * losing or reordering them, and that blocking and closing behave as on Windows. The tests create
 * a pipe through CreatePipe, but read and write through the kernel handle table, so they compare
 * error codes directly instead of going through GetLastError. Tests of blocking put one side on
 * its own thread and let the main thread play the other side.
 */
#include "platform/process/pipe.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"

namespace {

// The 12-byte record the flow pipe carries.
struct Record {
  DWORD type, value, count;
};
static_assert(sizeof(Record) == 12);

DWORD Write(HANDLE h, const void* p, DWORD n, DWORD* done = nullptr) {
  DWORD d = 0;
  // WriteBytes returns the error code itself, with 0 for success, and reports the byte count
  // separately.
  DWORD e = plat::KernelHandles().Get(h)->WriteBytes(p, n, &d);
  if (done) *done = d;
  return e;
}

DWORD Read(HANDLE h, void* p, DWORD n, DWORD* done) { return plat::KernelHandles().Get(h)->ReadBytes(p, n, done); }

struct Pipe {
  HANDLE r = 0, w = 0;
  // 4096 is the capacity that the full-pipe test counts on. The ends are not closed by a
  // destructor; a test closes one where the close is what it checks.
  Pipe() { EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 4096)); }
};

TEST(Pipes, RecordsOfManyWritersArriveWholeAndAllOfThem) {
  Pipe p;
  constexpr DWORD kWriters = 4, kEach = 500;
  std::vector<HANDLE> writers;
  for (DWORD t = 0; t < kWriters; ++t) {
    writers.push_back(plat::process::StartThread([&p, t] {
      for (DWORD i = 0; i < kEach; ++i) {
        // The third field is a checksum of the other two, so mixed bytes from two writers show up.
        // For type 2 and value 5 it is 2 ^ 5 ^ 0x5A5A5A5A = 0x5A5A5A5D.
        Record rec{t, i, t ^ i ^ 0x5A5A5A5Au};
        if (Write(p.w, &rec, sizeof rec) != 0) return DWORD{1};
      }
      return DWORD{0};
    }));
  }
  std::map<DWORD, DWORD> next;  // per writer, the next value expected: records keep their order
  // The main thread must read before it waits for the writers: 4 * 500 records of 12 bytes are
  // 24000 bytes, far more than the pipe holds, so the writers block until it drains.
  for (DWORD n = 0; n < kWriters * kEach; ++n) {
    Record rec{};
    DWORD got = 0;
    ASSERT_EQ(Read(p.r, &rec, sizeof rec, &got), ERROR_SUCCESS);
    ASSERT_EQ(got, 12u);
    ASSERT_LT(rec.type, kWriters);
    ASSERT_EQ(rec.count, rec.type ^ rec.value ^ 0x5A5A5A5Au) << "a record was torn";
    ASSERT_EQ(rec.value, next[rec.type]++);
  }
  for (HANDLE h : writers) {
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 0u);
  }
}

TEST(Pipes, ReadWaitsForAWholeRecord) {
  Pipe p;
  Record out{};
  DWORD got = 0, err = 0xDEAD;
  std::thread reader([&] { err = Read(p.r, &out, sizeof out, &got); });
  Record in{1, 2, 3};
  // Only 5 of the 12 bytes go in first. The reader has to keep waiting through the pause and
  // return once the other 7 arrive.
  ASSERT_EQ(Write(p.w, &in, 5), ERROR_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Write(p.w, reinterpret_cast<char*>(&in) + 5, 7), ERROR_SUCCESS);
  reader.join();
  EXPECT_EQ(err, ERROR_SUCCESS);
  EXPECT_EQ(got, 12u);
  EXPECT_EQ(std::memcmp(&in, &out, 12), 0);
}

TEST(Pipes, ClosedWriteEndsEndTheReadsWith109) {
  Pipe p;
  Record in{3, 0, 1};
  ASSERT_EQ(Write(p.w, &in, sizeof in), ERROR_SUCCESS);
  ASSERT_EQ(Write(p.w, &in, 4), ERROR_SUCCESS);
  ASSERT_TRUE(CloseHandle(p.w));
  Record out{};
  DWORD got = 0;
  ASSERT_EQ(Read(p.r, &out, sizeof out, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, 12u);  // what was written before the close is still read
  ASSERT_EQ(Read(p.r, &out, sizeof out, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, 4u);   // the rest, short, once no writer can add to it
  EXPECT_EQ(Read(p.r, &out, sizeof out, &got), ERROR_BROKEN_PIPE);
  EXPECT_EQ(got, 0u);
}

TEST(Pipes, ABlockedReaderWakesWhenTheLastWriterCloses) {
  Pipe p;
  // Both start at values the read must overwrite, so a read that left them alone would fail the
  // checks.
  DWORD err = 0xDEAD, got = 1;
  std::thread reader([&] {
    Record out{};
    err = Read(p.r, &out, sizeof out, &got);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CloseHandle(p.w);
  reader.join();
  EXPECT_EQ(err, ERROR_BROKEN_PIPE);
  EXPECT_EQ(got, 0u);
}

TEST(Pipes, WriteAfterTheReadEndIsClosedFails) {
  Pipe p;
  CloseHandle(p.r);
  Record in{};
  EXPECT_EQ(Write(p.w, &in, sizeof in), ERROR_NO_DATA);
}

TEST(Pipes, AFullPipeHolds341RecordsAndThenBlocksTheWriter) {
  Pipe p;
  HANDLE fill = plat::process::StartThread([&p] {
    // 341 records take 4092 of the 4096 bytes. The 4 bytes left cannot hold another record, so the
    // next write has to wait for a read.
    for (int i = 0; i < 341; ++i) {
      Record rec{0, static_cast<DWORD>(i), 0};
      Write(p.w, &rec, sizeof rec);
    }
    return DWORD{0};
  });
  ASSERT_EQ(WaitForSingleObject(fill, 10000), WAIT_OBJECT_0);
  HANDLE one_more = plat::process::StartThread([&p] {
    Record rec{0, 341, 0};
    return Write(p.w, &rec, sizeof rec);
  });
  EXPECT_EQ(WaitForSingleObject(one_more, 100), WAIT_TIMEOUT);
  Record out{};
  DWORD got = 0;
  ASSERT_EQ(Read(p.r, &out, sizeof out, &got), ERROR_SUCCESS);
  EXPECT_EQ(out.value, 0u);
  ASSERT_EQ(WaitForSingleObject(one_more, 10000), WAIT_OBJECT_0);
  // The blocked record, value 341, comes last: it was not lost and did not overtake those already
  // queued.
  for (DWORD i = 1; i <= 341; ++i) {
    ASSERT_EQ(Read(p.r, &out, sizeof out, &got), ERROR_SUCCESS);
    EXPECT_EQ(out.value, i);
  }
}

TEST(Pipes, EndsServeOnlyTheirDirection) {
  Pipe p;
  Record rec{};
  DWORD got = 0;
  EXPECT_EQ(Write(p.r, &rec, sizeof rec), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read(p.w, &rec, sizeof rec, &got), ERROR_ACCESS_DENIED);
}

TEST(Pipes, CreateCanBeMadeToFail) {
  plat::fail::Set("CreatePipe", ERROR_NOT_ENOUGH_MEMORY);
  HANDLE r = 0, w = 0;
  EXPECT_FALSE(CreatePipe(&r, &w, nullptr, 4096));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  plat::fail::ClearAll();
}

}  // namespace
