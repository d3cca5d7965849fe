// The route-change requests of a loaded plug-in, written through the host as clients and the
// serializer write them: a client's route configuration ('rtcf') and internal updates ('iupd')
// whose commands the settings manager holds under tokens. Every test case runs in a process of
// its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FollowUpTestSupport.h"
#include "log/Trace.h"
#include "orvex/OrvexPlugInProperties.h"
#include "orvex/OrvexPlugInProperties.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace {

using corvail::FourCC;
using plugintest::Addr;
using plugintest::Logged;
using routeconfigurationtest::Code;
using routeconfigurationtest::Dictionary;
using routeconfigurationtest::NumberAt;

// Trace codes counted by the tests below. The begin code appears even for an update that is then
// refused for its size; the reply code appears only when a reply was made.
constexpr uint32_t kBegins = 0x2B040820;
constexpr uint32_t kReplied = 0x2B040824;

// Keeps the tokens the settings manager hands over, for the test to write back.
struct HeldTokens {
  std::vector<uint64_t> mTokens;
  // Only stores the token. No command runs until the test writes its token back with WriteUpdate,
  // so a test decides when, and in what form, that happens.
  static void Receive(uint64_t inToken, void* inRefCon) { static_cast<HeldTokens*>(inRefCon)->mTokens.push_back(inToken); }
};

class RouteChangeRequestTest : public followuptest::VirtualDevicesPlugIn {
 protected:
  void TearDown() override {
    // Zero means that the test never installed a serializer. Otherwise the settings manager must
    // let go of it before it is disposed, and both steps come before the base tear-down because
    // the context also refers to the plug-in's routing manager.
    if (mSerializer != 0) {
      ox::SystemSettingsManager_Kelvane::GetInstance().SetSerializationContext(nullptr, 0);
      CorvailSerializerDispose(mSerializer);
    }
    VirtualDevicesPlugIn::TearDown();
  }
  // From here on port changes are settings commands too: the test connects its ports first.
  void InstallSerializer() {
    // Submit calls this each time, so a second command in the same test goes through the
    // serializer that is already there.
    if (mSerializer != 0) return;
    mSerializer = CorvailSerializerCreate(&HeldTokens::Receive, &mHeld);
    ox::SystemSettingsManager_Kelvane::GetInstance().SetSerializationContext(mPlugIn->GetRoutingManager(), mSerializer);
  }

  // Files a command whose body answers the result and counts its destruction.
  uint64_t Submit(std::function<ox::PluginRouteUpdateResult()> inBody, uint32_t inLabel = 0) {
    struct Counted : ox::SystemSettingsCommand {
      Counted(uint32_t label, std::function<ox::PluginRouteUpdateResult()> body, int& destroyed)
          : SystemSettingsCommand(label), mBody(std::move(body)), mDestroyed(destroyed) {}
      // The count lives in the fixture, not in the command, so it can still be read after the
      // command is gone. It shows whether the settings manager still holds a command or has
      // finished with it.
      ~Counted() override { ++mDestroyed; }
      ox::PluginRouteUpdateResult Execute() override { return mBody(); }
      std::string Description() const override { return "test update"; }
      std::function<ox::PluginRouteUpdateResult()> mBody;
      int& mDestroyed;
    };
    // Installed only now, so that ports connected earlier in the test were not turned into
    // commands.
    InstallSerializer();
    ox::SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(
        std::make_unique<Counted>(inLabel, std::move(inBody), mDestroyed));
    // A fatal assertion cannot be used in a function that returns a value, so a missing token is
    // recorded as a failure and 0 is returned.
    EXPECT_FALSE(mHeld.mTokens.empty());
    // Tokens are appended as they arrive, so the last one belongs to the command just submitted.
    return mHeld.mTokens.empty() ? 0 : mHeld.mTokens.back();
  }
  // The selector is four characters and the terminator. The size is a parameter so that a test can
  // claim a wrong one; 32 is the size that the requests accept.
  CorvailStatus Write(const char (&inSelector)[5], PlugInRequestData& ioRequest, uint32_t inSize = 32) {
    return Set(Addr(inSelector), inSize, &ioRequest);
  }
  CorvailStatus WriteUpdate(uint64_t inToken, uint32_t inRequestSize = 8) {
    // The request is built anew for every write, so its reply size starts at 0. The reply slot is
    // not reset here, so a test that got a reply releases it before the next write. The request
    // size of 8 is that of the token.
    mRequest = PlugInRequestData{inToken, inRequestSize, 0, &mReply, 0, 0};
    return Write("iupd", mRequest);
  }
  QBDictionaryRef Reply() const { return static_cast<QBDictionaryRef>(mReply); }
  void TearDownReply() {
    // The reply belongs to the test and is released here. Clearing the slot afterwards lets a
    // later null check speak for the next write alone.
    if (mReply != nullptr) QBRelease(mReply);
    mReply = nullptr;
  }

