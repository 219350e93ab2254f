// The allocator and file-reading wrappers. They must live in the program
// itself (not in a library) and be exported, so that the modules the
// program loads bind to them.
#undef _FORTIFY_SOURCE
#include "interpose.h"

#if defined(SE_NO_INTERPOSE) && defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's hook interface (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, size_t),
                                                         void (*released)(const volatile void*));
#endif
#ifndef SE_NO_INTERPOSE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#endif

namespace modhost::validate {

namespace {
// Per thread: a module call on one thread is counted in that thread's
// buckets, whatever other threads do meanwhile.
thread_local int g_bucket = kBucketNone;
// Indexed by Bucket, so the array must grow with the enum; entry 0 stays zero because nothing
// counts under kBucketNone.
thread_local ResourceCounts g_counts[3];
}  // namespace

// The value is later used unchecked as an index into g_counts, so it must be a Bucket. Selections
// are not stacked: to nest them, save SelectedBucket first and put it back.
void SelectBucket(int bucket) {
    g_bucket = bucket;
}
int SelectedBucket() {
    return g_bucket;
}
// A copy of the calling thread's totals since its last reset; subtract two of them to get the cost
// of one call.
ResourceCounts Counts(int bucket) {
    return g_counts[bucket];
}
// Adds to the separate field alone, in the process bucket whatever is selected; the allocations
// total is left as it is, since these are part of it.
void NoteLoadAllocations(uint64_t allocations) {
    g_counts[kBucketProcess].load_allocations += allocations;
}
void ResetCounts() {
    for (auto& c : g_counts) {
        c = ResourceCounts{};
    }
}

namespace {
inline ResourceCounts* Counting() {
    return g_bucket != kBucketNone ? &g_counts[g_bucket] : nullptr;
}
}  // namespace

#ifdef SE_NO_INTERPOSE
bool FileCountingAvailable() {
    return false;
}
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator tells hooks of every allocation and release.
namespace {
// Runs inside the sanitizer's allocator, so it must not allocate. There is no hook for realloc,
// and reallocations stays 0 in this build.
void OnAllocation(const volatile void*, size_t) {
    if (auto* c = Counting()) ++c->allocations;
}
void OnRelease(const volatile void* p) {
    if (p) {
        if (auto* c = Counting()) ++c->frees;
    }
}
// Installed while static objects are initialised; the call returns 0 when it fails, and
// CountingAvailable then reports that nothing is counted.
const bool g_hooks = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease) != 0;
}  // namespace
bool CountingAvailable() {
    return g_hooks;
}
#else
bool CountingAvailable() {
    return false;
}
#endif
#else
bool CountingAvailable() {
    return true;
}
bool FileCountingAvailable() {
    return true;
}

namespace {

// RTLD_NEXT finds the definition after the program's own; a plain lookup could return the wrapper
// itself and recurse. A name that is not found leaves the cache null, so the wrappers test the
// result.
template <typename Fn>
Fn Next(Fn& cache, const char* name) {
    if (!cache) {
        cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    }
    return cache;
}
}  // namespace
#endif

}  // namespace modhost::validate

#ifndef SE_NO_INTERPOSE

using modhost::validate::Counting;
using modhost::validate::Next;

extern "C" {
// The heap wrappers call glibc's internal names directly rather than through Next, because dlsym
// can allocate and would come back into malloc before the lookup was done.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

#define SE_EXPORT __attribute__((visibility("default")))

SE_EXPORT void* malloc(size_t n) {
    if (auto* c = Counting()) ++c->allocations;
    return __libc_malloc(n);
}

SE_EXPORT void* calloc(size_t n, size_t size) {
    if (auto* c = Counting()) ++c->allocations;
    return __libc_calloc(n, size);
}

// Sorted by what the call amounts to: a null pointer makes it an allocation, size 0 a free, as
// glibc treats it, and anything else a reallocation, even if the block does not move.
SE_EXPORT void* realloc(void* p, size_t n) {
    if (auto* c = Counting()) {
        if (!p) {
            ++c->allocations;
        } else if (n == 0) {
            ++c->frees;
        } else {
            ++c->reallocations;
        }
    }
    return __libc_realloc(p, n);
}

SE_EXPORT void free(void* p) {
    if (p) {
        if (auto* c = Counting()) ++c->frees;
    }
    __libc_free(p);
}

SE_EXPORT void* memalign(size_t alignment, size_t n) {
    if (auto* c = Counting()) ++c->allocations;
    return __libc_memalign(alignment, n);
}

SE_EXPORT void* aligned_alloc(size_t alignment, size_t n) {
    if (auto* c = Counting()) ++c->allocations;
    return __libc_memalign(alignment, n);
}

SE_EXPORT int posix_memalign(void** out, size_t alignment, size_t n) {
    // A rejected alignment returns before counting. 24 fails, as 24 & 23 is 16; 32 passes, as 32 &
    // 31 is 0. The error is returned, not put in errno, and *out is untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    if (auto* c = Counting()) ++c->allocations;
    void* p = __libc_memalign(alignment, n);
    if (!p) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

// File access. Each wrapper counts, then calls the C library's own.
typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);
typedef ssize_t (*Pread64Fn)(int, void*, size_t, off64_t);
typedef ssize_t (*ReadvFn)(int, const struct iovec*, int);
typedef size_t (*FreadFn)(void*, size_t, size_t, FILE*);
typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenatFn)(int, const char*, int, ...);
typedef FILE* (*FopenFn)(const char*, const char*);

