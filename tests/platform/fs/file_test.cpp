// Opening, reading and writing files, and share modes within and across processes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "tests/platform/fs/child.h"
#include "tests/support/sysroot.h"

namespace {

// Each test gets a fresh sysroot holding one file of ten bytes, which the sizes and offsets below
// count on. The file is written on the host side, without using the calls under test.
class FileTest : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
  std::u16string path_ = u"C:\\Data\\shared.log";
  std::string host() { return *plat::sys::HostPath(path_); }
  void SetUp() override { plvtest::WriteHostFile(root_.path() + "/drive_c/Data/shared.log", "0123456789"); }
};

HANDLE Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING,
            DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, 0);
}

// Opens and reports 0 or the error, as one byte for a child process.
int OpenResult(HANDLE& h, const std::u16string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  // The handle goes out through `h` so that a later step can close it. The error codes used here
  // fit into the one byte a child can send.
  h = Open(path, access, share, disposition);
  return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
}

TEST_F(FileTest, AnOpenForWritingInAnotherProcessBlocksASecondWriterUntilItCloses) {
  HANDLE held = 0;
  // The lambdas run in the forked child, on its copy of `held`. The handle there means nothing in
  // this process, where the variable stays 0.
  plvtest::Child child(
      [&] { return OpenResult(held, path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS); },
      [&] { return CloseHandle(held) ? 0 : 1; });
  ASSERT_EQ(child.HoldResult(), 0);

  // The same request as the child's. It fails because the holder shares reading alone while this
  // open also wants to write.
  HANDLE h = Open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

  // A reader that lets the writer write is welcome.
  HANDLE reader = Open(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  // It works both ways: the holder shares reading, and this open shares the writing the holder
  // already has.
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);

  ASSERT_EQ(child.Release(), 0);
  h = Open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS succeeds and still sets this code to say that the file was there before.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
}

