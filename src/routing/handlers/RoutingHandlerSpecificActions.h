// The routing actions made for one feature each: a Bluetooth headset's software volume mode, the
// noise-cancellation monitor beside the receiver, the speaker's output channel configuration,
// splitter operation of partner ports, and the power budget handed to an aggregate's processing.
// Built, done and undone on the routing thread under the Global Routing Mutex; only the monitor's
// IO-state handler runs elsewhere, on the device-information listener's queue. The devices,
// ports and aggregates they name are not owned and outlive them, except the monitor.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "devices/Device_Speaker_Kelvane.h"
#include "physical/DeviceInfoListener.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/handlers/RoutingHandlerAction.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class AggregateDevice;
class AggregateDevice_ANCMonitor;
class PhysicalDevice;
class PhysicalDevicePortAssociation;

// Writes the mode to 'swen' when the device supports software volume; the undo writes 0.
class RoutingHandlerAction_BluetoothSoftwareVolume : public RoutingHandlerAction {
 public:
  // "Precondition failure." for no device.
  RoutingHandlerAction_BluetoothSoftwareVolume(PhysicalDevice* inDevice, uint32_t inMode);
  void Do() override;
  void Undo() override;

 private:
  PhysicalDevice* mDevice;
  uint32_t mMode;
  uint32_t mPreviousValue = 0;  // never read from the device
};

// Owns the noise-cancellation monitor for its life; the monitor runs while the receiver plays
// and never with the speaker. Do and Undo change nothing.
class RoutingHandlerAction_EnableANCMonitor : public RoutingHandlerAction {
 public:
  RoutingHandlerAction_EnableANCMonitor(const PhysicalDevicePortAssociation& inANCAssociation,
                                        PhysicalDevice* inOutputDevice, Port* inMicrophonePort, Port* inOutputPort,
                                        uint32_t inDeviceType, const DiagnosticsContext& inDiagnostics);
  // Unregisters the listener, then destroys the monitor.
  ~RoutingHandlerAction_EnableANCMonitor() override;
  void Do() override {}
  void Undo() override {}
  Option<std::string> GetDescription() const override;
  const AggregateDevice& GetMonitor() const;

  // The listener's procedure: starts or stops the monitor for speaker and receiver IO events.
  static void HandleIOStateChange(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inPortTypes,
                                  DeviceInfoNotificationType inType, void* inClientData);

 private:
  void HandleIOStateChange(const std::set<uint32_t>& inPortTypes, DeviceInfoNotificationType inType);

  DeviceInfoListenerRecord mRegistration;
  std::unique_ptr<AggregateDevice_ANCMonitor> mMonitor;
};

// Sets the speaker's channel configuration for the route; the undo restores the configuration
// that matched the speaker's data sources when the action was made.
class RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration : public RoutingHandlerAction {
 public:
  // Throws when the speaker lacks the channels property, its data sources cannot be read or match
  // none of the configurations.
  RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration(
      PhysicalDevice& inSpeaker, int32_t inConfiguration, const ConcreteRoute& inRoute,
      const SpeakerChannelConfigurationMap& inConfigurations = Device_Speaker_Kelvane::GetChannelConfigurations());
  void Do() override;
  void Undo() override;

 private:
  void Apply(int32_t inConfiguration);

  PhysicalDevice& mSpeaker;
  int32_t mConfiguration;
  int32_t mPreviousConfiguration = 0;
  DeviceIdentity mIdentity;
};

// Puts the partner ports into splitter operation, in order; the undo takes them out.
class RoutingHandlerAction_SetSplitterActive : public RoutingHandlerAction {
 public:
  explicit RoutingHandlerAction_SetSplitterActive(PortList inPorts) : mPorts(std::move(inPorts)) {}
  void Do() override { Apply(true); }
  void Undo() override { Apply(false); }

 private:
  void Apply(bool inInSplitterRoute) const;

  PortList mPorts;
};

// Hands the power budget to the aggregate's speaker-protection processing, else to its power
// management processing; the undo does nothing.
class RoutingHandlerAction_ReApplyYalvekPowerBudget : public RoutingHandlerAction {
 public:
  // The dictionary is the caller's and is read only while Do runs.
  RoutingHandlerAction_ReApplyYalvekPowerBudget(AggregateDevice& inAggregate, QBDictionaryRef inBudget)
      : mAggregate(inAggregate), mBudget(inBudget) {}
  void Do() override;
  void Undo() override {}

 private:
  AggregateDevice& mAggregate;
  QBDictionaryRef mBudget;
};

}  // namespace ox
