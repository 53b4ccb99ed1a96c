// Edit: a single-line edit box with caret and selection, a typing limit,
// password masking and a read-only mode. The text of a password edit is kept
// only in the control: the window record (what other threads and the
// automation read) holds none of it, and it is drawn masked.
#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui {
namespace {

// The mutex and the text below are allocated once and never freed, so code that still uses the
// clipboard while statics are destroyed at exit finds both intact.
std::mutex& ClipboardMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::u16string& Clipboard() {
  static auto* s = new std::u16string;
  return *s;
}

}  // namespace

std::u16string ClipboardText() {
  std::lock_guard lock(ClipboardMutex());
  return Clipboard();
}

void SetClipboardText(std::u16string text) {
  std::lock_guard lock(ClipboardMutex());
  Clipboard() = std::move(text);
}

}  // namespace plat::ui

namespace plat::ui::controls {
namespace {

constexpr std::size_t kNoLimit = 0x7FFFFFFE;
constexpr std::size_t kDefaultLimit = 30000;
constexpr UINT_PTR kCaretTimer = 0xCA7E;
constexpr UINT kBlinkMs = 530;
constexpr LONG kMargin = 2;
constexpr char16_t kBullet = u'\u25CF';

// Positions count UTF-16 units from 0 to text.size(), and caret equals anchor when nothing is
// selected. Replace, SetText and Select write the text or both ends of the selection under the
// inherited m, so another thread that takes it does not meet a half-made change.
struct EditState : ControlState {
  std::u16string text;
  std::size_t caret = 0;
  std::size_t anchor = 0;  // the other end of the selection
  std::size_t limit = kDefaultLimit;
  WCHAR password = 0;
  bool focused = false;
  bool caret_on = false;
  bool modified = false;
  bool selecting = false;  // a button-down drags the selection
  LONG scroll = 0;         // pixels scrolled out on the left

