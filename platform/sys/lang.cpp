/*
 * Answers questions about languages, locales and countries from two constant tables, the
 * [language] settings and the host's environment variables. A setting that is present wins;
 * otherwise the value comes from LC_ALL, LANG and their relatives, turned into Windows-style
 * names. The functions in plat::sys do this work, and the Win32-shaped calls at the end add
 * argument checks, SetLastError codes and the copying into caller buffers. Nothing is cached here,
 * so each call works out its answer again.
 */
#include "platform/sys/lang.h"

#include <cstdlib>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::sys {
namespace {

struct LocaleEntry {
  const char16_t* name;
  LCID id;
  // The language alone, without region or script: zh-TW and zh-CN both say Chinese.
  const char16_t* language;
};

// Searched from the top by name or by id, first match taken, so rows may stand in any order as
// long as names and ids stay unique. Rows without a region, such as "ko", are neutral languages
// and have no country. The invariant locale has no row, so callers handle it themselves.
const LocaleEntry kLocales[] = {
    {u"ar", 0x0001, u"Arabic"}, {u"bg", 0x0002, u"Bulgarian"}, {u"ca", 0x0003, u"Catalan"},
    {u"zh-Hans", 0x0004, u"Chinese"}, {u"cs", 0x0005, u"Czech"}, {u"da", 0x0006, u"Danish"},
    {u"de", 0x0007, u"German"}, {u"el", 0x0008, u"Greek"}, {u"en", 0x0009, u"English"},
    {u"es", 0x000A, u"Spanish"}, {u"fi", 0x000B, u"Finnish"}, {u"fr", 0x000C, u"French"},
    {u"he", 0x000D, u"Hebrew"}, {u"hu", 0x000E, u"Hungarian"}, {u"is", 0x000F, u"Icelandic"},
    {u"it", 0x0010, u"Italian"}, {u"ja", 0x0011, u"Japanese"}, {u"ko", 0x0012, u"Korean"},
    {u"nl", 0x0013, u"Dutch"}, {u"no", 0x0014, u"Norwegian"}, {u"pl", 0x0015, u"Polish"},
    {u"pt", 0x0016, u"Portuguese"}, {u"ro", 0x0018, u"Romanian"}, {u"ru", 0x0019, u"Russian"},
    {u"hr", 0x001A, u"Croatian"}, {u"sk", 0x001B, u"Slovak"}, {u"sq", 0x001C, u"Albanian"},
    {u"sv", 0x001D, u"Swedish"}, {u"th", 0x001E, u"Thai"}, {u"tr", 0x001F, u"Turkish"},
    {u"ur", 0x0020, u"Urdu"}, {u"id", 0x0021, u"Indonesian"}, {u"uk", 0x0022, u"Ukrainian"},
    {u"be", 0x0023, u"Belarusian"}, {u"sl", 0x0024, u"Slovenian"}, {u"et", 0x0025, u"Estonian"},
    {u"lv", 0x0026, u"Latvian"}, {u"lt", 0x0027, u"Lithuanian"}, {u"fa", 0x0029, u"Persian"},
    {u"vi", 0x002A, u"Vietnamese"}, {u"hi", 0x0039, u"Hindi"}, {u"ms", 0x003E, u"Malay"},
    {u"zh", 0x7804, u"Chinese"}, {u"nb", 0x7C14, u"Norwegian Bokmal"}, {u"zh-Hant", 0x7C04, u"Chinese"},
    {u"ar-SA", 0x0401, u"Arabic"}, {u"bg-BG", 0x0402, u"Bulgarian"}, {u"ca-ES", 0x0403, u"Catalan"},
    {u"zh-TW", 0x0404, u"Chinese"}, {u"cs-CZ", 0x0405, u"Czech"}, {u"da-DK", 0x0406, u"Danish"},
    {u"de-DE", 0x0407, u"German"}, {u"el-GR", 0x0408, u"Greek"}, {u"en-US", 0x0409, u"English"},
    {u"fi-FI", 0x040B, u"Finnish"}, {u"fr-FR", 0x040C, u"French"}, {u"he-IL", 0x040D, u"Hebrew"},
    {u"hu-HU", 0x040E, u"Hungarian"}, {u"is-IS", 0x040F, u"Icelandic"}, {u"it-IT", 0x0410, u"Italian"},
    {u"ja-JP", 0x0411, u"Japanese"}, {u"ko-KR", 0x0412, u"Korean"}, {u"nl-NL", 0x0413, u"Dutch"},
    {u"nb-NO", 0x0414, u"Norwegian Bokmal"}, {u"pl-PL", 0x0415, u"Polish"}, {u"pt-BR", 0x0416, u"Portuguese"},
    {u"ro-RO", 0x0418, u"Romanian"}, {u"ru-RU", 0x0419, u"Russian"}, {u"hr-HR", 0x041A, u"Croatian"},
    {u"sk-SK", 0x041B, u"Slovak"}, {u"sq-AL", 0x041C, u"Albanian"}, {u"sv-SE", 0x041D, u"Swedish"},
    {u"th-TH", 0x041E, u"Thai"}, {u"tr-TR", 0x041F, u"Turkish"}, {u"ur-PK", 0x0420, u"Urdu"},
    {u"id-ID", 0x0421, u"Indonesian"}, {u"uk-UA", 0x0422, u"Ukrainian"}, {u"be-BY", 0x0423, u"Belarusian"},
    {u"sl-SI", 0x0424, u"Slovenian"}, {u"et-EE", 0x0425, u"Estonian"}, {u"lv-LV", 0x0426, u"Latvian"},
    {u"lt-LT", 0x0427, u"Lithuanian"}, {u"fa-IR", 0x0429, u"Persian"}, {u"vi-VN", 0x042A, u"Vietnamese"},
    {u"hi-IN", 0x0439, u"Hindi"}, {u"ms-MY", 0x043E, u"Malay"}, {u"ar-IQ", 0x0801, u"Arabic"},
    {u"zh-CN", 0x0804, u"Chinese"}, {u"de-CH", 0x0807, u"German"}, {u"en-GB", 0x0809, u"English"},
    {u"es-MX", 0x080A, u"Spanish"}, {u"fr-BE", 0x080C, u"French"}, {u"it-CH", 0x0810, u"Italian"},
    {u"nl-BE", 0x0813, u"Dutch"}, {u"pt-PT", 0x0816, u"Portuguese"}, {u"sv-FI", 0x081D, u"Swedish"},
    {u"ar-EG", 0x0C01, u"Arabic"}, {u"zh-HK", 0x0C04, u"Chinese"}, {u"de-AT", 0x0C07, u"German"},
    {u"en-AU", 0x0C09, u"English"}, {u"es-ES", 0x0C0A, u"Spanish"}, {u"fr-CA", 0x0C0C, u"French"},
    {u"ar-LY", 0x1001, u"Arabic"}, {u"zh-SG", 0x1004, u"Chinese"}, {u"en-CA", 0x1009, u"English"},
    {u"fr-CH", 0x100C, u"French"}, {u"ar-DZ", 0x1401, u"Arabic"}, {u"en-NZ", 0x1409, u"English"},
    {u"ar-MA", 0x1801, u"Arabic"}, {u"en-IE", 0x1809, u"English"}, {u"ar-TN", 0x1C01, u"Arabic"},
    {u"en-ZA", 0x1C09, u"English"}, {u"ar-OM", 0x2001, u"Arabic"}, {u"ar-YE", 0x2401, u"Arabic"},
    {u"ar-SY", 0x2801, u"Arabic"}, {u"es-CO", 0x240A, u"Spanish"}, {u"ar-JO", 0x2C01, u"Arabic"},
    {u"es-AR", 0x2C0A, u"Spanish"}, {u"ar-LB", 0x3001, u"Arabic"}, {u"ar-KW", 0x3401, u"Arabic"},
    {u"es-CL", 0x340A, u"Spanish"}, {u"ar-AE", 0x3801, u"Arabic"}, {u"ar-BH", 0x3C01, u"Arabic"},
    {u"ar-QA", 0x4001, u"Arabic"}, {u"en-IN", 0x4009, u"English"}, {u"en-SG", 0x4809, u"English"},
    {u"es-US", 0x540A, u"Spanish"},
};

// ISO 3166-1 alpha-2 codes and English country names.
struct CountryEntry {
  const char16_t* code;
  const char16_t* name;
};

// A row's position is part of its meaning: GEOIDs are the index plus one, so AD is 1 and AE is 2,
// and inserting a row renumbers those after it. Codes must stay upper case, because GetUserGeoID
// compares them exactly.
const CountryEntry kCountries[] = {
    {u"AD", u"Andorra"}, {u"AE", u"United Arab Emirates"}, {u"AF", u"Afghanistan"},
    {u"AG", u"Antigua and Barbuda"}, {u"AI", u"Anguilla"}, {u"AL", u"Albania"}, {u"AM", u"Armenia"},
    {u"AO", u"Angola"}, {u"AQ", u"Antarctica"}, {u"AR", u"Argentina"}, {u"AS", u"American Samoa"},
    {u"AT", u"Austria"}, {u"AU", u"Australia"}, {u"AW", u"Aruba"}, {u"AX", u"Aland Islands"},
    {u"AZ", u"Azerbaijan"}, {u"BA", u"Bosnia and Herzegovina"}, {u"BB", u"Barbados"}, {u"BD", u"Bangladesh"},
    {u"BE", u"Belgium"}, {u"BF", u"Burkina Faso"}, {u"BG", u"Bulgaria"}, {u"BH", u"Bahrain"},
    {u"BI", u"Burundi"}, {u"BJ", u"Benin"}, {u"BL", u"Saint Barthelemy"}, {u"BM", u"Bermuda"},
    {u"BN", u"Brunei"}, {u"BO", u"Bolivia"}, {u"BQ", u"Bonaire, Sint Eustatius and Saba"}, {u"BR", u"Brazil"},
    {u"BS", u"Bahamas"}, {u"BT", u"Bhutan"}, {u"BV", u"Bouvet Island"}, {u"BW", u"Botswana"},
    {u"BY", u"Belarus"}, {u"BZ", u"Belize"}, {u"CA", u"Canada"}, {u"CC", u"Cocos (Keeling) Islands"},
    {u"CD", u"Congo (DRC)"}, {u"CF", u"Central African Republic"}, {u"CG", u"Congo"}, {u"CH", u"Switzerland"},
    {u"CI", u"Cote d'Ivoire"}, {u"CK", u"Cook Islands"}, {u"CL", u"Chile"}, {u"CM", u"Cameroon"},
    {u"CN", u"China"}, {u"CO", u"Colombia"}, {u"CR", u"Costa Rica"}, {u"CU", u"Cuba"},
    {u"CV", u"Cabo Verde"}, {u"CW", u"Curacao"}, {u"CX", u"Christmas Island"}, {u"CY", u"Cyprus"},
    {u"CZ", u"Czech Republic"}, {u"DE", u"Germany"}, {u"DJ", u"Djibouti"}, {u"DK", u"Denmark"},
    {u"DM", u"Dominica"}, {u"DO", u"Dominican Republic"}, {u"DZ", u"Algeria"}, {u"EC", u"Ecuador"},
    {u"EE", u"Estonia"}, {u"EG", u"Egypt"}, {u"EH", u"Western Sahara"}, {u"ER", u"Eritrea"},
    {u"ES", u"Spain"}, {u"ET", u"Ethiopia"}, {u"FI", u"Finland"}, {u"FJ", u"Fiji"},
    {u"FK", u"Falkland Islands"}, {u"FM", u"Micronesia"}, {u"FO", u"Faroe Islands"}, {u"FR", u"France"},
    {u"GA", u"Gabon"}, {u"GB", u"United Kingdom"}, {u"GD", u"Grenada"}, {u"GE", u"Georgia"},
    {u"GF", u"French Guiana"}, {u"GG", u"Guernsey"}, {u"GH", u"Ghana"}, {u"GI", u"Gibraltar"},
    {u"GL", u"Greenland"}, {u"GM", u"Gambia"}, {u"GN", u"Guinea"}, {u"GP", u"Guadeloupe"},
    {u"GQ", u"Equatorial Guinea"}, {u"GR", u"Greece"}, {u"GS", u"South Georgia and the South Sandwich Islands"},
    {u"GT", u"Guatemala"}, {u"GU", u"Guam"}, {u"GW", u"Guinea-Bissau"}, {u"GY", u"Guyana"},
    {u"HK", u"Hong Kong SAR"}, {u"HM", u"Heard Island and McDonald Islands"}, {u"HN", u"Honduras"},
    {u"HR", u"Croatia"}, {u"HT", u"Haiti"}, {u"HU", u"Hungary"}, {u"ID", u"Indonesia"},
    {u"IE", u"Ireland"}, {u"IL", u"Israel"}, {u"IM", u"Isle of Man"}, {u"IN", u"India"},
    {u"IO", u"British Indian Ocean Territory"}, {u"IQ", u"Iraq"}, {u"IR", u"Iran"}, {u"IS", u"Iceland"},
    {u"IT", u"Italy"}, {u"JE", u"Jersey"}, {u"JM", u"Jamaica"}, {u"JO", u"Jordan"},
    {u"JP", u"Japan"}, {u"KE", u"Kenya"}, {u"KG", u"Kyrgyzstan"}, {u"KH", u"Cambodia"},
    {u"KI", u"Kiribati"}, {u"KM", u"Comoros"}, {u"KN", u"Saint Kitts and Nevis"}, {u"KP", u"North Korea"},
    {u"KR", u"Korea"}, {u"KW", u"Kuwait"}, {u"KY", u"Cayman Islands"}, {u"KZ", u"Kazakhstan"},
    {u"LA", u"Laos"}, {u"LB", u"Lebanon"}, {u"LC", u"Saint Lucia"}, {u"LI", u"Liechtenstein"},
    {u"LK", u"Sri Lanka"}, {u"LR", u"Liberia"}, {u"LS", u"Lesotho"}, {u"LT", u"Lithuania"},
    {u"LU", u"Luxembourg"}, {u"LV", u"Latvia"}, {u"LY", u"Libya"}, {u"MA", u"Morocco"},
    {u"MC", u"Monaco"}, {u"MD", u"Moldova"}, {u"ME", u"Montenegro"}, {u"MF", u"Saint Martin"},
    {u"MG", u"Madagascar"}, {u"MH", u"Marshall Islands"}, {u"MK", u"North Macedonia"}, {u"ML", u"Mali"},
    {u"MM", u"Myanmar"}, {u"MN", u"Mongolia"}, {u"MO", u"Macao SAR"}, {u"MP", u"Northern Mariana Islands"},
    {u"MQ", u"Martinique"}, {u"MR", u"Mauritania"}, {u"MS", u"Montserrat"}, {u"MT", u"Malta"},
    {u"MU", u"Mauritius"}, {u"MV", u"Maldives"}, {u"MW", u"Malawi"}, {u"MX", u"Mexico"},
    {u"MY", u"Malaysia"}, {u"MZ", u"Mozambique"}, {u"NA", u"Namibia"}, {u"NC", u"New Caledonia"},
    {u"NE", u"Niger"}, {u"NF", u"Norfolk Island"}, {u"NG", u"Nigeria"}, {u"NI", u"Nicaragua"},
    {u"NL", u"Netherlands"}, {u"NO", u"Norway"}, {u"NP", u"Nepal"}, {u"NR", u"Nauru"},
    {u"NU", u"Niue"}, {u"NZ", u"New Zealand"}, {u"OM", u"Oman"}, {u"PA", u"Panama"},
    {u"PE", u"Peru"}, {u"PF", u"French Polynesia"}, {u"PG", u"Papua New Guinea"}, {u"PH", u"Philippines"},
    {u"PK", u"Pakistan"}, {u"PL", u"Poland"}, {u"PM", u"Saint Pierre and Miquelon"}, {u"PN", u"Pitcairn Islands"},
    {u"PR", u"Puerto Rico"}, {u"PS", u"Palestinian Authority"}, {u"PT", u"Portugal"}, {u"PW", u"Palau"},
    {u"PY", u"Paraguay"}, {u"QA", u"Qatar"}, {u"RE", u"Reunion"}, {u"RO", u"Romania"},
    {u"RS", u"Serbia"}, {u"RU", u"Russia"}, {u"RW", u"Rwanda"}, {u"SA", u"Saudi Arabia"},
    {u"SB", u"Solomon Islands"}, {u"SC", u"Seychelles"}, {u"SD", u"Sudan"}, {u"SE", u"Sweden"},
    {u"SG", u"Singapore"}, {u"SH", u"Saint Helena, Ascension and Tristan da Cunha"}, {u"SI", u"Slovenia"},
    {u"SJ", u"Svalbard and Jan Mayen"}, {u"SK", u"Slovakia"}, {u"SL", u"Sierra Leone"}, {u"SM", u"San Marino"},
    {u"SN", u"Senegal"}, {u"SO", u"Somalia"}, {u"SR", u"Suriname"}, {u"SS", u"South Sudan"},
    {u"ST", u"Sao Tome and Principe"}, {u"SV", u"El Salvador"}, {u"SX", u"Sint Maarten"}, {u"SY", u"Syria"},
    {u"SZ", u"Eswatini"}, {u"TC", u"Turks and Caicos Islands"}, {u"TD", u"Chad"},
    {u"TF", u"French Southern Territories"}, {u"TG", u"Togo"}, {u"TH", u"Thailand"}, {u"TJ", u"Tajikistan"},
    {u"TK", u"Tokelau"}, {u"TL", u"Timor-Leste"}, {u"TM", u"Turkmenistan"}, {u"TN", u"Tunisia"},
    {u"TO", u"Tonga"}, {u"TR", u"Turkey"}, {u"TT", u"Trinidad and Tobago"}, {u"TV", u"Tuvalu"},
    {u"TW", u"Taiwan"}, {u"TZ", u"Tanzania"}, {u"UA", u"Ukraine"}, {u"UG", u"Uganda"},
    {u"UM", u"U.S. Outlying Islands"}, {u"US", u"United States"}, {u"UY", u"Uruguay"}, {u"UZ", u"Uzbekistan"},
    {u"VA", u"Vatican City"}, {u"VC", u"Saint Vincent and the Grenadines"}, {u"VE", u"Venezuela"},
    {u"VG", u"British Virgin Islands"}, {u"VI", u"U.S. Virgin Islands"}, {u"VN", u"Vietnam"},
    {u"VU", u"Vanuatu"}, {u"WF", u"Wallis and Futuna"}, {u"WS", u"Samoa"}, {u"YE", u"Yemen"},
    {u"YT", u"Mayotte"}, {u"ZA", u"South Africa"}, {u"ZM", u"Zambia"}, {u"ZW", u"Zimbabwe"},
};

// The last resort when the host's locale is not in the table or a preferred list is empty.
constexpr LCID kEnglishUs = 0x0409;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// "ko_KR.UTF-8@euro" as "ko-KR"; nothing for the C locale or an empty value.
std::optional<std::u16string> FromPosixLocale(std::string_view value) {
  // The encoding and modifier are cut off before the comparison, so "C.UTF-8" is recognised as "C"
  // too. Without either mark find_first_of gives npos and the whole value is kept.
  std::string s(value.substr(0, value.find_first_of(".@")));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  for (auto& c : s)
    if (c == '_') c = '-';
  // The name is not looked up here: "xx_YY" comes back as "xx-YY", and it is the later table
  // search that rejects it.
  return Utf8ToUtf16(s);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable must not reach the std::string constructor as a null pointer. It becomes an
  // empty string, which FromPosixLocale treats as no value.
  return v ? v : "";
}

// The host locale for messages (UI) or for formats.
std::u16string HostLocale(bool ui) {
  // For formats LC_ALL simply stands twice, which changes nothing and leaves the order LC_ALL,
  // then LANG. For messages LC_MESSAGES comes between them.
  for (const char* var : {"LC_ALL", ui ? "LC_MESSAGES" : "LC_ALL", "LANG"})
    if (auto n = FromPosixLocale(Env(var))) return *n;
  return u"en-US";
}

// Items are trimmed and empty ones dropped, so "ko-KR, ,en-US," gives two names and an empty text
// gives an empty list.
std::vector<std::u16string> SplitList(std::u16string_view text, char16_t sep) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  // The bound includes text.size() because a trailing separator leaves start exactly there; substr
  // is still valid at that position and gives an empty item, which is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    std::u16string item = Trim(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
    if (!item.empty()) out.push_back(item);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The result is never empty, since HostLocale supplies an entry when LANGUAGE gives none. With
// LANG=ko_KR.UTF-8 and LANGUAGE=ko:en the list is "ko", "en"; without LANGUAGE it is "ko-KR".
std::vector<std::u16string> HostPreferred() {
  std::vector<std::u16string> out;
  // LANGUAGE counts only when a real locale is set, as gettext does.
  bool real_locale = false;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) real_locale = real_locale || FromPosixLocale(Env(var));
  if (real_locale) {
    // LANGUAGE is separated by colons, unlike the settings, which use commas. Each item goes
    // through the same conversion as a locale variable, so a "C" in the list is left out.
    for (const auto& item : SplitList(Utf8ToUtf16(Env("LANGUAGE")), u':'))
      if (auto n = FromPosixLocale(Utf16ToUtf8(item))) out.push_back(*n);
  }
  if (out.empty()) out.push_back(HostLocale(true));
  return out;
}

