// The K61 manager: its tuning (checked, kept, printed), its report of trims and tuning, and
// power-on through the chip's own switch.
#include "AncTestSupport.h"
#include "anc/AncManager.h"

namespace anctest {
namespace {

// A manager made by AncManager::Create is held as the V2 type, which brings the tuning calls
// within reach. Load passes a fixture file to LoadTuning and hands back the error text, and Report
// returns the trims together with the identity of the kept tuning, so a test can see whether a
// load changed anything. Power-on is judged by the chip's switch and the returned error. The
// manager is given a bare pointer to mContext and so has to be released before the base fixture is
// torn down.
class AncManagerV2Test : public AncHostTest {
 protected:
  void SetUp() override {
    // The profile and the device come first, because the manager is created on the context they
    // prepare.
    LoadProfile("k61.json");
    UseDevice("Codec");
    // The cast is not checked at run time. It relies on generation K61 with product 106 yielding
    // an AncManagerV2.
    mManager = std::static_pointer_cast<ox::AncManagerV2>(
        ox::AncManager::Create(ox::AncManager::kGenerationK61, 106, mTable, mContext.get()));
  }
  void TearDown() override {
    mManager.reset();
    AncHostTest::TearDown();
  }
  // Loads a fixture; whether it was taken, with the error text.
  bool Load(const char* inName, std::string& outErrors) {
    QBTypeRef tuning = ReadTuning(inName);
    EXPECT_NE(tuning, nullptr) << inName;
    const bool loaded = mManager->LoadTuning(static_cast<QBDictionaryRef>(tuning), &outErrors);
    // The test gives up its reference right after loading, so what the manager keeps must not
    // depend on it.
    QBRelease(tuning);
    return loaded;
  }
  std::string Report() const {
    std::string text;
    EXPECT_TRUE(mManager->PrintTrimGains(&text, false));
    return text;
  }
  std::shared_ptr<ox::AncManagerV2> mManager;
};

constexpr const char* kTrimLines =
    "Voice mic trim, 0.000000\nRef mic trim, 0.000000\nError mic trim, 0.000000\nReceiver trim, 0.000000\n";

TEST_F(AncManagerV2Test, AValidTuningIsKeptAndReported) {
  // Before any load the report still succeeds, with placeholder texts for the device type and the
  // ID.
  EXPECT_EQ(Report(), std::string(kTrimLines) + "Tuning device type, No Tuning loaded\nANC tuning ID, Unknown\n");
  std::string errors;
  ASSERT_TRUE(Load("k61.plist", errors)) << errors;
  QBDictionaryRef kept = nullptr;
  ASSERT_TRUE(mManager->GetTuning(kept));
  EXPECT_NE(kept, nullptr);
  EXPECT_EQ(Report(), std::string(kTrimLines) + "Tuning device type, K61\nANC tuning ID, T-0042\n");
}

TEST_F(AncManagerV2Test, IncompleteTuningsAreRefusedAndTheKeptOneStays) {
  std::string errors;
  ASSERT_TRUE(Load("k61.plist", errors));
  struct Case {
    const char* mFile;
    const char* mError;
  };
  for (const Case& c : {Case{"no-fir-filters.plist", "Invalid ANC tuning data\n"},
                        Case{"numeric-hw-type.plist", "Invalid HW type in tuning data\n"}}) {
    errors.clear();
    EXPECT_FALSE(Load(c.mFile, errors)) << c.mFile;
    EXPECT_EQ(errors, c.mError) << c.mFile;
  }
  errors.clear();
  EXPECT_FALSE(mManager->LoadTuning(nullptr, &errors));
  EXPECT_EQ(errors, "tuningData!=nullptr failed\n");
  // The refusal goes to the log as well as to the caller. One line means that only the first case
  // was refused for this reason.
  EXPECT_EQ(oxtest::CountText(mSink, "Invalid ANC tuning data\n"), 1u);
  // The ID of the first tuning is still reported after three refused loads, the null one included.
  EXPECT_NE(Report().find("ANC tuning ID, T-0042\n"), std::string::npos);
}

TEST_F(AncManagerV2Test, TheTuningPrintsByCategoryAndName) {
  std::string text;
  // Having nothing to print is not a failure here: the answer is true and the text tells the
  // reason.
  ASSERT_TRUE(mManager->PrintTuning(&text, false));
  EXPECT_EQ(text, "Tuning not loaded\n");
  std::string errors;
  ASSERT_TRUE(Load("k61.plist", errors));
  text.clear();
  ASSERT_TRUE(mManager->PrintTuning(&text, false));
  EXPECT_EQ(text,
            "FIR filters\n, taps,-4 \n\n"
            "Filters\n, empty,\n\n"
            "Oversight\n, thld,0.25 \n\n"
            "Registers\n, gain,3 \n, mix,1 2.5 *** INVALID NUMBER ARRAY ***\n\n");
  text.clear();
  ASSERT_TRUE(mManager->PrintTuning(&text, true));
  EXPECT_NE(text.find("    mix = \n        1 \n        2.5 *** INVALID NUMBER ARRAY ***\n"), std::string::npos);
  // The readable form pads names to 40 characters: the 4 of "thld" and 36 spaces.
  EXPECT_NE(text.find("    " + std::string("thld") + std::string(36, ' ') + " = 0.25 \n"), std::string::npos);

  // The limit on categories belongs to printing, so this tuning still loads. Its print consists of
  // the one message, with no category before it.
  ASSERT_TRUE(Load("categories21.plist", errors));
  text.clear();
  ASSERT_TRUE(mManager->PrintTuning(&text, true));
  EXPECT_EQ(text, "Too many categories\n");
}

TEST_F(AncManagerV2Test, PowerOnWaitsForTheChipAndAFailureLeavesItOff) {
  std::string errors;
  ASSERT_TRUE(mManager->EnableANC(true, &errors)) << errors;
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  // Nothing runs the K61's polls, so its output stays reported as muted.
  EXPECT_FALSE(mManager->IsRunning());
  EXPECT_TRUE(mManager->IsOutputMuted());
  ASSERT_TRUE(mManager->EnableANC(false, nullptr));
  EXPECT_EQ(mChip->ANCSwitch(), 0u);
  // The old manager goes before the device under its context is changed.
  mManager.reset();

  UseDevice("Silent");
  mManager = std::static_pointer_cast<ox::AncManagerV2>(
      ox::AncManager::Create(ox::AncManager::kGenerationK61, 106, mTable, mContext.get()));
  EXPECT_FALSE(mManager->EnableANC(true, &errors));
  EXPECT_EQ(errors, "PowerOnANCBlock failed, status = 0x5\n");
  EXPECT_FALSE(mManager->IsANCEnabled());
}

}  // namespace
}  // namespace anctest
