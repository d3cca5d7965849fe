/*
 * Stands in for a volume control owned elsewhere, held only through a weak pointer. Each forwarded
 * call locks that pointer afresh and passes its arguments on, so the control's answers and
 * exceptions reach the caller directly. Nothing is cached here, which is why two wrappers of one
 * control see the same volume and mute state. The two calls that take an owned object differ: they
 * take it from the caller for good.
 */
#include "volume/HardwareVolumeControl.h"

#include <stdexcept>

#include "utilities/StandardUtilities.h"

namespace ox {

HardwareVolumeControl::HardwareVolumeControl(std::weak_ptr<VolumeControl> inPhysicalDeviceOwnedVolumeControl)
    : mControl(std::move(inPhysicalDeviceOwnedVolumeControl)) {
  // Tests the member, since the parameter has been moved from and is empty by now. The check
  // covers construction only; the control may expire later, so each forwarded call locks again.
  OX_THROW_IF(kLogArea_Utilities, mControl.expired(), std::runtime_error,
              "inPhysicalDeviceOwnedVolumeControl has expired");
}

// In a plain forwarded call the returned pointer is a temporary that lasts until the end of the
// statement, so the control stays alive while it runs.
std::shared_ptr<VolumeControl> HardwareVolumeControl::Lock() const { return LockWeakPtr(mControl); }

bool HardwareVolumeControl::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return Lock()->HasProperty(inAddress);
}

bool HardwareVolumeControl::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return Lock()->IsPropertySettable(inAddress);
}

uint32_t HardwareVolumeControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData) const {
  return Lock()->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void HardwareVolumeControl::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                            const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  // ioDataSize goes on by reference, so the size the control writes is what the caller sees.
  Lock()->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void HardwareVolumeControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                            const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  Lock()->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

std::string HardwareVolumeControl::GetDescription() const {
  // Describes this object and does not lock, so it needs no living control.
  return PlainControlDescription(static_cast<const VolumeControl*>(this));
}

bool HardwareVolumeControl::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                    CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  return Lock()->RegisterRelayedListener(inAddress, inListener, inClientData);
}

bool HardwareVolumeControl::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                      CorvailObjectPropertyListenerProc inListener,
                                                      void* inClientData) {
  return Lock()->UnregisterRelayedListener(inAddress, inListener, inClientData);
}

void HardwareVolumeControl::SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB,
                                                  uint32_t inTransferFunction,
                                                  const VolumeConfiguration* inConfiguration,
                                                  std::unique_ptr<OwnedObject>& ioOwnedObject,
                                                  uint32_t inIsMasterElement) {
  // Locked before the move, so that if locking throws the caller still has its owned object. The
  // local below is destroyed before this pointer, hence while the control is still held.
  const std::shared_ptr<VolumeControl> control = Lock();
  // What the control leaves of the owned object is released here, not handed back.
  std::unique_ptr<OwnedObject> owned = std::move(ioOwnedObject);
  control->SetVolumeCurveRangeDB(inDesiredVolumeCurveRangeDB, inTransferFunction, inConfiguration, owned,
                                 inIsMasterElement);
}

void HardwareVolumeControl::Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB,
                                        const VolumeConfiguration* inConfiguration,
                                        std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) {
  const std::shared_ptr<VolumeControl> control = Lock();
  // The caller's pointer is null from here on, even when Reconfigure throws; whatever is left in
  // owned is destroyed on return.
  std::unique_ptr<OwnedObject> owned = std::move(ioOwnedObject);
  control->Reconfigure(inCurveRangesDB, inConfiguration, owned, inIsMasterElement);
}

CorvailValueRange HardwareVolumeControl::GetHardwareDecibelRange() const { return Lock()->GetHardwareDecibelRange(); }

CorvailValueRange HardwareVolumeControl::GetVolumeCurveRangeDB() const { return Lock()->GetVolumeCurveRangeDB(); }

void HardwareVolumeControl::EnableSoftwareMute() { Lock()->EnableSoftwareMute(); }

void HardwareVolumeControl::DisableSoftwareMute() { Lock()->DisableSoftwareMute(); }

bool HardwareVolumeControl::IsMuted() const { return Lock()->IsMuted(); }

}  // namespace ox
