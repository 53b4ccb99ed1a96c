/*
 * Turns one XML control element into ready-to-use state, and frees the GDI objects that state
 * owns. uiSetObject comes first: it binds the XML reader, stores the element in m_Node and reads
 * geometry, flags, colours and font. The sub-element loaders then look up their child under m_Node
 * and fill a record supplied by the caller. With few exceptions a loader resets its record before
 * reading, so a record can be loaded repeatedly without leaking handles. Errors come back as Win32
 * codes, and an exception is logged and turned into ERROR_INVALID_FUNCTION.
 */
#include "uitoolkit/core/UIObject.h"

#include <cmath>
#include <cstring>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/messages.h"
#include "platform/ui/queue.h"

namespace {

// The entry owns hObject, so it is deleted before the fields are overwritten. Zeroing the handle
// makes a second call harmless, which matters because Reset runs on reload and again from the
// destructor.
void ClearEntry(__UI_COLOR_ENTRY& e) {
  if (e.hObject) DeleteObject(e.hObject);
  e = __UI_COLOR_ENTRY{0, 0, 0};
}

void DeleteBitmapHandle(HBITMAP& h) {
  if (h) DeleteObject(h);
  h = 0;
}

// Icons need DestroyIcon; DeleteObject is for GDI objects such as bitmaps and fonts, so the two
// helpers are not interchangeable.
void DestroyIconHandle(HICON& h) {
  if (h) DestroyIcon(h);
  h = 0;
}

}  // namespace

__UI_COLOR_INFO::__UI_COLOR_INFO()
    : normal{}, mouse_hover{}, mouse_click{}, disable{}, outline{}, selected{}, transparent{} {}

__UI_COLOR_INFO::~__UI_COLOR_INFO() { Reset(); }

void __UI_COLOR_INFO::Reset() {
  // A colour added to the struct must join this list, or its object leaks and its old value
  // survives a reload.
  for (__UI_COLOR_ENTRY* e : {&normal, &mouse_hover, &mouse_click, &disable, &outline, &selected, &transparent})
    ClearEntry(*e);
}

__UI_STRING_INFO::__UI_STRING_INFO() : szText{}, x(0), y(0), dwVAlign(0), dwHAlign(0) {}

void __UI_STRING_INFO::Reset() {
  // szText is an array member, so sizeof covers the whole buffer and not the size of a pointer.
  std::memset(szText, 0, sizeof szText);
  // The nested colour set has its own destructor, which is why this record needs none. Reset still
  // has to clear it by hand so that a reused record does not keep old colours.
  color.Reset();
  x = y = 0;
  dwVAlign = dwHAlign = 0;
}

__UI_BITMAP_INFO::__UI_BITMAP_INFO()
    : hNormal(0), hMouseHover(0), hMouseClick(0), hDisable(0), x(0), y(0), dwVAlign(0), dwHAlign(0),
      bTransparent(0), crTransparent(0) {}

__UI_BITMAP_INFO::~__UI_BITMAP_INFO() { Reset(); }

void __UI_BITMAP_INFO::Reset() {
  for (HBITMAP* h : {&hNormal, &hMouseHover, &hMouseClick, &hDisable}) DeleteBitmapHandle(*h);
  x = y = 0;
  dwVAlign = dwHAlign = 0;
  bTransparent = 0;
  crTransparent = 0;
}

__UI_IMAGE_INFO::__UI_IMAGE_INFO() : x(0), y(0), dwVAlign(0), dwHAlign(0), bAnimation(0) {}

void __UI_IMAGE_INFO::Reset() {
  // The pictures are objects and not raw handles, so each one is asked to release its own content.
  // The icon and bitmap records free plain handles instead.
  for (CImageEX* image : {&normal, &mouse_hover, &mouse_click, &selected, &disable}) image->Release();
  x = y = 0;
  dwVAlign = dwHAlign = 0;
  bAnimation = 0;
}

__UI_ICON_INFO::__UI_ICON_INFO()
    : hNormal(0), hMouseHover(0), hMouseClick(0), hDisable(0), x(0), y(0), nWidth(0), nHeight(0), dwVAlign(0),
      dwHAlign(0) {}

__UI_ICON_INFO::~__UI_ICON_INFO() { Reset(); }

