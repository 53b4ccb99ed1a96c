// The image-name rule of the toolkit: bitmaps, icons and pictures by name.
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "uitoolkit/core/UIObject.h"

namespace {

// A directory does not count as a file, so a name that matches one goes on to the resource
// look-up.
bool IsFile(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Fetches a bitmap or icon handle by the name in an attribute. A missing attribute gives
// ERROR_INVALID_DATA, which a caller can tell from the ERROR_INVALID_PARAMETER of a null argument.
DWORD CKW3UIObject::Load_Image(const XMLNODE& node, const WCHAR* pszAttr, std::uint32_t* phImage, UINT nType) {
  try {
    if (!node || !pszAttr || !phImage) return ERROR_INVALID_PARAMETER;
    WCHAR szName[1024];
    if (!ReadAttr(node, pszAttr, szName, 1024)) return ERROR_INVALID_DATA;
    return suiLoadImageRes(nType, szName, phImage, m_hResModule);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::Load_Image!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// The same look-up for a picture object, ending in suiLoadImageEx instead of suiLoadImageRes.
DWORD CKW3UIObject::Load_Image(const XMLNODE& node, const WCHAR* pszAttr, CImageEX* pImage) {
  try {
    if (!node || !pszAttr || !pImage) return ERROR_INVALID_PARAMETER;
    WCHAR szName[1024];
    if (!ReadAttr(node, pszAttr, szName, 1024)) return ERROR_INVALID_DATA;
    return suiLoadImageEx(szName, pImage, m_hResModule);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::Load_Image!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::LoadFileImage(std::uint32_t* phImage, const WCHAR* pszPath, UINT nType) {
  try {
    if (!phImage || !pszPath || !*pszPath) return ERROR_INVALID_PARAMETER;
    // With width and height 0 and no LR_DEFAULTSIZE, the image keeps the size it has in the file.
    const std::uint32_t h = LoadImageW(0, pszPath, nType, 0, 0, LR_LOADFROMFILE);
    if (!h) {
      const DWORD error = GetLastError();
      // 0 means success to the callers, so a failure that left no last error is still turned into
      // a nonzero code. The output handle is untouched on failure.
      return error ? error : ERROR_INVALID_FUNCTION;
    }
    *phImage = h;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::LoadFileImage!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::LoadResourceImage(UINT nType, const WCHAR* pszName, std::uint32_t* phImage, HMODULE hModule) {
  try {
    if (!phImage || !pszName || !*pszName) return ERROR_INVALID_PARAMETER;
    // The program's own resources are those of module 0.
    std::uint32_t h = LoadImageW(hModule, pszName, nType, 0, 0, LR_DEFAULTCOLOR);
    // A second try makes sense only when the first one went to another module; with hModule 0 it
    // would repeat the same look-up.
    if (!h && hModule) h = LoadImageW(0, pszName, nType, 0, 0, LR_DEFAULTCOLOR);
    if (!h) {
      g_LogWriter.WriteError(GetLastError(), u"Load Image[%s]", pszName);
      // The caller gets this one code whatever the cause; the system's own error goes only to the
      // log.
      return ERROR_PATH_NOT_FOUND;
    }
    *phImage = h;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::LoadResourceImage!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::suiLoadImageRes(UINT nType, const WCHAR* pszName, std::uint32_t* phImage, HMODULE hModule) {
  try {
    if (!pszName || !*pszName || !phImage) return ERROR_INVALID_PARAMETER;
    const std::u16string name = g_ScriptManager.ExpandText(pszName, 1024);
    // The name is expanded first, so the file test and the resource look-up see the same text. A
    // file wins over a resource of the same name, and if it exists but cannot be loaded, its error
    // is returned without trying the resources.
    if (IsFile(name)) {
      const DWORD r = LoadFileImage(phImage, name.c_str(), nType);
      if (r != 0) g_LogWriter.Write(u" [%s] Load Resource from file was fail!!!!", name);
      return r;
    }
    // The program's resources were the fall-back of the resource step already,
    // so there is no second program look-up.
    const DWORD r = LoadResourceImage(nType, name.c_str(), phImage, hModule);
    if (r != 0) g_LogWriter.Write(u" [%s] Load Resource from file was fail!!!!", name);
    return r;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::suiLoadImageRes!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Follows the order of suiLoadImageRes, file before resource, but the picture object does the
// loading itself. CKW3Image::SetImage comes through here with its own module.
DWORD CKW3UIObject::suiLoadImageEx(const WCHAR* pszName, CImageEX* pImage, HMODULE hModule) {
  try {
    if (!pszName || !*pszName || !pImage) return ERROR_INVALID_PARAMETER;
    const std::u16string name = g_ScriptManager.ExpandText(pszName, 1024);
    if (IsFile(name)) {
      const DWORD r = pImage->LoadFile(name.c_str());
      if (r != 0) g_LogWriter.Write(u" [%s] Load Resource from file was fail!!!!", name);
      return r;
    }
    // LoadID tries the module, then the program.
    const DWORD r = pImage->LoadID(hModule, name.c_str());
    if (r != 0) g_LogWriter.Write(u" [%s] Load Resource from Resource DLL was fail!!!!", name);
    return r;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::suiLoadImageEx!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::uiGetClassName(CKWXML* pDoc, const WCHAR* pszChildName, const XMLNODE& node, WCHAR* pszClass) {
  try {
    if (!pDoc || !pszChildName || !*pszChildName || !node || !pszClass) return ERROR_INVALID_PARAMETER;
    // Cleared before the look-up, so a child that is not found leaves an empty string beside the
    // error code. With a null argument the buffer is not touched.
    pszClass[0] = 0;
    XMLNODE child;
    const DWORD r = pDoc->GetPathedNode(node, pszChildName, &child);
    if (r != 0) return r;
    // The caller's buffer has to hold 256 characters, as its real size is not passed in.
    return pDoc->GetAttributeValue(child, u"class", pszClass, 256);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiGetClassName!!!");
    return ERROR_INVALID_FUNCTION;
  }
}
