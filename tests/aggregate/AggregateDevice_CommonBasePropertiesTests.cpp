// The common base's property protocol: which source answers, the checks and their order, the
// computed reads, the writes and the listeners.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonBaseFixture.h"
#include "LogTexts.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "services/YalvekInterface.h"
#include "utilities/StringUtilities.h"

namespace {

using namespace oxtest;

// The listener tests need only this function's address, which they pass with a data pointer both
// to register and to unregister. It returns 0 and touches none of its arguments.
CorvailStatus NoListener(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void*) { return 0; }

// The value starts at 0 and the size written back is dropped, so a read that stores nothing looks
// like a 0. A refused read throws, and the exception goes on to the test.
uint32_t ReadUInt32(const ox::AggregateDevice& inKind, const CorvailPropertyAddress& inAddress) {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  inKind.GetPropertyData(inAddress, 0, nullptr, size, &value);
  return value;
}

// The host has 'uid ', but the common base does not list it, so existence, size and data are all
// denied. Settability takes another path: the question goes to the host object without the listing
// check, which is why 'datc' can be settable.
TEST_F(CommonBaseTest, AnUnlistedSelectorDoesNotExistButItsSettabilityIsTheHosts) {
  auto& kind = Make();
  const CorvailPropertyAddress uid = Glob("uid ");  // the host aggregate has it
  ASSERT_TRUE(CorvailObjectHasProperty(kind.GetObjectID(), &uid));
  EXPECT_FALSE(kind.HasProperty(uid));
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(uid, 0, nullptr); }), kCorvailHardwareUnknownPropertyError);
  uint32_t size = 8;
  QBStringRef text = nullptr;
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(uid, 0, nullptr, size, &text); }),
            kCorvailHardwareUnknownPropertyError);
  // The size read and the data read log one message each. HasProperty answers false without
  // logging, otherwise the count would be 3.
  EXPECT_EQ(CountText(mSink, "HAL PRECONDITION FAILURE: Property [uid /glob/0] is not supported."), 2u);
  EXPECT_TRUE(kind.IsPropertySettable(Glob("datc"))) << "the host aggregate records capture-file writes";
}

TEST_F(CommonBaseTest, LatencyExistsPerDirectionAndIsNotSettable) {
  auto& kind = Make();
  EXPECT_FALSE(kind.HasProperty(Glob("ltnc")));
  EXPECT_TRUE(kind.HasProperty(In("ltnc")));
  EXPECT_TRUE(kind.HasProperty(Out("ltnc")));
  const uint32_t value = 5;
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("ltnc"), 0, nullptr, 4, &value); }),
            kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(CountText(mSink, "HAL PRECONDITION FAILURE: Property [ltnc/outp/0] is not settable."), 1u);
  // The sink is emptied so that the next count sees only the second write. That write pairs a
  // qualifier size of 4 with a null qualifier and must fail on this pairing, before the settable
  // test gets to log its message.
  mSink.Clear();
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("ltnc"), 4, nullptr, 4, &value); }),
            kCorvailHardwareBadPropertySizeError)
      << "the qualifier pairing comes before the settable test";
  EXPECT_EQ(CountStartingWith(mSink, "HAL PRECONDITION FAILURE: Property [ltnc/outp/0] is not settable."), 0u);
}

TEST_F(CommonBaseTest, LatencyAddsTheLargestDSPLatencyToTheHosts) {
  auto& kind = Make();
  // Index 0 holds the input latency and index 1 the output latency. The sums are 7 + 100 = 107 for
  // input and 11 + 200 = 211 for output. On element 3 the host part fails and counts as 0, which
  // leaves 200 and no error for the caller.
  kind.mDSPLatency[0] = 100;
  kind.mDSPLatency[1] = 200;
  EXPECT_EQ(ReadUInt32(kind, In("ltnc")), 7u + 100u);
  EXPECT_EQ(ReadUInt32(kind, Out("ltnc")), 11u + 200u);
  EXPECT_EQ(ReadUInt32(kind, Out("ltnc", 3)), 200u) << "a host error counts as 0";

  // Eight bytes would have room for the value, but latency wants exactly 4, so a larger buffer is
  // refused too.
  uint64_t wide = 0;
  uint32_t size = sizeof(wide);
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(Out("ltnc"), 0, nullptr, size, &wide); }),
            kCorvailHardwareBadPropertySizeError);
  EXPECT_EQ(CountText(mSink, "HAL PRECONDITION FAILURE: Provided data size for property [ltnc/outp/0] did not "
                             "match required size (passed: 8; required: 4)."),
            1u);
}

