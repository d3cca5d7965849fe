// The managers of the K65 and K67 chips over the chip's simulated memory: creation per product,
// the monitor channels, switching ANC, the health polls, the proximity checks and the trims.
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "AncTestSupport.h"
#include "anc/AncManager.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "notify/Notify.h"
#include "services/GorvaneLibraryLoader.h"

namespace anctest {
namespace {

using oxtest::CountStartingWith;
using oxtest::CountText;

// Each test builds a manager through AncManager::Create, directly or by the MakeManager helper
// with a chip profile and a device name, and then judges it from outside. The evidence is the
// simulated chip's registers, its log of transfers and the lines counted in mSink. The managers
// poll in their own time after EnableANC, so a result of polling is waited for with WaitFor, while
// a result of the call itself is checked straight after it.
class AncManagerTest : public AncManagerHostTest {};

// The active table index is state shared by all managers, so it is read right after each creation,
// before the next one changes it.
TEST_F(AncManagerTest, TheProductChoosesTheParameterTable) {
  struct Case {
    uint32_t mGeneration;
    uint32_t mProduct;
    uint32_t mTable;
  };
  // Generation 2 gives table 0 for product 106 and table 1 for product 13, so the generation alone
  // does not settle the table.
  for (const Case& c : {Case{2, 106, 0}, Case{2, 13, 1}, Case{3, 14, 2}, Case{3, 109, 3}, Case{4, 28, 4}}) {
    ASSERT_NE(ox::AncManager::Create(c.mGeneration, c.mProduct, mTable, nullptr), nullptr);
    EXPECT_EQ(ox::GetActiveParameterTableIndex(), c.mTable) << c.mProduct;
  }
  // Product 14 was accepted with generation 3 above and is refused here with generation 2, so it
  // is the pair that has to match.
  for (const auto& [generation, product] : {std::pair<uint32_t, uint32_t>{4, 27}, {2, 14}}) {
    try {
      ox::AncManager::Create(generation, product, mTable, nullptr);
      ADD_FAILURE() << product;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid productType");
    }
  }
  // Table 4 came from the last creation that succeeded, generation 4 with product 28. The two
  // refusals must leave it in place.
  EXPECT_EQ(ox::GetActiveParameterTableIndex(), 4u);
}

TEST_F(AncManagerTest, MonitorChannelsAreConsecutiveInputChannelsOrHalfWhenTheInputIsShort) {
  // The map of product 28 skips channel 3, unlike the unbroken runs that the extraction cases
  // below expect.
  EXPECT_EQ(ox::AncManager::GetMonitorChannelMap(28), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6}));
  EXPECT_THROW(ox::AncManager::GetMonitorChannelMap(7), std::runtime_error);
  EXPECT_EQ(ox::AncManager::GetMonitorChannelCount(106), 6u);
  EXPECT_EQ(ox::AncManager::GetMonitorChannelCount(109), 8u);
  EXPECT_EQ(ox::AncManager::GetMonitorChannelCount(28), 6u);

  struct Case {
    uint32_t mGeneration;
    uint32_t mProduct;
    uint32_t mChannels;
    uint32_t mFirst;
  };
  for (const Case& c : {Case{3, 109, 8, 2}, Case{2, 106, 6, 0}}) {
    const auto manager = ox::AncManager::Create(c.mGeneration, c.mProduct, mTable, nullptr);
    constexpr uint32_t kFrames = 4;
    std::vector<float> input(c.mChannels * kFrames);
    // Each interleaved sample holds its own index, so a copied value names its source. With 8
    // channels, channel 2 of frame 1 holds 2 + 1 * 8 = 10.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i);
    // The outputs start at -1, a value that neither the copy nor the 0.5 fill produces, so a
    // sample left unwritten would show.
    std::vector<std::vector<float>> outputs(6, std::vector<float>(kFrames, -1.0f));
    // The list type is declared with fewer buffers than the six needed here, so it is laid over
    // raw storage: one 8-byte word for the count and its padding, then two words per buffer for
    // two 32-bit fields and a pointer. Using uint64_t also gives the alignment that the pointers
    // need.
    std::vector<uint64_t> storage(1 + 6 * 2);
    auto* list = reinterpret_cast<CorvailBufferList*>(storage.data());
    list->mNumberBuffers = 6;
    for (uint32_t i = 0; i < 6; ++i) list->mBuffers[i] = {1, kFrames * 4, outputs[i].data()};
    CorvailBufferList in{1, {{c.mChannels, static_cast<uint32_t>(input.size() * 4), input.data()}}};
    manager->ExtractMonitorChannels(kFrames, &in, list);
    for (uint32_t i = 0; i < 6; ++i) {
      for (uint32_t k = 0; k < kFrames; ++k) {
        EXPECT_EQ(outputs[i][k], static_cast<float>(c.mFirst + i + k * c.mChannels)) << c.mProduct;
      }
    }
    // One float less means the input no longer holds four whole frames: 124 bytes instead of 128
    // for 8 channels. Every output sample must then be 0.5, including the frames that were still
    // complete.
    in.mBuffers[0].mDataByteSize -= 4;
    manager->ExtractMonitorChannels(kFrames, &in, list);
    for (const auto& output : outputs) EXPECT_EQ(output, std::vector<float>(kFrames, 0.5f)) << c.mProduct;
  }
}

