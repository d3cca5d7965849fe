// Helpers that property handlers share: wildcard address matching, typed reads and stores of
// property-data buffers, an IO procedure's stream usage on a host device, scope to direction, the
// host clock's time base and the listener that keeps the system object's 'user' and 'pmut' flags.
// No locks. Address matching and the typed reads and stores neither allocate nor block and may
// run on IO threads (only their failure paths log); the rest runs on host request, listener and
// work-queue threads. The time base is made once behind a thread-safe static; the two flags are
// relaxed atomics written by the listener (notification thread) and read on IO threads.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "utilities/StandardUtilities.h"

namespace ox {

bool IsCongruentPropertyAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) noexcept;

// Instances: float and uint32_t. A null buffer is a precondition failure. A size other than the
// value's logs the assertion; a buffer too small for the value is not read and fails with '!siz'.
template <class T>
T ReadPropertyData(uint32_t inDataSize, const void* inData);

// Instances: uint32_t, float and CorvailValueRange. A null buffer is a precondition failure; a
// buffer too small for the value logs the assertion, writes nothing and fails with '!siz'.
// Otherwise the value is written and ioDataSize becomes its size.
template <class T>
void StorePropertyData(const T& value, uint32_t& ioDataSize, void* outData);

namespace detail {
void CheckVectorFitsPropertyData(size_t count, size_t capacity, uint32_t ioDataSize, const void* outData);
}  // namespace detail

// Copies 8-byte records (reporter IDs) into the buffer and sets ioDataSize to the bytes copied.
// std::logic_error when they do not fit, when ioDataSize is 0 or when outData is null.
template <class T>
void StoreVectorAsPropertyData(const std::vector<T>& values, uint32_t& ioDataSize, void* outData) {
  static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>, "property vectors hold 8-byte records");
  detail::CheckVectorFitsPropertyData(values.size(), ioDataSize / sizeof(T), ioDataSize, outData);
  ioDataSize = static_cast<uint32_t>(sizeof(T) * values.size());
  if (!values.empty()) std::memcpy(outData, values.data(), ioDataSize);
}

// The host's stream usage of one IO procedure and direction. A plain record: its holder frees
// mStreamUsage with free() when done.
struct OXStreamUsage {
  uint32_t mIsOutput;  // a bool held in 32 bits
  CorvailObjectID mDeviceID;
  uint32_t mDataSize;  // bytes of the record mStreamUsage points to
  CorvailStreamUsage* mStreamUsage;
};

// Reads ('suse', 'outp' or 'inpt', 0) of the device for the IO procedure. Host errors throw
// VLException with the host's status; sizes that do not add up throw std::runtime_error, among
// them a record whose stream count needs more room than the host answered.
OXStreamUsage GetIOProcStreamUsage(bool output, CorvailObjectID device, CorvailDeviceIOProcID ioProc);
// Writes the record back; the host's status, logged when not 0. A record whose size cannot hold
// its stream count is refused with '!siz' before the host sees it.
CorvailStatus SetIOProcStreamUsage(const OXStreamUsage& usage);

// 'inpt' is 0, 'outp' is 1; any other scope throws VLException('nope').
uint32_t ScopeToDirection(uint32_t scope);

// Conversion constants of the host clock: ns = ticks x numerator / denominator.
struct HostTimeBase {
  double mTicksPerSecond;
  double mSecondsPerTick;
  uint64_t mNumerator;
  uint64_t mDenominator;
};
const HostTimeBase& GetHostTimeBase();
// The host clock now, in nanoseconds (a 128-bit intermediate keeps the conversion exact).
uint64_t GetHostClockNanoseconds();
// Ticks of the host clock in nanoseconds, converted the same way.
uint64_t HostTicksToNanoseconds(uint64_t inTicks);

// Registered on the system object for 'user', 'pmut' and 'stmo'; always answers 0.
CorvailStatus SystemObjectPropertyListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                           const CorvailPropertyAddress inAddresses[], void* inClientData);
// The system object's 'user' and 'pmut' as the listener last read them; true until first read.
bool GetSystemUserFlag() noexcept;
bool GetSystemProcessMutedFlag() noexcept;

}  // namespace ox
