/*
 * Checks the emulated print spooler through the Windows printing calls, with the plat::spooler
 * functions used to prepare drivers and printers and to look at the result. A test usually
 * installs a driver, adds a printer that names it, opens a handle and then calls the API under
 * test. The fixture holds a temporary system root that keeps the tests apart. Many calls follow
 * the Windows pattern of two steps: a first call with no buffer gives the size, a second one fills
 * a buffer of that size.
 */
#include "platform/devices/spooler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

namespace sp = plat::spooler;

// Narrow text lets results be joined and compared as std::string and shown readably in trace
// messages.
std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

class Spooler : public testing::Test {
 protected:
  // An empty environment stands for the current one of the machine. The ASSERT in this helper and
  // in AddPrinter leaves only the helper, so the calling test goes on after a failure.
  void AddDriver(std::u16string name, std::u16string env = u"", std::u16string data = u"data.dll",
                 std::u16string driver_path = u"drv.dll") {
    sp::Driver d;
    d.name = name;
    d.environment = env;
    d.driver_path = driver_path;
    d.data_file = data;
    ASSERT_EQ(sp::AddDriver(d), 0u);
  }
  // The driver has to be installed before a printer can name it, so tests call AddDriver first.
  void AddPrinter(std::u16string name, std::u16string driver) {
    sp::Printer p;
    p.name = name;
    p.driver = driver;
    p.port = u"USB001";
    ASSERT_EQ(sp::AddPrinter(p), 0u);
  }
  // The name is taken by value because OpenPrinterW wants a writable pointer, which data() gives
  // on the local copy. A failed open is reported here and the handle comes back as 0; the caller
  // closes the handle.
  HANDLE Open(std::u16string name, DWORD access = PRINTER_ALL_ACCESS) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = 0;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, &defaults)) << GetLastError();
    return h;
  }
  // A file of the host tree for a Windows path, created with some bytes.
  std::string Touch(std::u16string_view windows_path) {
    // The file is made at the place the Windows path maps to in the host tree, so tests can check
    // with std::filesystem what the spooler deleted.
    std::string host = *plat::sys::HostPathNoRedirect(windows_path);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    plvtest::WriteHostFile(host, "x");
    return host;
  }
  // The result of the size query is not checked because it depends on the content: it fails with a
  // size when there are printers and succeeds with 0 when there are none. In the second case the
  // buffer is empty and the next call must succeed again.
  std::vector<std::u16string> EnumNames() {
    DWORD needed = 0, returned = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned));
    std::vector<std::u16string> names;
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    // The names point into buf, so they are copied into strings before the buffer goes away.
    for (DWORD i = 0; i < returned; ++i) names.push_back(info[i].pPrinterName);
    return names;
  }

  plvtest::TempSysroot root_;
};