// A client stream whose current format is a bitstream.
class BitstreamStream : public ox::VirtualStream {
 public:
  using ox::VirtualStream::VirtualStream;
  // Only the format shown to clients is a bitstream, while the underlying stream in the test below
  // stays LPCM. The scaling must therefore follow this answer and not the hardware format.
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const override {
    outFormat = Ranged(FourCC("mtb+"), 2, 16, 48000.0, 48000.0, 48000.0, 0).mFormat;
    return 0;
  }
};

TEST_F(CommonBaseTest, ABitstreamOutputScalesBufferFrameSizesBySixteen) {
  auto& kind = Make();
  auto underlying = std::make_shared<UnderlyingStream>();
  underlying->mFormats = {LPCM(2, 32)};
  underlying->mPhysical = LPCM(2, 32).mFormat;
  mUnderlying.push_back(underlying);
  auto stream = std::make_shared<BitstreamStream>(underlying, kind, nullptr, ox::PortList{}, nullptr, nullptr,
                                                  ox::VirtualStreamFormatSettings{});
  stream->Initialize();
  kind.Streams(true).push_back(stream);
  const CorvailPropertyAddress frames = Glob("fsiz");
  EXPECT_EQ(ReadUInt32(kind, frames), 4096u / 16);

  // The factor works in both directions. A read divides, 4096 / 16 = 256, and a write multiplies,
  // 256 x 16 = 4096, so a client can write back what it read without changing the host's size.
  const uint32_t requested = 256;
  kind.SetPropertyData(frames, 0, nullptr, sizeof(requested), &requested);
  EXPECT_EQ(CountText(mSink, "Requested to set 256, setting buffer frame size of 4096 on aggregate device " +
                                 std::to_string(kind.GetObjectID()) + "."),
            1u);

  // The range bounds are divided as well: 256 stands for 4096 host frames and 4 for 64. A client
  // comparing its request with the range thus stays in one unit.
  CorvailValueRange range{};
  uint32_t size = sizeof(range);
  kind.GetPropertyData(Glob("fsz#"), 0, nullptr, size, &range);
  EXPECT_EQ(range.mMinimum, 4.0);
  EXPECT_EQ(range.mMaximum, 256.0);
}

// The stream's block size of 480 overrides the 256 asked for, and since the stream is LPCM no
// factor of 16 is applied. The log line carries both numbers, so it shows the request as well as
// the size sent.
TEST_F(CommonBaseTest, AFixedBlockSizeIsSentInsteadOfTheRequestedBufferFrameSize) {
  auto& kind = Make();
  AddStream(kind, true, LPCM(2, 32), ox::Option<uint32_t>(480u));
  const uint32_t requested = 256;
  kind.SetPropertyData(Glob("fsiz"), 0, nullptr, sizeof(requested), &requested);
  EXPECT_EQ(CountText(mSink, "Requested to set 256, setting buffer frame size of 480 on aggregate device " +
                                 std::to_string(kind.GetObjectID()) + "."),
            1u);
}

// The computed reads that store a fixed-size value refuse a buffer smaller than their size.
TEST_F(CommonBaseTest, FixedSizeReadsRefuseASmallerBuffer) {
  auto& kind = Make();
  // The chain is given an orientation lock, an effective time and a UI orientation so that the
  // orientation reads below have a source. Without them a read could fail for a missing property
  // instead of for the 2-byte buffer.
  auto input = AddStream(kind, false);
  input->SetProperty(FourCC("dspg"), FourCC("lkor"), uint32_t{1});
  input->SetProperty(FourCC("dspg"), FourCC("oret"), uint64_t{9});
  input->mParameters[{FourCC("dspg"), FourCC("uior")}] = 2.0f;
  AddStream(kind, true);
  for (const CorvailPropertyAddress& address :
       {Glob("clac"), Glob("spac"), Out("bfsr"), In("oord"), In("oovr"), In("uior")}) {
    SCOPED_TRACE(ox::PropertyAddressToString(address));
    uint16_t small = 0;
    uint32_t size = sizeof(small);
    EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(address, 0, nullptr, size, &small); }),
              kCorvailHardwareBadPropertySizeError);
  }
  // Six addresses are tried and each must log its own size failure.
  EXPECT_EQ(CountStartingWith(mSink, "HAL PRECONDITION FAILURE: Provided data size for property"), 6u);
}

