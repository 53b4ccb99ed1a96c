/*
 * Loads the device engine library at run time and wraps its entry points in checked calls that
 * fill __DEVICE_INFO records. InitVELK fills a table of function pointers; each wrapper takes its
 * own from there and logs and fails when it is null. A search returns one XML text, which passes
 * through ReadDeviceList and ReadDeviceXML and is then handed back to the engine. SNMP values are
 * copied out before their release, while a USB picture stays with the caller until FreeData.
 * Community, manufacturer and enterprise arc are shared state, so they must be set before the
 * calls that pass them on.
 */
#include "engine/discovery/VELKEngine.h"

#include <cstring>

#include "foundation/settings/ProgramSettings.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/module/module.h"

namespace {

using PFN_AUTOMATIC_SEARCH = decltype(&::GetConnectedDevicesByAutomaticSearch);
using PFN_RANGE_SEARCH = decltype(&::GetConnectedDevicesByIPRangeSearch);
using PFN_FREE_DEVICE_LIST = decltype(&::FreeDeviceList);
using PFN_GET_DEVICE_INFORMATION = decltype(&::GetDeviceInformation);
using PFN_LOCAL_DEVICE_INFO_FOR_PATH = decltype(&::GetLocalDeviceInfoForDevicePath);
using PFN_GET_SNMP_VALUE_STRING = decltype(&::GetSNMPValueString);
using PFN_GET_SNMP_VALUE_BINARY = decltype(&::GetSNMPValueBinary);
using PFN_GET_BINARY_DATA_VIA_USB = decltype(&::GetBinaryDataviaUSB);
using PFN_FREE_DATA = decltype(&::FreeData);

// Appended to the enterprise arc without a separator, hence the leading dot.
constexpr const char16_t* kPictureNameOid = u".11.5.11.64.1.2.1.999.1";
constexpr int kSnmpTimeout = 3000;
constexpr int kSnmpRetries = 1;
constexpr int kUsbPictureRequest = 6;
constexpr int kUsbTimeout = 5000;
constexpr int kUsbRetries = 3;

bool Usable(DWORD address) { return address != 0 && address != 0xFFFFFFFFu; }

std::u16string DottedIPv4(DWORD address) {
  return plat::Format(u"%d.%d.%d.%d", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                      address & 0xFF);
}

// The text of a child element of the printer element; false when it is
// missing or has no text. The buffer is cleared first either way.
bool ChildText(CKWXML* pDoc, const XMLNODE& node, const WCHAR* pszName, WCHAR* pszValue, DWORD nSize) {
  pszValue[0] = 0;
  if (pDoc->GetChildNodeValue(node, pszName, pszValue, nSize) != 0) {
    // Cleared again, since a failed read may have left something behind. Callers that ignore the
    // result rely on an empty text here.
    pszValue[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

// The order must match the Entry values in the header, because InitVELK stores each address at the
// index of its name and Fn reads it by number: "GetBinaryDataviaUSB" is at index 13, as is
// E_GET_BINARY_DATA_VIA_USB. A name inserted in the middle would shift the later ones onto wrong
// functions.
const char* const CVELKEngine::s_EntryNames[CVELKEngine::ENTRY_COUNT] = {
    "GetConnectedDevicesByAutomaticSearch",
    "GetConnectedDevicesByIPRangeSearch",
    "FreeDeviceList",
    "GetDeviceInformation",
    "GetLocalDeviceInfoForDevicePath",
    "AddFirewallException",
    "RemoveFirewallException",
    "IsOnlineDevice",
    "GetLocalDeviceInformation",
    "QueryDeviceAddress",
    "UpdateCache",
    "GetIPAddressFromCache",
    "GetStringDataviaUSB",
    "GetBinaryDataviaUSB",
    "GetStringDataviaNetwork",
    "GetBinaryDataviaNetwork",
    "SetSNMPCommunityName",
    "GetSNMPNextValueInt",
    "GetSNMPValueString",
    "GetSNMPValueBinary",
    "GetSNMPNextValueString",
    "GetSNMPNextValueBinary",
    "GetHTTPStringData",
    "GetHTTPBinaryData",
    "SetHTTPData",
    "GetHTTPMode",
    "GetUSBControlData",
    "GetUSBBulkData",
    "FreeData",
};

CVELKEngine::CVELKEngine() : m_hModule(0), m_pfnEntries{}, m_szCommunity{}, m_szMFG{}, m_szEnterpriseArc{} {
  plat::CopyTruncate(m_szCommunity, 32, u"public");
}

CVELKEngine::~CVELKEngine() { Unload(); }

// Clears the pointers before the library is released, so that later calls find null instead of an
// address in unloaded code. A second call does nothing. No other thread may be inside an engine
// call meanwhile, as nothing here locks.
void CVELKEngine::Unload() {
  for (void*& p : m_pfnEntries) p = nullptr;
  if (m_hModule) {
    FreeLibrary(m_hModule);
    m_hModule = 0;
  }
}

void* CVELKEngine::GetEntry(const char* pszName) const {
  if (!pszName) return nullptr;
  for (int i = 0; i < ENTRY_COUNT; ++i)
    if (std::strcmp(s_EntryNames[i], pszName) == 0) return m_pfnEntries[i];
  return nullptr;
}

bool CVELKEngine::InitVELK(const WCHAR* pszMFG, const WCHAR* pszPath) {
  try {
    // Returns before Unload, so an empty path leaves an engine that is already loaded in place.
    if (!pszPath || !*pszPath) return false;
    if (pszMFG) plat::CopyTruncate(m_szMFG, 256, pszMFG);
    // An arc set earlier through SetEnterpriseArc wins over the setting.
    if (!m_szEnterpriseArc[0]) SetEnterpriseArc(GetProgramSetting(u"Snmp", u"EnterpriseArc").c_str());
    // A second load replaces the first rather than leaking its reference.
    Unload();
    m_hModule = LoadLibraryW(pszPath);
    if (!m_hModule) {
      g_LogWriter.WriteError(GetLastError(), u"Load VELK Engine Fail!! [%s]", pszPath);
      return false;
    }
    // A missing export just leaves null in its slot; the other entry points stay usable.
    for (int i = 0; i < ENTRY_COUNT; ++i) m_pfnEntries[i] = GetProcAddress(m_hModule, s_EntryNames[i]);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CVELKEngine::InitVELK!!!");
  }
  return false;
}

void CVELKEngine::SetCommunity(const WCHAR* pszCommunity) {
  if (!pszCommunity || !*pszCommunity) pszCommunity = u"public";
  plat::CopyTruncate(m_szCommunity, 32, pszCommunity);
}

void CVELKEngine::SetEnterpriseArc(const WCHAR* pszArc) {
  plat::CopyTruncate(m_szEnterpriseArc, 256, pszArc ? pszArc : u"");
}

int CVELKEngine::DefaultSearchCallback(const WCHAR*) { return 1; }

bool CVELKEngine::GetConnectedDevicesByAutomaticSearch(DWORD dwMode, std::vector<__DEVICE_INFO>* pList,
                                                       VELK_CALLBACK pfnCallback) {
  g_LogWriter.Write(u"[VELK Engine] Search.......................");
  auto pfn = Fn<PFN_AUTOMATIC_SEARCH>(E_AUTOMATIC_SEARCH);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine]GetConnectedDevicesByAutomaticSearch function is invalid!!");
    return false;
  }
  // Only the exact masks count: 0x0F00 gives 0, 0xF000 gives 1, and a combination such as 0xFF00
  // falls to 2.
  const int io = dwMode == 0x0F00 ? 0 : dwMode == 0xF000 ? 1 : 2;
  WCHAR* pszList = nullptr;
  int result = 0;
  try {
    result = pfn(&pszList, io, m_szCommunity, pfnCallback ? pfnCallback : &CVELKEngine::DefaultSearchCallback);
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in GetConnectedDevicesByAutomaticSearch of VELK Engine!!!!");
    result = 0;
  }
  if (result != 0) {
    g_LogWriter.WriteError(static_cast<DWORD>(result), u"[VELK Engine]GetConnectedDevicesByAutomaticSearcht Fail!!");
    return false;
  }
  // A null list is accepted as "no printer", so true does not mean that pList grew.
  TakeDeviceList(pszList, pList);
  return true;
}

bool CVELKEngine::GetConnectedDevicesByIPRangeSearch(DWORD dwStartIP, DWORD dwEndIP, std::vector<__DEVICE_INFO>* pList,
                                                     VELK_CALLBACK pfnCallback) {
  if (!Usable(dwStartIP) && !Usable(dwEndIP)) return false;
  // A range of one address is queried directly instead of searched, so pfnCallback is not called
  // for it.
  if (dwStartIP == dwEndIP) {
    if ((dwStartIP & 0xFF) == 0xFF) return false;
    __DEVICE_INFO info;
    InitDeviceInfo(&info);
    plat::CopyTruncate(info.szIPAddress, 256, DottedIPv4(dwStartIP));
    info.nIOType = IO_TYPE_NETWORK;
    const bool found = GetDeviceInformation(&info);
    if (found && pList) pList->push_back(info);
    return found;
  }
  auto pfn = Fn<PFN_RANGE_SEARCH>(E_RANGE_SEARCH);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine] GetConnectedDevicesByIPRangeSearch is invalid!!!!");
    return false;
  }
  // The limits may come in either order. Comparing them as numbers works because the first octet
  // is the most significant byte.
  const std::u16string first = DottedIPv4(dwStartIP < dwEndIP ? dwStartIP : dwEndIP);
  const std::u16string last = DottedIPv4(dwStartIP < dwEndIP ? dwEndIP : dwStartIP);
  WCHAR* pszList = nullptr;
  int result = 0;
  try {
    result = pfn(&pszList, first.c_str(), last.c_str(), m_szCommunity,
                 pfnCallback ? pfnCallback : &CVELKEngine::DefaultSearchCallback);
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in GetConnectedDevicesByIPRangeSearch of VELK Engine!!!!");
    result = 0;
  }
  if (result != 0) {
    g_LogWriter.WriteError(static_cast<DWORD>(result), u"[VELK Engine]GetConnectedDevicesByIPRangeSearch Fail!!");
    return false;
  }
  TakeDeviceList(pszList, pList);
  return true;
}

