// The RTF reader of the rich edit: the subset licence texts use (groups,
// paragraphs and line breaks, tabs, the font and colour tables, bold, italic,
// underline, colours, sizes, fonts, \'hh and \u escapes); every other control
// word is skipped, as are the destinations it does not show (pictures, style
// sheets, document information, field instructions, \* groups). It never
// fails: unbalanced groups, unknown words and stray bytes read as far as
// they make sense. Paragraphs end with '\r', line breaks are '\v', as the
// rich edit counts characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gdi.h"

namespace plat::ui::rtf {

struct Style {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  COLORREF color = CLR_INVALID;  // the default text colour
  int half_points = 0;           // 0: the control's font size
  std::u16string face;           // empty: the control's font face
  bool operator==(const Style&) const = default;
};

struct Run {
  std::size_t start = 0;
  std::size_t length = 0;
  Style style;
};

struct Document {
  std::u16string text;
  std::vector<Run> runs;  // cover the text in order
};

// Whether the bytes start as an RTF document ("{\rtf", after blanks).
bool IsRtf(std::string_view bytes);
// Reads at most `limit` characters of an RTF document.
Document Read(std::string_view bytes, std::size_t limit);
// A text that is not RTF: UTF-16 with its byte-order mark, else UTF-8 (a
// byte-order mark skipped, bad sequences as U+FFFD); line ends become '\r'.
Document Plain(std::string_view bytes, std::size_t limit);

}  // namespace plat::ui::rtf
