// Model pictures of the printer list: the picture folder, clean file names,
// the USB read through the engine and the download from the printer's web
// service.
#include <string>

#include "engine/discovery/DscPnt.h"
#include "foundation/fileop/FileOperation.h"
#include "foundation/http/HttpDownloader.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"

namespace {

// Handed to DownLoadWebFile by Download_Web_File, which fetches pictures only for network
// printers; the USB read has its own limit in the engine wrapper.
constexpr DWORD kWebFileSeconds = 10;

// One file-name component from device text: characters a Windows file name
// cannot hold become "_", leading and trailing dots and blanks go, so the
// name can neither leave the picture folder nor name a device.
std::u16string CleanFileName(std::u16string_view name) {
  std::u16string clean;
  clean.reserve(name.size());
  for (char16_t c : name) {
    const bool bad = c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
                     c == u'<' || c == u'>' || c == u'|';
    clean.push_back(bad ? u'_' : c);
  }
  auto trimmed = [](char16_t c) { return c == u'.' || c == u' '; };
  // The ends are trimmed after the replacement: "..\x.jpg" first becomes ".._x.jpg" and then
  // "_x.jpg". Dots inside the name stay, which keeps the extension.
  std::size_t b = 0, e = clean.size();
  while (b < e && trimmed(clean[b])) ++b;
  while (e > b && trimmed(clean[e - 1])) --e;
  clean = clean.substr(b, e - b);
  // A name of nothing but dots and blanks would leave the bare folder path, so "_" stands in.
  return clean.empty() ? u"_" : clean;
}

bool FileExists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Looks the entry up by key and gives a pointer into m_mapDevice, so the caller holds m_Lock for
// as long as it uses the result. Null means the key is gone or now belongs to another printer.
__DEVICE_INFO* CDscPnt::LiveEntry(const __DEVICE_INFO& info) {
  auto it = m_mapDevice.find(info.nIndex);
  if (it == m_mapDevice.end()) return nullptr;
  const __DEVICE_INFO& e = it->second;
  // Keys start again with every search: the key must still name this printer.
  const bool same = plat::EqualsNoCase(e.szIPAddress, info.szIPAddress) &&
                    plat::EqualsNoCase(e.szMACAddress, info.szMACAddress) &&
                    plat::EqualsNoCase(e.szPort, info.szPort) && plat::EqualsNoCase(e.szDevicePath, info.szDevicePath);
  return same ? &it->second : nullptr;
}

// Builds the path on the first call and keeps it in m_szImageDir; later calls reuse the text but
// still check the disk, so a folder deleted in between is made again. *pFolder is set even when
// the result is false.
bool CDscPnt::ImageFolder(std::u16string* pFolder) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_szImageDir[0]) {
    CGlobalData& data = g_ScriptManager.GetGlobalData();
    plat::FormatTo(m_szImageDir, 1024, u"%s\\%s\\%s\\Image", data.GetData(u"APPDATA_DIR"), data.GetData(u"MFG"),
                   data.GetData(u"PROGRAM_NAME"));
  }
  *pFolder = m_szImageDir;
  const DWORD attributes = GetFileAttributesW(m_szImageDir);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return CFileOperation::CreateDir(m_szImageDir) == 0;
}

