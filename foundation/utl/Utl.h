// Static routines the whole program shares: operating-system identification,
// version comparison, starting a program and waiting for it, number and
// position parsing, in-place text replacement and trimming, list membership
// and MAC-address formatting. Every routine catches its own faults and logs one line.
#pragma once

#include <string>

#include "platform/base/types.h"

// OS version codes of CUtl::MyGetOSVersion.
inline constexpr DWORD OS_WIN9X = 0x10000;
inline constexpr DWORD OS_WIN95 = 0x10001;
inline constexpr DWORD OS_WIN95_OSR2 = 0x10002;
inline constexpr DWORD OS_WIN98 = 0x10003;
inline constexpr DWORD OS_WIN98_SE = 0x10004;
inline constexpr DWORD OS_WINME = 0x10005;
inline constexpr DWORD OS_WINNT3 = 0x20001;
inline constexpr DWORD OS_WINNT4 = 0x20002;
inline constexpr DWORD OS_WIN2000 = 0x40001;
inline constexpr DWORD OS_WINXP = 0x40002;
inline constexpr DWORD OS_WIN2003 = 0x40003;
inline constexpr DWORD OS_VISTA = 0x100001;
inline constexpr DWORD OS_WIN7 = 0x100002;

class CUtl {
 public:
  // The OS version code (0 when unknown or unreadable); minor and major are filled when the version was read.
  static DWORD MyGetOSVersion(DWORD* pdwMinor, DWORD* pdwMajor);
  // True on an NT server product (type 3) whose suite mask has terminal services (0x10).
  static BOOL IsWindowTerminalServer();
  // True when the file opens for reading with shared read.
  static BOOL CheckFile(const WCHAR* path);

  // Starts a program, breaking away from "ARP Job" when allowed, and waits
  // for it when `wait` is not 0: 0, the system error, 258 on time-out, 87 for an empty program.
  static DWORD RunExecute(const WCHAR* program, const WCHAR* parameters, DWORD* exit_code, DWORD wait);
  // Opens "ARP Job" and allows break-away from it; true when that worked.
  static BOOL IsProcessInARPJob();
  // Waits in 100 ms steps up to `limit` (INFINITE: no limit): 0, 258, the system error, 87 for no handle.
  static DWORD WaitForProcess(HANDLE process, DWORD limit, DWORD* exit_code);

  // Decimal (a C integer parse) or, after "0x", hexadecimal of the last eight characters.
  static DWORD StringToDword(const WCHAR* text);
  // "x,y" scaled by the screen's DPI factors (fixed once per process): 0, 87 for an empty text.
  static DWORD StringToXY(int* x, const WCHAR* text, int* y);
  // "a,b,c" without scaling; each output may be null: 0, 87 for an empty text.
  static DWORD StringToXYZ(DWORD* first, const WCHAR* text, DWORD* second, DWORD* third);

  // Replaces every occurrence of `find` in the buffer (`size` characters): 0, 87, 122 (buffer unchanged).
  static DWORD ChangeString(WCHAR* buffer, const WCHAR* find, const WCHAR* replace, DWORD size);
  // Removes the leading characters of `set`; a text made only of them is left as it is.
  static void TrimLeft(const WCHAR* set, WCHAR* text);
  // Removes the trailing characters of `set`.
  static void TrimRight(const WCHAR* set, WCHAR* text);
  // True when an item of the list (split at any of `separators`, trimmed of
  // blanks, tabs and double quotes) equals `item` without case.
  static BOOL IsStringIncluded(const WCHAR* item, const WCHAR* list, const WCHAR* separators);
  // Six bytes as twelve upper-case hex digits into `out` (260 characters).
  static BOOL ByteToString(const BYTE* bytes, WCHAR* out);
  // 0 equal, 1 the first is higher, 2 the second is higher, 3 a text is empty or missing.
  static DWORD CompareVersions(const WCHAR* first, const WCHAR* second);
  // The base name of the product's installed printer driver's data file into
  // `out` (256 characters): 0, 13 when the driver is not installed, or the
  // error of the driver enumeration.
  static DWORD GetOEMID(WCHAR* out);

  // Installing-state data under the product key that the script manager opened.
  // A string under "KXInst_Installing\Setup" (up to 1023 characters), empty when missing.
  static std::u16string GetSetupData(const WCHAR* name);
  // A DWORD under "KXInst_Installing\SearchPrinter", 0xFFFFFFFF when missing.
  static DWORD GetSearchPrinterData(const WCHAR* name);
  // Writes that DWORD: 0 or the registry's error (13 without a name or an open product key).
  static DWORD SetSearchPrinterData(const WCHAR* name, DWORD value);
};