TEST_F(CommonBaseTest, OrientationReadsTheInputChains) {
  auto& kind = Make();
  auto input = AddStream(kind, false);
  // 'oovr' needs only the lock word, so it already answers 3. 'oord' also reports the effective
  // time and throws as long as 'oret' is absent, instead of returning half an answer.
  input->SetProperty(FourCC("dspg"), FourCC("lkor"), uint32_t{3});
  EXPECT_EQ(ReadUInt32(kind, In("oovr")), 3u);
  uint8_t both[16] = {};
  uint32_t size = sizeof(both);
  try {
    kind.GetPropertyData(In("oord"), 0, nullptr, size, both);
    ADD_FAILURE() << "no effective time";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "LockOrientation Property is present, but OrientationEffectiveTime is missing");
  }
  input->SetProperty(FourCC("dspg"), FourCC("oret"), uint64_t{77});
  // The size is passed by reference, so it is set again before the buffer is reused. In the
  // 16-byte answer the orientation starts at byte 0 and the effective time at byte 8.
  size = sizeof(both);
  kind.GetPropertyData(In("oord"), 0, nullptr, size, both);
  uint64_t effective = 0;
  std::memcpy(&effective, both + 8, sizeof(effective));
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(both[0], 3u);
  EXPECT_EQ(effective, 77u);
}

// The 'dspc' qualifier is an 8-byte reference to a live framework string; the last chain wins
// and the names of earlier chains are not left behind.
TEST_F(CommonBaseTest, DSPConfigurationNamesTheLastChainAndLeaksNoEarlierName) {
  auto& kind = Make();
  AddStream(kind, true);
  AddStream(kind, true);
  const TL::QB::StringRef qualifier = TL::QB::MakeString("dsp chain name");
  // The qualifier data is the address of this variable, so its size is that of a pointer, not of
  // the text. Without a qualifier the property has size 0.
  QBStringRef reference = qualifier.get();
  EXPECT_EQ(kind.GetPropertyDataSize(Out("dspc"), sizeof(reference), &reference), 8u);
  EXPECT_EQ(kind.GetPropertyDataSize(Out("dspc"), 0, nullptr), 0u);

  // The count is taken while the qualifier string already exists. After the one returned name is
  // released the count must be back at this value, so the read itself has to let go of the name it
  // got from the first of the two chains.
  const QBIndex before = QBDebugLiveObjectCount();
  QBStringRef name = nullptr;
  uint32_t size = sizeof(name);
  kind.GetPropertyData(Out("dspc"), sizeof(reference), &reference, size, &name);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(ox::QBStringToStdString(name), "out");
  QBRelease(name);
  EXPECT_EQ(QBDebugLiveObjectCount(), before);

  // Bytes that name no framework string, or a reference of the wrong size, are refused.
  const TL::QB::NumberRef number = TL::QB::MakeUInt32Number(1);
  // A number is a live framework object of the wrong type, and 0x1234 is no object at all; both
  // end in an exception. A reference of 4 bytes gives the bad-size status instead.
  QBTypeRef notAString = number.get();
  EXPECT_THROW(kind.GetPropertyDataSize(Out("dspc"), sizeof(notAString), &notAString), std::runtime_error);
  uint64_t garbage = 0x1234;
  EXPECT_THROW(kind.GetPropertyDataSize(Out("dspc"), sizeof(garbage), &garbage), std::runtime_error);
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(Out("dspc"), 4, &garbage); }),
            kCorvailHardwareBadPropertySizeError);
}

