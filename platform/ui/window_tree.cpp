// The window tree: parents, owners, siblings, ids, window longs and texts.
#include <algorithm>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

using namespace plat::ui;
using plat::ui::detail::Find;
using plat::ui::detail::FindOrFail;
using plat::ui::detail::TreeMutex;

HWND GetParent(HWND h) {
  auto w = FindOrFail(h);
  if (!w) return 0;
  std::lock_guard lock(TreeMutex());
  // WS_CHILD decides which link is the answer, so changing that style bit also changes what this
  // returns.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND GetAncestor(HWND h, UINT flags) {
  auto w = Find(h);
  if (!w) return 0;
  std::lock_guard lock(TreeMutex());
  switch (flags) {
    case GA_PARENT:
      // Unlike GetParent, this does not fall back to the owner: a top-level window gives 0.
      return (w->style & WS_CHILD) ? w->parent : 0;
    case GA_ROOT:
      return detail::RootLocked(w)->hwnd;
    case GA_ROOTOWNER: {
      auto r = detail::RootLocked(w);
      // Alternates between climbing to the root and stepping to its owner. For a button in dialog
      // D owned by frame F, the root is D, its owner is F, and F is the answer.
      while (r->owner) {
        auto o = Find(r->owner);
        // An owner that no longer exists ends the walk at the last window found.
        if (!o) break;
        r = detail::RootLocked(o);
      }
      return r->hwnd;
    }
    default:
      return 0;
  }
}

HWND GetWindow(HWND h, UINT cmd) {
  auto w = FindOrFail(h);
  if (!w) return 0;
  std::lock_guard lock(TreeMutex());
  if (cmd == GW_OWNER) return (w->style & WS_CHILD) ? 0 : w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  std::vector<HWND>* sib = detail::SiblingsLocked(*w);
  if (!sib || sib->empty()) return 0;
  // The position is needed for next and previous. With siblings A, B, C, the next of B is C, while
  // the next of C and the previous of A are 0.
  auto it = std::find(sib->begin(), sib->end(), h);
  switch (cmd) {
    case GW_HWNDFIRST:
      return sib->front();
    case GW_HWNDLAST:
      return sib->back();
    case GW_HWNDNEXT:
      // The end test comes first because it + 1 is invalid on an end iterator.
      return (it == sib->end() || it + 1 == sib->end()) ? 0 : *(it + 1);
    case GW_HWNDPREV:
      return (it == sib->end() || it == sib->begin()) ? 0 : *(it - 1);
    default:
      return 0;
  }
}

BOOL IsChild(HWND parent, HWND h) {
  std::lock_guard lock(TreeMutex());
  auto w = Find(h);
  // Starts from the parent of h, so a window is not its own child. The walk stops at a window
  // without WS_CHILD, so owned windows do not count.
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

HWND GetDlgItem(HWND parent, int id) {
  auto p = FindOrFail(parent);
  if (!p) return 0;
  std::lock_guard lock(TreeMutex());
  for (HWND c : p->children) {
    auto cw = Find(c);
    // Looks at direct children in list order, so the first of several equal ids wins. The cast
    // sign-extends, so an id of -1 matches one stored as all ones.
    if (cw && cw->id == static_cast<UINT_PTR>(id)) return c;
  }
  return 0;
}

int GetDlgCtrlID(HWND h) {
  auto w = Find(h);
  if (!w) return 0;
  std::lock_guard lock(TreeMutex());
  // A top-level window reports 0, whatever its id field holds.
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

LONG_PTR GetWindowLongPtr(HWND h, int index) {
  // Just the two style words are answered for another program's window; other indexes go on to the
  // lookup below.
  if (auto other = index == GWL_STYLE || index == GWL_EXSTYLE ? detail::OtherProgramWindow(h) : std::nullopt)
    return static_cast<LONG_PTR>(index == GWL_STYLE ? other->style : other->exstyle);
  auto w = FindOrFail(h);
  if (!w) return 0;
  // The procedure is atomic and is read without the tree mutex.
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc.load());
  std::lock_guard lock(TreeMutex());
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exstyle);
    case GWLP_ID:
      return static_cast<LONG_PTR>(w->id);
    case GWLP_USERDATA:
      return w->userdata;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND h, int index, LONG_PTR value) {
  auto w = FindOrFail(h);
  if (!w) return 0;
  if (index == GWLP_WNDPROC) {
    // Null is refused so that the window keeps a procedure to call.
    if (!value) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // One atomic swap, so two threads that replace the procedure at once each get the one they
    // really replaced, and the chain of calls stays whole.
    return reinterpret_cast<LONG_PTR>(w->proc.exchange(reinterpret_cast<WNDPROC>(value)));
  }
  std::lock_guard lock(TreeMutex());
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      // Keeps the low 32 bits as given. Unlike ShowWindow, it makes or drops no surfaces.
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exstyle);
      w->exstyle = static_cast<DWORD>(value);
      return old;
    case GWLP_ID:
      old = static_cast<LONG_PTR>(w->id);
      w->id = static_cast<UINT_PTR>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userdata;
      w->userdata = value;
      return old;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

BOOL SetWindowText(HWND h, LPCWSTR text) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return ::SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND h, LPWSTR buffer, int capacity) {
  // The buffer is checked before the other program's window is looked up; an unusable one falls
  // through to the return of 0 below.
  if (auto other = buffer && capacity > 0 ? detail::OtherProgramWindow(h) : std::nullopt) {
    plat::CopyTruncate(buffer, static_cast<std::size_t>(capacity), other->text);
    return static_cast<int>(plat::WcsLen(buffer));
  }
  auto w = Find(h);
  if (!w || !buffer || capacity <= 0) {
    // A null buffer or a capacity of 0 or less also returns 0, but leaves the last error alone.
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // On the owner thread the procedure answers, so a window can supply its own text.
  if (w->tid == detail::ThisThread()) {
    return static_cast<int>(::SendMessage(h, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer)));
  }
  std::lock_guard lock(TreeMutex());
  plat::CopyTruncate(buffer, static_cast<std::size_t>(capacity), w->text);
  // Counted after the copy, so a cut text reports the length that fitted.
  return static_cast<int>(plat::WcsLen(buffer));
}

int GetWindowTextLength(HWND h) {
  if (auto other = detail::OtherProgramWindow(h)) return static_cast<int>(other->text.size());
  auto w = FindOrFail(h);
  if (!w) return 0;
  if (w->tid == detail::ThisThread()) return static_cast<int>(::SendMessage(h, WM_GETTEXTLENGTH, 0, 0));
  std::lock_guard lock(TreeMutex());
  // The full stored length, which can exceed what GetWindowText returns for a small buffer.
  return static_cast<int>(w->text.size());
}
