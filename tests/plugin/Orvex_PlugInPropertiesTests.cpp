// The plug-in object's property frame and its small selectors, asked through the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PlugInPropertyTestSupport.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBString.h"
#include "tellix/TX.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace propertytest;
using plugintest::CountText;
using plugintest::Logged;


// The status a direct call on the object leaves with, as the host entry would convert it.
CorvailStatus Direct(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const ox::VLException& e) {
    // A VLException brings its own status out, so the rows below can tell kSize, kWho and kNope
    // apart even when the host is bypassed.
    return e.GetStatus();
  } catch (...) {
    // Any other exception has no status to give and is reported as kWhat; a call that returns
    // normally counts as 0.
    return kWhat;
  }
  return 0;
}

TEST_F(PlugInProperties, TheCommonChecksRefuseInTheirOrderAndChangeNothing) {
  // Both the output buffer of the get rows and the data of the set rows. The check after the loop
  // relies on no refused call having written to it.
  uint32_t value = 0x55;
  uint32_t one = 1;
  struct Case {
    const char* name;
    // Each row holds its call as a lambda, so building the table runs nothing and the loop makes
    // the calls in table order.
    std::function<CorvailStatus()> call;
    CorvailStatus status;
    // An empty line only skips the log check for that row; it does not assert that nothing was
    // logged.
    std::string line;  // "" for none
  };
  const Case cases[] = {
      {"unknown selector",
       [&] { return Size(Addr("zzzz"), value); }, kWho,
       "HAL PRECONDITION FAILURE: Property [zzzz/glob/0] is not supported."},
      // The host refuses null pointers itself; a client reaching the object directly meets these.
      {"qualifier size without data",
       [&] {
         uint32_t size = 4;
         return Direct([&] { mPlugIn->GetPropertyData(Addr("rctx"), 4, nullptr, size, &value); });
       },
       kSize, ""},
      {"qualifier data without size",
       [&] {
         // Here the qualifier pointer is set and its size is 0, the mirror image of the row above.
         // Size and data must come together, so either half alone gives kSize.
         uint32_t size = 4;
         return Get(Addr("rctx"), size, &value, 0, &one);
       },
       kSize, ""},
      {"wrong get size",
       [&] {
         // The get size must match exactly: 'inpm' is 4 bytes, so a claim of 8 is refused although
         // it would leave more than enough room.
         uint32_t size = 8;
         return Get(Addr("inpm"), size, &value);
       },
       kSize,
       "HAL PRECONDITION FAILURE: Provided data size for property [inpm/glob/0] did not match required size "
       "(passed: 8; required: 4)."},
      {"not settable", [&] { return SetUInt32(Addr("brgs"), 1); }, kNope,
       "HAL PRECONDITION FAILURE: Property [brgs/glob/0] is not settable."},
      {"no set data", [&] { return Direct([&] { mPlugIn->SetPropertyData(Addr("dsds"), 0, nullptr, 4, nullptr, nullptr); }); },
       kSize,
       "HAL PRECONDITION FAILURE: Variable inData for property [dsds/glob/0] is NULL."},
      {"wrong set size", [&] { return Set(Addr("rwbu"), 8, &value); }, kSize, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.status) << c.name;
    if (!c.line.empty()) {
      // The sink gathers lines from the whole test, but each expected line names its own selector,
      // so one row cannot pass on the message of another.
      EXPECT_TRUE(Logged(mSink, c.line)) << c.name;
    }
  }
  EXPECT_EQ(value, 0x55u);
  // The refusals leave by exception, so the routing mutex must have been released while the stack
  // unwound; a lock left behind would block the next request.
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(PlugInProperties, SelectorsAnswerPresenceSettabilityAndSize) {
  // Of the sizes, 8 is one reference or pointer, 16 is the pair of 64-bit words that 'rwbu'
  // stores, and 'spct' is 0 because its size follows the current route and there is none yet.
  struct Case {
    const char* selector;
    bool settable;
    uint32_t size;
  };
  const Case cases[] = {
      {"brgs", false, 4}, {"camp", true, 8}, {"dcst", true, 4},  {"dsds", true, 4}, {"inpm", false, 4},
      {"lnam", false, 8}, {"prts", false, 8}, {"qnbr", false, 4}, {"rctx", false, 4}, {"rdcp", true, 4},
      {"ruip", false, 4}, {"rwbu", true, 16}, {"spct", false, 0}, {"spin", false, 4}, {"vpen", false, 4},
  };
  for (const Case& c : cases) {
    const CorvailPropertyAddress address{routeconfigurationtest::Raw(c.selector), FourCC("glob"), 0};
    EXPECT_TRUE(mPlugIn->HasProperty(address)) << c.selector;
    EXPECT_EQ(mPlugIn->IsPropertySettable(address), c.settable) << c.selector;
    // Starts at a value that no row expects, so the 0 of 'spct' has to be written by the call and
    // cannot be left over from the initialisation.
    uint32_t size = 0xFFFF;
    EXPECT_EQ(Size(address, size), 0) << c.selector;
    EXPECT_EQ(size, c.size) << c.selector;
  }
  // The host's listener properties stay the base's.
  EXPECT_TRUE(mPlugIn->HasProperty(Addr("lisa")));
  // The counterpart to the line above: falling back to the base must not turn an unknown selector
  // into a supported one.
  EXPECT_FALSE(mPlugIn->HasProperty(Addr("zzzz")));
}

TEST_F(PlugInProperties, StateReportsAnswerTheLiveState) {
  // Nothing in this test changes the plug-in before reading it, so these are the values the
  // fixture starts with.
  EXPECT_EQ(GetUInt32(Addr("rctx")), FourCC("csav"));
  EXPECT_EQ(GetUInt32(Addr("inpm")), FourCC("imdf"));
  EXPECT_EQ(GetUInt32(Addr("vpen")), 0u);
  EXPECT_EQ(GetUInt32(Addr("ruip")), 0u);
  // No always-on processor device on the reference phone.
  EXPECT_EQ(GetUInt32(Addr("qnbr")), 0u);
  EXPECT_EQ(GetUInt32(Addr("spin")), 0u);
  // The expected value is asked of the platform at run time, so the test holds on a device with
  // either answer.
  EXPECT_EQ(GetUInt32(Addr("brgs")), TXGetBoolAnswer("DeviceSupportsNembraBargeIn") ? 1u : 0u);
  // 'dcst' and 'rdcp' start an action when written, as a later test shows; they read as 1 here
  // without any write before.
  EXPECT_EQ(GetUInt32(Addr("dcst")), 1u);
  EXPECT_EQ(GetUInt32(Addr("rdcp")), 1u);
}

TEST_F(PlugInProperties, TheNameIsTheSameOwnedStringOnEveryCall) {
  // The second pass would fail if the release at the end of the first had destroyed a string that
  // the plug-in still hands out.
  for (int call = 0; call < 2; ++call) {
    QBStringRef name = nullptr;
    uint32_t size = sizeof(name);
    ASSERT_EQ(Get(Addr("lnam"), size, &name), 0);
    // Adopts the reference without adding one. The retain count of 1 below therefore means that
    // the caller holds the only reference and has to release it.
    const TL::QB::StringRef owned(name);
    EXPECT_EQ(ox::QBStringToStdString(name), "quarnell.audio.Corvail.Orvex");
    EXPECT_EQ(QBGetRetainCount(name), 1);
  }
}

TEST_F(PlugInProperties, AGetWithoutAnAnswerSucceedsAndWritesNothing) {
  // The status is 0 whether or not data was written, so only a preset value can show that the
  // buffer was left alone.
  uint64_t data = 0x1234;
  uint32_t size = sizeof(data);
  EXPECT_EQ(Get(Addr("camp"), size, &data), 0);
  EXPECT_EQ(data, 0x1234u);
  EXPECT_TRUE(Logged(mSink, "GetPropertyData() unsupported for 'camp'"));
}

TEST_F(PlugInProperties, CameraParametersAreReadOnlyFromADictionaryAliveHere) {
  const TL::QB::StringRef text = TL::QB::MakeString("not parameters");
  // A dictionary's type where an object keeps its own, but no object.
  uint64_t forged[16] = {};
  // A check that compared nothing but the type ID would take this block for a dictionary. The row
  // expects kWhat, so the type alone must not be enough.
  forged[1] = QBDictionaryGetTypeID();
  const TL::QB::DictionaryRef parameters = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{});
  struct Case {
    const char* name;
    const void* reference;
    CorvailStatus status;
  };
  const Case cases[] = {
      {"a string", text.get(), kWhat},
      {"no object", forged, kWhat},
      {"none", nullptr, 0},
      {"a dictionary", parameters.get(), 0},
  };
  for (const Case& c : cases) {
    // The property's data is the reference itself, so the address of the pointer is passed with
    // the pointer's size. A null reference is accepted like a dictionary.
    EXPECT_EQ(Set(Addr("camp"), sizeof(c.reference), &c.reference), c.status) << c.name;
  }
}

