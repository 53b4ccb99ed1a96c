// Window objects: a C++ class per window with virtual handlers, in the manner
// of the framework the program is written for, and the modal dialog.
//
// An object is attached to its window from the window's first message
// (WM_NCCREATE) to its last (WM_NCDESTROY). WindowProc dispatches the common
// messages to the On... handlers; a handler that is not overridden calls
// Default(), which passes the current message to the class's own procedure.
// Use an object on the thread that owns its window.
#pragma once

#include <string>

#include "platform/ui/messages.h"

namespace plat::ui {

namespace detail {
LRESULT ObjectProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
struct WindowAccess;
}  // namespace detail

class Window {
 public:
  Window() = default;
  // Destroys the window when the calling thread owns it; otherwise only
  // detaches the object, and the window goes on with its class's procedure.
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // CreateWindowEx with this object attached. FALSE when the object has a window already.
  BOOL CreateEx(DWORD exstyle, LPCWSTR class_name, LPCWSTR text, DWORD style, int x, int y, int width, int height,
                HWND parent, UINT_PTR id = 0, void* param = nullptr);
  BOOL DestroyWindow();

  HWND GetSafeHwnd() const { return hwnd_; }
  operator HWND() const { return hwnd_; }
  // The object attached to a window, or nullptr.
  static Window* FromHandle(HWND h);

  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;
  BOOL ShowWindow(int cmd) const;
  BOOL EnableWindow(BOOL enable) const;
  BOOL IsWindowVisible() const;
  BOOL IsWindowEnabled() const;

 protected:
  virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
  // The current message, passed to the class's procedure.
  LRESULT Default();
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);

  // 0 to go on, -1 to fail the creation.
  virtual int OnCreate(CREATESTRUCTW* cs);
  // TRUE when the command was handled.
  virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
  virtual void OnClose();
  virtual void OnDestroy();
  virtual void OnNcDestroy();
  // After the last message, with the object detached; may delete the object.
  virtual void PostNcDestroy() {}
  virtual void OnTimer(UINT_PTR id);
  virtual void OnShowWindow(BOOL show, UINT status);
  virtual void OnEnable(BOOL enable);

 private:
  friend LRESULT detail::ObjectProc(HWND, UINT, WPARAM, LPARAM);
  friend struct detail::WindowAccess;
  struct Current {
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
  };
  HWND hwnd_ = 0;
  WNDPROC super_ = nullptr;
  Current current_;
  // Handlers of this object running on the stack, and whether WM_NCDESTROY
  // came: PostNcDestroy waits until the outermost one returns.
  int depth_ = 0;
  bool nc_destroyed_ = false;
};

// A dialog window of the dialog class, run modally or modeless. Templates
// (controls from a resource) come with the dialog work; until then a dialog
// is a plain window whose controls its handlers create.
class Dialog : public Window {
 public:
  explicit Dialog(std::u16string caption = {}, DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU, DWORD exstyle = 0);

  // Creates the dialog on the calling thread, owned by the top-level window of
  // `parent` (which may belong to another thread), sends WM_INITDIALOG,
  // disables the owner while it runs, shows the dialog and runs a modal loop
  // until EndDialog. Then re-enables the owner, destroys the dialog and returns
  // EndDialog's result; -1 when the creation fails, when a WM_QUIT ends the
  // loop (the quit is posted again) or when the dialog is destroyed without
  // EndDialog. A WS_CHILD style is taken as WS_POPUP.
  INT_PTR DoModal(HWND parent = 0);
  // Creates the dialog modeless (a child of `parent` with WS_CHILD, else
  // owned by it) and sends WM_INITDIALOG; shown only with WS_VISIBLE.
  BOOL Create(HWND parent);
  BOOL EndDialog(INT_PTR result) const;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  // IDOK calls OnOK and IDCANCEL OnCancel.
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

 private:
  BOOL CreateDialogWindow(HWND parent, bool modal);
  std::u16string caption_;
  DWORD style_;
  DWORD exstyle_;
};

}  // namespace plat::ui
