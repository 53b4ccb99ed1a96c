// JSON values over Jansson, for the program's request bodies and replies.
//
// A Value holds one reference-counted Jansson value (copies share it) or
// nothing. Parsing keeps Jansson's rules without flags: only an object or an
// array at the top, the last of repeated keys, no NUL inside strings, no
// byte-order mark. Text is UTF-8 at this interface. Dump writes members in
// insertion order with ", " and ": " separators, raw UTF-8, "/" unescaped;
// a value that is neither an object nor an array dumps as "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::json {

class Value {
 public:
  Value() = default;
  ~Value();
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(Value other) noexcept;

  // Nothing when the text is not JSON of an object or an array.
  static std::optional<Value> Parse(std::string_view utf8);

  static Value Object();
  static Value Array();
  static Value String(std::string_view utf8);
  static Value Boolean(bool value);
  static Value Integer(std::int64_t value);
  static Value Null();

  explicit operator bool() const { return v_ != nullptr; }
  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;
  bool IsTrue() const;
  bool IsBoolean() const;
  bool IsInteger() const;
  bool IsNumber() const;
  bool IsNull() const;

  // An object's member, an array's element: empty when missing.
  Value Get(std::string_view key) const;
  Value At(std::size_t index) const;
  // Members of an object or elements of an array; 0 otherwise.
  std::size_t Size() const;
  std::vector<std::string> Keys() const;

  // The text of a string (else empty) and the value of an integer (else 0).
  std::string Text() const;
  std::int64_t Int() const;

  // Sets an object's member (replacing it in place) or appends to an array; false for other values.
  bool Set(std::string_view key, const Value& value);
  bool Append(const Value& value);

  std::string Dump() const;

 private:
  explicit Value(void* adopted) : v_(adopted) {}
  void* v_ = nullptr;
};

}  // namespace plat::json
