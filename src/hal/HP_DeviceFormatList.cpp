/*
 * Answers sample-rate and stream-format questions asked of a whole device. The nominal rate is
 * read from the device, the available rates are merged from its streams' format lists, and the
 * remaining questions go to the stream that carries the addressed channel. Writing the rate on the
 * master element works through the streams' format lists and stops at the first one that supports
 * it. No rate or format is stored here, so an answer reflects the device and its streams at the
 * time of the call. Failures are logged and then thrown as VLException.
 */
#include "hal/HP_DeviceFormatList.h"

#include <algorithm>
#include <cstring>

#include "hal/HP_Device.h"
#include "hal/HP_Stream.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;
// The device-level list belongs to the format list family and logs under its source name.
constexpr const char* kLogFileName = "HP_FormatList.cpp";

// The log line is built only when error logging is on for the scope, but the throw happens either
// way, so a check that calls this needs no return after it. Callers pass their own line so that
// the log names the place of the failure and not this helper.
[[noreturn]] void Fail(int line, const char* head, CorvailStatus status, const char* message) {
  const LogScope* scope = ChooseLogScope(kArea);
  if (IsLogLevelEnabled(kLogLevel_Error, scope)) {
    EmitQuotedLogLine(scope, kLogLevel_Error, kLogFileName, line, head, "%s", message);
  }
  throw VLException(status);
}

[[noreturn]] void FailWrongRateSize(int line) {
  Fail(line, "EXCEPTION (kCorvailHardwareBadPropertySizeError): ", kCorvailHardwareBadPropertySizeError,
       "wrong data size for kCorvailDevicePropertyNominalSampleRate");
}

bool IsRateSelector(CorvailPropertySelector selector) {
  return selector == kCorvailDevicePropertyNominalSampleRate ||
         selector == kCorvailDevicePropertyAvailableNominalSampleRates;
}

// The stream carrying the address's channel and the address it knows that channel by.
struct Forward {
  HP_Stream* mStream;
  CorvailPropertyAddress mStreamAddress;
};

// Never hands back a null stream: a scope and element that no stream carries end in a throw, so
// callers may use mStream at once.
Forward FindForward(const HP_Device& device, const CorvailPropertyAddress& address, int line) {
  HP_Stream* theStream = device.FindStreamForAddress(address);
  if (theStream == nullptr) {
    Fail(line, "EXCEPTION (kCorvailHardwareUnknownPropertyError) [theStream is NULL]: ",
         kCorvailHardwareUnknownPropertyError, "no stream for given scope and element");
  }
  // The device's scope has done its work once the stream is found, so the stream is asked on its
  // global scope, with the element mapped to its own numbering.
  const CorvailPropertyAddress streamAddress{address.mSelector, kCorvailObjectPropertyScopeGlobal,
                                             theStream->MapDeviceElementToStream(address.mElement)};
  return {theStream, streamAddress};
}

}  // namespace

HP_DeviceFormatList::HP_DeviceFormatList(HP_Device* inOwningDevice) : mOwningDevice(inOwningDevice) {}

HP_DeviceFormatList::~HP_DeviceFormatList() = default;

bool HP_DeviceFormatList::IsActive(const CorvailPropertyAddress& inAddress) const {
  // Rates belong to the whole device, so they are active on any scope, even when the device has no
  // streams.
  if (IsRateSelector(inAddress.mSelector)) return true;
  if (inAddress.mScope == kCorvailObjectPropertyScopeOutput) return mOwningDevice->GetNumberStreams(false) != 0;
  if (inAddress.mScope == kCorvailObjectPropertyScopeInput) return mOwningDevice->GetNumberStreams(true) != 0;
  return false;
}

bool HP_DeviceFormatList::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == kCorvailDevicePropertyNominalSampleRate) return true;
  if (inAddress.mSelector == kCorvailDevicePropertyAvailableNominalSampleRates) return false;
  // Throws when no stream carries the address, unlike the two rate answers above, which need no
  // stream.
  const Forward forward = FindForward(*mOwningDevice, inAddress, __LINE__);
  return forward.mStream->IsPropertySettable(forward.mStreamAddress);
}

