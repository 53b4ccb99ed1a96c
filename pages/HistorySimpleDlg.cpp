/*
 * Paints a vertical list of captioned sections, each with two filled bars, and marks the selected
 * one by its text colour. SetStaticControls reads bars, colours, font and section list from the
 * layout into members, OnUserHistory changes the selection flags and asks for a repaint, and
 * OnPaint draws from those members. Geometry is stored once, for the first section; each later
 * section is the same picture moved down by its own offset.
 */
#include "pages/HistorySimpleDlg.h"

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"

namespace {

// Builds a rectangle from the "position" and "size" attributes under pszPath. Each attribute has
// its own fallback, so a layout may give one and omit the other. The defaults "3,28" and "17,1"
// yield left 3, top 28, right 20, bottom 29.
RECT ReadRect(CKW3UIManager& ui, const WCHAR* pszPath, const WCHAR* pszPos, const WCHAR* pszSize) {
  WCHAR szPos[256] = {}, szSize[256] = {};
  if (ui.GetDlgAttrData(u"position", szPos, pszPath, 256) != 0 || !szPos[0]) plat::CopyTruncate(szPos, 256, pszPos);
  if (ui.GetDlgAttrData(u"size", szSize, pszPath, 256) != 0 || !szSize[0]) plat::CopyTruncate(szSize, 256, pszSize);
  int x = 0, y = 0, w = 0, h = 0;
  CUtl::StringToXY(&x, szPos, &y);
  CUtl::StringToXY(&w, szSize, &h);
  return RECT{x, y, x + w, y + h};
}

// Reads a colour written as three numbers, red, green and blue; a missing or empty attribute takes
// pszDefault.
COLORREF ReadColor(CKW3UIManager& ui, const WCHAR* pszAttr, const WCHAR* pszPath, const WCHAR* pszDefault) {
  WCHAR szColor[256] = {};
  if (ui.GetDlgAttrData(pszAttr, szColor, pszPath, 256) != 0 || !szColor[0]) plat::CopyTruncate(szColor, 256, pszDefault);
  DWORD r = 0, g = 0, b = 0;
  CUtl::StringToXYZ(&r, szColor, &g, &b);
  // The mask keeps the low eight bits and does not clamp: 300 becomes 44, not 255.
  return RGB(r & 0xFF, g & 0xFF, b & 0xFF);
}

// Gives a size from the layout the sign of the base font's field. In a LOGFONT a negative height
// means character height and a positive one cell height, so the layout's number keeps the base
// font's meaning: base -11 with value 14 gives -14. A base of zero also gives a negative result.
LONG WithSign(LONG base, LONG value) { return base > 0 ? value : -value; }

}  // namespace

CHistorySimpleDlg::CHistorySimpleDlg(HWND hParent)
    : CKW3Dlg(136, hParent),
      m_rcLine1{},
      m_hLine1Brush(0),
      m_rcLine2{},
      m_hLine2Brush(0),
      m_rcText{},
      m_crNormal(RGB(255, 255, 255)),
      m_crSelected(RGB(128, 128, 128)),
      m_hFont(0) {}

// The brushes and the font belong to this object; a zero handle means none was made.
CHistorySimpleDlg::~CHistorySimpleDlg() {
  if (m_hLine1Brush) DeleteObject(m_hLine1Brush);
  if (m_hLine2Brush) DeleteObject(m_hLine2Brush);
  if (m_hFont) DeleteObject(m_hFont);
}

