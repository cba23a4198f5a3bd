// The thread support of the C++ runtime inside each DLL, in place of the
// compiler's own (libgcc's gthr-win32 and emutls), which keep a semaphore
// for every lock and a thread-local slot for thread_local variables and
// give neither back when the DLL is unloaded: a host that loads and frees
// the library some hundreds of times would run out of slots. These take
// the same calls and keep nothing that outlives the DLL:
//
// - locks are slim reader/writer locks in the lock's own storage, with no
//   handle to create or to close;
// - thread_local variables live in one block per thread, reached through
//   one slot; a thread's block is freed when the thread ends, and at
//   unload every block and the slot itself;
// - slots that the runtime asks for by key are freed at unload;
// - the one lock that libgcc's unwinder makes for itself (its list of the
//   DLL's frame tables, a semaphore made at load) is closed at unload: the
//   unwinder calls CreateSemaphoreW through the import pointer defined
//   here, which hands the call on and keeps the handle.
//
// Linked into each DLL (not into the test programs, which are never
// unloaded), ahead of libgcc, so that the linker takes these definitions.
// The layouts are the compiler's win32 thread model's (bits/gthr-default.h
// and libgcc's emutls.c), which this build's toolchain file selects.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/threads.h"

namespace __gnu_cxx {
// Frees the C++ runtime's emergency memory for exceptions.
void __freeres() noexcept;
}  // namespace __gnu_cxx

extern "C" int __mingwthr_key_dtor(DWORD key, void (*destructor)(void *));

namespace {

// The compiler's types for the calls below.
struct OnceFlag {
    int done;
    long started;
};
struct Mutex {
    long counter;
    void *lock;  // the slim lock, where libgcc keeps a semaphore
};
struct RecursiveMutex {
    long counter;
    long depth;
    unsigned long owner;
    void *lock;
};
using Word = unsigned int __attribute__((mode(word)));
struct EmutlsObject {
    Word size;
    Word align;
    union {
        std::uintptr_t offset;  // the variable's number, from 1; 0 before its first use
        void *ptr;
    } loc;
    void *templ;  // initial bytes, or null for zeros
};

static_assert(sizeof(void *) == sizeof(SRWLOCK));
PSRWLOCK Srw(void *&word) { return reinterpret_cast<PSRWLOCK>(&word); }

// One thread's thread_local variables, linked with every other thread's
// so that the unload can free them all.
struct ThreadBlock {
    ThreadBlock *next;
    ThreadBlock *previous;
    std::uintptr_t count;
    void *variables[1];  // count of them, each null until the thread's first use
};

// Guards everything below. A slim lock is zero when free.
void *stateLock = nullptr;
DWORD slot = TLS_OUT_OF_INDEXES;
std::uintptr_t variableCount = 0;
ThreadBlock *blocks = nullptr;
// Slots taken by key (thread-exit destructors of the runtime's own).
constexpr int kMaxKeys = 16;
DWORD keys[kMaxKeys];
int keyCount = 0;
// Semaphores the unwinder made.
constexpr int kMaxSemaphores = 8;
HANDLE semaphores[kMaxSemaphores];
int semaphoreCount = 0;

class StateGuard {
public:
    StateGuard() { ::AcquireSRWLockExclusive(Srw(stateLock)); }
    ~StateGuard() { ::ReleaseSRWLockExclusive(Srw(stateLock)); }
    StateGuard(const StateGuard &) = delete;
    StateGuard &operator=(const StateGuard &) = delete;
};

// What a thread_local access cannot report: it has no way to fail.
[[noreturn]] void OutOfResources() { std::abort(); }

std::size_t BlockBytes(std::uintptr_t count) {
    return offsetof(ThreadBlock, variables) + count * sizeof(void *);
}

void Unlink(ThreadBlock *block) {
    if (block->previous) {
        block->previous->next = block->next;
    } else {
        blocks = block->next;
    }
    if (block->next) block->next->previous = block->previous;
}

void Link(ThreadBlock *block) {
    block->previous = nullptr;
    block->next = blocks;
    if (blocks) blocks->previous = block;
    blocks = block;
}

// Each variable's memory keeps the start of its allocation just before it.
void FreeVariables(ThreadBlock *block) {
    for (std::uintptr_t i = 0; i < block->count; ++i) {
        if (block->variables[i]) std::free(static_cast<void **>(block->variables[i])[-1]);
    }
}

void *AllocateVariable(const EmutlsObject &object) {
    const std::size_t align = object.align > sizeof(void *) ? object.align : sizeof(void *);
    void *start = std::malloc(object.size + sizeof(void *) + align - 1);
    if (!start) OutOfResources();
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) + sizeof(void *);
    void *variable = reinterpret_cast<void *>((first + align - 1) & ~(std::uintptr_t{align} - 1));
    static_cast<void **>(variable)[-1] = start;
    if (object.templ) {
        std::memcpy(variable, object.templ, object.size);
    } else {
        std::memset(variable, 0, object.size);
    }
    return variable;
}

