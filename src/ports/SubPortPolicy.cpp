/*
 * Works out which data sources of an input device the configuration can map to port types, and
 * later switches the device from one selection of them to another. The HAL is asked for the
 * offered sources once, during construction; support queries are then answered from that stored
 * table without touching the device. Looking up a port type answers from the configured table
 * instead, so it can list sources the device does not offer. Switching reads the current
 * selection, sets the new one through one synchronizer and, if the number of sources changes,
 * waits for the stream format through a second.
 */
#include "ports/SubPortPolicy.h"

#include <algorithm>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "ports/TransducerDatabase.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr CorvailPropertyAddress kInputDataSources{FourCC("ssc#"), kCorvailObjectPropertyScopeInput, 0};
constexpr CorvailPropertyAddress kInputStreams{FourCC("stm#"), kCorvailObjectPropertyScopeInput, 0};
constexpr CorvailPropertyAddress kStreamFormat{FourCC("sfmt"), kCorvailObjectPropertyScopeGlobal, 0};
// Limits each wait on its own: a switch that also changes the number of sources waits twice, so it
// can take about 2000 + 2000 = 4000 ms.
constexpr uint32_t kTimeLimitMilliseconds = 2000;

bool Verbose() { return ChooseLogScope(kLogArea_Device)->Threshold() >= kLogLevel_Minutiae; }

void AppendUnique(std::vector<uint32_t>& ioList, uint32_t inValue) {
  if (std::find(ioList.begin(), ioList.end(), inValue) == ioList.end()) ioList.push_back(inValue);
}

// inSize comes from an earlier size query, and the HAL reports back how many bytes it really
// wrote, so the list shrinks to that: 12 bytes asked and 8 delivered give two words. A size below
// one word returns an empty list with status 0 and no HAL call. Check outStatus before using the
// words.
std::vector<uint32_t> ReadWords(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress, uint32_t inSize,
                                CorvailStatus& outStatus) {
  std::vector<uint32_t> words(inSize / sizeof(uint32_t));
  outStatus = 0;
  if (words.empty()) return words;
  uint32_t size = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
  outStatus = CorvailObjectGetPropertyData(inObjectID, &inAddress, 0, nullptr, &size, words.data());
  words.resize(size / sizeof(uint32_t));
  return words;
}

}  // namespace

void SubPortPolicyConfiguration::AddDataSourceForPortType(uint32_t inPortType, uint32_t inDataSource) {
  AppendUnique(mPortTypeToDataSources[inPortType], inDataSource);
}

void SubPortPolicyConfiguration::AddPortTypeForDataSource(uint32_t inDataSource, uint32_t inPortType) {
  mDataSourceToPortTypes[inDataSource].push_back(inPortType);
}

// Two synchronizers are needed because the properties belong to different objects: the selection
// to the device, the format to its first input stream. A device without an input stream ends
// construction with the exception from GetFirstInputStream.
SubPortPolicy::SubPortPolicy(CorvailObjectID inDeviceID, const SubPortPolicyConfiguration& inConfiguration)
    : mPortTypeToDataSources(inConfiguration.mPortTypeToDataSources),
      mDeviceID(inDeviceID),
      mAvailableDataSources(GetAvailableDataSources(inDeviceID, inConfiguration)),
      mDataSourceSynchronizer(std::make_unique<HALPropertySynchronizer>(
          inDeviceID, CorvailPropertyAddress{FourCC("ssrc"), kCorvailObjectPropertyScopeInput, 0})),
      mStreamFormatSynchronizer(
          std::make_unique<HALPropertySynchronizer>(GetFirstInputStream(inDeviceID), kStreamFormat)) {
  OX_PRECONDITION(kLogArea_Utilities, inDeviceID != 0);
  OX_PRECONDITION(kLogArea_Utilities, !inConfiguration.mPortTypeToDataSources.empty());
  OX_PRECONDITION(kLogArea_Utilities, !inConfiguration.mDataSourceToPortTypes.empty());
  CheckInvariant(mDeviceID);
}

SubPortPolicy::~SubPortPolicy() {
  mStreamFormatSynchronizer.reset();
  mDataSourceSynchronizer.reset();
}

