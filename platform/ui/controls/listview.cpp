// List view in the report view: columns with a header (or none), rows of
// texts with an image of the small image list and an application value,
// selection and focus per row, sorting by the application's comparison, and
// the header's sort arrows from the columns' formats. Every change of a row's
// state, from the user or from code, raises LVN_ITEMCHANGED with the old and
// the new state. Children (a label over the rows) are drawn over the list.
#include <algorithm>

#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

// fmt holds the alignment in its two lowest bits together with the HDF_SORTUP and HDF_SORTDOWN
// flags, which Paint turns into the header's arrow.
struct Column {
  std::u16string text;
  int width = 100;
  int fmt = LVCFMT_LEFT;
};

// texts[0] is the row's own text and texts[c] the cell in column c. The vector can be shorter than
// the columns, so readers check its size first. data belongs to the application and is what Sort
// compares.
struct Row {
  std::vector<std::u16string> texts;
  int image = -1;
  LPARAM data = 0;
  UINT state = 0;
};

struct ListState : ControlState {
  std::vector<Column> columns;
  std::vector<Row> rows;
  DWORD ex_style = 0;
  HIMAGELIST small = 0;
  int top = 0;  // the first row shown
  bool focused = false;
  void Describe(automation::WindowInfo& info) const override {
    // Reports the first selected row, or -1; the items below carry the selection of each row. Two
    // columns sorted by the first give Name|Size and up,none.
    int sel = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].state & LVIS_SELECTED) {
        sel = static_cast<int>(i);
        break;
      }
    }
    info.state.emplace_back("selected", Utf8ToUtf16(std::to_string(sel)));
    info.state.emplace_back("count", Utf8ToUtf16(std::to_string(rows.size())));
    std::u16string headers, arrows;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) {
        headers += u'|';
        arrows += u',';
      }
      headers += columns[c].text;
      arrows += (columns[c].fmt & HDF_SORTUP) ? u"up" : (columns[c].fmt & HDF_SORTDOWN) ? u"down" : u"none";
    }
    info.state.emplace_back("columns", headers);
    info.state.emplace_back("arrows", arrows);
    for (const auto& r : rows) info.items.push_back({r.texts, r.image, (r.state & LVIS_SELECTED) != 0, r.data});
  }
};

LONG RowHeight(HWND h, const ListState& s) {
  const HDC dc = GetDC(h);
  // Takes the text height plus 4, or the image height plus 2 if that is larger: with text of 16
  // and images of 24 a row is 26 high. Paint, RowAt and LVM_GETITEMRECT all ask here, so drawing
  // and hit tests agree.
  LONG cy = Measure(dc, FontOf(s), u"Ag").cy + 4;
  ReleaseDC(h, dc);
  int icx = 0, icy = 0;
  if (s.small && ImageList_GetIconSize(s.small, &icx, &icy)) cy = std::max<LONG>(cy, icy + 2);
  return cy;
}

LONG HeaderHeight(HWND h, const ListState& s) {
  if (StyleOf(h) & LVS_NOCOLUMNHEADER) return 0;
  const HDC dc = GetDC(h);
  const LONG cy = Measure(dc, FontOf(s), u"Ag").cy + 6;
  ReleaseDC(h, dc);
  return cy;
}

int PerPage(HWND h, const ListState& s) {
  RECT rc;
  GetClientRect(h, &rc);
  // Counts whole rows only: a height of 200 with a header of 20 and rows of 18 holds 10. The
  // result is at least 1, so that paging still moves in a window too low for a row.
  return std::max<int>(1, static_cast<int>((plat::Height(rc) - HeaderHeight(h, s)) / std::max<LONG>(RowHeight(h, s), 1)));
}

