// Resources of the program and its libraries, as compiled-in data.
//
// A module's resources are tables of bytes built into it: the CMake function
// plv_add_resources(<target> TYPE <type> FILES <file>...) turns files into a
// source of the target that registers each file, at start-up, under the
// program's module (NULL) with its upper-case file name without extension as
// the resource name ("busy.gif" -> "BUSY"). The layer's module loader, or a
// library itself, can register tables under another module handle.
//
// What a resource holds, by type:
// - "IMAGE" and other custom types: the raw bytes (a picture file).
// - RT_BITMAP: a BMP file, with or without its 14-byte file header.
// - RT_GROUP_ICON: a whole ICO file (the images it lists come with it).
// Names and types compare without case; a number (MAKEINTRESOURCE) is its own name.
// Resource data is never freed: LoadResource and LockResource give it as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/types.h"

using HRSRC = std::uint32_t;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
using HGLOBAL = std::uint32_t;

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF; }

inline const LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(2);
inline const LPCWSTR RT_ICON = MAKEINTRESOURCEW(3);
inline const LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(10);

namespace plat::res {

// The key of a resource name or type: "#<n>" for a number, else the upper-case name.
std::u16string Key(LPCWSTR name_or_type);
// Registers bytes that live as long as the process (static data).
void Register(HMODULE module, std::u16string_view type, std::u16string_view name, std::span<const BYTE> bytes);
// The bytes of a resource, or an empty span.
std::span<const BYTE> Find(HMODULE module, LPCWSTR type, LPCWSTR name);

// Registers a table at static initialisation; used by generated sources.
struct StaticEntry {
  const char16_t* type;
  const char16_t* name;
  const BYTE* data;
  std::size_t size;
};
struct StaticTable {
  StaticTable(const StaticEntry* entries, std::size_t count);
};

}  // namespace plat::res

// NULL with 1813 (type) or 1814 (name) when the module has no such resource.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