void CVELKEngine::TakeDeviceList(WCHAR* pszList, std::vector<__DEVICE_INFO>* pList) {
  if (!pszList) {
    g_LogWriter.Write(u"[VELK Engine]Not found printer!!");
    return;
  }
  // The records hold copies of the text, so the list can be released right after. A list that does
  // not parse still has to go back to the engine, which is why the result does not matter here.
  ReadDeviceList(pszList, pList);
  FreeDeviceList(&pszList);
}

bool CVELKEngine::ReadDeviceList(const WCHAR* pszList, std::vector<__DEVICE_INFO>* pList) {
  CKWXML doc;
  if (!pszList || doc.LoadFile(pszList, false) != 0) {
    g_LogWriter.Write(u"[VELK Engine]Load Device List XML fail!!");
    return false;
  }
  // With three printers, device[0] to device[2] are read and the missing device[3] ends the loop;
  // the log line there also marks the normal end of a list.
  for (int i = 0; i < VELK_MAX_DEVICES; ++i) {
    const std::u16string path = plat::Format(u"%s[%d]", u"device", i);
    XMLNODE node;
    if (doc.GetPathedNode(path.c_str(), &node) != 0 || !node) {
      g_LogWriter.Write(u"[VELK Engine]Invalid XML Path [%s]!!!", path);
      break;
    }
    __DEVICE_INFO info;
    InitDeviceInfo(&info);
    // A rejected printer is left out, and the loop goes on with the next position.
    if (ReadDeviceXML(&node, &doc, &info) && pList) pList->push_back(info);
  }
  return true;
}

