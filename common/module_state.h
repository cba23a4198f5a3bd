// Module state (the classic export, the registry of open handles, the
// converter binding) must be ready before the load hook runs. On Linux the
// hook is a constructor of the library, which may run before the dynamic
// initialisation of the library's other objects, so module state is
// constant-initialised and needs no initialisation at load at all. Clang 14
// cannot constant-initialise libstdc++'s std::string; there the state is
// initialised dynamically, ahead of every constructor of default priority,
// the load hook among them.
#pragma once

#include <memory>

#if defined(__clang__) && !defined(_WIN32)
#define POINTWRIGHT_MODULE_STATE __attribute__((init_priority(101)))
#else
#define POINTWRIGHT_MODULE_STATE constinit
#endif

namespace pointwright {

// Module state that the C++ runtime never destroys. At process exit on
// Linux the runtime destroys static objects before the library's unload
// hook runs, and the hook still closes an export the host left open: the
// freed buffers would be written into its files. The unload sequence
// releases what the state holds itself, with Reset.
template <typename T>
union ModuleState {
    constexpr ModuleState() : value() {}
    ~ModuleState() {}
    ModuleState(const ModuleState &) = delete;
    ModuleState &operator=(const ModuleState &) = delete;

    // Releases everything the state holds and leaves it as it was at load.
    void Reset() {
        std::destroy_at(&value);
        std::construct_at(&value);
    }

    T value;
};

}  // namespace pointwright
