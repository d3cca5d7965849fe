// The chain's processor list, look-ups by type, formats, latency and pre-warm.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "DSPChainTestSupport.h"
#include "dispatch/Clock.h"
#include "dsp/RuskelManager.h"

namespace {

using oxtest::InstanceIDs;
using oxtest::IsAlive;
using oxtest::MakeChain;
using oxtest::MakeVolume;

// Covers the control side of a chain and what one processing cycle makes of it: editing the
// processor list, finding processors by type, setting formats and slice sizes, pre-warming, and
// the shared scratch buffers. The usual order is to add processors, initialise, set a format and
// then process, because a processor takes part in cycles only once a format setting has laid it
// out. Volume processors with known gains make the active list readable from the output, as the
// product of the gains; test units record the calls they receive.
constexpr int32_t kNotFound = static_cast<int32_t>(corvail::FourCC("drnf"));
constexpr uint32_t kParameterP = 77;
constexpr uint32_t kProtectionType = corvail::FourCC("spp2");

// Components must be known before the processor manager is built.
class ProtectionComponent : public ::testing::Environment {
  void SetUp() override {
    mirelon::RegisterComponent(mirelon::EffectDescription(kProtectionType), "Test: Protection",
                               oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)));
  }
};
// This initialiser runs before main, and the framework takes ownership of the environment and runs
// its SetUp ahead of the first test.
auto* const gProtectionComponent = ::testing::AddGlobalTestEnvironment(new ProtectionComponent);

class DSPChainTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
};

TEST_F(DSPChainTest, AddingAtAnIndexPlacesTheProcessorBeforeTheEntryThere) {
  for (uint64_t index : {0u, 1u, 2u}) {
    SCOPED_TRACE(index);
    auto chain = MakeChain();
    auto a = MakeVolume(1), b = MakeVolume(1), n = MakeVolume(1);
    ASSERT_EQ(chain->AddDSPProcessor(a), 0);
    ASSERT_EQ(chain->AddDSPProcessor(b), 0);
    // With [a, b] in the chain, index 0 gives [n, a, b], 1 gives [a, n, b], and 2, equal to the
    // count, appends.
    ASSERT_EQ(chain->AddDSPProcessorAtChainIndex(n, index), 0);
    std::vector<uint32_t> expected = {a->GetInstanceID(), b->GetInstanceID()};
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(index), n->GetInstanceID());
    EXPECT_EQ(InstanceIDs(*chain), expected);
  }
}

TEST_F(DSPChainTest, AnIndexPastTheCountThrowsAndLeavesTheListAlone) {
  auto chain = MakeChain();
  auto a = MakeVolume(1), b = MakeVolume(1), n = MakeVolume(1);
  chain->AddDSPProcessor(a);
  chain->AddDSPProcessor(b);
  logging::CaptureSink sink;
  try {
    // The chain holds two processors, so 2 is the last index allowed and 3 is refused before
    // anything changes.
    chain->AddDSPProcessorAtChainIndex(n, 3);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Bad index into DSP chain.");
  }
  EXPECT_EQ(InstanceIDs(*chain), (std::vector<uint32_t>{a->GetInstanceID(), b->GetInstanceID()}));
  EXPECT_TRUE(sink.FindContaining("Bad index into DSP chain."));
  // The refused processor never joined the chain, so the chain will not end it and the test has to
  // tell the manager itself.
  ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(n->GetInstanceID());
}

TEST_F(DSPChainTest, RemovingAnUnknownInstanceAnswersNotFound) {
  auto chain = MakeChain();
  auto a = MakeVolume(1);
  chain->AddDSPProcessor(a);
  logging::CaptureSink sink;
  EXPECT_EQ(chain->DestroyDSPProcessorInstance(a->GetInstanceID() + 1000), kNotFound);
  EXPECT_TRUE(sink.FindContaining("ASSERTION FAILURE: \"No instance to delete\""));
  EXPECT_EQ(InstanceIDs(*chain), std::vector<uint32_t>{a->GetInstanceID()});
  // The starting value 5 shows that a failed look-up does not leave the caller's variable alone
  // but sets it to 0.
  uint32_t id = 5;
  EXPECT_EQ(chain->GetDSPProcessorInstanceIDAtChainIndex(1, id), kNotFound);
  EXPECT_EQ(id, 0u);
}

