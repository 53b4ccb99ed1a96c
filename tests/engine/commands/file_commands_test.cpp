// The file item commands and the shortcut deletion, on the real files of a
// fresh machine.
#include <filesystem>

#include "platform/base/format.h"
#include "platform/sys/sys.h"
#include "tests/engine/commands/commands_test_support.h"

namespace {

using namespace cmdtest;

// Key below the product key whose values feed script variables: AppDir written here gives
// $APP_DIR$ its value.
constexpr const char16_t* kSetup = u"KXInst_Installing\\Setup";

// Looks at the path as named, without the 32-bit redirection of System32, so that System32 and
// SysWOW64 can be told apart.
bool ExistsNative(const std::u16string& path) {
  auto host = plat::sys::HostPathNoRedirect(path);
  return host && std::filesystem::exists(*host);
}

// Supplies the source files that the copy items work on: a folder with one subfolder, and a single
// file. The items themselves come from the fixture's Setup.xml and are addressed as
// FILE_INFO/name.
class CopyFile : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    WriteFile(u"C:\\Src\\Tree\\a.txt");
    WriteFile(u"C:\\Src\\Tree\\Sub\\b.txt");
    WriteFile(u"C:\\Src\\one.txt");
  }
};

TEST_F(CopyFile, AFolderWithSubfoldersIsCopiedAsATree) {
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/TREE"}), 0u);
  EXPECT_TRUE(Exists(u"C:\\Dst\\Tree\\a.txt"));
  EXPECT_TRUE(Exists(u"C:\\Dst\\Tree\\Sub\\b.txt"));
}

TEST_F(CopyFile, AFolderWithoutTheSubfolderFlagLeavesThemOut) {
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/FLAT"}), 0u);
  EXPECT_TRUE(Exists(u"C:\\Dst\\Flat\\a.txt"));
  EXPECT_FALSE(Exists(u"C:\\Dst\\Flat\\Sub"));
}

TEST_F(CopyFile, AFileGoesToItsExpandedDestination) {
  // The destination depends on this value, so it has to be set before the command expands the
  // path.
  SetString(Product(), kSetup, u"AppDir", u"C:\\App");
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/ONE"}), 0u);
  EXPECT_TRUE(Exists(u"C:\\App\\one.txt"));
}

// Without the flag, System32 leads to SysWOW64, as for a 32-bit process on 64-bit Windows.
// SysWOW64 must be checked for absence before the second command, which creates the same file name
// there.
TEST_F(CopyFile, TheNativeFlagCopiesPastTheSystemFolderRedirection) {
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/NATIVE"}), 0u);
  EXPECT_TRUE(ExistsNative(u"C:\\Windows\\System32\\plvone.txt"));
  EXPECT_FALSE(ExistsNative(u"C:\\Windows\\SysWOW64\\plvone.txt"));
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/REDIRECTED"}), 0u);
  EXPECT_TRUE(ExistsNative(u"C:\\Windows\\SysWOW64\\plvone.txt"));
}

TEST_F(CopyFile, AMissingSourceFileFails) {
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/MISSING_SOURCE"}), 13u);
  EXPECT_FALSE(Exists(u"C:\\Dst\\absent.txt"));
}

TEST_F(CopyFile, AnItemWithoutSourceFailsWithItsLine) {
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/NO_SOURCE"}), 13u);
  EXPECT_TRUE(Logged(u"Fail to get SOURCE of (FILE_INFO/NO_SOURCE) in CCmdProcessor::FNT_COPY_FILE!!!"));
  EXPECT_FALSE(Exists(u"C:\\Dst\\one.txt"));
}

// A missing element and a filtered one both return 13. The log line tells them apart, so it must
// not appear here.
TEST_F(CopyFile, AMissingElementFailsWithoutTheFilterLine) {
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/ABSENT"}), 13u);
  EXPECT_FALSE(Logged(u"The (FILE_INFO/ABSENT) item is not supported"));
}

