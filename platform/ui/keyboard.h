// The keyboard: one table of the keys the layer knows (a US layout), read in
// both directions. The input layer reads it to turn a key into its character
// (TranslateMessage); the automation reads it to type a character as the key
// that makes it and to find a key by its name.
#pragma once

#include <optional>
#include <string_view>

#include "platform/ui/messages.h"

namespace plat::ui {

struct KeyStroke {
  WPARAM vk = 0;
  bool shift = false;
};

// The character a key makes, with or without Shift; 0 for a key that makes
// none (arrows, Home, ...). Letters give their lower case without Shift.
WCHAR KeyCharacter(WPARAM vk, bool shift);
// The key, and whether Shift is held, that types a printable character
// (from the blank on); none for a character without a key of its own, which
// is typed as VK_PACKET.
std::optional<KeyStroke> KeyForCharacter(char16_t c);
// The virtual key of a name, without case: "enter" ("return"), "esc"
// ("escape"), "tab", "space", "back", "left", "right", "up", "down", "home",
// "end", "delete", "pageup", "pagedown", or a single letter or digit.
std::optional<WPARAM> KeyByName(std::u16string_view name);

}  // namespace plat::ui
