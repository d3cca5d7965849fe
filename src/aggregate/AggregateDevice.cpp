/*
 * Implements the device-level behaviour of an aggregate audio device: choosing and writing its
 * clock device, finding fixed buffer sizes, tracking which kinds of IO proc run, and passing
 * settings on to its virtual streams. A new Pirvane clock UID is stored first and then applied at
 * once, or, while a non-null IO proc runs, left behind a flag that NotifyIOWillStart consumes
 * before the next start. Clock UIDs and the cached description have a mutex each, while the
 * running state and the deferral flag are atomics. Physical devices are held weakly and locked for
 * each use. The DSP entry points answer for a device without a DSP chain.
 */
#include "aggregate/AggregateDevice.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dsp/AggregateDevice_IODelegate.h"
#include "dispatch/Queue.h"
#include "dsp/SampleRateInterestHandler.h"
#include "physical/DeviceInfoListener.h"
#include "physical/PhysicalDevice.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "routing/model/RoutingDatabase.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"
#include "utilities/IOThreadLog.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// The rates are compared exactly with the first one. Two entries of 48000 give true and 48000;
// 48000 with 44100 gives false, and outRate stays 0, as it does for an empty map.
bool SampleRateDescription::GetUniformRate(double& outRate) const {
  outRate = 0.0;
  if (mRates.empty()) return false;
  const double first = mRates.begin()->second;
  for (const auto& entry : mRates) {
    if (entry.second != first) return false;
  }
  outRate = first;
  return true;
}

// One match among device type, category and mode is enough. ApplyPirvaneClock hands the result to
// ShouldUsePirvaneClock.
bool IsCallLikeConfiguration(const AggregateRouteRecord& inRecord) {
  using corvail::FourCC;
  if (inRecord.mDeviceIdentity.mDeviceType == FourCC("vcal")) return true;
  if (inRecord.mCategory == FourCC("ctty") || inRecord.mCategory == FourCC("cvcl")) return true;
  for (const uint32_t mode : {FourCC("fdra"), FourCC("rmvc"), FourCC("vpgc"), FourCC("vpvi"), FourCC("vpvo")}) {
    if (inRecord.mMode == mode) return true;
  }
  return false;
}

namespace {
// Each aggregate's own messenger, on a queue named after it.
std::unique_ptr<RealtimeMessenger> MakeMessenger(const void* inOwner) {
  // The fixed text takes 25 characters and a 64-bit pointer usually prints in at most 18, so the
  // label fits with its terminator; a longer text would be cut, not overrun.
  char label[64];
  std::snprintf(label, sizeof(label), "RT Messenger for agg dev %p", inOwner);
  const dispatch::QueueRef queue = dispatch::queue_create(label);
  // The queue keeps its own label, but its work is run by the global high-priority queue.
  dispatch::set_target_queue(queue, dispatch::get_global_queue(dispatch::Priority::kHigh));
  return std::make_unique<RealtimeMessenger>(dispatch::Port::Create(), queue);
}

// The result is cut to 47 characters, so prefixes must stay short, like the "i/" and "o/" that
// GetDescription uses.
std::string PointerText(const char* inPrefix, const void* inPointer) {
  char text[48];
  std::snprintf(text, sizeof(text), "%s%p", inPrefix, inPointer);
  return text;
}
}  // namespace

// MakeMessenger gets this before the object is complete, which works because it just prints the
// address. The capture flags are computed from the parameter, not from mRouteRecord, so they do
// not depend on the order in which members are initialised.
AggregateDevice::AggregateDevice(IODelegateList inIODelegates, const AggregateRouteRecord& inRouteRecord,
                                 PhysicalDeviceList inPhysicalDevices, PhysicalDevice* inExplicitMasterDevice,
                                 std::set<uint32_t> inRoutePortTypes, const ClockUIDs& inClockUIDs)
    : mCaptureFlags(ConfigureCaptureSettings(inRouteRecord)),
      mRealtimeMessenger(MakeMessenger(this)),
      mPhysicalDevices(std::move(inPhysicalDevices)),
      mExplicitMasterDevice(inExplicitMasterDevice),
      mRoutePortTypes(std::move(inRoutePortTypes)),
      mIODelegates(std::move(inIODelegates)),
      mRouteRecord(inRouteRecord),
      mAudioDisabled(RunTimeDefaults::DisableAudio()) {
  // An absent UID leaves the member empty, and ApplyPirvaneClock reads an empty explicit UID as
  // "none chosen". No lock is taken, since no other thread should hold the object during
  // construction.
  if (inClockUIDs.first.HasValue()) mExplicitClockUID = inClockUIDs.first.Value();
  if (inClockUIDs.second.HasValue()) mPirvaneClockUID = inClockUIDs.second.Value();
}

