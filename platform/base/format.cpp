/*
 * Formats printf-style text into UTF-16 or UTF-8 strings from arguments that carry their own kind.
 * Run copies the plain text, lets ParseSpec read each directive, and offers it to EmitPlain, which
 * writes the simple cases straight to the output. What that declines goes to EmitDirective, which
 * picks a printer by type letter; the printers build a body and Emitter pads it to the width. One
 * ArgCursor serves the whole run, so widths and precisions given as '*' and the values themselves
 * are taken in the order they appear.
 */
#include "platform/base/format.h"

#include <cstdio>

#include "platform/base/text.h"

namespace plat {
namespace {

// -1 means that no width or precision was given. For the precision this matters: 0 is a real value
// that cuts text to nothing.
struct Spec {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  int width = -1, precision = -1;
  enum class Len { None, Short, Long, LongLong, I64, I32, Wide } len = Len::None;
  char16_t type = 0;
};

template <class Ch>
struct Emitter {
  std::basic_string<Ch>& out;
  bool wide_format;

  void Pad(std::size_t n, Ch c) { out.append(n, c); }
  void Field(std::basic_string<Ch> body, const Spec& s, bool numeric) {
    std::size_t w = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
    // The width is a minimum: a longer body is printed whole.
    if (body.size() >= w) {
      out += body;
      return;
    }
    std::size_t fill = w - body.size();
    if (s.left) {
      out += body;
      Pad(fill, Ch(' '));
    } else if (s.zero && numeric) {
      // Zeros go after a sign or a 0x prefix.
      std::size_t lead = 0;
      // For -42 with width 6 and the zero flag, lead is 1 and fill is 3, which gives -00042;
      // padding in front of the sign would give 000-42.
      if (!body.empty() && (body[0] == Ch('-') || body[0] == Ch('+') || body[0] == Ch(' '))) lead = 1;
      if (body.size() >= lead + 2 && body[lead] == Ch('0') && (body[lead + 1] == Ch('x') || body[lead + 1] == Ch('X')))
        lead += 2;
      out.append(body, 0, lead);
      Pad(fill, Ch('0'));
      out.append(body, lead, std::basic_string<Ch>::npos);
    } else {
      Pad(fill, Ch(' '));
      out += body;
    }
  }
};

// Copies byte by byte, which is right only for ASCII; it is used for numbers and "(null)", while
// real text goes through TextOf or TextOfNarrow.
template <class Ch>
std::basic_string<Ch> Widen(const std::string& s) {
  return std::basic_string<Ch>(s.begin(), s.end());
}

template <class Ch>
std::basic_string<Ch> TextOf(std::u16string_view ws) {
  if constexpr (sizeof(Ch) == 2) return std::basic_string<Ch>(ws.begin(), ws.end());
  else return Utf16ToUtf8(ws);
}

template <class Ch>
std::basic_string<Ch> TextOfNarrow(std::string_view ns) {
  // Narrow arguments are read as UTF-8. The test is made at compile time, as each branch fits only
  // one character type.
  if constexpr (sizeof(Ch) == 2) {
    std::u16string w = Utf8ToUtf16(ns);
    return std::basic_string<Ch>(w.begin(), w.end());
  } else {
    return std::basic_string<Ch>(ns);
  }
}

// Builds the digits first, then applies the precision, then puts the sign in front. The
// directive's length, not the argument's kind, decides how many bits count.
std::string IntBody(const FmtArg& a, const Spec& s) {
  bool is64 = s.len == Spec::Len::I64 || s.len == Spec::Len::LongLong;
  bool is_signed = s.type == u'd' || s.type == u'i';
  // A double is cut to its whole part, so 3.9 prints as 3; text kinds count as 0.
  std::uint64_t raw = (a.kind == FmtArg::Kind::Int || a.kind == FmtArg::Kind::Uint || a.kind == FmtArg::Kind::Char ||
                       a.kind == FmtArg::Kind::Pointer)
                          ? a.u
                          : (a.kind == FmtArg::Kind::Double ? static_cast<std::uint64_t>(static_cast<std::int64_t>(a.d)) : 0);
  if (s.len == Spec::Len::Short) raw &= 0xFFFF;
  std::string digits;
  bool negative = false;
  if (is_signed) {
    // Without a 64-bit length the low 32 bits are read as signed, also for "l", as long has 32
    // bits on Windows: 4294967295 prints as -1 with %d and unchanged with %I64d.
    std::int64_t v;
    if (is64) v = static_cast<std::int64_t>(raw);
    else if (s.len == Spec::Len::Short) v = static_cast<std::int16_t>(raw);
    else v = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    negative = v < 0;
    // Negating as unsigned also works for the smallest 64-bit value, whose magnitude does not fit
    // in a signed one.
    std::uint64_t mag = negative ? (0 - static_cast<std::uint64_t>(v)) : static_cast<std::uint64_t>(v);
    digits = std::to_string(mag);
  } else {
    std::uint64_t v = is64 ? raw : (s.len == Spec::Len::Short ? raw : static_cast<std::uint32_t>(raw));
    char buf[32];
    if (s.type == u'x') std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    else if (s.type == u'X') std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    else if (s.type == u'o') std::snprintf(buf, sizeof buf, "%llo", static_cast<unsigned long long>(v));
    else std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
    digits = buf;
    if (s.alt && v != 0 && (s.type == u'x' || s.type == u'X')) digits = std::string(s.type == u'x' ? "0x" : "0X") + digits;
  }
  if (s.precision >= 0) {
    // Precision is the minimum number of digits; precision 0 with value 0 prints nothing.
    std::size_t prefix = (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 2 : 0;
    // The prefix is set aside so the zeros go behind it: 255 with %#.4x goes from 0xff to 0x00ff.
    std::string num = digits.substr(prefix);
    if (s.precision == 0 && num == "0") num.clear();
    while (num.size() < static_cast<std::size_t>(s.precision)) num = "0" + num;
    digits = digits.substr(0, prefix) + num;
  }
  // Added after the precision, so the sign is not counted as a digit: -5 with %.3d gives -005.
  if (negative) digits = "-" + digits;
  else if (is_signed && s.plus) digits = "+" + digits;
  else if (is_signed && s.space) digits = " " + digits;
  return digits;
}

// The arguments in order; a directive without one left gets nothing.
class ArgCursor {
 public:
  explicit ArgCursor(std::span<const FmtArg> args) : args_(args) {}
  // Gives null once the list is used up and stays there, so a format with too many directives
  // never reads past the arguments.
  const FmtArg* Take() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

 private:
  std::span<const FmtArg> args_;
  std::size_t next_ = 0;
};

// The flags, width, precision and length of the directive whose first
// character after '%' is at j; returns the index of its type character
// (f.size() when the text ends first).
template <class Ch>
std::size_t ParseSpec(std::basic_string_view<Ch> f, std::size_t j, Spec& s, ArgCursor& args) {
  // Flags.
  for (; j < f.size(); ++j) {
    Ch fl = f[j];
    if (fl == Ch('-')) s.left = true;
    else if (fl == Ch('0')) s.zero = true;
    else if (fl == Ch('+')) s.plus = true;
    else if (fl == Ch(' ')) s.space = true;
    else if (fl == Ch('#')) s.alt = true;
    else break;
  }
  // Width, given or from an argument.
  if (j < f.size() && f[j] == Ch('*')) {
    const FmtArg* a = args.Take();
    // The width is taken before the value it applies to, so the caller passes it first.
    s.width = a ? static_cast<int>(a->i) : 0;
    // A negative width means left alignment: -8 acts like the minus flag with width 8.
    if (s.width < 0) { s.left = true; s.width = -s.width; }
    ++j;
  } else {
    while (j < f.size() && f[j] >= Ch('0') && f[j] <= Ch('9')) {
      s.width = (s.width < 0 ? 0 : s.width) * 10 + (f[j] - Ch('0'));
      // Limits the padding a format can ask for and keeps the next multiplication by 10 within an
      // int.
      if (s.width > 100000) s.width = 100000;
      ++j;
    }
  }
  // Precision, given or from an argument.
  if (j < f.size() && f[j] == Ch('.')) {
    ++j;
    // A point without digits means precision 0, which differs from having none.
    s.precision = 0;
    if (j < f.size() && f[j] == Ch('*')) {
      const FmtArg* a = args.Take();
      s.precision = a ? static_cast<int>(a->i) : 0;
      // A negative precision from an argument counts as not given.
      if (s.precision < 0) s.precision = -1;
      ++j;
    } else {
      while (j < f.size() && f[j] >= Ch('0') && f[j] <= Ch('9')) {
        s.precision = s.precision * 10 + (f[j] - Ch('0'));
        if (s.precision > 100000) s.precision = 100000;
        ++j;
      }
    }
  }
  // Length.
  auto at = [&](std::size_t k, const char* lit) {
    // The length check comes first, so a prefix cut off by the end of the text does not match and
    // nothing is read beyond it.
    for (std::size_t n = 0; lit[n]; ++n)
      if (k + n >= f.size() || f[k + n] != Ch(lit[n])) return false;
    return true;
  };
  if (j >= f.size()) return j;
  const Ch lead = f[j];
  // Most directives have no length prefix: one look decides.
  if (lead != Ch('I') && lead != Ch('l') && lead != Ch('h') && lead != Ch('w') && lead != Ch('L')) return j;
  if (at(j, "I64")) { s.len = Spec::Len::I64; j += 3; }
  else if (at(j, "I32")) { s.len = Spec::Len::I32; j += 3; }
  else if (at(j, "ll")) { s.len = Spec::Len::LongLong; j += 2; }
  else if (at(j, "hh")) { s.len = Spec::Len::Short; j += 2; }
  else if (at(j, "l")) { s.len = Spec::Len::Long; j += 1; }
  else if (at(j, "h")) { s.len = Spec::Len::Short; j += 1; }
  else if (at(j, "w")) { s.len = Spec::Len::Wide; j += 1; }
  else if (at(j, "L")) { j += 1; }
  return j;
}

template <class Ch>
void EmitInteger(Emitter<Ch>& em, const FmtArg& a, const Spec& s) {
  // Text under an integer directive is replaced by a fresh Int argument, so a number is still
  // printed and padded in its place.
  if (a.kind == FmtArg::Kind::Wide || a.kind == FmtArg::Kind::Narrow) {
    em.Field(Widen<Ch>(IntBody(FmtArg(FmtArg::Kind::Int), s)), s, true);
  } else {
    em.Field(Widen<Ch>(IntBody(a, s)), s, true);
  }
}

template <class Ch>
void EmitCharacter(Emitter<Ch>& em, const FmtArg& a, const Spec& s) {
  std::basic_string<Ch> body;
  // Text, a double and the zero character leave the body empty, so only the padding is printed.
  // Other kinds use their low 16 bits as one UTF-16 unit.
  if (a.kind != FmtArg::Kind::Wide && a.kind != FmtArg::Kind::Narrow && a.kind != FmtArg::Kind::Double) {
    char16_t ch = static_cast<char16_t>(a.u & 0xFFFF);
    if (ch) body = TextOf<Ch>(std::u16string_view(&ch, 1));
  }
  em.Field(body, s, false);
}

template <class Ch>
void EmitText(Emitter<Ch>& em, const FmtArg& a, const Spec& s) {
  std::basic_string<Ch> body;
  if (a.null_text) {
    body = Widen<Ch>("(null)");
  } else if (a.kind == FmtArg::Kind::Wide) {
    body = TextOf<Ch>(a.ws);
  } else if (a.kind == FmtArg::Kind::Narrow) {
    body = TextOfNarrow<Ch>(a.ns);
  } else if (a.kind == FmtArg::Kind::Double) {
    // A double under %s gets six decimals: 1.5 prints as 1.500000.
    body = Widen<Ch>(std::to_string(a.d));
  } else if (a.kind == FmtArg::Kind::Char) {
    char16_t ch = static_cast<char16_t>(a.u);
    body = TextOf<Ch>(std::u16string_view(&ch, 1));
  } else {
    body = Widen<Ch>(a.kind == FmtArg::Kind::Int ? std::to_string(a.i) : std::to_string(a.u));
  }
  // The precision is a maximum here and counts units of the output string: "abcdef" with %.3s
  // gives abc. It cuts "(null)" as well.
  if (s.precision >= 0 && body.size() > static_cast<std::size_t>(s.precision)) body.resize(s.precision);
  em.Field(body, s, false);
}

template <class Ch>
void EmitPointer(Emitter<Ch>& em, const FmtArg& a, const Spec& s) {
  char buf[32];
  // Prints 16 upper-case digits without 0x, whatever the flags; a larger width is filled with
  // spaces.
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(a.u));
  em.Field(Widen<Ch>(buf), s, false);
}

template <class Ch>
void EmitFloat(Emitter<Ch>& em, const FmtArg& a, const Spec& s, Ch t) {
  double v = a.kind == FmtArg::Kind::Double ? a.d
             : a.kind == FmtArg::Kind::Int  ? static_cast<double>(a.i)
             : a.kind == FmtArg::Kind::Uint ? static_cast<double>(a.u)
                                            : 0.0;
  // Rebuilds the directive for snprintf without width, minus or zero flag, because Field does the
  // padding afterwards.
  std::string spec = "%";
  if (s.plus) spec += '+';
  if (s.space) spec += ' ';
  if (s.alt) spec += '#';
  // The limit of 60 keeps the result inside the buffer: the largest double has 309 digits before
  // the point, so sign, point and 60 decimals make 371 characters.
  if (s.precision >= 0) spec += "." + std::to_string(s.precision > 60 ? 60 : s.precision);
  spec += static_cast<char>(t);
  char buf[512];
  std::snprintf(buf, sizeof buf, spec.c_str(), v);
  em.Field(Widen<Ch>(buf), s, true);
}

// One directive of type t: takes its argument, if any, and prints it.
template <class Ch>
void EmitDirective(std::basic_string<Ch>& out, Emitter<Ch>& em, Ch t, const Spec& s, ArgCursor& args) {
  switch (t) {
    case Ch('%'):
      out.push_back(Ch('%'));
      return;
    case Ch('d'): case Ch('i'): case Ch('u'): case Ch('x'): case Ch('X'): case Ch('o'):
      // Without an argument left, nothing is printed, not even padding; the same holds for the
      // types below.
      if (const FmtArg* a = args.Take()) EmitInteger(em, *a, s);
      return;
    case Ch('c'): case Ch('C'):
      if (const FmtArg* a = args.Take()) EmitCharacter(em, *a, s);
      return;
    case Ch('s'): case Ch('S'): case Ch('Z'):
      if (const FmtArg* a = args.Take()) EmitText(em, *a, s);
      return;
    case Ch('p'):
      if (const FmtArg* a = args.Take()) EmitPointer(em, *a, s);
      return;
    case Ch('f'): case Ch('F'): case Ch('e'): case Ch('E'): case Ch('g'): case Ch('G'):
      if (const FmtArg* a = args.Take()) EmitFloat(em, *a, s, t);
      return;
    default:
      // An unknown directive prints its type character.
      out.push_back(t);
      return;
  }
}

// The common directives without width, precision or sign flags, printed
// straight into the output; false leaves the directive to EmitDirective.
template <class Ch>
bool EmitPlain(std::basic_string<Ch>& out, Ch t, const Spec& s, ArgCursor& args) {
  // The minus, zero and # flags need no test: the first two do nothing without a width, and # has
  // no effect on the types handled here.
  if (s.width > 0 || s.precision >= 0 || s.plus || s.space || s.len == Spec::Len::Short) return false;
  if (t == Ch('s') || t == Ch('S')) {
    if constexpr (sizeof(Ch) == 2) {
      // Looks ahead on a copy of the cursor. When the answer is false, the real one has not moved
      // and EmitDirective takes the same argument.
      ArgCursor peek = args;
      const FmtArg* a = peek.Take();
      if (!a || a->null_text || a->kind != FmtArg::Kind::Wide) return false;
      args.Take();
      out.append(a->ws.begin(), a->ws.end());
      return true;
    }
    // Narrow output has to convert or check the text, so it is left to EmitText.
    return false;
  }
  if (t != Ch('d') && t != Ch('i') && t != Ch('u')) return false;
  ArgCursor peek = args;
  const FmtArg* a = peek.Take();
  if (!a || (a->kind != FmtArg::Kind::Int && a->kind != FmtArg::Kind::Uint && a->kind != FmtArg::Kind::Char &&
             a->kind != FmtArg::Kind::Pointer))
    return false;
  args.Take();
  const bool is64 = s.len == Spec::Len::I64 || s.len == Spec::Len::LongLong;
  std::uint64_t mag;
  bool negative = false;
  if (t == Ch('u')) {
    // Cuts to 32 bits just as IntBody does; the two must agree, or a number would change when a
    // width is added.
    mag = is64 ? a->u : static_cast<std::uint32_t>(a->u);
  } else {
    std::int64_t v = is64 ? static_cast<std::int64_t>(a->u) : static_cast<std::int32_t>(static_cast<std::uint32_t>(a->u));
    negative = v < 0;
    mag = negative ? (0 - static_cast<std::uint64_t>(v)) : static_cast<std::uint64_t>(v);
  }
  // 24 places are enough: the longest result has 20 characters, either 20 digits or a sign and 19.
  Ch digits[24];
  std::size_t n = sizeof digits / sizeof digits[0];
  // Fills the array from its end, as the last digit comes out first: 307 yields 7, 0, 3. The test
  // comes after the body so that 0 still prints one digit.
  do {
    digits[--n] = static_cast<Ch>(Ch('0') + mag % 10);
    mag /= 10;
  } while (mag);
  if (negative) digits[--n] = Ch('-');
  out.append(digits + n, digits + sizeof digits / sizeof digits[0]);
  return true;
}

template <class Ch>
void Run(std::basic_string<Ch>& out, std::basic_string_view<Ch> f, std::span<const FmtArg> list) {
  constexpr bool kWide = sizeof(Ch) == 2;
  Emitter<Ch> em{out, kWide};
  ArgCursor args(list);
  for (std::size_t i = 0; i < f.size(); ++i) {
    // Text up to the next directive goes in at once.
    std::size_t pct = f.find(Ch('%'), i);
    if (pct == std::basic_string_view<Ch>::npos) pct = f.size();
    if (pct > i) {
      out.append(f.data() + i, pct - i);
      i = pct;
      if (i >= f.size()) break;
    }
    if (i + 1 >= f.size()) break;  // a lone '%' at the end prints nothing
    Spec s;
    const std::size_t j = ParseSpec(f, i + 1, s, args);
    // A directive cut off by the end of the text, such as a final "%5", prints nothing.
    if (j >= f.size()) break;
    Ch t = f[j];
    // Leaves i on the type character, and the loop's own step moves past it. In "a%5d!" with 42, i
    // goes from 1 to 3 and the result is "a   42!".
    i = j;
    s.type = static_cast<char16_t>(t);
    if (!EmitPlain(out, t, s, args)) EmitDirective(out, em, t, s, args);
  }
}

}  // namespace

std::u16string FormatV(std::u16string_view format, std::span<const FmtArg> args) {
  std::u16string out;
  Run<char16_t>(out, format, args);
  return out;
}

// Adds to what out already holds. The format and the text arguments must not point into out, since
// growing it can move its buffer.
void AppendFormatV(std::u16string& out, std::u16string_view format, std::span<const FmtArg> args) {
  Run<char16_t>(out, format, args);
}

std::string FormatAV(std::string_view format, std::span<const FmtArg> args) {
  // Arguments carry their own kind, so %s and %S both print the text whatever its width.
  std::string out;
  Run<char>(out, format, args);
  return out;
}

}  // namespace plat
