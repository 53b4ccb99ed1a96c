#include "platform/ui/wnd.h"

#include "platform/base/clock.h"
#include "platform/ui/internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui {

Window::~Window() {
  if (!hwnd_) return;
  auto w = detail::Find(hwnd_);
  if (w && w->tid == detail::ThisThread()) ::DestroyWindow(hwnd_);
  if (hwnd_) {
    if (w) {
      Window* expected = this;
      w->object.compare_exchange_strong(expected, nullptr);
    }
    hwnd_ = 0;
  }
}

BOOL Window::CreateEx(DWORD exstyle, LPCWSTR class_name, LPCWSTR text, DWORD style, int x, int y, int width,
                      int height, HWND parent, UINT_PTR id, void* param) {
  if (hwnd_) return FALSE;
  detail::SetCreatingObject(this);
  HWND h = ::CreateWindowEx(exstyle, class_name, text, style, x, y, width, height, parent, static_cast<HMENU>(id), 0,
                            param);
  detail::SetCreatingObject(nullptr);
  return h != 0;
}

BOOL Window::DestroyWindow() { return hwnd_ ? ::DestroyWindow(hwnd_) : FALSE; }

Window* Window::FromHandle(HWND h) {
  auto w = detail::Find(h);
  return w ? w->object.load() : nullptr;
}

LRESULT Window::SendMessage(UINT msg, WPARAM wp, LPARAM lp) const { return ::SendMessage(hwnd_, msg, wp, lp); }
BOOL Window::PostMessage(UINT msg, WPARAM wp, LPARAM lp) const { return ::PostMessage(hwnd_, msg, wp, lp); }
BOOL Window::ShowWindow(int cmd) const { return ::ShowWindow(hwnd_, cmd); }
BOOL Window::EnableWindow(BOOL enable) const { return ::EnableWindow(hwnd_, enable); }
BOOL Window::IsWindowVisible() const { return ::IsWindowVisible(hwnd_); }
BOOL Window::IsWindowEnabled() const { return ::IsWindowEnabled(hwnd_); }

LRESULT Window::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lp));
    case WM_COMMAND:
      return OnCommand(wp, lp) ? 0 : Default();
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
    default:
      return Default();
  }
}

LRESULT Window::Default() { return ::CallWindowProc(super_, hwnd_, current_.msg, current_.wp, current_.lp); }

LRESULT Window::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) { return ::CallWindowProc(super_, hwnd_, msg, wp, lp); }

int Window::OnCreate(CREATESTRUCTW*) { return static_cast<int>(Default()); }
BOOL Window::OnCommand(WPARAM, LPARAM) { return FALSE; }
void Window::OnClose() { Default(); }
void Window::OnDestroy() { Default(); }
void Window::OnNcDestroy() { Default(); }
void Window::OnTimer(UINT_PTR) { Default(); }
void Window::OnShowWindow(BOOL, UINT) { Default(); }
void Window::OnEnable(BOOL) { Default(); }

Dialog::Dialog(std::u16string caption, DWORD style, DWORD exstyle)
    : caption_(std::move(caption)), style_(style), exstyle_(exstyle) {}

BOOL Dialog::CreateDialogWindow(HWND parent, bool modal) {
  DWORD style = style_ & ~WS_VISIBLE;
  if (modal && (style & WS_CHILD)) style = (style & ~WS_CHILD) | WS_POPUP;
  return CreateEx(exstyle_, WC_DIALOG, caption_.c_str(), style, 0, 0, 0, 0, parent, 0);
}

BOOL Dialog::Create(HWND parent) {
  if (!CreateDialogWindow(parent, false)) return FALSE;
  const HWND h = GetSafeHwnd();
  ::SendMessage(h, WM_INITDIALOG, 0, 0);
  if ((style_ & WS_VISIBLE) && ::IsWindow(h)) ::ShowWindow(h, SW_SHOW);
  return TRUE;
}

INT_PTR Dialog::DoModal(HWND parent) {
  const HWND owner = parent ? ::GetAncestor(parent, GA_ROOT) : 0;
  if (!CreateDialogWindow(owner, true)) return -1;
  const HWND h = GetSafeHwnd();
  auto w = detail::Find(h);
  if (!w) return -1;
  {
    std::lock_guard lock(wait::Mutex());
    ++w->modal_depth;
    w->end_requested = false;
  }
  auto done = [&w] { return w->end_requested || w->destroyed; };
  ::SendMessage(h, WM_INITDIALOG, 0, 0);

  bool ended;
  {
    std::lock_guard lock(wait::Mutex());
    ended = done();
  }
  bool owner_disabled = false;
  ModalEnd end = ModalEnd::Done;
  if (!ended) {
    if (owner && ::IsWindowEnabled(owner)) {
      ::EnableWindow(owner, FALSE);
      owner_disabled = true;
    }
    ::ShowWindow(h, SW_SHOW);
    end = RunModalLoop(done);
  }

  INT_PTR result;
  {
    std::lock_guard lock(wait::Mutex());
    result = (end == ModalEnd::Done && w->end_requested) ? w->dialog_result : -1;
    --w->modal_depth;
    w->end_requested = false;
  }
  // The owner comes back before the dialog goes, so it can take the activation.
  if (owner_disabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (::IsWindow(h)) {
    ::ShowWindow(h, SW_HIDE);
    ::DestroyWindow(h);
  }
  return result;
}

BOOL Dialog::EndDialog(INT_PTR result) const { return ::EndDialog(GetSafeHwnd(), result); }

LRESULT Dialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return OnInitDialog();
  return Window::WindowProc(msg, wp, lp);
}

BOOL Dialog::OnCommand(WPARAM wp, LPARAM) {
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