// Starts from the default GUI font and replaces just the fields that the FONT/<name> element sets,
// so a sparse element still gives a usable font. *pFont is written on success alone, and the
// caller then owns the handle. An exception is logged and returned as 1.
DWORD CHistorySimpleDlg::LoadFont(const WCHAR* pszName, HFONT* pFont) {
  try {
    if (!pszName || !*pszName || !pFont) return ERROR_INVALID_PARAMETER;
    CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
    XMLNODE node;
    const std::u16string path = plat::Format(u"%s/%s", u"FONT", pszName);
    if (!ui || ui->GetPathedNode(path.c_str(), &node) != 0 || !node) {
      g_LogWriter.WriteError(ERROR_PATH_NOT_FOUND, u"Find Font Element [%s] fail!!", pszName);
      return ERROR_PATH_NOT_FOUND;
    }
    LOGFONTW lf{};
    // A stock object is shared by the system and is not deleted here; GetObjectW copies its
    // description into lf.
    HGDIOBJ base = GetStockObject(DEFAULT_GUI_FONT);
    if (!base || GetObjectW(base, sizeof lf, &lf) == 0) {
      g_LogWriter.Write(u"Get Default Font Fail!!!");
      return ERROR_INVALID_HANDLE;
    }
    WCHAR szValue[256] = {};
    // 32 is the full length of lfFaceName, so a longer name is cut to fit.
    if (ui->GetAttributeValue(node, u"lf_facename", szValue, 256) == 0 && szValue[0])
      plat::CopyTruncate(lf.lfFaceName, 32, szValue);
    if (ui->GetAttributeValue(node, u"lf_height", szValue, 256) == 0 && szValue[0])
      lf.lfHeight = WithSign(lf.lfHeight, static_cast<LONG>(CUtl::StringToDword(szValue)));
    if (ui->GetAttributeValue(node, u"lf_width", szValue, 256) == 0 && szValue[0])
      lf.lfWidth = WithSign(lf.lfWidth, static_cast<LONG>(CUtl::StringToDword(szValue)));
    // A value other than TRUE or FALSE leaves the base font's setting as it was.
    for (auto [attr, field] : {std::pair{u"lf_underline", &lf.lfUnderline}, std::pair{u"lf_italic", &lf.lfItalic}}) {
      if (ui->GetAttributeValue(node, attr, szValue, 256) != 0) continue;
      if (plat::EqualsNoCase(szValue, u"TRUE")) *field = 1;
      else if (plat::EqualsNoCase(szValue, u"FALSE")) *field = 0;
    }
    // The weight is given by its FW_ name, in either case; a name that is not in the table keeps
    // the base font's weight.
    if (ui->GetAttributeValue(node, u"lf_weight", szValue, 256) == 0) {
      static constexpr std::pair<const char16_t*, LONG> kWeights[] = {
          {u"FW_DONTCARE", 0},   {u"FW_THIN", 100},      {u"FW_EXTRALIGHT", 200}, {u"FW_LIGHT", 300},
          {u"FW_NORMAL", 400},   {u"FW_MEDIUM", 500},    {u"FW_SEMIBOLD", 600},   {u"FW_BOLD", 700},
          {u"FW_EXTRABOLD", 800}, {u"FW_HEAVY", 900}};
      for (const auto& [name, weight] : kWeights)
        if (plat::EqualsNoCase(szValue, name)) lf.lfWeight = weight;
    }
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return ERROR_PATH_NOT_FOUND;
    *pFont = font;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CHistorySimpleDlg::LoadFont!!!");
    return 1;
  }
}

