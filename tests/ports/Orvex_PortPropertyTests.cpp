// The property protocol of a published port object: the checks in their order, answers from the
// port, related ports, trim gains, associated ports, sub-port descriptions and client references.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallChecks.h"
#include "PortObjectTestSupport.h"
#include "TestDeviceKind.h"
#include "fennick/QBNumber.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace porttest;

// Sends property requests to a published port object and checks the status, the sizes and the
// values against facts the test gave the port. The fixture starts the manager, and Publish
// connects a port and returns the object that stands for it. ReadList and ReadObject wrap
// GetPropertyData, whose size argument carries the room in and the bytes written out. Where plain
// facts are not enough, small port and device classes supply trim gains, a switch, associated
// ports or identifiers, and some tests change these after publication to show that answers are
// worked out on request.
constexpr CorvailStatus kWho = kCorvailHardwareUnknownPropertyError;
constexpr CorvailStatus kSize = kCorvailHardwareBadPropertySizeError;
constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;

// The defaults suit most requests, global scope and element 0. The element matters for 'spdr',
// where it names the sub-port.
CorvailPropertyAddress Address(const char* inSelector, const char* inScope = "glob", uint32_t inElement = 0) {
  return CorvailPropertyAddress{Code(inSelector), Code(inScope), inElement};
}

using oxtest::StatusOf;

// A device that reports trim gains for its ports.
class TrimDevice : public oxtest::TestDeviceKind {
 public:
  std::string GetDescription() const override { return "[ trim device ]"; }
  CorvailObjectID GetObjectID() const override { return 77; }
  ox::VLQBString CopyUID() const override { return ox::VLQBString(); }
  // The answer is the same for whichever port asks and is copied on each call, so a test can
  // change mGains under a published port and the next request sees it.
  std::vector<float> GetTrimGains(const ox::Port&) const override { return mGains; }
  std::vector<float> mGains;
};

// A port with a switch, associated ports and a 'wsag' of its own.
class KindPort : public TestBasicPort {
 public:
  explicit KindPort(const PortFacts& inFacts) : TestBasicPort(inFacts) {}
  // Adds 'wsag' to what the base class supports; other selectors are answered as for a plain port.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return inAddress.mSelector == FourCC("wsag") || TestBasicPort::HasProperty(inAddress);
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inSize,
                               const void* inQualifier) const override {
    // The size is that of one reference, not of the array behind it, however many ports are
    // associated.
    if (inAddress.mSelector == FourCC("wsag")) return sizeof(QBTypeRef);
    return TestBasicPort::GetPropertyDataSize(inAddress, inSize, inQualifier);
  }
  bool GetPortSwitch() const override { return true; }
  // The text is kept so that a test can tell a write that arrived from one that was refused
  // earlier.
  void SetPortSwitch(QBStringRef inSwitch) override { mSwitch = ox::QBStringToStdString(inSwitch); }
  ox::PortList CopyAssociatedPorts() const override { return mAssociated; }
  ox::PortList mAssociated;
  std::string mSwitch;
};

class PortPropertyTest : public PortObjectTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first. After Start the manager listens, so a port
    // connected by Publish gets its object straight away.
    PortObjectTest::SetUp();
    Start();
  }
  // Connected, and so published; the object that stands for it.
  ox::Orvex_Port& Publish(const std::shared_ptr<ox::Port>& inPort) {
    // Instantiate has to come before UpdatePortConnectionState, which passes on the state the port
    // has at that moment; a port not yet connected would get no object to find below.
    inPort->Instantiate();
    mPorts.push_back(inPort);
    Manager().UpdatePortConnectionState(inPort);
    ox::Orvex_Port* const object = mManager->FindPortByObjectID(IDOf(inPort));
    EXPECT_NE(object, nullptr);
    return *object;
  }
  static std::vector<uint32_t> ReadList(ox::Orvex_Port& inObject, const CorvailPropertyAddress& inAddress,
                                        uint32_t inRoom, uint32_t* outSize = nullptr) {
    // One element more than the room asks for, so the buffer is never empty, even for a room of 0.
    // The filling makes unwritten places stand out from real IDs.
    std::vector<uint32_t> values(inRoom / sizeof(uint32_t) + 1, 0xFFFFFFFFu);
    uint32_t size = inRoom;
    inObject.GetPropertyData(inAddress, 0, nullptr, size, values.data());
    if (outSize != nullptr) *outSize = size;
    // The call has replaced the room with the bytes written, so 8 bytes leave a list of 2 IDs.
    values.resize(size / sizeof(uint32_t));
    return values;
  }
  static TL::QB::ObjectRef ReadObject(ox::Orvex_Port& inObject, const CorvailPropertyAddress& inAddress,
                                      uint32_t inQualifierSize = 0, const void* inQualifier = nullptr) {
    QBTypeRef value = nullptr;
    uint32_t size = sizeof(value);
    inObject.GetPropertyData(inAddress, inQualifierSize, inQualifier, size, &value);
    // Takes over the reference the object handed out without adding another, so it is released
    // when the result goes.
    return TL::QB::ObjectRef(value);
  }
};

