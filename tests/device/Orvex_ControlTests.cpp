// Published controls over fake route-side controls: the decibel range they hand on, the product's
// volume selectors they forward, the external volume handler's registration and the device-level
// addresses they serve.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"
#include "CallChecks.h"
#include "FakeRouteDevice.h"

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "device/Orvex_Control.h"
#include "hal/MuteControl.h"
#include "log/CaptureSink.h"
#include "volume/ControlSet.h"
#include "volume/NullControl.h"

namespace {

using corvail::FourCC;
using oxtest::Address;
using oxtest::StatusOf;

constexpr CorvailStatus kWho = kCorvailHardwareUnknownPropertyError;
constexpr CorvailStatus kSize = kCorvailHardwareBadPropertySizeError;

// A route-side volume control that also has 'vcsp' and 'vasd' (both settable), or lacks 'xvol'.
class ProductRouteControl : public oxtest::FakeRouteControl {
 public:
  explicit ProductRouteControl(bool inHasHandlerProperty = true) : mHasHandlerProperty(inHasHandlerProperty) {}
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    if (IsProducts(inAddress.mSelector)) return true;
    if (inAddress.mSelector == FourCC("xvol")) return mHasHandlerProperty;
    return FakeRouteControl::HasProperty(inAddress);
  }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override {
    return IsProducts(inAddress.mSelector) || FakeRouteControl::IsPropertySettable(inAddress);
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierSize, const void* inQualifier,
                       uint32_t& ioDataSize, void* outData) const override {
    if (!IsProducts(inAddress.mSelector)) {
      FakeRouteControl::GetPropertyData(inAddress, inQualifierSize, inQualifier, ioDataSize, outData);
      return;
    }
    const uint32_t supported = 1;
    std::memcpy(outData, &supported, sizeof(supported));
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierSize, const void* inQualifier,
                       uint32_t inDataSize, const void* inData) override {
    if (IsProducts(inAddress.mSelector)) {
      mWritten.push_back(inAddress);
      return;
    }
    FakeRouteControl::SetPropertyData(inAddress, inQualifierSize, inQualifier, inDataSize, inData);
  }
  std::vector<CorvailPropertyAddress> mWritten;

 private:
  static bool IsProducts(uint32_t inSelector) { return inSelector == FourCC("vcsp") || inSelector == FourCC("vasd"); }
  const bool mHasHandlerProperty;
};

