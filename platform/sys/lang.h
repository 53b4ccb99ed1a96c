// Languages, locales and the user's country of the simulated machine.
//
// Seven language sources, each set on its own in machine.ini [language], so
// that a program's fall-back order can be tested:
//   thread_preferred, user_preferred, system_preferred   lists of locale names
//                                                        ("ko-KR,en-US"; an empty value is an empty list)
//   user_default_ui, system_default_ui                   a locale name or a LANGID ("0x0412"; "0" for none)
//   user_default, system_default                         the same, for the user's and the system's locale
// and [language] country, an ISO 3166 alpha-2 code ("KR").
// A key that is absent takes the host's locale: the preferred lists from
// LANGUAGE, else LC_ALL, LC_MESSAGES, LANG; the default locales from LC_ALL,
// else LANG; the country from the user's default locale; "C" and "POSIX"
// count as en-US. The thread and system lists default to the user's list,
// the default UI languages to the first entry of their preferred list.
//
// Locale names and LCIDs come from a built-in table of the common languages
// (neutral names such as "ko" included); country names from a table of the
// ISO 3166 countries with their English names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace plat::sys {

enum class LangSource {
  ThreadPreferred,
  UserPreferred,
  SystemPreferred,
};

// The locale names of a preferred-UI-language list.
std::vector<std::u16string> PreferredUILanguages(LangSource source);
LANGID UserDefaultUILanguage();
LANGID SystemDefaultUILanguage();
LCID UserDefaultLocale();
LCID SystemDefaultLocale();

// "ko-KR" <-> 0x0412 (also neutral "ko" <-> 0x0012); names without case.
std::optional<LCID> LocaleNameToId(std::u16string_view name);
std::optional<std::u16string> LocaleIdToName(LCID id);

// The configured country: ISO 3166 alpha-2, upper case; empty when none.
std::u16string UserCountry();
// The English name of a country by alpha-2 code, or nothing.
std::optional<std::u16string> CountryEnglishName(std::u16string_view alpha2);
// The alpha-2 code of a locale's country ("ko-KR" gives "KR"), or nothing.
std::optional<std::u16string> LocaleCountry(LCID id);

}  // namespace plat::sys

// Win32-shaped calls over the above.
using GEOID = LONG;
using GEOTYPE = DWORD;
using GEOCLASS = DWORD;
using LCTYPE = DWORD;

inline constexpr DWORD MUI_LANGUAGE_ID = 0x4;
inline constexpr DWORD MUI_LANGUAGE_NAME = 0x8;
inline constexpr DWORD MUI_THREAD_LANGUAGES = 0x40;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCTYPE LOCALE_SENGLISHLANGUAGENAME = 0x1001;
inline constexpr LCTYPE LOCALE_SENGCOUNTRY = 0x1002;
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x59;
inline constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x5A;
inline constexpr LCTYPE LOCALE_SNAME = 0x5C;
inline constexpr GEOCLASS GEOCLASS_NATION = 16;
inline constexpr GEOTYPE GEO_ISO2 = 4;
inline constexpr GEOTYPE GEO_FRIENDLYNAME = 8;
inline constexpr GEOID GEOID_NOT_AVAILABLE = -1;
inline constexpr int LOCALE_NAME_MAX_LENGTH = 85;

// The list as a double-terminated string of names (MUI_LANGUAGE_NAME) or of
// four-digit hexadecimal ids (MUI_LANGUAGE_ID). With a null buffer and a size
// of 0, gives the needed size in characters; a buffer too small fails with
// 122 and the needed size. Can be made to fail by the failure switch of its
// own name.
BOOL GetThreadPreferredUILanguages(DWORD flags, ULONG* num_languages, WCHAR* buffer, ULONG* buffer_size);
BOOL GetUserPreferredUILanguages(DWORD flags, ULONG* num_languages, WCHAR* buffer, ULONG* buffer_size);
BOOL GetSystemPreferredUILanguages(DWORD flags, ULONG* num_languages, WCHAR* buffer, ULONG* buffer_size);
// 0 with 87 for an unknown name; "" is the invariant locale, null the user's.
LCID LocaleNameToLCID(LPCWSTR name, DWORD flags);
// Length with the terminator, or 0 (87 unknown locale, 122 buffer too small).
int LCIDToLocaleName(LCID locale, WCHAR* name, int size, DWORD flags);
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
// LOCALE_SENGCOUNTRY, LOCALE_SISO3166CTRYNAME, LOCALE_SISO639LANGNAME,
// LOCALE_SNAME and LOCALE_SENGLISHLANGUAGENAME. For LOCALE_USER_DEFAULT the
// country is the configured one. A size of 0 gives the needed size with the
// terminator; otherwise the length copied with the terminator, or 0 (87, 122,
// 1004 for an unsupported LCTYPE).
int GetLocaleInfoW(LCID locale, LCTYPE type, WCHAR* data, int size);
// The configured country as a GEOID of this layer's own numbering (not the
// system's), for GetGeoInfoW; GEOID_NOT_AVAILABLE without a country.
GEOID GetUserGeoID(GEOCLASS geo_class);
// GEO_ISO2 and GEO_FRIENDLYNAME (English); sizes as GetLocaleInfoW.
int GetGeoInfoW(GEOID location, GEOTYPE type, WCHAR* data, int size, LANGID language);
