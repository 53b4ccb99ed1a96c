/*
 * Locates a dialog in the UI layout document and reads its attributes, strings and static control
 * nodes. FindElement selects up to three nodes: the dialog, an optional base dialog and a common
 * node. The value getters ask them in that order, so a dialog overrides its base and the base
 * overrides the common settings. Init stores the section and name, runs FindElement, fills
 * m_DlgInfo through LoadDlgAttr and then loads the dynamic controls; Refresh drops objects and
 * nodes and runs Init again. The layout document is looked up afresh by each method that needs it,
 * and lookups fail with a code while it is not loaded.
 */
#include "uitoolkit/layout/UIManager.h"

#include <cstring>
#include <functional>
#include <map>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"
#include "uitoolkit/core/UIObject.h"

namespace {

// A look-up path formed into a buffer of `capacity` characters; a path that
// does not fit is no path, so it finds nothing.
template <class... A>
bool FormPath(WCHAR* buffer, std::size_t capacity, std::u16string_view format, const A&... args) {
  const std::u16string path = plat::Format(format, args...);
  // The terminating zero needs a place too: 255 characters fit a buffer of 256, while 256 do not.
  // A shortened path could select a different node, so it is refused rather than cut.
  if (path.size() >= capacity) {
    buffer[0] = 0;
    return false;
  }
  plat::CopyTruncate(buffer, capacity, path);
  return true;
}

CXMLScript* LayoutDocument() {
  CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
  return ui && ui->IsLoaded() ? ui : nullptr;
}

// The selected node, or an empty one.
XMLNODE Select(CKWXML* doc, const WCHAR* path) {
  XMLNODE node;
  // After a failure the node is emptied, so callers need to test only the node and not a code.
  if (doc->GetPathedNode(path, &node) != 0) node.Reset();
  return node;
}

// Raised inside FindElement to end it with a code.
struct FindFailure {
  DWORD code;
};

}  // namespace

CKW3UIManager::CKW3UIManager()
    : m_hResModule(0), m_DlgInfo{}, m_hWnd(0), m_pWizard(nullptr), m_szRootSection{}, m_bCenter(0) {
  // Zeroed information would mean black, so white is set as the default here and again in
  // ClearDlgAttr.
  m_DlgInfo.crBackColor = RGB(255, 255, 255);
}

CKW3UIManager::~CKW3UIManager() {
  // An exception leaving a destructor would terminate the program.
  try {
    DeleteObject();
    ReleaseNodes();
    ClearDlgAttr();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::~CKW3UIManager!!!");
  }
}

void CKW3UIManager::ReleaseNodes() {
  m_BaseDlgNode.Reset();
  m_DlgNode.Reset();
  m_CommonNode.Reset();
}

void CKW3UIManager::ClearDlgAttr() {
  // The leading colons are needed: the class has its own DeleteObject, which would hide the GDI
  // function. The bitmap and brush belong to m_DlgInfo and must be deleted before the structure is
  // overwritten.
  if (m_DlgInfo.hBackBitmap) ::DeleteObject(m_DlgInfo.hBackBitmap);
  if (m_DlgInfo.hBackBrush) ::DeleteObject(m_DlgInfo.hBackBrush);
  WCHAR szName[1024];
  // The name has to survive the reset, because Init stores it before LoadDlgAttr calls this
  // method.
  std::memcpy(szName, m_DlgInfo.szDlgName, sizeof szName);
  m_DlgInfo = __UI_DIALOG_INFO{};
  std::memcpy(m_DlgInfo.szDlgName, szName, sizeof szName);
  m_DlgInfo.crBackColor = RGB(255, 255, 255);
}