// The variable's number, given on its first use in the process; the slot
// is taken with the first number.
std::uintptr_t Number(EmutlsObject &object) {
    const StateGuard guard;
    if (slot == TLS_OUT_OF_INDEXES) {
        const DWORD taken = ::TlsAlloc();
        if (taken == TLS_OUT_OF_INDEXES) OutOfResources();
        __atomic_store_n(&slot, taken, __ATOMIC_RELEASE);
    }
    std::uintptr_t number = object.loc.offset;
    if (number == 0) {
        number = ++variableCount;
        __atomic_store_n(&object.loc.offset, number, __ATOMIC_RELEASE);
    }
    return number;
}

// The calling thread's block, made or widened to hold variable number.
ThreadBlock *Widen(ThreadBlock *old, std::uintptr_t number) {
    const std::uintptr_t count = number + 16;
    auto *block = static_cast<ThreadBlock *>(std::malloc(BlockBytes(count)));
    if (!block) OutOfResources();
    block->count = count;
    std::uintptr_t kept = 0;
    if (old) {
        kept = old->count;
        std::memcpy(block->variables, old->variables, kept * sizeof(void *));
    }
    std::memset(block->variables + kept, 0, (count - kept) * sizeof(void *));
    {
        const StateGuard guard;
        if (old) Unlink(old);
        Link(block);
    }
    std::free(old);
    ::TlsSetValue(slot, block);
    return block;
}

using CreateSemaphoreProc = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);

HANDLE WINAPI CreateKeptSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                  LPCWSTR name) {
    // The import pointer is this file's own, so the system's function is
    // looked up by name.
    static const auto create = reinterpret_cast<CreateSemaphoreProc>(reinterpret_cast<void *>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CreateSemaphoreW")));
    const HANDLE semaphore = create ? create(attributes, initial, maximum, name) : nullptr;
    if (semaphore) {
        const StateGuard guard;
        if (semaphoreCount < kMaxSemaphores) semaphores[semaphoreCount++] = semaphore;
    }
    return semaphore;
}

}  // namespace

// What the unwinder's calls to CreateSemaphoreW go through: the pointer a
// DLL import of it would fill in.
extern "C" CreateSemaphoreProc keptSemaphoreImport __asm__("__imp__CreateSemaphoreW@16");
CreateSemaphoreProc keptSemaphoreImport = &CreateKeptSemaphore;

