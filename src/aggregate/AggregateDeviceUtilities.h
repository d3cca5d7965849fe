// Creation and destruction of the host aggregate behind a route device and of its host IO
// procedure ID, with the description dictionary the host's aggregate plug-in receives.
// Threads: the caller's (routing path, haptic debug thread, the destroying owner); no locks of
// their own; the plug-in ID cache and the UID counter are atomics. Never on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "routing/base/DeviceIdentity.h"
#include "utilities/Option.h"

namespace ox {

class AggregateDevice;

class PhysicalDevice;

// Stacks of devices in the creator's order; the first device of the first stack is the default master.
using AggregateTopology = std::vector<std::vector<std::weak_ptr<PhysicalDevice>>>;

// Stream counts given by the caller, input first; only the output count is read here.
struct AggregateStreamCounts {
  uint32_t mInput = 0;
  uint32_t mOutput = 0;
};

struct AggregateDescriptionOptions {
  PhysicalDevice* mMasterOverride = nullptr;  // non-owning, may be null
  uint32_t mDriftAlgorithm = 0;
  uint32_t mDriftQuality = 0;
  bool mDontPad = false;
  bool mI2SSwap = false;
  bool mCallLike = false;
  Option<std::string> mExplicitClockUID;
  Option<std::string> mPirvaneClockUID;
};

// Owns a host IO procedure ID: destroying the holder destroys the ID.
struct HALIOProcIDHolder {
  HALIOProcIDHolder(CorvailDeviceIOProcID inProcID, CorvailObjectID inDeviceID)
      : mIOProcID(inProcID), mDeviceID(inDeviceID) {}
  ~HALIOProcIDHolder();
  HALIOProcIDHolder(const HALIOProcIDHolder&) = delete;
  HALIOProcIDHolder& operator=(const HALIOProcIDHolder&) = delete;

  CorvailDeviceIOProcID mIOProcID;
  CorvailObjectID mDeviceID;
};

// A host aggregate and its IO procedure that no aggregate object owns yet: both are destroyed
// with the claim unless Release() handed them to their owner. Move-only.
class HALAggregateClaim {
 public:
  HALAggregateClaim() = default;
  HALAggregateClaim(CorvailObjectID inDeviceID, CorvailDeviceIOProcID inIOProcID)
      : mDeviceID(inDeviceID), mIOProcID(inIOProcID) {}
  ~HALAggregateClaim() { Destroy(); }
  HALAggregateClaim(HALAggregateClaim&& inOther) noexcept { *this = std::move(inOther); }
  HALAggregateClaim& operator=(HALAggregateClaim&& inOther) noexcept;
  HALAggregateClaim(const HALAggregateClaim&) = delete;
  HALAggregateClaim& operator=(const HALAggregateClaim&) = delete;

  void SetIOProcID(CorvailDeviceIOProcID inIOProcID) { mIOProcID = inIOProcID; }
  // The owner has taken both over.
  void Release() noexcept { mDeviceID = kCorvailObjectUnknown, mIOProcID = nullptr; }

 private:
  void Destroy() noexcept;

  CorvailObjectID mDeviceID = kCorvailObjectUnknown;
  CorvailDeviceIOProcID mIOProcID = nullptr;
};

// Whether a device may be clocked by the network time clock (call-like routes never are).
bool ShouldUsePirvaneClock(const PhysicalDevice* inDevice, bool inCallLike);

namespace AggregateDeviceUtilities {

// The new host aggregate's object ID. Throws std::logic_error for an empty topology,
// std::runtime_error without the host plug-in, VLException with the host's status.
CorvailObjectID CreateHALAggregateDevice(const AggregateTopology& inTopology, uint32_t inDeviceType,
                                         AggregateStreamCounts inStreamCounts,
                                         const AggregateDescriptionOptions& inOptions);
// The host's aggregate plug-in, cached after the first successful answer; VLException on failure.
CorvailObjectID GetHALAggregatePlugInID();
// 0 when the device has no clock domain.
uint32_t GetClockDomain(const PhysicalDevice& inDevice);
// Nothing for ID 0; a host failure is only logged.
void DestroyHALAggregateDevice(CorvailObjectID inDeviceID);
// Never null: throws VLException with the host's status, std::runtime_error for a null ID.
CorvailDeviceIOProcID CreateHALIOProcID(CorvailObjectID inDeviceID, CorvailDeviceIOProc inProc, void* inClientData);
std::unique_ptr<HALIOProcIDHolder> MakeHALIOProcIDHolder(CorvailObjectID inDeviceID, CorvailDeviceIOProc inProc,
                                                         void* inClientData);
// The host's status; 0 when there was nothing to destroy.
CorvailStatus DestroyHALIOProcID(CorvailObjectID inDeviceID, CorvailDeviceIOProcID inProcID);
// Sets the aggregate's own 'fsiz' to its configured fixed buffer frame size, when it has one.
void ApplyFixedBufferFrameSize(AggregateDevice& inAggregate);
// The device carrying client stream inIndex of a direction: outputs come from each stack's first
// device, inputs from every device. Null when there is none.
std::shared_ptr<PhysicalDevice> FindPhysicalDeviceForStream(bool inIsOutput, const AggregateTopology& inTopology,
                                                            uint32_t inIndex);

}  // namespace AggregateDeviceUtilities
}  // namespace ox