  uint64_t mSerializer = 0;
  HeldTokens mHeld;
  int mDestroyed = 0;
  PlugInRequestData mRequest;
  QBTypeRef mReply = nullptr;
};

TEST_F(RouteChangeRequestTest, AClientRequestIsRefusedBeforeAnyChangeUnlessItIsADictionaryWithAReplySlot) {
  const TL::QB::ObjectRef request = Dictionary({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}});
  const TL::QB::ObjectRef text = TL::QB::MakeString("not a dictionary");
  struct Case {
    uint64_t mValue;
    void* mReply;
    uint32_t mSize;
    CorvailStatus mStatus;
  };
  // Each row breaks one rule only: a claimed size of 8 instead of 32, an object that is not a
  // dictionary, no object at all, and a valid dictionary with nowhere to put the reply.
  const Case cases[] = {
      {reinterpret_cast<uintptr_t>(request.get()), &mReply, 8, kCorvailHardwareBadPropertySizeError},
      {reinterpret_cast<uintptr_t>(text.get()), &mReply, 32, kCorvailHardwareIllegalOperationError},
      {0, &mReply, 32, kCorvailHardwareIllegalOperationError},
      {reinterpret_cast<uintptr_t>(request.get()), nullptr, 32, kCorvailHardwareBadPropertySizeError},
  };
  for (const Case& c : cases) {
    PlugInRequestData data{c.mValue, 0, 0, c.mReply, 0, 0};
    EXPECT_EQ(Write("rtcf", data, c.mSize), c.mStatus) << c.mSize;
    EXPECT_EQ(data.mReplySize, 0u);
  }
  EXPECT_EQ(mReply, nullptr);
  // The announcement is logged when processing starts, so its absence shows that the refusals came
  // first.
  EXPECT_FALSE(Logged(mSink, "Route configuration change initiated [ client request ]. Route configuration:"));
}

TEST_F(RouteChangeRequestTest, AFailedClientRouteChangeAnswersItsStatusWithoutAReply) {
  // The receiver is the only port, which is what leaves the category without a route. It is
  // connected before the serializer is installed, so it is not held back as a command.
  AddDevice("vdef", {ConnectPort("prec", false)});
  InstallSerializer();
  // No route of the phone's 'csav' plays to the receiver alone: the routing manager answers 'nort'.
  const TL::QB::ObjectRef request = Dictionary({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")},
                                                {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}});
  PlugInRequestData data{reinterpret_cast<uintptr_t>(request.get()), 0, 0, &mReply, 0, 0};
  EXPECT_EQ(Write("rtcf", data), static_cast<CorvailStatus>(FourCC("nort")));
  // This request passes the checks of the test above and fails only in routing, so it has been
  // announced by then.
  EXPECT_TRUE(Logged(mSink, "Route configuration change initiated [ client request ]. Route configuration:"));
  EXPECT_EQ(mReply, nullptr);
  EXPECT_EQ(data.mReplySize, 0u);
}

TEST_F(RouteChangeRequestTest, AnInternalUpdateRunsItsCommandOnceAndRepliesWithTheCurrentCategory) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  // Set to a category whose reported form differs: the reply below carries 'cpar' while the stored
  // category stays 'cspr'. The conversion is made for the reply and must not be written back.
  ox::Orvex_PlugInTestAccess::CurrentCategoryAndMode(*mPlugIn).mCategory = FourCC("cspr");
  logging::TraceRecorder trace;
  int runs = 0;
  const uint64_t token = Submit([&] {
    ++runs;
    return ox::PluginRouteUpdateResult(FourCC("rdvp"));
  });
  EXPECT_EQ(WriteUpdate(token), 0);
  EXPECT_EQ(runs, 1);
  // The command is already destroyed when the write returns, so nothing it refers to is needed any
  // longer.
  EXPECT_EQ(mDestroyed, 1);
  EXPECT_EQ(trace.CountCode(kBegins), 1u);
  EXPECT_EQ(trace.CountCode(kReplied), 1u);
  ASSERT_NE(Reply(), nullptr);
  // The reply is a single reference, so its size is that of a pointer, 8 bytes, and not that of
  // the dictionary's contents.
  EXPECT_EQ(mRequest.mReplySize, 8u);
  EXPECT_EQ(NumberAt(Reply(), kOrvexPlugInRouteConfigurationCategoryKey), FourCC("cpar"));
  EXPECT_EQ(NumberAt(Reply(), "route change reason"), FourCC("rdvp"));
  EXPECT_EQ(ox::Orvex_PlugInTestAccess::CurrentCategoryAndMode(*mPlugIn).mCategory, FourCC("cspr"));
  EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ internal update ]. Route description:"));
  TearDownReply();

  // The token was claimed: writing it again runs nothing.
  EXPECT_EQ(WriteUpdate(token), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(mReply, nullptr);
}

