/*
 * Loads XML into a pugixml tree and serves it through counted node references. Bytes and files are
 * first brought to UTF-8 by byte-order mark, leading bytes or declaration, while wide text is
 * converted directly; both paths meet in ParseUtf8, which builds the tree or fills in the error. A
 * shared pointer owns the tree, and each non-empty Node holds a copy of it. Node methods turn the
 * stored pointer back into a pugixml handle, ask it, and wrap the answer with the same owner.
 */
#include "platform/xml/xml.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <cerrno>
#include <pugixml.hpp>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::xml {

struct Access {
  // An empty handle gives a Node without a document too, so a step that finds nothing does not
  // keep the tree in memory.
  static Node Make(const std::shared_ptr<const void>& doc, pugi::xml_node n) {
    Node out;
    if (!n) return out;
    out.doc_ = doc;
    out.node_ = n.internal_object();
    return out;
  }
  // The cast only satisfies pugixml, whose handles wrap a mutable pointer; changing the tree
  // through one would break concurrent readers. An empty Node gives a null handle, which pugixml
  // answers with empty results, so callers need no check before navigating.
  static pugi::xml_node Get(const Node& n) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(n.node_)));
  }
  static const std::shared_ptr<const void>& Doc(const Node& n) { return n.doc_; }
};

