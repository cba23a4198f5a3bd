// The library's load and unload sequence. The shared library calls these
// from its load and unload hooks; tests call them directly with a platform
// of their own.
#pragma once

#include "platform/platform.h"

namespace pointwright {

void LibraryInitialize(platform::Platform &os);
// exiting: the process is ending rather than the host freeing the library.
void LibraryFinalize(bool exiting);

}  // namespace pointwright
