// Libraries by Windows name and the system's own libraries as built-in modules.
//
// LoadLibrary takes absolute Windows paths only (no search path): "...\Y.dll"
// loads the shared object "libY.so" beside it (else "Y.so", else the file
// itself). The system libraries the program looks up at run time
// ("kernel32.dll", "advapi32.dll", ...) are built-in modules whose entry points
// the layer modules register; names match without case, and a test can
// remove any entry point to reach the program's "missing" branches (also by
// machine.ini [missing] "<module>!<entry>=1"; an ordinal's entry is "#<n>").
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace plat::module {

// Registers an entry point of a built-in module (done once by the layer module that implements it).
void RegisterBuiltin(std::u16string_view module_name, std::string_view entry, void* address);
// Makes an entry point of a built-in module missing (GetProcAddress gives null, error 127), or restores it.
void SetBuiltinMissing(std::u16string_view module_name, std::string_view entry, bool missing);

// Static libraries drop object files nobody references, so a layer module
// registers its entries from code its users reach (its first call, or a
// function they call), never from a static initialiser alone. The kernel32
// entries of WOW64 and the system information are registered by this module.

// Registers an entry point of a built-in module by ordinal.
void RegisterBuiltinOrdinal(std::u16string_view module_name, WORD ordinal, void* address);
// Makes a whole built-in module missing (LoadLibrary gives 126), or restores
// it; also by machine.ini [missing] "<module>=1".
void SetBuiltinModuleMissing(std::u16string_view module_name, bool missing);
// The loader's text for the calling thread's last failed library load, for diagnostics.
std::string LastLoadError();
// The Windows path of a loaded library, or of a built-in module in the System
// folder; empty for an unknown handle.
std::u16string FileNameOf(HMODULE module);

}  // namespace plat::module

// Absolute Windows path of a library, or a built-in module's name (also as a
// path in the System or SysWOW64 folder); a name without an extension gains
// ".dll". Loading a library twice gives the same handle, counted. NULL with
// 126 (or 87 for a relative path). Failure switch "LoadLibrary".
HMODULE LoadLibraryW(LPCWSTR path);
// A built-in module by name, or a loaded library by its path; NULL with 126.
HMODULE GetModuleHandleW(LPCWSTR name);
// Entry by name; NULL with 127.
void* GetProcAddress(HMODULE module, const char* name);
// Entry by ordinal (a value below 0x10000 in place of a name).
void* GetProcAddressOrdinal(HMODULE module, WORD ordinal);
BOOL FreeLibrary(HMODULE module);
