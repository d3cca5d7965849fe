// The Bluetooth audio service, in process: the accessories a product profile lists under
// "services"/"bluetooth", each published as a unified Bluetooth device of the in-process host
// while it is connected, and the profile switches the plug-in asks of it ('avcp' writes), applied
// after the accessory's delay on the service's own queue (streams first, then 'avcp').
// Tests and orvex-host play the accessory through the calls below. Any thread except IO threads
// and the host's listener thread; one mutex guards the service's state and is never held while
// the host is called.
//
// "services": {"bluetooth": [{"uid": "Buds-btaudio", "name": "Buds", "category": 1,
//   "productID": 8194, "profiles": ["tsco", "tacl"], "inEar": {"primary": 0, "secondary": 1},
//   "ownership": 1, "switchDelayMs": 20}]}
// "inEar" absent: no in-ear detection; the values are the host's raw states 0 to 3 (0 in the ear,
// 1 out of it). "ownership" absent: no ownership support; 1 owned, 0 not. "switchDelayMs" null:
// switches are never confirmed; at most 10 s. Profiles are "tsco", "tacl" and "tlea", at least
// one; a UID is not empty and names one accessory; names hold no NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace corvail {
class Host;
}

namespace services {

// The largest values an accessory takes.
constexpr uint32_t kBluetoothInEarMost = 3;
constexpr uint32_t kBluetoothOwnershipMost = 1;
constexpr uint32_t kBluetoothMostSwitchDelayMs = 10 * 1000;
// The range of the accessory's own volume ('vold', output scope).
constexpr float kBluetoothLeastDecibels = -60.0f;
constexpr float kBluetoothMostDecibels = 0.0f;

struct BluetoothAccessory {
  std::string uid;
  std::string name;
  uint32_t category = 1;                 // 'dcat', and 'usdv': no user chose another
  std::optional<uint32_t> productID;     // 'baid'
  std::vector<uint32_t> profiles;        // 'avap': 'tsco', 'tacl', 'tlea'
  bool inEarDetection = false;           // 'iede'
  uint32_t primary = 0;                  // 'iesp'
  uint32_t secondary = 0;                // 'iess'
  std::optional<uint32_t> ownership;     // 'boac'
  std::optional<uint32_t> switchDelayMs = 10;
};

// Replaces the accessories with those of the profile file (none without the section), forgetting
// what was connected (a new host starts without them); false with a message naming the file, the
// line and the key for a malformed section.
bool LoadBluetoothAccessories(const std::string& profilePath, std::string* error);
bool ParseBluetoothAccessories(const std::string& profileJson, std::string* error);
void SetBluetoothAccessories(std::vector<BluetoothAccessory> accessories);
// Whether the profile lists the accessory, connected or not.
bool HasBluetoothAccessory(const std::string& uid);

// Publishes the accessory's device, running A2DP when it offers it, else its first profile;
// its ID, or 0 with a message (unknown or already connected).
CorvailObjectID ConnectBluetoothAccessory(corvail::Host& host, const std::string& uid, std::string* error);
// The device leaves the host; switches still pending are dropped.
bool DisconnectBluetoothAccessory(corvail::Host& host, const std::string& uid);
// What the connected accessory reports, as its hardware would; each announced. False when it is
// not connected.
bool SetBluetoothProfiles(corvail::Host& host, const std::string& uid, const std::vector<uint32_t>& profiles);
bool SetBluetoothInEar(corvail::Host& host, const std::string& uid, uint32_t primary, uint32_t secondary);
bool SetBluetoothOwnership(corvail::Host& host, const std::string& uid, uint32_t ownership);
// The headset asks to take ('csco') or to give up ('dsco') the audio connection.
bool RequestBluetoothOwnership(corvail::Host& host, const std::string& uid, bool take);
// The headset's own volume change ('vold', output scope).
bool SetBluetoothVolume(corvail::Host& host, const std::string& uid, float decibels);

// The reasons ('avcp' qualifiers) of the switches asked of the accessory since it connected.
std::vector<uint32_t> BluetoothSwitchReasons(const std::string& uid);
// The profile the accessory runs, 0 while it is not connected.
uint32_t RunningBluetoothProfile(const std::string& uid);
// Returns once every switch due so far was applied.
void WaitForBluetoothSwitches();

}  // namespace services
