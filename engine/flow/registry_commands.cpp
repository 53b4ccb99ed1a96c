// The registry item commands of Data.xml REGISTRY_INFO with their removal
// records, and the single installation-state values under the product key.
#include <optional>
#include <string>
#include <vector>

#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

// Writes the registry values a script item lists, keeps a record of them under the product key,
// and later removes them from that record without reading the script again. The record joins both
// halves: AddRegistryKey stores root, key, registry view and value names, and DeleteRegistryRecord
// reads the same names back. The command methods turn exceptions into a log line and a fixed
// result. The driver-search and connection-limit pairs do the same for one value: the old state is
// saved under m_hProductKey, and the restore command works from that copy.
constexpr const WCHAR* kPolicyDriverSearching = u"Software\\Policies\\Microsoft\\Windows\\DriverSearching";
constexpr const WCHAR* kDriverSearching = u"Software\\Microsoft\\Windows\\CurrentVersion\\DriverSearching";
constexpr const WCHAR* kInternetSettings = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const WCHAR* kMaxConnections = u"MaxConnectionsPerServer";
// Saved in place of an old limit when the user had none. It must differ from 0, because the
// restore reads a missing saved value as 0 and then does nothing.
constexpr DWORD kNoSavedLimit = 0xFFFFFFFF;

// "HKCU" selects the current user; every other text the local machine.
HKEY RootFromText(std::u16string_view text) {
  return plat::EqualsNoCase(text, u"HKCU") ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// An attribute of the item, or the default when it is missing.
std::u16string Attribute(CXMLScript* pDoc, const std::u16string& path, const WCHAR* pszName,
                         const WCHAR* pszDefault) {
  WCHAR szValue[256] = {};
  // The default stands in for a failed read; when the read succeeds, its text is taken even if it
  // is empty.
  if (pDoc->GetAttributeValue(path.c_str(), pszName, szValue, 256) != 0) return pszDefault;
  return std::u16string(plat::BufferView(szValue, 256));
}

// The node's text without the ExpandText step the string values go through; a failed read gives an
// empty string.
std::u16string RawText(CXMLScript* pDoc, const std::u16string& path) {
  WCHAR szValue[256] = {};
  if (pDoc->GetSingleNodeValue(path.c_str(), szValue, 256) != 0) return {};
  return std::u16string(plat::BufferView(szValue, 256));
}

}  // namespace

