// IP-address field: four fields of up to three digits, typed with the
// keyboard: a dot, a blank or a third digit moves on to the next field,
// Backspace in an empty field goes back, the arrows move between fields. The
// address is a DWORD with the first field most significant; a field left
// blank reads as 0 and is not counted.
#include <algorithm>
#include <array>

#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

// Each field holds its digits as typed, at most three and no more than 255. An empty string means
// blank, which is kept apart from 0. current stays within 0 to 3.
struct IpState : ControlState {
  std::array<std::u16string, 4> fields;
  int current = 0;
  bool focused = false;
  int Filled() const {
    return static_cast<int>(std::count_if(fields.begin(), fields.end(), [](const auto& f) { return !f.empty(); }));
  }
  DWORD Address() const {
    DWORD a = 0;
    for (const auto& f : fields) a = (a << 8) | static_cast<DWORD>(f.empty() ? 0 : std::min(std::stoi(Utf16ToUtf8(f)), 255));
    return a;
  }
  std::u16string Text() const {
    // Without this test a blank address would read as three dots. One that is partly filled keeps
    // all its dots, so a lone 10 in the first field reads as "10...".
    if (Filled() == 0) return u"";
    std::u16string t;
    for (int i = 0; i < 4; ++i) t += (i ? u"." : u"") + fields[static_cast<std::size_t>(i)];
    return t;
  }
  void Describe(automation::WindowInfo& info) const override {
    info.state.emplace_back("address", Text());
    info.state.emplace_back("filled", Utf8ToUtf16(std::to_string(Filled())));
  }
};

void Changed(HWND h, IpState& s, int field) {
  // The window text is stored first, so that a parent handling the notifications reads the new
  // address. A blank field is reported as -1, to tell it from 0.
  StoreText(h, s.Text());
  InvalidateRect(h, nullptr, TRUE);
  NMIPADDRESS nm{};
  nm.iField = field;
  const auto& f = s.fields[static_cast<std::size_t>(field)];
  nm.iValue = f.empty() ? -1 : std::min(std::stoi(Utf16ToUtf8(f)), 255);
  Notify(h, &nm.hdr, IPN_FIELDCHANGED);
  Command(h, EN_CHANGE);
}

// Fills every field from one address, or blanks them all when there is none: 0x0A000001 gives 10,
// 0, 0 and 1, each zero counting as filled. Unlike Changed it sends no notification.
void SetAll(HWND h, IpState& s, std::optional<DWORD> address) {
  {
    std::lock_guard lock(s.m);
    for (int i = 0; i < 4; ++i) {
      s.fields[static_cast<std::size_t>(i)] =
          address ? Utf8ToUtf16(std::to_string((*address >> (8 * (3 - i))) & 0xFF)) : u"";
    }
  }
  StoreText(h, s.Text());
  InvalidateRect(h, nullptr, TRUE);
}

void MoveTo(HWND h, IpState& s, int field) {
  // Clamping makes the arrows stop at the first and last field, and also bounds the field number
  // that comes with IPM_SETFOCUS.
  s.current = std::clamp(field, 0, 3);
  InvalidateRect(h, nullptr, TRUE);
}

void OnChar(HWND h, IpState& s, WCHAR ch) {
  auto& f = s.fields[static_cast<std::size_t>(s.current)];
  if (ch >= u'0' && ch <= u'9') {
    // A digit for a full field is handed to the next one by calling OnChar again with current
    // moved on. That ends at the last field, where the digit is dropped.
    if (f.size() >= 3) {
      if (s.current == 3) return;
      MoveTo(h, s, s.current + 1);
      OnChar(h, s, ch);
      return;
    }
    {
      std::lock_guard lock(s.m);
      f += ch;
      // Only a third digit can pass 255: 29 followed by 9 becomes 255 at once.
      if (std::stoi(Utf16ToUtf8(f)) > 255) f = u"255";
    }
    // Comes before the move, since s.current must still name the edited field.
    Changed(h, s, s.current);
    if (f.size() == 3 && s.current < 3) MoveTo(h, s, s.current + 1);
    return;
  }
  // An empty field ignores the dot. After 192 the third digit has already moved on, so a dot typed
  // out of habit does not skip the next field while that is still blank.
  if ((ch == u'.' || ch == u' ') && !f.empty() && s.current < 3) {
    MoveTo(h, s, s.current + 1);
    return;
  }
  if (ch == 0x08) {
    if (f.empty()) {
      if (s.current > 0) MoveTo(h, s, s.current - 1);
      return;
    }
    {
      std::lock_guard lock(s.m);
      f.pop_back();
    }
    Changed(h, s, s.current);
  }
}

