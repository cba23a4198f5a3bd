// Module state (the open export, the converter binding, the reused row
// buffer) must be ready before the load hook runs. On Linux the hook is a
// constructor of the library, which may run before the dynamic
// initialisation of the library's other objects, so module state is
// constant-initialised and needs no initialisation at load at all. Clang 14
// cannot constant-initialise libstdc++'s std::string; there the state is
// initialised dynamically, ahead of every constructor of default priority,
// the load hook among them.
#pragma once

#if defined(__clang__) && !defined(_WIN32)
#define POINTWRIGHT_MODULE_STATE __attribute__((init_priority(101)))
#else
#define POINTWRIGHT_MODULE_STATE constinit
#endif
