// The parsed route request: category and mode, port policy, initiation and clock device. A plain
// value built by the plug-in from a client's dictionary and copied by the routing engine, which
// never changes the caller's record. Any non-IO thread.
// This form holds the record; the parse comes with the plug-in's route configuration requests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "corvail/FourCC.h"
#include "routing/base/RouteInitiationInfo.h"
#include "routing/base/CategoryMode.h"
#include "utilities/Option.h"

namespace ox {

class Port;

struct RouteConfiguration {
  CategoryMode mCategoryMode;
  std::set<std::shared_ptr<Port>> mOverridePorts;
  std::set<std::shared_ptr<Port>> mDisallowedPorts;
  std::map<uint32_t, std::set<std::shared_ptr<Port>>> mDisallowedPortsByDeviceType;
  std::set<uint32_t> mDisallowedPortTypes;
  std::set<uint32_t> mDefaultAllowedPortTypes;
  bool mScreenDarkPolicyEnabled = false;
  uint32_t mStreamCouplingPolicy = corvail::FourCC("coup");
  RouteInitiationInfo mRouteInitiationInfo;
  bool mIgnoreRingerSwitch = false;
  bool mIsPortOnlyChange = false;
  bool mColisteningActive = false;
  bool mApplyNonStereoHFPCulling = false;
  Option<std::string> mAggregateDeviceClockDeviceUID;
};

// A request reported back to clients shows the speech-recognition category 'cspr' as play and
// record ('cpar').
uint32_t ReportedCategory(uint32_t inCategory);
void ReportSpeechRecognitionAsPlayAndRecord(RouteConfiguration& ioRoute);

}  // namespace ox