TEST_F(RouteChangeRequestTest, AnInternalUpdateOfTheWrongFormLeavesTheCommandHeld) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  logging::TraceRecorder trace;
  int runs = 0;
  const uint64_t token = Submit([&] {
    ++runs;
    return ox::PluginRouteUpdateResult(FourCC("rred"));
  });
  // A token takes 8 bytes, so a request size of 4 is refused before the token is looked up,
  // although it is a valid one.
  EXPECT_EQ(WriteUpdate(token, 4), kCorvailHardwareUnspecifiedError);
  // The begin is traced ahead of the size check, so even this refused write counts.
  EXPECT_EQ(trace.CountCode(kBegins), 1u);
  EXPECT_EQ(WriteUpdate(0), kCorvailHardwareUnspecifiedError);
  // A well-formed token that nobody holds gets a different status from the malformed requests
  // above, the same one that a token already claimed gets.
  EXPECT_EQ(WriteUpdate(token + 1000), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(mDestroyed, 0);
  EXPECT_EQ(trace.CountCode(kReplied), 0u);
  // Still held, so the right form runs it.
  EXPECT_EQ(WriteUpdate(token), 0);
  EXPECT_EQ(runs, 1);
  TearDownReply();
}

TEST_F(RouteChangeRequestTest, AFailingCommandEndsAsARedundantChangeAndIsReported) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  const uint64_t token = Submit([] { return ox::PluginRouteUpdateResult::Failed(); });
  // The writer sees success: the failed result was turned into a redundant change, so it completes
  // and is answered like any other.
  EXPECT_EQ(WriteUpdate(token), 0);
  EXPECT_EQ(mDestroyed, 1);
  EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ internal update ]. Route description:"));
  // The command was submitted with the default label 0, which makes no promise about routes, so
  // this line does not apply to it.
  EXPECT_FALSE(Logged(mSink, "Logic Error: An internal update labeled kWillNotReconfigureRoutes effected a "
                             "non-redundant route change."));
  TearDownReply();

  // A command that throws is destroyed all the same; the writer gets no reply.
  const uint64_t throwing = Submit([]() -> ox::PluginRouteUpdateResult { throw std::runtime_error("no route"); });
  EXPECT_EQ(WriteUpdate(throwing), kCorvailHardwareUnspecifiedError);
  // The count runs through the whole test: one from the failed command and one from this one.
  EXPECT_EQ(mDestroyed, 2);
  // The first reply was released and its slot cleared, so a null here shows that the throwing
  // command left none.
  EXPECT_EQ(mReply, nullptr);
}

TEST_F(RouteChangeRequestTest, AnUpdateThatWillNotReconfigureIsRedundantWithoutTheLogicErrorLine) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  // Label 1 goes with a result of 'rred'. The logic error line is for an update that carries this
  // label and still comes back with a reason other than redundant.
  const uint64_t token = Submit([] { return ox::PluginRouteUpdateResult(FourCC("rred")); }, 1);
  EXPECT_EQ(WriteUpdate(token), 0);
  EXPECT_EQ(mDestroyed, 1);
  EXPECT_FALSE(Logged(mSink, "Logic Error: An internal update labeled kWillNotReconfigureRoutes effected a "
                             "non-redundant route change."));
  TearDownReply();
}

TEST_F(RouteChangeRequestTest, ARedundantUpdateThatMovedTheBeamSaysSo) {
  auto microphone = ConnectPort("pmbi", true, true);
  // A preference alone is not enough for the beam to move; the route's device must also offer the
  // beam parameter, which is added below.
  microphone->mBeamPreference = ox::Option<float>(20.0f);
  oxtest::FakeRouteDevice& route = AddDevice("vdef", {microphone, ConnectPort("pspk", false)});
  route.mDSPParameters.insert(0);  // the beam parameter ('bem2', 0, 0)
  const uint64_t token = Submit([] { return ox::PluginRouteUpdateResult(FourCC("rred")); });
  EXPECT_EQ(WriteUpdate(token), 0);
  ASSERT_NE(Reply(), nullptr);
  // The command answered 'rred', but applying the preference changed the beam, so the reply
  // carries 'rbdc' in its place.
  EXPECT_EQ(NumberAt(Reply(), "route change reason"), FourCC("rbdc"));
  TearDownReply();
}

}  // namespace