bool CVELKEngine::GetDeviceInformation(__DEVICE_INFO* pInfo) {
  auto pfn = Fn<PFN_GET_DEVICE_INFORMATION>(E_GET_DEVICE_INFORMATION);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine] GetDeviceInformation is invalid!!");
    return false;
  }
  if (!pInfo) return false;
  const WCHAR* pszAddress = nullptr;
  if (pInfo->nIOType == IO_TYPE_USB) pszAddress = pInfo->szPort;
  else if (pInfo->nIOType == IO_TYPE_NETWORK) pszAddress = pInfo->szIPAddress;
  else return false;

  WCHAR* pszDevice = nullptr;
  int result = 0;
  try {
    // A USB printer known only by its device path goes through this second entry point, provided
    // the library exports it. Otherwise the call uses the port text, even an empty one.
    auto pfnByPath = Fn<PFN_LOCAL_DEVICE_INFO_FOR_PATH>(E_LOCAL_DEVICE_INFO_FOR_PATH);
    if (pInfo->nIOType == IO_TYPE_USB && !pInfo->szPort[0] && pInfo->szDevicePath[0] && pfnByPath)
      result = pfnByPath(pInfo->szDevicePath, &pszDevice);
    else
      result = pfn(pszAddress, &pszDevice, m_szCommunity);
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in GetDeviceInformation of VELK Engine!!!!");
    result = 0;
  }
  if (result != 0) {
    g_LogWriter.WriteError(static_cast<DWORD>(result), u"[VELK Engine] Error in GetDeviceInformation of VELK Engine");
    return false;
  }
  // An engine that failed without saying so left no answer to read.
  if (!pszDevice) return false;

  bool found = false;
  {
    // The inner block ends the document's life before FreeDeviceList releases the text it was
    // loaded from.
    CKWXML doc;
    XMLNODE node;
    // ReadDeviceXML writes straight into the caller's record, so a printer rejected for a missing
    // device ID has already changed the type and address fields.
    if (doc.LoadFile(pszDevice, false) == 0 && doc.GetPathedNode(u"device", &node) == 0 && node)
      found = ReadDeviceXML(&node, &doc, pInfo);
  }
  // Tests the type read from the XML, not the one asked for. A printer without a picture name
  // still counts as found; DownloadDeviceImage asks again while the name is empty.
  if (found && pInfo->nIOType == IO_TYPE_NETWORK) GetSNMPValueString(pInfo->szIPAddress, pInfo->szImageName);
  FreeDeviceList(&pszDevice);
  return found;
}

