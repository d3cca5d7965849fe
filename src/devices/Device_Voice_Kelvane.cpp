/*
 * Layers two special cases over the base device's property calls: the 'npvd' switch, answered here
 * without the base, and the global data source, whose writes go through a property synchronizer.
 * Each override tests for its special case and passes other addresses on to the base. Initialize
 * sends its starting values through the same SetPropertyData, so they obey the same checks and the
 * data source takes the waiting path. Questions about sub-ports go to the policy object handed to
 * the constructor.
 */
#include "devices/Device_Voice_Kelvane.h"

#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kSynchronizeMilliseconds = 2000;
const CorvailPropertyAddress kDataSource{FourCC("ssrc"), kCorvailObjectPropertyScopeGlobal, 0};

// Selector, scope and element must all match; a data-source write on another scope or element
// takes the base's path and does not use the synchronizer.
bool IsDataSourceAddress(const CorvailPropertyAddress& inAddress) {
  return inAddress.mSelector == kDataSource.mSelector && inAddress.mScope == kDataSource.mScope &&
         inAddress.mElement == kDataSource.mElement;
}

}  // namespace

Device_Voice_Kelvane::Device_Voice_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                           std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HAL_Common(inObjectID, inUID),
      mSubPortPolicy(std::move(inSubPortPolicy)),
      mDataSourcePropertySynchronizer(std::make_unique<HALPropertySynchronizer>(inObjectID, kDataSource)) {}

Device_Voice_Kelvane::~Device_Voice_Kelvane() {
  // The synchronizer goes before the policy, and both go while the base part of the device still
  // exists.
  mDataSourcePropertySynchronizer.reset();
  mSubPortPolicy.reset();
}

bool Device_Voice_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  // Only the selector is compared, so 'npvd' exists on every scope and element. The size, read and
  // write overrides match it the same way and must stay in step.
  if (inAddress.mSelector == FourCC("npvd")) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_Voice_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("npvd")) return true;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_Voice_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                   uint32_t inQualifierDataSize, const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  if (inAddress.mSelector == FourCC("npvd")) return sizeof(uint32_t);
  return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_Voice_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  // A read of 'npvd' succeeds with 0 bytes and leaves outData untouched, although
  // GetPropertyDataSize reports 4 bytes, the size a write must have.
  if (inAddress.mSelector == FourCC("npvd")) {
    OX_LOG_INFO(kLogArea_Device, "Property '%s' is write-only", FourCCToString(inAddress.mSelector).c_str());
    ioDataSize = 0;
    return;
  }
  Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Device_Voice_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  if (inAddress.mSelector == FourCC("npvd")) {
    // GetPropertyDataSize also checks the request itself, so the address and qualifier are tested
    // here along with the size. A written 5 then stores true and a written 0 stores false.
    CheckPropertyDataSizeExact(inAddress, inDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
    mWriteOnlyFlag = ReadPropertyData<uint32_t>(inDataSize, inData) != 0;
    return;
  }
  if (!IsDataSourceAddress(inAddress)) {
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  const CorvailStatus missing = static_cast<CorvailStatus>(FourCC("what"));
  OX_THROW_STATUS_IF_NULL(kLogArea_Device, mDataSourcePropertySynchronizer, missing,
                          "cannot set kCorvailDevicePropertyDataSource because mDataSourcePropertySynchronizer is NULL");
  uint32_t hostSize = 0;
  // The host is asked for the expected size. Its status is tested before the sizes are compared,
  // because hostSize means nothing when the call failed.
  const CorvailStatus sizeStatus = CorvailObjectGetPropertyDataSize(mDataSourcePropertySynchronizer->GetObjectID(),
                                                                    &kDataSource, 0, nullptr, &hostSize);
  const CorvailStatus badSize = static_cast<CorvailStatus>(FourCC("!siz"));
  OX_THROW_IF_ERROR(kLogArea_Device, sizeStatus, "Bad property data size for kCorvailDevicePropertyDataSource");
  OX_THROW_STATUS_IF(kLogArea_Device, inDataSize != hostSize, badSize,
                     "Bad property data size for kCorvailDevicePropertyDataSource");
  const uint32_t source = ReadPropertyData<uint32_t>(inDataSize, inData);
  // Blocks the calling thread for up to 2000 ms while the host takes the new value; an error
  // status is thrown to the caller.
  const CorvailStatus status = mDataSourcePropertySynchronizer->SetPropertyAndWait<uint32_t>(
      true, kDataSource, inQualifierDataSize, inQualifierData, source, kSynchronizeMilliseconds);
  OX_THROW_IF_ERROR(kLogArea_Device, status, "error setting kCorvailDevicePropertyDataSource");
}

bool Device_Voice_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  // The first entry equals kDataSource and so waits for the host; the other two have different
  // selectors and go through the base's SetPropertyData.
  const std::pair<CorvailPropertyAddress, uint32_t> initialValues[] = {
      {kDataSource, FourCC("ap2v")},
      {{FourCC("mdds"), FourCC("ptru"), 0}, FourCC("ap2d")},
      {{FourCC("csrc"), kCorvailObjectPropertyScopeGlobal, 0}, FourCC("i2sM")}};
  for (const auto& [address, value] : initialValues) {
    // A property that the device lacks or cannot set is skipped, so its absence does not stop
    // initialization. An error from an attempted write is not caught here.
    if (HasProperty(address) && IsPropertySettable(address)) SetPropertyData(address, 0, nullptr, sizeof(value), &value);
  }
  return true;
}

CorvailPropertyElement Device_Voice_Kelvane::GetPropertyElementForPortType(uint32_t) const { return 0; }

std::vector<uint32_t> Device_Voice_Kelvane::GetDataSourcesForPortType(uint32_t inPortType) const {
  // The policy may be none, and the next line dereferences it.
  OX_PRECONDITION(kLogArea_Utilities, mSubPortPolicy != nullptr);
  return mSubPortPolicy->GetDataSourcesForPortType(inPortType);
}

void Device_Voice_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  // The helper gets a plain pointer, null when there is no policy; ownership stays with the
  // device.
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

}  // namespace ox