TEST_F(CommonBaseTest, DevicesAndTheRouteFlagAreTheAggregatesOwn) {
  auto& kind = Make(3, true);
  std::vector<uint32_t> ids(3);
  // Eight bytes hold two of the three IDs. The read is refused instead of returning a shortened
  // list; 3 x 4 = 12 bytes are accepted, and the IDs come back in device order.
  uint32_t size = 8;
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(Glob("agrp"), 0, nullptr, size, ids.data()); }),
            kCorvailHardwareBadPropertySizeError);
  size = 12;
  kind.GetPropertyData(Glob("agrp"), 0, nullptr, size, ids.data());
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(ids, (std::vector<uint32_t>{mDevices[0]->GetObjectID(), mDevices[1]->GetObjectID(),
                                         mDevices[2]->GetObjectID()}));
  EXPECT_EQ(ReadUInt32(kind, Glob("clac")), 1u);
}

TEST_F(CommonBaseTest, PhysicalSelectorsAskEveryDeviceOrTheFirstHavingThem) {
  auto& kind = Make(3);
  // Device 1 lacks 'dac3' and is left out of the AND, which gives 1 AND 0 = 0. A missing property
  // does not count as a 0 or a 1.
  mDevices[0]->Set(Out("dac3"), uint32_t{1});
  mDevices[2]->Set(Out("dac3"), uint32_t{0});
  mDevices[1]->Set(Out("flus"), uint32_t{0}, true);
  mDevices[2]->Set(Out("flus"), uint32_t{0}, true);
  EXPECT_EQ(ReadUInt32(kind, Out("dac3")), 0u) << "the AND of every holder";
  EXPECT_FALSE(kind.HasProperty(Out("lato")));

  // The write goes to both devices that have 'flus' and does not stop at the first. Device 0 lacks
  // it and must see no write.
  const uint32_t on = 1;
  kind.SetPropertyData(Out("flus"), 0, nullptr, sizeof(on), &on);
  EXPECT_TRUE(mDevices[0]->mWrites.empty());
  EXPECT_EQ(mDevices[1]->mWrites.size(), 1u);
  EXPECT_EQ(mDevices[2]->mWrites.size(), 1u);
}

// Adding twice keeps one entry, removing takes every entry; each write sets the list anew.
class CountingKind : public TestCommonBaseKind {
 public:
  using TestCommonBaseKind::TestCommonBaseKind;
  // Counting before forwarding makes a write visible even when the list it sets equals the one
  // already there.
  void SetReporterIDs(std::vector<uint64_t> inIDs) override {
    ++mSets;
    TestCommonBaseKind::SetReporterIDs(std::move(inIDs));
  }
  int mSets = 0;
};

TEST_F(CommonBaseTest, ReporterIDsAreAddedOnceAndRemovedEverywhere) {
  auto& kind = Make<CountingKind>();
  // What reached the host aggregate (the list itself stays without the issue-detector library).
  const auto written = [&kind] {
    // Four slots are enough for the lists in this test. The size goes in as 32 bytes and comes
    // back as the bytes used, so one ID gives 8 / 8 = 1 element. The read goes straight to the
    // host object and bypasses the aggregate under test.
    std::vector<uint64_t> ids(4);
    uint32_t size = static_cast<uint32_t>(ids.size() * sizeof(uint64_t));
    const CorvailPropertyAddress address = Glob("airs");
    EXPECT_EQ(CorvailObjectGetPropertyData(kind.GetObjectID(), &address, 0, nullptr, &size, ids.data()), 0);
    ids.resize(size / sizeof(uint64_t));
    return ids;
  };
  const uint64_t id = 42;
  kind.SetPropertyData(Glob("adid"), 0, nullptr, sizeof(id), &id);
  // The detector's own list is filled by hand so that the second add finds 42 already present. It
  // must send {42} again without a duplicate, which makes two list writes in total.
  kind.GetIssueDetector().mReporterIDs.Replace({42});
  kind.SetPropertyData(Glob("adid"), 0, nullptr, sizeof(id), &id);
  EXPECT_EQ(written(), (std::vector<uint64_t>{42}));
  EXPECT_EQ(kind.mSets, 2);
  // 42 stands on both sides of 7, so a removal that stopped at the first match would leave {7,
  // 42}.
  kind.GetIssueDetector().mReporterIDs.Replace({42, 7, 42});
  kind.SetPropertyData(Glob("rmid"), 0, nullptr, sizeof(id), &id);
  EXPECT_EQ(written(), (std::vector<uint64_t>{7}));
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Glob("adid"), 0, nullptr, 4, &id); }),
            kCorvailHardwareBadPropertySizeError);

  // Reading this write-only selector is no error for the caller: the call returns normally and
  // only logs a message.
  uint64_t read = 0;
  uint32_t size = sizeof(read);
  kind.GetPropertyData(Glob("adid"), 0, nullptr, size, &read);
  EXPECT_EQ(CountText(mSink, "GetPropertyData() is not applicable to AddReporterID or RemoveReporterID"), 1u);
}

