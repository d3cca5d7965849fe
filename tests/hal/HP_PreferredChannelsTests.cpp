// The preferred-channels handler: stereo pairs and channel layouts per direction, kept in the
// machine-wide preferences of a temporary folder, with change reports and notifications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "hal/HP_Device.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_PreferredChannels.h"
#include "hal/HP_Stream.h"
#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"

namespace ox {
namespace {

using corvail::FourCC;

constexpr CorvailPropertyScope kInpt = kCorvailObjectPropertyScopeInput;
constexpr CorvailPropertyScope kOutp = kCorvailObjectPropertyScopeOutput;
constexpr CorvailPropertyScope kGlob = kCorvailObjectPropertyScopeGlobal;
constexpr CorvailStatus kSiz = kCorvailHardwareBadPropertySizeError;
constexpr uint32_t kUnknown = kCorvailChannelLabelUnknown;
// TestDevice answers this UID and the four store keys below end in it, so the device and the keys
// have to change together.
constexpr const char* kUID = "PrefDevice-UID";

// Each key joins the setting, the direction and the device UID. The same strings serve as names of
// the posted notifications and appear in the log lines the tests look for.
const std::string kOutputStereoKey = std::string("quarnell.audio.Corvail.PreferredStereoChannels.Output.") + kUID;
const std::string kInputStereoKey = std::string("quarnell.audio.Corvail.PreferredStereoChannels.Input.") + kUID;
const std::string kOutputLayoutKey = std::string("quarnell.audio.Corvail.PreferredChannelLayout.Output.") + kUID;
const std::string kInputLayoutKey = std::string("quarnell.audio.Corvail.PreferredChannelLayout.Input.") + kUID;

// The array of five characters is a four-letter code plus its terminator, so a selector of another
// length does not compile. The element is fixed at 0.
CorvailPropertyAddress Addr(const char (&selector)[5], CorvailPropertyScope scope) { return {FourCC(selector), scope, 0}; }

// Gives 0 when the operation returns normally and the carried status when it throws VLException.
// Any other exception type passes through, which is why the overflow test uses EXPECT_THROW
// instead.
template <class Operation>
CorvailStatus StatusOf(Operation&& operation) {
  try {
    operation();
    return 0;
  } catch (const VLException& e) {
    return e.GetStatus();
  }
}

// The machine-wide store, read and written as another process would.
TL::QB::ObjectRef StoredValue(const std::string& key) {
  // A missing key comes back as an empty reference, which tests as false; the tests use that to
  // show that a direction was left alone.
  const TL::QB::StringRef name = TL::QB::MakeString(key.c_str());
  return TL::QB::ObjectRef(
      QBPreferencesCopyValue(name.get(), kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost));
}

void Store(const std::string& key, QBPropertyListRef value) {
  const TL::QB::StringRef name = TL::QB::MakeString(key.c_str());
  QBPreferencesSetValue(name.get(), value, kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost);
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
  // calling test goes on with the failure recorded.
  ASSERT_TRUE(QBPreferencesSynchronize(kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost));
}

// Anything that is not an array, a missing value included, becomes an empty vector, so the
// comparison with an expected pair fails instead of reading a wrong type. The reference stays the
// caller's: a temporary such as `StoredValue(key).get()` lives until the end of the full
// expression, long enough for this copy.
std::vector<uint32_t> UInt32s(QBTypeRef array) {
  if (array == nullptr || QBGetTypeID(array) != QBArrayGetTypeID()) return {};
  return VLQBArray(static_cast<QBArrayRef>(array), false).ToUInt32Vector();
}

// The signed 64-bit type lets the tables store both -1 and 4294967295 as they are, values that a
// 32-bit signed or unsigned number could not both hold.
TL::QB::ObjectRef Number(int64_t value) {
  return TL::QB::ObjectRef(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt64Type, &value));
}

// The pairs carry bare references, often taken from temporaries at the call site, so they are good
// only while the calling statement runs.
TL::QB::ObjectRef Dictionary(const std::vector<TL::QB::KeyValuePair>& pairs) { return TL::QB::MakeDictionary(pairs); }

using streamtest::PlainStream;

// Streams of the given channel counts per direction; records the change reports it makes.
class TestDevice : public HP_Device {
 public:
  // Streams are numbered by their first channel, counted from 1 separately for each direction:
  // outputs {2, 1} start at channels 1 and 3, and the inputs begin again at 1. Initialize runs in
  // this body and not in the base constructor, so virtual calls it makes reach the overrides
  // below.
  TestDevice(std::vector<uint32_t> outputs, std::vector<uint32_t> inputs) : HP_Device(0, kCorvailDeviceClassID, nullptr) {
    Initialize();
    uint32_t start = 1;
    for (uint32_t channels : outputs) start += AddTestStream(false, start, channels);
    start = 1;
    for (uint32_t channels : inputs) start += AddTestStream(true, start, channels);
  }
  // Each stream is taken off the device before it is destroyed, so the device is not left with a
  // pointer to a dead stream. Teardown comes last but still inside this destructor, while the
  // overrides of this class are in force.
  ~TestDevice() override {
    for (auto& stream : mStreams) RemoveStream(stream.get());
    mStreams.clear();
    Teardown();
  }

