// Version resources of program files, read from the PE file itself: the
// VS_VERSIONINFO block of its RT_VERSION resource (the first name and
// language). A file without one has no version.
#pragma once

#include "platform/base/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;

namespace plat::fs {
inline constexpr DWORD kErrorResourceTypeNotFound = 1813;
}

// The size of the file's version block, or 0 with the error: 2/3 missing,
// 193 not a PE file, 1813 no version resource. `handle` is set to 0.
DWORD GetFileVersionInfoSizeW(const WCHAR* name, DWORD* handle);
// Copies the version block (at most `size` bytes) into `data`.
BOOL GetFileVersionInfoW(const WCHAR* name, DWORD handle, DWORD size, void* data);
// Finds a value in a block from GetFileVersionInfoW: "\" is the
// VS_FIXEDFILEINFO (52 bytes), "\StringFileInfo\040904B0\FileVersion" a text
// (length in characters with its terminator), "\VarFileInfo\Translation" bytes.
// FALSE when the block has no such value.
BOOL VerQueryValueW(const void* block, const WCHAR* sub_block, void** buffer, UINT* length);
