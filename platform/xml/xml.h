// XML documents: a DOM over the host's XML parser, with selection by XSL
// patterns.
//
// A Node is a counted reference {document, node}: it keeps its document alive,
// so a node handed from one object to another stays valid after the first
// object is gone. Counts are atomic, and a loaded document may be read by
// several threads at once; nothing here changes a document after loading.
//
// Loading keeps the DOM defaults the program relies on: text nodes that hold
// only whitespace are dropped, comments are kept, entities are never resolved
// beyond the five predefined ones and character references, and no DTD or
// other external resource is read (an undeclared entity reference such as
// "&e;" stays in the text as written). A file's encoding comes from its
// byte-order mark, else from its first bytes and its declaration (UTF-8,
// UTF-16 LE/BE, ISO-8859-1); a wide text is taken as it is, whatever its
// declaration says.
//
// Selection takes XSL patterns, translated to XPath: a numeric predicate
// counts from 0 ("REG[0]" is the first REG), "and" joins conditions (also
// without a blank in front of it), "." in a predicate is the node's text, "*"
// is any element, "//" any depth, and a leading "#document" step names the
// document node. The first match in document order is returned. A pattern
// that cannot be translated or evaluated selects nothing and says so.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/types.h"

namespace plat::xml {

// DOM node types.
inline constexpr int kElement = 1;
inline constexpr int kAttribute = 2;
inline constexpr int kText = 3;
inline constexpr int kCData = 4;
inline constexpr int kProcessingInstruction = 7;
inline constexpr int kComment = 8;
inline constexpr int kDocument = 9;
inline constexpr int kDocumentType = 10;

// Why a load failed. `code` is 0 for a document that loaded. A file that could
// not be read gives 0x80070000 | its Win32 error; a syntax error gives
// 0xC00CE500 | the parser's status number (see kSyntax* below). `line` and
// `position` count from 1 (position in UTF-16 units within the line) for a
// syntax error, and are 0 otherwise.
struct ParseError {
  DWORD code = 0;
  long line = 0;
  long position = 0;
  std::u16string reason;
};

inline constexpr DWORD kSyntaxBase = 0xC00CE500u;
inline constexpr DWORD kNoDocumentElement = kSyntaxBase | 16;

class Node {
 public:
  Node() = default;

  explicit operator bool() const { return node_ != nullptr; }
  // The same node of the same document.
  bool operator==(const Node& other) const { return node_ == other.node_; }
  void Reset() { doc_.reset(); node_ = nullptr; }

  // DOM type (kElement, kText, ...), 0 for an empty reference.
  int Type() const;
  // DOM name: the element's or target's name, "#text", "#cdata-section",
  // "#comment", "#document".
  std::u16string Name() const;

  // Empty when there is none. The document node has no parent and no owner
  // document; every other node's owner document is its document node.
  Node Parent() const;
  Node FirstChild() const;
  Node NextSibling() const;
  Node OwnerDocument() const;
  // The document's root element (from any node of the document).
  Node DocumentElement() const;

  // The decoded value of a text, CDATA, comment or processing-instruction
  // node; empty for other kinds.
  std::u16string Text() const;
  // The node's XML form: a text node with "&", "<" and ">" written as
  // entities, a CDATA section with its markers, a comment with its markers.
  std::u16string Markup() const;

  // Only elements have an attribute list.
  bool HasAttributeList() const { return Type() == kElement; }
  // Name and value of each attribute, in document order.
  std::vector<std::pair<std::u16string, std::u16string>> Attributes() const;
  // An attribute by its exact name.
  std::optional<std::u16string> Attribute(std::u16string_view name) const;

  // The first node the XSL pattern selects from this node, in document order.
  // Empty when nothing matches; `valid` (when given) is false when the
  // pattern could not be translated or evaluated.
  Node Select(std::u16string_view pattern, bool* valid = nullptr) const;

 private:
  friend struct Access;
  std::shared_ptr<const void> doc_;
  const void* node_ = nullptr;
};

// A loaded document node, or why it did not load.
struct LoadResult {
  Node document;
  ParseError error;
  bool ok() const { return static_cast<bool>(document); }
};

// Loads a file by its Windows path.
LoadResult LoadFile(std::u16string_view windows_path);
// Parses a text; its encoding declaration is ignored.
LoadResult LoadText(std::u16string_view text);
// Parses bytes whose encoding is found as for a file.
LoadResult LoadBytes(std::string_view bytes);

// The XPath form of an XSL pattern, or nothing when it cannot be translated.
std::optional<std::string> TranslatePattern(std::u16string_view pattern);

}  // namespace plat::xml
