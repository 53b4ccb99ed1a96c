/*
 * Uninstalls present device nodes whose hardware id contains the printer's model text or USB id,
 * then has the configuration manager enumerate the device tree again. Refresh expands the script's
 * tokens into the search texts and passes them to RemoveUnknownDevice, which picks one walk over
 * all classes from Windows 7 on, or one walk for each listed class before it. RefreshSystem then
 * uses the two entries that the constructor fetched from Cfgmgr32.dll. The removal works without
 * that library, but the re-enumeration, and with it the result of Refresh, does not.
 */
#include "engine/flow/SystemRefresh.h"

#include <string>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/sys/sys.h"

namespace {

constexpr DWORD kModelTextLength = 18;
// Bounds the Windows 7 walk, which goes on after an enumeration error; without a limit, an error
// that repeats for every index would keep it running.
constexpr DWORD kMaxWin7Devices = 1024;

// The setup classes searched before Windows 7, in their order.
const GUID* const kClasses[] = {&GUID_NULL_CLASS, &GUID_DEVCLASS_UNKNOWN, &GUID_DEVCLASS_IMAGE,
                                &GUID_DEVCLASS_PRINTER};

// A token that cannot be expanded gives an empty text, which the matching below leaves out of the
// search.
std::u16string Expand(const WCHAR* pszToken) {
  WCHAR szText[1024] = {};
  if (g_ScriptManager.ChangeString(pszToken, szText, 1024) != 0) return {};
  return std::u16string(plat::BufferView(szText, 1024));
}

bool IsWindows7OrLater() {
  OSVERSIONINFOEXW vi{};
  // The size has to be set before the call, since the system uses it to tell which structure it
  // was given.
  vi.dwOSVersionInfoSize = sizeof vi;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&vi))) return false;
  // Windows 7 is version 6.1, so 6.1 and 10.0 pass while 6.0 and 5.1 do not. When the version
  // cannot be read, the older class-by-class removal is used.
  return vi.dwMajorVersion > 6 || (vi.dwMajorVersion == 6 && vi.dwMinorVersion > 0);
}

// The first text of a multi-string property, growing the buffer while the
// system asks for more; nothing when the node cannot give it.
bool ReadFirstId(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pData, DWORD dwProperty, std::u16string& text,
                 const WCHAR* pszGrowLog) {
  std::vector<BYTE> buffer(256);
  DWORD dwType = 0;
  DWORD dwRequired = 0;
  while (!SetupDiGetDeviceRegistryPropertyW(hDevInfo, pData, dwProperty, &dwType, buffer.data(),
                                            static_cast<DWORD>(buffer.size()), &dwRequired)) {
    // Only a request for more than the present size leads to another try, so the loop cannot
    // repeat with an unchanged buffer.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwRequired <= buffer.size()) return false;
    if (pszGrowLog) g_LogWriter.Write(pszGrowLog, dwRequired);
    // If 300 bytes are required, the first buffer of 256 is replaced by one of 302, the last two
    // being room for a terminator.
    buffer.assign(dwRequired + sizeof(WCHAR), 0);
  }
  // Registry text may lack its terminator, so two zero bytes are added behind the data. The
  // assignment then stops at the first zero character, which leaves the first id of the list.
  buffer.resize(buffer.size() + sizeof(WCHAR), 0);
  text = reinterpret_cast<const WCHAR*>(buffer.data());
  return true;
}

bool HasNoDriver(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pData) {
  WCHAR szService[256] = {};
  DWORD dwType = 0;
  // A node without a service entry answers ERROR_INVALID_DATA and counts as driverless. Any other
  // failure counts as having a driver, so a node in doubt is not removed on this ground. The size
  // passed is 510 of the 512 bytes, which keeps the last character zero.
  return !SetupDiGetDeviceRegistryPropertyW(hDevInfo, pData, SPDRP_SERVICE, &dwType,
                                            reinterpret_cast<BYTE*>(szService), sizeof szService - sizeof(WCHAR),
                                            nullptr) &&
         GetLastError() == ERROR_INVALID_DATA;
}

// The non-empty model text or USB id text occurs in the hardware id (upper case).
bool Matches(const std::u16string& hardwareId, const std::u16string& model, const std::u16string& vidpid) {
  const std::u16string id = plat::ToUpper(hardwareId);
  // An empty text is found at position 0 of any string, so without the empty checks a missing
  // model or USB id would match every device.
  return (!model.empty() && id.find(plat::ToUpper(model)) != std::u16string::npos) ||
         (!vidpid.empty() && id.find(plat::ToUpper(vidpid)) != std::u16string::npos);
}

}  // namespace

