// The file item commands of Data.xml (copy and delete) and the deletion of the
// shortcuts an earlier installation recorded under the product key.
#include <string>
#include <vector>

#include "engine/flow/CmdProcessor.h"
#include "foundation/fileop/FileOperation.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

// The copy record of "copy_file".
struct __COPY_FILE_INFO {
  // The sizes match the limits ReadCopyInfo passes for each field: 1024 characters for the two
  // paths, 256 for the display name, terminator included.
  WCHAR szSource[1024];
  WCHAR szDestination[1024];
  WCHAR szDisplayName[256];
  DWORD bDelete;
  DWORD bCopySubDir;
  DWORD bIs64;
  DWORD bExtractZip;
  DWORD bExtractMakeSubDir;
  DWORD bAlwaysCopy;
};

void ClearCopyInfo(__COPY_FILE_INFO* pInfo) {
  *pInfo = __COPY_FILE_INFO{};
  // These two flags start set. They keep that value when ReadCopyInfo returns early, and are
  // overwritten from the attributes when it reads to the end.
  pInfo->bDelete = 1;
  pInfo->bCopySubDir = 1;
}

// A missing attribute compares as false whatever text is asked for. The caller therefore picks the
// default by choosing which text to test against.
bool AttributeIs(CXMLScript* pDoc, const std::u16string& path, const WCHAR* pszName, const WCHAR* pszText) {
  WCHAR szValue[256] = {};
  if (pDoc->GetAttributeValue(path.c_str(), pszName, szValue, 256) != 0) return false;
  return plat::EqualsNoCase(plat::BufferView(szValue, 256), pszText);
}

// Reads the item into the record; a missing SOURCE or DESTINATION ends the
// reading there.
void ReadCopyInfo(CXMLScript* pDoc, const WCHAR* pszItem, __COPY_FILE_INFO* pInfo) {
  const std::u16string item(pszItem);
  // The child's text (read into 256 characters), expanded into the field;
  // false when the child is missing.
  auto read = [&](const WCHAR* pszChild, WCHAR* pszField, DWORD nSize) {
    // The path is relative to the item, so item FILE_INFO/A with child SOURCE reads
    // FILE_INFO/A/SOURCE.
    const std::u16string path = plat::Format(u"%s/%s", item, pszChild);
    if (!pDoc->IsNodeExist(path.c_str())) return false;
    const std::u16string raw = pDoc->GetSingleNodeText(path.c_str(), 256).value_or(u"");
    // The limit of 256 applies to the text before expansion. The expanded text may fill the whole
    // field and is cut to fit it.
    plat::CopyTruncate(pszField, nSize, g_ScriptManager.ExpandText(raw, nSize));
    return true;
  };
  const struct {
    const WCHAR* pszChild;
    WCHAR* pszField;
  } required[] = {{u"SOURCE", pInfo->szSource}, {u"DESTINATION", pInfo->szDestination}};
  // SOURCE is read before DESTINATION, so when only the destination is missing the source field is
  // already filled.
  for (const auto& r : required) {
    if (!read(r.pszChild, r.pszField, 1024)) {
      g_LogWriter.Write(u"Fail to get %s of (%s) in CCmdProcessor::FNT_COPY_FILE!!!", r.pszChild, item);
      return;
    }
  }
  // DESCRIPTION is tried only when the DISPLAY_NAME node does not exist. A node that exists with
  // empty text counts as read and leaves the name empty.
  if (!read(u"DISPLAY_NAME", pInfo->szDisplayName, 256)) read(u"DESCRIPTION", pInfo->szDisplayName, 256);
  // `delete` is on unless the item says FALSE, while the flags below are off unless it says TRUE.
  // An item without `copy_subdir` therefore ends with 0, not with the 1 from ClearCopyInfo.
  pInfo->bDelete = AttributeIs(pDoc, item, u"delete", u"FALSE") ? 0 : 1;
  pInfo->bCopySubDir = AttributeIs(pDoc, item, u"copy_subdir", u"TRUE") ? 1 : 0;
  pInfo->bIs64 = AttributeIs(pDoc, item, u"is64", u"TRUE") ? 1 : 0;
  pInfo->bExtractZip = AttributeIs(pDoc, item, u"extract_zip", u"TRUE") ? 1 : 0;
  pInfo->bExtractMakeSubDir = AttributeIs(pDoc, item, u"extract_make_subdir", u"TRUE") ? 1 : 0;
  pInfo->bAlwaysCopy = AttributeIs(pDoc, item, u"always_copy", u"TRUE") ? 1 : 0;
}

// A "$name$" token of the text that expands to nothing: the path it leaves
// would point somewhere the item never meant.
bool HasEmptyToken(const std::u16string& text) {
  // Dollar signs are taken in pairs from the left, and an unpaired one ends the search. In
  // `$A$\$B$` the first token spans 0 to 2, the search resumes at 3 and finds the second at 4 to
  // 6.
  for (std::size_t start = 0;;) {
    std::size_t open = text.find(u'$', start);
    if (open == std::u16string::npos) return false;
    std::size_t close = text.find(u'$', open + 1);
    if (close == std::u16string::npos) return false;
    const std::u16string token = text.substr(open, close + 1 - open);
    WCHAR szValue[1024] = {};
    // Only a successful expansion to nothing counts. A token that ChangeString fails on is not
    // reported as empty.
    if (g_ScriptManager.ChangeString(token.c_str(), szValue, 1024) == 0 && !szValue[0]) return true;
    start = close + 1;
  }
}

}  // namespace

