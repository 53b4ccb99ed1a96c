/*
 * Checks copying, deleting, folder creation and the comparisons of CFileOperation on a temporary
 * simulated drive. The fixture names the program and opens the log first. Tests then lay out files
 * with chosen contents and times, call the operation, and judge it by its return code, the files
 * as the host sees them and the text of the log. Files in use are held by a child process. What
 * must wait for a restart is read from the list of pending operations.
 */
#include "foundation/fileop/FileOperation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/log/LogWriter.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "tests/platform/fs/child.h"
#include "tests/platform/fs/pe_fixture.h"
#include "tests/support/sysroot.h"

namespace {

namespace stdfs = std::filesystem;

// FILETIME values, counted in steps of 100 nanoseconds since 1601. Only their order matters to the
// comparisons.
constexpr std::uint64_t kOld = 130000000000000000ull;  // 2012
constexpr std::uint64_t kNew = 133000000000000000ull;  // 2022

// Each case runs in its own process (CTest), so the one log of the process is this case's.
class FileOperation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the log is opened, because the log carries the program's name: Log() reads
    // PLVSetup.exe.log.
    plat::program::SetHostPath(root_.scratch() + "/PLVSetup.exe");
    g_LogWriter.Open();
  }

  // Resolves without redirection, so System32 here is the real System32 and not SysWOW64; the
  // redirection test depends on this. The result is dereferenced unchecked, so the path must lie
  // on a simulated drive.
  std::string Host(const std::u16string& p) { return *plat::sys::HostPathNoRedirect(p); }
  // Writes the bytes through the host and then stamps the last write time through the Win32 calls,
  // since the copy rules depend on it. Files put without a time are all equally old. A failed
  // ASSERT leaves Put only, not the calling test.
  void Put(const std::u16string& p, const std::string& bytes, std::uint64_t time = kOld) {
    plvtest::WriteHostFile(Host(p), bytes);
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The 64-bit time is split in two: the cast keeps the low 32 bits, the shift brings down the
    // high ones. WriteTime joins them again.
    FILETIME ft{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
  }
  std::string Get(const std::u16string& p) { return plvtest::ReadHostFile(Host(p)); }
  bool Exists(const std::u16string& p) { return stdfs::exists(Host(p)); }
  void MakeDir(const std::u16string& p) { stdfs::create_directories(Host(p)); }
  std::string Log() {
    std::string host = *plat::sys::HostPath(plat::sys::TempDir()) + "/PLVSetup.exe.log";
    // The log is stored as UTF-16 little endian, so it is converted before the tests search it
    // with plain strings.
    return plat::Utf16ToUtf8(plat::FromUtf16LeBytes(plvtest::ReadHostFile(host)));
  }

  plvtest::TempSysroot root_;
};

std::uint64_t WriteTime(const std::u16string& p) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  // Returns 0 when the attributes cannot be read, which matches neither kOld nor kNew.
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<std::uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
}

// Holds the file as a running program would. Like HoldOpen it returns 0 for success or the Windows
// error, which the test reads back through HoldResult(), and leaves the handle in h for a later
// release.
int HoldImage(HANDLE& h, const std::u16string& p) {
  h = plat::fs::HoldInUse(p);
  return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
}

// A share mode of 0 shuts out every other open of the file, which is how the tests make a file
// that cannot be read.
int HoldOpen(HANDLE& h, const std::u16string& p, DWORD access, DWORD share) {
  h = CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, 0, 0);
  return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
}

// ---- copies of one file ----