// The flag is cleared after Run has finished, with release order, so a thread that reads false
// with acquire order also sees what Run wrote. An exception that got past the barrier would skip
// the store and leave the work marked as posted.
void AggregateDevice::PostedWork::Perform() {
  ExceptionBarrier([this] { Run(); }, __FILE__, __LINE__);
  mPosted.store(false, std::memory_order_release);
}

// Tells the handler of a stop on the IO thread.
class AggregateDevice::InterestStopMessage final : public PostedWork {
 public:
  explicit InterestStopMessage(AggregateDevice& inOwner) : PostedWork(inOwner), mOwner(inOwner) {}

 private:
  void Run() override {
    // The handler is looked up when the message runs, not when it is requested, so one message
    // object serves successive handlers and does nothing when there is none.
    if (SampleRateInterestHandler* handler = mOwner.GetSampleRateInterestHandler()) handler->IOStopped();
  }

  AggregateDevice& mOwner;
};

// The body runs before the members are destroyed, so a stop message still in flight can finish
// while the handler and mOwner's members exist.
AggregateDevice::~AggregateDevice() { RetireInterestStopMessage(); }

// Waits for a posted stop message before the old handler is destroyed, because that message may be
// calling it. The message object is created with the first non-null handler and then kept, even if
// the handler is later set to null.
void AggregateDevice::SetSampleRateInterestHandler(std::unique_ptr<SampleRateInterestHandler> inHandler) {
  RetireInterestStopMessage();
  mSampleRateInterestHandler = std::move(inHandler);
  if (mSampleRateInterestHandler != nullptr && mInterestStopMessage == nullptr) {
    mInterestStopMessage = std::make_unique<InterestStopMessage>(*this);
  }
}

// Off the IO thread the handler is called directly, before this returns. On the IO thread the
// message made in advance is only requested, so nothing is allocated here and the handler's work
// is left to its Run.
void AggregateDevice::TellSampleRateInterestHandlerIOStopped(bool inOnIOThread) {
  if (mSampleRateInterestHandler == nullptr) return;
  if (!inOnIOThread) {
    mSampleRateInterestHandler->IOStopped();
    return;
  }
  if (mInterestStopMessage != nullptr) mInterestStopMessage->Request();
}

void AggregateDevice::RetireInterestStopMessage() noexcept {
  if (mInterestStopMessage != nullptr) mInterestStopMessage->WaitUntilDone();
}

// The text is built once and cached, so stream or device changes do not show while the cache is
// filled. Building happens outside the lock, which keeps the calls to streams and devices from
// running under mDescriptionMutex.
std::string AggregateDevice::GetDescription() const {
  {
    std::lock_guard<std::mutex> lock(mDescriptionMutex);
    if (!mDescription.empty()) return mDescription;
  }
  std::string text = "[ id: " + std::to_string(GetObjectID()) + "; addr: " + PointerText("", this) +
                     "; uid: \"";
  // The copied UID belongs to this method and is released after conversion. A null UID leaves the
  // quotes empty.
  if (const QBStringRef uid = CopyDeviceUID()) {
    text += TL::QB::ConvertToStdString(uid);
    QBRelease(uid);
  }
  text += "\"; virt strms: { ";
  for (uint32_t index = 0; index < GetNumberStreams(false); ++index) {
    // Each input ends with its own separator, so the first output needs none: two inputs and one
    // output read "i/A, i/B, o/C", with addresses for the letters.
    text += PointerText("i/", GetStreamAtIndex(false, index)) + ", ";
  }
  for (uint32_t index = 0; index < GetNumberStreams(true); ++index) {
    if (index != 0) text += ", ";
    text += PointerText("o/", GetStreamAtIndex(true, index));
  }
  text += " }; phys devs: { ";
  bool first = true;
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    if (!first) text += ", ";
    first = false;
    text += device->GetDescription();
  }
  text += " } ]";
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  // Two threads may both have built a text. The first one stored wins, and both return that same
  // text.
  if (mDescription.empty()) mDescription = std::move(text);
  return mDescription;
}

