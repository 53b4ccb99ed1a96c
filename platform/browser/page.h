// The stand-in's view of a loaded page: its title, its text in blocks, and
// the fields of its first form, read from the HTML with a small tokenizer
// (no scripts, no styles).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat::browser::detail {

struct Field {
  std::string type;  // "text", "password", "hidden", "checkbox", "submit"
  std::string name;
  std::string value;  // typed text, or the value sent when checked / pressed
  bool checked = false;
};

struct Page {
  std::string title;
  // Text blocks and fields in document order: a block is text, a field an index.
  struct Item {
    std::string text;
    std::optional<std::size_t> field;
  };
  std::vector<Item> items;
  std::vector<Field> fields;
  bool has_form = false;
  std::string form_action;  // as written, relative to the page
  std::string form_method;  // "get" or "post"
};

Page ParseHtml(const std::string& html);
// The form's data as application/x-www-form-urlencoded, in field order;
// `submit` is the button that sent it, when one did.
std::string FormData(const Page& page, std::optional<std::size_t> submit);

}  // namespace plat::browser::detail
