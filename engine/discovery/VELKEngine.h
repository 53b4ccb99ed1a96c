// CVELKEngine: the device engine library, loaded at run time from the path
// Data.xml names, behind the calls the printer list and the pages make. It
// keeps the SNMP community and the manufacturer, turns the engine's device XML
// into __DEVICE_INFO records and releases every list and buffer the engine
// hands out. It holds no lock: every engine call may run on any thread.
//
// The device XML: a list is a root element whose "device" children are the
// printers, read by position from 0 up to 1000 of them; a device query answers
// a root whose first "device" child is the printer; the callback's text is the
// printer element itself.
#pragma once

#include <string>
#include <vector>

#include "deviceengine/velk_engine.h"
#include "foundation/shared/DeviceInfo.h"
#include "foundation/xml/KWXML.h"
#include "platform/base/types.h"

// The engine's callback: one printer's device XML; nonzero goes on, 0 stops.
using VELK_CALLBACK = VELK_SEARCH_CALLBACK;

// How many printers a device list yields at most.
inline constexpr int VELK_MAX_DEVICES = 1000;

class CVELKEngine {
 public:
  CVELKEngine();
  ~CVELKEngine();
  CVELKEngine(const CVELKEngine&) = delete;
  CVELKEngine& operator=(const CVELKEngine&) = delete;

  // Keeps the manufacturer (when given), loads the library and looks up its
  // entry points. Always false; an empty path loads nothing. Also reads the
  // maker's enterprise arc from the program's settings.
  bool InitVELK(const WCHAR* pszMFG, const WCHAR* pszPath);
  bool IsLoaded() const { return m_hModule != 0; }

  // At most 31 characters; empty or none gives "public".
  void SetCommunity(const WCHAR* pszCommunity);
  const WCHAR* GetCommunity() const { return m_szCommunity; }
  // The maker's private enterprise arc (dotted, e.g. ".1.3.6.1.4.1.32473").
  void SetEnterpriseArc(const WCHAR* pszArc);
  const WCHAR* GetEnterpriseArc() const { return m_szEnterpriseArc; }

  // Mask 0x0F00 searches USB, 0xF000 the network, anything else both.
  bool GetConnectedDevicesByAutomaticSearch(DWORD dwMode, std::vector<__DEVICE_INFO>* pList,
                                            VELK_CALLBACK pfnCallback);
  // Addresses hold IPv4 with the first octet in the most significant byte.
  bool GetConnectedDevicesByIPRangeSearch(DWORD dwStartIP, DWORD dwEndIP, std::vector<__DEVICE_INFO>* pList,
                                          VELK_CALLBACK pfnCallback);
  // One USB (port or device path) or network (IP address) printer.
  bool GetDeviceInformation(__DEVICE_INFO* pInfo);
  // One printer element (none: the document's root) into the record; false
  // when the printer is rejected (no address, no device ID).
  bool ReadDeviceXML(const XMLNODE* pNode, CKWXML* pDoc, __DEVICE_INFO* pInfo);

  // The printer's model-picture name (pszValue holds 1024 characters).
  bool GetSNMPValueString(const WCHAR* pszIPAddress, WCHAR* pszValue);
  // A value of 1 to 4 bytes copied into pBuffer (4 bytes); the rest stays.
  bool GetSNMPValueBinary(const WCHAR* pszOID, const WCHAR* pszIPAddress, BYTE* pBuffer);
  // The model picture of a USB printer; release the data with FreeData.
  bool GetBinaryDataviaUSB(const WCHAR* pszPort, BYTE** ppData, int* pnLength);

  // The records of a device list text (up to 1000, from position 0 to the
  // first gap) appended to pList; false when the text is not XML.
  bool ReadDeviceList(const WCHAR* pszList, std::vector<__DEVICE_INFO>* pList);

  bool FreeDeviceList(WCHAR** ppList);
  bool FreeData(void** ppData);

  static int DefaultSearchCallback(const WCHAR* pszXML);

  // The export names, in the order they are looked up.
  static constexpr int ENTRY_COUNT = 29;
  static const char* const s_EntryNames[ENTRY_COUNT];
  // The entry point of that name, or none.
  void* GetEntry(const char* pszName) const;

 private:
  enum Entry {
    E_AUTOMATIC_SEARCH = 0,
    E_RANGE_SEARCH = 1,
    E_FREE_DEVICE_LIST = 2,
    E_GET_DEVICE_INFORMATION = 3,
    E_LOCAL_DEVICE_INFO_FOR_PATH = 4,
    E_GET_BINARY_DATA_VIA_USB = 13,
    E_GET_SNMP_VALUE_STRING = 18,
    E_GET_SNMP_VALUE_BINARY = 19,
    E_FREE_DATA = 28,
  };
  template <class F>
  F Fn(Entry e) const {
    return reinterpret_cast<F>(m_pfnEntries[e]);
  }
  void Unload();
  // Both searches' end: the records of a list the engine gave, then its release.
  void TakeDeviceList(WCHAR* pszList, std::vector<__DEVICE_INFO>* pList);

  HMODULE m_hModule;
  void* m_pfnEntries[ENTRY_COUNT];
  WCHAR m_szCommunity[32];
  WCHAR m_szMFG[256];
  WCHAR m_szEnterpriseArc[256];
};
