// The request frame shared by the identity and print-management requests.
#pragma once

#include <functional>
#include <optional>

#include "cloud/PLVServer.h"

namespace plvframe {

// What a reply kind writes into the error number.
enum class Err {
  Untouched,  // the error number is not written
  Code,       // the reply's "errorCode" (0 when missing or not an integer)
  Http,       // the HTTP status
  E1000,
  E1001,
  E1003,
  Success,    // not an error: the request succeeds with no effect
};

// What the effect of a "success": true reply decided.
enum class Effect : int {
  Done,     // true
  AsFalse,  // handled as "success" not true
  Failed,   // false; the effect wrote the error number (or left it)
};

struct Lines {
  const char16_t* start;          // "... Enter"
  const char16_t* end;            // "... End(%d)"
  const char16_t* error;          // "... Response(error Code: %d, error Reason: %s, HTTP returned: %d)"
  const char16_t* success;        // "... Response(success: %s)", or null
  const char16_t* connect_fail;   // null: none
  const char16_t* not_json;       // "(Error code: %d), (error msg: %s)", or null
  const char16_t* missing;        // the "success"-missing line, or null to log the error line
  bool debug_start = false;       // the start line goes to the debugger output
  bool debug_end = false;         // the end line goes to the debugger output
  bool end_error_code = false;    // the end line adds " Error Code[%d]"
  bool missing_silent = false;    // "success" missing logs nothing
};

struct Spec {
  Lines lines;
  const char* method;
  const char* path;
  bool access_token = true;     // header 8
  bool settings = true;         // the four settings are required
  enum class Body { None, Space, Json } body = Body::None;
  Err on_false;                 // "success" present and not true
  Err on_missing;               // "success" missing or the root not an object
  Err on_not_json;              // the reply is not JSON
};

// The family lines of the Part's table.
extern const char16_t kFamilyAConnect[];
extern const char16_t kFamilyANotJson[];
extern const char16_t kFamilyBConnect[];
extern const char16_t kFamilyBNotJson[];
extern const char16_t kFamilyBMissing[];

// A wide text as a JSON string of its UTF-8 bytes.
inline plat::json::Value Utf8(const std::u16string& text) {
  return plat::json::Value::String(ToNarrowString(text, CP_UTF8));
}

}  // namespace plvframe