  bool IsIOEngineRunning() const override { return false; }
  // Makes a new string on each call, which the caller has to release, as the Create name implies
  // in this API.
  QBStringRef CreateUIDString() const override {
    return QBStringCreateWithCString(kQBAllocatorDefault, kUID, kQBStringEncodingUTF8);
  }
  // Does not call the base method, so a report ends in mReports. Addresses are copied one by one
  // because the array belongs to the caller; a call with two addresses adds two entries sharing
  // one reportNow flag.
  void PropertiesChanged(uint32_t count, const CorvailPropertyAddress* addresses, bool reportNow) override {
    for (uint32_t i = 0; i < count; ++i) mReports.push_back({addresses[i], reportNow});
  }

  struct Report {
    CorvailPropertyAddress mAddress;
    bool mReportNow;
  };
  // Kept in order of arrival and never emptied, so tests with an exact count rely on building the
  // device adding no entries. It exists before the constructor body runs and could take reports
  // from there too.
  std::vector<Report> mReports;

 private:
  // Returns the channel count so that the constructor can move its running start channel past this
  // stream.
  uint32_t AddTestStream(bool isInput, uint32_t start, uint32_t channels) {
    // 32-bit float at 48 kHz.
    mStreams.push_back(
        std::make_unique<PlainStream>(this, isInput, start, streamtest::Lpcm(32, true, channels, 48000.0)));
    // The device gets a plain pointer while mStreams owns the object. As the vector holds
    // unique_ptrs, its growth moves the pointers and not the streams, so addresses given out
    // earlier stay good.
    AddStream(mStreams.back().get());
    return channels;
  }
  std::vector<std::unique_ptr<PlainStream>> mStreams;
};

// Owns one initialised handler of a device and tears it down at the end.
struct Handler {
  // The handler keeps working with the device it is given, so the device must be declared before
  // the Handler and thus be destroyed after it.
  explicit Handler(TestDevice& device) : mHandler(&device) { mHandler.Initialize(); }
  ~Handler() { mHandler.Teardown(); }
  HP_PreferredChannels* operator->() { return &mHandler; }
  HP_PreferredChannels& operator*() { return mHandler; }
  HP_PreferredChannels mHandler;
};

// The pair starts as zeros, and no expected pair contains a 0, so an answer that was not written
// shows up as a mismatch. The size is a variable because GetPropertyData takes it by reference.
std::vector<uint32_t> GetPair(HP_PreferredChannels& handler, CorvailPropertyScope scope) {
  uint32_t pair[2] = {0, 0};
  uint32_t size = sizeof(pair);
  handler.GetPropertyData(Addr("dch2", scope), 0, nullptr, size, pair);
  return {pair[0], pair[1]};
}

// Passes the numbers on unchecked, so out-of-range channels reach the handler's setter and its own
// clamping is what gets tested.
void SetPair(HP_PreferredChannels& handler, CorvailPropertyScope scope, uint32_t left, uint32_t right) {
  const uint32_t pair[2] = {left, right};
  handler.SetPropertyData(Addr("dch2", scope), 0, nullptr, sizeof(pair), pair, nullptr);
}

// A host layout record: tag, bitmap, a named count and the descriptions it carries.
std::vector<uint8_t> LayoutRecord(uint32_t tag, uint32_t bitmap, uint32_t namedCount,
                                  const std::vector<CorvailChannelDescription>& descriptions) {
  // The header is three 32-bit numbers, 12 bytes, and each description takes 20: label, flags and
  // three floats. Two descriptions give 52 bytes. The named count is written as given and need not
  // match the number of descriptions, which lets tests build records that disagree with
  // themselves.
  std::vector<uint8_t> bytes(12 + 20 * descriptions.size());
  const uint32_t header[3] = {tag, bitmap, namedCount};
  std::memcpy(bytes.data(), header, sizeof(header));
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!descriptions.empty()) std::memcpy(bytes.data() + 12, descriptions.data(), 20 * descriptions.size());
  return bytes;
}

