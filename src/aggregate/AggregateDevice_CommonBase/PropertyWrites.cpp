// The aggregate's one write: fixed checks, then by selector the host aggregate, the physical
// devices, the DSP chains, the sample rate, the clock or the reporter IDs carry it out.
// Host request threads and the aggregate's own operations; mReporterIDMutex serialises the
// reporter-ID read-modify-write, everything else relies on the callees' locks.
#include "aggregate/AggregateDevice_CommonBase.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "aggregate/AggregateDevice_CommonBase/Selectors.h"
#include "corvail/CorvailHardware.h"
#include "fennick/QBString.h"
#include "physical/PhysicalDevice.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;
using namespace AggregateSelectors;

namespace {
constexpr uint32_t kLoudnessDuckingParameter = 40;
}  // namespace

void AggregateDevice_CommonBase::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                 const void* inQualifierData, uint32_t inDataSize,
                                                 const void* inData) {
  CheckInvariant();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);

  const uint32_t selector = inAddress.mSelector;
  switch (selector) {
    case FourCC("nsrt"): {
      CheckPropertyDataSizeExact(inAddress, inDataSize,
                                 GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      double rate = 0.0;
      std::memcpy(&rate, inData, sizeof(rate));
      const CorvailStatus status = SetSampleRateSynchronously(rate);
      OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "Failed to set sample rate.");
      return;
    }
    case FourCC("fsiz"):
    case FourCC("qfsz"):
      return WriteBufferFrameSize(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    case FourCC("srdd"):
    case FourCC("srnd"):
      return SetPropertyDataOnSingleDevice(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    case FourCC("apcd"): {
      const TL::QB::StringRef uid(ReadFrameworkReference(inDataSize, inData, QBStringGetTypeID()), TL::QB::kRetain);
      const std::string text = TL::QB::ConvertToStdString(uid.get());
      OX_LOG_NOTE(kLogArea_AggregateDevice, "media clock is %s", text.c_str());
      SetExplicitClockUID(text);
      ApplyPirvaneClock({});
      return;
    }
    case FourCC("dgpm"): {
      CheckDSPGraphAddress(inAddress, inQualifierDataSize, inQualifierData);
      CheckPropertyDataSizeExact(inAddress, inDataSize, GetPropertyDataSize(inAddress, 4, inQualifierData));
      SetDSPParameter(FourCC("dspg"), *static_cast<const uint32_t*>(inQualifierData), 0,
                      ReadPropertyData<float>(inDataSize, inData));
      return;
    }
    case FourCC("dgpr"):
      CheckDSPGraphAddress(inAddress, inQualifierDataSize, inQualifierData);
      SetDSPProperty(FourCC("dspg"), *static_cast<const uint32_t*>(inQualifierData), inData, inDataSize,
                     inAddress.mScope != kCorvailObjectPropertyScopeInput, inAddress.mElement);
      return;
    case FourCC("vexd"):
      SetDSPParameter(FourCC("ldnm"), kLoudnessDuckingParameter, 0,
                      static_cast<float>(ReadPropertyData<uint32_t>(inDataSize, inData)));
      return;
    case FourCC("adid"):
    case FourCC("rmid"): {
      std::lock_guard<std::mutex> lock(mReporterIDMutex);
      CheckPropertyDataSizeExact(inAddress, inDataSize,
                                 GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      uint64_t id = 0;
      std::memcpy(&id, inData, sizeof(id));
      std::vector<uint64_t> ids = GetIssueDetector().mReporterIDs.Copy();
      if (selector == FourCC("adid")) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      } else {
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
      }
      SetReporterIDs(std::move(ids));
      return;
    }
    case FourCC("oovr"):
    case FourCC("oord"):
      // 'oord' hands the effective time back in the caller's buffer.
      return WriteOrientationOverride(inAddress, inDataSize, const_cast<void*>(inData));
    case FourCC("uior"):
      return WriteUIOrientation(inAddress, inDataSize, inData);
    case FourCC("dspc"):
      return WriteDSPConfiguration(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    case FourCC("ppbd"):
      return WritePeakPowerBudget(inAddress, inDataSize, inData);
    case FourCC("thbd"):
      return WriteThermalBudget(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    case FourCC("tscl"):
      return WriteThermalScalarGain(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    default:
      break;
  }
  if (IsPhysicalWriteSelector(selector)) {
    return WriteToPhysicalDevices(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }
  WriteToHost(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

void AggregateDevice_CommonBase::WriteToHost(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  const CorvailStatus status =
      CorvailObjectSetPropertyData(mDeviceID, &inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                     "VudirOdadozSetPropertyData() for selector '%s' returned status '%s'.",
                     FourCCToString(inAddress.mSelector).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
}

void AggregateDevice_CommonBase::WriteToPhysicalDevices(const CorvailPropertyAddress& inAddress,
                                                        uint32_t inQualifierDataSize, const void* inQualifierData,
                                                        uint32_t inDataSize, const void* inData) {
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    if (device->HasProperty(inAddress)) {
      device->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    }
  }
}

}  // namespace ox
