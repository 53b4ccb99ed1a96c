// Rich edit, read-only: RTF or plain text streamed in, laid out in lines
// that wrap at blanks, with automatic detection of addresses (http://,
// https://, www., mailto:) shown as links. With ENM_LINK the parent gets
// EN_LINK for the pointer's moves, presses and releases over a link, with the
// link's character range. Selection by mouse and keys, scrolling by the wheel
// and the keys. Paragraphs count as one character ('\r'), as natively.
//
// Where this differs from Win32: text cannot be edited by the user, and the
// default limit of what EM_STREAMIN takes is 1,000,000 characters.
#include <algorithm>
#include <cwctype>
#include <map>
#include <tuple>

#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/rtf.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

// Text streamed in or set becomes an rtf::Document, and SetDocument replaces the old one together
// with everything that indexes it: selection, scroll, links and lines. Layout cuts the document's
// runs into pieces and stacks them in lines for one client width. Painting and the conversions
// between points and characters call it first, at little cost while the width stays the same.
// RichEditProc drives all this from window messages and passes link events on to the parent.
// Character positions are indices into doc.text, and ranges include cpMin but not cpMax.
constexpr std::size_t kDefaultLimit = 1000000;
constexpr LONG kMargin = 4;
constexpr COLORREF kLink = RGB(0, 102, 204);

// One word with its trailing blanks, or the part of it inside one run, so a single font measures
// it. x counts from the left edge of the text, without kMargin.
struct Piece {
  std::size_t start = 0, length = 0;
  std::size_t run = 0;  // index of its run
  LONG x = 0, width = 0;
};

struct Line {
  std::size_t start = 0, end = 0;  // characters, the break included
  // y counts from the top of the text, without margin or scrolling; on screen a line's top is
  // kMargin + y - scroll. Lines are stacked without gaps.
  LONG y = 0, height = 0;
  std::vector<Piece> pieces;
};

struct RichState : ControlState {
  rtf::Document doc;
  // In text order and without overlaps, since DetectLinks scans forward and goes on from the end
  // of the last link.
  std::vector<CHARRANGE> links;
  // Kept ordered and inside the text by Select, and reset with each new document; the substr calls
  // on the selection rely on this.
  CHARRANGE sel{0, 0};
  LPARAM events = 0;
  bool auto_url = false;
  std::size_t limit = kDefaultLimit;
  LONG scroll = 0;  // pixels scrolled out at the top
  bool selecting = false;
  LONG anchor = 0;
  // CLR_INVALID means no colour was set, and Paint then takes the brush from AskColour.
  COLORREF back = CLR_INVALID;
  // Layout, made for one client width.
  std::vector<Line> lines;
  // Layout never uses a width under 20, so -1 matches none and forces a new layout.
  LONG layout_width = -1;
  // Keyed by the style parts that shape a font; colour is left out, so runs that differ only in
  // colour share one. The map owns its handles.
  std::map<std::tuple<bool, bool, bool, int, std::u16string>, HFONT> fonts;

  ~RichState() override {
    for (auto& [key, f] : fonts) DeleteObject(f);
  }
  void Describe(automation::WindowInfo& info) const override {
    info.state.emplace_back("selection", Utf8ToUtf16(std::to_string(sel.cpMin) + "," + std::to_string(sel.cpMax)));
    info.state.emplace_back("first_line", Utf8ToUtf16(std::to_string(FirstVisible())));
    for (const auto& l : links) {
      info.items.push_back({{doc.text.substr(static_cast<std::size_t>(l.cpMin), static_cast<std::size_t>(l.cpMax - l.cpMin))},
                            -1, false, MAKELONG(static_cast<WORD>(l.cpMin), static_cast<WORD>(l.cpMax))});
    }
  }
  int FirstVisible() const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].y + lines[i].height > scroll) return static_cast<int>(i);
    }
    return 0;
  }
  LONG Total() const { return lines.empty() ? 0 : lines.back().y + lines.back().height; }
};

