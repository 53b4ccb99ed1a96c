// CKWXML: one XML document, queried by XSL patterns relative to its root
// element. Every operation returns a result code and never raises: 0 success,
// 3 a step the DOM refused, 6 nothing held, 13 a load failure, 87 an invalid
// argument, 259 no more elements, XML_ERROR_PARSING when a step from a node of
// a loaded document found nothing, XML_ERROR_GPF for a fault.
//
// Nodes are counted references (XMLNODE) that keep their document alive; an
// empty XMLNODE stands for "no node". Values and attributes read through the
// getters pass through the token expansion of g_ScriptManager ("__" and "@").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/xml/xml.h"

inline constexpr DWORD XML_ERROR_COM_INIT = 0xFFFD;
inline constexpr DWORD XML_ERROR_PARSING = 0xFFFE;
inline constexpr DWORD XML_ERROR_GPF = 0xFFFF;

using XMLNODE = plat::xml::Node;

// The value record of attribute maps: the text and its position among the
// attributes read (from 0), -1 when made from a text alone.
struct __XML_ATTR_INFO {
  __XML_ATTR_INFO() : nNumber(-1) {}
  __XML_ATTR_INFO(const std::u16string& value, LONG number) : strValue(value), nNumber(number) {}
  explicit __XML_ATTR_INFO(const std::u16string& value) : strValue(value), nNumber(-1) {}

  std::u16string strValue;
  LONG nNumber;
};

using XML_ATTR_MAP = std::map<std::u16string, __XML_ATTR_INFO>;
using XML_NAME_LIST = std::vector<std::u16string>;

class CKWXML {
 public:
  CKWXML();
  virtual ~CKWXML();
  CKWXML(const CKWXML&) = delete;
  CKWXML& operator=(const CKWXML&) = delete;

  bool IsLoaded() const;
  // The Windows path of the file last loaded; empty after loading text.
  const WCHAR* GetFileName() const { return m_szFile; }
  // A file (bFromFile, pszText its Windows path) or XML text; the document
  // held before stays when the new one does not load.
  DWORD LoadFile(const WCHAR* pszText, bool bFromFile);
  // Attaches to the document that owns the node (of another object).
  DWORD Init(const XMLNODE& node);
  DWORD GetRootNode(XMLNODE* pNode);
  // The text of the last error, for the load-failure log line (256 characters).
  void GetErrorString(WCHAR* pszError);

  // Values.
  DWORD GetSingleNodeValue(const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize, bool bMarkup = false);
  // The node's text read into nSize characters, or nothing when
  // GetSingleNodeValue fails.
  std::optional<std::u16string> GetSingleNodeText(const WCHAR* pszPath, DWORD nSize);
  DWORD GetSingleNodeValue0(const XMLNODE& node, const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize,
                            bool bMarkup = false);
  DWORD GetChildNodeValue(const XMLNODE& node, const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize);
  DWORD GetNodeValue(const XMLNODE& node, WCHAR* pszValue, DWORD nSize, bool bMarkup = false);
  DWORD GetAttributeValue(const WCHAR* pszPath, const WCHAR* pszAttr, WCHAR* pszValue, DWORD nSize);
  DWORD GetAttributeValue(const XMLNODE& node, const WCHAR* pszAttr, WCHAR* pszValue, DWORD nSize);

  // Nodes.
  DWORD GetPathedNode(const WCHAR* pszPath, XMLNODE* pNode);
  DWORD GetPathedNode(const XMLNODE& node, const WCHAR* pszPath, XMLNODE* pNode);
  DWORD GetParentNode(const XMLNODE& node, XMLNODE* pParent);
  DWORD GetFirstChild(const XMLNODE& node, XMLNODE* pChild);
  DWORD GetNextSibling(const XMLNODE& node, XMLNODE* pSibling);
  DWORD GetNodeName(const XMLNODE& node, WCHAR* pszName, DWORD nSize);
  // The slash path (pszPath holds 1024 characters).
  DWORD GetNodePath(const XMLNODE& node, WCHAR* pszPath);
  // The path with attribute predicates, which selects the same node again:
  // an element that its attributes do not tell from a same-named sibling
  // also carries its position.
  DWORD GetNodePath(const XMLNODE& node, WCHAR* pszPath, DWORD nSize);
  DWORD GetAllAttribute(const XMLNODE& node, XML_ATTR_MAP* pMap, bool bExpand);
  DWORD GetAllAttribute(const WCHAR* pszPath, XML_ATTR_MAP* pMap);
  DWORD GetChileElementsName(const XMLNODE& node, XML_NAME_LIST* pList);
  DWORD GetChileElementsName(const WCHAR* pszPath, XML_NAME_LIST* pList);

 protected:
  // Outcome of a step that found nothing from `from` (error protocol).
  DWORD NotFound(const XMLNODE& from, const char16_t* pszOperation);
  DWORD Fault(const char16_t* pszOperation);
  template <class F>
  DWORD Guard(const char16_t* pszOperation, F&& body) {
    try {
      return body();
    } catch (...) {
      return Fault(pszOperation);
    }
  }

 private:
  void BuildRootPath(const XMLNODE& root);
  // The value of the first text child of `found`.
  DWORD TextChildValue(const XMLNODE& found, const char16_t* pszOperation, WCHAR* pszValue, DWORD nSize,
                       bool bMarkup);
  DWORD ExpandInto(const std::u16string& text, WCHAR* pszValue, DWORD nSize);
  void SetFailingOperation(const char16_t* pszOperation);

  XMLNODE m_pDoc;
  XMLNODE m_pRoot;
  DWORD m_dwLastError;
  WCHAR m_szFailedOperation[260];
  std::optional<plat::xml::ParseError> m_pLastParseError;
  WCHAR m_szRootPath[260];
  WCHAR m_szFile[1024];
  bool m_bComInitialized;
};
