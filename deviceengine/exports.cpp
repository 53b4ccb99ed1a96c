// The engine's C interface over the searches; no exception crosses it.
#include <netdb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "deviceengine/device_xml.h"
#include "deviceengine/printers.h"
#include "deviceengine/search.h"
#include "deviceengine/velk_engine.h"
#include "platform/base/text.h"
#include "platform/devices/usb.h"
#include "platform/sys/sys.h"

#define VELK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kAccessDenied = 5;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidData = 13;
constexpr int kNotSupported = 50;
constexpr int kInvalidParameter = 87;
constexpr int kNotFound = 1168;
constexpr int kInternal = 1359;
constexpr int kNetworkUnreachable = 1231;
constexpr int kTimeout = 1460;
constexpr int kHostNotFound = 11001;

// The engine's own copy of the layer keeps the machine's settings for every
// call; they go with the library when it is unloaded.
__attribute__((destructor)) void FreeOnUnload() { plat::sys::FreeState(); }

std::u16string Wide(const VELK_WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }
std::string Narrow(const VELK_WCHAR* s) { return plat::Utf16ToUtf8(Wide(s)); }
std::string Community(const VELK_WCHAR* c) { return c ? Narrow(c) : std::string("public"); }

// Copies the text with its terminator into malloc memory, which matches the free in
// FreeDeviceList; "AB" takes three units. Running out throws, so that Guard can turn it into
// kNotEnoughMemory.
VELK_WCHAR* Dup(const std::u16string& text) {
  auto* p = static_cast<VELK_WCHAR*>(std::malloc((text.size() + 1) * sizeof(VELK_WCHAR)));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(VELK_WCHAR));
  return p;
}

// Runs the body of an export and turns an exception into an error code, since a C caller cannot
// handle one. bad_alloc must be caught before the catch-all to keep its own code.
template <typename F>
int Guard(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  } catch (...) {
    return kInternal;
  }
}

// An address literal or a resolved host name, for port 161.
int Resolve(const std::string& text, velk::Address& out) {
  if (text.empty()) return kInvalidParameter;
  if (auto a = velk::ParseAddress(text, 161)) {
    out = *a;
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &res) != 0 || !res) return kHostNotFound;
  // Prefers the first IPv4 result and otherwise keeps the head of the list, so a name with only
  // IPv6 addresses still resolves.
  const addrinfo* pick = res;
  for (const addrinfo* i = res; i; i = i->ai_next)
    if (i->ai_family == AF_INET) {
      pick = i;
      break;
    }
  // The address is copied out before the list is freed. The lookup named no service, so the port
  // has to be set afterwards.
  std::memcpy(&out.sa, pick->ai_addr, pick->ai_addrlen);
  out.len = static_cast<socklen_t>(pick->ai_addrlen);
  out.SetPort(161);
  freeaddrinfo(res);
  return 0;
}

// An error wins over devices already collected and leaves the caller's pointer untouched. Success
// with no device sets the list to null, so callers must test the pointer as well as the return
// code.
int Finish(velk::Result& r, VELK_WCHAR** list) {
  if (r.error) return r.error;
  *list = r.elements.empty() ? nullptr : Dup(velk::DeviceList(r.elements));
  return 0;
}

// One object of one host.
int ReadObject(const VELK_WCHAR* address, const VELK_WCHAR* oid, const VELK_WCHAR* community, int timeout_ms,
               int retries, velk::Var& var) {
  // Arguments, host name and permission are checked before a client exists, so a refused address
  // gets no request. var is written only when 0 is returned.
  if (!address || !oid) return kInvalidParameter;
  std::string o = velk::NormalOid(Narrow(oid));
  if (o.empty()) return kInvalidParameter;
  velk::Address target;
  if (int e = Resolve(Narrow(address), target)) return e;
  velk::Settings s = velk::LoadSettings();
  auto dest = velk::Destination(s, target, velk::Use::Unicast);
  if (!dest) return kAccessDenied;
  // A timeout of 0 or less means the one from the settings, and a positive maximum caps either:
  // 5000 with a maximum of 3000 gives 3000. For retries, 0 is a real choice and only a negative
  // count falls back to the settings.
  int timeout = timeout_ms > 0 ? timeout_ms : s.timeout_ms;
  if (s.timeout_max_ms > 0) timeout = std::min(timeout, s.timeout_max_ms);
  velk::Client client(Community(community), timeout, retries >= 0 ? retries : s.retries, 1);
  // Stands unless the callback learns more, so a host that stays silent is reported as a timeout.
  int result = kTimeout;
  client.Run({{*dest, {o}}}, [&](std::size_t, velk::Outcome outcome, const velk::Reply* r) {
    if (outcome == velk::Outcome::SendFailed) result = kNetworkUnreachable;
    if (outcome != velk::Outcome::Answered) return true;
    // The reply is touched only after the outcome is known to be Answered. An SNMP error, an
    // absent object and one marked missing all become kNotFound.
    const velk::Var* v = r->Find(o);
    if (r->error_status != 0 || !v || v->Missing()) {
      result = kNotFound;
    } else {
      var = *v;
      result = 0;
    }
    return true;
  });
  return result;
}

}  // namespace

