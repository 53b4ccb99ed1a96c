// The record of one printer that the whole program passes around: the device
// engine wrapper fills it, the printer list keeps one per printer found, and
// scripts, pages and the cloud client read and write its fields.
//
// Text fields are fixed UTF-16 arrays (the size counts the terminator) and are
// filled by truncating copies; the layout is fixed and asserted below. The
// struct's own copy is a full copy: CopyDeviceInfo is the record's partial
// assignment and is kept as an explicit function on purpose.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/base/types.h"

inline constexpr int IO_TYPE_USB = 1;
inline constexpr int IO_TYPE_NETWORK = 3;
inline constexpr int IO_TYPE_UNC = 7;

inline constexpr int IMAGE_STATE_DOWNLOADING = 1;
inline constexpr int IMAGE_STATE_DONE = 2;

struct __DEVICE_INFO {
  int nIndex;
  bool bFound;
  WCHAR szModelName[256];
  WCHAR szPort[256];
  WCHAR szDeviceID[2048];
  WCHAR szExtDeviceID[2048];
  WCHAR szMFG[256];
  WCHAR szMDL[256];
  WCHAR szCMD[1024];
  WCHAR szImageName[1024];
  WCHAR szSerialNumber[256];
  WCHAR szImagePath[1024];
  WCHAR szModelCode[256];
  WCHAR szDevicePath[1024];
  WCHAR szSystemDeviceName[256];
  int nIOType;
  WCHAR szIPAddress[256];
  WCHAR szMACAddress[256];
  WCHAR szLocation[256];
  WCHAR szSystemName[256];
  bool bIPv6;
  bool bWireless;
  DWORD dwVID;
  DWORD dwPID;
  bool bScan;
  bool bFax;
  bool bSelected;
  int nImageState;
  bool bPLVEnabled;
  bool bPLVActivated;
  bool bNeedPLVApp;
  WCHAR szAdminID[1024];
  WCHAR szAdminPassword[1024];
  WCHAR szVendor[256];
  WCHAR szStatus[256];
};

static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(__DEVICE_INFO::szModelName) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szPort) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szDeviceID) == 2048 * 2);
static_assert(sizeof(__DEVICE_INFO::szExtDeviceID) == 2048 * 2);
static_assert(sizeof(__DEVICE_INFO::szMFG) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szMDL) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szCMD) == 1024 * 2);
static_assert(sizeof(__DEVICE_INFO::szImageName) == 1024 * 2);
static_assert(sizeof(__DEVICE_INFO::szSerialNumber) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szImagePath) == 1024 * 2);
static_assert(sizeof(__DEVICE_INFO::szModelCode) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szDevicePath) == 1024 * 2);
static_assert(sizeof(__DEVICE_INFO::szSystemDeviceName) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szIPAddress) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szMACAddress) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szLocation) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szSystemName) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szAdminID) == 1024 * 2);
static_assert(sizeof(__DEVICE_INFO::szAdminPassword) == 1024 * 2);
static_assert(sizeof(__DEVICE_INFO::szVendor) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::szStatus) == 256 * 2);
static_assert(sizeof(__DEVICE_INFO::bFound) == 1 && sizeof(__DEVICE_INFO::bFax) == 1);
static_assert(sizeof(__DEVICE_INFO::dwVID) == 4 && sizeof(__DEVICE_INFO::nImageState) == 4);
// 13,568 characters of text, the numbers and flags with their natural alignment.
static_assert(offsetof(__DEVICE_INFO, szModelName) == 6);
static_assert(offsetof(__DEVICE_INFO, nIOType) == 19976);
static_assert(offsetof(__DEVICE_INFO, bIPv6) == 22028);
static_assert(offsetof(__DEVICE_INFO, dwVID) == 22032);
static_assert(offsetof(__DEVICE_INFO, nImageState) == 22044);
static_assert(offsetof(__DEVICE_INFO, szAdminID) == 22052);
static_assert(offsetof(__DEVICE_INFO, szStatus) == 26660);
static_assert(sizeof(__DEVICE_INFO) == 27172);

// Clears the record: index -1, every text empty, every flag false, every number 0.
inline void InitDeviceInfo(__DEVICE_INFO* pInfo) {
  if (!pInfo) return;
  std::memset(pInfo, 0, sizeof(*pInfo));
  pInfo->nIndex = -1;
}

// Copies the discovery data (every field from nIndex to bFax, the vendor and
// the status); the target keeps its selection, picture state, cloud flags and
// administrator login.
inline void CopyDeviceInfo(__DEVICE_INFO* pTarget, const __DEVICE_INFO* pSource) {
  if (!pTarget || !pSource || pTarget == pSource) return;
  const std::size_t first = offsetof(__DEVICE_INFO, nIndex);
  const std::size_t end = offsetof(__DEVICE_INFO, bFax) + sizeof(pSource->bFax);
  std::memcpy(reinterpret_cast<char*>(pTarget) + first, reinterpret_cast<const char*>(pSource) + first, end - first);
  std::memcpy(pTarget->szVendor, pSource->szVendor, sizeof(pTarget->szVendor));
  std::memcpy(pTarget->szStatus, pSource->szStatus, sizeof(pTarget->szStatus));
}
