// Counts every allocation of the process through the global operator new, so
// a benchmark can report how many allocations one operation makes; and the
// heap's bytes in use, so it can report what the allocations keep.
#pragma once

#include <malloc.h>

#include <cstdint>

namespace bench {

// Needs allocation_counter.cc, which replaces the global operator new.
std::uint64_t AllocationCount();

// Bytes of the heap in use (glibc's count of allocated chunks). Header only:
// needs no replaced operator new.
inline double HeapBytesInUse() { return static_cast<double>(mallinfo2().uordblks); }

}  // namespace bench