TEST_F(PlugInProperties, WritesThatTestNoSizeTakeAnyData) {
  // One byte, where both selectors report a size of 4: these writes act as triggers and must
  // succeed without a size check.
  const uint8_t byte = 7;
  EXPECT_EQ(Set(Addr("rdcp"), 1, &byte), 0);
  EXPECT_TRUE(Logged(mSink, "updating stream capture settings"));

  // Limits the search to the texts logged by the 'dcst' write, so that earlier output cannot add
  // to the counts of the bars.
  const size_t mark = Mark();
  EXPECT_EQ(Set(Addr("dcst"), 1, &byte), 0);
  const std::vector<std::string> texts = TextsSince(mark);
  const std::string opening(59, '>');
  const std::string closing(59, '<');
  // The opening bar, the two heading lines and the closing bar are the least that a state dump can
  // consist of.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), opening), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), closing), 1);
  const auto open = std::find(texts.begin(), texts.end(), opening);
  // Guards the dereference on the next line in case the opening bar is missing or is the last
  // text.
  ASSERT_NE(open + 1, texts.end());
  EXPECT_EQ(*(open + 1), "***** Logging Current OX State *****");
  EXPECT_EQ(*(open + 2), "Routing Information:");
  // The counts above would also hold with the bars swapped; this fixes their order.
  EXPECT_LT(open - texts.begin(), std::find(texts.begin(), texts.end(), closing) - texts.begin());
}

