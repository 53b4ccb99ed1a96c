// The printer's cloud state read over SNMP through the printer list's device
// engine: whether the function is enabled (value 2) and activated (value 5).
// Each read fills the record and, while the printer is still listed under its
// key, its list entry; a failed read keeps the flag as it was.
#pragma once

#include "engine/discovery/DscPnt.h"
#include "foundation/shared/DeviceInfo.h"

// The enable state under the maker's enterprise arc.
inline constexpr const WCHAR* PLV_ENABLE_STATUS_OID = u".11.5.11.53.51.58.1.1.0";
// The activate state under the same arc.
inline constexpr const WCHAR* PLV_ACTIVATE_STATUS_OID = u".11.5.11.53.51.58.1.2.0";

void UpdatePLVEnableStatus(CDscPnt* pIO, __DEVICE_INFO* pInfo);
void UpdatePLVActivateStatus(CDscPnt* pIO, __DEVICE_INFO* pInfo);