TEST_F(PortPropertyTest, EveryCallPassesItsChecksInTheirOrder) {
  ox::Orvex_Port& object = Publish(MakePort());
  uint32_t value = 0;
  // A full DSP qualifier is these two values, 8 bytes. The last row passes the same data with a
  // size of 4 to show that the size is what gets refused.
  const uint32_t pair[2] = {Code("bem2"), 0};
  struct Case {
    const char* what;
    std::function<void()> call;
    CorvailStatus status;
    const char* line;
  };
  // Each row breaks one rule and keeps to the ones checked before it: the row without out data,
  // for instance, uses a known selector and the right size of 4.
  const Case cases[] = {
      {"unknown size", [&] { object.GetPropertyDataSize(Address("zzzz"), 0, nullptr); }, kWho,
       "HAL PRECONDITION FAILURE: Property [zzzz/glob/0] is not supported."},
      {"qualifier without data", [&] { object.GetPropertyDataSize(Address("ptyp"), 4, nullptr); }, kSize, nullptr},
      {"no out data",
       [&] {
         uint32_t size = 4;
         object.GetPropertyData(Address("ptyp"), 0, nullptr, size, nullptr);
       },
       kSize, "HAL PRECONDITION FAILURE: Variable outData for property [ptyp/glob/0] is NULL."},
      {"not settable", [&] { object.SetPropertyData(Address("ptyp"), 0, nullptr, 4, &value, nullptr); }, kNope,
       "HAL PRECONDITION FAILURE: Property [ptyp/glob/0] is not settable."},
      {"two bytes of a type",
       [&] {
         uint32_t size = 2;
         object.GetPropertyData(Address("ptyp"), 0, nullptr, size, &value);
       },
       kSize,
       "HAL PRECONDITION FAILURE: Provided data size for property [ptyp/glob/0] did not match required size "
       "(passed: 2; required: 4)."},
      {"a DSP qualifier of four bytes", [&] { object.GetPropertyDataSize(Address("dspr"), 4, pair); }, kSize, nullptr},
  };
  for (const Case& c : cases) {
    mSink.Clear();
    EXPECT_EQ(StatusOf(c.call), c.status) << c.what;
    // Rows without a line are judged by their status alone.
    if (c.line != nullptr) {
      EXPECT_EQ(CountText(mSink, c.line), 1u) << c.what;
    }
  }
  EXPECT_FALSE(object.HasProperty(Address("zzzz")));
  // With all 8 qualifier bytes the same kind of request passes, and the answer takes 4 bytes.
  EXPECT_EQ(object.GetPropertyDataSize(Address("dspr"), 8, pair), 4u);
  EXPECT_EQ(object.GetPropertyDataSize(Address("dsps"), 8, pair), 4u);
}