// The returned shared pointers keep the devices alive while the caller works with them.
// GetDescription dereferences the entries without a null test, so it relies on the list holding
// live devices.
std::vector<std::shared_ptr<PhysicalDevice>> AggregateDevice::LockPhysicalDevices() const {
  return LockWeakPtrList(mPhysicalDevices);
}

namespace {
// Queued to the asynchronous executor: the callers may sit on paths that must not write logs.
template <typename... Args>
void SendNote(const char* inFormat, Args... inArgs) {
  LogFromIOThread(kLogLevel_Note, ChooseLogScope(kLogArea_AggregateDevice), "", __LINE__, "", inFormat, inArgs...);
}
}  // namespace

// An input stream or a null stream is ignored. The format is passed along so that
// ApplyPirvaneClock uses it instead of asking the first output stream.
void AggregateDevice::SetPirvaneClock(const CorvailStreamBasicDescription& inFormat, const Stream* inStream) {
  if (inStream != nullptr && inStream->IsOutput()) ApplyPirvaneClock(Option<CorvailStreamBasicDescription>(inFormat));
}

// Works out a clock UID and writes it to the HAL device. The UID stays empty when there is no
// output stream, no readable format, a format other than linear PCM, or a refusal by
// ShouldUsePirvaneClock; the empty string is still written, replacing whatever clock was set
// before.
void AggregateDevice::ApplyPirvaneClock(const Option<CorvailStreamBasicDescription>& inFormat) {
  const std::string identity = DeviceIdentityToString(mRouteRecord.mDeviceIdentity);
  SendNote("Updating time sync device for OXT %s", identity.c_str());
  std::string clock;
  if (GetNumberStreams(true) != 0) {
    CorvailStreamBasicDescription format{};
    bool haveFormat = inFormat.HasValue();
    if (haveFormat) {
      format = inFormat.Value();
    } else if (VirtualStream* stream = GetStreamAtIndex(true, 0)) {
      // Without a given format, output stream 0 decides through its physical format. A failed read
      // leaves haveFormat false, and so no clock is selected.
      haveFormat = stream->GetCurrentFormat(format, kCorvailStreamPropertyPhysicalFormat) == 0;
    }
    if (haveFormat && format.mFormatID == kCorvailFormatLinearPCM &&
        ShouldUsePirvaneClock(mExplicitMasterDevice, IsCallLikeConfiguration(mRouteRecord))) {
      std::lock_guard<std::mutex> lock(mClockUIDMutex);
      // An explicit UID wins: explicit "A" with Pirvane "B" selects "A", while an empty explicit
      // UID selects "B". The lock ends with this block, so it is not held during the property
      // calls below.
      clock = !mExplicitClockUID.empty() ? mExplicitClockUID : mPirvaneClockUID;
      SendNote("Selected clock is %s", clock.c_str());
    }
  }
  SendNote("Setting clock for OXT '%s' to %s", identity.c_str(), clock.empty() ? "None" : clock.c_str());

  const CorvailObjectID device = GetObjectID();
  const CorvailPropertyAddress address{kCorvailAggregateDevicePropertyClockDevice, kCorvailObjectPropertyScopeGlobal,
                                       0};
  bool settable = false;
  const bool known = CorvailObjectIsPropertySettable(device, &address, &settable) == 0 && settable;
  // A clock property that cannot be set throws, whereas a failed write further down is only
  // logged. Callers must therefore be ready for an exception.
  OX_THROW_IF(kLogArea_AggregateDevice, !known, std::logic_error, "Default OXT's clock device is not settable");
  // The text object owns the string and has to outlive the set call, since value merely borrows
  // its reference. The size passed is that of the reference, not of the characters.
  const TL::QB::StringRef text = TL::QB::MakeString(clock.c_str());
  QBStringRef value = text.get();
  const CorvailStatus status = CorvailObjectSetPropertyData(device, &address, 0, nullptr, sizeof(value), &value);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Setting the clock device of AggregateDevice %u failed: %s", device,
                 StatusToString(status).c_str());
  }
}

