/*
 * Seals bytes and text under a temporary system root, opens them again, and tries blobs that have
 * been altered or sealed elsewhere. The key sits in a file inside the root, so the lifetime of the
 * root decides which blobs can still be opened.
 */
#include "platform/sys/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

TEST(ProtectTest, RoundTripAndKeyFileMode) {
  plvtest::TempSysroot root;
  // The empty string shows that a blob with no payload still opens, and 5000 bytes shows that
  // length is no obstacle.
  for (std::string plain : {std::string(), std::string("token"), std::string(5000, 'x')}) {
    auto blob = plat::sys::ProtectData(plain);
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(blob->find("token"), std::string::npos);
    auto back = plat::sys::UnprotectData(*blob);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, plain);
  }
  struct stat st {};
  ASSERT_EQ(stat((root.path() + "/protect.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST(ProtectTest, SameTextSealsDifferently) {
  plvtest::TempSysroot root;
  auto a = plat::sys::ProtectText(u"secret");
  auto b = plat::sys::ProtectText(u"secret");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(plat::sys::IsProtectedText(*a));
  EXPECT_EQ(plat::sys::UnprotectText(*a).value_or(u"?"), u"secret");
  EXPECT_EQ(plat::sys::UnprotectText(*b).value_or(u"?"), u"secret");
}

TEST(ProtectTest, ChangedOrForeignBlobDoesNotOpen) {
  std::string blob;
  {
    plvtest::TempSysroot root;
    blob = plat::sys::ProtectData("payload").value();
    // Flips the lowest bit of one byte per round, so a change at any position, leading bytes
    // included, has to be noticed.
    for (std::size_t i = 0; i < blob.size(); ++i) {
      std::string changed = blob;
      changed[i] = static_cast<char>(changed[i] ^ 1);
      EXPECT_FALSE(plat::sys::UnprotectData(changed).has_value()) << "byte " << i;
    }
    EXPECT_FALSE(plat::sys::UnprotectData(blob.substr(0, 10)).has_value());
    EXPECT_FALSE(plat::sys::UnprotectText(u"plain text").has_value());
    EXPECT_FALSE(plat::sys::UnprotectText(u"PLVDP1:not*base64").has_value());
  }
  plvtest::TempSysroot other;  // another machine, another key
  EXPECT_FALSE(plat::sys::UnprotectData(blob).has_value());
}

TEST(ProtectTest, KeyIsKeptAcrossRuns) {
  plvtest::TempSysroot root;
  auto sealed = plat::sys::ProtectText(u"kept").value();
  // Reset plays the part of a program restart. The root stays alive across it, so the key file is
  // still there for the second half.
  plat::sys::Reset();
  EXPECT_EQ(plat::sys::UnprotectText(sealed).value_or(u"?"), u"kept");
}

}  // namespace