// Either one takes a single position in the text; WithCrLf later writes '\r' as two characters and
// '\v' as a line feed.
bool IsBreak(char16_t c) { return c == u'\r' || c == u'\v'; }

// Starts from the control's own font and overrides what the style sets, so a zero size or an empty
// face keeps the control's value. The cache keeps the handle; callers must not delete it.
HFONT FontFor(RichState& s, const rtf::Style& st) {
  const auto key = std::make_tuple(st.bold, st.italic, st.underline, st.half_points, st.face);
  auto it = s.fonts.find(key);
  if (it != s.fonts.end()) return it->second;
  LOGFONTW lf{};
  GetObjectW(FontOf(s), sizeof lf, &lf);
  if (st.bold) lf.lfWeight = 700;
  if (st.italic) lf.lfItalic = 1;
  if (st.underline) lf.lfUnderline = 1;
  // Turns half points into pixels at 96 per inch: 24 half points are 12 points, or 16 pixels.
  // Negative asks for character height rather than cell height, and the floor of 1 avoids 0, which
  // would mean a default size.
  if (st.half_points) lf.lfHeight = -std::max(1, st.half_points * 2 / 3);
  if (!st.face.empty()) {
    const std::size_t n = std::min<std::size_t>(st.face.size(), LF_FACESIZE - 1);
    std::copy_n(st.face.data(), n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
  }
  const HFONT f = CreateFontIndirectW(&lf);
  s.fonts[key] = f;
  return f;
}

// The style comes by value, so the underline is added to a copy and the run keeps its own.
HFONT LinkFont(RichState& s, rtf::Style st) {
  st.underline = true;
  return FontFor(s, st);
}

bool InLink(const RichState& s, std::size_t pos) {
  for (const auto& l : s.links) {
    if (static_cast<LONG>(pos) >= l.cpMin && static_cast<LONG>(pos) < l.cpMax) return true;
  }
  return false;
}

// Takes no lock itself: both callers hold s.m while the links are rebuilt.
void DetectLinks(RichState& s) {
  // Cleared before the test below, so turning detection off also removes the links already found.
  s.links.clear();
  if (!s.auto_url) return;
  const std::u16string& t = s.doc.text;
  static const std::u16string_view starts[] = {u"https://", u"http://", u"www.", u"mailto:", u"ftp://"};
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t found = std::u16string::npos;
    // A link may start only at the beginning of the text or after something other than a letter or
    // digit, so "awww.b" gives none.
    if (i == 0 || !std::iswalnum(static_cast<wint_t>(t[i - 1]))) {
      for (auto st : starts) {
        if (EqualsNoCase(std::u16string_view(t).substr(i, st.size()), st)) {
          found = i;
          break;
        }
      }
    }
    if (found == std::u16string::npos) {
      ++i;
      continue;
    }
    std::size_t end = found;
    // Comparing with the blank also stops at tabs and other control characters. The no-break space
    // has a higher code and needs its own test.
    while (end < t.size() && t[end] > u' ' && t[end] != u'<' && t[end] != u'>' && t[end] != u'"' && !IsBreak(t[end]) &&
           t[end] != 0x00A0) {
      ++end;
    }
    while (end > found && std::u16string_view(u".,;:!?)]'").find(t[end - 1]) != std::u16string_view::npos) --end;
    if (end > found + 4) s.links.push_back(CHARRANGE{static_cast<LONG>(found), static_cast<LONG>(end)});
    i = std::max(end, found + 1);
  }
}