// Nothing means that the key is absent, while an empty value is still a value. List and
// DefaultSetting depend on the difference to choose between the setting and the fallback.
std::optional<std::u16string> Setting(std::string_view key) {
  if (auto v = Machine("language", key)) return Utf8ToUtf16(*v);
  return std::nullopt;
}

std::vector<std::u16string> List(std::string_view key, const std::vector<std::u16string>& fallback) {
  // A present key replaces the fallback as a whole; an empty value therefore gives an empty list
  // and is not filled up from the host.
  if (auto v = Setting(key)) return SplitList(*v, u',');
  return fallback;
}

// A locale name or a number ("0x0412", "1042").
std::optional<LCID> ParseLocale(std::u16string_view text) {
  std::u16string t = Trim(text);
  if (t.empty()) return std::nullopt;
  if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
    // Ten characters are the prefix and eight digits, the most that a 32-bit LCID can hold, so the
    // loop below cannot overflow.
    if (t.size() > 10) return std::nullopt;
    LCID v = 0;
    for (std::size_t i = 2; i < t.size(); ++i) {
      char16_t c = t[i];
      // Gives the digit's value for either letter case, or -1 for any other character. "0x0412"
      // runs through 0, 4, 65 and 1042.
      int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<LCID>(d);
    }
    return v;
  }
  // Nine decimal digits reach at most 999999999, which fits in 32 bits. A longer run of digits
  // falls through to the name search and finds nothing there.
  if (t.size() <= 9 && t.find_first_not_of(u"0123456789") == std::u16string::npos) {
    LCID v = 0;
    for (char16_t c : t) v = v * 10 + static_cast<LCID>(c - u'0');
    return v;
  }
  return LocaleNameToId(t);
}

