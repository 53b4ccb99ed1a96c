/*
 * Drives standard controls on behalf of the automation, from listing items to clicking links.
 * RunControlCommand first checks that the word is one of its own, then splits off the window path
 * and resolves it to a handle, and only then looks at the command's own argument. The work on the
 * control is done by the ui::automation calls, whose true or false becomes the status line.
 */
#include "platform/display/control_commands.h"

#include <cstdlib>
#include <sstream>

#include "platform/base/text.h"
#include "platform/ui/ui.h"

namespace plat::display {
namespace {

namespace au = ui::automation;

// Line breaks become the two characters \n or \r, since a reply is read line by line and a raw
// break inside a text would split the item line.
std::string Quote(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Utf16ToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\r') {
      out += c == '\n' ? "\\n" : "\\r";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The first word, and what follows it after one blank.
std::pair<std::string, std::string> Split(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  const std::size_t j = s.find(' ', i);
  if (j == std::string::npos) return {s.substr(i), {}};
  // Only one blank is dropped after the first word, so blanks within an item's text survive: "7
  // Two  words" gives "7" and "Two  words".
  return {s.substr(i, j - i), s.substr(j + 1)};
}

// The whole text must be a decimal number: "12" gives 12, while "12x" and an empty text give
// nothing.
std::optional<int> Number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (!end || *end) return std::nullopt;
  return static_cast<int>(v);
}

// Finds the window by going through a fresh listing, so the result is a copy of the state at this
// moment.
std::optional<au::WindowInfo> Info(HWND h) {
  for (auto& w : au::ListWindows()) {
    if (w.hwnd == h) return w;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RunControlCommand(const std::string& cmd, const std::string& rest,
                                             std::vector<std::string>& out) {
  // Checked before the path is parsed, so that a foreign command yields nothing instead of a usage
  // error and the caller can go on.
  static const char* const known[] = {"items", "choose", "select", "check", "uncheck", "address", "header", "link"};
  bool ours = false;
  for (const char* k : known) ours |= cmd == k;
  if (!ours) return std::nullopt;
  const auto [path, arg] = Split(rest);
  if (path.empty()) return "error " + cmd + " <path> ...";
  const HWND h = au::FindWindowByPath(Utf8ToUtf16(path));
  if (!h) return "error no such window";

  if (cmd == "items") {
    // The window can disappear between the path lookup and this listing, hence the second check.
    const auto info = Info(h);
    if (!info) return "error no such window";
    for (std::size_t i = 0; i < info->items.size(); ++i) {
      const auto& it = info->items[i];
      std::ostringstream o;
      o << "item index=" << i << " selected=" << (it.selected ? 1 : 0) << " image=" << it.image << " data=" << it.data
        << " text=" << Quote(it.texts.empty() ? u"" : it.texts[0]);
      // The first text is printed as text, the others as numbered columns: A, B, C become text="A"
      // sub1="B" sub2="C".
      for (std::size_t k = 1; k < it.texts.size(); ++k) o << " sub" << k << '=' << Quote(it.texts[k]);
      out.push_back(o.str());
    }
    return "ok";
  }
  if (cmd == "choose") {
    if (arg.empty()) return "error choose <path> <item text>";
    return au::ChooseItem(h, Utf8ToUtf16(arg)) ? "ok" : "error no such item, or the control takes no input";
  }
  if (cmd == "select") {
    const auto n = Number(arg);
    if (!n) return "error select <path> <index>";
    return au::SelectItem(h, *n) ? "ok" : "error no such item, or the control takes no input";
  }
  if (cmd == "check" || cmd == "uncheck") {
    return au::SetChecked(h, cmd == "check") ? "ok" : "error not a check box or radio button that takes input";
  }
  if (cmd == "address") {
    if (arg.empty()) return "error address <path> <a.b.c.d>";
    return au::TypeAddress(h, Utf8ToUtf16(arg)) ? "ok" : "error not an address field that takes input";
  }
  if (cmd == "header") {
    const auto n = Number(arg);
    if (!n) return "error header <path> <column>";
    return au::ClickHeader(h, *n) ? "ok" : "error no such column header";
  }
  // Only "link" is left here. Without an index it takes link 0, but an index that is present and
  // malformed is still an error.
  const auto n = arg.empty() ? std::optional<int>(0) : Number(arg);
  if (!n) return "error link <path> [index]";
  return au::ClickLink(h, *n) ? "ok" : "error no such link";
}

}  // namespace plat::display
