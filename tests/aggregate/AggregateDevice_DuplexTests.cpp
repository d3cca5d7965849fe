// The two-device aggregate: its topology, and how its input and output stream come to one
// sample rate and format ID.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonFixture.h"
#include "aggregate/AggregateDevice_Duplex.h"

namespace oxtest {
namespace {

// Checks the two-device aggregate at two levels. The static helpers are called directly: topology
// building, range intersection and the search for a format pair both sides can meet on.
// Negotiation then runs on a whole aggregate that the fixture builds over fake devices, with one
// client stream each way. This subclass widens access to SetVirtualStreams so the fixture can
// install those streams before NegotiateFormats is called. Results are read back from the
// underlying streams, whose recorded format sets show which side was moved.
class TestDuplexKind : public ox::AggregateDevice_Duplex {
 public:
  using ox::AggregateDevice_Duplex::AggregateDevice_Duplex;
  using ox::AggregateDevice_Common::SetVirtualStreams;
};

// A ranged entry carries no rate of its own (0 matches any), as a host lists it.
CorvailStreamRangedDescription Float(double rate, double minimum, double maximum, uint32_t formatID = FourCC("lpcm")) {
  CorvailStreamRangedDescription f{};
  // The rate argument counts only when the range is a single point. Float(48000, 8000, 48000)
  // yields a format rate of 0 with the range 8000 to 48000, so a concrete rate expected from such
  // an entry has to come from the range or from the other side.
  f.mFormat = mirelon::FloatFormat(minimum == maximum ? rate : 0.0, 2, true);
  f.mFormat.mFormatID = formatID;
  f.mSampleRateRange = {minimum, maximum};
  return f;
}

TEST(DuplexTopologyTest, TwoDifferentDevicesAreNeeded) {
  const auto input = std::make_shared<TableDevice>(11, "Mic");
  const auto output = std::make_shared<TableDevice>(12, "Out");
  const struct {
    std::shared_ptr<ox::PhysicalDevice> input, output;
    const char* message;
  } cases[] = {{nullptr, output, "inInputDevice is NULL."},
               {input, nullptr, "inOutputDevice is NULL."},
               {input, input, "inInputDevice == inOutputDevice. Don't use AggregateDevice_Duplex."}};
  // Each bad pair must throw a logic_error with exactly this text; a call that returns normally
  // reaches ADD_FAILURE, which names the case.
  for (const auto& c : cases) {
    try {
      ox::AggregateDevice_Duplex::BuildTopology(c.input, c.output);
      ADD_FAILURE() << c.message;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The outer index is the side, input first, and each side holds one device. The entries are
  // weak, so lock() matches only while the local shared pointers keep the devices alive.
  const ox::AggregateTopology topology = ox::AggregateDevice_Duplex::BuildTopology(input, output);
  ASSERT_EQ(topology.size(), 2u);
  ASSERT_EQ(topology[0].size(), 1u);
  ASSERT_EQ(topology[1].size(), 1u);
  EXPECT_EQ(topology[0][0].lock(), input);
  EXPECT_EQ(topology[1][0].lock(), output);
}

TEST(DuplexFormatsTest, BothSidesMeetAtTheTopOfTheLastCommonRangeElseEachAtItsHighestRate) {
  CorvailStreamBasicDescription master{};
  CorvailStreamBasicDescription slave{};
  // The first master entry would meet the slave at 16000 to 24000 and give 24000. The second meets
  // it at the single point 16000, and that later match is the one expected.
  ox::AggregateDevice_Duplex::FindCompatibleFormats({Float(8000, 8000, 24000), Float(8000, 8000, 16000)},
                                                    {Float(48000, 16000, 48000)}, master, slave);
  EXPECT_EQ(master.mSampleRate, 16000.0);  // the last master entry meets the slave's first
  EXPECT_EQ(slave.mSampleRate, 16000.0);

  // Both master entries that reach 44100 tie for the highest maximum, so the format ID shows that
  // the earlier one wins. The slave's range starts at 48000, above everything the master offers.
  ox::AggregateDevice_Duplex::FindCompatibleFormats(
      {Float(8000, 8000, 16000, FourCC("ac-3")), Float(8000, 8000, 44100), Float(8000, 8000, 44100, FourCC("ac-3"))},
      {Float(48000, 48000, 96000)}, master, slave);
  EXPECT_EQ(master.mSampleRate, 44100.0);  // no pair: the first entry of the highest maximum
  EXPECT_EQ(master.mFormatID, FourCC("lpcm"));
  EXPECT_EQ(slave.mSampleRate, 96000.0);

  // An empty list on either side leaves nothing to fall back on, so it throws instead of returning
  // a format.
  for (const auto& lists : {std::make_pair(ox::StreamFormatList{}, ox::StreamFormatList{Float(8000, 8000, 8000)}),
                            std::make_pair(ox::StreamFormatList{Float(8000, 8000, 8000)}, ox::StreamFormatList{})}) {
    EXPECT_THROW(ox::AggregateDevice_Duplex::FindCompatibleFormats(lists.first, lists.second, master, slave),
                 std::logic_error);
  }
  // The intersection runs from the higher minimum to the lower maximum; disjoint ranges throw.
  EXPECT_EQ(ox::AggregateDevice_Duplex::IntersectRanges({8000, 24000}, {16000, 48000}),
            std::make_pair(16000.0, 24000.0));
  EXPECT_THROW(ox::AggregateDevice_Duplex::IntersectRanges({8000, 16000}, {24000, 48000}), std::logic_error);
}

class DuplexTest : public CommonTest {
 protected:
  // What one direction starts from: the rate set on the device, the stream's present format and
  // the formats it offers. Only the mFormat part of current reaches the stream; its range is
  // dropped.
  struct Side {
    double deviceRate;
    CorvailStreamRangedDescription current;
    ox::StreamFormatList formats;
  };

  // An input and an output device with their rates, and the kind over them with one client
  // stream each way; the output device is the master when asked.
  TestDuplexKind& Make(const Side& inInput, const Side& inOutput, bool inOutputIsMaster) {
    const std::string n = std::to_string(++mMade);  // host UIDs stay taken
    const std::shared_ptr<StreamDevice> input = AddDevice("Mic" + n, 1, 0);
    const std::shared_ptr<StreamDevice> output = AddDevice("Out" + n, 0, 1);
    input->Set(kRate, inInput.deviceRate);
    output->Set(kRate, inOutput.deviceRate);
    const ox::PhysicalDevicePortAssociation inputAssociation(input.get());
    const ox::PhysicalDevicePortAssociation outputAssociation(output.get());
    ox::AggregateDevice_Common::CreationArguments arguments = Arguments();
    if (inOutputIsMaster) arguments.mMasterDevice = output.get();
    auto kind = std::make_unique<TestDuplexKind>(inputAssociation, outputAssociation, std::move(arguments));
    // Taken before the move into mKinds. The object stays where it is on the heap, so the returned
    // reference holds until mKinds is cleared.
    TestDuplexKind& result = *kind;
    mKinds.push_back(std::move(kind));
    // The two calls may be evaluated in either order, which is harmless because each writes its
    // own slot of mStreams.
    result.SetVirtualStreams({MakeClientStream(result, false, inInput)}, {MakeClientStream(result, true, inOutput)});
    return result;
  }

  std::shared_ptr<ox::VirtualStream> MakeClientStream(ox::AggregateDevice& inKind, bool inIsOutput, const Side& inSide) {
    auto underlying = std::make_shared<UnderlyingStream>();
    underlying->mIsOutput = inIsOutput;
    underlying->mFormats = inSide.formats;
    underlying->mPhysical = inSide.current.mFormat;
    // Shared with the virtual stream, so a test can see what negotiation did to it. Slot 0 is
    // input and 1 is output, and each Make replaces both.
    mStreams[inIsOutput ? 1 : 0] = underlying;
    auto stream = std::make_shared<ox::VirtualStream>(underlying, inKind, nullptr, ox::PortList{}, nullptr, nullptr,
                                                      ox::VirtualStreamFormatSettings{});
    stream->Initialize();
    return stream;
  }

  static constexpr CorvailPropertyAddress kRate{FourCC("nsrt"), FourCC("glob"), 0};
  std::shared_ptr<UnderlyingStream> mStreams[2];
  int mMade = 0;
};

TEST_F(DuplexTest, TheSlaveFollowsElseTheMasterElseBothMoveToACommonFormat) {
  const CorvailStreamRangedDescription at48 = Float(48000, 48000, 48000);
  const CorvailStreamRangedDescription at44 = Float(44100, 44100, 44100);
  const CorvailStreamRangedDescription at8 = Float(8000, 8000, 8000);
  const struct {
    const char* name;
    Side input, output;
    bool outputIsMaster;
    double inputRate, outputRate;  // after the negotiation
    // Number of format sets each underlying stream must have recorded; 0 proves that side was left
    // alone, which the final rate by itself would not.
    size_t inputSets, outputSets;
  } cases[] = {
      {"the output follows the master input", {48000, at48, {at48}}, {44100, at44, {Float(44100, 8000, 48000)}}, false,
       48000, 48000, 0, 1},
      {"the input follows the master output", {48000, at48, {Float(48000, 8000, 48000)}}, {44100, at44, {at44}}, true,
       44100, 44100, 1, 0},
      {"the master moves to the slave", {48000, at48, {at48, Float(48000, 8000, 44100)}}, {44100, at44, {at44}},
       false, 44100, 44100, 1, 0},
      {"both move", {8000, at8, {Float(8000, 8000, 24000)}}, {48000, at48, {Float(48000, 16000, 48000)}}, false,
       24000, 24000, 1, 1},
      {"one rate and format: nothing to do", {48000, at48, {at48}}, {48000, at48, {at48}}, false, 48000, 48000, 0, 0},
  };
  // In the third row the slave offers only 44100, so the master leaves 48000 through its 8000 to
  // 44100 entry. In the fourth neither present rate suits the other side; the ranges share 16000
  // to 24000 and both go to the top, 24000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDuplexKind& kind = Make(c.input, c.output, c.outputIsMaster);
    kind.NegotiateFormats();
    EXPECT_EQ(mStreams[0]->mSets.size(), c.inputSets);
    EXPECT_EQ(mStreams[1]->mSets.size(), c.outputSets);
    EXPECT_EQ(mStreams[0]->mPhysical.mSampleRate, c.inputRate);
    EXPECT_EQ(mStreams[1]->mPhysical.mSampleRate, c.outputRate);
    // Kinds go first, since they were built from raw pointers to the devices.
    mKinds.clear();
    mDevices.clear();
  }
}

TEST_F(DuplexTest, AtOneRateTheSlaveStillTakesTheMastersFormatID) {
  const CorvailStreamRangedDescription master = Float(48000, 48000, 48000);
  const CorvailStreamRangedDescription other = Float(48000, 48000, 48000, FourCC("ac-3"));
  // Rates already agree, so only the differing format ID can cause a change. The slave's matching
  // entry is ranged and carries rate 0, yet the format set on it must hold the concrete 48000.
  Make({48000, master, {master}}, {48000, other, {other, Float(48000, 8000, 48000)}}, false).NegotiateFormats();
  ASSERT_EQ(mStreams[1]->mSets.size(), 1u);
  EXPECT_EQ(mStreams[1]->mSets[0].mFormatID, FourCC("lpcm"));
  EXPECT_EQ(mStreams[1]->mSets[0].mSampleRate, 48000.0);
  EXPECT_TRUE(mStreams[0]->mSets.empty());
}

}  // namespace
}  // namespace oxtest