  std::size_t SelStart() const { return std::min(caret, anchor); }
  std::size_t SelEnd() const { return std::max(caret, anchor); }
  // The masked text is as long as the real one, so positions found or measured in it can be used
  // in text unchanged.
  std::u16string Shown() const { return password ? std::u16string(text.size(), password) : text; }
  void Describe(automation::WindowInfo& info) const override {
    info.state.emplace_back("password", password ? u"1" : u"0");
    info.state.emplace_back("limit", plat::Utf8ToUtf16(std::to_string(limit)));
    info.state.emplace_back("caret", plat::Utf8ToUtf16(std::to_string(caret)));
  }
};

bool ReadOnly(HWND h) { return (StyleOf(h) & ES_READONLY) != 0; }

// The window record mirrors the text, except a password edit's.
void Mirror(HWND h, const EditState& s) { StoreText(h, s.password ? std::u16string() : s.text); }

// Where the text starts: ES_CENTER and ES_RIGHT place a text that fits.
LONG Indent(HWND h, const EditState& s, HDC dc) {
  const DWORD align = StyleOf(h) & (ES_CENTER | ES_RIGHT);
  if (!align) return kMargin;
  RECT rc;
  GetClientRect(h, &rc);
  // Room is what the client width leaves after both margins and the text. In a client 100 wide a
  // text of 40 leaves 56, so it starts at 58 with ES_RIGHT and at 30 with ES_CENTER. Once nothing
  // is left, the text starts at the margin and scrolling takes over.
  const LONG room = plat::Width(rc) - 2 * kMargin - Measure(dc, FontOf(s), s.Shown()).cx;
  if (room <= 0) return kMargin;
  return kMargin + ((align & ES_RIGHT) ? room : room / 2);
}

// The x of a character position in the shown text, in client pixels.
LONG XOf(HWND h, const EditState& s, std::size_t pos) {
  const HDC dc = GetDC(h);
  const std::u16string shown = s.Shown().substr(0, pos);
  const LONG x = Indent(h, s, dc) + Measure(dc, FontOf(s), shown).cx;
  ReleaseDC(h, dc);
  return x - s.scroll;
}

// Finds the gap between characters nearest to x by measuring each prefix, from the empty one to
// the whole text. On a tie the earlier position stays, since only a smaller distance replaces it.
std::size_t PosAt(HWND h, const EditState& s, LONG x) {
  const HDC dc = GetDC(h);
  const std::u16string shown = s.Shown();
  std::size_t best = 0;
  LONG best_d = 0x7FFFFFFF;
  for (std::size_t i = 0; i <= shown.size(); ++i) {
    const LONG cx = Indent(h, s, dc) + Measure(dc, FontOf(s), std::u16string_view(shown).substr(0, i)).cx - s.scroll;
    const LONG d = std::abs(cx - x);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  ReleaseDC(h, dc);
  return best;
}

// Scrolls so that the caret is inside the client area.
void ScrollToCaret(HWND h, EditState& s) {
  RECT rc;
  GetClientRect(h, &rc);
  const LONG x = XOf(h, s, s.caret);
  // XOf already subtracts the scroll, so x is where the caret stands now. In a client 100 wide a
  // caret at 130 adds 32 to the scroll and lands on 98; one at -10 takes 12 off, but not below
  // zero.
  if (x > rc.right - kMargin) s.scroll += x - (rc.right - kMargin);
  if (x < kMargin) s.scroll = std::max<LONG>(0, s.scroll - (kMargin - x));
}

// The window record is updated before EN_UPDATE and EN_CHANGE go out, so a parent that reads it in
// its handler finds it current. Callers must have released m, since a handler may send messages
// back that lock it.
void Changed(HWND h, EditState& s) {
  s.modified = true;
  Mirror(h, s);
  ScrollToCaret(h, s);
  InvalidateRect(h, nullptr, TRUE);
  Command(h, EN_UPDATE);
  Command(h, EN_CHANGE);
}

void Moved(HWND h, EditState& s) {
  s.caret_on = s.focused;
  ScrollToCaret(h, s);
  InvalidateRect(h, nullptr, TRUE);
}

// Replaces the selection; typing respects the limit, code does not.
bool Replace(HWND h, EditState& s, std::u16string in, bool limited) {
  const std::size_t a = s.SelStart(), b = s.SelEnd();
  if (limited) {
    // Room is the limit less what remains once the selection is gone. With a limit of 5 and 2 of 4
    // characters selected, 2 remain and 3 may come in, so a paste of 6 is cut to 3 and EN_MAXTEXT
    // is sent. The comparison guards the unsigned subtraction, which would wrap when code has set
    // a text longer than the limit.
    const std::size_t room = s.limit > s.text.size() - (b - a) ? s.limit - (s.text.size() - (b - a)) : 0;
    if (in.size() > room) {
      in.resize(room);
      Command(h, EN_MAXTEXT);
      if (in.empty()) return false;
    }
  }
  // Nothing to remove and nothing to insert, as for Backspace at the start or Delete at the end:
  // no notification is sent and the modified flag stays.
  if (a == b && in.empty()) return false;
  {
    std::lock_guard lock(s.m);
    s.text.replace(a, b - a, in);
    s.caret = s.anchor = a + in.size();
  }
  Changed(h, s);
  return true;
}

void SetText(HWND h, EditState& s, std::u16string text) {
  {
    std::lock_guard lock(s.m);
    s.text = std::move(text);
    s.caret = s.anchor = 0;
    s.scroll = 0;
  }
  Changed(h, s);
  // Changed sets the flag, so it is cleared afterwards: a text set by code counts as unmodified,
  // though EN_UPDATE and EN_CHANGE are still sent.
  s.modified = false;
}

void Select(HWND h, EditState& s, std::size_t anchor, std::size_t caret) {
  {
    std::lock_guard lock(s.m);
    s.anchor = std::min(anchor, s.text.size());
    s.caret = std::min(caret, s.text.size());
  }
  Moved(h, s);
}

void Copy(const EditState& s) {
  // A password edit puts nothing on the clipboard, and an empty selection leaves the former
  // clipboard text in place.
  if (s.password || s.SelStart() == s.SelEnd()) return;
  SetClipboardText(s.text.substr(s.SelStart(), s.SelEnd() - s.SelStart()));
}

void OnChar(HWND h, EditState& s, WCHAR ch) {
  switch (ch) {
    case 0x01:  // Ctrl+A
      Select(h, s, 0, s.text.size());
      return;
    case 0x03:  // Ctrl+C
      Copy(s);
      return;
    case 0x18:  // Ctrl+X
      // The password is tested here as well as in Copy, because otherwise the selection would be
      // deleted although nothing was copied.
      if (ReadOnly(h) || s.password) return;
      Copy(s);
      Replace(h, s, u"", false);
      return;
    case 0x16:  // Ctrl+V
      if (!ReadOnly(h)) Replace(h, s, ClipboardText(), true);
      return;
    case 0x08:  // Backspace
      if (ReadOnly(h)) return;
      // Without a selection the character before the caret is selected first, so Replace handles
      // both cases alike. At position 0 the selection stays empty and Replace does nothing.
      if (s.SelStart() == s.SelEnd() && s.caret > 0) s.anchor = s.caret - 1;
      Replace(h, s, u"", false);
      return;
    default:
      break;
  }
  if (ch < u' ' || ReadOnly(h)) return;
  if ((StyleOf(h) & ES_NUMBER) && (ch < u'0' || ch > u'9')) return;
  Replace(h, s, std::u16string(1, ch), true);
}

void OnKey(HWND h, EditState& s, WPARAM vk) {
  const bool shift = (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0;
  std::size_t caret = s.caret;
  switch (vk) {
    case VK_LEFT:
      // Without Shift an arrow collapses the selection to the edge on its side and takes no step:
      // with 2 to 5 selected, Left goes to 2 and Right to 5.
      if (!shift && s.SelStart() != s.SelEnd()) caret = s.SelStart();
      else if (caret > 0) --caret;
      break;
    case VK_RIGHT:
      if (!shift && s.SelStart() != s.SelEnd()) caret = s.SelEnd();
      else if (caret < s.text.size()) ++caret;
      break;
    case VK_HOME:
      caret = 0;
      break;
    case VK_END:
      caret = s.text.size();
      break;
    case VK_DELETE:
      if (ReadOnly(h)) return;
      if (s.SelStart() == s.SelEnd() && s.caret < s.text.size()) s.anchor = s.caret + 1;
      Replace(h, s, u"", false);
      return;
    default:
      return;
  }
  Select(h, s, shift ? s.anchor : caret, caret);
}

void Paint(HWND h, EditState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  const bool grey = !enabled || ReadOnly(h);
  FillBrush(dc, rc, AskColour(h, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT));
  if (!enabled) SetTextColor(dc, kDisabled);
  SetBkMode(dc, TRANSPARENT);
  const HFONT font = FontOf(s);
  const std::u16string shown = s.Shown();
  const LONG th = Measure(dc, font, u"Ag").cy;
  const LONG top = (plat::Height(rc) - th) / 2;
  RECT tr{Indent(h, s, dc) - s.scroll, top, rc.right + 4096, top + th};
  Text(dc, font, shown, tr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  // The selected part is painted again over the plain text, so the text on either side needs no
  // pass of its own. The bar comes before the white text, and the caret last, so that neither
  // hides it.
  if (s.focused && s.SelStart() != s.SelEnd()) {
    const LONG x0 = XOf(h, s, s.SelStart()), x1 = XOf(h, s, s.SelEnd());
    Fill(dc, RECT{x0, top, x1, top + th}, kAccent);
    SetTextColor(dc, kWhite);
    RECT sr{x0, top, x1 + 4096, top + th};
    Text(dc, font, std::u16string_view(shown).substr(s.SelStart(), s.SelEnd() - s.SelStart()), sr,
         DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (s.focused && s.caret_on) {
    const LONG x = XOf(h, s, s.caret);
    Fill(dc, RECT{x, top, x + 1, top + th}, kText);
  }
  EndPaint(h, &ps);
}

}  // namespace

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto st = std::make_shared<EditState>();
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    if (cs && cs->lpszName) st->text = cs->lpszName;
    // The mask must be set before Mirror runs, which would otherwise put the initial text into the
    // window record. Messages that come before Attach find no state and go to DefWindowProc.
    if (cs && (static_cast<DWORD>(cs->style) & ES_PASSWORD)) st->password = kBullet;
    Attach(h, st);
    Mirror(h, *st);
    return TRUE;
  }
  auto s = As<EditState>(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  LRESULT r = 0;
  if (FontMessage(h, *s, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT:
      SetText(h, *s, lp ? reinterpret_cast<LPCWSTR>(lp) : u"");
      return TRUE;
    case WM_GETTEXT: {
      if (wp == 0 || lp == 0) return 0;
      auto* out = reinterpret_cast<LPWSTR>(lp);
      // wp counts the terminator: with room for 4, "hello" is copied as "hel" and a zero, and 3 is
      // returned.
      const std::size_t n = std::min<std::size_t>(s->text.size(), wp - 1);
      std::copy_n(s->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case WM_CHAR:
      OnChar(h, *s, static_cast<WCHAR>(wp));
      return 0;
    case WM_KEYDOWN:
      OnKey(h, *s, wp);
      return 0;
    case WM_KEYUP:
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      const std::size_t at = PosAt(h, *s, PointOf(lp).x);
      const bool shift = (wp & MK_SHIFT) != 0;
      // Shift keeps the old anchor and extends the selection to the click. The capture taken next
      // lets the drag go on outside the window; WM_CAPTURECHANGED ends it, however the capture is
      // lost.
      Select(h, *s, shift ? s->anchor : at, at);
      SetCapture(h);
      s->selecting = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->selecting && (wp & MK_LBUTTON)) Select(h, *s, s->anchor, PosAt(h, *s, PointOf(lp).x));
      return 0;
    case WM_LBUTTONUP:
      if (s->selecting) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      s->selecting = false;
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      s->caret_on = true;
      SetTimer(h, kCaretTimer, kBlinkMs, nullptr);
      InvalidateRect(h, nullptr, TRUE);
      Command(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      s->caret_on = false;
      KillTimer(h, kCaretTimer);
      InvalidateRect(h, nullptr, TRUE);
      Command(h, EN_KILLFOCUS);
      return 0;
    case WM_TIMER:
      if (wp != kCaretTimer) break;
      s->caret_on = !s->caret_on;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case EM_GETSEL: {
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(s->SelStart());
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(s->SelEnd());
      return MAKELONG(static_cast<WORD>(s->SelStart()), static_cast<WORD>(s->SelEnd()));
    }
    case EM_SETSEL: {
      const auto start = static_cast<INT_PTR>(wp), end = static_cast<INT_PTR>(lp);
      // A negative start drops the selection and leaves the caret where it is. A negative end
      // stands for the end of the text, so 0 and -1 select everything. Otherwise start becomes the
      // anchor and end the caret.
      if (start < 0) {
        Select(h, *s, s->caret, s->caret);
      } else {
        const std::size_t e = end < 0 ? s->text.size() : static_cast<std::size_t>(end);
        Select(h, *s, static_cast<std::size_t>(start), e);
      }
      return 0;
    }
    case EM_SCROLLCARET:
      Moved(h, *s);
      return TRUE;
    case EM_REPLACESEL:
      Replace(h, *s, lp ? reinterpret_cast<LPCWSTR>(lp) : u"", false);
      return 0;
    case EM_LIMITTEXT: {
      std::lock_guard lock(s->m);
      s->limit = wp == 0 ? kNoLimit : static_cast<std::size_t>(wp);
      return 0;
    }
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(s->limit);
    case EM_SETPASSWORDCHAR:
      {
        std::lock_guard lock(s->m);
        s->password = static_cast<WCHAR>(wp);
      }
      SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>(wp ? StyleOf(h) | ES_PASSWORD : StyleOf(h) & ~ES_PASSWORD));
      // Runs after the new character is set, since Mirror decides by it whether the record gets
      // the text.
      Mirror(h, *s);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return s->password;
    case EM_SETREADONLY:
      SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>(wp ? StyleOf(h) | ES_READONLY : StyleOf(h) & ~ES_READONLY));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case EM_GETMODIFY:
      return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      s->modified = wp != 0;
      return 0;
    case WM_CLEAR:
      if (!ReadOnly(h)) Replace(h, *s, u"", false);
      return 0;
    case WM_CUT:
      // Goes through OnChar so that the read-only and password checks hold for the message as for
      // the key.
      OnChar(h, *s, 0x18);
      return 0;
    case WM_COPY:
      Copy(*s);
      return 0;
    case WM_PASTE:
      OnChar(h, *s, 0x16);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(h, *s);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace plat::ui::controls