TEST_F(DSPChainTest, RemovedProcessorsLiveUntilALaterRemovalASecondOnOrTheChainsEnd) {
  auto chain = MakeChain();
  auto a = MakeVolume(1), b = MakeVolume(1), c = MakeVolume(1);
  const uint32_t idA = a->GetInstanceID(), idB = b->GetInstanceID(), idC = c->GetInstanceID();
  for (auto& p : {a, b, c}) chain->AddDSPProcessor(p);
  // With the test's own references gone, nothing here prolongs a processor's life, and IsAlive
  // shows only what the chain and the manager decide.
  a.reset();
  b.reset();
  c.reset();

  ASSERT_EQ(chain->DestroyDSPProcessorInstance(idA), 0);
  // Read after the removal, so this time is not earlier than the moment the chain marked A, and
  // waiting from here cannot end too soon.
  const uint64_t markedA = dispatch::HostTimeNanoseconds();
  ASSERT_EQ(chain->DestroyDSPProcessorInstance(idB), 0);
  EXPECT_TRUE(IsAlive(idA));  // the second removal came too soon
  EXPECT_TRUE(IsAlive(idB));

  // Wait on the clock itself for A's second to pass.
  while (dispatch::HostTimeNanoseconds() < markedA + 1100000000ull) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  logging::CaptureSink sink;
  // Old removals are cleared out only in the course of a new one, so it takes this third call to
  // end A. C was marked just now and stays. B is not checked at this point, because its own
  // waiting time was not measured.
  ASSERT_EQ(chain->DestroyDSPProcessorInstance(idC), 0);
  EXPECT_FALSE(IsAlive(idA));
  EXPECT_TRUE(IsAlive(idC));
  EXPECT_TRUE(sink.FindContaining("deleting instanceID: " + std::to_string(idA)));
  // Removed processors no longer count as part of the chain, nor towards its latency, even while
  // their instances are still alive.
  EXPECT_FALSE(chain->HasProcessors());
  EXPECT_EQ(chain->GetLatencyFrames(), 0u);

  chain.reset();
  EXPECT_FALSE(IsAlive(idB));
  EXPECT_FALSE(IsAlive(idC));
}

// --- look-ups by type -----------------------------------------------------------------------------

TEST_F(DSPChainTest, ParameterLookUpStopsAtTheFirstProcessorOfTheTypeWhilePropertiesTryThemAll) {
  auto chain = MakeChain();
  mirelon::Unit::Options offset;
  offset.hasLatencyOffset = true;
  auto first = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)));
  // The options are captured by value, so the factory holds its own copy whenever it is called.
  auto second = oxtest::MakeInstance([offset] {
    auto unit = std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(44100.0, 2), offset);
    unit->AddTestParameter(kParameterP, 0.5f);
    return std::unique_ptr<mirelon::Unit>(std::move(unit));
  });
  chain->AddDSPProcessor(first.instance);
  chain->AddDSPProcessor(second.instance);

  // Only the second unit has the parameter. The look-up asks the first processor of the type, gets
  // no, and does not go on, so the chain as a whole answers false and -50.
  EXPECT_FALSE(chain->HasDSPParameter(oxtest::kTestSubType, kParameterP, kMirelonScope_Global));
  float value = 0;
  EXPECT_EQ(chain->GetDSPParameter(oxtest::kTestSubType, kParameterP, value, kMirelonScope_Global), -50);
  // Here the first processor lacks the property as well, but the search moves on and returns the
  // second.
  EXPECT_EQ(chain->FindDSPProcessorForProperty(oxtest::kTestSubType, kMirelonProperty_LatencyOffset,
                                               kMirelonScope_Global),
            second.instance.get());
  EXPECT_TRUE(chain->HasDSPProperty(oxtest::kTestSubType, kMirelonProperty_LatencyOffset, kMirelonScope_Global));
  uint32_t size = 0;
  bool writable = false;
  EXPECT_TRUE(chain->GetDSPPropertyInfo(oxtest::kTestSubType, kMirelonProperty_LatencyOffset, size, writable,
                                        kMirelonScope_Global));
  EXPECT_EQ(size, 8u);
}