// The parameter is the full path of the item node, whereas FNT_DELETE_FILE takes only the name
// below FILE_INFO. The return value is TRUE only if the copy operation returns 0.
BOOL CCmdProcessor::FNT_COPY_FILE(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_COPY_FILE!!!");
      return FALSE;
    }
    CXMLScript* pData = g_ScriptManager.GetScript(SCRIPT_DATA);
    XMLNODE node;
    // Only an existing node can be rejected by its filters. A path that is not found passes this
    // test, and ReadCopyInfo then logs the missing child.
    if (pData->GetPathedNode(pCmd->param0, &node) == 0 && node &&
        !g_ScriptManager.IsValidNode(node, pData, nullptr)) {
      g_LogWriter.Write(u"The (%s) item is not supported", pCmd->param0);
      return FALSE;
    }
    __COPY_FILE_INFO info;
    ClearCopyInfo(&info);
    ReadCopyInfo(pData, pCmd->param0, &info);
    return CFileOperation::Copy(info.szSource, info.bIs64 ? 1 : 0, info.szDestination, info.bCopySubDir) == 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_COPY_FILE!!!");
    return FALSE;
  }
}

// FALSE is returned only for an empty parameter. A missing node, a skipped path and the outcome of
// the deletion itself all give TRUE, so the flow cannot tell them apart.
BOOL CCmdProcessor::FNT_DELETE_FILE(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) {
      g_LogWriter.Write(u"Invalid parameter in CCmdProcessor::FNT_DELETE_FILE!!!");
      return FALSE;
    }
    CXMLScript* pData = g_ScriptManager.GetScript(SCRIPT_DATA);
    const std::u16string path = plat::Format(u"%s/%s/%s", u"FILE_INFO", pCmd->param0, u"DESTINATION");
    WCHAR szRaw[256] = {};
    if (!pData->IsNodeExist(path.c_str()) || pData->GetSingleNodeValue(path.c_str(), szRaw, 256) != 0) {
      g_LogWriter.Write(u"Fail to get DESTINATION of (%s) in CCmdProcessor::FNT_DELETE_FILE!!!", pCmd->param0);
      return TRUE;
    }
    const std::u16string raw(plat::BufferView(szRaw, 256));
    // This has to look at the text before expansion, because afterwards the gap is invisible: with
    // an empty `$A$`, `$A$\file` turns into `\file`, a path at the root of the drive.
    if (HasEmptyToken(raw)) {
      g_LogWriter.Write(u"[%s] has a variable without a value and is not deleted", raw);
      return TRUE;
    }
    WCHAR szTarget[256] = {};
    // If the expansion fails, the text as written in Data.xml becomes the target.
    if (g_ScriptManager.ChangeString(szRaw, szTarget, 256) != 0) plat::CopyTruncate(szTarget, 256, raw);
    CFileOperation::Delete(szTarget, 0);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_DELETE_FILE!!!");
    return TRUE;
  }
}

// The record's Path value names the file to delete; the record itself is left in place. `pResult`
// may be null and is written only after a successful deletion, so on failure the caller keeps its
// earlier value.
BOOL CCmdProcessor::DeleteShortcut(const WCHAR* pszName, LONG* pResult) {
  // An empty name would read the list's own key.
  if (!pszName || !pszName[0]) return FALSE;
  WCHAR szPath[1024] = {};
  const std::u16string record = plat::Format(u"%s\\%s", REG_KXINST_INSTALL_SHORTCUTS, pszName);
  if (CKWRegistry::GetValue(m_hProductKey, record.c_str(), u"Path", szPath, sizeof szPath, REG_SZ) != 0 ||
      !szPath[0])
    return FALSE;
  if (CFileOperation::Delete(szPath, 0) != 0) return FALSE;
  if (pResult) *pResult = 1;
  return TRUE;
}

BOOL CCmdProcessor::FNT_DELETE_SHORTCUT(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    const std::u16string_view names(pCmd->param0);
    // Without a comma the whole parameter is one name, blanks included. Once there is a comma,
    // blanks and tabs separate names too.
    if (names.find(u',') == std::u16string_view::npos) return DeleteShortcut(pCmd->param0, pResult);
    // A list deletes every name and reports failure, without an out value.
    const std::u16string list(names.substr(0, 1023));
    std::u16string piece;
    // Runs one step past the end, where a comma is supplied to flush the last name. For `A, B` the
    // name A is deleted at index 1, the blank at 2 meets an empty piece, and B is deleted at index
    // 4.
    for (std::size_t i = 0; i <= list.size(); ++i) {
      const WCHAR c = i < list.size() ? list[i] : u',';
      if (c == u',' || c == u'\t' || c == u' ') {
        if (!piece.empty()) DeleteShortcut(piece.c_str(), nullptr);
        piece.clear();
      } else {
        piece += c;
      }
    }
    return FALSE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_DELETE_SHORTCUT!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_DELETE_ZTR_SHORTCUT(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    // The outcome is ignored, so the registry record is removed even when no shortcut was deleted,
    // and the command returns TRUE either way.
    FNT_DELETE_SHORTCUT(pCmd, pResult);
    DeleteRegistryRecord(plat::Format(u"%s\\%s", REG_KXINST_INSTALL_REGISTRY, u"ZTR_LIVEUPDATE_KEY").c_str());
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_DELETE_ZTR_SHORTCUT!!!");
  }
  return TRUE;
}