// Changes a row's state and tells the parent, as natively, also for code.
void SetState(HWND h, ListState& s, int row, UINT state, UINT mask) {
  if (row < 0 || row >= static_cast<int>(s.rows.size())) return;
  const UINT old = s.rows[static_cast<std::size_t>(row)].state;
  // Bits outside mask keep their value: a selected and focused row, given state 0 and mask
  // LVIS_SELECTED, stays focused. If nothing changes, the parent is not told.
  const UINT now = (old & ~mask) | (state & mask);
  if (now == old) return;
  {
    // The lock covers only the write and is released before Notify, since the parent's handler may
    // send messages that take it again.
    std::lock_guard lock(s.m);
    s.rows[static_cast<std::size_t>(row)].state = now;
  }
  InvalidateRect(h, nullptr, TRUE);
  NMLISTVIEW nm{};
  nm.iItem = row;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = s.rows[static_cast<std::size_t>(row)].data;
  Notify(h, &nm.hdr, LVN_ITEMCHANGED);
}

void SetAllStates(HWND h, ListState& s, UINT state, UINT mask) {
  // The count is read anew on each turn, and SetState checks the row again, because a handler of
  // LVN_ITEMCHANGED may remove rows in between.
  for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) SetState(h, s, i, state, mask);
}

// A user's choice of a row: it alone is selected and focused.
void ChooseRow(HWND h, ListState& s, int row) {
  // The other rows lose their state before this one gains it, so the parent hears of the old row
  // first and of the chosen row last. Choosing a row that is already the only one selected and
  // focused sends nothing.
  for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
    if (i != row) SetState(h, s, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  }
  SetState(h, s, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void EnsureVisible(HWND h, ListState& s, int row) {
  if (row < 0 || row >= static_cast<int>(s.rows.size())) return;
  const int page = PerPage(h, s);
  // Scrolls by the least amount: with top 5 and a page of 10, row 17 makes top 8 and so becomes
  // the last whole row shown, while a row above top becomes the first.
  if (row < s.top) s.top = row;
  if (row >= s.top + page) s.top = row - page + 1;
  InvalidateRect(h, nullptr, TRUE);
}

void Scroll(HWND h, ListState& s, int rows) {
  // The last page stays full: 30 rows at 10 a page let top reach 20, and a list that fits on one
  // page stays at 0.
  const int max_top = std::max(0, static_cast<int>(s.rows.size()) - PerPage(h, s));
  s.top = std::clamp(s.top + rows, 0, max_top);
  InvalidateRect(h, nullptr, TRUE);
}

int ColumnAt(const ListState& s, LONG x) {
  LONG left = 0;
  for (std::size_t c = 0; c < s.columns.size(); ++c) {
    if (x >= left && x < left + s.columns[c].width) return static_cast<int>(c);
    left += s.columns[c].width;
  }
  return -1;
}

int RowAt(HWND h, const ListState& s, POINT p) {
  const LONG head = HeaderHeight(h, s);
  if (p.y < head) return -1;
  // With a header of 20, rows of 18 and top 3, y 60 is 40 below the header, which gives row 3 + 2
  // = 5. The space under the last row gives -1.
  const int row = s.top + static_cast<int>((p.y - head) / std::max<LONG>(RowHeight(h, s), 1));
  return row < static_cast<int>(s.rows.size()) ? row : -1;
}

void CopyText(const std::u16string& t, LPWSTR out, int cap) {
  if (!out || cap <= 0) return;
  const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(cap - 1));
  std::copy_n(t.data(), n, out);
  out[n] = 0;
}

UINT Align(int fmt) {
  // Only the two lowest bits hold the alignment; without the mask a column with a sort flag would
  // fall to the default.
  switch (fmt & 0x3) {
    case LVCFMT_RIGHT: return DT_RIGHT;
    case LVCFMT_CENTER: return DT_CENTER;
    default: return DT_LEFT;
  }
}

void Arrow(HDC dc, LONG cx, LONG cy, bool up) {
  for (LONG i = 0; i < 4; ++i) {
    // Four lines of 1, 3, 5 and 7 pixels make the triangle. The first is the tip, at the top for
    // up and at the bottom for down, and both forms cover cy - 2 to cy + 1.
    const LONG row = up ? cy - 2 + i : cy + 1 - i;
    Fill(dc, RECT{cx - i, row, cx + i + 1, row + 1}, kBorder);
  }
}

void Paint(HWND h, const ListState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  FillBrush(dc, rc, AskColour(h, dc, WM_CTLCOLOREDIT));
  const HFONT font = FontOf(s);
  SetBkMode(dc, TRANSPARENT);
  const LONG head = HeaderHeight(h, s);
  if (head) {
    Fill(dc, RECT{rc.left, rc.top, rc.right, head}, kFace);
    Fill(dc, RECT{rc.left, head - 1, rc.right, head}, kBorder);
    LONG left = 0;
    for (const auto& c : s.columns) {
      SetTextColor(dc, enabled ? kText : kDisabled);
      // The 14 pixels kept free on the right make room for the arrow, whose centre is 8 from the
      // column's edge. They are kept without an arrow too, so the title does not shift when
      // sorting starts.
      Text(dc, font, c.text, RECT{left + 6, 0, left + c.width - 14, head}, Align(c.fmt) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (c.fmt & (HDF_SORTUP | HDF_SORTDOWN)) Arrow(dc, left + c.width - 8, head / 2, (c.fmt & HDF_SORTUP) != 0);
      Fill(dc, RECT{left + c.width - 1, 2, left + c.width, head - 2}, kBorder);
      left += c.width;
    }
  }
  const LONG rh = RowHeight(h, s);
  const bool full_row = (s.ex_style & LVS_EX_FULLROWSELECT) != 0;
  int icx = 0, icy = 0;
  if (s.small) ImageList_GetIconSize(s.small, &icx, &icy);
  for (int i = s.top; i < static_cast<int>(s.rows.size()); ++i) {
    const LONG top = head + (i - s.top) * rh;
    if (top >= rc.bottom) break;
    const Row& r = s.rows[static_cast<std::size_t>(i)];
    const bool sel = (r.state & LVIS_SELECTED) != 0;
    LONG left = 0;
    for (std::size_t c = 0; c < s.columns.size(); ++c) {
      const Column& col = s.columns[c];
      RECT cell{left, top, left + col.width, top + rh};
      LONG text_left = cell.left + 6;
      if (c == 0 && s.small) {
        if (r.image >= 0) ImageList_Draw(s.small, r.image, dc, cell.left + 2, top + (rh - icy) / 2, ILD_NORMAL);
        // The text moves right by the image width even in a row without an image, so that the
        // first column lines up: images 16 wide put it at 22.
        text_left = cell.left + 4 + icx + 2;
      }
      // Without LVS_EX_FULLROWSELECT only the first column is highlighted, and there the bar
      // starts after the image.
      const bool paint_sel = sel && (full_row || c == 0);
      if (paint_sel) Fill(dc, RECT{c == 0 ? text_left - 2 : cell.left, top, cell.right, top + rh}, enabled ? kAccent : kDisabled);
      SetTextColor(dc, paint_sel ? kWhite : enabled ? kText : kDisabled);
      if (c < r.texts.size()) {
        Text(dc, font, r.texts[c], RECT{text_left, top, cell.right - 4, top + rh},
             Align(col.fmt) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      }
      left += col.width;
    }
  }
  EndPaint(h, &ps);
}

int InsertRow(HWND h, ListState& s, const LVITEMW& it) {
  int at = it.iItem;
  // An index outside the rows appends, so a caller can pass a very large one to add at the end.
  if (at < 0 || at > static_cast<int>(s.rows.size())) at = static_cast<int>(s.rows.size());
  Row r;
  // One text exists even before any column is inserted, since the item's own text goes to
  // texts[0].
  r.texts.resize(std::max<std::size_t>(1, s.columns.size()));
  if ((it.mask & LVIF_TEXT) && it.pszText) r.texts[0] = it.pszText;
  if (it.mask & LVIF_IMAGE) r.image = it.iImage;
  if (it.mask & LVIF_PARAM) r.data = it.lParam;
  {
    std::lock_guard lock(s.m);
    s.rows.insert(s.rows.begin() + at, std::move(r));
  }
  InvalidateRect(h, nullptr, TRUE);
  // The row goes in without state and gets it through SetState, so that LVN_ITEMCHANGED is raised
  // for a row inserted as selected, once it is in the list.
  if ((it.mask & LVIF_STATE) && (it.state & it.stateMask)) SetState(h, s, at, it.state, it.stateMask);
  return at;
}

BOOL SetRow(HWND h, ListState& s, const LVITEMW& it) {
  if (it.iItem < 0 || it.iItem >= static_cast<int>(s.rows.size())) return FALSE;
  {
    std::lock_guard lock(s.m);
    Row& r = s.rows[static_cast<std::size_t>(it.iItem)];
    if ((it.mask & LVIF_TEXT) && it.iSubItem >= 0) {
      // A cell beyond the row's texts makes the row grow, with blanks in between: setting sub-item
      // 3 on a row of one text leaves 1 and 2 empty.
      if (r.texts.size() <= static_cast<std::size_t>(it.iSubItem)) r.texts.resize(static_cast<std::size_t>(it.iSubItem) + 1);
      r.texts[static_cast<std::size_t>(it.iSubItem)] = it.pszText ? it.pszText : u"";
    }
    if ((it.mask & LVIF_IMAGE) && it.iSubItem == 0) r.image = it.iImage;
    if (it.mask & LVIF_PARAM) r.data = it.lParam;
  }
  InvalidateRect(h, nullptr, TRUE);
  if (it.mask & LVIF_STATE) SetState(h, s, it.iItem, it.state, it.stateMask);
  return TRUE;
}

BOOL GetRow(const ListState& s, LVITEMW* it) {
  if (!it || it->iItem < 0 || it->iItem >= static_cast<int>(s.rows.size())) return FALSE;
  const Row& r = s.rows[static_cast<std::size_t>(it->iItem)];
  if (it->mask & LVIF_TEXT) {
    const std::size_t sub = static_cast<std::size_t>(std::max(it->iSubItem, 0));
    CopyText(sub < r.texts.size() ? r.texts[sub] : u"", it->pszText, it->cchTextMax);
  }
  if (it->mask & LVIF_IMAGE) it->iImage = r.image;
  if (it->mask & LVIF_PARAM) it->lParam = r.data;
  if (it->mask & LVIF_STATE) it->state = r.state & it->stateMask;
  return TRUE;
}

int NextItem(const ListState& s, int start, UINT flags) {
  // start itself is not examined, so -1 searches from the first row, and passing the last result
  // finds the next match. With both flags a row must be selected and focused.
  for (int i = start + 1; i < static_cast<int>(s.rows.size()); ++i) {
    const UINT st = s.rows[static_cast<std::size_t>(i)].state;
    if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
    return i;
  }
  return -1;
}

void Sort(HWND h, ListState& s, PFNLVCOMPARE cmp, LPARAM how) {
  if (!cmp) return;
  // Sorts a copy without holding m, because cmp is the application's code and may send messages to
  // this list. It gets the rows' data values, not their indexes. Whole rows are moved, so
  // selection and focus stay with their row, and rows that compare equal keep their order.
  std::vector<Row> rows = s.rows;
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return cmp(a.data, b.data, how) < 0; });
  {
    std::lock_guard lock(s.m);
    s.rows = std::move(rows);
  }
  InvalidateRect(h, nullptr, TRUE);
}

void Click(HWND h, ListState& s, POINT p) {
  SetFocus(h);
  if (p.y < HeaderHeight(h, s)) {
    const int col = ColumnAt(s, p.x);
    if (col < 0 || (StyleOf(h) & LVS_NOSORTHEADER)) return;
    NMLISTVIEW nm{};
    // A header click has no row, so iItem is -1 and the column goes in iSubItem. No row is moved
    // here: the application answers with LVM_SORTITEMS if it wants to.
    nm.iItem = -1;
    nm.iSubItem = col;
    Notify(h, &nm.hdr, LVN_COLUMNCLICK);
    return;
  }
  const int row = RowAt(h, s, p);
  if (row >= 0) ChooseRow(h, s, row);
}

void Key(HWND h, ListState& s, WPARAM vk) {
  const int n = static_cast<int>(s.rows.size());
  if (!n) return;
  // Moves start from the focused row, else from the first selected one, else from -1, so that Down
  // on an untouched list chooses row 0.
  const int cur = NextItem(s, -1, LVNI_FOCUSED) >= 0 ? NextItem(s, -1, LVNI_FOCUSED) : NextItem(s, -1, LVNI_SELECTED);
  int next = cur;
  switch (vk) {
    case VK_DOWN: next = std::min(cur + 1, n - 1); break;
    case VK_UP: next = std::max(cur - 1, 0); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    case VK_NEXT: next = std::min(std::max(cur, 0) + PerPage(h, s), n - 1); break;
    case VK_PRIOR: next = std::max(cur - PerPage(h, s), 0); break;
    default: return;
  }
  if (next < 0) next = 0;
  ChooseRow(h, s, next);
  EnsureVisible(h, s, next);
}

}  // namespace

