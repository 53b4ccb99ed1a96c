/*
 * Exercises an implementation of the Windows registry calls whose keys and values live in a SQLite
 * file, registry.db, under a temporary system root. The helpers at the top wrap the raw calls so
 * that a test can build keys, compare exact bytes and collect names in enumeration order. Tests
 * drive the public calls and then look behind them through the store's own inspection functions:
 * the path a key is really stored under, the journal of writes, the security text and the change
 * stamp. State is shared through the database file, so threads, separate writer processes and a
 * plain SQLite connection can all meet in it. A test that checks the journal first takes its size
 * or last sequence number, because earlier writes may already be in it.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/registry/security.h"
#include "platform/sys/sys.h"
#include "tests/platform/registry/spawn.h"
#include "tests/support/sysroot.h"

namespace {

using Bytes = std::string;

// Builds string data as the registry holds it: UTF-16LE bytes, then two zero bytes unless
// terminated is false. u"abc" gives 8 bytes with the terminator and 6 without, which lets a test
// write a string that lacks one.
Bytes Sz(std::u16string_view text, bool terminated = true) {
  Bytes b = plat::ToUtf16LeBytes(text);
  if (terminated) b.append(2, '\0');
  return b;
}

// Opens the key or makes it, including missing parents, and hands the handle to the caller, who
// must close it. A failure is recorded but does not stop the test, which then goes on with the
// handle still at its initial 0 unless the call changed it. sam adds a view flag such as
// KEY_WOW64_64KEY to read and write access.
HKEY Create(HKEY root, const std::u16string& path, REGSAM sam = 0, DWORD* disposition = nullptr) {
  HKEY h = 0;
  LSTATUS r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | sam, nullptr, &h, disposition);
  EXPECT_EQ(r, ERROR_SUCCESS) << plat::Utf16ToUtf8(path);
  return h;
}

// Returns the status instead of checking it, so that tests can expect a particular error. On
// success the caller owns the handle in *h.
LSTATUS Open(HKEY root, const std::u16string& path, REGSAM sam, HKEY* h) {
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | sam, h);
}

// Any failure to open counts as absent, not only ERROR_FILE_NOT_FOUND. A test that cares about the
// reason has to call Open itself.
bool Exists(HKEY root, const std::u16string& path, REGSAM sam = 0) {
  HKEY h = 0;
  if (Open(root, path, sam, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Passes the bytes and their count exactly as given. No terminator is added here, so string data
// must come from Sz or carry its own.
LSTATUS Set(HKEY h, const char16_t* name, DWORD type, const Bytes& data) {
  return RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
}

// The result of one Query. data means something only when status is ERROR_SUCCESS.
struct Read {
  LSTATUS status;
  DWORD type;
  Bytes data;
};

// Asks twice: once without a buffer to learn the size, then again with a buffer of that size. The
// last resize trims data to the length the second call reported. A null name and an empty one both
// mean the key's default value.
Read Query(HKEY h, const char16_t* name) {
  Read r{0, 0, {}};
  DWORD size = 0;
  r.status = RegQueryValueExW(h, name, nullptr, &r.type, nullptr, &size);
  if (r.status != ERROR_SUCCESS) return r;
  r.data.resize(size);
  r.status = RegQueryValueExW(h, name, nullptr, &r.type, reinterpret_cast<BYTE*>(r.data.data()), &size);
  r.data.resize(size);
  return r;
}

// Walks the indexes from 0 until ERROR_NO_MORE_ITEMS, so the result keeps the registry's own
// order. Any other error is recorded and ends the loop, which would otherwise have no end.
std::vector<std::u16string> SubkeyNames(HKEY h) {
  std::vector<std::u16string> out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // cch goes in as the buffer's capacity and comes back as the name's length without terminator,
    // so it has to be set again in each round. 256 leaves room for a key name of 255 characters,
    // the longest one accepted, plus the terminator.
    DWORD cch = 256;
    LSTATUS r = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(r, ERROR_SUCCESS);
    if (r != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  return out;
}

// Works like SubkeyNames, but for values; the default value appears as an empty string. A name
// that does not fit in 256 characters with its terminator gives ERROR_MORE_DATA, which fails the
// test and cuts the list short.
std::vector<std::u16string> ValueNames(HKEY h) {
  std::vector<std::u16string> out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD cch = 256;
    LSTATUS r = RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(r, ERROR_SUCCESS);
    if (r != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  return out;
}

// Gives the full path where a key is really kept, after view redirection and root mapping, in the
// stored spelling. A key without such a path yields "<missing>", so a failed comparison prints
// something readable.
std::u16string Stored(HKEY root, std::u16string_view path, REGSAM sam = 0) {
  return plat::registry::StoredPath(root, path, sam).value_or(u"<missing>");
}

class Registry : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one starts with its own system
  // root and therefore its own database.
  plvtest::TempSysroot root_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The database file.

TEST_F(Registry, MissingDatabaseIsCreatedOwnerOnlyWithSeeds) {
  const std::string db = plat::registry::DatabasePath();
  EXPECT_EQ(db, root_.path() + "/registry.db");
  // Has to come before CheckStore, because that call creates the file when there is none. An empty
  // result from CheckStore means that the store is usable.
  ASSERT_FALSE(std::filesystem::exists(db));
  EXPECT_FALSE(plat::registry::CheckStore());
  struct stat st;
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  // The mask drops the file type bits that stat also puts in st_mode, leaving the permissions:
  // read and write for the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  HKEY h;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion", 0, &h), ERROR_SUCCESS);
  EXPECT_EQ(Query(h, u"SystemRoot").data, Sz(u"C:\\Windows"));
  RegCloseKey(h);
  // The program's (32-bit) view and the native view each have their folder.
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", 0, &h), ERROR_SUCCESS);
  Read pf = Query(h, u"ProgramFilesDir");
  EXPECT_EQ(pf.type, REG_SZ);
  EXPECT_EQ(pf.data, Sz(u"C:\\Program Files (x86)"));
  RegCloseKey(h);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
  EXPECT_EQ(Query(h, u"ProgramFilesDir").data, Sz(u"C:\\Program Files"));
  RegCloseKey(h);
}

TEST_F(Registry, ValuesPersistInTheFileForTheNextProcess) {
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Persist");
  ASSERT_EQ(Set(h, u"v", REG_SZ, Sz(u"kept")), ERROR_SUCCESS);
  RegCloseKey(h);
  sqlite3* db = nullptr;
  // A second, read-only connection made directly through SQLite sees only what was committed to
  // the file, not anything the registry code may hold in memory. That is the position of a process
  // started later.
  ASSERT_EQ(sqlite3_open_v2(plat::registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM vals WHERE name='v'", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

namespace {

// One way in which the database path can be unusable. make puts the obstacle in place before the
// first registry call, error is the code that the calls must return, and reason is a piece of text
// that the problem's message must contain.
struct BadStoreCase {
  const char* what;
  void (*make)(const std::string& path);
  DWORD error;
  const char* reason;
};

// Fills more than 4096 bytes with the letter Z and a short text, so the file lacks the header that
// every SQLite database starts with.
void MakeGarbage(const std::string& path) { plvtest::WriteHostFile(path, std::string(4096, '\x5A') + "not a database"); }
// Makes a valid SQLite file with somebody else's table in it. Being readable by SQLite is
// therefore not enough; the store must also recognise the contents as its own.
void MakeForeignDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}
void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

}  // namespace

TEST_F(Registry, UnusableDatabaseIsReportedAndNeverReplaced) {
  const BadStoreCase cases[] = {
      {"garbage", MakeGarbage, 1009, "not a database"},
      {"foreign SQLite file", MakeForeignDatabase, 1009, "not a registry database"},
      {"directory", MakeDirectory, 1016, "not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the fixture's root for one round, so each case starts in an empty directory.
    // DatabasePath must be asked after this line, since its answer depends on the current root.
    plvtest::TempSysroot root;
    const std::string path = plat::registry::DatabasePath();
    c.make(path);
    // A directory has no contents to read back, so the byte comparison before and after applies to
    // the two file cases only.
    const bool is_file = std::filesystem::is_regular_file(path);
    const std::string before = is_file ? plvtest::ReadHostFile(path) : std::string();

    HKEY h = 0;
    // Creating and opening must both report the same error. A create that started over with a
    // fresh database would succeed here and destroy the user's file.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              static_cast<LSTATUS>(c.error));
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", 0, &h), static_cast<LSTATUS>(c.error));
    auto problem = plat::registry::CheckStore();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->error, c.error);
    EXPECT_NE(problem->message.find(path), std::string::npos) << problem->message;
    EXPECT_NE(problem->message.find(c.reason), std::string::npos) << problem->message;
    if (is_file) {
      EXPECT_EQ(plvtest::ReadHostFile(path), before);
    }
    // SQLite puts its write-ahead log beside the database under this suffix. Finding one would
    // show that the store had begun to work on a file it should have refused.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  }
}

// ---------------------------------------------------------------------------
// Names, types and sizes.

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstCase) {
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\MyCo\\Prog");
  ASSERT_EQ(Set(h, u"InstallDir", REG_SZ, Sz(u"a")), ERROR_SUCCESS);
  // Differs from the first name only in case, so it replaces the data of the same value. The name
  // keeps the spelling of the first write, as the single entry in ValueNames shows below.
  ASSERT_EQ(Set(h, u"INSTALLDIR", REG_SZ, Sz(u"b")), ERROR_SUCCESS);
  RegCloseKey(h);

  DWORD disposition = 0;
  h = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\myco\\PROG", 0, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(ValueNames(h), std::vector<std::u16string>{u"InstallDir"});
  EXPECT_EQ(Query(h, u"installdir").data, Sz(u"b"));
  RegCloseKey(h);

  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", 0, &h), ERROR_SUCCESS);
  auto names = SubkeyNames(h);
  // The key was opened again as "myco" above, yet the parent still lists it as "MyCo". The search
  // is needed because Software also holds seeded keys.
  EXPECT_NE(std::find(names.begin(), names.end(), u"MyCo"), names.end());
  RegCloseKey(h);
}

TEST_F(Registry, DataIsKeptByteForByteWithItsType) {
  struct Case {
    const char* what;
    DWORD type;
    Bytes data;
  };
  // Literals that contain zero bytes carry an explicit length, because a plain C string would stop
  // at the first zero. The REG_MULTI_SZ case is two terminated strings of 8 bytes each and 2 more
  // zero bytes that end the list, 18 in all.
  const Case cases[] = {
      {"REG_SZ with its terminator", REG_SZ, Sz(u"C:\\Pellavo")},
      {"REG_SZ written without one", REG_SZ, Sz(u"abc", false)},
      {"REG_EXPAND_SZ is not expanded", REG_EXPAND_SZ, Sz(u"%SystemRoot%\\x")},
      {"REG_MULTI_SZ", REG_MULTI_SZ, Sz(u"one") + Sz(u"two") + Bytes(2, '\0')},
      {"REG_DWORD", REG_DWORD, Bytes("\x78\x56\x34\x12", 4)},
      {"REG_QWORD", REG_QWORD, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"REG_BINARY with zeros", REG_BINARY, Bytes("\x00\xFF\x00\x7F", 4)},
      {"empty REG_BINARY", REG_BINARY, Bytes()},
      {"non-ASCII REG_SZ", REG_SZ, Sz(u"Gr\u00FC\u00DFe \u65E5\u672C")},
  };
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\Types");
  // All cases go into the same value "v", so each round also checks that a write replaces the type
  // and length left by the previous one, down to the empty data that follows four bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Set(h, u"v", c.type, c.data), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(h, u"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());
    Read r = Query(h, u"v");
    EXPECT_EQ(r.status, ERROR_SUCCESS);
    EXPECT_EQ(r.data, c.data);
  }
  // The REG_SZ rule of the program: (length + 1) x 2 bytes.
  ASSERT_EQ(Set(h, u"s", REG_SZ, Sz(u"12345")), ERROR_SUCCESS);
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(h, u"s", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  RegCloseKey(h);
}

TEST_F(Registry, SmallBufferGets234WithTheSizeNeededAndStaysUntouched) {
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Sizes");
  // Ten characters and a terminator take (10 + 1) x 2 = 22 bytes, far more than the 8-byte buffer
  // below.
  ASSERT_EQ(Set(h, u"name", REG_SZ, Sz(u"0123456789")), ERROR_SUCCESS);
  BYTE buf[8];
  // A known pattern shows whether the failed call wrote even part of the data.
  std::memset(buf, 0xCC, sizeof buf);
  DWORD type = 0, size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(h, u"name", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(type, REG_SZ);
  for (BYTE b : buf) EXPECT_EQ(b, 0xCC);
  // Enumeration answers the same way for the data and for a short name buffer.
  WCHAR name[8];
  // Eight characters are enough for "name" and its terminator, so this call can fail only because
  // of the data buffer. size is set again because the previous call left 22 in it.
  DWORD cch = 8;
  size = sizeof buf;
  EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
  // Four characters would hold "name" but not its terminator, and that is already too small.
  cch = 4;
  EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(h);
}

TEST_F(Registry, MissingKeysValuesAndHandlesAreToldApart) {
  HKEY h = 0;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Nothing\\Here", 0, &h), ERROR_FILE_NOT_FOUND);
  h = Create(HKEY_LOCAL_MACHINE, u"Software\\Some");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(h, u"absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A null name asks for the default value, which a new key does not have until someone sets it.
  EXPECT_EQ(RegQueryValueExW(h, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(h, u"absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(0x12345678u, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(0x12345678u), ERROR_INVALID_HANDLE);

  // A handle whose key was deleted meanwhile.
  ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Some"), ERROR_SUCCESS);
  // The handle outlives its key: a write through it gets an error of its own, neither "not found"
  // nor "invalid handle". The handle still has to be closed, and this works exactly once.
  EXPECT_EQ(Set(h, u"late", REG_SZ, Sz(u"x")), 1018);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Some"));
}

TEST_F(Registry, InvalidPathsAreRefusedAndCreateNothing) {
  // An empty path component, whether at the start or in the middle, gets a different error from a
  // component that is too long. The last case is 256 characters, one more than the limit.
  const struct {
    std::u16string path;
    LSTATUS error;
  } cases[] = {
      {u"\\Software\\Lead", 161},
      {u"Software\\\\Double", 161},
      {u"\\", 161},
      {u"Software\\" + std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
  };
  // Rejected creates must not leave a key or a journal entry behind, including for the "Software"
  // part that comes before the faulty component. Comparing the sizes at the end covers all cases
  // at once.
  auto before = plat::registry::Journal();
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.path));
    HKEY h = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), c.error);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, c.path, 0, &h), c.error);
  }
  EXPECT_EQ(plat::registry::Journal().size(), before.size());
  // One trailing backslash is allowed; a 255-character name too.
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Trail\\");
  RegCloseKey(h);
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Trail"));
  h = Create(HKEY_LOCAL_MACHINE, u"Software\\" + std::u16string(255, u'k'));
  RegCloseKey(h);
}

// ---------------------------------------------------------------------------
// Views and mapped roots.

TEST_F(Registry, ThirtyTwoBitProgramIsRedirectedToWow6432Node) {
  // The same path is created in both views with different data, so each later read shows by "32"
  // or "64" which of the two keys it reached.
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App");
  ASSERT_EQ(Set(h, u"where", REG_SZ, Sz(u"32")), ERROR_SUCCESS);
  RegCloseKey(h);
  h = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", KEY_WOW64_64KEY);
  ASSERT_EQ(Set(h, u"where", REG_SZ, Sz(u"64")), ERROR_SUCCESS);
  RegCloseKey(h);

  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App"), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\App");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", KEY_WOW64_64KEY), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", KEY_WOW64_32KEY), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\App");
  // The redirected tree seen from the 64-bit view, and named explicitly from the 32-bit one.
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Vendor\\App", KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
  EXPECT_EQ(Query(h, u"where").data, Sz(u"32"));
  RegCloseKey(h);
  // A path that already names Wow6432Node is not redirected a second time, so the node appears
  // only once in the stored path.
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Vendor"), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor");
  // "Software" itself is the redirected key; a handle keeps the view it was opened in.
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"Software"), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node");
  HKEY sw64;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", KEY_WOW64_64KEY, &sw64), ERROR_SUCCESS);
  // The relative open passes no view flag, yet it reaches the 64-bit key because sw64 was opened
  // in that view. Had the default view applied, the data would read "32".
  ASSERT_EQ(Open(sw64, u"Vendor\\App", 0, &h), ERROR_SUCCESS);
  EXPECT_EQ(Query(h, u"where").data, Sz(u"64"));
  RegCloseKey(h);
  RegCloseKey(sw64);
  // HKCU and keys outside Software are not redirected.
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, u"Software"), u"HKEY_USERS\\S-1-5-21-3623811015-3361044348-30300820-1001\\Software");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"SYSTEM"), u"HKEY_LOCAL_MACHINE\\SYSTEM");
}

TEST(RegistryViews, ThirtyTwoBitSystemHasOneTreeAndIgnoresTheFlags) {
  plvtest::TempSysroot root;
  // Must come before the first registry call, because that call creates and seeds the database.
  // Seeds for a 64-bit system would include a Wow6432Node tree, which this test expects to be
  // missing.
  plat::sys::SetMachine("os", "64bit", "0");
  ASSERT_FALSE(plat::sys::Is64BitOs());
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App");
  RegCloseKey(h);
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App"), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", KEY_WOW64_64KEY), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App");
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node", KEY_WOW64_64KEY));
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", 0, &h), ERROR_SUCCESS);
  EXPECT_EQ(Query(h, u"ProgramFilesDir").data, Sz(u"C:\\Program Files"));
  RegCloseKey(h);
}

// Keys made through HKEY_CLASSES_ROOT land in the machine's Classes, in the view asked for. If the
// user's own Classes already has the key, the same call opens that one instead.
TEST_F(Registry, ClassesRootIsTheMachineClassesUnlessTheUserHasTheKey) {
  HKEY h = Create(HKEY_CLASSES_ROOT, u".plv");
  RegCloseKey(h);
  EXPECT_EQ(Stored(HKEY_CLASSES_ROOT, u".plv"), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Classes\\.plv");
  h = Create(HKEY_CLASSES_ROOT, u".plv64", KEY_WOW64_64KEY);
  RegCloseKey(h);
  EXPECT_EQ(Stored(HKEY_CLASSES_ROOT, u".plv64", KEY_WOW64_64KEY), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.plv64");

  h = Create(HKEY_CURRENT_USER, u"Software\\Classes\\.mine");
  ASSERT_EQ(Set(h, nullptr, REG_SZ, Sz(u"user")), ERROR_SUCCESS);
  RegCloseKey(h);
  // Create finds the user's key and opens it. Reading "user" back shows this, and the check after
  // it shows that no twin was made in the machine's Classes.
  h = Create(HKEY_CLASSES_ROOT, u".mine");
  EXPECT_EQ(Query(h, u"").data, Sz(u"user"));
  RegCloseKey(h);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.mine"));
}

// ---------------------------------------------------------------------------
// Enumeration.

TEST_F(Registry, EnumerationIsByNameWithoutCaseAndEndsWith259) {
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Order");
  // Here h serves as the root, so the new keys are its direct children. Names are added out of
  // order, so that a listing in insertion order would fail.
  for (const char16_t* n : {u"b", u"C", u"a", u"B2", u"_x"}) RegCloseKey(Create(h, n));
  for (const char16_t* n : {u"zeta", u"Alpha", u"", u"beta"}) ASSERT_EQ(Set(h, n, REG_DWORD, Bytes(4, '\1')), ERROR_SUCCESS);
  // The place of "_x" shows which way case is folded: the underscore sorts before lower-case
  // letters but after upper-case ones. "b" comes before "B2" because it is a prefix of it. Among
  // the values, the default one with its empty name comes first.
  EXPECT_EQ(SubkeyNames(h), (std::vector<std::u16string>{u"_x", u"a", u"b", u"B2", u"C"}));
  EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"", u"Alpha", u"beta", u"zeta"}));

  DWORD subkeys = 0, max_sub = 0, values = 0, max_name = 0, max_data = 0;
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, &max_sub, nullptr, &values, &max_name, &max_data,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 5u);
  // Name lengths are counted in characters without the terminator: 2 for "B2" and "_x", 5 for
  // "Alpha". The data maximum is in bytes.
  EXPECT_EQ(max_sub, 2u);
  EXPECT_EQ(values, 4u);
  EXPECT_EQ(max_name, 5u);
  EXPECT_EQ(max_data, 4u);
  WCHAR name[2];
  DWORD cch = 2;
  // "B2" needs three characters with its terminator, one more than the buffer has.
  EXPECT_EQ(RegEnumKeyExW(h, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);  // "B2"
  RegCloseKey(h);
}

// ---------------------------------------------------------------------------
// Deletes.

TEST_F(Registry, DeleteKeyRefusesSubkeysAndShellDeleteTakesTheTree) {
  // One call creates Tree, A and B together, as missing parents are made on the way.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\B"));
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A");
  ASSERT_EQ(Set(h, u"v", REG_SZ, Sz(u"x")), ERROR_SUCCESS);
  RegCloseKey(h);

  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\B"));
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\B"), ERROR_FILE_NOT_FOUND);

  // A exists again with a branch below it, and it still holds the value "v" from above. The mark
  // taken next separates the entries of the tree delete from everything earlier.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\C\\D"));
  auto mark = plat::registry::Journal().size();
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\tree"), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Tree"));
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Microsoft"));
  auto journal = plat::registry::Journal();
  std::vector<std::u16string> deleted;
  for (std::size_t i = mark; i < journal.size(); ++i) {
    EXPECT_EQ(journal[i].op, "delete_key");
    deleted.push_back(journal[i].path);
  }
  const std::u16string base = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tree";
  // The tree goes from the bottom up, so at no step does a key exist without its parent. There is
  // one entry per key; the value "v" that vanishes with A gets none.
  EXPECT_EQ(deleted, (std::vector<std::u16string>{base + u"\\A\\C\\D", base + u"\\A\\C", base + u"\\A", base}));
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree"), ERROR_FILE_NOT_FOUND);
}

// The two keys share a path but not a view, so each delete must leave the other alone. Without a
// flag, the 32-bit key is meant.
TEST_F(Registry, DeleteKeyExDeletesInTheViewItNames) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Both"));
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Both", KEY_WOW64_64KEY));
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Both", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Both", KEY_WOW64_64KEY));
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Both"));
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Both", 0, 0), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Both"));
}

TEST_F(Registry, HiveRootsCannotBeDeleted) {
  // An empty path names the root itself. Both delete functions must refuse every one of these.
  const struct {
    HKEY root;
    const char16_t* path;
    REGSAM sam;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, u"Software", KEY_WOW64_64KEY},
      {HKEY_LOCAL_MACHINE, u"Software", 0},  // the 32-bit view's Software is Wow6432Node
      {HKEY_LOCAL_MACHINE, u"SYSTEM", 0},
      {HKEY_CURRENT_USER, u"", 0},
      {HKEY_LOCAL_MACHINE, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.path));
    EXPECT_EQ(SHDeleteKeyW(c.root, c.path), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyExW(c.root, c.path, c.sam, 0), ERROR_ACCESS_DENIED);
  }
  // The tree delete removes children first, so the refusal has to come before it descends. If it
  // came only at the root, the seeded keys below would already be gone.
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Microsoft"));
}

TEST_F(Registry, DeleteKeyExIsABuiltInEntryOfAdvapi32ThatATestCanRemove) {
  HMODULE advapi = LoadLibraryW(u"ADVAPI32.DLL");
  ASSERT_NE(advapi, 0u);
  using DeleteKeyEx = LSTATUS (*)(HKEY, LPCWSTR, REGSAM, DWORD);
  auto fn = reinterpret_cast<DeleteKeyEx>(GetProcAddress(advapi, "RegDeleteKeyExW"));
  // The entry found by name must be the very function that the program links against, so calls by
  // pointer and direct calls behave alike.
  ASSERT_EQ(fn, &RegDeleteKeyExW);
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\ByPointer", KEY_WOW64_64KEY));
  EXPECT_EQ(fn(HKEY_LOCAL_MACHINE, u"Software\\ByPointer", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\ByPointer", KEY_WOW64_64KEY));

  // The module handle obtained earlier sees the entry disappear and return, so the switch takes
  // effect at each lookup and not only when the module is loaded. Callers that fall back when
  // RegDeleteKeyExW is absent can be tested this way.
  plat::module::SetBuiltinMissing(u"advapi32.dll", "RegDeleteKeyExW", true);
  EXPECT_EQ(GetProcAddress(advapi, "RegDeleteKeyExW"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  plat::module::SetBuiltinMissing(u"advapi32.dll", "RegDeleteKeyExW", false);
  EXPECT_EQ(GetProcAddress(advapi, "RegDeleteKeyExW"), reinterpret_cast<void*>(&RegDeleteKeyExW));
  FreeLibrary(advapi);
}

// ---------------------------------------------------------------------------
// Security records.

TEST_F(Registry, SecurityDescriptorIsStoredAsTheKeysDacl) {
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Shared");
  RegCloseKey(h);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Shared", 0, WRITE_DAC, &h), ERROR_SUCCESS);
  // A key has no security record until one is set, and that differs from having an empty one.
  EXPECT_FALSE(plat::registry::KeySecurity(HKEY_LOCAL_MACHINE, u"Software\\Shared"));

  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY, nt = SECURITY_NT_AUTHORITY;
  PSID everyone = nullptr, admins = nullptr;
  // The count says how many of the eight sub-authorities are used. One for the world authority
  // gives S-1-1-0; two for the NT authority give S-1-5-32-544.
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
  EXPECT_EQ(plat::registry::SidToString(everyone), u"S-1-1-0");
  EXPECT_EQ(plat::registry::SidToString(admins), u"S-1-5-32-544");

  EXPLICIT_ACCESS_W ea[2] = {};
  // With TRUSTEE_IS_SID, the field typed as a name carries a pointer to the SID, hence the cast.
  ea[0] = {KEY_READ | KEY_WRITE, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT,
           {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_WELL_KNOWN_GROUP, static_cast<LPWSTR>(everyone)}};
  ea[1] = {KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT,
           {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_GROUP, static_cast<LPWSTR>(admins)}};
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(2, ea, nullptr, &acl), ERROR_SUCCESS);
  void* sd = std::malloc(SECURITY_DESCRIPTOR_MIN_LENGTH);
  ASSERT_TRUE(InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE));
  EXPECT_EQ(RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);

  // The access masks follow from the requested rights: KEY_READ is 0x20019 and KEY_WRITE is
  // 0x20006, together 0x2001F, and KEY_ALL_ACCESS is 0xF003F. OICI is the inheritance flag in text
  // form. Entries keep the order of the array.
  const std::u16string expected = u"D:(A;OICI;0x2001F;;;S-1-1-0)(A;OICI;0xF003F;;;S-1-5-32-544)";
  EXPECT_EQ(plat::registry::KeySecurity(HKEY_LOCAL_MACHINE, u"software\\shared"), expected);
  auto journal = plat::registry::Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().op, "set_security");
  EXPECT_EQ(journal.back().data, plat::Utf16ToUtf8(expected));

  // Setting the same trustee again replaces its entry; revoking removes it.
  PACL acl2 = nullptr;
  EXPLICIT_ACCESS_W again = ea[0];
  again.grfAccessPermissions = KEY_READ;
  // Merges the new entry into acl and returns the result as a separate list. The old entry for
  // S-1-1-0 drops out and the new one goes to the end, so the administrators' entry now comes
  // first and the mask shrinks from 0x2001F to 0x20019.
  ASSERT_EQ(SetEntriesInAclW(1, &again, acl, &acl2), ERROR_SUCCESS);
  ASSERT_TRUE(SetSecurityDescriptorDacl(sd, TRUE, acl2, FALSE));
  EXPECT_EQ(plat::registry::DaclToSddl(static_cast<SECURITY_DESCRIPTOR*>(sd)),
            u"D:(A;OICI;0xF003F;;;S-1-5-32-544)(A;OICI;0x20019;;;S-1-1-0)");
  PACL acl3 = nullptr;
  again.grfAccessMode = REVOKE_ACCESS;
  ASSERT_EQ(SetEntriesInAclW(1, &again, acl2, &acl3), ERROR_SUCCESS);
  ASSERT_TRUE(SetSecurityDescriptorDacl(sd, TRUE, acl3, FALSE));
  EXPECT_EQ(plat::registry::DaclToSddl(static_cast<SECURITY_DESCRIPTOR*>(sd)), u"D:(A;OICI;0xF003F;;;S-1-5-32-544)");
  // A trustee by name is not resolved.
  EXPLICIT_ACCESS_W by_name = ea[0];
  by_name.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  by_name.Trustee.ptstrName = const_cast<LPWSTR>(u"Everyone");
  PACL none = nullptr;
  EXPECT_EQ(SetEntriesInAclW(1, &by_name, nullptr, &none), 1332u);
  EXPECT_EQ(none, nullptr);

  // Each kind of memory goes back the way it came: the three lists through LocalFree, the
  // descriptor through free and the SIDs through FreeSid.
  LocalFree(acl3);
  LocalFree(acl2);
  LocalFree(acl);
  std::free(sd);
  FreeSid(everyone);
  FreeSid(admins);
  RegCloseKey(h);
}

// ---------------------------------------------------------------------------
// Journal and failure switches.

TEST_F(Registry, JournalRecordsEveryWriteInOrder) {
  auto mark = plat::registry::Journal();
  // Journal(after) returns only entries with a higher sequence number, so taking the last one now
  // hides whatever was recorded before. An empty journal starts from 0.
  const std::int64_t after = mark.empty() ? 0 : mark.back().seq;
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\J");
  ASSERT_EQ(Set(h, u"a", REG_DWORD, Bytes("\x05\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(h, u"A"), ERROR_SUCCESS);
  RegCloseKey(h);
  auto j = plat::registry::Journal(after);
  // Creating, setting and deleting give one entry each; closing the handle gives none.
  ASSERT_EQ(j.size(), 3u);
  const std::u16string path = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\J";
  EXPECT_EQ(j[0].op, "create_key");
  EXPECT_EQ(j[0].path, path);
  EXPECT_EQ(j[1].op, "set_value");
  EXPECT_EQ(j[1].name, u"a");
  EXPECT_EQ(j[1].type, REG_DWORD);
  EXPECT_EQ(j[1].data, Bytes("\x05\0\0\0", 4));
  EXPECT_EQ(j[1].pid, static_cast<std::int64_t>(getpid()));
  EXPECT_EQ(j[2].op, "delete_value");
  // The value was written as "a" and deleted as "A". The journal records the name as the caller of
  // the delete spelled it.
  EXPECT_EQ(j[2].name, u"A");
  EXPECT_LT(j[0].seq, j[1].seq);
}

TEST_F(Registry, AChosenCallFailsAndLeavesNoTrace) {
  HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Fails");
  // The third argument lets one call through and the fourth limits the failure to one call, so
  // "first" and "third" are stored while "second" is refused.
  plat::fail::Set("RegSetValueEx", ERROR_ACCESS_DENIED, 1, 1);  // the second write only
  EXPECT_EQ(Set(h, u"first", REG_SZ, Sz(u"1")), ERROR_SUCCESS);
  auto mark = plat::registry::Journal().size();
  EXPECT_EQ(Set(h, u"second", REG_SZ, Sz(u"2")), ERROR_ACCESS_DENIED);
  // A call that was made to fail must stop before anything is recorded, so neither the journal nor
  // the list of values shows "second".
  EXPECT_EQ(plat::registry::Journal().size(), mark);
  EXPECT_EQ(Set(h, u"third", REG_SZ, Sz(u"3")), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"first", u"third"}));

  plat::fail::Set("RegCreateKeyEx", 5);
  HKEY other = 0;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Never", 0, nullptr, 0, KEY_WRITE, nullptr, &other, nullptr), 5);
  plat::fail::ClearAll();
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Never"));
  RegCloseKey(h);
}

// ---------------------------------------------------------------------------
// Many writers.

TEST_F(Registry, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4, kEach = 250;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread opens its own handle, and whichever comes first creates the key. Errors go into
    // an atomic counter, because a GoogleTest ASSERT would only leave the lambda and not the test.
    threads.emplace_back([t, &failures] {
      HKEY h = 0;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Threads", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr)) {
        ++failures;
        return;
      }
      for (int i = 0; i < kEach; ++i)
        if (Set(h, plat::Format(u"t%d_%d", t, i).c_str(), REG_DWORD, Bytes(4, static_cast<char>(i))) != ERROR_SUCCESS)
          ++failures;
      RegCloseKey(h);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  HKEY h;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Threads", 0, &h), ERROR_SUCCESS);
  // The thread number is part of each name, so no two writes collide and 4 x 250 = 1000 values
  // must be there. A lost write shows up as a smaller count.
  EXPECT_EQ(ValueNames(h).size(), static_cast<std::size_t>(kThreads * kEach));
  RegCloseKey(h);
}

TEST_F(Registry, TwoProcessesWritingAThousandValuesEachLoseNone) {
  // Both writers are started before either is waited for, so that their writes can overlap. Their
  // arguments are the key below Software, a name prefix and the number of values.
  auto a = plvtest::Start({REGISTRY_WRITER, "Stress", "a", "1000"});
  auto b = plvtest::Start({REGISTRY_WRITER, "Stress", "b", "1000"});
  auto ra = plvtest::Wait(a);
  auto rb = plvtest::Wait(b);
  // Checked before the exit codes, so a writer that hung is reported as a timeout.
  ASSERT_FALSE(ra.timed_out || rb.timed_out);
  ASSERT_EQ(ra.exit_code, 0) << ra.output;
  ASSERT_EQ(rb.exit_code, 0) << rb.output;

  HKEY h;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Stress", 0, &h), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2000u);
  for (const char16_t* prefix : {u"a", u"b"}) {
    for (int i = 0; i < 1000; ++i) {
      // Each writer stores under prefix plus index, "a0" to "a999" and "b0" to "b999", with the
      // name itself as the data. Comparing the two also catches data that ended up under the wrong
      // name, which the count of 2000 would not.
      std::u16string name = plat::Format(u"%s%d", prefix, i);
      Read r = Query(h, name.c_str());
      ASSERT_EQ(r.status, ERROR_SUCCESS) << plat::Utf16ToUtf8(name);
      EXPECT_EQ(r.data, Sz(name));
    }
  }
  RegCloseKey(h);
  // Collects the distinct writers of the key's values. Two ids show that the journal is shared by
  // the processes and credits each entry to the one that made it.
  std::set<std::int64_t> pids;
  for (const auto& e : plat::registry::Journal())
    if (e.op == "set_value" && e.path.ends_with(u"\\Stress")) pids.insert(e.pid);
  EXPECT_EQ(pids.size(), 2u);
}

// ---------------------------------------------------------------------------
// Change stamps.

TEST_F(Registry, ChangeStampMovesOnlyWhenTheKeysValuesChangeWhoeverWritesThem) {
  using plat::registry::ChangeStamp;
  const std::u16string path = u"Software\\Stamped";
  // A missing key has the stamp 0, and that is a valid answer. An empty optional is something
  // else, which is why the stamp of the new key is first checked for having a value and then for
  // not being 0.
  EXPECT_EQ(ChangeStamp(HKEY_LOCAL_MACHINE, path), 0u);
  HKEY h;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  auto created = ChangeStamp(HKEY_LOCAL_MACHINE, path);
  ASSERT_TRUE(created);
  EXPECT_NE(*created, 0u);
  EXPECT_EQ(ChangeStamp(HKEY_LOCAL_MACHINE, u"software\\STAMPED"), created);

  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(h, u"A", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
  auto written = ChangeStamp(HKEY_LOCAL_MACHINE, path);
  EXPECT_NE(written, created);
  // A write elsewhere, and the same data written again, leave it alone.
  HKEY other;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Elsewhere", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(other, u"B", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
  RegCloseKey(other);
  ASSERT_EQ(RegSetValueExW(h, u"A", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
  EXPECT_EQ(ChangeStamp(HKEY_LOCAL_MACHINE, path), written);

  // Another process's write is seen.
  auto r = plvtest::Run({REGISTRY_WRITER, "Stamped", "p", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto by_other = ChangeStamp(HKEY_LOCAL_MACHINE, path);
  EXPECT_NE(by_other, written);
  // Reading the stamp does not move it, so two reads with no write between them must agree.
  EXPECT_EQ(ChangeStamp(HKEY_LOCAL_MACHINE, path), by_other);

  // Gone, then made again with the same values: a new key, a new stamp.
  RegCloseKey(h);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(ChangeStamp(HKEY_LOCAL_MACHINE, path), 0u);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
  auto again = ChangeStamp(HKEY_LOCAL_MACHINE, path);
  EXPECT_NE(again, 0u);
  // The key is as empty as when created was taken, so a stamp derived from the contents alone
  // would repeat here. A caller that remembers the old stamp must be able to notice that the key
  // was replaced.
  EXPECT_NE(again, created);
}
