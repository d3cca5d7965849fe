#include "services/ServicesProfile.h"

#include <stdexcept>

namespace services {

namespace {

using tellix::KeyTree;

KeyTree Of(unsigned inTypes) { return KeyTree(inTypes); }

// The keys of an object; whether the value is an object at all its reader says.
KeyTree Object(std::initializer_list<std::pair<const char*, unsigned>> inKeys) {
  KeyTree tree;
  for (const auto& [name, types] : inKeys) tree.Key(name, Of(types));
  return tree;
}

KeyTree BluetoothKeys() {
  KeyTree accessory = Object({{"uid", KeyTree::kString},
                              {"name", KeyTree::kString},
                              {"category", KeyTree::kInteger},
                              {"productID", KeyTree::kInteger},
                              {"ownership", KeyTree::kInteger},
                              {"switchDelayMs", KeyTree::kInteger | KeyTree::kNull}});
  accessory.Key("profiles", Of(KeyTree::kArray).Elements(Of(KeyTree::kString | KeyTree::kInteger)))
      .Key("inEar", Object({{"primary", KeyTree::kInteger}, {"secondary", KeyTree::kInteger}}));
  return KeyTree().Elements(accessory);
}

KeyTree AccessoryKeys() {
  const KeyTree transport = Object({{"transport", KeyTree::kInteger},
                                    {"lineout", KeyTree::kInteger},
                                    {"usbAudio", KeyTree::kInteger},
                                    {"volumeControl", KeyTree::kBoolean},
                                    {"volume", KeyTree::kNumber}});
  return KeyTree()
      .Key("transports", Of(KeyTree::kArray | KeyTree::kNull).Elements(transport))
      .Key("sampleRates", Of(KeyTree::kArray | KeyTree::kNull).Elements(Of(KeyTree::kInteger)))
      .Key("statuses", Of(KeyTree::kObject).Values(Of(KeyTree::kInteger)))
      .Key("comment", KeyTree());
}

}  // namespace

const KeyTree& ServicesProfileKeys() {
  static const KeyTree tree =
      KeyTree()
          .Key("bluetooth", BluetoothKeys())
          .Key("accessory", AccessoryKeys())
          .Key("carDND", Object({{"reply", KeyTree::kString}, {"delayMs", KeyTree::kInteger}, {"error", KeyTree::kString}}))
          .Key("personalAudio", Object({{"personalMediaEnabled", KeyTree::kBoolean},
                                        {"accommodationTypes", KeyTree::kInteger},
                                        {"enrollmentProgress", KeyTree::kInteger}}))
          .Key("volumeLimit", Object({{"enabled", KeyTree::kBoolean}, {"threshold", KeyTree::kInteger}}))
          .Key("networkTime", Object({{"clockManager", KeyTree::kBoolean},
                                      {"gptpServices", KeyTree::kBoolean},
                                      {"gptpManager", KeyTree::kBoolean},
                                      {"clocks", KeyTree::kBoolean},
                                      {"clockDeviceUIDs", KeyTree::kBoolean},
                                      {"systemDomainClock", KeyTree::kInteger},
                                      {"clockDeviceDelayMs", KeyTree::kInteger},
                                      {"comment", KeyTree::kAnything}}))
          .Key("comment", KeyTree());
  return tree;
}

nlohmann::json ReadServicesProfile(const std::string& inPath) {
  return tellix::ReadProfileDocument(inPath, {{"services", &ServicesProfileKeys()}});
}

int64_t IntegerWithin(const nlohmann::json& inObject, const char* inKey, const std::string& inWhere, int64_t inLow,
                      int64_t inHigh) {
  const nlohmann::json& v = inObject.at(inKey);
  const bool integer = v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX);
  if (!integer || v.get<int64_t>() < inLow || v.get<int64_t>() > inHigh) {
    throw std::runtime_error(inWhere + (inWhere.empty() ? "\"" : ".\"") + inKey + "\" is " + v.dump() + ", not an integer in [" +
                             std::to_string(inLow) + ", " + std::to_string(inHigh) + "]");
  }
  return v.get<int64_t>();
}

nlohmann::json ParseServicesProfile(const std::string& inText) {
  return tellix::ParseProfileText(inText, {{"services", &ServicesProfileKeys()}});
}

}  // namespace services
