// The device engine as its users see it: loaded from its file, entry points by name.
#pragma once

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "deviceengine/velk_engine.h"
#include "platform/base/text.h"

namespace plvtest::engine {

struct Api {
  decltype(&::GetConnectedDevicesByAutomaticSearch) automatic = nullptr;
  decltype(&::GetConnectedDevicesByIPRangeSearch) range = nullptr;
  decltype(&::FreeDeviceList) free_list = nullptr;
  decltype(&::GetDeviceInformation) device_information = nullptr;
  decltype(&::GetLocalDeviceInfoForDevicePath) device_for_path = nullptr;
  decltype(&::GetSNMPValueString) snmp_string = nullptr;
  decltype(&::GetSNMPValueBinary) snmp_binary = nullptr;
  decltype(&::GetBinaryDataviaUSB) usb_data = nullptr;
  decltype(&::FreeData) free_data = nullptr;
};

// Loads the library once per process; every entry point must be there.
inline const Api& Engine() {
  static Api api = [] {
    Api a;
    void* h = dlopen(PLV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) return a;
    auto get = [h](auto& slot, const char* name) { slot = reinterpret_cast<std::decay_t<decltype(slot)>>(dlsym(h, name)); };
    get(a.automatic, "GetConnectedDevicesByAutomaticSearch");
    get(a.range, "GetConnectedDevicesByIPRangeSearch");
    get(a.free_list, "FreeDeviceList");
    get(a.device_information, "GetDeviceInformation");
    get(a.device_for_path, "GetLocalDeviceInfoForDevicePath");
    get(a.snmp_string, "GetSNMPValueString");
    get(a.snmp_binary, "GetSNMPValueBinary");
    get(a.usb_data, "GetBinaryDataviaUSB");
    get(a.free_data, "FreeData");
    return a;
  }();
  return api;
}

// One <device> element's children by name.
using Device = std::map<std::string, std::string>;

inline Device ParseDevice(const pugi::xml_node& node) {
  Device d;
  for (auto c : node.children()) d[c.name()] = c.text().get();
  return d;
}

// The devices of a list text (root element with <device> children), or of one element.
inline std::vector<Device> ParseDevices(const char16_t* text) {
  std::vector<Device> out;
  if (!text) return out;
  pugi::xml_document doc;
  std::string utf8 = plat::Utf16ToUtf8(text);
  EXPECT_TRUE(doc.load_string(utf8.c_str())) << utf8;
  auto root = doc.document_element();
  if (std::string(root.name()) == "device") {
    out.push_back(ParseDevice(root));
  } else {
    for (auto d : root.children("device")) out.push_back(ParseDevice(d));
  }
  return out;
}

// Collects what the callback got; the engine calls it on the searching thread.
struct Collected {
  static inline std::vector<Device> devices;
  static inline int stop_after = -1;  // return 0 at this call (1-based), -1 never
  static void Reset(int stop = -1) {
    devices.clear();
    stop_after = stop;
  }
  static int Callback(const char16_t* xml) {
    auto d = ParseDevices(xml);
    EXPECT_EQ(d.size(), 1u);
    devices.insert(devices.end(), d.begin(), d.end());
    return stop_after > 0 && static_cast<int>(devices.size()) >= stop_after ? 0 : 1;
  }
};

}  // namespace plvtest::engine
