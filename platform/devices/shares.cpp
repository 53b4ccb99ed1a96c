/*
 * Turns the [print_shares] section of machine.ini into a list of shared printers and connects them
 * by adding printers to the spooler. A request enters at WNetAddConnection2W, which checks the
 * record and the failure switch. Connect then splits the path, matches it against a freshly read
 * share list, and adds the driver before the printer, because AddPrinter refuses a printer whose
 * driver is unknown. Whatever the outcome, the request ends up in the journal, the one piece of
 * state kept here, guarded by its own mutex.
 */
#include "platform/devices/shares.h"

#include <mutex>

#include "platform/base/failpoint.h"
#include "platform/base/ini.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/sys/sys.h"

namespace plat::shares {
namespace {

// The machine.ini text, read again on every call so tests may change it.
std::string MachineText() {
  const std::string path = sys::RootHost() + "/machine.ini";
  std::string text;
  // A file that cannot be opened gives an empty text, not an error.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Keeps empty fields and returns at least one element even for an empty text, so PrintShares may
// read fields[0] unchecked. "Drv||LPT1" gives "Drv", "" and "LPT1".
std::vector<std::u16string> SplitBars(const std::u16string& text) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = text.find(u'|', start);
    out.push_back(text.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  return out;
}

// A name of a server or share: no separators, no drive colon, not "." or "..".
bool IsPlainName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(u"\\/:*?\"<>|") == std::u16string_view::npos;
}

struct JournalState {
  std::mutex m;
  std::vector<ConnectRecord> records;
};
JournalState& TheJournal() {
  // Never destroyed, so a call made while the program exits still finds a live mutex.
  static auto* j = new JournalState;
  return *j;
}

DWORD Connect(const std::u16string& path) {
  auto names = SplitSharePath(path);
  if (!names) return ERROR_BAD_NET_NAME;
  bool server_known = false;
  std::optional<PrintShare> found;
  // The scan runs to the end: when a share is listed twice, the later entry wins. Seeing the
  // server at all is what separates error 67 from error 53.
  for (auto& s : PrintShares()) {
    if (!EqualsNoCase(s.server, names->first)) continue;
    server_known = true;
    if (EqualsNoCase(s.share, names->second)) found = s;
  }
  if (!server_known) return ERROR_BAD_NETPATH;
  if (!found) return ERROR_BAD_NET_NAME;
  // Uses the spelling of machine.ini, not the caller's, for the printer's name.
  const std::u16string name = u"\\\\" + found->server + u"\\" + found->share;
  for (const auto& p : spooler::Printers())
    if (EqualsNoCase(p.name, name)) return ERROR_ALREADY_ASSIGNED;
  // The server's driver is installed when the machine has none of that name.
  bool have_driver = false;
  const std::u16string env = spooler::CurrentEnvironment();
  for (const auto& d : spooler::Drivers())
    if (EqualsNoCase(d.name, found->driver) && (d.environment.empty() || EqualsNoCase(d.environment, env)))
      have_driver = true;
  // AddDriver replaces an existing row, so calling it for a driver already present would wipe that
  // driver's version and file names.
  if (!have_driver) {
    spooler::Driver driver;
    driver.name = found->driver;
    if (DWORD e = spooler::AddDriver(driver)) return e;
  }
  spooler::Printer printer;
  printer.name = name;
  printer.driver = found->driver;
  printer.port = found->port;
  printer.location = found->location;
  printer.share = found->share;
  printer.attributes = PRINTER_ATTRIBUTE_NETWORK;
  DWORD e = spooler::AddPrinter(printer);
  // Another thread may add the same printer after the check above; AddPrinter then finds it, and
  // the caller gets the same error 85.
  return e == ERROR_ALREADY_EXISTS ? ERROR_ALREADY_ASSIGNED : e;
}

}  // namespace

std::vector<PrintShare> PrintShares() {
  std::vector<PrintShare> out;
  for (const auto& e : ini::Parse(MachineText())) {
    if (!EqualsNoCase(Utf8ToUtf16(e.section), u"print_shares")) continue;
    const std::u16string key = Utf8ToUtf16(e.key);
    // Splits at the first backslash; a second one lands in the share name, and IsPlainName then
    // drops the entry.
    const std::size_t slash = key.find(u'\\');
    if (slash == std::u16string::npos) continue;
    PrintShare s;
    s.server = key.substr(0, slash);
    s.share = key.substr(slash + 1);
    if (!IsPlainName(s.server) || !IsPlainName(s.share)) continue;
    const auto fields = SplitBars(Utf8ToUtf16(e.value));
    s.driver = fields[0];
    if (fields.size() > 1) s.location = fields[1];
    s.port = fields.size() > 2 && !fields[2].empty() ? fields[2] : s.share;
    if (!s.driver.empty()) out.push_back(s);
  }
  return out;
}

std::optional<std::pair<std::u16string, std::u16string>> SplitSharePath(std::u16string_view path) {
  // Five characters is the shortest share path, "\\a\b".
  if (path.size() < 5 || path.substr(0, 2) != u"\\\\") return std::nullopt;
  std::u16string_view rest = path.substr(2);
  // One trailing backslash is accepted: "\\srv\prn\" gives "srv" and "prn".
  if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
  const std::size_t slash = rest.find(u'\\');
  if (slash == std::u16string_view::npos) return std::nullopt;
  std::u16string_view server = rest.substr(0, slash);
  std::u16string_view share = rest.substr(slash + 1);
  if (!IsPlainName(server) || !IsPlainName(share)) return std::nullopt;
  return std::make_pair(std::u16string(server), std::u16string(share));
}

std::vector<ConnectRecord> ConnectJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  return j.records;
}

void ClearConnectJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.records.clear();
}

}  // namespace plat::shares

DWORD WNetAddConnection2W(NETRESOURCEW* resource, LPCWSTR password, LPCWSTR user, DWORD flags) {
  DWORD error = 0;
  std::u16string remote;
  // The null tests must come first, since the later ones read through the pointers. A request
  // refused here is journalled with an empty remote name.
  if (!resource || !resource->lpRemoteName || resource->dwType != RESOURCETYPE_PRINT ||
      (resource->lpLocalName && resource->lpLocalName[0]) || (password && password[0]) || (user && user[0])) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    remote = resource->lpRemoteName;
    if (auto e = plat::fail::Check("WNetAddConnection2")) error = *e;
    else error = plat::shares::Connect(remote);
  }
  {
    // Locked only after Connect has returned, so records stand in order of completion and the
    // mutex is not held during file and store work.
    auto& j = plat::shares::TheJournal();
    std::lock_guard lock(j.m);
    j.records.push_back({remote, flags, error});
  }
  return error;
}