TEST_F(Spooler, EnumPrintersFillsRecordsTextsAndDeviceModesAfterASizeQuery) {
  AddDriver(u"Pellavo");
  // The driver is named in another case than it was installed with; the check of pDriverName below
  // expects the installed spelling.
  AddPrinter(u"Office", u"PELLAVO");
  AddPrinter(u"attic", u"Pellavo");
  ASSERT_TRUE(SetDefaultPrinterW(u"office"));

  // The 7 is a marker: a failing size query must set the count to 0 and not leave the caller's
  // value.
  DWORD needed = 0, returned = 7;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
  // The size must cover more than the two fixed records, since names and device modes are stored
  // in the same buffer.
  ASSERT_GT(needed, 2 * sizeof(PRINTER_INFO_2W));

  // One byte too few is still too small; the call must not fill in part of the list and succeed.
  std::vector<BYTE> small(needed - 1);
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, small.data(), needed - 1, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 2u);
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  // By name without case; the driver name as the driver was installed.
  EXPECT_EQ(std::u16string(info[0].pPrinterName), u"attic");
  EXPECT_EQ(std::u16string(info[1].pPrinterName), u"Office");
  EXPECT_EQ(std::u16string(info[1].pDriverName), u"Pellavo");
  EXPECT_EQ(std::u16string(info[1].pPortName), u"USB001");
  EXPECT_TRUE(info[1].Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  EXPECT_FALSE(info[0].Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  ASSERT_NE(info[1].pDevMode, nullptr);
  EXPECT_EQ(std::u16string(info[1].pDevMode->dmDeviceName), u"Office");
  // The texts have to lie behind the two records and inside the buffer. A pointer into the
  // spooler's own memory would pass the comparisons above and fail here.
  for (DWORD i = 0; i < returned; ++i) {
    for (const WCHAR* p : {info[i].pPrinterName, info[i].pDriverName, info[i].pPortName})
      EXPECT_TRUE(reinterpret_cast<const BYTE*>(p) >= buf.data() + 2 * sizeof(PRINTER_INFO_2W) &&
                  reinterpret_cast<const BYTE*>(p) < buf.data() + needed);
  }
}

TEST_F(Spooler, EnumPrintersWithoutPrintersSucceedsWithNone) {
  // Both start at 5 so that the test sees the call write the zeros itself. With nothing to list, a
  // null buffer of size 0 is large enough.
  DWORD needed = 5, returned = 5;
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
}

TEST_F(Spooler, OpenAndDeleteFollowTheNameAndTheRights) {
  AddDriver(u"Pellavo");
  AddPrinter(u"Office", u"Pellavo");
  ASSERT_TRUE(SetDefaultPrinterW(u"Office"));

  HANDLE h = 0;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Nowhere"), &h, &all));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

  // The name matches without case, but the handle carries the use right only, so the delete is
  // refused and the printer stays for the next step.
  HANDLE use = Open(u"OFFICE", PRINTER_ACCESS_USE);
  EXPECT_FALSE(DeletePrinter(use));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ClosePrinter(use));
  EXPECT_FALSE(ClosePrinter(use));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Open asks for PRINTER_ALL_ACCESS by default, which includes the right to delete.
  HANDLE full = Open(u"office");
  ASSERT_TRUE(DeletePrinter(full));
  EXPECT_TRUE(EnumNames().empty());
  // The default went with it; a second delete through the same handle finds nothing.
  EXPECT_FALSE(sp::DefaultPrinter());
  // Deleting the printer does not close the handle: it can still be passed in, and the error names
  // the missing printer, not a bad handle. It still has to be closed afterwards.
  EXPECT_FALSE(DeletePrinter(full));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  ClosePrinter(full);

  auto journal = sp::Journal();
  // back() on an empty vector is undefined, so the test stops here when nothing was recorded.
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().op, "delete_printer");
  // The journal holds the name as the printer was added, not the lower-case spelling used to open
  // it.
  EXPECT_EQ(U8(journal.back().target), "Office");
}

