/*
 * Checks how property reads turn a host's answers into a status and an optional value. The first
 * tests hand the readers a fake source with the Has, Size and Get calls they need, so that
 * failures and changes in mid-read can be staged exactly, and its counters show where a reader
 * stopped. The last test reads numbers, a list, a string and a dictionary from a device of the
 * test host.
 */
#include <cstring>

#include "PhysicalTestSupport.h"

namespace physicaltest {
namespace {

// The readers answer kWho for a property that is not there and kWhat for one whose size or kind
// does not fit; kNope is handed in by the source's Get and must come out unchanged.
constexpr CorvailStatus kWho = static_cast<CorvailStatus>(FourCC("who?"));
constexpr CorvailStatus kWhat = static_cast<CorvailStatus>(FourCC("what"));
constexpr CorvailStatus kNope = static_cast<CorvailStatus>(FourCC("nope"));

// A property source that counts its calls and answers as told.
struct CountingSource {
  bool mHas = true;
  uint32_t mSize = 4;  // 0 stands for a failed size query
  CorvailStatus mGetStatus = 0;
  bool mGoneAfterSize = false;  // the object removed while its size was asked
  mutable int mSizeCalls = 0;
  mutable int mGetCalls = 0;
  mutable uint32_t mOfferedBytes = 0;

