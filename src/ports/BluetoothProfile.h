// The profiles a unified Bluetooth device keeps, one per audio profile its headset offers: each
// creates, links, auto-routes and removes its ports, answers the device properties that belong to
// it (passing the rest to the device), and makes its output volume and mute controls once.
// Threads: the device's (host request threads, its notification queue, its profile change
// queue); EnsureVolumeControl may race with itself, the one-time guard makes one caller create
// the controls and the others wait. The A2DP profile's aggregated devices have their own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "ports/Port.h"
#include "utilities/TolvaneQB.h"
#include "physical/OutputVolumeControl_HAL_Common.h"

namespace ox {

class BluetoothAudioDevice;

// Whether the link runs above 8 kHz; the value is kept for callers that want more.
struct WidebandInfo {
  bool mFlag = false;
  uint32_t mValue = 0;
};

class BluetoothProfile {
 public:
  explicit BluetoothProfile(BluetoothAudioDevice& inDevice) : mDevice(inDevice) {}
  virtual ~BluetoothProfile();
  BluetoothProfile(const BluetoothProfile&) = delete;
  BluetoothProfile& operator=(const BluetoothProfile&) = delete;

  // Creates, links and registers the profile's ports; true.
  virtual bool CreatePorts() = 0;
  // Unregisters every port of the device whose type is the profile's.
  virtual void RemovePorts();
  // The device's answers unless the profile has its own.
  virtual bool HasProperty(const CorvailPropertyAddress& inAddress) const;
  virtual bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const;
  virtual uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                       const void* inQualifierData) const;
  virtual void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  virtual void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t inDataSize, const void* inData);
  // The A2DP profile's copy of the device's aggregated devices; none for the others.
  virtual TL::QB::ArrayRef CopyAggregatedDevices() const { return {}; }
  virtual void UpdateAggregatedDevices() {}
  virtual WidebandInfo GetWidebandInfo() const { return {}; }
  // The output's volume and mute controls, made on the first call of each profile object.
  virtual void EnsureVolumeControl();
  // Shared by every object of the profile; the output type first. Never changes.
  virtual const std::vector<uint32_t>& GetPortTypes() const = 0;
  // 'tsco', 'tacl' or 'tlea'.
  virtual uint32_t GetProfileCode() const = 0;

  // Registers a new port of one of the profile's types (a precondition); null when the device
  // did not take it (it is then destroyed).
  std::shared_ptr<Port> AddPortToDevice(std::shared_ptr<Port> inPort);
  void RemovePortFromDevice(Port* inPort);
  bool IsProfilePortType(uint32_t inPortType) const;

 protected:
  // The description of a Bluetooth port: wireless, the device's endpoint type, any virtual
  // device, the flags of its direction.
  PortTypeDescriptor MakeDescriptor(uint32_t inPortType, bool inIsInput) const;
  // Routable when the default says so, else when a bud is in an ear of an owned headset.
  bool ChooseInitialRoutability(bool inAutoRouteDefault) const;
  // The device UID without "-btaudio".
  std::string CopyPartnershipUID() const;
  // When the device has a reference input stream: the tap port of the type, its UID the port
  // UID with "-reference", linked both ways with the given ports, registered. Null otherwise.
  std::shared_ptr<Port> AddTapPort(uint32_t inPortType, const PortLocalizedName& inNames, const std::string& inUID,
                                   const std::string& inPartnershipUID, bool inRoutable,
                                   const PortList& inSiblings);
  // Asks the port its sub-type and sets it (logged); a zero one too when inAlways.
  static void ApplyPortSubType(Port& ioPort, bool inAlways);
  // The name shown in the creation logs: hardware, else specific, else localized name.
  static std::string NameText(const PortLocalizedName& inNames);
  std::string DeviceUIDText() const;

  BluetoothAudioDevice& mDevice;  // owns the profile

 private:
  void CreateVolumeControl(uint32_t inProfileCode, uint32_t inPortType);

  std::once_flag mVolumeControlOnce;
};

// 1 in the ear, 2 not, 0xFFFFFFFF for a headset without in-ear detection.
uint32_t ChooseBluetoothAutoRouteMode(const BluetoothAudioDevice& inDevice);

// The output volume of a profile's link: it follows the device's volume only while its profile
// is the one the device runs.
class BluetoothOutputVolumeControl : public OutputVolumeControl_HAL_Common {
 public:
  BluetoothOutputVolumeControl(BluetoothAudioDevice& inDevice, uint32_t inProfileCode);
  ~BluetoothOutputVolumeControl() override;

  bool FollowsDeviceVolumeChanges() const override;
  uint32_t GetProfileCode() const { return mProfileCode; }

 private:
  BluetoothAudioDevice& mBluetoothDevice;
  uint32_t mProfileCode;
};

}  // namespace ox
