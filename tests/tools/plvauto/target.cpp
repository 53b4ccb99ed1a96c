// The program the automation test drives: a captioned window with a button
// that turns green once clicked, an input line that collects typed
// characters, and standard controls whose notifications it writes into the
// label LOG. It listens on $PLV_AUTOMATION and ends on WM_CLOSE.
#include <cstdio>

#include <string>

#include "platform/display/display.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

// Builds one fixed window from three window classes of its own and a set of standard controls,
// then runs the message loop until the frame is destroyed. Notifications of the standard controls
// reach the frame's procedure, which matches them by control id and appends an entry to the label.
// The custom button and input line log nothing: they keep their state in their own window, as user
// data and window text. The ids used at creation and in the frame's procedure must therefore
// change together.
constexpr COLORREF kIdle = RGB(128, 128, 128);
constexpr COLORREF kClicked = RGB(0, 200, 0);

// Reads the whole label, appends the entry with a semicolon and writes it back, so entries keep
// their order, as in "selchange;closeup;".
void Log(HWND frame, const std::u16string& line) {
  const HWND log = GetDlgItem(frame, 1012);
  WCHAR text[1024];
  GetWindowText(log, text, 1024);
  SetWindowText(log, (std::u16string(text) + line + u";").c_str());
}

std::u16string Num(long long v) {
  std::u16string out;
  for (char c : std::to_string(v)) out += static_cast<char16_t>(c);
  return out;
}

LRESULT FrameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  // A control's notification carries its window handle in lp; menu and accelerator commands have
  // zero there and are skipped.
  if (msg == WM_COMMAND && lp) {
    const WORD id = LOWORD(wp), code = HIWORD(wp);
    if (id == 1003 && code == CBN_SELCHANGE) Log(h, u"selchange");
    if (id == 1003 && code == CBN_CLOSEUP) Log(h, u"closeup");
    if ((id == 1004 || (id >= 1005 && id <= 1007)) && code == BN_CLICKED) Log(h, u"clicked " + Num(id));
  }
  if (msg == WM_NOTIFY) {
    // Every WM_NOTIFY structure begins with an NMHDR, so the code can be read before choosing the
    // larger type to cast to.
    const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    if (hdr->code == LVN_COLUMNCLICK) Log(h, u"column " + Num(reinterpret_cast<const NMLISTVIEW*>(lp)->iSubItem));
    if (hdr->code == EN_LINK) {
      const auto* en = reinterpret_cast<const ENLINK*>(lp);
      // EN_LINK also arrives for mouse moves and button-down, so logging only the release gives
      // one entry per click. The range is in characters, end exclusive: the link set in
      // AddControls follows the nine characters "Terms at ", so its entry starts with "link 9-".
      if (en->msg == WM_LBUTTONUP) Log(h, u"link " + Num(en->chrg.cpMin) + u"-" + Num(en->chrg.cpMax));
    }
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

HWND Child(HWND frame, LPCWSTR cls, LPCWSTR text, DWORD style, int id, int x, int y, int w, int h, const char16_t* name) {
  // For a child window the menu argument holds the control id, which GetDlgItem and WM_COMMAND
  // then use.
  HWND c = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame, static_cast<HMENU>(id), 0,
                          nullptr);
  plat::ui::SetWindowName(c, name);
  return c;
}

