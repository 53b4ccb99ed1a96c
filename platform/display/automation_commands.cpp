/*
 * Handles the automation commands that move the virtual clock, list the machine's windows, name
 * the backend and simulate USB and volume events. RunTimeOrDeviceCommand compares the command word
 * with one group after another; a match appends its result lines and returns a status, and an
 * unmatched word returns nothing so that the caller can try its other commands. Milliseconds and
 * Drive return nothing for malformed arguments, which becomes a usage error before the clock moves
 * or an event is sent.
 */
#include "platform/display/automation_commands.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/devices/notify.h"
#include "platform/display/display.h"
#include "platform/sys/sys.h"
#include "platform/ui/automation.h"
#include "platform/ui/machine_windows.h"

namespace plat::display::detail {
namespace {

// Upper bound for each single wait in AdvanceInSteps, which ignores the outcome: a program still
// busy after five seconds does not stop the clock from moving on.
constexpr DWORD kIdleMs = 5000;

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Takes plain decimal digits, so a sign, a blank or a hex prefix is refused. The limit of 12
// digits keeps the value far below what 64 bits hold, so strtoull cannot overflow.
std::optional<std::uint64_t> Milliseconds(const std::string& s) {
  if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(s.c_str(), nullptr, 10);
}

// Moves the virtual clock to each deadline on the way in turn and lets the
// program handle it, so a periodic timer fires once per period.
void AdvanceInSteps(std::uint64_t ms) {
  ui::automation::WaitUntilIdle(kIdleMs);
  const std::uint64_t target = clock::NowMs() + ms;
  for (std::uint64_t now = clock::NowMs(); now < target; now = clock::NowMs()) {
    std::uint64_t step_to = target;
    // Deadlines at or before now are passed over, so each step is greater than zero. From 100 to a
    // target of 350 with deadlines at 200 and 300, the steps are 100, 100 and 50.
    if (auto next = clock::NextDeadline(); next && *next > now && *next < target) step_to = *next;
    clock::Advance(step_to - now);
    ui::automation::WaitUntilIdle(kIdleMs);
  }
}

// Escaping byte by byte is sound in UTF-8, because the bytes of a multi-byte character are all
// 0x80 or above and cannot equal a quote or backslash.
std::string Quote(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Utf16ToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Accepts "c", "C" or "c:" and gives 'C'; a longer text such as "c:/" gives nothing.
std::optional<char16_t> Drive(const std::string& s) {
  const std::string d = Trim(s);
  if ((d.size() == 1 || (d.size() == 2 && d[1] == ':')) && std::isalpha(static_cast<unsigned char>(d[0])))
    return static_cast<char16_t>(std::toupper(static_cast<unsigned char>(d[0])));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RunTimeOrDeviceCommand(const std::string& cmd, const std::string& rest,
                                                  std::vector<std::string>& out) {
  const std::string arg = Trim(rest);
  if (cmd == "clock") {
    if (!clock::IsVirtual()) return "error the clock is real time (start the program with PLV_CLOCK=virtual)";
    if (!arg.empty()) {
      const auto ms = Milliseconds(arg);
      if (!ms) return "error clock <milliseconds>";
      AdvanceInSteps(*ms);
    }
    out.push_back("clock " + std::to_string(clock::NowMs()));
    return "ok";
  }
  if (cmd == "machine-windows") {
    for (const auto& w : ui::MachineWindows()) {
      char head[96];
      std::snprintf(head, sizeof head, "window 0x%x pid=%u thread=%u style=0x%x exstyle=0x%x visible=%d", w.hwnd, w.pid,
                    w.tid, w.style, w.exstyle, (w.style & WS_VISIBLE) ? 1 : 0);
      out.push_back(std::string(head) + " class=" + Quote(w.class_name) + " text=" + Quote(w.text) +
                    " module=" + Quote(w.module));
    }
    return "ok";
  }
  if (cmd == "backend") {
    out.push_back(Current() == Backend::Sdl ? "backend sdl" : "backend headless");
    out.push_back("dpi " + std::to_string(sys::DpiX()) + " " + std::to_string(sys::DpiY()));
    return "ok";
  }
  if (cmd == "usb-rescan") {
    for (const auto& p : devices::RescanAndSettle()) out.push_back("printer " + Utf16ToUtf8(p.device_path));
    return "ok";
  }
  if (cmd == "usb-arrival" || cmd == "usb-removal") {
    if (arg.empty()) return "error " + cmd + " <interface name>";
    const WPARAM kind = cmd == "usb-arrival" ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    out.push_back("sent " + std::to_string(devices::SendUsbInterfaceEvent(kind, Utf8ToUtf16(arg))));
    return "ok";
  }
  if (cmd == "media-arrival" || cmd == "media-removal" || cmd == "query-remove") {
    const auto drive = Drive(arg);
    if (!drive) return "error " + cmd + " <drive letter>";
    const WPARAM kind = cmd == "media-arrival"   ? DBT_DEVICEARRIVAL
                        : cmd == "media-removal" ? DBT_DEVICEREMOVECOMPLETE
                                                 : DBT_DEVICEQUERYREMOVE;
    // Only the query is reported back, and any answer other than BROADCAST_QUERY_DENY counts as
    // allowed.
    const LRESULT answer = devices::SendVolumeEvent(kind, *drive, kind != DBT_DEVICEQUERYREMOVE);
    if (kind == DBT_DEVICEQUERYREMOVE) out.push_back(answer == BROADCAST_QUERY_DENY ? "answer denied" : "answer allowed");
    return "ok";
  }
  return std::nullopt;
}

}  // namespace plat::display::detail
