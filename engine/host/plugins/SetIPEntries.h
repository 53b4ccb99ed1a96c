// The printers an IP-setting library lists, read from the buffer it filled.
//
// Entries are SETIP_ENTRY_SIZE bytes each (field offsets in plugin_abi.h);
// each is read within its own bytes, its narrow texts cut at their first null
// or at their field's end, so a library that leaves a text unterminated
// cannot make the reader run on. The count the library reported is bounded
// by the buffer's capacity before anything is read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/host/plugins/plugin_abi.h"
#include "platform/base/types.h"

struct SetIPEntry {
  std::u16string name;  // bytes SETIP_ENTRY_NAME to SETIP_ENTRY_MAC
  std::array<BYTE, 6> mac{};
  std::array<BYTE, 4> address{};  // first octet first
  std::array<BYTE, 4> mask{};
  std::array<BYTE, 4> gateway{};
  std::u16string device_id;  // SETIP_ENTRY_DEVICE_ID to the entry's end
};

// The first min(count, size / SETIP_ENTRY_SIZE) entries of `buffer`; none
// when `buffer` is null. Narrow texts are read in the system code page.
std::vector<SetIPEntry> ReadSetIPEntries(const BYTE* buffer, DWORD size, DWORD count);
