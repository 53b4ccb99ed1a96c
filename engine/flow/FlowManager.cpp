/*
 * Walks a flow document one element at a time: the result of the last command goes in, and the
 * attributes of the element that follows from it come out in a command record. Init must succeed
 * first, since it sets the document and the starting element. The search helpers call one another:
 * running out of siblings climbs to the parent, and a jump resumes the sibling search behind its
 * label. The pending half of a two-part IF is kept in members between moves. Elements marked as
 * dialog steps go onto the back table as the walk leaves them, and GetBack takes the latest one
 * off.
 */
#include "engine/flow/FlowManager.h"

#include <cstring>

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

constexpr DWORD kNameSize = 1024;
// Jumps that may nest within one move before a jump counts as failed.
constexpr DWORD kMaxJumpDepth = 32;

bool Is(const WCHAR* name, const char16_t* what) { return plat::EqualsNoCase(name, what); }

// Elements the walk passes over as siblings and first children.
bool IsPassedOver(const WCHAR* name) {
  // GOTO is not in this list, because the sibling and first-child searches try the jump before
  // they ask here.
  return Is(name, u"LABEL") || Is(name, u"TRUE") || Is(name, u"FALSE") || Is(name, u"CASE") || Is(name, u"DEFAULT");
}

// The containers whose end must also end the IF or SWITCH around them; see GetParentNextFlow.
bool IsBranch(const WCHAR* name) {
  return Is(name, u"TRUE") || Is(name, u"FALSE") || Is(name, u"CASE") || Is(name, u"DEFAULT");
}

}  // namespace

void InitFlowBackInfo(__FLOW_BACK_INFO* pInfo) {
  if (pInfo) std::memset(pInfo, 0, sizeof(*pInfo));
}

CFlowManager::CFlowManager()
    : m_pFlow(nullptr),
      m_szFlowName{},
      m_szFlowPath{},
      m_pBackTable(new __FLOW_BACK_INFO[FLOW_BACK_TABLE_SIZE]),
      m_bSecondCondition(0),
      m_lFirstResult(0),
      m_dwJumpDepth(0) {
  // The array new leaves these plain structs uninitialised, and UsedBackEntries relies on bUsed
  // being 0 in free entries.
  for (DWORD i = 0; i < FLOW_BACK_TABLE_SIZE; ++i) InitFlowBackInfo(&m_pBackTable[i]);
}

CFlowManager::~CFlowManager() = default;

// No buffer length is passed on to the document, so callers hand in kNameSize characters.
bool CFlowManager::NodeName(const XMLNODE& node, WCHAR* pszName) {
  pszName[0] = 0;
  return m_pFlow->GetNodeName(node, pszName) == 0;
}

bool CFlowManager::IsStepDialog(const XMLNODE& node) {
  WCHAR szValue[256] = {};
  return m_pFlow->GetAttributeValue(node, u"step_dlg", szValue, 256) == 0 && Is(szValue, u"TRUE");
}

// Counts up to the first free entry. This works because entries are added at the end and taken off
// at the end, so the used ones have no gaps.
DWORD CFlowManager::UsedBackEntries() const {
  DWORD n = 0;
  while (n < FLOW_BACK_TABLE_SIZE && m_pBackTable[n].bUsed) ++n;
  return n;
}

DWORD CFlowManager::Init(const WCHAR* pszFlowPath, CXMLScript* pFlow) {
  try {
    if (!pszFlowPath || !*pszFlowPath || !pFlow) return 87;
    std::u16string_view path(pszFlowPath);
    std::size_t slash = path.rfind(u'/');
    plat::CopyTruncate(m_szFlowPath, 1024, path);
    // The name is the last part of the path: "A/B" gives "B". The walk compares element names with
    // it to recognise the flow's own element, where it starts and ends.
    plat::CopyTruncate(m_szFlowName, 256, slash == std::u16string_view::npos ? path : path.substr(slash + 1));
    m_pFlow = pFlow;
    m_bSecondCondition = 0;
    m_lFirstResult = 0;

    XMLNODE node;
    if (m_pFlow->GetPathedNode(m_szFlowPath, &node) == 0) {
      m_pCurrent = node;
      return 0;
    }
    g_LogWriter.Write(u"%s flow path not found!!", m_szFlowPath);
    // The fall-back is the flow INSTALL below the document element.
    plat::CopyTruncate(m_szFlowPath, 1024, u"INSTALL");
    plat::CopyTruncate(m_szFlowName, 256, u"INSTALL");
    DWORD r = m_pFlow->GetPathedNode(m_szFlowPath, &node);
    if (r == 0) m_pCurrent = node;
    return r;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::Init!!");
    return 1;
  }
}

