/*
 * Asks for a printer's administrator login and checks it on a worker thread, so the dialog stays
 * responsive. A click copies the entries into a shared record and starts the thread; RunCheck
 * queries the printer, stores an accepted login and posts WM_USER_LOGIN, and OnUserLogin ends the
 * dialog or lets the user try again. The record's lock and cancelled flag settle races between an
 * answer and a cancel. A second lock guards the list of open pages, through which
 * CancelPrinterLoginPages closes those of one owner.
 */
#include "pages/LogInDlg.h"

#include <mutex>
#include <string>
#include <vector>

#include "cloud/PLVPrinter.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/DeviceInfo.h"
#include "pages/PageSupport.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/geometry.h"

namespace {

constexpr int kEditID = 1179;
constexpr int kEditPassword = 1180;
constexpr int kStaticInvalidLogin = 1183;
constexpr int kBtnLogin = 1141;
constexpr int kBtnCancel = 1143;
// The edit boxes accept this many characters and the reads pass one more for the terminator, so
// m_szID and m_szPassword must hold at least 261.
constexpr int kLoginLimit = 260;
constexpr int kCancelled = 200;

}  // namespace

// What one login thread works on; shared by the page and the thread.
struct CLogInDlg::Check {
  std::mutex lock;
  bool cancelled = false;  // under lock
  // The window and the two texts are filled in before the thread starts and stay unchanged
  // afterwards, so the thread reads them without the lock.
  HWND hPage = 0;
  std::u16string id, password;
};

namespace {

// One check of the entered login; bEV chooses the application platform's request.
DWORD RunCheck(const std::shared_ptr<CLogInDlg::Check>& check, bool bEV) {
  int result = PLV_NOT_DETECTED;
  try {
    // This is a copy, so a change of selection during the check does not matter: the login is
    // stored for the printer that was asked.
    const __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    const std::u16string address(plat::BufferView(printer.szIPAddress, 256));
    g_LogWriter.Write(u"LogIn: IP=(%s), ID=(%s), PW=(%s)", address, check->id,
                      check->password.empty() ? u"" : u"********");
    result = bEV ? CPLVPrinter::IsInstalledPLV_EV(address.c_str(), check->id.c_str(), check->password.c_str())
                 : CPLVPrinter::IsSupportPLV(address.c_str(), check->id.c_str(), check->password.c_str());
    const bool accepted = bEV ? (result == PLV_APP_INSTALLED || result == PLV_APP_NOT_INSTALLED)
                              : result == PLV_SUPPORTED_NO_API;
    // The lock is free while the printer is being asked, so Cancel need not wait for the answer.
    // From here it is held through storing and posting: a cancel is either seen below or comes
    // after both.
    std::lock_guard<std::mutex> hold(check->lock);
    if (check->cancelled) return static_cast<DWORD>(result);
    // Any other result, unless it is PLV_AUTH_REQUIRED, stores nothing but is still posted with 0
    // in wParam, which ends the page with that result.
    if (result != PLV_AUTH_REQUIRED && accepted) {
      glGetIO().ChangeDevice(printer, [&](__DEVICE_INFO& entry) {
        plat::CopyTruncate(entry.szAdminID, 1024, check->id);
        plat::CopyTruncate(entry.szAdminPassword, 1024, check->password);
      });
    }
    // Handles are never reused, so a page that has gone takes nothing.
    if (::IsWindow(check->hPage))
      ::PostMessage(check->hPage, WM_USER_LOGIN, result == PLV_AUTH_REQUIRED ? 1 : 0, result);
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CLogInDlg::ProcLogin");
    // Unwinding has already released the lock if the fault came while it was held, so taking it
    // again cannot deadlock. The 2 in wParam makes the page enable its button without calling the
    // login invalid.
    std::lock_guard<std::mutex> hold(check->lock);
    if (!check->cancelled && ::IsWindow(check->hPage)) ::PostMessage(check->hPage, WM_USER_LOGIN, 2, result);
  }
  return static_cast<DWORD>(result);
}

// The thread parameter: a heap copy of the shared record, freed by the thread.
using CheckRef = std::shared_ptr<CLogInDlg::Check>;

// The open login pages by the window they were opened for.
std::mutex g_OpenLock;
struct OpenPage {
  HWND hOwner;
  HWND hPage;
  // Keeps a repeated cancel request from posting a second click to the same page.
  bool bCancelled;
};
std::vector<OpenPage> g_OpenPages;

void ForgetOpenPage(HWND hPage) {
  std::lock_guard<std::mutex> hold(g_OpenLock);
  std::erase_if(g_OpenPages, [hPage](const OpenPage& open) { return open.hPage == hPage; });
}

}  // namespace

