// A product that ducks the speaker for the voice assistant, in the region with the regional
// shutter-click behaviour: policy mute is refused on call and voice-processing routes, and the
// speaker protection of each route is checked. Virtual devices of the test's making.
#include <gtest/gtest.h>

#include <string>

#include "FollowUpTestSupport.h"

namespace {

using corvail::FourCC;
using followuptest::VirtualDevicesPlugIn;
using plugintest::Addr;
using plugintest::CountText;
using plugintest::Logged;
using propertytest::kWhat;
using routeconfigurationtest::Failure;
using routeconfigurationtest::Raw;

class SpeakerDucking : public VirtualDevicesPlugIn {
 protected:
  void SetRoute(const char* inCategory, const char* inMode) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ox::Orvex_PlugInTestAccess::CurrentCategoryAndMode(*mPlugIn) = ox::CategoryMode{Raw(inCategory), Raw(inMode), {}};
  }
};

TEST_F(SpeakerDucking, PolicyMuteIsRefusedOnCallAndVoiceProcessingRoutes) {
  struct Case {
    const char* category;
    const char* mode;
    uint32_t value;
    CorvailStatus status;
    uint32_t stored;
  };
  // A refused request keeps the state it found, unmute as well as mute.
  const Case cases[] = {
      {"csav", "imdf", 1, 0, 1},     {"cpar", "vpvi", 0, kWhat, 1}, {"csav", "imdf", 0, 0, 0},
      {"cpar", "vpvi", 1, kWhat, 0}, {"cvcl", "imdf", 1, kWhat, 0}, {"ctty", "imdf", 1, kWhat, 0},
      {"cpar", "vpvi", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetRoute(c.category, c.mode);
    mSink.Clear();
    EXPECT_EQ(SetUInt32(Addr("pomu"), c.value), c.status) << c.category << "/" << c.mode << "/" << c.value;
    EXPECT_EQ(GetUInt32(Addr("pomu")), c.stored) << c.category << "/" << c.mode << "/" << c.value;
    const bool refused = std::string(c.category) != "csav";
    EXPECT_EQ(CountText(mSink, "Ignoring PolicyMute for J/K VP routes (incoming mute value = " +
                                   std::to_string(c.value) + ")"),
              refused ? 1u : 0u)
        << c.category << "/" << c.mode << "/" << c.value;
    EXPECT_EQ(Logged(mSink, "EXCEPTION (std::runtime_error): \"PolicyMute not applied - expected for JK region VP "
                            "routes\""),
              c.status != 0)
        << c.category << "/" << c.mode << "/" << c.value;
  }
}

TEST_F(SpeakerDucking, OnlyOneKindOfSpeakerProtectionServesTheSpeaker) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  // The low-latency route's device protects the speaker itself.
  AddDevice("vlow", {ConnectPort("pspk", false)}).Put({FourCC("spac"), 2, 0}, uint32_t{1});
  struct Case {
    const char* category;
    const char* mode;
    bool partnerRoute;
    bool unprotected;    // the default route has neither kind
    const char* failure;  // "" for none
  };
  const char* const twice =
      "Unexpected HAL speaker protection for OXT %s. Error as default route has *VP* speaker protection";
  // The voice-processing chain protects voice-processing modes, except on a partner route, and
  // call categories always.
  const Case cases[] = {
      {"csav", "imdf", false, true, ""},
      {"cpar", "vpvi", false, false, twice},
      {"cpar", "vpvi", true, true, ""},
      {"cvcl", "imdf", true, false, twice},
  };
  for (const Case& c : cases) {
    mSink.Clear();
    EXPECT_EQ(Failure([&] {
                ox::Orvex_PlugInTestAccess::CheckSpeakerProtection(
                    *mPlugIn, ox::CategoryMode{Raw(c.category), Raw(c.mode), {}}, c.partnerRoute);
              }),
              c.failure)
        << c.category << "/" << c.mode << "/" << c.partnerRoute;
    EXPECT_EQ(Logged(mSink, "Speaker Protection is not active on speaker route"), c.unprotected)
        << c.category << "/" << c.mode << "/" << c.partnerRoute;
    EXPECT_TRUE(Logged(mSink, "OX/HAL Speaker protection for oxt [ Device Type: 'vdef'; Context ID: '0' ] is none"));
    EXPECT_TRUE(Logged(mSink, "OX/HAL Speaker protection for oxt [ Device Type: 'vlow'; Context ID: '0' ] is active"));
  }
}

}  // namespace