uint32_t HP_DeviceFormatList::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                  uint32_t inQualifierDataSize, const void* inQualifierData) const {
  if (inAddress.mSelector == kCorvailDevicePropertyNominalSampleRate) return sizeof(double);
  // Only the master element gets the merged device list; on another element the same selector
  // falls through to that channel's stream. GetPropertyData splits the cases the same way, so the
  // two must change together or the size given here stops fitting the data written there.
  if (inAddress.mSelector == kCorvailDevicePropertyAvailableNominalSampleRates &&
      inAddress.mElement == kCorvailObjectPropertyElementMaster) {
    return static_cast<uint32_t>(sizeof(CorvailValueRange) * GetDeviceSampleRateRanges().size());
  }
  const Forward forward = FindForward(*mOwningDevice, inAddress, __LINE__);
  return forward.mStream->GetPropertyDataSize(forward.mStreamAddress, inQualifierDataSize, inQualifierData);
}

void HP_DeviceFormatList::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  if (inAddress.mSelector == kCorvailDevicePropertyAvailableNominalSampleRates &&
      inAddress.mElement == kCorvailObjectPropertyElementMaster) {
    const SampleRateRangeList ranges = GetDeviceSampleRateRanges();
    // A short buffer gets as many whole ranges as fit: with two ranges and room for one, one is
    // copied and ioDataSize reports one. Room for less than a range gives size 0 and no copy.
    const size_t count = std::min<size_t>(ranges.size(), ioDataSize / sizeof(CorvailValueRange));
    if (count != 0) std::memcpy(outData, ranges.data(), count * sizeof(CorvailValueRange));
    ioDataSize = static_cast<uint32_t>(count * sizeof(CorvailValueRange));
    return;
  }
  if (inAddress.mSelector == kCorvailDevicePropertyNominalSampleRate) {
    // A single rate cannot be cut short like the range list, so the size must match exactly before
    // outData is written.
    if (ioDataSize != sizeof(double)) FailWrongRateSize(__LINE__);
    const double rate = mOwningDevice->GetNominalSampleRate();
    std::memcpy(outData, &rate, sizeof(rate));
    return;
  }
  const Forward forward = FindForward(*mOwningDevice, inAddress, __LINE__);
  forward.mStream->GetPropertyData(forward.mStreamAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                   outData);
}

void HP_DeviceFormatList::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                          const CorvailTimeStamp* inWhen) {
  if (inAddress.mSelector != kCorvailDevicePropertyNominalSampleRate ||
      inAddress.mElement != kCorvailObjectPropertyElementMaster) {
    const Forward forward = FindForward(*mOwningDevice, inAddress, __LINE__);
    forward.mStream->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
    return;
  }
  if (inDataSize != sizeof(double)) FailWrongRateSize(__LINE__);
  double rate = 0.0;
  std::memcpy(&rate, inData, sizeof(rate));
  for (bool isInput : {false, true}) {
    for (HP_Stream* stream : mOwningDevice->GetStreams(isInput)) {
      HP_FormatList* formats = stream->GetFormatList();
      // A stream without a format list is passed over. If the outputs stop at 48000 and one input
      // supports 96000, writing 96000 skips the outputs and sets the rate through that input
      // alone.
      if (formats == nullptr || !formats->SupportsSampleRate(rate)) continue;
      formats->SetCurrentSampleRate(rate);
      return;
    }
  }
  Fail(__LINE__, "EXCEPTION (kCorvailDeviceUnsupportedFormatError): ", kCorvailDeviceUnsupportedFormatError,
       "no stream supports the given sample rate");
}

uint32_t HP_DeviceFormatList::GetNumberAddressesImplemented() const {
  return HP_FormatList::GetNumberFormatAddresses();
}

void HP_DeviceFormatList::GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const {
  HP_FormatList::GetFormatAddressByIndex(inIndex, ioAddress);
}

// Built anew on each call. Streams offering 44100 to 48000 and 48000 to 96000 give the single
// range 44100 to 96000, since InsertSampleRateRange joins ranges that share an end point.
SampleRateRangeList HP_DeviceFormatList::GetDeviceSampleRateRanges() const {
  SampleRateRangeList ranges;
  for (bool isInput : {true, false}) {
    for (HP_Stream* stream : mOwningDevice->GetStreams(isInput)) {
      const HP_FormatList* formats = stream->GetFormatList();
      if (formats == nullptr) continue;
      for (const CorvailValueRange& range : formats->GetSampleRateRanges()) InsertSampleRateRange(ranges, range);
    }
  }
  return ranges;
}

}  // namespace ox
