// Readable names for parameterized cases that carry no name of their own:
// the case's key text cut to letters, digits and '_', then its index, so
// ctest lists "Patterns/SelectTest.FirstMatchFromTheRoot/LIST_ITEM_0__0".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plvtest {

inline std::string ParamName(std::u16string_view text, std::size_t index) {
  std::string out;
  for (char16_t c : text) {
    if (out.size() >= 40) break;
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (plain) out += static_cast<char>(c);
    else if (!out.empty() && out.back() != '_') out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return (out.empty() ? std::string("Empty") : out) + "_" + std::to_string(index);
}

inline std::string ParamName(std::string_view text, std::size_t index) {
  return ParamName(std::u16string(text.begin(), text.end()), index);
}

// The same text for gtest's printing of the case.
inline std::string ParamText(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace plvtest
