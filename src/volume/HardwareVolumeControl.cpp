#include "volume/HardwareVolumeControl.h"

#include "utilities/StandardUtilities.h"

namespace ox {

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
  Lock()->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void HardwareVolumeControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                            const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  Lock()->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

std::string HardwareVolumeControl::GetDescription() const { return Lock()->GetDescription(); }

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
  Lock()->SetVolumeCurveRangeDB(inDesiredVolumeCurveRangeDB, inTransferFunction, inConfiguration, ioOwnedObject,
                                inIsMasterElement);
}

void HardwareVolumeControl::Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB,
                                        const VolumeConfiguration* inConfiguration,
                                        std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) {
  Lock()->Reconfigure(inCurveRangesDB, inConfiguration, ioOwnedObject, inIsMasterElement);
}

CorvailValueRange HardwareVolumeControl::GetHardwareDecibelRange() const { return Lock()->GetHardwareDecibelRange(); }

CorvailValueRange HardwareVolumeControl::GetVolumeCurveRangeDB() const { return Lock()->GetVolumeCurveRangeDB(); }

bool HardwareVolumeControl::StoreDefaultVolumeDecibels(float inDecibels) {
  return Lock()->StoreDefaultVolumeDecibels(inDecibels);
}

void HardwareVolumeControl::ClearDefaultVolumeDecibels() { Lock()->ClearDefaultVolumeDecibels(); }

std::shared_ptr<const VLVolumeCurve> HardwareVolumeControl::GetVolumeCurve() const { return Lock()->GetVolumeCurve(); }

void HardwareVolumeControl::EnableSoftwareMute() { Lock()->EnableSoftwareMute(); }

void HardwareVolumeControl::DisableSoftwareMute() { Lock()->DisableSoftwareMute(); }

bool HardwareVolumeControl::IsMuted() const { return Lock()->IsMuted(); }

}  // namespace ox
