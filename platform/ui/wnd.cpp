/*
 * Binds C++ objects to window handles and turns window messages into virtual handler calls.
 * CreateEx or SubclassWindow makes the link, and the window's record points back to the object,
 * which is how FromHandle and Reflect find it. WindowProc unpacks a message for its handler; the
 * base handlers mostly pass it on to super_ through Default. Messages about a control can be
 * offered to the control's own object through Reflect and OnChildNotify. Dialog adds creation from
 * a template or a caption, initialisation before showing, and a modal loop whose state in the
 * window record is guarded by the wait mutex.
 */
#include "platform/ui/wnd.h"

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui {

// Derived parts are already gone here, so messages sent by the destruction reach the handlers of
// Window, not overrides. A derived class that needs its own OnDestroy must destroy the window
// earlier.
Window::~Window() {
  if (!hwnd_) return;
  auto w = detail::Find(hwnd_);
  // A window can be destroyed by its owner thread alone; on another thread just the link to this
  // object is cut.
  if (w && w->tid == detail::ThisThread()) ::DestroyWindow(hwnd_);
  // Tested again because the destruction may have cleared the handle.
  if (hwnd_) {
    if (w) {
      Window* expected = this;
      // Clears the link if it still names this object; another object that has taken over the
      // window keeps its own.
      w->object.compare_exchange_strong(expected, nullptr);
    }
    hwnd_ = 0;
  }
}

BOOL Window::CreateEx(DWORD exstyle, LPCWSTR class_name, LPCWSTR text, DWORD style, int x, int y, int width,
                      int height, HWND parent, UINT_PTR id, void* param) {
  // One object holds one window at a time.
  if (hwnd_) return FALSE;
  // Set beforehand because WM_NCCREATE and WM_CREATE arrive before CreateWindowEx returns the
  // handle. It is cleared afterwards so that a later creation does not pick up this object.
  detail::SetCreatingObject(this);
  HWND h = ::CreateWindowEx(exstyle, class_name, text, style, x, y, width, height, parent, static_cast<HMENU>(id), 0,
                            param);
  detail::SetCreatingObject(nullptr);
  return h != 0;
}

BOOL Window::DestroyWindow() { return hwnd_ ? ::DestroyWindow(hwnd_) : FALSE; }

BOOL Window::SubclassWindow(HWND h) { return detail::AdoptWindow(this, h) ? TRUE : FALSE; }

BOOL Window::SubclassDlgItem(UINT id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, static_cast<int>(id))); }

HWND Window::UnsubclassWindow() { return hwnd_ ? detail::ReleaseWindow(this) : 0; }

Window* Window::FromHandle(HWND h) {
  auto w = detail::Find(h);
  // Null stands both for an unknown handle and for a window without an object.
  return w ? w->object.load() : nullptr;
}

// These forwarders need the :: prefix, as the member of the same name would otherwise hide the
// global function. They pass hwnd_ unchecked, even when it is 0.
LRESULT Window::SendMessage(UINT msg, WPARAM wp, LPARAM lp) const { return ::SendMessage(hwnd_, msg, wp, lp); }
BOOL Window::PostMessage(UINT msg, WPARAM wp, LPARAM lp) const { return ::PostMessage(hwnd_, msg, wp, lp); }
BOOL Window::ShowWindow(int cmd) const { return ::ShowWindow(hwnd_, cmd); }
BOOL Window::EnableWindow(BOOL enable) const { return ::EnableWindow(hwnd_, enable); }
BOOL Window::IsWindowVisible() const { return ::IsWindowVisible(hwnd_); }
BOOL Window::IsWindowEnabled() const { return ::IsWindowEnabled(hwnd_); }
BOOL Window::Invalidate(BOOL erase) const { return ::InvalidateRect(hwnd_, nullptr, erase); }
BOOL Window::UpdateWindow() const { return ::UpdateWindow(hwnd_); }
HWND Window::SetFocus() const { return ::SetFocus(hwnd_); }
BOOL Window::SetWindowText(LPCWSTR text) const { return ::SetWindowText(hwnd_, text); }
HWND Window::GetDlgItem(int id) const { return ::GetDlgItem(hwnd_, id); }
BOOL Window::GetClientRect(RECT* rect) const { return ::GetClientRect(hwnd_, rect); }
BOOL Window::GetWindowRect(RECT* rect) const { return ::GetWindowRect(hwnd_, rect); }
BOOL Window::SetWindowPos(HWND after, int x, int y, int width, int height, UINT flags) const {
  return ::SetWindowPos(hwnd_, after, x, y, width, height, flags);
}
BOOL Window::MoveWindow(int x, int y, int width, int height, BOOL repaint) const {
  return ::MoveWindow(hwnd_, x, y, width, height, repaint);
}
BOOL Window::ModifyStyle(DWORD remove, DWORD add, UINT swp_flags) const {
  return plat::ui::ModifyStyle(hwnd_, remove, add, swp_flags);
}
BOOL Window::ModifyStyleEx(DWORD remove, DWORD add, UINT swp_flags) const {
  return plat::ui::ModifyStyleEx(hwnd_, remove, add, swp_flags);
}

