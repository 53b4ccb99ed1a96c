/*
 * Packs texts into blank-free words and cuts a received line back apart; Words runs first, then
 * Decode on the words that carry text.
 */
#include "platform/browser/helper/protocol.h"

#include "platform/base/text.h"

namespace plat::browser::protocol {

std::string Encode(std::string_view bytes) { return bytes.empty() ? "-" : Base64Encode(bytes); }

std::string Decode(std::string_view word) {
  std::string out;
  if (word == "-" || !Base64Decode(word, out)) return {};
  return out;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    // A run of blanks yields no empty words.
    if (end > pos) out.emplace_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

}  // namespace plat::browser::protocol