TEST_F(AncManagerTest, AK65ThatStopsCountingLosesDSPOKAtTheSixthStalledCheck) {
  MakeManager(ox::AncManager::kGenerationK65, 22, "k65.json", "Codec");
  std::string errors;
  ASSERT_TRUE(mManager->EnableANC(true, &errors)) << errors;
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  ASSERT_TRUE(WaitFor([&] { return mManager->IsRunning() && mManager->GetDSPOK() == 1; }));
  const uint32_t counter = AddressOf(ox::kAncParam_cust_block_exec_count);
  // A second read of the counter shows that checking is under way, so the absence of the warning
  // below is not just a matter of looking too early.
  ASSERT_TRUE(WaitFor([&] { return ReadsAt(counter) >= 2; }));
  EXPECT_EQ(CountStartingWith(mSink, "ANC DSP detected to be not running"), 0u);
  EXPECT_EQ(mManager->GetDSPOK(), 1);

  // ANC stays switched on while the chip's counters stand still, which is what the check has to
  // notice.
  mChip->FreezeCounters(true);
  const std::string sixth = "ANC DSP detected to be not running for 6 seconds, clp_primus_state = 0xa";
  ASSERT_TRUE(WaitFor([&] { return CountText(mSink, sixth) == 1; }));
  // The flag is waited for separately, because the log line and the change of the flag need not
  // become visible at the same moment.
  ASSERT_TRUE(WaitFor([&] { return mManager->GetDSPOK() == 0; }));
  // The fifth stalled check had already logged its own line, so warnings build up before DSPOK is
  // lost.
  EXPECT_EQ(CountText(mSink, "ANC DSP detected to be not running for 5 seconds, clp_primus_state = 0xa"), 1u);

  ASSERT_TRUE(mManager->EnableANC(false, nullptr));
  EXPECT_EQ(mChip->ANCSwitch(), 0u);
  EXPECT_FALSE(mManager->IsRunning());
}

// The stand-in statistics library's kept single messages.
struct SentReports {
  uint32_t (*mCount)() = nullptr;
  QBDictionaryRef (*mMessage)(uint32_t, int32_t*, int32_t*) = nullptr;
  // Both pointers stay null when the library does not open, and the test asserts on mCount before
  // using them. The handle is not closed, since the pointers lead into the library's code.
  SentReports() {
    void* const library = dlopen(ox::MapRunTimeLibraryPath("/usr/lib/libHollin.so").c_str(), RTLD_LAZY);
    if (library == nullptr) return;
    mCount = reinterpret_cast<uint32_t (*)()>(dlsym(library, "HollinStandInMessageCount"));
    mMessage = reinterpret_cast<QBDictionaryRef (*)(uint32_t, int32_t*, int32_t*)>(dlsym(library, "HollinStandInMessage"));
  }
};

int64_t NumberAt(QBDictionaryRef inMessage, const char* inKey) {
  QBStringRef key = QBStringCreateWithCString(nullptr, inKey, kQBStringEncodingUTF8);
  const auto number = static_cast<QBNumberRef>(QBDictionaryGetValue(inMessage, key));
  QBRelease(key);
  // The -1 remains when the key is absent, so an expected 0, as for "Fifo1", cannot be met by an
  // entry that is not there.
  int64_t value = -1;
  if (number != nullptr) QBNumberGetValue(number, kQBNumberSInt64Type, &value);
  return value;
}

