/*
 * Reads a reply in two ways: as JSON through Load and then GetString, or as flat quoted pairs
 * through ParseKeyValueText and then GetKeyValue. JSON text goes to UTF-8 for the parser and each
 * string looked up comes back as UTF-16, while the flat reader stays in UTF-16 throughout. The
 * caller passes in the root or the map that links the two steps, so no method here touches m_root.
 */
#include "foundation/http/Jason.h"

#include <cstdio>
#include <vector>

#include "platform/base/text.h"

namespace {

constexpr std::size_t kOut = 1024;

bool InSet(const WCHAR* set, WCHAR c) {
  for (const WCHAR* s = set; *s; ++s)
    if (*s == c) return true;
  return false;
}

// Pieces between separators, empty ones skipped.
std::vector<std::u16string> Tokens(std::u16string_view text, const WCHAR* separators) {
  std::vector<std::u16string> out;
  std::u16string piece;
  for (WCHAR c : text) {
    if (InSet(separators, c)) {
      // The move leaves piece in an unspecified state; the clear that follows makes it usable for
      // the next characters.
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

// A text made only of set characters comes back empty: TrimLeft leaves it alone, then TrimRight
// cuts it to nothing.
std::u16string Trimmed(std::u16string s, const WCHAR* set) {
  s.push_back(0);
  CJason::TrimLeft(set, s.data());
  CJason::TrimRight(set, s.data());
  return std::u16string(s.c_str());
}

}  // namespace

bool CJason::Load(const WCHAR* pszText, plat::json::Value& root) {
  try {
    // Reset first, so a failed parse cannot leave an earlier reply's values in root.
    root = plat::json::Value();
    if (!pszText || !*pszText) return false;
    std::u16string_view text(pszText);
    // Jansson refuses a byte-order mark.
    if (text.front() == 0xFEFF) text.remove_prefix(1);
    auto parsed = plat::json::Value::Parse(plat::Utf16ToUtf8(text));
    if (!parsed) return false;
    root = std::move(*parsed);
    return true;
  } catch (...) {
    std::fputs("GPF in CJason::Load!! \n", stderr);
    return false;
  }
}

bool CJason::GetString(const WCHAR* key, const plat::json::Value& root, WCHAR* out) {
  try {
    if (!key || !out || !root.IsObject()) return false;
    plat::json::Value member = root.Get(plat::Utf16ToUtf8(key));
    if (!member.IsString()) return false;
    plat::CopyTruncate(out, kOut, plat::Utf8ToUtf16(member.Text()));
    return true;
  } catch (...) {
    std::fputs("GPF in CJason::GetString!! \n", stderr);
    return false;
  }
}

bool CJason::ParseKeyValueText(std::map<std::u16string, std::u16string>& map, const WCHAR* text) {
  if (!text || !*text) return false;
  // A null or empty text has returned by now and leaves the map as it was; any other text replaces
  // its contents.
  map.clear();
  std::u16string body(plat::BufferView(text, 4096));
  body.push_back(0);
  TrimLeft(u" \t{", body.data());
  TrimRight(u" \t}", body.data());
  bool stored = false;
  // {"k1":"v1", "k2":"v2"} has lost its braces here and splits into two pieces; the first splits
  // at the colon and loses its quotes, giving k1 and v1. Parts after the second are ignored, and a
  // repeated key keeps its last value.
  for (auto& piece : Tokens(body.c_str(), u",")) {
    if (piece.size() > 255) piece.resize(255);
    auto parts = Tokens(Trimmed(piece, u" \t"), u":");
    if (parts.size() < 2) continue;
    std::u16string key = Trimmed(parts[0], u" \t\"");
    std::u16string value = Trimmed(parts[1], u" \t\"");
    if (key.empty() || value.empty()) continue;
    map[key] = value;
    stored = true;
  }
  return stored;
}

bool CJason::GetKeyValue(std::map<std::u16string, std::u16string>& map, WCHAR* out, const WCHAR* key) {
  if (!key || !*key || !out) return false;
  const std::u16string& value = map[key];
  if (value.empty()) return false;
  plat::CopyTruncate(out, kOut, value);
  return true;
}

void CJason::TrimLeft(const WCHAR* set, WCHAR* text) {
  if (!set || !text || !*set || !*text) return;
  std::size_t skip = 0;
  while (text[skip] && InSet(set, text[skip])) ++skip;
  // A text made only of such characters stays as it is.
  if (skip == 0 || !text[skip]) return;
  std::size_t i = 0;
  for (; text[skip + i]; ++i) text[i] = text[skip + i];
  text[i] = 0;
}

// Unlike TrimLeft, this empties a text made only of set characters.
void CJason::TrimRight(const WCHAR* set, WCHAR* text) {
  if (!set || !text || !*set || !*text) return;
  std::size_t n = plat::WcsLen(text);
  while (n > 0 && InSet(set, text[n - 1])) --n;
  text[n] = 0;
}