// One buffer serves the fields in turn. This works because ChildText empties it first: where its
// result is ignored, a missing element clears the field instead of repeating the previous value.
// Fields read under a plain "if", such as vid or isScan, keep what the record held before.
bool CVELKEngine::ReadDeviceXML(const XMLNODE* pNode, CKWXML* pDoc, __DEVICE_INFO* pInfo) {
  if (!pDoc || !pInfo) return false;
  XMLNODE node;
  if (pNode) node = *pNode;
  else if (pDoc->GetRootNode(&node) != 0 || !node) return false;

  WCHAR szValue[2048];
  const bool hasType = ChildText(pDoc, node, u"iotype", szValue, 2048);
  // A missing "iotype" means network. One that is neither Network nor Local skips both branches
  // and leaves the type and addresses as the caller set them.
  if (!hasType || plat::EqualsNoCase(szValue, u"Network")) {
    pInfo->nIOType = IO_TYPE_NETWORK;
    if (!ChildText(pDoc, node, u"ipaddress", szValue, 2048) && !ChildText(pDoc, node, u"ipv6address", szValue, 2048))
      return false;
    plat::CopyTruncate(pInfo->szIPAddress, 256, szValue);
    pInfo->bIPv6 = std::u16string_view(pInfo->szIPAddress).find(u':') != std::u16string_view::npos;
    plat::CopyTruncate(pInfo->szDevicePath, 1024, pInfo->szIPAddress);
    ChildText(pDoc, node, u"macaddress", szValue, 2048);
    plat::CopyTruncate(pInfo->szMACAddress, 256, szValue);
  } else if (plat::EqualsNoCase(szValue, u"Local")) {
    pInfo->nIOType = IO_TYPE_USB;
    ChildText(pDoc, node, u"devicepath", szValue, 2048);
    plat::CopyTruncate(pInfo->szDevicePath, 1024, szValue);
    ChildText(pDoc, node, u"port", szValue, 2048);
    plat::CopyTruncate(pInfo->szPort, 256, szValue);
  }

  if (!ChildText(pDoc, node, u"deviceid", szValue, 2048)) {
    g_LogWriter.Write(u"Invalid Device ID!!");
    return false;
  }
  plat::CopyTruncate(pInfo->szDeviceID, 2048, szValue);
  ChildText(pDoc, node, u"ext", szValue, 2048);
  plat::CopyTruncate(pInfo->szExtDeviceID, 2048, szValue);
  ChildText(pDoc, node, u"serialnumber", szValue, 2048);
  plat::CopyTruncate(pInfo->szSerialNumber, 256, szValue);
  if (ChildText(pDoc, node, u"vid", szValue, 2048)) pInfo->dwVID = CUtl::StringToDword(szValue);
  if (ChildText(pDoc, node, u"pid", szValue, 2048)) pInfo->dwPID = CUtl::StringToDword(szValue);
  // The buffer ends up with the host name, else the device name, else empty text.
  if (!ChildText(pDoc, node, u"hostname", szValue, 2048)) ChildText(pDoc, node, u"devicename", szValue, 2048);
  plat::CopyTruncate(pInfo->szSystemName, 256, szValue);
  if (ChildText(pDoc, node, u"isScan", szValue, 2048)) pInfo->bScan = plat::EqualsNoCase(szValue, u"TRUE");
  if (ChildText(pDoc, node, u"isFax", szValue, 2048)) pInfo->bFax = plat::EqualsNoCase(szValue, u"TRUE");
  ChildText(pDoc, node, u"systemdevicename", szValue, 2048);
  plat::CopyTruncate(pInfo->szSystemDeviceName, 256, szValue);
  ChildText(pDoc, node, u"location", szValue, 2048);
  plat::CopyTruncate(pInfo->szLocation, 256, szValue);
  if (ChildText(pDoc, node, u"vendor", szValue, 2048)) plat::CopyTruncate(pInfo->szVendor, 256, szValue);
  else plat::CopyTruncate(pInfo->szVendor, 256, g_ScriptManager.GetGlobalData().GetData(u"MFG"));
  if (!ChildText(pDoc, node, u"status", szValue, 2048)) plat::CopyTruncate(szValue, 2048, u"Unknown");
  plat::CopyTruncate(pInfo->szStatus, 256, szValue);

  pInfo->bFound = true;
  if (pInfo->nIOType == IO_TYPE_USB) g_LogWriter.Write(u"USB Printer was found!!");
  return true;
}

