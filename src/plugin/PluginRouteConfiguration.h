// One parsed route request: the routing engine's RouteConfiguration first, then what the plug-in
// itself applies before and after the route change (sub-ports, routability, aggregation, voice
// processing, camera parameters, device hints, colistening). A plain value built by the plug-in's
// parse for one request and dropped after it; copied member by member. Built and read on the
// route-changing or property thread under the Global Routing Mutex; never on an IO thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/CorvailTypes.h"
#include "objects/RouteConfiguration.h"
#include "utilities/Option.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Orvex_Port;
class Port;

// The colistening (shared listening) state of a route.
enum : uint32_t {
  kColisteningState_Inactive = 0,
  kColisteningState_InitialRoute = 1,
  kColisteningState_PartnerRoute = 2,
};

// The ports are held weakly: the plug-in caches this record across route changes, and a port that
// goes away in between counts as none.
struct Orvex_PlugInColisteningInfo {
  uint32_t mState = kColisteningState_Inactive;
  bool mApplyNonStereoHFPCulling = false;
  std::weak_ptr<Port> mDisallowedPort;
  std::weak_ptr<Port> mAllowedPort;
};

// "{INACTIVE, ApplyNonStereoHFPCulling: 0, Disallowed port: (nil), Allowed port: (nil)}"
std::string ColisteningInfoToString(const Orvex_PlugInColisteningInfo& inInfo);

// A property value a client wants set on one virtual device of the new route. The request carries
// it as bytes, never as addresses: 0-3 device type, 4-15 property address, 16-19 qualifier size,
// 20-23 value size, 24-31 reserved, then the qualifier bytes and the value bytes (little-endian).
struct DeviceHint {
  static constexpr size_t kHeaderSize = 32;
  static constexpr uint32_t kMaximumDataSize = 4096;

  uint32_t mDeviceType = 0;  // applies to the virtual device {type, context 0}
  CorvailPropertyAddress mAddress{0, 0, 0};
  std::vector<uint8_t> mQualifierData;
  std::vector<uint8_t> mData;

  // None unless the bytes hold exactly one record with both sizes at most kMaximumDataSize.
  static boost::optional<DeviceHint> FromBytes(const uint8_t* inBytes, size_t inSize);
  std::vector<uint8_t> ToBytes() const;
};

struct PluginRouteConfiguration {
  struct VPBlockConfiguration {
    bool mIsSet = false;
    VLQBDictionary mConfiguration;
  };
  struct CameraParameters {
    bool mIsSet = false;
    VLQBDictionary mParameters;
  };

  RouteConfiguration mRouteConfiguration;
  bool mVoiceProcessingEnabled = false;
  // Published ports are owned by the plug-in's port object manager; a record lives for one
  // request, under the routing mutex, so plain references do.
  std::map<Orvex_Port*, std::vector<uint32_t>> mPreferredSubPorts;
  std::map<std::pair<Orvex_Port*, uint32_t>, uint32_t> mSubPortPolarPatterns;
  std::set<Orvex_Port*> mRoutablePorts;
  std::set<Orvex_Port*> mUnroutablePorts;
  std::set<uint32_t> mAggregatedPortIDs;
  std::set<uint32_t> mDeaggregatedPortIDs;
  VPBlockConfiguration mVPBlockConfiguration;
  std::vector<DeviceHint> mDeviceHints;
  bool mDisableSpeakerAlertOXT = false;
  CameraParameters mCameraParameters{false, VLQBDictionary::CreateMutable()};
  Option<uint32_t> mStreamUsage;
  VLQBArray mMultichannelModePreferences;
  Orvex_PlugInColisteningInfo mColisteningInfo;
  Option<std::vector<uint32_t>> mRouteToBuiltInSpeakerPartnerPortIDs;
  // The request drops every client sub-port preference; the parse only marks it, so that a query
  // or a refused request changes no port, and processing clears them with its other port wishes.
  bool mClearPreferredSubPorts = false;
};

}  // namespace ox