// Lays the text out in lines of the client width.
void Layout(HWND h, RichState& s) {
  RECT rc;
  GetClientRect(h, &rc);
  // The floor keeps the width positive when the window is tiny or has no client area.
  const LONG width = std::max<LONG>(plat::Width(rc) - 2 * kMargin, 20);
  // Only the width is compared, so a change of text or font must go through Relayout, which clears
  // the stored width.
  if (width == s.layout_width) return;
  s.layout_width = width;
  // Built aside and moved into the state under the lock at the end, so the old lines stay whole
  // until then.
  std::vector<Line> lines;
  const HDC dc = GetDC(h);
  const auto& text = s.doc.text;
  // Height for lines that hold no piece, such as an empty paragraph.
  const LONG base_h = Measure(dc, FontOf(s), u"Ag").cy;
  Line line;
  LONG y = 0;
  // Ends the current line and starts the next at the same position, so the lines cover the text
  // without holes. y grows by the finished height, which is why the height must be settled first.
  auto close = [&](std::size_t end) {
    line.end = end;
    if (line.height == 0) line.height = base_h;
    line.y = y;
    y += line.height;
    lines.push_back(std::move(line));
    line = Line{};
    line.start = end;
  };
  LONG x = 0;
  for (std::size_t r = 0; r < s.doc.runs.size(); ++r) {
    const auto& run = s.doc.runs[r];
    const HFONT font = FontFor(s, run.style);
    std::size_t i = run.start;
    const std::size_t run_end = run.start + run.length;
    while (i < run_end) {
      if (IsBreak(text[i])) {
        // The break belongs to the line it ends but gets no piece; PosOf and CharAt allow for
        // that.
        close(i + 1);
        x = 0;
        ++i;
        continue;
      }
      // A word with the blanks after it.
      std::size_t j = i;
      while (j < run_end && text[j] != u' ' && !IsBreak(text[j])) ++j;
      while (j < run_end && text[j] == u' ') ++j;
      std::u16string word = text.substr(i, j - i);
      for (auto& c : word) {
        // Replaced one for one, so a tab is as wide as a blank and positions stay in step with
        // doc.text. Paint does the same.
        if (c == u'\t') c = u' ';
      }
      const SIZE sz = Measure(dc, font, word);
      LONG w = sz.cx;
      // A piece at the start of a line is never wrapped, since that would only leave an empty line
      // before it. One wider than the window runs over the edge.
      if (x > 0 && x + w > width) {
        // Trailing blanks may hang over the edge.
        std::u16string trimmed = word;
        while (!trimmed.empty() && trimmed.back() == u' ') trimmed.pop_back();
        // With width 100 and x 70, a word 34 wide with its blank and 30 without it stays on the
        // line, as 70 + 30 is not over 100.
        if (x + Measure(dc, font, trimmed).cx > width) {
          close(i);
          x = 0;
        }
      }
      line.pieces.push_back(Piece{i, j - i, r, x, w});
      line.height = std::max<LONG>(line.height, sz.cy);
      x += w;
      i = j;
    }
  }
  // Closes the last line even if it is empty, so there is at least one line, and text ending in a
  // break gets an empty line after it.
  close(text.size());
  ReleaseDC(h, dc);
  std::lock_guard lock(s.m);
  s.lines = std::move(lines);
}

// For changes the width test in Layout can't see, such as new text or another font.
void Relayout(HWND h, RichState& s) {
  s.layout_width = -1;
  Layout(h, s);
  InvalidateRect(h, nullptr, TRUE);
}

// Reads the stored lines, so the layout must be current. Text 500 high in a client area of 200
// gives 500 - 200 + 8 = 308; text that fits gives 0.
LONG MaxScroll(HWND h, const RichState& s) {
  RECT rc;
  GetClientRect(h, &rc);
  return std::max<LONG>(0, s.Total() - plat::Height(rc) + 2 * kMargin);
}

// Brings the target into 0..MaxScroll, so callers may pass values beyond either end. Nothing is
// repainted if the offset stays the same.
void ScrollTo(HWND h, RichState& s, LONG y) {
  const LONG clamped = std::clamp<LONG>(y, 0, MaxScroll(h, s));
  if (clamped == s.scroll) return;
  {
    std::lock_guard lock(s.m);
    s.scroll = clamped;
  }
  InvalidateRect(h, nullptr, TRUE);
}