TEST_F(Spooler, PrinterDataIsReadWithASizeAndGoesWithThePrinter) {
  AddDriver(u"Pellavo");
  AddPrinter(u"Old", u"Pellavo");
  HANDLE h = Open(u"Old");
  const std::u16string id = u"USBPRINT\\PellavoP1";
  // Printer data is counted in bytes with the terminator: the id has 18 characters, so (18 + 1) *
  // 2 = 38.
  const DWORD bytes = static_cast<DWORD>((id.size() + 1) * 2);
  ASSERT_EQ(SetPrinterDataExW(h, u"PnPData", u"HardwareID", 1, reinterpret_cast<const BYTE*>(id.c_str()), bytes), 0u);

  WCHAR text[128] = {};
  DWORD type = 0, needed = 0;
  // Key and value names are given in another case and must still match. The 4-byte buffer is too
  // small for the 38 bytes, so the call reports the full size. These calls return the error code
  // itself, not through GetLastError.
  EXPECT_EQ(GetPrinterDataExW(h, u"pnpdata", u"HARDWAREID", &type, reinterpret_cast<BYTE*>(text), 4, &needed),
            ERROR_MORE_DATA);
  EXPECT_EQ(needed, bytes);
  ASSERT_EQ(GetPrinterDataExW(h, u"PnPData", u"HardwareID", &type, reinterpret_cast<BYTE*>(text), sizeof text, &needed),
            0u);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(std::u16string(text), id);
  EXPECT_EQ(GetPrinterDataExW(h, u"PnPData", u"Other", &type, reinterpret_cast<BYTE*>(text), sizeof text, &needed),
            ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  // A new printer under the old name must not inherit the data of the deleted one, so the same
  // value is now not found.
  AddPrinter(u"Old", u"Pellavo");
  HANDLE again = Open(u"Old");
  EXPECT_EQ(GetPrinterDataExW(again, u"PnPData", u"HardwareID", &type, reinterpret_cast<BYTE*>(text), sizeof text,
                              &needed),
            ERROR_FILE_NOT_FOUND);
  ClosePrinter(again);
}

TEST_F(Spooler, DefaultPrinterNameWithItsSize) {
  // This size counts characters, not bytes, and the call uses it both as input and as output.
  DWORD size = 64;
  WCHAR name[64];
  EXPECT_FALSE(GetDefaultPrinterW(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  AddDriver(u"Pellavo");
  AddPrinter(u"Office Printer", u"Pellavo");
  // A failed change must not set a default; only the name of an installed printer is accepted.
  EXPECT_FALSE(SetDefaultPrinterW(u"Missing"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  ASSERT_TRUE(SetDefaultPrinterW(u"office printer"));

  size = 3;
  EXPECT_FALSE(GetDefaultPrinterW(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // "Office Printer" has 14 characters and the terminator makes 15. The next call passes exactly
  // this size on and must succeed with it.
  EXPECT_EQ(size, 15u);
  ASSERT_TRUE(GetDefaultPrinterW(name, &size));
  EXPECT_EQ(std::u16string(name), u"Office Printer");
}

TEST_F(Spooler, DriversEnumerateForTheCurrentEnvironmentOrAll) {
  // The same driver name is installed for two environments, which count as two drivers. The third
  // gives its environment in lower case and its data file as a full path.
  AddDriver(u"Pellavo", u"", u"plvd1pp.dll");
  AddDriver(u"Pellavo", sp::kEnvX86, u"plvd1pp.dll");
  AddDriver(u"Other", u"windows x64", u"C:\\Elsewhere\\other.dll");

  // Sizes the buffer with a first call, then turns each record into "name|environment|data file".
  // The strings are built before buf is freed, as the record pointers lead into it.
  auto list = [](const WCHAR* env) {
    DWORD needed = 0, returned = 0;
    EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(env), 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(env), 2, buf.data(), needed, &needed, &returned));
    std::vector<std::string> out;
    auto* info = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < returned; ++i) out.push_back(U8(info[i].pName) + "|" + U8(info[i].pEnvironment) + "|" + U8(info[i].pDataFile));
    return out;
  };
  // The list is sorted by name and leaves out the x86 driver. A bare data file name gets the
  // driver directory put in front, a full path stays as it is, and the environment has its
  // standard spelling.
  EXPECT_EQ(list(nullptr),
            (std::vector<std::string>{"Other|Windows x64|C:\\Elsewhere\\other.dll",
                                      "Pellavo|Windows x64|C:\\Windows\\System32\\spool\\drivers\\x64\\plvd1pp.dll"}));
  // Two entries for Pellavo and one for Other.
  EXPECT_EQ(list(u"all").size(), 3u);

  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(u"Windows 3.1"), 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ENVIRONMENT);
  EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(Spooler, DriverDirectoryFollowsTheBitnessOfTheOs) {
  struct Case {
    const char* is64;
    const WCHAR* env;
    std::u16string want;
  };
  const Case cases[] = {
      {"true", nullptr, u"C:\\Windows\\System32\\spool\\drivers\\x64"},
      {"true", u"Windows NT x86", u"C:\\Windows\\System32\\spool\\drivers\\W32X86"},
      {"false", nullptr, u"C:\\Windows\\System32\\spool\\drivers\\W32X86"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.is64) + " " + (c.env ? U8(c.env) : "current"));
    // Each case changes the bitness in the same system root, so a null environment means x64 in
    // the first case and x86 in the last.
    plat::sys::SetMachine("os", "64bit", c.is64);
    plat::sys::Reset();
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(c.env), 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The size is in bytes with the terminator: the x64 path has 37 characters, so 76 bytes are
    // needed.
    EXPECT_EQ(needed, (c.want.size() + 1) * 2);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(c.env), 1, buf.data(), needed, &needed));
    EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(buf.data())), c.want);
  }
}

