// The program the time and device commands are tested on: its window counts
// the ticks of a 1000 ms timer in its text ("ticks <n>"), a worker sleeps
// 5000 ms and then names itself done, and a child window collects the device
// events the window receives. "--deny-volume" refuses every volume removal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/devices/notify.h"
#include "platform/display/display.h"
#include "platform/ui/ui.h"

namespace {

bool g_deny = false;
HWND g_events = 0;
int g_ticks = 0;

// Appends one entry to the log, which is kept as the text of the child window so that plvauto can
// read it from outside. The old text passes through a buffer of 4096 units, which bounds the log's
// length.
void Note(const std::u16string& text) {
  WCHAR buf[4096];
  GetWindowText(g_events, buf, 4096);
  SetWindowText(g_events, (std::u16string(buf) + text + u";").c_str());
}

// Serves both the frame and the event child, which share one window class. Entries are written
// here, on the thread that runs the message loop.
LRESULT FrameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      SetWindowText(h, (u"ticks " + plat::Utf8ToUtf16(std::to_string(++g_ticks))).c_str());
      return 0;
    case WM_USER:
      Note(u"slept");
      return 0;
    case WM_DEVICECHANGE: {
      const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(lp);
      // Any code other than arrival and query is noted as a removal.
      const std::u16string kind = wp == DBT_DEVICEARRIVAL       ? u"arrival"
                                  : wp == DBT_DEVICEQUERYREMOVE ? u"query"
                                                                : u"removal";
      if (hdr && hdr->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        Note(kind + u":" + reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lp)->dbcc_name);
      } else if (hdr && hdr->dbch_devicetype == DBT_DEVTYP_VOLUME) {
        const auto* v = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lp);
        // The mask is written in decimal with one bit per drive letter: D is bit 3 and gives 8, E
        // is bit 4 and gives 16.
        Note(kind + u":volume:" + plat::Utf8ToUtf16(std::to_string(v->dbcv_unitmask)) + u":" +
             plat::Utf8ToUtf16(std::to_string(v->dbcv_flags)));
        // The refusal comes after the note, so a denied query is logged too.
        if (wp == DBT_DEVICEQUERYREMOVE && g_deny) return BROADCAST_QUERY_DENY;
      }
      return TRUE;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) g_deny |= std::strcmp(argv[i], "--deny-volume") == 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &FrameProc;
  wc.lpszClassName = u"ClockDeviceFrame";
  RegisterClass(&wc);
  if (!plat::display::Start()) return 1;
  HWND frame = CreateWindowEx(0, u"ClockDeviceFrame", u"ticks 0", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100,
                              0, 0, 0, nullptr);
  // Starts with "env;" if PLV_CLOCK is still in the environment at this point; the clock test
  // expects an empty text.
  g_events = CreateWindowEx(0, u"ClockDeviceFrame", std::getenv("PLV_CLOCK") ? u"env;" : u"", WS_CHILD, 0, 0, 10, 10,
                            frame, static_cast<HMENU>(1), 0, nullptr);
  plat::ui::SetWindowName(frame, u"FRAME");
  plat::ui::SetWindowName(g_events, u"EVENTS");
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
  if (!RegisterDeviceNotificationW(frame, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) return 1;
  SetTimer(frame, 7, 1000, nullptr);
  // Only posts a message and leaves the windows to the loop's thread. With a virtual clock
  // standing at 1000 when the sleep begins, the message is due at 6000.
  std::thread([frame] {
    Sleep(5000);
    PostMessage(frame, WM_USER, 0, 0);
  }).detach();
  return plat::ui::RunMessageLoop();
}