// An absent UID is logged and changes nothing, so the earlier UID stays in force.
void AggregateDevice::SetPirvaneClockUID(const Option<std::string>& inUID) {
  if (!inUID.HasValue()) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Pirvane clock is not valid for device %s",
                 DeviceIdentityToString(mRouteRecord.mDeviceIdentity).c_str());
    return;
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Setting Clock to Pirvane %s", inUID.Value().c_str());
  OX_LOG_NOTE(kLogArea_AggregateDevice, "gPTP clock is %s", inUID.Value().c_str());
  {
    // The UID is stored before the running check, so that a deferred update finds it later. The
    // inner scope frees the mutex before ApplyPirvaneClock locks it again; holding it across that
    // call would deadlock.
    std::lock_guard<std::mutex> lock(mClockUIDMutex);
    mPirvaneClockUID = inUID.Value();
  }
  if (IsNonNullIOProcRunning()) {
    // While a non-null IO proc runs the clock is left alone, and NotifyIOWillStart applies the
    // change. Several calls in this state collapse into one update with the last UID.
    mPirvaneUpdateDeferred.store(true);
    return;
  }
  // Applying now also covers an older deferred update, so the flag is dropped to spare the next
  // start a second write.
  mPirvaneUpdateDeferred.store(false);
  ApplyPirvaneClock({});
}

// Only stores the UID; it takes effect the next time ApplyPirvaneClock runs. An empty string hands
// the choice back to the Pirvane UID.
void AggregateDevice::SetExplicitClockUID(const std::string& inUID) {
  std::lock_guard<std::mutex> lock(mClockUIDMutex);
  mExplicitClockUID = inUID;
}

std::string AggregateDevice::GetPirvaneClockUID() const {
  std::lock_guard<std::mutex> lock(mClockUIDMutex);
  return mPirvaneClockUID;
}

// Runs the start preparations in order: IO delegates, device-info listeners, the fixed buffer
// size, then a deferred clock change. It has to be called before IO starts, since the clock change
// was held back to avoid a running proc.
void AggregateDevice::NotifyIOWillStart() {
  for (const std::shared_ptr<AggregateDevice_IODelegate>& delegate : mIODelegates) delegate->HandleIOWillStart();
  DeviceInfoListener::GetInstance().NotifyListeners(mRouteRecord.mDeviceIdentity, CopyRoutePortTypes(),
                                                    DeviceInfoNotificationType::IOWillStart, 0);
  AggregateDeviceUtilities::ApplyFixedBufferFrameSize(*this);
  // Reading and clearing in one atomic step lets just one caller take a pending update, even if
  // two starts overlap.
  if (mPirvaneUpdateDeferred.exchange(false, std::memory_order_acq_rel)) {
    SendNote("IO Proc about to start. Applying deferred pirvane update!");
    ApplyPirvaneClock({});
  }
}

// The product table, looked up by device type, goes first and ignores the scope. The streams are
// asked when there is no entry, its amount is zero or its unit is neither 0 nor 1.
Option<uint32_t> AggregateDevice::FixedBufferFrameSizeForOXT(uint32_t inScope) const {
  const std::map<uint32_t, FixedBufferFrameSize>& table = GetProductRoutingDatabase().mFixedBufferFrameSizes;
  const auto found = table.find(mRouteRecord.mDeviceIdentity.mDeviceType);
  if (found != table.end()) {
    const FixedBufferFrameSize& entry = found->second;
    Option<uint32_t> frames;
    if (entry.mUnit == 1 && entry.mAmount != 0) {
      // Unit 1 is an amount in milliseconds, turned into frames at the current rate: 10 at 48000
      // gives 480, and 5 at 44100 gives 220, the half frame being dropped. The 64-bit product
      // avoids overflow before the division.
      const int64_t rate = static_cast<int32_t>(GetNominalSampleRate());
      frames = Option<uint32_t>(static_cast<uint32_t>(static_cast<int64_t>(entry.mAmount) * rate / 1000));
    } else if (entry.mUnit == 0 && static_cast<uint32_t>(entry.mAmount) != 0) {
      frames = Option<uint32_t>(static_cast<uint32_t>(entry.mAmount));
    }
    if (frames.HasValue()) {
      OX_LOG_INFO(kLogArea_AggregateDevice, "FixedBufferFrameSizeForOXT = %u", frames.Value());
      return frames;
    }
  }
  const Option<uint32_t> output = GetFixedBlockSize(true);
  if (inScope == kCorvailObjectPropertyScopeOutput) return output;
  const Option<uint32_t> input = GetFixedBlockSize(false);
  if (inScope == kCorvailObjectPropertyScopeInput) return input;
  // A scope that is neither output nor input prefers the output size: with no output size and an
  // input size of 256 it gives 256, while the output scope would give no value.
  return output.HasValue() ? output : input;
}

