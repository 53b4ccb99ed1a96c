// CUIObjList: the controls of one page, in creation order (index 0 is the
// first control created). The list owns its nodes, not the controls: the
// layout manager destroys the controls before it empties the list.
#pragma once

#include "platform/base/types.h"

class CKW3UIObject;

class CUIObjList {
 public:
  CUIObjList() = default;
  ~CUIObjList();
  CUIObjList(const CUIObjList&) = delete;
  CUIObjList& operator=(const CUIObjList&) = delete;

  // Appends a node; false for a null control or when no node can be made.
  bool Add(CKW3UIObject* pCtrl);
  // The control at the index, or null when the index is not below the count.
  CKW3UIObject* GetAt(DWORD nIndex) const;
  // Frees every node, the last first.
  bool RemoveAll();
  DWORD GetCount() const { return m_nCount; }

 private:
  struct Node {
    Node* pPrev;
    Node* pNext;
    CKW3UIObject* pCtrl;
  };
  Node* m_pFirst = nullptr;
  Node* m_pLast = nullptr;
  DWORD m_nCount = 0;
};
