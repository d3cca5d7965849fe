#include "anc/AncParams.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

#include "utilities/Log.h"

namespace ox {

namespace {

std::atomic<uint32_t> sActiveTableIndex{kAncNoParameter};

}  // namespace

const AncParameterDescriptor* GetActiveParameterTable() {
  const uint32_t index = sActiveTableIndex.load();
  if (index >= kAncParameterTableCount) throw std::runtime_error("Invalid config");
  return GetParameterTable(index);
}

void SetActiveParameterTableIndex(uint32_t inIndex) { sActiveTableIndex.store(inIndex); }

uint32_t GetActiveParameterTableIndex() { return sActiveTableIndex.load(); }

const AncParameterDescriptor& GetParameterDescriptor(uint32_t inID) {
  const AncParameterDescriptor* const table = GetActiveParameterTable();
  if (inID >= kAncParameterCount || table[inID].mID == kAncNoParameter) {
    throw std::runtime_error("Invalid ANC parameter id");
  }
  return table[inID];
}

namespace AncParams {

uint32_t Width(const AncParameterDescriptor& inDescriptor) {
  return inDescriptor.mSigned + inDescriptor.mIntegerBits + inDescriptor.mFractionBits;
}

uint32_t Shift(const AncParameterDescriptor& inDescriptor) {
  const uint32_t width = Width(inDescriptor);
  if (inDescriptor.mFractionBits != 0 && width < 24 && inDescriptor.mFieldKind == 0) return 24 - width;
  return 0;
}

uint32_t Mask(const AncParameterDescriptor& inDescriptor) {
  const uint32_t width = Width(inDescriptor);
  return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

std::vector<uint32_t> FloatToFixed(const AncParameterDescriptor& inDescriptor, const std::vector<double>& inValues) {
  const double scale = std::ldexp(1.0, static_cast<int>(inDescriptor.mFractionBits));
  const double upper = std::ldexp(1.0, static_cast<int>(inDescriptor.mIntegerBits));
  // An unsigned field holds nothing below 0: a negative value would come back as a large one.
  const double lower = inDescriptor.mSigned != 0 ? -upper : 0.0;
  const uint32_t mask = Mask(inDescriptor);
  const uint32_t shift = Shift(inDescriptor);
  std::vector<uint32_t> words;
  words.reserve(inValues.size());
  for (double value : inValues) {
    const bool inRange = value >= lower && value <= upper;  // NaN is outside
    double x = value * scale;
    if (value == upper) x -= 1.0;
    uint32_t word = 0;
    if (std::isfinite(x) && std::fabs(x) < 9.2e18) {
      word = (static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x))) & mask) << shift;
    }
    if (!inRange) {
      OX_LOG_ERROR(kLogArea_ANC,
                   "Parameter %s is out of range: addr=0x%08x, %c%u.%u shift=%u, inFloat=%g, outInt=0x%08x",
                   GetAncParameterName(inDescriptor.mID), inDescriptor.mAddress, inDescriptor.mSigned != 0 ? 'S' : 'U',
                   inDescriptor.mIntegerBits, inDescriptor.mFractionBits, shift, value, word);
      throw std::runtime_error("out of range");
    }
    words.push_back(word);
  }
  return words;
}

double FixedToFloat(const AncParameterDescriptor& inDescriptor, uint32_t inWord) {
  const uint32_t width = Width(inDescriptor);
  const uint32_t u = (inWord >> Shift(inDescriptor)) & Mask(inDescriptor);
  int64_t integer = u;
  if (inDescriptor.mSigned != 0 && width > 0 && width <= 32 && ((u >> (width - 1)) & 1u) != 0) {
    integer = static_cast<int64_t>(u) - (int64_t{1} << width);
  }
  return static_cast<double>(integer) * (1.0 / std::ldexp(1.0, static_cast<int>(inDescriptor.mFractionBits)));
}

}  // namespace AncParams

}  // namespace ox