TEST_F(CopyFile, AnItemItsFiltersRejectFailsWithItsLine) {
  EXPECT_EQ(Run({u"copy_file", u"FILE_INFO/FOREIGN"}), 13u);
  EXPECT_TRUE(Logged(u"The (FILE_INFO/FOREIGN) item is not supported"));
  EXPECT_FALSE(Exists(u"C:\\Dst\\foreign.txt"));
}

TEST_F(CopyFile, AnEmptyPathFailsWithALine) {
  // Leaving param0 out gives the empty default of Command, which is how these tests pass an empty
  // path.
  EXPECT_EQ(Run({u"copy_file"}), 13u);
  EXPECT_TRUE(Logged(u"Invalid parameter in CCmdProcessor::FNT_COPY_FILE!!!"));
}

using DeleteFile = CommandTest;

// The folder stays although deleting its one file leaves it empty; the removal of emptied parents
// is tested for folder items.
TEST_F(DeleteFile, AFileIsDeletedAndItsFolderStays) {
  WriteFile(u"C:\\Dst\\Logs\\Old\\old.log");
  EXPECT_EQ(Run({u"delete_file", u"OLD_LOG"}), 0u);
  EXPECT_FALSE(Exists(u"C:\\Dst\\Logs\\Old\\old.log"));
  EXPECT_TRUE(Exists(u"C:\\Dst\\Logs\\Old"));
}

// APP_SUB is $APP_DIR$\Sub, here C:\Apps\Mine\Sub. Once it is gone, Mine is empty and goes, then
// Apps. keep.txt shows that the climb leaves the drive's other content alone.
TEST_F(DeleteFile, AFolderGoesWithItsContentAndItsEmptiedParents) {
  SetString(Product(), kSetup, u"AppDir", u"C:\\Apps\\Mine");
  WriteFile(u"C:\\Apps\\Mine\\Sub\\a.txt");
  WriteFile(u"C:\\Apps\\Mine\\Sub\\In\\b.txt");
  WriteFile(u"C:\\keep.txt");
  EXPECT_EQ(Run({u"delete_file", u"APP_SUB"}), 0u);
  EXPECT_FALSE(Exists(u"C:\\Apps"));
  EXPECT_TRUE(Exists(u"C:\\keep.txt"));
}

TEST_F(DeleteFile, APathWhoseVariableExpandedToNothingIsNotDeleted) {
  // Without its variable the item would name "\Sub" on the current drive.
  WriteFile(u"C:\\Sub\\a.txt");
  // AppDir is not set in this case. The command still returns 0, so the log line and the surviving
  // file are what show that the item was skipped.
  EXPECT_EQ(Run({u"delete_file", u"APP_SUB"}), 0u);
  EXPECT_TRUE(Exists(u"C:\\Sub\\a.txt"));
  EXPECT_TRUE(Logged(u"[$APP_DIR$\\Sub] has a variable without a value and is not deleted"));
}

// Refusing such a path does not count as a failure: both commands return 0, and the files left in
// place carry the proof.
TEST_F(DeleteFile, ADriveRootOrTheWindowsFolderIsNeverDeleted) {
  WriteFile(u"C:\\keep.txt");
  EXPECT_EQ(Run({u"delete_file", u"DRIVE_ROOT"}), 0u);
  EXPECT_EQ(Run({u"delete_file", u"WINDOWS"}), 0u);
  EXPECT_TRUE(Exists(u"C:\\keep.txt"));
  EXPECT_TRUE(Exists(u"C:\\Windows\\System32"));
}

// In contrast to copy_file, an item without a path or a missing element is no error here, since
// there is nothing to delete.
TEST_F(DeleteFile, AnItemWithoutDestinationSucceedsAndDeletesNothing) {
  WriteFile(u"C:\\Src\\one.txt");
  EXPECT_EQ(Run({u"delete_file", u"NO_DESTINATION"}), 0u);
  EXPECT_EQ(Run({u"delete_file", u"ABSENT"}), 0u);
  EXPECT_TRUE(Exists(u"C:\\Src\\one.txt"));
}