namespace {
POINT PointOf(LPARAM lp) {
  // The casts to SHORT keep the sign: a low word of 0xFFF6 becomes -10, as happens when a captured
  // pointer is left of the client area.
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)))};
}
}  // namespace

bool Window::Reflect(HWND control, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  // A message that names this window as its own control is not sent back to itself.
  if (!control || control == hwnd_) return false;
  auto w = detail::Find(control);
  // The control's object is called on the thread that owns its window, and not from elsewhere.
  if (!w || w->tid != detail::ThisThread()) return false;
  Window* child = w->object.load();
  if (!child) return false;
  *result = 0;
  // FALSE from the child makes the caller go on with its own handling.
  return child->OnChildNotify(msg, wp, lp, result) != FALSE;
}

BOOL Window::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_COMMAND:
      // The high word is the notification code. The result stays at the 0 set by Reflect.
      return OnReflectedCommand(HIWORD(wp));
    case WM_NOTIFY:
      return OnReflectedNotify(reinterpret_cast<NMHDR*>(lp), result);
    case WM_DRAWITEM:
      if (!DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp))) return FALSE;
      *result = TRUE;
      return TRUE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // The seven colour messages have consecutive numbers, so the difference is an index from 0
      // for WM_CTLCOLORMSGBOX to 6 for WM_CTLCOLORSTATIC.
      const HBRUSH brush = CtlColor(static_cast<HDC>(wp), msg - WM_CTLCOLORMSGBOX);
      // No brush means the control leaves the choice to its parent.
      if (!brush) return FALSE;
      *result = static_cast<LRESULT>(brush);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

