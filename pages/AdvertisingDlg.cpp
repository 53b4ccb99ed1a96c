/*
 * Builds a slide show window from the UI script and switches its children so that one screen is
 * visible at a time. InitAdvertisingData fills two maps keyed by screen number, and ShowScreen
 * uses them to switch the screen, its button and the state of Back and Next. The timer calls
 * ShowScreen directly and keeps running, while clicks and the "set_advertisement" command go
 * through MoveByUser, which ends the automatic advance. Loading needs an existing window and must
 * come before StartAdvertising, since ShowScreen does nothing while the screen map is empty.
 */
#include "pages/AdvertisingDlg.h"

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "pages/NormalDlg.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "uitoolkit/core/PostedCommand.h"

namespace {

constexpr int IDC_ADVERTISING_BACK = 1301;
constexpr int IDC_ADVERTISING_NEXT = 1302;
constexpr int kDefaultCount = 20;
constexpr int kDefaultInterval = 10;
// The type OnCtlColor receives for edit boxes, which keep the colours of the base class.
constexpr UINT kCtlColorEdit = 1;

// DS_CONTROL lets the Tab key pass between the parent page's controls and those of this child.
constexpr DWORD kChildStyle = WS_CHILD | DS_CONTROL;
constexpr DWORD kOwnStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Runs while the constructor sets up its base, so a missing wizard, or one without a window, must
// give an empty title. Titles longer than 1023 characters are cut.
std::u16string CaptionOf(plat::ui::Window* pWizard) {
  if (!pWizard || !pWizard->GetSafeHwnd()) return {};
  WCHAR szText[1024] = {};
  ::GetWindowText(pWizard->GetSafeHwnd(), szText, 1024);
  return szText;
}

// The count attribute of a node: 20 when it is missing.
int CountOf(CXMLScript* ui, const XMLNODE& node) {
  WCHAR szValue[256] = {};
  // An empty attribute counts as missing. The result is only an upper limit, as the loading loops
  // end at the first item that cannot be made.
  if (ui->GetAttributeValue(node, u"count", szValue, 256) != 0 || !szValue[0]) return kDefaultCount;
  return static_cast<int>(CUtl::StringToDword(szValue));
}

}  // namespace

// Both current numbers start at -1, a key no map holds, so the first ShowScreen(0) counts as a
// change and finds no previous screen to hide.
CAdvertisingDlg::CAdvertisingDlg(plat::ui::Window* pWizard, bool bChild)
    : Dialog(bChild ? std::u16string() : CaptionOf(pWizard), bChild ? kChildStyle : kOwnStyle),
      m_pWizard(pWizard),
      m_bChild(bChild),
      m_nScreenCount(0),
      m_nButtonCount(0),
      m_nCurScreen(-1),
      m_nCurButton(-1),
      m_hBackBrush(0),
      m_nTimerID(0),
      m_nInterval(kDefaultInterval),
      m_bModal(0) {}

CAdvertisingDlg::~CAdvertisingDlg() {
  // The screens and buttons go before the window that holds them.
  ReleaseData();
  // Destroyed here, while this class's overrides are still in force: OnDestroy stops the timer and
  // WM_NCDESTROY removes the relay. The brush goes last because the window paints with it until
  // then.
  if (GetSafeHwnd()) DestroyWindow();
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
}

// Every load starts here too. Were m_nCurScreen left at 0, ShowScreen(0) after a reload would take
// screen 0 as already shown and skip the new one.
void CAdvertisingDlg::ReleaseData() {
  StopAdvancing();
  m_mapScreen.clear();
  m_mapButton.clear();
  m_nScreenCount = 0;
  m_nButtonCount = 0;
  m_nCurScreen = -1;
  m_nCurButton = -1;
}