extern "C" {

void *__emutls_get_address(EmutlsObject *object) {
    std::uintptr_t number = __atomic_load_n(&object->loc.offset, __ATOMIC_ACQUIRE);
    if (number == 0 || __atomic_load_n(&slot, __ATOMIC_ACQUIRE) == TLS_OUT_OF_INDEXES) {
        number = Number(*object);
    }
    // Reading a thread_local must not change the error a system call left
    // for the code around it.
    const DWORD error = ::GetLastError();
    auto *block = static_cast<ThreadBlock *>(::TlsGetValue(slot));
    if (!block || block->count < number) block = Widen(block, number);
    void *&variable = block->variables[number - 1];
    if (!variable) variable = AllocateVariable(*object);
    ::SetLastError(error);
    return variable;
}

// For thread_local variables in common storage: the largest size and
// alignment asked for wins, as in libgcc.
void __emutls_register_common(EmutlsObject *object, Word size, Word align, void *templ) {
    if (object->size < size) {
        object->size = size;
        object->templ = nullptr;
    }
    if (object->align < align) object->align = align;
    if (templ && size == object->size) object->templ = templ;
}

int __gthr_win32_once(OnceFlag *once, void (*function)()) {
    if (!once || !function) return ERROR_INVALID_PARAMETER;
    if (!__atomic_load_n(&once->done, __ATOMIC_ACQUIRE)) {
        if (::InterlockedIncrement(&once->started) == 0) {
            function();
            __atomic_store_n(&once->done, TRUE, __ATOMIC_RELEASE);
        } else {
            while (!__atomic_load_n(&once->done, __ATOMIC_ACQUIRE)) ::Sleep(0);
        }
    }
    return 0;
}

int __gthr_win32_key_create(DWORD *key, void (*destructor)(void *)) {
    const DWORD taken = ::TlsAlloc();
    if (taken == TLS_OUT_OF_INDEXES) return static_cast<int>(::GetLastError());
    {
        const StateGuard guard;
        if (keyCount == kMaxKeys) {
            ::TlsFree(taken);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        keys[keyCount++] = taken;
    }
    // The C run time calls it for each thread that ends with a value.
    if (destructor) __mingwthr_key_dtor(taken, destructor);
    *key = taken;
    return 0;
}

int __gthr_win32_key_delete(DWORD key) {
    {
        const StateGuard guard;
        for (int i = 0; i < keyCount; ++i) {
            if (keys[i] == key) {
                keys[i] = keys[--keyCount];
                break;
            }
        }
    }
    return ::TlsFree(key) ? 0 : static_cast<int>(::GetLastError());
}

void *__gthr_win32_getspecific(DWORD key) {
    const DWORD error = ::GetLastError();
    void *value = ::TlsGetValue(key);
    ::SetLastError(error);
    return value;
}

int __gthr_win32_setspecific(DWORD key, const void *value) {
    return ::TlsSetValue(key, const_cast<void *>(value)) ? 0 : static_cast<int>(::GetLastError());
}

void __gthr_win32_mutex_init_function(Mutex *mutex) {
    mutex->counter = -1;
    mutex->lock = nullptr;
}
void __gthr_win32_mutex_destroy(Mutex *) {}
int __gthr_win32_mutex_lock(Mutex *mutex) {
    ::AcquireSRWLockExclusive(Srw(mutex->lock));
    return 0;
}
int __gthr_win32_mutex_trylock(Mutex *mutex) {
    return ::TryAcquireSRWLockExclusive(Srw(mutex->lock)) ? 0 : 1;
}
int __gthr_win32_mutex_unlock(Mutex *mutex) {
    ::ReleaseSRWLockExclusive(Srw(mutex->lock));
    return 0;
}

// The owner is written only by the thread that holds the lock, so a thread
// reads its own id there only while it holds it.
void __gthr_win32_recursive_mutex_init_function(RecursiveMutex *mutex) {
    mutex->counter = -1;
    mutex->depth = 0;
    mutex->owner = 0;
    mutex->lock = nullptr;
}
int __gthr_win32_recursive_mutex_destroy(RecursiveMutex *) { return 0; }
int __gthr_win32_recursive_mutex_lock(RecursiveMutex *mutex) {
    const DWORD me = ::GetCurrentThreadId();
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) != me) {
        ::AcquireSRWLockExclusive(Srw(mutex->lock));
        __atomic_store_n(&mutex->owner, me, __ATOMIC_RELAXED);
    }
    ++mutex->depth;
    return 0;
}
int __gthr_win32_recursive_mutex_trylock(RecursiveMutex *mutex) {
    const DWORD me = ::GetCurrentThreadId();
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) != me) {
        if (!::TryAcquireSRWLockExclusive(Srw(mutex->lock))) return 1;
        __atomic_store_n(&mutex->owner, me, __ATOMIC_RELAXED);
    }
    ++mutex->depth;
    return 0;
}
int __gthr_win32_recursive_mutex_unlock(RecursiveMutex *mutex) {
    if (--mutex->depth == 0) {
        __atomic_store_n(&mutex->owner, 0, __ATOMIC_RELAXED);
        ::ReleaseSRWLockExclusive(Srw(mutex->lock));
    }
    return 0;
}

}  // extern "C"

namespace pointwright::platform {

void ReleaseThisThreadState() {
    if (__atomic_load_n(&slot, __ATOMIC_ACQUIRE) == TLS_OUT_OF_INDEXES) return;
    auto *block = static_cast<ThreadBlock *>(::TlsGetValue(slot));
    if (!block) return;
    {
        const StateGuard guard;
        Unlink(block);
    }
    ::TlsSetValue(slot, nullptr);
    FreeVariables(block);
    std::free(block);
}

void ReleaseThreadState() {
    {
        const StateGuard guard;
        while (blocks) {
            ThreadBlock *block = blocks;
            blocks = block->next;
            FreeVariables(block);
            std::free(block);
        }
        if (slot != TLS_OUT_OF_INDEXES) ::TlsFree(slot);
        // A thread_local read after this (none is expected) takes a new
        // slot rather than one another library may own by then.
        __atomic_store_n(&slot, TLS_OUT_OF_INDEXES, __ATOMIC_RELEASE);
        for (int i = 0; i < keyCount; ++i) ::TlsFree(keys[i]);
        keyCount = 0;
        // The unwinder takes its lock once more after this, when the C run
        // time deregisters the DLL's frame tables; with no other thread in
        // the DLL, that takes no wait and no semaphore.
        for (int i = 0; i < semaphoreCount; ++i) ::CloseHandle(semaphores[i]);
        semaphoreCount = 0;
    }
    __gnu_cxx::__freeres();
}

}  // namespace pointwright::platform