void __UI_ICON_INFO::Reset() {
  for (HICON* h : {&hNormal, &hMouseHover, &hMouseClick, &hDisable}) DestroyIconHandle(*h);
  x = y = 0;
  nWidth = nHeight = 0;
  dwVAlign = dwHAlign = 0;
}

__UI_RECT_INFO::__UI_RECT_INFO() : bPresent(0), nOutLineWidth(0), bFill(0) {}

void __UI_RECT_INFO::Reset() {
  bPresent = 0;
  nOutLineWidth = 0;
  bFill = 0;
  color.Reset();
}

__UI_FONT_INFO::__UI_FONT_INFO() : bCreated(0), hFont(0) {}

__UI_FONT_INFO::~__UI_FONT_INFO() { Reset(); }

void __UI_FONT_INFO::Reset() {
  // The font must no longer be selected into a device context here, because GDI does not delete a
  // selected object.
  if (hFont) DeleteObject(hFont);
  hFont = 0;
  bCreated = 0;
}

CKW3UIObject::CKW3UIObject()
    : m_pWizard(nullptr),
      m_hParent(0),
      m_pWnd(nullptr),
      m_nType(0),
      m_nX(0),
      m_nY(0),
      m_nWidth(0),
      m_nHeight(0),
      m_szName{},
      m_bEnable(0),
      m_bShow(0),
      m_nMargin(0),
      m_hResModule(0),
      m_nState(UI_STATE_NORMAL),
      m_bSelected(0),
      m_nInitShow(SW_SHOW),
      m_nInitEnable(TRUE),
      m_dDpiFactorX(0),
      m_dDpiFactorY(0) {
  // Font and bitmap sizes follow the screen; its vertical factor is damped
  // unless the screen is at 96 DPI.
  HDC screen = GetDC(0);
  // Without a screen DC both factors stay 0, which uiLoadFont takes to mean that sizes are not
  // scaled.
  if (screen) {
    m_dDpiFactorX = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
    m_dDpiFactorY = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
    // At 144 DPI the horizontal factor is 1.5 and the vertical one 1.5 * 0.965 = 1.4475.
    if (m_dDpiFactorY != 1.0) m_dDpiFactorY *= 0.965;
    ReleaseDC(0, screen);
  }
}

// The records' own destructors run after this body. The handles are zero by then, so nothing is
// freed twice.
CKW3UIObject::~CKW3UIObject() {
  m_Node.Reset();
  m_FontInfo.Reset();
  m_ColorInfo.Reset();
}

// nSize is the capacity of pszValue in characters. Callers must go by the return value: a failed
// lookup leaves an empty string, but an empty node or a zero size returns before the buffer is
// touched, so it may still hold the previous attribute.
bool CKW3UIObject::ReadAttr(const XMLNODE& node, const WCHAR* pszAttr, WCHAR* pszValue, DWORD nSize) {
  if (!node || nSize == 0) return false;
  pszValue[0] = 0;
  if (m_XML.GetAttributeValue(node, pszAttr, pszValue, nSize) != 0) {
    pszValue[0] = 0;
    return false;
  }
  return true;
}

XMLNODE CKW3UIObject::Child(const WCHAR* pszName) {
  XMLNODE child;
  // The reset ensures that a failed lookup yields an empty node, so callers need to test only the
  // result.
  if (m_Node && m_XML.GetPathedNode(m_Node, pszName, &child) != 0) child.Reset();
  return child;
}

