#include "pages/PLVCloudState.h"

#include <cstring>
#include <string>

#include "foundation/log/LogWriter.h"

namespace {

// The value of the arc's object as a 32-bit number: all bits set, then the
// delivered bytes (1 to 4) over the low-order ones. The engine delivers an
// INTEGER as 4 bytes, least significant first; a shorter OCTET STRING keeps
// the high bits set and so never reads as a state.
bool ReadState(CDscPnt* pIO, const __DEVICE_INFO& info, const WCHAR* pszOID, std::int32_t* pValue) {
  const std::u16string oid = std::u16string(pIO->m_Engine.GetEnterpriseArc()) + pszOID;
  BYTE bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (!pIO->m_Engine.GetSNMPValueBinary(oid.c_str(), info.szIPAddress, bytes)) return false;
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                              static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  std::memcpy(pValue, &value, sizeof(value));
  return true;
}

}  // namespace

void UpdatePLVEnableStatus(CDscPnt* pIO, __DEVICE_INFO* pInfo) {
  if (!pIO || !pInfo || !pInfo->szIPAddress[0]) return;
  std::int32_t value = -1;
  if (!ReadState(pIO, *pInfo, PLV_ENABLE_STATUS_OID, &value)) return;
  pInfo->bPLVEnabled = value == 2;
  const bool enabled = pInfo->bPLVEnabled;
  pIO->ChangeDevice(*pInfo, [enabled](__DEVICE_INFO& entry) { entry.bPLVEnabled = enabled; });
  g_LogWriter.Write(u"Set PLV Enable status : (%s : %d)", pInfo->szIPAddress, enabled ? 1 : 0);
}

void UpdatePLVActivateStatus(CDscPnt* pIO, __DEVICE_INFO* pInfo) {
  if (!pIO || !pInfo || !pInfo->szIPAddress[0]) return;
  std::int32_t value = -1;
  if (!ReadState(pIO, *pInfo, PLV_ACTIVATE_STATUS_OID, &value)) return;
  pInfo->bPLVActivated = value == 5;
  const bool activated = pInfo->bPLVActivated;
  pIO->ChangeDevice(*pInfo, [activated](__DEVICE_INFO& entry) { entry.bPLVActivated = activated; });
  g_LogWriter.Write(u"Set PLV Activat status : (%s : %d)", pInfo->szIPAddress, activated ? 1 : 0);
}
