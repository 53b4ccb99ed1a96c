// Ini files on Windows paths, written as the private-profile calls write
// them (platform/base/ini.h holds the rules of the change itself).
#pragma once

#include "platform/base/types.h"

// Sets, removes (`value` null) or removes the section of (`key` null) one key
// of an ini file. A file name without a folder lies in the Windows folder. A
// missing file is created as UTF-8 without a byte-order mark, and missing
// folders on its way are created; an existing file keeps its encoding. The
// file is replaced whole (a temporary file beside it, then a rename), so a
// reader never sees half of it. FALSE with 87 without a section or file name,
// 5 for a read-only file, 32 while another open denies writing, 3 when the
// drive does not exist.
BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file);
