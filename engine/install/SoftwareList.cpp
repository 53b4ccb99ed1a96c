/*
 * Fetches an XML list of software packages for the selected printer, matches it with the program's
 * own data script, and then downloads and runs single packages. Init sets the URLs and the timeout
 * and must come before QuerySWList, which downloads the list, parses it into m_vecItems, completes
 * and checks the entries against the script, and sorts them. DownloadItem and InstallItem each
 * handle one entry, in that order, and meet at the path stored in szDownloadedFile. Unsuitable
 * entries found after parsing stay in the list with bValid at 0, so readers of m_vecItems must
 * test that flag. Progress reaches the window as posted WM_USER_DOWNLOAD messages.
 */
#include "engine/install/SoftwareList.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "engine/discovery/DscPnt.h"
#include "foundation/settings/ProgramSettings.h"
#include "foundation/fileop/FileOperation.h"
#include "foundation/http/HttpDownloader.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/process/thread.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace {

using plat::BufferView;
using plat::CopyTruncate;
using plat::EqualsNoCase;
using plat::Format;

std::u16string View(const WCHAR* buffer, std::size_t size) { return std::u16string(BufferView(buffer, size)); }

// Posting rather than sending keeps the working thread from waiting on the window. A null or
// already destroyed window is skipped silently.
void Post(HWND hWnd, WPARAM code, LPARAM amount) {
  if (hWnd && IsWindow(hWnd)) PostMessage(hWnd, WM_USER_DOWNLOAD, code, amount);
}

// Lists and packages come only over verified HTTPS.
bool IsSecureUrl(std::u16string_view url) {
  // The scheme alone is 8 characters long, so a URL with nothing after it is refused too. An empty
  // setting fails here as well.
  return url.size() > 8 && plat::StartsWithNoCase(url, u"https://");
}

bool Refuse(const WCHAR* pszUrl) {
  g_LogWriter.Write(u"Refused: not an HTTPS URL [%s]", pszUrl);
  return false;
}

// One file-name component: no separators, no drive, no "." or "..", no
// character Windows forbids in a file name.
bool IsCleanComponent(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos) return false;
  return true;
}

// The URL without its query and fragment.
std::u16string UrlPath(std::u16string_view url) {
  // find gives npos, the largest size, for a mark that is absent, so min picks whichever mark
  // comes first. With neither present, substr keeps the whole URL.
  return std::u16string(url.substr(0, std::min(url.find(u'?'), url.find(u'#'))));
}

// The text after the last "." of the URL's path, or nothing.
std::u16string Extension(std::u16string_view url) {
  // The query is cut first so that a dot inside it cannot win: "setup.zip?v=1.2" gives "zip", not
  // "2".
  const std::u16string path = UrlPath(url);
  const std::size_t dot = path.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot + 1);
}

CXMLScript* DataScript() { return g_ScriptManager.GetScript(SCRIPT_DATA); }

// Clears the buffer before asking, so after a failure the caller holds an empty text and not the
// last value read. Callers rely on this when they use one scratch buffer for several attributes.
bool Attribute(CKWXML* pDoc, const std::u16string& path, const WCHAR* pszName, WCHAR* pszValue, DWORD nSize) {
  pszValue[0] = 0;
  return pDoc->GetAttributeValue(path.c_str(), pszName, pszValue, nSize) == 0;
}

bool Value(CKWXML* pDoc, const std::u16string& path, WCHAR* pszValue, DWORD nSize) {
  pszValue[0] = 0;
  return pDoc->GetSingleNodeValue(path.c_str(), pszValue, nSize) == 0;
}

// A copy of the selected printer, and whether one is selected.
std::unique_ptr<__DEVICE_INFO> SelectedPrinter(bool* pSelected) {
  // The copy is a snapshot: later changes to the selected device do not show in it, and writing to
  // it changes nothing elsewhere. The structure holds buffers of 2048 characters, so it is kept on
  // the heap. A negative nIndex means that no printer is selected.
  auto copy = std::make_unique<__DEVICE_INFO>(glGetIO().GetSelectPrinter());
  if (pSelected) *pSelected = copy->nIndex >= 0;
  return copy;
}

// Keeps the kind, driver or application, and lowers only the rank. Entries of other categories
// keep their category but still lose their selection.
void Demote(__SW_ITEM_INFO* pItem) {
  if (pItem->nCategory == CATEGORY_RECOMMEND_DRIVER) pItem->nCategory = CATEGORY_ADDITIONAL_DRIVER;
  else if (pItem->nCategory == CATEGORY_RECOMMEND_APP) pItem->nCategory = CATEGORY_ADDITIONAL_APP;
  pItem->bSelected = 0;
}

// The tier of the sort: recommended, then hotfixes and entries without a
// category, then additional entries.
int Tier(int nCategory) {
  switch (nCategory) {
    case CATEGORY_RECOMMEND_DRIVER:
    case CATEGORY_RECOMMEND_APP:
      return 0;
    case CATEGORY_ADDITIONAL_DRIVER:
    case CATEGORY_ADDITIONAL_APP:
      return 2;
    default:
      return 1;
  }
}

