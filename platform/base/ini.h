// Ini text read into its entries: "[section]" lines and "key=value" lines.
#pragma once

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

}  // namespace plat::ini
