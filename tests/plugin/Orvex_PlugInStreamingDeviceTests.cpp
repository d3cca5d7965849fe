// Streaming devices that clients create and delete through the plug-in object, on hardware and
// routes of the tests' making; the "additive_routing" feature is off. Every test case runs in a
// process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientDeviceTestSupport.h"

namespace {

using namespace clientdevicetest;
using plugintest::CountText;
using plugintest::Logged;
using propertytest::kNope;
using propertytest::kSize;
using propertytest::kWhat;
using propertytest::kWho;
using routeconfigurationtest::Code;
using routeconfigurationtest::Entries;
using routeconfigurationtest::Number;
using routeconfigurationtest::Numbers;

// The code and the number together identify a device in the lookups below. For a device that does
// not exist, DeviceID gives 0 and OutputTypes gives an empty list, and the tests use both answers
// to show that nothing was created or that a deletion took effect.
const ox::DeviceIdentity kStreamingDevice{FourCC("vlrx"), 0};

// Adds only a request builder. The plug-in, the log sink and the request and reply record come
// from the base fixture.
class StreamingDevices : public ClientDevices {
 protected:
  // Builds entries with a type code and a port list without checking either, so the same helper
  // serves valid requests and refused ones such as two ports for one device.
  Entries Streaming(const char* inType, std::vector<uint32_t> inPortIDs) {
    return {{kOrvexPlugInPropertyOXTKey, Code(inType)}, {kOrvexPlugInPortIDsKey, Numbers(inPortIDs)}};
  }
};

// The refusals run first, while no streaming device exists, so each one has to come from its own
// request. The successful creation follows, and then the same request again, which must fail
// because of the device that is now there.
TEST_F(StreamingDevices, ACreatedDeviceTakesItsPortOnce) {
  struct Case {
    const char* name;
    Entries request;
    CorvailStatus status;
    std::string logged;
  };
  const uint32_t streamingPort = OutputPortID("plma");
  // A logic or runtime error comes back as kWhat, an illegal operation error as kNope. The mirror
  // key alone satisfies the check that one of two keys is present and then fails on a port count
  // of 0; with neither key the request fails at the presence check itself. The on-demand case must
  // stay last, because the count after the loop reads the log it leaves.
  const Case refused[] = {
      {"mirror only",
       {{kOrvexPlugInPropertyOXTKey, Code("vmus")}, {kOrvexPlugInMirrorOXTKey, Code("vlrx")}},
       kWhat,
       "EXCEPTION (std::logic_error): \"Only one port ID can be specified (actual specified = 0)\""},
      {"two ports", Streaming("vlrx", {streamingPort, OutputPortID("phdm")}), kWhat,
       "EXCEPTION (std::logic_error): \"Only one port ID can be specified (actual specified = 2)\""},
      {"no ports",
       {{kOrvexPlugInPropertyOXTKey, Code("vlrx")}},
       kNope,
       "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexPlugInPropertyCreateOXT - either "
       "kOrvexPlugInMirrorOXTKey or kOrvexPlugInPortIDsKey is required. has mirror oxt key: 0 has portIDs key: 0\""},
      {"no type",
       {{kOrvexPlugInPortIDsKey, Numbers({streamingPort})}},
       kNope,
       "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexPlugInPropertyCreateOXT - "
       "kOrvexPlugInPropertyOXTKey is required\""},
      // The default-device test comes before the port-type test.
      {"default device's port", Streaming("vmus", {OutputPortID("plms")}), kWhat,
       "EXCEPTION (std::runtime_error): \"Default OXT is using the requested port " +
           std::to_string(OutputPortID("plms")) + "\""},
      {"not a streaming port", Streaming("vmus", {OutputPortID("phdm")}), kWhat,
       "EXCEPTION (std::logic_error): \"Unsupported port type phdm specified for OXT creation\""},
      {"on demand without the feature",
       {{kOrvexPlugInPropertyOXTKey, Code("vodd")}, {kOrvexPlugInPropertyContextIDKey, Number(5)}},
       kNope,
       "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexPlugInPropertyCreateOXT - unknown OXT type vodd\""},
  };
  for (const Case& c : refused) {
    // Without this, a message from an earlier case could satisfy the check of a later one; the
    // first two differ only in the count they report.
    mSink.Clear();
    EXPECT_EQ(DeviceRequest("oxtc", c.request), c.status) << c.name;
    EXPECT_TRUE(Logged(mSink, c.logged)) << c.name;
    // A refused creation leaves neither a reply nor a stored request behind.
    EXPECT_EQ(DeviceReply(), nullptr) << c.name;
    EXPECT_EQ(mPlugIn->GetPublication().GetOXTCreationRequest(), nullptr) << c.name;
  }
  // The sink was last cleared before the on-demand case, so it holds that case alone. The single
  // hit shows that the creation message is logged before the type is found to be unknown.
  EXPECT_EQ(CountText(mSink, "Creating OXT of type vodd"), 1u);

  mSink.Clear();
  ASSERT_EQ(DeviceRequest("oxtc", Streaming("vlrx", {streamingPort})), 0);
  // A creation that goes through logs this text twice, against once for the refused vodd.
  EXPECT_EQ(CountText(mSink, "Creating OXT of type vlrx"), 2u);
  EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ OXT Creation ]. Route description:"));
  ASSERT_NE(DeviceReply(), nullptr);
  // The size is that of one object reference, not of the dictionary it leads to.
  EXPECT_EQ(mDeviceRecord.mReplySize, 8u);
  EXPECT_EQ(routeconfigurationtest::NumberAt(DeviceReply(), "route change reason"), FourCC("rdsp"));
  EXPECT_EQ(OutputTypes(kStreamingDevice), std::vector<uint32_t>{FourCC("plma")});
  EXPECT_NE(DeviceID(kStreamingDevice), 0u);
  // The default device keeps its own port: the new device takes plma and nothing from plms.
  EXPECT_EQ(OutputTypes({FourCC("vdef"), 0}), std::vector<uint32_t>{FourCC("plms")});
  ASSERT_NE(mPlugIn->GetPublication().GetOXTCreationRequest(), nullptr);
  EXPECT_EQ(mPlugIn->GetPublication().GetOXTCreationRequest()->mPortIDs, std::vector<uint32_t>{streamingPort});

