#include "services/BluetoothAudio.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "fennick/QBArray.h"
#include "fennick/QBNumber.h"
#include "services/ServicesProfile.h"

namespace services {

namespace {

using corvail::FourCC;
using nlohmann::json;

constexpr uint32_t kHandsFree = FourCC("tsco");
constexpr uint32_t kMedia = FourCC("tacl");
constexpr uint32_t kLowEnergy = FourCC("tlea");

struct AccessoryState {
  BluetoothAccessory accessory;
  CorvailObjectID device = 0;
  uint32_t running = 0;
  std::vector<uint32_t> reasons;
  uint64_t connection = 0;  // a switch queued for another connection is dropped
};

struct Service {
  std::mutex mutex;
  std::condition_variable idle;
  std::map<std::string, AccessoryState> accessories;
  uint64_t connections = 0;
  uint32_t pendingSwitches = 0;
  dispatch::QueueRef queue = dispatch::queue_create("Bluetooth Audio Service");
};

Service& TheService() {
  static Service* const sService = new Service();  // lives as long as the queued switches may
  return *sService;
}

std::string CodeText(uint32_t inCode) { return corvail::FourCCToString(inCode); }

// A link profile the service runs, as its code or its number.
uint32_t ProfileOf(const json& j) {
  uint32_t code = 0;
  if (j.is_number_unsigned() && j.get<uint64_t>() <= UINT32_MAX) {
    code = j.get<uint32_t>();
  } else if (j.is_string() && j.get_ref<const std::string&>().size() == 4) {
    for (const char c : j.get_ref<const std::string&>()) code = code << 8 | static_cast<uint8_t>(c);
  } else {
    tellix::FailAt({}, "a profile is a four-character code, not " + tellix::ValueText(j));
  }
  if (code != kHandsFree && code != kMedia && code != kLowEnergy) {
    tellix::FailAt({}, "a profile is \"tsco\", \"tacl\" or \"tlea\", not " + tellix::ValueText(j));
  }
  return code;
}

std::string NameOf(const json& obj, const char* inKey) {
  const std::string& text = obj.at(inKey).get_ref<const std::string&>();
  // A NUL in it is refused with the text, before it is parsed (tellix::FindJsonTextFault).
  if (text.empty()) tellix::FailAt({{inKey}}, "is empty");
  return text;
}

// An accessory of the list, whose keys, kinds and ranges were checked (ServicesProfileKeys).
BluetoothAccessory AccessoryOf(const json& j) {
  BluetoothAccessory a;
  a.uid = NameOf(j, "uid");
  a.name = j.contains("name") ? NameOf(j, "name") : a.uid;
  if (j.contains("category")) a.category = j["category"].get<uint32_t>();
  if (j.contains("productID")) a.productID = j["productID"].get<uint32_t>();
  const json& profiles = j["profiles"];
  // An accessory runs one of its profiles from the moment it connects.
  if (profiles.empty()) tellix::FailAt({{"profiles"}}, "lists no profile: an accessory offers at least one");
  for (size_t i = 0; i < profiles.size(); ++i) {
    const uint32_t profile = tellix::AtPath({{"profiles"}, {"", i, true}}, [&] { return ProfileOf(profiles[i]); });
    if (std::find(a.profiles.begin(), a.profiles.end(), profile) != a.profiles.end()) {
      tellix::FailAt({{"profiles"}, {"", i, true}}, "lists " + CodeText(profile) + " again");
    }
    a.profiles.push_back(profile);
  }
  if (j.contains("inEar")) {
    a.inEarDetection = true;
    a.primary = j["inEar"].value("primary", 0u);
    a.secondary = j["inEar"].value("secondary", 0u);
  }
  if (j.contains("ownership")) a.ownership = j["ownership"].get<uint32_t>();
  if (j.contains("switchDelayMs")) {
    if (j["switchDelayMs"].is_null()) {
      a.switchDelayMs.reset();
    } else {
      a.switchDelayMs = j["switchDelayMs"].get<uint32_t>();
    }
  }
  return a;
}

// The accessories of a profile document; UIDs are unique.
std::vector<BluetoothAccessory> AccessoriesOf(const tellix::ProfileDocument& inDocument) {
  std::vector<BluetoothAccessory> accessories;
  const json* list = ServiceSection(inDocument, "bluetooth");
  if (list == nullptr) return accessories;
  std::map<std::string, size_t> uids;  // the index of each UID's accessory
  accessories.reserve(list->size());
  inDocument.Read({{"services"}, {"bluetooth"}}, [&] {
    for (size_t i = 0; i < list->size(); ++i) {
      BluetoothAccessory accessory = tellix::AtPath({{"", i, true}}, [&] { return AccessoryOf((*list)[i]); });
      const auto [earlier, first] = uids.emplace(accessory.uid, i);
      if (!first)
        tellix::FailAt({{"", i, true}, {"uid"}}, "accessory [" + std::to_string(earlier->second) + "] has this UID");
      accessories.push_back(std::move(accessory));
    }
  });
  return accessories;
}

// The accessories of a document, or false with the message (naming the file, the key and its line).
bool TakeAccessories(const std::function<tellix::ProfileDocumentRef()>& inRead, std::string* error) {
  std::vector<BluetoothAccessory> accessories;
  try {
    accessories = AccessoriesOf(*inRead());
  } catch (const tellix::ProfileError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  SetBluetoothAccessories(std::move(accessories));
  return true;
}

// The streams a link of the profile runs: hands-free 16 kHz mono both ways, media 48 kHz
// stereo out, LE 48 kHz stereo out and mono in. Each microphone hears a sine of its own.
std::string StreamsOf(uint32_t inProfile) {
  if (inProfile == kHandsFree) {
    return R"("nominalSampleRate": 16000, "availableSampleRates": [16000], "streams": [
      {"direction": "input", "channels": 1, "signal": {"frequency": 500, "amplitude": 0.25}},
      {"direction": "output", "channels": 1}])";
  }
  if (inProfile == kLowEnergy) {
    return R"("nominalSampleRate": 48000, "availableSampleRates": [48000], "streams": [
      {"direction": "input", "channels": 1, "signal": {"frequency": 600, "amplitude": 0.2}},
      {"direction": "output", "channels": 2}])";
  }
  return R"("nominalSampleRate": 48000, "availableSampleRates": [48000], "streams": [
    {"direction": "output", "channels": 2}])";
}

