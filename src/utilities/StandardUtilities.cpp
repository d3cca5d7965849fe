#include "utilities/StandardUtilities.h"

#include <cstring>
#include <limits>

namespace ox {

namespace {
const char* AfterLastSlash(const char* file) {
  if (file == nullptr) return "";
  const char* slash = std::strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}
}  // namespace

namespace detail {

void LogBarrierVLException(const VLException& e, const char* file, int line) {
  OX_LOG_ERROR(kLogArea_Utilities, "VLException caught by ExceptionBarrier: %d (%s:%d).",
               static_cast<int>(e.GetStatus()), AfterLastSlash(file), line);
}

void LogBarrierStdException(const std::exception& e, const char* file, int line) {
  OX_LOG_ERROR(kLogArea_Utilities, "Standard Library exception caught by ExceptionBarrier: %s (%s:%d).",
               e.what(), AfterLastSlash(file), line);
}

void LogBarrierUnknownException(const char* file, int line) {
  OX_LOG_ERROR(kLogArea_Utilities, "Unknown exception caught by ExceptionBarrier (%s:%d).",
               AfterLastSlash(file), line);
}

}  // namespace detail

Oath::Oath(bool requiresFulfillment, std::function<void()> inFunction)
    : mRequiresFulfillment(requiresFulfillment), mFunction(inFunction) {
  OX_THROW_IF_NULL(kLogArea_Utilities, inFunction, std::logic_error, "inFunction is a nullptr.");
}

Oath::~Oath() {
  ExceptionBarrier(
      [this] {
        if (mRequiresFulfillment && mFunction) {
          OX_LOG_WARNING(kLogArea_Utilities,
                         "Contract broken: object initialized to require a call to Fulfill, but no "
                         "call was made. Manually executing Fulfill to avoid breaking the oath.");
        }
        Fulfill();
      },
      "", __LINE__);
}

void Oath::Fulfill() {
  if (!mFunction) return;
  // Emptied even when the function throws, so it can never run twice.
  std::function<void()> function = std::move(mFunction);
  mFunction = nullptr;
  function();
}

namespace {
template <class Number>
const Number& CheckedClamp(const Number& minVal, const Number& value, const Number& maxVal) {
  OX_THROW_IF(kLogArea_Utilities, maxVal < minVal, std::invalid_argument,
              "clamp() requires that maxVal >= minVal.");
  if (value <= minVal) return minVal;
  if (value >= maxVal) return maxVal;
  return value;
}
}  // namespace

const double& clamp(const double& minVal, const double& value, const double& maxVal) {
  return CheckedClamp(minVal, value, maxVal);
}

const float& clamp(const float& minVal, const float& value, const float& maxVal) {
  return CheckedClamp(minVal, value, maxVal);
}

uint32_t CheckedMultiply(uint32_t a, uint32_t b) {
  uint32_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) throw std::overflow_error("arithmetic multiplication overflow");
  return result;
}

uint32_t CheckedAdd(uint32_t a, uint32_t b) {
  uint32_t result = 0;
  if (__builtin_add_overflow(a, b, &result)) throw std::overflow_error("arithmetic addition overflow");
  return result;
}

}  // namespace ox
