// Events, mutexes and the wait for any waitable kernel object.
//
// Every wait runs on the layer clock (plat::wait::Until), so a test's virtual
// clock drives time-outs. Named mutexes reach across processes: a mutex's name
// is a lock file in the system root (<root>/objects/mutex), held while a
// process has a handle to it, and its ownership is a second lock that the
// system drops when the owning process dies. Not kept from Windows: abandoned
// mutexes (an owner that dies passes the mutex on as a plain WAIT_OBJECT_0)
// and named events.
#pragma once

#include "platform/base/types.h"

// Waits until the object is signalled or `timeout_ms` (INFINITE for none)
// passed: WAIT_OBJECT_0 or WAIT_TIMEOUT (258); WAIT_FAILED with 6 for a handle
// that cannot be waited on. Taking an auto-reset event or a mutex consumes it.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);

// An unnamed event; a name is not supported (0 with error 87).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A mutex, named (across processes) or not. For a name that another handle
// of any live process already holds, the handle opens that mutex, ownership
// is not taken, and the last error is 183; otherwise the last error is 0.
// Names may hold any character (they are escaped into a file name).
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
// FALSE with 288 when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);
