/*
 * Wraps Jansson's reference-counted values so that callers can copy, move and nest them without
 * handling counts. The factories and Parse pass a reference they own to the adopting constructor,
 * lookups take an extra one on what Jansson only lends, and the destructor gives one back. Since
 * copies share one underlying value, a Set or Append through one copy shows in the others. Reading
 * the wrong kind of value gives an empty result or 0.
 */
#include "platform/json/json.h"

#include <jansson.h>

#include <cstdlib>
#include <utility>

namespace plat::json {
namespace {

json_t* J(void* v) { return static_cast<json_t*>(v); }

}  // namespace

Value::~Value() { json_decref(J(v_)); }
Value::Value(const Value& other) : v_(json_incref(J(other.v_))) {}
Value::Value(Value&& other) noexcept : v_(std::exchange(other.v_, nullptr)) {}
// The by-value parameter already holds its own reference; after the swap it carries the old value
// away and releases it, which also covers self-assignment.
Value& Value::operator=(Value other) noexcept {
  std::swap(v_, other.v_);
  return *this;
}

std::optional<Value> Value::Parse(std::string_view utf8) {
  json_error_t error;
  json_t* v = json_loadb(utf8.data(), utf8.size(), 0, &error);
  if (!v) return std::nullopt;
  return Value(v);
}

Value Value::Object() { return Value(json_object()); }
Value Value::Array() { return Value(json_array()); }
Value Value::String(std::string_view utf8) { return Value(json_stringn(utf8.data(), utf8.size())); }
Value Value::Boolean(bool value) { return Value(json_boolean(value)); }
Value Value::Integer(std::int64_t value) { return Value(json_integer(static_cast<json_int_t>(value))); }
Value Value::Null() { return Value(json_null()); }

bool Value::IsObject() const { return json_is_object(J(v_)); }
bool Value::IsArray() const { return json_is_array(J(v_)); }
bool Value::IsString() const { return json_is_string(J(v_)); }
bool Value::IsTrue() const { return json_is_true(J(v_)); }
bool Value::IsBoolean() const { return json_is_boolean(J(v_)); }
bool Value::IsInteger() const { return json_is_integer(J(v_)); }
bool Value::IsNumber() const { return json_is_number(J(v_)); }
bool Value::IsNull() const { return json_is_null(J(v_)); }

Value Value::Get(std::string_view key) const {
  if (!IsObject()) return {};
  json_t* m = json_object_getn(J(v_), key.data(), key.size());
  // The lookup lends its result, so a reference is added before adoption. A missing key passes
  // through as null and becomes an empty Value.
  return Value(json_incref(m));
}

Value Value::At(std::size_t index) const {
  if (!IsArray()) return {};
  return Value(json_incref(json_array_get(J(v_), index)));
}

std::size_t Value::Size() const {
  if (IsObject()) return json_object_size(J(v_));
  if (IsArray()) return json_array_size(J(v_));
  return 0;
}

std::vector<std::string> Value::Keys() const {
  std::vector<std::string> out;
  if (!IsObject()) return out;
  const char* key;
  std::size_t len;
  json_t* member;
  json_object_keylen_foreach(J(v_), key, len, member) out.emplace_back(key, len);
  return out;
}

std::string Value::Text() const {
  if (!IsString()) return {};
  return std::string(json_string_value(J(v_)), json_string_length(J(v_)));
}

std::int64_t Value::Int() const { return IsInteger() ? json_integer_value(J(v_)) : 0; }

bool Value::Set(std::string_view key, const Value& value) {
  // An empty Value is refused, but a JSON null holds a real Jansson value and is accepted.
  if (!IsObject() || !value) return false;
  // This call takes its own reference, so the caller's `value` stays valid and shared with the
  // member.
  return json_object_setn(J(v_), key.data(), key.size(), J(value.v_)) == 0;
}

bool Value::Append(const Value& value) {
  if (!IsArray() || !value) return false;
  return json_array_append(J(v_), J(value.v_)) == 0;
}

std::string Value::Dump() const {
  if (!IsObject() && !IsArray()) return {};
  char* text = json_dumps(J(v_), 0);
  if (!text) return {};
  std::string out(text);
  std::free(text);
  return out;
}

}  // namespace plat::json
