/*
 * Supports property handlers in two directions: it matches addresses and copies values in and out
 * of the raw buffers of a request, and it queries the host for stream usage and system flags.
 * Buffer sizes are checked before the memory behind them is used, and a stream usage record is
 * checked again against its own stream count before it is handed out or written back. The host
 * time base is computed once and kept. The system flags are written by the listener and read
 * through two getters, with relaxed atomics as their only shared state.
 */
#include "utilities/PropertyDataUtilities.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "dispatch/Clock.h"
#include "utilities/StringUtilities.h"

namespace ox {

// A wildcard on either side matches anything in that field, so the result does not depend on
// argument order. Scope, selector and element must all match: a wildcard scope does not excuse a
// different selector.
bool IsCongruentPropertyAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) noexcept {
  if (a.mScope != kCorvailObjectPropertyScopeWildcard && b.mScope != kCorvailObjectPropertyScopeWildcard &&
      a.mScope != b.mScope) {
    return false;
  }
  if (a.mSelector != kCorvailObjectPropertySelectorWildcard && b.mSelector != kCorvailObjectPropertySelectorWildcard &&
      a.mSelector != b.mSelector) {
    return false;
  }
  return a.mElement == kCorvailObjectPropertyElementWildcard || b.mElement == kCorvailObjectPropertyElementWildcard ||
         a.mElement == b.mElement;
}

// --- typed property data ---------------------------------------------------------------------

template <class T>
T ReadPropertyData(uint32_t inDataSize, const void* inData) {
  OX_PRECONDITION(kLogArea_Utilities, inData != nullptr);
  // Any mismatch is asserted, but only a short buffer is refused below. For a uint32_t, 8 bytes
  // are reported and the first 4 read, while 2 bytes throw.
  OX_ASSERT(kLogArea_Utilities, sizeof(T) == inDataSize, "sizeof(T) == inDataSize");
  // Reading a short buffer would go past what the caller owns.
  if (inDataSize < sizeof(T)) throw VLException(kCorvailHardwareBadPropertySizeError);
  T value;
  // Copied rather than dereferenced, because a raw buffer need not be aligned for T.
  std::memcpy(&value, inData, sizeof(T));
  return value;
}

template <class T>
void StorePropertyData(const T& value, uint32_t& ioDataSize, void* outData) {
  OX_PRECONDITION(kLogArea_Utilities, outData != nullptr);
  OX_ASSERT(kLogArea_Utilities, sizeof(T) <= ioDataSize, "sizeof(T) <= ioDataSize");
  if (ioDataSize < sizeof(T)) throw VLException(kCorvailHardwareBadPropertySizeError);
  // Tells the caller how much was written: a uint32_t stored in a 16-byte buffer changes the size
  // to 4.
  ioDataSize = sizeof(T);
  std::memcpy(outData, &value, sizeof(T));
}

// The template bodies live in this file, so a type used elsewhere needs an instantiation here or
// the link fails.
template float ReadPropertyData<float>(uint32_t, const void*);
template uint32_t ReadPropertyData<uint32_t>(uint32_t, const void*);
template void StorePropertyData<uint32_t>(const uint32_t&, uint32_t&, void*);
template void StorePropertyData<float>(const float&, uint32_t&, void*);
template void StorePropertyData<CorvailValueRange>(const CorvailValueRange&, uint32_t&, void*);

namespace detail {

// Count and capacity are in elements, ioDataSize in bytes. With 8-byte records a 20-byte buffer
// has a capacity of 2, so 3 records throw. An empty vector still needs a nonzero size and a
// non-null buffer.
void CheckVectorFitsPropertyData(size_t count, size_t capacity, uint32_t ioDataSize, const void* outData) {
  OX_THROW_IF(kLogArea_Utilities, count > capacity, std::logic_error,
              "provided vector exceeds the size of the provided array.");
  OX_THROW_IF(kLogArea_Utilities, ioDataSize == 0, std::logic_error, "ioDataSize is 0.");
  OX_THROW_IF_NULL(kLogArea_Utilities, outData, std::logic_error, "outData is NULL.");
}

}  // namespace detail

// --- stream usage ----------------------------------------------------------------------------

