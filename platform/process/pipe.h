// Anonymous pipes within the process.
//
// A write of up to the pipe's size is one atomic piece that never interleaves
// with another writer, and blocks only while the pipe lacks room for all of
// it. A read of n bytes blocks until n bytes are there, so a record is never
// returned in part; when every write end is closed, a read returns what is
// left (possibly short) and then fails with 109 once the pipe is empty. A
// write after every read end is closed fails with 232. ReadFile and WriteFile
// (platform/fs) reach the ends through KernelObject::ReadBytes/WriteBytes;
// the ends cannot be inherited by started programs.
#pragma once

#include "platform/base/types.h"

// `size` 0 means 4096 bytes. Failure: FALSE with the error (made to fail by
// the failure switch "CreatePipe").
BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, LPSECURITY_ATTRIBUTES attributes, DWORD size);
