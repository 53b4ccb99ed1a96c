// The requirement check before the wizard window exists: an excluded
// operating system, the administrator, the browser version and the free disk
// space, and the one warning box for the first failure.
#pragma once

#include "foundation/registry/KWRegistry.h"
#include "platform/base/types.h"

// The start-up step's record of the check.
struct __REQUIREMENT_INFO {
  WCHAR szOSMessage[4096];
  WCHAR szAdminMessage[4096];
  WCHAR szIEMessage[4096];
  WCHAR szFreeSpaceMessage[4096];
  WCHAR szRequiredIEVersion[256];
  WCHAR szRequiredFreeSpace[256];  // "%dMB"
  BYTE bOSRefused;
  BYTE bNotAdmin;
  BYTE bIETooOld;
  BYTE bNotEnoughSpace;
};

void InitRequirementInfo(__REQUIREMENT_INFO* pInfo);

class CPreConfig {
 public:
  CPreConfig();
  // Keeps the product key record, reads the warning texts and runs the
  // tests: the operating system first, then the administrator, then disk
  // and browser together. True when all pass.
  bool CheckSystem(__REQUIREMENT_INFO* pInfo, CKWRegistry& checker);
  bool DetectOS(__REQUIREMENT_INFO* pInfo);
  // The space test on the system variables' target path.
  bool DetectHDD(__REQUIREMENT_INFO* pInfo);
  // The space test on a given target path (empty: nothing to measure).
  bool DetectHDDAt(__REQUIREMENT_INFO* pInfo, const WCHAR* pszTargetPath);
  bool DetectIEVersion(__REQUIREMENT_INFO* pInfo);

 private:
  CKWRegistry* m_pChecker;
};

class CSystemInfo {
 public:
  // Free megabytes available to the user on the path's volume (the system
  // directory's drive for an empty path); 0 on failure.
  static DWORD MyGetDiskFreeSpace(const WCHAR* pszPath);
  // The system directory's drive, such as "C:".
  static std::u16string GetDiskName();
  // The browser's "Version" (HKLM, 32-bit view) into pszVersion (256
  // characters): 0 or the registry error.
  static DWORD GetIEVersion(WCHAR* pszVersion);
};

// The warning box of the first failure; the application object's
// ShowRequirementWarning. Nothing is shown for an empty text.
void ShowRequirementWarning(const __REQUIREMENT_INFO* pInfo);