bool AggregateDevice::IsIOMonitoringEnabled() {
  namespace PU = PlatformUtilities_Kelvane;
  return PU::IsInternalBuild() || PU::IsCarrierBuild();
}

// Returns null, which callers must expect, unless monitoring is enabled and the bit of value 2 is
// set: flags 3 qualify, flags 1 do not. The monitor's label is the device type followed by the
// context ID.
std::unique_ptr<AudioIOMonitor> AggregateDevice::CreateIOMonitor(StreamCaptureFlags inFlags) const {
  constexpr StreamCaptureFlags kPrimary = 2;
  if (!IsIOMonitoringEnabled() || (inFlags & kPrimary) == 0) return nullptr;
  const DeviceIdentity& identity = mRouteRecord.mDeviceIdentity;
  return std::make_unique<AudioIOMonitor>(true, FourCCToString(identity.mDeviceType) +
                                                    std::to_string(identity.mContextID));
}

bool AggregateDevice::IsActuatorDevice(const PhysicalDevice& inDevice) {
  const VLQBString uid = inDevice.CopyUID();
  // The null test comes first because the conversion needs a real string. The match is exact,
  // including case.
  return uid.Get() != nullptr && TL::QB::ConvertToStdString(uid.Get()) == "Actuator";
}

// Both properties must exist on the output scope; a device with just one of them does not count.
bool AggregateDevice::HasPowerBudgetProperties(const PhysicalDevice& inDevice) {
  const CorvailPropertyAddress thermal{corvail::FourCC("ThBw"), kCorvailObjectPropertyScopeOutput, 0};
  const CorvailPropertyAddress peak{corvail::FourCC("PPBw"), kCorvailObjectPropertyScopeOutput, 0};
  return inDevice.HasProperty(thermal) && inDevice.HasProperty(peak);
}

void AggregateDevice::SetStreamTrustworthy(bool inIsOutput, uint32_t inIndex, bool inTrustworthy) const {
  // An index without a stream is skipped silently, unlike in CheckStreamTrustworthiness, which
  // logs it.
  if (VirtualStream* stream = GetStreamAtIndex(inIsOutput, inIndex)) stream->SetTrustworthy(inTrustworthy);
}

void AggregateDevice::CheckStreamTrustworthiness(bool inExpected) const {
  for (const bool isOutput : {false, true}) {
    const uint32_t count = GetNumberStreams(isOutput);
    for (uint32_t index = 0; index < count; ++index) {
      VirtualStream* stream = GetStreamAtIndex(isOutput, index);
      if (stream == nullptr) {
        OX_LOG_ERROR(kLogArea_AggregateDevice, "Stream index %u was not resolvable to a ox::VirtualStream", index);
        // One unresolved stream does not end the check; the remaining streams and the other
        // direction are still visited.
        continue;
      }
      stream->CheckTrustworthiness(inExpected);
    }
  }
}

// The first stream in index order with a fixed size decides, and later ones are not compared.
// Streams with none, 512 and 256 give 512; no stream with a size gives an empty option.
Option<uint32_t> AggregateDevice::GetFixedBlockSize(bool inIsOutput) const {
  const uint32_t count = GetNumberStreams(inIsOutput);
  for (uint32_t index = 0; index < count; ++index) {
    VirtualStream* stream = GetStreamAtIndex(inIsOutput, index);
    if (stream == nullptr || !stream->GetFixedBlockSize().HasValue()) continue;
    const uint32_t size = stream->GetFixedBlockSize().Value();
    OX_LOG_INFO(kLogArea_AggregateDevice, "Found fixed block size %u for OXT %s and direction %s on virtual stream %p",
                size, DeviceIdentityToString(mRouteRecord.mDeviceIdentity).c_str(), inIsOutput ? "Output" : "Input",
                static_cast<const void*>(stream));
    return Option<uint32_t>(size);
  }
  return {};
}