// Returns FALSE when the item is ruled out by IsValidNode or has no KEY node, and TRUE once the
// values have been walked, whatever the single writes returned.
BOOL CCmdProcessor::AddRegistryKey(const WCHAR* pszItemName) {
  CXMLScript* pData = g_ScriptManager.GetScript(SCRIPT_DATA);
  const std::u16string item = plat::Format(u"%s/%s", u"REGISTRY_INFO", pszItemName);
  XMLNODE node;
  // Only a node that was found can be refused here. A missing item passes this test and ends at
  // the KEY check below, without the log line.
  if (pData->GetPathedNode(item.c_str(), &node) == 0 && node && !g_ScriptManager.IsValidNode(node, pData, nullptr)) {
    g_LogWriter.Write(u"The (%s) Registry is not supported", item);
    return FALSE;
  }

  // The same text is stored in the record, so the removal maps it to the same root through
  // RootFromText.
  const std::u16string rootText = plat::ToUpper(Attribute(pData, item, u"rootkey", u"HKLM"));
  // The flags lean different ways: only FALSE switches the record off, while allaccess and wow_rd
  // need an explicit TRUE. An item without these attributes is recorded, gets no access change and
  // uses the default view.
  const bool recorded = !plat::EqualsNoCase(Attribute(pData, item, u"delete", u"TRUE"), u"FALSE");
  const bool allAccess = plat::EqualsNoCase(Attribute(pData, item, u"allaccess", u"FALSE"), u"TRUE");
  const bool view64 = plat::EqualsNoCase(Attribute(pData, item, u"wow_rd", u"FALSE"), u"TRUE");
  const HKEY hRoot = RootFromText(rootText);

  const std::u16string keyPath = item + u"/KEY";
  if (!pData->IsNodeExist(keyPath.c_str())) return FALSE;
  // Expanded once, before anything is stored: the record holds the resolved path, so a removal
  // does not depend on what the script text would expand to later.
  const std::u16string key = g_ScriptManager.ExpandText(pData->GetSingleNodeText(keyPath.c_str(), 256).value_or(u""), 256);

  const std::u16string record = plat::Format(u"%s\\%s", REG_KXINST_REGISTRY, pszItemName);
  // Root, key and view go in before the value names. DeleteRegistryRecord gives up on a record
  // without "Key", so one cut short during the walk can still be undone up to that point.
  if (recorded) {
    CKWRegistry::SetStringValue(m_hProductKey, record.c_str(), u"RootKey", rootText.c_str());
    CKWRegistry::SetStringValue(m_hProductKey, record.c_str(), u"Key", key.c_str());
    CKWRegistry::SetDwordValue(m_hProductKey, record.c_str(), u"wow_rd", view64 ? 1 : 0);
  }

  // Entries are numbered from 0 and the first missing number ends the walk: with VALUE0, VALUE1
  // and VALUE3, the last one is not read.
  for (int n = 0;; ++n) {
    const std::u16string entry = plat::Format(u"%s/VALUE%d", item, n);
    if (!pData->IsNodeExist(entry.c_str())) break;
    const std::u16string name = Attribute(pData, entry, u"name", u"");
    if (name.empty()) continue;
    // A failed write is the wrapper's to report; the walk goes on.
    if (plat::EqualsNoCase(Attribute(pData, entry, u"type", u"REG_SZ"), u"REG_DWORD")) {
      // Numbers are converted from the raw text; only the string branch expands its text.
      const std::u16string text = RawText(pData, entry);
      CKWRegistry::SetDwordValue(hRoot, key.c_str(), name.c_str(), CUtl::StringToDword(text.c_str()), view64);
    } else {
      const std::u16string text =
          g_ScriptManager.ExpandText(pData->GetSingleNodeText(entry.c_str(), 256).value_or(u""), 256);
      CKWRegistry::SetStringValue(hRoot, key.c_str(), name.c_str(), text.c_str(), view64);
    }
    // Only the name is recorded, under the entry's own number, and not the data that stood there
    // before. Undoing an item therefore deletes its values and does not bring back earlier
    // contents.
    if (recorded)
      CKWRegistry::SetStringValue(m_hProductKey, record.c_str(), plat::Format(u"VALUE%d", n).c_str(), name.c_str());
  }

  // Applies to the expanded key in the same view as the writes. Its outcome does not change the
  // return value.
  if (allAccess) CKWRegistry::SetRegistryKeyToAllUserAccess(key.c_str(), hRoot, view64);
  return TRUE;
}

