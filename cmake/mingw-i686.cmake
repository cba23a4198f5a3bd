# Cross-compiles the 32-bit Windows build with mingw-w64 and runs its test
# programs under Wine. The win32 thread model: the C++ runtime takes its
# locks and thread-local slots from the system through functions that each
# DLL supplies and gives back at unload (platform/thread_runtime_win32.cpp),
# where the posix model's thread library (winpthreads) keeps slots and
# handles for good.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_pw_triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_pw_triplet}-gcc-win32)
set(CMAKE_CXX_COMPILER ${_pw_triplet}-g++-win32)
set(CMAKE_RC_COMPILER ${_pw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_pw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The DLL and the test programs carry their own copy of libgcc and
# libstdc++, so they need nothing beside them but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