// Takes the first name the table knows, so "xx-YY,ko-KR" gives 0x0412. An empty list gives en-US,
// but a list with entries of which none is known gives 0.
LCID FirstOf(const std::vector<std::u16string>& list) {
  for (const auto& name : list)
    if (auto id = LocaleNameToId(name)) return *id;
  return list.empty() ? kEnglishUs : 0;
}

LCID DefaultSetting(std::string_view key, LCID fallback) {
  // A setting that is present but empty or unreadable gives 0 and not the fallback, so a test can
  // configure "no language". The fallback argument has been worked out by then in either case.
  if (auto v = Setting(key)) return ParseLocale(*v).value_or(0);
  return fallback;
}

// Ids are compared whole, with no bits masked off. The pointer leads into the constant table, so
// it stays valid and is not to be freed.
const LocaleEntry* FindLocale(LCID id) {
  for (const auto& e : kLocales)
    if (e.id == id) return &e;
  return nullptr;
}

const CountryEntry* FindCountry(std::u16string_view code) {
  // The comparison ignores case, so callers that hand the code on must bring it to upper case
  // themselves, as UserCountry does.
  for (const auto& e : kCountries)
    if (EqualsNoCase(e.code, code)) return &e;
  return nullptr;
}

// Copies a text with its terminator by the Win32 size rules; returns the length with the terminator.
int CopyOut(const std::u16string& text, WCHAR* out, int size) {
  // For "KR" this is 3: a size of 0 returns 3 and writes nothing, a size of 2 fails with nothing
  // written, and a size of 3 or more copies the text.
  int needed = static_cast<int>(text.size()) + 1;
  // A null buffer is allowed only together with a size of 0, the query for the needed size.
  if (size < 0 || (size > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(out, text.size());
  // std::u16string::copy writes no terminator. The index is needed - 1, which the check above has
  // placed inside the buffer.
  out[text.size()] = 0;
  return needed;
}

// The shared body of the three preferred-language calls. It builds the complete double-terminated
// list first and only then compares its length with the caller's buffer, so a failure never leaves
// a partly written list.
BOOL PreferredOut(const char* call, LangSource source, DWORD flags, ULONG* num, WCHAR* buffer, ULONG* size) {
  // The failure switch comes before the argument checks, so a forced error shows even when the
  // arguments are invalid.
  if (auto err = fail::Check(call)) {
    SetLastError(*err);
    return FALSE;
  }
  bool ids = (flags & MUI_LANGUAGE_ID) != 0;
  // The two format flags exclude each other; with neither of them the list holds names. The
  // pointers are tested first because *size is read at the end of this condition.
  if (!num || !size || (ids && (flags & MUI_LANGUAGE_NAME)) || (!buffer && *size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string zz;
  ULONG count = 0;
  for (const auto& name : PreferredUILanguages(source)) {
    if (ids) {
      auto id = LocaleNameToId(name);
      // A name without an id is left out of the id list and of the count, so the same source can
      // give fewer languages as ids than as names.
      if (!id) continue;
      // Padding to four digits gives each id the same width: ko-KR becomes "0412".
      zz += Format(u"%04X", static_cast<unsigned>(*id & 0xFFFF));
    } else {
      zz += name;
    }
    zz += u'\0';
    ++count;
  }
  // An empty list still gets two terminators, so the needed size is 2 and the count 0.
  if (zz.empty()) zz += u'\0';
  // Closes the list after the last name's own terminator. "ko-KR" and "en-US" as names need 6 + 6
  // + 1 = 13 characters, and as ids 5 + 5 + 1 = 11.
  zz += u'\0';
  ULONG needed = static_cast<ULONG>(zz.size());
  // On this path only the size is reported; num keeps the caller's value.
  if (buffer && *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The copy goes by zz.size(), since the string contains null characters and a copy up to the
  // first one would stop after one language. A size query skips this and still reports size and
  // count.
  if (buffer) zz.copy(buffer, zz.size());
  *size = needed;
  *num = count;
  return TRUE;
}

// The locale a Win32 call names: the defaults and the invariant locale resolved.
std::optional<LCID> Resolve(LCID locale) {
  if (locale == 0 || locale == LOCALE_USER_DEFAULT) return UserDefaultLocale();
  if (locale == LOCALE_SYSTEM_DEFAULT) return SystemDefaultLocale();
  if (locale == LOCALE_INVARIANT || FindLocale(locale)) return locale;
  return std::nullopt;
}

// Own GEOIDs: 1 + the country's place in the table.
std::optional<std::u16string> CountryOfGeo(GEOID geo) {
  constexpr auto count = static_cast<GEOID>(sizeof kCountries / sizeof kCountries[0]);
  // The lower bound also rejects GEOID_NOT_AVAILABLE, which is -1, before the index is formed.
  if (geo < 1 || geo > count) return std::nullopt;
  // The reverse of the i + 1 in GetUserGeoID; the two must change together.
  return std::u16string(kCountries[geo - 1].code);
}

}  // namespace

std::vector<std::u16string> PreferredUILanguages(LangSource source) {
  // The user's list is needed for every source, because it is the fallback of the other two.
  // Setting only user_preferred thus changes all three lists, while an empty thread_preferred
  // leaves the thread's list empty.
  std::vector<std::u16string> user = List("user_preferred", HostPreferred());
  switch (source) {
    case LangSource::ThreadPreferred: return List("thread_preferred", user);
    case LangSource::SystemPreferred: return List("system_preferred", user);
    case LangSource::UserPreferred: break;
  }
  return user;
}

LANGID UserDefaultUILanguage() {
  // A LANGID is the low 16 bits of an LCID, hence the mask before the narrowing cast.
  return static_cast<LANGID>(DefaultSetting("user_default_ui", FirstOf(PreferredUILanguages(LangSource::UserPreferred))) & 0xFFFF);
}

LANGID SystemDefaultUILanguage() {
  return static_cast<LANGID>(DefaultSetting("system_default_ui", FirstOf(PreferredUILanguages(LangSource::SystemPreferred))) & 0xFFFF);
}

LCID UserDefaultLocale() {
  // A host locale that the table lacks becomes en-US here, so a result of 0 can only come from the
  // setting.
  return DefaultSetting("user_default", LocaleNameToId(HostLocale(false)).value_or(kEnglishUs));
}

LCID SystemDefaultLocale() {
  // Falls back to the user's result and not directly to the host, so a configured user_default
  // carries over to the system locale as well.
  return DefaultSetting("system_default", UserDefaultLocale());
}

std::optional<LCID> LocaleNameToId(std::u16string_view name) {
  std::u16string n(name);
  // Underscores are accepted on a copy of the name, so "KO_kr" finds ko-KR just as "ko-KR" does.
  for (auto& c : n)
    if (c == u'_') c = u'-';
  for (const auto& e : kLocales)
    if (EqualsNoCase(e.name, n)) return e.id;
  return std::nullopt;
}

std::optional<std::u16string> LocaleIdToName(LCID id) {
  if (const LocaleEntry* e = FindLocale(id)) return std::u16string(e->name);
  return std::nullopt;
}

std::u16string UserCountry() {
  if (auto v = Setting("country")) {
    std::u16string code = ToUpperAscii(Trim(*v));
    // A configured code that is empty or unknown means no country; it does not fall back to the
    // locale. Upper case matters for the exact comparison in GetUserGeoID.
    return FindCountry(code) ? code : std::u16string();
  }
  // A neutral or unknown default locale has no country, which gives an empty string.
  return LocaleCountry(UserDefaultLocale()).value_or(u"");
}

std::optional<std::u16string> CountryEnglishName(std::u16string_view alpha2) {
  if (const CountryEntry* e = FindCountry(alpha2)) return std::u16string(e->name);
  return std::nullopt;
}

std::optional<std::u16string> LocaleCountry(LCID id) {
  const LocaleEntry* e = FindLocale(id);
  if (!e) return std::nullopt;
  std::u16string_view name = e->name;
  // The region is the part after the last hyphen. "ko-KR" gives "KR", and "ko" has no hyphen and
  // so no country.
  std::size_t dash = name.rfind(u'-');
  if (dash == std::u16string_view::npos) return std::nullopt;
  std::u16string_view region = name.substr(dash + 1);
  // The last part can also be a script: "Hant" of "zh-Hant" has four letters and is refused here.
  if (region.size() != 2 || !FindCountry(region)) return std::nullopt;
  return std::u16string(region);
}

}  // namespace plat::sys

using namespace plat::sys;

BOOL GetThreadPreferredUILanguages(DWORD flags, ULONG* num_languages, WCHAR* buffer, ULONG* buffer_size) {
  // The first argument names the failure switch that this call obeys, so it has to match the name
  // of the function.
  return PreferredOut("GetThreadPreferredUILanguages", LangSource::ThreadPreferred, flags, num_languages, buffer,
                      buffer_size);
}

BOOL GetUserPreferredUILanguages(DWORD flags, ULONG* num_languages, WCHAR* buffer, ULONG* buffer_size) {
  return PreferredOut("GetUserPreferredUILanguages", LangSource::UserPreferred, flags, num_languages, buffer,
                      buffer_size);
}

BOOL GetSystemPreferredUILanguages(DWORD flags, ULONG* num_languages, WCHAR* buffer, ULONG* buffer_size) {
  return PreferredOut("GetSystemPreferredUILanguages", LangSource::SystemPreferred, flags, num_languages, buffer,
                      buffer_size);
}

LCID LocaleNameToLCID(LPCWSTR name, DWORD) {
  if (!name) return UserDefaultLocale();
  // Has to come before the search, since the table has no empty name and the invariant locale
  // would otherwise end as an error.
  if (!*name) return LOCALE_INVARIANT;
  if (auto id = LocaleNameToId(name)) return *id;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

int LCIDToLocaleName(LCID locale, WCHAR* name, int size, DWORD) {
  std::optional<LCID> id = Resolve(locale);
  // The invariant locale's name is empty but valid, so a size query returns 1 for the terminator.
  // It is tested before the table search, which has no row for it.
  if (id && *id == LOCALE_INVARIANT) return CopyOut(u"", name, size);
  // A default configured as "0" resolves to an id without a name and ends in the same error as an
  // unknown locale.
  std::optional<std::u16string> text = id ? LocaleIdToName(*id) : std::nullopt;
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CopyOut(*text, name, size);
}

LANGID GetUserDefaultUILanguage() { return UserDefaultUILanguage(); }
LANGID GetSystemDefaultUILanguage() { return SystemDefaultUILanguage(); }
LANGID GetUserDefaultLangID() { return static_cast<LANGID>(UserDefaultLocale() & 0xFFFF); }
LANGID GetSystemDefaultLangID() { return static_cast<LANGID>(SystemDefaultLocale() & 0xFFFF); }
LCID GetUserDefaultLCID() { return UserDefaultLocale(); }
LCID GetSystemDefaultLCID() { return SystemDefaultLocale(); }

int GetLocaleInfoW(LCID locale, LCTYPE type, WCHAR* data, int size) {
  std::optional<LCID> id = Resolve(locale);
  if (!id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Depends on the value passed in and not on the resolved id. With country=US and
  // user_default=ko-KR, LOCALE_USER_DEFAULT reports US, while an explicit 0x0412 reports KR.
  const bool user = locale == 0 || locale == LOCALE_USER_DEFAULT;
  const LocaleEntry* entry = FindLocale(*id);
  std::u16string text;
  // The top bit of the type is masked off, so a request with that bit set is answered like one
  // without it.
  switch (type & 0x7FFFFFFF) {
    case LOCALE_SENGCOUNTRY:
    case LOCALE_SISO3166CTRYNAME: {
      std::u16string code = user ? UserCountry() : LocaleCountry(*id).value_or(u"");
      // The locale is valid but has no country, so the error differs from the one for an unknown
      // locale.
      if (code.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
      }
      text = (type & 0x7FFFFFFF) == LOCALE_SISO3166CTRYNAME ? code : CountryEnglishName(code).value_or(u"");
      break;
    }
    case LOCALE_SISO639LANGNAME:
      // Keeps the part before the first hyphen: "zh-Hant" gives "zh". For a neutral name find
      // returns npos and substr keeps the whole. The invariant locale has no entry and takes the
      // literal.
      text = entry ? std::u16string(entry->name).substr(0, std::u16string_view(entry->name).find(u'-')) : u"iv";
      break;
    case LOCALE_SNAME:
      text = entry ? entry->name : u"";
      break;
    case LOCALE_SENGLISHLANGUAGENAME:
      text = entry ? entry->language : u"Invariant Language";
      break;
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }
  return CopyOut(text, data, size);
}

GEOID GetUserGeoID(GEOCLASS geo_class) {
  if (geo_class != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
  std::u16string code = UserCountry();
  constexpr auto count = static_cast<GEOID>(sizeof kCountries / sizeof kCountries[0]);
  for (GEOID i = 0; i < count; ++i)
    if (code == kCountries[i].code) return i + 1;
  return GEOID_NOT_AVAILABLE;
}

int GetGeoInfoW(GEOID location, GEOTYPE type, WCHAR* data, int size, LANGID) {
  std::optional<std::u16string> code = CountryOfGeo(location);
  // The location is checked before the type, so a call with both wrong reports the invalid
  // parameter.
  if (!code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (type == GEO_ISO2) return CopyOut(*code, data, size);
  // The language argument has no name and no effect: the country name is English for each caller.
  if (type == GEO_FRIENDLYNAME) return CopyOut(CountryEnglishName(*code).value_or(u""), data, size);
  SetLastError(ERROR_INVALID_FLAGS);
  return 0;
}