// The pieces of a text split at any of the separators, empty ones included.
std::vector<std::u16string> Split(std::u16string_view text, std::u16string_view separators) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last piece is emitted without a closing
  // separator. "a,,b" gives "a", "" and "b", and an empty text gives one empty piece, so callers
  // must skip empties themselves.
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || separators.find(text[i]) != std::u16string_view::npos) {
      out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Returns -1 when the file cannot be opened, which never equals the positive size DownloadItem
// compares it with.
long long FileSize(const WCHAR* pszFile) {
  HANDLE h = CreateFileW(pszFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  CloseHandle(h);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // For example, high 1 and low 0 give 4294967296.
  return (static_cast<long long>(high) << 32) | low;
}

const char16_t* StatusText(int nStatus) {
  switch (nStatus) {
    case INSTALL_STATUS_NOT_INSTALLED:
      return u"Not installed";
    case INSTALL_STATUS_LOW:
      return u"Low version installed";
    case INSTALL_STATUS_SAME:
      return u"Same version installed";
    case INSTALL_STATUS_HIGH:
      return u"High version installed";
    default:
      return u"Not defined";
  }
}

}  // namespace

void InitSWItemInfo(__SW_ITEM_INFO* pItem) {
  if (!pItem) return;
  // Zeroing empties every text and clears every flag, so the structure must stay plain data: a
  // member with a constructor would be destroyed by this.
  std::memset(pItem, 0, sizeof(*pItem));
  pItem->bValid = 1;
  pItem->nSoftwareType = SOFTWARE_TYPE_UNSET;
  pItem->nCategory = CATEGORY_NONE;
  pItem->nConnectionType = SW_CONNECTION_ALL;
  // With -1 an entry without a priority sorts ahead of entries with priority 0 or more, when tier
  // and install status are equal.
  pItem->nPriority = -1;
}

CItem::CItem()
    : m_szQuerySW{},
      m_szQuerySWCode{},
      m_szQuerySWMdl{},
      m_szQueryCommonSW{},
      m_szQueryModels{},
      m_szFileDownload{},
      m_szMsgQueryFail{},
      m_nTimeout(0),
      m_szTempDir{} {
  SetTempDir();
}

CItem::~CItem() {
  try {
    // Removes the whole folder with its downloads, so a package must be installed before this
    // object ends. Exceptions are caught because one leaving a destructor would end the program.
    if (m_szTempDir[0]) CFileOperation::Delete(m_szTempDir, 0);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CItem::~CItem()!!!");
  }
}

void CItem::SetTempDir() {
  WCHAR szTemp[1024] = {};
  GetTempPathW(1024, szTemp);
  // GetTempPathW returns a path ending in a backslash. It is trimmed because the format below adds
  // its own.
  CUtl::TrimRight(u" \\", szTemp);
  plat::FormatTo(m_szTempDir, 1024, u"%s\\WebInstallAgent", szTemp);
}

BOOL CItem::Init() {
  try {
    // The download server's hosts are the program's settings.
    const std::u16string server = GetProgramSetting(u"Download", u"Server");
    const std::u16string centre = GetProgramSetting(u"Download", u"DownloadCentre");
    const std::u16string list = server + u"/TS/GetDownloadList.aspx";
    struct Setting {
      const char16_t* pszName;
      WCHAR* pszValue;
      DWORD nSize;
      std::u16string strDefault;
    };
    // Each row pairs a script attribute with its buffer and fallback. The fallbacks are joined,
    // not formatted, so their %s marks survive as places for later values. Without a configured
    // host the fallback is empty, and an empty query URL makes QuerySWList refuse the download.
    const Setting settings[] = {
        {u"query_common_sw", m_szQueryCommonSW, 1024, server.empty() ? u"" : list + u"?CODE=PRINT_COMMON_SW"},
        {u"query_sw", m_szQuerySW, 1024, server.empty() ? u"" : list + u"?Serial=%s&MDL=%s"},
        {u"query_sw_code", m_szQuerySWCode, 1024, server.empty() ? u"" : list + u"?CODE=%s"},
        {u"query_sw_mdl", m_szQuerySWMdl, 1024, server.empty() ? u"" : list + u"?MDL=%s"},
        {u"query_models", m_szQueryModels, 1024, server.empty() ? u"" : server + u"/TS/GetModelList.aspx"},
        {u"file_download", m_szFileDownload, 4096,
         centre.empty() ? u"" : centre + u"/downloadfile/ContentsFile.aspx?CDSite=SVC&CttFileID=%s&CDCttType=%s&VPath=%s"},
        {u"msg_query_fail", m_szMsgQueryFail, 4096, u""},
    };
    CXMLScript* pData = DataScript();
    const bool bLoaded = pData && pData->IsLoaded();
    // The fallback is decided per setting, so a script that gives only some of the URLs still gets
    // defaults for the rest.
    for (const Setting& s : settings)
      if (!bLoaded || !Attribute(pData, u"RDS_URL", s.pszName, s.pszValue, s.nSize))
        CopyTruncate(s.pszValue, s.nSize, s.strDefault);
    // The timeout is in seconds, and 30 applies when the script is not loaded or lacks the
    // attribute.
    WCHAR szTimeout[64] = {};
    m_nTimeout = bLoaded && Attribute(pData, u"RDS_URL", u"timeout", szTimeout, 64)
                     ? static_cast<int>(CUtl::StringToDword(szTimeout))
                     : 30;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CItem::Init()!!!");
  }
  return FALSE;
}

BOOL CItem::QuerySWList(HWND hWnd, int* pStopFlag) {
  try {
    // The steps posted below, 10, 50, 20 and 20, add up to this 100. A failed query returns early
    // and leaves the sum short, so the window must learn of failure from the result.
    Post(hWnd, SW_DOWNLOAD_BEGIN, 100);
    // Cleared before the download, so a failed query leaves an empty list and not the previous
    // one.
    m_vecItems.clear();
    if (!m_szTempDir[0]) SetTempDir();
    // Process ID and tick count keep the files of parallel processes and of repeated queries apart
    // in the shared folder.
    const std::u16string file =
        Format(u"%s\\swlist_%d_%d.xml", m_szTempDir, GetCurrentProcessId(), GetTickCount());
    g_LogWriter.Write(u"Query Command: [%s], timeout = %d sec", m_szQueryCommonSW, m_nTimeout);
    Post(hWnd, SW_DOWNLOAD_STEP, 10);

    bool bDownloaded = false;
    if (!IsSecureUrl(BufferView(m_szQueryCommonSW, 1024))) {
      Refuse(m_szQueryCommonSW);
    } else {
      // The downloads land in the folder, which a former instance's end removed.
      CFileOperation::CreateDir(m_szTempDir);
      CHttpDownloader http;
      const DWORD dwSeconds = static_cast<DWORD>(m_nTimeout);
      const DWORD dwFirst = http.DownLoadWebFile(pStopFlag, file.c_str(), m_szQueryCommonSW, dwSeconds, 0);
      // Another thread may set the flag during the download, hence the atomic read. It separates a
      // stop by the user from a real failure, because only a failure earns a second try.
      const bool bStopped = pStopFlag && std::atomic_ref<int>(*pStopFlag).load() != 0;
      // The second try gets double the time: with a timeout of 30 seconds it may take 60. The
      // short circuit skips it when the first try succeeded or a stop was asked for.
      bDownloaded = dwFirst == 0 || (!bStopped && http.DownLoadWebFile(pStopFlag, file.c_str(), m_szQueryCommonSW,
                                                                       dwSeconds * 2, 0) == 0);
    }
    if (!bDownloaded) {
      g_LogWriter.Write(u"Query Software List fail!!!!");
      return FALSE;
    }

    Post(hWnd, SW_DOWNLOAD_STEP, 50);
    if (!LoadSWListFile(file.c_str())) return FALSE;
    Post(hWnd, SW_DOWNLOAD_STEP, 20);
    // Must come before sorting, because category, install status, priority and validity, which the
    // order depends on, are settled here.
    MapWebItems();
    g_LogWriter.Write(u"Sorting!!");
    SortItems();
    Post(hWnd, SW_DOWNLOAD_STEP, 20);
    g_LogWriter.Write(u"End!!");
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CItem::QuerySWList()!!!");
    return TRUE;
  }
}

BOOL CItem::LoadSWListFile(const WCHAR* pszFile) {
  if (!pszFile || !pszFile[0] || GetFileAttributesW(pszFile) == INVALID_FILE_ATTRIBUTES) {
    g_LogWriter.Write(u"Invalid SW List XML fail!!!!");
    return FALSE;
  }
  CXMLScript doc;
  if (doc.LoadFile(pszFile, true) != 0) {
    g_LogWriter.Write(u"Load XML fail!!!!");
    return FALSE;
  }
  // Both calls run before the results are joined. Writing them directly into the || would skip the
  // applications whenever a driver was found. One readable entry of either type is enough for
  // success.
  const BOOL bDrivers = LoadData(&doc, SOFTWARE_TYPE_DRIVER);
  const BOOL bApplications = LoadData(&doc, SOFTWARE_TYPE_APPLICATION);
  return bDrivers || bApplications;
}

BOOL CItem::LoadData(CXMLScript* pDoc, int nType) {
  if (nType != SOFTWARE_TYPE_DRIVER && nType != SOFTWARE_TYPE_APPLICATION) {
    g_LogWriter.Write(u"Invalid software type: %d", nType);
    return FALSE;
  }
  if (!pDoc) return FALSE;
  DWORD dwMinor = 0, dwMajor = 0;
  CUtl::MyGetOSVersion(&dwMinor, &dwMajor);
  // The text has the form "10.0" for major 10 and minor 0, and is looked up below in the
  // comma-separated versions of each entry. The call above fills the minor number first.
  const std::u16string version = Format(u"%d.%d", dwMajor, dwMinor);
  g_LogWriter.Write(u"OS Version string is [%s]", version);

  {
    WCHAR szModel[256] = {};
    const bool bModel = Value(pDoc, u"SALE_MODEL", szModel, 256);
    CDscPnt& io = glGetIO();
    // This is only a copy, so the model code has to be written through ChangeDevice to reach the
    // real device record.
    const auto selected = std::make_unique<__DEVICE_INFO>(io.GetSelectPrinter());
    if (bModel) {
      g_LogWriter.Write(u"[LoadData]glGetIO().GetSelectPrinter().szModelCode : [%s]",
                        BufferView(selected->szModelCode, 256));
      io.ChangeDevice(*selected, [&](__DEVICE_INFO& d) { CopyTruncate(d.szModelCode, 256, BufferView(szModel, 256)); });
    } else {
      g_LogWriter.Write(u"[LoadData]Fail to Get XML_STR_ELE_SALE_MODEL");
      // A list without a model clears the code, so that the model of an earlier query does not
      // stay with the printer.
      io.ChangeDevice(*selected, [](__DEVICE_INFO& d) { d.szModelCode[0] = 0; });
    }
  }

  const bool bDriver = nType == SOFTWARE_TYPE_DRIVER;
  XML_NAME_LIST children;
  if (pDoc->GetChileElementsName(bDriver ? u"DRIVERS" : u"APPLICATIONS", &children) != 0) {
    g_LogWriter.Write(u"Get Item List fail!!");
    return FALSE;
  }

  const bool b64 = g_Wow64.IsWow64 != FALSE;
  int nRead = 0;
  // The child names serve only as a count; entries are addressed by a zero-based index, starting
  // at "DRIVERS/DRIVER[0]".
  for (std::size_t i = 0; i < children.size(); ++i) {
    __SW_ITEM_INFO item;
    InitSWItemInfo(&item);
    item.nSoftwareType = nType;
    const std::u16string path = Format(bDriver ? u"DRIVERS/DRIVER[%d]" : u"APPLICATIONS/APPLICATION[%d]",
                                       static_cast<int>(i));
    XMLNODE node;
    // A path that does not resolve ends the loop, since higher indexes are not expected to resolve
    // either. A missing field further down only skips its own entry.
    if (pDoc->GetPathedNode(path.c_str(), &node) != 0) {
      g_LogWriter.Write(u"[%s] is invalid path", path);
      break;
    }
    const std::u16string osPath = path + u"/OSINFO";
    WCHAR szOSType[256] = {};
    if (!Attribute(pDoc, osPath, u"type", szOSType, 256)) {
      g_LogWriter.Write(u"Get OS type from [%s] failed!!", path);
      continue;
    }
    // "WIN" fits both kinds of Windows, while "WIN64" and "WIN32" each fit only the matching one.
    const bool bOSType = EqualsNoCase(szOSType, u"WIN") || (b64 && EqualsNoCase(szOSType, u"WIN64")) ||
                         (!b64 && EqualsNoCase(szOSType, u"WIN32"));
    if (!bOSType) {
      g_LogWriter.Write(u"the OS[%s] is not Current Windows!!", szOSType);
      continue;
    }
    WCHAR szOSList[1024] = {};
    if (!Value(pDoc, osPath, szOSList, 1024)) {
      g_LogWriter.Write(u"Get OS Version from [%s] failed!!", path);
      continue;
    }
    if (!CUtl::IsStringIncluded(version.c_str(), szOSList, u",") && !EqualsNoCase(plat::Trim(szOSList), u"ALL")) {
      g_LogWriter.Write(u"[%s] doesn't support this OS [%s ;%s]", path, szOSList, version);
      continue;
    }
    // The type is the key by which MapWebItems finds the script data, so an entry without it could
    // never be matched.
    if (!Value(pDoc, path + u"/TYPE", item.szWebItemType, 256)) {
      g_LogWriter.Write(u"Get Type from [%s] failed!!", path);
      continue;
    }
    if (!Value(pDoc, path + u"/LOCATION", item.szTargetURL, 1024)) {
      g_LogWriter.Write(u"Get Location from [%s] failed!!", path);
      continue;
    }
    const std::u16string url = View(item.szTargetURL, 1024);
    // The local path is fixed here, long before the download, so that DownloadItem and InstallItem
    // use the same file.
    CopyTruncate(item.szDownloadedFile, 1024, LocalFileFor(url));
    if (EqualsNoCase(Extension(url), u"zip")) {
      g_LogWriter.Write(u"%s is zipped file", url);
      // A zipped entry is kept but marked invalid: MapWebItems passes over it and the sort moves
      // it to the end. It still counts as read.
      item.bValid = 0;
    }
    // Version and size are optional. Without a version CheckSupport makes no comparison, and a
    // size left at 0 switches off the size check in DownloadItem.
    Value(pDoc, path + u"/VERSION", item.szWebVersion, 256);
    DWORD dwSize = 0;
    if (pDoc->GetSingleNodeNumber((path + u"/SIZE").c_str(), &dwSize) == 0) item.nSize = static_cast<int>(dwSize);
    m_vecItems.push_back(item);
    ++nRead;
  }
  return nRead > 0;
}

// Chooses a file inside the temporary folder whatever the URL holds: its last component if that is
// a valid name, else a File_ name built from the tick count with the URL's extension, else the
// same with "exe". A URL ending in "/" has an empty last component and so gets the "exe" form.
std::u16string CItem::LocalFileFor(const std::u16string& url) {
  const std::u16string folder = View(m_szTempDir, 1024);
  std::u16string path = UrlPath(url);
  if (const std::size_t slash = path.rfind(u'/'); slash != std::u16string::npos) {
    // Only the last component: a backslash or a drive would leave the folder.
    std::u16string name = path.substr(slash + 1);
    // For a last component such as "a\b:c.exe", the cut falls at the colon and leaves "c.exe".
    const std::size_t cut = name.find_last_of(u"\\:");
    if (cut != std::u16string::npos) name = name.substr(cut + 1);
    if (IsCleanComponent(name)) return Format(u"%s\\%s", folder, name);
    // Narrows the search for an extension to the rejected name, so that a dot in the host or in a
    // folder is not taken for one. "se*up.msi" thus still yields a name ending in ".msi".
    path = name;
  }
  if (const std::size_t dot = path.rfind(u'.'); dot != std::u16string::npos) {
    const std::u16string ext = path.substr(dot + 1);
    if (IsCleanComponent(ext)) return Format(u"%s\\File_%d.%s", folder, GetTickCount(), ext);
  }
  return Format(u"%s\\File_%d.exe", folder, GetTickCount());
}

void CItem::MapWebItems() {
  CXMLScript* pData = DataScript();
  XML_NAME_LIST mapping;
  // Without the table the entries stay as parsed: still valid, but without category, display name
  // or installed version.
  if (!pData || pData->GetChileElementsName(u"WEB_FILE_MAPPING_TABLE", &mapping) != 0) {
    g_LogWriter.Write(u"Get Web file mapping table fail!!");
    return;
  }
  for (__SW_ITEM_INFO& item : m_vecItems) {
    if (!item.bValid) continue;
    bool bFound = false;
    // The first row with the same type wins, compared without regard to case; later rows of that
    // type are ignored.
    for (std::size_t i = 0; i < mapping.size() && !bFound; ++i) {
      const std::u16string path = Format(u"WEB_FILE_MAPPING_TABLE/ITEM[%d]", static_cast<int>(i));
      WCHAR szType[256] = {};
      if (!Attribute(pData, path, u"webitemtype", szType, 256)) continue;
      if (!EqualsNoCase(BufferView(szType, 256), BufferView(item.szWebItemType, 256))) continue;
      bFound = true;
      // LoadItem has to run first, because CheckSupport judges the category, installed version and
      // device string that it fills in. The dump then logs the outcome of both.
      LoadItem(&item, path.c_str());
      CheckSupport(&item);
      DumpItem(&item);
    }
    // An entry the script does not know has no install data, so it is withdrawn.
    if (!bFound) item.bValid = 0;
  }
  // A second pass is needed because a dependency may point to an entry further down, whose
  // validity is known only once the first pass is over. Demote leaves bValid alone, so the order
  // within this pass does not affect the result.
  for (__SW_ITEM_INFO& item : m_vecItems) {
    if (!item.bValid || !item.szDependency[0]) continue;
    for (const __SW_ITEM_INFO& other : m_vecItems) {
      if (!other.bValid || !other.szWebItemType[0]) continue;
      // The dependency is a list of web item types split by "/". One valid entry among them is
      // enough to demote this one.
      if (CUtl::IsStringIncluded(other.szWebItemType, item.szDependency, u"/")) {
        Demote(&item);
        break;
      }
    }
  }
}

void CItem::LoadItem(__SW_ITEM_INFO* pItem, const WCHAR* pszMappingPath) {
  if (!pItem || !pszMappingPath) return;
  CXMLScript* pData = DataScript();
  if (!pData) return;
  const std::u16string mapping = pszMappingPath;
  g_LogWriter.Write(u"Load Item (%s) Data from Script[%s]", pItem->szWebItemType, mapping);
  // The name is also the node name below COMPONENTS, so it links the mapping row to the component
  // data. If either is missing, the entry returns partly filled, with no category and unselected,
  // but still valid.
  if (!Attribute(pData, mapping, u"name", pItem->szItemName, 256)) {
    g_LogWriter.Write(u"Get Item Name fail!!!! [%s]", mapping);
    return;
  }
  Attribute(pData, mapping, u"liveupdate_key", pItem->szLiveUpdateKey, 256);
  Attribute(pData, mapping, u"dependency", pItem->szDependency, 256);
  const std::u16string component = Format(u"COMPONENTS/%s", pItem->szItemName);
  if (!pData->IsNodeExist(component.c_str())) {
    g_LogWriter.Write(u"Get Item path fail!!!! [%s]", component);
    return;
  }

  WCHAR szText[256] = {};
  if (Attribute(pData, mapping, u"category", szText, 256)) {
    const std::u16string_view category = BufferView(szText, 256);
    // Recommended entries and hotfixes start selected, additional ones do not. An unknown text
    // leaves CATEGORY_NONE, which sorts in the middle tier.
    if (EqualsNoCase(category, u"recommend driver")) {
      pItem->nCategory = CATEGORY_RECOMMEND_DRIVER;
      pItem->bSelected = 1;
    } else if (EqualsNoCase(category, u"recommend app")) {
      pItem->nCategory = CATEGORY_RECOMMEND_APP;
      pItem->bSelected = 1;
    } else if (EqualsNoCase(category, u"additional driver")) {
      pItem->nCategory = CATEGORY_ADDITIONAL_DRIVER;
    } else if (EqualsNoCase(category, u"additional app")) {
      pItem->nCategory = CATEGORY_ADDITIONAL_APP;
    } else if (EqualsNoCase(category, u"hotfix")) {
      pItem->nCategory = CATEGORY_HOTFIX;
      pItem->bSelected = 1;
    }
  }
  if (Attribute(pData, mapping, u"connection_type", szText, 256)) {
    if (EqualsNoCase(szText, u"usb")) pItem->nConnectionType = SW_CONNECTION_USB;
    else if (EqualsNoCase(szText, u"network")) pItem->nConnectionType = SW_CONNECTION_NETWORK;
  }
  if (pItem->nConnectionType != SW_CONNECTION_ALL) {
    const int nIOType = SelectedPrinter(nullptr)->nIOType;
    // A mismatch, such as a network-only package for a USB printer, demotes the entry but does not
    // hide it. Printers on other kinds of port pass.
    const bool bPass = nIOType == IO_TYPE_USB       ? pItem->nConnectionType == SW_CONNECTION_USB
                       : nIOType == IO_TYPE_NETWORK ? pItem->nConnectionType == SW_CONNECTION_NETWORK
                                                    : true;
    if (!bPass) Demote(pItem);
  }
  if (Attribute(pData, mapping, u"priority", szText, 256))
    pItem->nPriority = static_cast<int>(CUtl::StringToDword(szText));
  if (Attribute(pData, component, u"class", szText, 256) && EqualsNoCase(szText, u"Printer")) pItem->bIsPrinter = 1;

  struct Text {
    const char16_t* pszChild;
    WCHAR* pszField;
    DWORD nSize;
  };
  const Text texts[] = {
      {u"DISPLAY_NAME", pItem->szDisplayName, 256},   {u"DESCRIPTION", pItem->szDescription, 1024},
      {u"DISPLAY_ICON", pItem->szDisplayIcon, 1024},  {u"INSTALL_DISPLAY_ICON", pItem->szInstallIcon, 1024},
      {u"INST_PARAM", pItem->szParam, 1024},
  };
  auto buffer = std::make_unique<WCHAR[]>(1024);
  for (const Text& t : texts) {
    t.pszField[0] = 0;
    // References in the script text are expanded first, and the result is then cut to the size of
    // the target field. A missing child leaves the field empty.
    if (Value(pData, component + u"/" + t.pszChild, buffer.get(), 1024))
      CopyTruncate(t.pszField, t.nSize, g_ScriptManager.ExpandText(BufferView(buffer.get(), 1024), 4096));
  }
  // Gives the user something to read when the script has no display name.
  if (!pItem->szDisplayName[0]) CopyTruncate(pItem->szDisplayName, 256, BufferView(pItem->szWebItemType, 256));
  if (pItem->bIsPrinter && Value(pData, component + u"/DEFAULT_PRINTER", szText, 256) &&
      EqualsNoCase(plat::Trim(szText), u"TRUE"))
    pItem->bDefaultPrinter = 1;

  const std::u16string deviceString = component + u"/DEVICE_STRING";
  if (Value(pData, deviceString, buffer.get(), 1024))
    CopyTruncate(pItem->szDeviceString, 256, g_ScriptManager.ExpandText(BufferView(buffer.get(), 1024), 4096));
  if (pItem->szDeviceString[0]) {
    // The field names the keys of the printer's device ID whose values CheckSupport searches.
    // These defaults are the short and long spelling of the command set key.
    if (!Attribute(pData, deviceString, u"field", pItem->szDeviceStringField, 256) || !pItem->szDeviceStringField[0])
      CopyTruncate(pItem->szDeviceStringField, 256, u"CMD,COMMAND");
    if (Attribute(pData, deviceString, u"use_extend", szText, 256) && EqualsNoCase(szText, u"TRUE"))
      pItem->bUseExtend = 1;
  }
  // The key holds the names of the registry values to read, so without it there is nothing to look
  // up.
  if (pItem->szLiveUpdateKey[0]) GetInstalledVersion(pItem, component.c_str());
}

void CItem::GetInstalledVersion(__SW_ITEM_INFO* pItem, const WCHAR* pszComponentPath) {
  if (!pItem || !pszComponentPath) return;
  CXMLScript* pData = DataScript();
  if (!pData) return;
  const bool b64 = g_Wow64.IsWow64 != FALSE;
  // Tries at most five places in script order and stops at the first readable version. A missing
  // entry ends the search, while a registry key that does not open only moves it on. If nothing is
  // found, szInstalledVersion stays empty and CheckSupport skips the comparison.
  for (int n = 0; n < 5; ++n) {
    const std::u16string entry = Format(u"%s/%s[%d]", pszComponentPath, u"INSTALLED_VER", n);
    auto szKey = std::make_unique<WCHAR[]>(1024);
    if (!Attribute(pData, entry, u"key", szKey.get(), 1024)) {
      g_LogWriter.Write(u"Key path in Installed Version Data was invalid");
      return;
    }
    const std::u16string key = g_ScriptManager.ExpandText(BufferView(szKey.get(), 1024), 4096);
    WCHAR szText[64] = {};
    const HKEY hRoot =
        Attribute(pData, entry, u"rootkey", szText, 64) && EqualsNoCase(szText, u"HKCU") ? HKEY_CURRENT_USER
                                                                                          : HKEY_LOCAL_MACHINE;
    // A 32-bit process on 64-bit Windows is normally redirected to the 32-bit part of the
    // registry; this flag asks for the 64-bit view instead.
    const bool bView = b64 && Attribute(pData, entry, u"wow_rd", szText, 64) && EqualsNoCase(szText, u"TRUE");
    HKEY hKey = 0;
    if (RegOpenKeyExW(hRoot, key.c_str(), 0, KEY_READ | (bView ? KEY_WOW64_64KEY : 0), &hKey) != ERROR_SUCCESS) {
      g_LogWriter.Write(u"Open Version registry key[%s] fail!!", key);
      continue;
    }
    // Several value names may be listed and are tried in order: "A, B/C" gives A, B and C once the
    // blanks are trimmed.
    for (const std::u16string& part : Split(BufferView(pItem->szLiveUpdateKey, 256), u",\t/")) {
      const std::u16string name = plat::Trim(part);
      if (name.empty()) continue;
      // Up to 256 bytes, always terminated in the 256-character field.
      WCHAR szVersion[129] = {};
      DWORD dwType = 0;
      // This counts bytes and is set anew for each name because the query overwrites it. 256 bytes
      // fill at most 128 of the 129 characters, so the last stays zero even if the registry data
      // has no terminator.
      DWORD dwBytes = 256;
      const LSTATUS status =
          RegQueryValueExW(hKey, name.c_str(), nullptr, &dwType, reinterpret_cast<BYTE*>(szVersion), &dwBytes);
      // A text longer than 256 bytes makes the query fail, so it is treated like a missing value
      // and the next name is tried.
      if (status != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ)) {
        g_LogWriter.Write(u"Get Version value fail [%s,%s]", key, name);
        continue;
      }
      CopyTruncate(pItem->szInstalledVersion, 256, BufferView(szVersion, 129));
      // This early return bypasses the close at the end of the loop, so the key is closed here.
      RegCloseKey(hKey);
      return;
    }
    RegCloseKey(hKey);
  }
}

