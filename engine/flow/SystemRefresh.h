// CSystemRefresh: removes the stale device nodes an earlier connection of the
// printer left without a driver, then asks the configuration manager to
// re-enumerate the device tree. One object per refresh: the constructor
// loads "Cfgmgr32.dll" and the destructor frees it.
#pragma once

#include "platform/base/types.h"
#include "platform/devices/devtree.h"

class CSystemRefresh {
 public:
  using PFN_CM_LOCATE_DEVNODE_EX = CONFIGRET (*)(DEVINST*, const WCHAR*, ULONG, HMACHINE);
  using PFN_CM_REENUMERATE_DEVNODE_EX = CONFIGRET (*)(DEVINST, ULONG, HMACHINE);

  CSystemRefresh();
  ~CSystemRefresh();
  CSystemRefresh(const CSystemRefresh&) = delete;
  CSystemRefresh& operator=(const CSystemRefresh&) = delete;

  // The removal of stale nodes, then the re-enumeration; its success.
  bool Refresh();
  // The removal by the system's generation; always true.
  bool RemoveUnknownDevice(const WCHAR* pszScanCID, const WCHAR* pszMFGMDL, const WCHAR* pszVIDPID);
  // Before Windows 7: the matching present nodes of one class.
  bool RemoveDevice(const WCHAR* pszMFGMDL, const WCHAR* pszVIDPID, const GUID* pClass);
  // Windows 7 and later: the matching present nodes of every class.
  bool RemoveDevice_Win7(const WCHAR* pszMFGMDL, const WCHAR* pszVIDPID, const WCHAR* pszScanCID);
  // The synchronous re-enumeration of the root node.
  bool RefreshSystem();

 private:
  HMODULE m_hCfgMgr;
  PFN_CM_LOCATE_DEVNODE_EX m_pfnLocateDevNode;
  PFN_CM_REENUMERATE_DEVNODE_EX m_pfnReenumerateDevNode;
};
