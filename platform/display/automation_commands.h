// The automation's commands for time and devices (the protocol is in display.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat::display::detail {

// Runs `cmd` when it is one of these commands: the status line ("ok" or
// "error ..."), with its result lines appended to `out`; nothing for another command.
std::optional<std::string> RunTimeOrDeviceCommand(const std::string& cmd, const std::string& rest,
                                                  std::vector<std::string>& out);

}  // namespace plat::display::detail
