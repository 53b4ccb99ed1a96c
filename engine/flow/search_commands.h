// The quick-search state of the command processor: what "start_quick_search"
// stores for its worker thread.
#pragma once

#include "platform/base/types.h"

// Where the quick search takes its printers from.
inline constexpr BYTE QUICK_SEARCH_SOURCE_IP = 0;
inline constexpr BYTE QUICK_SEARCH_SOURCE_DEVICELIST = 1;

struct __QUICK_SEARCH_INFO {
  DWORD dwSearchMode;
  BYTE bySourceKind;
  WCHAR szSource[1024];
  // The processor's stop flag, polled by the worker.
  LONG* pStopFlag;
  // The running (or last) worker thread, so that a new start and the
  // processor's end can wait for it; 0 when none was started.
  HANDLE hThread;
};
