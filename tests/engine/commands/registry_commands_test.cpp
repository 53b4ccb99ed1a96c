// The registry item commands with their removal records, and the
// installation-state commands, on the real registry of a fresh machine.
#include "foundation/registry/KWRegistry.h"
#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "tests/engine/commands/commands_test_support.h"

namespace {

using namespace cmdtest;

// Both record prefixes end in a backslash so that an item name can be appended directly. They are
// paths below the product's key, while the values the items write go under the machine or user
// root.
constexpr const char16_t* kRecords = u"KXInst_Installing\\Registry\\";
constexpr const char16_t* kInstalledRecords = u"KXInst_Install\\Registry\\";
constexpr const char16_t* kSetup = u"KXInst_Installing\\Setup";

// Fixture for both the writing and the removal tests. The helpers look into the records below
// Product(), which lets a test compare what an item wrote with what was noted down for its
// removal.
class AddReg : public CommandTest {
 protected:
  std::u16string Record(const char16_t* item) { return std::u16string(kRecords) + item; }
  // Gives an empty optional when the value is missing, so a test can tell a missing record value
  // from one that holds an empty text.
  std::optional<std::u16string> RecordText(const char16_t* item, const char16_t* name) {
    return String(Product(), Record(item), name);
  }
};

TEST_F(AddReg, WritesTheValuesWithTheirTypesAndTheRemovalRecord) {
  // The item's key and text take their X from this value: the key becomes PlainX and the text "say
  // X". It has to be stored before the command runs.
  SetString(Product(), kSetup, u"Word", u"X");
  EXPECT_EQ(Run({u"add_reg", u"PLAIN"}), 0u);
  const std::u16string key = u"Software\\T\\PlainX";
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, key, u"Text"), u"say X");
  EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, key, u"Hex"), 31u);
  EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, key, u"Decimal"), 42u);
  EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, key, u"Nothing"), 0u);
  // Comparing the optional with an empty text fails if the value is missing, so this proves that
  // the blank value was really written.
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, key, u"Blank"), u"");

  EXPECT_EQ(RecordText(u"PLAIN", u"RootKey"), u"HKLM");
  EXPECT_EQ(RecordText(u"PLAIN", u"Key"), key);
  EXPECT_EQ(Dword(Product(), Record(u"PLAIN"), u"wow_rd"), 0u);
  // The record numbers the value names from VALUE0 in the order they were written. Five values
  // fill VALUE0 to VALUE4, and a missing VALUE5 marks the end of the list.
  const char16_t* names[] = {u"Text", u"Hex", u"Decimal", u"Nothing", u"Blank"};
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(RecordText(u"PLAIN", plat::Format(u"VALUE%d", n).c_str()), names[n]) << n;
  EXPECT_FALSE(RecordText(u"PLAIN", u"VALUE5"));
}

TEST_F(AddReg, APermanentItemLeavesNoRecordAndOutlivesTheExitCleanUp) {
  EXPECT_EQ(Run({u"add_reg", u"KEEP"}), 0u);
  EXPECT_EQ(String(HKEY_CURRENT_USER, u"Software\\T\\Keep", u"Kept"), u"yes");
  EXPECT_FALSE(KeyExists(Product(), Record(u"KEEP")));
  // The option is the fourth text, so the two texts between are passed empty. INSTALLING selects
  // the records of the running installation, and with no record for KEEP the clean-up has nothing
  // that leads to its value.
  EXPECT_EQ(Run({u"delete_all_reg", u"", u"", u"INSTALLING"}), 0u);
  EXPECT_EQ(String(HKEY_CURRENT_USER, u"Software\\T\\Keep", u"Kept"), u"yes");
}

// The root text is matched without regard to case but recorded in capitals, and the removal reads
// that record. Deleting the item therefore has to reach the user's root again.
TEST_F(AddReg, ALowerCaseUserRootIsWrittenForTheUserAndRecordedUpperCased) {
  EXPECT_EQ(Run({u"add_reg", u"USER"}), 0u);
  EXPECT_EQ(String(HKEY_CURRENT_USER, u"Software\\T\\User", u"Mine"), u"1");
  // Rules out that an unrecognised root text quietly fell back to the machine root.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\User"));
  EXPECT_EQ(RecordText(u"USER", u"RootKey"), u"HKCU");
  EXPECT_EQ(Run({u"delete_reg", u"USER"}), 0u);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\T\\User"));
}