DWORD CKW3UIManager::Init(const WCHAR* pszRootSection, const WCHAR* pszDlgName, HMODULE hResModule,
                          plat::ui::Window* pWizard) {
  DWORD result = ERROR_INVALID_PARAMETER;
  try {
    if (!pszDlgName || !*pszDlgName) return ERROR_INVALID_PARAMETER;
    m_pWizard = pWizard;
    // An empty section keeps the one already stored. If none was ever set, FindElement falls back
    // to DIALOGS.
    if (pszRootSection && *pszRootSection) plat::CopyTruncate(m_szRootSection, 1024, pszRootSection);
    // Copying through a separate string keeps the name intact even when the pointer refers to the
    // member buffer being written.
    const std::u16string name(pszDlgName);
    plat::CopyTruncate(m_DlgInfo.szDlgName, 1024, name);
    result = FindElement(m_DlgInfo.szDlgName);
    if (result == 0) {
      // Must be set before LoadDlgAttr, which loads the background bitmap from this module.
      m_hResModule = hResModule;
      LoadDlgAttr();
      // A failure here is only logged; the dialog still counts as initialized.
      if (LoadDynamicControls() != 0) g_LogWriter.Write(u"Load Dynamic Controls Fail!!!");
    }
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::Init!!!");
    return result;
  }
}