DWORD CAdvertisingDlg::InitAdvertisingData() {
  try {
    g_LogWriter.Write(u"=====> Init Advertising Data ");
    ReleaseData();
    CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
    XMLNODE root;
    // The old screens are already released at this point, so a failure leaves an empty show.
    if (!ui || !ui->IsLoaded() || ui->GetPathedNode(u"ADVERTIZING", &root) != 0 || !root) {
      g_LogWriter.Write(u"Get ADVERTIZING node fail!!");
      return 1;
    }
    const HWND h = GetSafeHwnd();
    WCHAR szValue[1024] = {};
    int cx = 0, cy = 0;
    if (ui->GetAttributeValue(root, u"size", szValue, 1024) == 0) CUtl::StringToXY(&cx, szValue, &cy);
    // The script gives the size of the client area, so the frame and caption of the window's own
    // styles are added to it. A zero in either direction leaves the window as it is.
    if (cx && cy) {
      RECT rc{0, 0, cx, cy};
      AdjustWindowRectEx(&rc, static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE)));
      SetWindowPos(0, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Emptied before the read, so that text left from the previous attribute cannot pass the test
    // below.
    szValue[0] = 0;
    if (ui->GetAttributeValue(root, u"back_color", szValue, 1024) == 0 && szValue[0]) {
      DWORD r = 0, g = 0, b = 0;
      CUtl::StringToXYZ(&r, szValue, &g, &b);
      if (m_hBackBrush) DeleteObject(m_hBackBrush);
      // The casts keep the low eight bits of each part: 300 becomes 44.
      m_hBackBrush = CreateSolidBrush(RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
    }
    szValue[0] = 0;
    m_nInterval = kDefaultInterval;
    if (ui->GetAttributeValue(root, u"interval", szValue, 1024) == 0 && szValue[0])
      m_nInterval = static_cast<int>(CUtl::StringToDword(szValue));

    XMLNODE screens;
    // Without a SCREENS node 20 names are still tried; the first failure ends the loop.
    const int nScreens = ui->GetPathedNode(u"ADVERTIZING/SCREENS", &screens) == 0 && screens
                             ? CountOf(ui, screens)
                             : kDefaultCount;
    for (int i = 0; i < nScreens; ++i) {
      const std::u16string name = plat::Format(u"SCREEN%d", i);
      auto screen = std::make_unique<CNormalDlg>(h);
      if (!screen) {
        g_LogWriter.Write(u"NEW Normal Dialog fail!!");
        break;
      }
      if (screen->Init(h, m_pWizard, name.c_str(), 0, u"ADVERTIZING/SCREENS") != 0) {
        g_LogWriter.Write(u"Set Screen(%s) fail!!", name.c_str());
        break;
      }
      if (screen->CreateUI() != 0) {
        g_LogWriter.Write(u"Create Screen(%s) fail!!", name.c_str());
        break;
      }
      g_LogWriter.Write(u"Create Screen(%s) Success!!", name.c_str());
      // Stored only after both steps worked, so the keys run from 0 to the count minus one without
      // a gap. If SCREEN3 fails, screens 0 to 2 stay and the count is 3.
      m_mapScreen[i] = std::move(screen);
      m_nScreenCount = i + 1;
    }

    XMLNODE buttons;
    if (ui->GetPathedNode(u"ADVERTIZING/BUTTONS", &buttons) != 0 || !buttons) {
      g_LogWriter.Write(u"Get button node fail!!");
    } else {
      const int nButtons = CountOf(ui, buttons);
      for (int i = 0; i < nButtons; ++i) {
        const std::u16string name = plat::Format(u"BUTTON%d", i);
        auto button = std::make_unique<CKW3Button>();
        if (!button) {
          g_LogWriter.Write(u"NEW Button fail!!");
          break;
        }
        // A failure ends only the button loop; a screen without its button can still be shown.
        if (button->uiSetObject(buttons, name.c_str(), 0, m_pWizard) != 0) {
          g_LogWriter.Write(u"Set Button(%s) fail!!", name.c_str());
          break;
        }
        if (button->uiCreate(h, TRUE) != 0) {
          g_LogWriter.Write(u"Set Button(%s) fail!!", name.c_str());
          break;
        }
        g_LogWriter.Write(u"Create Button(%s) Success!!", name.c_str());
        m_mapButton[i] = std::move(button);
        m_nButtonCount = i + 1;
      }
    }
    BindNavigationButton(m_btnBack, IDC_ADVERTISING_BACK, u"BUTTON_BACK");
    BindNavigationButton(m_btnNext, IDC_ADVERTISING_NEXT, u"BUTTON_NEXT");
    return 0;
  } catch (...) {
    // Whatever was stored before the fault stays in the maps until the next release.
    g_LogWriter.Write(u"GPF in CAdvertisingDlg::InitAdvertisingData() !!!");
    return 1;
  }
}

// Uses the control with this ID or creates a hidden one, then gives it the script's layout. A
// reload finds the control made the first time, so no second one appears.
void CAdvertisingDlg::BindNavigationButton(CKW3Button& button, int nID, const WCHAR* pszName) {
  CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
  XMLNODE node;
  if (!ui || ui->GetPathedNode(u"ADVERTIZING/STATIC_CONTROLS", &node) != 0 || !node) return;
  HWND item = GetDlgItem(nID);
  if (!item) {
    item = CreateWindowEx(0, WC_BUTTON, u"", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 20, 20, GetSafeHwnd(),
                          static_cast<HMENU>(nID), 0, nullptr);
    if (!item) return;
  }
  plat::ui::SetWindowName(item, pszName);
  // A control that is already bound must not be subclassed again.
  if (button.GetSafeHwnd() != item && !button.SubclassWindow(item)) return;
  if (button.uiSetObject(node, pszName, 0, m_pWizard) != 0 || button.uiCreate(GetSafeHwnd(), FALSE) != 0)
    button.ShowWindow(SW_HIDE);
}

void CAdvertisingDlg::ShowScreen(int nScreen) {
  if (m_mapScreen.empty()) return;
  // Back from screen 0 asks for -1 and lands on 0 again.
  if (nScreen < 0 || nScreen >= m_nScreenCount) nScreen = 0;
  if (nScreen != m_nCurScreen) {
    auto next = m_mapScreen.find(nScreen);
    if (next != m_mapScreen.end()) {
      // The new screen is shown before the old one is hidden, so the bare background does not
      // appear between them.
      next->second->SetWindowPos(0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      next->second->ShowWindow(SW_SHOW);
    }
    auto previous = m_mapScreen.find(m_nCurScreen);
    if (previous != m_mapScreen.end()) previous->second->ShowWindow(SW_HIDE);
    m_nCurScreen = nScreen;
  }
  if (nScreen != m_nCurButton) {
    auto button = m_mapButton.find(nScreen);
    // The disabled button marks the current screen; the one left becomes clickable again.
    if (button != m_mapButton.end()) button->second->EnableWindow(FALSE);
    auto previous = m_mapButton.find(m_nCurButton);
    if (previous != m_mapButton.end()) previous->second->EnableWindow(TRUE);
    m_nCurButton = nScreen;
  }
  // With three screens, screen 0 disables Back, screen 1 enables both and screen 2 disables Next.
  // A single screen disables both.
  const bool first = nScreen == 0;
  const bool last = nScreen == m_nScreenCount - 1;
  if (m_btnBack.GetSafeHwnd()) m_btnBack.EnableWindow(first ? FALSE : TRUE);
  if (m_btnNext.GetSafeHwnd()) m_btnNext.EnableWindow(last ? FALSE : TRUE);
}

void CAdvertisingDlg::StartAdvertising() {
  ShowScreen(0);
  StopAdvancing();
  // Below a second the timer would only spin: a missing or zero interval is the default.
  const int seconds = m_nInterval > 0 ? m_nInterval : kDefaultInterval;
  m_nTimerID = ::SetTimer(GetSafeHwnd(), ADVERTISING_TIMER_ID, static_cast<UINT>(seconds) * 1000, nullptr);
}

void CAdvertisingDlg::StopAdvancing() {
  if (m_nTimerID && GetSafeHwnd()) ::KillTimer(GetSafeHwnd(), m_nTimerID);
  m_nTimerID = 0;
}

// Stops the timer even when there is no parent page to tell.
void CAdvertisingDlg::MoveByUser(int nScreen) {
  ShowScreen(nScreen);
  StopAdvancing();
  if (!m_bChild) return;
  const HWND parent = ::GetParent(GetSafeHwnd());
  if (!parent || !::IsWindow(parent)) return;
  // The record can live on the stack because SendMessage returns only after the parent has handled
  // it.
  __COMMAND_INFO record;
  InitCommandInfo(&record);
  plat::CopyTruncate(record.cmd, 256, u"no_auto_go_next");
  ::SendMessage(parent, WM_USER_COMMAND, 0, reinterpret_cast<LPARAM>(&record));
}

INT_PTR CAdvertisingDlg::DoModal(HWND hParent) {
  // Must be set before the base call, which runs OnInitDialog, where the flag is read.
  m_bModal = 1;
  return Dialog::DoModal(hParent);
}

BOOL CAdvertisingDlg::OnInitDialog() {
  const HWND h = GetSafeHwnd();
  tk::RegisterRelay(h);
  plat::ui::SetWindowName(h, u"ADVERTIZING");
  Dialog::OnInitDialog();
  // A modeless window is left empty here; its owner loads it after creation.
  if (m_bModal) {
    InitAdvertisingData();
    StartAdvertising();
  }
  return TRUE;
}

BOOL CAdvertisingDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED) {
    switch (LOWORD(wp)) {
      case IDC_ADVERTISING_BACK: MoveByUser(m_nCurScreen - 1); return TRUE;
      case IDC_ADVERTISING_NEXT: MoveByUser(m_nCurScreen + 1); return TRUE;
      default: break;
    }
  }
  return Dialog::OnCommand(wp, lp);
}

