// The program's own settings that the data files do not carry: the file
// "settings.ini" in the Data folder beside the program ("[section]" and
// "key=value" lines, names without case, UTF-8 or UTF-16 with its mark).
#pragma once

#include <string>

#include "platform/base/types.h"

// The value, or an empty string when the file, the section or the key is missing.
std::u16string GetProgramSetting(const WCHAR* pszSection, const WCHAR* pszKey);
