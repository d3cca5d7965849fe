// The noise-cancellation chip behind a device's register window: its name, block moves of the
// latched registers, the rules that follow its switch, and the profile section's checks.
#include <chrono>
#include <thread>

#include "HostTestSupport.h"
#include "corvail/AncChip.h"

namespace corvail::test {
namespace {

// The fixture adds a device whose profile has an ancChip section, then the tests drive the chip
// from both sides: through the property calls a client makes, and through the AncChip object,
// which shows the registers directly. A block move needs an order of calls: start address and
// length are latched first, then the data goes through "canc", in the direction of the property
// call. The last test adds devices of its own, each meant to be refused.
constexpr const char* kChipDevice = R"({"uid": "Chip", "ancChip": {"name": "CS42K65", "addressing": "mixed",
    "rules": [{"address": "0x40", "or": "0x10", "afterMs": 1}]}})";

class AncChipTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::string error;
    chipDevice = host->AddDevice(kChipDevice, &error);
    // A fatal failure in SetUp keeps the test body from running, so the tests use chip without a
    // null check.
    ASSERT_NE(chipDevice, 0u) << error;
    chip = FindAncChip(*host, chipDevice);
    ASSERT_NE(chip, nullptr);
  }
  CorvailStatus Latch(const char (&selector)[5], uint32_t value) {
    return Set(chipDevice, Addr(selector, "ptru"), value);
  }
  // The size is a by-value parameter, so a size written back by a read stays in here; callers see
  // only the status.
  CorvailStatus Move(bool write, uint32_t size, void* data) {
    const uint32_t qualifier = 0;
    const CorvailPropertyAddress address = Addr("canc", "ptru");
    if (write) return CorvailObjectSetPropertyData(chipDevice, &address, sizeof(qualifier), &qualifier, size, data);
    return CorvailObjectGetPropertyData(chipDevice, &address, sizeof(qualifier), &qualifier, &size, data);
  }
  CorvailObjectID chipDevice = 0;
  std::shared_ptr<AncChip> chip;
};

TEST_F(AncChipTest, TheNameAnswersOnlyTheWildcardAddress) {
  EXPECT_EQ(GetString(chipDevice, {FourCC("lnam"), kCorvailObjectPropertyScopeWildcard,
                                   kCorvailObjectPropertyElementWildcard}),
            "CS42K65");
  EXPECT_EQ(GetString(chipDevice, Addr("lnam")), "Chip");
}

TEST_F(AncChipTest, BlocksMoveWordsOrBytesByAddressAndRefuseOtherSizes) {
  uint32_t words[2] = {0x00800001, 0x00900000};
  ASSERT_EQ(Latch("sbwa", 0x800010), 0u);
  ASSERT_EQ(Latch("sbwl", 2), 0u);
  // Two words are latched, so the move has to be 8 bytes; 4 would cover just the first.
  EXPECT_EQ(Move(true, 4, words), kCorvailHardwareBadPropertySizeError);
  ASSERT_EQ(Move(true, sizeof(words), words), 0u);
  ASSERT_EQ(Latch("sbra", 0x800010), 0u);
  ASSERT_EQ(Latch("sbrl", 2), 0u);
  uint32_t read[2] = {};
  ASSERT_EQ(Move(false, sizeof(read), read), 0u);
  EXPECT_EQ(read[0], 0xFF800001u);  // a 24-bit value with its sign bit set, extended
  EXPECT_EQ(read[1], 0xFF900000u);
  EXPECT_EQ(chip->Register(0x800011), 0x00900000u);

  uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(Latch("sbwa", 0x3000), 0u);
  ASSERT_EQ(Latch("sbwl", 3), 0u);
  ASSERT_EQ(Move(true, sizeof(bytes), bytes), 0u);
  // At 0x3000 the length counts bytes, one per address, so the third of them lands at 0x3002.
  EXPECT_EQ(chip->Register(0x3002), 3u);
  EXPECT_EQ(chip->TransferLog().size(), 3u);
}

TEST_F(AncChipTest, RulesFollowTheSwitchAndTheSwitchOffUndoesThem) {
  // The rule ORs 0x10 into this 0x01, which gives the 0x11 awaited below.
  chip->SetRegister(0x40, 0x01);
  ASSERT_EQ(Set(chipDevice, Addr("Eanc", "ptru"), uint32_t{1}), 0u);
  uint32_t value = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (value != 0x11 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(Get(chipDevice, Addr("Eanc", "ptru"), &value), 0u);  // any access applies what is due
    value = chip->Register(0x40);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(value, 0x11u);
  ASSERT_EQ(Set(chipDevice, Addr("Eanc", "ptru"), uint32_t{0}), 0u);
  EXPECT_EQ(chip->Register(0x40), 0x01u);
}

TEST_F(AncChipTest, AProfileSectionWithAMistakeIsRefused) {
  for (const char* device : {R"({"uid": "A", "ancChip": {"addressing": "words"}})",
                             R"({"uid": "B", "ancChip": {"name": "x", "addressing": "pages"}})",
                             R"({"uid": "C", "ancChip": {"name": "x", "transfer": {"read": [1, 2, 3]}}})",
                             R"({"uid": "D", "ancChip": {"name": "x", "rules": [{"address": 4}]}})"}) {
    std::string error;
    EXPECT_EQ(host->AddDevice(device, &error), 0u) << device;
    // Ties the refusal to this section: a device turned down for some other reason would fail
    // here.
    EXPECT_NE(error.find("\"ancChip\""), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace corvail::test
