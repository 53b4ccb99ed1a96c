// Ini text: read into its entries ("[section]" and "key=value" lines), and
// changed one key at a time with the private-profile writer's rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ini {

struct Entry {
  std::string section;  // "" before the first section line
  std::string key;
  std::string value;
};

// The entries in file order, names and values trimmed of blanks, tabs and CR,
// names kept in their case. Blank lines, lines starting with ';' or '#' and
// lines without '=' are skipped. Callers choose which of repeated keys wins.
std::vector<Entry> Parse(std::string_view text);

// The bytes of an ini file after one change, as WritePrivateProfileString
// makes it. Section and key names compare without case and without the
// blanks around them; every other line, comments and blank lines included,
// is kept as it was.
// - `key` and `value` given: the first "key=..." line of the first such
//   section becomes "key=value"; a missing key is added after the section's
//   last line that is not blank; a missing section is added at the end.
// - `value` absent: that key's line is removed.
// - `key` absent: the whole section (its header and its lines) is removed.
// Encoding: bytes starting with the UTF-16LE byte-order mark stay UTF-16LE
// with it, bytes starting with the UTF-8 mark keep it; anything else is read
// and written as UTF-8 without a mark (an empty `file` makes a new file so).
// New lines end with CR LF.
std::string Write(std::string_view file, std::u16string_view section, std::optional<std::u16string_view> key,
                  std::optional<std::u16string_view> value);

}  // namespace plat::ini
