// The physical device over one real host device: hog mode held while it lives, the ports it
// owns, its stream wrappers, the property protocol relayed to the host, synchronous setters,
// and the builders of controls, sub-ports and data sources that the device kinds use.
// Threads: host request, routing and listener threads and the notification queue; never IO
// threads. mPortListMutex ("Device_HAL_Common Port List Mutex") guards mPorts and mRemovedPorts
// and is held only for list operations; relays and setters pass it as a barrier first. The
// stream vectors are immutable snapshots swapped atomically, so readers never see one change.
// Destroyed on the object destruction manager's thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_set>
#include <vector>

#include "fennick/QBBase.h"
#include "physical/HALPropertySynchronizer.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "ports/Port.h"
#include "ports/PortFilter.h"
#include "utilities/VLMutex.h"

namespace ox {

class Device_HAL_Common : public PhysicalDevice {
 public:
  using StreamList = std::vector<std::shared_ptr<Stream_HAL_Common>>;

  // Deletes the ports it still owns (logging the ones never torn down) and gives hog mode back.
  ~Device_HAL_Common() override;

  // --- The host device's property protocol; failures throw VLException with the host status.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;

  // --- PhysicalDevice.
  // One batched port update for all of them.
  void UnregisterAllPorts() override;
  uint32_t GetNumberStreams(bool inIsOutput) const override;
  // std::range_error past the end.
  Stream_HAL_Common* GetStreamByIndex(bool inIsOutput, uint32_t inIndex) const override;
  std::shared_ptr<Stream_HAL_Common> CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const override;
  // 0.0 when the rate cannot be read.
  double GetNominalSampleRate() const override;
  // Waits up to 2000 ms for the host to report the rate.
  CorvailStatus SetSampleRateSynchronously(double inSampleRate) override;
  CorvailObjectID GetObjectID() const override { return mDeviceID; }
  VLQBString CopyUID() const override { return mUID; }
  // Both directions' streams; kinds replace it.
  bool Initialize() override;
  void WillStartIO() override {}
  void DidStartIO() override {}
  void WillStopIO() override {}
  void DidStopIO() override {}
  void WillSetStreamIsUsed(bool, bool) override {}
  void DidSetStreamIsUsed(bool, bool) override {}
  bool HasSpeakerPort() const override;
  PhysicalDevice* GetQuillonDevice() const override { return nullptr; }
  CorvailStatus SetPeakPowerBudgetSynchronously(uint32_t inMilliwatts) override;
  CorvailStatus SetThermalBudgetSynchronously(uint32_t inMilliwatts) override;

  // --- Added for the kinds.
  // After the streams of a direction vanished; the base does nothing.
  virtual void HandleStreamsRemoved() {}
  // Sum of the channels of the direction's stream configuration; 0 when unreadable.
  virtual uint32_t GetTotalChannelCount(bool inIsOutput) const;
  virtual std::shared_ptr<Stream_HAL_Common> CreateStream(CorvailObjectID inStreamID);
  // Whether the device's link runs above 8 kHz (a Bluetooth hands-free link); false here.
  virtual bool HasRateAbove8kHz() const { return false; }

  // --- Ports. The device owns every port handed to it until it is destroyed.
  // The registered port, or null when it failed to initialise (it is then destroyed later).
  std::shared_ptr<Port> AddPort(std::unique_ptr<Port> inPort);
  // Registers with a device, or (none) instantiates a port that belongs to no device and leaves
  // it to the caller. Takes the port out of ioPort when it registers it; a port that fails to
  // initialise is queued for destruction and null comes back.
  static std::shared_ptr<Port> RegisterPort(Device_HAL_Common* inDevice, std::shared_ptr<Port>& ioPort);
  // Tears the port down; it stays owned (in the removed set) until the device goes.
  static void UnregisterPort(Device_HAL_Common* inDevice, Port* inPort);
  // UnregisterPort inside one port-notification suspension.
  void RemovePort(Port* inPort);
  bool IsPortRegistered(const Port* inPort) const;
  PortList CopyPorts() const;
  PortList GetPorts() const { return CopyPorts(); }
  PortList CopyPortsMatching(const PortFilter& inFilter) const;
  // Waits until no other thread is inside a port-list operation; holds nothing afterwards.
  void SynchronizeWithPortListMutex() const;