  // The kind is enabled now: a second one is refused before its port is looked at.
  mSink.Clear();
  EXPECT_EQ(DeviceRequest("oxtc", Streaming("vlrx", {streamingPort})), kWhat);
  EXPECT_TRUE(Logged(mSink, "PRECONDITION FAILURE (std::logic_error)."));
  // The refused second request must not disturb the device that the first one made.
  EXPECT_EQ(OutputTypes(kStreamingDevice), std::vector<uint32_t>{FourCC("plma")});
}

// Creation and deletion put the same demands on the record, so both selectors run through one
// table. Each case breaks a single demand: the first three have a reply slot and the full 32 bytes
// but no dictionary, the last two have a valid dictionary but lack the slot or 8 of the bytes.
TEST_F(StreamingDevices, TheRecordMustCarryADictionaryAndAReplySlot) {
  uint32_t size = 0;
  EXPECT_EQ(Size(plugintest::Addr("oxtc"), size), 0);
  EXPECT_EQ(size, 32u);
  const TL::QB::ObjectRef text = TL::QB::MakeString("not a request");
  const TL::QB::ObjectRef request = routeconfigurationtest::Dictionary(Streaming("vlrx", {OutputPortID("plma")}));
  // Bytes that name no object although a dictionary's type sits where an object keeps its own:
  // refused before anything reads through them.
  uint64_t notAnObject[16] = {};
  // Index 1 of an array of 64-bit words is byte offset 8.
  notAnObject[1] = QBDictionaryGetTypeID();
  struct Case {
    const char* name;
    // An integer rather than a reference, so that the table can also hold 0 and the address of
    // bytes that are no object.
    uintptr_t value;
    bool replySlot;
    uint32_t dataSize;
    CorvailStatus status;
  };
  const Case cases[] = {
      {"a string", reinterpret_cast<uintptr_t>(text.get()), true, 32, kNope},
      {"no request", 0, true, 32, kNope},
      {"no object", reinterpret_cast<uintptr_t>(notAnObject), true, 32, kNope},
      {"no reply slot", reinterpret_cast<uintptr_t>(request.get()), false, 32, kSize},
      {"short record", reinterpret_cast<uintptr_t>(request.get()), true, 24, kSize},
  };
  for (const char* selector : {"oxtc", "oxtd"}) {
    for (const Case& c : cases) {
      mSink.Clear();
      // The record is built anew for each case, so nothing written into one can reach the next.
      PlugInRequestData record{c.value, 0, 0, c.replySlot ? &mDeviceReply : nullptr, 0, 0};
      EXPECT_EQ(Set(Global(selector), c.dataSize, &record), c.status) << selector << c.name;
      EXPECT_EQ(mDeviceReply, nullptr) << selector << c.name;
      // Only the dictionary refusals are matched to a message, which names the selector in use.
      // The size refusals are judged by status alone.
      if (c.status == kNope) {
        EXPECT_TRUE(Logged(mSink, std::string("EXCEPTION (kCorvailHardwareIllegalOperationError): \"[") + selector +
                                      "/glob/0]: the request is not a dictionary\""))
            << selector << c.name;
      }
    }
    // Present and settable, but nothing to read.
    uint64_t untouched = 0x5A5A;
    // The variable held 32 from the size query above and must now match the 8 bytes of the buffer.
    // The filler value shows that the read succeeds without writing anything.
    size = 8;
    EXPECT_EQ(Get(Global(selector), size, &untouched), 0);
    EXPECT_EQ(untouched, 0x5A5Au);
  }
  EXPECT_EQ(OutputTypes(kStreamingDevice), std::vector<uint32_t>{});
}