// A route without an output mute hands a stand-in that would take the write and change nothing:
// muting it is refused, unmuting it is taken; the input mute and a route's real mute are untouched.
TEST(OrvexControlTest, MutingAnOutputRouteWithoutAMuteIsRefused) {
  const auto real = std::make_shared<oxtest::FakeRouteControl>();
  const struct {
    const char* what;
    CorvailPropertyScope scope;
    std::shared_ptr<ox::Object> route;
    CorvailStatus muting;
    uint32_t reads;
  } cases[] = {
      {"no mute at all", FourCC("outp"), std::make_shared<ox::ControlSet>(std::shared_ptr<ox::Object>()),
       kCorvailHardwareIllegalOperationError, 0},
      {"a mute that changes nothing", FourCC("outp"), std::make_shared<ox::ControlSet>(std::make_shared<ox::MuteControl>()),
       kCorvailHardwareIllegalOperationError, 0},
      {"the input's stand-in", FourCC("inpt"), std::make_shared<ox::MuteControl>(), 0, 0},
      {"a real mute", FourCC("outp"), real, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logging::CaptureSink log;
    ox::Orvex_BooleanControl control(0, oxtest::gPlugIn, nullptr, c.scope, 0);
    const CorvailPropertyAddress value = Address("bcvl", "glob", 0);
    const uint32_t on = 1, off = 0;
    EXPECT_EQ(StatusOf([&] { control.SetPropertyData(value, 0, nullptr, sizeof(on), &on, nullptr); }), 0)
        << "nothing to refuse before the first route";
    control.SetDispatchControl(c.route.get());
    EXPECT_EQ(StatusOf([&] { control.SetPropertyData(value, 0, nullptr, sizeof(on), &on, nullptr); }), c.muting);
    EXPECT_EQ(control.GetBooleanValue() ? 1u : 0u, c.reads);
    EXPECT_EQ(log.FindContaining("has no output mute.").has_value(), c.muting != 0);
    EXPECT_EQ(StatusOf([&] { control.SetPropertyData(value, 0, nullptr, sizeof(off), &off, nullptr); }), 0);
    EXPECT_FALSE(control.GetBooleanValue());
  }
}

TEST(OrvexControlTest, TheDecibelRangeRefusesBoundsBeyondTheLargestFloat) {
  logging::CaptureSink log;
  ox::Orvex_LevelControl control(0, oxtest::gPlugIn, nullptr, FourCC("outp"), 0);
  oxtest::FakeRouteControl route;
  control.SetDispatchControl(&route);

  const double infinity = std::numeric_limits<double>::infinity();
  route.SetRange(-infinity, -6.0);
  EXPECT_EQ(control.GetMinimumDecibels(), -std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(control.GetMaximumDecibels(), -6.0f);

  route.SetRange(-96.0, 1e39);
  EXPECT_FLOAT_EQ(control.GetMinimumDecibels(), -96.0f);
  EXPECT_THROW(control.GetMaximumDecibels(), std::overflow_error);
  EXPECT_TRUE(log.FindContaining("value exceeded the MAXFLOAT."));
  route.SetRange(1e39, 1e39);
  EXPECT_THROW(control.GetMinimumDecibels(), std::overflow_error) << "the minimum is checked too";

  control.SetDispatchControl(nullptr);
  EXPECT_EQ(control.GetMinimumDecibels(), 0.0f);
  EXPECT_EQ(control.GetMaximumDecibels(), 0.0f);
}

TEST(OrvexControlTest, ProductSelectorsAreTheRouteSidesAndOnlySomeAreWrittenThere) {
  logging::CaptureSink log;
  ox::Orvex_LevelControl control(0, oxtest::gPlugIn, nullptr, FourCC("outp"), 0);
  const CorvailPropertyAddress supported = Address("vcsp", "outp", 3);
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  EXPECT_FALSE(control.HasProperty(supported)) << "nothing to ask before the first route";
  EXPECT_EQ(StatusOf([&] { control.GetPropertyData(supported, 0, nullptr, size, &value); }), kWho);
  EXPECT_EQ(control.GetScalar(), 0.0f) << "values answer their defaults";

  ProductRouteControl route;
  control.SetDispatchControl(&route);
  control.GetPropertyData(supported, 0, nullptr, size, &value);
  EXPECT_EQ(value, 1u) << "any scope and element reads the route side's ('glob', 0)";
  const uint32_t qualifier = 0;
  EXPECT_EQ(StatusOf([&] { control.GetPropertyData(supported, 4, nullptr, size, &value); }), kSize);
  EXPECT_EQ(StatusOf([&] { control.GetPropertyData(supported, 0, &qualifier, size, &value); }), kSize);
  uint32_t wrong = 2;
  EXPECT_EQ(StatusOf([&] { control.GetPropertyData(supported, 0, nullptr, wrong, &value); }), kSize);

  log.Clear();
  EXPECT_EQ(StatusOf([&] { control.SetPropertyData(supported, 0, nullptr, sizeof(value), &value, nullptr); }), kWho)
      << "settable on the route side, but not written there";
  const CorvailPropertyAddress ducking = Address("vasd", "outp", 3);
  control.SetPropertyData(ducking, 0, nullptr, sizeof(value), &value, nullptr);
  ASSERT_EQ(route.mWritten.size(), 1u);
  EXPECT_EQ(route.mWritten[0].mScope, FourCC("outp")) << "with the caller's address";
  EXPECT_EQ(route.mWritten[0].mElement, 3u);
}

// A route-side output control answering only the scalar ('volm' and its conversions, as linear
// decibels over -60..0), not 'vold'.
class ScalarOnlyRouteControl : public oxtest::FakeRouteControl {
 public:
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return inAddress.mSelector != FourCC("vold") && FakeRouteControl::HasProperty(inAddress);
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierSize, const void* inQualifier,
                       uint32_t& ioDataSize, void* outData) const override {
    float value = 0.0f;
    std::memcpy(&value, outData, sizeof(value));
    if (inAddress.mSelector == FourCC("v2db")) {
      value = value * 60.0f - 60.0f;
    } else if (inAddress.mSelector == FourCC("db2v")) {
      value = (value + 60.0f) / 60.0f;
    } else {
      FakeRouteControl::GetPropertyData(inAddress, inQualifierSize, inQualifier, ioDataSize, outData);
      return;
    }
    std::memcpy(outData, &value, sizeof(value));
    ioDataSize = sizeof(value);
  }
};

TEST(OrvexControlTest, DecibelsGoThroughTheScalarOfARouteSideThatAnswersOnlyTheScalar) {
  ox::Orvex_LevelControl control(0, oxtest::gPlugIn, nullptr, FourCC("outp"), 0);
  ScalarOnlyRouteControl route;
  control.SetDispatchControl(&route);
  control.SetDecibels(-15.0f);
  EXPECT_FLOAT_EQ(control.GetScalar(), 0.75f) << "written as the scalar the curve gives";
  EXPECT_FLOAT_EQ(control.GetDecibels(), -15.0f) << "read back as the scalar's decibels, not 0";
  control.SetScalar(0.5f);
  EXPECT_FLOAT_EQ(control.GetDecibels(), -30.0f);

  oxtest::FakeRouteControl decibels;  // answers 'vold' itself
  control.SetDispatchControl(&decibels);
  control.SetDecibels(-6.0f);
  EXPECT_FLOAT_EQ(control.GetDecibels(), -6.0f);
}

void Volume(uint32_t, void*, float) {}

TEST(OrvexControlTest, ARegistrationFailsWithoutARouteSideHandlerPropertyAndKeepsTheHandler) {
  logging::CaptureSink log;
  const uint64_t handler = CorvailRegisterVolumeNotificationProc(&Volume);
  ProductRouteControl withHandler;
  ProductRouteControl withoutHandler(false);
  const struct {
    const char* name;
    ox::Object* route;
    CorvailStatus status;
  } cases[] = {
      {"no route side", nullptr, kCorvailHardwareUnspecifiedError},
      {"route side without 'xvol'", &withoutHandler, kCorvailHardwareUnsupportedOperationError},
      {"route side with 'xvol'", &withHandler, 0},
  };
  for (const auto& c : cases) {
    ox::Orvex_LevelControl control(0, oxtest::gPlugIn, nullptr, FourCC("outp"), 0);
    control.SetDispatchControl(c.route);
    EXPECT_EQ(StatusOf([&] { control.SetExternalVolumeHandler({handler, 1}); }), c.status) << c.name;
    EXPECT_EQ(control.GetExternalVolumeHandler().mCallback, handler) << c.name << ": kept all the same";
    EXPECT_EQ(StatusOf([&] { control.SetExternalVolumeHandler({}); }), 0) << c.name << ": clearing always works";
  }
  EXPECT_NE(withHandler.HandlerCallback(), handler) << "the route side calls the control, not the client";
  EXPECT_EQ(withHandler.HandlerCallback(), 0u) << "and was cleared last";
}

TEST(OrvexControlTest, TheDeviceLevelAddressesEndWithTheDevicesOwnSelectors) {
  logging::CaptureSink log;
  const ox::Orvex_DeviceControlProperty property(
      nullptr, {FourCC("divc"), FourCC("vcsp"), FourCC("mvod"), FourCC("?vls"), FourCC("vasd"), FourCC("vlma")});
  ASSERT_EQ(property.GetNumberAddressesImplemented(), 44u);
  const struct {
    uint32_t index;
    uint32_t selector;
  } cases[] = {{0, FourCC("jack")}, {37, FourCC("smut")}, {38, FourCC("divc")}, {43, FourCC("vlma")}};
  for (const auto& c : cases) {
    CorvailPropertyAddress address{0, FourCC("glob"), 0};
    property.GetImplementedAddressByIndex(c.index, address);
    EXPECT_EQ(address.mSelector, c.selector) << c.index;
    EXPECT_EQ(address.mScope, FourCC("****")) << c.index;
    EXPECT_EQ(address.mElement, 0xFFFFFFFFu) << c.index;
  }
  CorvailPropertyAddress address{};
  try {
    property.GetImplementedAddressByIndex(44, address);
    ADD_FAILURE() << "index 44 is past the end";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid control address index");
  }
  EXPECT_TRUE(log.FindContaining("Invalid control address index"));
}

}  // namespace