std::string U32(const char* inSelector, uint32_t inValue) {
  return std::string(R"({"selector": ")") + inSelector + R"(", "value": {"u32": )" + std::to_string(inValue) + "}}";
}

std::string DeviceJson(const BluetoothAccessory& inAccessory, uint32_t inRunning) {
  json profiles = json::array();
  for (const uint32_t profile : inAccessory.profiles) profiles.push_back(profile);
  std::ostringstream s;
  s << R"({"uid": )" << json(inAccessory.uid) << R"(, "name": )" << json(inAccessory.name)
    << R"(, "transportType": "blue", "canBeDefault": false, "canBeDefaultSystem": false, )" << StreamsOf(inRunning)
    << R"(, "controls": [{"type": "volume", "scope": "output", "element": 0, "range": [)" << kBluetoothLeastDecibels
    << ", " << kBluetoothMostDecibels << R"(], "decibels": -20}],)"
    << R"( "properties": [{"selector": "bdtp", "value": {"fourcc": "tuni"}},)"
    << R"( {"selector": "avap", "value": {"plist": )" << profiles.dump() << "}},"
    << R"( {"selector": "avcp", "value": {"fourcc": ")" << CodeText(inRunning) << R"("}, "settable": true},)"
    << R"( {"selector": "exps", "value": {"u32": 0}, "settable": true},)"
    << R"( {"selector": "bact", "value": {"u32": 0}, "settable": true},)" << U32("dcat", inAccessory.category) << ", "
    << U32("usdv", inAccessory.category) << ", " << U32("csco", 0) << ", " << U32("dsco", 0);
  if (inAccessory.productID) s << ", " << U32("baid", *inAccessory.productID);
  if (inAccessory.ownership) s << ", " << U32("boac", *inAccessory.ownership);
  if (inAccessory.inEarDetection) {
    s << ", " << U32("iede", 1) << ", " << U32("iesp", inAccessory.primary) << ", " << U32("iess", inAccessory.secondary)
      << ", " << U32("pris", 1);
  }
  s << "]}";
  return s.str();
}

CorvailPropertyAddress Global(uint32_t inSelector) { return {inSelector, FourCC("glob"), 0}; }

// The accessory's device and connection, 0 while it is not connected.
CorvailObjectID ConnectedDevice(const std::string& uid, uint64_t* outConnection = nullptr) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  const auto found = service.accessories.find(uid);
  if (found == service.accessories.end()) return 0;
  if (outConnection != nullptr) *outConnection = found->second.connection;
  return found->second.device;
}

