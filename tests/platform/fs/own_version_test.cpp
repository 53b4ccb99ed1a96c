// The program's own version numbers, as the build sets them and as its own
// file's version block shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/base/program.h"
#include "platform/fs/version.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

using plat::program::Version;

// Checks how the program's version is parsed, where it is taken from, and how the version-resource
// calls report it. A valid PLV_PROGRAM_VERSION in the environment replaces the compiled-in number,
// and SetOwnVersion replaces it until given nullopt. Both settings outlive a test, so the tests
// that use them clear them at the end.
TEST(OwnVersion, ParseAcceptsOnlyFourNumbersOfSixteenBits) {
  EXPECT_EQ(plat::program::ParseVersion("1.2.3.4"), (Version{1, 2, 3, 4}));
  EXPECT_EQ(plat::program::ParseVersion("65535.0.0.65535"), (Version{65535, 0, 0, 65535}));
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.65536", "1..3.4", "1.2.3.4 ", "a.b.c.d", "-1.2.3.4"})
    EXPECT_FALSE(plat::program::ParseVersion(bad)) << bad;
}

TEST(OwnVersion, TheBuiltInVersionThenATestsThenTheEnvironments) {
  auto built = plat::program::ParseVersion(PLV_PROGRAM_VERSION);
  ASSERT_TRUE(built);
  // A value inherited from the shell would hide the built-in version.
  unsetenv("PLV_PROGRAM_VERSION");
  EXPECT_EQ(plat::program::OwnVersion(), *built);
  setenv("PLV_PROGRAM_VERSION", "3.1.4.15", 1);
  EXPECT_EQ(plat::program::OwnVersion(), (Version{3, 1, 4, 15}));
  setenv("PLV_PROGRAM_VERSION", "not a version", 1);
  EXPECT_EQ(plat::program::OwnVersion(), *built);
  plat::program::SetOwnVersion(Version{2, 7, 0, 9});
  EXPECT_EQ(plat::program::OwnVersion(), (Version{2, 7, 0, 9}));
  // The environment still holds the unreadable text, so withdrawing the override leads back to the
  // built-in version.
  plat::program::SetOwnVersion(std::nullopt);
  EXPECT_EQ(plat::program::OwnVersion(), *built);
  unsetenv("PLV_PROGRAM_VERSION");
}

TEST(OwnVersion, TheProgramsOwnFileShowsItAsItsVersionResource) {
  plvtest::TempSysroot root;
  plat::program::SetOwnVersion(Version{4, 2, 17, 300});
  WCHAR path[1024];
  ASSERT_GT(GetModuleFileNameW(0, path, 1024), 0u);
  DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 52u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
  ASSERT_EQ(len, 52u);
  auto* info = static_cast<VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  // Each half packs two numbers, the first in the high 16 bits: 4 and 2 here, then 17 (0x11) and
  // 300 (0x12C).
  EXPECT_EQ(info->dwFileVersionMS, 0x00040002u);
  EXPECT_EQ(info->dwFileVersionLS, 0x0011012Cu);
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &p, &len));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(p)), u"4.2.17.300");
  EXPECT_EQ(len, 11u);

  // Another file without a resource still has none.
  plvtest::WriteHostFile(*plat::sys::HostPath(u"C:\\other.exe"), "not a program");
  // The override is still in force and must not show through for a different file.
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\other.exe", nullptr), 0u);
  plat::program::SetOwnVersion(std::nullopt);
}

}  // namespace