CLogInDlg::CLogInDlg(HWND hParent)
    : CKW3Dlg(225, hParent), m_szID{}, m_szPassword{}, m_hLoginThread(0), m_bEV(false) {}

CLogInDlg::~CLogInDlg() {
  {
    // Nothing the thread learns from now on reaches the printer or a window.
    if (m_pCheck) {
      std::lock_guard<std::mutex> hold(m_pCheck->lock);
      m_pCheck->cancelled = true;
    }
  }
  // The block above has released the lock by now. Waiting with it held would deadlock, because the
  // thread needs it to finish.
  WaitLoginThread(INFINITE);
}

void CLogInDlg::WaitLoginThread(DWORD timeout_ms) {
  if (!m_hLoginThread) return;
  // After a timeout the handle is kept, so a later call can wait for the same thread again and
  // close it then.
  if (WaitForSingleObject(m_hLoginThread, timeout_ms) == WAIT_OBJECT_0) {
    CloseHandle(m_hLoginThread);
    m_hLoginThread = 0;
  }
}

BOOL CLogInDlg::OnInitDialog() {
  CKW3Dlg::OnInitDialog();
  {
    std::lock_guard<std::mutex> hold(g_OpenLock);
    // The entry is filed under the parent window, which is what CancelPrinterLoginPages searches
    // for, and stays until WM_NCDESTROY.
    g_OpenPages.push_back({m_hParentWnd, GetSafeHwnd(), false});
  }
  m_szID[0] = 0;
  m_szPassword[0] = 0;
  WriteControls();
  return TRUE;
}

DWORD CLogInDlg::SetStaticControls() {
  static constexpr struct {
    int id;
    const WCHAR* name;
  } kEdits[] = {{kEditID, u"EDIT_ID"}, {kEditPassword, u"EDIT_PASSWORD"}};
  for (const auto& edit : kEdits) {
    const HWND h = GetDlgItem(edit.id);
    plat::ui::SetWindowName(h, edit.name);
    m_UIManager.SetStaticControl(h, edit.name);
    ::SendMessage(h, EM_LIMITTEXT, kLoginLimit, 0);
  }
  plat::ui::SetWindowName(GetDlgItem(kStaticInvalidLogin), u"STATIC_INVALID_LOGIN");
  m_UIManager.SetStaticControl(&m_stcInvalidLogin, kStaticInvalidLogin, u"STATIC_INVALID_LOGIN");
  pages::BindButton(*this, m_btnLogin, kBtnLogin, u"BTN_LOGIN");
  pages::BindButton(*this, m_btnCancel, kBtnCancel, u"BTN_CANCEL");
  m_stcInvalidLogin.ShowWindow(SW_HIDE);
  return 0;
}

void CLogInDlg::ReadControls() {
  ::GetWindowText(GetDlgItem(kEditID), m_szID, kLoginLimit + 1);
  ::GetWindowText(GetDlgItem(kEditPassword), m_szPassword, kLoginLimit + 1);
}

void CLogInDlg::WriteControls() {
  ::SetWindowText(GetDlgItem(kEditID), m_szID);
  ::SetWindowText(GetDlgItem(kEditPassword), m_szPassword);
}

void CLogInDlg::OnBnClickedBtnLogin() {
  try {
    // One check at a time: the button comes back when the check has answered.
    WaitLoginThread(INFINITE);
    ReadControls();
    // A fresh record per click keeps the new check apart from the flag and texts of an earlier
    // one.
    auto check = std::make_shared<Check>();
    check->hPage = GetSafeHwnd();
    check->id = plat::BufferView(m_szID, kLoginLimit + 1);
    check->password = plat::BufferView(m_szPassword, kLoginLimit + 1);
    m_pCheck = check;
    m_btnLogin.EnableWindow(FALSE);
    // The heap copy belongs to this pointer until CreateThread succeeds. After that the thread
    // owns it and may already have freed it, so release just lets go; if the start fails, it is
    // freed here.
    auto param = std::make_unique<CheckRef>(check);
    m_hLoginThread =
        CreateThread(nullptr, 0, m_bEV ? &CLogInDlg::ProcLoginEV : &CLogInDlg::ProcLogin, param.get(), 0, nullptr);
    if (m_hLoginThread) param.release();
    else m_btnLogin.EnableWindow(TRUE);
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CLogInDlg::OnBnClickedBtnLogin");
    m_btnLogin.EnableWindow(TRUE);
  }
}

