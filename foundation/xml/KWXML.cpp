/*
 * Holds one XML document and answers path queries on it, copying results into caller buffers. A
 * document arrives through LoadFile, or through Init from a node of another object; both store the
 * root's slash path, which GetNodePath later strips. Getters that take only a path start from
 * GetRootNode, select a node and hand its text to TextChildValue or its attribute to ExpandInto,
 * which replaces script tokens. Guard turns an exception in the lambda it runs into XML_ERROR_GPF.
 * LoadFile, NotFound and Fault record the last error, and GetErrorString formats it.
 */
#include "foundation/xml/KWXML.h"

#include <unordered_map>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/com.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

constexpr DWORD kStepSize = 1024;   // a path step or a name
constexpr DWORD kPathSize = 4096;   // a node path being built
constexpr DWORD kAttrSize = 1024;   // an attribute text

// Cuts a text to what a buffer of `size` characters holds with its terminator.
std::u16string Cut(std::u16string text, std::size_t size) {
  // The size counts the terminator, so a size of 4 keeps 3 characters. Without this test, size - 1
  // would wrap round to a huge unsigned number for 0 and nothing would be cut.
  if (size == 0) return {};
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

// An XPath string literal for a raw attribute value.
std::u16string Quote(const std::u16string& value) {
  // An XPath literal has no escape character, so the value is wrapped in whichever quote it does
  // not contain; a value with both kinds needs concat.
  if (value.find(u'"') == std::u16string::npos) return u"\"" + value + u"\"";
  if (value.find(u'\'') == std::u16string::npos) return u"'" + value + u"'";
  std::u16string out = u"concat(";
  std::size_t start = 0;
  bool first = true;
  // The value is split at its double quotes, and each of them becomes its own single-quoted
  // argument. For a"b'c the result is concat("a",'"',"b'c"). A value that gets here holds both
  // kinds of quote, so concat receives at least two arguments.
  while (start <= value.size()) {
    std::size_t q = value.find(u'"', start);
    std::u16string part = value.substr(start, q == std::u16string::npos ? std::u16string::npos : q - start);
    if (!part.empty()) {
      out += (first ? u"" : u",") + (u"\"" + part + u"\"");
      first = false;
    }
    if (q == std::u16string::npos) break;
    out += (first ? u"" : u",") + std::u16string(u"'\"'");
    first = false;
    start = q + 1;
  }
  return out + u")";
}

// Whether `sibling` has every attribute of `attrs` with the same value.
// Whether the sibling holds every one of the attributes with the same value.
// Its attributes are looked up once: an element may carry thousands.
bool MatchesAttributes(const XMLNODE& sibling, const XML_ATTR_MAP& attrs) {
  std::unordered_map<std::u16string, std::u16string> own;
  for (auto& [name, value] : sibling.Attributes()) own.emplace(std::move(name), std::move(value));
  // Only the wanted attributes are tested. Extra ones on the sibling do not stop a match, because
  // a predicate built from attrs would select that sibling too. An empty attrs matches any
  // sibling.
  for (const auto& [name, info] : attrs) {
    auto it = own.find(name);
    if (it == own.end() || it->second != info.strValue) return false;
  }
  return true;
}

}  // namespace

CKWXML::CKWXML()
    : m_dwLastError(0), m_szFailedOperation{}, m_szRootPath{}, m_szFile{}, m_bComInitialized(false) {
  m_bComInitialized = CoInitialize(nullptr) == S_OK;
}

CKWXML::~CKWXML() {
  try {
    // The node references are released before CoUninitialize, so that nothing of the document is
    // still held by this object when COM is shut down.
    m_pLastParseError.reset();
    m_pDoc.Reset();
    m_pRoot.Reset();
    if (m_bComInitialized) CoUninitialize();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKWXML::~CKWXML!!!");
  }
}

bool CKWXML::IsLoaded() const {
  return static_cast<bool>(m_pDoc) || static_cast<bool>(m_pRoot);
}

void CKWXML::SetFailingOperation(const char16_t* pszOperation) {
  plat::CopyTruncate(m_szFailedOperation, 260, pszOperation ? pszOperation : u"");
}