void SubPortPolicy::CheckInvariant(CorvailObjectID inDeviceID) { OX_INVARIANT(kLogArea_Utilities, inDeviceID != 0); }

std::map<uint32_t, std::vector<uint32_t>> SubPortPolicy::GetAvailableDataSources(
    CorvailObjectID inDeviceID, const SubPortPolicyConfiguration& inConfiguration) {
  std::map<uint32_t, std::vector<uint32_t>> available;
  // Every exit goes through here, so a device without the property or with a failed read yields an
  // empty table and the log line rather than an exception.
  const auto finish = [&available, &inConfiguration, inDeviceID]() {
    // Only this port type's list is sorted; the rest keep the order the device reported. With a
    // database order of A, B, a device reporting C, B, A ends up with A, B, C. Two unlisted
    // sources compare as equal, and std::sort does not promise to keep their order.
    const auto microphone = available.find(FourCC("pmbi"));
    if (microphone != available.end() && inConfiguration.mTransducerDatabase) {
      std::sort(microphone->second.begin(), microphone->second.end(),
                DataSourceOrderComparator(inConfiguration.mTransducerDatabase()));
    }
    if (available.empty()) {
      OX_LOG(kLogLevel_Details, kLogArea_Device, "Device %u supports no data sources, and thus has no sub-ports.",
             inDeviceID);
    }
    return available;
  };
  if (!CorvailObjectHasProperty(inDeviceID, &kInputDataSources)) return finish();
  uint32_t size = 0;
  const CorvailStatus sizeStatus = CorvailObjectGetPropertyDataSize(inDeviceID, &kInputDataSources, 0, nullptr, &size);
  if (sizeStatus != 0) {
    OX_LOG(kLogLevel_Warning, kLogArea_Device,
           "CorvailObjectGetPropertyDataSize(kCorvailDevicePropertyDataSources) returned error %s for device %u.",
           FourCCToString(static_cast<uint32_t>(sizeStatus)).c_str(), inDeviceID);
    return finish();
  }
  if (size == 0) {
    OX_LOG(kLogLevel_Info, kLogArea_Device,
           "CorvailObjectGetPropertyData(kCorvailDevicePropertyDataSources) return no input data sources for device %u.",
           inDeviceID);
    return finish();
  }
  CorvailStatus status = 0;
  const std::vector<uint32_t> sources = ReadWords(inDeviceID, kInputDataSources, size, status);
  if (status != 0) {
    OX_LOG(kLogLevel_Error, kLogArea_Device,
           "CorvailObjectGetPropertyData(kCorvailDevicePropertyDataSources) returned error %s for device %u.",
           FourCCToString(static_cast<uint32_t>(status)).c_str(), inDeviceID);
    return finish();
  }
  for (const uint32_t source : sources) {
    if (source == 0) continue;
    const std::string sourceText = FourCCToString(source);
    if (Verbose()) {
      OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Found input data source %s on device with ID %u.", sourceText.c_str(),
             inDeviceID);
    }
    const auto portTypes = inConfiguration.mDataSourceToPortTypes.find(source);
    if (portTypes == inConfiguration.mDataSourceToPortTypes.end()) {
      if (Verbose()) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Unknown input data source %s on device with ID %u.",
               sourceText.c_str(), inDeviceID);
      }
      continue;
    }
    // One source can serve several port types and then appears in each list: source S mapped to P
    // and Q gives P: {S} and Q: {S}.
    for (const uint32_t portType : portTypes->second) {
      OX_PRECONDITION(kLogArea_Utilities, portType != 0);
      if (Verbose()) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Adding sub-port ID for data source %s for port type %s",
               sourceText.c_str(), FourCCToString(portType).c_str());
      }
      AppendUnique(available[portType], source);
    }
  }
  return finish();
}