// An unknown device or a failed read counts as not running, but a successful read with a malformed
// value throws.
bool AggregateDevice::IsRunningSomewhere() const {
  const CorvailObjectID device = GetObjectID();
  if (device == kCorvailObjectUnknown) return false;
  const CorvailPropertyAddress address{kCorvailDevicePropertyDeviceIsRunning, kCorvailObjectPropertyScopeGlobal, 0};
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  if (CorvailObjectGetPropertyData(device, &address, 0, nullptr, &size, &value) != kCorvailHardwareNoError) {
    return false;
  }
  // The call updates size to the bytes it delivered, so a different size means value may not be
  // fully filled in.
  OX_THROW_IF(kLogArea_AggregateDevice, size != sizeof(value), std::runtime_error,
              "The HAL returned an oddly sized value");
  OX_THROW_IF(kLogArea_AggregateDevice, value > 1, std::runtime_error, "The HAL returned a non-boolean value");
  return value == 1;
}

// The answer is false for any arguments, which matches the parameter getter and setter below: both
// throw an unknown-property error.
bool AggregateDevice::HasDSPParameter(uint32_t, uint32_t, uint32_t) const { return false; }

float AggregateDevice::GetDSPParameter(uint32_t, uint32_t, uint32_t) const {
  OX_THROW_STATUS(kLogArea_AggregateDevice, kCorvailHardwareUnknownPropertyError, "no DSP chain has the parameter");
}

void AggregateDevice::SetDSPParameter(uint32_t, uint32_t, uint32_t, float) {
  OX_THROW_STATUS(kLogArea_AggregateDevice, kCorvailHardwareUnknownPropertyError, "no DSP chain has the parameter");
}

bool AggregateDevice::HasDSPProperty(uint32_t, uint32_t, uint32_t, bool) const { return false; }

bool AggregateDevice::IsDSPPropertySettable(uint32_t, uint32_t, uint32_t) const { return false; }

bool AggregateDevice::HasDSPPropertyInAnyStream(uint32_t, uint32_t, uint32_t) const { return false; }

// Throws before touching the buffer or the size, so the caller's arguments keep their values.
void AggregateDevice::GetDSPProperty(uint32_t, uint32_t, void*, uint32_t&, bool, uint32_t) const {
  OX_THROW_STATUS(kLogArea_AggregateDevice, kCorvailHardwareUnknownPropertyError, "no DSP chain has the property");
}

CorvailStatus AggregateDevice::GetDSPPropertyDataSize(uint32_t, uint32_t, uint32_t&, bool&, uint32_t, bool) const {
  return kCorvailHardwareNoError;
}

void AggregateDevice::SetDSPProperty(uint32_t, uint32_t, const void*, uint32_t, bool, uint32_t) {
  OX_THROW_STATUS(kLogArea_AggregateDevice, kCorvailHardwareUnknownPropertyError, "no DSP chain has the property");
}

// Callers must check DefinesCustomPreferredOutputChannelsForStereo first; calling this while it is
// false throws a logic_error instead of returning a default pair.
std::pair<uint32_t, uint32_t> AggregateDevice::GetCustomPreferredOutputChannelsForStereo() const {
  OX_THROW_IF(kLogArea_AggregateDevice, !DefinesCustomPreferredOutputChannelsForStereo(), std::logic_error,
              "DefinesCustomPreferredOutputChannelsForStereo returned false; calling this function is illegal.");
  return CustomPreferredOutputChannelsForStereo();
}

PortList AggregateDevice::CopyConnectedPortsOnDevices(const PortFilter& inFilter) const {
  const PortList connected = PortManager::GetInstance().CopyConnectedPortsMatching(inFilter);
  // Locking the devices before the loop keeps them alive throughout, so an address compared below
  // cannot be reused by a new device in the meantime.
  const std::vector<std::shared_ptr<PhysicalDevice>> devices = LockPhysicalDevices();
  PortList ours;
  for (const std::shared_ptr<Port>& port : connected) {
    PhysicalDevice* const owner = port->GetOwningDevice();
    const auto same = [owner](const std::shared_ptr<PhysicalDevice>& inDevice) { return inDevice.get() == owner; };
    // Ownership is decided by object identity, not by ID or UID. Ports without an owning device
    // are left out, and the order from PortManager is kept.
    if (owner != nullptr && std::any_of(devices.begin(), devices.end(), same)) ours.push_back(port);
  }
  return ours;
}

