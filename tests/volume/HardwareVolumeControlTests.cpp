/*
 * Tests a volume control that passes calls on to another control, which it holds by weak
 * reference. A recording target shows which calls arrive, and a tracked owned object shows who
 * ends up with it. The target must be alive when the proxy is built and again at each forwarded
 * call, and the two failures carry different messages.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"

namespace {

// A target that keeps a default and, when asked, the owned object it is given.
class KeepingControl : public ox::NullControl {
 public:
  explicit KeepingControl(bool inKeepsOwned) : mKeepsOwned(inKeepsOwned) {}
  void SetVolumeCurveRangeDB(const CorvailValueRange&, uint32_t, const ox::VolumeConfiguration*,
                             std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t) override {
    // Without the move the object stays with the caller, which is how a target declines it.
    if (mKeepsOwned) mOwned = std::move(ioOwnedObject);
  }
  void Reconfigure(const std::vector<CorvailValueRange>& inRanges, const ox::VolumeConfiguration*,
                   std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t) override {
    mRanges = inRanges;
    if (mKeepsOwned) mOwned = std::move(ioOwnedObject);
  }
  // Would accept the default and count the call, so a proxy that forwarded it would be noticed
  // twice over.
  bool StoreDefaultVolumeDecibels(float) override {
    ++mDefaults;
    return true;
  }

  bool mKeepsOwned;
  std::unique_ptr<OwnedObject> mOwned;
  std::vector<CorvailValueRange> mRanges;
  int mDefaults = 0;
};

// Makes its own destruction visible by setting the flag it was given.
struct Tracked : ox::VolumeControl::OwnedObject {
  explicit Tracked(bool* inGone) : mGone(inGone) {}
  ~Tracked() override { *mGone = true; }
  bool* mGone;
};

// Returns the exception's text, or "none" when the call completes. Exceptions not derived from
// std::exception pass through.
std::string MessageOf(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "none";
}

TEST(HardwareVolumeControlTest, ForwardsWhileTheTargetLivesAndKeepsNoDefaultOrCurve) {
  auto target = std::make_shared<KeepingControl>(false);
  ox::HardwareVolumeControl proxy(target);
  // The proxy answers false by itself, although the target would have said true.
  EXPECT_FALSE(proxy.StoreDefaultVolumeDecibels(-10.0f));
  EXPECT_EQ(target->mDefaults, 0);
  EXPECT_EQ(proxy.GetVolumeCurve(), nullptr);
  EXPECT_EQ(proxy.GetDescription().find("[ addr: "), 0u);
  EXPECT_NE(proxy.GetDescription(), target->GetDescription());
  proxy.EnableSoftwareMute();
  EXPECT_TRUE(static_cast<ox::SoftwareMuteInterface&>(proxy).IsMuted());
  EXPECT_TRUE(target->IsMuted());

  // Drops the last strong reference. Forwarded calls must now throw, while storing a default still
  // just returns false because it does not need the target.
  target.reset();
  EXPECT_EQ(MessageOf([&] { proxy.HasProperty({0, 0, 0}); }), "Could not lock weak ptr");
  EXPECT_EQ(MessageOf([&] { proxy.DisableSoftwareMute(); }), "Could not lock weak ptr");
  EXPECT_FALSE(proxy.StoreDefaultVolumeDecibels(-10.0f));
}

TEST(HardwareVolumeControlTest, TheOwnedObjectGoesOnAndWhatTheTargetLeavesIsReleased) {
  const std::vector<CorvailValueRange> ranges = {{-60.0, -20.0}, {-20.0, 0.0}};
  for (const bool keeps : {true, false}) {
    auto target = std::make_shared<KeepingControl>(keeps);
    ox::HardwareVolumeControl proxy(target);
    bool gone = false;
    std::unique_ptr<ox::VolumeControl::OwnedObject> owned = std::make_unique<Tracked>(&gone);
    proxy.Reconfigure(ranges, nullptr, owned, 0);
    // The caller's pointer is emptied in both cases. If the target leaves the object, it is
    // already destroyed when Reconfigure returns.
    EXPECT_EQ(owned, nullptr) << keeps;
    EXPECT_EQ(gone, !keeps) << keeps;
    EXPECT_EQ(target->mRanges.size(), 2u);
    EXPECT_EQ(ranges.size(), 2u);
  }
}

TEST(HardwareVolumeControlTest, ATargetAlreadyGoneIsRefused) {
  // The temporary shared_ptr dies at the end of this statement, so the weak reference has expired
  // before the loop starts.
  std::weak_ptr<ox::VolumeControl> expired = std::make_shared<ox::NullControl>();
  for (const std::weak_ptr<ox::VolumeControl>& reference : {expired, std::weak_ptr<ox::VolumeControl>()}) {
    EXPECT_EQ(MessageOf([&] { ox::HardwareVolumeControl proxy(reference); }),
              "inPhysicalDeviceOwnedVolumeControl has expired");
  }
}

}  // namespace
