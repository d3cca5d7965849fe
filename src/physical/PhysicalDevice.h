// The interface through which the plug-in sees one real device of the host: the property
// protocol, streams, rates, IO hooks, controls per port type, and the host property listeners
// with the client listeners behind them.
// Threads: host request, routing and listener threads and the notification queue; never IO
// threads. mPropertyListenerMutex guards only the listener table; the control maps are written
// while the device kind initialises and only read afterwards. Destroyed on the object
// destruction manager's thread (elsewhere it says so and completes).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "hal/MuteControl.h"
#include "hal/Object.h"
#include "utilities/Option.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"
#include "volume/VolumeControl.h"

namespace ox {

class Port;
class Stream_HAL_Common;

class PhysicalDevice : public std::enable_shared_from_this<PhysicalDevice>, public Object {
 public:
  ~PhysicalDevice() override;

  // --- Object protocol (pure in the kinds) and description.
  std::string GetDescription() const override;

  // --- The kinds' operations, in table order.
  virtual void UnregisterAllPorts() = 0;
  virtual uint32_t GetNumberStreams(bool inIsOutput) const = 0;
  // Not owned; the kinds throw std::out_of_range past the end.
  virtual Stream_HAL_Common* GetStreamByIndex(bool inIsOutput, uint32_t inIndex) const = 0;
  virtual double GetNominalSampleRate() const = 0;
  // The host's status: 0 once the device runs at the rate.
  virtual CorvailStatus SetSampleRateSynchronously(double inSampleRate) = 0;
  virtual CorvailObjectID GetObjectID() const = 0;
  virtual VLQBString CopyUID() const = 0;
  virtual bool Initialize() = 0;
  virtual void WillStartIO() = 0;
  virtual void DidStartIO() = 0;
  virtual void WillStopIO() = 0;
  virtual void DidStopIO() = 0;
  virtual void WillSetStreamIsUsed(bool inIsOutput, bool inIsUsed) = 0;
  virtual void DidSetStreamIsUsed(bool inIsOutput, bool inIsUsed) = 0;
  virtual bool HasSpeakerPort() const = 0;
  virtual PhysicalDevice* GetQuillonDevice() const = 0;
  virtual Option<uint32_t> GetSampleRateCullingPolicy() const { return {}; }
  // The speaker channel configuration routing chose, for a device that has one. Any thread,
  // IO threads included (an atomic read).
  virtual Option<int32_t> GetSpeakerChannelConfiguration() const { return {}; }
  // The speaker's factory calibration blob; empty for every other kind.
  virtual QBDataHolder CopyCalibrationData() const { return QBDataHolder(); }
  // A car head unit's voice trigger, and its out-of-band identifier (its 'stuu'); no trigger and
  // no identifier (null) for every other kind.
  virtual bool IsVoiceTriggerSupported() const { return false; }
  virtual VLQBString CopyOOBUUID() const { return VLQBString(); }
  virtual CorvailStatus SetPeakPowerBudgetSynchronously(uint32_t inMilliwatts) = 0;
  virtual CorvailStatus SetThermalBudgetSynchronously(uint32_t inMilliwatts) = 0;
  virtual CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const = 0;
  // Empty when the key was never assigned.
  virtual std::weak_ptr<MuteControl> GetMuteControl(bool inIsOutput, uint32_t inPortType) const;
  // An input key without a control gives the shared null control; a dead control or an output
  // key without one is an invariant failure.
  virtual std::weak_ptr<VolumeControl> GetVolumeControl(bool inIsOutput, uint32_t inPortType) const;
  virtual std::shared_ptr<Stream_HAL_Common> CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const = 0;
  virtual void SetActivePorts(const std::vector<std::shared_ptr<Port>>&, uint32_t, bool) {}
  virtual std::vector<uint32_t> GetDefaultSubPorts(uint32_t) const { return {}; }
  // Decibels, in the device's order.
  virtual std::vector<float> GetTrimGains(const Port&) const { return {}; }
  // The requested rate if some available format range holds it, else 2x or 3x of it, else the
  // smallest range minimum above it, else the largest maximum.
  virtual double FindMatchingSampleRate(double inSampleRate) const;
  virtual TL::QB::ArrayRef CopyProfiles() const { return {}; }
  // The last input stream when it answers a non-zero 'taps'.
  virtual Option<uint32_t> GetTapStreamIndex() const;
  virtual bool IsDisplayAudioDevice() const { return false; }
  // True when the device follows the selector; the client is then called on the notification
  // queue for each change, while the device manager holds the device.
  virtual bool AddClientPropertyListener(const CorvailPropertyAddress& inAddress,
                                         CorvailObjectPropertyListenerProc inProc, void* inClientData);
  virtual void RemoveClientPropertyListener(const CorvailPropertyAddress& inAddress, void* inClientData);
  virtual bool CanBeMasterDevice() const { return true; }
  // Only an empty list is accepted here; kinds with sub-ports replace it.
  virtual void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput);
  virtual void AddPropertyListeners(const std::vector<CorvailPropertyAddress>& inAddresses);
  virtual void RemoveAllPropertyListeners();
  virtual void RemovePropertyListeners(const std::vector<CorvailPropertyAddress>& inAddresses);

  // --- The kinds' initialisation: the device owns the controls; the maps only observe them.
  void AddControlToDeleteList(const std::shared_ptr<Object>& inControl);
  // std::logic_error for a control not in the delete list; a key keeps its first control.
  void AssignMuteControl(bool inIsOutput, uint32_t inPortType, const std::shared_ptr<MuteControl>& inControl);
  void AssignVolumeControl(bool inIsOutput, uint32_t inPortType, const std::shared_ptr<VolumeControl>& inControl);

  // What a host notification of one address leaves for the notification queue.
  struct PropertyNotification {
    CorvailPropertyAddress mAddress;
    CorvailObjectID mObjectID;
    VLQBString mUID;
  };
  // Registered with the host for every followed selector; the client data is the device.
  static CorvailStatus CommonPropertyChangeListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                    const CorvailPropertyAddress* inAddresses, void* inClientData);
  // Calls every client of the selector; a client that throws is dropped. Notification queue.
  bool HandlePropertyChange(const PropertyNotification& inNotification);

 protected:
  PhysicalDevice() = default;

 private:
  using ControlKey = std::pair<bool, uint32_t>;
  struct ClientEntry {
    CorvailObjectPropertyListenerProc mProc;
    void* mClientData;
    bool operator<(const ClientEntry& inOther) const;
  };
  // The registered address (removal names it) and the clients behind it.
  struct PropertyListener {
    CorvailPropertyAddress mAddress;
    std::set<ClientEntry> mClients;
  };

  bool IsListed(const Object* inControl) const;
  CorvailStatus RemoveHostListener(const CorvailPropertyAddress& inAddress);
  std::string CopyUIDText() const;

  std::mutex mPropertyListenerMutex;
  std::map<CorvailPropertySelector, PropertyListener> mPropertyListeners;
  std::map<ControlKey, std::weak_ptr<MuteControl>> mMuteControls;
  std::map<ControlKey, std::weak_ptr<VolumeControl>> mVolumeControls;
  std::list<std::shared_ptr<Object>> mControlDeleteList;
};

// Whether the device is the built-in speaker (its UID is "Speaker"); a missing device is a
// precondition failure.
bool IsSpeakerPhysicalDevice(const PhysicalDevice* inDevice);
// Whether the speaker has {'SChs', 'outp', 0}; the speaker's first answer is kept for the process,
// other devices are asked each time.
bool DeviceHasSpeakerChannelsProperty(const PhysicalDevice& inDevice);

}  // namespace ox