// Undoes one record: deletes the values it names, then the key if nothing else is left in it.
// Every path returns TRUE, so a caller cannot tell an undone record from one that held nothing to
// undo.
BOOL CCmdProcessor::DeleteRegistryRecord(const WCHAR* pszRecordPath) {
  const std::u16string rootText =
      CKWRegistry::GetStringValue(m_hProductKey, pszRecordPath, u"RootKey", 256).value_or(u"HKLM");
  const HKEY hRoot = RootFromText(rootText);
  // Without a key there is nothing to undo. A missing "RootKey" is milder and falls back to the
  // local machine.
  const std::optional<std::u16string> keyValue = CKWRegistry::GetStringValue(m_hProductKey, pszRecordPath, u"Key", 1024);
  if (!keyValue) return TRUE;
  const std::u16string& key = *keyValue;
  // Must match the view used for writing, or the deletes would look in the other half of the
  // registry. A record without the flag counts as the default view.
  const bool view64 = CKWRegistry::GetDwordValue(m_hProductKey, pszRecordPath, u"wow_rd").value_or(0) != 0;

  // Reads VALUE0, VALUE1 and so on, as AddRegistryKey numbered them, until a number is missing.
  for (int n = 0;; ++n) {
    const std::optional<std::u16string> name =
        CKWRegistry::GetStringValue(m_hProductKey, pszRecordPath, plat::Format(u"VALUE%d", n).c_str(), 1024);
    if (!name) break;
    CKWRegistry::DeleteValue(hRoot, key.c_str(), name->c_str(), view64);
  }
  // Has to follow the loop, since the key can only become empty once the recorded values are gone.
  // If a key holds two recorded values and one from elsewhere, the third keeps the key alive. An
  // empty key text is not handed to DeleteAllKey.
  if (!key.empty() && CKWRegistry::IsKeyEmpty(key.c_str(), hRoot, view64))
    CKWRegistry::DeleteAllKey(key.c_str(), hRoot, view64);
  return TRUE;
}

// param0 names the item below REGISTRY_INFO. An empty name gives FALSE, but an exception is logged
// and reported as TRUE.
BOOL CCmdProcessor::FNT_ADD_REG(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_ADD_REG!!!");
      return FALSE;
    }
    return AddRegistryKey(pCmd->param0);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_ADD_REG!!!");
    return TRUE;
  }
}

BOOL CCmdProcessor::FNT_DELETE_REG(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_DELETE_REG!!!");
      return FALSE;
    }
    // Only the REG_KXINST_INSTALL text selects the installed records; any other option, also an
    // empty one, means the installing ones.
    const WCHAR* pszBase = plat::EqualsNoCase(pCmd->option, REG_KXINST_INSTALL) ? REG_KXINST_INSTALL
                                                                                   : REG_KXINST_INSTALLING;
    return DeleteRegistryRecord(plat::Format(u"%s\\%s\\%s", pszBase, u"Registry", pCmd->param0).c_str());
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_DELETE_REG!!!");
    return TRUE;
  }
}

BOOL CCmdProcessor::FNT_DELETE_ALL_REG(__COMMAND_INFO* pCmd, LONG*) {
  try {
    // The default is the reverse of FNT_DELETE_REG: here an empty or unknown option selects the
    // installed records, and "INSTALLING" selects the place where AddRegistryKey writes.
    const WCHAR* pszRecords = plat::EqualsNoCase(pCmd->option, u"INSTALLING") ? REG_KXINST_REGISTRY
                                                                              : REG_KXINST_INSTALL_REGISTRY;
    // The names are collected first and the records handled afterwards, so the enumeration is over
    // before any delete starts.
    std::vector<std::u16string> names;
    CKWRegistry::EnumSubKeys(m_hProductKey, pszRecords, names);
    for (const auto& name : names) DeleteRegistryRecord(plat::Format(u"%s\\%s", pszRecords, name).c_str());
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_DELETE_ALL_REG!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_SET_SETUP_TYPE(__COMMAND_INFO* pCmd, LONG*) {
  try {
    // The wrapper returns 0 for success, which the comparison turns into TRUE. An empty type is
    // accepted and stored, unlike an empty mode in FNT_SET_INSTALL_MODE.
    return CKWRegistry::SetStringValue(m_hProductKey, REG_KXINST_SETUP, u"Setup_Type", pCmd->param0) == 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_SET_SETUP_TYPE!!!");
    return TRUE;
  }
}

BOOL CCmdProcessor::FNT_SET_INSTALL_MODE(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_SET_INSTALL_MODE!!!");
      return FALSE;
    }
    return CKWRegistry::SetStringValue(m_hProductKey, REG_KXINST_SETUP, u"Install_Mode", pCmd->param0) == 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_SET_INSTALL_MODE!!!");
    return TRUE;
  }
}

