// Attributes, copies, deletes, moves, the pending list, folders, listings and temporary names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "tests/platform/fs/child.h"
#include "tests/support/sysroot.h"

namespace {

namespace stdfs = std::filesystem;

// The helpers go straight to the host's files, so a test can prepare and check its state without
// relying on the calls it is testing.
class FsOps : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
  // The path must be one the layer can map, because the result is dereferenced without a check.
  std::string Host(const std::u16string& p) { return *plat::sys::HostPath(p); }
  void Put(const std::u16string& p, const std::string& bytes) { plvtest::WriteHostFile(Host(p), bytes); }
  std::string Get(const std::u16string& p) { return plvtest::ReadHostFile(Host(p)); }
  bool Exists(const std::u16string& p) { return stdfs::exists(Host(p)); }
  void MakeDir(const std::u16string& p) { stdfs::create_directories(Host(p)); }
};

// Joins the two 32-bit halves into one number of 100 ns steps. 0 stands for a file whose
// attributes could not be read.
std::uint64_t WriteTime(const std::u16string& p) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<std::uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
}

void SetWriteTime(const std::u16string& p, std::uint64_t ft) {
  // The open needs write access, so the time has to be set before a file is marked read-only.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The cast keeps the low 32 bits, and the shift brings down the high ones.
  FILETIME t{static_cast<DWORD>(ft), static_cast<DWORD>(ft >> 32)};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
  CloseHandle(h);
}

// Opens in this process for a child to hold; reports 0 or the error.
int Hold(HANDLE& h, const std::u16string& p, DWORD access, DWORD share) {
  // Run inside a child, this leaves the file open there until the handle is closed or the process
  // ends.
  h = CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, 0, 0);
  return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
}

// Marks the file as in use, the state of a running program, which follows other rules than an
// ordinary open: it can still be moved.
int HoldImage(HANDLE& h, const std::u16string& p) {
  h = plat::fs::HoldInUse(p);
  return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
}

// ---- attributes ----

