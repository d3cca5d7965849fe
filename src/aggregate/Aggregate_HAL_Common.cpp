/*
 * Creates a host aggregate device for haptic output, ties its lifetime to a holder object and
 * starts or stops IO on it. CreateHapticHALAggregate puts the given devices into one group, picks
 * a master among them and returns the holder, whose destructor destroys the aggregate.
 * MakeDelegateHostAggregate then joins such a holder with an IO procedure ID behind the
 * HostAggregate interface, so that Start and Stop need no further arguments.
 */
#include "aggregate/Aggregate_HAL_Common.h"

#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// Takes over responsibility for the device ID. The master is a plain pointer that the holder does
// not own; the topology stored beside it contains the same device.
HALAggregateDeviceHolder::HALAggregateDeviceHolder(CorvailObjectID inDeviceID, AggregateTopology inTopology,
                                                   PhysicalDevice* inMaster, uint32_t inDriftQuality,
                                                   uint64_t inOptionFlags)
    : mDeviceID(inDeviceID),
      mTopology(std::move(inTopology)),
      mMaster(inMaster),
      mDriftQuality(inDriftQuality),
      mOptionFlags(inOptionFlags) {}

HALAggregateDeviceHolder::~HALAggregateDeviceHolder() { AggregateDeviceUtilities::DestroyHALAggregateDevice(mDeviceID); }

namespace Aggregate_HAL_Common {

namespace {
constexpr uint32_t kHapticDriftQuality = 64;
constexpr uint64_t kOptionDontPad = 1, kOptionI2SSwap = 2, kOptionCaptureFile = 4;
// Only the capture bit is set: 4 & 1 and 4 & 2 are both 0, so mDontPad and mI2SSwap come out false
// below, while the capture step stays enabled.
constexpr uint64_t kHapticOptionFlags = kOptionCaptureFile;
}  // namespace

// An empty list gives a null pointer, not an exception, so callers must test the result. A list in
// which no member may be master throws std::logic_error before any aggregate exists.
std::unique_ptr<HALAggregateDeviceHolder> CreateHapticHALAggregate(
    const std::vector<HapticAggregateMember>& inDevices) {
  if (inDevices.empty()) return nullptr;
  AggregateTopology topology(1);
  PhysicalDevice* master = nullptr;
  for (const HapticAggregateMember& member : inDevices) {
    topology.front().push_back(member.mDevice);
    // The first eligible member wins. With mMayMaster false, true, true the second device becomes
    // master, and all three still join the group in their given order.
    if (master == nullptr && member.mMayMaster) master = member.mDevice.get();
  }
  OX_THROW_IF(kLogArea_AggregateDevice, master == nullptr, std::logic_error, "No master haptic device is specified");
  OX_PRECONDITION(kLogArea_AggregateDevice, !topology.front().empty());
  AggregateDescriptionOptions options;
  options.mMasterOverride = master;
  options.mDriftQuality = kHapticDriftQuality;
  options.mDontPad = (kHapticOptionFlags & kOptionDontPad) != 0;
  options.mI2SSwap = (kHapticOptionFlags & kOptionI2SSwap) != 0;
  // Stream counts come from the master alone, inputs first and then outputs; the other members do
  // not add to them.
  const AggregateStreamCounts counts{master->GetNumberStreams(false), master->GetNumberStreams(true)};
  const CorvailObjectID device =
      AggregateDeviceUtilities::CreateHALAggregateDevice(topology, corvail::FourCC("hdbg"), counts, options);
  // From here on the holder owns the aggregate, so an exception leaving this function also
  // destroys the device.
  auto holder = std::make_unique<HALAggregateDeviceHolder>(device, topology, master, kHapticDriftQuality,
                                                           kHapticOptionFlags);
  // The capture setting is applied after the aggregate is complete and inside its own barrier,
  // which keeps this extra step apart from the creation itself.
  ExceptionBarrier(
      [device] {
        if ((kHapticOptionFlags & kOptionCaptureFile) == 0 || !(PlatformUtilities_Kelvane::IsInternalBuild() || PlatformUtilities_Kelvane::IsCarrierBuild())) return;
        const uint32_t kind = static_cast<uint32_t>(RunTimeDefaults::EnableHALMediaMonitor());
        OX_LOG_NOTE(kLogArea_AggregateDevice, " Setting kCorvailDevicePropertyEnableCaptureFile to %d", kind);
        const CorvailPropertyAddress address{corvail::FourCC("datc"), kCorvailObjectPropertyScopeGlobal, 0};
        const CorvailStatus status = CorvailObjectSetPropertyData(device, &address, 0, nullptr, sizeof(kind), &kind);
        // Turns a failed status into an exception, the form in which ExceptionBarrier can deal
        // with it.
        if (status != 0) throw VLException(status);
      },
      __FILE__, __LINE__);
  return holder;
}

CorvailStatus StartHALAggregate(const HALAggregateDeviceHolder& inHolder, CorvailDeviceIOProcID inProcID) {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_AggregateDevice, kLogArea_IO, "Starting IO on Aggregate %u", inHolder.mDeviceID);
  return CorvailDeviceStart(inHolder.mDeviceID, inProcID);
}

CorvailStatus StopHALAggregate(const HALAggregateDeviceHolder& inHolder, CorvailDeviceIOProcID inProcID) {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_AggregateDevice, kLogArea_IO, "Stopping IO on Aggregate %u", inHolder.mDeviceID);
  return CorvailDeviceStop(inHolder.mDeviceID, inProcID);
}

namespace {

class DelegateHostAggregate final : public AggregateDevice_IODelegate::HostAggregate {
 public:
  DelegateHostAggregate(std::unique_ptr<HALAggregateDeviceHolder> inAggregate,
                        std::unique_ptr<HALIOProcIDHolder> inIOProcID)
      : mAggregate(std::move(inAggregate)), mIOProcID(std::move(inIOProcID)) {}
  // The aggregate is released before the IO procedure holder. Default member destruction would do
  // the reverse, because mIOProcID is declared last, so the order is spelled out here.
  ~DelegateHostAggregate() override {
    mAggregate.reset();
    mIOProcID.reset();
  }

  CorvailStatus Start() override {
    Check();
    return StartHALAggregate(*mAggregate, mIOProcID->mIOProcID);
  }
  CorvailStatus Stop() override {
    Check();
    return StopHALAggregate(*mAggregate, mIOProcID->mIOProcID);
  }

 private:
  // Both pointers are dereferenced by Start and Stop, so each of them calls this first.
  void Check() const {
    OX_PRECONDITION(kLogArea_AggregateDevice, mIOProcID != nullptr);
    OX_PRECONDITION(kLogArea_AggregateDevice, mAggregate != nullptr);
  }

  std::unique_ptr<HALAggregateDeviceHolder> mAggregate;
  std::unique_ptr<HALIOProcIDHolder> mIOProcID;
};

}  // namespace

// Ownership of both arguments moves into the result, and the caller's pointers are null
// afterwards.
std::unique_ptr<AggregateDevice_IODelegate::HostAggregate> MakeDelegateHostAggregate(
    std::unique_ptr<HALAggregateDeviceHolder> inAggregate, std::unique_ptr<HALIOProcIDHolder> inIOProcID) {
  return std::make_unique<DelegateHostAggregate>(std::move(inAggregate), std::move(inIOProcID));
}

}  // namespace Aggregate_HAL_Common
}  // namespace ox
