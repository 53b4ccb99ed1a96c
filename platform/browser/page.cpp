/*
 * Reads HTML in one forward pass into a flat Page, and later turns that page's fields into
 * url-encoded form data. Text gathers in a buffer until a block tag or a form input flushes it as
 * one item. Items refer to fields by index, so the field order must not change after parsing.
 * FormData reads the field values at the time of the call, so what was typed or ticked since
 * parsing is what gets sent.
 */
#include "platform/browser/page.h"

#include <cctype>
#include <map>

namespace plat::browser::detail {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Picks one to four bytes by the size of cp: 0xE9 takes the second branch and becomes 0xC3 0xA9.
// Values from 0x110000 up append nothing.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) out += static_cast<char>(0xC0 | (cp >> 6)), out += static_cast<char>(0x80 | (cp & 0x3F));
  else if (cp < 0x10000)
    out += static_cast<char>(0xE0 | (cp >> 12)), out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
        out += static_cast<char>(0x80 | (cp & 0x3F));
  else if (cp < 0x110000)
    out += static_cast<char>(0xF0 | (cp >> 18)), out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
}

// Makes a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<". A
// reference it does not know stays as written.
std::string Decode(const std::string& s) {
  static const std::map<std::string, const char*> kNamed = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t semi = s.find(';', i);
    // A semicolon more than ten characters on is taken as ordinary text, which leaves this "&"
    // literal.
    if (semi == std::string::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == '#') {
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      std::string digits = name.substr(hex ? 2 : 1);
      char* end = nullptr;
      unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // The number must reach up to the semicolon: "&#x41;" gives 65, an "A", while "&#12z;" stays
      // as written.
      if (!digits.empty() && end && *end == 0) {
        AppendUtf8(out, cp);
        i = semi;
        continue;
      }
    } else if (auto it = kNamed.find(name); it != kNamed.end()) {
      out += it->second;
      i = semi;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Blanks and line breaks folded into single spaces, trimmed.
std::string Collapse(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // Leading blanks are dropped because out is still empty; trailing ones because a space is
      // only written before a following character.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

struct Tag {
  std::string name;  // lower case, "/name" for an end tag
  std::map<std::string, std::string> attrs;
};

// Reads the tag that starts at text[at] == '<'; returns the position after it.
std::size_t ReadTag(const std::string& text, std::size_t at, Tag& tag) {
  std::size_t i = at + 1, n = text.size();
  auto skip = [&] {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  std::size_t start = i;
  while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '>' && text[i] != '/') ++i;
  // A slash right after "<" belongs to the name, so "</div>" gives "/div"; in "<br/>" the name has
  // already ended before the slash.
  if (i < n && text[i] == '/' && i == start) {
    ++i;
    while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '>') ++i;
  }
  tag.name = Lower(text.substr(start, i - start));
  for (;;) {
    skip();
    // A tag cut off by the end of the text counts as read, and the caller's loop ends.
    if (i >= n) return n;
    if (text[i] == '>') return i + 1;
    if (text[i] == '/') {
      ++i;
      continue;
    }
    std::size_t ns = i;
    while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '=' && text[i] != '>' &&
           text[i] != '/')
      ++i;
    std::string name = Lower(text.substr(ns, i - ns));
    skip();
    std::string value;
    if (i < n && text[i] == '=') {
      ++i;
      skip();
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        char q = text[i++];
        std::size_t vs = i;
        while (i < n && text[i] != q) ++i;
        value = text.substr(vs, i - vs);
        if (i < n) ++i;
      } else {
        // An unquoted value runs on through slashes, so action=/a/b keeps its whole path.
        std::size_t vs = i;
        while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '>') ++i;
        value = text.substr(vs, i - vs);
      }
    }
    // emplace keeps the first of two attributes with the same name.
    if (!name.empty()) tag.attrs.emplace(name, Decode(value));
  }
}