TEST_F(FileTest, TheEndOfTheHoldingProcessReleasesItsOpens) {
  {
    HANDLE held = 0;
    // No release step is given, so the handle is still open when the child exits. A share mode of
    // 0 lets nobody else in meanwhile.
    plvtest::Child child([&] { return OpenResult(held, path_, GENERIC_WRITE, 0); });
    ASSERT_EQ(child.HoldResult(), 0);
    HANDLE h = Open(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }  // the child exits without closing
  // The Child destructor has waited for the process to end, so its hold must be gone by now.
  HANDLE h = Open(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(FileTest, AnOverwriteThatConflictsLeavesTheFileAsItWas) {
  HANDLE held = 0;
  plvtest::Child child([&] { return OpenResult(held, path_, GENERIC_READ, FILE_SHARE_READ); });
  ASSERT_EQ(child.HoldResult(), 0);
  // Both dispositions would empty the file. The share check has to come before the cut, or a
  // refused open would already have destroyed the content.
  for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    HANDLE h = Open(path_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(plvtest::ReadHostFile(host()), "0123456789");
}

// Two opens of one file, the first kept open while the second is tried. `second_opens` says
// whether they can live side by side.
struct ShareCase {
  DWORD access1, share1, access2, share2;
  bool second_opens;
};

// Both opens happen in this one process, so the rules hold between handles as well as between
// processes. The check runs both ways: each open's access must be allowed by the other's share
// mode.
TEST_F(FileTest, ShareRulesBetweenTwoOpens) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
              SD = FILE_SHARE_DELETE;
  const ShareCase cases[] = {
      {R, SR, R, SR, true},            // two readers
      {R, SR, W, SR | SW, false},      // the first denies writers
      {R, SR | SW, W, SR | SW, true},  // the first lets writers in
      {R, SR | SW, W, SW, false},      // the second would deny the first's read
      {W, SR, R, SR, false},           // the second would deny the first's write
      {W, SR, R, SR | SW, true},       // a reader beside a writer
      {W, SR | SW, W, SR | SW, true},  // two writers sharing everything
      {0, 0, R | W, 0, true},          // an attributes-only open takes no part
      {R | W, 0, 0, 0, true},
      {DELETE, SR | SW | SD, R, SR, false},
      {R, SR | SD, DELETE, SR | SW | SD, true},
      {R, SR, DELETE, SR | SW | SD, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/"
                                    << c.share2);
    HANDLE a = Open(path_, c.access1, c.share1);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = Open(path_, c.access2, c.share2);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_opens);
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(b);
    }
    // Closed in each round, because a handle left open would take part in the next case.
    CloseHandle(a);
  }
}

struct DispositionCase {
  const char16_t* path;
  DWORD disposition;
  DWORD error;       // 0: opens
  DWORD last_error;  // after a successful open
  // What the file must hold afterwards, whether the open worked or not. A null pointer skips the
  // check, for files that must not have come into being.
  const char* content;
};

// The cases run in order on one sysroot, and files made by earlier rows stay.
TEST_F(FileTest, DispositionsAndTheirErrors) {
  const DispositionCase cases[] = {
      {u"C:\\Data\\shared.log", CREATE_NEW, ERROR_FILE_EXISTS, 0, "0123456789"},
      {u"C:\\Data\\new1.log", CREATE_NEW, 0, 0, ""},
      {u"C:\\Data\\shared.log", OPEN_ALWAYS, 0, ERROR_ALREADY_EXISTS, "0123456789"},
      {u"C:\\Data\\new2.log", OPEN_ALWAYS, 0, 0, ""},
      {u"C:\\Data\\missing.log", OPEN_EXISTING, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {u"C:\\Data\\missing.log", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {u"C:\\NoFolder\\x.log", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, 0, nullptr},
      {u"C:\\NoFolder\\x.log", OPEN_EXISTING, ERROR_PATH_NOT_FOUND, 0, nullptr},
      {u"Q:\\x.log", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND, 0, nullptr},
      {u"C:\\Data", OPEN_EXISTING, ERROR_ACCESS_DENIED, 0, nullptr},
      {u"c:\\DATA\\SHARED.LOG", OPEN_EXISTING, 0, 0, "0123456789"},
      {u"C:\\Data\\shared.log", 77, ERROR_INVALID_PARAMETER, 0, "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.path) + " " + std::to_string(c.disposition));
    // Access and share mode are the same throughout, so the outcome depends on the path and the
    // disposition.
    HANDLE h = Open(c.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, c.disposition);
    if (c.error) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      // A plain success sets the last error to 0. The row for new1.log shows it, as the row before
      // it ended with ERROR_FILE_EXISTS.
      EXPECT_EQ(GetLastError(), c.last_error);
      CloseHandle(h);
    }
    if (c.content) {
      EXPECT_EQ(plvtest::ReadHostFile(*plat::sys::HostPath(c.path)), c.content);
    }
  }
  // CREATE_ALWAYS on an existing file succeeds, empties it and reports that it was there.
  HANDLE h = Open(path_, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(plvtest::ReadHostFile(host()), "");
}

TEST_F(FileTest, ReadWriteSeekAndCut) {
  HANDLE h = Open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The file has ten bytes, so its end is offset 10. Writing "abc" there makes it 13 long.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 10u);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(GetFileSize(h, nullptr), 13u);

  // The cut happens at the file pointer: going to 4 first leaves "0123".
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_TRUE(SetEndOfFile(h));
  // Starts as 7 so that a 0 afterwards proves the call wrote it.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 4u);
  EXPECT_EQ(high, 0u);

  // The pointer stood at 4, so two back is 2. The read then gets "23", the two bytes left,
  // although 16 were asked for.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 2u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "23");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);

  // 4 - 100 would lie before the start of the file, which is refused.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), plat::fs::kErrorNegativeSeek);
  // The high half is passed in and out through this variable. With 1 above and 16 below, the
  // position is 4294967312.
  LONG far_high = 1;
  EXPECT_EQ(SetFilePointer(h, 16, &far_high, FILE_BEGIN), 16u);  // 4 GiB + 16, a sparse position
  EXPECT_EQ(far_high, 1);
  CloseHandle(h);
  // Moving the pointer far past the end did not lengthen the file, as nothing was written there.
  EXPECT_EQ(plvtest::ReadHostFile(host()), "0123");
}

// The access asked for at the open decides, even though the file itself could be both read and
// written. Cutting the file counts as writing.
TEST_F(FileTest, AHandleOnlyDoesWhatItsAccessAllows) {
  HANDLE r = Open(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(r);

  HANDLE w = Open(path_, GENERIC_WRITE, FILE_SHARE_READ);
  char c;
  EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(w));

  // A closed handle is refused as invalid, by a second close and by a read alike, and not as a
  // matter of access.
  EXPECT_FALSE(CloseHandle(w));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, AFileCreatedReadOnlyCannotBeOpenedForWritingAgain) {
  const std::u16string p = u"C:\\Data\\ro.txt";
  // The read-only mark stops later opens for writing. It does not bind the handle that creates the
  // file.
  HANDLE h = Open(p, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "kept", 4, &n, nullptr));  // the creating handle may write
  CloseHandle(h);
  for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
    EXPECT_EQ(Open(p, GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // Two of the refused dispositions would have emptied the file, so the content shows that the
  // refusal came first.
  EXPECT_EQ(plvtest::ReadHostFile(*plat::sys::HostPath(p)), "kept");
  h = Open(p, GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

}  // namespace
