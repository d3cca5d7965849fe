// The first Q23 route rows on the phone: the rows that a condition shortens but keeps, the pairs
// that only the hearing-aid setting tells apart, the telephony drift settings and the lists the
// alert categories share. The conditions are the run-time defaults of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "routing/settings/RoutingSettings_Q23_PortProperties.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace {

using corvail::FourCC;

// The mode under which the tests look up a row's drift settings, TTY value and query flag.
constexpr uint32_t kRowsDefaultMode = FourCC("imdf");

// True as soon as one connection ends at the port; a route without connections gives false.
// HasSource does the same for the other end.
bool HasDestination(const AbstractRoute& inRoute, uint32_t inPortType) {
  return std::any_of(inRoute.mConnections.begin(), inRoute.mConnections.end(),
                     [inPortType](const AbstractConnection& c) { return c.mDestinationPortType == inPortType; });
}
bool HasSource(const AbstractRoute& inRoute, uint32_t inPortType) {
  return std::any_of(inRoute.mConnections.begin(), inRoute.mConnections.end(),
                     [inPortType](const AbstractConnection& c) { return c.mSourcePortType == inPortType; });
}

// The first rows over the earlier phases' records; where a phase has not filled its part yet,
// stand-ins of the same shape. The process's records are only read.
class Q23RowsFirstTest : public ::testing::Test {
 protected:
  // Prepares every input the row builders read and then builds the media rows and the call rows. A
  // test may call it more than once; the fixture then holds only the latest build.
  void Build(const RoutingSettingsOptions& inOptions) {
    static const ConnectionPropertiesMap sSharedStandIn;
    static const SubPortConfiguration sRecordStandIn{Option<uint32_t>(),
                                                     Option<float>(),
                                                     Option<float>(),
                                                     Option<float>(),
                                                     Option<DSPChainConfigVector>(),
                                                     Option<const DevicePropertySettingList*>(),
                                                     VolumeControlSettings()};
    // The routes point into the maps: one set for the process, as the builder's.
    static Q23ConnectionMaps* const sMaps = [] {
      Q23ConnectionMaps* maps = new Q23ConnectionMaps();
      // Copies the pointers into a separate object, so filling the gaps below changes this copy
      // and not the maps of the process. Only the shared pointers are taken over; the numbered
      // maps of the copy stay empty.
      maps->mShared = GetQ23ConnectionMaps().mShared;
      for (const ConnectionPropertiesMap*& shared : maps->mShared) {
        if (shared == nullptr) shared = &sSharedStandIn;
      }
      return maps;
    }();
    // A copy for the same reason: missing records are replaced here and the process's records stay
    // as they are. Only the pointers are copied, so a record that exists is still the real one.
    mPorts = GetQ23PortRecords();
    for (const SubPortConfiguration** record :
         {&mPorts.mExternalMic, &mPorts.mExternalMicDefaultVolume, &mPorts.mHeadphonesVoiceChat,
          &mPorts.mHeadphonesHkw1, &mPorts.mHeadphonesHkw2, &mPorts.mHeadphonesZm05, &mPorts.mHeadphonesZm06,
          &mPorts.mHeadphonesZm07, &mPorts.mHeadphonesZm08, &mPorts.mHeadphonesHt47}) {
      if (*record == nullptr) *record = &sRecordStandIn;
    }
    // The previous build is destroyed here, and with it its route lists. A reference obtained from
    // List() or Row() must not be used after another Build().
    mBuild.reset(new Q23Build(inOptions, mDatabase));
    // All four inputs have to be in place before the row builders run, since these read them
    // through mBuild.
    mBuild->mMaps = sMaps;
    mBuild->mOutputs = &GetQ23OutputRecords();
    mBuild->mMicrophones = &GetQ23MicrophoneRecords();
    mBuild->mPorts = &mPorts;
    BuildQ23MediaRows(*mBuild);
    BuildQ23CallRows(*mBuild);
  }
  void Build() { Build(RoutingSettingsOptions()); }

