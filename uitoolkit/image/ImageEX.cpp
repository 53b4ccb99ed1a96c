/*
 * Turns image bytes into a decoded picture, paints it into a device context and plays its frames
 * from a worker thread. LoadFile and LoadID first drop the old picture, then fetch bytes and pass
 * them to LoadFromMemory, where decoding happens. StartAnimation gives the thread a window DC, a
 * reference to the picture and copies of the rectangle and scale factors, so a run keeps the
 * values it began with. The thread fills the frame count and delay list itself, and Release clears
 * them only after joining it. Exceptions are caught at the loading, drawing and animation entry
 * points and turned into return codes.
 */
#include "uitoolkit/image/ImageEX.h"

#include <algorithm>
#include <exception>

#include "foundation/log/LogWriter.h"
#include "platform/base/clock.h"
#include "platform/fs/fs.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/resource.h"

namespace {

// The cause codes of a file exception for the errors an open can give.
DWORD FileExceptionCause(DWORD error) {
  // The result is not the Win32 code itself: ERROR_SHARING_VIOLATION, for instance, is 32 and
  // comes back as 11. Errors not listed become 1.
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND: return 3;
    case ERROR_TOO_MANY_OPEN_FILES: return 4;
    case ERROR_ACCESS_DENIED: return 5;
    case ERROR_INVALID_HANDLE: return 6;
    case ERROR_SHARING_VIOLATION: return 11;
    case 33: return 12;   // lock violation
    case 112: return 13;  // disk full
    case ERROR_HANDLE_EOF: return 14;
    default: return 1;
  }
}

// A delay of 0 would redraw without pause.
constexpr DWORD kZeroDelayMs = 100;
// Applies when the delay list exists but is empty. A picture with no list at all ends the thread
// in Initialize before this is used.
constexpr DWORD kNoDelaysMs = 300;

}  // namespace

CImageEX::CImageEX()
    : m_dScaleX(1.0),
      m_dScaleY(1.0),
      m_nFrameCount(0),
      m_hAnimWnd(0),
      m_rcAnimation{0, 0, 0, 0},
      m_bStop(false),
      m_bAnimating(false),
      m_bLoaded(FALSE) {}

CImageEX::~CImageEX() {
  // Destroying a std::thread that is still joinable terminates the program, so the join has to
  // happen before the members go.
  StopAnimation();
  Release();
}

