// CFlowManager: walks one flow of Flow.xml and fills a command record from
// each element it reaches, following IF, SWITCH, GOTO and the ends of blocks,
// and keeps the back table of the page steps passed.
//
// A flow is an element below the document element. Inside it COMMAND runs a
// command; IF runs its condition (cmd, and cmd_1 when the first does not
// decide) and goes on in TRUE, FALSE or its own children; SWITCH runs its
// command and goes on in the CASE whose value matches, else DEFAULT; GOTO
// jumps after the first LABEL of its text. Element names are recognised
// without case; branches and labels are found by path, so only in upper case.
//
// Results are Windows error numbers: 0 success, 1 a fault, 3 something not
// there, 13 an unreadable parent, 87 a missing argument, 122 the back table is
// full, 259 the end of the flow or no page step to go back to. A failed move
// leaves the walker as it was, so the next try makes the same move.
#pragma once

#include <memory>

#include "foundation/shared/CommandInfo.h"
#include "foundation/xml/XMLScript.h"

inline constexpr DWORD FLOW_BACK_TABLE_SIZE = 64;

// One page step of the back table: its element's unique node path.
struct __FLOW_BACK_INFO {
  BYTE bUsed;
  WCHAR szPath[1024];
};

void InitFlowBackInfo(__FLOW_BACK_INFO* pInfo);

class CFlowManager {
 public:
  CFlowManager();
  ~CFlowManager();
  CFlowManager(const CFlowManager&) = delete;
  CFlowManager& operator=(const CFlowManager&) = delete;

  // Selects the flow at the path (relative to the document element); a
  // missing one falls back to the flow "INSTALL". 0, 3 when neither exists,
  // 87 for an empty path or no document. The document is not owned.
  DWORD Init(const WCHAR* pszFlowPath, CXMLScript* pFlow);
  // Moves to the next element to run, `lValue` deciding where the current
  // element is an IF or a SWITCH, and fills the record from it.
  DWORD FindNextCommand(__COMMAND_INFO* pCmd, LONG lValue);
  // Moves back to the most recent page step and fills the record from it.
  DWORD GetBack(__COMMAND_INFO* pCmd);

  const WCHAR* GetFlowName() const { return m_szFlowName; }
  const WCHAR* GetFlowPath() const { return m_szFlowPath; }

 private:
  DWORD GetNextFlow(const XMLNODE& node, XMLNODE* pNext);
  DWORD GetFirstChildFlow(const XMLNODE& node, XMLNODE* pNext);
  DWORD GetParentNextFlow(const XMLNODE& node, XMLNODE* pNext);
  DWORD GetGotoFlow(const XMLNODE& node, XMLNODE* pNext);
  DWORD FindSwitchResult(const XMLNODE& node, LONG lValue, XMLNODE* pNext);
  DWORD FindIfResult(LONG lValue, const XMLNODE& node, XMLNODE* pNext);
  DWORD GetCommand(const XMLNODE& node, __COMMAND_INFO* pCmd);
  DWORD AddToBackTable(const WCHAR* pszPath);
  DWORD DeleteFromBackTable(DWORD dwIndex);

  // The element's name, or false when it cannot be read.
  bool NodeName(const XMLNODE& node, WCHAR* pszName);
  bool IsStepDialog(const XMLNODE& node);
  DWORD UsedBackEntries() const;

  CXMLScript* m_pFlow;
  XMLNODE m_pCurrent;
  WCHAR m_szFlowName[256];
  WCHAR m_szFlowPath[1024];
  std::unique_ptr<__FLOW_BACK_INFO[]> m_pBackTable;
  DWORD m_bSecondCondition;
  LONG m_lFirstResult;
  // Jumps followed within the current move; a chain of jumps that reaches no
  // command would otherwise never end.
  DWORD m_dwJumpDepth;
};
