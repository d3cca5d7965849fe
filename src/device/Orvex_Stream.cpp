#include "device/Orvex_Stream.h"

#include <stdexcept>

#include "aggregate/AggregateDevice.h"
#include "device/ObjectPublicationChanges.h"
#include "device/VirtualStream.h"
#include "hal/HP_Device.h"
#include "hal/HP_FormatList.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_OrvexStream;
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr CorvailPropertyAddress kFormatAddress{FC("sfmt"), kCorvailObjectPropertyScopeGlobal, 0};

}  // namespace

Orvex_Stream::Orvex_Stream(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice,
                           bool inIsInput, uint32_t inStartingChannel)
    : HP_Stream(inObjectID, kCorvailStreamClassID, inPlugIn, inOwningDevice, inIsInput, inStartingChannel) {}

Orvex_Stream::~Orvex_Stream() = default;

void Orvex_Stream::ChangeDevice(AggregateDevice* inNewDevice, uint32_t inIndex, ChangedPropertyList& ioChanges) {
  OX_THROW_IF_NULL(kArea, inNewDevice, std::logic_error, "inNewDevice is NULL.");
  mUnderlyingStream = inNewDevice->GetStreamAtIndex(!IsInput(), inIndex);
  std::vector<CorvailPropertyAddress> deviceAddresses;
  std::vector<CorvailPropertyAddress> streamAddresses;
  if (!UpdateFormatFromUnderlyingStream(deviceAddresses, streamAddresses)) return;
  if (!streamAddresses.empty()) ioChanges.Add(this, static_cast<uint32_t>(streamAddresses.size()), streamAddresses.data());
  if (!deviceAddresses.empty() && GetOwningDevice() != nullptr) {
    ioChanges.Add(GetOwningDevice(), static_cast<uint32_t>(deviceAddresses.size()), deviceAddresses.data());
  }
}

void Orvex_Stream::ReleaseUnderlyingStream() {
  OX_ASSERT(kArea, mUnderlyingStream != nullptr, "underlying stream is NULL");
  mUnderlyingStream = nullptr;
}

bool Orvex_Stream::UpdateFormatFromUnderlyingStream(std::vector<CorvailPropertyAddress>& outDeviceAddresses,
                                                    std::vector<CorvailPropertyAddress>& outStreamAddresses) {
  outDeviceAddresses.clear();
  outStreamAddresses.clear();
  if (mUnderlyingStream == nullptr || GetFormatList() == nullptr) return false;
  VLStreamBasicDescription format;
  uint32_t size = sizeof(CorvailStreamBasicDescription);
  if (ObjectGetPropertyData(*mUnderlyingStream, kFormatAddress, 0, nullptr, size, &format) != 0) return false;
  const VLStreamBasicDescription current = GetFormatList()->GetCurrentFormat();
  if (StreamFormatsMatch(current, format, 0)) return false;
  GetFormatList()->SetCurrentFormat(format);
  const CorvailPropertyScope scope = IsInput() ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput;
  outStreamAddresses.push_back({FC("sfmt"), kCorvailObjectPropertyScopeGlobal, 0});
  outStreamAddresses.push_back({FC("pft "), kCorvailObjectPropertyScopeGlobal, 0});
  outDeviceAddresses.push_back({FC("sfmt"), scope, 0});
  if (current.mSampleRate != format.mSampleRate) {
    outStreamAddresses.push_back({FC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0});
    outDeviceAddresses.push_back({FC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0});
  }
  OX_LOG(kLogLevel_Details, kArea, "Updated %s Orvex_Stream %u format: %s", IsInput() ? "input" : "output",
         GetObjectID(), StreamFormatToString(format).c_str());
  return true;
}

bool Orvex_Stream::ApplyPhysicalFormat(const VLStreamBasicDescription& inFormat) {
  const HP_FormatList* formats = GetFormatList();
  if (mSampleRateChangesBlocked && formats != nullptr &&
      formats->GetCurrentFormat().mSampleRate != inFormat.mSampleRate) {
    OX_THROW_STATUS(kArea, kCorvailDeviceUnsupportedFormatError, "Sample rate changes are not allowed currently.");
  }
  if (mUnderlyingStream == nullptr) return false;
  mUnderlyingStream->SetPropertyData(kFormatAddress, 0, nullptr, sizeof(CorvailStreamBasicDescription), &inFormat);
  return true;
}

std::string Orvex_Stream::GetDescription() const {
  return std::string("[ Orvex_Stream ") + (IsInput() ? "input" : "output") + " " + std::to_string(GetObjectID()) +
         "; starting channel " + std::to_string(GetStartingChannel()) + " ]";
}

}  // namespace ox
