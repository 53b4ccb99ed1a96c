/*
 * Checks the language and locale calls of the platform layer: where each answer comes from, and
 * how it is returned. Settings in the "language" group of the machine take the first place, and
 * without them the answer follows the locale variables of the host. The fixture therefore puts
 * these variables into a known state before each test, and tests then override single settings.
 * Names, numeric ids and countries are compared through the Windows calls and partly through
 * plat::sys directly.
 */
#include "platform/sys/lang.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"
#include "tests/support/param_name.h"

namespace {

class LangTest : public ::testing::Test {
 protected:
  // LC_ALL, LC_MESSAGES and LANGUAGE would take precedence over LANG, so the values of the host
  // are removed and LANG alone gives the starting point, en-US. The changes are made in the whole
  // process, hence the new setup before each test.
  void SetUp() override {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(v);
    setenv("LANG", "en_US.UTF-8", 1);
  }
  void Set(const char* key, const char* value) { plat::sys::SetMachine("language", key, value); }
  plvtest::TempSysroot root_;
};

// Reads a list with a size query and a second call, and splits it. Each name ends with a zero and
// one more zero ends the list: "ko-KR" and "en-US" take 13 characters, the names start at 0 and 6,
// and the zero at 12 stops the loop. The '#' filling makes characters the call did not write
// visible.
std::vector<std::u16string> ReadList(BOOL (*fn)(DWORD, ULONG*, WCHAR*, ULONG*), DWORD flags) {
  ULONG num = 0, size = 0;
  EXPECT_TRUE(fn(flags, &num, nullptr, &size));
  std::u16string buf(size, u'#');
  ULONG num2 = 0, size2 = size;
  EXPECT_TRUE(fn(flags, &num2, buf.data(), &size2));
  EXPECT_EQ(num, num2);
  std::vector<std::u16string> out;
  for (std::size_t p = 0; p < buf.size() && buf[p];) {
    std::size_t e = buf.find(u'\0', p);
    out.push_back(buf.substr(p, e - p));
    p = e + 1;
  }
  EXPECT_EQ(out.size(), num);
  return out;
}

TEST_F(LangTest, EachSourceIsSetOnItsOwn) {
  // Each source gets a different language, so a call that reads the wrong source is noticed. The
  // values also mix the accepted forms: names, hexadecimal and decimal ids; 1042 is 0x0412.
  Set("thread_preferred", "ar-SA");
  Set("user_preferred", "ko-KR, en-US");
  Set("system_preferred", "de-DE");
  Set("user_default_ui", "0x0411");
  Set("system_default_ui", "fr-FR");
  Set("user_default", "1042");
  Set("system_default", "0x0804");
  EXPECT_EQ(ReadList(GetThreadPreferredUILanguages, MUI_LANGUAGE_NAME | MUI_THREAD_LANGUAGES),
            std::vector<std::u16string>{u"ar-SA"});
  EXPECT_EQ(ReadList(GetUserPreferredUILanguages, MUI_LANGUAGE_NAME),
            (std::vector<std::u16string>{u"ko-KR", u"en-US"}));
  // As ids, the languages come as text of four hexadecimal digits without 0x.
  EXPECT_EQ(ReadList(GetUserPreferredUILanguages, MUI_LANGUAGE_ID),
            (std::vector<std::u16string>{u"0412", u"0409"}));
  EXPECT_EQ(ReadList(GetSystemPreferredUILanguages, MUI_LANGUAGE_NAME), std::vector<std::u16string>{u"de-DE"});
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);
  EXPECT_EQ(GetSystemDefaultUILanguage(), 0x040C);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0412);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0804);
}

TEST_F(LangTest, EmptySourcesGiveNothing) {
  Set("thread_preferred", "");
  // A setting of 0 is an answer of its own and must not fall back to the host locale, which would
  // give 0x0409.
  Set("user_default_ui", "0");
  EXPECT_TRUE(ReadList(GetThreadPreferredUILanguages, MUI_LANGUAGE_NAME).empty());
  EXPECT_EQ(GetUserDefaultUILanguage(), 0);
}

TEST_F(LangTest, DefaultsFollowTheHostLocale) {
  setenv("LANG", "ko_KR.UTF-8", 1);
  EXPECT_EQ(plat::sys::PreferredUILanguages(plat::sys::LangSource::UserPreferred),
            std::vector<std::u16string>{u"ko-KR"});
  EXPECT_EQ(plat::sys::PreferredUILanguages(plat::sys::LangSource::ThreadPreferred),
            std::vector<std::u16string>{u"ko-KR"});
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0412);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0412);
  EXPECT_EQ(plat::sys::UserCountry(), u"KR");

  // LANGUAGE is a list separated by colons, and for the interface languages it wins over
  // LC_MESSAGES. Its second entry has no country and stays neutral.
  setenv("LANGUAGE", "ar_SA:en", 1);
  setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
  EXPECT_EQ(plat::sys::PreferredUILanguages(plat::sys::LangSource::UserPreferred),
            (std::vector<std::u16string>{u"ar-SA", u"en"}));
  EXPECT_EQ(GetUserDefaultLangID(), 0x0412);  // formats follow LANG, not LC_MESSAGES

  setenv("LANG", "C", 1);
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);  // LANGUAGE is ignored in the C locale
  EXPECT_EQ(plat::sys::UserCountry(), u"US");
}