  // With mGoneAfterSize set, the answer is true until the first Size call and false from then on,
  // so a reader that asks again learns that the object has gone.
  bool Has(const CorvailPropertyAddress&) const { return mHas && !(mGoneAfterSize && mSizeCalls > 0); }
  uint32_t Size(const CorvailPropertyAddress&, uint32_t, const void*) const {
    ++mSizeCalls;
    return mSize;
  }
  CorvailStatus Get(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t& ioDataSize, void* outData) const {
    ++mGetCalls;
    mOfferedBytes = ioDataSize;
    if (mGetStatus != 0) return mGetStatus;
    std::memset(outData, 0x01, ioDataSize);
    return 0;
  }
};

TEST(HALPropertyReaders, ScalarAndArrayAnswersByWhatTheHostSays) {
  struct Case {
    const char* name;
    CountingSource source;
    CorvailStatus scalarStatus;
    CorvailStatus arrayStatus;
    size_t arrayElements;
    int getCalls;  // of each reader
  };
  // The fields run mHas, mSize, mGetStatus and, in the third row, mGoneAfterSize. A size of 0
  // splits the two readers: the scalar fails, with kWho if the property has gone meanwhile and
  // kWhat otherwise, while the array succeeds with no elements and without a Get.
  const Case cases[] = {
      {"missing property", {false, 4, 0}, kWho, kWho, 0, 0},
      {"failed size query", {true, 0, 0}, kWhat, 0, 0, 0},
      {"removed during the size query", {true, 0, 0, true}, kWho, 0, 0, 0},
      {"get fails", {true, 4, kNope}, kNope, kNope, 0, 1},
      {"one word", {true, 4, 0}, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each reader gets its own copy, since the mutable counters would otherwise add up: in the
    // last row the array check would see 2 Get calls instead of 1.
    const CountingSource scalarSource = c.source;
    const auto scalar = ox::detail::ReadPropertyValue<CountingSource, uint32_t>(scalarSource, Addr("abcd"), 0, nullptr);
    EXPECT_EQ(scalar.status, c.scalarStatus);
    EXPECT_EQ(scalar.value.HasValue(), c.scalarStatus == 0);
    EXPECT_EQ(scalarSource.mGetCalls, c.getCalls);
    EXPECT_EQ(scalarSource.mSizeCalls, c.source.mHas ? 1 : 0);

    const CountingSource arraySource = c.source;
    const auto array = ox::detail::ReadPropertyArray(arraySource, Addr("abcd"), 0, nullptr);
    EXPECT_EQ(array.status, c.arrayStatus);
    EXPECT_EQ(array.value.HasValue(), c.arrayStatus == 0);
    if (array.value) {
      EXPECT_EQ(array.value.Value().size(), c.arrayElements);
    }
    EXPECT_EQ(arraySource.mGetCalls, c.getCalls);
  }
}

// A list that grows from one word to two after its size was first asked, as a device's does
// when a write of it lands in between: the host refuses the then too small buffer.
TEST(HALPropertyReaders, AListThatGrowsBetweenItsSizeAndItsReadIsReadAgainWhole) {
  struct GrowingSource {
    mutable int mSizeCalls = 0;
    bool Has(const CorvailPropertyAddress&) const { return true; }
    // The first call says 4 and later ones 8. A reader that offers 4 bytes gets !siz and has to
    // ask again, and 8 then holds both words.
    uint32_t Size(const CorvailPropertyAddress&, uint32_t, const void*) const { return ++mSizeCalls == 1 ? 4 : 8; }
    CorvailStatus Get(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t& ioDataSize, void* outData) const {
      if (ioDataSize < 8) return static_cast<CorvailStatus>(FourCC("!siz"));
      const uint32_t words[2] = {FourCC("imic"), FourCC("bmic")};
      std::memcpy(outData, words, sizeof(words));
      ioDataSize = sizeof(words);
      return 0;
    }
  };
  const GrowingSource source;
  const auto array = ox::detail::ReadPropertyArray(source, Addr("ssrc"), 0, nullptr);
  ASSERT_EQ(array.status, 0);
  EXPECT_EQ(array.value.Value(), (std::vector<uint32_t>{FourCC("imic"), FourCC("bmic")}));
}

TEST(HALPropertyReaders, TheHostIsNeverOfferedMoreThanTheValueHolds) {
  CountingSource source;
  // Ten bytes hold 10 / 4 = 2 whole words, so Get is offered 2 * 4 = 8 bytes and the two left over
  // are dropped.
  source.mSize = 10;
  const auto array = ox::detail::ReadPropertyArray(source, Addr("abcd"), 0, nullptr);
  ASSERT_TRUE(array.value.HasValue());
  EXPECT_EQ(array.value.Value().size(), 2u);
  EXPECT_EQ(source.mOfferedBytes, 8u);  // whole words only

  CountingSource wide;
  // A float takes four bytes, so a size of eight is a mismatch and is refused before Get is
  // called.
  wide.mSize = 8;
  const auto scalar = ox::detail::ReadPropertyValue<CountingSource, float>(wide, Addr("abcd"), 0, nullptr);
  EXPECT_EQ(scalar.status, kWhat);
  EXPECT_EQ(wide.mGetCalls, 0);
}

TEST_F(PhysicalTest, HostObjectReadersReadValuesListsAndStrings) {
  const CorvailObjectID device = AddDevice(DeviceJson(
      "Reader", ", \"properties\": [{\"selector\": \"abcd\", \"value\": {\"u32\": 7}},"
                " {\"selector\": \"flt \", \"value\": {\"f32\": 0.5}},"
                " {\"selector\": \"list\", \"value\": {\"u32s\": [3, 4, 5]}},"
                " {\"selector\": \"dict\", \"value\": {\"plist\": {\"key\": 1}}}]"));
  const auto word = ox::HALGetPropertyValue<uint32_t>(device, Addr("abcd"));
  ASSERT_EQ(word.status, 0);
  EXPECT_EQ(word.value.Value(), 7u);
  const auto scalar = ox::HALGetPropertyValue<float>(device, Addr("flt "));
  ASSERT_EQ(scalar.status, 0);
  EXPECT_EQ(scalar.value.Value(), 0.5f);
  const auto list = ox::HALGetPropertyArray(device, Addr("list"));
  ASSERT_EQ(list.status, 0);
  EXPECT_EQ(list.value.Value(), (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(ox::HALGetPropertyValue<uint32_t>(device, Addr("none")).status, kWho);

  const auto name = ox::HALGetPropertyObject<TL::QB::StringRef>(device, Addr("lnam"));
  ASSERT_EQ(name.status, 0);
  EXPECT_EQ(QBStringToStdString(name.value.Value().get()), "Reader");
  // The string reader refuses another kind of object and a property that holds no reference.
  EXPECT_EQ(ox::HALGetPropertyObject<TL::QB::StringRef>(device, Addr("dict")).status, kWhat);
  EXPECT_EQ(ox::HALGetPropertyObject<TL::QB::StringRef>(device, Addr("abcd")).status, kWhat);
  // The address refused as a string just above is accepted here, so the check depends on the type
  // asked for.
  const auto dictionary = ox::HALGetPropertyObject<ox::QBDictionaryHolder>(device, Addr("dict"));
  ASSERT_EQ(dictionary.status, 0);
  EXPECT_NE(dictionary.value.Value().GetDictionary(), nullptr);
}

}  // namespace
}  // namespace physicaltest
