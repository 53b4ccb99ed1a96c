// Internal: files in the system root that stand for named kernel objects.
#pragma once

#include <string>
#include <string_view>

namespace plat::process::detail {

// <root>/objects/<kind>, created when missing.
std::string ObjectFolder(std::string_view kind);
// One file-name component for an object name: letters, digits, "-" and "_"
// kept, every other byte of its UTF-8 form as "%XX"; a long name is cut and
// given a hash of the whole, so two names never share a file.
std::string EscapeName(std::u16string_view name);

}  // namespace plat::process::detail