TEST_F(CommonBaseTest, TheMediaClockIsALiveStringReference) {
  auto& kind = Make();
  AddStream(kind, true);
  const TL::QB::StringRef clock = TL::QB::MakeString("Clock-1");
  // The write takes the address of a reference, as the 'dspc' qualifier does. A value of 4 bytes
  // gives the bad-size status, while 8 bytes that refer to no live string throw.
  QBStringRef reference = clock.get();
  kind.SetPropertyData(Glob("apcd"), 0, nullptr, sizeof(reference), &reference);
  EXPECT_EQ(CountText(mSink, "media clock is Clock-1"), 1u);
  uint32_t four = 0;
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Glob("apcd"), 0, nullptr, sizeof(four), &four); }),
            kCorvailHardwareBadPropertySizeError);
  uint64_t garbage = 0x5678;
  EXPECT_THROW(kind.SetPropertyData(Glob("apcd"), 0, nullptr, sizeof(garbage), &garbage), std::runtime_error);
}

TEST_F(CommonBaseTest, OrientationOverridesReachTheInputChainsThatLockIt) {
  auto& kind = Make();
  auto locked = AddStream(kind, false);
  auto plain = AddStream(kind, false);
  // Only the first chain has the lock and unlock properties. The second one has none and must stay
  // empty, so the write may not create a property on a chain that lacks it.
  locked->SetProperty(FourCC("dspg"), FourCC("lkor"), uint32_t{0});
  locked->SetProperty(FourCC("dspg"), FourCC("ulor"), uint32_t{0});
  const auto word = [&](uint32_t id) {
    uint32_t value = 0;
    std::memcpy(&value, locked->mProperties[{FourCC("dspg"), id}].data(), sizeof(value));
    return value;
  };
  // The value picks the property: 5 is stored under 'ulor' and 3 under 'lkor', while 0 is refused
  // with a logic error.
  const uint32_t unlock = 5, three = 3, zero = 0;
  kind.SetPropertyData(In("oovr"), 0, nullptr, 4, &unlock);
  EXPECT_EQ(word(FourCC("ulor")), 5u);
  kind.SetPropertyData(In("oovr"), 0, nullptr, 4, &three);
  EXPECT_EQ(word(FourCC("lkor")), 3u);
  EXPECT_EQ(plain->mProperties.size(), 0u);
  try {
    kind.SetPropertyData(In("oovr"), 0, nullptr, 4, &zero);
    ADD_FAILURE() << "0 was taken";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Precondition failure.");
  }
  // The buffer must hold what the write reads and fills in, before any chain is touched.
  const uint64_t eight = 2;
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(In("oovr"), 0, nullptr, 8, &eight); }),
            kCorvailHardwareBadPropertySizeError);
  uint8_t small[8] = {2};
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(In("oord"), 0, nullptr, 8, small); }),
            kCorvailHardwareBadPropertySizeError);
  // Both refused buffers carried the value 2, so a lock word that is still 3 proves that neither
  // of them reached the chain.
  EXPECT_EQ(word(FourCC("lkor")), 3u);

  // The lock is stored before the effective time is looked up. When the time is missing the caller
  // gets an exception although 'lkor' has already changed from 3 to 2, so a failed write here does
  // not mean an unchanged chain.
  uint8_t timed[16] = {2};
  try {
    kind.SetPropertyData(In("oord"), 0, nullptr, sizeof(timed), timed);
    ADD_FAILURE() << "no effective time";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "LockOrientation Property is present, but OrientationEffectiveTime is missing");
  }
  EXPECT_EQ(word(FourCC("lkor")), 2u);
  locked->SetProperty(FourCC("dspg"), FourCC("oret"), uint64_t{4242});
  // This write also answers: it puts the effective time into the caller's buffer at byte 8, which
  // is why the buffer is not const.
  kind.SetPropertyData(In("oord"), 0, nullptr, sizeof(timed), timed);
  uint64_t effective = 0;
  std::memcpy(&effective, timed + 8, sizeof(effective));
  EXPECT_EQ(effective, 4242u);
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(In("oovr"), 0, nullptr, 4, nullptr); }),
            kCorvailHardwareBadPropertySizeError);
}