void CItem::CheckSupport(__SW_ITEM_INFO* pItem) {
  if (!pItem) return;
  if (pItem->szInstalledVersion[0] && pItem->szWebVersion[0]) {
    // 0 means equal and 2 means the installed version is higher; both drop the preselection. Every
    // other result counts as an available upgrade and leaves the selection as the category set it.
    switch (CUtl::CompareVersions(pItem->szWebVersion, pItem->szInstalledVersion)) {
      case 0:
        pItem->nInstallStatus = INSTALL_STATUS_SAME;
        pItem->bSelected = 0;
        break;
      case 2:
        pItem->nInstallStatus = INSTALL_STATUS_HIGH;
        pItem->bSelected = 0;
        break;
      default:
        pItem->nInstallStatus = INSTALL_STATUS_LOW;
        break;
    }
  }
  // Overrides the comparison, so that hotfixes sort with the upgrades. A selection cleared above
  // stays cleared.
  if (pItem->nCategory == CATEGORY_HOTFIX) pItem->nInstallStatus = INSTALL_STATUS_LOW;

  bool bSelected = false;
  const std::unique_ptr<__DEVICE_INFO> printer = SelectedPrinter(&bSelected);
  // Without a device string or a selected printer there is nothing to test, and the entry stays
  // valid. The same holds for an empty device ID below.
  if (!pItem->szDeviceString[0] || !bSelected) return;
  const std::u16string id = pItem->bUseExtend ? View(printer->szExtDeviceID, 2048) : View(printer->szDeviceID, 2048);
  if (id.empty()) return;

  bool bSupported = false;
  // The ID is a row of KEY:value pairs. With "MFG:X;CMD:PCL,PS;" and the field "CMD,COMMAND", the
  // first pair is passed over, the second gives "PCL,PS", and a device string "PS" is found in it.
  // The empty piece after the last semicolon has no colon and is skipped.
  for (const std::u16string& pair : Split(id, u";")) {
    const std::size_t colon = pair.find(u':');
    if (colon == std::u16string::npos) continue;
    const std::u16string key = pair.substr(0, colon);
    if (!CUtl::IsStringIncluded(key.c_str(), pItem->szDeviceStringField, u",")) continue;
    const std::u16string value = pair.substr(colon + 1);
    for (const std::u16string& token : Split(BufferView(pItem->szDeviceString, 256), u", \t"))
      if (!token.empty() && CUtl::IsStringIncluded(token.c_str(), value.c_str(), u",")) bSupported = true;
    // Only the first pair with a wanted key decides, whether or not it matched.
    break;
  }
  if (!bSupported) {
    g_LogWriter.Write(u"This item [%s] is not supported by the selected printer", pItem->szDeviceString);
    pItem->bValid = 0;
  }
}