// A failed load or lookup leaves null pointers and a log line; the object can still remove nodes,
// but RefreshSystem returns false.
CSystemRefresh::CSystemRefresh() : m_hCfgMgr(0), m_pfnLocateDevNode(nullptr), m_pfnReenumerateDevNode(nullptr) {
  m_hCfgMgr = LoadLibraryW(u"Cfgmgr32.dll");
  if (!m_hCfgMgr) {
    g_LogWriter.Write(u"Fail to load Cfgmgr32.dll module.");
    return;
  }
  m_pfnLocateDevNode =
      reinterpret_cast<PFN_CM_LOCATE_DEVNODE_EX>(GetProcAddress(m_hCfgMgr, "CM_Locate_DevNode_ExW"));
  if (!m_pfnLocateDevNode) g_LogWriter.Write(u"Fail to get 'CM_Locate_DevNode_Ex(W/A)' function.");
  // This entry takes no text and therefore has no W form, unlike the one above.
  m_pfnReenumerateDevNode =
      reinterpret_cast<PFN_CM_REENUMERATE_DEVNODE_EX>(GetProcAddress(m_hCfgMgr, "CM_Reenumerate_DevNode_Ex"));
  if (!m_pfnReenumerateDevNode) g_LogWriter.Write(u"Fail to get 'CM_Reenumerate_DevNode_Ex' function.");
}

CSystemRefresh::~CSystemRefresh() {
  // Both function pointers lead into this library and are dead once it is freed.
  if (m_hCfgMgr) FreeLibrary(m_hCfgMgr);
}

bool CSystemRefresh::Refresh() {
  try {
    WCHAR szModel[1024] = {};
    plat::CopyTruncate(szModel, 1024, Expand(u"$MFG$$MDL$"));
    CUtl::ChangeString(szModel, u" ", u"_", 1024);
    // Keeps indexes 0 to 17: a text of 25 characters loses its last 7, and a shorter one already
    // ends before this point.
    szModel[kModelTextLength] = 0;
    const std::u16string vidpid = Expand(u"$VIDPID$");
    const std::u16string scanCID = Expand(u"$SCAN_CID$");
    g_LogWriter.Write(u"Refresh System with [%s], [%s]", szModel, vidpid);
    // The nodes go first, so that the re-enumeration can find a connected device afresh. The
    // outcome of the removal is not part of the result.
    RemoveUnknownDevice(scanCID.c_str(), szModel, vidpid.c_str());
    return RefreshSystem();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CSystemRefresh::Refresh!!");
    return false;
  }
}

bool CSystemRefresh::RemoveUnknownDevice(const WCHAR* pszScanCID, const WCHAR* pszMFGMDL, const WCHAR* pszVIDPID) {
  if (IsWindows7OrLater()) {
    g_LogWriter.Write(u"[CSystemRefresh::RemoveUnknownDevice] Call Windows 7 Remove Unknown Device Function");
    RemoveDevice_Win7(pszMFGMDL, pszVIDPID, pszScanCID);
  } else {
    // The compatible id text plays no part here; only the Windows 7 walk uses it.
    for (const GUID* pClass : kClasses) RemoveDevice(pszMFGMDL, pszVIDPID, pClass);
  }
  return true;
}

bool CSystemRefresh::RemoveDevice(const WCHAR* pszMFGMDL, const WCHAR* pszVIDPID, const GUID* pClass) {
  const std::u16string model = pszMFGMDL ? pszMFGMDL : u"";
  const std::u16string vidpid = pszVIDPID ? pszVIDPID : u"";
  // One of the two texts is enough; with both empty there is nothing to match.
  if (!pClass || (model.empty() && vidpid.empty())) {
    g_LogWriter.Write(u"E [CSystemRefresh::RemoveDevice] Invalid parameters!!!");
    return false;
  }
  if (!model.empty()) g_LogWriter.Write(u"D [CSystemRefresh::RemoveDevice] The MFGMDL is %s", model);
  if (!vidpid.empty()) g_LogWriter.Write(u"D [CSystemRefresh::RemoveDevice] The VIDPID is %s", vidpid);
  const HDEVINFO hDevInfo = SetupDiGetClassDevsW(pClass, nullptr, 0, DIGCF_PRESENT);
  if (hDevInfo == INVALID_HANDLE_VALUE) {
    g_LogWriter.Write(u"E [CSystemRefresh::RemoveDevice] Invalid handle value of hDevInfo.");
    return false;
  }
  // In these two classes a matching node is removed only when it has no driver, so a working
  // printer or scanner stays. In the other listed classes the match alone is enough.
  const bool bImageOrPrinter = *pClass == GUID_DEVCLASS_IMAGE || *pClass == GUID_DEVCLASS_PRINTER;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  // Any failure ends this walk, not just the end of the list.
  for (DWORD i = 0; SetupDiEnumDeviceInfo(hDevInfo, i, &data); ++i) {
    std::u16string hardwareId;
    // A node without a readable hardware id is passed over; the walk goes on.
    if (!ReadFirstId(hDevInfo, &data, SPDRP_HARDWAREID, hardwareId,
                     u"D [CSystemRefresh::RemoveDevice] The buffer is insufficient so change the buffer size to %d"))
      continue;
    if (!Matches(hardwareId, model, vidpid)) continue;
    if (bImageOrPrinter) {
      g_LogWriter.Write(u"D [CSystemRefresh::RemoveDevice] Device Class is Iamge / Printer");
      if (!HasNoDriver(hDevInfo, &data)) continue;
      if (SetupDiRemoveDevice(hDevInfo, &data))
        g_LogWriter.Write(u"D [CSystemRefresh::RemoveDevice] Delete Image Device %s ", hardwareId);
      else
        g_LogWriter.Write(u"D [CSystemRefresh::RemoveDevice] SetupDiRemoveDevice function failed.");
    } else if (SetupDiRemoveDevice(hDevInfo, &data)) {
      g_LogWriter.Write(u"D [CSystemRefresh::RemoveDevice] Delete Other Device %s ", hardwareId);
    } else {
      g_LogWriter.Write(u"D [CSystemRefresh::RemoveDevice] SetupDiRemoveDevice function failed.");
    }
  }
  SetupDiDestroyDeviceInfoList(hDevInfo);
  return true;
}