TEST_F(CommonBaseTest, AUIOrientationIsSetWhenItChanges) {
  auto& kind = Make();
  auto input = AddStream(kind, false);
  input->SetProperty(FourCC("dspg"), FourCC("lkor"), uint32_t{1});
  // The chain holds the UI orientation as a float, while clients write a 4-byte integer. Writing 2
  // leaves 2.0, writing 4 gives 4.0, and 7 is refused with a logic error.
  input->mParameters[{FourCC("dspg"), FourCC("uior")}] = 2.0f;
  const uint32_t same = 2, next = 4, bad = 7;
  kind.SetPropertyData(In("uior"), 0, nullptr, 4, &same);
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ((input->mParameters[{FourCC("dspg"), FourCC("uior")}]), 2.0f);
  kind.SetPropertyData(In("uior"), 0, nullptr, 4, &next);
  EXPECT_EQ((input->mParameters[{FourCC("dspg"), FourCC("uior")}]), 4.0f);
  EXPECT_THROW(kind.SetPropertyData(In("uior"), 0, nullptr, 4, &bad), std::logic_error);
}

TEST_F(CommonBaseTest, DSPConfigurationWritesGoByTheirQualifierToTheOutputChains) {
  auto& kind = Make();
  auto output = AddStream(kind, true);
  output->SetProperty(FourCC("ldnm"), FourCC("rset"), uint32_t{0});
  output->SetProperty(FourCC("happ"), 88000, uint32_t{0});
  // The string lives until the lambda returns, so the reference passed as qualifier stays valid
  // for the whole call.
  const auto write = [&](const char* qualifier, uint32_t value, const CorvailPropertyAddress& address) {
    const TL::QB::StringRef text = TL::QB::MakeString(qualifier);
    const QBStringRef reference = text.get();
    kind.SetPropertyData(address, sizeof(reference), &reference, 4, &value);
  };
  try {
    write("loudness normalizer reset", 1, Out("dspc"));
    ADD_FAILURE() << "1 was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid reset value for MRLN - Expected 2 and got: %u");
  }
  // The qualifier text selects the target: this one stores its value in the 'happ' unit under ID
  // 88000.
  write("haptics protection mode", 2, Out("dspc"));
  uint32_t mode = 0;
  std::memcpy(&mode, output->mProperties[{FourCC("happ"), 88000}].data(), 4);
  EXPECT_EQ(mode, 2u);
  write("dsp chain name", 1, Out("dspc"));
  EXPECT_EQ(CountText(mSink, "Set DSPConfig Qualifier String: dsp chain name"), 1u);
  // The same value 1 that throws on the output scope must pass here without an exception, because
  // these writes go to output chains only. A throw would fail the test.
  write("loudness normalizer reset", 1, In("dspc"));
}