TEST_F(PortPropertyTest, FieldAnswersComeFromThePort) {
  PortFacts facts;
  facts.mType = FourCC("pmbi");
  // These flags show up in the answers below: visible gives 'pvis' 1, and an input that is not
  // Bluetooth-like in its flags leaves 'pbin' at 0.
  facts.mFlags = ox::kPortFlag_Input | ox::kPortFlag_Visible;
  facts.mName = "Mic";
  ox::Orvex_Port& object = Publish(MakePort(facts));
  struct Case {
    const char* selector;
    uint32_t expected;
  };
  const Case cases[] = {{"ptyp", Code("pmbi")}, {"pctp", Code("pcbi")}, {"pvis", 1}, {"pbin", 0},
                        {"pihp", 0},            {"psps", 1},            {"pown", 0}, {"scms", 0}};
  for (const Case& c : cases) {
    // Starts with a value no row expects, so the rows that expect 0 prove that the answer was
    // written.
    uint32_t value = 0xFFFFFFFFu;
    uint32_t size = sizeof(value);
    object.GetPropertyData(Address(c.selector), 0, nullptr, size, &value);
    EXPECT_EQ(value, c.expected) << c.selector;
  }
  // A selector is supported only while the port has something to say for it, so these four are
  // missing because of the facts above, not because they are unknown.
  EXPECT_FALSE(object.HasProperty(Address("pept"))) << "no type attribute";
  EXPECT_FALSE(object.HasProperty(Address("pnfo"))) << "no port info";
  EXPECT_FALSE(object.HasProperty(Address("ppsw")));
  EXPECT_FALSE(object.HasProperty(Address("pacs"))) << "no sub-ports";
  EXPECT_EQ(ox::QBStringToStdString(static_cast<QBStringRef>(ReadObject(object, Address("pnam")).get())), "Mic");
  // Having no siblings is not an error: the property answers with a size of 0.
  EXPECT_EQ(object.GetPropertyDataSize(Address("psib"), 0, nullptr), 0u) << "no siblings";
}

TEST_F(PortPropertyTest, RelatedPortsAreThePublishedConnectedOnesOfTheScopeInAscendingOrder) {
  const auto port = MakePort(PortFacts{});
  PortFacts inputFacts;
  inputFacts.mFlags = ox::kPortFlag_Input | ox::kPortFlag_Visible;
  PortFacts outputFacts;
  outputFacts.mFlags = ox::kPortFlag_Visible;
  const auto inputA = MakePort(inputFacts);
  const auto output = MakePort(outputFacts);
  const auto inputB = MakePort(inputFacts);
  const auto hidden = MakePort(PortFacts{});
  ox::Orvex_Port& object = Publish(port);
  // The IDs are taken in the order of publication, and the lists below rely on a, o and b rising
  // in that order.
  const CorvailObjectID a = Publish(inputA).GetObjectID();
  const CorvailObjectID o = Publish(output).GetObjectID();
  const CorvailObjectID b = Publish(inputB).GetObjectID();
  Publish(hidden);
  // Added in a different order from that of publication, so a list that merely followed the adding
  // order would fail. The hidden port is published as well, yet no row expects its ID.
  for (const auto& sibling : {inputB, output, hidden, inputA}) port->AddSiblingPort(sibling);

  struct Case {
    const char* scope;
    std::vector<uint32_t> ids;
  };
  // In bytes the rows come to 8, 4 and 12, at 4 for each ID.
  const Case cases[] = {{"inpt", {a, b}}, {"outp", {o}}, {"glob", {a, o, b}}};
  for (const Case& c : cases) {
    const CorvailPropertyAddress siblings = Address("psib", c.scope);
    EXPECT_EQ(object.GetPropertyDataSize(siblings, 0, nullptr), 4 * c.ids.size()) << c.scope;
    uint32_t written = 0;
    EXPECT_EQ(ReadList(object, siblings, 64, &written), c.ids) << c.scope;
    // The room was 64 bytes, so the size that comes back has to be what was written, not what was
    // offered.
    EXPECT_EQ(written, 4 * c.ids.size()) << c.scope;
  }
  // Room for 8 bytes takes the two lowest IDs; the third is dropped without an error.
  EXPECT_EQ(ReadList(object, Address("psib", "glob"), 8), (std::vector<uint32_t>{a, o})) << "never past the room";

  for (const auto& sibling : {inputA, output, inputB}) Disconnect(sibling);
  // The siblings are still attached to the port, but a disconnected one no longer counts.
  EXPECT_EQ(object.GetPropertyDataSize(Address("psib", "glob"), 0, nullptr), 0u);
}