namespace {

CorvailPropertyAddress StreamUsageAddress(bool output) {
  return {kCorvailDevicePropertyIOProcStreamUsage,
          output ? kCorvailObjectPropertyScopeOutput : kCorvailObjectPropertyScopeInput,
          kCorvailObjectPropertyElementMaster};
}

// Room for the record's fixed fields and for the on-flags its count announces.
bool StreamUsageFits(const CorvailStreamUsage* record, uint32_t size) {
  // The fixed part must fit before mNumberStreams may be read on the next line.
  if (record == nullptr || size < CorvailStreamUsageSize(0)) return false;
  return size >= CorvailStreamUsageSize(record->mNumberStreams);
}

struct FreeDeleter {
  void operator()(void* block) const noexcept { std::free(block); }
};

}  // namespace

OXStreamUsage GetIOProcStreamUsage(bool output, CorvailObjectID device, CorvailDeviceIOProcID ioProc) {
  // The record pointer stays null until every check has passed, so a failure on the way leaves
  // nothing for the caller to free.
  OXStreamUsage usage{output ? 1u : 0u, device, 0, nullptr};
  const CorvailPropertyAddress address = StreamUsageAddress(output);

  uint32_t size = 0;
  CorvailStatus result = CorvailObjectGetPropertyDataSize(device, &address, 0, nullptr, &size);
  OX_THROW_IF_ERROR(kLogArea_Utilities, result, "Attempt to get stream usage data size failed.");
  OX_THROW_IF(kLogArea_Utilities, size == 0, std::runtime_error, "The HAL returned a stream usage size of 0.");
  // The procedure ID and the stream count must fit before anything is written or read.
  OX_THROW_IF(kLogArea_Utilities, size < CorvailStreamUsageSize(0), std::runtime_error,
              "The HAL returned a stream usage size too small for its stream count.");
  usage.mDataSize = size;

  // Zeroed, so fields the host leaves alone read as 0, and owned by the smart pointer so that the
  // throws below release it.
  std::unique_ptr<void, FreeDeleter> buffer(std::calloc(1, size));
  if (!buffer) throw std::bad_alloc();
  auto* record = static_cast<CorvailStreamUsage*>(buffer.get());
  void* procID = reinterpret_cast<void*>(ioProc);
  // The procedure ID is input: it must be in the record before the host is asked, since the
  // address names only the direction and not the procedure.
  std::memcpy(&record->mIOProc, &procID, sizeof(procID));

  uint32_t ioSize = size;
  result = CorvailObjectGetPropertyData(device, &address, 0, nullptr, &ioSize, record);
  OX_THROW_IF_ERROR(kLogArea_Utilities, result, "Attempt to get stream usage failed.");
  OX_THROW_IF(kLogArea_Utilities, ioSize != size, std::runtime_error,
              "The HAL returned a different stream usage size than that provided.");
  // Users index mStreamIsOn up to mNumberStreams: a count the record cannot hold is refused.
  OX_THROW_IF(kLogArea_Utilities, !StreamUsageFits(record, size), std::runtime_error,
              "The HAL returned a stream usage size too small for its stream count.");

  // Ownership passes to the caller here, after the last check that can throw. The block came from
  // calloc, so it must go back through free.
  usage.mStreamUsage = static_cast<CorvailStreamUsage*>(buffer.release());
  return usage;
}

CorvailStatus SetIOProcStreamUsage(const OXStreamUsage& usage) {
  // Guards against a record whose count was changed or whose size was set wrongly after it was
  // read; a null record is refused as well.
  if (!StreamUsageFits(usage.mStreamUsage, usage.mDataSize)) {
    OX_LOG_ERROR(kLogArea_Utilities, "SetIOProcStreamUsage: a stream usage of %u bytes cannot hold its streams.",
                 usage.mDataSize);
    return kCorvailHardwareBadPropertySizeError;
  }
  const CorvailPropertyAddress address = StreamUsageAddress(usage.mIsOutput != 0);
  const CorvailStatus status =
      CorvailObjectSetPropertyData(usage.mDeviceID, &address, 0, nullptr, usage.mDataSize, usage.mStreamUsage);
  if (status != kCorvailHardwareNoError) {
    OX_LOG_ERROR(kLogArea_Utilities, "VudirOdadozSetPropertyData(kCorvailDevicePropertyIOProcStreamUsage) returned '%s' (%d).",
                 FourCCToString(static_cast<uint32_t>(status)).c_str(), status);
  }
  return status;
}