// Run with "ANCPollRate" 2500 and the stand-in statistics library (a ctest entry of its own).
TEST_F(AncManagerTest, ABootedK67ReportsItsStatusAtThePollRate) {
  // The poll rate comes from the environment the test is started in, so without the variable the
  // timing below would not hold.
  if (std::getenv("ORVEX_TEST_ANC_POLL_RATE") == nullptr) GTEST_SKIP() << "needs ANCPollRate 2500";
  const SentReports reports;
  ASSERT_NE(reports.mCount, nullptr);
  MakeManager(ox::AncManager::kGenerationK67, 28, "k67.json", "Codec");
  // The registers are set before the switch-on so that the very first report already carries them.
  mChip->SetRegister(AddressOf(ox::kAncParam_anc_power_state), 1);
  mChip->SetRegister(AddressOf(ox::kAncParam_anc_snlm_noise_lvl), 0x123);
  mChip->SetRegister(AddressOf(ox::kAncParam_fifo_overflow_3), 3);
  // The library's count may include earlier messages. The old count is also the index of the first
  // report sent by this test.
  const uint32_t before = reports.mCount();
  // The clock is started before the switch-on, so the measured time can be longer than the polling
  // it covers but not shorter.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(mManager->EnableANC(true, nullptr));
  ASSERT_TRUE(WaitFor([&] { return reports.mCount() >= before + 2; }));
  // The second report comes one poll period after the boot was seen, never sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2700));
  EXPECT_EQ(CountText(mSink, "Default ANCPollRate: 2500."), 1u);
  int32_t category = 0;
  int32_t type = 0;
  const QBDictionaryRef message = reports.mMessage(before, &category, &type);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(category, 1);
  EXPECT_EQ(type, 0);
  // Five entries in all, and five keys are checked below, so the report holds nothing else.
  EXPECT_EQ(QBDictionaryGetCount(message), 5);
  EXPECT_EQ(NumberAt(message, "AncActive"), 1);
  EXPECT_EQ(NumberAt(message, "SNLM"), 0x123);
  EXPECT_EQ(NumberAt(message, "Fifo1"), 0);
  EXPECT_EQ(NumberAt(message, "Fifo2"), 0);
  EXPECT_EQ(NumberAt(message, "Fifo3"), 3);
  // The third overflow figure is the 3 put into fifo_overflow_3, and the line must appear for both
  // of the reports waited for.
  EXPECT_GE(CountText(mSink, "BAD State Clip:0:0:0:0:0 overflow:0:0:3"), 2u);
  EXPECT_TRUE(mManager->IsRunning());
}

// The register is the inverse of the notification state: state 0 gives 1 in the chip and state 1
// gives 0.
TEST_F(AncManagerTest, ARunningK67CopiesTheProximityStateIntoTheChip) {
  MakeManager(ox::AncManager::kGenerationK67, 28, "k67.json", "Codec");
  const uint32_t offEar = AddressOf(ox::kAncParam_cust_prox_offear);
  int token = 0;
  ASSERT_EQ(notify::register_check("quarnell.dremlin.proximity.changed", &token), notify::kStatusOK);
  // The state is set before the switch-on so that the first copy into the chip has a known value.
  notify::set_state(token, 0);
  ASSERT_TRUE(mManager->EnableANC(true, nullptr));
  ASSERT_TRUE(WaitFor([&] { return mManager->IsRunning(); }));
  ASSERT_TRUE(WaitFor([&] { return mChip->Register(offEar) == 1; }));
  notify::set_state(token, 1);
  ASSERT_TRUE(WaitFor([&] { return mChip->Register(offEar) == 0; }));
  // The state can outlast this token, so it is put back to 0 for whatever reads it next.
  notify::set_state(token, 0);
  notify::cancel(token);
}