// The record keeps the text HKCR although the value went to HKEY_LOCAL_MACHINE. Writing and
// removal must translate that text the same way: if just one of them changed, delete_reg would
// look under another root and leave the key behind.
TEST_F(AddReg, TheClassesRootTextIsWrittenAndRemovedUnderTheMachine) {
  EXPECT_EQ(Run({u"add_reg", u"CLASSES"}), 0u);
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Classes", u"Where"), u"machine");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Software\\T\\Classes"));
  EXPECT_EQ(RecordText(u"CLASSES", u"RootKey"), u"HKCR");
  EXPECT_EQ(Run({u"delete_reg", u"CLASSES"}), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Classes"));
}

// Values are read by number until one is missing. First is written, the walk ends at the gap, and
// Third is neither written nor recorded.
TEST_F(AddReg, AGapInTheNumberingEndsTheValues) {
  EXPECT_EQ(Run({u"add_reg", u"GAP"}), 0u);
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Gap", u"First"), u"1");
  EXPECT_FALSE(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Gap", u"Third"));
  EXPECT_FALSE(RecordText(u"GAP", u"VALUE2"));
}

// A nameless entry, unlike a gap, doesn't end the writing walk, but it uses up its number. The
// record gets VALUE0 and VALUE2, and the removal, which counts up until a number is missing, stops
// at VALUE1.
TEST_F(AddReg, AnEntryWithoutNameIsSkippedAndItsRemovalStopsThere) {
  EXPECT_EQ(Run({u"add_reg", u"NAMELESS"}), 0u);
  const std::u16string key = u"Software\\T\\Nameless";
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, key, u"First"), u"1");
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, key, u"Third"), u"3");
  EXPECT_EQ(RecordText(u"NAMELESS", u"VALUE0"), u"First");
  EXPECT_FALSE(RecordText(u"NAMELESS", u"VALUE1"));
  EXPECT_EQ(RecordText(u"NAMELESS", u"VALUE2"), u"Third");

  EXPECT_EQ(Run({u"delete_reg", u"NAMELESS"}), 0u);
  EXPECT_FALSE(String(HKEY_LOCAL_MACHINE, key, u"First"));
  // Third outlives the removal because the walk ended before VALUE2. The key stays with it, as it
  // isn't empty.
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, key, u"Third"), u"3");
}

// The key comes into being through the first value write, so an item without values creates no
// key. Its record is written all the same, and the removal succeeds with nothing to delete and
// leaves the record in place.
TEST_F(AddReg, AnItemWithoutValuesIsRecordedButWritesNoKey) {
  EXPECT_EQ(Run({u"add_reg", u"KEY_ONLY"}), 0u);
  EXPECT_EQ(RecordText(u"KEY_ONLY", u"Key"), u"Software\\T\\KeyOnly");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\KeyOnly"));
  EXPECT_EQ(Run({u"delete_reg", u"KEY_ONLY"}), 0u);
  EXPECT_TRUE(KeyExists(Product(), Record(u"KEY_ONLY")));
}

TEST_F(AddReg, AnItemWithoutKeyFailsAndWritesNothing) {
  // 13 is the failure result that the commands in these tests share, so it doesn't tell the causes
  // apart. The checks after it and the log lines do.
  EXPECT_EQ(Run({u"add_reg", u"NO_KEY"}), 13u);
  EXPECT_FALSE(KeyExists(Product(), Record(u"NO_KEY")));
}

// A missing item and a filtered one both give 13. The log line is kept for the filtered item, so
// its absence here shows that the two cases are told apart.
TEST_F(AddReg, AMissingItemFailsWithoutTheFilterLine) {
  EXPECT_EQ(Run({u"add_reg", u"ABSENT"}), 13u);
  EXPECT_FALSE(Logged(u"The (REGISTRY_INFO/ABSENT) Registry is not supported"));
}

