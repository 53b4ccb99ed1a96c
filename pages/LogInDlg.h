// CLogInDlg ("PRINTER_LOGIN"): asks for the printer administrator's ID and
// password when the printer refuses the default login. It is run modally on
// the thread that needs it (an activation thread, the printer check) and
// checks each entered login against the printer on a login thread of its own;
// an accepted login is stored in the selected printer's list entry.
//
// The login thread works on its own copy of the login and on a check record
// it shares with the page. Cancel marks the record cancelled under its lock:
// from then on the thread stores nothing and posts nothing, so a late answer
// of a slow printer never reaches a page that has gone. The page waits for
// its login thread when it is destroyed.
#pragma once

#include <memory>

#include "platform/ui/messages.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// From the login thread to its page: wParam 0 close with IDOK, 1 the printer
// refused the login, 2 the check ended without an answer (try again); lParam
// the printer's result code.
inline constexpr UINT WM_USER_LOGIN = WM_USER + 1047;

class CLogInDlg : public CKW3Dlg {
 public:
  struct Check;

  explicit CLogInDlg(HWND hParent);
  ~CLogInDlg() override;
  DWORD SetStaticControls() override;
  void OnBnClickedBtnLogin();
  void OnBnClickedBtnCancel();
  LRESULT OnUserLogin(WPARAM wParam, LPARAM lParam);
  // The login threads (parameter: a heap-held shared check record).
  static DWORD ProcLogin(LPVOID pParam);
  static DWORD ProcLoginEV(LPVOID pParam);

  WCHAR m_szID[261];
  WCHAR m_szPassword[261];
  CKW3Static m_stcInvalidLogin;
  CKW3Button m_btnLogin;
  CKW3Button m_btnCancel;
  HANDLE m_hLoginThread;
  // Set by the creator for an EV model: the login is checked against the
  // application platform.
  bool m_bEV;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  // Esc and the close box cancel like BTN_CANCEL.
  void OnCancel() override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void ReadControls();
  void WriteControls();
  void WaitLoginThread(DWORD timeout_ms);
  std::shared_ptr<Check> m_pCheck;
};

// Runs the login page modally on the calling thread for the selected printer,
// with hOwner's window as its parent: nNotStarted when the page cannot be
// initialised, the page's result when it ended with IDOK, else nCancelled.
int RunPrinterLoginPage(HWND hOwner, plat::ui::Window* pWizard, bool bEV, int nNotStarted, int nCancelled);
// Cancels the login pages open for hOwner (a page that goes while its worker
// thread waits in one), as their Cancel button would.
void CancelPrinterLoginPages(HWND hOwner);
// The printer check's use of the page (CPLVPrinter::SetLoginPage): 200 when it
// cannot be started, 212 when the user cancels.
int RunPrinterLoginPageForCheck(HWND hOwner, bool bEV);