bool IsBlock(const std::string& name) {
  static const char* kBlocks[] = {"p", "div", "br", "h1", "h2", "h3", "h4", "li", "ul", "ol", "tr", "table",
                                  "form", "label", "body", "section", "header", "footer", "title"};
  // End tags break the text just as start tags do.
  std::string n = name[0] == '/' ? name.substr(1) : name;
  for (const char* b : kBlocks)
    if (n == b) return true;
  return false;
}

// Looks at the low four bits only, so FormEncode can pass the whole byte for the second digit.
char Hex(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// Works on bytes, so "a b&c" gives "a+b%26c" and a two-byte UTF-8 character gives two %XX groups.
std::string FormEncode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else out += '%', out += Hex(c >> 4), out += Hex(c);
  }
  return out;
}

}  // namespace

Page ParseHtml(const std::string& html) {
  Page page;
  std::string text;
  bool in_form = false, form_done = false;
  auto flush = [&] {
    std::string t = Collapse(Decode(text));
    if (!t.empty()) page.items.push_back({t, std::nullopt});
    text.clear();
  };
  std::size_t i = 0, n = html.size();
  while (i < n) {
    if (html[i] != '<') {
      text += html[i++];
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", i + 4);
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    Tag tag;
    std::size_t after = ReadTag(html, i, tag);
    i = after;
    if (tag.name.empty() || tag.name[0] == '!' || tag.name[0] == '?') continue;
    // The content of these elements is skipped over as raw text, since a "<" in a script would
    // otherwise be read as a tag. Without an end tag the rest of the input belongs to the element.
    if (tag.name == "script" || tag.name == "style" || tag.name == "title") {
      std::size_t end = html.find("</" + tag.name, i);
      std::string inner = html.substr(i, end == std::string::npos ? std::string::npos : end - i);
      if (tag.name == "title") page.title = Collapse(Decode(inner));
      i = end == std::string::npos ? n : html.find('>', end) == std::string::npos ? n : html.find('>', end) + 1;
      continue;
    }
    if (IsBlock(tag.name)) flush();
    if (tag.name == "form" && !form_done && !page.has_form) {
      in_form = page.has_form = true;
      // A missing action gives an empty string, which Submit takes as the page's own address.
      page.form_action = tag.attrs["action"];
      page.form_method = Lower(tag.attrs.count("method") ? tag.attrs["method"] : "get");
    } else if (tag.name == "/form" && in_form) {
      in_form = false;
      form_done = true;
    } else if (tag.name == "input" && in_form) {
      // Puts the text before the input into its own item, so a caption comes ahead of its field.
      flush();
      Field f;
      f.type = Lower(tag.attrs.count("type") ? tag.attrs["type"] : "text");
      f.name = tag.attrs["name"];
      f.value = tag.attrs["value"];
      f.checked = tag.attrs.count("checked") > 0;
      if (f.type == "checkbox" && !tag.attrs.count("value")) f.value = "on";
      // Folded into "text" so that focus, typing and drawing need not know these types.
      if (f.type == "email" || f.type == "tel" || f.type == "search" || f.type == "url") f.type = "text";
      page.fields.push_back(f);
      // Hidden fields are sent with the form but get no item, hence no box on screen.
      if (f.type != "hidden") page.items.push_back({"", page.fields.size() - 1});
    }
  }
  // Text after the last block tag is still in the buffer.
  flush();
  return page;
}

// Leaves out unnamed fields, unticked checkboxes and each submit button other than the one
// pressed. With q holding "a b" and t holding "1" the result is "q=a+b&t=1".
std::string FormData(const Page& page, std::optional<std::size_t> submit) {
  std::string out;
  for (std::size_t i = 0; i < page.fields.size(); ++i) {
    const Field& f = page.fields[i];
    if (f.name.empty()) continue;
    if (f.type == "checkbox" && !f.checked) continue;
    if (f.type == "submit" && submit != i) continue;
    if (!out.empty()) out += '&';
    out += FormEncode(f.name) + "=" + FormEncode(f.value);
  }
  return out;
}

}  // namespace plat::browser::detail