TEST_F(FileOperation, ASameOrNewerTargetIsKept) {
  // Both a newer target and one of equal time are kept, and Copy still returns 0: keeping the
  // target counts as success.
  for (std::uint64_t target_time : {kNew, kOld}) {
    Put(u"C:\\Src\\app.dll", "new", kOld);
    Put(u"C:\\Dst\\app.dll", "kept", target_time);
    // The hidden attribute shows that Copy resets the target to normal even when it leaves the
    // contents alone.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\Dst\\app.dll", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\app.dll", 0, u"C:\\Dst\\app.dll", FALSE), 0u);
    EXPECT_EQ(Get(u"C:\\Dst\\app.dll"), "kept");
    EXPECT_EQ(GetFileAttributesW(u"C:\\Dst\\app.dll"), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_NE(Log().find("Copy File ([C:\\Src\\app.dll],[C:\\Dst\\app.dll]) ==> Destination File is same or newer "
                       "then Source file"),
            std::string::npos);
}

TEST_F(FileOperation, AnOlderTargetIsReplacedAlsoWhenReadOnly) {
  Put(u"C:\\Src\\app.dll", "new", kNew);
  Put(u"C:\\Dst\\app.dll", "old", kOld);
  // A read-only file refuses to be overwritten, so the copy has to clear the attribute first. It
  // does not put it back: the target ends as normal.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Dst\\app.dll", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\app.dll", 0, u"C:\\Dst\\app.dll", FALSE), 0u);
  EXPECT_EQ(Get(u"C:\\Dst\\app.dll"), "new");
  EXPECT_EQ(GetFileAttributesW(u"C:\\Dst\\app.dll"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(WriteTime(u"C:\\Dst\\app.dll"), kNew);  // the copy keeps the source's time
}

// One pair of files and the expected outcome. The version fields hold the major number in the high
// word and the minor in the low one, so 0x00020000 is 2.0.
struct VersionCase {
  const char* name;
  std::uint32_t source_ms;  // 0: no version resource
  std::uint32_t target_ms;
  std::uint64_t source_time, target_time;
  bool replaced;
};

// When both files have a version and the versions differ, the higher one wins whatever the times
// say. With equal versions, or a version on one side only, the newer file wins.
TEST_F(FileOperation, VersionsDecideBeforeTimes) {
  const VersionCase cases[] = {
      {"higher version, older file", 0x00020000, 0x00010000, kOld, kNew, true},
      {"lower version, newer file", 0x00010000, 0x00020000, kNew, kOld, false},
      {"same version, newer file", 0x00010000, 0x00010000, kNew, kOld, true},
      {"same version, older file", 0x00010000, 0x00010000, kOld, kNew, false},
      {"target without a version, newer source", 0x00010000, 0, kNew, kOld, true},
      {"source without a version, older source", 0, 0x00010000, kOld, kNew, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A trailing byte tells the two files apart without touching their resources.
    std::string source = (c.source_ms ? plvtest::PeWithVersion(c.source_ms, 0) : plvtest::PeWithoutVersion()) + "S";
    std::string target = (c.target_ms ? plvtest::PeWithVersion(c.target_ms, 0) : plvtest::PeWithoutVersion()) + "T";
    Put(u"C:\\Src\\v.dll", source, c.source_time);
    Put(u"C:\\Dst\\v.dll", target, c.target_time);
    EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\v.dll", 0, u"C:\\Dst\\v.dll", FALSE), 0u);
    // The return code is 0 whether or not the target was replaced, so only the contents tell which
    // happened.
    EXPECT_EQ(Get(u"C:\\Dst\\v.dll") == source, c.replaced);
  }
}

TEST_F(FileOperation, TheLeastSignificantHalvesDecideOnEqualMajorAndMinor) {
  Put(u"C:\\Bin\\a.dll", plvtest::PeWithVersion(0x00010002, 0x00030004));
  VS_FIXEDFILEINFO v{};
  ASSERT_TRUE(CFileOperation::GetFileVersion(u"C:\\Bin\\a.dll", &v));
  EXPECT_EQ(v.dwFileVersionMS, 0x00010002u);
  // The result describes the version passed in against the file's: 2 when it is higher (3.5
  // against 3.4), 1 when lower, 3 when equal. 0 means the file has no version to compare.
  const std::pair<std::uint32_t, int> cases[] = {{0x00030005, 2}, {0x00030003, 1}, {0x00030004, 3}};
  for (const auto& [ls, expected] : cases) {
    VS_FIXEDFILEINFO other = v;
    other.dwFileVersionLS = ls;
    EXPECT_EQ(CFileOperation::CompareFileVersion(u"C:\\Bin\\a.dll", &other), expected);
  }
  Put(u"C:\\Bin\\plain.txt", "no version");
  EXPECT_FALSE(CFileOperation::GetFileVersion(u"C:\\Bin\\plain.txt", &v));
  EXPECT_EQ(CFileOperation::CompareFileVersion(u"C:\\Bin\\plain.txt", &v), 0);
}

TEST_F(FileOperation, ATargetInUseIsMovedAsideAndRemovedAtTheRestart) {
  Put(u"C:\\Src\\agent.exe", "new", kNew);
  Put(u"C:\\App\\agent.exe", "running", kOld);
  HANDLE h = 0;
  {
    // The first function takes hold of the file in the child, the second lets go when Release() is
    // called. The copy has to run between the two.
    plvtest::Child image([&] { return HoldImage(h, u"C:\\App\\agent.exe"); }, [&] { return CloseHandle(h) ? 0 : 1; });
    ASSERT_EQ(image.HoldResult(), 0);
    EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\agent.exe", 0, u"C:\\App\\agent.exe", FALSE), 0u);
    // The new file is in place at once although the old one is still held: the old one was renamed
    // within its own folder.
    EXPECT_EQ(Get(u"C:\\App\\agent.exe"), "new");
    ASSERT_EQ(image.Release(), 0);  // the running program ends with the machine
  }
  auto pending = plat::fs::PendingOperations();
  ASSERT_EQ(pending.size(), 1u);
  // An empty target marks a pending delete; a pending move would name where the file goes.
  EXPECT_TRUE(pending[0].target.empty());
  EXPECT_TRUE(plat::StartsWithNoCase(pending[0].source, u"C:\\App\\"));
  EXPECT_EQ(Get(pending[0].source), "running");

  // Carries out the pending operations. The holder has let go by then, so the old file can be
  // removed.
  plat::fs::RestartMachine();
  EXPECT_FALSE(Exists(pending[0].source));
  EXPECT_EQ(Get(u"C:\\App\\agent.exe"), "new");
}

TEST_F(FileOperation, ATargetThatCannotBeComparedIsLeftAlone) {
  Put(u"C:\\Src\\a.txt", "new", kNew);
  Put(u"C:\\Dst\\a.txt", "old", kOld);
  HANDLE h = 0;
  // Unlike the running program above, this file is open with no sharing, so its time and version
  // cannot be read. Copy then keeps the target and returns 0.
  plvtest::Child other([&] { return HoldOpen(h, u"C:\\Dst\\a.txt", GENERIC_READ | GENERIC_WRITE, 0); });
  ASSERT_EQ(other.HoldResult(), 0);
  EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\a.txt", 0, u"C:\\Dst\\a.txt", FALSE), 0u);
  EXPECT_EQ(Get(u"C:\\Dst\\a.txt"), "old");
}

TEST_F(FileOperation, CopyIntoMissingFoldersAndOntoItself) {
  Put(u"C:\\Src\\a.txt", "a");
  EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\a.txt", 0, u"C:\\New\\Deep\\er\\a.txt", FALSE), 0u);
  EXPECT_EQ(Get(u"C:\\New\\Deep\\er\\a.txt"), "a");
  // Paths that differ only in case are the same file. This is found before any copying and counts
  // as success.
  EXPECT_EQ(CFileOperation::KW3CopyFile(u"C:\\Src\\a.txt", u"c:\\src\\A.TXT", 0, FALSE, 0), 0u);
  EXPECT_NE(Log().find("Copy File ([C:\\Src\\a.txt],[c:\\src\\A.TXT]) ==> Same File"), std::string::npos);
  // An empty source and a null target are both refused with the same error.
  EXPECT_EQ(CFileOperation::Copy(u"", 0, u"C:\\x", FALSE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CFileOperation::KW3CopyFile(u"C:\\Src\\a.txt", nullptr, 0, FALSE, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(FileOperation, AFailureThatRepeatsEndsTheCopy) {
  Put(u"C:\\Src\\a.txt", "a");
  // The blank before the path and the tab after it are trimmed, as the logged name shows. The
  // missing source is reported as ERROR_FILE_NOT_FOUND (2).
  EXPECT_EQ(CFileOperation::KW3CopyFile(u" C:\\Src\\none.txt\t", u"C:\\Dst\\a.txt", 0, TRUE, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(Log().find("Copy File ([C:\\Src\\none.txt],[C:\\Dst\\a.txt]"), std::string::npos);
  EXPECT_NE(Log().find("Error Code = 2"), std::string::npos);
}

// A 32-bit program on 64-bit Windows is sent from System32 to SysWOW64. Mode 1 turns this off for
// one operation, so m1.dll lands in System32, while m0.dll, copied with mode 0, lands in SysWOW64.
TEST_F(FileOperation, WithModeOneTheSystemFolderIsTheRealOne) {
  if (!plat::sys::Is64BitOs()) GTEST_SKIP() << "no redirection on a 32-bit machine";
  Put(u"C:\\Src\\m.dll", "m");
  EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\m.dll", 1, u"C:\\Windows\\System32\\m1.dll", FALSE), 0u);
  EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\m.dll", 0, u"C:\\Windows\\System32\\m0.dll", FALSE), 0u);
  EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\m1.dll"));
  EXPECT_TRUE(Exists(u"C:\\Windows\\SysWOW64\\m0.dll"));
  EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\m0.dll"));
  EXPECT_TRUE(plat::sys::FsRedirectionEnabled());  // back on after the operation
}

// ---- folder copies ----

TEST_F(FileOperation, AFolderCopyTakesSubFoldersOnlyWithTheFlag) {
  Put(u"C:\\Src\\a.txt", "a");
  Put(u"C:\\Src\\Sub\\b.txt", "b");
  EXPECT_EQ(CFileOperation::Copy(u"C:\\Src", 0, u"C:\\Flat\\", FALSE), 0u);
  EXPECT_EQ(Get(u"C:\\Flat\\a.txt"), "a");
  EXPECT_FALSE(Exists(u"C:\\Flat\\Sub"));
  // Blanks around the target and doubled backslashes at its end are removed first; otherwise the
  // folder could not be found as C:\Tree.
  EXPECT_EQ(CFileOperation::Copy(u"C:\\Src\\", 0, u" C:\\Tree\\\\ ", TRUE), 0u);
  EXPECT_EQ(Get(u"C:\\Tree\\Sub\\b.txt"), "b");
  EXPECT_EQ(CFileOperation::KW3CopyDir(u"C:\\None", u"C:\\Tree2", TRUE, 0), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileOperation, AFolderCopyWhoseOneFileFailsReportsTheFailure) {
  Put(u"C:\\Src\\a.txt", "a");
  Put(u"C:\\Src\\b.txt", "b");
  Put(u"C:\\Src\\c.txt", "c");
  HANDLE h = 0;
  // The locked file lies between a.txt and c.txt by name, so the checks below show that one
  // failure does not end the loop, yet is still returned.
  plvtest::Child other([&] { return HoldOpen(h, u"C:\\Src\\b.txt", GENERIC_READ | GENERIC_WRITE, 0); });
  ASSERT_EQ(other.HoldResult(), 0);
  EXPECT_NE(CFileOperation::Copy(u"C:\\Src", 0, u"C:\\Dst", TRUE), 0u);
  EXPECT_EQ(Get(u"C:\\Dst\\a.txt"), "a");  // the others are copied all the same
  EXPECT_EQ(Get(u"C:\\Dst\\c.txt"), "c");
  EXPECT_FALSE(Exists(u"C:\\Dst\\b.txt"));
}

// ---- deletes ----

TEST_F(FileOperation, AFileInUseIsMovedToTheTemporaryFolderForTheRestart) {
  Put(u"C:\\App\\busy.dll", "busy");
  HANDLE h = 0;
  plvtest::Child image([&] { return HoldImage(h, u"C:\\App\\busy.dll"); });
  ASSERT_EQ(image.HoldResult(), 0);
  EXPECT_EQ(CFileOperation::Delete(u"C:\\App\\busy.dll", 0), 0u);
  EXPECT_FALSE(Exists(u"C:\\App\\busy.dll"));
  auto pending = plat::fs::PendingOperations();
  ASSERT_EQ(pending.size(), 1u);
  // Delete moves the file to the temporary folder, so the application's folder is free of it at
  // once. The copy above keeps the old file in the target's folder instead.
  EXPECT_TRUE(plat::StartsWithNoCase(pending[0].source, plat::sys::TempDir() + u"\\"));
  EXPECT_EQ(Get(pending[0].source), "busy");
  EXPECT_NE(Log().find("[C:\\App\\busy.dll] file was moved to [" + plat::Utf16ToUtf8(pending[0].source) +
                       "] and it will be deleted after reboot!!"),
            std::string::npos);
}

TEST_F(FileOperation, DeletesOfMissingAndReadOnlyFiles) {
  // A file that is already gone counts as deleted.
  EXPECT_EQ(CFileOperation::KW3DeleteFile(u"C:\\none.txt"), 0u);
  EXPECT_EQ(CFileOperation::KW3DeleteFile(u""), ERROR_INVALID_PARAMETER);
  Put(u"C:\\A\\ro.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\A\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CFileOperation::Delete(u"C:\\A\\ro.txt", 0), 0u);
  EXPECT_FALSE(Exists(u"C:\\A\\ro.txt"));
}

// Deleting Z leaves Y and then X with nothing but a desktop.ini, in whatever case, so both go too.
// Keep holds other.txt and ends the walk.
TEST_F(FileOperation, EmptyParentsGoUpToTheFirstWithOtherContent) {
  Put(u"C:\\Keep\\other.txt", "x");
  Put(u"C:\\Keep\\X\\Desktop.ini", "x");
  Put(u"C:\\Keep\\X\\Y\\DESKTOP.INI", "x");
  Put(u"C:\\Keep\\X\\Y\\Z\\file.txt", "x");
  MakeDir(u"C:\\Keep\\X\\Y\\Z\\Deeper");
  EXPECT_EQ(CFileOperation::Delete(u"C:\\Keep\\X\\Y\\Z\\", 0), 0u);
  EXPECT_FALSE(Exists(u"C:\\Keep\\X"));
  EXPECT_TRUE(Exists(u"C:\\Keep\\other.txt"));
  std::string log = Log();
  EXPECT_NE(log.find("[Delete empty parent directory] C:\\Keep\\X\\Y"), std::string::npos);
  // The line end is part of the text, as the entry for C:\Keep\X\Y would otherwise match as well.
  EXPECT_NE(log.find("[Delete empty parent directory] C:\\Keep\\X\r\n"), std::string::npos);
  EXPECT_NE(log.find("DEBUG: [C:\\Keep] is not empty : other.txt"), std::string::npos);
  EXPECT_NE(log.find("[C:\\Keep] is not empty parent directory"), std::string::npos);
  EXPECT_NE(log.find("[C:\\Keep\\X\\Y\\Z] directory was removed (nTime = "), std::string::npos);
}

TEST_F(FileOperation, ADriveRootAndTheWindowsFolderAreNeverDeleted) {
  Put(u"C:\\Windows\\win.ini", "x");
  Put(u"C:\\Program Files\\Vendor\\app.exe", "x");
  // Protected folders are recognised with or without a closing backslash and in any case. A lone
  // blank is trimmed to nothing and is refused in the same way.
  for (const char16_t* p : {u"C:\\", u"C:", u"c:\\windows\\", u"C:\\Windows", u"C:\\Program Files", u" "}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(p));
    EXPECT_EQ(CFileOperation::Delete(p, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CFileOperation::KW3DeleteDir(p, TRUE), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(Get(u"C:\\Windows\\win.ini"), "x");
  // The parent walk stops at an emptied Program Files folder and at the drive root.
  EXPECT_EQ(CFileOperation::Delete(u"C:\\Program Files\\Vendor", 0), 0u);
  EXPECT_FALSE(Exists(u"C:\\Program Files\\Vendor"));
  EXPECT_TRUE(Exists(u"C:\\Program Files"));
  // An emptied Program Files ends the walk without a log line; the line is written only for a
  // parent that still holds something.
  EXPECT_EQ(Log().find("[C:\\Program Files] is not empty parent directory"), std::string::npos);
  MakeDir(u"C:\\Lonely");
  EXPECT_EQ(CFileOperation::Delete(u"C:\\Lonely", 0), 0u);
  EXPECT_TRUE(Exists(u"C:\\Windows"));
  // A protected parent that holds something is named as such.
  EXPECT_NE(Log().find("[C:] is not empty parent directory"), std::string::npos);
}

TEST_F(FileOperation, AFolderDeleteWithoutRecursionLeavesSubFolders) {
  Put(u"C:\\D\\a.txt", "x");
  Put(u"C:\\D\\Sub\\b.txt", "x");
  // The files directly inside are deleted, but Sub keeps the folder alive, so the result is 1. The
  // folder is not put on the list for the restart either.
  EXPECT_EQ(CFileOperation::KW3DeleteDir(u"C:\\D", FALSE), 1u);
  EXPECT_FALSE(Exists(u"C:\\D\\a.txt"));
  EXPECT_EQ(Get(u"C:\\D\\Sub\\b.txt"), "x");
  EXPECT_TRUE(plat::fs::PendingOperations().empty());
  EXPECT_NE(Log().find("[C:\\D] directory was not empty!!!"), std::string::npos);
}

// ---- folders ----

TEST_F(FileOperation, CreateDirMakesEveryFolder) {
  // Doubled and closing backslashes are skipped while each missing level is made in turn.
  EXPECT_EQ(CFileOperation::CreateDir(u"C:\\A\\\\B\\C\\"), 0u);
  EXPECT_TRUE(Exists(u"C:\\A\\B\\C"));
  EXPECT_EQ(CFileOperation::CreateDir(u"C:\\A\\B\\C"), 0u);  // all there already
  EXPECT_EQ(CFileOperation::CreateDir(u"nobackslash"), 0u);
  EXPECT_EQ(CFileOperation::CreateDir(u""), ERROR_INVALID_PARAMETER);
  Put(u"C:\\A\\file.txt", "x");
  // A file stands where a folder is needed, so nothing can be created below it.
  EXPECT_EQ(CFileOperation::CreateDir(u"C:\\A\\file.txt\\Sub"), ERROR_PATH_NOT_FOUND);
  stdfs::create_directories(root_.path() + "/unc/server/share");  // the share is there; its folders are not
  // The server and share of a network path are not folders to be made; creation starts with Dir.
  EXPECT_EQ(CFileOperation::CreateDir(u"\\\\server\\share\\Dir\\Sub"), 0u);
  EXPECT_TRUE(stdfs::is_directory(root_.path() + "/unc/server/share/Dir/Sub"));
}

TEST_F(FileOperation, EmptinessAllowsOnlyDesktopIni) {
  MakeDir(u"C:\\E\\Empty");
  Put(u"C:\\E\\Ini\\desktop.ini", "x");
  Put(u"C:\\E\\Full\\a.txt", "x");
  Put(u"C:\\E\\file.txt", "x");
  // A closing backslash makes no difference. A file or a missing path is not an empty directory,
  // so both give false.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"C:\\E\\Empty", true}, {u"C:\\E\\Empty\\", true}, {u"C:\\E\\Ini", true},
      {u"C:\\E\\Full", false}, {u"C:\\E\\file.txt", false}, {u"C:\\E\\None", false},
  };
  for (const auto& [path, empty] : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(path));
    EXPECT_EQ(CFileOperation::IsDirectoryEmpty(path), empty);
  }
  EXPECT_NE(Log().find("DEBUG: [C:\\E\\Full] is not empty : a.txt"), std::string::npos);
}

TEST_F(FileOperation, DateComparison) {
  Put(u"C:\\T\\old.txt", "x", kOld);
  Put(u"C:\\T\\new.txt", "x", kNew);
  Put(u"C:\\T\\same.txt", "x", kOld);
  // The result describes the first path: 2 when it is newer, 1 when older, 3 when equal, 0 when a
  // file cannot be read. CompareFileVersion uses the same numbers the other way round, for its
  // second argument.
  EXPECT_EQ(CFileOperation::CompareFileDate(u"C:\\T\\new.txt", u"C:\\T\\old.txt"), 2);
  EXPECT_EQ(CFileOperation::CompareFileDate(u"C:\\T\\old.txt", u"C:\\T\\new.txt"), 1);
  EXPECT_EQ(CFileOperation::CompareFileDate(u"C:\\T\\old.txt", u"C:\\T\\same.txt"), 3);
  EXPECT_EQ(CFileOperation::CompareFileDate(u"C:\\T\\old.txt", u"C:\\T\\none.txt"), 0);
}

}  // namespace