TEST_F(CommonBaseTest, LegacyBudgetsReachTheFirstDeviceWithTheProperty) {
  auto& kind = Make();
  mDevices[0]->Set(Out("PPBw"), uint32_t{0}, true);
  mDevices[0]->Set(Out("TTs#"), 1.0f, true);
  // The dictionary carries 900 under the peak budget key and is passed by reference. The device
  // must receive the plain number, not the dictionary.
  const TL::QB::DictionaryRef budget =
      TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{TL::QB::make_KeyNumberPair("device peak power budget", 900)});
  const QBDictionaryRef reference = budget.get();
  kind.SetPropertyData(Out("ppbd"), 0, nullptr, sizeof(reference), &reference);
  ASSERT_EQ(mDevices[0]->mBudgets.size(), 1u);
  EXPECT_EQ(mDevices[0]->mBudgets[0].second, 900u);
  // A refused budget is the caller's failure, not a success.
  mDevices[0]->mRefuseBudget = kCorvailHardwareIllegalOperationError;
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("ppbd"), 0, nullptr, sizeof(reference), &reference); }),
            kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("ppbd"), 0, nullptr, 4, &reference); }),
            kCorvailHardwareBadPropertySizeError);

  // Without the service: a thermal budget without its key is refused before the device hears it.
  mDevices[0]->Set(Out("ThBw"), uint32_t{0}, true);
  // The refusal is switched off first, so the exception below can only be due to the missing key
  // and not to the device. The budget count is saved to show that nothing was passed on before the
  // key was looked up.
  mDevices[0]->mRefuseBudget = 0;
  const size_t budgets = mDevices[0]->mBudgets.size();
  try {
    kind.SetPropertyData(Out("thbd"), 0, nullptr, sizeof(reference), &reference);
    ADD_FAILURE() << "a budget without \"HapticTargetPower\" was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not find item");
  }
  EXPECT_EQ(mDevices[0]->mBudgets.size(), budgets);

  const float gain = 0.5f;
  // The scale is written to the device under its own selector 'TTs#'. It is the first entry in the
  // device's write list because the budgets above were recorded in a separate list.
  kind.SetPropertyData(Out("tscl", 3), 0, nullptr, sizeof(gain), &gain);
  ASSERT_EQ(mDevices[0]->mWrites.size(), 1u);
  EXPECT_EQ(mDevices[0]->mWrites[0].mSelector, FourCC("TTs#"));
}

TEST_F(CommonBaseTest, ThermalBudgetListenersAreFiledUnderOneAddress) {
  auto& kind = Make();
  mDevices[0]->Set(Out("ThBw"), uint32_t{0}, true);
  int data = 0;
  const CorvailPropertyAddress trigger = Out("thbd");
  ox::VudirOdadozPropertyListenerRelay& relay = ox::YalvekInterface::GetInstance().GetPropertyListenerRelay();
  // Registering on element 2 files the listener under element 0. The relay therefore listens on
  // the trigger address, and unregistering with element 0 finds the same entry.
  EXPECT_TRUE(kind.RegisterRelayedListener(Out("thbd", 2), &NoListener, &data));
  EXPECT_TRUE(relay.IsListening(trigger));
  EXPECT_TRUE(kind.UnregisterRelayedListener(trigger, &NoListener, &data));
  EXPECT_FALSE(relay.IsListening(trigger));

  // The global scope is refused on registering, but unregistering there still returns true
  // although nothing was filed, so a client's clean-up does not fail.
  EXPECT_EQ(StatusOf([&] { kind.RegisterRelayedListener(Glob("thbd"), &NoListener, &data); }),
            kCorvailHardwareUnknownPropertyError);
  EXPECT_TRUE(kind.UnregisterRelayedListener(Glob("thbd"), &NoListener, &data));

  // 'avtc' takes another route: the listener is registered on the physical device itself.
  mDevices[0]->Set(Out("avtc"), uint32_t{0});
  EXPECT_TRUE(kind.RegisterRelayedListener(Out("avtc"), &NoListener, &data));
  EXPECT_EQ(mDevices[0]->mListeners, (std::vector<uint32_t>{FourCC("avtc")}));
}

// Without the power-management service the first device with a range answers.
TEST_F(CommonBaseTest, LegacyBudgetRangesComeFromTheFirstDeviceWithOne) {
  auto& kind = Make(2);
  // Both devices have a range, and {100, 900} from the first must win over {5, 6}; the two are not
  // merged. The size goes in as 16 and comes back as 8, one reference.
  const uint32_t first[2] = {100, 900};
  const uint32_t second[2] = {5, 6};
  mDevices[0]->Set(Out("ThBr"), first);
  mDevices[1]->Set(Out("ThBr"), second);
  QBDictionaryRef answer = nullptr;
  uint32_t size = 16;
  kind.GetPropertyData(Out("thbr"), 0, nullptr, size, &answer);
  EXPECT_EQ(size, 8u);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(QBDictionaryGetCount(answer), 1);
  const auto range = static_cast<QBArrayRef>(
      TL::QB::FindValue(answer, "peak power budget range"));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(TL::QB::ConvertToInt32(QBArrayGetValueAtIndex(range, 0)), 100);
  EXPECT_EQ(TL::QB::ConvertToInt32(QBArrayGetValueAtIndex(range, 1)), 900);
  QBRelease(answer);

  // The thermal budget read reports the size of the reference it wrote.
  mDevices[1]->Set(Out("ThBw"), uint32_t{250});
  size = 8;
  kind.GetPropertyData(Out("thbd"), 0, nullptr, size, &answer);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(TL::QB::ConvertToInt32(TL::QB::FindValue(answer, "HapticTargetPower")), 250);
  QBRelease(answer);
}

