// Hog mode, the tap-stream switch, data-source names, input data-source lists and writes that a
// driver never confirms.
#include <unistd.h>

#include <atomic>

#include "HostTestSupport.h"

namespace corvail::test {
namespace {

// A device of each behaviour; the second held by another process.
constexpr const char* kDevices[] = {
    R"({"uid": "Codec", "tapStream": "output",
        "streams": [{"direction": "output", "channels": 2, "format": "f32"},
                    {"direction": "input", "channels": 1, "format": "f32"}],
        "dataSources": [{"scope": "input", "current": "imic", "available": ["imic", "bmic", "fmic"],
                         "names": {"imic": "Bottom", "bmic": "Back"}}],
        "properties": [{"selector": "PPBw", "scope": "outp", "value": {"u32": 0}, "settable": true,
                        "deferred": true, "confirms": false}]})",
    R"({"uid": "Held", "hogModeOwner": 4242, "streams": [{"direction": "output", "channels": 2}]})",
};

// Adds both devices anew for each test and waits for the host to go idle, so that a test starts
// with no pending work from their arrival. A failed ASSERT in SetUp keeps the test body from
// running with an ID of 0.
class DeviceBehaviourTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::string error;
    codec = host->AddDevice(kDevices[0], &error);
    ASSERT_NE(codec, 0u) << error;
    held = host->AddDevice(kDevices[1], &error);
    ASSERT_NE(held, 0u) << error;
    host->WaitForIdle();
  }
  CorvailObjectID codec = 0;
  CorvailObjectID held = 0;
};

// The value written is a request and not the new owner: -1 on a free device makes the calling
// process the owner, so it reads back as getpid(), and -1 from that owner frees the device again.
TEST_F(DeviceBehaviourTest, HogModeGoesToTheWriterOfMinusOneAndBackToNobody) {
  const int32_t self = static_cast<int32_t>(getpid());
  const int32_t nobody = -1;
  int32_t owner = 0;
  ASSERT_EQ(Get(codec, Addr("oink"), &owner), 0);
  EXPECT_EQ(owner, nobody);
  ASSERT_EQ(Set(codec, Addr("oink"), nobody), 0);
  ASSERT_EQ(Get(codec, Addr("oink"), &owner), 0);
  EXPECT_EQ(owner, self);
  ASSERT_EQ(Set(codec, Addr("oink"), nobody), 0);
  ASSERT_EQ(Get(codec, Addr("oink"), &owner), 0);
  EXPECT_EQ(owner, nobody);

  // The refused write must leave the owner at 4242, the number in the device's description.
  EXPECT_EQ(Set(held, Addr("oink"), nobody), FourCC("nope"));
  ASSERT_EQ(Get(held, Addr("oink"), &owner), 0);
  EXPECT_EQ(owner, 4242);
}

TEST_F(DeviceBehaviourTest, TheTapSwitchAddsOneInputStreamAnsweringTaps) {
  ASSERT_EQ(GetList(codec, Addr("stm#", "inpt")).size(), 1u);
  ASSERT_EQ(Set(codec, Addr("tapd", "outp"), uint32_t{1}), 0);
  host->WaitForIdle();
  // A second write of 1 finds the switch already on. The count below must still be two inputs, the
  // declared one and the added one, so repeating the write adds no further stream.
  ASSERT_EQ(Set(codec, Addr("tapd", "outp"), uint32_t{1}), 0);
  host->WaitForIdle();
  const std::vector<CorvailObjectID> inputs = GetList(codec, Addr("stm#", "inpt"));
  ASSERT_EQ(inputs.size(), 2u);
  uint32_t taps = 0;
  EXPECT_EQ(Get(inputs[1], Addr("taps"), &taps), 0);
  EXPECT_EQ(taps, 1u);
  // The added stream is expected last in the list: inputs[1] answers 'taps', while the declared
  // inputs[0] does not have the property at all.
  const CorvailPropertyAddress tapsAddress = Addr("taps");
  EXPECT_FALSE(CorvailObjectHasProperty(inputs[0], &tapsAddress));
}

