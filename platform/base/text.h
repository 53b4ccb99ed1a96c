// Wide text (UTF-16) routines: conversions at the Linux edge, case-insensitive
// comparison, fixed-buffer copies, and the encodings the program sends.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace plat {

// Ill-formed input is replaced by U+FFFD, never dropped silently.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-16LE bytes without byte-order mark, and back (an odd trailing byte is dropped).
std::string ToUtf16LeBytes(std::u16string_view text);
std::u16string FromUtf16LeBytes(std::string_view bytes);

// Simple case folding of one UTF-16 code unit (Latin, Greek, Cyrillic, full-width Latin).
char16_t FoldCase(char16_t c);
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);
std::u16string ToUpperAscii(std::u16string_view text);

// Code unit by code unit after simple case folding: <0, 0, >0.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);
// Position of needle in text without case, or npos.
std::size_t FindNoCase(std::u16string_view text, std::u16string_view needle, std::size_t from = 0);

struct LessNoCase {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const { return CompareNoCase(a, b) < 0; }
};

// Length of a terminated wide string.
std::size_t WcsLen(const WCHAR* s);
// Copies at most capacity - 1 units and always terminates (capacity 0 writes nothing).
void CopyTruncate(WCHAR* dst, std::size_t capacity, std::u16string_view src);
void CopyTruncate(char* dst, std::size_t capacity, std::string_view src);
// The text of a fixed buffer up to its terminator or its size.
std::u16string_view BufferView(const WCHAR* buf, std::size_t capacity);

std::u16string Trim(std::u16string_view text);

// RFC 4648 with "=" padding, over the full byte length.
std::string Base64Encode(std::string_view bytes);
// Decodes standard Base64; returns false on a character outside the alphabet.
bool Base64Decode(std::string_view text, std::string& out);
// RFC 3986 percent-encoding of a query component (unreserved characters kept).
std::string PercentEncode(std::string_view text);

}  // namespace plat