TEST_F(Spooler, DeletePrinterDriverExAnswersAsTheSpoolerDoes) {
  AddDriver(u"Pellavo");
  AddPrinter(u"Office", u"Pellavo");
  // Each row is a refusal. The driver exists only for the current environment, so asking for it
  // under x86 finds no driver, while an environment name that does not exist is an error of its
  // own.
  struct Case {
    const WCHAR* env;
    const WCHAR* driver;
    DWORD want;  // 0: deleted
  };
  const Case cases[] = {
      {nullptr, u"Unknown", ERROR_UNKNOWN_PRINTER_DRIVER},
      {nullptr, u"pellavo", ERROR_PRINTER_DRIVER_IN_USE},  // a printer uses it
      {sp::kEnvX86, u"Pellavo", ERROR_UNKNOWN_PRINTER_DRIVER},
      {u"Windows 3.1", u"Pellavo", ERROR_INVALID_ENVIRONMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.driver) + " " + (c.env ? U8(c.env) : "current"));
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, const_cast<LPWSTR>(c.env), const_cast<LPWSTR>(c.driver),
                                        DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), c.want);
  }
  // The refused deletes must leave the installed driver in place.
  EXPECT_EQ(sp::Drivers().size(), 1u);
}

TEST_F(Spooler, ABusyDriverAnswersInUseForTheGivenNumberOfCalls) {
  AddDriver(u"Pellavo");
  // No printer uses this driver, so the three refusals below come from the busy count alone. The
  // name matches without case and the empty environment is the current one.
  sp::SetDriverBusy(u"PELLAVO", u"", 3);
  LPWSTR name = const_cast<LPWSTR>(u"Pellavo");
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, name, DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), ERROR_PRINTER_DRIVER_IN_USE);
  }
  // The fourth call finds the count used up and deletes the driver; the fifth finds no driver any
  // more.
  EXPECT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, name, DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_TRUE(sp::Drivers().empty());
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, name, DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
}

TEST_F(Spooler, DeletingADriverRemovesOnlyTheFilesNoOtherDriverNames) {
  const std::u16string dir = *sp::DriverDirectory(u"");
  // plvd1pp.dll is the data file of this driver alone, while shared.dll is the driver file of
  // both, so only the first may go when Pellavo is deleted.
  AddDriver(u"Pellavo", u"", u"plvd1pp.dll", u"shared.dll");
  AddDriver(u"Other", u"", u"other.dll", u"shared.dll");
  const std::string own = Touch(dir + u"\\plvd1pp.dll");
  const std::string shared = Touch(dir + u"\\shared.dll");

  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, const_cast<LPWSTR>(u"Pellavo"), DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(shared));

  // Without the flag the files stay.
  const std::string other = Touch(dir + u"\\other.dll");
  // No driver names shared.dll after this delete, yet it must stay as well, because the flag and
  // not the number of users decides whether files are touched.
  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, const_cast<LPWSTR>(u"Other"), 0, 0));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(shared));
}

