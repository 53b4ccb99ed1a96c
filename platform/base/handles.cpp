/*
 * Closes kernel handles by taking their objects out of one process-wide table.
 */
#include "platform/base/handles.h"

#include "platform/base/error.h"

namespace plat {

HandleTable<KernelObject>& KernelHandles() {
  // Never deleted, so the table outlives static objects that close handles at exit.
  static auto* table = new HandleTable<KernelObject>(0x100);
  return *table;
}

}  // namespace plat

BOOL CloseHandle(HANDLE h) {
  if (h == 0 || h == INVALID_HANDLE_VALUE || !plat::KernelHandles().Remove(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
