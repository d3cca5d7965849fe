// The DSP graph a device runs for its client: loads through 'hdsp' as each answer says, and the
// graph's properties and parameters by code.
#include "HostTestSupport.h"
#include "fennick/QBDictionary.h"

namespace corvail::test {
namespace {

// Creates a device whose description says how it answers a graph load, writes a dictionary to its
// 'hdsp' property and compares the text held afterwards, and the number of announcements, with the
// row for that answer. Description and HeldGraphText must agree on the key "dsp graph", since one
// writes the entry and the other looks it up. The second test uses the parameter and property from
// the same device text, naming each by a code passed as the qualifier.
std::string DeviceWithGraph(const std::string& uid, const std::string& load) {
  // uid and load are pasted into the JSON as they are, so neither may hold a quote or a backslash.
  return R"({"uid": ")" + uid + R"(", "streams": [{"direction": "output", "channels": 2}],
             "hostGraph": {"load": ")" + load + R"(", "parameters": {"mspw": 0.25},
                           "properties": {"sppe": {"u32": 7}}}})";
}

// A one-entry dictionary {"dsp graph": text} (+1).
QBDictionaryRef Description(const char* text) {
  QBStringRef key = QBStringCreateWithCString(nullptr, "dsp graph", kQBStringEncodingUTF8);
  QBStringRef value = QBStringCreateWithCString(nullptr, text, kQBStringEncodingUTF8);
  const void* keys[] = {key};
  const void* values[] = {value};
  QBDictionaryRef d = QBDictionaryCreate(nullptr, keys, values, 1, &kQBTypeDictionaryKeyCallBacks,
                                         &kQBTypeDictionaryValueCallBacks);
  QBRelease(key);
  QBRelease(value);
  return d;
}

std::string HeldGraphText(CorvailObjectID device) {
  QBTypeRef held = nullptr;
  if (Get(device, Addr("hdsp", "outp"), &held) != 0 || held == nullptr) return "<none>";
  QBStringRef key = QBStringCreateWithCString(nullptr, "dsp graph", kQBStringEncodingUTF8);
  const auto* text = static_cast<QBStringRef>(QBDictionaryGetValue(static_cast<QBDictionaryRef>(held), key));
  const char* p = text != nullptr ? QBStringGetCStringPtr(text, kQBStringEncodingUTF8) : nullptr;
  // The characters belong to the held dictionary's string, so they are copied before held is
  // released.
  std::string out = p != nullptr ? p : "<no text>";
  QBRelease(key);
  QBRelease(held);
  return out;
}

class HostGraphTest : public HostTest {
 protected:
  CorvailObjectID Add(const std::string& json) {
    std::string error;
    const CorvailObjectID id = host->AddDevice(json, &error);
    // EXPECT is used because ASSERT works only in functions returning void; after a failure the
    // caller goes on with an ID of 0.
    EXPECT_NE(id, 0u) << error;
    return id;
  }
};

TEST_F(HostGraphTest, EachLoadAnswerHoldsWhatItSaysAndAnnouncesIt) {
  struct Case {
    const char* load;
    const char* held;
    size_t announcements;
  };
  // "alter" and "alterFirst" differ in what stays: the first ends with the device's own text after
  // one announcement, the second announces twice and ends with the text written.
  const Case cases[] = {{"store", "graph A", 1},
                        {"ignore", "<no text>", 0},
                        {"alter", "graph the device made of it", 1},
                        {"alterFirst", "graph A", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    // The answer's name is part of the UID because all four devices live in the same host and must
    // differ.
    const CorvailObjectID device = Add(DeviceWithGraph(std::string("Graph ") + c.load, c.load));
    Recorder recorder;
    const CorvailPropertyAddress hdsp = Addr("hdsp", "outp");
    ASSERT_EQ(CorvailObjectAddPropertyListener(device, &hdsp, &Recorder::Proc, &recorder), 0);
    QBDictionaryRef description = Description("graph A");
    EXPECT_EQ(Set(device, hdsp, description), 0);
    QBRelease(description);
    host->WaitForIdle();
    EXPECT_EQ(HeldGraphText(device), c.held);
    EXPECT_EQ(recorder.CountFor(device, FourCC("hdsp")), c.announcements);
    CorvailObjectRemovePropertyListener(device, &hdsp, &Recorder::Proc, &recorder);
  }
}

TEST_F(HostGraphTest, GraphCodesAnswerTheirValuesAndAnUnknownCodeIsWho) {
  const CorvailObjectID device = Add(DeviceWithGraph("Graph codes", "store"));
  const CorvailObjectID plain = Add(R"({"uid": "Plain", "streams": [{"direction": "output", "channels": 2}]})");
  const uint32_t mspw = FourCC("mspw");
  const uint32_t sppe = FourCC("sppe");
  const uint32_t none = FourCC("none");
  float value = 0.0f;
  EXPECT_EQ(Get(device, Addr("dgpm", "outp"), &value, 4, &mspw), 0);
  EXPECT_EQ(value, 0.25f);
  const float next = 0.5f;
  // Written through 'inpt' and read back through 'outp': both scopes reach the same parameter.
  // 0.25 and 0.5 are exact in binary, so plain equality works.
  const CorvailPropertyAddress dgpm = Addr("dgpm", "inpt");
  EXPECT_EQ(CorvailObjectSetPropertyData(device, &dgpm, 4, &mspw, sizeof(next), &next), 0);
  EXPECT_EQ(Get(device, Addr("dgpm", "outp"), &value, 4, &mspw), 0);
  EXPECT_EQ(value, 0.5f);
  EXPECT_EQ(Get(device, Addr("dgpm", "outp"), &value, 4, &none), FourCC("who?"));

  uint32_t size = 0;
  const CorvailPropertyAddress dgpr = Addr("dgpr", "outp");
  EXPECT_EQ(CorvailObjectGetPropertyDataSize(device, &dgpr, 4, &sppe, &size), 0);
  EXPECT_EQ(size, 4u);
  uint32_t word = 0;
  EXPECT_EQ(Get(device, dgpr, &word, 4, &sppe), 0);
  EXPECT_EQ(word, 7u);
  EXPECT_EQ(CorvailObjectGetPropertyDataSize(device, &dgpr, 4, &none, &size), FourCC("who?"));
  // The code is known, but a qualifier of 8 bytes is not a four-byte code, so the size decides
  // before the code does.
  EXPECT_EQ(Get(device, dgpr, &word, 8, &sppe), FourCC("!siz"));

  EXPECT_FALSE(CorvailObjectHasProperty(plain, &dgpr));
  const CorvailPropertyAddress inputLoad = Addr("hdsp", "inpt");
  EXPECT_FALSE(CorvailObjectHasProperty(device, &inputLoad));
}

}  // namespace
}  // namespace corvail::test
