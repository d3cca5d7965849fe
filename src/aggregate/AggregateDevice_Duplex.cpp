/*
 * Joins one input device and one output device into an aggregate and settles their two client
 * streams on a common sample rate and format ID. The constructor turns the two port associations
 * into a topology of two stacks, input at index 0 and output at index 1, and the master index, the
 * direction arguments and the choice of streams all rest on that order. Negotiation needs the
 * client streams to exist and reads the devices' nominal rates along with the streams' formats.
 * Where these differ it tries to move one stream to the other before it changes both. Unusable
 * devices, lists and stream calls surface as exceptions.
 */
#include "aggregate/AggregateDevice_Duplex.h"

#include <algorithm>
#include <stdexcept>

#include "streams/VirtualStream.h"
#include "hal/Object.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// These three statuses travel in the exceptions thrown below: a missing or miscounted device, a
// missing stream, and a stream call that returned an error.
constexpr CorvailStatus kNoDevice = static_cast<CorvailStatus>(corvail::FourCC("!dev"));
constexpr CorvailStatus kNoStream = static_cast<CorvailStatus>(corvail::FourCC("!str"));
constexpr CorvailStatus kFailed = static_cast<CorvailStatus>(corvail::FourCC("what"));

// The negotiation's notes pass when any one of its four areas lets them through.
const LogScope* NegotiationScope() {
  const LogScope* first = ChooseLogScope(kLogArea_AggregateDevice, kLogArea_Stream, kLogArea_SampleFormat);
  const LogScope* last = ChooseLogScope(kLogArea_SampleRate);
  // On equal thresholds the choice among the first three areas stands.
  return last->Threshold() > first->Threshold() ? last : first;
}

#define OX_NEGOTIATION_LOG_(...) OX_LOG_WITH_SCOPE_(::ox::kLogLevel_Info, NegotiationScope(), __VA_ARGS__)

// Null both for an association without a device and for a device that no shared_ptr owns any more.
// Locking the weak pointer gives null where shared_from_this would throw, and BuildTopology then
// reports which side is missing.
std::shared_ptr<PhysicalDevice> SharedDevice(const PhysicalDevicePortAssociation& inAssociation) {
  PhysicalDevice* device = inAssociation.GetPhysicalDevice();
  return device != nullptr ? device->weak_from_this().lock() : nullptr;
}

// Called while the base class's arguments are being evaluated, before any part of the object
// exists, so it is a free function and BuildTopology is static. It works on its own copy of the
// arguments.
AggregateDevice_Common::CreationArguments WithTopology(AggregateDevice_Common::CreationArguments inArguments,
                                                       const PhysicalDevicePortAssociation& inInput,
                                                       const PhysicalDevicePortAssociation& inOutput) {
  inArguments.mTopology = AggregateDevice_Duplex::BuildTopology(SharedDevice(inInput), SharedDevice(inOutput));
  return inArguments;
}

// Both ends belong to the range, so a fixed rate given as 48000 to 48000 holds 48000.
bool Contains(const CorvailValueRange& inRange, double inRate) {
  return inRange.mMinimum <= inRate && inRate <= inRange.mMaximum;
}

// Ranges that touch at a single rate meet: 8000 to 48000 and 48000 to 96000 give 48000 - 48000 =
// 0, which passes.
bool Meet(const CorvailValueRange& inA, const CorvailValueRange& inB) {
  return std::min(inA.mMaximum, inB.mMaximum) - std::max(inA.mMinimum, inB.mMinimum) >= 0.0;
}

// The first entry of the list with the format ID whose range holds the rate, at that rate.
Option<CorvailStreamBasicDescription> FindFollower(const StreamFormatList& inList, uint32_t inFormatID, double inRate) {
  for (const CorvailStreamRangedDescription& entry : inList) {
    // Channel count and sample layout are not compared; the follower takes them from its own list
    // entry.
    if (entry.mFormat.mFormatID == inFormatID && Contains(entry.mSampleRateRange, inRate)) {
      CorvailStreamBasicDescription format = entry.mFormat;
      // The entry's format may carry another rate of its range, so the leader's rate is written
      // into the copy.
      format.mSampleRate = inRate;
      return Option<CorvailStreamBasicDescription>(format);
    }
  }
  return {};
}

