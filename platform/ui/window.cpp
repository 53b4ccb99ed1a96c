// Window classes, creation and destruction, and the default procedures.
#include "platform/ui/window.h"

#include <unistd.h>

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/wnd.h"

namespace plat::ui::detail {

// Holds the window classes, the table of window records and the tree of parents and owners, and
// takes a window from creation to its end. CreateWindowEx puts a record in the table and the tree
// before it sends WM_NCCREATE and WM_CREATE; DestroyWindow runs DestroyTree, whose last step,
// Finalize, removes the handle. A Window object is bound to its record through WindowAccess, which
// puts ObjectProc in place of the procedure and keeps the former one in super_. The tree mutex
// guards classes, links and text, and is released before a window procedure runs.
struct WindowAccess {
  static void Attach(Window* o, const std::shared_ptr<WindowRec>& w) {
    o->hwnd_ = w->hwnd;
    // Must be read before ObjectProc is stored below, or super_ would lead back to ObjectProc
    // itself.
    o->super_ = w->proc.load();
    o->nc_destroyed_ = false;
    w->object = o;
    w->proc = &ObjectProc;
  }
  // Binds an object to a window that already exists. Refused when the object has a window, when
  // the window belongs to another thread, or when another object holds it; the compare-exchange
  // lets just one of two competing objects win.
  static bool Adopt(Window* o, const std::shared_ptr<WindowRec>& w) {
    if (o->hwnd_ || w->tid != ThisThread()) return false;
    Window* none = nullptr;
    if (!w->object.compare_exchange_strong(none, o)) return false;
    o->hwnd_ = w->hwnd;
    o->super_ = w->proc.load();
    o->nc_destroyed_ = false;
    w->proc = &ObjectProc;
    o->PreSubclassWindow();
    return true;
  }
  // Undoes the binding while the window lives on with its former procedure. The handle is copied
  // first because Detach sets hwnd_ to 0.
  static HWND Release(Window* o) {
    const HWND h = o->hwnd_;
    auto w = Find(h);
    if (!w) return 0;
    w->proc = o->super_;
    Detach(o, w.get());
    return h;
  }
  static void Created(Window* o) { o->PreSubclassWindow(); }
  static void Detach(Window* o, WindowRec* w) {
    if (w) {
      Window* expected = o;
      // Clears the record's pointer only if it still names this object, so a later owner is not
      // cut off.
      w->object.compare_exchange_strong(expected, nullptr);
    }
    o->hwnd_ = 0;
  }
};

Registry& Reg() {
  // Built once on first use and never deleted, so it stays usable for threads that still run while
  // the program exits.
  static Registry* reg = [] {
    auto* r = new Registry;
    auto dialog = std::make_shared<ClassRec>();
    dialog->name = WC_DIALOG;
    dialog->proc = &::DefDlgProc;
    r->classes[dialog->name] = dialog;
    for (const auto& s : StandardClasses()) {
      auto c = std::make_shared<ClassRec>();
      c->name = s.name;
      c->proc = s.proc;
      c->cursor = s.cursor;
      r->classes[c->name] = c;
    }
    return r;
  }();
  return *reg;
}

// The tree mutex must be held for as long as the returned list is used. Null means that the
// parent's handle is already gone, so there is no list to edit.
std::vector<HWND>* SiblingsLocked(const WindowRec& w) {
  if ((w.style & WS_CHILD) && w.parent) {
    auto p = Find(w.parent);
    return p ? &p->children : nullptr;
  }
  return &Reg().toplevels;
}

namespace {

HandleTable<WindowRec>& Table() {
  static auto* table = new HandleTable<WindowRec>(FirstWindowHandle());
  return *table;
}

// Set by SetCreatingObject and taken by the next CreateWindowEx on the same thread, which binds
// the object before the first message.
thread_local Window* t_creating = nullptr;

void Erase(std::vector<HWND>& list, HWND h) { list.erase(std::remove(list.begin(), list.end(), h), list.end()); }

// The last step of a destruction: the handle dies and the queues forget it.
void Finalize(const std::shared_ptr<WindowRec>& w) {
  // Must come before the handle is removed, since ForgetInputOf looks the window up to clear focus
  // and active window.
  ForgetInputOf(w->hwnd, true);
  {
    std::lock_guard lock(TreeMutex());
    if (auto* sib = SiblingsLocked(*w)) Erase(*sib, w->hwnd);
    w->queue->windows.erase(w->hwnd);
    if (Reg().foreground == w->hwnd) Reg().foreground = 0;
  }
  Table().Remove(w->hwnd);
  {
    std::lock_guard lock(wait::Mutex());
    ForgetWindowLocked(w);
  }
  // Wakes blocked threads, so that a sender waiting on this window can stop waiting.
  wait::NotifyAll();
  // ObjectProc normally detaches at WM_NCDESTROY; this catches an object whose window had another
  // procedure by then.
  if (Window* o = w->object.load()) WindowAccess::Detach(o, w.get());
}

// Destroys a window of any thread: directly on its own thread, else by a
// request its thread carries out.
void DestroyAnywhere(HWND h) {
  auto w = Find(h);
  if (!w) return;
  if (w->tid == ThisThread()) {
    ::DestroyWindow(h);
    return;
  }
  // DestroyWindow refuses windows of other threads, so the owning thread gets a destroy request in
  // its queue of sent messages.
  auto rec = std::make_shared<SendRecord>();
  rec->hwnd = h;
  rec->from = ThisThread();
  rec->destroy_request = true;
  SendToOtherThread(w, rec);
}

std::vector<HWND> OwnedBy(HWND h) {
  std::vector<HWND> owned;
  std::lock_guard lock(TreeMutex());
  for (HWND t : Reg().toplevels) {
    auto w = Find(t);
    if (w && w->owner == h) owned.push_back(t);
  }
  return owned;
}

// Runs on the window's own thread with `destroying` already set. For a parent with one child the
// order is WM_DESTROY to the parent, WM_DESTROY and WM_NCDESTROY to the child, then WM_NCDESTROY
// to the parent. A handler of WM_DESTROY can therefore still reach the children, and one of
// WM_NCDESTROY cannot count on them.
void DestroyTree(const std::shared_ptr<WindowRec>& w) {
  for (HWND o : OwnedBy(w->hwnd)) DestroyAnywhere(o);
  ::SendMessage(w->hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard lock(TreeMutex());
    // Copied after WM_DESTROY, whose handler may add or remove children, and because each child's
    // Finalize erases it from the original list.
    children = w->children;
  }
  for (HWND c : children) {
    auto cw = Find(c);
    if (!cw) continue;
    if (cw->tid != ThisThread()) {
      DestroyAnywhere(c);
      continue;
    }
    {
      std::lock_guard lock(TreeMutex());
      // An outer call on this thread is already destroying the child, for instance when the
      // child's own WM_DESTROY handler destroys the parent; that call finishes it.
      if (cw->destroying) continue;
      cw->destroying = true;
    }
    DestroyTree(cw);
  }
  ::SendMessage(w->hwnd, WM_NCDESTROY, 0, 0);
  Finalize(w);
}

}  // namespace

// Not recursive: SiblingsLocked, RootLocked and ToplevelsLocked expect it to be held and do not
// lock it themselves.
std::mutex& TreeMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<HWND>& ToplevelsLocked() { return Reg().toplevels; }

// The top-level window above h (h itself when it is one); with the tree mutex held.
std::shared_ptr<WindowRec> RootLocked(std::shared_ptr<WindowRec> w) {
  while (w && (w->style & WS_CHILD) && w->parent) {
    auto p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w;
}

// The shared pointer keeps the record alive after the handle is removed, so a caller may go on
// using it across a handler that destroys the window.
std::shared_ptr<WindowRec> Find(HWND h) { return h ? Table().Get(h) : nullptr; }

std::shared_ptr<WindowRec> FindOrFail(HWND h) {
  auto w = Find(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

LRESULT CallProc(const std::shared_ptr<WindowRec>& w, UINT msg, WPARAM wp, LPARAM lp) {
  // Loaded once, so a procedure swapped by another thread cannot change between the test and the
  // call.
  WNDPROC proc = w->proc.load();
  return proc ? proc(w->hwnd, msg, wp, lp) : ::DefWindowProc(w->hwnd, msg, wp, lp);
}

void SetCreatingObject(Window* w) { t_creating = w; }

bool AdoptWindow(Window* o, HWND h) {
  auto w = FindOrFail(h);
  if (!w) return false;
  if (!WindowAccess::Adopt(o, w)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

HWND ReleaseWindow(Window* o) { return WindowAccess::Release(o); }

LRESULT ObjectProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Find(h);
  Window* o = w ? w->object.load() : nullptr;
  // With no object bound there is no super_ to ask, so the class's own procedure takes the
  // message.
  if (!o) return ::CallWindowProc(w && w->cls ? w->cls->proc : &::DefWindowProc, h, msg, wp, lp);
  // Messages nest, so the outer message is put back once the inner one returns.
  const Window::Current saved = o->current_;
  o->current_ = {msg, wp, lp};
  ++o->depth_;
  const LRESULT result = o->WindowProc(msg, wp, lp);
  --o->depth_;
  o->current_ = saved;
  if (msg == WM_NCDESTROY) {
    WindowAccess::Detach(o, w.get());
    o->nc_destroyed_ = true;
  }
  // PostNcDestroy may delete the object, so it waits until no WindowProc of that object is on the
  // stack, and the object is not touched afterwards. If a WM_CLOSE handler destroys the window,
  // WM_NCDESTROY arrives at depth 2 and leaves depth 1; the call comes when WM_CLOSE returns and
  // the depth is 0.
  if (o->depth_ == 0 && o->nc_destroyed_) {
    o->nc_destroyed_ = false;
    o->PostNcDestroy();
  }
  return result;
}

// Takes down all windows of one queue without calling their procedures: no WM_DESTROY or
// WM_NCDESTROY is sent. The list `gone` keeps the records alive after their handles are removed.
void ForgetThreadWindows(const std::shared_ptr<Queue>& q) {
  std::vector<std::shared_ptr<WindowRec>> gone;
  {
    std::lock_guard lock(TreeMutex());
    for (HWND h : q->windows) {
      if (auto w = Find(h)) gone.push_back(w);
    }
    q->windows.clear();
  }
  for (const auto& w : gone) Table().Remove(w->hwnd);
  {
    std::lock_guard lock(TreeMutex());
    Registry& reg = Reg();
    for (const auto& w : gone) {
      if (auto* sib = SiblingsLocked(*w)) Erase(*sib, w->hwnd);
      for (HWND c : w->children) {
        // Children that belong to other threads survive without a parent; those in `gone` no
        // longer resolve and are skipped. Owned windows below are treated the same way.
        if (auto cw = Find(c)) cw->parent = 0;
      }
      for (HWND t : reg.toplevels) {
        auto tw = Find(t);
        if (tw && tw->owner == w->hwnd) tw->owner = 0;
      }
      if (reg.foreground == w->hwnd) reg.foreground = 0;
    }
  }
  {
    std::lock_guard lock(wait::Mutex());
    for (const auto& w : gone) ForgetWindowLocked(w);
  }
  wait::NotifyAll();
  for (const auto& w : gone) {
    if (Window* o = w->object.load()) WindowAccess::Detach(o, w.get());
  }
}

}  // namespace plat::ui::detail

using namespace plat::ui;
using plat::ui::detail::Find;
using plat::ui::detail::FindOrFail;
using plat::ui::detail::TreeMutex;

ATOM RegisterClass(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto c = std::make_shared<detail::ClassRec>();
  c->name = wc->lpszClassName;
  c->proc = wc->lpfnWndProc;
  c->style = wc->style;
  c->background = wc->hbrBackground;
  c->cursor = wc->hCursor;
  std::lock_guard lock(TreeMutex());
  auto& classes = detail::Reg().classes;
  // Built-in classes share this map, so their names cannot be registered again either.
  if (classes.count(c->name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  classes[c->name] = c;
  // The number comes from the count after insertion: the 21st class gets 0xC015. CreateWindowEx
  // finds classes by name, not by this number.
  return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowEx(DWORD exstyle, LPCWSTR class_name, LPCWSTR text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  Window* object = detail::t_creating;
  // Taken before the first failure return, so a failed creation does not leave the object to be
  // bound to some later window.
  detail::t_creating = nullptr;
  if (auto e = plat::fail::Check("CreateWindowEx")) {
    SetLastError(*e);
    return 0;
  }
  std::shared_ptr<detail::ClassRec> cls;
  {
    std::lock_guard lock(TreeMutex());
    auto& classes = detail::Reg().classes;
    auto it = classes.find(std::u16string_view(detail::OrEmpty(class_name)));
    if (it != classes.end()) cls = it->second;
  }
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return 0;
  }
  std::shared_ptr<detail::WindowRec> p;
  if (parent) {
    p = Find(parent);
    if (!p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else if (style & WS_CHILD) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return 0;
  }
  auto w = std::make_shared<detail::WindowRec>();
  w->tid = detail::ThisThread();
  w->queue = detail::CurrentQueue();
  w->cls = cls;
  w->proc = cls->proc;
  // The window stays hidden until WM_CREATE has succeeded; ShowWindow at the end makes it visible.
  w->style = style & ~WS_VISIBLE;
  w->exstyle = exstyle;
  // A child of a mirrored window is mirrored too, unless it declines.
  if ((style & WS_CHILD) && p && !(exstyle & WS_EX_NOINHERITLAYOUT)) {
    std::lock_guard lock(TreeMutex());
    if (p->exstyle & WS_EX_LAYOUTRTL) w->exstyle |= WS_EX_LAYOUTRTL;
  }
  // A default x overrides y as well, and a default width overrides the height: x CW_USEDEFAULT
  // with y 50 gives 0, 0.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  const HWND h = detail::Table().Add(w);
  w->hwnd = h;
  {
    std::lock_guard lock(TreeMutex());
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child the menu argument carries the control id.
      w->id = menu;
      p->children.push_back(h);
    } else {
      // The owner is a top-level window even when `parent` is a control inside it.
      if (p) w->owner = detail::RootLocked(p)->hwnd;
      detail::Reg().toplevels.push_back(h);
    }
    w->queue->windows.insert(h);
    detail::EnsureSurfaceLocked(*w);
  }
  if (!(style & WS_CHILD)) detail::NoteToplevel(h, instance);
  if (object) {
    // Bound before WM_NCCREATE, so the object sees every creation message.
    detail::WindowAccess::Attach(object, w);
    detail::WindowAccess::Created(object);
  }

  // Carries the position and size after defaults, but the styles as the caller gave them,
  // WS_VISIBLE included. It lives on this stack, so handlers may use it only during the two sends.
  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), text, class_name, exstyle};
  // A refusal here skips WM_DESTROY and sends WM_NCDESTROY alone; -1 from WM_CREATE goes through
  // the full DestroyWindow.
  if (!::SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    ::SendMessage(h, WM_NCDESTROY, 0, 0);
    detail::Finalize(w);
    return 0;
  }
  if (::SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    ::DestroyWindow(h);
    return 0;
  }
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

BOOL DestroyWindow(HWND h) {
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  if (w->tid != detail::ThisThread()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard lock(TreeMutex());
    // Stops the recursion when a handler running during the destruction calls DestroyWindow again.
    if (w->destroying) return FALSE;
    w->destroying = true;
    w->style &= ~WS_VISIBLE;
  }
  detail::DestroyTree(w);
  return TRUE;
}

// Handles of other programs' windows count too, although Find does not know them.
BOOL IsWindow(HWND h) { return Find(h) != nullptr || detail::OtherProgramWindow(h); }

DWORD GetWindowThreadProcessId(HWND h, DWORD* pid) {
  if (auto other = detail::OtherProgramWindow(h)) {
    if (pid) *pid = other->pid;
    return other->tid;
  }
  auto w = FindOrFail(h);
  if (!w) return 0;
  if (pid) *pid = static_cast<DWORD>(::getpid());
  return w->tid;
}

LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Find(h);
  if (!w) return 0;
  LRESULT handled = 0;
  if (detail::DefPaintProc(h, msg, wp, lp, false, &handled) || detail::DefInputProc(h, msg, wp, lp, &handled)) {
    return handled;
  }
  switch (msg) {
    // The title is stored here, and the nonzero result lets creation go on. A procedure that keeps
    // this message to itself must return nonzero and has no title stored.
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      std::lock_guard lock(TreeMutex());
      w->text = cs && cs->lpszName ? cs->lpszName : u"";
      return TRUE;
    }
    case WM_CLOSE:
      ::DestroyWindow(h);
      return 0;
    case WM_SETTEXT: {
      std::lock_guard lock(TreeMutex());
      w->text = detail::OrEmpty(reinterpret_cast<LPCWSTR>(lp));
      return TRUE;
    }
    case WM_GETTEXT: {
      if (wp == 0 || lp == 0) return 0;
      auto* buffer = reinterpret_cast<LPWSTR>(lp);
      std::lock_guard lock(TreeMutex());
      plat::CopyTruncate(buffer, static_cast<std::size_t>(wp), w->text);
      // Measures the buffer, not the title, because a short buffer receives a cut copy.
      return static_cast<LRESULT>(plat::WcsLen(buffer));
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(TreeMutex());
      return static_cast<LRESULT>(w->text.size());
    }
    default:
      return 0;
  }
}

LRESULT DefDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT handled = 0;
  if (detail::DefDialogProc(h, msg, wp, lp, &handled)) return handled;
  // Closing becomes a posted Cancel command, so the dialog's own handler decides; the destruction
  // in DefWindowProc is not reached.
  if (msg == WM_CLOSE) {
    PostMessage(h, WM_COMMAND, MAKELONG(IDCANCEL, 0), static_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(h, msg, wp, lp) : DefWindowProc(h, msg, wp, lp);
}

BOOL EndDialog(HWND h, INT_PTR result) {
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  bool modal;
  {
    // The result and the end flag change together under the wait mutex, the lock under which a
    // modal loop asks whether it is done.
    std::lock_guard lock(plat::wait::Mutex());
    w->dialog_result = result;
    modal = w->modal_depth > 0;
    if (modal) w->end_requested = true;
  }
  if (modal) plat::wait::NotifyAll();
  // Without a modal loop the window is only hidden; its handle stays valid until DestroyWindow.
  if (!modal) ShowWindow(h, SW_HIDE);
  return TRUE;
}
