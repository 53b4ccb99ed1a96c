/*
 * Checks the journal of window messages and pipe traffic: what is recorded, on which thread, and
 * in what order. Windows are created and destroyed through a LoopThread's Call, so they belong to
 * that thread, while the test thread sends and posts to them. A message handled there leaves two
 * entries, one for the sending side and one for the receipt, which EntriesFor picks out by message
 * number. The last test turns the journal off and measures plain cross-thread sends.
 */
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;
namespace journal = plat::ui::journal;

namespace {

// Keeps the journal's order, so for a single message index 0 is the send or post and index 1 its
// receipt.
std::vector<journal::MessageEntry> EntriesFor(UINT msg) {
  std::vector<journal::MessageEntry> out;
  for (const auto& e : journal::Messages())
    if (e.msg == msg) out.push_back(e);
  return out;
}

using Journal = UiTest;

TEST_F(Journal, RecordsPostsSendsAndTheirReceipt) {
  LoopThread ui;
  Probe wizard;
  ui.Call([&] { wizard.Create(); });
  const DWORD me = plat::ui::CurrentThreadId();
  SendMessage(wizard, WM_USER + 1, 11, 12);
  PostMessage(wizard, WM_USER + 2, 21, 22);
  // A post returns before the other thread has handled it, so its receipt has to be waited for.
  // The send above needs no wait, as it returns only after the handler has run.
  ASSERT_TRUE(Eventually([] { return EntriesFor(WM_USER + 2).size() == 2; }));
  PostThreadMessage(ui.id(), WM_USER + 3, 0, 0);

  auto sent = EntriesFor(WM_USER + 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, journal::Kind::Sent);
  EXPECT_EQ(sent[0].thread, me);
  EXPECT_EQ(sent[0].to_thread, ui.id());
  EXPECT_EQ(sent[0].hwnd, wizard.GetSafeHwnd());
  EXPECT_EQ(sent[0].wparam, 11u);
  EXPECT_EQ(sent[0].lparam, 12);
  EXPECT_EQ(sent[1].kind, journal::Kind::Received);
  EXPECT_EQ(sent[1].thread, ui.id());

  auto posted = EntriesFor(WM_USER + 2);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].kind, journal::Kind::Posted);
  EXPECT_EQ(posted[1].kind, journal::Kind::Received);
  EXPECT_EQ(posted[1].thread, ui.id());
  EXPECT_EQ(posted[1].wparam, 21u);

  auto thread_msg = EntriesFor(WM_USER + 3);
  // No wait here, so the receipt may or may not be there yet. Only the entry for the post is
  // checked.
  ASSERT_GE(thread_msg.size(), 1u);
  EXPECT_EQ(thread_msg[0].kind, journal::Kind::PostedThread);
  EXPECT_EQ(thread_msg[0].to_thread, ui.id());
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(Journal, TheAnnotatorCopiesARecordAtReceiptOnTheReceivingThread) {
  struct Record {
    char name[8];
  };
  journal::SetAnnotator([](journal::MessageEntry& e) {
    // The filter comes first because lparam is a Record pointer for this one message only. Reading
    // it for other messages would follow a plain number.
    if (e.msg != WM_USER + 5 || e.kind != journal::Kind::Received) return;
    const auto* r = reinterpret_cast<const Record*>(e.lparam);
    // Copies the bytes from r up to r + 1, one whole Record of 8 bytes.
    e.data.assign(reinterpret_cast<const std::uint8_t*>(r), reinterpret_cast<const std::uint8_t*>(r + 1));
    e.note = u"annotated";
  });
  LoopThread ui;
  Probe page;
  Record record{"before"};
  page.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 5) std::strcpy(record.name, "after");  // changed by the handler
    return std::nullopt;
  };
  ui.Call([&] { page.Create(); });
  // The send blocks until the handler returns, so the pointer to the local record stays valid
  // throughout.
  SendMessage(page, WM_USER + 5, 0, reinterpret_cast<LPARAM>(&record));
  auto entries = EntriesFor(WM_USER + 5);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].data.empty());
  ASSERT_EQ(entries[1].data.size(), sizeof(Record));
  // The handler has written "after" by now, so finding "before" proves that the copy was made
  // ahead of the handler.
  EXPECT_STREQ(reinterpret_cast<const char*>(entries[1].data.data()), "before");
  EXPECT_EQ(entries[1].note, u"annotated");
  ui.Call([&] { page.DestroyWindow(); });
}

TEST_F(Journal, PipeRecordsKeepTheirBytesAndThread) {
  const std::uint8_t rec1[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  journal::RecordPipe(journal::PipeDirection::Written, rec1, sizeof rec1);
  DWORD reader = 0;
  std::thread([&] {
    reader = plat::ui::CurrentThreadId();
    // The join orders this thread's record after the first one and makes reader readable without a
    // lock.
    journal::RecordPipe(journal::PipeDirection::Read, rec1, sizeof rec1);
  }).join();
  auto records = journal::PipeRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].direction, journal::PipeDirection::Written);
  EXPECT_EQ(records[0].thread, plat::ui::CurrentThreadId());
  EXPECT_EQ(records[0].bytes, std::vector<std::uint8_t>(rec1, rec1 + 12));
  EXPECT_EQ(records[1].direction, journal::PipeDirection::Read);
  EXPECT_EQ(records[1].thread, reader);
}

TEST_F(Journal, CanBeTurnedOffAndCleared) {
  journal::Enable(false);
  PostThreadMessage(plat::ui::CurrentThreadId(), WM_USER, 0, 0);
  journal::RecordPipe(journal::PipeDirection::Written, "x", 1);
  EXPECT_TRUE(journal::Messages().empty());
  EXPECT_TRUE(journal::PipeRecords().empty());
  journal::Enable(true);
  PostThreadMessage(plat::ui::CurrentThreadId(), WM_USER, 0, 0);
  EXPECT_FALSE(journal::Messages().empty());
  // Clear drops the entries while recording is on, unlike the empty journal above, where nothing
  // was recorded.
  journal::Clear();
  EXPECT_TRUE(journal::Messages().empty());
}

using Benchmark = UiTest;

// Not a timing assertion: prints the figure, checks every answer.
TEST_F(Benchmark, TenThousandCrossThreadSendRoundTrips) {
  // Keeps the cost of recording out of the printed figure.
  journal::Enable(false);
  LoopThread ui;
  Probe target;
  target.on = [](Probe&, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    // The answer depends on the argument, so a reply matched to the wrong send is noticed.
    if (msg == WM_USER) return static_cast<LRESULT>(wp + 1);
    return std::nullopt;
  };
  ui.Call([&] { target.Create(); });
  const auto start = std::chrono::steady_clock::now();
  int wrong = 0;
  // Mismatches are summed and checked once after the loop, so no assertion runs inside the timed
  // part.
  for (WPARAM i = 0; i < 10000; ++i) wrong += SendMessage(target, WM_USER, i, 0) != static_cast<LRESULT>(i + 1);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // The total is in microseconds: 50000 would print as 50.0 ms and 5.0 us each.
  std::printf("10000 cross-thread SendMessage round trips: %.1f ms (%.1f us each)\n", us.count() / 1000.0,
              us.count() / 10000.0);
  EXPECT_EQ(wrong, 0);
  ui.Call([&] { target.DestroyWindow(); });
}

}  // namespace