struct Layout {
  uint32_t mTag = 0;
  uint32_t mBitmap = 0;
  std::vector<CorvailChannelDescription> mDescriptions;
};

// Asks for the size first and fetches exactly that many bytes, the order a client of the property
// would use. It also checks that the size fits the count in the header, so every test reading a
// layout checks this as well. The header is copied out with memcpy because the data is a plain
// byte buffer.
Layout GetLayout(HP_PreferredChannels& handler, const char (&selector)[5], CorvailPropertyScope scope) {
  const CorvailPropertyAddress address = Addr(selector, scope);
  uint32_t size = handler.GetPropertyDataSize(address, 0, nullptr);
  std::vector<uint8_t> bytes(size);
  handler.GetPropertyData(address, 0, nullptr, size, bytes.data());
  uint32_t header[3];
  std::memcpy(header, bytes.data(), sizeof(header));
  Layout layout{header[0], header[1], std::vector<CorvailChannelDescription>(header[2])};
  EXPECT_EQ(size, 12 + 20 * header[2]);
  if (header[2] != 0) std::memcpy(layout.mDescriptions.data(), bytes.data() + 12, 20 * header[2]);
  return layout;
}

// A fresh preferences folder while it lives, removed again at the end.
class TemporaryPreferences {
 public:
  // Declare this before the device and the handlers: it is then destroyed after them, and the
  // folder outlasts whatever they still do with the store.
  TemporaryPreferences() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-prefchannels-XXXXXX").string();
    // mkdtemp writes the unique suffix over the X characters in place, hence the modifiable
    // string. A constructor cannot report a gtest failure that stops the test, so the process ends
    // here rather than running on without its own folder.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    mFolder = pattern;
    Reload();
  }
  // The store is turned away from the folder before the folder is deleted. The error_code overload
  // is used because a destructor must not let a filesystem exception out.
  ~TemporaryPreferences() {
    QBPreferencesSetDirectoryForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object is still
  // using it.
  TemporaryPreferences(const TemporaryPreferences&) = delete;
  TemporaryPreferences& operator=(const TemporaryPreferences&) = delete;

  // Forgets what the store cached, so the next reads come from the files.
  void Reload() const { QBPreferencesSetDirectoryForTesting(mFolder.c_str()); }

 private:
  std::string mFolder;
};

