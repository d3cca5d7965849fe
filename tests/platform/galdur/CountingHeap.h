// Counts heap allocations made by the calling thread between Begin and End. The test binary
// replaces malloc and its sisters (or, under the address sanitizer, which owns malloc, the
// operator new family) to do the counting.
#pragma once

#include <cstddef>

namespace countingheap {
void Begin();
std::size_t End();
}  // namespace countingheap