DWORD CImageEX::LoadFile(LPCWSTR lpszPath) {
  try {
    // A bad path is refused before anything is touched, so the current picture stays. Past this
    // check the old picture is gone even if the new file fails to open.
    if (!lpszPath || !*lpszPath) return ERROR_INVALID_PARAMETER;
    StopAnimation();
    Release();
    HANDLE h = CreateFileW(lpszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) return FileExceptionCause(GetLastError());
    DWORD size = GetFileSize(h, nullptr);
    if (size == 0 || size == INVALID_FILE_SIZE) {
      CloseHandle(h);
      return ERROR_INVALID_DATA;
    }
    std::vector<BYTE> bytes(size);
    DWORD read = 0;
    BOOL ok = ReadFile(h, bytes.data(), size, &read, nullptr);
    CloseHandle(h);
    if (!ok || read != size) return ERROR_INVALID_DATA;
    DWORD result = LoadFromMemory(bytes.data(), size);
    if (result == 0) m_bLoaded = TRUE;
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CImageEX::LoadFile !!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CImageEX::LoadID(HMODULE hModule, LPCWSTR lpszName) {
  try {
    // The name may be an integer id carried in the pointer value. IS_INTRESOURCE is tested first
    // because such a pointer must not be dereferenced.
    if (!lpszName || (!IS_INTRESOURCE(lpszName) && !*lpszName)) return ERROR_INVALID_PARAMETER;
    StopAnimation();
    Release();
    HRSRC res = 0;
    if (hModule) res = FindResourceW(hModule, lpszName, u"IMAGE");
    if (!res) {
      // The handle is cleared along with the fallback search, because SizeofResource and
      // LoadResource below must get the module in which the resource was found.
      hModule = 0;
      res = FindResourceW(0, lpszName, u"IMAGE");
    }
    if (!res) return ERROR_INVALID_FUNCTION;
    DWORD size = SizeofResource(hModule, res);
    const void* data = LockResource(LoadResource(hModule, res));
    if (size == 0 || !data) return ERROR_INVALID_FUNCTION;
    DWORD result = LoadFromMemory(static_cast<const BYTE*>(data), size);
    if (result == 0) m_bLoaded = TRUE;
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CImageEX::LoadID !!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CImageEX::LoadFromMemory(const BYTE* pData, DWORD dwSize) {
  if (!pData || dwSize == 0) return ERROR_INVALID_FUNCTION;
  StopAnimation();
  // The member is replaced only after a successful decode. On a direct call with bytes that do not
  // decode, the animation stops but the previous picture remains.
  auto picture = plat::gfx::Picture::Decode(std::span<const BYTE>(pData, dwSize));
  if (!picture) return ERROR_INVALID_FUNCTION;
  m_pPicture = std::move(picture);
  return ERROR_SUCCESS;
}

void CImageEX::Release() {
  StopAnimation();
  m_pPicture.reset();
  m_pFrameDelays.reset();
  m_nFrameCount = 0;
  // Nothing is loaded once the picture is gone.
  m_bLoaded = FALSE;
}

UINT CImageEX::GetWidth() const { return m_pPicture ? static_cast<UINT>(m_pPicture->Width()) : 0; }

UINT CImageEX::GetHeight() const { return m_pPicture ? static_cast<UINT>(m_pPicture->Height()) : 0; }

UINT CImageEX::GetFrameCount() const { return m_pPicture ? static_cast<UINT>(m_pPicture->FrameCount()) : 0; }

std::vector<UINT> CImageEX::GetFrameDelays() const {
  if (!m_pPicture || !m_pPicture->Delays()) return {};
  return *m_pPicture->Delays();
}

DWORD CImageEX::Draw(const RECT* pRect, HDC hDC, int nDrawMode) {
  try {
    // This local reference keeps the picture alive until the call ends, even if the member is
    // reset meanwhile.
    auto picture = m_pPicture;
    if (!hDC || !picture) return ERROR_INVALID_PARAMETER;
    LONG pw = picture->Width(), ph = picture->Height();
    // A zero in either factor switches off scaling in both directions. Results are cut to whole
    // pixels: a width of 101 at 0.5 gives 50.
    if (m_dScaleX != 0 && m_dScaleY != 0) {
      pw = static_cast<LONG>(pw * m_dScaleX);
      ph = static_cast<LONG>(ph * m_dScaleY);
    }
    RECT r = pRect ? *pRect : RECT{0, 0, 0, 0};
    LONG rw = r.right - r.left, rh = r.bottom - r.top;
    // A rectangle without width or height supplies just its top left corner, and a null one draws
    // at 0,0. STRETCH matches neither branch and keeps the rectangle as given.
    if (rw == 0 || rh == 0 || nDrawMode == ACTUAL) {
      r = RECT{r.left, r.top, r.left + pw, r.top + ph};
    } else if (nDrawMode == CENTER_FIX) {
      // The size divides the box below, so a zero must leave here.
      if (pw == 0 || ph == 0) return ERROR_INVALID_DATA;
      // The largest size that fits the box, never enlarged.
      float scale = std::min({static_cast<float>(rw) / static_cast<float>(pw),
                              static_cast<float>(rh) / static_cast<float>(ph), 1.0f});
      // A 400x200 picture in a 100x100 box gets the scale min(0.25, 0.5, 1.0) = 0.25. It is drawn
      // at 100x50, 25 pixels below the top of the box.
      LONG dw = static_cast<LONG>(static_cast<float>(pw) * scale);
      LONG dh = static_cast<LONG>(static_cast<float>(ph) * scale);
      LONG left = r.left + (rw - dw) / 2, top = r.top + (rh - dh) / 2;
      r = RECT{left, top, left + dw, top + dh};
    }
    DWORD layout = GetLayout(hDC);
    bool rtl = layout != GDI_ERROR && (layout & LAYOUT_RTL);
    if (rtl) {
      // Mirroring is turned off so the picture itself is not flipped; its place is mirrored by
      // hand instead.
      SetLayout(hDC, 0);
      auto surface = plat::gfx::DcSurface(hDC);
      LONG client = surface ? surface->Width() : 0;
      LONG w = r.right - r.left;
      // With a surface 200 wide, a span of 10 to 60 becomes 140 to 190. The width is saved first
      // because the left edge is overwritten before the right one is computed.
      r.left = client - r.right;
      r.right = r.left + w;
    }
    bool drawn = plat::gfx::DrawPicture(hDC, *picture, 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (rtl) SetLayout(hDC, layout);
    // A failed draw into an empty or inverted rectangle counts as success, since there was nothing
    // to paint.
    if (!drawn && (r.right <= r.left || r.bottom <= r.top)) return ERROR_SUCCESS;
    return drawn ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  } catch (...) {
    g_LogWriter.Write(u" GPF in CImageEX::Draw!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CImageEX::StartAnimation(const RECT& rcAnim, HWND hWnd, int nKeepSize) {
  try {
    if (!hWnd) return ERROR_INVALID_PARAMETER;
    // The thread's DC; none when the handle is not a window.
    HDC hDC = GetDC(hWnd);
    if (!hDC) return ERROR_INVALID_PARAMETER;
    // The old animation stops only after the window has yielded a DC, so a bad handle does not
    // interrupt it.
    StopAnimation();
    m_hAnimWnd = hWnd;
    m_rcAnimation = rcAnim;
    if (rcAnim.right - rcAnim.left == 0 || rcAnim.bottom - rcAnim.top == 0 || nKeepSize == ACTUAL) {
      m_rcAnimation.right = m_rcAnimation.left + static_cast<LONG>(GetWidth());
      m_rcAnimation.bottom = m_rcAnimation.top + static_cast<LONG>(GetHeight());
    }
    m_bStop.store(false);
    // Set before the thread exists. Set afterwards, it could overwrite the false that a quickly
    // ending thread stores.
    m_bAnimating.store(m_pPicture && m_pPicture->Delays().has_value());
    try {
      m_AnimationThread = std::thread(&CImageEX::AnimationThread, this, hDC, m_pPicture, m_rcAnimation, m_dScaleX,
                                      m_dScaleY);
    } catch (...) {
      // No thread took over the DC, so it is released here.
      m_bAnimating.store(false);
      ReleaseDC(hWnd, hDC);
      throw;
    }
    return ERROR_SUCCESS;
  } catch (...) {
    g_LogWriter.Write(u" GPF in CImageEX::StartAnimation!!!");
    return ERROR_SUCCESS;
  }
}

void CImageEX::StopAnimation() {
  // A thread that has already finished on its own is still joinable and is joined here too. The
  // animation thread must not call this, as it cannot join itself.
  if (!m_AnimationThread.joinable()) return;
  // The flag goes up before the wake-up because the frame wait tests it when woken.
  m_bStop.store(true);
  plat::wait::NotifyAll();
  m_AnimationThread.join();
  m_bAnimating.store(false);
}

DWORD CImageEX::Initialize() {
  try {
    if (!m_pPicture) return ERROR_INVALID_HANDLE;
    m_nFrameCount = static_cast<UINT>(m_pPicture->FrameCount());
    m_pFrameDelays = m_pPicture->Delays();
    return m_pFrameDelays ? ERROR_SUCCESS : ERROR_INVALID_DATA;
  } catch (...) {
    g_LogWriter.Write(u" GPF in CImageEX::Initialize!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

void CImageEX::AnimationThread(HDC hDC, std::shared_ptr<const plat::gfx::Picture> picture, RECT rc, double sx,
                               double sy) {
  try {
    if (Initialize() != ERROR_SUCCESS || !picture || m_nFrameCount == 0) {
      ReleaseDC(m_hAnimWnd, hDC);
      m_bAnimating.store(false);
      return;
    }
    const std::vector<UINT> delays = *m_pFrameDelays;
    const std::size_t frames = m_nFrameCount;
    LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (sx != 0 && sy != 0) {
      w = static_cast<LONG>(w * sx);
      h = static_cast<LONG>(h * sy);
    }
    std::size_t counter = 0, active = 0;
    // Frames are due on the clock, not after each wake-up, so they never drift.
    std::uint64_t due = plat::clock::NowMs();
    // WindowFromDC yields null once the window is gone, which ends the loop without a stop
    // request.
    while (!m_bStop.load() && WindowFromDC(hDC)) {
      (void)plat::gfx::DrawPicture(hDC, *picture, active, rc.left, rc.top, w, h);
      DWORD delay = kNoDelaysMs;
      if (!delays.empty()) {
        // A list shorter than the frame count repeats its last entry: with 5 frames and 2 delays,
        // counters 2 to 4 use the second delay.
        UINT value = delays[std::min(counter, delays.size() - 1)];
        // Delays are in hundredths of a second, so 5 becomes 50 ms.
        delay = value == 0 ? kZeroDelayMs : value * 10;
      }
      active = counter;
      counter = (counter + 1) % frames;
      due += delay;
      // The lock lives for one pass of the outer loop and is released before the next frame is
      // drawn.
      std::unique_lock lock(plat::wait::Mutex());
      // A wait may end before the frame is due, so the clock and the stop flag are checked again
      // after each one.
      for (;;) {
        std::uint64_t now = plat::clock::NowMs();
        if (m_bStop.load() || now >= due) {
          // After a long stall (a suspended machine) the next frame waits a whole delay.
          if (now > due + delay) due = now;
          break;
        }
        plat::wait::Until(lock, static_cast<DWORD>(due - now), [this] { return m_bStop.load(); });
      }
    }
  } catch (...) {
  }
  // Reached after a stop, a lost window or an exception. The early return above releases the DC
  // itself.
  ReleaseDC(m_hAnimWnd, hDC);
  m_bAnimating.store(false);
}