// The first line's height serves as the scrolling unit for the whole text, even where lines
// differ.
LONG LineStep(const RichState& s) { return s.lines.empty() ? 16 : s.lines.front().height; }

// The client point of a character's top-left corner.
POINT PosOf(HWND h, RichState& s, std::size_t pos) {
  Layout(h, s);
  const HDC dc = GetDC(h);
  POINT p{kMargin, kMargin - s.scroll};
  for (const auto& l : s.lines) {
    // A line's end is the next line's start, so a position there belongs to the next. The last
    // line takes whatever remains, which gives the end of the text a place.
    if (pos >= l.end && &l != &s.lines.back()) continue;
    p.y = kMargin + l.y - s.scroll;
    p.x = kMargin;
    for (const auto& pc : l.pieces) {
      if (pos < pc.start) break;
      p.x = kMargin + pc.x;
      if (pos < pc.start + pc.length) {
        const auto& run = s.doc.runs[pc.run];
        p.x += Measure(dc, FontFor(s, run.style), s.doc.text.substr(pc.start, pos - pc.start)).cx;
        break;
      }
      // Holds if no later piece contains the position: a break or the end of the text sits at the
      // right edge of the last piece.
      p.x += pc.width;
    }
    break;
  }
  ReleaseDC(h, dc);
  return p;
}

// The character at a client point (the nearest one on its line).
std::size_t CharAt(HWND h, RichState& s, POINT p) {
  Layout(h, s);
  if (s.lines.empty()) return 0;
  const LONG y = p.y - kMargin + s.scroll;
  // The default for points below the text.
  const Line* line = &s.lines.back();
  for (const auto& l : s.lines) {
    if (y < l.y + l.height) {
      line = &l;
      break;
    }
  }
  if (y < 0) line = &s.lines.front();
  const LONG x = p.x - kMargin;
  const HDC dc = GetDC(h);
  // A line without pieces answers with its own start, which for an empty paragraph is the break.
  std::size_t best = line->start;
  for (const auto& pc : line->pieces) {
    if (x < pc.x) break;
    if (x >= pc.x + pc.width) {
      best = pc.start + pc.length;
      continue;
    }
    const HFONT f = FontFor(s, s.doc.runs[pc.run].style);
    best = pc.start;
    for (std::size_t k = 1; k <= pc.length; ++k) {
      // Measures ever longer prefixes until one passes the point. With characters 7 wide and an
      // offset of 10, one fits and two make 14, so the answer is the second character.
      if (Measure(dc, f, s.doc.text.substr(pc.start, k)).cx > x - pc.x) break;
      best = pc.start + k;
    }
    break;
  }
  ReleaseDC(h, dc);
  if (best >= line->end && line->end > line->start && IsBreak(s.doc.text[line->end - 1])) best = line->end - 1;
  return std::min(best, s.doc.text.size());
}

// The pointer leads into s.links and holds only until the links are next rebuilt.
const CHARRANGE* LinkAt(HWND h, RichState& s, POINT p) {
  const std::size_t at = CharAt(h, s, p);
  for (const auto& l : s.links) {
    if (static_cast<LONG>(at) >= l.cpMin && static_cast<LONG>(at) < l.cpMax) {
      // The point must be over the text itself, not past the line's end.
      const POINT start = PosOf(h, s, static_cast<std::size_t>(at));
      if (p.x >= start.x - 12 && p.y >= start.y) return &l;
    }
  }
  return nullptr;
}

// True only if the parent answered with a nonzero value; a button press then starts no selection.
// The range is copied before Notify, as the parent's handler may set new text and so replace the
// links.
bool SendLink(HWND h, RichState& s, UINT msg, WPARAM wp, LPARAM lp) {
  if (!(s.events & ENM_LINK)) return false;
  const CHARRANGE* link = LinkAt(h, s, PointOf(lp));
  if (!link) return false;
  ENLINK en{};
  en.msg = msg;
  en.wParam = wp;
  en.lParam = lp;
  en.chrg = *link;
  return Notify(h, &en.nmhdr, EN_LINK) != 0;
}

