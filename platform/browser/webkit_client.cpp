// The control's side of the WebKitGTK helper process.
#include "platform/browser/engine.h"

namespace plat::browser::detail {

// FIXME: the WebKitGTK helper is not built yet; a control asked for it runs the stand-in.
std::unique_ptr<EngineImpl> MakeWebKit(HWND) { return nullptr; }

}  // namespace plat::browser::detail