LRESULT Window::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT reflected = 0;
  switch (msg) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lp));
    case WM_COMMAND:
      // For commands the parent's handler goes first and the control second; WM_NOTIFY below has
      // the opposite order.
      if (OnCommand(wp, lp)) return 0;
      // Commands from menus and accelerators have no control, so lp is 0 and there is nothing to
      // reflect.
      if (lp && Reflect(static_cast<HWND>(lp), msg, wp, lp, &reflected)) return reflected;
      return Default();
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr && Reflect(hdr->hwndFrom, msg, wp, lp, &reflected)) return reflected;
      // OnNotify may write the answer, which counts only if it returns TRUE.
      return OnNotify(wp, lp, &reflected) ? reflected : Default();
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (dis && Reflect(dis->hwndItem, msg, wp, lp, &reflected)) return reflected;
      OnDrawItem(static_cast<int>(wp), dis);
      return TRUE;
    }
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      OnNcDestroy();
      return 0;
    case WM_TIMER:
      OnTimer(wp);
      return 0;
    case WM_SHOWWINDOW:
      OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp));
      return 0;
    case WM_ENABLE:
      OnEnable(static_cast<BOOL>(wp));
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(static_cast<HDC>(wp));
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      // The control's own object chooses first; OnCtlColor of the parent is the fallback.
      if (Reflect(static_cast<HWND>(lp), msg, wp, lp, &reflected)) return reflected;
      return static_cast<LRESULT>(OnCtlColor(static_cast<HDC>(wp), static_cast<HWND>(lp), msg - WM_CTLCOLORMSGBOX));
    case WM_SIZE:
      // Sizes stay unsigned words, while WM_MOVE goes through PointOf because a position can be
      // negative.
      OnSize(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
      return 0;
    case WM_MOVE: {
      const POINT p = PointOf(lp);
      OnMove(p.x, p.y);
      return 0;
    }
    case WM_SETFOCUS:
      OnSetFocus(static_cast<HWND>(wp));
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(static_cast<HWND>(wp));
      return 0;
    case WM_ACTIVATE:
      OnActivate(LOWORD(wp), static_cast<HWND>(lp));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(static_cast<UINT>(wp), PointOf(lp));
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(static_cast<UINT>(wp), PointOf(lp));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(static_cast<UINT>(wp), PointOf(lp));
      return 0;
    case WM_RBUTTONDOWN:
      OnRButtonDown(static_cast<UINT>(wp), PointOf(lp));
      return 0;
    case WM_RBUTTONUP:
      OnRButtonUp(static_cast<UINT>(wp), PointOf(lp));
      return 0;
    case WM_MOUSEHOVER:
      OnMouseHover(static_cast<UINT>(wp), PointOf(lp));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_SETCURSOR:
      return OnSetCursor(static_cast<HWND>(wp), LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
      return 0;
    case WM_KEYUP:
      OnKeyUp(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
      return 0;
    case WM_CHAR:
      OnChar(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
      return 0;
    case WM_CAPTURECHANGED:
      OnCaptureChanged(static_cast<HWND>(lp));
      return 0;
    default:
      return Default();
  }
}

// Sends on the message as it is in current_, so a handler that changes its parameters does not
// change what super_ gets. DefWindowProc below takes explicit values for that.
LRESULT Window::Default() { return ::CallWindowProc(super_, hwnd_, current_.msg, current_.wp, current_.lp); }

LRESULT Window::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) { return ::CallWindowProc(super_, hwnd_, msg, wp, lp); }

// The result travels back as the answer to WM_CREATE, where -1 makes the creation fail.
int Window::OnCreate(CREATESTRUCTW*) { return static_cast<int>(Default()); }
// FALSE lets WindowProc try the control and then Default, so calling Default here would run it
// twice.
BOOL Window::OnCommand(WPARAM, LPARAM) { return FALSE; }
// An override that does not call the base version keeps the message from super_; for WM_CLOSE that
// can keep the window open.
void Window::OnClose() { Default(); }
void Window::OnDestroy() { Default(); }
void Window::OnNcDestroy() { Default(); }
void Window::OnTimer(UINT_PTR) { Default(); }
void Window::OnShowWindow(BOOL, UINT) { Default(); }
void Window::OnEnable(BOOL) { Default(); }
void Window::OnPaint() { Default(); }
BOOL Window::OnEraseBkgnd(HDC) { return static_cast<BOOL>(Default()); }
HBRUSH Window::OnCtlColor(HDC, HWND, UINT) { return static_cast<HBRUSH>(Default()); }
void Window::OnSize(UINT, int, int) { Default(); }
void Window::OnMove(int, int) { Default(); }
void Window::OnSetFocus(HWND) { Default(); }
void Window::OnKillFocus(HWND) { Default(); }
void Window::OnActivate(UINT, HWND) { Default(); }
void Window::OnMouseMove(UINT, POINT) { Default(); }
void Window::OnLButtonDown(UINT, POINT) { Default(); }
void Window::OnLButtonUp(UINT, POINT) { Default(); }
void Window::OnRButtonDown(UINT, POINT) { Default(); }
void Window::OnRButtonUp(UINT, POINT) { Default(); }
void Window::OnMouseHover(UINT, POINT) { Default(); }
void Window::OnMouseLeave() { Default(); }
BOOL Window::OnSetCursor(HWND, UINT, UINT) { return static_cast<BOOL>(Default()); }
void Window::OnKeyDown(UINT, UINT, UINT) { Default(); }
void Window::OnKeyUp(UINT, UINT, UINT) { Default(); }
void Window::OnChar(UINT, UINT, UINT) { Default(); }
void Window::OnCaptureChanged(HWND) { Default(); }
// Like OnCommand, this leaves the call of Default to WindowProc.
BOOL Window::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }
void Window::OnDrawItem(int, DRAWITEMSTRUCT*) { Default(); }

Dialog::Dialog(std::u16string caption, DWORD style, DWORD exstyle)
    : caption_(std::move(caption)), style_(style), exstyle_(exstyle) {}

// The styles stay 0 until CreateDialogWindow reads the template.
Dialog::Dialog(UINT template_id) : style_(0), exstyle_(0), template_id_(template_id) {}

BOOL Dialog::CreateDialogWindow(HWND parent, bool modal) {
  if (template_id_) {
    const DialogTemplate* found = FindDialogTemplate(template_id_);
    if (!found) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return FALSE;
    }
    // A copy, so the rest does not depend on the found pointer while creation runs message
    // handlers.
    const DialogTemplate t = *found;
    // Create tests WS_VISIBLE in style_ later, so the template's style must be kept here.
    style_ = t.style;
    const auto g = detail::GeometryOf(t, parent, modal);
    if (!CreateEx(g.exstyle, WC_DIALOG, t.caption.c_str(), g.style, g.rect.left, g.rect.top,
                  g.rect.right - g.rect.left, g.rect.bottom - g.rect.top, parent, 0)) {
      return FALSE;
    }
    if (!detail::CreateItems(GetSafeHwnd(), t, g.units)) {
      // Destroying the half-built dialog may overwrite the last error, so the cause of the failure
      // is saved and put back.
      const DWORD err = GetLastError();
      DestroyWindow();
      SetLastError(err);
      return FALSE;
    }
    return TRUE;
  }
  // WS_VISIBLE is held back so the window does not appear before initialisation; Create and
  // DoModal show it themselves.
  DWORD style = style_ & ~WS_VISIBLE;
  // A modal dialog must be top-level to have an owner, so WS_CHILD is exchanged for WS_POPUP and
  // the other bits stay.
  if (modal && (style & WS_CHILD)) style = (style & ~WS_CHILD) | WS_POPUP;
  DWORD exstyle = exstyle_;
  if (style_ & DS_CONTROL) exstyle |= WS_EX_CONTROLPARENT;
  return CreateEx(exstyle, WC_DIALOG, caption_.c_str(), style, 0, 0, 0, 0, parent, 0);
}