// Finds the element to run after `node` among its later siblings, following a GOTO on the way.
// With no sibling left it climbs, so the result may lie outside the current block.
DWORD CFlowManager::GetNextFlow(const XMLNODE& node, XMLNODE* pNext) {
  try {
    XMLNODE current = node;
    for (;;) {
      XMLNODE sibling;
      DWORD r = m_pFlow->GetNextSibling(current, &sibling);
      if (r == 259) return GetParentNextFlow(node, pNext);
      if (r != 0) return r;
      WCHAR szName[kNameSize];
      NodeName(sibling, szName);
      if (Is(szName, u"GOTO")) {
        XMLNODE target;
        // A jump that fails, for instance for want of its label, is passed over and the search
        // goes on with the sibling after it.
        if (GetGotoFlow(sibling, &target) == 0) {
          *pNext = target;
          return 0;
        }
      } else if (!IsPassedOver(szName)) {
        *pNext = sibling;
        return 0;
      }
      current = sibling;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::GetNextFlow!!");
    return 1;
  }
}

// Continues after the block that holds `node`. Returns 259 once the parent is the flow's own
// element, which ends the climb.
DWORD CFlowManager::GetParentNextFlow(const XMLNODE& node, XMLNODE* pNext) {
  try {
    XMLNODE parent;
    if (m_pFlow->GetParentNode(node, &parent) != 0) return 13;
    WCHAR szName[kNameSize];
    if (!NodeName(parent, szName)) return 13;
    if (Is(szName, m_szFlowName)) return 259;
    // A branch must not go on to its siblings, which are the other branches. After the last
    // command in TRUE the climb goes from TRUE to its IF, then to whatever follows the IF.
    if (IsBranch(szName)) return GetParentNextFlow(parent, pNext);
    return GetNextFlow(parent, pNext);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::GetParentNextFlow!!");
    return 1;
  }
}

// Enters a block. If its first child cannot be run, the search goes on from that child, and so may
// leave the block when nothing in it can run.
DWORD CFlowManager::GetFirstChildFlow(const XMLNODE& node, XMLNODE* pNext) {
  try {
    XMLNODE child;
    DWORD r = m_pFlow->GetFirstChild(node, &child);
    if (r != 0) return r;
    WCHAR szName[kNameSize];
    NodeName(child, szName);
    if (Is(szName, u"GOTO")) {
      XMLNODE target;
      if (GetGotoFlow(child, &target) == 0) {
        *pNext = target;
        return 0;
      }
      return GetNextFlow(child, pNext);
    }
    if (IsPassedOver(szName)) return GetNextFlow(child, pNext);
    *pNext = child;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::GetFirstChildFlow!!");
    return 1;
  }
}

DWORD CFlowManager::GetGotoFlow(const XMLNODE& node, XMLNODE* pNext) {
  try {
    WCHAR szLabel[1024] = {};
    DWORD r = m_pFlow->GetNodeValue(node, szLabel, 1024);
    if (r != 0) return r;
    if (m_dwJumpDepth >= kMaxJumpDepth) return 3;
    // The search covers the whole flow at any depth: in flow INSTALL, the text "A" gives
    // INSTALL//LABEL[. = "A"].
    std::u16string path = plat::Format(u"%s//LABEL[. = \"%s\"]", m_szFlowPath, szLabel);
    XMLNODE label;
    if (m_pFlow->GetPathedNode(path.c_str(), &label) != 0) return 3;
    // The sibling search may meet another GOTO and come back here. With LABEL A directly followed
    // by GOTO A, the depth limit makes the innermost jump fail, and the walk goes on after that
    // GOTO.
    ++m_dwJumpDepth;
    r = GetNextFlow(label, pNext);
    --m_dwJumpDepth;
    return r;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::GetGotoFlow!!");
    return 1;
  }
}

// A value of 2 looks for CASE[@value="2"] directly below the SWITCH, then for DEFAULT. With
// neither, the walk goes on after the SWITCH.
DWORD CFlowManager::FindSwitchResult(const XMLNODE& node, LONG lValue, XMLNODE* pNext) {
  try {
    std::u16string path = plat::Format(u"CASE[@value=\"%d\"]", lValue);
    XMLNODE branch;
    if (m_pFlow->GetPathedNode(node, path.c_str(), &branch) != 0 &&
        m_pFlow->GetPathedNode(node, u"DEFAULT", &branch) != 0)
      return GetNextFlow(node, pNext);
    DWORD r = GetFirstChildFlow(branch, pNext);
    if (r == 3 || r == 259) return GetNextFlow(node, pNext);
    return r;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::FindSwitchResult!!");
    return 1;
  }
}

// Judges an IF, in two moves when it has cmd_1. Under OR a first result of 5 decides for TRUE and
// 0 asks for the second; under AND, which is also used when no operator is given, 0 decides
// against and 5 asks for the second.
DWORD CFlowManager::FindIfResult(LONG lValue, const XMLNODE& node, XMLNODE* pNext) {
  try {
    auto isOr = [&] {
      WCHAR szOperator[256] = {};
      return m_pFlow->GetAttributeValue(node, u"operator", szOperator, 256) == 0 && Is(szOperator, u"OR");
    };
    bool result = false;
    if (!m_bSecondCondition) {
      WCHAR szSecond[256] = {};
      bool hasSecond = m_pFlow->GetAttributeValue(node, u"cmd_1", szSecond, 256) == 0;
      bool needSecond = false;
      if (!hasSecond) {
        result = lValue != 0;
      } else if (isOr()) {
        result = lValue != 0;
        needSecond = !result;
      } else {
        result = false;
        needSecond = lValue != 0;
      }
      if (needSecond) {
        // The IF is returned as its own next element. The flag makes GetCommand read the second
        // command, and the stored result is combined with the new one when the IF is judged again.
        m_lFirstResult = lValue;
        m_bSecondCondition = 1;
        *pNext = node;
        return 0;
      }
    } else {
      result = isOr() ? (m_lFirstResult != 0 || lValue != 0) : (m_lFirstResult != 0 && lValue != 0);
      // Cleared before the branch is entered, so that an IF inside it starts with its first
      // condition.
      m_bSecondCondition = 0;
      m_lFirstResult = 0;
    }

    DWORD r = 259;
    XMLNODE branch;
    if (result) {
      // Without a TRUE element the IF's own children are the true part; a FALSE among them is
      // passed over.
      if (m_pFlow->GetPathedNode(node, u"TRUE", &branch) == 0)
        r = GetFirstChildFlow(branch, pNext);
      else
        r = GetFirstChildFlow(node, pNext);
    } else if (m_pFlow->GetPathedNode(node, u"FALSE", &branch) == 0) {
      r = GetFirstChildFlow(branch, pNext);
    }
    // A missing or empty branch is not an error: the walk goes on after the IF.
    if (r != 0) r = GetNextFlow(node, pNext);
    return r;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::FindIfResult!!");
    return 1;
  }
}

DWORD CFlowManager::GetCommand(const XMLNODE& node, __COMMAND_INFO* pCmd) {
  try {
    if (!pCmd || !node) return 87;
    WCHAR szName[kNameSize];
    if (!NodeName(node, szName)) return 3;
    const bool second = Is(szName, u"IF") && m_bSecondCondition;
    // For the second condition the names become cmd_1, param0_1 to param4_1 and dwparam_1.
    auto attr = [second](const char16_t* base) { return std::u16string(base) + (second ? u"_1" : u""); };

    // Filled on a copy, so a failure leaves the record as it was.
    auto record = std::make_unique<__COMMAND_INFO>(*pCmd);
    DWORD r = m_pFlow->GetAttributeValue(node, attr(u"cmd").c_str(), record->cmd, 256);
    if (r != 0) return r;
    WCHAR* params[] = {record->param0, record->param1, record->param2, record->param3, record->param4};
    for (int i = 0; i < 5; ++i) {
      std::u16string name = attr(plat::Format(u"param%d", i).c_str());
      WCHAR szValue[1024] = {};
      // An absent parameter keeps what the caller's record held, so callers clear the record
      // before each move.
      if (m_pFlow->GetAttributeValue(node, name.c_str(), szValue, 1024) == 0) plat::CopyTruncate(params[i], 1024, szValue);
    }
    WCHAR szNumber[1024] = {};
    if (m_pFlow->GetAttributeValue(node, attr(u"dwparam").c_str(), szNumber, 1024) == 0)
      record->dwParam = CUtl::StringToDword(szNumber);
    *pCmd = *record;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::GetCommand!!");
    return 1;
  }
}

DWORD CFlowManager::AddToBackTable(const WCHAR* pszPath) {
  try {
    if (!pszPath || !*pszPath) return 87;
    DWORD i = UsedBackEntries();
    if (i >= FLOW_BACK_TABLE_SIZE) return 122;
    // An IF that runs both conditions is left twice in a row; its step is entered once.
    if (i > 0 && plat::EqualsNoCase(m_pBackTable[i - 1].szPath, pszPath)) return 0;
    plat::CopyTruncate(m_pBackTable[i].szPath, 1024, pszPath);
    m_pBackTable[i].bUsed = 1;
    g_LogWriter.Write(u"Add to back table [%s]", m_pBackTable[i].szPath);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::AddToBackTable!!");
    return 1;
  }
}

DWORD CFlowManager::DeleteFromBackTable(DWORD dwIndex) {
  try {
    if (dwIndex >= FLOW_BACK_TABLE_SIZE) return 87;
    g_LogWriter.Write(u"Delete From back table [%s]", m_pBackTable[dwIndex].szPath);
    InitFlowBackInfo(&m_pBackTable[dwIndex]);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFlowManager::DeleteFromBackTable!!");
    return 1;
  }
}

// Chooses by the current element's name, reads the new command, and moves once both have worked.
// Any other element name gives 3.
DWORD CFlowManager::FindNextCommand(__COMMAND_INFO* pCmd, LONG lValue) {
  const DWORD savedSecond = m_bSecondCondition;
  const LONG savedFirst = m_lFirstResult;
  try {
    if (!pCmd || !m_pCurrent || !m_pFlow) return 87;
    WCHAR szName[kNameSize];
    if (!NodeName(m_pCurrent, szName)) return 3;

    m_dwJumpDepth = 0;
    XMLNODE next;
    DWORD r = 3;
    if (Is(szName, m_szFlowName))
      r = GetFirstChildFlow(m_pCurrent, &next);
    else if (Is(szName, u"COMMAND"))
      r = GetNextFlow(m_pCurrent, &next);
    else if (Is(szName, u"SWITCH"))
      r = FindSwitchResult(m_pCurrent, lValue, &next);
    else if (Is(szName, u"IF"))
      r = FindIfResult(lValue, m_pCurrent, &next);
    if (r == 0) r = GetCommand(next, pCmd);
    if (r != 0) {
      // A failed move changes nothing, the pending condition included.
      m_bSecondCondition = savedSecond;
      m_lFirstResult = savedFirst;
      return r;
    }

    // The element being left is recorded, not the one reached, and not before the move is certain.
    // A full table is logged but does not stop the move.
    if (IsStepDialog(m_pCurrent)) {
      WCHAR szPath[1024] = {};
      m_pFlow->GetNodePath(m_pCurrent, szPath, 1024);
      if (AddToBackTable(szPath) == 0)
        g_LogWriter.Write(u"\r\nAdd Back Table [%s] : Success\r\n", szPath);
      else
        g_LogWriter.Write(u"\r\nAdd Back Table [%s] : Fail\r\n", szPath);
    }

    m_pCurrent = next;
    g_LogWriter.Write(u"\r\nNext Command [%s,%s,%s,%s,%s,%s,%d]\r\n", pCmd->cmd, pCmd->param0, pCmd->param1,
                      pCmd->param2, pCmd->param3, pCmd->param4, pCmd->dwParam);
    return 0;
  } catch (...) {
    m_bSecondCondition = savedSecond;
    m_lFirstResult = savedFirst;
    g_LogWriter.Write(u"GPF in CFlowManager::FindNextCommand!!");
    return 1;
  }
}

// Steps back to the newest entry and removes it; walking forward from that element enters it
// again.
DWORD CFlowManager::GetBack(__COMMAND_INFO* pCmd) {
  const DWORD savedSecond = m_bSecondCondition;
  const LONG savedFirst = m_lFirstResult;
  try {
    if (!pCmd || !m_pFlow || !m_pBackTable) return 87;
    DWORD n = UsedBackEntries();
    if (n == 0) return 259;
    long t = static_cast<long>(n) - 1;

    WCHAR szCurrent[1024] = {};
    if (m_pCurrent) m_pFlow->GetNodePath(m_pCurrent, szCurrent, 1024);
    // Going back to the element the walk already stands on would repeat it, so that entry is
    // dropped and the one below is used. With 3 entries, index 2 goes and index 1 is taken; with 1
    // entry nothing is left and the result is 259.
    if (szCurrent[0] && plat::EqualsNoCase(szCurrent, m_pBackTable[t].szPath)) {
      g_LogWriter.Write(u" Back Path[%s] was same with current path, so delete it!!", m_pBackTable[t].szPath);
      DeleteFromBackTable(static_cast<DWORD>(t));
      t = static_cast<long>(n) - 2;
      if (t < 0) return 259;
    }

    XMLNODE node;
    DWORD r = m_pFlow->GetPathedNode(m_pBackTable[t].szPath, &node);
    if (r != 0) return r;
    // An IF waiting for its second condition is left: the step goes back
    // to an element's own command.
    m_bSecondCondition = 0;
    m_lFirstResult = 0;
    r = GetCommand(node, pCmd);
    if (r != 0) {
      m_bSecondCondition = savedSecond;
      m_lFirstResult = savedFirst;
      return r;
    }

    m_pCurrent = node;
    DeleteFromBackTable(static_cast<DWORD>(t));
    g_LogWriter.Write(u"\r\nBack Command [%s,%s,%s,%s,%s,%s,%d]\r\n", pCmd->cmd, pCmd->param0, pCmd->param1,
                      pCmd->param2, pCmd->param3, pCmd->param4, pCmd->dwParam);
    return 0;
  } catch (...) {
    m_bSecondCondition = savedSecond;
    m_lFirstResult = savedFirst;
    g_LogWriter.Write(u"GPF in CFlowManager::GetBack!!");
    return 1;
  }
}
