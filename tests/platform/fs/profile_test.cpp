// Writing ini files on Windows paths.
#include "platform/fs/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

// Checks that writing a key changes only that key, creates what is missing, and leaves the file
// alone when refused. Files are prepared and read back as host bytes, so line ends and encoding
// are compared exactly. Every test has its own TempSysroot, and Host turns a Windows path into the
// host path.
class ProfileTest : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
  // The path must have a host path, since the result is dereferenced directly.
  std::string Host(const std::u16string& path) { return *plat::sys::HostPath(path); }
};

TEST_F(ProfileTest, CreatesTheFileAndItsFoldersThenReplacesTheKeyKeepingTheRest) {
  const std::u16string file = u"C:\\ProgramData\\Pellavo\\Agent\\plvd1AM.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(u"Common", u"VODAEnabled", u"0", file.c_str()));
  EXPECT_EQ(plvtest::ReadHostFile(Host(file)), "[Common]\r\nVODAEnabled=0\r\n");

  // The same key in a second section shows that the replacement stays within the named one.
  plvtest::WriteHostFile(Host(file), "[Common]\r\nVODAEnabled=0\r\nKeep=me\r\n[Other]\r\nVODAEnabled=7\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Common", u"VODAEnabled", u"1", file.c_str()));
  EXPECT_EQ(plvtest::ReadHostFile(Host(file)), "[Common]\r\nVODAEnabled=1\r\nKeep=me\r\n[Other]\r\nVODAEnabled=7\r\n");
  // No temporary file is left beside it.
  EXPECT_FALSE(std::filesystem::exists(Host(file) + ".plvtmp"));
}

TEST_F(ProfileTest, AnExistingUtf16FileStaysUtf16) {
  const std::u16string file = u"C:\\wide.ini";
  // The leading FF FE marks little-endian UTF-16; the added line must be encoded the same way and
  // the mark kept.
  plvtest::WriteHostFile(Host(u"C:\\") + "/wide.ini", "\xFF\xFE" + plat::ToUtf16LeBytes(u"[Common]\r\nA=1\r\n"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Common", u"VODAEnabled", u"1", file.c_str()));
  EXPECT_EQ(plvtest::ReadHostFile(Host(file)),
            "\xFF\xFE" + plat::ToUtf16LeBytes(u"[Common]\r\nA=1\r\nVODAEnabled=1\r\n"));
}

TEST_F(ProfileTest, ANameWithoutFolderLiesInTheWindowsFolder) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"plain.ini"));
  EXPECT_EQ(plvtest::ReadHostFile(Host(u"C:\\Windows\\plain.ini")), "[S]\r\nk=v\r\n");
}

TEST_F(ProfileTest, RefusalsLeaveTheFileAsItWas) {
  const std::u16string file = u"C:\\locked.ini";
  plvtest::WriteHostFile(Host(u"C:\\") + "/locked.ini", "[S]\r\nk=v\r\n");

  // This handle shares reading only, so the write meets a sharing violation, error 32.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"w", file.c_str()));
  EXPECT_EQ(GetLastError(), 32u);
  // Closed before the next step, so that the refusal there comes from the read-only attribute (5)
  // and not from this handle.
  CloseHandle(h);

  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"w", file.c_str()));
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_EQ(plvtest::ReadHostFile(Host(file)), "[S]\r\nk=v\r\n");

  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"w", file.c_str()));
  EXPECT_EQ(GetLastError(), 87u);
  // Missing folders are created on C:, but a drive that is not there gives path not found, error
  // 3.
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"w", u"Q:\\nowhere\\x.ini"));
  EXPECT_EQ(GetLastError(), 3u);
}

TEST_F(ProfileTest, RemovingFromAMissingFileCreatesNothing) {
  // A null value asks for the key's removal, which succeeds when there is nothing to remove.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, u"C:\\absent.ini"));
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\") + "/absent.ini"));
}

}  // namespace
