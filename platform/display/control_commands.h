// The automation socket's commands for the standard controls; not for use
// outside platform/display.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat::display {

// Runs `cmd` when it is one of the control commands (display.h): appends its
// result lines and returns "ok" or "error ..."; nothing for another command.
// `rest` is the line after the command word.
std::optional<std::string> RunControlCommand(const std::string& cmd, const std::string& rest,
                                             std::vector<std::string>& out);

}  // namespace plat::display