TEST_F(DSPChainTest, MissingProcessorsAnswerFalseMinusFiftyOrNotFound) {
  auto chain = MakeChain();
  const uint32_t voli = mirelon::kVolumeSubType, gain = mirelon::kVolumeParameter_Gain;
  EXPECT_FALSE(chain->HasDSPParameter(voli, gain, kMirelonScope_Global));
  EXPECT_FALSE(chain->HasDSPProperty(voli, kMirelonProperty_BypassEffect, kMirelonScope_Global));
  EXPECT_FALSE(chain->ContainsDSPProcessorType(voli));
  chain->AddDSPProcessor(MakeVolume(2));
  EXPECT_TRUE(chain->ContainsDSPProcessorType(voli));
  // No processor has this type. Three of the calls below answer -50, while GetDSPProperty alone
  // answers with the not-found code, so callers cannot test for one common error.
  const uint32_t other = corvail::FourCC("none");
  float value = 0;
  uint32_t data = 0, size = 4;
  EXPECT_EQ(chain->GetDSPParameter(other, gain, value, kMirelonScope_Global), -50);
  EXPECT_EQ(chain->SetDSPParameter(other, gain, kMirelonScope_Global, 1), -50);
  EXPECT_EQ(chain->SetDSPProperty(other, kMirelonProperty_BypassEffect, &data, size, kMirelonScope_Global), -50);
  EXPECT_EQ(chain->GetDSPProperty(other, kMirelonProperty_BypassEffect, &data, size, kMirelonScope_Global, 0),
            kNotFound);
  EXPECT_EQ(chain->GetDSPParameter(voli, gain, value, kMirelonScope_Global), 0);
  EXPECT_FLOAT_EQ(value, mirelon::GainToDecibels(2));
  // The chain passes the value on as it is, in the parameter's own unit: 3.0 here means decibels,
  // not a gain factor.
  EXPECT_EQ(chain->SetDSPParameter(voli, gain, kMirelonScope_Global, 3.0f), 0);
  EXPECT_EQ(chain->GetDSPParameter(voli, gain, value, kMirelonScope_Global), 0);
  EXPECT_FLOAT_EQ(value, 3.0f);
}

TEST_F(DSPChainTest, GetDSPPropertyFindsByTheGivenScopeButReadsTheGlobalOne) {
  auto chain = MakeChain();
  auto voli = MakeVolume(1);
  chain->AddDSPProcessor(voli);
  // Making a processor inactive turns its bypass on, which is why the property reads 1 below.
  voli->SetActive(false);
  uint32_t bypass = 0, size = sizeof bypass;
  // The maximum slice is global only: found on no other scope.
  EXPECT_EQ(chain->GetDSPProperty(mirelon::kVolumeSubType, kMirelonProperty_BypassEffect, &bypass, size,
                                  kMirelonScope_Global, 7),
            0);
  EXPECT_EQ(bypass, 1u);
  double rate = 0;
  size = sizeof rate;
  EXPECT_EQ(chain->GetDSPProperty(mirelon::kVolumeSubType, kMirelonProperty_SampleRate, &rate, size,
                                  kMirelonScope_Input, 0),
            kMirelonErr_InvalidScope);  // found on the input scope, read on the global one
}

TEST_F(DSPChainTest, DisablingWithARefusingEnhancementProcessorKeepsTheStoredState) {
  auto chain = MakeChain();
  mirelon::Unit::Options noBypass;
  noBypass.hasBypass = false;
  auto refusing = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2), noBypass),
                                       ox::kDSPProcessorFlag_Enhancement);
  auto willing = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)),
                                      ox::kDSPProcessorFlag_Enhancement);
  auto plain = MakeVolume(1);
  // The willing processor stands ahead of the refusing one and is already off when the refusal
  // comes. The chain does not turn it on again, so its state then differs from the stored one.
  chain->AddDSPProcessor(willing.instance);
  chain->AddDSPProcessor(refusing.instance);
  chain->AddDSPProcessor(plain);

  const int32_t status = chain->SetProcessingEnabled(false);
  EXPECT_NE(status, 0);
  // The chain returns the processor's own error code, which a direct call on the processor gives
  // as well.
  EXPECT_EQ(status, refusing.instance->SetActive(false));
  EXPECT_TRUE(chain->IsProcessingEnabled());
  EXPECT_FALSE(willing.instance->IsActive());
  // Only processors with the enhancement flag are switched by the chain; this one has no such
  // flag.
  EXPECT_TRUE(plain->IsActive());

  auto alone = MakeChain();
  alone->AddDSPProcessor(oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)),
                                              ox::kDSPProcessorFlag_Enhancement)
                             .instance);
  // When every enhancement processor agrees, the new state is stored, and it then applies to
  // processors added later.
  ASSERT_EQ(alone->SetProcessingEnabled(false), 0);
  EXPECT_FALSE(alone->IsProcessingEnabled());
  auto later = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)),
                                    ox::kDSPProcessorFlag_Enhancement);
  alone->AddDSPProcessor(later.instance);
  EXPECT_FALSE(later.instance->IsActive());  // added processors follow the stored state
}

