// What tests of the family route rows share: a stand-in device's fixed answers, route rows as
// text so that whole lists compare, the alternate device list a row's request yields, and a
// fixture over one family's connection maps.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/base/FourCCFilter.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/RunTimeDefaults.h"

namespace oxtest {

// A stand-in device: every answer no, or 0, unless a test sets it.
struct RouteRowAnswers {
  bool mStereoPhone = false;
  bool mNoiseCancellationOff = false;
  uint32_t mSpeakerTelemetry = 0;
  uint32_t mSpeakerTapDisabled = 0;
  bool mActuatorTelemetry = false;
  bool mSpeechTapStream = false;
  bool mBargeIn = false;
  bool mMorvish = false;
  bool mCarTestRoutes = false;
  bool mUSBInVoiceChat = false;
  bool mVemlaInput = false;
  bool mReceiverInVideoChat = false;
  bool mForcedTelephonyConverter = false;
  bool mAssistantOverUSB = false;

  // The rows' conditions, each giving a copy of this answer.
  ox::RouteRowConditions Conditions() const {
    const RouteRowAnswers a = *this;
    ox::RouteRowConditions conditions;
    conditions.mStereoPhone = [a] { return a.mStereoPhone; };
    conditions.mNoiseCancellationOff = [a] { return a.mNoiseCancellationOff; };
    conditions.mSpeakerTelemetry = [a] { return a.mSpeakerTelemetry; };
    conditions.mSpeakerTapDisabled = [a] { return a.mSpeakerTapDisabled; };
    conditions.mActuatorTelemetry = [a] { return a.mActuatorTelemetry; };
    conditions.mSpeechTapStream = [a] { return a.mSpeechTapStream; };
    conditions.mBargeIn = [a] { return a.mBargeIn; };
    conditions.mMorvish = [a] { return a.mMorvish; };
    conditions.mCarTestRoutes = [a] { return a.mCarTestRoutes; };
    conditions.mUSBInVoiceChat = [a] { return a.mUSBInVoiceChat; };
    conditions.mVemlaInput = [a] { return a.mVemlaInput; };
    conditions.mReceiverInVideoChat = [a] { return a.mReceiverInVideoChat; };
    conditions.mForcedTelephonyConverter = [a] { return a.mForcedTelephonyConverter; };
    conditions.mAssistantOverUSB = [a] { return a.mAssistantOverUSB; };
    return conditions;
  }
};

// A row's ports in order: outputs plain, inputs followed by '<', optional ones by '?'.
inline std::string RoutePortsText(const ox::AbstractRoute& inRoute) {
  std::string text;
  for (const ox::AbstractConnection& connection : inRoute.mConnections) {
    if (!text.empty()) text += " ";
    const bool input = connection.mDestinationPortType == ox::kOrvexPortTypeAP;
    text += corvail::FourCCToString(input ? connection.mSourcePortType : connection.mDestinationPortType);
    if (input) text += "<";
    if (connection.mOptional) text += "?";
  }
  return text;
}

// A row's connections one by one, and everything else in one line.
struct RouteRowText {
  std::vector<std::string> mConnections;
  std::string mRest;
  bool operator==(const RouteRowText& other) const {
    return mConnections == other.mConnections && mRest == other.mRest;
  }
};

// The test's name of each map a connection points at.
using MapNamer = std::function<std::string(const ox::ConnectionPropertiesMap*)>;

// Each connection as "source>destination map", marked optional or required; the rest holds the
// filters, the alternate device list's address and the drift settings per mode.
inline RouteRowText MakeRouteRowText(const ox::AbstractRoute& inRoute, const MapNamer& inMapName) {
  using corvail::FourCCToString;
  RouteRowText text;
  for (const ox::AbstractConnection& connection : inRoute.mConnections) {
    text.mConnections.push_back(FourCCToString(connection.mSourcePortType) + ">" +
                                FourCCToString(connection.mDestinationPortType) + " " +
                                inMapName(connection.mConnectionProperties) + (connection.mOptional ? " optional" : "") +
                                (connection.mInclusionPolicy != nullptr ? " required" : ""));
  }
  text.mRest = ox::FourCCFilterToString(inRoute.mModes) + " " +
               ox::FourCCFilterToString(inRoute.mHearingAidRouteSettingFilter) + " " +
               std::to_string(reinterpret_cast<uintptr_t>(inRoute.mAlternateOXTSpecifications));
  for (const auto& entry : inRoute.mPerModeSettings) {
    const auto& algorithm = entry.second.mDriftCompensationAlgorithm;
    const auto& quality = entry.second.mDriftCompensationQuality;
    text.mRest += " " + FourCCToString(entry.first) + ":" + (algorithm ? std::to_string(algorithm.Value()) : "-") + "/" +
                  (quality ? std::to_string(quality.Value()) : "-");
  }
  return text;
}

// The list a row asks for with these additions to and removals from its base list.
inline const ox::AlternateOXTSpecificationList* RequestedSpecifications(const std::vector<uint32_t>& inSupported,
                                                                       const std::vector<uint32_t>& inBase,
                                                                       const std::vector<uint32_t>& inAdd,
                                                                       const std::vector<uint32_t>& inRemove = {}) {
  ox::AlternateOXTTypeRequest request;
  request.mBaseList = &inBase;
  request.mTypesToAdd = inAdd.data();
  request.mTypesToAddCount = inAdd.size();
  request.mTypesToRemove = inRemove.data();
  request.mTypesToRemoveCount = inRemove.size();
  return &ox::AlternateOXT::BuildSpecifications(inSupported, request);
}

// A family's rows built over its connection maps and eight shared maps; MapName names a map in
// the rows' text.
template <class Maps>
class RouteRowsTest : public ::testing::Test {
 protected:
  virtual std::string MapName(const ox::ConnectionPropertiesMap* inMap) const = 0;

  // Readies a family's build over the fixture's maps and the stand-in device's modes.
  template <class Build>
  void Prepare(Build& ioBuild, bool inTethered, bool inDucking) {
    ioBuild.mMaps = mMaps.get();
    ioBuild.mTetheredMode = inTethered;
    ioBuild.mDuckingForSpeaker = inDucking;
    mSupportedTypes = ox::RunTimeDefaults::GetAlternateOXTTypes(ioBuild.mAlternateDeviceOptions);
  }

  RouteRowText Text(const ox::AbstractRoute& inRoute) const {
    return MakeRouteRowText(inRoute, [this](const ox::ConnectionPropertiesMap* inMap) { return MapName(inMap); });
  }

  const ox::AlternateOXTSpecificationList* Specifications(const std::vector<uint32_t>& inBase,
                                                          const std::vector<uint32_t>& inAdd,
                                                          const std::vector<uint32_t>& inRemove = {}) const {
    return RequestedSpecifications(mSupportedTypes, inBase, inAdd, inRemove);
  }

  ox::RoutingSettingsOptions mOptions;
  std::unique_ptr<Maps> mMaps = std::make_unique<Maps>();
  std::array<ox::ConnectionPropertiesMap, 8> mShared;
  std::vector<uint32_t> mSupportedTypes;
};

}  // namespace oxtest
