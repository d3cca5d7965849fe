// A route's DSP chains built from chain configurations, and its virtual streams built for the
// streams of a physical device: chain kinds, processor configuration, port data, the stream's
// connections, trace events and log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DSPTestSupport.h"
#include "FakeRouteDevice.h"
#include "FakeUnderlyingStream.h"
#include "LogTexts.h"
#include "TestPorts.h"
#include "aggregate/VirtualStreamForRoute.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "dsp/DSPGraphChain.h"
#include "dsp/OrientationIODelegate.h"
#include "dsp/SpeakerInterferenceMitigationIODelegate.h"
#include "log/Trace.h"
#include "mirelon/Unit.h"
#include "routing/model/RouteUtilities.h"
#include "services/Orientation.h"
#include "services/VexlinCapture.h"

namespace {

using corvail::FourCC;
using ox::DSPBlockConfig;
using ox::DSPChainConfig;
using ox::RouteUtilities;
using ox::VariType;
using ox::VariTypeMap;

// gtest builds a new fixture object for each test, so the setup in the constructor runs again
// before each test body, including the bodies of the stream tests that derive from this class.
class RouteDSPChainTest : public ::testing::Test {
 protected:
  RouteDSPChainTest() { oxtest::SetUpDSPTests(); }

  // One block of one configuration with the given master settings.
  static DSPChainConfig OneBlock(uint32_t chainType, const DSPBlockConfig& master, const std::string& name = "chain") {
    DSPChainConfig config;
    config.mName = name;
    config.mDeviceType = chainType;
    // The master settings are copied into a shared constant object, so the returned configuration
    // does not depend on the caller's map staying alive. The outer braces are the list of blocks,
    // the inner ones the configurations of that one block.
    config.mBlocks = {{std::make_shared<const DSPBlockConfig>(master)}};
    return config;
  }
};

// Crosses the processor sub-type of the block with the chain type. An unknown type still gives a
// chain for a plain processor, but gives none for a graph one, because 'abcd' has no graph chain
// to match it.
TEST_F(RouteDSPChainTest, ChainKindFollowsTheTypeAndTheGraphTest) {
  const DSPBlockConfig plain{{FourCC("dprt"), VariType(oxtest::kTestSubType)}};
  const DSPBlockConfig graph{{FourCC("dprt"), VariType(oxtest::kGraphSubType)}};
  struct Case {
    const char* name;
    uint32_t type;
    const DSPBlockConfig* master;
    bool chain;
    bool graphBased;
  };
  const Case cases[] = {
      {"plain unknown type: the default chain", FourCC("abcd"), &plain, true, false},
      {"graph default", FourCC("dflt"), &graph, true, true},
      {"graph speaker protection", FourCC("sprt"), &graph, true, true},
      {"graph unknown type: no chain", FourCC("abcd"), &graph, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DSPChainConfig config = OneBlock(c.type, *c.master);
    // Opened inside the loop and before the chain is made, so the counts below cover this case
    // alone.
    const logging::CaptureSink sink;
    const std::shared_ptr<ox::DSPChain> chain = RouteUtilities::CreateDSPChainFromConfigs({&config}, {});
    // A mismatch ends the test here, so both branches below can rely on the chain being present or
    // absent as the table says.
    ASSERT_EQ(chain != nullptr, c.chain);
    if (chain) {
      EXPECT_EQ(chain->IsGraphBased(), c.graphBased);
      EXPECT_TRUE(chain->HasProcessors());
    } else {
      // The refusal must be logged once, and the instantiation line shows that the graph processor
      // was created although no chain came out of the call.
      EXPECT_EQ(oxtest::CountText(sink, "Unsupported DSP Chain Type: abcd"), 1u);
      EXPECT_EQ(oxtest::CountStartingWith(sink, "Instantiated DSP Processor type 'dspg'"), 1u);
    }
  }

  // The type 'clhs' with a graph block is neither built nor answered with null: it throws.
  const DSPChainConfig hosted = OneBlock(FourCC("clhs"), graph);
  EXPECT_THROW(RouteUtilities::CreateDSPChainFromConfigs({&hosted}, {}), std::logic_error);
  // A configuration left without blocks, and a call without any configuration, both give null and
  // log nothing, unlike the unsupported type above, which gives null and reports it.
  DSPChainConfig noBlocks;
  const logging::CaptureSink sink;
  EXPECT_EQ(RouteUtilities::CreateDSPChainFromConfigs({&noBlocks}, {}), nullptr);
  EXPECT_EQ(RouteUtilities::CreateDSPChainFromConfigs({}, {}), nullptr);
  EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(RouteDSPChainTest, BlocksConfigureTheirProcessorFromMapsAndPorts) {
  // Replaces the unit made for the test sub-type by one that knows the two parameters read back
  // below. Both start at 0, so the values 8210 and 0.25 can only have been written while the chain
  // was set up. The maker has to be in place before the chain is created.
  oxtest::SetUnitMaker(oxtest::kTestSubType, [] {
    auto unit = std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(44100.0, 2),
                                                           mirelon::Unit::Options{});
    unit->AddTestParameter(FourCC("hlht"), 0.0f);
    unit->AddTestParameter(7, 0.0f);
    // The lambda must return a pointer to the base class, so the derived pointer is moved into one
    // explicitly; otherwise its return type would be deduced as the derived pointer.
    return std::unique_ptr<mirelon::Unit>(std::move(unit));
  });
  // Two ways for a parameter to get its value: 'dpap' maps parameter 7 directly to 0.25, while
  // 'ddpr' only names the parameter 'hlht', whose value then comes from the port given at
  // creation.
  const DSPBlockConfig master{
      {FourCC("dprt"), VariType(oxtest::kTestSubType)},
       {FourCC("dpap"), VariType(VariTypeMap{{7u, VariType(0.25f)}})},
       {FourCC("prst"), VariType(true)},
       {FourCC("spim"), VariType(true)},
       {FourCC("ddpr"), VariType(ox::VariTypeList{VariType(ox::VariTypePair(VariType(ox::VariTypeList{}),
                                                                           VariType(FourCC("hlht"))))})}};
  // The empty name matters: the chain is expected to carry a name made for it, not one taken from
  // the configuration.
  const DSPChainConfig config = OneBlock(FourCC("dflt"), master, "");
  const auto wired = std::make_shared<oxtest::TestPort>(FourCC("phpw"));
  const std::shared_ptr<ox::DSPChain> chain = RouteUtilities::CreateDSPChainFromConfigs({&config}, {wired});
  // Removes the maker as soon as the chain exists and before the first assertion that can leave
  // the test, so a failure cannot leave it installed for later tests.
  oxtest::SetUnitMaker(oxtest::kTestSubType, nullptr);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->GetName(), "OXT - Wired Headphones");
  float value = 0.0f;
  // The call answers 0 on success and writes through the reference. Asserting the status first
  // keeps a stale value from being compared after a failed read.
  ASSERT_EQ(chain->GetDSPParameter(oxtest::kTestSubType, FourCC("hlht"), value, kMirelonScope_Global), 0);
  EXPECT_EQ(value, 8210.0f);  // a wired port's headset type
  ASSERT_EQ(chain->GetDSPParameter(oxtest::kTestSubType, 7, value, kMirelonScope_Global), 0);
  EXPECT_EQ(value, 0.25f);
  EXPECT_TRUE(chain->KeepsProcessorState());
  ASSERT_EQ(chain->GetIODelegates().size(), 1u);  // interference mitigation; no orientation pairs
  EXPECT_EQ(chain->GetPorts().size(), 1u);
}

// Drives the two delegates through a full start and stop. Their effects arrive from other threads,
// so the test polls for a result with a time limit instead of reading it once.
TEST_F(RouteDSPChainTest, AGraphChainFollowsTheOrientationAndTheMitigationWhileItRunsIO) {
  // Parameter 7 is to receive the orientation and 'fccg' the mitigation state. Both start at 0,
  // which differs from the 1 and the 4 waited for later.
  oxtest::SetUnitMaker(oxtest::kGraphSubType, [] {
    auto unit = std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(44100.0, 2),
                                                           mirelon::Unit::Options{});
    unit->AddTestParameter(7, 0.0f);
    unit->AddTestParameter(FourCC("fccg"), 0.0f);
    return std::unique_ptr<mirelon::Unit>(std::move(unit));
  });
  // One pair names the target of the orientation: the processor sub-type and its parameter 7. The
  // 'iods' entry wraps this list in another pair whose first element is 0, and with that 0 the
  // delegate must not follow the user interface.
  const ox::VariTypeList pairs{VariType(ox::VariTypePair(VariType(oxtest::kGraphSubType), VariType(7u)))};
  const DSPBlockConfig master{{FourCC("dprt"), VariType(oxtest::kGraphSubType)},
                              {FourCC("spim"), VariType(true)},
                              {FourCC("iods"), VariType(ox::VariTypePair(VariType(0u), VariType(pairs)))}};
  const DSPChainConfig config = OneBlock(FourCC("dflt"), master, "turning");
  const std::shared_ptr<ox::DSPChain> chain = RouteUtilities::CreateDSPChainFromConfigs({&config}, {});
  oxtest::SetUnitMaker(oxtest::kGraphSubType, nullptr);
  ASSERT_NE(chain, nullptr);
  EXPECT_TRUE(chain->IsGraphBased());
  // The order counts: orientation first, mitigation second. The casts give null if a delegate at
  // its index has another type, and the assertions then stop the test before a null pointer is
  // used.
  const auto delegates = chain->GetIODelegates();
  ASSERT_EQ(delegates.size(), 2u);
  const auto orientation = std::dynamic_pointer_cast<ox::OrientationIODelegate>(delegates[0]);
  const auto mitigation = std::dynamic_pointer_cast<ox::SpeakerInterferenceMitigationIODelegate>(delegates[1]);
  ASSERT_NE(orientation, nullptr);
  ASSERT_NE(mitigation, nullptr);
  EXPECT_FALSE(orientation->FollowsUserInterface());