// Runs before the dependency pass of MapWebItems, so a category or selection logged here may still
// be lowered afterwards.
void CItem::DumpItem(const __SW_ITEM_INFO* pItem) {
  if (!pItem) return;
  auto line = [](const char16_t* label, std::u16string_view value) {
    g_LogWriter.Write(u" %-22s : %s", label, value);
  };
  auto number = [](const char16_t* label, int value) { g_LogWriter.Write(u" %-22s : %d", label, value); };
  g_LogWriter.Write(u"==================================================");
  number(u"Valid", pItem->bValid);
  line(u"Item Name", BufferView(pItem->szItemName, 256));
  line(u"LiveUpdate Key", BufferView(pItem->szLiveUpdateKey, 256));
  line(u"Web Item Type", BufferView(pItem->szWebItemType, 256));
  line(u"Display Name", BufferView(pItem->szDisplayName, 256));
  line(u"Description", BufferView(pItem->szDescription, 1024));
  line(u"Display Icon", BufferView(pItem->szDisplayIcon, 1024));
  line(u"Install Icon", BufferView(pItem->szInstallIcon, 1024));
  line(u"Target URL", BufferView(pItem->szTargetURL, 1024));
  line(u"Param", BufferView(pItem->szParam, 1024));
  line(u"Downloaded File", BufferView(pItem->szDownloadedFile, 1024));
  line(u"Model Name", BufferView(pItem->szModelName, 256));
  line(u"Installed Version", BufferView(pItem->szInstalledVersion, 256));
  line(u"Web Version", BufferView(pItem->szWebVersion, 256));
  number(u"Size", pItem->nSize);
  number(u"Package Type", pItem->nPackageType);
  number(u"Software Type", pItem->nSoftwareType);
  number(u"Printer", pItem->bIsPrinter);
  number(u"Default Printer", pItem->bDefaultPrinter);
  line(u"Device String", BufferView(pItem->szDeviceString, 256));
  line(u"Device String Field", BufferView(pItem->szDeviceStringField, 256));
  number(u"Use Extend", pItem->bUseExtend);
  number(u"Downloaded", pItem->bDownloaded);
  number(u"Selected", pItem->bSelected);
  line(u"Install Status", StatusText(pItem->nInstallStatus));
  line(u"Dependency", BufferView(pItem->szDependency, 256));
  number(u"Category", pItem->nCategory);
  number(u"Connection Type", pItem->nConnectionType);
  number(u"Priority", pItem->nPriority);
  g_LogWriter.Write(u"==================================================");
}

