/*
 * Checks the emulated Windows machine against a temporary root: its default folders, the mapping
 * between Windows and host paths, 32-bit redirection, and the program's own path. Each test builds
 * its own root first, because the expected host paths are all formed from it.
 */
#include "platform/sys/sys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "tests/support/sysroot.h"

TEST(SysRoot, CreatedWithDefaultsAndOwnerOnlyMode) {
  plvtest::TempSysroot root;
  struct stat st;
  ASSERT_EQ(stat(root.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(root.path() + "/machine.ini"));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() + "/drive_c/Windows/System32"));
  EXPECT_TRUE(plat::sys::Is64BitOs());
  EXPECT_EQ(plat::sys::Os().major, 10u);
}

TEST(SysPaths, DrivesMapWithoutCase) {
  plvtest::TempSysroot root;
  // The directories come back in the case they have on disk, while the last name, which nothing
  // here creates, is kept as written.
  auto h = plat::sys::HostPathNoRedirect(u"c:\\windows\\SYSTEM32\\new.dll");
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, root.path() + "/drive_c/Windows/System32/new.dll");
  // The ".." is resolved before mapping, so "a" drops out and only the server and share remain
  // above the file.
  EXPECT_EQ(plat::sys::HostPath(u"\\\\srv\\share\\a\\..\\b.txt"), root.path() + "/unc/srv/share/b.txt");
  EXPECT_FALSE(plat::sys::HostPath(u"relative\\path"));
  EXPECT_FALSE(plat::sys::HostPath(u"Q:\\nothing"));
  EXPECT_EQ(plat::sys::WindowsPath(root.path() + "/drive_c/Program Files/x"), u"C:\\Program Files\\x");
  EXPECT_EQ(plat::sys::NormalizePath(u"C:/a/./b/../c"), u"C:\\a\\c");
}

TEST(SysPaths, Wow64RedirectionIsPerThread) {
  plvtest::TempSysroot root;
  EXPECT_EQ(*plat::sys::HostPath(u"C:\\Windows\\System32\\x.dll"), root.path() + "/drive_c/Windows/SysWOW64/x.dll");
  plat::sys::SetFsRedirection(false);
  EXPECT_EQ(*plat::sys::HostPath(u"C:\\Windows\\System32\\x.dll"), root.path() + "/drive_c/Windows/System32/x.dll");
  // This thread has switched redirection off, yet a new thread still starts with it on.
  std::thread([&] {
    EXPECT_EQ(*plat::sys::HostPath(u"C:\\Windows\\System32\\x.dll"), root.path() + "/drive_c/Windows/SysWOW64/x.dll");
  }).join();
  plat::sys::SetFsRedirection(true);
  // A 32-bit machine has no SysWOW64, so System32 maps straight through although redirection is on
  // again.
  plat::sys::SetMachine("os", "64bit", "0");
  EXPECT_EQ(*plat::sys::HostPath(u"C:\\Windows\\System32\\x.dll"), root.path() + "/drive_c/Windows/System32/x.dll");
  EXPECT_EQ(plat::sys::ProgramFilesDir(), u"C:\\Program Files");
}

TEST(SysProgram, ModuleFileNameIsOnTheMediumDriveWithExe) {
  plvtest::TempSysroot root;
  plat::program::SetHostPath(root.scratch() + "/PLVSetup");
  EXPECT_EQ(plat::sys::ModuleFileName(), u"D:\\PLVSetup.exe");
  EXPECT_EQ(*plat::sys::HostPath(u"D:\\Data\\Setup.xml"), root.scratch() + "/Data/Setup.xml");
  WCHAR small[5];
  // The path has 15 characters. A buffer of 5 gives back its own size, and the error tells
  // truncation from success.
  EXPECT_EQ(GetModuleFileNameW(0, small, 5), 5u);
  EXPECT_EQ(GetLastError(), 122u);
  // The program path is set apart from the root object, so it is cleared by hand before the next
  // test.
  plat::program::SetHostPath(std::nullopt);
}

TEST(SysFolders, TempPathHasTrailingBackslash) {
  plvtest::TempSysroot root;
  WCHAR buf[260];
  DWORD n = GetTempPathW(260, buf);
  std::u16string t(buf, n);
  EXPECT_EQ(t, u"C:\\Users\\user\\AppData\\Local\\Temp\\");
  EXPECT_TRUE(std::filesystem::is_directory(*plat::sys::HostPath(t)));
}
