// A parsed JSON reply and the fall-back reader of flat "key":"value" texts.
#pragma once

#include <map>
#include <string>

#include "platform/base/types.h"
#include "platform/json/json.h"

class CJason {
 public:
  // Parses the text (its full length, as UTF-8) into root; root is empty
  // when the text is not JSON. True when a value resulted.
  bool Load(const WCHAR* pszText, plat::json::Value& root);
  // True when root is an object whose member `key` is a JSON string; it is
  // copied into out (1024 characters).
  bool GetString(const WCHAR* key, const plat::json::Value& root, WCHAR* out);
  // Reads "k1":"v1","k2":"v2" texts with or without braces; true when a pair was stored.
  bool ParseKeyValueText(std::map<std::u16string, std::u16string>& map, const WCHAR* text);
  // True when the key's value is not empty; it is copied into out (1024 characters).
  // A missing key is added with an empty value, as a map look-up does.
  bool GetKeyValue(std::map<std::u16string, std::u16string>& map, WCHAR* out, const WCHAR* key);
  // In place; as CUtl::TrimLeft and CUtl::TrimRight.
  static void TrimLeft(const WCHAR* set, WCHAR* text);
  static void TrimRight(const WCHAR* set, WCHAR* text);

  plat::json::Value m_root;
};