TEST_F(PortPropertyTest, TrimGainsFillOnlyTheRoomGiven) {
  TrimDevice device;
  device.mGains = {-1.5f, 0.25f, 2.0f};
  PortFacts facts;
  facts.mDevice = &device;
  ox::Orvex_Port& object = Publish(MakePort(facts));
  // Three gains of 4 bytes each.
  EXPECT_EQ(object.GetPropertyDataSize(Address("trim"), 0, nullptr), 12u);
  float gains[3] = {0, 0, 0};
  // Room for two of the three gains. The array itself has three places, so a write past the room
  // would show as a changed third value.
  uint32_t size = 8;
  object.GetPropertyData(Address("trim"), 0, nullptr, size, gains);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(gains[0], -1.5f);
  EXPECT_EQ(gains[1], 0.25f);
  EXPECT_EQ(gains[2], 0.0f);
  device.mGains.clear();
  // With no gains the property disappears altogether instead of answering with a size of 0.
  EXPECT_FALSE(object.HasProperty(Address("trim")));
}

TEST_F(PortPropertyTest, AssociatedPortsWithoutAnObjectAreZero) {
  auto port = std::make_shared<KindPort>(PortFacts{});
  const auto published = MakePort(PortFacts{});
  // The second port is never published, so it has no ID to give.
  port->mAssociated = {published, MakePort(PortFacts{})};
  ox::Orvex_Port& object = Publish(port);
  // Published after the port that refers to it, so the ID has to be looked up when the list is
  // read.
  const CorvailObjectID id = Publish(published).GetObjectID();
  const TL::QB::ObjectRef ids = ReadObject(object, Address("wsag"));
  // The 0 holds the place of the unpublished port, so positions in the array still match those of
  // the associated ports.
  EXPECT_EQ(ox::VLQBArray(static_cast<QBArrayRef>(ids.get()), false).ToUInt32Vector(),
            (std::vector<uint32_t>{id, 0}));
  QBTypeRef value = nullptr;
  uint32_t size = 4;
  // Four bytes cannot hold the 8-byte reference, and the call is refused instead of filling a part
  // of it.
  EXPECT_EQ(StatusOf([&] { object.GetPropertyData(Address("wsag"), 0, nullptr, size, &value); }), kSize);
}

TEST_F(PortPropertyTest, APortSwitchWriteTakesOnlyAStringReference) {
  auto port = std::make_shared<KindPort>(PortFacts{});
  ox::Orvex_Port& object = Publish(port);
  const TL::QB::StringRef on = TL::QB::MakeString("on");
  const TL::QB::ObjectRef number = TL::QB::MakeUInt32Number(1);
  struct Case {
    const char* what;
    QBTypeRef reference;
    CorvailStatus status;
  };
  // Null and a number have the right data size of 8 bytes; they are refused for what the reference
  // leads to, though the status is the one for a bad size.
  const Case cases[] = {{"null", nullptr, kSize}, {"a number", number.get(), kSize}, {"a string", on.get(), 0}};
  for (const Case& c : cases) {
    // Emptied for each row, so the text found afterwards can only come from that row's write.
    port->mSwitch.clear();
    EXPECT_EQ(StatusOf([&] { object.SetPropertyData(Address("ppsw"), 0, nullptr, 8, &c.reference, nullptr); }),
              c.status)
        << c.what;
    EXPECT_EQ(port->mSwitch, c.status == 0 ? "on" : "") << c.what;
  }
  QBTypeRef value = nullptr;
  uint32_t size = 8;
  // The switch can be written but not read, even with room of the right size.
  EXPECT_EQ(StatusOf([&] { object.GetPropertyData(Address("ppsw"), 0, nullptr, size, &value); }), kWho)
      << "a get fails as for an unknown selector";
}