TEST_F(Spooler, DeviceModesPerLevelAndTheDriversDefault) {
  // The driver is built by hand because the helper has no parameter for the default duplex mode.
  sp::Driver d;
  d.name = u"Pellavo";
  d.default_duplex = DMDUP_VERTICAL;
  ASSERT_EQ(sp::AddDriver(d), 0u);
  AddPrinter(u"Office", u"Pellavo");
  HANDLE h = Open(u"Office");

  // With no buffers and mode 0 the call returns the size of the device mode; with DM_OUT_BUFFER it
  // fills dm and returns 1, which is IDOK.
  const LONG size = DocumentPropertiesW(0, h, const_cast<LPWSTR>(u"Office"), nullptr, nullptr, 0);
  ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW)));
  DEVMODEW dm{};
  ASSERT_EQ(DocumentPropertiesW(0, h, const_cast<LPWSTR>(u"Office"), &dm, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(dm.dmDuplex, DMDUP_VERTICAL);

  // The printer keeps a device mode for each level: 8 is the global default and 9 the user's own.
  // Level 9 has the same layout as level 8, a single pDevMode, so one cast serves both.
  for (DWORD level : {2u, 8u, 9u}) {
    SCOPED_TRACE(level);
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(h, level, buf.data(), needed, &needed));
    DEVMODEW* mode = level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode
                                : reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode;
    ASSERT_NE(mode, nullptr);
    // Each round changes the mode only after this check. Level 8 must still show the driver's
    // vertical duplex after level 2 was set to horizontal, so the levels do not share one mode.
    EXPECT_EQ(mode->dmDuplex, DMDUP_VERTICAL);
    mode->dmFields |= DM_DUPLEX;
    mode->dmDuplex = static_cast<SHORT>(level == 8 ? DMDUP_SIMPLEX : DMDUP_HORIZONTAL);
    // The buffer that was read is changed in place and handed back whole, so its inner pointers
    // must still be valid during this call.
    ASSERT_TRUE(SetPrinterW(h, level, buf.data(), 0));
  }
  EXPECT_EQ(sp::DeviceMode(u"office", 2)->dmDuplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(sp::DeviceMode(u"office", 8)->dmDuplex, DMDUP_SIMPLEX);
  EXPECT_TRUE(sp::DeviceMode(u"office", 9)->dmFields & DM_DUPLEX);
  // The driver's default is not changed by the printer's modes.
  ASSERT_EQ(DocumentPropertiesW(0, h, nullptr, &dm, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(dm.dmDuplex, DMDUP_VERTICAL);
  ClosePrinter(h);

  // The global default needs administration rights, the user's own does not.
  HANDLE use = Open(u"Office", PRINTER_ACCESS_USE);
  // The record only points to dm, which has to outlive both calls. The same record is sent at
  // level 8 and level 9, so the different answers come from the level and the rights.
  PRINTER_INFO_8W info{&dm};
  EXPECT_FALSE(SetPrinterW(use, 8, reinterpret_cast<BYTE*>(&info), 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SetPrinterW(use, 9, reinterpret_cast<BYTE*>(&info), 0));
  ClosePrinter(use);
}

TEST_F(Spooler, FailureSwitchesNameTheCalls) {
  AddDriver(u"Pellavo");
  AddPrinter(u"Office", u"Pellavo");
  // The switch takes the call name without the W ending. The last two arguments limit it to a
  // single failure, so the Open two steps below succeeds.
  plat::fail::Set("OpenPrinter", ERROR_ACCESS_DENIED, 0, 1);
  HANDLE h = 0;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  h = Open(u"Office");
  plat::fail::Set("GetPrinterDataEx", ERROR_NOT_ENOUGH_MEMORY);
  DWORD needed = 0;
  // The switch reaches the caller in the manner of each call: here as the return value, for
  // EnumPrinterDrivers below as FALSE with the code in GetLastError.
  EXPECT_EQ(GetPrinterDataExW(h, u"PnPData", u"HardwareID", nullptr, nullptr, 0, &needed), ERROR_NOT_ENOUGH_MEMORY);
  plat::fail::Set("EnumPrinterDrivers", ERROR_ACCESS_DENIED);
  DWORD returned = 0;
  EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ClosePrinter(h);
}

}  // namespace
