// Internal: the built-in entries this module registers itself.
#pragma once

namespace plat::module::detail {

void RegisterKernel32Entries();

}  // namespace plat::module::detail
