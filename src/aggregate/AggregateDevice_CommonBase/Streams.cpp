// The common base's stream checks: the speaker's telemetry stream and dropped input frames.
#include <new>

#include "aggregate/AggregateDevice_CommonBase.h"
#include "corvail/FourCC.h"
#include "galdur/PoolAllocator.h"
#include "fennick/QBNumber.h"
#include "physical/PhysicalDevice.h"
#include "dsp/HollinReporting.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// Compares with five exact codes. Its one use is to decide whether FindSpeakerTelemetryStream may
// drop its check.
bool IsCallLikeMode(uint32_t inMode) {
  for (const uint32_t mode : {FourCC("fdra"), FourCC("rmvc"), FourCC("vpgc"), FourCC("vpvi"), FourCC("vpvo")}) {
    if (inMode == mode) return true;
  }
  return false;
}

// Carries a count from the stopping thread to the messenger's; made in and given back to the pool.
// The aggregate performs what is still queued before it goes.
class DroppedInputFramesMessage final : public RealtimeMessenger::Message {
 public:
  DroppedInputFramesMessage(uint32_t inCount, const AggregateDevice_CommonBase& inAggregate)
      : mCount(inCount), mAggregate(inAggregate) {}

  void Perform() override {
    // Send can throw, for instance when the number cannot be made, so it runs behind the barrier,
    // ahead of the lines that release this block.
    ExceptionBarrier([this] { Send(); }, __FILE__, __LINE__);
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Aggregate Device %u: reported input dropped frame count of %u",
                mAggregate.GetObjectID(), mCount);
    // The message ends its own life: destructor first, then the block goes back with the size and
    // alignment it was allocated with. No member may be touched after this, which is why the note
    // above comes first.
    this->~DroppedInputFramesMessage();
    galdur::SharedPool().Deallocate(this, sizeof(DroppedInputFramesMessage), alignof(DroppedInputFramesMessage));
  }

 private:
  void Send() const {
    const auto packets = static_cast<int32_t>(mCount);
    // The number type tells the call to read a signed 32-bit value through the pointer, hence the
    // local int32_t copy of the count.
    const TL::QB::ObjectRef number(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &packets));
    OX_THROW_IF(kLogArea_AggregateDevice, number.get() == nullptr, std::runtime_error, "Could not construct");
    const TL::QB::DictionaryRef statistics = TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
        {"packets_dropped", number}, {"scope", TL::QB::ObjectRef(kQBBooleanTrue, TL::QB::kRetain)}});
    // The loop below walks a copy of the IDs, not the detector's own list.
    const std::vector<uint64_t> reporters = mAggregate.GetIssueDetector().mReporterIDs.Copy();
    const auto send = reinterpret_cast<VLReportingClientSendMessageProc>(
        LoadHollinReportingFunctions().mEntries[HollinReportingTable::kSendMessage]);
    // The table entry can be null; then there is no function to send with and the statistics are
    // dropped.
    if (send == nullptr) return;
    for (const uint64_t reporter : reporters) send(static_cast<int64_t>(reporter), statistics.get(), 1, 0);
  }

  uint32_t mCount;
  const AggregateDevice_CommonBase& mAggregate;
};

}  // namespace

// Finds the aggregate-wide index of the speaker's first input stream and checks that the stream is
// in use. The index is the number of input streams on the devices before the speaker: after one
// microphone device with a single input stream it is 1. Without a speaker there is nothing to
// check.
void AggregateDevice_CommonBase::FindSpeakerTelemetryStream(const AggregateTopology& inTopology,
                                                            const std::vector<uint32_t>& inInputUsage,
                                                            const std::set<uint32_t>& inPortTypes) const {
  uint32_t index = 0;
  std::shared_ptr<PhysicalDevice> speaker;
  for (const auto& stack : inTopology) {
    for (const auto& weak : stack) {
      std::shared_ptr<PhysicalDevice> device = weak.lock();
      // Devices that have gone and devices without input streams add nothing to the index.
      if (device == nullptr || device->GetNumberStreams(false) == 0) continue;
      if (TL::QB::ConvertToStdString(device->CopyUID().Get()) == "Speaker") {
        speaker = std::move(device);
        break;
      }
      index += device->GetNumberStreams(false);
    }
    if (speaker != nullptr) break;
  }
  if (speaker == nullptr) return;
  const Option<uint32_t> tap = speaker->GetTapStreamIndex();
  // The index names the speaker's first input stream, so a tap stream at 0 would be the very
  // stream checked below; the check ends here.
  if (tap.HasValue() && tap.Value() == 0) return;
  if (inPortTypes.count(FourCC("pspk")) == 0) return;
  // In a call-like mode the stream may be off, unless mCalcFlag is set or the policy's port value
  // is 1.
  if (IsCallLikeMode(GetRouteRecord().mMode) && !mCalcFlag && GetSpeakerPolicyDatabase().speakerTelemetryPort != 1) {
    return;
  }
  // A usage list too short for the index is logged and tolerated, whereas a stream that is listed
  // but off throws below.
  if (index >= inInputUsage.size()) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Telemetry stream index %u is inconsistent with stream usage size %u", index,
                 static_cast<uint32_t>(inInputUsage.size()));
    return;
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Speaker telemetry is at index %u, input stream usage mask is %u", index,
              inInputUsage[index]);
  OX_THROW_IF(kLogArea_AggregateDevice, inInputUsage[index] == 0, std::runtime_error,
              "Speaker is in device topology, but telemetry stream usage is off");
}

// Asks the first device of each stack in turn and posts one message for the first count it can
// read, even a count of 0. Later stacks are then left unread.
void AggregateDevice_CommonBase::ReportInputDroppedFrames() const {
  const CorvailPropertyAddress address{FourCC("pDrp"), kCorvailObjectPropertyScopeInput, 0};
  for (const auto& stack : mTopology) {
    if (stack.empty()) continue;
    const std::shared_ptr<PhysicalDevice> device = stack.front().lock();
    if (device == nullptr || !device->HasProperty(address)) continue;
    uint32_t count = 0;
    uint32_t size = sizeof(count);
    bool read = false;
    try {
      device->GetPropertyData(address, 0, nullptr, size, &count);
      // The size comes back from the call, so an answer of another length does not count. A
      // throwing device is treated alike: the loop moves on to the next stack.
      read = size == sizeof(count);
    } catch (...) {
    }
    if (!read) continue;
    void* block = galdur::SharedPool().Allocate(sizeof(DroppedInputFramesMessage), alignof(DroppedInputFramesMessage));
    // With no block from the pool the report is given up without a log. Otherwise the posted
    // message frees itself in Perform.
    if (block == nullptr) return;
    GetRealtimeMessenger().Post(new (block) DroppedInputFramesMessage(count, *this));
    return;
  }
}

}  // namespace ox