bool CVELKEngine::GetSNMPValueString(const WCHAR* pszIPAddress, WCHAR* pszValue) {
  if (!pszIPAddress || !pszValue) return false;
  auto pfn = Fn<PFN_GET_SNMP_VALUE_STRING>(E_GET_SNMP_VALUE_STRING);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine] GetSNMPValueString is invalid!!");
    return false;
  }
  // Without the maker's arc there is no object to ask for.
  if (!m_szEnterpriseArc[0]) return false;
  // With the arc ".1.3.6.1.4.1.32473" the result is ".1.3.6.1.4.1.32473.11.5.11.64.1.2.1.999.1".
  const std::u16string oid = std::u16string(m_szEnterpriseArc) + kPictureNameOid;
  WCHAR* pszResult = nullptr;
  int result = -1;
  try {
    result = pfn(pszIPAddress, oid.c_str(), m_szCommunity, kSnmpTimeout, kSnmpRetries, &pszResult);
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in GetSNMPValueString of VELK Engine!!!!");
    return false;
  }
  if (result == 0 && pszResult) {
    // Written only on success, so a failed query leaves the old text in pszValue. The copy has to
    // come before FreeData, which releases pszResult.
    plat::CopyTruncate(pszValue, 1024, pszResult);
    void* pData = pszResult;
    FreeData(&pData);
    return true;
  }
  g_LogWriter.Write(u"[VELK Engine] Error from GetSNMPValueString of VELK Engine : %d", result);
  return false;
}