TEST_F(PlugInProperties, PortDiscoveryChangesOnlyOnAChange) {
  EXPECT_EQ(GetUInt32(Addr("dsds")), 0u);
  ASSERT_EQ(SetUInt32(Addr("dsds"), 1), 0);
  ASSERT_EQ(SetUInt32(Addr("dsds"), 2), 0);  // any non-zero value enables; no second change
  EXPECT_EQ(CountText(mSink, "Enabled port discovery for the OXT."), 1u);
  // Reads 1 although 2 was written last: the property reports a state, not the number it was
  // given.
  EXPECT_EQ(GetUInt32(Addr("dsds")), 1u);
  ASSERT_EQ(SetUInt32(Addr("dsds"), 0), 0);
  EXPECT_EQ(CountText(mSink, "Disabled port discovery for the OXT."), 1u);
  EXPECT_EQ(GetUInt32(Addr("dsds")), 0u);
}

void RecordCall(uint64_t inArgument, uint32_t, void* inRefCon) {
  // The reference constant is the test's vector, so any call would leave its argument there. The
  // test expects the vector to stay empty.
  static_cast<std::vector<uint64_t>*>(inRefCon)->push_back(inArgument);
}

TEST_F(PlugInProperties, TheClientCallbackTakesOnlyHandlesTheHostIssued) {
  // Preset to ones so that the zeros expected of an unset block must come from the get.
  uint64_t block[2] = {1, 1};
  uint32_t size = sizeof(block);
  ASSERT_EQ(Get(Addr("rwbu"), size, block), 0);
  EXPECT_EQ(block[0], 0u);
  EXPECT_EQ(block[1], 0u);

  std::vector<uint64_t> calls;
  const uint64_t handle = CorvailClientCallbackRegister(&RecordCall, &calls);
  struct Case {
    uint64_t handle;
    uint64_t argument;
    CorvailStatus status;
  };
  // Refused handles leave the block as it was; a stored one is answered as set, never called here.
  const Case cases[] = {{handle, 42, 0}, {handle + 1000, 43, kNope}, {0x7fff12345678ull, 44, kNope}, {0, 45, 0}};
  // Follows what the block should hold. Row one makes it {handle, 42}, the two refused rows leave
  // that in place, and the last row makes it {0, 45}, since a zero handle is accepted without
  // being issued.
  uint64_t expected[2] = {0, 0};
  for (const Case& c : cases) {
    const uint64_t written[2] = {c.handle, c.argument};
    EXPECT_EQ(Set(Addr("rwbu"), sizeof(written), written), c.status) << c.argument;
    if (c.status == 0) std::memcpy(expected, written, sizeof(expected));
    // The size is both input and output of a get, so it is set again before each read.
    size = sizeof(block);
    ASSERT_EQ(Get(Addr("rwbu"), size, block), 0);
    EXPECT_EQ(block[0], expected[0]) << c.argument;
    EXPECT_EQ(block[1], expected[1]) << c.argument;
  }
  EXPECT_TRUE(calls.empty());
  CorvailClientCallbackUnregister(handle);
}