  // Uses at(), so a category without rows throws and fails the test instead of quietly yielding an
  // empty list.
  const PrioritizedRouteList& List(uint32_t inCategory) const { return mBuild->mRouteLists.at(inCategory); }
  // Rows are numbered within their category from 0.
  const AbstractRoute& Row(uint32_t inCategory, size_t inIndex) const { return List(inCategory).at(inIndex); }

  Q23PortRecords mPorts;
  RoutingDatabase mDatabase;
  std::unique_ptr<Q23Build> mBuild;
};

TEST_F(Q23RowsFirstTest, EveryListOfTheFirstRowsIsFilled) {
  ASSERT_NO_THROW(Build());
  // Each default that is on counts as 1. With two of the three on, 'cmul' is expected to hold 6 +
  // 2 = 8 routes.
  const size_t conditionalMultiRoutes = RunTimeDefaults::EnableKestrinTesting() +
                                        RunTimeDefaults::AllowVibeInMultiRoute() + RunTimeDefaults::EnableVemlaInput();
  const struct {
    uint32_t category;
    size_t routes;
  } cases[] = {
      {FourCC("csav"), 16}, {FourCC("crng"), 1}, {FourCC("crnp"), 1}, {FourCC("calm"), 1},
      {FourCC("cema"), 1},  {FourCC("cfmp"), 1}, {FourCC("cfma"), 2}, {FourCC("cmul"), 6 + conditionalMultiRoutes},
      {FourCC("cvm "), 9},  {FourCC("cvmg"), 7}, {FourCC("cvcl"), 11}, {FourCC("ctty"), 5},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.category).size(), c.routes) << FourCCToString(c.category);
  // The row builders leave 'cemm' without a list of its own;
  // BothEmergencyCategoriesHoldTheOneAlertRoute checks that it is there in the finished database.
  EXPECT_EQ(mBuild->mRouteLists.count(FourCC("cemm")), 0u);  // the category entries copy 'cema'
}

TEST_F(Q23RowsFirstTest, AConnectionItsConditionLeavesOutShortensItsRowButKeepsIt) {
  // Has to exist before Build(), because the messages counted below are logged while the rows are
  // being built.
  logging::CaptureSink sink;
  Build();
  const bool noiseCancellation = !RunTimeDefaults::DisableEANC();
  // 'cvm ' keeps its handset row ahead of the speaker, 'cvcl' its receiver row.
  const AbstractRoute& memo = Row(FourCC("cvm "), 7);
  EXPECT_TRUE(HasDestination(memo, FourCC("prec")));
  EXPECT_EQ(HasSource(memo, FourCC("panc")), noiseCancellation);
  // The row keeps its place whether or not noise cancellation is on. Only the 'panc' connection
  // goes, leaving 1 of 2 here and 2 of 3 in the call row, so the speaker rows behind them keep
  // their indices 8 and 10.
  EXPECT_EQ(memo.mConnections.size(), noiseCancellation ? 2u : 1u);
  EXPECT_TRUE(HasDestination(Row(FourCC("cvm "), 8), FourCC("pspk")));

  const AbstractRoute& call = Row(FourCC("cvcl"), 9);
  EXPECT_TRUE(HasDestination(call, FourCC("prec")));
  EXPECT_EQ(call.mConnections.size(), noiseCancellation ? 3u : 2u);
  for (const AbstractConnection& connection : call.mConnections) {
    // Within the call row the noise-cancellation source is the one optional connection; the others
    // must be required.
    EXPECT_EQ(connection.mOptional, connection.mSourcePortType == FourCC("panc"));
  }
  // With noise cancellation off the message must appear twice, matching the two shortened rows,
  // and with it on not at all.
  const std::vector<std::string> messages = sink.Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("Handset eANC is disabled") != std::string::npos; }),
            noiseCancellation ? 0 : 2);

  const AbstractRoute& speakerCall = Row(FourCC("cvcl"), 10);
  EXPECT_TRUE(HasDestination(speakerCall, FourCC("pspk")));
  EXPECT_EQ(HasSource(speakerCall, FourCC("pspr")), GetSpeakerPolicyDatabase().speakerTelemetryPort == 1);
}

