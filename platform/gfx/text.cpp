// Fonts and text over pango: CreateFont, DrawText, extents and metrics.
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/gfx/internal.h"

namespace plat::gfx {
namespace {

std::atomic<bool> g_antialias{true};
// Counts changes to the text options. A thread whose stored number differs knows that its own
// context is out of date.
std::atomic<int> g_options_generation{0};

// Pango contexts are not shared between threads: each thread gets its own.
struct ThreadPango {
  PangoContext* ctx = nullptr;
  // Starts at -1, which differs from the counter's initial 0, so that the first Get sets the font
  // options.
  int generation = -1;
  ~ThreadPango() {
    if (ctx) g_object_unref(ctx);
  }
  PangoContext* Get() {
    if (!ctx) {
      PangoFontMap* map = pango_cairo_font_map_get_default();
      ctx = pango_font_map_create_context(map);
      pango_cairo_context_set_resolution(ctx, 96.0);
    }
    // The counter is read before the flag, and SetTextAntialias writes them in the opposite order.
    // If a change slips in between, the older number is stored and the next Get applies the
    // options again; the other order could leave a stale setting in place.
    int gen = g_options_generation.load();
    if (gen != generation) {
      cairo_font_options_t* o = cairo_font_options_create();
      cairo_font_options_set_antialias(o, g_antialias.load() ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
      cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
      cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
      pango_cairo_context_set_font_options(ctx, o);
      cairo_font_options_destroy(o);
      // Tells pango that the context has changed, so that layouts made from it are computed anew.
      pango_context_changed(ctx);
      generation = gen;
    }
    return ctx;
  }
};

// The context belongs to the calling thread and is released when that thread ends.
PangoContext* Context() {
  thread_local ThreadPango tp;
  return tp.Get();
}

struct Utf8Text {
  std::string bytes;
  std::vector<int> offsets;  // byte offset of each UTF-16 unit, plus the end
};

Utf8Text ToUtf8(std::u16string_view s) {
  Utf8Text out;
  out.offsets.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    out.offsets.push_back(static_cast<int>(out.bytes.size()));
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both
      // units get the same offset, the start of the four-byte character, which keeps the list in
      // step with the input.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      out.offsets.push_back(static_cast<int>(out.bytes.size()));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // Half a pair has no valid UTF-8 form, and pango needs valid UTF-8, so the replacement
      // character stands in for it.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      out.bytes += static_cast<char>(0xC0 | (c >> 6));
      out.bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out.bytes += static_cast<char>(0xE0 | (c >> 12));
      out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out.bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out.bytes += static_cast<char>(0xF0 | (c >> 18));
      out.bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out.bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.offsets.push_back(static_cast<int>(out.bytes.size()));
  return out;
}

// One line of text with the characters a prefix underlines.
struct Line {
  std::u16string text;
  // One flag per UTF-16 unit of text. Measure leaves this empty, which MakeLayout accepts as no
  // underlines, but Sub and ExpandTabs need it as long as the text.
  std::vector<bool> ul;
};

// The caller owns the returned layout and must release it with g_object_unref, as LaidLine does.
// The layout uses the calling thread's pango context, so it should stay on that thread.
PangoLayout* MakeLayout(const detail::FontObj& font, const Line& line) {
  PangoLayout* layout = pango_layout_new(Context());
  pango_layout_set_font_description(layout, static_cast<PangoFontDescription*>(font.desc));
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  Utf8Text u = ToUtf8(line.text);
  pango_layout_set_text(layout, u.bytes.c_str(), static_cast<int>(u.bytes.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  // An attribute made without start and end covers the whole text, so these two apply to the full
  // line; the ones from the prefix flags below get a byte range.
  if (font.lf.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.lf.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  for (std::size_t i = 0; i < line.ul.size() && i < line.text.size(); ++i) {
    if (!line.ul[i]) continue;
    PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    a->start_index = static_cast<guint>(u.offsets[i]);
    a->end_index = static_cast<guint>(u.offsets[i + 1]);
    pango_attr_list_insert(attrs, a);
  }
  pango_layout_set_attributes(layout, attrs);
  // The layout holds its own reference to the list, and the list owns the attributes, so only our
  // reference is dropped here.
  pango_attr_list_unref(attrs);
  return layout;
}

// A line laid out once: measured, and drawn from the same layout.
class LaidLine {
 public:
  // An empty line gets no layout: its width is 0 and Show draws nothing, though DrawTextW still
  // gives it a row. Only the address of the font is kept, so the font must outlive this object.
  LaidLine(const detail::FontObj& font, const Line& line)
      : font_(&font), layout_(line.text.empty() ? nullptr : MakeLayout(font, line)) {}
  ~LaidLine() {
    if (layout_) g_object_unref(layout_);
  }
  // Emptying the source makes sure that the layout is released once only. Moving is needed to keep
  // these objects in a vector.
  LaidLine(LaidLine&& o) noexcept : font_(o.font_), layout_(std::exchange(o.layout_, nullptr)) {}
  LaidLine(const LaidLine&) = delete;
  LaidLine& operator=(const LaidLine&) = delete;
  LaidLine& operator=(LaidLine&&) = delete;

  int Width() const {
    if (!layout_) return 0;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    // Pango knows nothing of x_scale, so it is applied to the measured width here and to the
    // drawing in Show; the two must agree. A natural width of 50 at scale 1.5 gives 75.
    return static_cast<int>(std::lround(logical.width * font_->x_scale));
  }

  // Draws the line with its left edge at x and its top at y (surface coordinates).
  void Show(cairo_t* cr, double x, double y, COLORREF color) const {
    if (!layout_) return;
    // The line belongs to the layout and must not be freed.
    PangoLayoutLine* pl = pango_layout_get_line_readonly(layout_, 0);
    PangoRectangle logical;
    pango_layout_line_get_pixel_extents(pl, nullptr, &logical);
    cairo_save(cr);
    detail::SetSourceColor(cr, color);
    // Pango draws from the baseline, so the origin moves down by the ascent. Using the font's
    // ascent and not the line's keeps rows even when a fallback font supplies some glyphs. The
    // scale comes after the translation, so it stretches the glyphs but not their position.
    cairo_translate(cr, x, y + font_->ascent);
    cairo_scale(cr, font_->x_scale, 1.0);
    // Cancels any offset of the logical box, so that its left edge lands on x.
    cairo_move_to(cr, -logical.x, 0);
    pango_cairo_show_layout_line(cr, pl);
    cairo_restore(cr);
  }

 private:
  const detail::FontObj* font_;
  PangoLayout* layout_;
};

// Lays the text out and discards the layout again, so each call costs a full layout; Wrap and
// Ellipsize call it repeatedly.
int MeasureLine(const detail::FontObj& font, const Line& line) { return LaidLine(font, line).Width(); }

int Measure(const detail::FontObj& font, std::u16string_view text) {
  return MeasureLine(font, Line{std::u16string(text), {}});
}

struct Face {
  const char16_t* name;
  const char* family;
};

// Appended to each family list by FontFamilyFor, for characters the chosen family lacks.
constexpr const char* kFallbacks = "DejaVu Sans,Noto Sans CJK KR";

// Maps requested face names to the families to use instead. The first match wins, and the empty
// name covers a font asked for without a face.
constexpr Face kFaces[] = {
    {u"", "Liberation Sans"},
    {u"MS Shell Dlg", "Liberation Sans"},
    {u"MS Shell Dlg 2", "Liberation Sans"},
    {u"MS Sans Serif", "Liberation Sans"},
    {u"Microsoft Sans Serif", "Liberation Sans"},
    {u"System", "Liberation Sans"},
    {u"Tahoma", "Liberation Sans"},
    {u"Segoe UI", "Liberation Sans"},
    {u"Arial", "Liberation Sans"},
    {u"Verdana", "DejaVu Sans"},
    {u"Helvetica", "Liberation Sans"},
    {u"Times New Roman", "Liberation Serif"},
    {u"Times", "Liberation Serif"},
    {u"Georgia", "Liberation Serif"},
    {u"Courier New", "Liberation Mono"},
    {u"Courier", "Liberation Mono"},
    {u"Consolas", "Liberation Mono"},
    {u"Lucida Console", "Liberation Mono"},
    {u"Gulim", "Noto Sans CJK KR"},
    {u"GulimChe", "Noto Sans Mono CJK KR"},
    {u"Dotum", "Noto Sans CJK KR"},
    {u"Batang", "Noto Serif CJK KR"},
    {u"Malgun Gothic", "Noto Sans CJK KR"},
    {u"\uAD74\uB9BC", "Noto Sans CJK KR"},               // Gulim in Korean
    {u"\uB3CB\uC6C0", "Noto Sans CJK KR"},               // Dotum in Korean
    {u"\uB9D1\uC740 \uACE0\uB515", "Noto Sans CJK KR"},  // Malgun Gothic in Korean
    {u"Arabic Transparent", "DejaVu Sans"},
    {u"Traditional Arabic", "DejaVu Sans"},
    {u"Simplified Arabic", "DejaVu Sans"},
};

}  // namespace

void SetTextAntialias(bool on) {
  // The flag must be set before the counter goes up: a thread that sees the new number then also
  // reads the new flag.
  g_antialias = on;
  ++g_options_generation;
}

bool TextAntialias() { return g_antialias.load(); }

// Returns a comma-separated list in order of preference. "Arial" gives "Liberation Sans,DejaVu
// Sans,Noto Sans CJK KR"; an unknown face is put first, followed by Liberation Sans and the same
// fallbacks.
std::string FontFamilyFor(std::u16string_view face) {
  for (const Face& f : kFaces) {
    if (plat::EqualsNoCase(face, f.name)) return std::string(f.family) + "," + kFallbacks;
  }
  // Commas would start a family list of their own.
  std::string name = plat::Utf16ToUtf8(face);
  std::replace(name.begin(), name.end(), ',', ' ');
  return name + ",Liberation Sans," + kFallbacks;
}

namespace detail {

FontObj::~FontObj() {
  if (desc) pango_font_description_free(static_cast<PangoFontDescription*>(desc));
}

// Works in a fixed order: description, pixel size, vertical metrics, then widths, because each
// step measures with the results of the ones before.
std::shared_ptr<FontObj> MakeFont(const LOGFONTW& lf) {
  auto f = std::make_shared<FontObj>();
  f->lf = lf;
  // The caller's array may lack a terminator, so one is forced into the copy before its length is
  // taken.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  std::u16string_view face(f->lf.lfFaceName, plat::WcsLen(f->lf.lfFaceName));
  f->family = FontFamilyFor(face);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, f->family.c_str());
  // 0 means no preference and becomes normal weight; other values are held within 100 to 1000, the
  // range pango takes.
  LONG weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 100, 1000);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(desc, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // From here the font object owns the description and frees it. It also has to be set before
  // Measure is called, since MakeLayout reads it from the font.
  f->desc = desc;
  PangoContext* ctx = Context();
  // Besides reading the metrics, this leaves the description at the size asked for, so the last
  // call decides the size the font draws with.
  auto metrics_at = [&](double px, int& ascent, int& descent) {
    pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(ctx, desc, pango_language_from_string("en"));
    ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
    descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
    pango_font_metrics_unref(m);
  };
  double px;
  if (lf.lfHeight < 0) {
    // A negative height gives the character size in pixels directly. Converting before negating
    // avoids an overflow for the lowest LONG value.
    px = -static_cast<double>(lf.lfHeight);
  } else {
    // A positive height is the cell height (ascent + descent); 0 asks for the default of 16.
    double cell = lf.lfHeight > 0 ? lf.lfHeight : 16;
    // Finds the size whose cell has the wanted height by measuring at 100 pixels and scaling. If
    // ascent and descent add up to 120 there, a cell of 16 gives 16 * 100 / 120 = 13.33. If both
    // are zero, the cell height is used as the size.
    int a = 0, d = 0;
    metrics_at(100, a, d);
    px = (a + d) > 0 ? cell * 100.0 / (a + d) : cell;
  }
  f->size_px = px;
  metrics_at(px, f->ascent, f->descent);
  static const std::u16string kAlphabet = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Average width over the 52 letters, rounded: dividing by 26 gives twice the average, and adding
  // 1 before halving rounds up at a half. A total of 390 gives 15, then 8. It is measured before
  // x_scale is set, so it is the unstretched width.
  int natural = (Measure(*f, kAlphabet) / 26 + 1) / 2;
  if (lf.lfWidth != 0 && natural > 0) {
    // A requested width stretches the font sideways: 10 against a natural 8 gives a scale of 1.25.
    // The sign is ignored, and a natural width of 0 skips this, which avoids dividing by it.
    f->x_scale = std::abs(static_cast<double>(lf.lfWidth)) / natural;
    f->ave_width = std::abs(lf.lfWidth);
  } else {
    f->ave_width = natural;
  }
  // Measured after x_scale is set, so it includes the stretch.
  f->max_width = Measure(*f, u"W");
  return f;
}

// If the selected handle names no font, the stock system font is used, after making sure that the
// stock objects exist. The result can still be null, which callers check.
std::shared_ptr<FontObj> DcFont(const DcState& st) {
  auto f = GetObj<FontObj>(st.font, Kind::Font);
  if (f) return f;
  EnsureStock();
  return GetObj<FontObj>(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), Kind::Font);
}

}  // namespace detail
}  // namespace plat::gfx

using namespace plat::gfx;
using namespace plat::gfx::detail;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto f = MakeFont(*font);
  if (!f) return 0;
  return Objects().Add(f);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // The flags are reduced to 0 or 1 because the fields are bytes: a plain cast would turn a value
  // such as 0x100 into 0.
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = strike_out ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfOutPrecision = static_cast<BYTE>(out_precision);
  lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // Without a face the name stays empty from the initialisation above, and MakeFont then picks the
  // entry for the empty name.
  if (face) plat::CopyTruncate(lf.lfFaceName, LF_FACESIZE, std::u16string_view(face, plat::WcsLen(face)));
  return CreateFontIndirectW(&lf);
}

namespace {

// "&x" underlines x, "&&" is "&"; a lone "&" at the end is dropped.
Line StripPrefix(std::u16string_view s, bool prefix) {
  // Text and flags grow together, so they stay equally long. "&File && E&xit" becomes "File &
  // Exit" with F and x flagged. With prefix false, ampersands are copied like other characters.
  Line out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (prefix && s[i] == u'&') {
      if (i + 1 >= s.size()) break;
      ++i;
      out.text += s[i];
      out.ul.push_back(s[i] != u'&');
      continue;
    }
    out.text += s[i];
    out.ul.push_back(false);
  }
  return out;
}

// Copies the units from "from" up to but not including "to", with their flags.
Line Sub(const Line& l, std::size_t from, std::size_t to) {
  return Line{l.text.substr(from, to - from),
              std::vector<bool>(l.ul.begin() + static_cast<long>(from), l.ul.begin() + static_cast<long>(to))};
}

std::vector<Line> SplitParagraphs(const Line& l) {
  std::vector<Line> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last paragraph is stored too. "a\r\nb\n" gives "a", "b"
  // and an empty one, and an empty text gives one empty paragraph.
  for (std::size_t i = 0; i <= l.text.size(); ++i) {
    if (i == l.text.size() || l.text[i] == u'\n' || l.text[i] == u'\r') {
      out.push_back(Sub(l, start, i));
      // Skips the second half of "\r\n", so that the pair counts as one break.
      if (i < l.text.size() && l.text[i] == u'\r' && i + 1 < l.text.size() && l.text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  return out;
}

void ExpandTabs(Line& l) {
  Line out;
  for (std::size_t i = 0; i < l.text.size(); ++i) {
    if (l.text[i] == u'\t') {
      // Fills up to the next multiple of 8, counted in UTF-16 units and not in pixels. "ab\tc"
      // gets 6 blanks, and a tab already at a multiple of 8 gets the full 8.
      std::size_t n = 8 - out.text.size() % 8;
      out.text.append(n, u' ');
      out.ul.insert(out.ul.end(), n, false);
    } else {
      out.text += l.text[i];
      out.ul.push_back(l.ul[i]);
    }
  }
  l = std::move(out);
}

// Greedy breaking at blanks; a word wider than the line stays whole.
void Wrap(const FontObj& font, const Line& para, int width, std::vector<Line>& out) {
  const std::u16string& t = para.text;
  // The pending line runs from line_start to line_end, and "have" tells whether it holds a word
  // yet. Blanks between words of one line are kept, while those at a break or at either end of the
  // paragraph are dropped.
  std::size_t line_start = 0, line_end = 0, i = 0;
  bool have = false;
  while (i < t.size()) {
    std::size_t word_start = i;
    while (word_start < t.size() && t[word_start] == u' ') ++word_start;
    if (word_start == t.size()) break;
    std::size_t word_end = word_start;
    while (word_end < t.size() && t[word_end] != u' ') ++word_end;
    // The first word is taken without measuring. Later words are tried by measuring the whole line
    // with the word added, so blanks and spacing between glyphs count.
    if (!have) {
      line_start = word_start;
      line_end = word_end;
      have = true;
    } else if (MeasureLine(font, Sub(para, line_start, word_end)) <= width) {
      line_end = word_end;
    } else {
      out.push_back(Sub(para, line_start, line_end));
      line_start = word_start;
      line_end = word_end;
    }
    i = word_end;
  }
  // Stores the line still pending. A paragraph without words gives an empty line, so blank rows in
  // the text survive.
  out.push_back(have ? Sub(para, line_start, line_end) : Line{});
}

void Ellipsize(const FontObj& font, Line& l, int width) {
  if (MeasureLine(font, l) <= width) return;
  std::size_t lo = 0, hi = l.text.size();
  // The longest prefix that fits with "..." after it.
  while (lo < hi) {
    // Rounds up so that the search ends: with lo 3 and hi 4, rounding down would give 3 and "lo =
    // mid" would repeat forever.
    std::size_t mid = (lo + hi + 1) / 2;
    Line cand = Sub(l, 0, mid);
    cand.text += u"...";
    cand.ul.insert(cand.ul.end(), 3, false);
    if (MeasureLine(font, cand) <= width) lo = mid;
    else hi = mid - 1;
  }
  // Built again from lo because the last candidate tried may have been too wide. If no character
  // fits, lo is 0 and the line is just "...", even where that is wider than the limit.
  Line cut = Sub(l, 0, lo);
  cut.text += u"...";
  cut.ul.insert(cut.ul.end(), 3, false);
  l = std::move(cut);
}

}  // namespace

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
  auto t = Target::Of(dc);
  if (!t || !rect || !text) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  auto font = DcFont(t->State());
  if (!font) return 0;
  // A negative count means the text ends at its terminator; otherwise exactly count units are
  // used.
  std::size_t n = count < 0 ? plat::WcsLen(text) : static_cast<std::size_t>(count);
  std::u16string_view s(text, n);
  if (s.empty()) {
    if (format & DT_CALCRECT) {
      rect->right = rect->left;
      rect->bottom = rect->top;
    }
    return 0;
  }
  // Prefixes go first, before any splitting or measuring, so that the ampersands take no width and
  // the flags travel with their characters.
  Line all = StripPrefix(s, !(format & DT_NOPREFIX));
  std::vector<Line> lines;
  std::vector<Line> paras;
  if (format & DT_SINGLELINE) {
    Line one;
    for (std::size_t i = 0; i < all.text.size(); ++i) {
      // Single-line text loses its break characters with nothing in their place: "a\r\nb" is drawn
      // as "ab".
      if (all.text[i] == u'\r' || all.text[i] == u'\n') continue;
      one.text += all.text[i];
      one.ul.push_back(all.ul[i]);
    }
    paras.push_back(std::move(one));
  } else {
    paras = SplitParagraphs(all);
  }
  int box_w = rect->right - rect->left;
  for (Line& p : paras) {
    if (format & DT_EXPANDTABS) ExpandTabs(p);
    // Word breaking applies only without DT_SINGLELINE, which must leave exactly one line for the
    // vertical placement and return value below.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) Wrap(*font, p, box_w, lines);
    else lines.push_back(std::move(p));
  }
  // Runs after wrapping, so each line is shortened separately to the width of the rectangle passed
  // in.
  if (format & DT_END_ELLIPSIS)
    for (Line& l : lines) Ellipsize(*font, l, box_w);
  const int line_h = font->ascent + font->descent;
  const int total = line_h * static_cast<int>(lines.size());
  std::vector<LaidLine> laid;
  std::vector<int> widths;
  // With the space reserved, adding lines does not move the ones already laid out.
  laid.reserve(lines.size());
  int max_w = 0;
  for (const Line& l : lines) {
    laid.emplace_back(*font, l);
    widths.push_back(laid.back().Width());
    max_w = std::max(max_w, widths.back());
  }
  // Measuring ends before the surface is needed, so it also works for a device context without
  // one. Only right and bottom change.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + max_w;
    rect->bottom = rect->top + total;
    return total;
  }
  if (!t->SurfPtr()) return 0;
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    // In a rectangle 30 high with a line height of 16, the centred line starts 7 below the top.
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - line_h) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - line_h;
  }
  const DcState& st = t->State();
  // Held until the function returns, so that drawing and the direct pixel access in Requantize
  // happen as one step for other threads.
  SurfaceLock lock(t->Surf().Lock());
  cairo_t* cr = t->Cairo();
  if (!(format & DT_NOCLIP)) {
    RECT c = t->ToSurface(*rect);
    cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
    cairo_clip(cr);
  }
  RECT drawn = t->ToSurface(*rect);
  for (std::size_t i = 0; i < lines.size(); ++i, y += line_h) {
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (box_w - widths[i]) / 2;
    else if (format & DT_RIGHT) x = rect->right - widths[i];
    RECT lr = t->ToSurface(RECT{x, y, x + widths[i], y + line_h});
    // The background covers only the line's own width, not the whole rectangle, and must be filled
    // before the text that goes on top.
    if (st.bk_mode == OPAQUE) {
      SetSourceColor(cr, st.bk_color);
      cairo_rectangle(cr, lr.left, lr.top, lr.right - lr.left, lr.bottom - lr.top);
      cairo_fill(cr);
    }
    laid[i].Show(cr, lr.left, lr.top, st.text_color);
  }
  // Drawing through cairo has to be finished before Requantize reads and writes the pixels
  // directly.
  cairo_destroy(cr);
  Requantize(t->Surf(), drawn);
  // y has moved past the line by now, so this is the distance from the top of the rectangle to the
  // bottom of the text. For the centred line above it is 7 + 16 = 23, where the plain height would
  // be 16.
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top;
  return total;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  auto t = Target::Of(dc);
  // A null text is accepted when count is 0; a negative count is refused here, although DrawTextW
  // takes it as terminated text.
  if (!t || !size || (!text && count > 0) || count < 0) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto font = DcFont(t->State());
  if (!font) return FALSE;
  // Ampersands are measured as ordinary characters, since no prefix handling takes place. An empty
  // text has width 0 but still the full line height.
  size->cx = count > 0 ? Measure(*font, std::u16string_view(text, static_cast<std::size_t>(count))) : 0;
  size->cy = font->ascent + font->descent;
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  auto t = Target::Of(dc);
  if (!t || !metrics) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto font = DcFont(t->State());
  if (!font) return FALSE;
  // Filled in a zeroed local and copied out at the end, so fields not set here are 0 and the
  // caller's structure is untouched on failure.
  TEXTMETRICW tm{};
  tm.tmAscent = font->ascent;
  tm.tmDescent = font->descent;
  tm.tmHeight = font->ascent + font->descent;
  // The part of the cell height beyond the character size: a height of 16 with a size of 13.33
  // gives 16 - 13 = 3. It is held at 0 when rounding or the font would make it negative.
  tm.tmInternalLeading = std::max(0, tm.tmHeight - static_cast<LONG>(std::lround(font->size_px)));
  tm.tmExternalLeading = 0;
  tm.tmAveCharWidth = font->ave_width;
  tm.tmMaxCharWidth = font->max_width;
  // A weight of 0 is reported as normal, matching what MakeFont chose for it.
  tm.tmWeight = font->lf.lfWeight == 0 ? FW_NORMAL : font->lf.lfWeight;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font->lf.lfItalic;
  tm.tmUnderlined = font->lf.lfUnderline;
  tm.tmStruckOut = font->lf.lfStrikeOut;
  tm.tmCharSet = font->lf.lfCharSet;
  *metrics = tm;
  return TRUE;
}