// The filters are applied before anything is written: neither the item's key nor a removal record
// may exist afterwards.
TEST_F(AddReg, AnItemItsFiltersRejectFailsWithItsLine) {
  EXPECT_EQ(Run({u"add_reg", u"FOREIGN"}), 13u);
  EXPECT_TRUE(Logged(u"The (REGISTRY_INFO/FOREIGN) Registry is not supported"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Foreign"));
  EXPECT_FALSE(KeyExists(Product(), Record(u"FOREIGN")));
}

// The command without an item name is refused with a log line of its own instead of being looked
// up as an item called "".
TEST_F(AddReg, AnEmptyNameFailsWithALine) {
  EXPECT_EQ(Run({u"add_reg"}), 13u);
  EXPECT_TRUE(Logged(u"Invalid parameter in CCmdProcessor::FNT_ADD_REG!!!"));
}

// The last argument true selects the 64-bit view of the registry, and without it the look-up uses
// the other view. The value has to be in the first and missing in the second.
TEST_F(AddReg, TheWideItemIsWrittenAndRemovedInThe64BitView) {
  EXPECT_EQ(Run({u"add_reg", u"WIDE"}), 0u);
  EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, u"Software\\T\\Wide", u"View", true), 64u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Wide"));
  // The view is part of the record. PLAIN stores 0 here and WIDE stores 1, which delete_reg needs
  // to open the key in the view it was written to.
  EXPECT_EQ(Dword(Product(), Record(u"WIDE"), u"wow_rd"), 1u);
  EXPECT_EQ(Run({u"delete_reg", u"WIDE"}), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Wide", true));
}

TEST_F(AddReg, AnAllAccessItemOpensItsKeyToEveryone) {
  EXPECT_EQ(Run({u"add_reg", u"SHARED"}), 0u);
  auto security = plat::registry::KeySecurity(HKEY_LOCAL_MACHINE, u"Software\\T\\Shared");
  ASSERT_TRUE(security);
  // S-1-1-0 is the well-known SID of Everyone, so it must appear in the security text of the key.
  EXPECT_NE(security->find(u"S-1-1-0"), std::u16string::npos);
  // The GAP item isn't added in this test, so its key doesn't exist and there is no security text
  // to return. This shows that the result above came from a real key.
  EXPECT_FALSE(plat::registry::KeySecurity(HKEY_LOCAL_MACHINE, u"Software\\T\\Gap"));
}

TEST_F(AddReg, AFailedValueWriteDoesNotStopTheWalk) {
  // Makes the first value write fail and lets the next one through. A permanent item writes no
  // removal record, so no record write can use up the injected failure before the item's own
  // values are written.
  plat::fail::Set("RegSetValueEx", 5, 0, 1);
  EXPECT_EQ(Run({u"add_reg", u"TWO_PERMANENT"}), 0u);
  EXPECT_FALSE(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Two", u"One"));
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Two", u"Two"), u"2");
}

using Removal = AddReg;

// The removal works from the bottom up. Once the value Low is gone, Est is empty and is deleted,
// then Er and Deep for the same reason. Software\T stays because it still holds Other.
TEST_F(Removal, DeletesTheValuesThenTheEmptiedKeyWithItsEmptyParentsAndKeepsTheRecord) {
  ASSERT_EQ(Run({u"add_reg", u"DEEP"}), 0u);
  // Gives the parent T a second child. Without it, T would be empty after the removal as well, and
  // the test couldn't show where the climb stops.
  SetString(HKEY_LOCAL_MACHINE, u"Software\\T\\Other", u"Stay", u"1");
  EXPECT_EQ(Run({u"delete_reg", u"DEEP"}), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Deep"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Other"));
  // delete_reg undoes the item's writes but doesn't erase the record that guided it.
  EXPECT_TRUE(KeyExists(Product(), Record(u"DEEP")));
}

// A value from elsewhere keeps the key from being empty. Low, which the record names, is deleted,
// and the key remains with Foreign in it.
TEST_F(Removal, AKeyWithValuesItDidNotWriteStays) {
  ASSERT_EQ(Run({u"add_reg", u"DEEP"}), 0u);
  SetString(HKEY_LOCAL_MACHINE, u"Software\\T\\Deep\\Er\\Est", u"Foreign", u"1");
  EXPECT_EQ(Run({u"delete_reg", u"DEEP"}), 0u);
  EXPECT_FALSE(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Deep\\Er\\Est", u"Low"));
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Deep\\Er\\Est", u"Foreign"), u"1");
}

TEST_F(Removal, TheInstalledOptionInAnyCaseReadsTheInstalledRecord) {
  // This record is built by hand with the same value names that add_reg writes. It names A but not
  // B, so B must survive the removal and keep its key alive.
  const std::u16string record = std::u16string(kInstalledRecords) + u"OLD";
  SetString(Product(), record, u"RootKey", u"HKCU");
  SetString(Product(), record, u"Key", u"Software\\T\\Old");
  SetString(Product(), record, u"VALUE0", u"A");
  SetString(HKEY_CURRENT_USER, u"Software\\T\\Old", u"A", u"1");
  SetString(HKEY_CURRENT_USER, u"Software\\T\\Old", u"B", u"1");

  // Without the option the command looks among the installing records and finds no OLD there. That
  // counts as success and A stays.
  EXPECT_EQ(Run({u"delete_reg", u"OLD"}), 0u);
  EXPECT_EQ(String(HKEY_CURRENT_USER, u"Software\\T\\Old", u"A"), u"1");
  // The option is passed in lower case on purpose, as its comparison ignores case.
  EXPECT_EQ(Run({u"delete_reg", u"OLD", u"", u"kxinst_install"}), 0u);
  EXPECT_FALSE(String(HKEY_CURRENT_USER, u"Software\\T\\Old", u"A"));
  EXPECT_EQ(String(HKEY_CURRENT_USER, u"Software\\T\\Old", u"B"), u"1");
}

TEST_F(Removal, ARecordWithoutKeyRemovesNothing) {
  SetString(Product(), Record(u"BARE"), u"VALUE0", u"Stay");
  // An empty path means the root key itself. If a record without Key were taken as an empty path,
  // VALUE0 would name this value in the root of the machine hive and delete it.
  SetString(HKEY_LOCAL_MACHINE, u"", u"Stay", u"1");
  EXPECT_EQ(Run({u"delete_reg", u"BARE"}), 0u);
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"", u"Stay"), u"1");
}

TEST_F(Removal, AnEmptyNameFails) { EXPECT_EQ(Run({u"delete_reg"}), 13u); }

// Two items under different roots are taken back by one command. The hand-made installed record
// names an existing value, so a removal that strayed into the installed records would be noticed.
TEST_F(Removal, DeleteAllWithInstallingTakesEveryInstallingRecordAndNoInstalledOne) {
  ASSERT_EQ(Run({u"add_reg", u"GAP"}), 0u);
  ASSERT_EQ(Run({u"add_reg", u"USER"}), 0u);
  const std::u16string installed = std::u16string(kInstalledRecords) + u"OLD";
  SetString(Product(), installed, u"Key", u"Software\\T\\Old");
  SetString(Product(), installed, u"VALUE0", u"A");
  SetString(HKEY_LOCAL_MACHINE, u"Software\\T\\Old", u"A", u"1");

  EXPECT_EQ(Run({u"delete_all_reg", u"", u"", u"installing"}), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Gap"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\T\\User"));
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Old", u"A"), u"1");
}

