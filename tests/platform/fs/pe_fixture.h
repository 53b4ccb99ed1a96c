// Small PE files for version tests: a 32-bit image with one resource section.
#pragma once

#include <cstdint>
#include <string>

namespace plvtest {

// A PE file whose version resource gives these file-version halves (and the
// text "FileVersion" under "\StringFileInfo\040904B0").
std::string PeWithVersion(std::uint32_t ms, std::uint32_t ls);
// A PE file without resources.
std::string PeWithoutVersion();

}  // namespace plvtest
