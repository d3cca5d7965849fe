// Car head units: the ports each stream type makes and the streams it refuses, the connection
// code, the stream audio type written and waited for, and the voice-trigger updates.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_Kestrin_Kelvane.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"

namespace devicestest {
namespace {

using oxtest::CountStartingWith;
using oxtest::CountText;

// A car device: its stream type, streams (an input tap as the last input when asked), the
// connection type and extra properties.
std::string CarJson(const std::string& inUID, const char* inStreamType, bool inOutput, bool inInput, bool inTap,
                    const char* inConnection = "stwd", const std::string& inExtra = "") {
  std::string streams;
  const auto add = [&streams](const std::string& inStream) { streams += (streams.empty() ? "" : ", ") + inStream; };
  if (inOutput) add("{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}");
  if (inInput) add("{\"direction\": \"input\", \"channels\": 1, \"format\": \"f32\"}");
  if (inTap) {
    add("{\"direction\": \"input\", \"channels\": 2, \"format\": \"f32\", \"properties\": [{\"selector\": \"taps\","
        " \"value\": 1}]}");
  }
  return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
         "\", \"transportType\": \"rndl\", \"nominalSampleRate\": 48000, \"availableSampleRates\": [48000],"
         " \"streams\": [" + streams + "], \"properties\": [{\"selector\": \"stst\", \"value\": {\"fourcc\": \"" +
         inStreamType + "\"}}, {\"selector\": \"sttt\", \"value\": {\"fourcc\": \"" + inConnection + "\"}}" + inExtra +
         "]}";
}

// The car's stream audio type, applied by the head unit later (or never), and its vocoder
// information held by reference.
const std::string kAudioTypeAndVocoder =
    ", {\"selector\": \"stat\", \"value\": {\"fourcc\": \"none\"}, \"settable\": true, \"deferred\": true},"
    " {\"selector\": \"svcd\", \"value\": {\"plist\": {\"vocoder sample rate\": 16000.0, \"vocoder type\": 7}},"
    " \"settable\": true}";

class KestrinTest : public DeviceKindTest {
 protected:
  static std::shared_ptr<ox::Port> Port(const ox::Device_HAL_Common& inDevice, const char* inType) {
    for (const auto& port : inDevice.CopyPorts()) {
      if (port->GetPortType() == Code(inType)) return port;
    }
    return nullptr;
  }
  static bool IsSibling(const ox::Port& inPort, const std::shared_ptr<ox::Port>& inSibling) {
    for (const auto& sibling : inPort.CopySiblingPorts()) {
      if (sibling == inSibling) return true;
    }
    return false;
  }
  // The vocoder dictionary the host holds: {rate, type}.
  std::pair<double, int32_t> Vocoder(CorvailObjectID inID) const {
    QBTypeRef held = nullptr;
    uint32_t size = sizeof(held);
    const CorvailPropertyAddress address = Addr("svcd");
    EXPECT_EQ(CorvailObjectGetPropertyData(inID, &address, 0, nullptr, &size, &held), 0);
    const auto dictionary = static_cast<QBDictionaryRef>(held);
    double rate = -1.0;
    int32_t type = -1;
    const ox::VLQBString rateKey(QBStringCreateWithCString(nullptr, "vocoder sample rate", kQBStringEncodingUTF8));
    const ox::VLQBString typeKey(QBStringCreateWithCString(nullptr, "vocoder type", kQBStringEncodingUTF8));
    QBNumberGetValue(static_cast<QBNumberRef>(QBDictionaryGetValue(dictionary, rateKey.Get())), kQBNumberFloat64Type,
                     &rate);
    QBNumberGetValue(static_cast<QBNumberRef>(QBDictionaryGetValue(dictionary, typeKey.Get())), kQBNumberSInt32Type,
                     &type);
    QBRelease(held);
    return {rate, type};
  }
};

TEST_F(KestrinTest, AMainDeviceMakesSiblingOutputInputAndTapPorts) {
  ox::Device_HAL_Common& car = Initialized("Car", CarJson("Car", "stmn", true, true, true));
  const std::shared_ptr<ox::Port> output = Port(car, "psto");
  const std::shared_ptr<ox::Port> input = Port(car, "psti");
  const std::shared_ptr<ox::Port> tap = Port(car, "pcpt");
  ASSERT_NE(output, nullptr);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(car.CopyPorts().size(), 3u);
  EXPECT_TRUE(IsSibling(*output, input));
  EXPECT_TRUE(IsSibling(*input, output));
  EXPECT_TRUE(IsSibling(*tap, output));
  EXPECT_TRUE(IsSibling(*output, tap));
  EXPECT_FALSE(IsSibling(*input, tap));
  for (const auto& port : car.CopyPorts()) {
    EXPECT_EQ(port->GetConnectionType(), FourCC("pcwi"));
    // Every port type the kind makes has an element.
    EXPECT_EQ(car.GetPropertyElementForPortType(port->GetPortType()), 0u);
  }
  EXPECT_THROW(car.GetPropertyElementForPortType(FourCC("phpw")), std::logic_error);
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::logic_error): \"Unsupported OrvexPortType: phpw.\""), 1u);
}

