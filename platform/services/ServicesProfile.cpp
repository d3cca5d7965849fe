#include "services/ServicesProfile.h"

#include <limits>

#include "services/BluetoothAudio.h"

namespace services {

namespace {

using tellix::KeyTree;

constexpr int64_t kMostU32 = std::numeric_limits<uint32_t>::max();
constexpr int64_t kLeastI32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMostI32 = std::numeric_limits<int32_t>::max();
// Nothing the services wait for is more than a minute away.
constexpr int64_t kMostDelayMs = 60 * 1000;

KeyTree Of(unsigned inTypes) { return KeyTree(inTypes); }
KeyTree Integer(int64_t inLow, int64_t inHigh) { return KeyTree(KeyTree::kInteger).Range(inLow, inHigh); }

KeyTree BluetoothKeys() {
  const KeyTree accessory =
      KeyTree(KeyTree::kObject)
          .Require("uid", Of(KeyTree::kString))
          .Key("name", Of(KeyTree::kString))
          .Key("category", Integer(0, kMostU32))
          .Key("productID", Integer(0, kMostU32))
          .Require("profiles", Of(KeyTree::kArray).Elements(Of(KeyTree::kString | KeyTree::kInteger)))
          .Key("inEar", KeyTree(KeyTree::kObject)
                            .Key("primary", Integer(0, kBluetoothInEarMost))
                            .Key("secondary", Integer(0, kBluetoothInEarMost)))
          .Key("ownership", Integer(0, kBluetoothOwnershipMost))
          .Key("switchDelayMs", Of(KeyTree::kInteger | KeyTree::kNull).Range(0, kBluetoothMostSwitchDelayMs));
  return KeyTree(KeyTree::kArray).Elements(accessory);
}

KeyTree SettingsKeys(KeyTree ioTree) {
  return ioTree
      .Key("carDND", KeyTree(KeyTree::kObject)
                         .Key("reply", Of(KeyTree::kString).OneOf({"active", "inactive", "error", "never"}))
                         .Key("delayMs", Integer(0, kMostDelayMs))
                         .Key("error", Of(KeyTree::kString)))
      .Key("personalAudio", KeyTree(KeyTree::kObject)
                                .Key("personalMediaEnabled", Of(KeyTree::kBoolean))
                                .Key("accommodationTypes", Integer(0, kMostU32))
                                .Key("enrollmentProgress", Integer(kLeastI32, kMostI32)))
      .Key("volumeLimit", KeyTree(KeyTree::kObject)
                              .Key("enabled", Of(KeyTree::kBoolean))
                              .Key("threshold", Integer(kLeastI32, kMostI32)));
}

}  // namespace

const KeyTree& NetworkTimeKeys() {
  static const KeyTree tree = KeyTree(KeyTree::kObject)
                                  .Key("clockManager", Of(KeyTree::kBoolean))
                                  .Key("gptpServices", Of(KeyTree::kBoolean))
                                  .Key("gptpManager", Of(KeyTree::kBoolean))
                                  .Key("clocks", Of(KeyTree::kBoolean))
                                  .Key("clockDeviceUIDs", Of(KeyTree::kBoolean))
                                  .Key("systemDomainClock", Of(KeyTree::kInteger))
                                  .Key("clockDeviceDelayMs", Integer(-1, kMostDelayMs))
                                  .Key("comment", KeyTree());
  return tree;
}

const KeyTree& AccessoryKeys() {
  static const KeyTree tree = [] {
    const KeyTree transport = KeyTree(KeyTree::kObject)
                                  .Require("transport", Integer(0, kMostU32))
                                  .Key("lineout", Integer(0, kMostU32))
                                  .Key("usbAudio", Integer(0, kMostU32))
                                  .Key("volumeControl", Of(KeyTree::kBoolean))
                                  .Key("volume", Of(KeyTree::kNumber).NumberRange(0.0, 1.0));
    KeyTree statuses(KeyTree::kObject);
    for (const char* call : {"registerDeviceState", "registerVolumeControlSupport", "copyDeviceStates",
                             "isVolumeControlSupported", "getVolume", "setVolume", "startPlayback", "stopPlayback",
                             "supportedSampleRate", "setSampleRate", "copySampleRates"}) {
      statuses.Key(call, Integer(0, kMostU32));
    }
    return KeyTree(KeyTree::kObject)
        .Key("transports", Of(KeyTree::kArray | KeyTree::kNull).Elements(transport))
        .Key("sampleRates", Of(KeyTree::kArray | KeyTree::kNull).Elements(Integer(0, kMostU32)))
        .Key("statuses", statuses)
        .Key("comment", KeyTree());
  }();
  return tree;
}

const KeyTree& ServicesProfileKeys() {
  static const KeyTree tree = SettingsKeys(KeyTree(KeyTree::kObject))
                                  .Key("bluetooth", BluetoothKeys())
                                  .Key("accessory", AccessoryKeys())
                                  .Key("networkTime", NetworkTimeKeys())
                                  .Key("comment", KeyTree());
  return tree;
}

tellix::ProfileDocumentRef ReadServicesProfile(const std::string& inPath) {
  return tellix::ReadProfileDocument(inPath, {{"services", &ServicesProfileKeys()}});
}

tellix::ProfileDocumentRef ParseServicesProfile(const std::string& inText) {
  return tellix::ParseProfileText(inText, {{"services", &ServicesProfileKeys()}});
}

const nlohmann::json* ServiceSection(const tellix::ProfileDocument& inDocument, const char* inKey) {
  const auto section = inDocument.root.find("services");
  if (section == inDocument.root.end()) return nullptr;
  const auto found = section->find(inKey);
  return found == section->end() ? nullptr : &*found;
}

}  // namespace services