// Searches USB for io 0, the network for 1 and both for 2. A callback that returns 0 asks to stop;
// without a callback the search goes on. Stopping is no error to Finish, which looks only at the
// error and the elements.
VELK_EXPORT int GetConnectedDevicesByAutomaticSearch(VELK_WCHAR** list, int io, const VELK_WCHAR* community,
                                                     VELK_SEARCH_CALLBACK callback) {
  return Guard([&] {
    if (!list || io < 0 || io > 2) return kInvalidParameter;
    velk::Settings s = velk::LoadSettings();
    std::optional<velk::SearchTargets> targets;
    // The targets are worked out before the USB search, so a refusal returns before any device has
    // been reported to the callback.
    if (io != 0) {
      targets = velk::AutomaticTargets(s);
      if (!targets) return kAccessDenied;
    }
    velk::Search search(s, Community(community), [&](const std::u16string& e) {
      return !callback || callback(e.c_str()) != 0;
    });
    velk::Result r;
    if (io != 1) search.Usb(r);
    if (io != 0 && !r.stopped) {
      if (!targets->unicast.empty()) search.Sweep(targets->unicast, r);
      for (const auto& b : targets->broadcast) {
        if (r.stopped || r.error) break;
        search.Broadcast(b, r);
      }
    }
    return Finish(r, list);
  });
}

VELK_EXPORT int GetConnectedDevicesByIPRangeSearch(VELK_WCHAR** list, const VELK_WCHAR* first,
                                                   const VELK_WCHAR* last, const VELK_WCHAR* community,
                                                   VELK_SEARCH_CALLBACK callback) {
  return Guard([&] {
    if (!list || !first || !last) return kInvalidParameter;
    auto a = velk::ParseIPv4(Narrow(first)), b = velk::ParseIPv4(Narrow(last));
    if (!a || !b) return kInvalidParameter;
    if (*a > *b) std::swap(a, b);
    // The difference is one less than the number of addresses, so the test lets through kMaxRange
    // addresses at most: hosts 1 to 5 differ by 4 and make five. The swap above keeps the unsigned
    // subtraction from wrapping.
    if (static_cast<std::uint64_t>(*b) - *a >= velk::kMaxRange) return kInvalidParameter;
    velk::Settings s = velk::LoadSettings();
    auto targets = velk::RangeTargets(s, *a, *b);
    if (!targets) return kAccessDenied;
    velk::Search search(s, Community(community), [&](const std::u16string& e) {
      return !callback || callback(e.c_str()) != 0;
    });
    velk::Result r;
    search.Sweep(*targets, r);
    return Finish(r, list);
  });
}

// Sets the caller's pointer to null after freeing, so a second call returns kInvalidParameter
// instead of freeing twice.
VELK_EXPORT int FreeDeviceList(VELK_WCHAR** list) {
  if (!list || !*list) return kInvalidParameter;
  std::free(*list);
  *list = nullptr;
  return 0;
}

// Answers for one device, chosen by the form of the address: a "usb:" prefix, in upper or lower
// case, goes to the local printers, and anything else is resolved as a host and swept as a single
// target.
VELK_EXPORT int GetDeviceInformation(const VELK_WCHAR* address, VELK_WCHAR** device, const VELK_WCHAR* community) {
  return Guard([&] {
    if (!address || !device || !*address) return kInvalidParameter;
    const std::u16string text = Wide(address);
    if (plat::StartsWithNoCase(text, u"usb:")) {
      auto p = plat::devices::FindUsbPrinter(text);
      if (!p) return kNotFound;
      *device = Dup(velk::DeviceList({velk::DeviceElement(velk::UsbPrinterFields(*p))}));
      return 0;
    }
    velk::Address target;
    if (int e = Resolve(plat::Utf16ToUtf8(text), target)) return e;
    velk::Settings s = velk::LoadSettings();
    if (!velk::Allowed(s, target, velk::Use::Unicast)) return kAccessDenied;
    velk::Result r;
    {
      // A silent host and a host that is no printer are told apart.
      velk::Search search(s, Community(community), nullptr);
      search.Sweep({target}, r);
    }
    if (r.error) return r.error;
    if (r.elements.empty()) return r.answered ? kNotFound : kTimeout;
    *device = Dup(velk::DeviceList({r.elements.front()}));
    return 0;
  });
}