// Takes the ends in either order. With 10 characters, (7, 3) selects 3..7 and (4, -1) selects
// 4..10; a negative start collapses the selection to its current end.
void Select(HWND h, RichState& s, LONG a, LONG b) {
  const LONG n = static_cast<LONG>(s.doc.text.size());
  if (a < 0) {
    a = b = s.sel.cpMax;
  } else if (b < 0 || b > n) {
    b = n;
  }
  {
    std::lock_guard lock(s.m);
    s.sel = CHARRANGE{std::clamp<LONG>(std::min(a, b), 0, n), std::clamp<LONG>(std::max(a, b), 0, n)};
  }
  InvalidateRect(h, nullptr, TRUE);
}

void SetDocument(HWND h, RichState& s, rtf::Document doc) {
  {
    // Selection, scroll and links refer to the old text, so they change under the same lock as the
    // document.
    std::lock_guard lock(s.m);
    s.doc = std::move(doc);
    s.sel = CHARRANGE{0, 0};
    s.scroll = 0;
    DetectLinks(s);
  }
  std::u16string mirror = s.doc.text;
  StoreText(h, mirror);
  // Outside the lock above, since Layout takes s.m itself when it stores the lines.
  Relayout(h, s);
}

// The result can be longer than doc.text: "a\rb" grows from 3 to 4 characters. Offsets into it
// therefore don't match the positions used for selections and links.
std::u16string WithCrLf(std::u16string_view t) {
  std::u16string out;
  for (char16_t c : t) {
    if (c == u'\r') {
      out += u"\r\n";
    } else {
      out += c == u'\v' ? u'\n' : c;
    }
  }
  return out;
}