void CAdvertisingDlg::OnTimer(UINT_PTR id) {
  // A timer message may still be queued when the timer is killed; the zero ID keeps it from moving
  // the show after the user took over.
  if (id != ADVERTISING_TIMER_ID || !m_nTimerID) return Dialog::OnTimer(id);
  // With three screens the order is 0, 1, 2, 0.
  const int next = m_nCurScreen + 1 < m_nScreenCount ? m_nCurScreen + 1 : 0;
  ShowScreen(next);
}

void CAdvertisingDlg::OnDestroy() {
  StopAdvancing();
  Dialog::OnDestroy();
}

BOOL CAdvertisingDlg::OnEraseBkgnd(HDC dc) {
  // Without a script colour the base class paints the background.
  if (!m_hBackBrush) return Dialog::OnEraseBkgnd(dc);
  RECT rc{};
  GetClientRect(&rc);
  FillRect(dc, &rc, m_hBackBrush);
  return TRUE;
}

HBRUSH CAdvertisingDlg::OnCtlColor(HDC dc, HWND control, UINT type) {
  if (m_hBackBrush && type != kCtlColorEdit) {
    SetBkMode(dc, TRANSPARENT);
    // The window keeps ownership of the brush, so the same one serves every request.
    return m_hBackBrush;
  }
  return Dialog::OnCtlColor(dc, control, type);
}

LRESULT CAdvertisingDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_USER_COMMAND: {
      const auto* record = reinterpret_cast<const __COMMAND_INFO*>(lp);
      // Counts as a move by the user. The parameter is cut to 32 bits, so 0xFFFFFFFF becomes -1
      // and shows screen 0.
      if (record && plat::EqualsNoCase(record->cmd, u"set_advertisement"))
        MoveByUser(static_cast<int>(static_cast<DWORD>(record->dwParam)));
      return 0;
    }
    case tk::WM_TK_RELAY_COMMAND: return tk::DeliverCommand(GetSafeHwnd(), wp, lp);
    case WM_NCDESTROY:
      // The relay is removed before the base class handles the window's last message, while the
      // handle is still known.
      tk::UnregisterRelay(GetSafeHwnd());
      return Dialog::WindowProc(msg, wp, lp);
    default: return Dialog::WindowProc(msg, wp, lp);
  }
}