// ---------------------------------------------------------------------------------------------
TEST(PreferredChannels, StereoPairSetClampsAndStoresUnderTheDirectionKeyOnly) {
  struct Case {
    const char* name;
    CorvailPropertyScope scope;
    uint32_t left, right;
    std::vector<uint32_t> stored;
  };
  // The output has 2 channels, so the pair 0 and 5 is stored as 1 and 2. The input has 2 + 2 = 4
  // channels in two streams, so 3 and 4 pass unchanged: the limit is the total of the direction,
  // not that of one stream.
  const Case cases[] = {
      {"zero becomes 1, beyond the count becomes the count", kOutp, 0, 5, {1, 2}},
      {"in range on the four-channel input", kInpt, 3, 4, {3, 4}},
      {"both zero", kOutp, 0, 0, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a pair stored by one case cannot be read by the next.
    TemporaryPreferences preferences;
    TestDevice device({2}, {2, 2});
    Handler handler(device);
    EXPECT_EQ(GetPair(*handler, c.scope), (std::vector<uint32_t>{1, 2})) << "nothing stored";

    SetPair(*handler, c.scope, c.left, c.right);
    const bool isInput = c.scope == kInpt;
    EXPECT_EQ(UInt32s(StoredValue(isInput ? kInputStereoKey : kOutputStereoKey).get()), c.stored);
    EXPECT_FALSE(StoredValue(isInput ? kOutputStereoKey : kInputStereoKey)) << "other direction untouched";
    EXPECT_EQ(GetPair(*handler, c.scope), c.stored);
    EXPECT_EQ(GetPair(*handler, isInput ? kOutp : kInpt), (std::vector<uint32_t>{1, 2}));
  }
}

// A stored pair is answered when both of its channels are channels of the direction, as the setter
// stores them; any other pair (written by hand, or for more channels than the device has now)
// answers the defaults.
TEST(PreferredChannels, StoredStereoPairIsAnsweredOnlyWithTheDirectionsChannels) {
  struct Case {
    const char* name;
    std::vector<TL::QB::ObjectRef> stored;
    std::vector<uint32_t> answer;
  };
  // Numbers replace the defaults 1 and 2 by position, and the result is then judged as a pair: {2}
  // alone gives {2, 2}, and "x" with 3 gives {1, 3}. One bad channel discards both: {5, 2} on four
  // channels gives {1, 2}, not the {4, 2} that the setter's clamping would make.
  const Case cases[] = {
      {"both channels of the direction", {Number(4), Number(1)}, {4, 1}},
      {"one channel twice", {Number(3), Number(3)}, {3, 3}},
      {"one number only", {Number(2)}, {2, 2}},
      {"a non-number keeps its default", {TL::QB::MakeString("x"), Number(3)}, {1, 3}},
      {"beyond the channel count", {Number(5), Number(2)}, {1, 2}},
      {"far beyond it", {Number(4294967295), Number(0)}, {1, 2}},
      {"channel 0", {Number(0), Number(1)}, {1, 2}},
      {"negative", {Number(-1), Number(2)}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryPreferences preferences;
    // The value has to be in the store before the handler is made, since a handler keeps what it
    // has read.
    Store(kOutputStereoKey, TL::QB::MakeArray(c.stored).get());
    TestDevice device({4}, {});
    // The sink is in place before the handler exists, so the log line of the read is caught
    // whether it comes from Initialize or from the first query.
    logging::CaptureSink sink;
    Handler handler(device);
    EXPECT_EQ(GetPair(*handler, kOutp), c.answer);
    EXPECT_TRUE(sink.FindContaining("Default " + kOutputStereoKey + ": ")) << "read is logged";
  }
}

TEST(PreferredChannels, StoredValueOfTheWrongKindAnswersTheDefaults) {
  TemporaryPreferences preferences;
  // The kinds are swapped on purpose: a dictionary where the pair expects an array, and an array
  // where the layout expects a dictionary.
  Store(kOutputStereoKey, Dictionary({{"a", Number(3).get()}}).get());
  Store(kOutputLayoutKey, TL::QB::MakeArray({Number(3)}).get());
  TestDevice device({2}, {});
  Handler handler(device);
  EXPECT_EQ(GetPair(*handler, kOutp), (std::vector<uint32_t>{1, 2}));
  const Layout layout = GetLayout(*handler, "srnd", kOutp);
  EXPECT_EQ(layout.mTag, 0u);
  // An ASSERT, because the next line indexes the first element and must not run on an empty list.
  ASSERT_EQ(layout.mDescriptions.size(), 2u);
  EXPECT_EQ(layout.mDescriptions[0].mChannelLabel, kUnknown);
}

TEST(PreferredChannels, ActivityFollowsTheDirectionsChannelsAndStreams) {
  TemporaryPreferences preferences;
  TestDevice device({1}, {1, 1});  // one output channel, two input channels in two streams
  TestDevice empty({}, {});
  Handler handler(device);
  Handler emptyHandler(empty);
  struct Case {
    HP_PreferredChannels* handler;
    CorvailPropertyAddress address;
    bool active;
  };
  // The stereo pair needs two channels in its direction: the single output channel is too few,
  // while the two one-channel input streams add up to enough. The layouts need only one channel,
  // and with no streams they are inactive. Global scope is inactive for both, as is a selector the
  // handler does not serve.
  const Case cases[] = {
      {&*handler, Addr("dch2", kOutp), false}, {&*handler, Addr("dch2", kInpt), true},
      {&*handler, Addr("dch2", kGlob), false}, {&*handler, Addr("srnd", kOutp), true},
      {&*handler, Addr("srdd", kInpt), true},  {&*handler, Addr("srnd", kGlob), false},
      {&*handler, Addr("lnam", kOutp), false}, {&*emptyHandler, Addr("srnd", kOutp), false},
      {&*emptyHandler, Addr("srdd", kInpt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(corvail::FourCCToString(c.address.mSelector) + " " + corvail::FourCCToString(c.address.mScope));
    EXPECT_EQ(c.handler->IsActive(c.address), c.active);
  }
}

TEST(PreferredChannels, SizesAndSizeRefusals) {
  TemporaryPreferences preferences;
  TestDevice device({2, 1}, {4});
  Handler handler(device);
  EXPECT_EQ(handler->GetPropertyDataSize(Addr("dch2", kOutp), 0, nullptr), 8u);
  // The three output channels of both streams count together: 12 + 20 x 3 = 72 bytes. The four
  // input channels give 92.
  EXPECT_EQ(handler->GetPropertyDataSize(Addr("srnd", kOutp), 0, nullptr), 12u + 20u * 3);
  EXPECT_EQ(handler->GetPropertyDataSize(Addr("srdd", kInpt), 0, nullptr), 12u + 20u * 4);
  // A selector the handler does not serve has size 0 and does not throw.
  EXPECT_EQ(handler->GetPropertyDataSize(Addr("lnam", kOutp), 0, nullptr), 0u);
  EXPECT_TRUE(handler->IsPropertySettable(Addr("dch2", kOutp)));
  EXPECT_TRUE(handler->IsPropertySettable(Addr("srnd", kOutp)));
  EXPECT_FALSE(handler->IsPropertySettable(Addr("srdd", kOutp)));

  std::vector<uint8_t> buffer(256);
  struct Case {
    CorvailPropertyAddress address;
    uint32_t size;
    bool isSet;
  };
  // Sizes must match exactly, so larger ones are refused as well as smaller ones. The right sizes
  // are 8 for the pair, 72 for the output layouts and 92 for the input layouts; 52, 92 and 72 are
  // whole records, but for a different channel count.
  const Case cases[] = {
      {Addr("dch2", kOutp), 4, false},  {Addr("dch2", kOutp), 12, true},  {Addr("srnd", kOutp), 52, false},
      {Addr("srnd", kOutp), 92, true},  {Addr("srnd", kInpt), 72, true},  {Addr("srdd", kOutp), 92, false},
      {Addr("srdd", kInpt), 12, false},
  };
  // Both recorders start before the refused calls, so the checks below show that a refused set
  // neither reports a change nor posts a notification.
  notify::PostRecorder posts;
  logging::CaptureSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(corvail::FourCCToString(c.address.mSelector) + " size " + std::to_string(c.size));
    const CorvailStatus status = StatusOf([&] {
      if (c.isSet) {
        handler->SetPropertyData(c.address, 0, nullptr, c.size, buffer.data(), nullptr);
      } else {
        // GetPropertyData takes the size by reference, so it needs a variable of its own and not
        // the constant table entry.
        uint32_t size = c.size;
        handler->GetPropertyData(c.address, 0, nullptr, size, buffer.data());
      }
    });
    EXPECT_EQ(status, kSiz);
  }
  EXPECT_TRUE(device.mReports.empty());
  EXPECT_TRUE(posts.Posts().empty());
  // The log line uses the property's constant name for two of the selectors, but the quoted
  // four-letter code for 'srdd'.
  for (const char* name : {"kCorvailDevicePropertyPreferredChannelsForStereo",
                           "kCorvailDevicePropertyPreferredChannelLayout", "'srdd'"}) {
    EXPECT_TRUE(sink.FindContaining(std::string("\"wrong data size for ") + name + "\"")) << name;
  }
}

TEST(PreferredChannels, LayoutSizeOverflowThrows) {
  TemporaryPreferences preferences;
  // 0x0CCCCCCD is 214748365, and 20 times that is 4294967300, which would wrap to 4. One channel
  // less still fits: 4294967280 + 12 = 4294967292. On the input side 0xFFFFFFFF + 1 would wrap to
  // 0 channels before any size is worked out.
  TestDevice device({0x0CCCCCCD}, {0xFFFFFFFF, 1});  // 20 x n and the channel sum overflow 32 bits
  Handler handler(device);
  EXPECT_THROW(handler->GetPropertyDataSize(Addr("srnd", kOutp), 0, nullptr), std::overflow_error);
  EXPECT_THROW(handler->GetPropertyDataSize(Addr("srdd", kInpt), 0, nullptr), std::overflow_error);
}

TEST(PreferredChannels, StoredLayoutOverlaysTheDefaultOnePerChannel) {
  const TL::QB::ObjectRef labelOne = Dictionary({{"channel label", Number(1).get()}});
  struct Case {
    const char* name;
    TL::QB::ObjectRef stored;
    uint32_t tag, bitmap;
    std::vector<uint32_t> labels;
  };
  // With two channels, the first case labels channel 1 and leaves channel 2 unknown; a stored
  // "number channels" of 1 does not shorten the answer. In the second, the tag and bitmap are
  // taken but the descriptions are not. In the third, entry 0 is a number and is skipped, entry 1
  // labels channel 2, and entry 2 has no channel to go to.
  const Case cases[] = {
      {"tag 0 with one description",
       Dictionary({{"channel layout tag", Number(0).get()},
                   {"number channels", Number(1).get()},
                   {"channel descriptions", TL::QB::MakeArray({labelOne}).get()}}),
       0, 0, {1, kUnknown}},
      {"a tag other than 0 keeps the default descriptions",
       Dictionary({{"channel layout tag", Number(0x00650002).get()},
                   {"channel bitmap", Number(3).get()},
                   {"channel descriptions", TL::QB::MakeArray({labelOne}).get()}}),
       0x00650002, 3, {kUnknown, kUnknown}},
      {"more descriptions than channels, one not a dictionary",
       Dictionary({{"channel descriptions", TL::QB::MakeArray({Number(9), labelOne, labelOne}).get()}}), 0, 0,
       {kUnknown, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryPreferences preferences;
    Store(kOutputLayoutKey, c.stored.get());
    TestDevice device({2}, {});
    Handler handler(device);
    const Layout layout = GetLayout(*handler, "srnd", kOutp);
    EXPECT_EQ(layout.mTag, c.tag);
    EXPECT_EQ(layout.mBitmap, c.bitmap);
    std::vector<uint32_t> labels;
    for (const auto& description : layout.mDescriptions) labels.push_back(description.mChannelLabel);
    EXPECT_EQ(labels, c.labels);

    // Asked of the same handler while the preference is in force, so the two selectors are
    // compared under equal conditions.
    const Layout fallback = GetLayout(*handler, "srdd", kOutp);
    EXPECT_EQ(fallback.mTag, 0u);
    ASSERT_EQ(fallback.mDescriptions.size(), 2u);
    EXPECT_EQ(fallback.mDescriptions[0].mChannelLabel, kUnknown) << "'srdd' ignores the preference";
  }
}

TEST(PreferredChannels, LayoutSetRoundTripsThroughTheStoreAndIsAnnounced) {
  TemporaryPreferences preferences;
  TestDevice device({1}, {2});
  Handler handler(device);
  notify::PostRecorder posts;
  // Two descriptions make the 52 bytes that the two-channel input demands. The coordinates are
  // exactly representable as floats, so they can be compared with plain equality after the trip
  // through the store.
  const std::vector<CorvailChannelDescription> descriptions = {{3, 1, {0.5f, -1.0f, 2.25f}}, {4, 0, {1, 2, 3}}};
  const std::vector<uint8_t> record = LayoutRecord(0, 0, 2, descriptions);
  const CorvailPropertyAddress address{FourCC("srnd"), kInpt, 0};
  handler->SetPropertyData(address, 0, nullptr, static_cast<uint32_t>(record.size()), record.data(), nullptr);

  const Layout answer = GetLayout(*handler, "srnd", kInpt);
  ASSERT_EQ(answer.mDescriptions.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(answer.mDescriptions[i].mChannelLabel, descriptions[i].mChannelLabel);
    EXPECT_EQ(answer.mDescriptions[i].mChannelFlags, descriptions[i].mChannelFlags);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(answer.mDescriptions[i].mCoordinates[k], descriptions[i].mCoordinates[k]);
  }
  EXPECT_FALSE(StoredValue(kOutputLayoutKey));

  // A new handler reads what was stored.
  Handler second(device);
  // The second handler was not given the layout, so a label of 4 can only have come through the
  // store.
  EXPECT_EQ(GetLayout(*second, "srnd", kInpt).mDescriptions[1].mChannelLabel, 4u);

  // Still one report after a second handler was built and read from, so only the set itself is
  // announced.
  ASSERT_EQ(device.mReports.size(), 1u);
  EXPECT_EQ(device.mReports[0].mAddress.mSelector, address.mSelector);
  EXPECT_EQ(device.mReports[0].mAddress.mScope, address.mScope);
  EXPECT_TRUE(device.mReports[0].mReportNow);
  ASSERT_EQ(posts.Posts().size(), 1u);
  EXPECT_EQ(posts.Posts()[0].name, kInputLayoutKey);
}

TEST(PreferredChannels, LayoutSetStoresOnlyTheDescriptionsTheDataHolds) {
  struct Case {
    const char* name;
    uint32_t tag, namedCount;
    bool hasDescriptions;
    QBIndex storedDescriptions;
  };
  // The descriptions stored are the smaller of the named count and what the data holds: 5 named
  // with 2 present stores 2, and 1 named with 2 present stores 1. A tag other than 0 stores none,
  // although the record carries two.
  const Case cases[] = {
      {"named count beyond the data", 0, 5, true, 2},
      {"named count below the data", 0, 1, true, 1},
      {"a tag other than 0 stores no descriptions", 0x00650002, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryPreferences preferences;
    TestDevice device({2}, {});
    Handler handler(device);
    const std::vector<uint8_t> record =
        LayoutRecord(c.tag, 0, c.namedCount, {{1, 0, {0, 0, 0}}, {2, 0, {0, 0, 0}}});
    handler->SetPropertyData(Addr("srnd", kOutp), 0, nullptr, static_cast<uint32_t>(record.size()), record.data(),
                             nullptr);
    const TL::QB::ObjectRef stored = StoredValue(kOutputLayoutKey);
    ASSERT_TRUE(stored);
    const auto dictionary = static_cast<QBDictionaryRef>(stored.get());
    uint32_t number = 0;
    EXPECT_TRUE(VLQBDictionary::GetUInt32(dictionary, QBSTR("number channels"), number));
    // The named count is stored as it was given, even the 5 that the data could not back, so it
    // may differ from the number of stored descriptions.
    EXPECT_EQ(number, c.namedCount);
    QBArrayRef descriptions = nullptr;
    // For the tag case the key must be absent: the lookup returns false, and the count below is
    // expected to be 0.
    EXPECT_EQ(VLQBDictionary::GetArray(dictionary, QBSTR("channel descriptions"), descriptions), c.hasDescriptions);
    EXPECT_EQ(QBArrayGetCount(descriptions), c.storedDescriptions);
  }
}

TEST(PreferredChannels, EachStereoSetPostsOneNotificationNamedByTheKey) {
  TemporaryPreferences preferences;
  TestDevice device({2}, {2});
  Handler handler(device);
  logging::CaptureSink sink;
  notify::PostRecorder posts;
  SetPair(*handler, kOutp, 2, 1);
  // This is the pair the input already answers by default, and it is still stored, reported and
  // posted: a set is not skipped for changing nothing.
  SetPair(*handler, kInpt, 1, 2);
  SetPair(*handler, kOutp, 1, 2);
  const std::vector<notify::PostRecord> records = posts.Posts();
  // Three sets give three posts in call order; the two for the output key are not merged into one.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, kOutputStereoKey);
  EXPECT_EQ(records[1].name, kInputStereoKey);
  EXPECT_EQ(records[2].name, kOutputStereoKey);
  EXPECT_EQ(device.mReports.size(), 3u);
  EXPECT_TRUE(sink.FindContaining("Set default " + kInputStereoKey + ": "));
}

TEST(PreferredChannels, ClearDefaultEmptiesTheStoreButNotTheHandler) {
  TemporaryPreferences preferences;
  TestDevice device({2}, {2});
  // The extra level means that `**handler` is the HP_PreferredChannels itself, while
  // `(*handler)->` goes through the wrapper's arrow operator.
  auto handler = std::make_unique<Handler>(device);
  SetPair(**handler, kOutp, 2, 1);
  SetPair(**handler, kInpt, 2, 2);
  // Two zeroed descriptions bring the record to the 52 bytes required for two channels; with a tag
  // other than 0 they are not stored.
  const std::vector<uint8_t> record = LayoutRecord(0x00650002, 0, 2, {{}, {}});
  (*handler)->SetPropertyData(Addr("srnd", kOutp), 0, nullptr, static_cast<uint32_t>(record.size()), record.data(),
                              nullptr);

  logging::CaptureSink sink;
  EXPECT_TRUE((*handler)->ClearDefault());
  // The input layout was never set, yet its clearing is logged like the other three, so
  // ClearDefault handles all four keys whether or not they hold a value.
  for (const std::string& key : {kInputStereoKey, kOutputStereoKey, kInputLayoutKey, kOutputLayoutKey}) {
    EXPECT_FALSE(StoredValue(key)) << key;
    EXPECT_TRUE(sink.FindContaining(" Cleared default " + key + ".")) << key;
  }
  // Clearing touches only the store. This handler goes on answering its own pair and tag, so a
  // client sees the defaults again only through a new handler.
  EXPECT_EQ(GetPair(**handler, kOutp), (std::vector<uint32_t>{2, 1})) << "keeps what it read";
  EXPECT_EQ(GetLayout(**handler, "srnd", kOutp).mTag, 0x00650002u);

  // A fresh folder view: the new handler reads the cleared store from disk.
  preferences.Reload();
  Handler fresh(device);
  EXPECT_EQ(GetPair(*fresh, kOutp), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(GetPair(*fresh, kInpt), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(GetLayout(*fresh, "srnd", kOutp).mTag, 0u);
}

TEST(PreferredChannels, HandlersAreFoundByTheirTokensWhileTheyLive) {
  TemporaryPreferences preferences;
  TestDevice device({2}, {});
  uint32_t token = 0;
  {
    // Neither handler is initialised here, so a token is given on construction and the map entry
    // goes away with the object, without a Teardown.
    HP_PreferredChannels first(&device);
    HP_PreferredChannels second(&device);
    EXPECT_NE(first.GetToken(), second.GetToken());
    EXPECT_GE(first.GetToken(), 256u);
    EXPECT_EQ(HP_PreferredChannels::GetTokenMap().GetObject(second.GetToken()), &second);
    // Only the number leaves the block, so the lookup afterwards does not touch a destroyed
    // handler.
    token = first.GetToken();
  }
  EXPECT_EQ(HP_PreferredChannels::GetTokenMap().GetObject(token), nullptr);
}

TEST(PreferredChannels, ServesThreeWildcardAddresses) {
  TemporaryPreferences preferences;
  TestDevice device({2}, {});
  HP_PreferredChannels handler(&device);
  ASSERT_EQ(handler.GetNumberAddressesImplemented(), 3u);
  // The order counts: each index must give the selector at the same place in this list, with scope
  // and element as wildcards.
  const char* const selectors[] = {"dch2", "srnd", "srdd"};
  for (uint32_t i = 0; i < 3; ++i) {
    CorvailPropertyAddress address{0, kGlob, 0};
    handler.GetImplementedAddressByIndex(i, address);
    EXPECT_EQ(corvail::FourCCToString(address.mSelector), selectors[i]);
    EXPECT_EQ(address.mScope, kCorvailObjectPropertyScopeWildcard);
    EXPECT_EQ(address.mElement, kCorvailObjectPropertyElementWildcard);
  }
}

}  // namespace
}  // namespace ox