bool AggregateDevice::HasPhysicalDevice(CorvailObjectID inHostDevice) const {
  for (const std::weak_ptr<PhysicalDevice>& weak : mPhysicalDevices) {
    // An expired device locks to null and is passed over, so a device that is gone never matches.
    const std::shared_ptr<PhysicalDevice> device = weak.lock();
    if (device != nullptr && device->GetObjectID() == inHostDevice) return true;
  }
  return false;
}

// Applies one value to the streams of both directions through the three-argument overload, which
// tolerates missing streams.
void AggregateDevice::SetStreamTrustworthy(bool inTrustworthy) const {
  for (const bool isOutput : {false, true}) {
    for (uint32_t index = 0; index < GetNumberStreams(isOutput); ++index) SetStreamTrustworthy(isOutput, index, inTrustworthy);
  }
}

void AggregateDevice::SetReporterIDs(std::vector<uint64_t> inIDs) {
  const int32_t status = UpdateReportingSessions(mIssueDetector, inIDs);
  if (status == 0) {
    // The stored list is replaced only after the sessions were updated, so after an error it still
    // holds the list accepted before.
    mIssueDetector.mReporterIDs.Replace(inIDs);
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Current reporterIDs:");
    for (const uint64_t id : inIDs) OX_LOG_DETAILS(kLogArea_AggregateDevice, "reporterID: %ld", static_cast<long>(id));
  } else {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Error %d updating reporter IDs", status);
  }
  const CorvailPropertyAddress address{kCorvailDevicePropertyIssueReporterIDs, kCorvailObjectPropertyScopeGlobal, 0};
  // The HAL is sent the new list whatever the session update returned, and an error here is logged
  // without being passed on. The size is in bytes: three IDs make 24, and an empty list makes 0.
  const CorvailStatus hal =
      CorvailObjectSetPropertyData(GetObjectID(), &address, 0, nullptr,
                                   static_cast<uint32_t>(inIDs.size() * sizeof(uint64_t)), inIDs.data());
  if (hal != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "HAL returned an error for kCorvailDevicePropertyIssueReporterIDs: '%s'",
                 StatusToString(hal).c_str());
  }
}

// Each IO type has its own bit, and the whole mask from before the change is returned so that a
// caller can spot transitions. Starting the non-null proc from 0 returns 0 and leaves 2; starting
// the null proc then returns 2 and leaves 3; stopping the non-null one returns 3 and leaves 1.
uint32_t AggregateDevice::SetIOProcRunningState(IOProcType inType, bool inRunning) {
  uint32_t mask = 0;
  const char* name = nullptr;
  switch (inType) {
    case NonNullIOProc:
      mask = 2;
      name = "NonNullIOProc";
      break;
    case NullIOProc:
      mask = 1;
      name = "NullIOProc";
      break;
    default:
      // An unknown type throws before the mask is touched, so the running state is unchanged.
      OX_THROW(kLogArea_AggregateDevice, std::logic_error, "Unexpected IOProc type %d", static_cast<int>(inType));
  }
  // Atomic read-modify-write keeps simultaneous changes to the two types from losing each other's
  // bit.
  const uint32_t before =
      inRunning ? mRunningState.fetch_or(mask, std::memory_order_seq_cst)
                : mRunningState.fetch_and(~mask, std::memory_order_seq_cst);
  // The state logged is a fresh load and may already include another thread's change, so it need
  // not follow directly from the value returned.
  LogFromIOThread(kLogLevel_Note, ChooseLogScope(kLogArea_AggregateDevice, kLogArea_IO), "", __LINE__, "",
                  "IOProc (AggregateDevice %u, IO type %s) running state is now %s (%u).", GetObjectID(), name,
                  inRunning ? "running" : "not running", mRunningState.load(std::memory_order_seq_cst));
  return before;
}

}  // namespace ox
