// Shared state of the window modules (classes and creation, the tree, the
// visible and enabled state); not for use outside platform/ui.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/ui/internal.h"

namespace plat::ui::detail {

struct Registry {
  std::map<std::u16string, std::shared_ptr<ClassRec>, LessNoCase> classes;
  std::vector<HWND> toplevels;  // creation order
  HWND foreground = 0;
};

// Guarded by the tree mutex; never destroyed, as threads may run at exit.
Registry& Reg();

// The list a window is kept in among its siblings; with the tree mutex held.
std::vector<HWND>* SiblingsLocked(const WindowRec& w);

inline LPCWSTR OrEmpty(LPCWSTR s) { return s ? s : u""; }

}  // namespace plat::ui::detail
