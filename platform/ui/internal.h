// Shared state of the windows-and-messages core; not for use outside platform/ui.
//
// Locks: queue state (sent, posted and input messages, the quit flag, timers,
// the ended flag, modal state of windows, message boxes) is guarded by the
// layer's wait hub mutex, so a waiting thread's predicate can read it. The
// window tree (text, styles, parent, owner, children) has its own mutex. The
// two are never held together, and neither is held while a window procedure,
// a hook or a callback runs.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"

namespace plat::gfx {
class Surface;
}

namespace plat::ui {
class Window;
}

namespace plat::ui::controls {
struct ControlState;
}

namespace plat::ui::detail {

struct SendRecord {
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  DWORD from = 0;
  // A request to destroy a window owned by the receiving thread, from another thread.
  bool destroy_request = false;
  bool done = false;
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd = 0;
  UINT_PTR id = 0;
  UINT interval = 0;
  std::uint64_t due = 0;
  TIMERPROC proc = nullptr;
};

// Input as the device gives it: a pointer event at a screen point, or a key
// for the thread's focus. It becomes a window message when its thread takes it.
struct RawInput {
  bool mouse = true;
  UINT msg = 0;     // WM_MOUSEMOVE, WM_LBUTTONDOWN, ..., WM_KEYDOWN, WM_KEYUP
  WPARAM wp = 0;    // MK_ flags, or the virtual key
  LPARAM lp = 0;    // key messages: the lParam of the message
  POINT pt{0, 0};   // screen
  HWND root = 0;    // the top-level window it is for
};

// A pending WM_MOUSEHOVER.
struct Hover {
  HWND hwnd = 0;
  std::uint64_t due = 0;
  POINT origin{0, 0};  // screen point the hover rectangle is centred on
  WPARAM wp = 0;       // MK_ flags at the last move
  LPARAM lp = 0;       // client point at the last move
};

struct Queue {
  DWORD tid = 0;
  bool ended = false;
  std::deque<std::shared_ptr<SendRecord>> sent;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  std::deque<RawInput> raw;
  // Windows with a non-empty update region, in the order they became invalid.
  std::vector<HWND> paint;
  std::vector<Hover> hovers;
  // True while the thread blocks in a retrieval with nothing it could take.
  bool waiting = false;
  // True from the moment a retrieval returns a message to the next retrieval.
  bool handling = false;
  // Focus and active window of the thread.
  HWND focus = 0;
  HWND active = 0;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  UINT_PTR next_thread_timer = 1;
  // Guarded by the tree mutex.
  std::unordered_set<HWND> windows;
};

struct ClassRec {
  std::u16string name;
  WNDPROC proc = nullptr;
  UINT style = 0;
  HBRUSH background = 0;
  HCURSOR cursor = 0;
};

struct WindowRec {
  HWND hwnd = 0;
  DWORD tid = 0;
  std::shared_ptr<Queue> queue;
  std::shared_ptr<ClassRec> cls;
  std::atomic<WNDPROC> proc{nullptr};
  std::atomic<Window*> object{nullptr};

  // Guarded by the tree mutex.
  std::u16string text;
  DWORD style = 0;
  DWORD exstyle = 0;
  HWND parent = 0;
  HWND owner = 0;
  UINT_PTR id = 0;
  LONG_PTR userdata = 0;
  std::vector<HWND> children;
  bool destroying = false;
  // Placement: in the parent's client coordinates (before mirroring) for a
  // child, in screen coordinates for a top-level window.
  RECT rect{0, 0, 0, 0};
  // The name the program gives it (a page's layout name, a control's name).
  std::u16string name;
  // Client surface, with the lock of its top-level tree (kept by the top-level window).
  std::shared_ptr<gfx::Surface> surface;
  std::shared_ptr<std::recursive_mutex> tree_lock;
  // Update region (its bounding rectangle) in surface coordinates.
  bool invalid = false;
  RECT update{0, 0, 0, 0};
  bool erase = false;
  // Dialogs: the font (WM_SETFONT), the default button id, the control that had the focus.
  std::uint32_t font = 0;
  WORD defid = 0;
  HWND saved_focus = 0;
  SIZE dlg_units{0, 0};  // base units of the template font
  // The state of a standard control (controls/), made at its WM_NCCREATE.
  std::shared_ptr<controls::ControlState> control;

