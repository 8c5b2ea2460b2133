// Counts every allocation of the process through the global operator new, so
// a benchmark can report how many allocations one operation makes.
#pragma once

#include <cstdint>

namespace bench {

std::uint64_t AllocationCount();

}  // namespace bench
