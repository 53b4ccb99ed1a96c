// LocalAlloc and LocalFree: the allocator whose blocks the system hands to a
// caller to free (security lists, formatted messages). Only fixed blocks: the
// value returned is the memory itself.
#pragma once

#include <cstdlib>

#include "platform/base/types.h"

using HLOCAL = void*;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// NULL when no memory is left.
inline HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes == 0) bytes = 1;
  return (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
}

// Always succeeds and returns NULL, as on success; NULL is accepted.
inline HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}