DWORD CKWXML::NotFound(const XMLNODE& from, const char16_t* pszOperation) {
  // A node without an owner document gives 3 and leaves the recorded error as it was.
  if (!from.OwnerDocument()) return 3;
  // A loaded document's parse-error object reports code 0.
  m_pLastParseError = plat::xml::ParseError{};
  // The empty ParseError set above makes GetErrorString take its parse-error branch and print code
  // 0; otherwise it would look up 0xFFFE as a system error.
  m_dwLastError = XML_ERROR_PARSING;
  SetFailingOperation(pszOperation);
  return XML_ERROR_PARSING;
}

DWORD CKWXML::Fault(const char16_t* pszOperation) {
  // Drops the parse error of an earlier miss, so the recorded state describes this fault alone.
  m_pLastParseError.reset();
  m_dwLastError = XML_ERROR_GPF;
  SetFailingOperation(pszOperation);
  g_LogWriter.Write(u"GPF occurred in %s", pszOperation);
  return XML_ERROR_GPF;
}

// Joins the names from the topmost ancestor down to the root and ends with a slash: a root R under
// a parent P gives "P/R/". With the slash included, stripping this prefix from "P/R/A/B" leaves
// "A/B", a path relative to the root.
void CKWXML::BuildRootPath(const XMLNODE& root) {
  std::u16string path = Cut(root.Name(), 260);
  for (XMLNODE a = root.Parent(); a; a = a.Parent()) path = Cut(plat::Format(u"%s/%s", a.Name(), path), 260);
  path = Cut(path + u"/", 260);
  plat::CopyTruncate(m_szRootPath, 260, path);
}

DWORD CKWXML::ExpandInto(const std::u16string& text, WCHAR* pszValue, DWORD nSize) {
  // When the expansion reports an error, the raw text is copied instead. The result is 0 either
  // way, so a getter does not fail because of a token.
  if (g_ScriptManager.ChangeStringRef(text.c_str(), pszValue, nSize) != 0) plat::CopyTruncate(pszValue, nSize, text);
  return 0;
}

DWORD CKWXML::LoadFile(const WCHAR* pszText, bool bFromFile) {
  return Guard(u"CKWXML::LoadFile", [&]() -> DWORD {
    if (!pszText || !*pszText) return 87;
    m_szFile[0] = 0;
    if (bFromFile) plat::CopyTruncate(m_szFile, 1024, pszText);
    plat::xml::LoadResult loaded = bFromFile ? plat::xml::LoadFile(pszText) : plat::xml::LoadText(pszText);
    if (!loaded.ok()) {
      m_pLastParseError = loaded.error;
      m_dwLastError = XML_ERROR_PARSING;
      WCHAR szError[256] = {};
      GetErrorString(szError);
      g_LogWriter.Write(u"[XML] Load %s XML file Failed!!! <<%s>>", pszText, szError);
      return 13;
    }
    m_pDoc = loaded.document;
    XMLNODE root = m_pDoc.DocumentElement();
    if (root) BuildRootPath(root);
    return 0;
  });
}

