// The searches behind the engine's exports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "deviceengine/settings.h"
#include "deviceengine/snmp_client.h"

namespace velk {

// Called per printer with its <device> element; false stops the search.
using Found = std::function<bool(const std::u16string& element)>;

struct Result {
  int error = 0;         // a Win32 error number, 0 on success
  bool stopped = false;  // the callback asked to stop
  int answered = 0;      // hosts that answered, printers or not
  std::vector<std::u16string> elements;
};

class Search {
 public:
  Search(Settings settings, std::string community, Found found);
  // Every USB printer of the device tree.
  void Usb(Result& out);
  // Unicast GETs to every target (already allowed); 5 when a port-map
  // destination is not allowed, before anything is sent.
  void Sweep(const std::vector<Address>& targets, Result& out);
  void Broadcast(const Address& target, Result& out);
  const Settings& settings() const { return settings_; }

 private:
  bool Report(const std::u16string& element, Result& out);
  Settings settings_;
  std::string community_;
  Found found_;
};

}  // namespace velk
