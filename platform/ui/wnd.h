// Window objects: a C++ class per window with virtual handlers, in the manner
// of the framework the program is written for, and the modal dialog.
//
// An object is attached to its window from the window's first message
// (WM_NCCREATE) to its last (WM_NCDESTROY). WindowProc dispatches the common
// messages to the On... handlers; a handler that is not overridden calls
// Default(), which passes the current message to the class's own procedure.
// Use an object on the thread that owns its window.
//
// Message reflection: a notification a control sends its parent (WM_COMMAND
// with a control handle, WM_NOTIFY, WM_DRAWITEM, WM_CTLCOLOR*) reaches the
// parent's object, which offers it to the control's own object first
// (OnChildNotify) and handles it itself only when the control did not take
// it. For WM_COMMAND the parent's OnCommand runs before the offer.
#pragma once

#include <string>

#include "platform/gfx/gdi.h"
#include "platform/ui/messages.h"

struct NMHDR;
struct DRAWITEMSTRUCT;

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
  // Adopts a window that exists (a template's control) on the calling thread:
  // this object's handlers run before the window's own procedure, which
  // Default() calls. FALSE when the object has a window, the window has an
  // object already or belongs to another thread.
  BOOL SubclassWindow(HWND h);
  BOOL SubclassDlgItem(UINT id, HWND parent);
  // Gives the window back its own procedure; returns it (0 without one).
  HWND UnsubclassWindow();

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
  BOOL Invalidate(BOOL erase = TRUE) const;
  BOOL UpdateWindow() const;
  HWND SetFocus() const;
  BOOL SetWindowText(LPCWSTR text) const;
  HWND GetDlgItem(int id) const;
  BOOL GetClientRect(RECT* rect) const;
  BOOL GetWindowRect(RECT* rect) const;
  BOOL SetWindowPos(HWND after, int x, int y, int width, int height, UINT flags) const;
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swp_flags = 0) const;
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swp_flags = 0) const;

  // Offered each message of the framework's pump before it is translated and
  // dispatched, for this window and then each ancestor; TRUE stops it there.
  virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }

  // Called when the object is attached to its window: at creation before
  // WM_NCCREATE, and when it adopts an existing window.
  virtual void PreSubclassWindow() {}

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
  virtual void OnPaint();
  // Nonzero when the background was erased.
  virtual BOOL OnEraseBkgnd(HDC dc);
  // The WM_CTLCOLOR* messages; `type` is the message minus WM_CTLCOLORMSGBOX
  // (1 edit, 3 button, 4 dialog, 6 static).
  virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT type);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnMove(int x, int y);
  virtual void OnSetFocus(HWND old_focus);
  virtual void OnKillFocus(HWND new_focus);
  virtual void OnActivate(UINT state, HWND other);
  virtual void OnMouseMove(UINT flags, POINT pt);
  virtual void OnLButtonDown(UINT flags, POINT pt);
  virtual void OnLButtonUp(UINT flags, POINT pt);
  virtual void OnRButtonDown(UINT flags, POINT pt);
  virtual void OnRButtonUp(UINT flags, POINT pt);
  virtual void OnMouseHover(UINT flags, POINT pt);
  virtual void OnMouseLeave();
  virtual BOOL OnSetCursor(HWND window, UINT hit, UINT message);
  virtual void OnKeyDown(UINT vk, UINT repeat, UINT flags);
  virtual void OnKeyUp(UINT vk, UINT repeat, UINT flags);
  virtual void OnChar(UINT ch, UINT repeat, UINT flags);
  virtual void OnCaptureChanged(HWND capture);
  // WM_NOTIFY not taken by the control; TRUE with the answer in *result when handled.
  virtual BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result);
  // WM_DRAWITEM not taken by the control.
  virtual void OnDrawItem(int id, DRAWITEMSTRUCT* dis);

  // A notification this object's window sent its parent, offered back to it.
  // TRUE when taken, with the parent's answer in *result. The default hands
  // it to the four handlers below.
  virtual BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  // The notification code of a WM_COMMAND; TRUE when taken.
  virtual BOOL OnReflectedCommand(UINT code) { return FALSE; }
  // TRUE when taken, with the answer in *result.
  virtual BOOL OnReflectedNotify(NMHDR* hdr, LRESULT* result) { return FALSE; }
  // An owner-drawn control draws itself; TRUE when it did.
  virtual BOOL DrawItem(DRAWITEMSTRUCT* dis) { return FALSE; }
  // The brush the control paints with (type as in OnCtlColor); 0 leaves the
  // question to the parent.
  virtual HBRUSH CtlColor(HDC dc, UINT type) { return 0; }

 private:
  friend LRESULT detail::ObjectProc(HWND, UINT, WPARAM, LPARAM);
  friend struct detail::WindowAccess;
  struct Current {
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
  };
  // Offers a notification to the object of the control that sent it.
  bool Reflect(HWND control, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  HWND hwnd_ = 0;
  WNDPROC super_ = nullptr;
  Current current_;
  // Handlers of this object running on the stack, and whether WM_NCDESTROY
  // came: PostNcDestroy waits until the outermost one returns.
  int depth_ = 0;
  bool nc_destroyed_ = false;
};

// A dialog window of the dialog class, run modally or modeless: from a
// registered template (dialog.h), which gives its style, size and controls,
// or a plain window whose controls its handlers create.
class Dialog : public Window {
 public:
  explicit Dialog(std::u16string caption = {}, DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU, DWORD exstyle = 0);
  // From the template of that number; creation fails while none is registered.
  explicit Dialog(UINT template_id);

  // Creates the dialog on the calling thread, owned by the top-level window of
  // `parent` (which may belong to another thread), sends WM_INITDIALOG (with
  // the first tab stop, which takes the focus when the answer is TRUE),
  // disables the owner while it runs, shows and activates the dialog and runs
  // a modal loop until EndDialog. Then re-enables and activates the owner,
  // destroys the dialog and returns EndDialog's result; -1 when the creation
  // fails, when a WM_QUIT ends the loop (the quit is posted again) or when the
  // dialog is destroyed without EndDialog. A WS_CHILD style is taken as
  // WS_POPUP. The loop offers keys to the dialog manager through the
  // pre-translate walk.
  INT_PTR DoModal(HWND parent = 0);
  // Creates the dialog modeless (a child of `parent` with WS_CHILD, else
  // owned by it), hidden, with its template's controls, and sends
  // WM_INITDIALOG; shown only with WS_VISIBLE.
  BOOL Create(HWND parent);
  // Keys of the dialog's windows go to IsDialogMessage.
  BOOL PreTranslateMessage(MSG* msg) override;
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
  UINT template_id_ = 0;
};

}  // namespace plat::ui