TEST_F(DSPChainTest, OneSampleRateInterestHandlerPerProcessorInTheChain) {
  auto chain = MakeChain();
  auto voli = MakeVolume(1);
  auto outside = MakeVolume(1);
  chain->AddDSPProcessor(voli);
  const ox::SampleRateInterestHandlerConfig config{1, "/nonexistent.plist", 4501};
  chain->InstallSampleRateInterestHandler(voli.get(), config);
  struct Case {
    ox::IDSPProcessorManagedInstance* processor;
    const char* message;
  };
  // The first processor already has a handler from the call above, and the second was never added
  // to the chain. Both are refused with an exception, each with its own message.
  for (const Case& c : {Case{voli.get(), "SampleRate DSP Interest Handler already exists for this instance"},
                        Case{outside.get(), "Instance does  not exist"}}) {
    try {
      chain->InstallSampleRateInterestHandler(c.processor, config);
      ADD_FAILURE() << c.message;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(outside->GetInstanceID());
}

// --- formats --------------------------------------------------------------------------------------------

TEST_F(DSPChainTest, UnspecifiedBusesTakeTheRateAndBecomeInterleaved) {
  auto chain = MakeChain();
  // Two input buses, but the chain is given a format for only one of them, so bus 1 is the
  // unspecified one.
  auto made = oxtest::MakeInstance(oxtest::PassThrough(2, 1, mirelon::FloatFormat(44100.0, 2)));
  chain->AddDSPProcessor(made.instance);
  chain->InitializeDSPChain(nullptr);
  logging::CaptureSink sink;
  const ox::VLStreamBasicDescription mono48 = mirelon::FloatFormat(48000.0, 1);
  ASSERT_EQ(chain->SetChainFormat(mono48, {mono48}, mono48, 0.0), 0);

  const CorvailStreamBasicDescription& bus1 = made.instance->GetBusFormat(kMirelonScope_Input, 1).mFormat;
  // Bus 1 takes just the rate from the chain's format. It keeps its own two channels, and since an
  // interleaved frame holds both 4-byte samples, a frame is 8 bytes. Bus 0 was specified and
  // becomes mono.
  EXPECT_EQ(bus1.mSampleRate, 48000.0);
  EXPECT_EQ(bus1.mChannelsPerFrame, 2u);
  EXPECT_EQ(bus1.mFormatFlags & 0x20u, 0u);
  EXPECT_EQ(bus1.mBytesPerFrame, 8u);
  EXPECT_EQ(made.instance->GetBusFormat(kMirelonScope_Input, 0).mFormat.mChannelsPerFrame, 1u);
  EXPECT_TRUE(sink.FindContaining(
      "Format was not specified for some busses on DSP processor of type 'tmst'.  Assuming these are auxiliary "
      "buses. Overwriting sample rate of unspecified busses' formats to 48000.000000, and marking as interleaved."));
  EXPECT_FALSE(sink.FindContaining("More than one bus format was specified."));

  const uint32_t uninitialised = made.unit->CallCount(mirelon::Unit::Call::Uninitialize);
  sink.Clear();
  // Setting the same formats again finds nothing to change, so the unit is not taken down and no
  // format is written to it.
  ASSERT_EQ(chain->SetChainFormat(mono48, {mono48}, mono48, 0.0), 0);
  EXPECT_EQ(made.unit->CallCount(mirelon::Unit::Call::Uninitialize), uninitialised);
  EXPECT_FALSE(sink.FindContaining("Setting instance format"));
}

TEST_F(DSPChainTest, LatencyCountsOnlyActiveProcessors) {
  // 64 and 128 frames at 65536 Hz are exact in binary.
  const CorvailStreamBasicDescription format = mirelon::FloatFormat(65536.0, 2);
  auto chain = MakeChain();
  std::vector<oxtest::MadeInstance> made;
  for (double frames : {64.0, 128.0}) {
    mirelon::Unit::Options options;
    // Latency is given in seconds, so the frame count is divided by the rate here and the chain
    // multiplies it back: 64 / 65536 s at 65536 Hz is 64 frames again.
    options.latencySeconds = frames / 65536.0;
    made.push_back(oxtest::MakeInstance(oxtest::PassThrough(1, 1, format, options)));
    chain->AddDSPProcessor(made.back().instance);
  }
  chain->InitializeDSPChain(nullptr);
  ASSERT_EQ(chain->SetChainFormat(format, {format}, format, 0.0), 0);
  // Both processors are active, so their latencies add up to 64 + 128 = 192. Once the second is
  // inactive its 128 frames drop out.
  EXPECT_EQ(chain->GetLatencyFrames(), 192u);
  made[1].instance->SetActive(false);
  EXPECT_EQ(chain->GetLatencyFrames(), 64u);
}

TEST_F(DSPChainTest, PreWarmNeedsRoomForTheTestSignal) {
  struct Case {
    bool fixedSlice;
    bool throws;
  };
  // Both chains are first set to 16 frames, less than the 24 of the test signal. The one with a
  // fixed slice stays at 16 and must throw; the other is raised to 4096 first and has room.
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.fixedSlice);
    auto chain = MakeChain();
    mirelon::Unit::Options options;
    options.hasFixedSliceProperty = c.fixedSlice;
    options.fixedSlice = 1;
    auto made = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2), options));
    chain->AddDSPProcessor(made.instance);
    chain->InitializeDSPChain(nullptr);
    ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
    ASSERT_EQ(chain->SetMaximumFramesPerSlice(16), 0);
    if (c.throws) {
      const boost::optional<uint32_t> fixed = chain->GetFixedMaximumFramesPerSlice();
      ASSERT_TRUE(fixed);
      // The answer is the slice size set on the chain, not the 1 stored in the unit's option.
      EXPECT_EQ(*fixed, 16u);
      try {
        chain->PreWarmProcessDSPChain();
        ADD_FAILURE() << "no exception";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invariant failure.");
      }
    } else {
      ASSERT_EQ(chain->SetMaximumFramesPerSlice(4096), 0);
      chain->PreWarmProcessDSPChain();
      // The test signal is 24 frames long, and the unit received it in one piece.
      EXPECT_EQ(made.unit->LastFrames(), 24u);
      EXPECT_GE(made.unit->CallCount(mirelon::Unit::Call::Reset), 1u);
    }
  }
}