bool CSystemRefresh::RemoveDevice_Win7(const WCHAR* pszMFGMDL, const WCHAR* pszVIDPID, const WCHAR* pszScanCID) {
  const std::u16string model = pszMFGMDL ? pszMFGMDL : u"";
  const std::u16string vidpid = pszVIDPID ? pszVIDPID : u"";
  const std::u16string scanCID = pszScanCID ? pszScanCID : u"";
  if (model.empty() && vidpid.empty()) {
    g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] Invalid parameters!!!");
    return false;
  }
  if (!model.empty()) g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] The MFGMDL is %s", model);
  if (!vidpid.empty()) g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] The VIDPID is %s", vidpid);
  // With no class given, DIGCF_ALLCLASSES is what makes the set cover every setup class;
  // DIGCF_PRESENT limits it to connected devices.
  const HDEVINFO hDevInfo = SetupDiGetClassDevsW(nullptr, nullptr, 0, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (hDevInfo == INVALID_HANDLE_VALUE) {
    g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] Invalid handle value of hDevInfo.");
    return false;
  }
  for (DWORD i = 0; i < kMaxWin7Devices; ++i) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInfo(hDevInfo, i, &data)) {
      // The error is read before the log call, which could replace it.
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] SetupDiEnumDeviceInfo!!");
      continue;
    }
    std::u16string hardwareId;
    if (!ReadFirstId(hDevInfo, &data, SPDRP_HARDWAREID, hardwareId, nullptr)) continue;
    if (!Matches(hardwareId, model, vidpid)) continue;
    bool bRemoved = false;
    if (HasNoDriver(hDevInfo, &data)) {
      bRemoved = SetupDiRemoveDevice(hDevInfo, &data) != FALSE;
      if (bRemoved)
        g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] Delete Device %s ", hardwareId);
      else
        g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] SetupDiRemoveDevice function failed. (%s)", hardwareId);
    }
    g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] cstrBuffer:(%s)", hardwareId);
    // A second ground for removal, tried on nodes that already matched by hardware id: the first
    // compatible id contains the scan text, compared with case. A driver does not protect the node
    // here.
    std::u16string compatibleId;
    if (!ReadFirstId(hDevInfo, &data, SPDRP_COMPATIBLEIDS, compatibleId, nullptr)) compatibleId.clear();
    if (compatibleId.size() > 1023) compatibleId.resize(1023);
    g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] cstrMFGMDL:(%s),  CID : (%s)", model, compatibleId);
    // A node already removed above is not removed twice.
    if (!bRemoved && !scanCID.empty() && compatibleId.find(scanCID) != std::u16string::npos) {
      if (SetupDiRemoveDevice(hDevInfo, &data))
        g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] Delete Device %s ", compatibleId);
      else
        g_LogWriter.Write(u"[CSystemRefresh::RemoveDevice_Win7] SetupDiRemoveDevice function failed. (%s)",
                          compatibleId);
    }
  }
  SetupDiDestroyDeviceInfoList(hDevInfo);
  return true;
}

bool CSystemRefresh::RefreshSystem() {
  try {
    // The constructor has already logged which entry is missing.
    if (!m_pfnLocateDevNode || !m_pfnReenumerateDevNode) return false;
    DEVINST devRoot = 0;
    // A null device id stands for the root of the device tree.
    CONFIGRET cr = m_pfnLocateDevNode(&devRoot, nullptr, CM_LOCATE_DEVNODE_NORMAL, 0);
    if (cr != CR_SUCCESS) {
      g_LogWriter.Write(u"E [CSystemRefresh::RefreshSystem] CM_Locate_DevNode_Ex fail!! (%d)", cr);
      return false;
    }
    // The synchronous flag makes the call return after the devices have been enumerated, so the
    // caller can look for them straight away.
    cr = m_pfnReenumerateDevNode(devRoot, CM_REENUMERATE_SYNCHRONOUS, 0);
    if (cr != CR_SUCCESS) {
      g_LogWriter.Write(u"E [CSystemRefresh::RefreshSystem] CM_Reenumerate_DevNode_Ex fail!! (%d)", cr);
      return false;
    }
    return true;
  } catch (...) {
    g_LogWriter.Write(u"E [CSystemRefresh::RefreshSystem] GPF occurred.");
    return false;
  }
}
