// Per-call failure switch: a test names a layer call and the Win32 error it
// must fail with, so the failure branches of the program can be reached.
// Switches also come from the environment, for programs a test starts:
//   PLV_FAIL="RegSetValueEx=5,CreateProcess=2@3"  (the 3rd call and later)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace plat::fail {

// Makes `call` fail with `error`: after `skip` successful calls, for `times`
// calls (-1: for good).
void Set(std::string_view call, DWORD error, int skip = 0, int times = -1);
void Clear(std::string_view call);
void ClearAll();
// Asked by the layer at the start of a call: the error to fail with, if any.
[[nodiscard]] std::optional<DWORD> Check(std::string_view call);

}  // namespace plat::fail
