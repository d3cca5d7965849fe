// The volume curve: listener-facing scalars (0...1) to decibels and back over a chain of linear
// ranges of raw steps, with a transfer function that bends the scalar on wide curves; and the
// per-port volume record of the routing settings.
// A plain value without a lock: its owner serialises access. Never used on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/optional.hpp>

namespace ox {

struct ExtendedVolumeDescription;

class VLVolumeCurve {
 public:
  static constexpr uint32_t kLinearCurve = 0;

  VLVolumeCurve() = default;
  VLVolumeCurve(uint32_t transferFunction, double minimumDB, double maximumDB);

  void SetTransferFunction(uint32_t transferFunction);
  uint32_t GetTransferFunction() const { return mTransferFunction; }
  void ClearRanges() { mRanges.clear(); }
  // An overlapping range is refused with a line on the default log.
  void AddRange(int32_t rawMinimum, int32_t rawMaximum, float dBMinimum, float dBMaximum);

  int32_t GetMinimumRaw() const;
  int32_t GetMaximumRaw() const;
  float GetMinimumDB() const;
  float GetMaximumDB() const;
  // The transfer function bends only curves wider than 30 dB.
  bool TransferFunctionApplies() const;

  float ConvertScalarToDB(float scalar) const;
  float ConvertDBToScalar(float decibels) const;

 private:
  struct RawRange {
    int32_t mRawMinimum;
    int32_t mRawMaximum;
    bool operator<(const RawRange& other) const { return mRawMinimum < other.mRawMinimum; }
  };
  struct DBRange {
    float mDBMinimum;
    float mDBMaximum;
  };

  std::map<RawRange, DBRange> mRanges;
  bool mApplyTransferFunction = false;
  uint32_t mTransferFunction = kLinearCurve;
  float mExponentNumerator = 1.0f;
  float mExponentDenominator = 1.0f;
};

// One port's volume facts in the routing settings; every field optional.
struct VolumeProperties {
  boost::optional<float> Min;
  boost::optional<float> Max;
  boost::optional<float> Default;
  boost::optional<const ExtendedVolumeDescription*> Ext;  // the routing database's; only its address is shown
  boost::optional<uint32_t> Curve;

  std::string Describe() const;
};

// "[ Volume Properties: <record> ]" for a route-cache entry whose first member is the record.
template <typename Entry>
std::string DescribeVolumeProperties(const Entry& entry) {
  return "[ Volume Properties: " + entry.mVolumeProperties.Describe() + " ]";
}

std::string FormatOptionalFloat(const boost::optional<float>& value);
std::string FormatOptionalPointer(const boost::optional<const void*>& value);
std::string FormatOptionalUInt32(const boost::optional<uint32_t>& value);

}  // namespace ox