static ReadFn g_read;
static PreadFn g_pread;
static Pread64Fn g_pread64;
static ReadvFn g_readv;
static FreadFn g_fread, g_fread_unlocked;
static OpenFn g_open, g_open64;
static OpenatFn g_openat, g_openat64;
static FopenFn g_fopen, g_fopen64;

// Expands to a bare if without its semicolon, so use it as a statement of its own, not before an
// else.
#define SE_COUNT(field) \
    if (auto* c = Counting()) ++c->field

SE_EXPORT ssize_t read(int fd, void* buffer, size_t n) {
    SE_COUNT(reads);
    auto fn = Next(g_read, "read");
    return fn ? fn(fd, buffer, n) : (errno = ENOSYS, -1);
}

SE_EXPORT ssize_t pread(int fd, void* buffer, size_t n, off_t at) {
    SE_COUNT(reads);
    auto fn = Next(g_pread, "pread");
    return fn ? fn(fd, buffer, n, at) : (errno = ENOSYS, -1);
}

// Large-file variants have names of their own, and a module may be linked against either, so both
// need a wrapper.
SE_EXPORT ssize_t pread64(int fd, void* buffer, size_t n, off64_t at) {
    SE_COUNT(reads);
    auto fn = Next(g_pread64, "pread64");
    return fn ? fn(fd, buffer, n, at) : (errno = ENOSYS, -1);
}

SE_EXPORT ssize_t readv(int fd, const struct iovec* v, int count) {
    SE_COUNT(reads);
    auto fn = Next(g_readv, "readv");
    return fn ? fn(fd, v, count) : (errno = ENOSYS, -1);
}

// One call counts once, whatever its size; 0 items is how fread reports failure.
SE_EXPORT size_t fread(void* buffer, size_t size, size_t n, FILE* f) {
    SE_COUNT(reads);
    auto fn = Next(g_fread, "fread");
    return fn ? fn(buffer, size, n, f) : 0;
}

SE_EXPORT size_t fread_unlocked(void* buffer, size_t size, size_t n, FILE* f) {
    SE_COUNT(reads);
    auto fn = Next(g_fread_unlocked, "fread_unlocked");
    return fn ? fn(buffer, size, n, f) : 0;
}

static mode_t ModeArgument(int flags, va_list args) {
    // Only these flags come with a further argument, and reading one that was not passed is
    // undefined. O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; a non-zero
    // test would take a plain directory open for it.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        return static_cast<mode_t>(va_arg(args, int));
    }
    return 0;
}

SE_EXPORT int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    SE_COUNT(opens);
    auto fn = Next(g_open, "open");
    // mode is 0, and ignored by the C library, when no file is created.
    return fn ? fn(path, flags, mode) : (errno = ENOSYS, -1);
}

SE_EXPORT int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    SE_COUNT(opens);
    auto fn = Next(g_open64, "open64");
    return fn ? fn(path, flags, mode) : (errno = ENOSYS, -1);
}

SE_EXPORT int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    SE_COUNT(opens);
    auto fn = Next(g_openat, "openat");
    return fn ? fn(dir, path, flags, mode) : (errno = ENOSYS, -1);
}

SE_EXPORT int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    SE_COUNT(opens);
    auto fn = Next(g_openat64, "openat64");
    return fn ? fn(dir, path, flags, mode) : (errno = ENOSYS, -1);
}

SE_EXPORT FILE* fopen(const char* path, const char* mode) {
    SE_COUNT(opens);
    auto fn = Next(g_fopen, "fopen");
    return fn ? fn(path, mode) : nullptr;
}

SE_EXPORT FILE* fopen64(const char* path, const char* mode) {
    SE_COUNT(opens);
    auto fn = Next(g_fopen64, "fopen64");
    return fn ? fn(path, mode) : nullptr;
}

}  // extern "C"

#endif
