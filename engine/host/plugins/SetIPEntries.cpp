/*
 * Turns the byte buffer of an IP-setting library into a list of entries that owns its data,
 * stepping through it in strides of SETIP_ENTRY_SIZE and copying each field from within its own
 * bounds.
 */
#include "engine/host/plugins/SetIPEntries.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/base/text.h"

namespace {

// The text of a field [begin, end) of an entry, up to its first null.
std::u16string FieldText(const BYTE* entry, std::size_t begin, std::size_t end) {
  const char* text = reinterpret_cast<const char*>(entry + begin);
  const void* nul = std::memchr(text, 0, end - begin);
  // The name field spans bytes 7 to 47: with a null at its sixth byte the text is 5 bytes long,
  // without one it is all 40.
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : end - begin;
  return plat::Utf8ToUtf16(std::string_view(text, length));
}

template <std::size_t N>
std::array<BYTE, N> FieldBytes(const BYTE* entry, std::size_t begin) {
  // The caller has to keep begin + N inside the entry; the MAC address, for instance, takes bytes
  // 47 to 52, and the IPv4 address starts at 53.
  std::array<BYTE, N> out{};
  std::memcpy(out.data(), entry + begin, N);
  return out;
}

}  // namespace

std::vector<SetIPEntry> ReadSetIPEntries(const BYTE* buffer, DWORD size, DWORD count) {
  std::vector<SetIPEntry> out;
  if (!buffer) return out;
  const DWORD entries = std::min<DWORD>(count, size / SETIP_ENTRY_SIZE);
  out.reserve(entries);
  for (DWORD i = 0; i < entries; ++i) {
    const BYTE* entry = buffer + static_cast<std::size_t>(i) * SETIP_ENTRY_SIZE;
    SetIPEntry e;
    e.name = FieldText(entry, SETIP_ENTRY_NAME, SETIP_ENTRY_MAC);
    e.mac = FieldBytes<6>(entry, SETIP_ENTRY_MAC);
    e.address = FieldBytes<4>(entry, SETIP_ENTRY_ADDRESS);
    e.mask = FieldBytes<4>(entry, SETIP_ENTRY_MASK);
    e.gateway = FieldBytes<4>(entry, SETIP_ENTRY_GATEWAY);
    e.device_id = FieldText(entry, SETIP_ENTRY_DEVICE_ID, SETIP_ENTRY_SIZE);
    out.push_back(std::move(e));
  }
  return out;
}
