// The device XML the engine answers with (see velk_engine.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velk {

// Element name and text (UTF-8 from the device; bytes that are not UTF-8 are
// read as Latin-1, and characters XML cannot hold are dropped).
using Fields = std::vector<std::pair<std::string, std::string>>;

std::u16string DeviceElement(const Fields& fields);
std::u16string DeviceList(const std::vector<std::u16string>& elements);

// The text as UTF-16 by the rule above.
std::u16string DeviceText(const std::string& bytes);

}  // namespace velk
