/*
 * Checks ox::Stream_HAL_Common against a stream published by an in-process host: how it finds its
 * direction, reads format lists, refuses wrong selectors and sizes, and changes its format. The
 * fixture adds one device and fetches the ID of its single output stream; the singletons are not
 * started, so each stream object is built directly on a host object ID. One test rewrites the
 * host's format list underneath the stream to see how odd sizes are read.
 */
#include <cstring>

#include "PhysicalTestSupport.h"

namespace physicaltest {
namespace {

constexpr CorvailStatus kWhat = static_cast<CorvailStatus>(FourCC("what"));

class StreamTest : public PhysicalTest {
 protected:
  void SetUp() override {
    PhysicalTest::SetUp();
    mDevice = AddDevice(DeviceJson("Streams"));
    const auto streams = ox::HALGetPropertyArray(mDevice, Addr("stm#", "outp"));
    ASSERT_TRUE(streams.value.HasValue() && streams.value.Value().size() == 1);
    mStreamID = streams.value.Value().front();
  }

  CorvailObjectID mDevice = 0;
  CorvailObjectID mStreamID = 0;
};

TEST_F(StreamTest, AnUnreadableDirectionMakesAnOutputStream) {
  // A device ID stands where a stream ID belongs, so the direction read fails with 'who?' and the
  // object falls back to output.
  const ox::Stream_HAL_Common notAStream(mDevice);
  EXPECT_TRUE(notAStream.IsOutput());
  EXPECT_EQ(notAStream.GetDescription(),
            "[ id: " + std::to_string(mDevice) + "; addr: " + ox::ObjectAddressText(&notAStream) + "; dir: out ]");
  EXPECT_EQ(CountText(mSink, "Error 2003332927 ('who?') determining stream direction"), 1u);
  EXPECT_TRUE(ox::Stream_HAL_Common(mStreamID).IsOutput());
}

TEST_F(StreamTest, FormatListsAreReadInWholeEntries) {
  ox::Stream_HAL_Common stream(mStreamID);
  ox::StreamFormatList two;
  ASSERT_EQ(stream.GetAvailableFormats(two), 0);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].mSampleRateRange.mMinimum, 48000.0);

  struct Case {
    size_t bytes;
    CorvailStatus status;
    size_t formats;
  };
  // An entry takes 56 bytes: 120 bytes hold two and leave 8 over, which are dropped; 40 bytes hold
  // none, which gives 'what' and an empty list.
  for (const Case& c : {Case{120, 0, 2}, Case{40, kWhat, 0}}) {
    std::vector<uint8_t> bytes(c.bytes, 0);
    std::memcpy(bytes.data(), two.data(), std::min(c.bytes, two.size() * sizeof(two[0])));
    ASSERT_EQ(mHost->ChangeObjectProperty(mStreamID, Addr("sfma"), corvail::PropertyValue::Bytes(bytes)), 0);
    ox::StreamFormatList formats;
    EXPECT_EQ(stream.GetAvailableFormats(formats), c.status) << c.bytes;
    EXPECT_EQ(formats.size(), c.formats) << c.bytes;
  }
  EXPECT_EQ(CountText(mSink, "Stream does not have any virtual formats"), 1u);
}

TEST_F(StreamTest, ClientsSeeTheVirtualFormatsUnderEitherName) {
  ox::Stream_HAL_Common stream(mStreamID);
  std::vector<CorvailStreamRangedDescription> buffer(2);
  uint32_t size = 100;  // room for one entry
  stream.GetPropertyData(Addr("pfta"), 0, nullptr, size, buffer.data());
  // Only whole entries are copied, so 56 of the 100 bytes offered are used, while the size query
  // still reports both entries: 2 * 56 = 112.
  EXPECT_EQ(size, 56u);
  EXPECT_EQ(stream.GetPropertyDataSize(Addr("pfta"), 0, nullptr), 112u);

  CorvailStreamBasicDescription format{};
  uint32_t shortSize = 36;
  try {
    stream.GetPropertyData(Addr("sfmt"), 0, nullptr, shortSize, &format);
    ADD_FAILURE() << "no exception";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), static_cast<CorvailStatus>(FourCC("!siz")));
  }
  EXPECT_THROW(stream.GetCurrentFormat(format, FourCC("sfma")), std::logic_error);
  EXPECT_THROW(stream.SetCurrentFormatSynchronously(format, FourCC("pfta")), std::logic_error);
  ox::StreamFormatList notEmpty(1);
  EXPECT_THROW(stream.GetAvailableFormats(notEmpty), std::runtime_error);
}

TEST_F(StreamTest, ASynchronousFormatChangeWaitsForTheHost) {
  ox::Stream_HAL_Common stream(mStreamID);
  CorvailStreamBasicDescription format{};
  ASSERT_EQ(stream.GetCurrentFormat(format), 0);
  format.mSampleRate = 44100.0;
  // The read below does not wait for the host, so this call must not return before the new rate is
  // in force.
  EXPECT_EQ(stream.SetCurrentFormatSynchronously(format), 0);
  CorvailStreamBasicDescription read{};
  ASSERT_EQ(stream.GetCurrentFormat(read), 0);
  EXPECT_EQ(read.mSampleRate, 44100.0);
}

}  // namespace
}  // namespace physicaltest
