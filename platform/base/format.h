// The layer's printf with the Windows wide conventions, type-safe.
//
// Arguments travel as a typed pack, never as a C vararg list, so a format taken
// from a data file cannot read past its arguments: a directive without an
// argument prints nothing, and a mismatched argument has a defined result (a
// number for %s prints in decimal, a text for %d prints 0).
//
// %s, %ws, %S and %hs print the argument's text whether it is wide or narrow
// (the argument knows its width), converted to the width of the format. Supported: %d %i %u %x %X %o %c %C
// %s %S %p %f %e %g %%, flags - 0 + blank #, width and precision (also *),
// length prefixes h l ll I64 I32 w. Without a 64-bit prefix, integers are taken
// as 32-bit, as on Windows (%d of 0xFFFFFFFF prints -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/types.h"

namespace plat {

struct FmtArg {
  enum class Kind { Int, Uint, Double, Wide, Narrow, Char, Pointer };
  explicit FmtArg(Kind k) : kind(k) {}
  Kind kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::u16string_view ws;
  std::string_view ns;
  const void* p = nullptr;
  bool null_text = false;
};

inline FmtArg MakeFmtArg(const char16_t* s) {
  FmtArg a(FmtArg::Kind::Wide);
  if (s) a.ws = s; else a.null_text = true;
  return a;
}
inline FmtArg MakeFmtArg(char16_t* s) { return MakeFmtArg(static_cast<const char16_t*>(s)); }
inline FmtArg MakeFmtArg(std::u16string_view s) { FmtArg a(FmtArg::Kind::Wide); a.ws = s; return a; }
inline FmtArg MakeFmtArg(const std::u16string& s) { return MakeFmtArg(std::u16string_view(s)); }
inline FmtArg MakeFmtArg(const char* s) {
  FmtArg a(FmtArg::Kind::Narrow);
  if (s) a.ns = s; else a.null_text = true;
  return a;
}
inline FmtArg MakeFmtArg(char* s) { return MakeFmtArg(static_cast<const char*>(s)); }
inline FmtArg MakeFmtArg(std::string_view s) { FmtArg a(FmtArg::Kind::Narrow); a.ns = s; return a; }
inline FmtArg MakeFmtArg(const std::string& s) { return MakeFmtArg(std::string_view(s)); }
inline FmtArg MakeFmtArg(char16_t c) { FmtArg a(FmtArg::Kind::Char); a.u = c; a.i = c; return a; }
inline FmtArg MakeFmtArg(double v) { FmtArg a(FmtArg::Kind::Double); a.d = v; return a; }
inline FmtArg MakeFmtArg(float v) { return MakeFmtArg(static_cast<double>(v)); }
inline FmtArg MakeFmtArg(const void* p) { FmtArg a(FmtArg::Kind::Pointer); a.p = p; a.u = reinterpret_cast<std::uintptr_t>(p); return a; }

template <class T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>)
FmtArg MakeFmtArg(T v) {
  if constexpr (std::is_enum_v<T>) {
    return MakeFmtArg(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_signed_v<T>) {
    FmtArg a(FmtArg::Kind::Int);
    a.i = v;
    a.u = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    return a;
  } else {
    FmtArg a(FmtArg::Kind::Uint);
    a.u = v;
    a.i = static_cast<std::int64_t>(a.u);
    return a;
  }
}

std::u16string FormatV(std::u16string_view format, std::span<const FmtArg> args);
// Formats onto the end of `out`, so a caller can reuse one buffer.
void AppendFormatV(std::u16string& out, std::u16string_view format, std::span<const FmtArg> args);
std::string FormatAV(std::string_view format, std::span<const FmtArg> args);

template <class... A>
std::u16string Format(std::u16string_view format, const A&... args) {
  const FmtArg pack[] = {MakeFmtArg(args)..., FmtArg(FmtArg::Kind::Int)};
  return FormatV(format, std::span<const FmtArg>(pack, sizeof...(A)));
}

template <class... A>
void AppendFormat(std::u16string& out, std::u16string_view format, const A&... args) {
  const FmtArg pack[] = {MakeFmtArg(args)..., FmtArg(FmtArg::Kind::Int)};
  AppendFormatV(out, format, std::span<const FmtArg>(pack, sizeof...(A)));
}

template <class... A>
std::string FormatA(std::string_view format, const A&... args) {
  const FmtArg pack[] = {MakeFmtArg(args)..., FmtArg(FmtArg::Kind::Int)};
  return FormatAV(format, std::span<const FmtArg>(pack, sizeof...(A)));
}

// Formats into a fixed buffer of `capacity` units, cut at the size and always
// terminated. Returns the number of units written without the terminator.
template <class... A>
std::size_t FormatTo(WCHAR* buffer, std::size_t capacity, std::u16string_view format, const A&... args) {
  if (!buffer || capacity == 0) return 0;
  std::u16string s = Format(format, args...);
  std::size_t n = s.size() < capacity ? s.size() : capacity - 1;
  s.copy(buffer, n);
  buffer[n] = 0;
  return n;
}

}  // namespace plat