// Runs one device through its whole life: a deletion refused before it exists, its creation,
// refused deletions that must leave it alone, the real deletion, and a second creation.
TEST_F(StreamingDevices, DeletionByObjectIDEndsTheStoredRequest) {
  const CorvailObjectID defaultID = DeviceID({FourCC("vdef"), 0});
  EXPECT_EQ(DeviceRequest("oxtd", {{kOrvexPlugInPropertyOXTKey, Number(defaultID)}}), kWhat);
  EXPECT_TRUE(Logged(mSink, "PRECONDITION FAILURE (std::logic_error)."));
  ASSERT_EQ(DeviceRequest("oxtc", Streaming("vlrx", {OutputPortID("plma")})), 0);
  const CorvailObjectID streamingID = DeviceID(kStreamingDevice);
  // Stops here on 0, because the deletion below and the final lookup mean something only if the
  // device had a real ID.
  ASSERT_NE(streamingID, 0u);

  struct Case {
    const char* name;
    Entries request;
    CorvailStatus status;
    std::string logged;
  };
  // The default device is refused here as it was before the streaming device existed, so having
  // another device does not make it deletable. The last case carries an unrelated key, so the
  // dictionary is not empty and the refusal comes from the missing ID.
  const Case refused[] = {
      {"no OXT with the ID",
       {{kOrvexPlugInPropertyOXTKey, Number(999)}},
       kWhat,
       "EXCEPTION (std::logic_error) [oxt is NULL]: \"No OXT of id 999 found\""},
      {"the default device",
       {{kOrvexPlugInPropertyOXTKey, Number(defaultID)}},
       kWhat,
       "PRECONDITION FAILURE (std::logic_error)."},
      {"on demand without the feature",
       {{kOrvexPlugInPropertyContextIDKey, Number(5)}},
       kNope,
       "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexPlugInPropertyDeleteOXT - invalid dictionary\""},
      {"no key",
       {{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}},
       kNope,
       "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexPlugInPropertyCreateOXT - the id key is required\""},
  };
  for (const Case& c : refused) {
    mSink.Clear();
    EXPECT_EQ(DeviceRequest("oxtd", c.request), c.status) << c.name;
    EXPECT_TRUE(Logged(mSink, c.logged)) << c.name;
    // The stored creation request must survive each refused deletion; only the successful one
    // below clears it.
    EXPECT_NE(mPlugIn->GetPublication().GetOXTCreationRequest(), nullptr) << c.name;
  }

  mSink.Clear();
  ASSERT_EQ(DeviceRequest("oxtd", {{kOrvexPlugInPropertyOXTKey, Number(streamingID)}}), 0);
  EXPECT_TRUE(Logged(mSink, "Deleting OXT (ID: " + std::to_string(streamingID) + ")"));
  EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ OXT Deletion ]. Route description:"));
  ASSERT_NE(DeviceReply(), nullptr);
  EXPECT_EQ(mDeviceRecord.mReplySize, 8u);
  // Both traces of the device have to go: its entry in the lookup and the stored request.
  EXPECT_EQ(DeviceID(kStreamingDevice), 0u);
  EXPECT_EQ(mPlugIn->GetPublication().GetOXTCreationRequest(), nullptr);
  // The kind can be created again.
  EXPECT_EQ(DeviceRequest("oxtc", Streaming("vlrx", {OutputPortID("plma")})), 0);
  EXPECT_EQ(OutputTypes(kStreamingDevice), std::vector<uint32_t>{FourCC("plma")});
}

// The request is a well-formed dictionary, so the refusal comes from the selectors themselves.
// They answer kWho to size and data queries alike, whereas creating a vodd device with the feature
// off gives kNope.
TEST_F(StreamingDevices, TheOnDemandQueriesNeedTheFeature) {
  const TL::QB::ObjectRef request = routeconfigurationtest::Dictionary({{kOrvexPlugInPropertyOXTKey, Code("vodd")}});
  for (const char* selector : {"odrs", "odra"}) {
    uint32_t size = 4;
    uint32_t answer = 0;
    EXPECT_EQ(Size(Global(selector), size, 8, request.get()), kWho) << selector;
    EXPECT_EQ(Get(Global(selector), size, &answer, 8, request.get()), kWho) << selector;
  }
}

}  // namespace
