// The ANC interface over the simulated chips: the generation chosen by the codec's name, the
// parameter set-up that leaves no manager when refused, its parameters, and what the K61 needs
// before it switches on, with the tuning fixtures found as the monitor finds them.
#include <stdexcept>

#include "AncTestSupport.h"
#include "anc/ANCInterface.h"
#include "dsp/TuningPListMgr.h"
#include "routing/settings/RoutingSettings_Kelvane.h"

namespace anctest {
namespace {

using oxtest::CountText;

class ANCInterfaceTest : public AncHostTest {
 protected:
  void Use(const char* inProfile, const char* inDevice, uint32_t inProduct) {
    mInterface.reset();
    LoadProfile(inProfile);
    UseDevice(inDevice);
    mInterface = std::make_unique<ox::ANCInterface>(inProduct);
  }
  int32_t Initialize(uint32_t inFrameSize = 1024) {
    return mInterface->InitializeWithControlDeviceInterface(mTable.get(), mContext.get(), inFrameSize);
  }
  void TearDown() override {
    mInterface.reset();
    AncHostTest::TearDown();
  }
  std::unique_ptr<ox::ANCInterface> mInterface;
};

TEST_F(ANCInterfaceTest, TheCodecsNameChoosesTheGeneration) {
  Use("k67.json", "Codec", 28);
  ASSERT_EQ(Initialize(), 0);
  ASSERT_NE(mInterface->GetManager(), nullptr);
  EXPECT_EQ(mInterface->GetManager()->GetGeneration(), ox::AncManager::kGenerationK67);
  EXPECT_EQ(CountText(mSink, "Create ANC V4"), 1u);

  // Product 27 has no ANC channels; 22 has them, but no K67 parameter table.
  mInterface.reset();
  const auto thrown = [](const std::function<void()>& inCall) -> std::string {
    try {
      inCall();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "nothing";
  };
  EXPECT_EQ(thrown([] { ox::ANCInterface unsupported(27); }), "Unsupported product type");
  Use("k67.json", "Codec", 22);
  EXPECT_EQ(thrown([this] { Initialize(); }), "Invalid productType");

  // A name of no generation is driven as a K65.
  Use("k65.json", "Window", 22);
  mSink.Clear();
  ASSERT_EQ(Initialize(), 0);
  EXPECT_EQ(CountText(mSink, "Unsupported device"), 1u);
  EXPECT_EQ(mInterface->GetManager()->GetGeneration(), ox::AncManager::kGenerationK65);
}

TEST_F(ANCInterfaceTest, AFrameSizeOtherThan1024LeavesNoManager) {
  Use("k67.json", "Codec", 28);
  EXPECT_EQ(Initialize(512), -10851);
  EXPECT_EQ(CountText(mSink, "Return status = -10851"), 1u);
  EXPECT_EQ(mInterface->GetManager(), nullptr);
  float value = 0;
  EXPECT_EQ(mInterface->GetParameter(ox::ANCInterface::kEnableANC, value), -10867);
}

TEST_F(ANCInterfaceTest, ParametersListAndTrimsWaitForANCToBeOff) {
  Use("k67.json", "Codec", 28);
  ASSERT_EQ(Initialize(), 0);
  uint32_t ids[3] = {};
  uint32_t count = 0;
  ASSERT_EQ(mInterface->GetParameterList(ids, count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ids[0], ox::ANCInterface::kEnableANC);

  ASSERT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 1.0f), 0);
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  EXPECT_EQ(mInterface->SetTrimGains(1, 2, 3, 4), -10863);
  ASSERT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 0.0f), 0);
  EXPECT_EQ(mChip->ANCSwitch(), 0u);
  EXPECT_EQ(mInterface->SetTrimGains(1, 2, 3, 4), 0);
}

TEST_F(ANCInterfaceTest, AK61SwitchesOnOnlyWithItsImagesAndAnAcceptedTuning) {
  Use("k61.json", "Codec", 106);
  ASSERT_EQ(Initialize(), 0);
  EXPECT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 1.0f), -10867);
  EXPECT_EQ(CountText(mSink, "Missing ANC tuning dictionary"), 1u);

  // The fixtures as the monitor looks them up: the tuning is a dictionary; the image files hold
  // data, which the dictionary lookup does not hand out, so the images stay missing.
  ox::TuningPListMgr tunings(ORVEX_ANC_FIXTURES "/tunings");
  const TL::QB::StringRef model = TL::QB::MakeString("OX61AP");
  const QBTypeRef init = ox::GetANCDictionary("eanc_dsp_init", model.get(), &tunings);
  const QBTypeRef main = ox::GetANCDictionary("eanc_dsp_main", model.get(), &tunings);
  const QBDictionaryRef tuning = ox::GetANCDictionary("eanc_tuning", model.get(), &tunings);
  ASSERT_NE(tuning, nullptr);
  mInterface->SetDSPImages(init, main);
  mInterface->SetTuning(tuning);
  EXPECT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 1.0f), -10867);
  EXPECT_EQ(CountText(mSink, "Missing DSP main image"), 1u);
  // Anything but data counts as missing too.
  mInterface->SetDSPImages(tuning, tuning);
  EXPECT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 1.0f), -10867);
  EXPECT_EQ(CountText(mSink, "Missing DSP main image"), 2u);

  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  QBDataRef image = QBDataCreate(nullptr, bytes, sizeof(bytes));
  mInterface->SetDSPImages(image, image);
  QBRelease(image);
  QBTypeRef rejected = ReadTuning("no-fir-filters.plist");
  mInterface->SetTuning(static_cast<QBDictionaryRef>(rejected));
  QBRelease(rejected);
  EXPECT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 1.0f), -10868);
  mInterface->SetTuning(tuning);
  EXPECT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 1.0f), 0);
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  EXPECT_EQ(mInterface->SetParameter(ox::ANCInterface::kEnableANC, 0.0f), 0);
}

}  // namespace
}  // namespace anctest
