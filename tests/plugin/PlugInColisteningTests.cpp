// The plug-in's colistening record through its own interface, over a loaded plug-in without
// virtual devices: what the record in force gives the parse, the reset and the override's refusals.
#include <gtest/gtest.h>

#include <string>

#include "RouteConfigurationTestSupport.h"
#include "plugin/PlugInColistening.h"

namespace {

using namespace routeconfigurationtest;

class PlugInColisteningTest : public NoDefaultDevicePlugIn {
 protected:
  ox::Orvex_PlugInColisteningInfo Record(uint32_t inState) {
    return ox::Orvex_PlugInColisteningInfo{inState, false, {}, {}};
  }
  std::string Override() {
    const CorvailPropertyAddress address{FourCC("vovp"), FourCC("glob"), 0};
    const void* reply = nullptr;
    return Failure([&] {
      mPlugIn->GetColistening().OverrideToPartnerPort(ox::PlugInPropertyRequest{address, 0, nullptr}, sizeof(reply),
                                                      &reply);
    });
  }
};

TEST_F(PlugInColisteningTest, TheSavedRecordIsWhatTheNextParseStartsFrom) {
  ox::PlugInColistening& colistening = mPlugIn->GetColistening();
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  EXPECT_FALSE(colistening.IsActive());
  colistening.Save(Record(ox::kColisteningState_PartnerRoute));
  EXPECT_TRUE(colistening.IsActive());
  // Not fresh: the record in force is kept.
  const TL::QB::ObjectRef request = Dictionary({});
  const ox::PluginRouteConfiguration configuration = mPlugIn->MakeRouteRequestParser().CreateRouteConfiguration(
      static_cast<QBDictionaryRef>(request.get()), false, false);
  EXPECT_EQ(configuration.mColisteningInfo.mState, ox::kColisteningState_PartnerRoute);
  EXPECT_TRUE(configuration.mRouteConfiguration.mColisteningActive);
}

TEST_F(PlugInColisteningTest, TheResetAndTheOverrideNeedAColisteningDefaultDevice) {
  ox::PlugInColistening& colistening = mPlugIn->GetColistening();
  // Outside colistening the reset has nothing to do and the override refuses.
  EXPECT_EQ(Failure([&] { colistening.ResetColisteningWithoutPartnerOutput(); }), "");
  EXPECT_EQ(Override(), "Error routing to partner port - Not in colistening route");

  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    colistening.Save(Record(ox::kColisteningState_InitialRoute));
  }
  EXPECT_EQ(Failure([&] { colistening.ResetColisteningWithoutPartnerOutput(); }), "Precondition failure.");
  EXPECT_EQ(Override(), "No default OXT found");
  // A refusal before the route change leaves the record alone.
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  EXPECT_EQ(colistening.GetInfo().mState, ox::kColisteningState_InitialRoute);
}

}  // namespace
