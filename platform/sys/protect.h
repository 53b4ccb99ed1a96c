// Data protection of the simulated machine, in place of the system's: bytes
// are sealed with AES-256-GCM under a key kept in the system root
// (<root>/protect.key, readable and writable by its owner only, made on first
// use). A blob opens only on the machine that sealed it and only unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat::sys {

// The sealed bytes, or nothing when the key cannot be made or read.
[[nodiscard]] std::optional<std::string> ProtectData(std::string_view plain);
// The original bytes, or nothing for a blob that is not this machine's or
// was changed.
[[nodiscard]] std::optional<std::string> UnprotectData(std::string_view blob);

// The same for wide text, sealed as a text of its own (a prefix and Base64),
// so that it can be stored where a string goes.
[[nodiscard]] std::optional<std::u16string> ProtectText(std::u16string_view plain);
[[nodiscard]] std::optional<std::u16string> UnprotectText(std::u16string_view sealed);
// Whether a text has the sealed form (it may still fail to open).
bool IsProtectedText(std::u16string_view text);

}  // namespace plat::sys
