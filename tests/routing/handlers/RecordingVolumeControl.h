// A volume control for the handler tests that keeps what routing configures it with: the curve
// range or segments, the configuration, the remapper handed over and the default it was offered.
// Test threads only.
#pragma once

#include <memory>
#include <vector>

#include "volume/NullControl.h"

namespace routingtest {

// Stands in for a real volume control and keeps the arguments of the configuring calls in public
// fields, which a test reads afterwards. The range and segment calls append to their own lists and
// then share Keep for the other arguments, so the lists hold the whole history while the remaining
// fields show the latest call. The two ranges given at construction are what the getters report,
// and the hardware range also decides which defaults are accepted.
class RecordingVolumeControl : public ox::NullControl {
 public:
  RecordingVolumeControl(CorvailValueRange inHardware = {-60.0, 0.0}, CorvailValueRange inCurve = {-60.0, 0.0})
      : mHardware(inHardware), mCurve(inCurve) {}

  void SetVolumeCurveRangeDB(const CorvailValueRange& inDesired, uint32_t inTransferFunction,
                             const ox::VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
                             uint32_t inIsMasterElement) override {
    mRanges.push_back(inDesired);
    mTransferFunction = inTransferFunction;
    Keep(inConfiguration, ioOwnedObject, inIsMasterElement);
  }
  void Reconfigure(const std::vector<CorvailValueRange>& inSegments, const ox::VolumeConfiguration* inConfiguration,
                   std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) override {
    mSegments.push_back(inSegments);
    Keep(inConfiguration, ioOwnedObject, inIsMasterElement);
  }
  CorvailValueRange GetHardwareDecibelRange() const override { return mHardware; }
  CorvailValueRange GetVolumeCurveRangeDB() const override { return mCurve; }
  // Kept only inside the hardware range, as the input control does.
  bool StoreDefaultVolumeDecibels(float inDecibels) override {
    // Both ends are inclusive: with the default range, -60 and 0 are taken, while 0.5 returns
    // false and leaves mDefault as it was.
    if (inDecibels < mHardware.mMinimum || inDecibels > mHardware.mMaximum) return false;
    mDefault = inDecibels;
    return true;
  }
  void ClearDefaultVolumeDecibels() override { mDefaultCleared = true; }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    // Data of another size is dropped without a trace, so the length of mWrites is not a count of
    // calls.
    if (inDataSize == sizeof(float)) mWrites.push_back({inAddress, *static_cast<const float*>(inData)});
  }

  struct Write {
    CorvailPropertyAddress mAddress;
    float mValue;
  };
  CorvailValueRange mHardware;
  CorvailValueRange mCurve;
  std::vector<CorvailValueRange> mRanges;
  std::vector<std::vector<CorvailValueRange>> mSegments;
  // All ones until SetVolumeCurveRangeDB is called, so a passed 0 can be told from no call.
  // Reconfigure leaves it untouched.
  uint32_t mTransferFunction = 0xFFFFFFFFu;
  ox::VolumeConfiguration mConfiguration;
  bool mHadRemapper = false;
  uint32_t mMasterElement = 0;
  float mDefault = 0;
  bool mDefaultCleared = false;
  std::vector<Write> mWrites;

 private:
  void Keep(const ox::VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
            uint32_t inIsMasterElement) {
    // A null configuration leaves the earlier copy in place, so mConfiguration does not prove that
    // the latest call brought one.
    if (inConfiguration != nullptr) mConfiguration = *inConfiguration;
    // Looks at the pointer without taking it, so ownership stays with the caller.
    mHadRemapper = ioOwnedObject != nullptr;
    mMasterElement = inIsMasterElement;
  }
};

}  // namespace routingtest