// The field under a client x.
int FieldAt(HWND h, LONG x) {
  RECT rc;
  GetClientRect(h, &rc);
  // In a width of 200, x 120 gives 480 / 200 = 2, the third field. The divisor is at least 1 for a
  // window without width, and an x outside falls to the nearest end field.
  return std::clamp(static_cast<int>(x * 4 / std::max<LONG>(plat::Width(rc), 1)), 0, 3);
}

void Paint(HWND h, const IpState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  FillBrush(dc, rc, AskColour(h, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? kText : kDisabled);
  const LONG w = plat::Width(rc) / 4;
  const HFONT font = FontOf(s);
  for (int i = 0; i < 4; ++i) {
    const RECT field{rc.left + i * w, rc.top, rc.left + (i + 1) * w, rc.bottom};
    Text(dc, font, s.fields[static_cast<std::size_t>(i)], field, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (i < 3) Text(dc, font, u".", RECT{field.right - 3, rc.top, field.right + 3, rc.bottom}, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (s.focused && i == s.current) {
      const LONG tw = Measure(dc, font, s.fields[static_cast<std::size_t>(i)]).cx;
      // The text is centred, so its right end lies half the field plus half the text in: at 35 for
      // a field of 50 and a text of 20.
      const LONG x = field.left + (w + tw) / 2;
      const LONG th = Measure(dc, font, u"0").cy;
      const LONG top = (plat::Height(rc) - th) / 2;
      Fill(dc, RECT{x, top, x + 1, top + th}, kText);
    }
  }
  EndPaint(h, &ps);
}

}  // namespace

LRESULT IpAddressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    Attach(h, std::make_shared<IpState>());
    return TRUE;
  }
  auto s = As<IpState>(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  LRESULT r = 0;
  if (FontMessage(h, *s, msg, wp, lp, &r)) return r;
  switch (msg) {
    case IPM_SETADDRESS:
      SetAll(h, *s, static_cast<DWORD>(lp));
      return TRUE;
    case IPM_GETADDRESS:
      if (lp) *reinterpret_cast<DWORD*>(lp) = s->Address();
      return s->Filled();
    case IPM_CLEARADDRESS:
      SetAll(h, *s, std::nullopt);
      return 0;
    case IPM_ISBLANK:
      return s->Filled() == 0;
    case IPM_SETFOCUS:
      SetFocus(h);
      MoveTo(h, *s, static_cast<int>(wp));
      return 0;
    case WM_SETTEXT:
      // Only a dotted address of four numbers is taken.
      {
        const std::u16string t = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
        // The text is parsed into parts first and taken over only as a whole: a fourth dot, a
        // fourth digit in one part or any other character returns FALSE with the fields unchanged.
        // Values above 255 are lowered to 255 afterwards.
        std::array<std::u16string, 4> parts;
        int part = 0;
        for (char16_t c : t) {
          if (c == u'.') {
            if (++part > 3) return FALSE;
          } else if (c >= u'0' && c <= u'9' && parts[static_cast<std::size_t>(part)].size() < 3) {
            parts[static_cast<std::size_t>(part)] += c;
          } else {
            return FALSE;
          }
        }
        {
          std::lock_guard lock(s->m);
          for (auto& p : parts) {
            if (!p.empty() && std::stoi(Utf16ToUtf8(p)) > 255) p = u"255";
          }
          s->fields = parts;
        }
        StoreText(h, s->Text());
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_CHAR:
      OnChar(h, *s, static_cast<WCHAR>(wp));
      return 0;
    case WM_KEYDOWN:
      switch (wp) {
        case VK_LEFT: MoveTo(h, *s, s->current - 1); break;
        case VK_RIGHT: MoveTo(h, *s, s->current + 1); break;
        case VK_HOME: MoveTo(h, *s, 0); break;
        case VK_END: MoveTo(h, *s, 3); break;
        default: break;
      }
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      MoveTo(h, *s, FieldAt(h, PointOf(lp).x));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->focused = msg == WM_SETFOCUS;
      InvalidateRect(h, nullptr, TRUE);
      Command(h, msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(h, *s);
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace plat::ui::controls