LRESULT ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) Attach(h, std::make_shared<ListState>());
  auto s = As<ListState>(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  LRESULT r = 0;
  if (FontMessage(h, *s, msg, wp, lp, &r)) return r;
  const int n = static_cast<int>(s->rows.size());
  switch (msg) {
    case LVM_SETIMAGELIST: {
      if (wp != LVSIL_SMALL) return 0;
      const HIMAGELIST old = s->small;
      s->small = static_cast<HIMAGELIST>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }
    case LVM_GETITEMCOUNT:
      return n;
    case LVM_INSERTCOLUMNW: {
      const auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!c) return -1;
      Column col;
      if (c->mask & LVCF_TEXT && c->pszText) col.text = c->pszText;
      if (c->mask & LVCF_WIDTH) col.width = c->cx;
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      const int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(s->columns.size()));
      std::lock_guard lock(s->m);
      s->columns.insert(s->columns.begin() + at, col);
      // Rows that reach the new column get an empty cell there, so that later texts stay under
      // their columns: a column inserted at 1 turns a, b into a, blank, b.
      for (auto& row : s->rows) {
        if (row.texts.size() >= static_cast<std::size_t>(at) && at > 0) row.texts.insert(row.texts.begin() + at, u"");
      }
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case LVM_DELETECOLUMN: {
      if (wp >= s->columns.size()) return FALSE;
      std::lock_guard lock(s->m);
      s->columns.erase(s->columns.begin() + static_cast<int>(wp));
      for (auto& row : s->rows) {
        if (wp < row.texts.size() && wp > 0) row.texts.erase(row.texts.begin() + static_cast<int>(wp));
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_SETCOLUMNW: {
      const auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!c || wp >= s->columns.size()) return FALSE;
      std::lock_guard lock(s->m);
      Column& col = s->columns[wp];
      if (c->mask & LVCF_TEXT) col.text = c->pszText ? c->pszText : u"";
      if (c->mask & LVCF_WIDTH) col.width = c->cx;
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!c || wp >= s->columns.size()) return FALSE;
      const Column& col = s->columns[wp];
      if (c->mask & LVCF_TEXT) CopyText(col.text, c->pszText, c->cchTextMax);
      if (c->mask & LVCF_WIDTH) c->cx = col.width;
      if (c->mask & LVCF_FMT) c->fmt = col.fmt;
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      return wp < s->columns.size() ? s->columns[wp].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (wp >= s->columns.size()) return FALSE;
      s->columns[wp].width = static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = s->ex_style;
      // A zero mask replaces every style bit; otherwise only the bits set in wp change and the
      // others keep their value.
      const DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      s->ex_style = (old & ~mask) | (static_cast<DWORD>(lp) & mask);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return s->ex_style;
    case LVM_INSERTITEMW:
      return lp ? InsertRow(h, *s, *reinterpret_cast<const LVITEMW*>(lp)) : -1;
    case LVM_SETITEMW:
      return lp ? SetRow(h, *s, *reinterpret_cast<const LVITEMW*>(lp)) : FALSE;
    case LVM_GETITEMW:
      return GetRow(*s, reinterpret_cast<LVITEMW*>(lp));
    case LVM_SETITEMTEXTW: {
      if (!lp) return FALSE;
      LVITEMW it = *reinterpret_cast<const LVITEMW*>(lp);
      it.iItem = static_cast<int>(wp);
      it.mask = LVIF_TEXT;
      return SetRow(h, *s, it);
    }
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it) return 0;
      it->iItem = static_cast<int>(wp);
      it->mask = LVIF_TEXT;
      return GetRow(*s, it) && it->pszText ? static_cast<LRESULT>(plat::WcsLen(it->pszText)) : 0;
    }
    case LVM_SETITEMSTATE: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (!it) return FALSE;
      if (static_cast<int>(wp) == -1) {
        SetAllStates(h, *s, it->state, it->stateMask);
      } else {
        if (static_cast<int>(wp) >= n) return FALSE;
        SetState(h, *s, static_cast<int>(wp), it->state, it->stateMask);
      }
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return static_cast<int>(wp) >= 0 && static_cast<int>(wp) < n ? s->rows[wp].state & static_cast<UINT>(lp) : 0;
    case LVM_GETNEXTITEM:
      return NextItem(*s, static_cast<int>(wp), static_cast<UINT>(LOWORD(static_cast<DWORD_PTR>(lp))));
    case LVM_DELETEITEM:
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return FALSE;
      {
        std::lock_guard lock(s->m);
        s->rows.erase(s->rows.begin() + static_cast<int>(wp));
        // Keeps top on an existing row: with 5 rows and top 4, a deletion leaves 4 rows and top 3.
        s->top = std::min(s->top, std::max(0, static_cast<int>(s->rows.size()) - 1));
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_DELETEALLITEMS:
      {
        std::lock_guard lock(s->m);
        s->rows.clear();
        s->top = 0;
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_ENSUREVISIBLE:
      EnsureVisible(h, *s, static_cast<int>(wp));
      return TRUE;
    case LVM_GETTOPINDEX:
      return s->top;
    case LVM_GETCOUNTPERPAGE:
      return PerPage(h, *s);
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lp);
      if (!rect || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return FALSE;
      RECT rc;
      GetClientRect(h, &rc);
      // Rows scrolled out above get a negative position: a header of 20, rows of 18, top 5 and row
      // 2 give 20 - 54 = -34.
      const LONG rh = RowHeight(h, *s), top = HeaderHeight(h, *s) + (static_cast<int>(wp) - s->top) * rh;
      *rect = RECT{0, top, rc.right, top + rh};
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
      if (!info) return -1;
      info->iItem = RowAt(h, *s, info->pt);
      info->iSubItem = std::max(ColumnAt(*s, info->pt.x), 0);
      info->flags = info->iItem >= 0 ? LVHT_ONITEM : LVHT_NOWHERE;
      return info->iItem;
    }
    case LVM_SORTITEMS:
      Sort(h, *s, reinterpret_cast<PFNLVCOMPARE>(lp), static_cast<LPARAM>(wp));
      return TRUE;
    case kChooseItem:
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return -1;
      // Takes the same two steps as the arrow keys, so the parent gets the same notifications and
      // the row is scrolled into view.
      ChooseRow(h, *s, static_cast<int>(wp));
      EnsureVisible(h, *s, static_cast<int>(wp));
      return static_cast<LRESULT>(wp);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      Click(h, *s, PointOf(lp));
      return 0;
    case WM_KEYDOWN:
      Key(h, *s, wp);
      return 0;
    case WM_MOUSEWHEEL:
      // One notch of 120 scrolls three rows, towards the top when positive. Multiplying before
      // dividing keeps small turns: 40 still gives one row, where 40 / 120 would be 0.
      Scroll(h, *s, -3 * static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(wp))) / WHEEL_DELTA);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->focused = msg == WM_SETFOCUS;
      InvalidateRect(h, nullptr, TRUE);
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
