/*
 * Keeps the controls in a doubly linked list: Add appends at the tail, GetAt walks forward from
 * the head, and RemoveAll frees the nodes from the tail back and leaves an empty list that can be
 * filled again.
 */
#include "uitoolkit/layout/UIObjList.h"

#include <new>

#include "foundation/log/LogWriter.h"

CUIObjList::~CUIObjList() { RemoveAll(); }

bool CUIObjList::Add(CKW3UIObject* pCtrl) {
  try {
    if (!pCtrl) return false;
    Node* node = new (std::nothrow) Node{m_pLast, nullptr, pCtrl};
    if (!node) {
      g_LogWriter.Write(u"[CUIObjList::Add]new returns NULL!!!");
      return false;
    }
    // The first node has no predecessor, so it becomes the head where GetAt starts.
    if (m_pLast) m_pLast->pNext = node;
    else m_pFirst = node;
    m_pLast = node;
    ++m_nCount;
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUIObjList::Add !!!");
    return false;
  }
}

CKW3UIObject* CUIObjList::GetAt(DWORD nIndex) const {
  try {
    if (nIndex >= m_nCount) return nullptr;
    Node* node = m_pFirst;
    for (DWORD i = 0; node && i < nIndex; ++i) node = node->pNext;
    return node ? node->pCtrl : nullptr;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUIObjList::GetAt !!!");
    return nullptr;
  }
}

bool CUIObjList::RemoveAll() {
  try {
    Node* node = m_pLast;
    while (node) {
      // The link is read before its node is deleted.
      Node* prev = node->pPrev;
      delete node;
      node = prev;
    }
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUIObjList::RemoveAll !!!");
    return false;
  }
}
