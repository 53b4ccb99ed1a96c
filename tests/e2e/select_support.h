// Helpers of the printer selection stories: the rows of a list view as
// plvauto reports them, and waiting for the program to reach a state.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

struct Row {
  bool selected = false;
  std::vector<std::string> texts;  // the row's text, then its sub-items
};

// The quoted values of one "item ..." line, in order (text=, sub1=, ...).
inline std::vector<std::string> QuotedValues(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
    std::string value;
    std::size_t i = at + 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    out.push_back(value);
    at = i;
  }
  return out;
}

class SelectRun : public Run {
 protected:
  std::vector<Row> Rows(const std::string& path) {
    std::vector<Row> rows;
    const Reply r = Plvauto("items " + Quote(path));
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t end = r.out.find('\n', start);
      if (end == std::string::npos) end = r.out.size();
      const std::string line = r.out.substr(start, end - start);
      if (line.rfind("item ", 0) == 0) {
        Row row;
        row.selected = line.find(" selected=1") != std::string::npos;
        row.texts = QuotedValues(line);
        rows.push_back(row);
      }
      start = end + 1;
    }
    return rows;
  }
  std::vector<std::string> Column(const std::string& path, std::size_t column) {
    std::vector<std::string> out;
    for (const Row& row : Rows(path)) out.push_back(column < row.texts.size() ? row.texts[column] : "");
    return out;
  }
  // Waits (a bounded number of idle rounds) until the condition holds.
  bool Until(const std::function<bool()>& done, int rounds = 400) {
    for (int i = 0; i < rounds; ++i) {
      Plvauto("idle");
      if (done()) return true;
      usleep(10000);
    }
    return done();
  }
};

}  // namespace e2e