BOOL CCmdProcessor::FNT_IS_CONNECTED(__COMMAND_INFO*, LONG* pResult) {
  try {
    *pResult = 0;
    // The answer is given twice, in the result and as the return value. A missing value counts as
    // not connected, and any nonzero number becomes 1.
    if (CKWRegistry::GetDwordValue(m_hProductKey, REG_KXINST_SETUP, u"Is_Connected").value_or(0) == 0) return FALSE;
    *pResult = 1;
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_CONNECTED!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_IS_INSTALL_SW_ONLY(__COMMAND_INFO*, LONG* pResult) {
  try {
    // The stored number is passed on as it is, so 2 stays 2; a missing value gives 0. The return
    // value is TRUE in both cases and does not carry the answer.
    const DWORD dwOnly = CKWRegistry::GetDwordValue(m_hProductKey, REG_KXINST_SETUP, u"Install_SW_Only").value_or(0);
    *pResult = static_cast<LONG>(dwOnly);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_INSTALL_SW_ONLY!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_IS_WEB_AGREEMENT(__COMMAND_INFO*, LONG* pResult) {
  try {
    // The "AUTO" default is not "TRUE", so a setup script without the attribute gives 0.
    const std::u16string agreement =
        Attribute(g_ScriptManager.GetScript(SCRIPT_SETUP), u"PROGRAM_INFO/OPTION", u"web_agreement", u"AUTO");
    *pResult = plat::EqualsNoCase(agreement, u"TRUE") ? 1 : 0;
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_IS_WEB_AGREEMENT!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_TURN_OFF_SEARCH_UPDATE(__COMMAND_INFO*, LONG*) {
  try {
    struct Probe {
      const WCHAR* pszPath;
      const WCHAR* pszRead;
      const WCHAR* pszWrite;
    };
    // The third probe decides on "DontSearchWindowsUpdate" but clears "SearchOrderConfig".
    const Probe probes[] = {
        {kPolicyDriverSearching, u"SearchOrderConfig", u"SearchOrderConfig"},
        {kDriverSearching, u"SearchOrderConfig", u"SearchOrderConfig"},
        {kPolicyDriverSearching, u"DontSearchWindowsUpdate", u"SearchOrderConfig"},
        {kPolicyDriverSearching, u"DontPromptForWindowsUpdate", u"DontPromptForWindowsUpdate"},
    };
    // The order is the priority: the first probe whose value exists is handled and ends the loop.
    // When none exists nothing is saved or changed, and the command still returns TRUE.
    for (const Probe& probe : probes) {
      const std::optional<DWORD> old = CKWRegistry::GetDwordValue(HKEY_LOCAL_MACHINE, probe.pszPath, probe.pszRead);
      if (!old) continue;
      const DWORD dwOld = *old;
      // Path, name and old number are saved before the change, so the restore has its data even if
      // the setup ends right after the write. An old value of 1 is saved as 1 and then replaced by
      // 0.
      CKWRegistry::SetStringValue(m_hProductKey, REG_KXINST_INSTALLING, u"Turn_Off_Search_Update_Path", probe.pszPath);
      CKWRegistry::SetStringValue(m_hProductKey, REG_KXINST_INSTALLING, u"Turn_Off_Search_Update_Key", probe.pszWrite);
      CKWRegistry::SetDwordValue(m_hProductKey, REG_KXINST_INSTALLING, u"Turn_Off_Search_Update_Value", dwOld);
      if (CKWRegistry::SetDwordValue(HKEY_LOCAL_MACHINE, probe.pszPath, probe.pszWrite, 0) == 0)
        g_LogWriter.Write(u"Success to set: [%s : %d to 0] in [%s]", probe.pszWrite, dwOld, probe.pszPath);
      break;
    }
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_TURN_OFF_SEARCH_UPDATE!!!");
    return FALSE;
  }
}

// Puts back what FNT_TURN_OFF_SEARCH_UPDATE saved. All three saved parts are needed; if one is
// missing, or a text is empty, nothing is written and the command returns TRUE.
BOOL CCmdProcessor::FNT_RESTORE_SEARCH_UPDATE(__COMMAND_INFO*, LONG*) {
  try {
    const std::optional<std::u16string> pathValue =
        CKWRegistry::GetStringValue(m_hProductKey, REG_KXINST_INSTALLING, u"Turn_Off_Search_Update_Path", 1024);
    if (!pathValue) return TRUE;
    const std::optional<std::u16string> nameValue =
        CKWRegistry::GetStringValue(m_hProductKey, REG_KXINST_INSTALLING, u"Turn_Off_Search_Update_Key", 256);
    if (!nameValue) return TRUE;
    const std::optional<DWORD> value =
        CKWRegistry::GetDwordValue(m_hProductKey, REG_KXINST_INSTALLING, u"Turn_Off_Search_Update_Value");
    if (!value || pathValue->empty() || nameValue->empty()) return TRUE;
    const std::u16string& path = *pathValue;
    const std::u16string& name = *nameValue;
    const DWORD dwValue = *value;
    if (CKWRegistry::SetDwordValue(HKEY_LOCAL_MACHINE, path.c_str(), name.c_str(), dwValue) == 0)
      g_LogWriter.Write(u"Success to restore [%s = %d] in [%s]", name, dwValue, path);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_RESTORE_SEARCH_UPDATE!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_SET_MAX_CONNECTION(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    *pResult = 0;
    // A parameter of 0 asks for the default of 10; otherwise the low 32 bits are used, which is
    // what a registry DWORD can hold.
    const DWORD dwLimit = pCmd->dwParam == 0 ? 10 : static_cast<DWORD>(pCmd->dwParam & 0xFFFFFFFFu);
    const std::optional<DWORD> old = CKWRegistry::GetDwordValue(HKEY_CURRENT_USER, kInternetSettings, kMaxConnections);
    const DWORD dwOld = old.value_or(0);
    // The limit is only ever raised. With a limit of 10, a missing value becomes 10 and the marker
    // is saved; an old 4 becomes 10 and 4 is saved; an old 16 stays, and nothing is saved.
    if (!old) {
      CKWRegistry::SetDwordValue(HKEY_CURRENT_USER, kInternetSettings, kMaxConnections, dwLimit);
      CKWRegistry::SetDwordValue(m_hProductKey, REG_KXINST_SETUP, kMaxConnections, kNoSavedLimit);
    } else if (dwOld < dwLimit) {
      CKWRegistry::SetDwordValue(HKEY_CURRENT_USER, kInternetSettings, kMaxConnections, dwLimit);
      CKWRegistry::SetDwordValue(m_hProductKey, REG_KXINST_SETUP, kMaxConnections, dwOld);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_SET_MAX_CONNECTION!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_RESTORE_MAX_CONNECTION(__COMMAND_INFO*, LONG* pResult) {
  try {
    *pResult = 0;
    const DWORD dwSaved = CKWRegistry::GetDwordValue(m_hProductKey, REG_KXINST_SETUP, kMaxConnections).value_or(0);
    if (dwSaved == 0) return TRUE;
    // The marker means the user had no value before, so the value is deleted and the marker itself
    // is not written as a limit.
    if (dwSaved == kNoSavedLimit) {
      CKWRegistry::DeleteValue(HKEY_CURRENT_USER, kInternetSettings, kMaxConnections);
      return TRUE;
    }
    g_LogWriter.Write(u"Restore MaxConnectionsPerServer : %d", dwSaved);
    CKWRegistry::SetDwordValue(HKEY_CURRENT_USER, kInternetSettings, kMaxConnections, dwSaved);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_RESTORE_MAX_CONNECTION!!!");
  }
  return TRUE;
}
