// SNMP v2c GET requests over one UDP socket per address family, many in
// flight at once, with net-snmp's encoder and decoder.
//
// A request is sent, and sent again after each time-out up to `retries`
// times; a reply counts when it comes from the address the request went to,
// carries the request's id and the client's community. A reply to a late
// retry still counts. Agents that do not know the community stay silent, so
// a wrong community looks like an absent host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deviceengine/settings.h"

namespace velk {

struct Var {
  std::string oid;  // dotted, without a leading dot
  unsigned char type = 0;
  std::string octets;       // OCTET STRING, IpAddress, Opaque
  std::int64_t number = 0;  // INTEGER, Counter32, Gauge32, TimeTicks, Counter64
  std::string oid_value;    // OBJECT IDENTIFIER, dotted
  // noSuchObject, noSuchInstance, endOfMibView or NULL.
  bool Missing() const;
  bool IsNumber() const;
};

struct Reply {
  long error_status = 0;
  long error_index = 0;
  std::vector<Var> vars;
  Address from;
  const Var* Find(const std::string& oid) const;
};

struct Get {
  Address dest;
  std::vector<std::string> oids;
};

enum class Outcome { Answered, TimedOut, SendFailed };

class Client {
 public:
  Client(std::string community, int timeout_ms, int retries, int max_in_flight);
  // Runs every request, keeping at most max_in_flight of them open. on_done
  // is called once per request as it ends, on the calling thread; returning
  // false stops the run. False when stopped.
  bool Run(const std::vector<Get>& gets,
           const std::function<bool(std::size_t index, Outcome outcome, const Reply* reply)>& on_done);
  // One request to a broadcast address; every distinct responder's reply
  // within the time-out (renewed by each retry) goes to on_reply. False when
  // on_reply stopped it or the request could not be sent.
  bool Broadcast(const Address& dest, const std::vector<std::string>& oids,
                 const std::function<bool(const Reply& reply)>& on_reply);

 private:
  std::string community_;
  int timeout_ms_;
  int retries_;
  int max_in_flight_;
};

// "1.3.6.1..." (a leading dot is allowed) as sub-identifiers; empty when malformed.
std::vector<unsigned long> ParseOid(const std::string& text);

std::string NormalOid(const std::string& text);

}  // namespace velk