  // One limit of ten seconds is shared by the waits up to the orientation check. If an early wait
  // uses it up, the later ones fail at once, so a broken run does not take ten seconds for each
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls the parameter each millisecond until it equals the wanted value or the limit passes.
  // Exact float comparison works here because 1 and 4 are represented exactly, and the initial -1
  // matches neither.
  const auto waitFor = [&](uint32_t parameter, float wanted) {
    float value = -1.0f;
    while (std::chrono::steady_clock::now() < deadline) {
      if (chain->GetDSPParameter(oxtest::kGraphSubType, parameter, value, kMirelonScope_Global) == 0 &&
          value == wanted) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  // Set before IO starts, so the delegate has to pick up an already existing requirement when it
  // starts; the 1 expected in 'fccg' comes from this.
  services::SetSpeakerInterferenceMitigationRequired(true);
  for (const auto& delegate : delegates) {
    delegate->HandleIOWillStart();
    delegate->HandleIOStart();
  }
  EXPECT_TRUE(waitFor(FourCC("fccg"), 1.0f));
  // The orientation is pushed only once the delegate is registered, so that the push has a client
  // to reach.
  while (!orientation->IsRegistered() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(orientation->IsRegistered());
  // Orientation 4 must travel through the delegate to the pair given in the configuration and show
  // up as 4.0 in parameter 7.
  services::PushDeviceOrientation(4);
  EXPECT_TRUE(waitFor(7, 4.0f));

  for (const auto& delegate : delegates) {
    delegate->HandleIOWillStop();
    delegate->HandleIOStop();
  }
  // Once the process has a realtime messenger (an earlier test's managers made one), the stop's
  // unregistration reaches the delegate's queue through it, later: wait for it.
  const auto stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (orientation->IsRegistered() && std::chrono::steady_clock::now() < stopDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(orientation->IsRegistered());
  // The empty synchronous block makes the test wait for its turn on the mitigation delegate's
  // queue, behind stop work queued earlier, before the shared requirement is reset below.
  dispatch::sync(mitigation->GetQueue(), [] {});
  EXPECT_EQ(services::OrientationClientCount(false), 0u);
  // The requirement belongs to the process, not to this chain, so it is put back for the tests
  // that follow.
  services::SetSpeakerInterferenceMitigationRequired(false);
}

// A physical device with one output and one input stream.
class StreamDevice : public oxtest::TestPhysicalDevice {
 public:
  // Index 0 is valid in both directions and any other index gives null. The caller gets shared
  // ownership of the same stream object that the tests configure through the members.
  std::shared_ptr<ox::Stream_HAL_Common> CopyStreamByIndex(bool isOutput, uint32_t index) const override {
    if (index != 0) return nullptr;
    if (isOutput) return mOutput;
    return mInput;
  }
  std::shared_ptr<oxtest::UnderlyingStream> mOutput = std::make_shared<oxtest::UnderlyingStream>();
  std::shared_ptr<oxtest::UnderlyingStream> mInput = std::make_shared<oxtest::UnderlyingStream>();
};

// Keeps a device, a description and a route that a test adjusts first and then hands to the
// creation function through Create, which reads them as they stand at that moment.
class RouteVirtualStreamTest : public RouteDSPChainTest {
 protected:
  RouteVirtualStreamTest() {
    // Both streams are built alike, so the input one has to be told its direction before use.
    mDevice->mInput->mIsOutput = false;
    for (auto* stream : {mDevice->mOutput.get(), mDevice->mInput.get()}) {
      stream->mFormats = {oxtest::LPCM(2, 16)};
      stream->mPhysical = oxtest::LPCM(2, 16).mFormat;
    }
    mDescription.mPhysicalDevice = mDevice;
    mRoute.mIdentity = ox::DeviceIdentity{FourCC("vdef"), 0};
  }
  // Direction 1 asks for the output stream and 0 for the input stream; the stream index is fixed
  // at 0, matching the one stream the device has each way.
  std::unique_ptr<ox::VirtualStream> Create(uint32_t direction) {
    return ox::CreateVirtualStreamForRoute(mAggregate, FourCC("imdf"),
                                                       ox::GetDefaultSystemAudioEffectsSettings(), direction, 0,
                                                       mDescription, mRoute);
  }
  void Connect(const std::shared_ptr<ox::Port>& port) {
    mRoute.mConnections.emplace_back(mClient, port, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
  }

  // Declared first, so it is constructed before the streams and destroyed after them.
  oxtest::ManagersScope mManagers;  // the settings manager the stream formats ask
  std::shared_ptr<StreamDevice> mDevice = std::make_shared<StreamDevice>();
  oxtest::FakeRouteDevice mAggregate;
  ox::PhysicalDeviceDescription mDescription;
  ox::ConcreteRoute mRoute;
  std::shared_ptr<ox::Port> mClient = std::make_shared<oxtest::TestPort>(FourCC("pap "));
};

// The cases use direction 0 and fail for different reasons with the same exception type, so the
// message is what tells them apart.
TEST_F(RouteVirtualStreamTest, AnInputStreamServesOneConnectionAndMissingPiecesThrow) {
  const auto first = std::make_shared<oxtest::TestPort>(FourCC("pmbi"));
  const auto second = std::make_shared<oxtest::TestPort>(FourCC("pmwi"));
  Connect(first);
  Connect(second);
  mDescription.mInputStreamPorts = {{first, second}};
  struct Case {
    const char* name;
    uint32_t direction;
    std::vector<ox::PortList> ports;
    const char* message;
  };
  // In the first case both ports have connections, so only their number is wrong. In the last, the
  // port is new and was never passed to Connect, so the lookup of its connection fails.
  const std::vector<Case> cases{
      {"two ports", 0, {{first, second}}, "input stream has more than one associated connection"},
      {"no entry for the index", 0, {}, "invalid stream index"},
      {"a port without a connection", 0, {{std::make_shared<oxtest::TestPort>(FourCC("puso"))}},
       "could not find matching connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mDescription.mInputStreamPorts = c.ports;
    try {
      Create(c.direction);
      // Reached only if creation succeeds. It leaves the whole test, so the remaining cases do not
      // run after such a failure.
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // With the device pointer of the description emptied, creation must throw in the output
  // direction too.
  mDescription.mPhysicalDevice.reset();
  EXPECT_THROW(Create(1), std::runtime_error);
}

TEST_F(RouteVirtualStreamTest, TraceEventsEncloseConstructionAndAnEmptyPortListNamesNothing) {
  // One entry without ports: index 0 is therefore valid and creation goes on, but there is no port
  // to name, which gives 'port unknown' in the log line.
  mDescription.mOutputStreamPorts = {{}};
  const logging::TraceRecorder recorder;
  size_t eventsWhenFormatsAsked = 0;
  // The hook notes how many trace events exist at the moment the stream is asked for its formats.
  // A count of 2 shows that the closing event was already written by then.
  mDevice->mOutput->mOnFormatsAsked = [&] { eventsWhenFormatsAsked = recorder.Codes().size(); };
  const logging::CaptureSink sink;
  const std::unique_ptr<ox::VirtualStream> stream = Create(1);
  ASSERT_NE(stream, nullptr);
  const std::vector<uint32_t> codes = recorder.Codes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], 553912325u);
  EXPECT_EQ(codes[1], 553912326u);
  EXPECT_EQ(recorder.Events()[0].arguments[0], 1u);  // the direction
  EXPECT_EQ(eventsWhenFormatsAsked, 2u);             // initialisation comes after both
  // The prefix count excludes a second creation line with another text; the exact count below then
  // checks the wording of the only one.
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Created virtual stream for "), 1u);
  EXPECT_EQ(oxtest::CountText(sink, "Created virtual stream for " + ox::DeviceIdentityToString(mRoute.mIdentity) +
                                        " port unknown with DSP chain 'none'"),
            1u);
}

}  // namespace
