// The keyboard table read both ways: characters, keys and key names.
#include <gtest/gtest.h>

#include "platform/ui/keyboard.h"

namespace {

using plat::ui::KeyByName;
using plat::ui::KeyCharacter;
using plat::ui::KeyForCharacter;

TEST(Keyboard, EveryPrintableAsciiCharacterTypesAsTheKeyThatMakesIt) {
  // Runs from the space to the tilde; 0x7F is a control character and stays out. Each character
  // must survive the way to key and shift state and back.
  for (char16_t c = u' '; c < 0x7F; ++c) {
    const auto key = KeyForCharacter(c);
    ASSERT_TRUE(key) << static_cast<int>(c);
    EXPECT_EQ(KeyCharacter(key->vk, key->shift), c) << static_cast<int>(c);
  }
}

TEST(Keyboard, CharactersWithoutAKeyAndControlCharactersHaveNone) {
  EXPECT_FALSE(KeyForCharacter(u'\u00e9'));
  EXPECT_FALSE(KeyForCharacter(u'\t'));
  EXPECT_FALSE(KeyForCharacter(u'\r'));
  // Zero stands for a key that makes no character.
  EXPECT_EQ(KeyCharacter(VK_LEFT, false), 0);
  EXPECT_EQ(KeyCharacter('A', false), u'a');
  EXPECT_EQ(KeyCharacter('2', true), u'@');
}

TEST(Keyboard, NamesWithoutCaseAliasesLettersAndDigits) {
  EXPECT_EQ(KeyByName(u"Enter"), VK_RETURN);
  EXPECT_EQ(KeyByName(u"return"), VK_RETURN);
  EXPECT_EQ(KeyByName(u"ESCAPE"), VK_ESCAPE);
  EXPECT_EQ(KeyByName(u"pagedown"), VK_NEXT);
  EXPECT_EQ(KeyByName(u"q"), static_cast<WPARAM>('Q'));
  EXPECT_EQ(KeyByName(u"7"), static_cast<WPARAM>('7'));
  // A character that needs shift is not a key name, though KeyForCharacter does find a key for it.
  // A modifier alone and an empty name are refused too.
  EXPECT_FALSE(KeyByName(u"@"));
  EXPECT_FALSE(KeyByName(u"ctrl"));
  EXPECT_FALSE(KeyByName(u""));
}

}  // namespace