// The list must not be empty, since front() is read at once; FindCompatibleFormats checks this
// beforehand. Of several entries with the same maximum the earliest wins.
CorvailStreamBasicDescription HighestRateFormat(const StreamFormatList& inList) {
  const CorvailStreamRangedDescription* best = &inList.front();
  for (const CorvailStreamRangedDescription& entry : inList) {
    if (entry.mSampleRateRange.mMaximum > best->mSampleRateRange.mMaximum) best = &entry;
  }
  CorvailStreamBasicDescription format = best->mFormat;
  format.mSampleRate = best->mSampleRateRange.mMaximum;
  return format;
}

}  // namespace

AggregateDevice_Duplex::AggregateDevice_Duplex(const PhysicalDevicePortAssociation& inInput,
                                               const PhysicalDevicePortAssociation& inOutput,
                                               CreationArguments inArguments,
                                               const SpeakerInputUsageSettings& inSettings)
    : AggregateDevice_Simple(WithTopology(std::move(inArguments), inInput, inOutput), &inInput, &inOutput, inSettings) {}

// Both devices must exist and differ, because the rest of the class tells input from output by
// stack position and looks for the master by comparing pointers.
AggregateTopology AggregateDevice_Duplex::BuildTopology(const std::shared_ptr<PhysicalDevice>& inInputDevice,
                                                        const std::shared_ptr<PhysicalDevice>& inOutputDevice) {
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, inInputDevice, std::logic_error, "inInputDevice is NULL.");
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, inOutputDevice, std::logic_error, "inOutputDevice is NULL.");
  OX_THROW_IF(kLogArea_AggregateDevice, inInputDevice == inOutputDevice, std::logic_error,
              "inInputDevice == inOutputDevice. Don't use AggregateDevice_Duplex.");
  // The stacks hold weak references, so a device can disappear later. That is why the readers
  // below lock an entry and test the result.
  const AggregateTopology topology{{inInputDevice}, {inOutputDevice}};
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Built topology for duplex aggregate device:");
  for (const auto& device : {inInputDevice, inOutputDevice}) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "- PhysicalDevice ID %u (uid: \"%s\").", device->GetObjectID(),
                   TL::QB::ConvertToStdString(device->CopyUID().Get()).c_str());
  }
  return topology;
}

// Direction 0 selects the input stack and any other value the output stack. The returned pointer
// keeps nothing alive and is null when the device has gone, which the caller has to test.
PhysicalDevice* AggregateDevice_Duplex::GetDeviceForDirection(uint32_t inDirection) const {
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, mTopology.size() != 2, kNoDevice,
                     "Duplex aggregate device configured with incorrect number of devices");
  const auto& stack = mTopology[inDirection == 0 ? 0 : 1];
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, stack.size() != 1, kNoDevice,
                     "Aggregate's %s device list contains incorrect number of devices",
                     inDirection == 0 ? "input" : "output");
  return stack.front().lock().get();
}

// Compares the master with the two stacks by address. The stacks are checked as they are reached,
// so when the input device is the master the output stack is not looked at.
uint32_t AggregateDevice_Duplex::GetMasterIndex() const {
  const PhysicalDevice* master = GetMasterPhysicalDevice();
  for (uint32_t index = 0; index < 2; ++index) {
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, mTopology.size() <= index, kNoDevice,
                       "Duplex aggregate device configured with incorrect number of devices");
    const PhysicalDevice* device = mTopology[index].empty() ? nullptr : mTopology[index].front().lock().get();
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, device == nullptr, kNoDevice, "NULL  device");
    if (device == master) return index;
  }
  OX_ASSERT(kLogArea_AggregateDevice, false, "Master device was not found");
  // Reached when the assertion above lets execution go on; the input device then counts as the
  // master.
  return 0;
}