bool CItem::CompareItem(const __SW_ITEM_INFO& a, const __SW_ITEM_INFO& b) {
  // Valid entries come first. Two invalid ones compare as equal in both directions, which keeps
  // this a strict ordering as the sort requires.
  if (!a.bValid || !b.bValid) return a.bValid && !b.bValid;
  const int tierA = Tier(a.nCategory), tierB = Tier(b.nCategory);
  if (tierA != tierB) return tierA < tierB;
  // Within a tier the lower status value comes first, then the lower priority number, and last the
  // category, which separates drivers from applications.
  if (a.nInstallStatus != b.nInstallStatus) return a.nInstallStatus < b.nInstallStatus;
  if (a.nPriority != b.nPriority) return a.nPriority < b.nPriority;
  return a.nCategory < b.nCategory;
}

// Ties keep the order of the downloaded list, drivers before applications. Entries move between
// slots, so a pointer into m_vecItems taken earlier may refer to another entry afterwards.
void CItem::SortItems() { std::stable_sort(m_vecItems.begin(), m_vecItems.end(), &CItem::CompareItem); }

BOOL CItem::DownloadItem(HWND hWnd, __SW_ITEM_INFO* pItem, int* pStopFlag) {
  if (!pItem) return FALSE;
  try {
    // The shift turns bytes into kilobytes: 5242880 bytes give 5120.
    Post(hWnd, SW_DOWNLOAD_BEGIN, pItem->nSize >> 10);
    bool bDone = false;
    if (!IsSecureUrl(BufferView(pItem->szTargetURL, 1024))) {
      Refuse(pItem->szTargetURL);
    } else if (pItem->szDownloadedFile[0]) {
      std::u16string folder = View(pItem->szDownloadedFile, 1024);
      // Cuts the path at its last backslash to get the folder. If there is none, rfind gives npos
      // and min keeps the full length, since growing the string to npos would throw.
      folder.resize(std::min(folder.size(), folder.rfind(u'\\')));
      CFileOperation::CreateDir(folder.c_str());
      CHttpDownloader http;
      // The downloader gets the window only while it exists, so that it can report progress to it.
      const HWND hProgress = hWnd && IsWindow(hWnd) ? hWnd : 0;
      bDone = http.DownLoadWebFile(pStopFlag, pItem->szDownloadedFile, pItem->szTargetURL,
                                   static_cast<DWORD>(m_nTimeout), hProgress) == 0;
      // A package is run as downloaded only when it is the size the list gives.
      if (bDone && pItem->nSize > 0) {
        const long long size = FileSize(pItem->szDownloadedFile);
        if (size != pItem->nSize) {
          g_LogWriter.Write(u"Refused: [%s] has %I64d bytes, the list gives %d", pItem->szDownloadedFile, size,
                            pItem->nSize);
          bDone = false;
        }
      }
    }
    // InstallItem looks only at the path, not at bDownloaded, so a partial or refused file is
    // removed to keep it from being run.
    if (!bDone && pItem->szDownloadedFile[0]) DeleteFileW(pItem->szDownloadedFile);
    pItem->bDownloaded = bDone ? 1 : 0;
    Post(hWnd, bDone ? SW_DOWNLOAD_SUCCESS : SW_DOWNLOAD_FAIL, 0);
    return pItem->bDownloaded;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CItem::QuerySWList()!!!");
    return pItem->bDownloaded;
  }
}

BOOL CItem::InstallItem(__SW_ITEM_INFO* pItem) {
  if (!pItem || !pItem->szDownloadedFile[0]) return FALSE;
  try {
    auto szParam = std::make_unique<WCHAR[]>(4096);
    // References in the parameters are resolved just before the run. If that fails, or there are
    // none to resolve, the stored text is passed on unchanged.
    if (!pItem->szParam[0] || g_ScriptManager.ChangeStringRef(pItem->szParam, szParam.get(), 4096) != 0)
      CopyTruncate(szParam.get(), 4096, BufferView(pItem->szParam, 1024));
    // The package path is quoted: the temporary folder may hold blanks.
    const std::u16string program = Format(u"\"%s\"", pItem->szDownloadedFile);
    DWORD dwExitCode = 0;
    // Waits for the package without a time limit, so the calling thread is blocked until it ends.
    // The result tells whether RunExecute succeeded; the exit code of the package is not part of
    // it.
    return CUtl::RunExecute(program.c_str(), szParam.get(), &dwExitCode, INFINITE) == 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CItem::InstallItem()!!!");
    return FALSE;
  }
}
