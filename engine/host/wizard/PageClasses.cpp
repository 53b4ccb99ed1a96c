/*
 * Keeps a list of page class names and their factories, searched in order without regard to case;
 * registering a known name replaces its factory, so no name appears twice.
 */
#include "engine/host/wizard/PageClasses.h"

#include <string>
#include <vector>

#include "platform/base/text.h"

namespace {

struct Entry {
  std::u16string name;
  PageFactory factory;
};

std::vector<Entry>& Table() {
  // Built on first use, so registrations made during static initialisation find it ready.
  static std::vector<Entry> table;
  return table;
}

}  // namespace

void RegisterPageClass(const WCHAR* pszClass, PageFactory factory) {
  if (!pszClass || !*pszClass || !factory) return;
  for (Entry& e : Table()) {
    if (plat::EqualsNoCase(e.name, pszClass)) {
      e.factory = factory;
      return;
    }
  }
  Table().push_back({pszClass, factory});
}

PageFactory FindPageClass(const WCHAR* pszClass) {
  if (!pszClass) return nullptr;
  for (const Entry& e : Table())
    if (plat::EqualsNoCase(e.name, pszClass)) return e.factory;
  return nullptr;
}
