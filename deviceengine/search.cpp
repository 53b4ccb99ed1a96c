/*
 * Runs the printer searches and hands each printer found to the callback as a <device> element,
 * also keeping it in the Result. A broadcast serves to discover hosts: those that answer go
 * through Sweep, so their records come from unicast answers. Report is the common exit, and its
 * false travels back through the client to end the run.
 */
#include "deviceengine/search.h"

#include "deviceengine/device_xml.h"
#include "deviceengine/printers.h"
#include "platform/devices/usb.h"

namespace velk {
Search::Search(Settings settings, std::string community, Found found)
    : settings_(std::move(settings)), community_(std::move(community)), found_(std::move(found)) {}

bool Search::Report(const std::u16string& element, Result& out) {
  out.elements.push_back(element);
  if (found_ && !found_(element)) {
    out.stopped = true;
    return false;
  }
  return true;
}

void Search::Usb(Result& out) {
  for (const auto& p : plat::devices::UsbPrinters())
    if (!Report(DeviceElement(UsbPrinterFields(p)), out)) return;
}

void Search::Sweep(const std::vector<Address>& targets, Result& out) {
  const auto oids = ProbeOids(settings_);
  std::vector<Get> gets;
  gets.reserve(targets.size());
  for (const auto& t : targets) {
    auto dest = Destination(settings_, t, Use::Unicast);
    if (!dest) {
      out.error = 5;
      return;
    }
    gets.push_back({*dest, oids});
  }
  Client client(community_, settings_.timeout_ms, settings_.retries, settings_.max_in_flight);
  // The client's index counts along gets, which was filled in the order of targets, so targets[i]
  // is the host as it was before port mapping.
  client.Run(gets, [&](std::size_t i, Outcome outcome, const Reply* r) {
    if (outcome != Outcome::Answered) return true;
    ++out.answered;
    if (auto f = NetworkPrinterFields(settings_, *r, targets[i])) return Report(DeviceElement(*f), out);
    return true;
  });
}

void Search::Broadcast(const Address& target, Result& out) {
  auto dest = Destination(settings_, target, Use::Broadcast);
  if (!dest) {
    out.error = 5;
    return;
  }
  Client client(community_, settings_.timeout_ms, settings_.retries, settings_.max_in_flight);
  std::vector<Address> responders;
  client.Broadcast(*dest, ProbeOids(settings_), [&](const Reply& r) {
    // Only hosts of an allowed network are taken, and they are asked again by unicast.
    Address host = r.from;
    // An answer carries the port it was sent from, which the port map may have changed; Sweep maps
    // again starting from 161.
    host.SetPort(161);
    if (Allowed(settings_, host, Use::Unicast)) responders.push_back(host);
    return true;
  });
  if (!responders.empty()) Sweep(responders, out);
}

}  // namespace velk