bool CVELKEngine::GetSNMPValueBinary(const WCHAR* pszOID, const WCHAR* pszIPAddress, BYTE* pBuffer) {
  if (!pszOID || !pszIPAddress || !pBuffer) return false;
  auto pfn = Fn<PFN_GET_SNMP_VALUE_BINARY>(E_GET_SNMP_VALUE_BINARY);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine] GetSNMPValueBinary is invalid!!");
    return false;
  }
  unsigned char* pData = nullptr;
  int nLength = 0;
  int result = -1;
  try {
    result = pfn(pszIPAddress, pszOID, m_szCommunity, kSnmpTimeout, kSnmpRetries, &pData, &nLength);
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in GetSNMPValueBinary of VELK Engine!!!!");
    return false;
  }
  if (result == 0 && pData) {
    // A longer value is refused rather than cut, and its data is still released below. A 2-byte
    // value fills only the first two bytes of pBuffer, so a caller that reads all 4 has to clear
    // them first.
    const bool fits = nLength >= 1 && nLength <= 4;
    if (fits) std::memcpy(pBuffer, pData, static_cast<std::size_t>(nLength));
    void* p = pData;
    FreeData(&p);
    return fits;
  }
  g_LogWriter.Write(u"[VELK Engine] Error from GetSNMPValueBinary of VELK Engine : %d", result);
  return false;
}

bool CVELKEngine::GetBinaryDataviaUSB(const WCHAR* pszPort, BYTE** ppData, int* pnLength) {
  if (!pszPort || !ppData || !pnLength) return false;
  auto pfn = Fn<PFN_GET_BINARY_DATA_VIA_USB>(E_GET_BINARY_DATA_VIA_USB);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine] GetBinaryDataviaUSB is invalid!!");
    return false;
  }
  WCHAR szPort[64] = {};
  plat::CopyTruncate(szPort, 64, pszPort);
  // The descriptor points at the local copy of the port, cut to 63 characters, so it must not be
  // used after this call returns.
  VELK_USB_DESCRIPTOR descriptor{3, szPort, 3, 0};
  try {
    // The engine gets the caller's own pointers, so *ppData may be set even when the result is
    // false. A caller starts it at null and decides by the pointer whether there is something to
    // release.
    return pfn(kUsbPictureRequest, pszPort, descriptor, m_szMFG, kUsbTimeout, kUsbRetries, ppData, pnLength) == 0;
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in GetBinaryDataviaUSB of VELK Engine!!!!");
    return false;
  }
}

// Releases the XML texts of searches and device queries; SNMP and USB data go through FreeData
// instead.
bool CVELKEngine::FreeDeviceList(WCHAR** ppList) {
  if (!ppList || !*ppList) return false;
  auto pfn = Fn<PFN_FREE_DEVICE_LIST>(E_FREE_DEVICE_LIST);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine]Free Device List function is invalid!!");
    return false;
  }
  int result = 0;
  try {
    result = pfn(ppList);
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in FreeDeviceList of VELK Engine!!!!");
    result = 0;
  }
  if (result != 0) {
    g_LogWriter.Write(u"[VELK Engine]Free Device List Fail!!");
    return false;
  }
  return true;
}

bool CVELKEngine::FreeData(void** ppData) {
  // Null data gives false without a call into the engine. Real buffers must go back this way and
  // not through delete or free, because the library may use a heap of its own.
  if (!ppData || !*ppData) return false;
  auto pfn = Fn<PFN_FREE_DATA>(E_FREE_DATA);
  if (!pfn) {
    g_LogWriter.Write(u"[VELK Engine]FreeData function is invalid!!");
    return false;
  }
  int result = 0;
  try {
    result = pfn(ppData);
  } catch (...) {
    g_LogWriter.Write(u"[VELK Engine]GPF in FreeData of VELK Engine!!!!");
    result = 0;
  }
  if (result != 0) {
    g_LogWriter.Write(u"[VELK Engine]FreeDataFail!!");
    return false;
  }
  return true;
}