namespace {

// Whitespace-only text is dropped (no parse_ws_pcdata); no DTD is read.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                 pugi::parse_eol | pugi::parse_comments | pugi::parse_pi;

std::u16string W(const char* s) { return Utf8ToUtf16(s ? s : ""); }

// One pass over the input, so the ampersands it writes are not escaped again. Quotes stay as they
// are, which suits text content but not attribute values.
std::u16string EscapeText(std::u16string_view t) {
  std::u16string out;
  out.reserve(t.size());
  for (char16_t c : t) {
    if (c == u'&') out += u"&amp;";
    else if (c == u'<') out += u"&lt;";
    else if (c == u'>') out += u"&gt;";
    else out += c;
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Latin-1 codes equal the Unicode ones, so two bytes always suffice: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16Units(std::string_view bytes, bool big_endian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // An odd byte at the end is dropped, since the loop needs a full pair.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    out += static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  }
  return out;
}

// The encoding named by an XML declaration at the start of 8-bit text, lower case.
std::string DeclaredEncoding(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  // Without a closing mark, end is npos and the whole text is searched.
  std::size_t end = text.find("?>");
  std::string_view decl = text.substr(0, end);
  std::size_t p = decl.find("encoding");
  if (p == std::string_view::npos) return {};
  p = decl.find_first_of("\"'", p);
  if (p == std::string_view::npos) return {};
  // The value ends at the same kind of quote that opened it, single or double.
  std::size_t q = decl.find(decl[p], p + 1);
  if (q == std::string_view::npos) return {};
  std::string enc(decl.substr(p + 1, q - p - 1));
  for (auto& c : enc)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return enc;
}

// The document as UTF-8: byte-order mark first, then the first bytes, then the declaration.
std::string ToUtf8(std::string_view bytes) {
  // Past the end this gives 0x100, which no byte equals, so short input fails the tests below
  // without a size check.
  auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return std::string(bytes.substr(3));
  if (at(0) == 0xFF && at(1) == 0xFE) return Utf16ToUtf8(Utf16Units(bytes.substr(2), false));
  if (at(0) == 0xFE && at(1) == 0xFF) return Utf16ToUtf8(Utf16Units(bytes.substr(2), true));
  // No mark, but a zero byte beside the first "<" shows UTF-16 and its byte order. This must come
  // before the declaration, which can only be read as 8-bit text.
  if (at(0) == '<' && at(1) == 0) return Utf16ToUtf8(Utf16Units(bytes, false));
  if (at(0) == 0 && at(1) == '<') return Utf16ToUtf8(Utf16Units(bytes, true));
  std::string enc = DeclaredEncoding(bytes);
  if (enc == "iso-8859-1" || enc == "latin1" || enc == "latin-1" || enc == "l1") return Latin1ToUtf8(bytes);
  // Any other declared encoding, or none, is passed on unchanged and parsed as UTF-8.
  return std::string(bytes);
}

DWORD CodeOf(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_ok: return 0;
    case pugi::status_file_not_found: return 0x80070000u | ERROR_FILE_NOT_FOUND;
    case pugi::status_io_error: return 0x80070000u | ERROR_INVALID_DATA;
    case pugi::status_out_of_memory: return 0x80070000u | ERROR_OUTOFMEMORY;
    // The parser's status fills the low bits: a missing root element, status 16, gives 0xC00CE510,
    // the same as kNoDocumentElement.
    default: return kSyntaxBase | static_cast<DWORD>(status);
  }
}

// Line and position (from 1) of a byte offset in UTF-8 text; position in UTF-16 units.
void LineAndPosition(std::string_view text, std::ptrdiff_t offset, long& line, long& position) {
  std::size_t end = offset < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(offset), text.size());
  line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // The part of the line before the offset is converted, because a non-ASCII character takes more
  // bytes in UTF-8 than units in UTF-16.
  position = static_cast<long>(Utf8ToUtf16(text.substr(line_start, end - line_start)).size()) + 1;
}

LoadResult ParseUtf8(std::string utf8) {
  LoadResult r;
  try {
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result res = doc->load_buffer(utf8.data(), utf8.size(), kParseFlags, pugi::encoding_utf8);
    // A parse that succeeds without a root element is turned into a failure, located at the end of
    // the text.
    if (res && !doc->document_element()) {
      res.status = pugi::status_no_document_element;
      res.offset = static_cast<std::ptrdiff_t>(utf8.size());
    }
    if (!res) {
      r.error.code = CodeOf(res.status);
      r.error.reason = W(res.description());
      LineAndPosition(utf8, res.offset, r.error.line, r.error.position);
      return r;
    }
    // The document node shares ownership with doc, so the tree outlives this function; load_buffer
    // made its own copy of the text.
    std::shared_ptr<const void> holder = doc;
    r.document = Access::Make(holder, *doc);
  } catch (...) {
    // Drops whatever was filled in before the exception, so the result cannot hold both a document
    // and an error.
    r = LoadResult{};
    r.error.code = CodeOf(pugi::status_out_of_memory);
    r.error.reason = ErrorText(ERROR_OUTOFMEMORY).value_or(u"");
  }
  return r;
}

LoadResult FileError(DWORD win32) {
  LoadResult r;
  r.error.code = 0x80070000u | win32;
  r.error.reason = ErrorText(win32).value_or(u"");
  return r;
}

}  // namespace

int Node::Type() const {
  switch (Access::Get(*this).type()) {
    case pugi::node_element: return kElement;
    case pugi::node_pcdata: return kText;
    case pugi::node_cdata: return kCData;
    case pugi::node_comment: return kComment;
    case pugi::node_pi:
    case pugi::node_declaration: return kProcessingInstruction;
    case pugi::node_document: return kDocument;
    case pugi::node_doctype: return kDocumentType;
    default: return 0;
  }
}

std::u16string Node::Name() const {
  pugi::xml_node n = Access::Get(*this);
  switch (n.type()) {
    case pugi::node_pcdata: return u"#text";
    case pugi::node_cdata: return u"#cdata-section";
    case pugi::node_comment: return u"#comment";
    case pugi::node_document: return u"#document";
    case pugi::node_null: return {};
    default: return W(n.name());
  }
}

Node Node::Parent() const {
  return Access::Make(doc_, Access::Get(*this).parent());
}

Node Node::FirstChild() const {
  return Access::Make(doc_, Access::Get(*this).first_child());
}

Node Node::NextSibling() const {
  return Access::Make(doc_, Access::Get(*this).next_sibling());
}

