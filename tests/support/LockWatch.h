// Counts the blocking lock and wait calls (mutex lock, read-write lock, condition wait, semaphore
// wait) that code inside one loaded library makes on the calling thread between Begin and End. A
// test program that links this replaces those entry points of the thread library to do the
// counting; calls made by other libraries on the library's behalf (a condition variable's wait in
// the C++ runtime) are not seen. Under a sanitizer, which owns those entry points, nothing is
// counted and Available() is false.
#pragma once

#include <cstddef>

namespace lockwatch {
bool Available();
// Watches the loaded library whose file name ends in inFileSuffix; false when none is loaded.
bool Watch(const char* inFileSuffix);
void Begin();
std::size_t End();
// The calling thread's count so far, counting on or off.
std::size_t Count();
}  // namespace lockwatch
