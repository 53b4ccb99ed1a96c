/*
 * Keeps the count in a thread-local integer, so balancing calls on one thread leaves other threads
 * alone; the apartment argument is ignored.
 */
#include "platform/base/com.h"

namespace {
thread_local int t_init_count = 0;
}  // namespace

HRESULT CoInitialize(void* reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD) {
  return t_init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_init_count > 0) --t_init_count;
}

namespace plat::com {
int ThreadInitCount() {
  return t_init_count;
}
}  // namespace plat::com