// Throws when the device is gone, but a device without the rate property yields 0.0 and a logged
// error.
double AggregateDevice_Duplex::GetDeviceNominalSampleRate(uint32_t inDirection) const {
  const PhysicalDevice* device = GetDeviceForDirection(inDirection);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, device == nullptr, kNoDevice, "NULL device");
  const CorvailPropertyAddress address{corvail::FourCC("nsrt"), corvail::FourCC("glob"), 0};
  double rate = 0.0;
  if (!ObjectHasProperty(*device, address)) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "%s",
                 "Cannot get sample rate from device because sample rate property does not exist on device");
    return rate;
  }
  uint32_t size = sizeof(rate);
  ObjectGetPropertyData(*device, address, 0, nullptr, size, &rate);
  OX_ASSERT(kLogArea_AggregateDevice, size == sizeof(rate), "Unexpected device sample rate data size");
  return rate;
}

// For 44100 to 96000 and 8000 to 48000 the result is (44100, 48000). The test is the same as in
// Meet, so a pair that passed Meet does not throw here.
std::pair<double, double> AggregateDevice_Duplex::IntersectRanges(const CorvailValueRange& inA,
                                                                  const CorvailValueRange& inB) {
  const double low = std::max(inA.mMinimum, inB.mMinimum);
  const double high = std::min(inA.mMaximum, inB.mMaximum);
  OX_THROW_IF(kLogArea_AggregateDevice, high - low < 0.0, std::logic_error, "lhs and rhs ranges do not intersect");
  return {low, high};
}

// The master's order weighs more than the slave's: its last entry is tried against the whole slave
// list before its next to last one. With master ranges of 8000 to 48000 and then 96000 to 96000, a
// slave range of 44100 to 48000 and one format ID, the 96000 entry meets nothing and both come out
// at 48000.
void AggregateDevice_Duplex::FindCompatibleFormats(const StreamFormatList& inMasterFormats,
                                                   const StreamFormatList& inSlaveFormats,
                                                   CorvailStreamBasicDescription& outMasterFormat,
                                                   CorvailStreamBasicDescription& outSlaveFormat) {
  OX_THROW_IF(kLogArea_AggregateDevice, inMasterFormats.empty(), std::logic_error, "inMasterFormats is empty.");
  OX_THROW_IF(kLogArea_AggregateDevice, inSlaveFormats.empty(), std::logic_error, "inSlaveFormats is empty.");
  outMasterFormat.mSampleRate = 0.0;
  outSlaveFormat.mSampleRate = 0.0;
  for (auto m = inMasterFormats.rbegin(); m != inMasterFormats.rend(); ++m) {
    for (auto s = inSlaveFormats.rbegin(); s != inSlaveFormats.rend(); ++s) {
      if (m->mFormat.mFormatID != s->mFormat.mFormatID || !Meet(m->mSampleRateRange, s->mSampleRateRange)) continue;
      // The second value is the upper end of the common range, so the pair gets the highest rate
      // both entries hold.
      const double rate = IntersectRanges(m->mSampleRateRange, s->mSampleRateRange).second;
      outMasterFormat = m->mFormat;
      outSlaveFormat = s->mFormat;
      outMasterFormat.mSampleRate = rate;
      outSlaveFormat.mSampleRate = rate;
      return;
    }
  }
  // No pair matched, so the two results are chosen independently, and their rates and format IDs
  // may differ.
  outMasterFormat = HighestRateFormat(inMasterFormats);
  outSlaveFormat = HighestRateFormat(inSlaveFormats);
}