// --- scopes and the host clock ---------------------------------------------------------------

uint32_t ScopeToDirection(uint32_t scope) {
  if (scope == kCorvailObjectPropertyScopeInput) return 0;
  if (scope == kCorvailObjectPropertyScopeOutput) return 1;
  // Global and wildcard scopes end up here too, since neither names one direction.
  OX_THROW_STATUS(kLogArea_Utilities, kCorvailHardwareIllegalOperationError,
                  "Scope %s is not an explicit input/output scope", FourCCToString(scope).c_str());
}

const HostTimeBase& GetHostTimeBase() {
  static const HostTimeBase timeBase = [] {
    const dispatch::TimeBase os = dispatch::HostTimeBase();
    HostTimeBase made{};
    // Nanoseconds are ticks x numerator / denominator, so ticks per second is the inverse ratio
    // times 1e9. With 125/3 that is 3 / 125 x 1e9 = 24,000,000.
    made.mTicksPerSecond = static_cast<double>(os.denominator) / static_cast<double>(os.numerator) * 1000000000.0;
    made.mSecondsPerTick = 1.0 / made.mTicksPerSecond;
    made.mNumerator = os.numerator;
    made.mDenominator = os.denominator;
    return made;
  }();
  return timeBase;
}

uint64_t GetHostClockNanoseconds() { return HostTicksToNanoseconds(dispatch::HostTimeNanoseconds()); }

uint64_t HostTicksToNanoseconds(uint64_t inTicks) {
  __extension__ typedef unsigned __int128 UInt128;
  const HostTimeBase& base = GetHostTimeBase();
  // Multiplying first keeps the precision, and the wide type holds a product that may exceed 64
  // bits. The division truncates: at 125/3, 3 ticks give 125 ns and 1 tick gives 41.
  return static_cast<uint64_t>(UInt128{inTicks} * base.mNumerator / base.mDenominator);
}

// --- system object flags ---------------------------------------------------------------------

namespace {

// Relaxed order is enough because each flag stands alone and no other data is published through
// it.
std::atomic<bool> sUserFlag{true};
std::atomic<bool> sProcessMutedFlag{true};

// A failed read leaves the preset 1.
uint32_t ReadSystemUInt32(CorvailPropertySelector selector) {
  const CorvailPropertyAddress address{selector, kCorvailObjectPropertyScopeGlobal, kCorvailObjectPropertyElementMaster};
  uint32_t value = 1;
  uint32_t size = sizeof(value);
  (void)CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &address, 0, nullptr, &size, &value);
  return value;
}

}  // namespace

CorvailStatus SystemObjectPropertyListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                           const CorvailPropertyAddress inAddresses[], void*) {
  // Notifications for other objects and empty ones are ignored, and still answer 0.
  if (inObjectID != kCorvailObjectSystemObject || inNumberAddresses == 0 || inAddresses == nullptr) return 0;
  // One notification can carry several addresses, so the whole list is walked.
  for (uint32_t index = 0; index < inNumberAddresses; ++index) {
    switch (inAddresses[index].mSelector) {
      case kCorvailHardwarePropertyUserSessionIsActiveOrHeadless:
        // The notification names the property but not its value, so the value is read back from
        // the host. Any nonzero value counts as true, including the preset 1.
        sUserFlag.store(ReadSystemUInt32(kCorvailHardwarePropertyUserSessionIsActiveOrHeadless) != 0,
                        std::memory_order_relaxed);
        break;
      case kCorvailHardwarePropertyProcessIsMuted:
        sProcessMutedFlag.store(ReadSystemUInt32(kCorvailHardwarePropertyProcessIsMuted) != 0,
                                std::memory_order_relaxed);
        break;
      case kCorvailHardwarePropertySleepingIsAllowed:
        (void)ReadSystemUInt32(kCorvailHardwarePropertySleepingIsAllowed);
        break;
      default:
        break;
    }
  }
  return 0;
}

bool GetSystemUserFlag() noexcept { return sUserFlag.load(std::memory_order_relaxed); }
bool GetSystemProcessMutedFlag() noexcept { return sProcessMutedFlag.load(std::memory_order_relaxed); }

}  // namespace ox