TEST_F(LangTest, SizeQueryAndSmallBuffer) {
  Set("user_preferred", "ko-KR");
  ULONG num = 0, size = 0;
  ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &num, nullptr, &size));
  EXPECT_EQ(size, 7u);  // "ko-KR" + two terminators
  WCHAR small[3];
  ULONG small_size = 3;
  // Three characters cannot hold the list. The call fails but still reports the 7 it needs, so a
  // caller can try again with the right size.
  EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &num, small, &small_size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small_size, 7u);
  EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LangTest, FailureSwitch) {
  plat::fail::Set("GetSystemPreferredUILanguages", ERROR_NOT_ENOUGH_MEMORY);
  ULONG num = 0, size = 0;
  EXPECT_FALSE(GetSystemPreferredUILanguages(MUI_LANGUAGE_NAME, &num, nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // The switch hits only the call it names; the user's list is still given.
  EXPECT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &num, nullptr, &size));
}

// One row of the name table; an id of 0 means that the name must be refused.
struct NameCase {
  const char16_t* name;
  LCID id;
};
// GoogleTest finds this function by the argument type and uses it to show the parameter as text.
void PrintTo(const NameCase& c, std::ostream* os) { *os << plvtest::ParamText(std::u16string_view(c.name)); }

class LocaleNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocaleNameTest, ToLcid) {
  // Clearing the last error first makes sure that the code checked below was set by this call.
  SetLastError(0);
  EXPECT_EQ(LocaleNameToLCID(GetParam().name, 0), GetParam().id);
  if (GetParam().id == 0) {
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// The rows cover upper and lower case, neutral languages without a country, an underscore in place
// of the hyphen, the empty name for the invariant locale and a name that does not exist.
INSTANTIATE_TEST_SUITE_P(Table, LocaleNameTest,
                         ::testing::Values(NameCase{u"ko-KR", 0x0412}, NameCase{u"KO-kr", 0x0412},
                                           NameCase{u"ko", 0x0012}, NameCase{u"ar-SA", 0x0401},
                                           NameCase{u"ar", 0x0001}, NameCase{u"en-US", 0x0409},
                                           NameCase{u"en_GB", 0x0809}, NameCase{u"", LOCALE_INVARIANT},
                                           NameCase{u"xx-YY", 0}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
      const NameCase& c = info.param;
      return plvtest::ParamName(std::u16string_view(c.name), info.index);
    });

TEST_F(LangTest, LcidToNameRoundTrip) {
  WCHAR buf[LOCALE_NAME_MAX_LENGTH];
  // The count includes the terminator: five characters and the zero. The query without a buffer
  // below must give the same number.
  EXPECT_EQ(LCIDToLocaleName(0x0412, buf, LOCALE_NAME_MAX_LENGTH, 0), 6);
  EXPECT_EQ(std::u16string(buf), u"ko-KR");
  EXPECT_EQ(LCIDToLocaleName(0x0412, nullptr, 0, 0), 6);
  EXPECT_EQ(LCIDToLocaleName(0x9999, buf, LOCALE_NAME_MAX_LENGTH, 0), 0);
}

TEST_F(LangTest, CountryOfTheUserDefaultLocale) {
  Set("user_default", "ko-KR");
  // The country is set apart from the locale and wins over the KR of ko-KR, while the language
  // stays ko. It is accepted in lower case and given back as SA.
  Set("country", "sa");
  WCHAR buf[256];
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY, buf, 256), 0);
  EXPECT_EQ(std::u16string(buf), u"Saudi Arabia");
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, buf, 256), 0);
  EXPECT_EQ(std::u16string(buf), u"SA");
  // A named locale keeps its own country.
  ASSERT_GT(GetLocaleInfoW(0x0412, LOCALE_SENGCOUNTRY, buf, 256), 0);
  EXPECT_EQ(std::u16string(buf), u"Korea");
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buf, 256), 0);
  EXPECT_EQ(std::u16string(buf), u"ko");
  // "Saudi Arabia" has 12 characters, and the terminator makes 13. The next call offers 5 and must
  // fail.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY, nullptr, 0), 13);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY, buf, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  GEOID geo = GetUserGeoID(GEOCLASS_NATION);
  ASSERT_NE(geo, GEOID_NOT_AVAILABLE);
  // The geo id leads back to the same country; 3 is the two letters and the terminator.
  ASSERT_EQ(GetGeoInfoW(geo, GEO_ISO2, buf, 256, 0), 3);
  EXPECT_EQ(std::u16string(buf), u"SA");
}

TEST_F(LangTest, NoCountry) {
  // A country set to nothing means that there is none, and must not fall back to the US of the
  // host locale.
  Set("country", "");
  WCHAR buf[256] = {};
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY, buf, 256), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), GEOID_NOT_AVAILABLE);
  // ZZ is no known country, so it counts as none as well.
  Set("country", "ZZ");
  EXPECT_EQ(plat::sys::UserCountry(), u"");
  // A neutral locale has no country either.
  EXPECT_FALSE(plat::sys::LocaleCountry(0x0012).has_value());
  EXPECT_EQ(GetLocaleInfoW(0x0012, LOCALE_SENGCOUNTRY, buf, 256), 0);
}

}  // namespace