  // --- Streams.
  void CreateStreams(bool inIsOutput);
  // 4 nothing changed, 1 streams created, 2 streams removed (the output direction wins).
  uint32_t HandleAudioStreamsChange();
  // For a device whose host object trades its streams for others (a Bluetooth link changing its
  // profile): a direction whose stream IDs differ from the wrapped ones gets new wrappers, the old
  // ones going as removed streams do. True when a direction changed.
  bool ReplaceChangedStreams();
  // The host's stream IDs of a direction; empty when it lists none.
  std::vector<CorvailObjectID> ReadStreamIDs(bool inIsOutput) const;

  // --- Controls, sub-ports and data sources built from what the host device publishes. The
  // device keeps every control it returns; a master control owns the channel controls it lists.
  std::shared_ptr<MuteControl> CreateOutputMuteControls(uint32_t inChannelCount);
  std::shared_ptr<VolumeControl> CreateOutputVolumeControls(uint32_t inChannelCount,
                                                            const std::shared_ptr<MuteControl>& inMuteControl);
  std::shared_ptr<VolumeControl> CreateInputVolumeControls(uint32_t inChannelCount);
  SubPortList CreateSubPorts(CorvailPropertyScope inScope);
  // Dictionaries of ID and (when known) name; the caller releases the array.
  QBArrayRef CopyDataSourceList(CorvailPropertyScope inScope);
  // A signed 32-bit number; the caller releases it.
  QBNumberRef CopyDataSource(CorvailPropertyScope inScope);
  // No number writes 0.
  void SetDataSource(CorvailPropertyScope inScope, QBNumberRef inNumber);
  // Switches the device's reference (tap) stream on by its 'tapd' property or its 'evis'
  // control, then (unless skipped) waits up to 400 ms for the input stream list to change.
  static void EnableReferenceStream(PhysicalDevice& inDevice, bool inSkipWait, CorvailPropertyScope inScope,
                                    bool inUseControl);

 protected:
  // Takes the UID reference. std::logic_error for ID 0 or no UID; takes hog mode unless another
  // process holds it.
  Device_HAL_Common(CorvailObjectID inDeviceID, QBStringRef inUID);

 private:
  using StreamSnapshot = std::shared_ptr<const StreamList>;

  void TakeHogMode();
  void ReleaseHogMode();
  StreamSnapshot Streams(bool inIsOutput) const;
  void PublishStreams(bool inIsOutput, StreamList inStreams);
  // Publishes no streams for the direction; the old ones are released later, on the serializer.
  void DropStreams(bool inIsOutput);
  std::string UIDText() const;
  // The relays' error line.
  void LogFailure(CorvailStatus inStatus, const CorvailPropertyAddress& inAddress, bool inScopeText) const;
  // The rollback of RegisterPort: queues a port that was not registered for destruction.
  static void DiscardUnregisteredPort(Device_HAL_Common* inDevice, std::shared_ptr<Port>& ioPort);
  CorvailStatus SetBudgetSynchronously(HALPropertySynchronizer& inSynchronizer, const char* inWhat, uint32_t inMilliwatts);
  std::vector<uint32_t> ReadDataSourceIDs(CorvailPropertyScope inScope);
  VLQBString CopyDataSourceName(CorvailPropertyScope inScope, uint32_t inDataSource);

  CorvailObjectID mDeviceID;
  StreamSnapshot mInputStreams;   // std::atomic_load / std::atomic_store
  StreamSnapshot mOutputStreams;  // std::atomic_load / std::atomic_store
  std::unordered_set<std::shared_ptr<Port>> mRemovedPorts;
  std::list<std::shared_ptr<Port>> mPorts;
  mutable VLMutex mPortListMutex;
  VLQBString mUID;
  std::unique_ptr<HALPropertySynchronizer> mSampleRateSynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mPeakPowerBudgetSynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mThermalBudgetSynchronizer;
};

// The clock domain as the speaker and digital-microphone kinds answer it: 0 on products whose
// driver reports a wrong one, else the host's, read through the common relay.
void GetCorrectedClockDomain(const Device_HAL_Common& inDevice, uint32_t& ioDataSize, void* outData);

}  // namespace ox
