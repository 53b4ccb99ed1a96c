/*
 * Emulates the Win32 print spooler on a SQLite store that holds drivers, printers, their data,
 * device modes, the default printer and a journal. Each exported function first asks its failure
 * switch, then checks arguments and handle, and does its store work in one Run transaction.
 * Results are copied into locals there and packed into the caller's buffer afterwards. Rows are
 * found by folded name, while the original spelling is kept for display. A printer handle holds
 * only a name and access rights, so each operation on a printer's rows looks the printer up again.
 */
#include "platform/devices/spooler.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>

#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/devices/state_db.h"
#include "platform/sys/sys.h"

// Device modes are stored as raw bytes and copied with memcpy into callers' buffers, so a change
// of size would misread stored rows and break callers.
static_assert(sizeof(DEVMODEW) == 220, "the device mode keeps the Win32 layout");

namespace plat::spooler {
namespace {

using devices::state::Fold;
using devices::state::Stmt;

// The spooler service cannot be reached (its store is unusable).
constexpr DWORD kErrorServiceUnavailable = 1722;

// The fold columns are the lookup keys, the name columns the spelling to show. A driver exists
// once per environment, hence the two-part key. printer_data and devmodes refer to a printer by
// its folded name without a foreign key, so DeletePrinter must clear them itself. AUTOINCREMENT
// keeps journal numbers from being reused, so a reader can continue from the last seq it saw.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS drivers(fold TEXT NOT NULL, env TEXT NOT NULL, name TEXT NOT NULL, version INTEGER,
  driver_path TEXT, data_file TEXT, config_file TEXT, dependent TEXT, duplex INTEGER, busy INTEGER DEFAULT 0,
  PRIMARY KEY(fold, env));
CREATE TABLE IF NOT EXISTS printers(fold TEXT PRIMARY KEY, name TEXT NOT NULL, driver TEXT, port TEXT,
  location TEXT, comment TEXT, share TEXT, attributes INTEGER);
CREATE TABLE IF NOT EXISTS printer_data(printer TEXT NOT NULL, keyfold TEXT NOT NULL, valuefold TEXT NOT NULL,
  key TEXT, value TEXT, type INTEGER, data BLOB, PRIMARY KEY(printer, keyfold, valuefold));
CREATE TABLE IF NOT EXISTS devmodes(printer TEXT NOT NULL, level INTEGER NOT NULL, data BLOB,
  PRIMARY KEY(printer, level));
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS journal(seq INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER, pid INTEGER, op TEXT,
  target TEXT, detail TEXT);
)";

devices::state::Database& Db() {
  static auto* db = new devices::state::Database("spooler.db", kSchema);  // threads may call at exit
  return *db;
}