BOOL Dialog::Create(HWND parent) {
  if (!CreateDialogWindow(parent, false)) return FALSE;
  const HWND h = GetSafeHwnd();
  InitDialog(h);
  // Initialisation may have destroyed the window, hence the check. Create still returns TRUE in
  // that case.
  if ((style_ & WS_VISIBLE) && ::IsWindow(h)) ::ShowWindow(h, SW_SHOW);
  return TRUE;
}

BOOL Dialog::PreTranslateMessage(MSG* msg) {
  // Mouse, paint and other messages outside the keyboard range are left to normal dispatch.
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  return ::IsDialogMessage(GetSafeHwnd(), msg);
}

INT_PTR Dialog::DoModal(HWND parent) {
  // Takes the top-level window, so passing a control as parent disables the whole window around
  // it.
  const HWND owner = parent ? ::GetAncestor(parent, GA_ROOT) : 0;
  if (!CreateDialogWindow(owner, true)) return -1;
  const HWND h = GetSafeHwnd();
  // The shared record outlives the window, so its fields can still be read after a handler
  // destroys the dialog.
  auto w = detail::Find(h);
  if (!w) return -1;
  {
    std::lock_guard lock(wait::Mutex());
    // Raised before InitDialog so that EndDialog called during initialisation ends this run
    // instead of just hiding the window.
    ++w->modal_depth;
    w->end_requested = false;
  }
  // Reads fields guarded by the wait mutex, so the direct call below holds it.
  auto done = [&w] { return w->end_requested || w->destroyed; };
  InitDialog(h);

  bool ended;
  {
    std::lock_guard lock(wait::Mutex());
    ended = done();
  }
  bool owner_disabled = false;
  ModalEnd end = ModalEnd::Done;
  // A dialog ended during initialisation skips the loop and is not shown by DoModal.
  if (!ended) {
    // An owner that is already disabled, say by an outer modal dialog, is not noted, so it stays
    // disabled when this one ends.
    if (owner && ::IsWindowEnabled(owner)) {
      ::EnableWindow(owner, FALSE);
      owner_disabled = true;
    }
    ::ShowWindow(h, SW_SHOW);
    if (::IsWindow(h)) ::SetActiveWindow(h);
    end = RunModalLoop(done);
  }

  INT_PTR result;
  {
    std::lock_guard lock(wait::Mutex());
    // With EndDialog(IDOK) this gives 1. A window destroyed without EndDialog, or a loop that
    // stopped for another reason, gives -1.
    result = (end == ModalEnd::Done && w->end_requested) ? w->dialog_result : -1;
    --w->modal_depth;
    w->end_requested = false;
  }
  // The owner comes back before the dialog goes, so it can take the activation.
  if (owner_disabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  // The dialog may have been destroyed inside the loop; otherwise it goes here, so the object can
  // be used for another DoModal.
  if (::IsWindow(h)) {
    ::ShowWindow(h, SW_HIDE);
    ::DestroyWindow(h);
  }
  if (owner && ::IsWindow(owner)) ::SetActiveWindow(owner);
  return result;
}

BOOL Dialog::EndDialog(INT_PTR result) const { return ::EndDialog(GetSafeHwnd(), result); }

LRESULT Dialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The return value of OnInitDialog is the answer, and the message does not reach super_ from
  // here.
  if (msg == WM_INITDIALOG) return OnInitDialog();
  return Window::WindowProc(msg, wp, lp);
}

BOOL Dialog::OnCommand(WPARAM wp, LPARAM) {
  // Button clicks have code 0; other notifications are left to the control. DefDlgProc turns
  // WM_CLOSE into IDCANCEL, so closing the dialog by default also ends in OnCancel.
  if (HIWORD(wp) != 0) return FALSE;
  switch (LOWORD(wp)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace plat::ui