TEST_F(DeleteFile, AnEmptyNameFails) { EXPECT_EQ(Run({u"delete_file"}), 13u); }

// The command finds a shortcut's file through the Path value recorded under its name in the
// registry, so the helper has to create both the file and the record.
class Shortcuts : public CommandTest {
 protected:
  // A recorded shortcut whose file exists.
  std::u16string Shortcut(const char16_t* name) {
    std::u16string path = plat::Format(u"C:\\Users\\Public\\Desktop\\%s.lnk", name);
    WriteFile(path);
    SetString(Product(), plat::Format(u"KXInst_Install\\Shortcuts\\%s", name), u"Path", path);
    return path;
  }
};

TEST_F(Shortcuts, OneNameDeletesItsFileAndAnswersOne) {
  const std::u16string a = Shortcut(u"A");
  LONG out = 0;
  EXPECT_EQ(Run({u"delete_shortcut", u"A"}, &out), 0u);
  EXPECT_EQ(out, 1);
  EXPECT_FALSE(Exists(a));
}

// Commas, blanks and tabs separate names, and the empty places at the end name nothing: "A,
// B\tC,," deletes A, B and C, while the unlisted D stays. The result is 13 although the files are
// gone, so a failure must not be read as nothing deleted.
TEST_F(Shortcuts, AListDeletesEveryNameButFailsWithTheOutValueUntouched) {
  const std::u16string a = Shortcut(u"A"), b = Shortcut(u"B"), c = Shortcut(u"C");
  const std::u16string d = Shortcut(u"D");
  LONG out = 55;
  EXPECT_EQ(Run({u"delete_shortcut", u"A, B\tC,,"}, &out), 13u);
  EXPECT_EQ(out, 55);
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(Exists(b));
  EXPECT_FALSE(Exists(c));
  EXPECT_TRUE(Exists(d));
}

// Three ways to have no path: no record at all, a record whose Path is empty, and no name given.
TEST_F(Shortcuts, ANameWithoutRecordedPathFailsWithTheOutValueUntouched) {
  SetString(Product(), u"KXInst_Install\\Shortcuts\\Empty", u"Path", u"");
  for (const char16_t* name : {u"Unknown", u"Empty", u""}) {
    LONG out = 55;
    EXPECT_EQ(Run({u"delete_shortcut", name}, &out), 13u);
    EXPECT_EQ(out, 55);
  }
}

// The record's Key names a registry key and VALUE0 a value in it. Live is the one value the test
// puts there, and the check expects the key to go along with it.
TEST_F(Shortcuts, TheLiveUpdateFormAlsoRemovesItsRegistryRecord) {
  const std::u16string z = Shortcut(u"Z");
  const std::u16string record = u"KXInst_Install\\Registry\\ZTR_LIVEUPDATE_KEY";
  SetString(Product(), record, u"Key", u"Software\\T\\Ztr");
  SetString(Product(), record, u"VALUE0", u"Live");
  SetString(HKEY_LOCAL_MACHINE, u"Software\\T\\Ztr", u"Live", u"1");
  LONG out = 0;
  EXPECT_EQ(Run({u"delete_ztr_shortcut", u"Z"}, &out), 0u);
  EXPECT_EQ(out, 1);
  EXPECT_FALSE(Exists(z));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Ztr"));
}

// Where delete_shortcut would return 13, this form returns 0 for a single name and for a list. The
// untouched 55 is then the sign that no shortcut was deleted.
TEST_F(Shortcuts, TheLiveUpdateFormSucceedsWithNeitherShortcutNorRecord) {
  LONG out = 55;
  EXPECT_EQ(Run({u"delete_ztr_shortcut", u"Z"}, &out), 0u);
  EXPECT_EQ(out, 55);
  EXPECT_EQ(Run({u"delete_ztr_shortcut", u"Y,Z"}, &out), 0u);
  EXPECT_EQ(out, 55);
}

}  // namespace