Node Node::OwnerDocument() const {
  pugi::xml_node n = Access::Get(*this);
  if (!n || n.type() == pugi::node_document) return {};
  return Access::Make(doc_, n.root());
}

Node Node::DocumentElement() const {
  pugi::xml_node n = Access::Get(*this);
  if (!n) return {};
  // Comments and processing instructions may stand before the root element, so the first child is
  // not enough.
  for (pugi::xml_node c = n.root().first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return Access::Make(doc_, c);
  return {};
}

std::u16string Node::Text() const {
  pugi::xml_node n = Access::Get(*this);
  switch (n.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: return W(n.value());
    default: return {};
  }
}

std::u16string Node::Markup() const {
  pugi::xml_node n = Access::Get(*this);
  switch (n.type()) {
    case pugi::node_pcdata: return EscapeText(W(n.value()));
    case pugi::node_cdata: return u"<![CDATA[" + W(n.value()) + u"]]>";
    case pugi::node_comment: return u"<!--" + W(n.value()) + u"-->";
    default: {
      std::ostringstream out;
      // Raw format adds no indentation or line breaks. An empty reference also comes here and
      // prints nothing.
      n.print(out, "", pugi::format_raw, pugi::encoding_utf8);
      return Utf8ToUtf16(out.str());
    }
  }
}

std::vector<std::pair<std::u16string, std::u16string>> Node::Attributes() const {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (pugi::xml_attribute a : Access::Get(*this).attributes()) out.emplace_back(W(a.name()), W(a.value()));
  return out;
}

// Names are compared as UTF-8 bytes, so case counts. An attribute with an empty value gives an
// empty string, not nullopt.
std::optional<std::u16string> Node::Attribute(std::u16string_view name) const {
  std::string key = Utf16ToUtf8(name);
  for (pugi::xml_attribute a : Access::Get(*this).attributes())
    if (key == a.name()) return W(a.value());
  return std::nullopt;
}

Node Node::Select(std::u16string_view pattern, bool* valid) const {
  // Set to false first so that each early return reports failure; it turns true only after
  // evaluation, which separates "no match" from a bad pattern.
  if (valid) *valid = false;
  pugi::xml_node n = Access::Get(*this);
  if (!n) return {};
  std::optional<std::string> xpath = TranslatePattern(pattern);
  if (!xpath) return {};
  try {
    // The constructor throws on XPath it cannot compile, and the catch below turns that into an
    // invalid pattern.
    pugi::xpath_query query(xpath->c_str());
    if (query.return_type() != pugi::xpath_type_node_set) return {};
    pugi::xpath_node found = query.evaluate_node(n);
    if (valid) *valid = true;
    // When the match is an attribute, node() is null, so the result is empty although the pattern
    // was valid.
    return Access::Make(doc_, found.node());
  } catch (...) {
    return {};
  }
}

LoadResult LoadFile(std::u16string_view windows_path) {
  std::optional<std::string> host = sys::HostPath(windows_path);
  if (!host) return FileError(ERROR_PATH_NOT_FOUND);
  std::error_code ec;
  // Directories are refused here, since opening one as a stream can succeed on some hosts. The ec
  // overload reports failure as false instead of throwing.
  if (!std::filesystem::is_regular_file(*host, ec)) return FileError(ERROR_FILE_NOT_FOUND);
  std::ifstream f(*host, std::ios::binary);
  // errno must be read directly after the open, before another call can change it.
  if (!f) return FileError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return FileError(ERROR_INVALID_DATA);
  return LoadBytes(bytes);
}

// Skips ToUtf8, so an encoding named in the declaration has no effect.
LoadResult LoadText(std::u16string_view text) {
  return ParseUtf8(Utf16ToUtf8(text));
}

LoadResult LoadBytes(std::string_view bytes) {
  return ParseUtf8(ToUtf8(bytes));
}

}  // namespace plat::xml
