// Plain windows: classes, creation and destruction, the window tree, and the
// visible and enabled state. No drawing and no geometry yet.
//
// Where these differ from Win32:
// - ShowWindow knows only shown and hidden; the minimise and maximise
//   commands show the window.
// - When a thread ends, its windows are removed without messages, and the
//   children that other threads own lose their parent.
#pragma once

#include "platform/ui/messages.h"

// Registers a window class; class names compare without case. Returns 0 with
// ERROR_CLASS_ALREADY_EXISTS for a name already registered.
ATOM RegisterClass(const WNDCLASSW* wc);
inline ATOM RegisterClassW(const WNDCLASSW* wc) { return RegisterClass(wc); }

// Creates a window on the calling thread, which owns it from then on. With
// WS_CHILD, `parent` is its parent; otherwise the top-level window of `parent`
// is its owner. `menu` is the child id of a child window. A child of a
// WS_EX_LAYOUTRTL window gets WS_EX_LAYOUTRTL too, unless its extended style
// has WS_EX_NOINHERITLAYOUT. Sends WM_NCCREATE
// and WM_CREATE (lParam: CREATESTRUCTW), then shows the window when the style
// has WS_VISIBLE. Returns 0 with ERROR_CANNOT_FIND_WND_CLASS,
// ERROR_INVALID_WINDOW_HANDLE (bad parent), ERROR_TLW_WITH_WSCHILD, or when
// WM_NCCREATE answers FALSE or WM_CREATE answers -1. Can be made to fail
// with the fail point "CreateWindowEx".
HWND CreateWindowEx(DWORD exstyle, LPCWSTR class_name, LPCWSTR text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE instance, void* param);
inline HWND CreateWindowExW(DWORD exstyle, LPCWSTR class_name, LPCWSTR text, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  return CreateWindowEx(exstyle, class_name, text, style, x, y, width, height, parent, menu, instance, param);
}

// Destroys a window of the calling thread: its owned windows first, then
// WM_DESTROY to it and down its children, then WM_NCDESTROY from the deepest
// child up. Children and owned windows of other threads are destroyed on their
// own threads (a blocking request). Afterwards the handle is dead for good, its
// queued messages and timers are gone, and pending sends to it return 0.
// FALSE with ERROR_INVALID_WINDOW_HANDLE, or ERROR_ACCESS_DENIED for a window
// of another thread.
BOOL DestroyWindow(HWND h);

// From any thread.
BOOL IsWindow(HWND h);
// The thread that owns the window (0 for an invalid one); the process id into *pid.
DWORD GetWindowThreadProcessId(HWND h, DWORD* pid);

// SW_HIDE hides, every other command shows. Sends WM_SHOWWINDOW to the
// window's thread when the state changes (a blocking send from another
// thread). Returns whether the window was visible before.
BOOL ShowWindow(HWND h, int cmd);
// The window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND h);
// Sends WM_ENABLE when the state changes. Returns whether it was disabled before.
BOOL EnableWindow(HWND h, BOOL enable);
// The window's own WS_DISABLED flag only.
BOOL IsWindowEnabled(HWND h);

// The parent of a child window, the owner of a top-level one.
HWND GetParent(HWND h);
HWND GetAncestor(HWND h, UINT flags);
// GW_OWNER, GW_CHILD, and the sibling order (creation order) with
// GW_HWNDFIRST, GW_HWNDLAST, GW_HWNDNEXT, GW_HWNDPREV.
HWND GetWindow(HWND h, UINT cmd);
BOOL IsChild(HWND parent, HWND h);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND h);

LONG_PTR GetWindowLongPtr(HWND h, int index);
// GWL_STYLE keeps WS_VISIBLE and WS_DISABLED as set, without messages.
LONG_PTR SetWindowLongPtr(HWND h, int index, LONG_PTR value);
inline LONG_PTR GetWindowLongPtrW(HWND h, int index) { return GetWindowLongPtr(h, index); }
inline LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) { return SetWindowLongPtr(h, index, value); }

// WM_SETTEXT through the window procedure.
BOOL SetWindowText(HWND h, LPCWSTR text);
// WM_GETTEXT on the owner thread; from another thread the stored text, as Win32 does.
int GetWindowText(HWND h, LPWSTR buffer, int capacity);
int GetWindowTextLength(HWND h);
inline BOOL SetWindowTextW(HWND h, LPCWSTR text) { return SetWindowText(h, text); }
inline int GetWindowTextW(HWND h, LPWSTR buffer, int capacity) { return GetWindowText(h, buffer, capacity); }

// The foreground window of the simulated desktop.
BOOL SetForegroundWindow(HWND h);
HWND GetForegroundWindow();

// Handles WM_NCCREATE (keeps the text), WM_CLOSE (destroys the window),
// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH; 0 for everything else.
LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
inline LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(h, msg, wp, lp); }
// The procedure of the dialog class: WM_CLOSE posts WM_COMMAND IDCANCEL
// instead of destroying; the rest as DefWindowProc.
LRESULT DefDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp);
inline LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return CallWindowProc(proc, h, msg, wp, lp);
}

// Ends the modal loop of a dialog once the handler that called it returns,
// with `result` as DoModal's answer. On a window that is not in a modal loop
// it hides the window and keeps the result. FALSE for an invalid handle.
BOOL EndDialog(HWND h, INT_PTR result);