TEST_F(DSPChainTest, SettingTheSliceSizeAgainTouchesNoProcessor) {
  auto chain = MakeChain();
  auto made = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)));
  chain->AddDSPProcessor(made.instance);
  // From here on the unit refuses every write of its slice size, so a status of 0 shows that it
  // was not asked. Setting 4096 repeats the value in force and succeeds; 512 is a real change, and
  // the unit's error comes back to the caller.
  made.unit->RefuseProperty(kMirelonProperty_MaximumFramesPerSlice, kMirelonErr_InvalidPropertyValue);
  EXPECT_EQ(chain->SetMaximumFramesPerSlice(4096), 0);
  EXPECT_EQ(chain->SetMaximumFramesPerSlice(512), kMirelonErr_InvalidPropertyValue);
}

// --- processing -------------------------------------------------------------------------------------

TEST_F(DSPChainTest, ProcessorsRunInOrderFromTheInputToTheOutput) {
  auto chain = MakeChain();
  auto a = MakeVolume(2), b = MakeVolume(3), c = MakeVolume(0.5f);
  for (auto& p : {a, b, c}) chain->AddDSPProcessor(p);
  chain->InitializeDSPChain(nullptr);
  ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
  // The output starts at -9, a value the chain cannot produce from this input, so a buffer left
  // unwritten would fail the checks.
  oxtest::StereoList input(512, 1.0f), output(512, -9.0f);
  EXPECT_EQ(oxtest::Process(*chain, input, output, 512), 0);
  // The gains multiply: 1 * 2 * 3 * 0.5 = 3.
  EXPECT_FLOAT_EQ(output.left[0], 3.0f);
  EXPECT_FLOAT_EQ(output.right[511], 3.0f);
  EXPECT_FLOAT_EQ(input.left[0], 1.0f);  // the input is left as it came
}