TEST_F(Q23RowsFirstTest, TheHearingAidSettingPicksExactlyOneRowOfEachPair) {
  Build();
  const struct {
    uint32_t category;
    size_t first;
    size_t second;
  } pairs[] = {
      {FourCC("csav"), 9, 12}, {FourCC("cvm "), 1, 4}, {FourCC("cvmg"), 1, 4},
      {FourCC("cvcl"), 1, 6},  {FourCC("cvcl"), 2, 7},
  };
  for (const auto& p : pairs) {
    const AbstractRoute& first = Row(p.category, p.first);
    const AbstractRoute& second = Row(p.category, p.second);
    const std::string label = FourCCToString(p.category) + " " + std::to_string(p.first);
    // Sizes are compared first and fatally, because the loop uses the index of the first row for
    // both. Ports and connection properties must then agree one by one, so that the filter is what
    // separates the pair.
    ASSERT_EQ(first.mConnections.size(), second.mConnections.size()) << label;
    for (size_t index = 0; index < first.mConnections.size(); ++index) {
      EXPECT_EQ(first.mConnections[index].mSourcePortType, second.mConnections[index].mSourcePortType) << label;
      EXPECT_EQ(first.mConnections[index].mDestinationPortType, second.mConnections[index].mDestinationPortType)
          << label;
      EXPECT_EQ(first.mConnections[index].mConnectionProperties, second.mConnections[index].mConnectionProperties)
          << label;
    }
    // One filter must accept the setting and the other refuse it. If both accepted, the earlier
    // row would hide the later one; if both refused, the setting would have no route from this
    // pair.
    for (int32_t setting : {0, 1, 2}) {
      EXPECT_NE(FourCCFilter<int32_t>::Matches(first.mHearingAidRouteSettingFilter, setting),
                FourCCFilter<int32_t>::Matches(second.mHearingAidRouteSettingFilter, setting))
          << label << " setting " << setting;
    }
  }
}

TEST_F(Q23RowsFirstTest, CallRowsTakeTheTelephonyDriftAndTTYRowsTheirOwn) {
  const bool forced = RunTimeDefaults::ForceRamstadSRCForTelephony();
  // Qualities expected when no telephony option supplies one. Row 0 is left out because it is
  // checked separately for its query flag, so index 3 belongs to row 4 and stands for 32.
  const std::vector<uint32_t> fallbacks{64, 64, 64, 32, 32, 64, 64, 32, 32, 32};  // 'cvcl' rows 1 to 10
  // An absent algorithm means that the rows must have none, whereas an absent quality means the
  // row's own fallback. With no options row 4 expects 32 and row 5 also 32, but with a quality of
  // 40 every row from 1 to 10 expects 40.
  const auto expectCalls = [&](std::optional<uint32_t> inAlgorithm, std::optional<uint32_t> inQuality,
                               const char* inLabel) {
    for (size_t index = 0; index < fallbacks.size(); ++index) {
      const DeviceModeSettingsMap& settings = Row(FourCC("cvcl"), index + 1).mPerModeSettings;
      const Option<uint32_t> algorithm = FindDeviceSettingForModeOrDefault(settings, kRowsDefaultMode);
      EXPECT_EQ(algorithm.HasValue(), inAlgorithm.has_value()) << inLabel << " row " << index + 1;
      if (algorithm && inAlgorithm) {
        EXPECT_EQ(algorithm.Value(), *inAlgorithm) << inLabel;
      }
      EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(settings, kRowsDefaultMode).Value(),
                inQuality.value_or(fallbacks[index]))
          << inLabel << " row " << index + 1;
    }
    const std::vector<uint32_t> tty{32, 64, 64, 64};  // whatever the telephony options say
    for (size_t index = 0; index < tty.size(); ++index) {
      const DeviceModeSettingsMap& settings = Row(FourCC("ctty"), index + 1).mPerModeSettings;
      EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(settings, kRowsDefaultMode).Value(), tty[index]) << inLabel;
      EXPECT_FALSE(FindDeviceSettingForModeOrDefault(settings, kRowsDefaultMode).HasValue()) << inLabel;
    }
    // Read with at() and not through the fallback lookup, so TTY row 1 must have an entry for
    // exactly this mode.
    EXPECT_EQ(Row(FourCC("ctty"), 1).mPerModeSettings.at(kRowsDefaultMode).mFirstValue.Value(), -8.0f) << inLabel;
    for (uint32_t category : {FourCC("cvcl"), FourCC("ctty")}) {
      EXPECT_TRUE(FindQueryFlagForModeOrDefault(Row(category, 0).mPerModeSettings, kRowsDefaultMode).Value());
    }
  };
  Build();
  // The expectations follow the default found in this run, so the test holds with the forced
  // converter on or off.
  if (forced) {
    expectCalls(2u, 33u, "forced converter");
  } else {
    expectCalls(std::nullopt, std::nullopt, "no telephony options");
  }

  // A later build of the same process: the options carry only the quality.
  RoutingSettingsOptions qualityOnly;
  // Setting the quality alone must not bring in an algorithm. With the forced converter the option
  // has no effect: the rows still expect 2 and 33, not 40.
  qualityOnly.mSampleRateConverterQuality = 40;
  Build(qualityOnly);
  if (forced) {
    expectCalls(2u, 33u, "forced converter, quality option");
  } else {
    expectCalls(std::nullopt, 40u, "quality option");
  }
}

