/*
 * Replaces the C library's allocation functions for the test program and forwards their calls to
 * glibc, tallying those a thread makes while a ScopedAllocationCounter lives on it. The tally and
 * its switch are thread-local and shared by the counters of a thread, so a nested counter restarts
 * the outer one's count and ends its counting. Sanitizer builds leave the functions alone, and
 * available() says so.
 */
#include "AllocationCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TX5_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define TX5_COUNT_ALLOCATIONS 0
 #endif
#endif
#ifndef TX5_COUNT_ALLOCATIONS
 #define TX5_COUNT_ALLOCATIONS 1
#endif

namespace
{
// Plain thread_locals of the executable live in static TLS, so reading them never allocates.
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

#if TX5_COUNT_ALLOCATIONS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

// These replace glibc's entry points for this test program only; they count and forward.
void* malloc (size_t size)
{
    allocations += counting ? 1 : 0;
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    allocations += counting ? 1 : 0;
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    // A realloc counts as one even when the block stays in place.
    allocations += counting ? 1 : 0;
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    allocations += counting ? 1 : 0;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** pointer, size_t alignment, size_t size)
{
    allocations += counting ? 1 : 0;
    *pointer = __libc_memalign (alignment, size);
    // posix_memalign reports failure by its return value, not through errno.
    return *pointer != nullptr ? 0 : 12; // ENOMEM
}
}
#endif

namespace tx5::test
{

ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = false;
}

long ScopedAllocationCounter::count() const
{
    return allocations;
}

bool ScopedAllocationCounter::available()
{
    return TX5_COUNT_ALLOCATIONS != 0;
}

} // namespace tx5::test
