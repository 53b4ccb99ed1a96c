// CDscPnt: the printer list of the process, reached through glGetIO. It runs
// printer searches through the device engine, keeps every printer found as a
// __DEVICE_INFO keyed by an int, remembers the user's choice and fetches
// model pictures.
//
// Threads: searches run on worker threads, the flow thread and the UI thread;
// device changes add and remove entries on the UI thread; picture fetches run
// on threads of their own. m_Lock guards the list, the selection, the state
// and the search's notify window and stop flag; hold it while walking
// m_mapDevice. Whole searches are serialised, engine calls run without
// m_Lock, and no lock is held while a window is told of a printer.
// Readers of the selection take a copy; writers change an entry by key under
// m_Lock (ChangeDevice), so a search emptying the list never leaves a caller
// holding a freed entry. Picture fetches work the same way.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "engine/discovery/VELKEngine.h"
#include "foundation/shared/DeviceInfo.h"
#include "platform/base/types.h"

// Search modes: masks stored as "mode" under the installing state.
inline constexpr DWORD SEARCH_MODE_NETWORK = 0xF000;
inline constexpr DWORD SEARCH_MODE_USB = 0x0F00;
inline constexpr DWORD SEARCH_MODE_UNC = 0x00F0;
inline constexpr DWORD SEARCH_MODE_RANGE = 0x000F;
inline constexpr DWORD SEARCH_MODE_ALL = 0xFFFF;
inline constexpr DWORD SEARCH_MODE_QUICK_ALL = 0xFFFFF;

inline constexpr int SEARCH_STATE_IDLE = 0;
inline constexpr int SEARCH_STATE_SEARCHING = 1;
inline constexpr int SEARCH_STATE_DONE = 2;

// What SearchPrinter returns for a stopped search (IsSearchStopped tells it
// from a count of 13).
inline constexpr int SEARCH_RESULT_STOPPED = 13;

// A stored range spans at most this many addresses.
inline constexpr DWORD SEARCH_RANGE_MAX_ADDRESSES = 65536;

class CDscPnt {
 public:
  CDscPnt();
  ~CDscPnt();
  CDscPnt(const CDscPnt&) = delete;
  CDscPnt& operator=(const CDscPnt&) = delete;

  // One search by the stored "mode": the number of entries, or 13 when the
  // stop flag (any non-zero value) ended it.
  int SearchPrinter(HWND hNotifyWnd, int* pStopFlag, bool bUseCallback);
  // True when the last search ended by its stop flag.
  bool IsSearchStopped();
  // The engine's callback in callback searches: nonzero goes on, 0 stops.
  int SearchCallback(const WCHAR* pszXML);
  // Looks up the printer the record names (type and address) and lists it:
  // 0 with the key in nIndex, 13 when the engine does not know it or it
  // cannot be listed. A printer share is looked up by its path; a share
  // listed before keeps its key, a new one gets the highest key + 1.
  DWORD GetDeviceInfo(__DEVICE_INFO* pInfo);
  // Adds the record unless the same printer is listed; sets its nIndex.
  // Records without the identity a printer needs keep their nIndex.
  void AddDevice(__DEVICE_INFO* pInfo);
  // Removes the first entry whose IP, MAC, port or device path equals the
  // text without case: 87 for an empty text, else 0.
  DWORD RemoveDevice(const WCHAR* pszText);
  // Appends the keys of the found entries in key order; returns how many.
  int GetFoundList(std::vector<int>* pList);
  void SetSelectPrinter(int nKey);
  // A copy of the selected entry, or of the cleared default record when no
  // printer is selected.
  __DEVICE_INFO GetSelectPrinter();
  // Runs `change` under the lock on the entry that still holds the printer of
  // `printer` (a copy from GetSelectPrinter or GetDevice); a copy of the
  // default record (index -1) names the default record. False, changing
  // nothing, when that printer is no longer listed under its key.
  bool ChangeDevice(const __DEVICE_INFO& printer, const std::function<void(__DEVICE_INFO&)>& change);
  // A copy of the entry of that key; false when there is none.
  bool GetDevice(int nKey, __DEVICE_INFO* pInfo);
  int GetDeviceCount();
  int GetSearchState();
  void SetSearchState(int nState);
  void SetMFGFilter(const WCHAR* pszMFG);

  // Fetches the record's model picture once and stores its file in
  // szImagePath, in the record and in its list entry.
  void DownloadDeviceImage(__DEVICE_INFO* pInfo);
  // 0, or 13 for an empty device ID or one without manufacturer and model.
  DWORD ParseDeviceID(__DEVICE_INFO* pInfo);
  bool Download_Web_File(const WCHAR* pszAddress, const WCHAR* pszPath, bool bIPv6, const WCHAR* pszFile);

  // The printer share the record's szDevicePath names: connected, then read.
  // 0 with type, model name and location filled; 87 for an empty or
  // malformed path, 3 when the connection fails, else a Win32 error.
  int GetUNCInfo(__DEVICE_INFO* pInfo);
  // 2 connected, 1 connected already, 0 failed (also for an empty path).
  int AddNetworkConnection(const WCHAR* pszUNCPath);
  // The shared printer's level-2 information: 0 or the Win32 error.
  int GetUNCPortInfo(__DEVICE_INFO* pInfo);

  void DumpSearchResult();
  void DumpDevice(const __DEVICE_INFO* pInfo);

  std::map<int, __DEVICE_INFO> m_mapDevice;
  int m_nSelect;
  __DEVICE_INFO m_DefaultDevice;
  WCHAR m_szImageDir[1024];
  WCHAR m_szMFGFilter[256];
  int m_nSearchState;
  CVELKEngine m_Engine;
  HWND m_hNotifyWnd;
  int* m_pStopFlag;
  std::recursive_mutex m_Lock;

 private:
  static int EngineCallback(const WCHAR* pszXML);
  bool Stopped();
  // Parses, filters, lists and announces one printer of a callback search.
  void ListFound(__DEVICE_INFO* pInfo);
  bool AddDeviceLocked(__DEVICE_INFO* pInfo);
  bool PassesFilter(const __DEVICE_INFO& info);
  // The entry that still holds the record's printer under its key.
  __DEVICE_INFO* LiveEntry(const __DEVICE_INFO& info);
  bool ImageFolder(std::u16string* pFolder);
  // Lists a share found by GetUNCInfo under the key of its path.
  void ListShare(__DEVICE_INFO* pInfo);

  std::mutex m_SearchLock;
  bool m_bStopped;
};

CDscPnt& glGetIO();

// Writes "startip" and "endip" (IPv4, first octet most significant) when both
// are non-zero; else nothing.
void SetSearchRange(DWORD dwStartIP, DWORD dwEndIP);