// Reads the element in two stages. The target node is resolved first, and if the named child does
// not exist the call ends with m_Node, the name and the geometry as they were, although m_XML and
// m_pWizard have already changed. After that each attribute is given its default before it is
// read, so calling again on another element carries nothing over.
DWORD CKW3UIObject::uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                                plat::ui::Window* pWizard) {
  try {
    if (!node) return ERROR_INVALID_PARAMETER;
    m_XML.Init(node);
    m_pWizard = pWizard;
    XMLNODE control = node;
    if (pszChildName && *pszChildName) {
      if (m_XML.GetPathedNode(node, pszChildName, &control) != 0 || !control) return ERROR_PATH_NOT_FOUND;
    }
    m_Node = control;
    m_hResModule = hResModule;
    m_szName[0] = 0;
    if (m_XML.GetNodeName(m_Node, m_szName, 256) != 0) m_szName[0] = 0;

    WCHAR szValue[1024] = {};
    // Both sizes are cleared first because an element without the attribute skips the conversion,
    // and the object may have been set up before.
    m_nWidth = m_nHeight = 0;
    if (ReadAttr(m_Node, u"size", szValue, 1024)) CUtl::StringToXY(&m_nWidth, szValue, &m_nHeight);
    m_nX = m_nY = 0;
    if (ReadAttr(m_Node, u"position", szValue, 1024)) CUtl::StringToXY(&m_nX, szValue, &m_nY);
    m_nMargin = 0;
    if (ReadAttr(m_Node, u"margin", szValue, 1024)) m_nMargin = static_cast<int>(CUtl::StringToDword(szValue));
    // Only the word FALSE, in either case, hides the control. A missing attribute or another word
    // leaves it shown, and the enable flag follows the same rule.
    m_bShow = 1;
    if (ReadAttr(m_Node, u"show", szValue, 1024) && plat::EqualsNoCase(szValue, u"FALSE")) m_bShow = 0;
    m_bEnable = 1;
    if (ReadAttr(m_Node, u"enable", szValue, 1024) && plat::EqualsNoCase(szValue, u"FALSE")) m_bEnable = 0;

    // The results of the colour and font loaders are ignored on purpose of optionality: an element
    // without COLOR or FONT is still valid and the call returns 0.
    uiLoadColor(&m_ColorInfo, nullptr);
    // uiLoadFont resets its record only once it has a new font description, so the old font must
    // be dropped here or it would survive when the new element has no FONT.
    m_FontInfo.Reset();
    uiLoadFont(&m_FontInfo);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiSetObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// The base version creates no window and ignores bCreate; it only keeps the parent, which uiShow
// later invalidates for windowless controls.
DWORD CKW3UIObject::uiCreate(HWND hParent, BOOL bCreate) {
  m_hParent = hParent;
  return 0;
}

DWORD CKW3UIObject::uiDrawObject(HDC hDC) { return 0; }

namespace {

// An alignment word among the allowed ones, or the default.
DWORD AlignCode(const WCHAR* word, std::initializer_list<std::pair<const char16_t*, DWORD>> allowed, DWORD fallback) {
  // The comparison ignores case, and an unknown word quietly gives the fallback instead of an
  // error.
  for (const auto& [name, code] : allowed)
    if (plat::EqualsNoCase(word, name)) return code;
  return fallback;
}

const std::initializer_list<std::pair<const char16_t*, DWORD>> kPictureVAlign = {
    {u"CENTER", UI_ALIGN_CENTER},         {u"TOP", UI_ALIGN_TOP},
    {u"BOTTOM", UI_ALIGN_BOTTOM},         {u"CUSTOM", UI_ALIGN_CUSTOM},
    {u"STRING_OVER", UI_ALIGN_STRING_OVER}, {u"STRING_UNDER", UI_ALIGN_STRING_UNDER}};
const std::initializer_list<std::pair<const char16_t*, DWORD>> kPictureHAlign = {
    {u"CENTER", UI_ALIGN_CENTER},           {u"LEFT", UI_ALIGN_LEFT},
    {u"RIGHT", UI_ALIGN_RIGHT},             {u"CUSTOM", UI_ALIGN_CUSTOM},
    {u"STRING_LEFT", UI_ALIGN_STRING_LEFT}, {u"STRING_RIGHT", UI_ALIGN_STRING_RIGHT}};

// The placement bitmaps, images and icons share: both alignments (centre by default) and the position.
template <class Info, class Read>
void ReadPicturePlacement(Info* pInfo, Read read) {
  // The read callback receives no size, so it must never write more than these 1024 characters;
  // the loaders pass that same limit to ReadAttr.
  WCHAR szValue[1024];
  pInfo->dwVAlign = UI_ALIGN_CENTER;
  pInfo->dwHAlign = UI_ALIGN_CENTER;
  if (read(u"v_align", szValue)) pInfo->dwVAlign = AlignCode(szValue, kPictureVAlign, UI_ALIGN_CENTER);
  if (read(u"h_align", szValue)) pInfo->dwHAlign = AlignCode(szValue, kPictureHAlign, UI_ALIGN_CENTER);
  // The position is read whatever the alignments are. Without the attribute x and y keep the zeros
  // from the record's Reset, so Reset must come before this call.
  if (read(u"position", szValue)) CUtl::StringToXY(&pInfo->x, szValue, &pInfo->y);
}

}  // namespace

// The record is cleared before the parent is checked, so every failure past the null test leaves
// all colours unset and not those of an earlier load.
DWORD CKW3UIObject::uiLoadColor(__UI_COLOR_INFO* pInfo, const XMLNODE* pParent) {
  try {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    pInfo->Reset();
    const XMLNODE& parent = pParent ? *pParent : m_Node;
    if (!parent) return ERROR_INVALID_PARAMETER;
    XMLNODE color;
    if (m_XML.GetPathedNode(parent, u"COLOR", &color) != 0 || !color) return ERROR_PATH_NOT_FOUND;
    const std::pair<const char16_t*, __UI_COLOR_ENTRY*> words[] = {
        {u"normal", &pInfo->normal},   {u"mouse_hover", &pInfo->mouse_hover}, {u"mouse_click", &pInfo->mouse_click},
        {u"disable", &pInfo->disable}, {u"outline", &pInfo->outline},         {u"selected", &pInfo->selected},
        {u"transparent", &pInfo->transparent}};
    WCHAR szValue[1024];
    for (const auto& [word, entry] : words) {
      if (!ReadAttr(color, word, szValue, 1024)) continue;
      DWORD r = 0, g = 0, b = 0;
      CUtl::StringToXYZ(&r, szValue, &g, &b);
      // bSet is what tells an explicit black, whose colour value is 0, from a colour that was not
      // given.
      entry->bSet = 1;
      // Each component keeps only its low 8 bits, so 300 becomes 44 and is not clamped to 255.
      entry->crColor = RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadColor!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Text defaults to top left, unlike pictures, which default to the centre. Those defaults are set
// after the STRING lookup, so a record without that element keeps alignment 0.
DWORD CKW3UIObject::uiLoadString(__UI_STRING_INFO* pInfo) {
  try {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    pInfo->Reset();
    if (!m_Node) return ERROR_INVALID_PARAMETER;
    XMLNODE node = Child(u"STRING");
    if (!node) return ERROR_PATH_NOT_FOUND;
    pInfo->dwVAlign = UI_ALIGN_TOP;
    pInfo->dwHAlign = UI_ALIGN_LEFT;
    WCHAR szValue[4096];
    if (ReadAttr(node, u"value", szValue, 4096) && szValue[0]) {
      // ChangeString writes the converted text straight into the record. If it reports failure,
      // the raw attribute text is used, cut to the buffer, so the control still gets a caption.
      if (g_ScriptManager.ChangeString(szValue, pInfo->szText, 4096) != 0) plat::CopyTruncate(pInfo->szText, 4096, szValue);
    }
    if (ReadAttr(node, u"v_align", szValue, 1024))
      pInfo->dwVAlign = AlignCode(
          szValue, {{u"BOTTOM", UI_ALIGN_BOTTOM}, {u"CENTER", UI_ALIGN_CENTER}, {u"CUSTOM", UI_ALIGN_CUSTOM}},
          UI_ALIGN_TOP);
    if (ReadAttr(node, u"h_align", szValue, 1024))
      pInfo->dwHAlign = AlignCode(
          szValue, {{u"RIGHT", UI_ALIGN_RIGHT}, {u"CENTER", UI_ALIGN_CENTER}, {u"CUSTOM", UI_ALIGN_CUSTOM}},
          UI_ALIGN_LEFT);
    if (ReadAttr(node, u"position", szValue, 1024)) CUtl::StringToXY(&pInfo->x, szValue, &pInfo->y);
    // Passing the STRING node makes the text use its own COLOR child and not the control's. A
    // missing COLOR is not an error; the entries just stay unset.
    uiLoadColor(&pInfo->color, &node);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadString!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::uiLoadBitmap(__UI_BITMAP_INFO* pInfo) {
  try {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    pInfo->Reset();
    if (!m_Node) return ERROR_INVALID_PARAMETER;
    XMLNODE node = Child(u"BITMAP");
    if (!node) return ERROR_PATH_NOT_FOUND;
    // The four results are ignored, so one state picture that cannot be loaded does not stop the
    // others or the placement from being read.
    Load_Image(node, u"normal", &pInfo->hNormal, IMAGE_BITMAP);
    Load_Image(node, u"mouse_hover", &pInfo->hMouseHover, IMAGE_BITMAP);
    Load_Image(node, u"mouse_click", &pInfo->hMouseClick, IMAGE_BITMAP);
    Load_Image(node, u"disable", &pInfo->hDisable, IMAGE_BITMAP);
    WCHAR szValue[1024];
    if (ReadAttr(node, u"transparent", szValue, 1024)) {
      DWORD r = 0, g = 0, b = 0;
      CUtl::StringToXYZ(&r, szValue, &g, &b);
      // The flag is separate from the colour because black, value 0, is a valid transparent
      // colour.
      pInfo->bTransparent = 1;
      pInfo->crTransparent = RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
    }
    ReadPicturePlacement(pInfo, [&](const WCHAR* pszAttr, WCHAR* pszValue) { return ReadAttr(node, pszAttr, pszValue, 1024); });
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadBitmap!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::uiLoadImage(__UI_IMAGE_INFO* pInfo) {
  try {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    pInfo->Reset();
    if (!m_Node) return ERROR_INVALID_PARAMETER;
    XMLNODE node = Child(u"IMAGE");
    if (!node) return ERROR_PATH_NOT_FOUND;
    Load_Image(node, u"normal", &pInfo->normal);
    Load_Image(node, u"mouse_hover", &pInfo->mouse_hover);
    Load_Image(node, u"mouse_click", &pInfo->mouse_click);
    Load_Image(node, u"selected", &pInfo->selected);
    Load_Image(node, u"disable", &pInfo->disable);
    WCHAR szValue[1024];
    ReadPicturePlacement(pInfo, [&](const WCHAR* pszAttr, WCHAR* pszValue) { return ReadAttr(node, pszAttr, pszValue, 1024); });
    if (ReadAttr(node, u"animation", szValue, 1024) && plat::EqualsNoCase(szValue, u"TRUE")) pInfo->bAnimation = 1;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadBitmap!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Works like uiLoadBitmap, with an added size. nWidth and nHeight stay 0 when the element gives
// none.
DWORD CKW3UIObject::uiLoadIcon(__UI_ICON_INFO* pInfo) {
  try {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    pInfo->Reset();
    if (!m_Node) return ERROR_INVALID_PARAMETER;
    XMLNODE node = Child(u"ICON");
    if (!node) return ERROR_PATH_NOT_FOUND;
    Load_Image(node, u"normal", &pInfo->hNormal, IMAGE_ICON);
    Load_Image(node, u"mouse_hover", &pInfo->hMouseHover, IMAGE_ICON);
    Load_Image(node, u"mouse_click", &pInfo->hMouseClick, IMAGE_ICON);
    Load_Image(node, u"disable", &pInfo->hDisable, IMAGE_ICON);
    WCHAR szValue[1024];
    ReadPicturePlacement(pInfo, [&](const WCHAR* pszAttr, WCHAR* pszValue) { return ReadAttr(node, pszAttr, pszValue, 1024); });
    if (ReadAttr(node, u"size", szValue, 1024)) CUtl::StringToXY(&pInfo->nWidth, szValue, &pInfo->nHeight);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadIcon!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::uiLoadRect(__UI_RECT_INFO* pInfo) {
  try {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    pInfo->Reset();
    if (!m_Node) return ERROR_INVALID_PARAMETER;
    XMLNODE node = Child(u"RECT");
    if (!node) return ERROR_PATH_NOT_FOUND;
    WCHAR szValue[1024];
    if (ReadAttr(node, u"out_line_width", szValue, 1024))
      pInfo->nOutLineWidth = static_cast<int>(CUtl::StringToDword(szValue));
    if (ReadAttr(node, u"fill_rect", szValue, 1024) && plat::EqualsNoCase(szValue, u"TRUE")) pInfo->bFill = 1;
    uiLoadColor(&pInfo->color, &node);
    // Set last, so a record whose load failed or threw part way still reads as not present.
    pInfo->bPresent = 1;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadString!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Fills up to UI_COMMAND_COUNT consecutive entries, so pEntries must have room for that many.
// Paths look like MOUSE_CLICK_COMMANDS/COMMAND[0]. Entries after the first missing index are not
// touched, so the caller must have cleared them, as uiLoadCommand does. A missing list also
// returns 0.
DWORD CKW3UIObject::LoadCommand(const WCHAR* pszList, __UI_COMMAND_INFO* pEntries) {
  try {
    if (!pszList || !*pszList || !pEntries) return ERROR_INVALID_PARAMETER;
    if (!m_Node) return ERROR_INVALID_PARAMETER;
    for (int i = 0; i < UI_COMMAND_COUNT; ++i) {
      WCHAR szPath[256];
      plat::FormatTo(szPath, 256, u"%s/%s[%d]", pszList, u"COMMAND", i);
      XMLNODE command;
      if (m_XML.GetPathedNode(m_Node, szPath, &command) != 0 || !command) break;
      __UI_COMMAND_INFO& entry = pEntries[i];
      std::memset(&entry, 0, sizeof entry);
      WCHAR szValue[1024];
      // A COMMAND without cmd leaves its slot zeroed and unused, but later ones are still read and
      // keep their own index.
      if (!ReadAttr(command, u"cmd", szValue, 256)) continue;
      entry.dwUsed = 1;
      plat::CopyTruncate(entry.CmdInfo.cmd, 256, szValue);
      WCHAR* params[] = {entry.CmdInfo.param0, entry.CmdInfo.param1, entry.CmdInfo.param2, entry.CmdInfo.param3,
                         entry.CmdInfo.param4};
      for (int p = 0; p < 5; ++p) {
        WCHAR szName[16];
        plat::FormatTo(szName, 16, u"param%d", p);
        // Parameters must be numbered without gaps: with param0 and param2 but no param1, only
        // param0 is taken.
        if (!ReadAttr(command, szName, szValue, 1024)) break;
        plat::CopyTruncate(params[p], 1024, szValue);
      }
      if (ReadAttr(command, u"dwparam", szValue, 1024)) entry.CmdInfo.dwParam = CUtl::StringToDword(szValue);
      if (ReadAttr(command, u"target", szValue, 1024) && plat::EqualsNoCase(szValue, u"DIALOG"))
        entry.dwTarget = UI_COMMAND_TARGET_DIALOG;
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::LoadCommand!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3UIObject::uiLoadCommand(__UI_COMMAND_INFO* pTable) {
  try {
    if (!pTable) return ERROR_INVALID_PARAMETER;
    // The table must hold all ten entries, five for clicks followed by five for hovering. Clearing
    // it up front matters because LoadCommand stops at the first missing command.
    std::memset(pTable, 0, sizeof(__UI_COMMAND_INFO) * UI_COMMAND_TABLE_SIZE);
    LoadCommand(u"MOUSE_CLICK_COMMANDS", pTable);
    LoadCommand(u"MOUSE_HOVER_COMMANDS", pTable + UI_COMMAND_COUNT);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadCommand!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

namespace {

// Font weights by their UI.xml words.
const std::pair<const char16_t*, LONG> kWeights[] = {
    {u"FW_DONTCARE", FW_DONTCARE}, {u"FW_THIN", FW_THIN},     {u"FW_EXTRALIGHT", FW_EXTRALIGHT},
    {u"FW_LIGHT", FW_LIGHT},       {u"FW_NORMAL", FW_NORMAL}, {u"FW_MEDIUM", FW_MEDIUM},
    {u"FW_SEMIBOLD", FW_SEMIBOLD}, {u"FW_BOLD", FW_BOLD},     {u"FW_EXTRABOLD", FW_EXTRABOLD},
    {u"FW_HEAVY", FW_HEAVY}};

// The magnitude of `value` with the sign of the starting value (positive only when it was).
LONG WithSignOf(LONG value, LONG start) {
  const LONG magnitude = value < 0 ? -value : value;
  // A start of 0 counts as negative: value 16 with start -11 or 0 gives -16, and with start 13
  // gives 16. For heights GDI reads a negative number as character height and a positive one as
  // cell height, so the sign decides how the size is measured.
  return start > 0 ? magnitude : -magnitude;
}

}  // namespace

// Builds the font in layers: the main window's font gives the starting values, and the definition
// named by the control's FONT value overrides those it mentions. Fields without an override, such
// as the character set, stay as in the starting font. A name with no definition still succeeds and
// yields a copy of the starting font. The early error returns leave the record's current font in
// place.
DWORD CKW3UIObject::uiLoadFont(__UI_FONT_INFO* pInfo) {
  try {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    if (!m_Node) return ERROR_INVALID_PARAMETER;
    XMLNODE font = Child(u"FONT");
    if (!font) return ERROR_PATH_NOT_FOUND;
    WCHAR szValue[1024];
    if (!ReadAttr(font, u"value", szValue, 256)) return ERROR_INVALID_DATA;
    CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
    if (!ui || !ui->IsLoaded()) return ERROR_PATH_NOT_FOUND;

    // The main window's font, else (no main window, or one without a font) DEFAULT_GUI_FONT.
    LOGFONTW lf{};
    HGDIOBJ start = 0;
    if (HWND hMain = g_ScriptManager.m_GlobalData.GetMainWindow())
      start = static_cast<HGDIOBJ>(SendMessage(hMain, WM_GETFONT, 0, 0));
    // WM_GETFONT returns 0 for a window that uses the system font, and a handle that cannot be
    // described is rejected as well.
    if (!start || GetObjectW(start, sizeof lf, &lf) == 0) start = GetStockObject(DEFAULT_GUI_FONT);
    if (GetObjectW(start, sizeof lf, &lf) == 0) {
      g_LogWriter.Write(u"Get Default Font Fail!!!");
      return ERROR_INVALID_HANDLE;
    }
    // Kept before the overrides because WithSignOf needs the original signs.
    const LONG startHeight = lf.lfHeight, startWidth = lf.lfWidth;

    WCHAR szPath[256];
    // The path must be built before the definition's attributes are read, since those reuse
    // szValue and overwrite the font name.
    plat::FormatTo(szPath, 256, u"%s/%s", u"FONT", szValue);
    XMLNODE def;
    if (ui->GetPathedNode(szPath, &def) == 0 && def) {
      // Truncation means only whole multiples count. At 288 DPI the factors are 3 and 2.895, so a
      // width is tripled and a height of 16 becomes 32.
      const double fx = std::trunc(m_dDpiFactorX), fy = std::trunc(m_dDpiFactorY);
      if (ReadAttr(def, u"lf_facename", szValue, 32) && szValue[0]) plat::CopyTruncate(lf.lfFaceName, LF_FACESIZE, szValue);
      if (ReadAttr(def, u"lf_height", szValue, 1024)) {
        LONG h = static_cast<LONG>(CUtl::StringToDword(szValue));
        if (m_dDpiFactorY != 0) h = static_cast<LONG>(h * fy);
        lf.lfHeight = WithSignOf(h, startHeight);
      }
      if (ReadAttr(def, u"lf_width", szValue, 1024)) {
        LONG w = static_cast<LONG>(CUtl::StringToDword(szValue));
        if (m_dDpiFactorX != 0 && m_dDpiFactorY != 0) w = static_cast<LONG>(w * fx);
        lf.lfWidth = WithSignOf(w, startWidth);
      }
      if (ReadAttr(def, u"lf_underline", szValue, 1024)) {
        // Only TRUE and FALSE change the flag; another word keeps the starting font's setting.
        // Italic works the same way, and an unknown weight word also changes nothing.
        if (plat::EqualsNoCase(szValue, u"TRUE")) lf.lfUnderline = 1;
        else if (plat::EqualsNoCase(szValue, u"FALSE")) lf.lfUnderline = 0;
      }
      if (ReadAttr(def, u"lf_italic", szValue, 1024)) {
        if (plat::EqualsNoCase(szValue, u"TRUE")) lf.lfItalic = 1;
        else if (plat::EqualsNoCase(szValue, u"FALSE")) lf.lfItalic = 0;
      }
      if (ReadAttr(def, u"lf_weight", szValue, 1024)) {
        for (const auto& [word, weight] : kWeights)
          if (plat::EqualsNoCase(szValue, word)) lf.lfWeight = weight;
      }
    }
    // Frees the previous font before its handle is overwritten. The record owns the new one and
    // deletes it in its next Reset or its destructor.
    pInfo->Reset();
    pInfo->hFont = CreateFontIndirectW(&lf);
    pInfo->bCreated = 1;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiLoadFont!!!");
    return ERROR_INVALID_FUNCTION;
  }
}