TEST_F(FsOps, AttributesAreKeptAndNormalClearsThem) {
  Put(u"C:\\A\\f.txt", "x");
  // NORMAL means that no other attribute is set. It is reported alone, never together with others.
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\f.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(u"C:\\A"), FILE_ATTRIBUTE_DIRECTORY);
  // Set through a path in another case and read back through the first one, so both must reach the
  // same file.
  ASSERT_TRUE(SetFileAttributesW(u"c:\\a\\F.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\f.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributesW(u"C:\\A\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\f.txt"), FILE_ATTRIBUTE_NORMAL);

  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing folder on the way gives another error than a missing file in an existing folder.
  EXPECT_EQ(GetFileAttributesW(u"C:\\None\\f.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SetFileAttributesW(u"C:\\A\\none.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FsOps, ReadOnlyIsEnforcedEvenForTheHostsRoot) {
  // The host's root may ignore permission bits, so the layer must itself refuse each change below
  // when the file carries the mark.
  Put(u"C:\\A\\ro.txt", "old");
  Put(u"C:\\A\\src.txt", "new");
  MakeDir(u"C:\\A\\RoDir");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\A\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\A\\RoDir", FILE_ATTRIBUTE_READONLY));

  EXPECT_FALSE(DeleteFileW(u"C:\\A\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileW(u"C:\\A\\src.txt", u"C:\\A\\ro.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Replacing would destroy the read-only target. A plain rename of the same file is allowed
  // further down.
  EXPECT_FALSE(MoveFileExW(u"C:\\A\\src.txt", u"C:\\A\\ro.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileW(u"C:\\A\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\A\\RoDir"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get(u"C:\\A\\ro.txt"), "old");

  // A read-only file may still be renamed, and keeps its mark.
  ASSERT_TRUE(MoveFileExW(u"C:\\A\\ro.txt", u"C:\\A\\ro2.txt", 0));
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\ro2.txt"), FILE_ATTRIBUTE_READONLY);
  // The mark has to be cleared first, as the refused delete at the top of the test shows.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\A\\ro2.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\A\\ro2.txt"));
}

// ---- copies ----

TEST_F(FsOps, CopyKeepsTheLastWriteTimeAndTheAttributes) {
  Put(u"C:\\A\\src.txt", "content");
  // Counted in 100 ns steps from 1601: 13,000,000,000 seconds, or nearly 412 years. It lies far
  // from the present, so a copy stamped with the current time would be noticed.
  const std::uint64_t old_time = 130000000000000000ull;  // in 2012
  // Done before the read-only mark is set, since setting the time opens the file for writing.
  SetWriteTime(u"C:\\A\\src.txt", old_time);
  ASSERT_TRUE(SetFileAttributesW(u"C:\\A\\src.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CopyFileW(u"C:\\A\\src.txt", u"C:\\A\\dst.txt", TRUE));
  EXPECT_EQ(Get(u"C:\\A\\dst.txt"), "content");
  EXPECT_EQ(WriteTime(u"C:\\A\\dst.txt"), old_time);
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\dst.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

// One copy that must fail, and the error it must leave.
struct CopyCase {
  const char16_t* source;
  const char16_t* target;
  BOOL fail_if_exists;
  DWORD error;
};

// Both files hold different text, so that a copy which did its work in spite of the error would
// show.
TEST_F(FsOps, CopyErrors) {
  Put(u"C:\\A\\src.txt", "new");
  Put(u"C:\\A\\dst.txt", "old");
  MakeDir(u"C:\\A\\Dir");
  const CopyCase cases[] = {
      {u"C:\\A\\src.txt", u"C:\\A\\dst.txt", TRUE, ERROR_FILE_EXISTS},
      {u"C:\\A\\none.txt", u"C:\\A\\x.txt", FALSE, ERROR_FILE_NOT_FOUND},
      {u"C:\\None\\src.txt", u"C:\\A\\x.txt", FALSE, ERROR_PATH_NOT_FOUND},
      {u"C:\\A\\src.txt", u"C:\\None\\x.txt", FALSE, ERROR_PATH_NOT_FOUND},
      {u"C:\\A\\Dir", u"C:\\A\\x.txt", FALSE, ERROR_ACCESS_DENIED},
      {u"C:\\A\\src.txt", u"C:\\A\\Dir", FALSE, ERROR_ACCESS_DENIED},
      {u"C:\\A\\src.txt", u"C:\\A\\SRC.TXT", FALSE, ERROR_SHARING_VIOLATION},  // onto itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.source) + " -> " + plat::Utf16ToUtf8(c.target));
    EXPECT_FALSE(CopyFileW(c.source, c.target, c.fail_if_exists));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // After all the failures the old target is intact, the source is unharmed and no half-made x.txt
  // is left behind.
  EXPECT_EQ(Get(u"C:\\A\\dst.txt"), "old");
  EXPECT_EQ(Get(u"C:\\A\\src.txt"), "new");
  EXPECT_FALSE(Exists(u"C:\\A\\x.txt"));
  // The first case again with overwriting allowed, which shows that the flag alone made it fail.
  ASSERT_TRUE(CopyFileW(u"C:\\A\\src.txt", u"C:\\A\\dst.txt", FALSE));
  EXPECT_EQ(Get(u"C:\\A\\dst.txt"), "new");
}

TEST_F(FsOps, CopyFromOrOntoAFileOpenInAnotherProcessIsASharingViolation) {
  Put(u"C:\\A\\src.txt", "new");
  Put(u"C:\\A\\dst.txt", "old");
  {
    // The block ends the holder: the Child destructor waits for the process, so the source is free
    // before the target is held.
    HANDLE h = 0;
    // The holder shares reading, but it is itself writing, and a copy does not read from a file
    // that somebody has open for writing.
    plvtest::Child writer([&] { return Hold(h, u"C:\\A\\src.txt", GENERIC_WRITE, FILE_SHARE_READ); });
    ASSERT_EQ(writer.HoldResult(), 0);
    EXPECT_FALSE(CopyFileW(u"C:\\A\\src.txt", u"C:\\A\\dst.txt", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  {
    HANDLE h = 0;
    // Here the target is held. Its reader does not share writing, so the copy cannot overwrite it.
    plvtest::Child reader([&] { return Hold(h, u"C:\\A\\dst.txt", GENERIC_READ, FILE_SHARE_READ); });
    ASSERT_EQ(reader.HoldResult(), 0);
    EXPECT_FALSE(CopyFileW(u"C:\\A\\src.txt", u"C:\\A\\dst.txt", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(Get(u"C:\\A\\dst.txt"), "old");
}

// ---- deletes ----

TEST_F(FsOps, DeleteErrors) {
  // Before any holder comes in, the simple refusals: a missing file, a missing folder, and a
  // folder given where a file is wanted.
  Put(u"C:\\A\\f.txt", "x");
  MakeDir(u"C:\\A\\Dir");
  EXPECT_FALSE(DeleteFileW(u"C:\\A\\none.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(u"C:\\None\\f.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(u"C:\\A\\Dir"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  HANDLE h = 0;
  {
    // The holder shares reading and writing but not deleting, and a delete needs that third flag.
    plvtest::Child reader([&] { return Hold(h, u"C:\\A\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE); });
    ASSERT_EQ(reader.HoldResult(), 0);
    EXPECT_FALSE(DeleteFileW(u"C:\\A\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  // The file is opened again in this process, now with deletes shared, and deleted while that
  // handle is still open.
  HANDLE shared = CreateFileW(u"C:\\A\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, 0);
  EXPECT_TRUE(DeleteFileW(u"C:\\A\\f.txt"));  // its open lets deletes in
  CloseHandle(shared);
  // Checked after the handle is closed, because on Windows a deleted file may keep its name until
  // its last handle goes.
  EXPECT_FALSE(Exists(u"C:\\A\\f.txt"));
}

// ---- files in use ----

TEST_F(FsOps, AFileInUseCannotBeDeletedOrOverwrittenButCanBeMoved) {
  Put(u"C:\\App\\prog.exe", "running");
  Put(u"C:\\App\\new.exe", "update");
  HANDLE h = 0;
  // Another process keeps the program file in use until Release() has it close the handle, so the
  // test can look at the file before and after.
  plvtest::Child image([&] { return HoldImage(h, u"C:\\App\\prog.exe"); }, [&] { return CloseHandle(h) ? 0 : 1; });
  ASSERT_EQ(image.HoldResult(), 0);

  EXPECT_FALSE(DeleteFileW(u"C:\\App\\prog.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(CopyFileW(u"C:\\App\\new.exe", u"C:\\App\\prog.exe", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileExW(u"C:\\App\\new.exe", u"C:\\App\\prog.exe", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Sharing everything does not help. Writing into a file in use is refused whatever the share
  // mode.
  EXPECT_EQ(CreateFileW(u"C:\\App\\prog.exe", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Reading is still allowed, as long as the caller does not ask to write.
  HANDLE reader = CreateFileW(u"C:\\App\\prog.exe", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, 0);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);

  // This is how a running program gets updated: its file is moved aside, which frees the name for
  // the new one.
  ASSERT_TRUE(MoveFileExW(u"C:\\App\\prog.exe", u"C:\\App\\prog.old", 0));
  // The use belongs to the file and not to its name, so it follows the move.
  EXPECT_FALSE(DeleteFileW(u"C:\\App\\prog.old"));  // still in use where it went
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Nobody uses the old name any more, and the copy that failed above now succeeds.
  EXPECT_TRUE(CopyFileW(u"C:\\App\\new.exe", u"C:\\App\\prog.exe", FALSE)) << GetLastError();
  EXPECT_EQ(Get(u"C:\\App\\prog.exe"), "update");

  ASSERT_EQ(image.Release(), 0);
  // After the holder has closed its handle, the file moved aside can be deleted.
  EXPECT_TRUE(DeleteFileW(u"C:\\App\\prog.old"));
}

// ---- moves ----

TEST_F(FsOps, MovesAndRenames) {
  Put(u"C:\\A\\a.txt", "a");
  Put(u"C:\\A\\b.txt", "b");
  MakeDir(u"C:\\A\\Dir\\Sub");
  // Without the replace flag an existing target stops the move. With it a file may replace a file,
  // but not a folder, as the next call shows.
  EXPECT_FALSE(MoveFileExW(u"C:\\A\\a.txt", u"C:\\A\\b.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileExW(u"C:\\A\\a.txt", u"C:\\A\\Dir", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileExW(u"C:\\A\\a.txt", u"C:\\None\\a.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(MoveFileExW(u"C:\\A\\none.txt", u"C:\\A\\c.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The refused moves left both files in place, so this one still finds its source and a target to
  // replace.
  ASSERT_TRUE(MoveFileExW(u"C:\\A\\a.txt", u"C:\\A\\b.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(Get(u"C:\\A\\b.txt"), "a");
  EXPECT_FALSE(Exists(u"C:\\A\\a.txt"));
  // Names are compared without case, so the target seems to exist already. It is the source
  // itself, and that must not count as a collision.
  ASSERT_TRUE(MoveFileExW(u"C:\\A\\b.txt", u"C:\\A\\B.TXT", 0));  // a change of case only
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\b.txt"), FILE_ATTRIBUTE_NORMAL);
  // A folder moves with what is in it: Sub is found under the new name.
  ASSERT_TRUE(MoveFileW(u"C:\\A\\Dir", u"C:\\Moved"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Moved\\Sub"), FILE_ATTRIBUTE_DIRECTORY);

  HANDLE h = 0;
  plvtest::Child reader([&] { return Hold(h, u"C:\\A\\B.TXT", GENERIC_READ, FILE_SHARE_READ); });
  ASSERT_EQ(reader.HoldResult(), 0);
  // The reader does not share deleting, and a rename needs that as much as a delete does. A file
  // held as in use behaves differently and can be moved.
  EXPECT_FALSE(MoveFileExW(u"C:\\A\\B.TXT", u"C:\\A\\c.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

// ---- the pending list ----

TEST_F(FsOps, DelayedOperationsWaitForTheRestart) {
  Put(u"C:\\Temp1\\old.tmp", "x");
  Put(u"C:\\Full\\keep.txt", "x");
  MakeDir(u"C:\\Empty");
  Put(u"C:\\A\\from.txt", "moved");
  // A null target means delete. The path is given in another case on purpose, to see which
  // spelling the list keeps.
  ASSERT_TRUE(MoveFileExW(u"c:\\temp1\\OLD.TMP", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(u"C:\\Empty", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(u"C:\\Full", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(u"C:\\A\\from.txt", u"C:\\A\\to.txt", MOVEFILE_DELAY_UNTIL_REBOOT));

  // The entries come back in the order in which they were asked for, which the indexes below rely
  // on.
  auto ops = plat::fs::PendingOperations();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].source, u"C:\\Temp1\\old.tmp");  // the name as it is on disk
  EXPECT_EQ(ops[0].target, u"");
  EXPECT_EQ(ops[1].source, u"C:\\Empty");
  EXPECT_EQ(ops[3].target, u"C:\\A\\to.txt");
  // So far the operation is merely noted, and the file is untouched.
  EXPECT_TRUE(Exists(u"C:\\Temp1\\old.tmp"));

  // Stands for a restart of the machine and carries out the list inside this process.
  plat::fs::RestartMachine();
  EXPECT_FALSE(Exists(u"C:\\Temp1\\old.tmp"));
  EXPECT_FALSE(Exists(u"C:\\Empty"));
  EXPECT_TRUE(Exists(u"C:\\Full\\keep.txt"));  // a folder goes only when empty
  EXPECT_EQ(Get(u"C:\\A\\to.txt"), "moved");
  // The entry for C:\Full could not be carried out and is dropped all the same. It is not kept for
  // the next restart.
  EXPECT_TRUE(plat::fs::PendingOperations().empty());
}

TEST_F(FsOps, TheNextStartOfTheMachineCarriesOutTheList) {
  Put(u"C:\\Temp1\\old.tmp", "x");
  ASSERT_TRUE(MoveFileExW(u"C:\\Temp1\\old.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // The machine was last running under another boot of the host.
  plvtest::WriteHostFile(root_.path() + "/fs/boot-id", "an-earlier-boot");
  // The check happens on the first use of the layer in a process, and this process has used it
  // already. A forked one plays the program that starts after the reboot.
  pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    GetFileAttributesW(u"C:\\Windows");  // any first use of the layer in a new process
    // _exit leaves out the exit handlers and stdio buffers the child inherited from the test
    // program.
    _exit(0);
  }
  int status = 0;
  // The list is carried out in the child, so the files are looked at only after it has ended.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(Exists(u"C:\\Temp1\\old.tmp"));
  EXPECT_TRUE(plat::fs::PendingOperations().empty());
}

// ---- folders ----

TEST_F(FsOps, CreateAndRemoveFolders) {
  EXPECT_TRUE(CreateDirectoryW(u"C:\\New", nullptr));
  // The same name in another case is the same folder.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\new", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\None\\Sub", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  Put(u"C:\\New\\f.txt", "x");
  // A file occupies a name just as a folder does.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\New\\f.txt", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // Only an empty folder can be removed, so the file inside has to go first.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\New"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\New\\f.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // The parent, the drive root, exists and only the last part is missing. That is why it is
  // FILE_NOT_FOUND, where creating None\Sub above gave PATH_NOT_FOUND.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\None"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(DeleteFileW(u"C:\\New\\f.txt"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\New"));
  EXPECT_FALSE(Exists(u"C:\\New"));
}

// ---- listings ----

std::vector<std::string> List(const std::u16string& pattern, DWORD* end_error) {
  // Collects the names in the order they come. `end_error` tells why the search stopped, or why it
  // never began, in which case the list is empty.
  std::vector<std::string> names;
  WIN32_FIND_DATAW d{};
  HANDLE h = FindFirstFileW(pattern.c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) {
    *end_error = GetLastError();
    return names;
  }
  // FindFirstFileW has already filled in the first entry, so it is recorded before the next is
  // asked for.
  do names.push_back(plat::Utf16ToUtf8(d.cFileName));
  while (FindNextFileW(h, &d));
  *end_error = GetLastError();
  // Closed after the error has been taken, since a further call may change it.
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST_F(FsOps, ListingsByPattern) {
  Put(u"C:\\L\\b.txt", "1234");
  Put(u"C:\\L\\A.dat", "x");
  Put(u"C:\\L\\noext", "x");
  MakeDir(u"C:\\L\\Sub");
  DWORD end = 0;
  // *.* also matches a name without a dot. The order ignores case: by plain character codes "Sub"
  // would come before "b.txt".
  EXPECT_EQ(List(u"C:\\L\\*.*", &end), (std::vector<std::string>{".", "..", "A.dat", "b.txt", "noext", "Sub"}));
  EXPECT_EQ(end, ERROR_NO_MORE_FILES);
  EXPECT_EQ(List(u"c:\\l\\*.TXT", &end), (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(List(u"C:\\L\\?.dat", &end), (std::vector<std::string>{"A.dat"}));
  // A folder that exists but has no match gives FILE_NOT_FOUND, and a missing folder
  // PATH_NOT_FOUND. Neither gives a search handle.
  EXPECT_TRUE(List(u"C:\\L\\*.zip", &end).empty());
  EXPECT_EQ(end, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(List(u"C:\\None\\*.*", &end).empty());
  EXPECT_EQ(end, ERROR_PATH_NOT_FOUND);
  auto root = List(u"C:\\*.*", &end);
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root[0], ".");  // a drive root has no "." and ".."

  WIN32_FIND_DATAW d{};
  // A name without wildcards finds just that entry, which is a way to get its size and attributes
  // without opening it.
  HANDLE h = FindFirstFileW(u"C:\\L\\b.txt", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.nFileSizeLow, 4u);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  FindClose(h);
  h = FindFirstFileW(u"C:\\L\\Sub", &d);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
}

// ---- temporary names ----

TEST_F(FsOps, TemporaryNamesAreNewFiles) {
  MakeDir(u"C:\\T");
  WCHAR a[MAX_PATH], b[MAX_PATH];
  // With 0 as the number, the call picks one itself and creates the file, so the name is taken at
  // once and a second call gets another.
  UINT ua = GetTempFileNameW(u"C:\\T", u"prog.exe", 0, a);
  // A backslash at the end of the folder makes no difference.
  UINT ub = GetTempFileNameW(u"C:\\T\\", u"prog.exe", 0, b);
  ASSERT_NE(ua, 0u);
  ASSERT_NE(ub, 0u);
  EXPECT_NE(ua, ub);
  std::u16string name(a);
  EXPECT_TRUE(plat::StartsWithNoCase(name, u"C:\\T\\pro"));
  EXPECT_TRUE(plat::EndsWithNoCase(name, u".TMP"));
  // The prefix is cut to three letters and the number has four hex digits: 5 for C:\T\, 3 for pro,
  // 4 digits and 4 for .TMP make 16.
  EXPECT_EQ(name.size(), std::u16string(u"C:\\T\\pro1234.TMP").size());
  EXPECT_TRUE(Exists(name));
  EXPECT_TRUE(Exists(b));

  WCHAR c[MAX_PATH];
  // A number given by the caller is used as it is, padded to 00AB. The name is only put together
  // and no file is made.
  EXPECT_EQ(GetTempFileNameW(u"C:\\T", u"x", 0xAB, c), 0xABu);
  EXPECT_EQ(std::u16string(c), u"C:\\T\\x00AB.TMP");
  EXPECT_FALSE(Exists(c));
  // 0 is the sign of failure, which is why the numbers above are checked against it.
  EXPECT_EQ(GetTempFileNameW(u"C:\\None", u"x", 0, c), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// ---- protected paths ----

TEST_F(FsOps, ProtectedPaths) {
  // Drive roots, the root of a share, the main system folders and blank paths are protected. What
  // lies below them is not, as Windows\Temp shows. Case and a closing backslash do not matter, and
  // the row with ".." is judged by where it leads, which is C:\Windows.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"", true},
      {u"  ", true},
      {u"\\", true},
      {u"C:", true},
      {u"C:\\", true},
      {u"d:\\", true},
      {u"\\\\server\\share", true},
      {u"C:\\Windows", true},
      {u"c:\\WINDOWS\\", true},
      {u"C:\\Program Files", true},
      {u"C:\\Program Files (x86)", true},
      {u"C:\\Windows\\System32\\..", true},
      {u"C:\\Program Files\\Pellavo", false},
      {u"C:\\Windows\\Temp", false},
      {u"\\\\server\\share\\dir", false},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(path));
    EXPECT_EQ(plat::fs::IsProtectedPath(path), expected);
  }
}

// ---- descriptors ----

TEST_F(FsOps, NoDescriptorOfTheLayerReachesAStartedProgram) {
  // Opens one file in two ways, so that both kinds of handle are there when the other program
  // starts.
  Put(u"C:\\A\\open.txt", "x");
  HANDLE h = CreateFileW(u"C:\\A\\open.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE held = plat::fs::HoldInUse(u"C:\\A\\open.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The shell has this file open as its output, so it appears in its own list. The check below
  // works because scratch() is not under path().
  std::string out = root_.scratch() + "/fds.txt";
  pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    // The shell prints where each of its own descriptors leads. One may vanish before it is read,
    // and `|| true` keeps that from failing the loop.
    std::string cmd = "for f in /proc/$$/fd/*; do readlink \"$f\" || true; done > '" + out + "'";
    // Fork hands on all descriptors. Those marked close-on-exec go away here, and that is the
    // point being tested.
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. The exit code check below then fails, so an
    // empty list is not taken for success.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string fds = plvtest::ReadHostFile(out);
  // No link may lead into the sysroot. On a failure the whole list is printed, to show which file
  // got through.
  EXPECT_EQ(fds.find(root_.path()), std::string::npos) << fds;
  CloseHandle(held);
  CloseHandle(h);
}

}  // namespace
