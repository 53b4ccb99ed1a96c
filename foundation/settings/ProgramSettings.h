// The program's own settings that the data files do not carry:
// "settings.ini" in the Data folder beside the program, read afresh per call.
#pragma once

#include <string>

#include "platform/base/types.h"

// The value of key in [section] (both without case, blanks trimmed), or empty
// when the file, the section or the key is missing.
std::u16string GetProgramSetting(const WCHAR* pszSection, const WCHAR* pszKey);