DWORD CKW3UIManager::Refresh() {
  try {
    DeleteObject();
    ReleaseNodes();
    WCHAR szRoot[1024], szName[1024];
    // Init writes to both of these members, so it is given copies instead of pointers into them.
    std::memcpy(szRoot, m_szRootSection, sizeof szRoot);
    std::memcpy(szName, m_DlgInfo.szDlgName, sizeof szName);
    const DWORD result = Init(szRoot, szName, m_hResModule, m_pWizard);
    // Controls are built again only if a window was attached earlier and still exists.
    if (result == 0 && m_hWnd && IsWindow(m_hWnd)) InitUI(m_hWnd, m_bCenter);
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::Refresh!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::FindElement(const WCHAR* pszDlgName) {
  try {
    try {
      if (!pszDlgName || !*pszDlgName) throw FindFailure{ERROR_INVALID_PARAMETER};
      if (!m_szRootSection[0]) plat::CopyTruncate(m_szRootSection, 1024, u"DIALOGS");
      CXMLScript* ui = LayoutDocument();
      if (!ui) throw FindFailure{ERROR_INVALID_HANDLE};
      ReleaseNodes();

      WCHAR szPath[256];
      // The section's own common node is preferred, and the one under DIALOGS serves sections that
      // have none.
      if (FormPath(szPath, 256, u"%s/%s", m_szRootSection, u"DIALOG_COMMON")) m_CommonNode = Select(ui, szPath);
      if (!m_CommonNode) m_CommonNode = Select(ui, u"DIALOGS/DIALOG_COMMON");

      std::vector<XMLNODE> candidates;
      // Several dialogs may share a name. They are tried as name[0] to name[19], and the first
      // index without a node ends the search.
      for (int i = 0; i < 20; ++i) {
        if (!FormPath(szPath, 256, u"%s/%s[%d]", m_szRootSection, pszDlgName, i)) break;
        XMLNODE candidate = Select(ui, szPath);
        if (!candidate) break;
        // A node that fails this check is passed over, but later indexes are still tried.
        if (g_ScriptManager.IsValidNode(candidate, ui, nullptr)) candidates.push_back(candidate);
      }
      // A single candidate needs no scoring, so this case works without the setup script that
      // FindHighScoreDialog requires. With no candidate the dialog node stays empty and the method
      // fails below.
      if (candidates.size() == 1) {
        m_DlgNode = candidates.front();
      } else if (candidates.size() > 1) {
        XMLNODE chosen;
        if (FindHighScoreDialog(&chosen, candidates) != 0 || !chosen) {
          g_LogWriter.Write(u"An error occurred while choosing high score dialog element, so it is set with valid index 0 !!");
          chosen = candidates.front();
        }
        m_DlgNode = chosen;
      }
      candidates.clear();

      if (m_DlgNode) {
        WCHAR szBaseName[256] = {};
        // The base is optional: without this attribute none is looked for.
        if (ui->GetAttributeValue(m_DlgNode, u"base_dialog_name", szBaseName, 256) != 0) szBaseName[0] = 0;
        if (szBaseName[0]) {
          // The named base is tried first, then the dialog's own name. Either must carry the
          // marker, as in DIALOGS/NAME[@base_dialog="TRUE"], which tells a base apart from an
          // ordinary dialog of the same name.
          for (const WCHAR* name : {static_cast<const WCHAR*>(szBaseName), pszDlgName}) {
            if (FormPath(szPath, 256, u"%s/%s[@%s=\"%s\"]", m_szRootSection, name, u"base_dialog", u"TRUE"))
              m_BaseDlgNode = Select(ui, szPath);
            if (m_BaseDlgNode) break;
          }
        }
      }

      if (!m_DlgNode) {
        g_LogWriter.Write(u"Can't find dialog");
        // The common node stays selected here, so GetDlgData and GetDlgAttrData can still answer
        // from it.
        return ERROR_PATH_NOT_FOUND;
      }
      WCHAR szNodePath[1024] = {};
      if (m_BaseDlgNode) ui->GetNodePath(m_BaseDlgNode, szNodePath, 1024);
      g_LogWriter.Write(u"Selected Base Dialog Node = [%s]", szNodePath);
      // Cleared so that a failed path query does not log the base dialog's path a second time.
      szNodePath[0] = 0;
      ui->GetNodePath(m_DlgNode, szNodePath, 1024);
      g_LogWriter.Write(u"Selected Dialog Node = [%s]", szNodePath);
      return 0;
    } catch (const FindFailure& failure) {
      if (pszDlgName && *pszDlgName)
        g_LogWriter.WriteError(failure.code, u"FindElement(%s) fail!!", pszDlgName);
      else
        g_LogWriter.WriteError(failure.code, u"FindElement(NULL) fail!!");
      return failure.code;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::FindElement !!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::FindHighScoreDialog(XMLNODE* pNode, const std::vector<XMLNODE>& candidates) {
  try {
    CXMLScript* setup = g_ScriptManager.GetScript(SCRIPT_SETUP);
    // Without a loaded setup script there is no choice to make; FindElement then logs this and
    // takes its first candidate.
    if (!pNode || !setup || !setup->IsLoaded()) return ERROR_INVALID_PARAMETER;
    CXMLScript* ui = LayoutDocument();
    if (!ui) return ERROR_INVALID_PARAMETER;
    const XML_ATTR_MAP options = g_ScriptManager.m_GlobalData.GetOptionMap();
    const WORD n = static_cast<WORD>(options.size());

    // Highest score first; an equal score from a later candidate replaces the earlier one.
    std::map<DWORD, XMLNODE, std::greater<DWORD>> scores;
    for (const XMLNODE& candidate : candidates) {
      WORD count = 0, weight = 0;
      XML_ATTR_MAP attributes;
      if (ui->GetAllAttribute(candidate, &attributes, true) == 0) {
        for (const auto& [name, option] : options) {
          auto it = attributes.find(name);
          if (it == attributes.end() || it->second.strValue.empty()) continue;
          if (plat::EqualsNoCase(it->second.strValue, option.strValue)) continue;
          ++count;
          // An attribute with a smaller nNumber adds more: with 5 options, number 1 adds 4 and
          // number 4 adds 1.
          weight = static_cast<WORD>(weight + n - it->second.nNumber);
        }
      } else {
        // A candidate whose attributes cannot be read scores 0 but stays in the running.
        count = weight = 0;
      }
      // The count fills the upper 16 bits, so weight decides only between equal counts. Count 2
      // with weight 3 gives 131075, above the 131071 of count 1 with the largest weight, 65535.
      scores[static_cast<DWORD>(count) * 65536u + weight] = candidate;
    }
    if (scores.empty()) return ERROR_PATH_NOT_FOUND;
    *pNode = scores.begin()->second;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::FindHighScoreDialog!!!");
    return ERROR_INVALID_PARAMETER;
  }
}

DWORD CKW3UIManager::LoadDlgAttr() {
  try {
    // Frees the previous bitmap and brush and zeroes the fields, so attributes missing below keep
    // their defaults.
    ClearDlgAttr();
    WCHAR szValue[1024];
    // Each attribute is searched separately, so the size may come from the dialog and the caption
    // from its base. An empty value counts as missing. All reads share szValue, so a value must be
    // used before the next read.
    auto read = [&](const char16_t* name) {
      szValue[0] = 0;
      if (GetDlgAttrData(name, szValue, nullptr, 1024) != 0) szValue[0] = 0;
      return szValue[0] != 0;
    };
    if (read(u"position")) CUtl::StringToXY(&m_DlgInfo.x, szValue, &m_DlgInfo.y);
    if (read(u"size")) CUtl::StringToXY(&m_DlgInfo.nWidth, szValue, &m_DlgInfo.nHeight);
    // When ChangeString fails, the raw attribute text becomes the caption.
    if (read(u"caption") && g_ScriptManager.ChangeString(szValue, m_DlgInfo.szCaption, 256) != 0)
      plat::CopyTruncate(m_DlgInfo.szCaption, 256, szValue);
    if (read(u"navigation_panel")) plat::CopyTruncate(m_DlgInfo.szNavigationPanel, 256, szValue);
    m_DlgInfo.bUseHistoryPanel = read(u"use_history_panel") && plat::EqualsNoCase(szValue, u"TRUE");
    if (read(u"back_bitmap")) {
      std::uint32_t bitmap = 0;
      if (CKW3UIObject::suiLoadImageRes(IMAGE_BITMAP, szValue, &bitmap, m_hResModule) == 0 && bitmap) {
        m_DlgInfo.hBackBitmap = bitmap;
        // The page takes the bitmap's own size, not scaled.
        BITMAP bm{};
        // One missing dimension is enough to replace both: a size of 300,0 with a 640x480 bitmap
        // gives 640x480.
        if ((m_DlgInfo.nWidth == 0 || m_DlgInfo.nHeight == 0) && GetObjectW(bitmap, sizeof bm, &bm)) {
          m_DlgInfo.nWidth = bm.bmWidth;
          m_DlgInfo.nHeight = bm.bmHeight;
        }
      }
    }
    if (read(u"back_color")) {
      DWORD r = 0, g = 0, b = 0;
      CUtl::StringToXYZ(&r, szValue, &g, &b);
      m_DlgInfo.bBackColor = 1;
      // Each part keeps its low 8 bits, so 255 is the highest usable value and 256 turns into 0.
      m_DlgInfo.crBackColor = RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
      // The brush is owned by m_DlgInfo until ClearDlgAttr deletes it.
      m_DlgInfo.hBackBrush = CreateSolidBrush(m_DlgInfo.crBackColor);
    }
    m_DlgInfo.bShowMax = read(u"show_max") && plat::EqualsNoCase(szValue, u"TRUE");
    m_DlgInfo.bBlockCancel = read(u"block_cancel") && plat::EqualsNoCase(szValue, u"TRUE");
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::LoadDlgAttr!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::GetDlgData(const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize) {
  try {
    if (!pszValue) return ERROR_INVALID_DATA;
    CXMLScript* ui = LayoutDocument();
    if (!ui || (!m_DlgNode && !m_BaseDlgNode && !m_CommonNode)) return ERROR_PATH_NOT_FOUND;
    DWORD result = ERROR_PATH_NOT_FOUND;
    // The first node that answers wins. If none does, the caller gets the code of the last node
    // tried.
    for (const XMLNODE* node : {&m_DlgNode, &m_BaseDlgNode, &m_CommonNode}) {
      if (!*node) continue;
      // Without a path the node's own value is read.
      result = (pszPath && *pszPath) ? ui->GetSingleNodeValue0(*node, pszPath, pszValue, nSize)
                                     : ui->GetNodeValue(*node, pszValue, nSize);
      if (result == 0) return 0;
    }
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::GetDlgData!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::GetDlgAttrData(const WCHAR* pszAttr, WCHAR* pszValue, const WCHAR* pszPath, DWORD nSize) {
  try {
    if (!pszValue) return ERROR_INVALID_DATA;
    CXMLScript* ui = LayoutDocument();
    DWORD result = ERROR_INVALID_DATA;
    if (!ui) return result;
    for (const XMLNODE* node : {&m_DlgNode, &m_BaseDlgNode, &m_CommonNode}) {
      if (!*node) continue;
      XMLNODE target = *node;
      if (pszPath && *pszPath) {
        result = ui->GetPathedNode(*node, pszPath, &target);
        // A node that lacks the path gives way to the next one instead of ending the search.
        if (result != 0) continue;
      }
      result = ui->GetAttributeValue(target, pszAttr, pszValue, nSize);
      // Success ends the search even if the value read is empty, so an empty attribute on the
      // dialog can hide one on its base.
      if (result == 0) return 0;
    }
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::GetDlgAttrData!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::GetDialogString(const WCHAR* pszID, WCHAR* pszValue, DWORD nSize) {
  try {
    if (!pszID || !*pszID || !pszValue) return ERROR_INVALID_PARAMETER;
    WCHAR szPath[1024];
    // Strings belonging to the dialog, its base or the common node take precedence over the shared
    // table below.
    if (FormPath(szPath, 1024, u"%s/%s", u"STRINGS", pszID) && GetDlgData(szPath, pszValue, nSize) == 0) return 0;
    CXMLScript* ui = LayoutDocument();
    if (!ui) return ERROR_PATH_NOT_FOUND;
    // The shared table is read from DIALOGS whatever root section is set.
    if (!FormPath(szPath, 1024, u"%s/%s/%s", u"DIALOGS", u"STRINGS", pszID)) return ERROR_PATH_NOT_FOUND;
    return ui->GetSingleNodeValue(szPath, pszValue, nSize);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::GetDialogString!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::GetDialogNodePath(WCHAR* pszPath, DWORD nSize) {
  if (!pszPath || nSize == 0) return ERROR_INVALID_PARAMETER;
  // Emptied before the lookups, so the caller holds an empty string when there is no document or
  // dialog.
  pszPath[0] = 0;
  CXMLScript* ui = LayoutDocument();
  if (!ui || !m_DlgNode) return ERROR_PATH_NOT_FOUND;
  return ui->GetNodePath(m_DlgNode, pszPath, nSize);
}

DWORD CKW3UIManager::GetBaseDialogNodePath(WCHAR* pszPath, DWORD nSize) {
  if (!pszPath || nSize == 0) return ERROR_INVALID_PARAMETER;
  pszPath[0] = 0;
  CXMLScript* ui = LayoutDocument();
  // Also the result for a dialog that simply has no base.
  if (!ui || !m_BaseDlgNode) return ERROR_PATH_NOT_FOUND;
  return ui->GetNodePath(m_BaseDlgNode, pszPath, nSize);
}

XMLNODE CKW3UIManager::StaticControlNode(const WCHAR* pszName) {
  XMLNODE found;
  CXMLScript* ui = LayoutDocument();
  WCHAR szPath[1024];
  if (!ui || !FormPath(szPath, 1024, u"%s/%s", u"STATIC_CONTROLS", pszName)) return found;
  // The common node is left out here, unlike in the value getters, so a static control must stand
  // in the dialog or its base.
  for (const XMLNODE* node : {&m_DlgNode, &m_BaseDlgNode}) {
    if (*node && ui->GetPathedNode(*node, szPath, &found) == 0 && found) return found;
  }
  // The last lookup may have failed after touching the node, so it is emptied to give callers a
  // plain not-found result.
  found.Reset();
  return found;
}