TEST_F(Removal, DeleteAllWithoutOptionTakesTheInstalledRecordsOnly) {
  ASSERT_EQ(Run({u"add_reg", u"GAP"}), 0u);
  const std::u16string installed = std::u16string(kInstalledRecords) + u"OLD";
  // This record has no RootKey, yet its value is removed from HKEY_LOCAL_MACHINE below: a missing
  // root is read as the machine root.
  SetString(Product(), installed, u"Key", u"Software\\T\\Old");
  SetString(Product(), installed, u"VALUE0", u"A");
  SetString(HKEY_LOCAL_MACHINE, u"Software\\T\\Old", u"A", u"1");

  EXPECT_EQ(Run({u"delete_all_reg"}), 0u);
  // A was the last value in the key, so the key goes with it. The value of GAP stays because its
  // record is an installing one.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\T\\Old"));
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Gap", u"First"), u"1");
}

// On a fresh machine neither record tree exists. The exit clean-up can therefore run even if no
// item was ever added.
TEST_F(Removal, DeleteAllWithoutRecordsSucceeds) {
  EXPECT_EQ(Run({u"delete_all_reg"}), 0u);
  EXPECT_EQ(Run({u"delete_all_reg", u"", u"", u"INSTALLING"}), 0u);
}

using SetupState = CommandTest;

