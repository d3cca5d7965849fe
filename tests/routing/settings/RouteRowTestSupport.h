// What tests of the family route rows share: a stand-in device's fixed answers, route rows as
// text so that whole lists compare, and the alternate device list a row's request yields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/base/FourCCFilter.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/RouteRowConditions.h"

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

}  // namespace oxtest