TEST_F(KestrinTest, EachStreamTypeTakesOnlyItsStreams) {
  struct Case {
    const char* mType;
    bool mOutput, mInput, mTap;
    const char* mRefusal;  // null: accepted
    std::vector<std::string> mPorts;
  };
  const Case cases[] = {
      {"stal", true, false, false, nullptr, {"psta"}},
      {"stal", true, true, false, "Kestrin alternate audio device incorrectly has an input stream.", {}},
      {"stal", false, false, false, "Kestrin alternate audio device lacks an output stream.", {}},
      {"stmn", true, false, false, "Kestrin main audio device lacks an input stream.", {}},
      {"stmn", false, true, false, "Kestrin main audio device lacks an output stream.", {}},
      {"stax", true, false, false, nullptr, {"psao"}},
      {"stax", false, true, true, nullptr, {"psti", "pcpt"}},
      {"stax", true, true, false, "Kestrin aux audio device has incorrect streams", {}},
      {"stax", false, false, false, "Kestrin aux audio device has incorrect streams", {}},
      {"what", true, true, false, nullptr, {"psao", "psti"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mType) + " case " + std::to_string(index));
    const std::string uid = "Car" + std::to_string(index++);
    std::shared_ptr<ox::PhysicalDevice> device = Create(uid, CarJson(uid, c.mType, c.mOutput, c.mInput, c.mTap));
    ASSERT_NE(device, nullptr);
    mDevices.push_back(device);
    if (c.mRefusal != nullptr) {
      try {
        device->Initialize();
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.mRefusal);
      }
      EXPECT_TRUE(dynamic_cast<ox::Device_HAL_Common&>(*device).CopyPorts().empty());
      continue;
    }
    ASSERT_TRUE(device->Initialize());
    EXPECT_EQ(PortTypes(dynamic_cast<ox::Device_HAL_Common&>(*device)), c.mPorts);
  }
}

TEST_F(KestrinTest, AWirelessHeadUnitsPortsSayWireless) {
  ox::Device_HAL_Common& car = Initialized("Car", CarJson("Car", "stmn", true, true, false, "stwl"));
  ASSERT_EQ(car.CopyPorts().size(), 2u);
  for (const auto& port : car.CopyPorts()) EXPECT_EQ(port->GetConnectionType(), FourCC("pc!w"));
  EXPECT_EQ(CountStartingWith(mSink, "ASSERTION FAILURE: \"If hasInput (1) is true, tapInputPort"), 1u);
}

