// The simulated print spooler: printers, printer drivers with their files,
// printer data, the default printer and one device mode per printer and
// level (2 the printer's, 8 the global default, 9 the current user's).
//
// The state lives in "<root>/spooler.db" (SQLite, see state_db.h), so every
// process of the simulated machine sees one spooler and tests can inspect it.
// Every call is one transaction. Changes are recorded in a journal.
//
// What is kept from Windows:
// - Printer and driver names compare without case; printers enumerate by
//   name without case, drivers by name and environment.
// - Enumerations and reads fill the caller's buffer with the records first
//   and their texts (and device modes) after them; a buffer that is too
//   small fails with 122 (ERROR_INSUFFICIENT_BUFFER) and the needed size.
// - The environments are "Windows x64" (driver folder "x64"), "Windows NT
//   x86" ("W32X86") and "Windows IA64" ("IA64"); another one fails with 1805.
//   The current environment is that of the OS: "Windows x64" on a 64-bit OS,
//   "Windows NT x86" on a 32-bit one. Printers use the driver of the current
//   environment.
// - OpenPrinter of an unknown name fails with 1801. DeletePrinter needs the
//   DELETE right and SetPrinter at levels 2 and 8 PRINTER_ACCESS_ADMINISTER
//   (both in PRINTER_ALL_ACCESS); otherwise 5.
// - DeletePrinterDriverEx: 1797 for a driver not installed for that
//   environment; 3001 while a printer uses it. With DPD_DELETE_UNUSED_FILES
//   the driver's files that no other driver names are deleted from the
//   drive (without WOW64 redirection, as the spooler service is native);
//   DPD_DELETE_ALL_FILES deletes all of them.
//
// What differs: only the local server is served (a server name other than
// empty fails with 87); there are no jobs, ports, forms or print processors;
// SetPrinter at level 2 takes only the device mode; DocumentProperties
// answers the size query and DM_OUT_BUFFER (the driver's default device mode).
//
// Every call can be made to fail with a plat::fail switch named after it
// without the W ("EnumPrinters", "OpenPrinter", "DeletePrinterDriverEx",
// ...). A driver can be made to answer 3001 for a number of further
// DeletePrinterDriverEx calls (SetDriverBusy), across processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/types.h"
#include "platform/fs/fs.h"

inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_INVALID_ENVIRONMENT = 1805;

inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;

inline constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
inline constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

inline constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
inline constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
inline constexpr DWORD PRINTER_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;

inline constexpr DWORD DPD_DELETE_UNUSED_FILES = 0x00000001;
inline constexpr DWORD DPD_DELETE_SPECIFIC_VERSION = 0x00000002;
inline constexpr DWORD DPD_DELETE_ALL_FILES = 0x00000004;

inline constexpr DWORD DM_OUT_BUFFER = 2;
inline constexpr DWORD DM_DUPLEX = 0x00001000;
inline constexpr SHORT DMDUP_SIMPLEX = 1;
inline constexpr SHORT DMDUP_VERTICAL = 2;
inline constexpr SHORT DMDUP_HORIZONTAL = 3;

// The printer variant of the Win32 device mode, in its field order.
struct DEVMODEW {
  WCHAR dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmNup;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  DWORD DesiredAccess;
};

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

struct PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
};
struct PRINTER_INFO_9W {
  LPDEVMODEW pDevMode;
};

struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};

namespace plat::spooler {

inline constexpr const char16_t* kEnvX64 = u"Windows x64";
inline constexpr const char16_t* kEnvX86 = u"Windows NT x86";

// The current environment of the simulated OS.
std::u16string CurrentEnvironment();
// The driver folder of an environment ("C:\Windows\System32\spool\drivers\x64"),
// nothing for an unknown one (empty: the current environment).
std::optional<std::u16string> DriverDirectory(std::u16string_view environment);

// A driver as the spooler keeps it. File paths are Windows paths.
struct Driver {
  std::u16string name;
  std::u16string environment;  // empty: the current one
  DWORD version = 3;
  std::u16string driver_path;
  std::u16string data_file;
  std::u16string config_file;
  std::vector<std::u16string> dependent_files;
  SHORT default_duplex = DMDUP_SIMPLEX;  // of the driver's default device mode
};

struct Printer {
  std::u16string name;
  std::u16string driver;
  std::u16string port;
  std::u16string location;
  std::u16string comment;
  std::u16string share;
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
};

// Installs (or replaces) a driver: 0, 1805 for an unknown environment, 87
// for an empty name. The files are not copied; they are where the paths say.
[[nodiscard]] DWORD AddDriver(const Driver& driver);
// Adds a printer on a driver of the current environment, its three device
// modes set to the driver's default: 0, 1797 without that driver, 183 when
// the name exists, 87 for an empty name.
[[nodiscard]] DWORD AddPrinter(const Printer& printer);
// The next `calls` DeletePrinterDriverEx calls for this driver and
// environment answer 3001 (0: none).
void SetDriverBusy(std::u16string_view name, std::u16string_view environment, int calls);

std::vector<Printer> Printers();
std::vector<Driver> Drivers();
std::optional<std::u16string> DefaultPrinter();
// A printer's device mode of level 2, 8 or 9, nothing when there is none.
std::optional<DEVMODEW> DeviceMode(std::u16string_view printer, DWORD level);

// One change as the spooler carried it out: "add_driver", "add_printer",
// "delete_printer", "delete_driver" (detail: environment), "delete_file"
// (target: the file's Windows path), "set_printer" (detail: the level),
// "set_printer_data" (detail: key\value), "set_default".
struct JournalEntry {
  std::int64_t seq = 0;
  std::int64_t pid = 0;
  std::string op;
  std::u16string target;
  std::u16string detail;
};
std::vector<JournalEntry> Journal(std::int64_t after_seq = 0);

}  // namespace plat::spooler

// The Win32 calls. Sizes are in bytes unless named otherwise.
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned);
BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
BOOL DeletePrinter(HANDLE printer);
// Levels 2, 8 and 9; 124 for another.
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command);
// Size query (mode 0) or the driver's default into `out` (DM_OUT_BUFFER):
// the size, IDOK (1), or a negative number on failure (the error is set).
LONG DocumentPropertiesW(HWND window, HANDLE printer, LPWSTR device_name, DEVMODEW* out, DEVMODEW* in, DWORD mode);
// These two answer the error instead of setting it: 0, 2 for a missing
// value, 234 (ERROR_MORE_DATA) with the needed size.
DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD* type, BYTE* data, DWORD size, DWORD* needed);
DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD type, const BYTE* data, DWORD size);
// `size` in characters, with the terminator; 2 when there is no default.
BOOL GetDefaultPrinterW(LPWSTR buffer, DWORD* size);
BOOL SetDefaultPrinterW(LPCWSTR name);
// Level 2; the environment null for the current one, "all" for every one.
BOOL EnumPrinterDriversW(LPWSTR server, LPWSTR environment, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                         DWORD* returned);
// Level 1: the driver folder of the environment (null: the current one).
BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, BYTE* buffer, DWORD size,
                                DWORD* needed);
BOOL DeletePrinterDriverExW(LPWSTR server, LPWSTR environment, LPWSTR driver, DWORD delete_flags, DWORD version);