VELK_EXPORT int GetLocalDeviceInfoForDevicePath(const VELK_WCHAR* device_path, VELK_WCHAR** device) {
  return Guard([&] {
    if (!device_path || !device || !*device_path) return kInvalidParameter;
    auto p = plat::devices::FindUsbPrinter(Wide(device_path));
    if (!p) return kNotFound;
    *device = Dup(velk::DeviceList({velk::DeviceElement(velk::UsbPrinterFields(*p))}));
    return 0;
  });
}

VELK_EXPORT int GetSNMPValueString(const VELK_WCHAR* address, const VELK_WCHAR* oid, const VELK_WCHAR* community,
                                   int timeout_ms, int retries, VELK_WCHAR** value) {
  return Guard([&] {
    if (!value) return kInvalidParameter;
    velk::Var v;
    if (int e = ReadObject(address, oid, community, timeout_ms, retries, v)) return e;
    std::u16string text;
    // The text depends on the type: numbers in decimal, object ids as they are, octets through
    // DeviceText, which can drop characters, and a four-octet IP address in dotted form. There the
    // cast to unsigned char makes 0xC0 print as 192 and not as -64. Other types give kInvalidData.
    if (v.IsNumber())
      text = plat::Utf8ToUtf16(std::to_string(v.number));
    else if (v.type == 0x06)
      text = plat::Utf8ToUtf16(v.oid_value);
    else if (v.type == 0x04 || v.type == 0x44)
      text = velk::DeviceText(v.octets);
    else if (v.type == 0x40 && v.octets.size() == 4)
      text = plat::Utf8ToUtf16(std::to_string(static_cast<unsigned char>(v.octets[0])) + "." +
                               std::to_string(static_cast<unsigned char>(v.octets[1])) + "." +
                               std::to_string(static_cast<unsigned char>(v.octets[2])) + "." +
                               std::to_string(static_cast<unsigned char>(v.octets[3])));
    else
      return kInvalidData;
    *value = Dup(text);
    return 0;
  });
}

VELK_EXPORT int GetSNMPValueBinary(const VELK_WCHAR* address, const VELK_WCHAR* oid, const VELK_WCHAR* community,
                                   int timeout_ms, int retries, unsigned char** data, int* length) {
  return Guard([&] {
    if (!data || !length) return kInvalidParameter;
    velk::Var v;
    if (int e = ReadObject(address, oid, community, timeout_ms, retries, v)) return e;
    std::string bytes;
    if (v.IsNumber()) {
      auto u = static_cast<std::uint64_t>(v.number);
      // Numbers are written low byte first, eight bytes for a Counter64 (0x46) and four for the
      // rest: 258 becomes 02 01 00 00.
      int n = v.type == 0x46 ? 8 : 4;
      for (int i = 0; i < n; ++i) bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
    } else if (v.type == 0x04 || v.type == 0x40 || v.type == 0x44) {
      bytes = v.octets;
    } else {
      return kInvalidData;
    }
    // At least one byte is asked for, so an empty value still yields a pointer that FreeData
    // accepts, with length 0.
    auto* p = static_cast<unsigned char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!p) return kNotEnoughMemory;
    std::memcpy(p, bytes.data(), bytes.size());
    *data = p;
    *length = static_cast<int>(bytes.size());
    return 0;
  });
}

VELK_EXPORT int GetBinaryDataviaUSB(int request, const VELK_WCHAR* port, VELK_USB_DESCRIPTOR descriptor,
                                    const VELK_WCHAR* manufacturer, int timeout_ms, int retries,
                                    unsigned char** data, int* length) {
  return Guard([&] {
    if (!port || !*port || !data || !length) return kInvalidParameter;
    if (!plat::devices::FindUsbPrinter(Wide(port))) return kNotFound;
    // No request has a protocol known on this system; the caller falls back.
    return kNotSupported;
  });
}

// Counterpart of GetSNMPValueBinary; the pointer is cleared so that a repeated call frees nothing.
VELK_EXPORT int FreeData(void** data) {
  if (!data || !*data) return kInvalidParameter;
  std::free(*data);
  *data = nullptr;
  return 0;
}
