// The test program's operator new and delete: they count the bytes live, so
// that a test can tell whether a run of the library (linked into this
// program, or loaded by it on Linux, where this definition takes the place
// of the C++ library's) gave back all it took. Under AddressSanitizer its own
// allocator stays in place, and its leak checker does this job instead.
#include <cstdlib>
#include <new>

#include "tests/support/process_usage.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POINTWRIGHT_KEEP_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define POINTWRIGHT_KEEP_ALLOCATOR 1
#endif

#ifdef _WIN32
#include <malloc.h>
#define POINTWRIGHT_BLOCK_SIZE _msize
#else
#include <malloc.h>
#define POINTWRIGHT_BLOCK_SIZE malloc_usable_size
#endif

namespace pointwright::testing {
namespace {
// Atomic, since gtest and the C library may allocate from other threads.
constinit std::int64_t live = 0;
}  // namespace

std::int64_t AllocatedBytes() { return __atomic_load_n(&live, __ATOMIC_RELAXED); }

#ifdef POINTWRIGHT_KEEP_ALLOCATOR
bool MemoryIsMeasured() { return false; }
#else
bool MemoryIsMeasured() { return true; }
#endif

}  // namespace pointwright::testing

#ifndef POINTWRIGHT_KEEP_ALLOCATOR

namespace {

void *Allocate(std::size_t size) {
    void *block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    __atomic_add_fetch(&pointwright::testing::live,
                       static_cast<std::int64_t>(POINTWRIGHT_BLOCK_SIZE(block)), __ATOMIC_RELAXED);
    return block;
}

void Release(void *block) noexcept {
    if (!block) return;
    __atomic_sub_fetch(&pointwright::testing::live,
                       static_cast<std::int64_t>(POINTWRIGHT_BLOCK_SIZE(block)), __ATOMIC_RELAXED);
    std::free(block);
}

}  // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, std::size_t) noexcept { Release(block); }
void operator delete[](void *block, std::size_t) noexcept { Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { Release(block); }

#endif