// Works on the caller's record, which may be a copy or the list entry itself; the "pLive != pInfo"
// tests tell the two apart. The method does not hold m_Lock during the fetch, so a slow printer
// need not block the list.
void CDscPnt::DownloadDeviceImage(__DEVICE_INFO* pInfo) {
  try {
    if (!pInfo || pInfo->nImageState == IMAGE_STATE_DOWNLOADING) return;
    {
      // The list entry carries the state that keeps two fetches apart.
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      __DEVICE_INFO* pLive = LiveEntry(*pInfo);
      if (pLive && pLive != pInfo && pLive->nImageState == IMAGE_STATE_DOWNLOADING) return;
      if (pLive) pLive->nImageState = IMAGE_STATE_DOWNLOADING;
      pInfo->nImageState = IMAGE_STATE_DOWNLOADING;
    }

    std::u16string folder;
    ImageFolder(&folder);

    if (pInfo->nIOType == IO_TYPE_NETWORK && pInfo->bFound && !pInfo->szImageName[0])
      m_Engine.GetSNMPValueString(pInfo->szIPAddress, pInfo->szImageName);

    const std::u16string_view imageName = plat::BufferView(pInfo->szImageName, 1024);
    std::u16string extension = u".jpg";
    // The last dot counts: "model.v2.png" gives ".png", and a name without a dot keeps ".jpg".
    if (std::size_t dot = imageName.rfind(u'.'); dot != std::u16string_view::npos)
      extension = std::u16string(imageName.substr(dot));

    std::u16string name;
    bool bStableName = true;
    // The MAC address comes first, then the serial number, then model and port. CleanFileName
    // later turns the colons of a MAC address into "_", so a part such as 00:1A:2B becomes
    // 00_1A_2B.
    if (pInfo->szMACAddress[0]) {
      name = plat::Format(u"%s%s", pInfo->szMACAddress, extension);
    } else if (pInfo->szSerialNumber[0]) {
      name = plat::Format(u"%s%s", pInfo->szSerialNumber, extension);
    } else {
      name = plat::Format(u"%s_%s%s", pInfo->szModelName, pInfo->szPort, extension);
      // Model and port need not single out one printer, so a file that merely exists under this
      // name is not taken as its picture; only a successful fetch sets the path.
      bStableName = false;
    }
    const std::u16string file = folder + u"\\" + CleanFileName(name);
    if (FileExists(file)) DeleteFileW(file.c_str());

    bool bFetched = false;
    if (pInfo->nIOType == IO_TYPE_USB) {
      BYTE* pData = nullptr;
      int nLength = 0;
      if (!m_Engine.GetBinaryDataviaUSB(pInfo->szPort, &pData, &nLength) || !pData) {
        g_LogWriter.Write(u"Download Device Image fail: Fail to get Device Image data from USB Printer!!!");
      } else {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, 0);
        if (h == INVALID_HANDLE_VALUE) {
          g_LogWriter.WriteError(GetLastError(), u"Could not create File [%s]", file);
        } else {
          DWORD written = 0;
          if (WriteFile(h, pData, static_cast<DWORD>(nLength), &written, nullptr) &&
              written == static_cast<DWORD>(nLength))
            bFetched = true;
          else
            g_LogWriter.WriteError(GetLastError(), u"Write file data fail!! [%s]", file);
          CloseHandle(h);
        }
      }
      // Tests the pointer rather than the result of the read, so a buffer that came with a failed
      // call is released too.
      if (pData) {
        void* p = pData;
        m_Engine.FreeData(&p);
      }
    } else if (pInfo->nIOType == IO_TYPE_NETWORK && !imageName.empty()) {
      const std::u16string path = plat::Format(u"images/%s", imageName);
      bFetched = Download_Web_File(pInfo->szIPAddress, path.c_str(), pInfo->bIPv6, file.c_str());
    }

    if (bFetched || (bStableName && FileExists(file))) plat::CopyTruncate(pInfo->szImagePath, 1024, file);
    pInfo->nImageState = IMAGE_STATE_DONE;

    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The entry is looked up afresh because a new search may have changed the map during the
    // fetch, which could leave the first pointer dangling. When the printer is no longer listed,
    // the result stays in the caller's record only.
    if (__DEVICE_INFO* pLive = LiveEntry(*pInfo); pLive && pLive != pInfo) {
      plat::CopyTruncate(pLive->szImageName, 1024, plat::BufferView(pInfo->szImageName, 1024));
      plat::CopyTruncate(pLive->szImagePath, 1024, plat::BufferView(pInfo->szImagePath, 1024));
      pLive->nImageState = IMAGE_STATE_DONE;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CDscPnt::DownloadDeviceImage !!!");
    if (pInfo) pInfo->nImageState = IMAGE_STATE_DONE;
  }
}

bool CDscPnt::Download_Web_File(const WCHAR* pszAddress, const WCHAR* pszPath, bool bIPv6, const WCHAR* pszFile) {
  try {
    if (!pszAddress || !*pszAddress || !pszPath || !*pszPath || !pszFile || !*pszFile) return false;
    std::u16string address = pszAddress;
    // A link-local IPv6 address carries its zone after the last "%".
    if (std::size_t zone = address.rfind(u'%'); zone != std::u16string::npos) address.resize(zone);
    // An IPv6 address goes in brackets, since its colons would otherwise read as the start of a
    // port number.
    const std::u16string url =
        bIPv6 ? plat::Format(u"http://[%s]/%s", address, pszPath) : plat::Format(u"http://%s/%s", address, pszPath);
    CHttpDownloader downloader;
    if (downloader.DownLoadWebFile(nullptr, pszFile, url.c_str(), kWebFileSeconds, 0) == 0) return true;
    g_LogWriter.Write(u"Download Web file fail!! : [%s] ==> [%s]", url, pszFile);
    return false;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CDscPnt::Download_Web_File()!!");
    return false;
  }
}
