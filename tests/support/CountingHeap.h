// Counts heap allocations made by the calling thread between Begin and End. A test program that
// links this replaces malloc and its sisters (or, under a sanitizer, which owns malloc, the
// operator new family) to do the counting.
#pragma once

#include <cstddef>

namespace countingheap {
void Begin();
std::size_t End();
// The calling thread's count so far, counting on or off.
std::size_t Count();
}  // namespace countingheap
