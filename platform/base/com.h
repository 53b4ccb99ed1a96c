// The COM apartment calls the program makes: a per-thread counter, with no
// objects behind it. The first initialisation on a thread answers S_OK, every
// later one S_FALSE (COM already initialised), as the system does.
#pragma once

#include "platform/base/types.h"

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
// Undoes one successful initialisation of the calling thread; ignored on a
// thread that holds none.
void CoUninitialize();

namespace plat::com {
// How many initialisations the calling thread holds.
int ThreadInitCount();
}  // namespace plat::com
