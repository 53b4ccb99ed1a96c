// The layout manager's controls: the page's dynamic controls from
// DYNAMIC_CONTROLS, placing the page and creating the control windows,
// painting, the initial state, the UI commands and the page's event lists.
#include <cstring>
#include <new>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/draw/KW3Bitmap.h"
#include "uitoolkit/draw/KW3Rect.h"
#include "uitoolkit/layout/UIManager.h"

namespace {

// Gives null both when there is no UI script and when it is not loaded, so callers need only one
// test before they use the layout.
CXMLScript* Layout() {
  CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
  return ui && ui->IsLoaded() ? ui : nullptr;
}

// Raised to end an operation with a code that is logged.
struct Raised {
  DWORD code;
};

bool IsWindowControl(int type) {
  return type == UI_TYPE_BUTTON || type == UI_TYPE_STATIC || type == UI_TYPE_BITMAP || type == UI_TYPE_IMAGE;
}

}  // namespace

// The old controls go first, so a load that fails leaves the page without controls. Names are then
// merged and the base list is created before the page list: base A, B, C with page B, D gives the
// order A, C, B, D. The result is 0 even when single controls were skipped, since the results of
// CreateControls are not looked at.
DWORD CKW3UIManager::LoadDynamicControls() {
  try {
    try {
      DeleteObject();
      CXMLScript* ui = Layout();
      if (!ui) throw Raised{ERROR_PATH_NOT_FOUND};
      XMLNODE page, base;
      // A failed lookup resets the node, so a section missing on one side counts as absent and the
      // other side is still used. Only when both are absent does the load end with an error.
      if (m_DlgNode && (ui->GetPathedNode(m_DlgNode, u"DYNAMIC_CONTROLS", &page) != 0 || !page)) page.Reset();
      if (m_BaseDlgNode && (ui->GetPathedNode(m_BaseDlgNode, u"DYNAMIC_CONTROLS", &base) != 0 || !base)) base.Reset();
      if (!page && !base) {
        g_LogWriter.Write(u"Get <DYNAMIC_CONTROLS> node fail!!!");
        throw Raised{ERROR_PATH_NOT_FOUND};
      }
      XML_NAME_LIST pageNames, baseNames;
      if (page) ui->GetChileElementsName(page, &pageNames);
      if (base) {
        if (ui->GetChileElementsName(base, &baseNames) != 0) {
          g_LogWriter.Write(u"Get Control list from Base Dilog <DYNAMIC_CONTROLS> fail!!!");
          baseNames.clear();
        } else {
          // A page control replaces the base control of its name.
          for (const std::u16string& name : pageNames) {
            // The loop must end right after erase, because erase invalidates the iterator. Names
            // are compared exactly here, so a base "Ok" stays beside a page "OK", although the
            // text and bitmap commands later match without regard to case.
            for (auto it = baseNames.begin(); it != baseNames.end(); ++it) {
              if (*it == name) {
                baseNames.erase(it);
                break;
              }
            }
          }
        }
      }
      // Creating the base first puts page controls later in the list, so DrawUI paints them after
      // the base ones and a command finds a matching base control before a page control.
      if (base) CreateControls(base, &baseNames, ui);
      if (page) CreateControls(page, &pageNames, ui);
      return 0;
    } catch (const Raised& raised) {
      g_LogWriter.WriteError(raised.code, u"CKW3UIManager::LoadDynamicControls");
      return raised.code;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::LoadDynamicControls!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// A control that fails a step is skipped and the loop goes on, so 0 means the list was worked
// through, not that each name became a control. An empty name list gives 87, which
// LoadDynamicControls ignores: an element without children adds nothing.
DWORD CKW3UIManager::CreateControls(const XMLNODE& node, const XML_NAME_LIST* pNames, CKWXML* pReader) {
  try {
    if (!node || !pNames || !pReader || pNames->empty()) return ERROR_INVALID_PARAMETER;
    for (const std::u16string& name : *pNames) {
      XMLNODE child;
      if (pReader->GetPathedNode(node, name.c_str(), &child) != 0) child.Reset();
      // The tests run from left to right: the element must exist, then pass the script manager's
      // node test, and only then is its file checked.
      if (!child || !g_ScriptManager.IsValidNode(child, pReader, nullptr) ||
          !IsValidControl(pReader, name.c_str(), node)) {
        g_LogWriter.Write(u"[%s] control in Base Dialog is not avaiable", name);
        continue;
      }
      WCHAR szClass[256] = {};
      if (CKW3UIObject::uiGetClassName(pReader, name.c_str(), node, szClass) != 0) {
        g_LogWriter.Write(u"Get [%s] control Class Name failed!!!", name);
        continue;
      }
      CKW3UIObject* ctrl = nullptr;
      if (NewControl(szClass, &ctrl) != 0 || !ctrl) continue;
      // Until Add succeeds the new control belongs to this loop, so a failure in either call must
      // delete it here. After Add, DeleteObject is what destroys it. The control gets the parent
      // node and its name, while SetStaticControl passes the element itself and no name.
      if (ctrl->uiSetObject(node, name.c_str(), m_hResModule, m_pWizard) != 0 || !m_UIObjList.Add(ctrl)) {
        DeleteUIObject(ctrl);
        continue;
      }
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::CreateControls!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// A control is valid unless its element is missing or its CHECK_FILE target is not found; without
// a CHECK_FILE element or a target there is nothing to test. The flag lives outside the try block,
// so a fault before the element is found gives false and a fault during the file test gives true.
bool CKW3UIManager::IsValidControl(CKWXML* pReader, const WCHAR* pszChildName, const XMLNODE& node) {
  bool valid = false;
  WCHAR szElementPath[1024] = {};
  try {
    if (!pReader || !node) return false;
    XMLNODE element = node;
    if (pszChildName && *pszChildName && (pReader->GetPathedNode(node, pszChildName, &element) != 0 || !element)) {
      g_LogWriter.WriteError(ERROR_PATH_NOT_FOUND, u"[%s] is not valid", pszChildName);
      return false;
    }
    valid = true;
    XMLNODE check;
    if (pReader->GetPathedNode(element, u"VALIDATE/CHECK_FILE", &check) != 0 || !check) return true;
    WCHAR szTarget[1024] = {};
    if (pReader->GetAttributeValue(check, u"target", szTarget, 1024) != 0 || !szTarget[0]) return true;
    WCHAR szPath[256] = {};
    // When the target cannot be expanded, its raw text is tested as the path, cut to fit the
    // 256-character buffer.
    if (g_ScriptManager.ChangeString(szTarget, szPath, 256) != 0) plat::CopyTruncate(szPath, 256, szTarget);
    if (CUtl::CheckFile(szPath)) return true;
    pReader->GetNodePath(element, szElementPath, 1024);
    g_LogWriter.Write(u"Validate [%s] ==> The Path [%s] is not valid", szElementPath, szPath);
    return false;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::IsValidControl!!!");
    return valid;
  }
}

// Class names match in any case. The output is cleared before the class is looked at, so a caller
// with a valid output pointer sees null after a failure. On success the caller owns the control,
// which still has to be filled by uiSetObject.
DWORD CKW3UIManager::NewControl(const WCHAR* pszClass, CKW3UIObject** ppCtrl) {
  if (!ppCtrl) return ERROR_INVALID_PARAMETER;
  *ppCtrl = nullptr;
  if (!pszClass || !*pszClass) {
    g_LogWriter.Write(u"Invalid Control Type [%s]", pszClass ? pszClass : u"");
    return ERROR_INVALID_PARAMETER;
  }
  CKW3UIObject* ctrl = nullptr;
  if (plat::EqualsNoCase(pszClass, u"BUTTON")) ctrl = new (std::nothrow) CKW3Button;
  else if (plat::EqualsNoCase(pszClass, u"STATIC")) ctrl = new (std::nothrow) CKW3Static;
  else if (plat::EqualsNoCase(pszClass, u"BITMAP")) ctrl = new (std::nothrow) CKW3Bitmap;
  else if (plat::EqualsNoCase(pszClass, u"RECT")) ctrl = new (std::nothrow) CKW3Rect;
  else if (plat::EqualsNoCase(pszClass, u"IMAGE")) ctrl = new (std::nothrow) CKW3Image;
  else {
    g_LogWriter.Write(u"Invalid Control Type [%s]", pszClass);
    return ERROR_INVALID_PARAMETER;
  }
  // The nothrow form of new reports lack of memory as null, which becomes an error code here
  // instead of an exception.
  if (!ctrl) return ERROR_NOT_ENOUGH_MEMORY;
  *ppCtrl = ctrl;
  return 0;
}

// Expects the controls to be loaded already: it places the page first, then creates a window for
// each control in the list. SetStaticControl, ShowMessage and events aimed at the page use the
// m_hWnd stored here.
DWORD CKW3UIManager::InitUI(HWND hWnd, BYTE bCenter) {
  try {
    try {
      if (!hWnd) return ERROR_INVALID_PARAMETER;
      if (!IsWindow(hWnd)) {
        g_LogWriter.Write(u"It is not window!!!");
        return ERROR_INVALID_PARAMETER;
      }
      m_hWnd = hWnd;
      if (bCenter) {
        // The page is centred on the wizard, else on its parent, else on itself, whichever is the
        // first living window.
        HWND reference = m_pWizard ? m_pWizard->GetSafeHwnd() : 0;
        if (!reference || !IsWindow(reference)) reference = GetParent(hWnd);
        if (!reference || !IsWindow(reference)) reference = hWnd;
        RECT r{}, c{};
        if (!GetWindowRect(reference, &r) || !GetClientRect(reference, &c)) throw Raised{GetLastError()};
        // The layout size is a client size, so the frame of the reference window is added. A
        // reference of 816 by 639 with a client area of 800 by 600 gives 16 and 39, and a 400 by
        // 300 page becomes 416 by 339.
        const int frameW = (r.right - r.left) - (c.right - c.left);
        const int frameH = (r.bottom - r.top) - (c.bottom - c.top);
        int width = 0, height = 0;
        if (m_DlgInfo.nWidth != 0 && m_DlgInfo.nHeight != 0) {
          width = m_DlgInfo.nWidth + frameW;
          height = m_DlgInfo.nHeight + frameH;
        } else {
          RECT own{};
          GetWindowRect(hWnd, &own);
          width = (own.right - own.left) + frameW;
          height = (own.bottom - own.top) + frameH;
        }
        // With the reference at 100, 50 and sized 816 by 639, a page of 416 by 339 goes to 100 +
        // 400 / 2 = 300 and 50 + 300 / 2 = 200.
        const int x = r.left + ((r.right - r.left) - width) / 2;
        const int y = r.top + ((r.bottom - r.top) - height) / 2;
        SetWindowPos(hWnd, 0, x, y, width, height, SWP_NOOWNERZORDER);
      } else {
        UINT flags = SWP_NOOWNERZORDER;
        // If either dimension is 0 the window keeps its present size, but the position still
        // applies.
        if (m_DlgInfo.nWidth == 0 || m_DlgInfo.nHeight == 0) flags |= SWP_NOSIZE;
        SetWindowPos(hWnd, 0, m_DlgInfo.x, m_DlgInfo.y, m_DlgInfo.nWidth, m_DlgInfo.nHeight, flags);
      }
      for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) {
        CKW3UIObject* ctrl = m_UIObjList.GetAt(i);
        if (!ctrl) continue;
        // The state must be saved after creation, because SetInitControls later restores from it.
        // The result of uiCreate is not tested, so one failing control does not stop those after
        // it.
        ctrl->uiCreate(hWnd, TRUE);
        ctrl->uiSaveInitState();
      }
      m_bCenter = bCenter;
      return 0;
    } catch (const Raised& raised) {
      g_LogWriter.WriteError(raised.code, u"CKW3UIManager::InitUI");
      return raised.code;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::InitUI!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// The back bitmap goes first because it would cover anything painted before it. The controls
// follow in list order, so a later one paints over an earlier one where they overlap.
DWORD CKW3UIManager::DrawUI(HDC hDC) {
  try {
    if (!hDC) return ERROR_INVALID_PARAMETER;
    if (m_DlgInfo.hBackBitmap) {
      HDC memory = CreateCompatibleDC(hDC);
      if (memory) {
        HGDIOBJ old = SelectObject(memory, m_DlgInfo.hBackBitmap);
        // The copy is unscaled and limited to the layout size, so a page whose width or height is
        // 0 shows no back bitmap.
        BitBlt(hDC, 0, 0, m_DlgInfo.nWidth, m_DlgInfo.nHeight, memory, 0, 0, SRCCOPY);
        // The bitmap belongs to m_DlgInfo and is used at the next paint, so it is selected out
        // before the memory context is deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
      }
    }
    for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) {
      CKW3UIObject* ctrl = m_UIObjList.GetAt(i);
      if (ctrl) ctrl->uiDrawObject(hDC);
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::DrawUI!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Relies on the values saved in InitUI. Controls without a living window are passed over.
void CKW3UIManager::SetInitControls() {
  try {
    for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) {
      CKW3UIObject* ctrl = m_UIObjList.GetAt(i);
      const HWND h = ctrl ? ctrl->uiGetSafeHwnd() : 0;
      if (!h || !IsWindow(h)) continue;
      EnableWindow(h, ctrl->m_nInitEnable);
      ShowWindow(h, ctrl->m_nInitShow);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::SetInitControls!!!");
  }
}

void CKW3UIManager::DeleteObject() {
  try {
    // The list frees only its nodes, so the controls are destroyed first. RemoveAll must follow at
    // once, or GetAt would hand out pointers to deleted controls.
    for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) DeleteUIObject(m_UIObjList.GetAt(i));
    m_UIObjList.RemoveAll();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::DeleteObject!!!");
  }
}

// Deletes the object only when its type is one of the five kinds NewControl can make. It does not
// touch the list, so a control already added must also be taken out of it by the caller.
void CKW3UIManager::DeleteUIObject(CKW3UIObject* pCtrl) {
  try {
    if (!pCtrl) return;
    if (IsWindowControl(pCtrl->m_nType) || pCtrl->m_nType == UI_TYPE_RECT) delete pCtrl;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::DeleteUIObject!!!");
  }
}

// The order of the controls decides, not the order of the names: with controls A and B, the list
// "B,A" gives A. Commands built on this act on one control even when several names match.
CKW3UIObject* CKW3UIManager::FirstIncluded(const WCHAR* pszNames) {
  for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) {
    CKW3UIObject* ctrl = m_UIObjList.GetAt(i);
    if (ctrl && CUtl::IsStringIncluded(ctrl->m_szName, pszNames, u",")) return ctrl;
  }
  return nullptr;
}

namespace {

// The name of "set_text" and "set_bitmap": cut to 255 characters, without
// blanks, tabs and double quotes around it.
std::u16string CleanName(const WCHAR* pszName) {
  // The trims work in place, so they get a local copy and the caller's text stays unchanged. A
  // name given as "Title" in double quotes with blanks around it becomes Title.
  WCHAR szName[256];
  plat::CopyTruncate(szName, 256, pszName);
  CUtl::TrimLeft(u" \t\"", szName);
  CUtl::TrimRight(u" \t\"", szName);
  return std::u16string(plat::BufferView(szName, 256));
}

}  // namespace

// As with the other commands, a name that matches no control still returns 0. This one calls
// uiShow with its default arguments, unlike CmdShow.
DWORD CKW3UIManager::ShowControl(const WCHAR* pszNames) {
  try {
    if (!pszNames || !*pszNames) return ERROR_INVALID_PARAMETER;
    if (CKW3UIObject* ctrl = FirstIncluded(pszNames)) ctrl->uiShow();
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::ShowControl!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::CmdSetText(const WCHAR* pszName, const WCHAR* pszText) {
  try {
    if (!pszName || !*pszName || !pszText) return ERROR_INVALID_PARAMETER;
    const std::u16string name = CleanName(pszName);
    for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) {
      CKW3UIObject* ctrl = m_UIObjList.GetAt(i);
      // The type is part of the match, so a control of another type with the same name does not
      // end the search. The cast below relies on this test. An empty text is accepted, a null one
      // is not.
      if (!ctrl || ctrl->m_nType != UI_TYPE_STATIC || !plat::EqualsNoCase(ctrl->m_szName, name)) continue;
      static_cast<CKW3Static*>(ctrl)->SetText(pszText);
      break;
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::ShowControl!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Takes either a BITMAP or an IMAGE control, each through its own setter. A control of the right
// name but another type is passed over and the search goes on.
DWORD CKW3UIManager::CmdSetBitmap(const WCHAR* pszName, const WCHAR* pszImage) {
  try {
    if (!pszName || !*pszName || !pszImage) return ERROR_INVALID_PARAMETER;
    const std::u16string name = CleanName(pszName);
    for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) {
      CKW3UIObject* ctrl = m_UIObjList.GetAt(i);
      if (!ctrl || !plat::EqualsNoCase(ctrl->m_szName, name)) continue;
      if (ctrl->m_nType == UI_TYPE_BITMAP) {
        static_cast<CKW3Bitmap*>(ctrl)->SetBitmap(pszImage);
        break;
      }
      if (ctrl->m_nType == UI_TYPE_IMAGE) {
        static_cast<CKW3Image*>(ctrl)->SetImage(pszImage);
        break;
      }
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::CmdSetBitmap!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::CmdShow(const WCHAR* pszNames) {
  try {
    if (!pszNames || !*pszNames) return ERROR_INVALID_PARAMETER;
    if (CKW3UIObject* ctrl = FirstIncluded(pszNames)) ctrl->uiShow(TRUE, TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::CmdShow!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::CmdHide(const WCHAR* pszNames) {
  try {
    if (!pszNames || !*pszNames) return ERROR_INVALID_PARAMETER;
    if (CKW3UIObject* ctrl = FirstIncluded(pszNames)) ctrl->uiShow(FALSE, TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::CmdHide!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::CmdEnable(const WCHAR* pszNames) {
  try {
    if (!pszNames || !*pszNames) return ERROR_INVALID_PARAMETER;
    if (CKW3UIObject* ctrl = FirstIncluded(pszNames)) ctrl->uiEnable(TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::CmdHide!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::CmdDisable(const WCHAR* pszNames) {
  try {
    if (!pszNames || !*pszNames) return ERROR_INVALID_PARAMETER;
    if (CKW3UIObject* ctrl = FirstIncluded(pszNames)) ctrl->uiEnable(FALSE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::CmdHide!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Each control is tested once, so none is moved twice in a call. With a distance of 20 from 100,
// controls at 80, 100 and 150 end at 80, 120 and 170. A negative distance moves them up.
DWORD CKW3UIManager::MoveControlPositionV(int nDistance, int nFromY) {
  try {
    if (nDistance == 0) return 0;
    for (DWORD i = 0; i < m_UIObjList.GetCount(); ++i) {
      CKW3UIObject* ctrl = m_UIObjList.GetAt(i);
      if (ctrl && ctrl->m_nY >= nFromY) ctrl->uiSetPosition(ctrl->m_nX, ctrl->m_nY + nDistance);
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::MoveControlPositionV!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIManager::ProcessEventCommand(const WCHAR* pszEvent) {
  try {
    if (!pszEvent || !*pszEvent) return ERROR_INVALID_PARAMETER;
    // The base element is used only when there is no page element. An event missing from an
    // existing page element is not looked up in the base and gives 3.
    const XMLNODE& node = m_DlgNode ? m_DlgNode : m_BaseDlgNode;
    CXMLScript* ui = Layout();
    if (!node || !ui) return ERROR_INVALID_PARAMETER;
    DWORD result = ERROR_PATH_NOT_FOUND;
    for (int i = 0; i < UI_COMMAND_COUNT; ++i) {
      // Paths run EVENT/<name>/COMMAND[0], COMMAND[1] and so on. The first missing index ends the
      // list, while a record without a cmd is only skipped.
      const std::u16string path = plat::Format(u"%s/%s/%s[%d]", u"EVENT", pszEvent, u"COMMAND", i);
      XMLNODE command;
      if (ui->GetPathedNode(node, path.c_str(), &command) != 0 || !command) break;
      __UI_COMMAND_INFO entry;
      std::memset(&entry, 0, sizeof entry);
      WCHAR szValue[1024];
      auto read = [&](const char16_t* name, DWORD size) {
        szValue[0] = 0;
        return ui->GetAttributeValue(command, name, szValue, size) == 0;
      };
      if (!read(u"cmd", 256) || !szValue[0]) continue;
      entry.dwUsed = 1;
      plat::CopyTruncate(entry.CmdInfo.cmd, 256, szValue);
      WCHAR* params[] = {entry.CmdInfo.param0, entry.CmdInfo.param1, entry.CmdInfo.param2, entry.CmdInfo.param3,
                         entry.CmdInfo.param4};
      for (int p = 0; p < 5; ++p) {
        const std::u16string name = plat::Format(u"param%d", p);
        // Parameters stop at the first gap: with param0 and param2 but no param1, only param0 is
        // filled and the rest stay zero from the memset.
        if (!read(name.c_str(), 1024)) break;
        plat::CopyTruncate(params[p], 1024, szValue);
      }
      if (read(u"dwparam", 1024)) entry.CmdInfo.dwParam = CUtl::StringToDword(szValue);
      HWND target = 0;
      // Only the value DIALOG selects the page; a missing or different target goes to the wizard.
      if (read(u"target", 1024) && plat::EqualsNoCase(szValue, u"DIALOG")) target = m_hWnd;
      else target = m_pWizard ? m_pWizard->GetSafeHwnd() : 0;
      if (!target || !IsWindow(target)) {
        g_LogWriter.Write(u"[ProcessEventCommand] Target window is not available!!!");
        continue;
      }
      // The record lives on this stack frame, which works because SendMessage returns only after
      // the receiver has handled it. A receiver must copy what it wants to keep. One sent command
      // is enough to turn the result into 0.
      SendMessage(target, WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&entry.CmdInfo));
      result = 0;
    }
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::ProcessEventCommand!!!");
    return ERROR_INVALID_FUNCTION;
  }
}
