// "show_advertising" and "prepare_advertising": the slide show, which the
// wizard's side of the program makes and registers here.
#include <atomic>

#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"

namespace {

std::atomic<PFN_SHOW_ADVERTISING>& ShowHandler() {
  // Created on first use, so a handler can be registered even while other static objects are still
  // being set up.
  static std::atomic<PFN_SHOW_ADVERTISING> handler{nullptr};
  return handler;
}

std::atomic<PFN_PREPARE_ADVERTISING>& PrepareHandler() {
  static std::atomic<PFN_PREPARE_ADVERTISING> handler{nullptr};
  return handler;
}

}  // namespace

void CCmdProcessor::SetAdvertising(PFN_SHOW_ADVERTISING pfnShow, PFN_PREPARE_ADVERTISING pfnPrepare) {
  // The two stores are separate steps; a command running meanwhile may see one new handler and one
  // old.
  ShowHandler() = pfnShow;
  PrepareHandler() = pfnPrepare;
}

BOOL CCmdProcessor::FNT_SHOW_ADVERTISING(__COMMAND_INFO*, LONG*) {
  try {
    // Read once into a local, so the pointer tested is the one called even if SetAdvertising
    // replaces it in between.
    const PFN_SHOW_ADVERTISING pfnShow = ShowHandler();
    const HWND hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : 0;
    // A missing handler and a failed one are logged alike, and the command still returns TRUE.
    if (!pfnShow || !pfnShow(hOwner)) g_LogWriter.Write(u"Show Advertising Dialog Fail!!!!");
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_SHOW_ADVERTISING!!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_PREPARE_ADVERTISING(__COMMAND_INFO*, LONG*) {
  try {
    const PFN_PREPARE_ADVERTISING pfnPrepare = PrepareHandler();
    if (!pfnPrepare || !pfnPrepare()) g_LogWriter.Write(u"Create Advertising Dialog Fail!!!!");
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_PREPARE_ADVERTISING!!!");
  }
  return TRUE;
}