// A stage that widens the signal (stereo in, four speakers out): the stage lists hold four
// buffers, but each end of the chain hands out the buffers of its own format, so the client's
// stereo list meets a stereo input.
TEST_F(DSPChainTest, EachEndListHoldsTheBuffersOfItsOwnFormat) {
  auto chain = MakeChain();
  auto stereo = MakeVolume(1.0f);
  auto widening = MakeVolume(1.0f);
  ASSERT_EQ(widening->SetBusChannelCount(kMirelonScope_Input, 0, 2), 0);
  // Only this processor's output is widened; its input stays stereo so that it fits the volume in
  // front of it.
  ASSERT_EQ(widening->SetBusChannelCount(kMirelonScope_Output, 0, 4), 0);
  chain->AddDSPProcessor(stereo);
  chain->AddDSPProcessor(widening);
  chain->InitializeDSPChain(nullptr);
  const ox::VLStreamBasicDescription input = mirelon::FloatFormat(44100.0, 2);
  const ox::VLStreamBasicDescription output = mirelon::FloatFormat(44100.0, 4, true);
  ASSERT_EQ(chain->SetChainFormat(input, {input}, output, 0.0), 0);
  EXPECT_EQ(chain->CopyInputEndBufferList().NumberBuffers(), 2u);
  EXPECT_EQ(chain->CopyOutputEndBufferList().NumberBuffers(), 4u);

  // A chain that was never laid out has no buffers at its ends and hands out empty lists instead
  // of failing.
  auto empty = MakeChain();
  EXPECT_TRUE(empty->CopyInputEndBufferList().IsEmpty());
  EXPECT_TRUE(empty->CopyOutputEndBufferList().IsEmpty());
}

TEST_F(DSPChainTest, TwoEditsBetweenCyclesShowOnlyTheLastList) {
  auto chain = MakeChain();
  auto a = MakeVolume(2), b = MakeVolume(1.5f), c = MakeVolume(3);
  for (auto& p : {a, b, c}) chain->AddDSPProcessor(p);
  chain->InitializeDSPChain(nullptr);
  ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
  oxtest::StereoList input(64, 1.0f), output(64);
  oxtest::Process(*chain, input, output, 64);
  // 2 * 1.5 * 3 = 9. The gains pass through decibels and back, so the product is compared with a
  // tolerance.
  EXPECT_NEAR(output.left[0], 9.0f, 1e-5f);
  ASSERT_EQ(chain->DestroyDSPProcessorInstance(c->GetInstanceID()), 0);
  ASSERT_EQ(chain->DestroyDSPProcessorInstance(b->GetInstanceID()), 0);
  // No cycle ran between the two removals, so this one has to skip the list in the middle, [a, b],
  // which would have given 3, and use [a] alone.
  oxtest::Process(*chain, input, output, 64);
  EXPECT_FLOAT_EQ(output.left[0], 2.0f);
  EXPECT_FLOAT_EQ(output.right[63], 2.0f);
}

TEST_F(DSPChainTest, ProcessorsAddedAfterTheLayoutWaitForTheNextFormatSetting) {
  auto chain = MakeChain();
  chain->AddDSPProcessor(MakeVolume(2));
  chain->InitializeDSPChain(nullptr);
  ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
  auto late = MakeVolume(3);
  late->Initialize();
  // The processor is initialised and in the list, but it has no place in the buffer layout yet.
  // Cycles pass it over, and the output stays at 2 until the format is set again; then it is 3 * 2
  // = 6.
  chain->AddDSPProcessorAtChainIndex(late, 0);
  oxtest::StereoList input(64, 1.0f), output(64);
  oxtest::Process(*chain, input, output, 64);
  EXPECT_FLOAT_EQ(output.left[0], 2.0f);
  ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
  oxtest::Process(*chain, input, output, 64);
  EXPECT_FLOAT_EQ(output.left[0], 6.0f);
}