TEST_F(PortPropertyTest, ASubPortDescriptionReadsTheRequestOnlyFromALiveDictionary) {
  const ox::PolarPatternConfig omni(Code("int1"), {}, Code("omni"), -1, {});
  // The last list names modes in which the pattern is left out, here 'imdf'. The omni pattern has
  // an empty list and stays.
  const ox::PolarPatternConfig cardioid(Code("int2"), {}, Code("card"), -1, {Code("imdf")});
  PortFacts facts;
  // The first sub-port has a region and an orientation, the second has neither, and that decides
  // which of them can be described.
  facts.mSubPorts = {std::make_shared<ox::SubPort>(Code("sub1"), Code("cm01"), 0, ox::Option<uint32_t>(Code("rgn1")),
                                                   ox::Option<uint32_t>(Code("ornt")),
                                                   std::vector<ox::PolarPatternConfig>{omni, cardioid}, ox::VLQBString()),
                     std::make_shared<ox::SubPort>(Code("sub2"), Code("cm02"), 0, ox::Option<uint32_t>(),
                                                   ox::Option<uint32_t>(), std::vector<ox::PolarPatternConfig>{omni},
                                                   ox::VLQBString())};
  ox::Orvex_Port& object = Publish(MakePort(facts));
  const CorvailPropertyAddress described = Address("spdr", "glob", Code("sub1"));
  EXPECT_TRUE(object.HasProperty(described));
  EXPECT_FALSE(object.HasProperty(Address("spdr", "glob", Code("sub2")))) << "no region";
  EXPECT_FALSE(object.HasProperty(Address("spdr", "glob", Code("none"))));

  // The default request's mode 'imdf' leaves the cardioid pattern out.
  const TL::QB::ObjectRef description = ReadObject(object, described);
  // This and the pattern array below are borrowed from the description, which has to stay alive
  // while they are read.
  const auto dictionary = static_cast<QBDictionaryRef>(description.get());
  EXPECT_EQ(TL::QB::NumberToOptionalUInt32(TL::QB::FindValue(dictionary, "region")).value_or(0), Code("rgn1"));
  EXPECT_EQ(TL::QB::NumberToOptionalUInt32(TL::QB::FindValue(dictionary, "orientation")).value_or(0), Code("ornt"));
  const auto patterns = static_cast<QBArrayRef>(TL::QB::FindValue(dictionary, "polar pattern"));
  EXPECT_EQ(ox::VLQBArray(patterns, false).ToUInt32Vector(), std::vector<uint32_t>{Code("omni")});

  const uint32_t fourBytes = 0;
  // A qualifier of the wrong size throws a general error with its own text, whereas one of the
  // right size that is no dictionary ends in a status, as the last check shows.
  EXPECT_EQ(ErrorOf([&] { ReadObject(object, described, 4, &fourBytes); }), "Precondition failure.");
  const TL::QB::ObjectRef number = TL::QB::MakeUInt32Number(1);
  // The qualifier is the address of a reference, so the number arrives with the 8 bytes a
  // dictionary would have, and just its type gives it away.
  const QBTypeRef notADictionary = number.get();
  EXPECT_EQ(StatusOf([&] { ReadObject(object, described, 8, &notADictionary); }), kSize);
}

TEST_F(PortPropertyTest, DeviceIdentifiersAreAStringTheCallerOwns) {
  // Local to this test: it adds identifiers to a plain port and leaves the rest as it is.
  class IdentifiedPort : public TestBasicPort {
   public:
    using TestBasicPort::TestBasicPort;
    bool HasDeviceIdentifiers() const override { return true; }
    std::string CopyDeviceIdentifiers() const override { return "ids"; }
  };
  ox::Orvex_Port& object = Publish(std::make_shared<IdentifiedPort>(PortFacts{}));
  uint32_t present = 0;
  uint32_t size = 4;
  object.GetPropertyData(Address("doap"), 0, nullptr, size, &present);
  EXPECT_EQ(present, 1u);
  const TL::QB::ObjectRef identifiers = ReadObject(object, Address("dpid"));
  // The reader's wrapper adds no reference, so a count of 1 means the object kept none for itself
  // and the string goes when the wrapper does.
  EXPECT_EQ(QBGetRetainCount(identifiers.get()), 1) << "one reference, the caller's";
  EXPECT_EQ(ox::QBStringToStdString(static_cast<QBStringRef>(identifiers.get())), "ids");
}

}  // namespace