TEST_F(DeviceBehaviourTest, DataSourceNamesAreTranslatedAndAnUnnamedSourceHasNone) {
  struct Case {
    uint32_t source;
    std::string name;
  };
  for (const Case& c : {Case{FourCC("imic"), "Bottom"}, Case{FourCC("bmic"), "Back"}, Case{FourCC("fmic"), ""}}) {
    uint32_t source = c.source;
    QBStringRef name = nullptr;
    // The record holds pointers to the two locals, and the answer arrives in name, not in the
    // record, so source and name must live until the call is over.
    CorvailValueTranslation translation{&source, sizeof(source), &name, sizeof(name)};
    uint32_t size = sizeof(translation);
    const CorvailPropertyAddress lscn = Addr("lscn", "inpt");
    ASSERT_EQ(CorvailObjectGetPropertyData(codec, &lscn, 0, nullptr, &size, &translation), 0);
    // 'fmic' is among the available sources but has no entry in the names, so the call succeeds
    // and leaves name null, which is compared as empty text.
    const std::string text = name != nullptr ? QBStringGetCStringPtr(name, kQBStringEncodingUTF8) : "";
    EXPECT_EQ(text, c.name);
    if (name != nullptr) QBRelease(name);
  }
  const CorvailPropertyAddress names = Addr("lscn", "inpt");
  EXPECT_FALSE(CorvailObjectHasProperty(speaker, &names));
}

// The stream takes its channel per source before the list is confirmed: a listener that hears
// the new sources finds the stream, and the formats it offers, already laid out for them.
TEST_F(DeviceBehaviourTest, AnInputSourceListLaysTheStreamOutBeforeTheSourcesAreConfirmed) {
  // The counts are atomic because the listener stores them from the host's listener thread while
  // the test reads them from its own.
  struct Seen {
    CorvailObjectID stream = 0;
    std::atomic<uint32_t> channels{0};
    std::atomic<uint32_t> offered{0};
  } seen;
  seen.stream = GetList(codec, Addr("stm#", "inpt")).front();
  const CorvailPropertyAddress ssrc = Addr("ssrc", "inpt");
  const auto listener = [](CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* data) -> CorvailStatus {
    auto* s = static_cast<Seen*>(data);
    CorvailStreamBasicDescription format{};
    if (Get(s->stream, Addr("sfmt"), &format) == 0) s->channels = format.mChannelsPerFrame;
    CorvailStreamRangedDescription offered[4] = {};
    uint32_t size = sizeof(offered);
    const CorvailPropertyAddress list = Addr("sfma");
    // size goes in as the room for four entries and comes out as the bytes delivered, so it has to
    // show at least one whole entry before offered[0] is read.
    if (CorvailObjectGetPropertyData(s->stream, &list, 0, nullptr, &size, offered) == 0 && size >= sizeof(offered[0])) {
      s->offered = offered[0].mFormat.mChannelsPerFrame;
    }
    return 0;
  };
  ASSERT_EQ(CorvailObjectAddPropertyListener(codec, &ssrc, listener, &seen), 0);
  const std::vector<uint32_t> sources{FourCC("imic"), FourCC("bmic")};
  // The 8 is two four-byte source codes, and two sources mean two channels for the stream.
  ASSERT_EQ(CorvailObjectSetPropertyData(codec, &ssrc, 0, nullptr, 8, sources.data()), 0);
  const std::vector<uint32_t> unknown{FourCC("imic"), FourCC("zzzz")};
  // One code that is not available refuses the whole list, 'imic' included, so the first list is
  // still what reads back once the host is idle.
  EXPECT_EQ(CorvailObjectSetPropertyData(codec, &ssrc, 0, nullptr, 8, unknown.data()), FourCC("nope"));
  host->WaitForIdle();
  EXPECT_EQ(GetList(codec, ssrc), sources);
  EXPECT_EQ(seen.channels.load(), 2u);
  EXPECT_EQ(seen.offered.load(), 2u);
  CorvailStreamBasicDescription format{};
  ASSERT_EQ(Get(seen.stream, Addr("sfmt"), &format), 0);
  EXPECT_EQ(format.mChannelsPerFrame, 2u);
  // Two channels of four-byte f32 samples make 8 bytes a frame.
  EXPECT_EQ(format.mBytesPerFrame, 8u);
  // seen is a local, so the listener has to be gone before the test returns.
  EXPECT_EQ(CorvailObjectRemovePropertyListener(codec, &ssrc, listener, &seen), 0);
}

TEST_F(DeviceBehaviourTest, AnUnconfirmingDriverAcceptsAWriteAndKeepsItsValue) {
  ASSERT_EQ(Set(codec, Addr("PPBw", "outp"), uint32_t{1500}), 0);
  host->WaitForIdle();
  // Starts at 1 so that a read which stores nothing cannot pass for the expected 0.
  uint32_t budget = 1;
  ASSERT_EQ(Get(codec, Addr("PPBw", "outp"), &budget), 0);
  EXPECT_EQ(budget, 0u);
}

}  // namespace
}  // namespace corvail::test