// DSP graph parameters and properties name their ID in a 4-byte qualifier and need a direction.
TEST_F(CommonBaseTest, DSPGraphSelectorsCheckQualifierAndScope) {
  auto& kind = Make();
  auto input = AddStream(kind, false);
  auto output = AddStream(kind, true);
  AddStream(kind, true);
  input->mParameters[{FourCC("dspg"), FourCC("gain")}] = 1.0f;
  output->mParameters[{FourCC("dspg"), FourCC("gain")}] = 2.0f;
  output->SetProperty(FourCC("dspg"), FourCC("tune"), uint32_t{0});
  const uint32_t gain = FourCC("gain");
  const uint32_t tune = FourCC("tune");

  // The write names the output scope, yet the input chain takes the value and goes from 1.0 to
  // 4.0. Parameters are looked up by ID, and an ID that no chain has is refused as an illegal
  // operation.
  const float value = 4.0f;
  kind.SetPropertyData(Out("dgpm"), sizeof(gain), &gain, sizeof(value), &value);
  EXPECT_EQ((input->mParameters[{FourCC("dspg"), FourCC("gain")}]), 4.0f) << "the input chain, whatever the scope";
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("dgpm"), 2, &gain, sizeof(value), &value); }),
            kCorvailHardwareBadPropertySizeError);
  const uint32_t none = FourCC("none");
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(Out("dgpm"), sizeof(none), &none); }),
            kCorvailHardwareIllegalOperationError);

  // Properties do follow scope and element. Element 0 reaches the first output stream, which has
  // 'tune', and element 1 reaches the second, which lacks it, so that write succeeds without an
  // effect. In the global scope the selector does not exist.
  const uint32_t setting = 6;
  kind.SetPropertyData(Out("dgpr"), sizeof(tune), &tune, sizeof(setting), &setting);
  EXPECT_EQ((output->mProperties[{FourCC("dspg"), FourCC("tune")}][0]), 6u);
  EXPECT_FALSE(kind.HasProperty(Glob("dgpr")));
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("dgpr", 1), sizeof(tune), &tune, sizeof(setting), &setting); }),
            0)
      << "the second output stream's chain lacks it: nothing happens";
}

// One device per direction answers 'srdd' and 'srnd'; a stream's channel layout answers first.
TEST_F(CommonBaseTest, SingleDeviceSelectorsNeedExactlyOneDevice) {
  auto& kind = Make(2);
  mDevices[0]->Set(Out("srdd"), uint32_t{3}, true);
  mDevices[1]->Set(Out("srdd"), uint32_t{4}, true);
  // The output list is replaced directly to go from two devices to one. With two the property is
  // hidden although both have it; with only device 1 left, reads give its 4 and writes go to it.
  kind.PhysicalDevices(true) = {mDevices[0], mDevices[1]};
  EXPECT_FALSE(kind.HasProperty(Out("srdd")));
  kind.PhysicalDevices(true) = {mDevices[1]};
  EXPECT_TRUE(kind.HasProperty(Out("srdd")));
  EXPECT_TRUE(kind.IsPropertySettable(Out("srdd")));
  EXPECT_EQ(ReadUInt32(kind, Out("srdd")), 4u);
  const uint32_t value = 9;
  kind.SetPropertyData(Out("srdd"), 0, nullptr, sizeof(value), &value);
  EXPECT_EQ(mDevices[1]->mWrites.size(), 1u);
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("srdd"), 0, nullptr, 2, &value); }),
            kCorvailHardwareBadPropertySizeError);
}

}  // namespace
