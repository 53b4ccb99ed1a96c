/*
 * Checks the Windows-style module calls for two kinds of module: shared objects found below the
 * sysroot's drive C, and builtin system modules looked up by name. The file-based tests copy one
 * prebuilt library to several host names, load it through a Windows path and call its exported
 * function. The builtin tests register entries or mark them missing, and fetch kernel32 entries to
 * see what the simulated machine reports. Each test has a TempSysroot in place before its first
 * module call, and machine settings are changed only after that.
 */
#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/module/kernel32.h"
#include "platform/process/process.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

using AnswerFn = int (*)();

class Libraries : public testing::Test {
 protected:
  // Puts the test library at a host path below drive C.
  void Place(const std::string& rel) {
    const std::string host = root_.path() + "/drive_c/" + rel;
    // copy_file does not create directories, so the parents are made first; directories that
    // already exist are no error here.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::copy_file(PLV_TEST_LIBRARY, host, std::filesystem::copy_options::overwrite_existing);
  }
  plvtest::TempSysroot root_;
};

TEST_F(Libraries, DllNamesMapToSharedObjects) {
  struct Case {
    std::string host_file;
    std::u16string windows_path;
  };
  // Each row uses its own base name, so a file left by an earlier row cannot satisfy a later one.
  // A request for First.dll may be met by libFirst.so, Second.dll by Second.so, and Third.dll by
  // the exact name. The fourth row also differs from the host path in letter case.
  const Case cases[] = {
      {"Plugins/libFirst.so", u"C:\\Plugins\\First.dll"},
      {"Plugins/Second.so", u"C:\\Plugins\\Second.dll"},
      {"Plugins/Third.dll", u"C:\\Plugins\\Third.dll"},
      {"Plugins/libFourth.so", u"c:\\PLUGINS\\fourth.DLL"},
      {"Plugins/plain.so", u"C:\\Plugins\\plain.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_file);
    Place(c.host_file);
    HMODULE h = LoadLibraryW(c.windows_path.c_str());
    ASSERT_NE(h, 0u) << plat::module::LastLoadError();
    auto fn = reinterpret_cast<AnswerFn>(GetProcAddress(h, "PlvTestAnswer"));
    ASSERT_NE(fn, nullptr);
    // The answer comes from the copied library's own code, so 42 proves that it was loaded and can
    // be called, not just that a handle was given out.
    EXPECT_EQ(fn(), 42);
    EXPECT_TRUE(FreeLibrary(h));
  }
}

TEST_F(Libraries, SameLibraryTwiceIsOneCountedHandle) {
  Place("Plugins/libTwice.so");
  HMODULE a = LoadLibraryW(u"C:\\Plugins\\Twice.dll");
  // A path that differs only in letter case must give the same handle and raise the count to 2.
  // GetModuleHandleW below adds nothing to it: two FreeLibrary calls succeed and the third fails.
  HMODULE b = LoadLibraryW(u"C:\\plugins\\twice.dll");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(GetModuleHandleW(u"C:\\Plugins\\Twice.dll"), a);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_NE(GetProcAddress(a, "PlvTestAnswer"), nullptr);  // one reference left
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(GetProcAddress(a, "PlvTestAnswer"), nullptr);
  EXPECT_FALSE(FreeLibrary(a));
  HMODULE c = LoadLibraryW(u"C:\\Plugins\\Twice.dll");
  EXPECT_NE(c, a);  // a freed handle is not given again
}

TEST_F(Libraries, FailuresGiveTheirErrors) {
  Place("Plugins/libLib.so");
  plvtest::WriteHostFile(root_.path() + "/drive_c/Plugins/NotALibrary.dll", "just text");
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  // An existing file that is not a library gives the same error as a missing one. A relative path
  // with a directory is refused as a parameter, although Plugins/libLib.so exists, while a bare
  // unknown name is merely not found.
  const Case cases[] = {
      {u"C:\\Plugins\\Missing.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\Plugins\\NotALibrary.dll", ERROR_MOD_NOT_FOUND},
      {u"Plugins\\Lib.dll", ERROR_INVALID_PARAMETER},  // no search path
      {u"Lib.dll", ERROR_MOD_NOT_FOUND},
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.error);
    // Neighbouring rows can expect the same code, so the old value is cleared to prove that this
    // call set it.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.path), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(plat::module::LastLoadError().empty());
  HMODULE h = LoadLibraryW(u"C:\\Plugins\\Lib.dll");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GetProcAddress(h, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddressOrdinal(h, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // The same path loaded a moment ago and h still holds it, so the refusal comes from the
  // failpoint, which applies even to a library that is already loaded.
  plat::fail::Set("LoadLibrary", ERROR_ACCESS_DENIED);
  EXPECT_EQ(LoadLibraryW(u"C:\\Plugins\\Lib.dll"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

int FakeEntry() { return 7; }

TEST(Builtins, SystemModulesByNameWithoutCase) {
  plvtest::TempSysroot root;
  HMODULE k = LoadLibraryW(u"Kernel32.dll");
  ASSERT_NE(k, 0u);
  // The extension may be left out, and the full System32 path below leads to the same module.
  EXPECT_EQ(LoadLibraryW(u"KERNEL32"), k);
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\kernel32.DLL"), k);
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), k);
  EXPECT_NE(LoadLibraryW(u"advapi32.dll"), 0u);
  EXPECT_NE(LoadLibraryW(u"advapi32.dll"), k);
  for (const char* entry : {"IsWow64Process", "GetNativeSystemInfo", "Wow64DisableWow64FsRedirection",
                            "Wow64RevertWow64FsRedirection"})
    EXPECT_NE(GetProcAddress(k, entry), nullptr) << entry;
  EXPECT_EQ(GetProcAddress(k, "iswow64process"), nullptr);  // entry names keep their case
  EXPECT_TRUE(FreeLibrary(k));
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), k);  // system modules stay
}

TEST(Builtins, RegisteredEntriesByNameAndOrdinal) {
  plvtest::TempSysroot root;
  // Modules are registered and loaded in different letter case on purpose: Setupapi.dll here,
  // setupapi.dll below.
  plat::module::RegisterBuiltin(u"Setupapi.dll", "CMP_Test", reinterpret_cast<void*>(&FakeEntry));
  plat::module::RegisterBuiltinOrdinal(u"shell32.dll", 680, reinterpret_cast<void*>(&FakeEntry));
  HMODULE setup = LoadLibraryW(u"setupapi.dll");
  ASSERT_NE(setup, 0u);
  auto fn = reinterpret_cast<int (*)()>(GetProcAddress(setup, "CMP_Test"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 7);
  HMODULE shell = LoadLibraryW(u"SHELL32.DLL");
  // Win32 passes an ordinal as a pointer with a small number as its value, so 680 must not be read
  // as the address of a name.
  EXPECT_EQ(GetProcAddress(shell, reinterpret_cast<const char*>(680)), reinterpret_cast<void*>(&FakeEntry));
  EXPECT_EQ(GetProcAddressOrdinal(shell, 681), nullptr);
}

TEST(Builtins, EntriesAndModulesCanBeMadeMissing) {
  plvtest::TempSysroot root;
  HMODULE k = LoadLibraryW(u"kernel32.dll");
  // k was obtained before the entry is hidden, so hiding has to take effect at each lookup and not
  // at load time.
  plat::module::SetBuiltinMissing(u"KERNEL32.DLL", "IsWow64Process", true);
  EXPECT_EQ(GetProcAddress(k, "IsWow64Process"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(k, "GetNativeSystemInfo"), nullptr);
  plat::module::SetBuiltinMissing(u"kernel32.dll", "IsWow64Process", false);
  EXPECT_NE(GetProcAddress(k, "IsWow64Process"), nullptr);

  // Machine settings hide things too: a key of the form module!entry hides one entry, a module
  // name alone hides the whole module.
  plat::sys::SetMachine("missing", "kernel32.dll!Wow64RevertWow64FsRedirection", "1");
  EXPECT_EQ(GetProcAddress(k, "Wow64RevertWow64FsRedirection"), nullptr);
  plat::sys::SetMachine("missing", "cfgmgr32.dll", "1");
  EXPECT_EQ(LoadLibraryW(u"Cfgmgr32.dll"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  plat::module::SetBuiltinModuleMissing(u"psapi.dll", true);
  EXPECT_EQ(LoadLibraryW(u"PSAPI.DLL"), 0u);
}

using IsWow64Fn = BOOL (*)(HANDLE, PBOOL);
using NativeInfoFn = void (*)(SYSTEM_INFO*);

TEST(Kernel32, IsWow64FollowsTheSimulatedOs) {
  struct Case {
    const char* is64;
    BOOL wow64;
    WORD arch;
  };
  for (const Case c : {Case{"1", TRUE, PROCESSOR_ARCHITECTURE_AMD64}, Case{"0", FALSE, PROCESSOR_ARCHITECTURE_INTEL}}) {
    SCOPED_TRACE(c.is64);
    // A fresh sysroot for each case keeps the machine setting of one from reaching the next.
    plvtest::TempSysroot root;
    plat::sys::SetMachine("os", "64bit", c.is64);
    HMODULE k = LoadLibraryW(u"kernel32.dll");
    auto is_wow64 = reinterpret_cast<IsWow64Fn>(GetProcAddress(k, "IsWow64Process"));
    auto native = reinterpret_cast<NativeInfoFn>(GetProcAddress(k, "GetNativeSystemInfo"));
    ASSERT_TRUE(is_wow64 && native);
    // 2 is neither TRUE nor FALSE, so an output that was left unwritten fails in both cases.
    BOOL b = 2;
    ASSERT_TRUE(is_wow64(GetCurrentProcess(), &b));
    EXPECT_EQ(b, c.wow64);
    SYSTEM_INFO si{};
    native(&si);
    EXPECT_EQ(si.wProcessorArchitecture, c.arch);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    EXPECT_FALSE(is_wow64(0x1234u, &b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(Kernel32, RedirectionSwitchesPerThread) {
  plvtest::TempSysroot root;
  const std::string sysroot = root.path();
  // The path is mapped anew at each call, so the result shows the redirection state of the calling
  // thread at that moment.
  auto system32 = [] { return *plat::sys::HostPath(u"C:\\Windows\\System32\\x.dll"); };
  EXPECT_NE(system32().find("SysWOW64"), std::string::npos);
  // The non-null start value proves that the call writes the old state; null stands for
  // redirection having been on.
  PVOID old = reinterpret_cast<PVOID>(7);
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(old, nullptr);
  EXPECT_NE(system32().find("System32"), std::string::npos);
  std::string other_thread;
  std::thread([&] { other_thread = system32(); }).join();
  EXPECT_NE(other_thread.find("SysWOW64"), std::string::npos);
  PVOID nested = nullptr;
  // The nested call saves the state "already off". Each revert must get the value saved by its own
  // disable, the inner one first, or redirection would come back too early.
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&nested));
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(nested));
  EXPECT_NE(system32().find("System32"), std::string::npos);  // the inner revert keeps it off
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  EXPECT_NE(system32().find("SysWOW64"), std::string::npos);

  // Without a 64-bit system there is no redirection to switch, so the call fails.
  plat::sys::SetMachine("os", "64bit", "0");
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

}  // namespace
