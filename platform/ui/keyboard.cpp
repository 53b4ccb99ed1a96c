/*
 * Maps between virtual keys, characters and key names by linear search of one table, built on
 * first use and unchanged after that. A name is tried against the aliases, then the table's names,
 * and last, if it is a single character, through the character search.
 */
#include "platform/ui/keyboard.h"

#include <vector>

#include "platform/base/text.h"

namespace plat::ui {
namespace {

struct Key {
  WPARAM vk;
  char16_t plain;
  char16_t shifted;
  const char16_t* name;  // nullptr: no name of its own
};

const std::vector<Key>& Table() {
  static const auto* table = [] {
    auto* t = new std::vector<Key>{
        {VK_BACK, 0x08, 0x08, u"back"},   {VK_TAB, u'\t', u'\t', u"tab"},     {VK_RETURN, u'\r', u'\r', u"enter"},
        {VK_ESCAPE, 0x1B, 0x1B, u"esc"},  {VK_SPACE, u' ', u' ', u"space"},   {VK_LEFT, 0, 0, u"left"},
        {VK_RIGHT, 0, 0, u"right"},       {VK_UP, 0, 0, u"up"},               {VK_DOWN, 0, 0, u"down"},
        {VK_HOME, 0, 0, u"home"},         {VK_END, 0, 0, u"end"},             {VK_DELETE, 0, 0, u"delete"},
        {VK_PRIOR, 0, 0, u"pageup"},      {VK_NEXT, 0, 0, u"pagedown"},       {VK_OEM_1, u';', u':', nullptr},
        {VK_OEM_PLUS, u'=', u'+', nullptr}, {VK_OEM_COMMA, u',', u'<', nullptr}, {VK_OEM_MINUS, u'-', u'_', nullptr},
        {VK_OEM_PERIOD, u'.', u'>', nullptr}, {VK_OEM_2, u'/', u'?', nullptr}, {VK_OEM_3, u'`', u'~', nullptr},
        {VK_OEM_4, u'[', u'{', nullptr},  {VK_OEM_5, u'\\', u'|', nullptr},   {VK_OEM_6, u']', u'}', nullptr},
        {VK_OEM_7, u'\'', u'"', nullptr},
    };
    // Indexed by the digit, so it starts with the sign on 0: d = 1 gives key '1' with u'1' and
    // u'!'.
    static const char16_t shifted_digits[] = u")!@#$%^&*(";
    for (int d = 0; d < 10; ++d) t->push_back(Key{static_cast<WPARAM>('0' + d), static_cast<char16_t>(u'0' + d), shifted_digits[d], nullptr});
    for (int c = 0; c < 26; ++c) t->push_back(Key{static_cast<WPARAM>('A' + c), static_cast<char16_t>(u'a' + c), static_cast<char16_t>(u'A' + c), nullptr});
    return t;
  }();
  return *table;
}

// The pointer stays valid, since the table is neither freed nor changed once built.
const Key* Find(WPARAM vk) {
  for (const auto& k : Table()) {
    if (k.vk == vk) return &k;
  }
  return nullptr;
}

}  // namespace

WCHAR KeyCharacter(WPARAM vk, bool shift) {
  const Key* k = Find(vk);
  if (!k) return 0;
  return shift ? k->shifted : k->plain;
}

std::optional<KeyStroke> KeyForCharacter(char16_t c) {
  // Keeps out the 0 that marks a key without a character, which would otherwise match VK_LEFT, and
  // control codes such as tab.
  if (c < u' ') return std::nullopt;
  for (const auto& k : Table()) {
    if (k.plain == c) return KeyStroke{k.vk, false};
    if (k.shifted == c) return KeyStroke{k.vk, true};
  }
  return std::nullopt;
}

std::optional<WPARAM> KeyByName(std::u16string_view name) {
  static const std::pair<const char16_t*, WPARAM> aliases[] = {{u"return", VK_RETURN}, {u"escape", VK_ESCAPE}};
  for (const auto& [alias, vk] : aliases) {
    if (EqualsNoCase(name, alias)) return vk;
  }
  for (const auto& k : Table()) {
    if (k.name && EqualsNoCase(name, k.name)) return k.vk;
  }
  // A letter or a digit names its own key.
  if (name.size() == 1) {
    const auto key = KeyForCharacter(name[0]);
    // Shift tells a digit from the sign on its key: u"1" gives '1', while u"!" finds the same key
    // with Shift and is refused. Letters pass either way, so u"a" and u"A" both give 'A'.
    if (key && ((key->vk >= '0' && key->vk <= '9' && !key->shift) || (key->vk >= 'A' && key->vk <= 'Z'))) return key->vk;
  }
  return std::nullopt;
}

}  // namespace plat::ui