void CLogInDlg::OnBnClickedBtnCancel() {
  if (m_pCheck) {
    std::lock_guard<std::mutex> hold(m_pCheck->lock);
    m_pCheck->cancelled = true;
  }
  m_nResult = kCancelled;
  // The flag is set before the wait, so a late answer is discarded. A check that outlasts the
  // second is left to the destructor, which waits without a limit.
  WaitLoginThread(1000);
  EndDialog(IDCANCEL);
}

DWORD CLogInDlg::ProcLogin(LPVOID pParam) {
  // Ownership is taken at once, so the copy is freed on either return. The record itself lives on
  // while the page still refers to it.
  std::unique_ptr<CheckRef> check(static_cast<CheckRef*>(pParam));
  return check && *check ? RunCheck(*check, false) : ERROR_INVALID_PARAMETER;
}

DWORD CLogInDlg::ProcLoginEV(LPVOID pParam) {
  std::unique_ptr<CheckRef> check(static_cast<CheckRef*>(pParam));
  return check && *check ? RunCheck(*check, true) : ERROR_INVALID_PARAMETER;
}

LRESULT CLogInDlg::OnUserLogin(WPARAM wParam, LPARAM lParam) {
  if (m_pCheck) {
    // An answer may already be in the message queue when the user cancels; the flag drops it, so
    // it cannot replace the cancelled result.
    std::lock_guard<std::mutex> hold(m_pCheck->lock);
    if (m_pCheck->cancelled) return 0;
  }
  m_nResult = static_cast<int>(lParam);
  if (wParam == 0) {
    EndDialog(IDOK);
    return 0;
  }
  // A refused login shows the notice. After a fault it stays hidden, and in both cases the button
  // comes back for another try.
  if (wParam == 1) {
    m_stcInvalidLogin.ShowWindow(SW_SHOW);
    ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
  }
  m_btnLogin.EnableWindow(TRUE);
  return 0;
}

// The dialog's own cancel takes the button's path, so a running check is flagged there too.
void CLogInDlg::OnCancel() { OnBnClickedBtnCancel(); }

BOOL CLogInDlg::OnCommand(WPARAM wp, LPARAM lp) {
  const int id = LOWORD(wp);
  // Entering either box hides the notice of the last refusal as the user starts to correct the
  // login.
  if (HIWORD(wp) == EN_SETFOCUS && (id == kEditID || id == kEditPassword)) {
    m_stcInvalidLogin.ShowWindow(SW_HIDE);
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && id == kBtnLogin) {
    OnBnClickedBtnLogin();
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && id == kBtnCancel) {
    OnBnClickedBtnCancel();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

LRESULT CLogInDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_LOGIN) return OnUserLogin(wp, lp);
  // WM_NCDESTROY is the last message a window gets, so from then on no cancel request is posted to
  // it.
  if (msg == WM_NCDESTROY) ForgetOpenPage(GetSafeHwnd());
  return CKW3Dlg::WindowProc(msg, wp, lp);
}

void CancelPrinterLoginPages(HWND hOwner) {
  std::lock_guard<std::mutex> hold(g_OpenLock);
  for (OpenPage& open : g_OpenPages) {
    if (open.hOwner != hOwner || open.bCancelled) continue;
    // The click is posted, not sent: the lock is held here, and a page that closed during a sent
    // message would need it in ForgetOpenPage.
    open.bCancelled = true;
    ::PostMessage(open.hPage, WM_COMMAND, MAKELONG(kBtnCancel, BN_CLICKED), 0);
  }
}

int RunPrinterLoginPage(HWND hOwner, plat::ui::Window* pWizard, bool bEV, int nNotStarted, int nCancelled) {
  try {
    CLogInDlg page(hOwner);
    // Must be set before DoModal, as the click handler uses it to choose the thread function.
    page.m_bEV = bEV;
    if (page.Init(hOwner, pWizard, u"PRINTER_LOGIN", 0, nullptr) != 0) {
      g_LogWriter.Write(u"Fail to init PRINTER_LOGIN dialog !!");
      return nNotStarted;
    }
    const INT_PTR ended = page.DoModal();
    // IDOK comes from OnUserLogin, which has put the check's result in m_nResult. Any other ending
    // returns the caller's own cancel code instead of kCancelled.
    return ended == IDOK ? page.m_nResult : nCancelled;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  RunPrinterLoginPage");
    return nNotStarted;
  }
}

int RunPrinterLoginPageForCheck(HWND hOwner, bool bEV) {
  // The main window may be absent; the page then runs without a wizard.
  const HWND main = g_ScriptManager.m_GlobalData.GetMainWindow();
  return RunPrinterLoginPage(hOwner, main ? plat::ui::Window::FromHandle(main) : nullptr, bEV, PLV_NOT_DETECTED,
                             PLV_LOGIN_CANCELLED);
}