TEST_F(SetupState, TheSetupTypeMayBeEmptyAndFailsOnlyWhenItsWriteFails) {
  EXPECT_EQ(Run({u"set_setup_type", u"TYPICAL"}), 0u);
  EXPECT_EQ(String(Product(), kSetup, u"Setup_Type"), u"TYPICAL");
  // A missing argument is stored as an empty text over TYPICAL, not refused. set_install_mode
  // below refuses the same call.
  EXPECT_EQ(Run({u"set_setup_type"}), 0u);
  EXPECT_EQ(String(Product(), kSetup, u"Setup_Type"), u"");
  plat::fail::Set("RegSetValueEx", 5);
  EXPECT_EQ(Run({u"set_setup_type", u"CUSTOM"}), 13u);
}

TEST_F(SetupState, TheInstallModeIsRequired) {
  // The refused call comes first, so the check that Install_Mode is missing can't be upset by a
  // value from the successful call.
  EXPECT_EQ(Run({u"set_install_mode"}), 13u);
  EXPECT_TRUE(Logged(u"Invalid parameter in CCmdProcessor::FNT_SET_INSTALL_MODE!!!"));
  EXPECT_FALSE(String(Product(), kSetup, u"Install_Mode"));
  EXPECT_EQ(Run({u"set_install_mode", u"UPDATE"}), 0u);
  EXPECT_EQ(String(Product(), kSetup, u"Install_Mode"), u"UPDATE");
  plat::fail::Set("RegSetValueEx", 5);
  EXPECT_EQ(Run({u"set_install_mode", u"INSTALL"}), 13u);
}

// One row for both state commands. An empty stored leaves the value missing, result is what the
// command returns, and out is what it must leave in the out value.
struct StateCase {
  const char* name;
  const char16_t* cmd;
  std::optional<DWORD> stored;
  DWORD result;
  LONG out;
};

// GoogleTest finds this overload by argument type and prints the case name when a test fails,
// instead of a dump of the struct's bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class StateValue : public CommandTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateValue, GivesItsResultAndOutValue) {
  const StateCase& c = GetParam();
  // Any command other than is_connected is paired with Install_SW_Only, so a row for a third
  // command needs its own branch here.
  const char16_t* name = plat::EqualsNoCase(c.cmd, u"is_connected") ? u"Is_Connected" : u"Install_SW_Only";
  if (c.stored) SetDword(Product(), kSetup, name, *c.stored);
  // 55 is expected by none of the rows, so a command that leaves the out value untouched fails the
  // comparison.
  LONG out = 55;
  EXPECT_EQ(Run({c.cmd}, &out), c.result);
  EXPECT_EQ(out, c.out);
}

// is_connected fails on a missing or zero value and turns any other into 1, as the stored 3 shows.
// is_install_sw_only succeeds in all its rows and passes the number through: 7 comes out as 7, and
// a missing value as 0.
const StateCase kStateCases[] = {
    {"ConnectedMissing", u"is_connected", std::nullopt, 13, 0},
    {"ConnectedZero", u"is_connected", 0u, 13, 0},
    {"ConnectedThree", u"is_connected", 3u, 0, 1},
    {"SoftwareOnlyMissing", u"is_install_sw_only", std::nullopt, 0, 0},
    {"SoftwareOnlyOne", u"is_install_sw_only", 1u, 0, 1},
    {"SoftwareOnlySeven", u"is_install_sw_only", 7u, 0, 7},
};

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, StateValue, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AgreementCase {
  const char* name;
  // Raw attribute text that is pasted into the OPTION element, so its quotes must be balanced.
  const char* option;
  LONG out;
};

void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class WebAgreement : public CommandTest, public ::testing::WithParamInterface<AgreementCase> {};

// The setup text is rebuilt for each row, as the command reads the option from the loaded setup
// and not from the registry. The command itself succeeds in every row, and the answer is in the
// out value.
TEST_P(WebAgreement, IsOneOnlyForTrue) {
  LoadSetup(std::string("<SETUP><PROGRAM_INFO><MFG>Maker</MFG><PROGRAM_NAME>CmdTest</PROGRAM_NAME><OPTION ") +
            GetParam().option + "/></PROGRAM_INFO></SETUP>");
  LONG out = 55;
  EXPECT_EQ(Run({u"is_web_agreement"}, &out), 0u);
  EXPECT_EQ(out, GetParam().out);
}

