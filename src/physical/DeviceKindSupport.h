// What the device kinds share: the refused element request, the control pair of a port type
// without hardware volume or mute, and fixed texts as names and UIDs. It sits beside the physical
// devices so that the debug devices and the port kinds reach it too.
// Called while a kind initialises (device manager's thread, its mutex held); never IO threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "physical/HALPropertySynchronizer.h"
#include "ports/Port.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Device_HAL_Common;
class MuteControl;
class PhysicalDevice;
struct TransducerDatabase;
class SubPortPolicy;
class VolumeControl;

namespace DeviceKindSupport {

// Logs the port type and throws std::logic_error "Unsupported OrvexPortType.".
[[noreturn]] void ThrowUnsupportedPortType(uint32_t inPortType);

// A MuteControl and a NullControl (0 dB, full scale, not muted), owned by the device and
// assigned to the direction and port type.
void AddNullControlPair(PhysicalDevice& ioDevice, bool inIsOutput, uint32_t inPortType);

// Through the policy when the kind has one, else the device's own answer (only an empty list).
void SetSubPortsActive(PhysicalDevice& ioDevice, SubPortPolicy* inPolicy, const std::vector<uint32_t>& inSubPorts,
                       bool inIsInput);

// The property request checks before a kind's own answer: present ('who?'), then qualifier
// size and pointer agree ('!siz').
void CheckPropertyRequest(bool inHasProperty, const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                          const void* inQualifierData);
// '?vls': exactly 4 bytes, a buffer, the value 1.
void StoreKnowableVolumeLevels(const CorvailPropertyAddress& inAddress, uint32_t& ioDataSize, void* outData);
// The volume control owned by the device for the output port type, with the hardware mute of
// output element 0 as the port type's mute (the volume control mutes through itself).
void AssignOutputVolumeControl(PhysicalDevice& ioDevice, uint32_t inPortType,
                               const std::shared_ptr<VolumeControl>& inVolumeControl);
// The input volume control owned by the device for the input port type, with the hardware mute of
// input element 0 as its mute when the host device has one, else a placeholder mute.
void AssignInputVolumeControl(Device_HAL_Common& ioDevice, uint32_t inPortType,
                              const std::shared_ptr<VolumeControl>& inVolumeControl);

// The output controls a kind makes from the device's channels: the hardware mute and volume when
// the device has a volume, else placeholders (a MuteControl, a NullControl); all owned by the
// device.
struct OutputControls {
  std::shared_ptr<MuteControl> mMute;
  std::shared_ptr<VolumeControl> mVolume;
  bool mHardwareVolume = false;
};
OutputControls MakeOutputControls(Device_HAL_Common& ioDevice, uint32_t inChannelCount);

// Activates one sub-port by its data source: the first port offering the ID in the default mode
// gets it as its scope's current data source ('ssrc'). More than one ID is a precondition
// failure, an empty list does nothing; a port of the other scope, or no port, is std::logic_error.
void ActivateDataSourceSubPort(Device_HAL_Common& ioDevice, const std::vector<uint32_t>& inSubPorts, bool inIsInput,
                               const std::function<bool(uint32_t inPortType)>& inIsInputPortType);
// Marks the scope's current data source as the port's active sub-port, when the device lists
// data sources for the scope.
void ActivateCurrentDataSource(Device_HAL_Common& ioDevice, const std::shared_ptr<Port>& inPort,
                               CorvailPropertyScope inScope);

// Made only when the host object has the property, as the kinds' setters need.
std::unique_ptr<HALPropertySynchronizer> MakeSynchronizerIfPresent(CorvailObjectID inObjectID,
                                                                   const CorvailPropertyAddress& inAddress);

VLQBString MakeText(const char* inText);
// A fixed name that is not localized.
PortLocalizedName FixedName(const char* inName);
// The built-in microphone port 'pmbi' of a device, UID "Built-In Microphone", named by the
// device's localized name, a blank and the localized name of the port type (the latter alone when
// the capability service has no device name); its microphones are the given record's.
std::unique_ptr<Port> MakeBuiltInMicrophonePort(PhysicalDevice* inDevice, const TransducerDatabase& inTransducerDatabase);

// The noise-cancellation monitor port 'panc', name and UID "ANC Monitor", with the sub-ports,
// connected while inAvailable says so.
std::unique_ptr<Port> MakeANCMonitorPort(PhysicalDevice* inDevice, SubPortList inSubPorts,
                                         std::function<bool()> inAvailable);
// Noise cancellation off (preference 0) and hearing-aid compliance off ('!hac').
bool IsANCMonitorPortAvailable();
// Lets the device's one monitor port re-evaluate its availability and tells the port manager of
// a change ('ncru'). Two monitor ports, or a null one, are std::runtime_error (logged in inArea).
void RefreshANCMonitorPort(Device_HAL_Common& inDevice, int32_t inArea);

}  // namespace DeviceKindSupport
}  // namespace ox
