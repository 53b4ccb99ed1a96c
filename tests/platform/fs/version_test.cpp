// Version resources read from PE files.
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/version.h"
#include "platform/sys/sys.h"
#include "tests/platform/fs/pe_fixture.h"
#include "tests/support/sysroot.h"

namespace {

// Reads version resources from PE files that the fixture builds and Put writes to Windows paths.
// The first test follows the usual order: ask for the size, fill a block of that size, then query
// it. The query returns pointers into the block, so the vector must outlive their use. Failures
// are checked at the size call.
class Version : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
  void Put(const std::u16string& p, const std::string& bytes) { plvtest::WriteHostFile(*plat::sys::HostPath(p), bytes); }
};

TEST_F(Version, TheFixedRecordOfAPeFile) {
  Put(u"C:\\Bin\\tool.dll", plvtest::PeWithVersion(0x00020003, 0x00040005));
  // Starts nonzero so that the 0 checked below must have been written by the call.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(u"C:\\Bin\\tool.dll", &handle);
  ASSERT_GT(size, 52u);
  EXPECT_EQ(handle, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Bin\\tool.dll", 0, size, block.data()));
  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
  ASSERT_EQ(len, 52u);
  auto* info = static_cast<VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(info->dwFileVersionMS, 0x00020003u);
  EXPECT_EQ(info->dwFileVersionLS, 0x00040005u);

  // The fixture writes this key as 040904B0, so the lookup must ignore case.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &p, &len));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(p)), u"1.0");
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductName", &p, &len));
}

TEST_F(Version, FilesWithoutAVersion) {
  Put(u"C:\\Bin\\plain.dll", plvtest::PeWithoutVersion());
  Put(u"C:\\Bin\\text.txt", "just text, not a program");
  std::string cut = plvtest::PeWithVersion(1, 2);
  // The headers take 0x200 bytes, so only 32 bytes of resources remain: the first directory and
  // part of the second.
  cut.resize(0x220);
  Put(u"C:\\Bin\\cut.dll", cut);
  const std::pair<const char16_t*, DWORD> cases[] = {
      {u"C:\\Bin\\plain.dll", plat::fs::kErrorResourceTypeNotFound},
      {u"C:\\Bin\\text.txt", ERROR_BAD_EXE_FORMAT},
      {u"C:\\Bin\\cut.dll", ERROR_BAD_EXE_FORMAT},
      {u"C:\\Bin\\none.dll", ERROR_FILE_NOT_FOUND},
      {u"C:\\Bin", ERROR_ACCESS_DENIED},
  };
  // GetLastError is read right after each failed call, before another call can change it.
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(path));
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(path, &handle), 0u);
    EXPECT_EQ(GetLastError(), error);
  }
}

}  // namespace