// Runs `body` (returning a Win32 error) in one transaction.
template <class F>
DWORD Run(F&& body) {
  DWORD result = 0;
  try {
    // Transact is not told the error code, so returning an error does not ask it to undo anything.
    // Bodies therefore check before their first write, and DeletePrinterDriverExW counts down
    // `busy` in a call that answers with an error.
    Db().Transact([&](sqlite3* db) { result = body(db); });
  } catch (const devices::state::StoreFailure&) {
    return kErrorServiceUnavailable;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return result;
}

// Returns FALSE so that a caller can set the last error and leave in one statement. Functions that
// return the error itself, such as GetPrinterDataExW, do not use it.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Null becomes an empty text, so callers handle a missing and an empty name with one test.
std::u16string View(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

// Writes through the caller's `db`, so the entry belongs to the same transaction as the change it
// describes.
void Record(sqlite3* db, const char* op, std::u16string_view target, std::u16string_view detail = {}) {
  Stmt(db, "INSERT INTO journal(at, pid, op, target, detail) VALUES(?,?,?,?,?)")
      .Bind(1, devices::state::NowUnixMs())
      .Bind(2, devices::state::Pid())
      .Bind(3, op)
      .Bind(4, U8(target))
      .Bind(5, U8(detail))
      .Run();
}

// An environment's name as callers and the drivers table spell it, and its folder below
// spool\drivers.
struct EnvInfo {
  const char16_t* name;
  const char16_t* folder;
};
// DriverDirectory compares these names exactly, so the constants CurrentEnvironment returns must
// be spelled as they are here.
constexpr EnvInfo kEnvironments[] = {
    {u"Windows x64", u"x64"},
    {u"Windows NT x86", u"W32X86"},
    {u"Windows IA64", u"IA64"},
};

// The canonical name of an environment (empty: the current one), nothing for an unknown one.
std::optional<std::u16string> Canonical(std::u16string_view env) {
  // Every driver row is written and searched under the name returned here. The SQL compares env by
  // its exact text, so "windows X64" has to become "Windows x64" first.
  if (env.empty()) return CurrentEnvironment();
  for (const auto& e : kEnvironments)
    if (EqualsNoCase(env, e.name)) return std::u16string(e.name);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Rows.

std::vector<std::u16string> SplitLines(const std::string& s) {
  std::vector<std::u16string> out;
  std::size_t pos = 0;
  // Reverses JoinLines and drops empty lines: "a\n\nb\n" gives "a" and "b". The last line needs no
  // newline. A file name containing a newline would come back as two names.
  while (pos < s.size()) {
    std::size_t nl = s.find('\n', pos);
    if (nl == std::string::npos) nl = s.size();
    if (nl > pos) out.push_back(U16(s.substr(pos, nl - pos)));
    pos = nl + 1;
  }
  return out;
}

// A driver with its `busy` count, the number of delete calls still to be refused. The count stays
// in this file; Drivers() hands out only `d`.
struct DriverRow {
  Driver d;
  std::int64_t busy = 0;
};

// ReadDriver fetches these columns by position, so the order here and the indexes there must
// change together.
constexpr const char* kDriverColumns =
    "SELECT name, env, version, driver_path, data_file, config_file, dependent, duplex, busy FROM drivers ";

// Reads the current row; the caller must have had a true Step() first.
DriverRow ReadDriver(Stmt& q) {
  DriverRow r;
  r.d.name = U16(q.Text(0));
  r.d.environment = U16(q.Text(1));
  r.d.version = static_cast<DWORD>(q.Int(2));
  r.d.driver_path = U16(q.Text(3));
  r.d.data_file = U16(q.Text(4));
  r.d.config_file = U16(q.Text(5));
  r.d.dependent_files = SplitLines(q.Text(6));
  r.d.default_duplex = static_cast<SHORT>(q.Int(7));
  r.busy = q.Int(8);
  return r;
}

std::vector<DriverRow> AllDrivers(sqlite3* db) {
  std::vector<DriverRow> out;
  Stmt q(db, (std::string(kDriverColumns) + "ORDER BY fold, env").c_str());
  while (q.Step()) out.push_back(ReadDriver(q));
  return out;
}

// `env` must already be canonical, since only the name is folded.
std::optional<DriverRow> FindDriver(sqlite3* db, std::u16string_view name, std::u16string_view env) {
  Stmt q(db, (std::string(kDriverColumns) + "WHERE fold=? AND env=?").c_str());
  q.Bind(1, Fold(name)).Bind(2, U8(env));
  if (q.Step()) return ReadDriver(q);
  return std::nullopt;
}

// Column order is tied to the indexes in ReadPrinter.
constexpr const char* kPrinterColumns = "SELECT name, driver, port, location, comment, share, attributes FROM printers ";

Printer ReadPrinter(Stmt& q) {
  Printer p;
  p.name = U16(q.Text(0));
  p.driver = U16(q.Text(1));
  p.port = U16(q.Text(2));
  p.location = U16(q.Text(3));
  p.comment = U16(q.Text(4));
  p.share = U16(q.Text(5));
  p.attributes = static_cast<DWORD>(q.Int(6));
  return p;
}

std::vector<Printer> AllPrinters(sqlite3* db) {
  std::vector<Printer> out;
  Stmt q(db, (std::string(kPrinterColumns) + "ORDER BY fold").c_str());
  while (q.Step()) out.push_back(ReadPrinter(q));
  return out;
}

std::optional<Printer> FindPrinter(sqlite3* db, std::u16string_view name) {
  Stmt q(db, (std::string(kPrinterColumns) + "WHERE fold=?").c_str());
  q.Bind(1, Fold(name));
  if (q.Step()) return ReadPrinter(q);
  return std::nullopt;
}

// Nothing when no default was set or the default printer was deleted.
std::optional<std::u16string> ReadDefault(sqlite3* db) {
  Stmt q(db, "SELECT value FROM settings WHERE name='default_printer'");
  if (q.Step()) return U16(q.Text(0));
  return std::nullopt;
}

// Builds the mode a driver offers before anyone changes it. AddPrinter stores it for each level,
// and DocumentPropertiesW hands it out directly. A printer name too long for the 32-character
// device name is cut.
DEVMODEW DriverDefaultMode(const Driver& driver, std::u16string_view printer) {
  DEVMODEW dm{};
  CopyTruncate(dm.dmDeviceName, 32, printer);
  dm.dmSpecVersion = 0x0401;
  dm.dmDriverVersion = static_cast<WORD>(driver.version);
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = 0x1 | 0x2 | 0x100;  // orientation, paper size, copies
  dm.dmOrientation = 1;
  dm.dmPaperSize = 9;
  dm.dmCopies = 1;
  dm.dmDuplex = driver.default_duplex;
  return dm;
}

std::optional<DEVMODEW> ReadMode(sqlite3* db, std::u16string_view printer, DWORD level) {
  Stmt q(db, "SELECT data FROM devmodes WHERE printer=? AND level=?");
  q.Bind(1, Fold(printer)).Bind(2, static_cast<std::int64_t>(level));
  if (!q.Step()) return std::nullopt;
  std::string bytes = q.Blob(0);
  DEVMODEW dm{};
  // Copies at most one DEVMODEW; a shorter blob leaves the tail zero.
  std::memcpy(&dm, bytes.data(), std::min(bytes.size(), sizeof dm));
  return dm;
}

// Replaces the mode stored for this printer and level; the other levels keep theirs.
void WriteMode(sqlite3* db, std::u16string_view printer, DWORD level, const DEVMODEW& dm) {
  Stmt(db, "INSERT OR REPLACE INTO devmodes(printer, level, data) VALUES(?,?,?)")
      .Bind(1, Fold(printer))
      .Bind(2, static_cast<std::int64_t>(level))
      .BindBlob(3, &dm, sizeof dm)
      .Run();
}

// ---------------------------------------------------------------------------
// Filling the caller's buffer: records first, then device modes, then texts.

class Packer {
 public:
  // Counting pass when `buffer` is null.
  Packer(BYTE* buffer, std::size_t records) : buf_(buffer), used_(records) {}
  // Appends a text with its terminator and returns where it lies. The counting pass advances by
  // the same amount but returns null. "RAW" takes (3 + 1) * 2 = 8 bytes; an empty text still takes
  // 2 and gets a real pointer, so readers need no null test.
  LPWSTR Text(std::u16string_view s) {
    std::size_t bytes = (s.size() + 1) * sizeof(WCHAR);
    LPWSTR at = nullptr;
    if (buf_) {
      at = reinterpret_cast<LPWSTR>(buf_ + used_);
      std::memcpy(at, s.data(), s.size() * sizeof(WCHAR));
      at[s.size()] = 0;
    }
    used_ += bytes;
    return at;
  }
  LPDEVMODEW Mode(const std::optional<DEVMODEW>& dm) {
    if (!dm) return nullptr;
    // Rounds the offset up to a multiple of 8 because texts of any even length may come before:
    // 614 + 7 = 621, and clearing the low three bits gives 616. Both passes must round alike, or
    // the counted size would not match the filled one.
    used_ = (used_ + 7) & ~std::size_t{7};
    LPDEVMODEW at = nullptr;
    if (buf_) {
      at = reinterpret_cast<LPDEVMODEW>(buf_ + used_);
      std::memcpy(at, &*dm, sizeof(DEVMODEW));
    }
    used_ += sizeof(DEVMODEW);
    return at;
  }
  std::size_t Used() const { return used_; }

 private:
  // Start of the caller's buffer, which is not owned here; null in the counting pass.
  BYTE* buf_;
  // Offset of the next free byte. It starts behind the record array, so texts and modes follow the
  // records in the order `fill` asks for them.
  std::size_t used_;
};

// Runs `fill` once to count and, when the buffer is big enough, once to fill.
template <class Rec, class F>
BOOL Pack(std::size_t count, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned, F&& fill) {
  // `fill` must ask for the same texts and modes in both passes, since the second one writes
  // without checking bounds. The scratch records only absorb the null pointers of the counting
  // pass.
  Packer counting(nullptr, count * sizeof(Rec));
  std::vector<Rec> scratch(count);
  for (std::size_t i = 0; i < count; ++i) fill(counting, scratch[i], i);
  const std::size_t total = counting.Used();
  // Set on success as well as on failure, so a caller can ask with size 0, allocate and call
  // again.
  if (needed) *needed = static_cast<DWORD>(total);
  if (returned) *returned = 0;
  // With no records the total is 0, so a null buffer is accepted and the call succeeds with 0
  // returned.
  if (total > size || (total > 0 && !buffer)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (count == 0) return TRUE;
  Packer packer(buffer, count * sizeof(Rec));
  auto* recs = reinterpret_cast<Rec*>(buffer);
  for (std::size_t i = 0; i < count; ++i) {
    // Clears whatever the caller left in the buffer, so fields that `fill` does not set read as 0
    // or null.
    std::memset(&recs[i], 0, sizeof(Rec));
    fill(packer, recs[i], i);
  }
  if (returned) *returned = static_cast<DWORD>(count);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Printer handles.

struct PrinterHandle {
  std::u16string name;
  DWORD access = 0;
};

HandleTable<PrinterHandle>& Handles() {
  // Never destroyed, so threads still running at exit can look up handles.
  static auto* t = new HandleTable<PrinterHandle>(0x7000);
  return *t;
}

// The file's Windows path: a bare file name is in the environment's driver folder.
std::u16string FilePath(std::u16string_view file, std::u16string_view env) {
  // A text with any backslash in it is taken as a path and returned unchanged. "prn.dll" for
  // Windows x64 becomes the Windows folder followed by \System32\spool\drivers\x64\prn.dll.
  if (file.find(u'\\') != std::u16string_view::npos) return std::u16string(file);
  return DriverDirectory(env).value_or(u"") + u"\\" + std::u16string(file);
}

// Lists the files a driver names as full Windows paths, leaving out empty entries.
// DeletePrinterDriverExW compares these lists to find files that other drivers share.
std::vector<std::u16string> DriverFiles(const Driver& d) {
  std::vector<std::u16string> out;
  for (const auto* f : {&d.driver_path, &d.data_file, &d.config_file})
    if (!f->empty()) out.push_back(FilePath(*f, d.environment));
  for (const auto& f : d.dependent_files)
    if (!f.empty()) out.push_back(FilePath(f, d.environment));
  return out;
}

std::string JoinLines(const std::vector<std::u16string>& items) {
  std::string out;
  for (const auto& i : items) out += U8(i) + "\n";
  return out;
}

}  // namespace

// Follows the system's word size, not the calling program's.
std::u16string CurrentEnvironment() { return sys::Is64BitOs() ? kEnvX64 : kEnvX86; }

// Composes the path only; it does not check that the folder exists. Nothing for an unknown
// environment.
std::optional<std::u16string> DriverDirectory(std::u16string_view environment) {
  auto env = Canonical(environment);
  if (!env) return std::nullopt;
  for (const auto& e : kEnvironments)
    if (*env == e.name) return sys::WindowsDir() + u"\\System32\\spool\\drivers\\" + e.folder;
  return std::nullopt;
}

DWORD AddDriver(const Driver& driver) {
  if (driver.name.empty()) return ERROR_INVALID_PARAMETER;
  auto env = Canonical(driver.environment);
  if (!env) return ERROR_INVALID_ENVIRONMENT;
  // Adding a driver again replaces the whole row, so old paths, the old version and a pending busy
  // count are lost.
  return Run([&](sqlite3* db) -> DWORD {
    Stmt(db,
         "INSERT OR REPLACE INTO drivers(fold, env, name, version, driver_path, data_file, config_file, dependent, "
         "duplex, busy) VALUES(?,?,?,?,?,?,?,?,?,0)")
        .Bind(1, Fold(driver.name))
        .Bind(2, U8(*env))
        .Bind(3, U8(driver.name))
        .Bind(4, static_cast<std::int64_t>(driver.version))
        .Bind(5, U8(driver.driver_path))
        .Bind(6, U8(driver.data_file))
        .Bind(7, U8(driver.config_file))
        .Bind(8, JoinLines(driver.dependent_files))
        .Bind(9, static_cast<std::int64_t>(driver.default_duplex))
        .Run();
    Record(db, "add_driver", driver.name, *env);
    return 0;
  });
}

DWORD AddPrinter(const Printer& printer) {
  if (printer.name.empty()) return ERROR_INVALID_PARAMETER;
  return Run([&](sqlite3* db) -> DWORD {
    // The driver must exist for the current environment; one installed for another does not count.
    // A missing driver is reported before a name that is taken.
    auto driver = FindDriver(db, printer.driver, CurrentEnvironment());
    if (!driver) return ERROR_UNKNOWN_PRINTER_DRIVER;
    if (FindPrinter(db, printer.name)) return ERROR_ALREADY_EXISTS;
    Stmt(db,
         "INSERT INTO printers(fold, name, driver, port, location, comment, share, attributes) VALUES(?,?,?,?,?,?,?,?)")
        .Bind(1, Fold(printer.name))
        .Bind(2, U8(printer.name))
        .Bind(3, U8(driver->d.name))
        .Bind(4, U8(printer.port))
        .Bind(5, U8(printer.location))
        .Bind(6, U8(printer.comment))
        .Bind(7, U8(printer.share))
        .Bind(8, static_cast<std::int64_t>(printer.attributes))
        .Run();
    const DEVMODEW dm = DriverDefaultMode(driver->d, printer.name);
    // Levels 2, 8 and 9 each get their own copy, so GetPrinterW finds a mode at every level it
    // serves and SetPrinterW can change one without the others.
    for (DWORD level : {2u, 8u, 9u}) WriteMode(db, printer.name, level, dm);
    Record(db, "add_printer", printer.name, driver->d.name);
    return 0;
  });
}

// Makes the next `calls` attempts to delete the driver fail as in use; with 2, the third attempt
// goes on to the other checks. Negative counts become 0. An unknown environment or driver changes
// nothing.
void SetDriverBusy(std::u16string_view name, std::u16string_view environment, int calls) {
  auto env = Canonical(environment);
  if (!env) return;
  (void)Run([&](sqlite3* db) -> DWORD {
    Stmt(db, "UPDATE drivers SET busy=? WHERE fold=? AND env=?")
        .Bind(1, std::max(calls, 0))
        .Bind(2, Fold(name))
        .Bind(3, U8(*env))
        .Run();
    return 0;
  });
}

// A store failure is dropped and shows as an empty list, so callers cannot tell it from a spooler
// without printers.
std::vector<Printer> Printers() {
  std::vector<Printer> out;
  (void)Run([&](sqlite3* db) -> DWORD {
    out = AllPrinters(db);
    return 0;
  });
  return out;
}

std::vector<Driver> Drivers() {
  std::vector<Driver> out;
  (void)Run([&](sqlite3* db) -> DWORD {
    for (auto& r : AllDrivers(db)) out.push_back(std::move(r.d));
    return 0;
  });
  return out;
}

// Nothing both when no default is set and when the store fails.
std::optional<std::u16string> DefaultPrinter() {
  std::optional<std::u16string> out;
  (void)Run([&](sqlite3* db) -> DWORD {
    out = ReadDefault(db);
    return 0;
  });
  return out;
}

// Reads the stored mode of level 2, 8 or 9; nothing for an unknown printer, another level or a
// store failure.
std::optional<DEVMODEW> DeviceMode(std::u16string_view printer, DWORD level) {
  std::optional<DEVMODEW> out;
  (void)Run([&](sqlite3* db) -> DWORD {
    out = ReadMode(db, printer, level);
    return 0;
  });
  return out;
}

std::vector<JournalEntry> Journal(std::int64_t after_seq) {
  std::vector<JournalEntry> out;
  (void)Run([&](sqlite3* db) -> DWORD {
    // Entries strictly after `after_seq`, oldest first. Numbers start at 1, so 0 returns the whole
    // journal.
    Stmt q(db, "SELECT seq, pid, op, target, detail FROM journal WHERE seq>? ORDER BY seq");
    q.Bind(1, after_seq);
    while (q.Step()) out.push_back({q.Int(0), q.Int(1), q.Text(2), U16(q.Text(3)), U16(q.Text(4))});
    return 0;
  });
  return out;
}

}  // namespace plat::spooler

using namespace plat::spooler;
using plat::devices::state::Fold;
using plat::devices::state::Stmt;

namespace {

// The printer of a handle, with the error when the handle or its printer is gone.
std::shared_ptr<PrinterHandle> HandleOf(HANDLE h, DWORD* error) {
  // Checks only the handle; whether its printer still exists is for the caller's transaction to
  // find out. The shared pointer keeps the record alive if another thread closes the handle
  // meanwhile. `error` is left untouched on success.
  auto handle = Handles().Get(h);
  if (!handle) *error = ERROR_INVALID_HANDLE;
  return handle;
}

// Called twice per record by Pack, once to count and once to write, so it must depend on its
// arguments alone.
void FillPrinterInfo2(Packer& p, PRINTER_INFO_2W& r, const Printer& printer, const std::optional<DEVMODEW>& dm,
                      bool is_default) {
  r.pPrinterName = p.Text(printer.name);
  r.pShareName = p.Text(printer.share);
  r.pPortName = p.Text(printer.port);
  r.pDriverName = p.Text(printer.driver);
  r.pComment = p.Text(printer.comment);
  r.pLocation = p.Text(printer.location);
  r.pDevMode = p.Mode(dm);
  r.pSepFile = p.Text(u"");
  r.pPrintProcessor = p.Text(u"winprint");
  r.pDatatype = p.Text(u"RAW");
  r.pParameters = p.Text(u"");
  // The default flag is worked out on each read from the settings row, so changing the default
  // printer needs no update of printer rows.
  r.Attributes = printer.attributes | (is_default ? PRINTER_ATTRIBUTE_DEFAULT : 0);
  r.Priority = 1;
}

}  // namespace

BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  if (auto e = plat::fail::Check("EnumPrinters")) return Fail(*e);
  if (!(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS))) return Fail(ERROR_INVALID_PARAMETER);
  if (level != 2) return Fail(ERROR_INVALID_LEVEL);
  std::vector<Printer> printers;
  std::vector<std::optional<DEVMODEW>> modes;
  std::optional<std::u16string> def;
  // One transaction reads printers, modes and default, so they belong to the same state. modes[i]
  // goes with printers[i].
  DWORD error = Run([&](sqlite3* db) -> DWORD {
    printers = AllPrinters(db);
    for (const auto& p : printers) modes.push_back(ReadMode(db, p.name, 2));
    def = ReadDefault(db);
    return 0;
  });
  if (error) return Fail(error);
  // Local printers with PRINTER_ENUM_LOCAL, connections ("\\server\share") with PRINTER_ENUM_CONNECTIONS.
  std::vector<std::size_t> chosen;
  // Collects indexes instead of copying, so that a printer and its mode are still found under one
  // number.
  for (std::size_t i = 0; i < printers.size(); ++i) {
    const bool connection = printers[i].name.starts_with(u"\\\\");
    if (connection ? (flags & PRINTER_ENUM_CONNECTIONS) || (flags & PRINTER_ENUM_LOCAL) : (flags & PRINTER_ENUM_LOCAL))
      chosen.push_back(i);
  }
  return Pack<PRINTER_INFO_2W>(chosen.size(), buffer, size, needed, returned,
                               [&](Packer& p, PRINTER_INFO_2W& r, std::size_t i) {
                                 const Printer& pr = printers[chosen[i]];
                                 FillPrinterInfo2(p, r, pr, modes[chosen[i]], def && plat::EqualsNoCase(*def, pr.name));
                               });
}

BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults) {
  if (auto e = plat::fail::Check("OpenPrinter")) return Fail(*e);
  if (!printer) return Fail(ERROR_INVALID_PARAMETER);
  *printer = 0;
  // The handle was cleared above, so a caller that ignores a failure does not go on with an old
  // value.
  const std::u16string wanted = View(name);
  if (wanted.empty()) return Fail(ERROR_INVALID_PRINTER_NAME);
  std::optional<Printer> found;
  DWORD error = Run([&](sqlite3* db) -> DWORD {
    found = FindPrinter(db, wanted);
    return found ? 0 : ERROR_INVALID_PRINTER_NAME;
  });
  if (error) return Fail(error);
  auto h = std::make_shared<PrinterHandle>();
  // Takes the stored spelling, which later shows up in journal entries made through this handle.
  h->name = found->name;
  // Without requested rights the handle gets plain use, which is not enough for DeletePrinter,
  // SetPrinterDataExW or SetPrinterW at levels 2 and 8.
  h->access = (defaults && defaults->DesiredAccess) ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
  *printer = Handles().Add(std::move(h));
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  if (auto e = plat::fail::Check("ClosePrinter")) return Fail(*e);
  // Closing a handle twice gives ERROR_INVALID_HANDLE, unless its value was handed out again.
  if (!Handles().Remove(printer)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

// Removes the printer and everything stored under its name. The handle stays in the table and
// still has to be closed.
BOOL DeletePrinter(HANDLE printer) {
  if (auto e = plat::fail::Check("DeletePrinter")) return Fail(*e);
  DWORD error = 0;
  auto h = HandleOf(printer, &error);
  if (!h) return Fail(error);
  if (!(h->access & DELETE)) return Fail(ERROR_ACCESS_DENIED);
  error = Run([&](sqlite3* db) -> DWORD {
    if (!FindPrinter(db, h->name)) return ERROR_INVALID_PRINTER_NAME;
    const std::string key = Fold(h->name);
    Stmt(db, "DELETE FROM printers WHERE fold=?").Bind(1, key).Run();
    // Left behind, these rows would be picked up by a later printer of the same name, because
    // AddPrinter does not clear printer data.
    Stmt(db, "DELETE FROM printer_data WHERE printer=?").Bind(1, key).Run();
    Stmt(db, "DELETE FROM devmodes WHERE printer=?").Bind(1, key).Run();
    // No other printer takes over: until a new default is set, GetDefaultPrinterW answers
    // ERROR_FILE_NOT_FOUND.
    if (auto def = ReadDefault(db); def && plat::EqualsNoCase(*def, h->name))
      Stmt(db, "DELETE FROM settings WHERE name='default_printer'").Run();
    Record(db, "delete_printer", h->name);
    return 0;
  });
  return error ? Fail(error) : TRUE;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  if (auto e = plat::fail::Check("GetPrinter")) return Fail(*e);
  DWORD error = 0;
  auto h = HandleOf(printer, &error);
  if (!h) return Fail(error);
  if (level != 2 && level != 8 && level != 9) return Fail(ERROR_INVALID_LEVEL);
  std::optional<Printer> found;
  std::optional<DEVMODEW> dm;
  bool is_default = false;
  error = Run([&](sqlite3* db) -> DWORD {
    found = FindPrinter(db, h->name);
    if (!found) return ERROR_INVALID_PRINTER_NAME;
    // The level is also the key of the stored mode, so levels 2, 8 and 9 may return different
    // modes. A missing one gives a null pDevMode.
    dm = ReadMode(db, h->name, level);
    auto def = ReadDefault(db);
    is_default = def && plat::EqualsNoCase(*def, h->name);
    return 0;
  });
  if (error) return Fail(error);
  if (level == 2)
    return Pack<PRINTER_INFO_2W>(1, buffer, size, needed, nullptr, [&](Packer& p, PRINTER_INFO_2W& r, std::size_t) {
      FillPrinterInfo2(p, r, *found, dm, is_default);
    });
  // Levels 8 and 9 share one layout.
  return Pack<PRINTER_INFO_8W>(1, buffer, size, needed, nullptr,
                               [&](Packer& p, PRINTER_INFO_8W& r, std::size_t) { r.pDevMode = p.Mode(dm); });
}

BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command) {
  if (auto e = plat::fail::Check("SetPrinter")) return Fail(*e);
  DWORD error = 0;
  auto h = HandleOf(printer, &error);
  if (!h) return Fail(error);
  if (level != 2 && level != 8 && level != 9) return Fail(ERROR_INVALID_LEVEL);
  if (command != 0 || !info) return Fail(ERROR_INVALID_PARAMETER);
  // Level 9 needs no administrator right; levels 2 and 8 do.
  if (level != 9 && !(h->access & PRINTER_ACCESS_ADMINISTER)) return Fail(ERROR_ACCESS_DENIED);
  // `info` is read by the layout of its level, so the level must be checked before this cast.
  const DEVMODEW* given = level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(info)->pDevMode
                                     : reinterpret_cast<PRINTER_INFO_8W*>(info)->pDevMode;
  // At level 2 a null mode is allowed: the call succeeds and is journalled but changes no mode.
  // Levels 8 and 9 carry nothing else, so there it is an error.
  if (!given) {
    if (level != 2) return Fail(ERROR_INVALID_PARAMETER);
  } else if (given->dmSize < offsetof(DEVMODEW, dmDuplex) + sizeof(SHORT)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  error = Run([&](sqlite3* db) -> DWORD {
    if (!FindPrinter(db, h->name)) return ERROR_INVALID_PRINTER_NAME;
    if (given) {
      DEVMODEW dm{};
      // Copies no more than the caller says it has and no more than fits. A dmSize of 96 fills 96
      // bytes and leaves the other 124 zero; a larger one than 220 is cut. dmSize is then set to
      // the full size, which is what gets stored.
      std::memcpy(&dm, given, std::min<std::size_t>(given->dmSize, sizeof dm));
      dm.dmSize = sizeof dm;
      WriteMode(db, h->name, level, dm);
    }
    Record(db, "set_printer", h->name, plat::Utf8ToUtf16(std::to_string(level)));
    return 0;
  });
  return error ? Fail(error) : TRUE;
}

// Answers the size of a mode for mode 0, 1 when a mode was copied to `out`, and -1 with the last
// error set on failure. Window, device name and input mode are not looked at.
LONG DocumentPropertiesW(HWND, HANDLE printer, LPWSTR, DEVMODEW* out, DEVMODEW*, DWORD mode) {
  if (auto e = plat::fail::Check("DocumentProperties")) {
    SetLastError(*e);
    return -1;
  }
  DWORD error = 0;
  auto h = HandleOf(printer, &error);
  if (!h) {
    SetLastError(error);
    return -1;
  }
  // The size is the same for every printer, so this needs a valid handle but no look at the store.
  if (mode == 0) return static_cast<LONG>(sizeof(DEVMODEW));
  if (mode != DM_OUT_BUFFER || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::optional<DEVMODEW> dm;
  error = Run([&](sqlite3* db) -> DWORD {
    auto found = FindPrinter(db, h->name);
    if (!found) return ERROR_INVALID_PRINTER_NAME;
    auto driver = FindDriver(db, found->driver, CurrentEnvironment());
    if (!driver) return ERROR_UNKNOWN_PRINTER_DRIVER;
    // Built afresh from the driver row, not read from the modes that SetPrinterW stores.
    dm = DriverDefaultMode(driver->d, found->name);
    return 0;
  });
  if (error) {
    SetLastError(error);
    return -1;
  }
  std::memcpy(out, &*dm, sizeof(DEVMODEW));
  return 1;
}

// Returns the error directly and leaves the last error alone. Key and value names match without
// regard to spelling differences that Fold removes. The value name may be empty, the key may not.
DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD* type, BYTE* data, DWORD size,
                        DWORD* needed) {
  if (auto e = plat::fail::Check("GetPrinterDataEx")) return *e;
  DWORD error = 0;
  auto h = HandleOf(printer, &error);
  if (!h) return error;
  if (!key || !*key || !value || !needed) return ERROR_INVALID_PARAMETER;
  std::string bytes;
  DWORD stored_type = 0;
  error = Run([&](sqlite3* db) -> DWORD {
    if (!FindPrinter(db, h->name)) return ERROR_INVALID_PRINTER_NAME;
    Stmt q(db, "SELECT type, data FROM printer_data WHERE printer=? AND keyfold=? AND valuefold=?");
    q.Bind(1, Fold(h->name)).Bind(2, Fold(key)).Bind(3, Fold(value));
    if (!q.Step()) return ERROR_FILE_NOT_FOUND;
    stored_type = static_cast<DWORD>(q.Int(0));
    bytes = q.Blob(1);
    return 0;
  });
  if (error) return error;
  *needed = static_cast<DWORD>(bytes.size());
  // Size and type are reported even when the buffer is too small, so one call with size 0 learns
  // both. An empty value succeeds without a buffer.
  if (type) *type = stored_type;
  if (bytes.size() > size || (!bytes.empty() && !data)) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return 0;
}

DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD type, const BYTE* data, DWORD size) {
  if (auto e = plat::fail::Check("SetPrinterDataEx")) return *e;
  DWORD error = 0;
  auto h = HandleOf(printer, &error);
  if (!h) return error;
  // Null data is accepted only with size 0, which stores an empty value.
  if (!key || !*key || !value || (size && !data)) return ERROR_INVALID_PARAMETER;
  if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  return Run([&](sqlite3* db) -> DWORD {
    if (!FindPrinter(db, h->name)) return ERROR_INVALID_PRINTER_NAME;
    // Replaces a value of the same folded key and name, including its type and its spelling.
    Stmt(db,
         "INSERT OR REPLACE INTO printer_data(printer, keyfold, valuefold, key, value, type, data) "
         "VALUES(?,?,?,?,?,?,?)")
        .Bind(1, Fold(h->name))
        .Bind(2, Fold(key))
        .Bind(3, Fold(value))
        .Bind(4, plat::Utf16ToUtf8(key))
        .Bind(5, plat::Utf16ToUtf8(value))
        .Bind(6, static_cast<std::int64_t>(type))
        .BindBlob(7, data, size)
        .Run();
    Record(db, "set_printer_data", h->name, View(key) + u"\\" + View(value));
    return 0;
  });
}

BOOL GetDefaultPrinterW(LPWSTR buffer, DWORD* size) {
  if (auto e = plat::fail::Check("GetDefaultPrinter")) return Fail(*e);
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  std::optional<std::u16string> def;
  DWORD error = Run([&](sqlite3* db) -> DWORD {
    def = ReadDefault(db);
    return def ? 0 : ERROR_FILE_NOT_FOUND;
  });
  if (error) return Fail(error);
  // Counted in characters with the terminator, unlike the byte counts elsewhere in this file: a
  // printer named "Lab" needs 4. The count is written back on success too.
  const DWORD want = static_cast<DWORD>(def->size() + 1);
  if (!buffer || *size < want) {
    *size = want;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  plat::CopyTruncate(buffer, want, *def);
  *size = want;
  return TRUE;
}

BOOL SetDefaultPrinterW(LPCWSTR name) {
  if (auto e = plat::fail::Check("SetDefaultPrinter")) return Fail(*e);
  const std::u16string wanted = View(name);
  if (wanted.empty()) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = Run([&](sqlite3* db) -> DWORD {
    auto found = FindPrinter(db, wanted);
    if (!found) return ERROR_INVALID_PRINTER_NAME;
    // Stores the printer's own spelling, not the caller's. The fixed name keeps this to a single
    // row, so a new default overwrites the old one.
    Stmt(db, "INSERT OR REPLACE INTO settings(name, value) VALUES('default_printer', ?)")
        .Bind(1, plat::Utf16ToUtf8(found->name))
        .Run();
    Record(db, "set_default", found->name);
    return 0;
  });
  return error ? Fail(error) : TRUE;
}

BOOL EnumPrinterDriversW(LPWSTR server, LPWSTR environment, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                         DWORD* returned) {
  if (auto e = plat::fail::Check("EnumPrinterDrivers")) return Fail(*e);
  if (server && *server) return Fail(ERROR_INVALID_PARAMETER);
  if (level != 2) return Fail(ERROR_INVALID_LEVEL);
  const std::u16string env_text = View(environment);
  // "all" is tested before Canonical, which would refuse it as unknown. `env` then stays empty, so
  // the filter below must test `all` before reading it.
  const bool all = plat::EqualsNoCase(env_text, u"all");
  std::optional<std::u16string> env;
  if (!all) {
    env = Canonical(env_text);
    if (!env) return Fail(ERROR_INVALID_ENVIRONMENT);
  }
  std::vector<Driver> drivers;
  DWORD error = Run([&](sqlite3* db) -> DWORD {
    for (auto& r : AllDrivers(db))
      if (all || r.d.environment == *env) drivers.push_back(std::move(r.d));
    return 0;
  });
  if (error) return Fail(error);
  return Pack<DRIVER_INFO_2W>(drivers.size(), buffer, size, needed, returned,
                              [&](Packer& p, DRIVER_INFO_2W& r, std::size_t i) {
                                const Driver& d = drivers[i];
                                r.cVersion = d.version;
                                r.pName = p.Text(d.name);
                                r.pEnvironment = p.Text(d.environment);
                                // An empty name is passed on as empty; FilePath would turn it into
                                // the bare driver folder with a trailing backslash.
                                r.pDriverPath = p.Text(d.driver_path.empty() ? u"" : FilePath(d.driver_path, d.environment));
                                r.pDataFile = p.Text(d.data_file.empty() ? u"" : FilePath(d.data_file, d.environment));
                                r.pConfigFile = p.Text(d.config_file.empty() ? u"" : FilePath(d.config_file, d.environment));
                              });
}

BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, BYTE* buffer, DWORD size,
                                DWORD* needed) {
  if (auto e = plat::fail::Check("GetPrinterDriverDirectory")) return Fail(*e);
  if (server && *server) return Fail(ERROR_INVALID_PARAMETER);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  auto dir = DriverDirectory(View(environment));
  if (!dir) return Fail(ERROR_INVALID_ENVIRONMENT);
  // In bytes with the terminator: a path of 37 characters needs (37 + 1) * 2 = 76.
  const DWORD want = static_cast<DWORD>((dir->size() + 1) * sizeof(WCHAR));
  if (needed) *needed = want;
  if (!buffer || size < want) return Fail(ERROR_INSUFFICIENT_BUFFER);
  plat::CopyTruncate(reinterpret_cast<WCHAR*>(buffer), dir->size() + 1, *dir);
  return TRUE;
}

// Removes one driver of one environment, and its files when the flags ask for it. The checks run
// in order: existence, version if requested, busy count, printers still using it.
BOOL DeletePrinterDriverExW(LPWSTR server, LPWSTR environment, LPWSTR driver, DWORD delete_flags, DWORD version) {
  if (auto e = plat::fail::Check("DeletePrinterDriverEx")) return Fail(*e);
  if (server && *server) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string name = View(driver);
  if (name.empty()) return Fail(ERROR_INVALID_PARAMETER);
  auto env = Canonical(View(environment));
  if (!env) return Fail(ERROR_INVALID_ENVIRONMENT);
  std::vector<std::u16string> to_delete;
  DWORD error = Run([&](sqlite3* db) -> DWORD {
    auto row = FindDriver(db, name, *env);
    if (!row) return ERROR_UNKNOWN_PRINTER_DRIVER;
    if ((delete_flags & DPD_DELETE_SPECIFIC_VERSION) && row->d.version != version) return ERROR_UNKNOWN_PRINTER_DRIVER;
    // Each refused call uses up one from the count, so a caller that keeps trying gets through in
    // the end. This comes before the printer check and so counts down even when a printer uses the
    // driver.
    if (row->busy > 0) {
      Stmt(db, "UPDATE drivers SET busy=busy-1 WHERE fold=? AND env=?").Bind(1, Fold(name)).Bind(2, U8(*env)).Run();
      return ERROR_PRINTER_DRIVER_IN_USE;
    }
    // AddPrinter ties printers to drivers of the current environment only, so drivers of other
    // environments can go without this check.
    if (*env == CurrentEnvironment()) {
      for (const auto& p : AllPrinters(db))
        if (plat::EqualsNoCase(p.driver, row->d.name)) return ERROR_PRINTER_DRIVER_IN_USE;
    }
    // Must come before the list of kept files is built; with its row still there, the driver's own
    // files would all count as used by another driver.
    Stmt(db, "DELETE FROM drivers WHERE fold=? AND env=?").Bind(1, Fold(name)).Bind(2, U8(*env)).Run();
    Record(db, "delete_driver", row->d.name, *env);
    if (delete_flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
      std::set<std::string> kept;
      // With DPD_DELETE_ALL_FILES the set stays empty, so files shared with other drivers are
      // deleted too. Comparing full folded paths keeps a "prn.dll" of x64 apart from the one of
      // W32X86.
      if (!(delete_flags & DPD_DELETE_ALL_FILES))
        for (const auto& other : AllDrivers(db))
          for (const auto& f : DriverFiles(other.d)) kept.insert(Fold(f));
      for (const auto& f : DriverFiles(row->d))
        if (!kept.count(Fold(f))) {
          // Only noted here; the files are unlinked after the transaction, so a store failure
          // leaves them on disk. The journal entry is written before the unlink, whose result is
          // not looked at.
          to_delete.push_back(f);
          Record(db, "delete_file", f);
        }
    }
    return 0;
  });
  if (error) return Fail(error);
  // The service is a native process: no WOW64 redirection.
  for (const auto& f : to_delete)
    if (auto host = plat::sys::HostPathNoRedirect(f)) ::unlink(host->c_str());
  return TRUE;
}
