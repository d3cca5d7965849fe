// Block reads and writes of the chip devices through a chip's register window: chunks of the
// transfer size, read-backs, retries, the K61 gate and switch, and runs of register pairs.
#include <numeric>
#include <stdexcept>

#include "AncTestSupport.h"
#include "anc/CodecDevice.h"

namespace anctest {
namespace {

using oxtest::CountStartingWith;
using oxtest::TextsAmong;

class CodecDeviceTest : public AncHostTest {
 protected:
  std::vector<uint32_t> Ramp(uint32_t inCount, uint32_t inFirst) {
    std::vector<uint32_t> values(inCount);
    std::iota(values.begin(), values.end(), inFirst);
    return values;
  }
};

TEST_F(CodecDeviceTest, AVerifiedK67WriteGoesOutInSixtyWordTransfersEachReadBack) {
  LoadProfile("k67.json");
  UseDevice("Unbooted");
  ox::K67Device device(mTable);
  std::vector<uint32_t> values = Ramp(100, 1);
  values[7] = 0x00800000;  // read back sign-extended, which still agrees
  ox::DataBlockOptions options;
  options.mVerifyWrite = 1;
  ASSERT_EQ(device.SetDataBlockWithOptions(0xB00000, values, &options, mContext.get()), 0u);
  EXPECT_EQ(Moves(), (std::vector<Move>{{true, 0xB00000, 60}, {false, 0xB00000, 60}, {true, 0xB000F0, 40},
                                        {false, 0xB000F0, 40}}));
  EXPECT_EQ(mChip->Register(0xB00000 + 4 * 99), 100u);

  std::vector<uint32_t> read{9};
  ASSERT_EQ(device.GetDataBlock(0xB00000 + 4 * 6, 3, read, mContext.get()), 0u);
  EXPECT_EQ(read, (std::vector<uint32_t>{9, 7, 0xFF800000, 9}));
}

TEST_F(CodecDeviceTest, K65TransfersFollowTheDriversSizeAndByteRegistersGoAsBytes) {
  LoadProfile("k65.json");
  UseDevice("Codec");
  ox::K65Device device(mTable);
  ASSERT_EQ(device.SetDataBlock(0x800000, Ramp(100, 1), mContext.get()), 0u);
  EXPECT_EQ(Moves(), (std::vector<Move>{{true, 0x800000, 64}, {true, 0x800040, 36}}));
  mChip->ClearTransferLog();
  ASSERT_EQ(device.SetDataBlock(0x003000, {0x1A1, 0x1B2, 0x1C3}, mContext.get()), 0u);
  const auto log = mChip->TransferLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].registers, 3u);
  EXPECT_EQ(log[0].bytes, (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
}

TEST_F(CodecDeviceTest, RegisterPairsGoOutAsRunsOfConsecutiveAddresses) {
  struct Case {
    const char* mProfile;
    std::vector<std::pair<uint32_t, uint32_t>> mPairs;
    std::vector<Move> mMoves;
  };
  const Case cases[] = {
      {"k67.json", {{0x800000, 1}, {0x800004, 2}, {0x800010, 3}}, {{true, 0x800000, 2}, {true, 0x800010, 1}}},
      {"k65.json", {{0x100, 1}, {0x101, 2}, {0x103, 3}}, {{true, 0x100, 2}, {true, 0x103, 1}}},
  };
  for (const Case& c : cases) {
    LoadProfile(c.mProfile);
    UseDevice(std::string(c.mProfile) == "k67.json" ? "Unbooted" : "Codec");
    std::unique_ptr<ox::CodecDevice> device;
    if (std::string(c.mProfile) == "k67.json") {
      device = std::make_unique<ox::K67Device>(mTable);
    } else {
      device = std::make_unique<ox::K65Device>(mTable);
    }
    EXPECT_EQ(device->SetRegisters(c.mPairs, nullptr, mContext.get()), 0u) << c.mProfile;
    EXPECT_EQ(Moves(), c.mMoves) << c.mProfile;
    device.reset();
    mHost.reset();
  }
}

TEST_F(CodecDeviceTest, AK61WritesNothingWhileItsActiveFlagIsClear) {
  LoadProfile("k61.json");
  UseDevice("Codec");
  ox::K61Device device(mTable);
  EXPECT_EQ(device.SetDataBlock(0x800000, {1, 2, 3}, mContext.get()), 0u);
  EXPECT_EQ(device.SetRegisters({{0x800000, 1}}, nullptr, mContext.get()), 0u);
  EXPECT_TRUE(Moves().empty());
  device.SetActive(true);
  EXPECT_EQ(device.SetDataBlock(0x800000, {1, 2, 3}, mContext.get()), 0u);
  EXPECT_EQ(Moves(), (std::vector<Move>{{true, 0x800000, 3}}));
}

TEST_F(CodecDeviceTest, AWriteThatFailsFiveTimesAnswersTheLastStatus) {
  LoadProfile("k67.json");
  UseDevice("Unbooted");
  ox::K67Device device(mTable);
  mChip->FailTransfers(1, 5, FourCC("nope"));
  EXPECT_EQ(device.SetDataBlock(0xB00000, {1, 2}, mContext.get()), FourCC("nope"));
  const std::string head = "K67Device::SetDataBlockWithOptions ";
  const std::string failed = head + "_SetRegister( addr=0xb00000, len=2 ) failed, status = " +
                             std::to_string(static_cast<int32_t>(FourCC("nope"))) + ". Tries remaining = ";
  std::vector<std::string> expected;
  for (int left = 4; left >= 0; --left) expected.push_back(failed + std::to_string(left));
  expected.push_back(head + "Failed");
  EXPECT_EQ(TextsAmong(mSink, expected), expected);
  EXPECT_TRUE(Moves().empty());
}

TEST_F(CodecDeviceTest, AReadBackThatDisagreesFiveTimesAnswersMinusOne) {
  LoadProfile("k67.json");
  UseDevice("Unbooted");
  ox::K67Device device(mTable);
  mChip->CorruptReadBacks(5, 0x1);
  ox::DataBlockOptions options;
  options.mVerifyWrite = 1;
  EXPECT_EQ(device.SetDataBlockWithOptions(0xB00000, {0x10}, &options, mContext.get()),
            ox::CodecDevice::kVerificationFailed);
  const std::string head = "K67Device::SetDataBlockWithOptions ";
  std::vector<std::string> expected;
  for (int left = 5; left >= 1; --left) {
    expected.push_back(head + "verify failed (0x10 != 0x11), addr=0xb00000. Tries remaining = " + std::to_string(left));
  }
  expected.push_back(head + "verification failed");
  EXPECT_EQ(TextsAmong(mSink, expected), expected);
}

TEST_F(CodecDeviceTest, AsynchronousVerifiedWritesAndEmptyListsWriteNothing) {
  LoadProfile("k67.json");
  UseDevice("Unbooted");
  ox::K67Device device(mTable);
  ox::DataBlockOptions options;
  options.mAsynchronous = 1;
  options.mVerifyWrite = 1;
  options.mElapsedMilliseconds = 77;
  EXPECT_EQ(device.SetDataBlockWithOptions(0xB00000, {1}, &options, mContext.get()), 5u);
  EXPECT_EQ(options.mElapsedMilliseconds, 77u);
  ox::DataBlockOptions measured;
  measured.mMeasureTime = 1;
  measured.mElapsedMilliseconds = 77;
  EXPECT_EQ(device.SetDataBlockWithOptions(0xB00000, {}, &measured, mContext.get()), 0u);
  EXPECT_EQ(measured.mElapsedMilliseconds, 0u);
  EXPECT_EQ(CountStartingWith(mSink, "K67Device::SetDataBlockWithOptions FAILED payload size"), 1u);
  EXPECT_TRUE(Moves().empty());
}

TEST_F(CodecDeviceTest, AK61SwitchWaitsForTheChipsReadyBit) {
  LoadProfile("k61.json");
  UseDevice("Codec");
  ox::K61Device ready(mTable);
  EXPECT_EQ(ready.SetANCEnable(1, mContext.get()), 0u);
  EXPECT_TRUE(ready.IsChipANCEnabled(mContext.get()));

  UseDevice("Silent");
  ox::K61Device silent(mTable);
  EXPECT_EQ(silent.SetANCEnable(1, mContext.get()), ox::CodecDevice::kBusy);
  EXPECT_EQ(ReadsAt(0x3000D), 10u);
}

TEST_F(CodecDeviceTest, UnequalDriverTransferSizesAreRefused) {
  LoadProfile("k61.json");
  UseDevice("Uneven");
  ox::K61Device device(mTable);
  device.SetActive(true);
  EXPECT_THROW(
      {
        try {
          device.SetDataBlock(0x800000, {1}, mContext.get());
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Audio driver returned invalid buffer lengths");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(oxtest::CountText(
                mSink, "K61Device::GetBufferSize ERROR: Audio driver returned invalid buffer lengths (read=256, write=512)"),
            1u);
}

}  // namespace
}  // namespace anctest