bool ChangeU32(corvail::Host& host, const std::string& uid, const CorvailPropertyAddress& address, uint32_t value) {
  const CorvailObjectID device = ConnectedDevice(uid);
  return device != 0 && host.ChangeObjectProperty(device, address, corvail::PropertyValue::Of(value)) == 0;
}

// On the service's queue: the link moves to the profile, then the host hears of it.
void ApplySwitch(const std::string& uid, uint64_t connection, uint32_t profile) {
  Service& service = TheService();
  {
    corvail::HostHold host;
    CorvailObjectID device = 0;
    bool change = false;
    {
      std::lock_guard<std::mutex> lock(service.mutex);
      const auto found = service.accessories.find(uid);
      if (found != service.accessories.end() && found->second.connection == connection && found->second.device != 0) {
        device = found->second.device;
        change = found->second.running != profile;
        found->second.running = profile;
      }
    }
    if (host && device != 0) {
      std::string error;
      // A running link keeps its streams until it stops.
      if (change) host->ReplaceDeviceStreams(device, "{" + StreamsOf(profile) + "}", &error);
      host->ChangeObjectProperty(device, Global(FourCC("avcp")), corvail::PropertyValue::Of(profile));
    }
  }
  std::lock_guard<std::mutex> lock(service.mutex);
  --service.pendingSwitches;
  service.idle.notify_all();
}

// A client's 'avcp' write: the reason is kept, the switch applied after the accessory's delay.
CorvailStatus HandleProfileWrite(const std::string& uid, uint32_t qualifierSize, const void* qualifier, uint32_t size,
                                 const void* data) {
  if (size != sizeof(uint32_t) || data == nullptr) return static_cast<CorvailStatus>(FourCC("!siz"));
  uint32_t profile = 0;
  std::memcpy(&profile, data, sizeof(profile));
  uint32_t reason = 0;
  if (qualifierSize == sizeof(reason) && qualifier != nullptr) std::memcpy(&reason, qualifier, sizeof(reason));
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  const auto found = service.accessories.find(uid);
  if (found == service.accessories.end() || found->second.device == 0) return static_cast<CorvailStatus>(FourCC("!obj"));
  AccessoryState& state = found->second;
  const auto& offered = state.accessory.profiles;
  if (std::find(offered.begin(), offered.end(), profile) == offered.end()) {
    return static_cast<CorvailStatus>(FourCC("nope"));
  }
  state.reasons.push_back(reason);
  if (!state.accessory.switchDelayMs) return 0;
  ++service.pendingSwitches;
  const uint64_t delay = static_cast<uint64_t>(*state.accessory.switchDelayMs) * 1000 * 1000;
  dispatch::async_after(delay, service.queue,
                        [uid, connection = state.connection, profile] { ApplySwitch(uid, connection, profile); });
  return 0;
}

}  // namespace

bool ParseBluetoothAccessories(const std::string& profileJson, std::string* error) {
  return TakeAccessories([&] { return ParseServicesProfile(profileJson); }, error);
}

bool LoadBluetoothAccessories(const std::string& profilePath, std::string* error) {
  return TakeAccessories([&] { return ReadServicesProfile(profilePath); }, error);
}

bool HasBluetoothAccessory(const std::string& uid) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  return service.accessories.count(uid) != 0;
}

void SetBluetoothAccessories(std::vector<BluetoothAccessory> accessories) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  service.accessories.clear();
  for (BluetoothAccessory& accessory : accessories) {
    AccessoryState& state = service.accessories[accessory.uid];
    state.accessory = std::move(accessory);
    state.connection = ++service.connections;
  }
}

