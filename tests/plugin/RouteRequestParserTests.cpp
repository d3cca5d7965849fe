// The route request parser over a snapshot made by hand: no plug-in, no managers. What the parse
// takes from the snapshot (the route in force, voice processing, colistening, the last activation)
// and how a port key fails without a port manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FreshProcess.h"
#include "RouteConfigurationTestSupport.h"
#include "plugin/RouteRequestParser.h"
#include "utilities/PlatformProduct.h"

namespace {

using namespace routeconfigurationtest;

// Feeds hand-made snapshots and lists of request entries to the parser and checks the route
// configuration, or the failure, that comes back. The cases start from PlayAndRecordState(),
// change the fields they are about and go through Parse(), or call the parser directly for the
// forms without a request. A parser is built anew from its snapshot for each parse, so the cases
// share no state. The product is the exception: it belongs to the process, so the coupling case
// parses in child processes.
ox::RouteRequestParser::State PlayAndRecordState() {
  ox::RouteRequestParser::State state;
  state.mCurrentCategoryAndMode = {FourCC("cpar"), FourCC("vpvi"), ox::Option<uint32_t>()};
  state.mVoiceProcessingEnabled = true;
  // Marked as set although its dictionary is empty; the first case reads mIsSet back to see that
  // the block came over from the snapshot.
  state.mVPBlockConfiguration = {true, ox::VLQBDictionary::CreateMutable()};
  return state;
}

// The local reference keeps the request dictionary alive until the parser returns, since the
// parser is handed a bare pointer. Requests count as fresh unless a case says otherwise.
ox::PluginRouteConfiguration Parse(const ox::RouteRequestParser::State& inState, const Entries& inEntries,
                                   bool inFresh = true) {
  const TL::QB::ObjectRef request = Dictionary(inEntries);
  return ox::RouteRequestParser(inState).CreateRouteConfiguration(static_cast<QBDictionaryRef>(request.get()), false,
                                                                  inFresh);
}

TEST(RouteRequestParser, AnEmptyRequestIsTheSnapshotsRoute) {
  const ox::PluginRouteConfiguration configuration =
      ox::RouteRequestParser(PlayAndRecordState()).CreateDefaultRouteConfiguration();
  EXPECT_EQ(configuration.mRouteConfiguration.mCategoryMode.mCategory, FourCC("cpar"));
  EXPECT_EQ(configuration.mRouteConfiguration.mCategoryMode.mMode, FourCC("vpvi"));
  EXPECT_TRUE(configuration.mVoiceProcessingEnabled);
  EXPECT_TRUE(configuration.mVPBlockConfiguration.mIsSet);
  EXPECT_EQ(configuration.mColisteningInfo.mState, ox::kColisteningState_Inactive);

  // An empty block of the request turns voice processing off; the query form of no request is
  // the same route.
  const TL::QB::ObjectRef emptyBlock = Dictionary({});
  EXPECT_FALSE(
      Parse(PlayAndRecordState(), {{kOrvexPlugInRouteConfigurationVPBlockConfigurationKey, emptyBlock}})
          .mVoiceProcessingEnabled);
  EXPECT_EQ(ox::RouteRequestParser(PlayAndRecordState())
                .ParseQueryRouteConfiguration(nullptr)
                .mRouteConfiguration.mCategoryMode.mMode,
            FourCC("vpvi"));
}

TEST(RouteRequestParser, AFreshRequestEndsTheSnapshotsColistening) {
  // snapshotState is what the parser starts from; state and routeColistening are what must come
  // out. In the second row PartnerRoute with fresh = false stays PartnerRoute and the route's flag
  // is true.
  struct Case {
    const char* name;
    uint32_t snapshotState;
    Entries entries;
    bool fresh;
    uint32_t state;
    bool routeColistening;
  };
  const Entries media = {{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                         {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}};
  // A copy of the same category and mode, so the session entry is the only difference between the
  // two requests.
  Entries mediaWithSession = media;
  mediaWithSession.emplace_back("morvish session", Number(1));
  const Case cases[] = {
      {"fresh ends it", ox::kColisteningState_PartnerRoute, media, true, ox::kColisteningState_Inactive, false},
      {"a follow-up keeps it", ox::kColisteningState_PartnerRoute, media, false, ox::kColisteningState_PartnerRoute,
       true},
      {"the session keeps it", ox::kColisteningState_PartnerRoute, mediaWithSession, true,
       ox::kColisteningState_PartnerRoute, true},
      {"the session starts it", ox::kColisteningState_Inactive, mediaWithSession, true,
       ox::kColisteningState_InitialRoute, true},
  };
  for (const Case& c : cases) {
    ox::RouteRequestParser::State state = PlayAndRecordState();
    state.mColisteningInfo.mState = c.snapshotState;
    const ox::PluginRouteConfiguration configuration = Parse(state, c.entries, c.fresh);
    // The two results must agree: in each row the route's flag is true exactly when the state is
    // not Inactive.
    EXPECT_EQ(configuration.mColisteningInfo.mState, c.state) << c.name;
    EXPECT_EQ(configuration.mRouteConfiguration.mColisteningActive, c.routeColistening) << c.name;
  }
}

TEST(RouteRequestParser, AnAutomaticTriggerRepeatsTheSnapshotsActivation) {
  const TL::QB::ObjectRef context = Dictionary({{"initiation trigger", Code("auto")}});
  const Entries entries = {{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                           {kOrvexPlugInRouteConfigurationModeKey, Code("vrcg")},
                           {kOrvexPlugInRouteConfigurationInitiationContextKey, context}};
  ox::RouteRequestParser::State state = PlayAndRecordState();
  state.mClientRequestedActivationInfo.mTrigger = FourCC("btdt");
  state.mClientRequestedActivationInfo.mDeviceUID = "headset";
  // The request says 'auto', yet the route must carry the snapshot's 'btdt' together with the
  // device that belonged to it.
  const ox::RouteConfiguration route = Parse(state, entries).mRouteConfiguration;
  EXPECT_EQ(route.mRouteInitiationInfo.mTrigger, FourCC("btdt"));
  EXPECT_EQ(route.mRouteInitiationInfo.mDeviceUID, "headset");
  // The repeated trigger's rule: no hands-free headset, no receiver.
  EXPECT_EQ(route.mDisallowedPortTypes.count(FourCC("phpb")), 1u);
  EXPECT_EQ(route.mDisallowedPortTypes.count(FourCC("prec")), 1u);

  // No activation to repeat: none.
  EXPECT_EQ(Parse(PlayAndRecordState(), entries).mRouteConfiguration.mRouteInitiationInfo.mTrigger, FourCC("none"));
}

TEST(RouteRequestParser, APortKeyFailsWithoutThePort) {
  struct Case {
    const char* name;
    Entries entries;
    std::string failure;
  };
  // Port 77 does not exist here. As a plain ID in a list it ends in '!obj'; a list element that is
  // no number ends in 'nope', and so does a sub-port preference naming port 77.
  const Case cases[] = {
      {"routable", {{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({77})}}, "status !obj"},
      {"disallowed", {{kOrvexPlugInRouteConfigurationDisallowedPortsKey, Numbers({77})}}, "status !obj"},
      {"not IDs", {{kOrvexPlugInRouteConfigurationUnroutablePortsKey, Array({Bool(true)})}}, "status nope"},
      {"sub-port preference",
       {{kOrvexPlugInRouteConfigurationSubPortPreferencesKey,
         Array({Dictionary({{"port id", Number(77)}, {"sub-port id", Code("sbp1")}})})}},
       "status nope"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Failure([&] { Parse(PlayAndRecordState(), c.entries); }), c.failure) << c.name;
  }
}

// Video recording asked to run decoupled stays coupled on products 39 to 42, and only there. The
// product is settled once per process: each one is parsed in a process of its own, started on
// its profile.
TEST(RouteRequestParser, VideoRecordingStaysCoupledOnEveryProductOfItsRange) {
  const Entries videoRecording = {{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                                  {kOrvexPlugInRouteConfigurationModeKey, Code("imvr")},
                                  {kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, Bool(true)}};
  const char* const before = std::getenv("ORVEX_PRODUCT_PROFILE");
  // Copied before the loop because setenv() may invalidate the text getenv() returned; afterwards
  // the pointer is only compared with null.
  const std::string kept = before != nullptr ? before : "";
  // 38 and 44 lie outside the range and must give 'decp'; 39 to 42 must give 'coup'.
  for (const uint32_t product : {38u, 39u, 40u, 41u, 42u, 44u}) {
    SCOPED_TRACE("product " + std::to_string(product));
    const std::string profile = std::string(ORVEX_COUPLING_PROFILES) + "/product" + std::to_string(product) + ".json";
    // Set in the parent before the child starts, so the child finds it when it first settles its
    // product.
    setenv("ORVEX_PRODUCT_PROFILE", profile.c_str(), 1);
    oxtest::ExpectInAFreshProcess([&] {
      // Without this check a profile that was not picked up would test the wrong product. A failed
      // ASSERT leaves only the lambda, so the restoring below still runs.
      ASSERT_EQ(ox::PlatformUtilities_Kelvane::GetProductType(), product);
      const bool coupled = product >= 39 && product <= 42;
      EXPECT_EQ(Parse(PlayAndRecordState(), videoRecording).mRouteConfiguration.mStreamCouplingPolicy,
                coupled ? FourCC("coup") : FourCC("decp"));
    });
  }
  // An unset variable is removed again and not left as an empty string, which getenv() would
  // report as present.
  if (before != nullptr) {
    setenv("ORVEX_PRODUCT_PROFILE", kept.c_str(), 1);
  } else {
    unsetenv("ORVEX_PRODUCT_PROFILE");
  }
}

}  // namespace