CorvailObjectID SubPortPolicy::GetFirstInputStream(CorvailObjectID inDeviceID) {
  uint32_t size = 0;
  // A failed size query is turned into size 0, so the check below reports it the same way as a
  // device without streams.
  if (CorvailObjectGetPropertyDataSize(inDeviceID, &kInputStreams, 0, nullptr, &size) != 0) size = 0;
  OX_THROW_IF(kLogArea_Utilities, size < sizeof(CorvailObjectID), std::runtime_error,
              "The HAL returned input stream size of %u", size);
  CorvailStatus theResult = 0;
  const std::vector<uint32_t> streams = ReadWords(inDeviceID, kInputStreams, size, theResult);
  OX_THROW_IF_ERROR(kLogArea_Utilities, theResult, "Error getting property %s on device %u.",
                    PropertyAddressToString(kInputStreams).c_str(), inDeviceID);
  // The read can deliver fewer bytes than the size query announced, so the list may be empty even
  // after the first check, and front() needs an element.
  OX_THROW_IF(kLogArea_Utilities, streams.empty(), std::runtime_error, "The HAL returned input stream size of %u", size);
  return streams.front();
}

std::vector<uint32_t> SubPortPolicy::GetDataSourcesForPortType(uint32_t inPortType) const {
  OX_PRECONDITION(kLogArea_Utilities, inPortType != 0);
  const auto found = mPortTypeToDataSources.find(inPortType);
  OX_THROW_IF(kLogArea_Utilities, found == mPortTypeToDataSources.end(), std::logic_error,
              "Unsupported port type: %s.", FourCCToString(inPortType).c_str());
  return found->second;
}

// A source the device offers but the configuration maps to no port type is missing from the table,
// so the answer for it is false.
bool SubPortPolicy::IsDataSourceSupported(uint32_t inDataSource) const {
  for (const auto& entry : mAvailableDataSources) {
    if (std::find(entry.second.begin(), entry.second.end(), inDataSource) == entry.second.end()) continue;
    if (Verbose()) {
      OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Data source %s is supported.", FourCCToString(inDataSource).c_str());
    }
    return true;
  }
  if (Verbose()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Data source %s is not supported.", FourCCToString(inDataSource).c_str());
  }
  return false;
}

void SubPortPolicy::SetSubPortsActive(const std::vector<uint32_t>& inDataSources, bool inIsInput) {
  const std::string requested = FourCCListToString(inDataSources);
  OX_LOG(kLogLevel_Info, kLogArea_Device, "Setting sub-ports active on device %u: %s", mDeviceID, requested.c_str());
  const CorvailPropertyAddress address{
      FourCC("ssrc"), inIsInput ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput, 0};
  uint32_t size = 0;
  const CorvailStatus sizeStatus = CorvailObjectGetPropertyDataSize(mDeviceID, &address, 0, nullptr, &size);
  OX_THROW_IF_ERROR(kLogArea_Utilities, sizeStatus, "Error getting data size of property %s on device %u.",
                    PropertyAddressToString(address).c_str(), mDeviceID);
  CorvailStatus readStatus = 0;
  // The selection is read from the device on each call, not remembered, so a change made elsewhere
  // is taken into account.
  const std::vector<uint32_t> current = ReadWords(mDeviceID, address, size, readStatus);
  OX_THROW_IF_ERROR(kLogArea_Utilities, readStatus, "Error getting property %s on device %u.",
                    PropertyAddressToString(address).c_str(), mDeviceID);
  if (current == inDataSources) return;

  if (Verbose()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Setting input data sources on device %u to %s.", mDeviceID,
           requested.c_str());
  }
  const CorvailStatus setStatus = mDataSourceSynchronizer->SetPropertyAndWait<std::vector<uint32_t>>(
      true, address, 0, nullptr, inDataSources, kTimeLimitMilliseconds);
  // The route that asked must be able to undo: a refused or unconfirmed selection is no success.
  OX_THROW_IF_ERROR(kLogArea_Utilities, setStatus, "Unable to set data sources %s on device %u.", requested.c_str(),
                    mDeviceID);
  // current still holds the selection from before the switch. Going from one source to two waits
  // for a format with 2 channels per frame, the other fields left at zero. The status is not
  // turned into an exception: the data sources are already selected by then, so a late format does
  // not fail the call.
  if (inDataSources.size() != current.size()) {
    CorvailStreamBasicDescription channelsOnly{};
    channelsOnly.mChannelsPerFrame = static_cast<uint32_t>(inDataSources.size());
    mStreamFormatSynchronizer->SetPropertyAndWait<CorvailStreamBasicDescription>(false, kStreamFormat, 0, nullptr,
                                                                                 channelsOnly, kTimeLimitMilliseconds);
  }
  CheckInvariant(mDeviceID);
}

}  // namespace ox