// "true" counts in any case, and every other text gives 0, AUTO included. The first row has
// another attribute, so the element exists but web_agreement is missing.
const AgreementCase kAgreementCases[] = {
    {"Missing", "COLOR=\"Blue\"", 0},
    {"TrueInLowerCase", "web_agreement=\"true\"", 1},
    {"Auto", "web_agreement=\"AUTO\"", 0},
    {"False", "web_agreement=\"FALSE\"", 0},
};

INSTANTIATE_TEST_SUITE_P(Options, WebAgreement, ::testing::ValuesIn(kAgreementCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The driver-search setting.
constexpr const char16_t* kPolicy = u"Software\\Policies\\Microsoft\\Windows\\DriverSearching";
// The settings key, whose SearchOrderConfig is tried after the one in the policy key above.
constexpr const char16_t* kSystem = u"Software\\Microsoft\\Windows\\CurrentVersion\\DriverSearching";

struct SeedValue {
  const char16_t* path;
  const char16_t* name;
  DWORD value;
};

// The seeds are what the machine holds before the command. old is the number that was read from
// the winning probe, and it is both saved and written back.
struct SearchCase {
  const char* name;
  std::vector<SeedValue> seeds;
  const char16_t* path;  // the path and name cleared and saved
  const char16_t* cleared;
  DWORD old;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SearchUpdate : public CommandTest, public ::testing::WithParamInterface<SearchCase> {};

// Turning off saves path, name and old number below the product's key, then writes 0. The restore
// works from those three saved values alone. For DontPrompt, 3 is saved, the policy value becomes
// 0, and the restore writes 3 again.
TEST_P(SearchUpdate, ClearsTheFirstReadableProbeAndRestoresItsSavedValue) {
  const SearchCase& c = GetParam();
  for (const auto& s : c.seeds) SetDword(HKEY_LOCAL_MACHINE, s.path, s.name, s.value);
  EXPECT_EQ(Run({u"turn_off_search_update"}), 0u);
  EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, c.path, c.cleared), 0u);
  EXPECT_EQ(String(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Path"), c.path);
  EXPECT_EQ(String(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Key"), c.cleared);
  EXPECT_EQ(Dword(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Value"), c.old);
  EXPECT_TRUE(Logged(plat::Format(u"Success to set: [%s : %d to 0] in [%s]", c.cleared, c.old, c.path)));

  EXPECT_EQ(Run({u"restore_search_update"}), 0u);
  EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, c.path, c.cleared), c.old);
  EXPECT_TRUE(Logged(plat::Format(u"Success to restore [%s = %d] in [%s]", c.cleared, c.old, c.path)));
  // The restore leaves the saved number where it is, so a second restore would write the same
  // value again.
  EXPECT_EQ(Dword(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Value"), c.old);
}

// The rows fix the order of the probes. SearchOrderConfig in the policy key beats the one in the
// settings key, and that one beats DontPromptForWindowsUpdate in the policy key, whatever the
// order of the seeds.
const SearchCase kSearchCases[] = {
    {"PolicyOrder", {{kPolicy, u"SearchOrderConfig", 1}, {kSystem, u"SearchOrderConfig", 2}}, kPolicy,
     u"SearchOrderConfig", 1},
    {"SystemOrder", {{kSystem, u"SearchOrderConfig", 2}, {kPolicy, u"DontPromptForWindowsUpdate", 1}}, kSystem,
     u"SearchOrderConfig", 2},
    // The probe of "DontSearchWindowsUpdate" clears and saves "SearchOrderConfig".
    {"DontSearch", {{kPolicy, u"DontSearchWindowsUpdate", 1}}, kPolicy, u"SearchOrderConfig", 1},
    {"DontPrompt", {{kPolicy, u"DontPromptForWindowsUpdate", 3}}, kPolicy, u"DontPromptForWindowsUpdate", 3},
};

INSTANTIATE_TEST_SUITE_P(Probes, SearchUpdate, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SearchUpdateState = CommandTest;

// Turning off changes a setting that exists and doesn't create one. With nothing saved, the
// restore succeeds and writes nothing either.
TEST_F(SearchUpdateState, WithoutAnyProbeNothingChanges) {
  EXPECT_EQ(Run({u"turn_off_search_update"}), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPolicy));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSystem));
  EXPECT_FALSE(String(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Path"));
  EXPECT_EQ(Run({u"restore_search_update"}), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPolicy));
}

// The first run saves 1 and writes 0. The second reads that 0 and saves it over the 1, so the old
// number is lost and the restore writes 0.
TEST_F(SearchUpdateState, TurningOffTwiceSavesZeroSoTheRestoreWritesZero) {
  SetDword(HKEY_LOCAL_MACHINE, kPolicy, u"SearchOrderConfig", 1);
  EXPECT_EQ(Run({u"turn_off_search_update"}), 0u);
  EXPECT_EQ(Run({u"turn_off_search_update"}), 0u);
  EXPECT_EQ(Run({u"restore_search_update"}), 0u);
  EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, kPolicy, u"SearchOrderConfig"), 0u);
}

// Name and number are saved, but an empty path would address the root of the machine hive. The
// restore must not write there.
TEST_F(SearchUpdateState, ASavedEmptyPathRestoresNothing) {
  SetString(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Path", u"");
  SetString(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Key", u"SearchOrderConfig");
  SetDword(Product(), u"KXInst_Installing", u"Turn_Off_Search_Update_Value", 1);
  EXPECT_EQ(Run({u"restore_search_update"}), 0u);
  EXPECT_FALSE(Dword(HKEY_LOCAL_MACHINE, u"", u"SearchOrderConfig"));
}

// The per-server connection limit of the user's Internet settings.
constexpr const char16_t* kInternet = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// The same value name is used twice: in the user's Internet settings for the limit itself, and in
// the setup key for the saved one.
constexpr const char16_t* kLimit = u"MaxConnectionsPerServer";

// user is the limit before the run and dwParam the wanted one. raised, saved and restored are the
// states after the raise, in the setup key, and after the restore. An empty optional means that
// the value doesn't exist.
struct LimitCase {
  const char* name;
  std::optional<DWORD> user;
  DWORD64 dwParam;
  DWORD raised;
  std::optional<DWORD> saved;
  std::optional<DWORD> restored;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class MaxConnection : public CommandTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(MaxConnection, RaisesALowerLimitAndPutsTheSavedOneBack) {
  const LimitCase& c = GetParam();
  if (c.user) SetDword(HKEY_CURRENT_USER, kInternet, kLimit, *c.user);
  LONG out = 55;
  EXPECT_EQ(Run({u"set_max_connection", u"", u"", u"", c.dwParam}, &out), 0u);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Dword(HKEY_CURRENT_USER, kInternet, kLimit), c.raised);
  EXPECT_EQ(Dword(Product(), kSetup, kLimit), c.saved);

  // The out value is spoiled again so that the second command has to set it to 0 itself.
  out = 55;
  EXPECT_EQ(Run({u"restore_max_connection"}, &out), 0u);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Dword(HKEY_CURRENT_USER, kInternet, kLimit), c.restored);
}

// A wanted limit of 0 means 10, so a user's 4 becomes 10. Only the low 32 bits count: 0x100000008
// gives 8. A limit that was missing is saved as 0xFFFFFFFF, which tells the restore to delete the
// value. If the user's limit is equal or higher, nothing is saved and the restore changes nothing.
const LimitCase kLimitCases[] = {
    {"NoneRaisedThenDeleted", std::nullopt, 16, 16, 0xFFFFFFFFu, std::nullopt},
    {"NoneWithTheDefaultLimit", std::nullopt, 0, 10, 0xFFFFFFFFu, std::nullopt},
    {"LowerRaisedThenPutBack", 4u, 0, 10, 4u, 4u},
    {"HigherUnchanged", 10u, 4, 10, std::nullopt, 10u},
    {"EqualUnchanged", 10u, 10, 10, std::nullopt, 10u},
    {"HighHalfIgnored", 2u, 0x100000008ull, 8, 2u, 2u},
    // A saved 0 puts nothing back.
    {"ZeroRaisedAndKept", 0u, 5, 5, 0u, 5u},
};

INSTANTIATE_TEST_SUITE_P(Limits, MaxConnection, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