CorvailObjectID ConnectBluetoothAccessory(corvail::Host& host, const std::string& uid, std::string* error) {
  Service& service = TheService();
  BluetoothAccessory accessory;
  uint32_t running = 0;
  uint64_t connection = 0;
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    const auto found = service.accessories.find(uid);
    if (found == service.accessories.end()) {
      if (error != nullptr) *error = "no Bluetooth accessory \"" + uid + "\" to connect";
      return 0;
    }
    if (found->second.device != 0) {
      if (error != nullptr) *error = "Bluetooth accessory \"" + uid + "\" is connected already";
      return 0;
    }
    accessory = found->second.accessory;
    const auto& offered = accessory.profiles;
    running = std::find(offered.begin(), offered.end(), kMedia) != offered.end() ? kMedia
              : offered.empty()                                                    ? kHandsFree
                                                                                   : offered.front();
    connection = ++service.connections;
  }
  // The plug-in asks for a profile as soon as the device is announced: the handler and the
  // accessory's state are in place before that.
  return host.AddDevice(DeviceJson(accessory, running), error, [&](corvail::SimDevice& device) {
    device.SetWriteHandler(FourCC("avcp"), [uid](const CorvailPropertyAddress&, uint32_t qualifierSize,
                                                 const void* qualifier, uint32_t size, const void* data) {
      return HandleProfileWrite(uid, qualifierSize, qualifier, size, data);
    });
    std::lock_guard<std::mutex> lock(service.mutex);
    AccessoryState& state = service.accessories[uid];
    state.device = device.ID();
    state.running = running;
    state.reasons.clear();
    state.connection = connection;
  });
}

bool DisconnectBluetoothAccessory(corvail::Host& host, const std::string& uid) {
  Service& service = TheService();
  CorvailObjectID device = 0;
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    const auto found = service.accessories.find(uid);
    if (found == service.accessories.end() || found->second.device == 0) return false;
    device = found->second.device;
    found->second.device = 0;
    found->second.running = 0;
    ++found->second.connection;
  }
  return host.RemoveDevice(device);
}

bool SetBluetoothProfiles(corvail::Host& host, const std::string& uid, const std::vector<uint32_t>& profiles) {
  const CorvailObjectID device = ConnectedDevice(uid);
  if (device == 0) return false;
  {
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    service.accessories[uid].accessory.profiles = profiles;
  }
  QBMutableArrayRef array = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  for (const uint32_t profile : profiles) {
    const int64_t value = profile;
    QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt64Type, &value);
    QBArrayAppendValue(array, number);
    QBRelease(number);
  }
  const CorvailStatus status =
      host.ChangeObjectProperty(device, Global(FourCC("avap")), corvail::PropertyValue::Object(array));
  QBRelease(array);
  return status == 0;
}

bool SetBluetoothInEar(corvail::Host& host, const std::string& uid, uint32_t primary, uint32_t secondary) {
  return ChangeU32(host, uid, Global(FourCC("iesp")), primary) && ChangeU32(host, uid, Global(FourCC("iess")), secondary);
}

bool SetBluetoothOwnership(corvail::Host& host, const std::string& uid, uint32_t ownership) {
  return ChangeU32(host, uid, Global(FourCC("boac")), ownership);
}

bool RequestBluetoothOwnership(corvail::Host& host, const std::string& uid, bool take) {
  return ChangeU32(host, uid, Global(FourCC(take ? "csco" : "dsco")), 1);
}

bool SetBluetoothVolume(corvail::Host& host, const std::string& uid, float decibels) {
  const CorvailObjectID device = ConnectedDevice(uid);
  return device != 0 && host.ChangeObjectProperty(device, {FourCC("vold"), FourCC("outp"), 0},
                                                  corvail::PropertyValue::Of(decibels)) == 0;
}

std::vector<uint32_t> BluetoothSwitchReasons(const std::string& uid) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  const auto found = service.accessories.find(uid);
  return found != service.accessories.end() ? found->second.reasons : std::vector<uint32_t>{};
}

uint32_t RunningBluetoothProfile(const std::string& uid) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  const auto found = service.accessories.find(uid);
  return found != service.accessories.end() ? found->second.running : 0;
}

void WaitForBluetoothSwitches() {
  Service& service = TheService();
  std::unique_lock<std::mutex> lock(service.mutex);
  service.idle.wait(lock, [&] { return service.pendingSwitches == 0; });
}

}  // namespace services
