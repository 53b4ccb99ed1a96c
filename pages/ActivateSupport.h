// What the two cloud activation pages share: the state list with its three
// state icons, the navigation switches, the posting of progress states, the
// printer login of an activation thread, the printer-side enabling of a GV
// model with its login retry, and the joining of worker threads.
//
// Progress states travel as WM_USER_PLV_REGISTERING with the state in wParam
// and the run number of the activation in lParam: a page counts its runs and
// takes only the states of the current one, so a state from a thread of an
// earlier run (before a Retry, after Next) changes nothing.
#pragma once

#include <functional>
#include <string>

#include "foundation/shared/DeviceInfo.h"
#include "platform/ui/messages.h"
#include "platform/ui/wnd.h"

class CPLVRequest;

inline constexpr UINT WM_USER_PLV_REGISTERING = WM_USER + 1046;

// The progress states.
inline constexpr int PLV_STATE_ACTIVATE_BEGIN = 0;
inline constexpr int PLV_STATE_ACTIVATED = 1;
inline constexpr int PLV_STATE_ACTIVATE_FAILED = 2;
inline constexpr int PLV_STATE_BIND_BEGIN = 3;
inline constexpr int PLV_STATE_BOUND = 4;
inline constexpr int PLV_STATE_BIND_FAILED = 5;

// Image indexes of the state list: resource icons 214, 212 and 213.
inline constexpr int PLV_ICON_BUSY = 0;
inline constexpr int PLV_ICON_DONE = 1;
inline constexpr int PLV_ICON_FAILED = 2;

class CKW3Dlg;

namespace pages {

// Registers the state icons among the program's resources (once).
void RegisterStateIcons();

// Report view without header, one column as wide as the list, full-row
// select, and the 32 x 32 image list of the three state icons.
void InitStateList(HWND hList);
// Inserts a row at `row` (at the end when beyond it).
void InsertStateRow(HWND hList, int row, const WCHAR* pszText, int nIcon);
// The icon and, when not empty, the text of an existing row; a row beyond
// the list is ignored.
void SetItemStatus(HWND hList, int row, int nIcon, const WCHAR* pszText);

// Navigation codes of the wizard's navigation panel.
void Navigate(CKW3Dlg& page, int code);
// Disables (enables) Next, Back and Cancel.
void DisableNavigation(CKW3Dlg& page);
void EnableBackCancel(CKW3Dlg& page);
void EnableNavigation(CKW3Dlg& page);

// A text of the data files used as a format: its first "%s" becomes the
// argument, everything else stays as written.
std::u16string FormatFirst(const WCHAR* pszFormat, std::u16string_view arg);

// Posts a state of run `run` to the page while its window exists.
void PostState(HWND hPage, int state, int run);

// The login an activation thread uses: the printer's stored one when both
// parts are there, else "admin" and the default password of its kind.
struct PrinterLogin {
  std::u16string id;
  std::u16string password;
};
PrinterLogin LoginOf(const __DEVICE_INFO& printer, bool bEV);

// The selected printer's cloud flags written back to its list entry.
void StorePLVFlags(const __DEVICE_INFO& printer);

// The GV enabling step of an activation thread on `printer` (the selected
// printer's copy): enables the cloud function with the login, runs the
// printer login page once (hPage as its parent) when the printer refuses it
// and enables again with the login the page stored, then re-reads the
// printer's cloud state over SNMP. nThreadResult becomes the login page's
// result when it ran (200 when it could not start).
void EnableGV(HWND hPage, plat::ui::Window* pWizard, __DEVICE_INFO& printer, int& nThreadResult);

// The EV enabling step: enables the application with the login, then reads
// it back; an enabled application sets both cloud flags and stores them.
void EnableEV(__DEVICE_INFO& printer, const PrinterLogin& login);

// The end both activation threads share: the activated (or failed) state
// when the printer had to be enabled, then binding when it is enabled.
// `bind` gives 0 when bound.
void FinishActivation(HWND hPage, const __DEVICE_INFO& printer, bool bEnabledBefore, const std::function<int()>& bind,
                      int run);

// Binding the printer itself (not through the agent) with the phone's user; 0 when bound.
DWORD BindWithPrinter(CPLVRequest& request, const __DEVICE_INFO& printer);

// Posts a binding's result; a failure's text from the service replaces the
// page's own failure text (1024 characters) when there is one.
void PostBindResult(HWND hPage, CPLVRequest* request, DWORD result, WCHAR* pszFailText, int run);

// Runs the job inside the modal waiting page ("MAIN_WAIT") with the page as
// its parent and gives the job's result; when the waiting page cannot be
// set up, the job runs on the calling thread under the wait cursor.
int RunWaitJob(CKW3Dlg& page, const std::function<int()>& job);

// Waits until the thread has ended, handling the messages other threads send
// to this thread's windows meanwhile (a modal page of the worker may send to
// its parent); closes the handle and clears it.
void JoinThread(HANDLE& hThread);

// JoinThread for a page that goes: the login pages the thread opened for
// hPage are cancelled, so the thread can end.
void JoinThreadCancellingLogin(HANDLE& hThread, HWND hPage);

}  // namespace pages
