#include "foundation/registry/KWRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/log/LogWriter.h"
#include "platform/base/failpoint.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

using plvtest::LogEnvironment;

constexpr const char16_t* kProduct = u"Software\\Maker\\Prog";

class KWRegistry : public ::testing::Test {
 protected:
  void SetUp() override { log_mark_ = LogEnvironment::Read().size(); }
  void TearDown() override {
    if (restore_delete_key_ex_) RestoreDeleteKeyEx();
  }
  // Puts the function back for the tests that follow in this process.
  void RestoreDeleteKeyEx() {
    plat::module::SetBuiltinMissing(u"advapi32.dll", "RegDeleteKeyExW", false);
    g_RegDeleteKeyEx.Load();
  }

  // What the log got since the test began.
  std::u16string Log() const { return LogEnvironment::Read().substr(log_mark_); }

  static bool Exists(const std::u16string& path, REGSAM sam = 0) {
    HKEY h = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | sam, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }
  static void MakeKey(const std::u16string& path, REGSAM sam = 0) {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | sam, nullptr, &h, nullptr), 0);
    RegCloseKey(h);
  }
  static void SetRaw(const std::u16string& path, const char16_t* name, DWORD type, const std::string& data,
                     HKEY root = HKEY_LOCAL_MACHINE) {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())), 0);
    RegCloseKey(h);
  }

  plvtest::TempSysroot root_;
  std::size_t log_mark_ = 0;
  bool restore_delete_key_ex_ = false;
};

std::string Sz(std::u16string_view text) { return plat::ToUtf16LeBytes(text) + std::string(2, '\0'); }

}  // namespace

// ---------------------------------------------------------------------------
// The product key record.