// Loads everything OnPaint needs. An exception is logged and 0 is still returned, so the caller
// does not learn of it; members not reached by then keep their earlier values.
DWORD CHistorySimpleDlg::SetStaticControls() {
  try {
    WCHAR szValue[1024] = {};
    // Distance in pixels between two sections, used when the layout gives no STATIC_HEIGHT.
    DWORD step = 30;
    if (m_UIManager.GetDlgData(u"STRINGS/STATIC_HEIGHT", szValue, 1024) == 0 && szValue[0])
      step = CUtl::StringToDword(szValue);
    if (m_UIManager.GetDlgAttrData(u"value", szValue, u"STATIC_CONTROLS/FONT", 1024) == 0 && szValue[0]) {
      if (m_hFont) DeleteObject(m_hFont);
      // Cleared before the load so that a failed LoadFont leaves zero and not a deleted handle;
      // OnPaint then keeps the font already in the device context.
      m_hFont = 0;
      if (LoadFont(szValue, &m_hFont) != 0) g_LogWriter.Write(u"Fail to load font !!!");
    }
    m_rcText = ReadRect(m_UIManager, u"STATIC_CONTROLS/STRING", u"17,0", u"17,0");
    m_crNormal = ReadColor(m_UIManager, u"normal", u"STATIC_CONTROLS/STRING", u"255,255,255");
    m_crSelected = ReadColor(m_UIManager, u"selected", u"STATIC_CONTROLS/STRING", u"128,128,128");
    m_rcLine1 = ReadRect(m_UIManager, u"STATIC_CONTROLS/LINE1", u"3,28", u"17,0");
    m_rcLine2 = ReadRect(m_UIManager, u"STATIC_CONTROLS/LINE2", u"3,28", u"17,1");
    // Brushes from an earlier call are released before their handles are overwritten, otherwise
    // they would leak.
    if (m_hLine1Brush) DeleteObject(m_hLine1Brush);
    if (m_hLine2Brush) DeleteObject(m_hLine2Brush);
    m_hLine1Brush = CreateSolidBrush(ReadColor(m_UIManager, u"color", u"STATIC_CONTROLS/LINE1", u"128,128,128"));
    m_hLine2Brush = CreateSolidBrush(ReadColor(m_UIManager, u"color", u"STATIC_CONTROLS/LINE2", u"128,128,128"));

    // Emptied first so that a second call does not add the sections twice.
    m_Sections.clear();
    WCHAR szPath[1024];
    CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
    if (ui && m_UIManager.GetDialogNodePath(szPath, 1024) == 0) {
      const std::u16string listPath = plat::Format(u"%s/%s", szPath, u"SECTION_LIST");
      XMLNODE list;
      if (ui->GetPathedNode(listPath.c_str(), &list) == 0 && list) {
        XML_NAME_LIST names;
        ui->GetChileElementsName(list, &names);
        for (const auto& name : names) {
          if (name.empty()) continue;
          XMLNODE child;
          const std::u16string childPath = plat::Format(u"%s/%s", listPath.c_str(), name.c_str());
          WCHAR szText[256] = {};
          // A child without a "text" attribute is passed over and gets no entry.
          if (ui->GetPathedNode(childPath.c_str(), &child) != 0 || !child ||
              ui->GetAttributeValue(child, u"text", szText, 256) != 0)
            continue;
          __HISTORY_SECTION section{};
          plat::CopyTruncate(section.szName, 256, name);
          plat::CopyTruncate(section.szText, 256, szText);
          // The offset counts the sections accepted so far, so a skipped child leaves no gap: with
          // a step of 30 the entries sit at 0, 30 and 60.
          section.nOffset = static_cast<int>(m_Sections.size() * step);
          m_Sections.push_back(section);
        }
      }
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CHistorySimpleDlg::SetStaticControls !!");
  }
  return 0;
}

// lParam points to a section name that is read during this call and not kept. Code 2 selects the
// named section; code 3 selects the one before it. With sections A, B and C, code 3 and B selects
// A, while code 3 and A leaves nothing selected. Other codes just repaint.
LRESULT CHistorySimpleDlg::OnUserHistory(WPARAM wParam, LPARAM lParam) {
  const auto* name = reinterpret_cast<const WCHAR*>(lParam);
  const std::u16string_view wanted = name ? name : u"";
  if (wParam == 2) {
    // A null or empty name clears the whole selection.
    for (auto& s : m_Sections) s.bSelected = !wanted.empty() && plat::EqualsNoCase(s.szName, wanted) ? 1 : 0;
  } else if (wParam == 3) {
    for (auto& s : m_Sections) s.bSelected = 0;
    for (std::size_t i = 0; i < m_Sections.size(); ++i) {
      if (plat::EqualsNoCase(m_Sections[i].szName, wanted)) {
        if (i > 0) m_Sections[i - 1].bSelected = 1;
        break;
      }
    }
  }
  Invalidate();
  return 0;
}

// Draws the dialog's own picture first, then the sections over it, since later drawing covers
// earlier drawing.
void CHistorySimpleDlg::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(GetSafeHwnd(), &ps);
  if (!dc) return;
  m_UIManager.DrawUI(dc);
  SetBkMode(dc, TRANSPARENT);
  // The previous font is kept so that it can be put back before EndPaint; m_hFont must not stay
  // selected in the context when it is deleted later.
  HGDIOBJ oldFont = m_hFont ? SelectObject(dc, m_hFont) : 0;
  for (const auto& s : m_Sections) {
    // Copies are shifted, because the members describe the section at offset 0 and serve every
    // pass of the loop.
    RECT line1 = m_rcLine1, line2 = m_rcLine2, text = m_rcText;
    line1.top += s.nOffset; line1.bottom += s.nOffset;
    line2.top += s.nOffset; line2.bottom += s.nOffset;
    text.top += s.nOffset; text.bottom += s.nOffset;
    if (m_hLine1Brush) FillRect(dc, &line1, m_hLine1Brush);
    if (m_hLine2Brush) FillRect(dc, &line2, m_hLine2Brush);
    SetTextColor(dc, s.bSelected ? m_crSelected : m_crNormal);
    RECT measure = text;
    // DT_CALCRECT draws nothing; it sets the rectangle to the height the wrapped text needs at the
    // given width. If measuring fails, the layout's rectangle is used as it is.
    if (DrawTextW(dc, s.szText, -1, &measure, DT_CALCRECT | DT_WORDBREAK) == 0) {
      g_LogWriter.Write(u"Fail to draw text (%s)", s.szText);
      measure = text;
    }
    const int h = measure.bottom - measure.top;
    RECT place = text;
    // Centres the text vertically. With top 30, bottom 58 and a text height of 16, the text starts
    // at 30 + (28 - 16) / 2 = 36 and ends at 52. Text taller than the rectangle sticks out above
    // and below it, so a rectangle of height 0 centres the text on its top edge.
    place.top = text.top + ((text.bottom - text.top) - h) / 2;
    place.bottom = place.top + h;
    DrawTextW(dc, s.szText, -1, &place, DT_WORDBREAK);
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(GetSafeHwnd(), &ps);
}

LRESULT CHistorySimpleDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_HISTORY) return OnUserHistory(wp, lp);
  return CKW3Dlg::WindowProc(msg, wp, lp);
}
