# An MSVC-compatible toolchain from LLVM, for a host without the C runtime
# (msvc_host.c): clang-cl for 32-bit Windows, lld-link, no default libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
# No C runtime to test the compiler against, nor to check the stack with.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_FLAGS_INIT "/X /GS-")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/entry:start /subsystem:console /nodefaultlib")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