TEST_F(PlugInProperties, PublishedPortsFollowTheScopeAndTheTypes) {
  const std::shared_ptr<ox::Port> speaker = Connect("pspk");
  const std::shared_ptr<ox::Port> microphone = Connect("pbim", ox::kPortFlag_Visible | ox::kPortFlag_Input);
  // Same type as the speaker but without the visible flag, so it must be missing from the rows
  // that would otherwise match it by type or by scope.
  const std::shared_ptr<ox::Port> hidden = Connect("pspk", 0);
  const uint32_t speakerID = IDOf(speaker);
  const uint32_t microphoneID = IDOf(microphone);
  const uint32_t speakerType = FourCC("pspk");
  struct Case {
    const char* scope;
    // Sent as the qualifier. An empty list goes out as size 0 with a null pointer, which satisfies
    // the rule that both come together, and means no filter by type.
    std::vector<uint32_t> types;
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {
      {"outp", {speakerType}, {speakerID}},
      {"inpt", {speakerType}, {}},
      {"inpt", {}, {microphoneID}},
      {"glob", {}, {std::min(speakerID, microphoneID), std::max(speakerID, microphoneID)}},
  };
  for (const Case& c : cases) {
    QBArrayRef array = nullptr;
    uint32_t size = sizeof(array);
    ASSERT_EQ(Get({FourCC("prts"), routeconfigurationtest::Raw(c.scope), 0}, size, &array, static_cast<uint32_t>(c.types.size() * 4),
                  c.types.empty() ? nullptr : c.types.data()),
              0)
        << c.scope;
    // Takes over the array that the get returned, so it is released at the end of each row.
    const TL::QB::ObjectRef owned(array);
    std::vector<uint32_t> ids;
    for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
      ids.push_back(TL::QB::convert_to_UInt32(QBArrayGetValueAtIndex(array, i)));
    }
    // The order in which ports are published is not part of the expectation, so both sides are
    // compared in ascending order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.scope;
  }
  (void)hidden;
}

TEST_F(PlugInProperties, RoutedDeviceTypesNeedRoomForEveryTypeAndSomeRoom) {
  // No route is in force before the initial route.
  uint32_t size = 0xFFFF;
  ASSERT_EQ(Size(Addr("spct"), size), 0);
  EXPECT_EQ(size, 0u);
  uint32_t types[3] = {9, 9, 9};
  size = sizeof(types);
  EXPECT_EQ(Get(Addr("spct"), size, types), 0);
  // With room for three types and no route, the call succeeds, reports 0 bytes used and leaves the
  // preset 9 in place.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(types[0], 9u);
  size = 0;
  // A capacity of 0 is an error even though there is nothing to return; the logic error thrown for
  // it reaches the client as kWhat.
  EXPECT_EQ(Get(Addr("spct"), size, types), kWhat);
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (std::logic_error): \"ioDataSize is 0.\""));
}

}  // namespace
