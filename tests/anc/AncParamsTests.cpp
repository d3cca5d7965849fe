// The parameter-name table, the descriptor tables and the parameter reads and writes of a
// manager through the chip's memory.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "AncTestSupport.h"
#include "anc/AncManager.h"

namespace anctest {
namespace {

using oxtest::CountText;

TEST(AncParameterTables, NamesAreSortedWithTheUsedOnesAtTheirIDs) {
  for (uint32_t id = 1; id < ox::kAncParameterCount; ++id) {
    ASSERT_LT(std::strcmp(ox::GetAncParameterName(id - 1), ox::GetAncParameterName(id)), 0) << id;
  }
  const std::pair<uint32_t, const char*> fixed[] = {
      {0, "an_bias_gain"}, {2, "anc_action_2_ambtone"}, {1469, "anc_mic_vx_scale_cal"}, {2238, "anc_power_state"},
      {2433, "anc_snlm_noise_lvl"}, {2736, "clip_5"}, {2765, "clp_sw_fsm_state"}, {2884, "cust_prox_offear"},
      {2973, "mic_ref1_scale"}, {3541, "x_ext_regs_dac_out_dec32_input_sel"}};
  for (const auto& [id, name] : fixed) EXPECT_STREQ(ox::GetAncParameterName(id), name);
  EXPECT_STREQ(ox::GetAncParameterName(3542), "NONAME");
  EXPECT_EQ(ox::FindAncParameterID("anc_se"), ox::FindAncParameterID("anc_se"));
  EXPECT_NE(ox::FindAncParameterID("anc_w1"), ox::kAncNoParameter);
  EXPECT_EQ(ox::FindAncParameterID("no_such_parameter"), ox::kAncNoParameter);
}

TEST(AncParameterTables, EachTableHoldsItsProgramsParametersInsideTheChipsRegions) {
  const uint32_t present[] = {2032, 2118, 2288, 2288, 3011};
  for (uint32_t t = 0; t < ox::kAncParameterTableCount; ++t) {
    const ox::AncParameterDescriptor* table = ox::GetParameterTable(t);
    uint32_t count = 0;
    for (uint32_t id = 0; id < ox::kAncParameterCount; ++id) {
      if (table[id].mID == ox::kAncNoParameter) continue;
      ++count;
      // K67 memory starts at 0x800000 too; every parameter sits in the 0x8xxxxx to 0xDxxxxx areas.
      EXPECT_GE(table[id].mAddress, 0x800000u) << t << " " << ox::GetAncParameterName(id);
      EXPECT_LE(table[id].mAddress, t == 4 ? 0xD04840u : 0x8461FFu) << t << " " << ox::GetAncParameterName(id);
    }
    EXPECT_EQ(count, present[t]) << t;
  }
  EXPECT_EQ(ox::GetParameterTable(2), ox::GetParameterTable(3));
  EXPECT_EQ(ox::GetParameterTable(4)[ox::FindAncParameterID("anc_w1")].mWordCount, 512u);
  EXPECT_EQ(ox::GetParameterTable(2)[ox::kAncParam_clip_1].mID, ox::kAncNoParameter);
  EXPECT_THROW(ox::GetParameterTable(5), std::out_of_range);
}

class AncParameterTest : public AncManagerHostTest {};

TEST_F(AncParameterTest, RealValuesBecomeTheFieldsFixedPointWords) {
  MakeManager(ox::AncManager::kGenerationK67, 28, "k67.json", "Unbooted");
  ASSERT_TRUE(mManager->SetAncParameter(ox::kAncParam_anc_snlm_noise_lvl, 1.5));
  EXPECT_EQ(mChip->Register(AddressOf(ox::kAncParam_anc_snlm_noise_lvl)), 0x018000u);
  mChip->SetRegister(AddressOf(ox::kAncParam_anc_snlm_noise_lvl), 0xFF8000);
  double value = 0.0;
  ASSERT_TRUE(mManager->GetAncParameter(ox::kAncParam_anc_snlm_noise_lvl, value));
  EXPECT_EQ(value, -0.5);

  // A left-justified 12-bit field: its largest value is the largest code.
  ASSERT_TRUE(mManager->SetAncParameter(ox::kAncParam_mic_err_scale, 8.0));
  EXPECT_EQ(mChip->Register(AddressOf(ox::kAncParam_mic_err_scale)), 0x7FFu << 12);
  ASSERT_TRUE(mManager->SetAncParameter(ox::kAncParam_anc_mic_vx_scale_cal, -8.0));
  EXPECT_EQ(mChip->Register(AddressOf(ox::kAncParam_anc_mic_vx_scale_cal)), 0x800000u);
  mChip->SetRegister(AddressOf(ox::kAncParam_anc_power_state), 5);
  ASSERT_TRUE(mManager->GetAncParameter(ox::kAncParam_anc_power_state, value));
  EXPECT_EQ(value, 5.0);
}

TEST_F(AncParameterTest, ValuesOutsideTheFieldAreRefusedAndNothingIsWritten) {
  MakeManager(ox::AncManager::kGenerationK67, 28, "k67.json", "Unbooted");
  EXPECT_THROW(mManager->SetAncParameter(ox::kAncParam_mic_err_scale, 8.5), std::runtime_error);
  EXPECT_EQ(CountText(mSink, "Parameter mic_err_scale is out of range: addr=0x00bc0010, S3.8 shift=12, inFloat=8.5, "
                             "outInt=0x00880000"),
            1u);
  EXPECT_THROW(mManager->SetAncParameter(ox::kAncParam_anc_mic_vx_scale_cal, 8.0000001), std::runtime_error);
  // A negative value into an unsigned field used to be stored as a large number.
  EXPECT_THROW(mManager->SetAncParameter(ox::kAncParam_anc_power_state, -3.0), std::runtime_error);
  EXPECT_TRUE(Moves().empty());
}

TEST_F(AncParameterTest, WrongLengthsAndAbsentParametersAreRefused) {
  MakeManager(ox::AncManager::kGenerationK67, 28, "k67.json", "Unbooted");
  EXPECT_FALSE(mManager->SetAncParameter(ox::kAncParam_anc_power_state, std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(CountText(mSink, "SetAncParameter( anc_power_state ) Size mismatch (2 != 1)"), 1u);
  EXPECT_FALSE(mManager->IsParameterSupported(3542));
  uint32_t word = 0;
  EXPECT_FALSE(mManager->GetAncParameter(3542, word));
  EXPECT_FALSE(mManager->SetAncParameter(3542, uint32_t{1}));
  mManager.reset();

  // The K65 program has no clip flags: nothing reaches the chip.
  MakeManager(ox::AncManager::kGenerationK65, 22, "k65.json", "Codec");
  EXPECT_EQ(ox::GetActiveParameterTableIndex(), 3u);
  EXPECT_FALSE(mManager->GetAncParameter(ox::kAncParam_clip_1, word));
  EXPECT_TRUE(Moves().empty());
  mChip->FailTransfers(1, 1, FourCC("nope"));
  EXPECT_FALSE(mManager->GetAncParameter(ox::kAncParam_anc_power_state, word));
  EXPECT_EQ(CountText(mSink, "GetAncParameter( anc_power_state ) Error calling GetDataBlock( address=0x830569, length=1 )"),
            1u);
}

}  // namespace
}  // namespace anctest