TEST_F(KWRegistry, ProductKeyLivesInTheThirtyTwoBitViewAndIsDeletedWithItsEmptyParents) {
  CKWRegistry product;
  ASSERT_EQ(product.Open(kProduct), ERROR_SUCCESS);
  EXPECT_EQ(product.m_bOpened, 1);
  EXPECT_EQ(product.m_hRoot, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(std::u16string(product.m_szPath), kProduct);
  EXPECT_EQ(plat::registry::StoredPath(HKEY_LOCAL_MACHINE, kProduct), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Maker\\Prog");

  ASSERT_EQ(product.SetStringValue(u"KXInst_Installing\\Setup", u"IP", u"10.0.0.5"), ERROR_SUCCESS);
  ASSERT_EQ(product.SetDwordValue(u"KXInst_Installing\\Setup", u"Port", 9100), ERROR_SUCCESS);
  ASSERT_EQ(product.SetStringValue(u"KXInst_Install\\Setup", u"Dest_Dir", u"C:\\Old"), ERROR_SUCCESS);
  WCHAR ip[64] = {};
  EXPECT_EQ(product.GetStringValue(u"KXInst_Installing\\Setup", u"ip", ip, 64), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(ip), u"10.0.0.5");
  DWORD port = 0;
  EXPECT_EQ(product.GetDwordValue(u"KXInst_Installing\\Setup", u"Port", &port), ERROR_SUCCESS);
  EXPECT_EQ(port, 9100u);
  // Written as REG_SZ with its terminator.
  HKEY h = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker\\Prog\\KXInst_Installing\\Setup", 0, KEY_READ, &h), 0);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(h, u"IP", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, (8u + 1) * 2);
  RegCloseKey(h);

  EXPECT_EQ(product.CloseAndDelete(), ERROR_SUCCESS);
  EXPECT_EQ(product.m_bOpened, 0);
  EXPECT_FALSE(Exists(u"Software\\Maker\\Prog"));
  EXPECT_FALSE(Exists(u"Software\\Maker"));
  EXPECT_TRUE(Exists(u"Software\\Microsoft"));
  EXPECT_NE(Log().find(u"Delete all key [Software\\Maker\\Prog]"), std::u16string::npos);
  // Nothing is left to delete a second time.
  EXPECT_EQ(product.CloseAndDelete(), ERROR_INVALID_PARAMETER);
}

TEST_F(KWRegistry, TheMakerKeyStaysWhileAnotherProductUsesIt) {
  MakeKey(u"Software\\Maker\\Other");
  CKWRegistry product;
  ASSERT_EQ(product.Open(kProduct), ERROR_SUCCESS);
  EXPECT_EQ(product.CloseAndDelete(), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(kProduct));
  EXPECT_TRUE(Exists(u"Software\\Maker\\Other"));
}

TEST_F(KWRegistry, OpenAndRecordFormsRefuseMissingArguments) {
  CKWRegistry product;
  EXPECT_EQ(product.Open(u""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(product.Open(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(product.m_bOpened, 0);
  DWORD v = 0;
  EXPECT_EQ(product.GetDwordValue(u"A", u"B", &v), ERROR_INVALID_HANDLE);  // never opened
  ASSERT_EQ(product.Open(kProduct), ERROR_SUCCESS);
  EXPECT_EQ(product.SetStringValue(u"A", u"B", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(product.SetStringValue(u"A", u"", u"x"), ERROR_INVALID_PARAMETER);
  product.Close();
  EXPECT_EQ(product.m_bOpened, 0);
}

// ---------------------------------------------------------------------------
// Values.

TEST_F(KWRegistry, GetValueAnswersByTheTable) {
  SetRaw(u"Software\\V", u"sz", REG_SZ, Sz(u"hello"));
  SetRaw(u"Software\\V", u"exp", REG_EXPAND_SZ, Sz(u"%TEMP%"));
  SetRaw(u"Software\\V", u"raw", REG_SZ, plat::ToUtf16LeBytes(u"abcd"));  // another writer left no terminator
  SetRaw(u"Software\\V", u"multi", REG_MULTI_SZ, Sz(u"a") + Sz(u"b"));   // and only one null at the end
  SetRaw(u"Software\\V", u"dw", REG_DWORD, std::string("\x2A\0\0\0", 4));

  const struct {
    const char* what;
    const char16_t* subkey;
    const char16_t* name;
    DWORD bytes;
    DWORD type;
    DWORD result;
    std::string data;  // the buffer afterwards, up to what the value needs
  } cases[] = {
      {"string", u"Software\\V", u"SZ", 64, REG_SZ, 0, Sz(u"hello")},
      {"string that just fits", u"Software\\V", u"sz", 12, REG_SZ, 0, Sz(u"hello")},
      {"string one unit short", u"Software\\V", u"sz", 10, REG_SZ, 234, ""},
      {"expandable asked as plain", u"Software\\V", u"exp", 64, REG_SZ, 87, ""},
      {"expandable as itself", u"Software\\V", u"exp", 64, REG_EXPAND_SZ, 0, Sz(u"%TEMP%")},
      {"missing value", u"Software\\V", u"none", 64, REG_SZ, 87, ""},
      {"missing key", u"Software\\NoKey", u"sz", 64, REG_SZ, 2, ""},
      {"empty name", u"Software\\V", u"", 64, REG_SZ, 87, ""},
      {"size 0", u"Software\\V", u"sz", 0, REG_SZ, 87, ""},
      {"unterminated, terminated on reading", u"Software\\V", u"raw", 10, REG_SZ, 0, Sz(u"abcd")},
      {"unterminated filling the buffer", u"Software\\V", u"raw", 8, REG_SZ, 234, ""},
      {"list gets its second null", u"Software\\V", u"multi", 16, REG_MULTI_SZ, 0, Sz(u"a") + Sz(u"b") + std::string(2, '\0')},
      {"number", u"Software\\V", u"dw", 4, REG_DWORD, 0, std::string("\x2A\0\0\0", 4)},
      {"number asked as text", u"Software\\V", u"dw", 4, REG_SZ, 87, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string buf(80, '\x55');
    DWORD r = CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, c.subkey, c.name, buf.data(), c.bytes, c.type);
    EXPECT_EQ(r, c.result);
    if (r == 0) {
      EXPECT_EQ(buf.substr(0, c.data.size()), c.data);
    } else {
      EXPECT_EQ(buf, std::string(80, '\x55'));  // nothing copied
    }
  }
  EXPECT_EQ(CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, u"Software\\V", nullptr, nullptr, 4, REG_DWORD), ERROR_INVALID_PARAMETER);
}

TEST_F(KWRegistry, TypedReadsGiveTheValueOrNothing) {
  SetRaw(u"Software\\V", u"sz", REG_SZ, Sz(u"hello"));
  SetRaw(u"Software\\V", u"dw", REG_DWORD, std::string("\x2A\0\0\0", 4));
  EXPECT_EQ(CKWRegistry::GetStringValue(HKEY_LOCAL_MACHINE, u"Software\\V", u"sz", 6), u"hello");
  // The capacity holds the terminator: one short is refused, not cut.
  EXPECT_EQ(CKWRegistry::GetStringValue(HKEY_LOCAL_MACHINE, u"Software\\V", u"sz", 5), std::nullopt);
  EXPECT_EQ(CKWRegistry::GetStringValue(HKEY_LOCAL_MACHINE, u"Software\\V", u"sz", 0), std::nullopt);
  EXPECT_EQ(CKWRegistry::GetStringValue(HKEY_LOCAL_MACHINE, u"Software\\V", u"dw", 64), std::nullopt);
  EXPECT_EQ(CKWRegistry::GetStringValue(HKEY_LOCAL_MACHINE, u"Software\\V", u"none", 64), std::nullopt);
  EXPECT_EQ(CKWRegistry::GetDwordValue(HKEY_LOCAL_MACHINE, u"Software\\V", u"dw"), 42u);
  EXPECT_EQ(CKWRegistry::GetDwordValue(HKEY_LOCAL_MACHINE, u"Software\\V", u"sz"), std::nullopt);
  EXPECT_EQ(CKWRegistry::GetDwordValue(HKEY_LOCAL_MACHINE, u"Software\\NoKey", u"dw"), std::nullopt);
}

TEST_F(KWRegistry, SetAndDeleteValuesUnderAnyRootAndView) {
  EXPECT_EQ(CKWRegistry::SetStringValue(HKEY_CURRENT_USER, u"Software\\Mine", u"s", u"u"), ERROR_SUCCESS);
  EXPECT_EQ(plat::registry::StoredPath(HKEY_CURRENT_USER, u"Software\\Mine")->find(u"HKEY_USERS\\"), 0u);
  EXPECT_EQ(CKWRegistry::SetDwordValue(HKEY_LOCAL_MACHINE, u"Software\\Wide", u"d", 5, true), ERROR_SUCCESS);
  EXPECT_TRUE(Exists(u"Software\\Wide", KEY_WOW64_64KEY));
  EXPECT_FALSE(Exists(u"Software\\Wide"));
  DWORD d = 0;
  EXPECT_EQ(CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, u"Software\\Wide", u"d", &d, 4, REG_DWORD, true), ERROR_SUCCESS);
  EXPECT_EQ(d, 5u);

  const BYTE blob[3] = {1, 2, 3};
  EXPECT_EQ(CKWRegistry::SetValue(HKEY_LOCAL_MACHINE, u"Software\\B", u"", REG_BINARY, blob, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CKWRegistry::SetValue(HKEY_LOCAL_MACHINE, u"Software\\B", u"b", REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CKWRegistry::SetValue(0, u"Software\\B", u"b", REG_BINARY, blob, 3), ERROR_INVALID_HANDLE);  // no HKLM default
  EXPECT_FALSE(Exists(u"Software\\B"));

  EXPECT_EQ(CKWRegistry::DeleteValue(0, u"Software\\Wide", u"d", true), ERROR_SUCCESS);  // 0 means HKLM
  EXPECT_EQ(CKWRegistry::DeleteValue(0, u"Software\\Wide", u"d", true), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CKWRegistry::DeleteValue(0, u"Software\\Wide", u"", true), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CKWRegistry::DeleteValue(0, u"Software\\Gone", u"d"), ERROR_FILE_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Keys.

TEST_F(KWRegistry, DeleteAllKeyTakesEmptyParentsUpToTheFirstThatHoldsSomething) {
  const struct {
    const char* what;
    const char16_t* a;
    void (*prepare)(const std::u16string& a);
    bool a_stays;
  } cases[] = {
      {"A holds another subkey", u"Software\\A1", [](const std::u16string& a) { MakeKey(a + u"\\Other"); }, true},
      {"A holds a value", u"Software\\A2", [](const std::u16string& a) { SetRaw(a, u"v", REG_SZ, Sz(u"x")); }, true},
      {"A holds only its default value", u"Software\\A3",
       [](const std::u16string& a) { SetRaw(a, nullptr, REG_SZ, Sz(u"x")); }, true},
      {"A holds nothing else", u"Software\\A4", [](const std::u16string&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string a = c.a;
    MakeKey(a + u"\\B\\C\\D");
    c.prepare(a);
    EXPECT_EQ(CKWRegistry::DeleteAllKey((a + u"\\B\\C").c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(a + u"\\B\\C"));
    EXPECT_FALSE(Exists(a + u"\\B"));
    EXPECT_EQ(Exists(a), c.a_stays);
    EXPECT_TRUE(Exists(u"Software\\Microsoft"));
  }
}

TEST_F(KWRegistry, DeleteAllKeyWalksTheTreeItselfWhenTheShellDeletionFails) {
  MakeKey(u"Software\\W\\Top\\One\\Deep");
  MakeKey(u"Software\\W\\Top\\Two");
  SetRaw(u"Software\\W\\Top\\One", u"v", REG_DWORD, std::string(4, '\0'));
  plat::fail::Set("SHDeleteKey", ERROR_ACCESS_DENIED);
  EXPECT_EQ(CKWRegistry::DeleteAllKey(u"Software\\W\\Top"), ERROR_SUCCESS);
  plat::fail::ClearAll();
  EXPECT_FALSE(Exists(u"Software\\W"));
  const std::u16string log = Log();
  for (const char16_t* line : {u"Delete all key [Software\\W\\Top]", u"Delete all key [Two]", u"Delete all key [One]",
                               u"Delete all key [Deep]", u"Delete all key [Software\\W]"})
    EXPECT_NE(log.find(line), std::u16string::npos) << plat::Utf16ToUtf8(line);
}

TEST_F(KWRegistry, DeleteAllKeyOfAMissingKeyTouchesNoParent) {
  MakeKey(u"Software\\Empty");
  EXPECT_EQ(CKWRegistry::DeleteAllKey(u"Software\\Empty\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(Exists(u"Software\\Empty"));
  EXPECT_EQ(CKWRegistry::DeleteAllKey(u"Software\\Empty\\Missing", HKEY_LOCAL_MACHINE, true), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(Exists(u"Software\\Empty"));
  EXPECT_EQ(CKWRegistry::DeleteAllKey(u""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CKWRegistry::DeleteAllKey(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CKWRegistry::DeleteAllKey(u"Software\\\\Bad"), 161u);
}

TEST_F(KWRegistry, SixtyFourBitViewDeleteUsesTheLoadedFunction) {
  MakeKey(u"Software\\Vendor\\Tool\\Sub", KEY_WOW64_64KEY);
  MakeKey(u"Software\\Vendor\\Tool");  // the 32-bit namesake stays
  ASSERT_NE(g_RegDeleteKeyEx.Get(), nullptr);
  EXPECT_EQ(CKWRegistry::DeleteAllKey(u"Software\\Vendor\\Tool", HKEY_LOCAL_MACHINE, true), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(u"Software\\Vendor\\Tool", KEY_WOW64_64KEY));
  EXPECT_FALSE(Exists(u"Software\\Vendor", KEY_WOW64_64KEY));  // its parent was left empty
  EXPECT_TRUE(Exists(u"Software\\Vendor\\Tool"));
}

TEST_F(KWRegistry, SixtyFourBitViewDeleteWithoutRegDeleteKeyExWLeavesTheKeyAndAnswers1) {
  MakeKey(u"Software\\Vendor\\Tool\\Sub\\Deeper", KEY_WOW64_64KEY);
  MakeKey(u"Software\\Vendor\\Tool\\Sub2", KEY_WOW64_64KEY);
  plat::module::SetBuiltinMissing(u"advapi32.dll", "RegDeleteKeyExW", true);
  restore_delete_key_ex_ = true;
  g_RegDeleteKeyEx.Load();
  ASSERT_EQ(g_RegDeleteKeyEx.Get(), nullptr);

  EXPECT_EQ(CKWRegistry::DeleteAllKey(u"Software\\Vendor\\Tool", HKEY_LOCAL_MACHINE, true), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(Exists(u"Software\\Vendor\\Tool\\Sub", KEY_WOW64_64KEY));
  EXPECT_FALSE(Exists(u"Software\\Vendor\\Tool\\Sub2", KEY_WOW64_64KEY));
  EXPECT_TRUE(Exists(u"Software\\Vendor\\Tool", KEY_WOW64_64KEY));
  EXPECT_TRUE(CKWRegistry::IsKeyEmpty(u"Software\\Vendor\\Tool", HKEY_LOCAL_MACHINE, true));
}

TEST_F(KWRegistry, ExistenceAndEmptiness) {
  SetRaw(u"Software\\Has\\Default", nullptr, REG_SZ, Sz(u"d"));
  MakeKey(u"Software\\Has\\Nothing");
  EXPECT_TRUE(CKWRegistry::IsKeyExist(u"Software\\Has", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(CKWRegistry::IsKeyExist(u"Software\\Has\\Not", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(CKWRegistry::IsKeyExist(u"", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(CKWRegistry::IsKeyExist(u"Software\\Has", 0));
  EXPECT_FALSE(CKWRegistry::IsKeyExist(u"Software\\Has", HKEY_LOCAL_MACHINE, true));  // another view

  EXPECT_TRUE(CKWRegistry::IsKeyEmpty(u"Software\\Has\\Nothing", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(CKWRegistry::IsKeyEmpty(u"Software\\Has\\Default", HKEY_LOCAL_MACHINE));  // the default value counts
  EXPECT_FALSE(CKWRegistry::IsKeyEmpty(u"Software\\Has", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(CKWRegistry::IsKeyEmpty(u"Software\\Has\\Not", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(CKWRegistry::IsKeyEmpty(u"Software\\Has\\Nothing", 0));
  HKEY h = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Has\\Nothing", 0, KEY_READ, &h), 0);
  EXPECT_TRUE(CKWRegistry::IsKeyEmpty(u"", h));  // the root itself
  RegCloseKey(h);
}

TEST_F(KWRegistry, EnumSubKeysAppendsInTheRegistrysOrder) {
  for (const char16_t* n : {u"Software\\E\\beta", u"Software\\E\\Alpha", u"Software\\E\\gamma"}) MakeKey(n);
  std::vector<std::u16string> names = {u"kept"};
  EXPECT_EQ(CKWRegistry::EnumSubKeys(HKEY_LOCAL_MACHINE, u"Software\\E", names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"kept", u"Alpha", u"beta", u"gamma"}));
  EXPECT_EQ(CKWRegistry::EnumSubKeys(HKEY_LOCAL_MACHINE, u"Software\\NoE", names), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(names.size(), 4u);
}

TEST_F(KWRegistry, EnumEntriesReadsTextsAndNumbersAndLogsTheRest) {
  CKWRegistry product;
  ASSERT_EQ(product.Open(kProduct), ERROR_SUCCESS);
  const std::u16string params = std::u16string(kProduct) + u"\\KXInst_Installing\\Setup\\Parameters";
  const std::u16string long_text(2000, u'L');  // longer than 1024 bytes: read whole
  SetRaw(params, u"SRC", REG_SZ, Sz(u"D:\\"));
  SetRaw(params, u"PORT", REG_DWORD, std::string("\x8C\x23\0\0", 4));
  SetRaw(params, u"BLOB", REG_BINARY, std::string("\1\2", 2));
  SetRaw(params, u"LONG", REG_SZ, Sz(long_text));
  SetRaw(params, u"NEG", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4));

  XML_ATTR_MAP map;
  map[u"SRC"] = __XML_ATTR_INFO(u"old", 3);
  EXPECT_EQ(CKWRegistry::EnumEntries(product.m_hKey, map), ERROR_SUCCESS);
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map[u"SRC"].strValue, u"D:\\");
  EXPECT_EQ(map[u"SRC"].nNumber, -1);
  EXPECT_EQ(map[u"PORT"].strValue, u"");
  EXPECT_EQ(map[u"PORT"].nNumber, 9100);
  EXPECT_EQ(map[u"NEG"].nNumber, -1);
  EXPECT_EQ(map[u"LONG"].strValue, long_text);
  EXPECT_EQ(map.count(u"BLOB"), 0u);
  EXPECT_NE(Log().find(u" [Enum Entries] unsupported type [BLOB,3]\r\n"), std::u16string::npos) << plat::Utf16ToUtf8(Log());

  XML_ATTR_MAP none;
  EXPECT_EQ(CKWRegistry::EnumEntries(HKEY_CURRENT_USER, none), ERROR_FILE_NOT_FOUND);
  product.Close();
}

// ---------------------------------------------------------------------------
// Permissions for all users.

TEST_F(KWRegistry, AllUserAccessSetsTheTwoEntries) {
  MakeKey(u"Software\\Shared\\Item");
  EXPECT_TRUE(CKWRegistry::SetRegistryKeyToAllUserAccess(u"Software\\Shared\\Item", HKEY_LOCAL_MACHINE));
  EXPECT_EQ(plat::registry::KeySecurity(HKEY_LOCAL_MACHINE, u"Software\\Shared\\Item"),
            u"D:(A;OICI;0x2001F;;;S-1-1-0)(A;OICI;0xF003F;;;S-1-5-32-544)");
  MakeKey(u"Software\\Shared64", KEY_WOW64_64KEY);
  EXPECT_TRUE(CKWRegistry::SetRegistryKeyToAllUserAccess(u"Software\\Shared64", HKEY_LOCAL_MACHINE, true));
  EXPECT_TRUE(plat::registry::KeySecurity(HKEY_LOCAL_MACHINE, u"Software\\Shared64", KEY_WOW64_64KEY));
  EXPECT_FALSE(CKWRegistry::SetRegistryKeyToAllUserAccess(u"", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(CKWRegistry::SetRegistryKeyToAllUserAccess(u"Software\\Shared\\Item", 0));
}

TEST_F(KWRegistry, AllUserAccessLogsTheStepThatFailed) {
  const struct {
    const char* what;
    const char* call;
    int skip;
    std::u16string subkey;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"missing key", nullptr, 0, u"Software\\Nope",
       {u"Open Registry Fail (Software\\Nope)\r\n", u"Error Code = 2 :The system cannot find the file specified.\r\n",
        u"Set all user accessabel key : Software\\Nope \r\n"}},
      {"Everyone", "AllocateAndInitializeSid", 0, u"Software\\Item",
       {u"AllocateAndInitializeSid(EvryoneSID) Fail\r\n", u"Set all user accessabel key : Software\\Item \r\n",
        u"Error Code = 5 :Access is denied.\r\n"}},
      {"Administrators", "AllocateAndInitializeSid", 1, u"Software\\Item",
       {u"AllocateAndInitializeSid(AdminSID) Fail\r\n", u"Set all user accessabel key : Software\\Item \r\n"}},
      {"access list", "SetEntriesInAcl", 0, u"Software\\Item", {u"SetEntriesInAcl Fail\r\n"}},
      {"descriptor", "InitializeSecurityDescriptor", 0, u"Software\\Item",
       {u"InitializeSecurityDescriptor\r\n", u"Error Code = 5 :Access is denied.\r\n"}},
      {"DACL", "SetSecurityDescriptorDacl", 0, u"Software\\Item", {u"SetSecurityDescriptorDacl\r\n"}},
      {"setting it", "RegSetKeySecurity", 0, u"Software\\Item",
       {u"RegSetKeySecurity\r\n", u"Error Code = 5 :Access is denied.\r\n"}},
  };
  MakeKey(u"Software\\Item");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t mark = Log().size();
    if (c.call) plat::fail::Set(c.call, ERROR_ACCESS_DENIED, c.skip, 1);
    EXPECT_FALSE(CKWRegistry::SetRegistryKeyToAllUserAccess(c.subkey.c_str(), HKEY_LOCAL_MACHINE));
    plat::fail::ClearAll();
    std::u16string got = Log().substr(mark);
    for (const auto& line : c.lines) EXPECT_NE(got.find(line), std::u16string::npos) << plat::Utf16ToUtf8(got);
  }
  EXPECT_FALSE(plat::registry::KeySecurity(HKEY_LOCAL_MACHINE, u"Software\\Item"));
}