// A node without an owner document still gives 0, but m_pRoot is then empty and GetRootNode falls
// back to m_pDoc. A fault returns 1 and is logged without changing the recorded last error.
DWORD CKWXML::Init(const XMLNODE& node) {
  if (!node) return 87;
  try {
    m_pRoot.Reset();
    XMLNODE owner = node.OwnerDocument();
    if (owner) {
      XMLNODE root = owner.DocumentElement();
      if (root) {
        m_pRoot = root;
        BuildRootPath(root);
      }
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKWXML::Init!!!");
    return 1;
  }
}

// A root attached by Init takes precedence over a loaded document. The result can be 0 with an
// empty node when the document has no root element, which is why callers test the node as well as
// the code.
DWORD CKWXML::GetRootNode(XMLNODE* pNode) {
  return Guard(u"CKWXML::GetRootNode", [&]() -> DWORD {
    if (!pNode) return 87;
    if (m_pRoot) {
      *pNode = m_pRoot;
      return 0;
    }
    if (m_pDoc) {
      *pNode = m_pDoc.DocumentElement();
      return 0;
    }
    return 6;
  });
}

void CKWXML::GetErrorString(WCHAR* pszError) {
  if (!pszError) return;
  try {
    std::u16string op(plat::BufferView(m_szFailedOperation, 260));
    std::u16string text;
    // The GPF and COM codes are tested before the parse error, because they are this class's own
    // codes and have their own wording.
    if (m_dwLastError == XML_ERROR_GPF) {
      text = plat::Format(u"\r\n\r\n !!!!! XML Error :GPF in %s function  !!!!!!!!!!!!!!\r\n\r\n", op);
    } else if (m_dwLastError == XML_ERROR_COM_INIT) {
      text = plat::Format(u"XML Error [%s]: COM initializing error", op);
    } else if (m_pLastParseError) {
      const auto& e = *m_pLastParseError;
      if (!e.reason.empty())
        text = plat::Format(u"XML Error [%s]\r\n Error Code 0x%08X on line %d, position %d\r\nReason: %s", op, e.code,
                            e.line, e.position, e.reason);
      else
        text = plat::Format(u"XML Error [%s]\r\n Error Code 0x%08X on line %d, position %d", op, e.code, e.line,
                            e.position);
    } else if (m_dwLastError != 0) {
      if (auto sys = plat::ErrorText(m_dwLastError))
        text = plat::Format(u"XML Error [%s]\r\n Error Code 0x%08X : %s", op, m_dwLastError, *sys);
      else
        text = plat::Format(u"XML Error [%s]\r\n Error Code 0x%08X", op, m_dwLastError);
    }
    text = Cut(text.substr(0, std::min<std::size_t>(text.size(), 1023)), 1024);
    // A longer text leaves pszError untouched, so the caller must clear the buffer first, as
    // LoadFile does.
    if (text.size() <= 256) plat::CopyTruncate(pszError, 256, text);
  } catch (...) {
  }
}

DWORD CKWXML::TextChildValue(const XMLNODE& found, const char16_t* pszOperation, WCHAR* pszValue, DWORD nSize,
                              bool bMarkup) {
  XMLNODE child = found.FirstChild();
  // An element with no children at all counts as not found, whereas one whose children include no
  // text node gives 0 and leaves pszValue as it was. So <a/> returns XML_ERROR_PARSING and
  // <a><b/></a> returns 0.
  if (!child) return NotFound(found, pszOperation);
  // Only the first text child is read: <a>x<b/>y</a> yields "x".
  for (; child; child = child.NextSibling())
    if (child.Type() == plat::xml::kText) return ExpandInto(bMarkup ? child.Markup() : child.Text(), pszValue, nSize);
  return 0;
}

DWORD CKWXML::GetNodeValue(const XMLNODE& node, WCHAR* pszValue, DWORD nSize, bool bMarkup) {
  return Guard(u"CKWXML::GetNodeValue", [&]() -> DWORD {
    if (!node || !pszValue || nSize == 0) return 87;
    return TextChildValue(node, u"CKWXML::GetNodeValue", pszValue, nSize, bMarkup);
  });
}

DWORD CKWXML::GetSingleNodeValue0(const XMLNODE& node, const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize,
                                  bool bMarkup) {
  return Guard(u"CKWXML::GetSingleNodeValue0", [&]() -> DWORD {
    if (!node || !pszPath || !*pszPath || !pszValue || nSize == 0) return 87;
    bool valid = false;
    XMLNODE found = node.Select(pszPath, &valid);
    // The valid flag separates a pattern that was refused (3) from one that was accepted but
    // matched nothing (NotFound).
    if (!found) return valid ? NotFound(node, u"CKWXML::GetSingleNodeValue0") : 3;
    return TextChildValue(found, u"CKWXML::GetSingleNodeValue0", pszValue, nSize, bMarkup);
  });
}

std::optional<std::u16string> CKWXML::GetSingleNodeText(const WCHAR* pszPath, DWORD nSize) {
  if (nSize == 0) return std::nullopt;
  // The buffer starts zeroed, so an element that has children but no text yields an empty string,
  // not nullopt.
  std::vector<WCHAR> buffer(nSize, 0);
  if (GetSingleNodeValue(pszPath, buffer.data(), nSize) != 0) return std::nullopt;
  return std::u16string(plat::BufferView(buffer.data(), nSize));
}

DWORD CKWXML::GetSingleNodeValue(const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize, bool bMarkup) {
  return Guard(u"CKWXML::GetSingleNodeValue", [&]() -> DWORD {
    if (!pszPath || !*pszPath || !pszValue || nSize == 0) return 87;
    XMLNODE root;
    DWORD r = GetRootNode(&root);
    if (r != 0) return r;
    // GetRootNode can succeed with an empty node, and there is then nothing to select from.
    if (!root) return 87;
    bool valid = false;
    XMLNODE found = root.Select(pszPath, &valid);
    if (!found) return valid ? NotFound(root, u"CKWXML::GetSingleNodeValue") : 3;
    return TextChildValue(found, u"CKWXML::GetSingleNodeValue", pszValue, nSize, bMarkup);
  });
}

DWORD CKWXML::GetChildNodeValue(const XMLNODE& node, const WCHAR* pszPath, WCHAR* pszValue, DWORD nSize) {
  return Guard(u"CKWXML::GetChildNodeValue", [&]() -> DWORD {
    if (!pszPath || !*pszPath || !pszValue) return 87;
    // An empty node means that the search starts at the root. GetSingleNodeValue then checks nSize
    // itself and records its own name on a miss.
    if (!node) return GetSingleNodeValue(pszPath, pszValue, nSize, false);
    if (nSize == 0) return 87;
    bool valid = false;
    XMLNODE found = node.Select(pszPath, &valid);
    if (!found) return valid ? NotFound(node, u"CKWXML::GetChildNodeValue") : 3;
    return TextChildValue(found, u"CKWXML::GetChildNodeValue", pszValue, nSize, false);
  });
}

DWORD CKWXML::GetAttributeValue(const XMLNODE& node, const WCHAR* pszAttr, WCHAR* pszValue, DWORD nSize) {
  return Guard(u"CKWXML::GetAttributeValue", [&]() -> DWORD {
    if (!node || !pszAttr || !*pszAttr || !pszValue || nSize == 0) return 87;
    // A node that has no attribute list gives 13, while a list without this name goes through
    // NotFound and is recorded as an error.
    if (!node.HasAttributeList()) return 13;
    std::optional<std::u16string> value = node.Attribute(pszAttr);
    if (!value) return NotFound(node, u"CKWXML::GetAttributeValue");
    return ExpandInto(*value, pszValue, nSize);
  });
}

DWORD CKWXML::GetAttributeValue(const WCHAR* pszPath, const WCHAR* pszAttr, WCHAR* pszValue, DWORD nSize) {
  return Guard(u"CKWXML::GetAttributeValue", [&]() -> DWORD {
    if (!pszPath || !*pszPath || !pszAttr || !*pszAttr || !pszValue || nSize == 0) return 87;
    XMLNODE node;
    DWORD r = GetPathedNode(pszPath, &node);
    // A path that selects nothing returns 3 here, while a missing attribute on a node that was
    // found gives XML_ERROR_PARSING.
    if (r != 0) return r;
    return GetAttributeValue(node, pszAttr, pszValue, nSize);
  });
}

// Unlike the value getters, this does not tell a refused pattern from one without a match: both
// return 3, no error is recorded and *pNode keeps its old value.
DWORD CKWXML::GetPathedNode(const WCHAR* pszPath, XMLNODE* pNode) {
  return Guard(u"CKWXML::GetPathedNode", [&]() -> DWORD {
    if (!pNode) return 87;
    XMLNODE root;
    DWORD r = GetRootNode(&root);
    if (r != 0) return r;
    if (!root || !pszPath || !*pszPath) return 3;
    XMLNODE found = root.Select(pszPath);
    if (!found) return 3;
    *pNode = found;
    return 0;
  });
}

DWORD CKWXML::GetPathedNode(const XMLNODE& node, const WCHAR* pszPath, XMLNODE* pNode) {
  return Guard(u"CKWXML::GetPathedNode", [&]() -> DWORD {
    if (!node || !pNode) return 87;
    if (!pszPath || !*pszPath) return 3;
    XMLNODE found = node.Select(pszPath);
    if (!found) return 3;
    *pNode = found;
    return 0;
  });
}

DWORD CKWXML::GetParentNode(const XMLNODE& node, XMLNODE* pParent) {
  return Guard(u"CKWXML::GetParentNode", [&]() -> DWORD {
    if (!node || !pParent) return 87;
    XMLNODE parent = node.Parent();
    if (!parent) return NotFound(node, u"CKWXML::GetParentNode");
    *pParent = parent;
    return 0;
  });
}

// Skips text, comments and other nodes that are not elements. *pSibling is assigned only after the
// search, so a loop may pass the same variable as node and pSibling. At the end it gets 259 and
// the variable keeps the last element.
DWORD CKWXML::GetNextSibling(const XMLNODE& node, XMLNODE* pSibling) {
  return Guard(u"CKWXML::GetNextSibling", [&]() -> DWORD {
    if (!node || !pSibling) return 87;
    for (XMLNODE s = node.NextSibling(); s; s = s.NextSibling()) {
      if (s.Type() == plat::xml::kElement) {
        *pSibling = s;
        return 0;
      }
    }
    return 259;
  });
}

DWORD CKWXML::GetFirstChild(const XMLNODE& node, XMLNODE* pChild) {
  return Guard(u"CKWXML::GetFirstChild", [&]() -> DWORD {
    if (!node || !pChild) return 87;
    XMLNODE first = node.FirstChild();
    // No children and no element among the children both give 259, so a loop over child elements
    // needs only one end test.
    if (!first) return 259;
    if (first.Type() == plat::xml::kElement) {
      *pChild = first;
      return 0;
    }
    return GetNextSibling(first, pChild);
  });
}

DWORD CKWXML::GetNodeName(const XMLNODE& node, WCHAR* pszName, DWORD nSize) {
  // Works without Guard: a fault returns 1 and is logged, but the recorded last error does not
  // change.
  if (!node || !pszName || nSize == 0) return 87;
  try {
    plat::CopyTruncate(pszName, nSize, node.Name());
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CXMLScript::GetNodeName!!");
    return 1;
  }
}

DWORD CKWXML::GetNodePath(const XMLNODE& node, WCHAR* pszPath) {
  return Guard(u"CKWXML::GetNodePath", [&]() -> DWORD {
    if (!node || !pszPath) return 87;
    std::u16string path = Cut(node.Name(), kStepSize);
    for (XMLNODE a = node.Parent(); a; a = a.Parent()) path = Cut(plat::Format(u"%s/%s", a.Name(), path), kPathSize);
    std::u16string_view root = plat::BufferView(m_szRootPath, 260);
    // The stored prefix ends with a slash, so the path of the root itself does not match it and is
    // kept whole.
    if (!root.empty() && path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
    // A path of 1024 characters or more leaves the buffer untouched although the result is 0, so
    // the caller should clear it beforehand.
    if (path.size() < 1024) plat::CopyTruncate(pszPath, 1024, path);
    return 0;
  });
}

DWORD CKWXML::GetNodePath(const XMLNODE& node, WCHAR* pszPath, DWORD nSize) {
  return Guard(u"CKWXML::GetNodePath(node)", [&]() -> DWORD {
    if (!node || !pszPath || nSize == 0) return 87;
    std::u16string path;
    bool first = true;
    // Climbs from the node to the top and puts each ancestor's step in front of the path built so
    // far.
    for (XMLNODE n = node; n; n = n.Parent()) {
      std::u16string step = Cut(n.Name(), kStepSize);
      if (n.HasAttributeList()) {
        auto attrs = n.Attributes();
        XML_ATTR_MAP map;
        // The raw values are used, not the expanded ones, because a predicate is compared with the
        // text stored in the document. The map sorts by name, so b="2" a="1" on an element p gives
        // p[@a="1"and @b="2"].
        for (const auto& [name, value] : attrs) map.emplace(name, __XML_ATTR_INFO(Cut(value, kAttrSize), 0));
        if (!map.empty()) {
          step += u"[";
          bool firstAttr = true;
          for (const auto& [name, info] : map) {
            if (!firstAttr) step += u"and ";
            step += u"@" + name + u"=" + Quote(info.strValue);
            firstAttr = false;
          }
          step += u"]";
        }
        // Same-named siblings that the predicate does not tell apart: add the position.
        if (XMLNODE parent = n.Parent()) {
          std::u16string name = n.Name();
          // Counts the siblings that the step built so far would also select, and notes which of
          // them is n.
          long index = -1, matches = 0;
          for (XMLNODE s = parent.FirstChild(); s; s = s.NextSibling()) {
            if (s.Type() != plat::xml::kElement || s.Name() != name || !MatchesAttributes(s, map)) continue;
            if (s == n) index = matches;
            ++matches;
          }
          // The position counts from 0 and is added only when several siblings match: the second
          // of three item elements without attributes becomes item[1], and a lone one stays item.
          if (matches > 1 && index >= 0) step += plat::Format(u"[%d]", index);
        }
        step = Cut(step, kStepSize);
      }
      path = first ? step : Cut(plat::Format(u"%s/%s", step, path), kPathSize);
      first = false;
    }
    std::u16string_view root = plat::BufferView(m_szRootPath, 260);
    if (!root.empty() && path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
    // A path that does not fit with its terminator is not copied, and the result is still 0.
    if (path.size() < nSize) plat::CopyTruncate(pszPath, nSize, path);
    return 0;
  });
}

DWORD CKWXML::GetAllAttribute(const XMLNODE& node, XML_ATTR_MAP* pMap, bool bExpand) {
  return Guard(u"CKWXML::GetAllAttribute", [&]() -> DWORD {
    if (!node || !pMap) return 87;
    if (!node.HasAttributeList()) return NotFound(node, u"CKWXML::GetAllAttribute");
    LONG position = 0;
    for (const auto& [name, raw] : node.Attributes()) {
      std::u16string text;
      if (bExpand) {
        WCHAR buf[kAttrSize] = {};
        ExpandInto(raw, buf, kAttrSize);
        text = plat::BufferView(buf, kAttrSize);
      } else {
        text = Cut(raw, kAttrSize);
      }
      // Names already in the caller's map keep their old record and use up no number. With b
      // already present, reading a, b and c numbers a as 0 and c as 1.
      if (pMap->emplace(name, __XML_ATTR_INFO(text, position)).second) ++position;
    }
    // The test covers the whole map, so entries from before the call also make the result 0.
    return pMap->empty() ? 13 : 0;
  });
}

DWORD CKWXML::GetAllAttribute(const WCHAR* pszPath, XML_ATTR_MAP* pMap) {
  return Guard(u"CKWXML::GetAllAttribute", [&]() -> DWORD {
    if (!pszPath || !*pszPath || !pMap) return 87;
    XMLNODE node;
    DWORD r = GetPathedNode(pszPath, &node);
    if (r != 0) return r;
    // This overload expands tokens in every value; the one taking a node lets the caller choose.
    return GetAllAttribute(node, pMap, true);
  });
}

DWORD CKWXML::GetChileElementsName(const XMLNODE& node, XML_NAME_LIST* pList) {
  return Guard(u"CKWXML::GetChileElementsName", [&]() -> DWORD {
    if (!node || !pList) return 87;
    XMLNODE child = node.FirstChild();
    if (!child) return NotFound(node, u"CKWXML::GetChileElementsName");
    // Names are appended in document order, duplicates included, and earlier list entries stay. A
    // node whose children are all text gives 0 and adds nothing, while one with no children goes
    // through NotFound.
    for (; child; child = child.NextSibling())
      if (child.Type() == plat::xml::kElement) pList->push_back(child.Name());
    return 0;
  });
}

DWORD CKWXML::GetChileElementsName(const WCHAR* pszPath, XML_NAME_LIST* pList) {
  return Guard(u"CKWXML::GetChileElementsName", [&]() -> DWORD {
    if (!pszPath || !*pszPath || !pList) return 87;
    XMLNODE node;
    // A path without a match returns 3 and leaves the list unchanged.
    DWORD r = GetPathedNode(pszPath, &node);
    if (r != 0) return r;
    return GetChileElementsName(node, pList);
  });
}