TEST_F(AncManagerTest, K67TrimsScaleTheMicrophoneParametersOncePerSwitchOn) {
  MakeManager(ox::AncManager::kGenerationK67, 28, "k67.json", "Unbooted");
  const uint32_t voice = AddressOf(ox::kAncParam_anc_mic_vx_scale_cal);
  const uint32_t error = AddressOf(ox::kAncParam_mic_err_scale);
  const uint32_t reference = AddressOf(ox::kAncParam_mic_ref1_scale);
  const uint32_t state = AddressOf(ox::kAncParam_clp_sw_fsm_state);
  mChip->SetRegister(voice, 0x100000);
  mChip->SetRegister(error, 0x100000);
  mChip->SetRegister(reference, 0x123000);
  // The order is voice, reference, error, receiver, in decibels.
  ASSERT_TRUE(mManager->SetTrimGains(6.0f, 0.0f, -6.0f, 1.5f));
  ASSERT_TRUE(mManager->EnableANC(true, nullptr));
  // Not booted: the poll comes every 200 ms, and only the first scales.
  ASSERT_TRUE(WaitFor([&] { return ReadsAt(state) >= 3; }));
  // 6 dB is a factor of 10^(6/20) = 1.99526, and 0x100000 times that is 2092184, or 0x1FEC98. For
  // the error microphone -6 dB gives a factor of 0.50119 and 525533, or 0x804DD. The reference
  // gain of 0 dB leaves its register as it was.
  EXPECT_EQ(mChip->Register(voice), 0x1FEC98u);
  EXPECT_EQ(mChip->Register(error), 0x804DDu);
  EXPECT_EQ(mChip->Register(reference), 0x123000u);

  ASSERT_TRUE(mManager->EnableANC(false, nullptr));
  // Without this the reads logged during the first switch-on would already satisfy the wait below,
  // before any new poll had come.
  mChip->ClearTransferLog();
  ASSERT_TRUE(mManager->EnableANC(true, nullptr));
  ASSERT_TRUE(WaitFor([&] { return ReadsAt(state) >= 3; }));
  // The second scaling starts from what the register holds now and not from the original value:
  // 0x1FEC98 times 1.99526 is 0x3FB278. Gains therefore add up over switch-ons unless the
  // registers are set anew.
  EXPECT_EQ(mChip->Register(voice), 0x3FB278u);
  EXPECT_EQ(mChip->Register(error), 0x404DEu);
  EXPECT_EQ(CountStartingWith(mSink, "ANC V4 ApplyTrimGains:6.000000:0.000000:-6.000000:1.500000"), 2u);
}

TEST_F(AncManagerTest, ASwitchOnWhoseWriteFailsLeavesANCOffForTheNextTry) {
  MakeManager(ox::AncManager::kGenerationK67, 28, "k67.json", "Unbooted");
  // Writes of the ANC switch now fail with the code "nope", whose four characters are the bytes 6e
  // 6f 70 65 in the error text below.
  mContext->RefuseWrites(FourCC("Eanc"), FourCC("nope"));
  std::string errors;
  EXPECT_FALSE(mManager->EnableANC(true, &errors));
  EXPECT_EQ(errors, "EnableANC failed, status = 0x6e6f7065\n");
  EXPECT_FALSE(mManager->IsANCEnabled());

  // The next switch-on used to answer true at once with the chip still off.
  mContext->AllowWrites();
  EXPECT_TRUE(mManager->EnableANC(true, nullptr));
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  // The switch is on, but this device's program has not booted, so the output still counts as
  // muted.
  EXPECT_TRUE(mManager->IsOutputMuted());
}

TEST_F(AncManagerTest, K65PrintsItsTrimsAndTheProgramVersion) {
  MakeManager(ox::AncManager::kGenerationK65, 22, "k65.json", "Codec");
  std::string text;
  ASSERT_TRUE(mManager->PrintTrimGains(&text, false));
  EXPECT_EQ(text,
            "Voice mic trim, 0.000000\nRef mic trim, 0.000000\nError mic trim, 0.000000\nReceiver trim, 0.000000\n"
            "ANC DSP SW version, 0x00010203\n");
  text.clear();
  // The injected failure hits the read of the version. The print still answers true and puts the
  // error mark in the version's place, while the trims are printed as usual.
  mChip->FailTransfers(1, 1, FourCC("nope"));
  ASSERT_TRUE(mManager->SetTrimGains(1.5f, 0, 0, 0));
  ASSERT_TRUE(mManager->PrintTrimGains(&text, true));
  EXPECT_EQ(text,
            "Voice mic trim:      1.500000\nRef mic trim:        0.000000\nError mic trim:      0.000000\n"
            "Receiver trim:       0.000000\nANC DSP SW version:  *** ERROR ***\n");
  // Without a text to write to, the print answers false.
  EXPECT_FALSE(mManager->PrintTrimGains(nullptr, true));
}

}  // namespace
}  // namespace anctest