  // Guarded by the hub mutex.
  int modal_depth = 0;
  bool end_requested = false;
  INT_PTR dialog_result = 0;
  bool destroyed = false;
};

std::mutex& TreeMutex();

DWORD ThisThread();
// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();
// An existing queue of a live thread, or none.
std::shared_ptr<Queue> QueueOf(DWORD tid);

std::shared_ptr<WindowRec> Find(HWND h);
// Find, failing with ERROR_INVALID_WINDOW_HANDLE (the last error) when h names no window.
std::shared_ptr<WindowRec> FindOrFail(HWND h);
LRESULT CallProc(const std::shared_ptr<WindowRec>& w, UINT msg, WPARAM wp, LPARAM lp);
// Queues `rec` for the thread of `w` and blocks until it is handled, handling
// meanwhile what is sent to the calling thread. 0 when the thread ends, the
// window goes away or the program is exiting.
LRESULT SendToOtherThread(const std::shared_ptr<WindowRec>& w, const std::shared_ptr<SendRecord>& rec);
// Handles one message sent from another thread, on the target's thread.
void DeliverSent(const std::shared_ptr<SendRecord>& rec);

// Drops what the queues hold for a window that is going away; with the hub mutex held.
void ForgetWindowLocked(const std::shared_ptr<WindowRec>& w);
// Removes the windows of a thread that has ended, without messages.
void ForgetThreadWindows(const std::shared_ptr<Queue>& q);

enum class Got { Message, Quit, Stopped, None };
struct Filter {
  HWND hwnd = 0;
  UINT min = 0;
  UINT max = 0;
};
// The one retrieval every loop uses. Delivers sent messages first, then gives a
// posted message, an input message, the quit flag or a due timer. `stop` is
// called with the hub mutex held and ends the retrieval when true.
Got Retrieve(MSG* out, const Filter& f, bool remove, bool wait, const std::function<bool()>* stop);

// True when the queue holds nothing but timers; with the hub mutex held.
bool IdleLocked(const Queue& q);
// Every queue but the one of `except` has nothing to handle now (no message,
// no due timer) and is not handling one; with the hub mutex held.
bool AllIdleLocked(DWORD except);
// Counts posts, sends and retrievals, so a waiter can tell a quiet moment.
std::uint64_t Activity();

// The window tree of the layer's other modules; with the tree mutex held.
std::vector<HWND>& ToplevelsLocked();
std::shared_ptr<WindowRec> RootLocked(std::shared_ptr<WindowRec> w);

// Geometry (geometry.cpp). Non-client insets of a style; with no lock needed.
RECT NcInsets(DWORD style, DWORD exstyle);
// Client size of a window; with the tree mutex held.
SIZE ClientSizeLocked(const WindowRec& w);
// Screen position of a window's client origin (its left edge, also for a
// mirrored window); with the tree mutex held.
POINT ClientOriginLocked(const WindowRec& w);
bool MirroredLocked(const WindowRec& w);

// Painting (paint.cpp). Makes or resizes the client surface; with the tree mutex held.
void EnsureSurfaceLocked(WindowRec& w);
// Invalidates a rectangle of the client area (surface coordinates; null: all),
// with or without erase, and optionally every descendant.
void InvalidateWindow(const std::shared_ptr<WindowRec>& w, const RECT* r, bool erase, bool children);
// Forgets the update region of a window that goes away or hides; with the hub mutex held.
void DropPaintLocked(Queue& q, HWND h);
// Produces the WM_PAINT the queue owes, if any (called by the retrieval without locks).
bool NextPaint(const std::shared_ptr<Queue>& q, const Filter& f, MSG* out);
void InstallWindowProvider();
// Default WM_PAINT, WM_ERASEBKGND (by class, or WM_CTLCOLORDLG for dialogs) and WM_CTLCOLOR*.
bool DefPaintProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool dialog, LRESULT* result);

// Input (input.cpp). Turns raw input into a window message for its target:
// true with `out` when it is for the calling thread; false when dropped or
// handed to another thread.
bool CookInput(const RawInput& raw, MSG* out);
// The window goes away or hides: capture, tracking and focus forget it.
void ForgetInputOf(HWND h, bool destroyed);
// Default handling of the input messages in DefWindowProc.
bool DefInputProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// The message hooks of the calling thread see a removed message.
void CallGetMessageHooks(MSG* m);
// The character a key makes with the calling thread's key state, or 0.
WCHAR CharForKey(WPARAM vk, LPARAM lp);
// The next WM_MOUSEHOVER that is due, taken out; with the hub mutex held.
bool TakeDueHoverLocked(Queue& q, const Filter& f, std::uint64_t now, MSG* out);
// Dialogs from templates (dialog.cpp): placement and style, then the controls.
struct TemplateGeometry {
  DWORD style = 0;
  DWORD exstyle = 0;
  RECT rect{};
  SIZE units{};
};
TemplateGeometry GeometryOf(const DialogTemplate& t, HWND parent, bool modal);
bool CreateItems(HWND dialog, const DialogTemplate& t, SIZE units);
// Dialog defaults (dialog.cpp) in DefDlgProc.
bool DefDialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

// The window classes every process has (the standard controls).
struct StandardClass {
  const WCHAR* name;
  WNDPROC proc;
  HCURSOR cursor;
};
const std::vector<StandardClass>& StandardClasses();

// Window objects adopting and giving back existing windows (wnd.h).
bool AdoptWindow(Window* o, HWND h);
HWND ReleaseWindow(Window* o);

// Called once by the layer for the window object being created on this thread.
void SetCreatingObject(Window* w);
LRESULT ObjectProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace plat::ui::detail