void AddControls(HWND frame) {
  // CBS_SORT orders the list by text, so index 0 is Brazil although Norway is added first.
  HWND combo = Child(frame, WC_COMBOBOX, u"", CBS_DROPDOWNLIST | CBS_SORT, 1003, 250, 20, 150, 24, u"COUNTRY");
  for (const char16_t* c : {u"Norway", u"Japan", u"Brazil"}) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
  Child(frame, WC_BUTTON, u"Remember", BS_AUTOCHECKBOX, 1004, 250, 50, 150, 20, u"REMEMBER");
  // WS_GROUP opens the radio group here and the address field's WS_GROUP closes it, so ids 1005 to
  // 1007 exclude one another.
  Child(frame, WC_BUTTON, u"USB", BS_AUTORADIOBUTTON | WS_GROUP, 1005, 250, 75, 80, 20, u"USB");
  Child(frame, WC_BUTTON, u"Network", BS_AUTORADIOBUTTON, 1006, 250, 95, 80, 20, u"NETWORK");
  Child(frame, WC_BUTTON, u"Other", BS_AUTORADIOBUTTON, 1007, 250, 115, 80, 20, u"OTHER");
  Child(frame, WC_IPADDRESS, u"", WS_GROUP, 1008, 20, 130, 160, 22, u"ADDRESS");
  HWND list = Child(frame, WC_LISTVIEW, u"", LVS_REPORT | LVS_SINGLESEL, 1009, 20, 160, 300, 100, u"PRINTERS");
  for (int c = 0; c < 2; ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 120;
    col.pszText = const_cast<LPWSTR>(c ? u"Address" : u"Model");
    SendMessage(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  for (const char16_t* m : {u"PX-300", u"AB-100"}) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    // An index past the end appends the row, so PX-300 becomes row 0 and AB-100 row 1.
    it.iItem = 99;
    it.pszText = const_cast<LPWSTR>(m);
    SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  HWND rich = Child(frame, RICHEDIT_CLASS, u"", 0, 1010, 340, 160, 250, 100, u"LICENCE");
  // Detection is switched on before the text is set, and without ENM_LINK in the event mask the
  // control would send no EN_LINK.
  SendMessage(rich, EM_AUTOURLDETECT, TRUE, 0);
  SendMessage(rich, EM_SETEVENTMASK, 0, ENM_LINK);
  SetWindowText(rich, u"{\\rtf1 Terms at https://example.test/terms apply.}");
  Child(frame, WC_EDIT, u"", ES_PASSWORD, 1011, 20, 280, 160, 22, u"PASSWORD");
  Child(frame, WC_STATIC, u"", 0, 1012, 20, 320, 560, 60, u"LOG");
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONUP:
      // User data starts at zero and is never reset, so the button stays green; changing it does
      // not repaint, hence the InvalidateRect.
      SetWindowLongPtr(h, GWLP_USERDATA, 1);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      HBRUSH b = CreateSolidBrush(GetWindowLongPtr(h, GWLP_USERDATA) ? kClicked : kIdle);
      FillRect(dc, &r, b);
      DeleteObject(b);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

LRESULT InputProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      // WM_CHAR goes to the focused window, so a click must take the focus before typing works.
      SetFocus(h);
      return 0;
    case WM_CHAR: {
      WCHAR text[256];
      // The limit of 255 includes the terminator, so n is at most 254 and the new terminator lands
      // at index 255, the last of the buffer.
      const int n = GetWindowText(h, text, 255);
      text[n] = static_cast<WCHAR>(wp);
      text[n + 1] = 0;
      SetWindowText(h, text);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

ATOM Register(LPCWSTR name, WNDPROC proc, HBRUSH background) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hbrBackground = background;
  return RegisterClass(&wc);
}

}  // namespace

int main() {
  Register(u"TargetFrame", &FrameProc, static_cast<HBRUSH>(COLOR_WINDOW + 1));
  Register(u"TargetButton", &ButtonProc, 0);
  Register(u"TargetInput", &InputProc, static_cast<HBRUSH>(COLOR_WINDOW + 1));
  if (!plat::display::Start()) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  HWND frame = CreateWindowEx(0, u"TargetFrame", u"Automation target", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                              100, 100, 616, 439, 0, 0, 0, nullptr);
  HWND button = CreateWindowEx(0, u"TargetButton", u"Push", WS_CHILD | WS_VISIBLE, 20, 20, 80, 30, frame,
                               static_cast<HMENU>(1001), 0, nullptr);
  HWND input = CreateWindowEx(0, u"TargetInput", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 80, 200, 24, frame,
                              static_cast<HMENU>(1002), 0, nullptr);
  plat::ui::SetWindowName(frame, u"TARGET");
  plat::ui::SetWindowName(button, u"PUSH");
  plat::ui::SetWindowName(input, u"INPUT");
  AddControls(frame);
  SetForegroundWindow(frame);
  std::printf("ready\n");
  // Piped output is buffered, so without the flush a waiting parent process might not see the
  // line. It is printed only once all controls exist and have their names.
  std::fflush(stdout);
  return plat::ui::RunMessageLoop();
}