// cap includes the terminator, and the result doesn't: "hello" with cap 4 writes "hel" and returns
// 3.
LRESULT CopyOut(std::u16string_view t, LPWSTR out, std::size_t cap) {
  if (!out || cap == 0) return 0;
  const std::size_t n = std::min(t.size(), cap - 1);
  std::copy_n(t.data(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

void Paint(HWND h, RichState& s) {
  Layout(h, s);
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  if (s.back != CLR_INVALID) {
    Fill(dc, rc, s.back);
  } else {
    FillBrush(dc, rc, AskColour(h, dc, WM_CTLCOLORSTATIC));
  }
  SetBkMode(dc, TRANSPARENT);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  for (const auto& l : s.lines) {
    const LONG top = kMargin + l.y - s.scroll;
    if (top + l.height < 0) continue;
    // Lines are in order of y, so nothing after the first one below the window can show.
    if (top > rc.bottom) break;
    for (const auto& pc : l.pieces) {
      const auto& run = s.doc.runs[pc.run];
      // A piece is drawn in stretches of one look: link or not, selected or not.
      std::size_t i = pc.start;
      LONG x = kMargin + pc.x;
      while (i < pc.start + pc.length) {
        const bool link = InLink(s, i);
        const bool sel = static_cast<LONG>(i) >= s.sel.cpMin && static_cast<LONG>(i) < s.sel.cpMax;
        // Grows the stretch while both link and selection state stay the same. A piece selected
        // halfway through is drawn in two parts, x moving on by the first one's width.
        std::size_t j = i + 1;
        while (j < pc.start + pc.length && InLink(s, j) == link &&
               (static_cast<LONG>(j) >= s.sel.cpMin && static_cast<LONG>(j) < s.sel.cpMax) == sel) {
          ++j;
        }
        std::u16string part = s.doc.text.substr(i, j - i);
        for (auto& c : part) {
          if (c == u'\t') c = u' ';
        }
        const HFONT f = link ? LinkFont(s, run.style) : FontFor(s, run.style);
        const LONG w = Measure(dc, f, part).cx;
        // Smaller text is set against the bottom of its line: 16 high in a line of 24, it starts 8
        // pixels down.
        const LONG baseline_top = top + l.height - Measure(dc, f, u"Ag").cy;
        if (sel) Fill(dc, RECT{x, top, x + w, top + l.height}, kAccent);
        // Later tests win: disabled over selected, selected over link, and link over the run's own
        // colour.
        COLORREF colour = run.style.color != CLR_INVALID ? run.style.color : kText;
        if (link) colour = kLink;
        if (sel) colour = kWhite;
        if (!enabled) colour = kDisabled;
        SetTextColor(dc, colour);
        Text(dc, f, part, RECT{x, baseline_top, x + w + 64, top + l.height}, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        x += w;
        i = j;
      }
    }
  }
  EndPaint(h, &ps);
}

struct StreamReader {
  // Asks the callback for chunks until it reports an error or delivers nothing. On an error the
  // earlier chunks are still returned, and the caller shows them as the document.
  static std::string ReadAll(const EDITSTREAM& es, DWORD* error) {
    std::string bytes;
    BYTE chunk[4096];
    // The bound ends the reading even if the callback never runs dry: 65536 rounds of 4096 bytes,
    // 256 MB at most.
    for (int rounds = 0; rounds < (1 << 16); ++rounds) {
      LONG got = 0;
      const DWORD e = es.pfnCallback(es.dwCookie, chunk, static_cast<LONG>(sizeof chunk), &got);
      if (e) {
        *error = e;
        break;
      }
      if (got <= 0) break;
      // The callback reports its own count; capping it keeps append inside the chunk.
      bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(std::min<LONG>(got, sizeof chunk)));
    }
    return bytes;
  }
};

}  // namespace

LRESULT RichEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto st = std::make_shared<RichState>();
    Attach(h, st);
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    if (cs && cs->lpszName && *cs->lpszName) {
      // The window's initial text is taken as plain, even if it looks like RTF. Nothing is laid
      // out yet; the unset layout width makes the first Layout call do it.
      st->doc = rtf::Plain(Utf16ToUtf8(cs->lpszName), st->limit);
      StoreText(h, st->doc.text);
    }
    // Creation goes on only if this message returns TRUE.
    return TRUE;
  }
  auto s = As<RichState>(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  LRESULT r = 0;
  if (FontMessage(h, *s, msg, wp, lp, &r)) {
    if (msg == WM_SETFONT) {
      // The cached fonts derive from the control's font, so they go before Relayout measures again
      // with the new one.
      for (auto& [key, f] : s->fonts) DeleteObject(f);
      s->fonts.clear();
      Relayout(h, *s);
    }
    return r;
  }
  const LONG n = static_cast<LONG>(s->doc.text.size());
  switch (msg) {
    case EM_STREAMIN: {
      auto* es = reinterpret_cast<EDITSTREAM*>(lp);
      if (!es || !es->pfnCallback) return 0;
      es->dwError = 0;
      const std::string bytes = StreamReader::ReadAll(*es, &es->dwError);
      // The flag alone isn't enough: bytes that don't look like RTF are read as plain text.
      // WM_SETTEXT has no flag and decides by the content.
      const bool as_rtf = (wp & SF_RTF) && rtf::IsRtf(bytes);
      SetDocument(h, *s, as_rtf ? rtf::Read(bytes, s->limit) : rtf::Plain(bytes, s->limit));
      return static_cast<LRESULT>(s->doc.text.size());
    }
    case WM_SETTEXT: {
      const std::string bytes = Utf16ToUtf8(lp ? reinterpret_cast<LPCWSTR>(lp) : u"");
      SetDocument(h, *s, rtf::IsRtf(bytes) ? rtf::Read(bytes, s->limit) : rtf::Plain(bytes, s->limit));
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyOut(WithCrLf(s->doc.text), reinterpret_cast<LPWSTR>(lp), wp);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(WithCrLf(s->doc.text).size());
    case EM_EXLIMITTEXT:
      // Applies to the next text taken in; what is already held is not cut.
      s->limit = lp > 0 ? static_cast<std::size_t>(lp) : kDefaultLimit;
      return 0;
    case EM_AUTOURLDETECT:
      {
        std::lock_guard lock(s->m);
        s->auto_url = wp != 0;
        // No new layout is needed, because Layout measures with the run styles and ignores links.
        DetectLinks(*s);
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_SETEVENTMASK: {
      const LPARAM old = s->events;
      s->events = lp;
      return old;
    }
    case EM_GETEVENTMASK:
      return s->events;
    case EM_SETBKGNDCOLOR: {
      const COLORREF old = s->back;
      s->back = wp ? CLR_INVALID : static_cast<COLORREF>(lp);
      InvalidateRect(h, nullptr, TRUE);
      // With no colour set, the system's window colour is reported instead of the internal marker.
      return old == CLR_INVALID ? static_cast<LRESULT>(GetSysColor(COLOR_WINDOW)) : static_cast<LRESULT>(old);
    }
    case EM_SETSEL:
      Select(h, *s, static_cast<LONG>(wp), static_cast<LONG>(lp));
      if (wp == 0 && lp == 0) ScrollTo(h, *s, 0);
      return 0;
    case EM_GETSEL:
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(s->sel.cpMin);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(s->sel.cpMax);
      // The packed result holds 16 bits of each end, so positions above 65535 come back whole only
      // through the pointers.
      return MAKELONG(static_cast<WORD>(s->sel.cpMin), static_cast<WORD>(s->sel.cpMax));
    case EM_EXSETSEL: {
      const auto* cr = reinterpret_cast<const CHARRANGE*>(lp);
      if (cr) Select(h, *s, cr->cpMin, cr->cpMax);
      return s->sel.cpMax;
    }
    case EM_EXGETSEL:
      if (lp) *reinterpret_cast<CHARRANGE*>(lp) = s->sel;
      return 0;
    case EM_GETSELTEXT: {
      const auto t = std::u16string_view(s->doc.text).substr(static_cast<std::size_t>(s->sel.cpMin),
                                                             static_cast<std::size_t>(s->sel.cpMax - s->sel.cpMin));
      return CopyOut(t, reinterpret_cast<LPWSTR>(lp), t.size() + 1);
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEW*>(lp);
      if (!tr) return 0;
      const LONG a = std::clamp<LONG>(tr->chrg.cpMin, 0, n);
      // A negative end means the end of the text; otherwise it is held at or above the start, so
      // the length can't be negative.
      const LONG b = tr->chrg.cpMax < 0 ? n : std::clamp<LONG>(tr->chrg.cpMax, a, n);
      const auto t = std::u16string_view(s->doc.text).substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
      return CopyOut(t, tr->lpstrText, t.size() + 1);
    }
    case EM_HIDESELECTION:
      return 0;
    case EM_POSFROMCHAR: {
      const POINT p = PosOf(h, *s, static_cast<std::size_t>(std::clamp<LONG>(static_cast<LONG>(lp), 0, n)));
      if (wp) *reinterpret_cast<POINTL*>(wp) = POINTL{p.x, p.y};
      return 0;
    }
    case EM_CHARFROMPOS: {
      const auto* p = reinterpret_cast<const POINTL*>(lp);
      return p ? static_cast<LRESULT>(CharAt(h, *s, POINT{p->x, p->y})) : 0;
    }
    case EM_LINESCROLL:
      // LineStep and the scroll limit both read the lines, so the layout must be current first.
      Layout(h, *s);
      ScrollTo(h, *s, s->scroll + static_cast<LONG>(lp) * LineStep(*s));
      return TRUE;
    case EM_GETFIRSTVISIBLELINE:
      Layout(h, *s);
      return s->FirstVisible();
    case EM_SCROLLCARET: {
      const POINT p = PosOf(h, *s, static_cast<std::size_t>(s->sel.cpMax));
      RECT rc;
      GetClientRect(h, &rc);
      // p.y already contains margin and scroll, so this yields the line's own y and puts it at the
      // top. A line at y 400 seen from scroll 0 has p.y 404, and the new scroll is 400.
      if (p.y < 0 || p.y > rc.bottom - LineStep(*s)) ScrollTo(h, *s, s->scroll + p.y - kMargin);
      return 0;
    }
    case WM_MOUSEWHEEL:
      Layout(h, *s);
      // Three lines a notch, up for positive deltas. Multiplying before dividing keeps partial
      // notches: with lines of 16, a delta of 120 moves 48 pixels and one of 40 moves 16.
      ScrollTo(h, *s, s->scroll - 3 * LineStep(*s) * static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(wp))) / WHEEL_DELTA);
      return 0;
    case WM_KEYDOWN: {
      Layout(h, *s);
      RECT rc;
      GetClientRect(h, &rc);
      switch (wp) {
        case VK_DOWN: ScrollTo(h, *s, s->scroll + LineStep(*s)); break;
        case VK_UP: ScrollTo(h, *s, s->scroll - LineStep(*s)); break;
        // A page is one line short of the window height, so a line stays in view for orientation.
        case VK_NEXT: ScrollTo(h, *s, s->scroll + plat::Height(rc) - LineStep(*s)); break;
        case VK_PRIOR: ScrollTo(h, *s, s->scroll - plat::Height(rc) + LineStep(*s)); break;
        case VK_HOME: ScrollTo(h, *s, 0); break;
        case VK_END: ScrollTo(h, *s, MaxScroll(h, *s)); break;
        default: break;
      }
      return 0;
    }
    case WM_CHAR:
      // Ctrl+A and Ctrl+C arrive here as the control characters 1 and 3.
      if (wp == 0x01) Select(h, *s, 0, -1);
      if (wp == 0x03 && s->sel.cpMax > s->sel.cpMin) {
        SetClipboardText(s->doc.text.substr(static_cast<std::size_t>(s->sel.cpMin), static_cast<std::size_t>(s->sel.cpMax - s->sel.cpMin)));
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      if (SendLink(h, *s, msg, wp, lp)) return 0;
      const LONG at = static_cast<LONG>(CharAt(h, *s, PointOf(lp)));
      // With Shift the selection is stretched from its lower end; otherwise a new one starts at
      // the click.
      s->anchor = (wp & MK_SHIFT) ? s->sel.cpMin : at;
      Select(h, *s, s->anchor, at);
      // Capture keeps the moves and the release coming when the pointer leaves the window during a
      // drag.
      SetCapture(h);
      s->selecting = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      // While a selection is being dragged, the parent hears nothing of moves over links.
      if (s->selecting && (wp & MK_LBUTTON)) {
        Select(h, *s, s->anchor, static_cast<LONG>(CharAt(h, *s, PointOf(lp))));
        return 0;
      }
      SendLink(h, *s, msg, wp, lp);
      return 0;
    case WM_LBUTTONUP:
      if (s->selecting) {
        // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED. That handler covers
        // capture lost in other ways.
        s->selecting = false;
        ReleaseCapture();
      }
      SendLink(h, *s, msg, wp, lp);
      return 0;
    case WM_CAPTURECHANGED:
      s->selecting = false;
      return 0;
    case WM_SETCURSOR: {
      if (static_cast<HWND>(wp) != h || LOWORD(static_cast<DWORD_PTR>(lp)) != HTCLIENT) break;
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(h, &p);
      SetCursor(LinkAt(h, *s, p) ? IDC_HAND_ID : IDC_IBEAM_ID);
      return TRUE;
    }
    case WM_SIZE:
      Relayout(h, *s);
      // A new width or height can lower the scroll limit; passing the current offset again brings
      // it back within bounds.
      ScrollTo(h, *s, s->scroll);
      return 0;
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Nothing is erased here because Paint fills the whole client area itself, which avoids
      // flicker.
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
