/*
 * Reads and writes installing-state values under the product key that g_ScriptManager holds open.
 * The three accessors first call Usable, so a null or empty name, or a product key that is not
 * open, gives the failure value before any registry access.
 */
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/error.h"

namespace {

// The log line is the same for reads and writes, so it does not tell which accessor was refused.
bool Usable(const WCHAR* name) {
  if (name && name[0] && g_ScriptManager.IsProductKeyOpen()) return true;
  g_LogWriter.Write(u"Set Registry Data fail [Invalid Data]");
  return false;
}

}  // namespace

std::u16string CUtl::GetSetupData(const WCHAR* name) {
  try {
    if (!Usable(name)) return {};
    return g_ScriptManager.SetupData(name);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUtl::GetSetupData");
    return {};
  }
}

DWORD CUtl::GetSearchPrinterData(const WCHAR* name) {
  try {
    if (!Usable(name)) return 0xFFFFFFFF;
    DWORD value = 0;
    // A stored 0xFFFFFFFF looks the same as a failed read to the caller.
    if (g_ScriptManager.GetProductKey().GetDwordValue(REG_KXINST_SEARCHPRINTER, name, &value) != 0) return 0xFFFFFFFF;
    return value;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUtl::GetSearchPrinterData");
    return 0xFFFFFFFF;
  }
}

DWORD CUtl::SetSearchPrinterData(const WCHAR* name, DWORD value) {
  try {
    if (!Usable(name)) return ERROR_INVALID_DATA;
    return g_ScriptManager.GetProductKey().SetDwordValue(REG_KXINST_SEARCHPRINTER, name, value);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUtl::SetSearchPrinterData");
    return ERROR_INVALID_DATA;
  }
}