TEST_F(Q23RowsFirstTest, TheActuatorRowKeepsTheListOfTheFirstBuild) {
  Build();
  // Keeps the pointer to the list and not a reference to the row, because the row is destroyed by
  // the second Build() while the list has to outlive it.
  const AlternateOXTSpecificationList* first = Row(FourCC("csav"), 15).mAlternateOXTSpecifications;
  ASSERT_TRUE(HasDestination(Row(FourCC("csav"), 15), FourCC("pnul")));
  if (first != nullptr) {
    ASSERT_FALSE(first->empty());  // an empty list is stored as none
    for (const AlternateOXTSpecification& alternate : *first) {
      EXPECT_EQ(alternate.mType, AlternateOXT::kActuator);
    }
  }
  Build();
  // Compares addresses, so an equal list made anew would fail: the second build has to reuse the
  // first one's list, or again have none.
  EXPECT_EQ(Row(FourCC("csav"), 15).mAlternateOXTSpecifications, first);
  EXPECT_EQ(Row(FourCC("cfma"), 1).mAlternateOXTSpecifications, nullptr);
}

TEST(Q23AlertRoutesTest, BothEmergencyCategoriesHoldTheOneAlertRoute) {
  // This test uses the finished database of the process and not the fixture, so it makes sure
  // itself that the database has been initialised.
  RoutingSettingsFactory::InitializeRoutingDatabase();
  const RoutingDatabase& database = RoutingSettingsFactory::GetRoutingDatabase();
  const PrioritizedRouteList& audible = database.mCategories.at(FourCC("cema")).mRoutes;
  const PrioritizedRouteList& muted = database.mCategories.at(FourCC("cemm")).mRoutes;
  // Both sizes must be 1 before the first element of each list is used.
  ASSERT_EQ(audible.size(), 1u);
  ASSERT_EQ(muted.size(), 1u);
  ASSERT_EQ(audible[0].mConnections.size(), muted[0].mConnections.size());
  for (size_t index = 0; index < audible[0].mConnections.size(); ++index) {
    EXPECT_EQ(audible[0].mConnections[index].mDestinationPortType, muted[0].mConnections[index].mDestinationPortType);
    EXPECT_EQ(audible[0].mConnections[index].mConnectionProperties, muted[0].mConnections[index].mConnectionProperties);
  }
  // The two routes must share one list or both have none; equal but separate lists would not pass.
  EXPECT_EQ(audible[0].mAlternateOXTSpecifications, muted[0].mAlternateOXTSpecifications);
  EXPECT_FALSE(HasDestination(audible[0], FourCC("pleo")));  // the emergency alert's own outputs
  EXPECT_TRUE(HasDestination(audible[0], FourCC("phpb")));
}

}  // namespace
}  // namespace ox
