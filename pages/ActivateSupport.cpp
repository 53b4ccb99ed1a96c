/*
 * Supplies the steps an activation page is built from: the state list, wizard navigation, enabling
 * the function in a printer, binding, and waiting for the worker. Worker code reports only by
 * PostState, so the page's own thread updates the list. The enabling functions work on the
 * caller's copy of the device entry, and FinishActivation then reads bPLVEnabled from that copy to
 * decide whether to bind. InitStateList has to run before rows are inserted, because it creates
 * the column and the icons they use.
 */
#include "pages/ActivateSupport.h"

#include <mutex>

#include "cloud/PLVPrinter.h"
#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "foundation/settings/ProgramSettings.h"
#include "foundation/shared/UserMessages.h"
#include "pages/LogInDlg.h"
#include "pages/PLVCloudState.h"
#include "pages/WaitDlg.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/gfx/resource.h"
#include "platform/process/sync.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/input.h"
#include "platform/ui/queue.h"
#include "state_icons.inc"
#include "uitoolkit/dialog/KW3Dlg.h"

namespace pages {

// The registration serves the whole process, so call_once keeps a second list, or a second thread,
// from repeating it.
void RegisterStateIcons() {
  static std::once_flag once;
  std::call_once(once, [] {
    plat::res::Register(0, u"#14", u"#212", k_state_done);
    plat::res::Register(0, u"#14", u"#213", k_state_failed);
    plat::res::Register(0, u"#14", u"#214", k_state_busy);
  });
}

// Can run again on the same list: the column is then resized instead of added, and the image list
// it replaces is destroyed.
void InitStateList(HWND hList) {
  if (!hList) return;
  RegisterStateIcons();
  plat::ui::ModifyStyle(hList, 0, LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL, 0);
  ::SendMessage(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  RECT rc{};
  ::GetClientRect(hList, &rc);
  // A width of 0 is taken to mean that there is no column yet.
  if (::SendMessage(hList, LVM_GETCOLUMNWIDTH, 0, 0) == 0) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = rc.right - rc.left;
    ::SendMessage(hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  } else {
    ::SendMessage(hList, LVM_SETCOLUMNWIDTH, 0, rc.right - rc.left);
  }
  const HIMAGELIST images = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 3, 0);
  // The order sets the image index that nIcon selects: 214 becomes 0, 212 becomes 1 and 213
  // becomes 2. An icon that fails to load takes no index, so those after it move down by one.
  for (WORD id : {WORD{214}, WORD{212}, WORD{213}}) {
    const HICON icon = LoadIconW(0, MAKEINTRESOURCEW(id));
    if (ImageList_AddIcon(images, icon) < 0)
      g_LogWriter.Write(u"Fail to load state icon (%d) !!", static_cast<int>(id));
    // The image list keeps its own copy of the picture, so the icon handle can go.
    if (icon) DestroyIcon(icon);
  }
  const auto old = static_cast<HIMAGELIST>(::SendMessage(hList, LVM_SETIMAGELIST, LVSIL_SMALL, images));
  if (old) ImageList_Destroy(old);
}

void InsertStateRow(HWND hList, int row, const WCHAR* pszText, int nIcon) {
  // LVITEMW takes a non-const text pointer, so the text is copied into a local string, which also
  // turns null into empty text.
  std::u16string text(pszText ? pszText : u"");
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  item.pszText = text.data();
  item.iImage = nIcon;
  ::SendMessage(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void SetItemStatus(HWND hList, int row, int nIcon, const WCHAR* pszText) {
  const int count = static_cast<int>(::SendMessage(hList, LVM_GETITEMCOUNT, 0, 0));
  // A state may arrive for a row that was never inserted; it is ignored.
  if (row < 0 || row >= count) return;
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  if (!::SendMessage(hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
    g_LogWriter.Write(u"GetItemStatus (%d,%d, %d) fail !!", row, nIcon, count);
    return;
  }
  std::u16string text(pszText ? pszText : u"");
  // Empty or null text changes only the icon and leaves the row's wording as it is.
  item.mask = LVIF_IMAGE | (text.empty() ? 0u : LVIF_TEXT);
  item.iImage = nIcon;
  item.pszText = text.data();
  if (!::SendMessage(hList, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
    g_LogWriter.Write(u"SetItemStatus (%d,%d, %d) fail !!", row, nIcon, count);
}

void Navigate(CKW3Dlg& page, int code) {
  plat::ui::Window* wizard = page.m_UIManager.m_pWizard;
  const HWND h = wizard ? wizard->GetSafeHwnd() : 0;
  // Sent, not posted, so the wizard has handled the code before the next one follows.
  if (h && ::IsWindow(h)) ::SendMessage(h, WM_USER_WIZARD, WIZARD_NAVIGATION, code);
}

void DisableNavigation(CKW3Dlg& page) {
  for (int code : {1, 5, 21}) Navigate(page, code);
}

void EnableBackCancel(CKW3Dlg& page) {
  for (int code : {4, 20}) Navigate(page, code);
}

void EnableNavigation(CKW3Dlg& page) {
  for (int code : {0, 4, 20}) Navigate(page, code);
}

// Replaces only the first "%s" and treats the rest as plain text, so other percent signs in a
// layout string do no harm. "Name: %s" with "X1" gives "Name: X1"; a format without "%s" comes
// back unchanged.
std::u16string FormatFirst(const WCHAR* pszFormat, std::u16string_view arg) {
  std::u16string text(pszFormat ? pszFormat : u"");
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, arg);
  return text;
}

void PostState(HWND hPage, int state, int run) {
  // Handles are never reused: a page that has gone takes nothing.
  if (hPage && ::IsWindow(hPage)) ::PostMessage(hPage, WM_USER_PLV_REGISTERING, state, run);
}

PrinterLogin LoginOf(const __DEVICE_INFO& printer, bool bEV) {
  PrinterLogin login;
  login.id = plat::BufferView(printer.szAdminID, 1024);
  login.password = plat::BufferView(printer.szAdminPassword, 1024);
  // The stored login counts only as a complete pair. With an ID but no password both parts are
  // replaced, so a stored ID is not combined with the default password.
  if (login.id.empty() || login.password.empty()) {
    login.id = PLV_PRINTER_ADMIN_ID;
    login.password = GetProgramSetting(u"Printer", bEV ? u"EvDefaultPassword" : u"GvDefaultPassword");
  }
  return login;
}

void StorePLVFlags(const __DEVICE_INFO& printer) {
  // Changes just the two flags in the stored entry, so other fields updated since the copy was
  // taken are not overwritten.
  glGetIO().ChangeDevice(printer, [&](__DEVICE_INFO& entry) {
    entry.bPLVEnabled = printer.bPLVEnabled;
    entry.bPLVActivated = printer.bPLVActivated;
  });
}

namespace {

struct CWaitCursor {
  CWaitCursor() { plat::ui::BeginWaitCursor(); }
  ~CWaitCursor() { plat::ui::EndWaitCursor(); }
};

}  // namespace

void EnableEV(__DEVICE_INFO& printer, const PrinterLogin& login) {
  CPLVPrinter::EnablePLV_EV(printer.szIPAddress, login.id.c_str(), login.password.c_str());
  // The printer's state, asked for after the attempt, decides. Unless it reports enabled, the
  // flags stay as they were.
  if (CPLVPrinter::IsEnablePLV_EV(login.id.c_str(), login.password.c_str(), printer.szIPAddress) == PLV_APP_ENABLED) {
    printer.bPLVEnabled = true;
    printer.bPLVActivated = true;
    StorePLVFlags(printer);
  }
}

void FinishActivation(HWND hPage, const __DEVICE_INFO& printer, bool bEnabledBefore, const std::function<int()>& bind,
                      int run) {
  // When the printer was enabled from the start, the caller has posted ACTIVATED already.
  if (!bEnabledBefore) PostState(hPage, printer.bPLVEnabled ? PLV_STATE_ACTIVATED : PLV_STATE_ACTIVATE_FAILED, run);
  if (printer.bPLVEnabled) {
    g_LogWriter.Write(u"Succee to auto enable !! Start to binding phone number ...... ");
    // bind runs only for an enabled printer. If enabling worked but bind returns 5, the page gets
    // ACTIVATED and then BIND_FAILED.
    PostState(hPage, bind() == 0 ? PLV_STATE_BOUND : PLV_STATE_BIND_FAILED, run);
  } else {
    PostState(hPage, PLV_STATE_BIND_FAILED, run);
  }
  g_LogWriter.Write(u"End ProcActivate !!");
}

DWORD BindWithPrinter(CPLVRequest& request, const __DEVICE_INFO& printer) {
  g_LogWriter.Write(u"Start to bind PhoneNumber With Printer ...........");
  request.SetPrinterRegistration(false);
  const DWORD r = request.BindingPhoneNumberWithPrinter(printer.szMDL, printer.szMACAddress);
  g_LogWriter.Write(u"End to bind PhoneNumber With Printer ...........");
  return r;
}

void PostBindResult(HWND hPage, CPLVRequest* request, DWORD result, WCHAR* pszFailText, int run) {
  if (result != 0) {
    WCHAR message[1024] = {};
    if (request) request->GetErrorMessage(message, result);
    // Copied before the state is posted, because the page shows this text when it handles the
    // state. Without a message the old text stays. pszFailText must have room for 1024 characters.
    if (message[0]) plat::CopyTruncate(pszFailText, 1024, plat::BufferView(message, 1024));
    PostState(hPage, PLV_STATE_BIND_FAILED, run);
  } else {
    PostState(hPage, PLV_STATE_BOUND, run);
  }
}

void EnableGV(HWND hPage, plat::ui::Window* pWizard, __DEVICE_INFO& printer, int& nThreadResult) {
  {
    CWaitCursor wait;
    PrinterLogin login = LoginOf(printer, false);
    int r = CPLVPrinter::EnablePLV(login.id.c_str(), login.password.c_str(), printer.szIPAddress);
    // Limits the loop to one question: the first PLV_AUTH_REQUIRED opens the login page, and a
    // second one, after the new login, ends in the failure branch below.
    bool asked = false;
    for (;;) {
      if (r == PLV_ENABLE_SUCCESS) {
        g_LogWriter.Write(u"Success to Enabled and Activated !!!!");
        break;
      }
      if (r == PLV_AUTH_REQUIRED && !asked) {
        asked = true;
        nThreadResult = RunPrinterLoginPage(hPage, pWizard, false, PLV_NOT_DETECTED, PLV_NOT_DETECTED);
        // Another result ends the attempt without a second enabling call. It stays in
        // nThreadResult, which the thread returns.
        if (nThreadResult != PLV_SUPPORTED_NO_API && nThreadResult != PLV_SUPPORTED) break;
        // The page stored the login the printer accepted.
        const __DEVICE_INFO entry = glGetIO().GetSelectPrinter();
        plat::CopyTruncate(printer.szAdminID, 1024, plat::BufferView(entry.szAdminID, 1024));
        plat::CopyTruncate(printer.szAdminPassword, 1024, plat::BufferView(entry.szAdminPassword, 1024));
        login = LoginOf(printer, false);
        r = CPLVPrinter::EnablePLV(login.id.c_str(), login.password.c_str(), printer.szIPAddress);
        continue;
      }
      g_LogWriter.Write(u"Fail to Enabled and Activated : (enable : %d), (activated: %d) !!!!",
                        static_cast<int>(printer.bPLVEnabled), static_cast<int>(printer.bPLVActivated));
      break;
    }
  }
  // Needed however the loop ended, since nothing in it sets the flags in printer.
  UpdatePLVEnableStatus(&glGetIO(), &printer);
  UpdatePLVActivateStatus(&glGetIO(), &printer);
}

int RunWaitJob(CKW3Dlg& page, const std::function<int()>& job) {
  return CWaitDlg::RunJob(page.GetSafeHwnd(), page.m_UIManager.m_pWizard, [job](INT_PTR) { return job(); }, 0);
}

namespace {

// Waits in steps of 10 ms so that PeekMessage can deliver messages sent from other threads;
// PM_NOREMOVE leaves the posted ones queued. A plain endless wait would deadlock with a worker
// that sends to a window of this thread.
void Join(HANDLE& hThread, HWND hCancelFor) {
  if (!hThread) return;
  while (WaitForSingleObject(hThread, 10) != WAIT_OBJECT_0) {
    // Repeated in each round, because the login page may open after the wait has begun.
    if (hCancelFor) CancelPrinterLoginPages(hCancelFor);
    MSG msg;
    ::PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
  }
  CloseHandle(hThread);
  // Cleared so that a second join returns at once and does not close the handle twice.
  hThread = 0;
}

}  // namespace

void JoinThread(HANDLE& hThread) { Join(hThread, 0); }

void JoinThreadCancellingLogin(HANDLE& hThread, HWND hPage) { Join(hThread, hPage); }

}  // namespace pages