TEST_F(DSPChainTest, ACycleDuringARelayoutOutputsSilence) {
  auto chain = MakeChain();
  chain->AddDSPProcessor(MakeVolume(2));
  chain->InitializeDSPChain(nullptr);
  ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
  oxtest::StereoList input(64, 1.0f), output(64);
  std::thread relayout;
  {
    ox::DSPChain::CycleInFlight inFlight(*chain);  // holds the relayout back
    ASSERT_TRUE(inFlight.Usable());
    // The relayout has to run on its own thread, because it waits for the cycle held in flight
    // here and would otherwise block the test for good.
    relayout = std::thread([&] {
      const ox::VLStreamBasicDescription mono = mirelon::FloatFormat(44100.0, 1);
      chain->SetChainFormat(mono, {mono}, mono, 0.0);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      // Refilled before each cycle, so a zero must have been written by that cycle. Until the
      // relayout has begun, cycles still output 2 and the loop goes on; if it never begins, the
      // deadline ends the loop and the checks below fail.
      output.Fill(7.0f);
      oxtest::Process(*chain, input, output, 64);
    } while (output.left[0] != 0.0f && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(output.left[0], 0.0f);
    EXPECT_EQ(output.right[63], 0.0f);
  }
  // The scope above must end before this join, since the relayout cannot finish while that cycle
  // is in flight.
  relayout.join();
  EXPECT_EQ(chain->GetInputFormat(0).mChannelsPerFrame, 1u);
}

// --- scratch pool, power tracking, factory -------------------------------------------------------

TEST_F(DSPChainTest, ThePoolHandsOutGivenBackBuffersFirstFit) {
  auto first = MakeChain("first"), second = MakeChain("second");
  void* big = ox::DSPChain::GetSharedBuffer(first.get(), 4096);
  ox::DSPChain::ReturnSharedBuffers(first.get());
  // A buffer given back by one chain may go to another. The first free one that is large enough is
  // taken, not the best fit, so a request for 1024 bytes gets the whole 4096-byte block, while
  // 8192 bytes need a different one.
  EXPECT_EQ(ox::DSPChain::GetSharedBuffer(second.get(), 1024), big);
  EXPECT_NE(ox::DSPChain::GetSharedBuffer(second.get(), 8192), big);
  ox::DSPChain::ReturnSharedBuffers(second.get());
  ox::DSPChain::FreeUnownedSharedBuffers();
  // Each buffer needs an owner and a size above zero; otherwise the request throws and no buffer
  // is handed out.
  EXPECT_THROW(ox::DSPChain::GetSharedBuffer(nullptr, 4), std::invalid_argument);
  EXPECT_THROW(ox::DSPChain::GetSharedBuffer(first.get(), 0), std::invalid_argument);
}

TEST_F(DSPChainTest, PowerTrackingHandsOverTheProtectionProcessorOrNoSource) {
  auto chain = MakeChain();
  chain->SetUpSpeakerPowerTracking();
  ASSERT_NE(chain->GetSpeakerPowerVendor(), nullptr);
  // Without a protection processor the vendor object still exists, and it is the source it hands
  // out that is null. Callers have to check both.
  EXPECT_EQ(chain->GetSpeakerPowerVendor()->CopyPowerVendor(), nullptr);

  chain->AddDSPProcessor(ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(kProtectionType, 0));
  // Tracking is set up again after the processor was added, and now the source names this chain
  // and the type 'spp2'.
  chain->SetUpSpeakerPowerTracking();
  const auto source = chain->GetSpeakerPowerVendor()->CopyPowerVendor();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->mChain, chain.get());
  EXPECT_EQ(source->mProcessorType, corvail::FourCC("spp2"));
}

TEST_F(DSPChainTest, TheFactoryMakesDefaultChains) {
  struct Case {
    uint32_t type;
    const char* line;
  };
  // A type the factory does not know is no error: it is logged, and the caller gets a default
  // chain just as for 'dflt'.
  for (const Case& c : {Case{corvail::FourCC("dflt"), "Creating default DSP chain."},
                        Case{corvail::FourCC("abcd"), "Unknown DSP chain type 'abcd'. Creating default chain."}}) {
    logging::CaptureSink sink;
    auto chain = ox::DSPChain::CreateDSPChain("made", c.type, {});
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(sink.FindContaining(c.line)) << c.type;
    EXPECT_TRUE(sink.FindContaining("Creating DSP chain \"made\""));
    EXPECT_NE(chain->GetParameterBridgePublisher(), nullptr);
  }
}

}  // namespace