// Tries the smallest change first: none, then the slave alone, then the master alone, then both.
// It changes nothing unless there is exactly one stream each way. A stream call that fails throws
// at once; it does not lead on to the next attempt.
void AggregateDevice_Duplex::NegotiateFormats() {
  CheckInvariant();
  if (mInputStreams.size() != 1 || mOutputStreams.size() != 1) return;
  const uint32_t masterIndex = GetMasterIndex();
  const double masterRate = GetDeviceNominalSampleRate(masterIndex);
  // The index is 0 or 1, so 1 - masterIndex is the other direction.
  const double slaveRate = GetDeviceNominalSampleRate(1 - masterIndex);

  // Stream lists follow the topology's order: index 0 takes the input stream as master, index 1
  // the output stream.
  VirtualStream* const master = (masterIndex == 0 ? mInputStreams : mOutputStreams).front().get();
  VirtualStream* const slave = (masterIndex == 0 ? mOutputStreams : mInputStreams).front().get();
  OX_THROW_STATUS_IF_NULL(kLogArea_AggregateDevice, master, kNoStream, "NULL master device stream");
  CorvailStreamBasicDescription masterFormat{};
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, master->GetCurrentFormat(masterFormat) != 0, kFailed,
                     "failed to get master device stream's current format");
  OX_THROW_STATUS_IF_NULL(kLogArea_AggregateDevice, slave, kNoStream, "NULL output stream");
  CorvailStreamBasicDescription slaveFormat{};
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, slave->GetCurrentFormat(slaveFormat) != 0, kFailed,
                     "failed to get input stream's current format");
  // Rates are compared exactly and formats by ID alone, so a different channel count does not
  // start a negotiation.
  if (masterRate == slaveRate && masterFormat.mFormatID == slaveFormat.mFormatID) return;

  OX_NEGOTIATION_LOG_(
      "Diverging sample rates or formats, master (%s) sample rate:%f, master format:'%s', slave sample rate:%f, "
      "slave format:'%s'",
      masterIndex == 0 ? "input" : "output", masterRate, FourCCToString(masterFormat.mFormatID).c_str(), slaveRate,
      FourCCToString(slaveFormat.mFormatID).c_str());

  StreamFormatList masterList;
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, master->GetAvailableFormats(masterList) != 0, kFailed,
                     "failed to get master device stream's format list");
  StreamFormatList slaveList;
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, slave->GetAvailableFormats(slaveList) != 0, kFailed,
                     "failed to get slave device stream's format list");

  // The slave follows the master where its list allows, else the master the slave.
  const auto follow = [](VirtualStream& ioFollower, const StreamFormatList& inList,
                         const CorvailStreamBasicDescription& inLeaderFormat, double inLeaderRate,
                         const char* inFollowerName, const char* inLeaderName) {
    // The rate to follow is the leader device's nominal rate, not the one in its stream format.
    // With a leader at 48000, a follower entry of the same format ID covering 8000 to 48000 is
    // taken at 48000.
    const Option<CorvailStreamBasicDescription> format = FindFollower(inList, inLeaderFormat.mFormatID, inLeaderRate);
    // False means that the follower's list has no fitting entry, and so the next attempt is made.
    if (!format) return false;
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, ioFollower.SetCurrentFormatSynchronously(format.Value()) != 0, kFailed,
                       "failed to set the new format on the aggregate device");
    OX_NEGOTIATION_LOG_("Successfully set %s format to match the %s device: %s", inFollowerName, inLeaderName,
                        StreamFormatToString(format.Value()).c_str());
    return true;
  };
  // The slave goes first so that the master keeps its rate wherever possible.
  if (follow(*slave, slaveList, masterFormat, masterRate, "slave", "master")) return;
  if (follow(*master, masterList, slaveFormat, slaveRate, "master", "slave")) return;
  CorvailStreamBasicDescription newMaster{};
  CorvailStreamBasicDescription newSlave{};
  FindCompatibleFormats(masterList, slaveList, newMaster, newSlave);
  // Both streams change here, the slave first. If the master's call then fails, the exception
  // leaves the slave with its new format.
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, slave->SetCurrentFormatSynchronously(newSlave) != 0, kFailed,
                     "failed to set the new slave format on the aggregate device");
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, master->SetCurrentFormatSynchronously(newMaster) != 0, kFailed,
                     "failed to set the new master format on the aggregate device");
  OX_NEGOTIATION_LOG_("%s", "Successfully set compatible sample rate/format for input and output.");
}

}  // namespace ox
