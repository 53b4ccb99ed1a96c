// The resource tables of the program and its libraries.
#include "platform/gfx/resource.h"

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace plat::res {
namespace {

// The one mutex guards both members. Handles are only ever appended, so a number given out once
// keeps naming the same bytes for the rest of the run.
struct Store {
  std::mutex m;
  // (module, type key, name key) -> bytes
  std::map<std::tuple<HMODULE, std::u16string, std::u16string>, std::span<const BYTE>> items;
  // Handles: index + 1 into this list.
  std::vector<std::span<const BYTE>> handles;
};

// Built on first use, so that StaticTable constructors can register entries before this source's
// own statics would have been set up. The store is not deleted, which keeps it usable while other
// statics are being destroyed.
Store& Items() {
  static auto* s = new Store;
  return *s;
}

}  // namespace

std::u16string Key(LPCWSTR name_or_type) {
  if (!name_or_type) return {};
  // This test must come before the value is read as a string: a number such as 14 is no valid
  // address. MAKEINTRESOURCEW(14) gives the key "#14".
  if (IS_INTRESOURCE(name_or_type)) {
    return u"#" + plat::Utf8ToUtf16(std::to_string(reinterpret_cast<std::uintptr_t>(name_or_type)));
  }
  std::u16string_view v(name_or_type, plat::WcsLen(name_or_type));
  // "#12" names resource 12, as on Windows.
  return plat::ToUpper(v);
}

void Register(HMODULE module, std::u16string_view type, std::u16string_view name, std::span<const BYTE> bytes) {
  Store& s = Items();
  std::lock_guard lock(s.m);
  // Registering the same module, type and name again replaces the span. Handles already given out
  // for the earlier bytes still point at those.
  s.items[{module, plat::ToUpper(type), plat::ToUpper(name)}] = bytes;
}

// Takes the type before the name, while FindResourceW takes the name first.
std::span<const BYTE> Find(HMODULE module, LPCWSTR type, LPCWSTR name) {
  if (!type || !name) return {};
  Store& s = Items();
  std::lock_guard lock(s.m);
  auto it = s.items.find({module, Key(type), Key(name)});
  return it == s.items.end() ? std::span<const BYTE>() : it->second;
}

StaticTable::StaticTable(const StaticEntry* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    Register(0, entries[i].type, entries[i].name, std::span<const BYTE>(entries[i].data, entries[i].size));
}

}  // namespace plat::res

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = plat::res::Items();
  // The mutex is not recursive, so the search is done here directly: a call to Find would lock it
  // a second time and hang. Key takes no lock.
  std::lock_guard lock(s.m);
  auto type_key = plat::res::Key(type);
  auto it = s.items.find({module, type_key, plat::res::Key(name)});
  if (it == s.items.end()) {
    // The lookup has failed by now, and this scan only picks the error: 1814 if the module has
    // some other resource of this type, 1813 if it has none.
    bool any_of_type = false;
    for (const auto& [k, v] : s.items) {
      if (std::get<0>(k) == module && std::get<1>(k) == type_key) any_of_type = true;
    }
    SetLastError(any_of_type ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  // Asking again for the same bytes gives the same handle, so the list does not grow with repeated
  // lookups. Address and size are compared, not contents; two names registered for one block share
  // a handle.
  for (std::size_t i = 0; i < s.handles.size(); ++i) {
    if (s.handles[i].data() == it->second.data() && s.handles[i].size() == it->second.size())
      return static_cast<HRSRC>(i + 1);
  }
  s.handles.push_back(it->second);
  return static_cast<HRSRC>(s.handles.size());
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  auto& s = plat::res::Items();
  std::lock_guard lock(s.m);
  // Handles start at 1 because 0 means failure. The module plays no part in the check.
  if (resource == 0 || resource > s.handles.size()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(s.handles[resource - 1].size());
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  auto& s = plat::res::Items();
  std::lock_guard lock(s.m);
  if (resource == 0 || resource > s.handles.size()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Nothing is loaded or copied: the resource number itself serves as the data handle, which
  // LockResource looks up in the same list.
  return resource;
}

const void* LockResource(HGLOBAL data) {
  auto& s = plat::res::Items();
  std::lock_guard lock(s.m);
  // A bad handle gives null here without setting the last error, unlike in the two functions
  // above.
  if (data == 0 || data > s.handles.size()) return nullptr;
  return s.handles[data - 1].data();
}
