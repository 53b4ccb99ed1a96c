// CItem: the software list of the installer. It downloads the maker's list
// of drivers and applications for this Windows, keeps the entries Data.xml
// maps to a component, decides from the installed version, the selected
// printer's connection and device ID whether each is offered, selected and
// supported, sorts the list, and downloads and runs one entry's package.
//
// The list and the packages come only over HTTPS with a verified
// certificate; another scheme is refused with a log line. A package whose
// size differs from the list's non-zero SIZE is refused and deleted. Local
// file names taken from a URL are one clean file-name component.
//
// Every instance shares one temporary folder ("<TEMP>\WebInstallAgent"); the
// end of any instance deletes it with all downloads in it. An instance is
// used by one thread at a time; the printer list it reads is locked.
#pragma once

#include <string>
#include <vector>

#include "foundation/xml/XMLScript.h"
#include "platform/base/types.h"

inline constexpr int INSTALL_STATUS_NOT_INSTALLED = 0;
inline constexpr int INSTALL_STATUS_LOW = 1;
inline constexpr int INSTALL_STATUS_SAME = 2;
inline constexpr int INSTALL_STATUS_HIGH = 3;

inline constexpr int CATEGORY_RECOMMEND_DRIVER = 0;
inline constexpr int CATEGORY_RECOMMEND_APP = 1;
inline constexpr int CATEGORY_ADDITIONAL_DRIVER = 2;
inline constexpr int CATEGORY_ADDITIONAL_APP = 3;
inline constexpr int CATEGORY_HOTFIX = 4;
inline constexpr int CATEGORY_NONE = 5;

// nSoftwareType: an entry of DRIVERS or of APPLICATIONS; unset before either.
inline constexpr int SOFTWARE_TYPE_DRIVER = 0;
inline constexpr int SOFTWARE_TYPE_APPLICATION = 1;
inline constexpr int SOFTWARE_TYPE_UNSET = 4;

// nConnectionType.
inline constexpr int SW_CONNECTION_ALL = 0;
inline constexpr int SW_CONNECTION_USB = 1;
inline constexpr int SW_CONNECTION_NETWORK = 2;

// wParam of WM_USER_DOWNLOAD.
inline constexpr WPARAM SW_DOWNLOAD_BEGIN = 0;
inline constexpr WPARAM SW_DOWNLOAD_STEP = 1;
inline constexpr WPARAM SW_DOWNLOAD_SUCCESS = 2;
inline constexpr WPARAM SW_DOWNLOAD_FAIL = 3;
inline constexpr WPARAM SW_DOWNLOAD_SIZE = 4;

struct __SW_ITEM_INFO {
  BYTE bValid;
  WCHAR szItemName[256];
  WCHAR szLiveUpdateKey[256];
  WCHAR szWebItemType[256];
  WCHAR szDisplayName[256];
  WCHAR szDescription[1024];
  WCHAR szDisplayIcon[1024];
  WCHAR szInstallIcon[1024];
  WCHAR szTargetURL[1024];
  WCHAR szParam[1024];
  WCHAR szDownloadedFile[1024];
  WCHAR szModelName[256];
  WCHAR szInstalledVersion[256];
  WCHAR szWebVersion[256];
  int nSize;
  int nPackageType;
  int nSoftwareType;
  BYTE bIsPrinter;
  BYTE bDefaultPrinter;
  WCHAR szDeviceString[256];
  WCHAR szDeviceStringField[256];
  BYTE bUseExtend;
  BYTE bDownloaded;
  BYTE bSelected;
  int nInstallStatus;
  WCHAR szDependency[256];
  int nCategory;
  int nConnectionType;
  int nPriority;
};

// Clears an entry: empty texts, zero numbers and flags, but valid, type
// unset, no category and no priority.
void InitSWItemInfo(__SW_ITEM_INFO* pItem);

class CItem {
 public:
  CItem();
  ~CItem();
  CItem(const CItem&) = delete;
  CItem& operator=(const CItem&) = delete;

  // Reads the settings from Data.xml RDS_URL; false in every case.
  BOOL Init();
  // Downloads, loads, maps and sorts the list, posting progress to hWnd
  // when it is a window; true on success. A raised stop flag (when given)
  // ends the download.
  BOOL QuerySWList(HWND hWnd, int* pStopFlag = nullptr);
  // Downloads the entry's package with the list's time-out, the caller's
  // stop flag and progress to hWnd; returns and stores bDownloaded.
  BOOL DownloadItem(HWND hWnd, __SW_ITEM_INFO* pItem, int* pStopFlag);
  // Runs the downloaded package with its parameters and waits for its end:
  // true when it started and ended, whatever its exit code.
  BOOL InstallItem(__SW_ITEM_INFO* pItem);

  // The steps of the query.
  BOOL LoadSWListFile(const WCHAR* pszFile);
  BOOL LoadData(CXMLScript* pDoc, int nType);
  void MapWebItems();
  void LoadItem(__SW_ITEM_INFO* pItem, const WCHAR* pszMappingPath);
  void GetInstalledVersion(__SW_ITEM_INFO* pItem, const WCHAR* pszComponentPath);
  void CheckSupport(__SW_ITEM_INFO* pItem);
  void DumpItem(const __SW_ITEM_INFO* pItem);
  // True when a comes before b. A strict weak ordering: recommended entries,
  // then hotfixes and entries without category, then additional ones; each
  // tier by install status, priority and category.
  static bool CompareItem(const __SW_ITEM_INFO& a, const __SW_ITEM_INFO& b);
  void SortItems();

  std::vector<__SW_ITEM_INFO> m_vecItems;
  WCHAR m_szQuerySW[1024];
  WCHAR m_szQuerySWCode[1024];
  WCHAR m_szQuerySWMdl[1024];
  WCHAR m_szQueryCommonSW[1024];
  WCHAR m_szQueryModels[1024];
  WCHAR m_szFileDownload[4096];
  WCHAR m_szMsgQueryFail[4096];
  int m_nTimeout;
  WCHAR m_szTempDir[1024];

 private:
  void SetTempDir();
  // The package file in the temporary folder for a URL.
  std::u16string LocalFileFor(const std::u16string& url);
};