TEST_F(KestrinTest, TheAudioTypeIsWaitedForOnTheHeadUnitAndResetsTheVocoder) {
  ox::Device_HAL_Common& car = Initialized("Car", CarJson("Car", "stmn", true, true, false, "stwd", kAudioTypeAndVocoder));
  // Initialize already set the vocoder back.
  EXPECT_EQ(Vocoder(car.GetObjectID()), (std::pair<double, int32_t>{0.0, 0}));
  QBTypeRef other = nullptr;
  {
    const int32_t seven = 7;
    QBMutableDictionaryRef dictionary =
        QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
    const ox::VLQBString typeKey(QBStringCreateWithCString(nullptr, "vocoder type", kQBStringEncodingUTF8));
    QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt32Type, &seven);
    QBDictionarySetValue(dictionary, typeKey.Get(), number);
    QBRelease(number);
    other = dictionary;
  }
  car.SetPropertyData(Addr("svcd"), 0, nullptr, sizeof(other), &other);
  QBRelease(other);
  const uint32_t audioType = FourCC("medi");
  car.SetPropertyData(Addr("stat"), 0, nullptr, sizeof(audioType), &audioType);
  EXPECT_EQ(ReadU32(car.GetObjectID(), Addr("stat")), FourCC("medi"));
  EXPECT_EQ(Vocoder(car.GetObjectID()), (std::pair<double, int32_t>{0.0, 0}));
  uint32_t read = 0;
  uint32_t size = sizeof(read);
  car.GetPropertyData(Addr("stat"), 0, nullptr, size, &read);
  EXPECT_EQ(read, FourCC("medi"));
}

TEST_F(KestrinTest, AnAudioTypeTheHeadUnitNeverTakesTimesOutAndOnlyMainAndAuxDevicesHaveOne) {
  const std::string ignored =
      ", {\"selector\": \"stat\", \"value\": {\"fourcc\": \"none\"}, \"settable\": true, \"confirms\": false}";
  ox::Device_HAL_Common& car = Initialized("Car", CarJson("Car", "stmn", true, true, false, "stwd", ignored));
  const uint32_t audioType = FourCC("medi");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(StatusOf([&] { car.SetPropertyData(Addr("stat"), 0, nullptr, sizeof(audioType), &audioType); }),
            FourCC("what"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  EXPECT_EQ(CountText(mSink, "EXCEPTION (status) [error status is an error]: \"Timed out attempting to synchronize "
                             "kCorvailDevicePropertyRendleStreamAudioType.\""),
            1u);

  ox::Device_HAL_Common& alternate = Initialized("Alt", CarJson("Alt", "stal", true, false, false, "stwd", ignored));
  EXPECT_TRUE(alternate.HasProperty(Addr("stat")));
  uint32_t read = 0;
  uint32_t size = sizeof(read);
  EXPECT_THROW(alternate.GetPropertyData(Addr("stat"), 0, nullptr, size, &read), std::logic_error);
}

TEST_F(KestrinTest, AVoiceTriggerChangeUpdatesTheAuxPortsOnceAndTheSameValueNever) {
  const std::string trigger = ", {\"selector\": \"stvt\", \"value\": 0}, {\"selector\": \"stuu\", \"value\": \"car-1\"}";
  auto& car = dynamic_cast<ox::Device_Kestrin_Kelvane&>(
      Admitted("Aux", CarJson("Aux", "stax", true, false, false, "stwd", trigger)));
  EXPECT_FALSE(car.IsVoiceTriggerSupported());
  ASSERT_NE(Port(car, "psao"), nullptr);
  EXPECT_TRUE(Port(car, "psao")->HasDeviceIdentifiers());
  const std::string update = "synchronously updating Ports: { 'ppup':";
  const size_t before = CountStartingWith(mSink, update);
  const auto change = [&](uint32_t inValue) {
    ASSERT_EQ(mHost->ChangeObjectProperty(car.GetObjectID(), Addr("stvt"), corvail::PropertyValue::Of(inValue)), 0);
    mHost->WaitForIdle();
    dispatch::wait_for_idle(20ull * 1000 * 1000 * 1000);
  };
  change(1);
  EXPECT_TRUE(car.IsVoiceTriggerSupported());
  EXPECT_TRUE(Port(car, "psao")->SupportsAlternateOXT());
  EXPECT_EQ(CountStartingWith(mSink, update), before + 1);
  change(1);
  EXPECT_EQ(CountStartingWith(mSink, update), before + 1);
}

}  // namespace
}  // namespace devicestest
