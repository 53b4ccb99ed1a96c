// The program's own file carries no version resource on this host: its
// version block is made from the version the build gave it.
#pragma once

#include <string>

namespace plat::fs::detail {

// True when `name` is the running program's file, by the name
// GetModuleFileName gives it or by the host file it maps to.
bool IsOwnProgram(const char16_t* name);
// A VS_VERSIONINFO block (fixed file information, FileVersion and
// ProductVersion texts in U.S. English, the translation) of plat::program::OwnVersion.
std::string OwnVersionBlock();

}  // namespace plat::fs::detail
