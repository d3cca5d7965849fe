/*
 * Presents an underlying stream as a stream of an aggregate device. Six selectors for formats, the
 * format preference and latency are handled here, and other properties are forwarded to the
 * underlying stream, which is held weakly and locked anew for each use. After construction,
 * Initialize sets up the formats, the trustworthy flag and the DSP chain, in that order. Client
 * listeners sit in mRelay, while a matching relay on the underlying stream calls back into this
 * object with a raw pointer, so those relays have to be removed before the object goes away.
 */
#include "streams/VirtualStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "ports/PortUtilities.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Stream;
// The array of five is four characters and the terminating null, so a shorter code must be padded,
// as in "pft ", or it does not compile.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr uint32_t kFormatSize = sizeof(CorvailStreamBasicDescription);
constexpr uint32_t kRangedSize = sizeof(CorvailStreamRangedDescription);

// The one address under which DeliverRelayedChanges looks for latency listeners and triggers them.
CorvailPropertyAddress LatencyTrigger() { return CorvailPropertyAddress{FC("slat"), FC("glob"), 0}; }

std::string StatusText(CorvailStatus status) { return FourCCToString(static_cast<uint32_t>(status)); }

void CopyOut(const void* source, uint32_t size, void* destination) { std::memcpy(destination, source, size); }

}  // namespace

// The direction is read once from the underlying stream and kept. The initializer uses
// mUnderlyingStream, not the parameter, because the parameter has already been moved from. A
// stream that has expired by then counts as input.
VirtualStream::VirtualStream(std::weak_ptr<Stream> inUnderlyingStream, VirtualStreamOwner& inOwner,
                             PhysicalDevice* inPhysicalDevice, PortList inPorts,
                             std::shared_ptr<DSPChain>&& inDSPChain, const DSPChainConfig* inChainContext,
                             const VirtualStreamFormatSettings& inSettings)
    : mUnderlyingStream(std::move(inUnderlyingStream)),
      mOwner(inOwner),
      mPhysicalDevice(inPhysicalDevice),
      mPorts(std::move(inPorts)),
      mDSPChain(std::move(inDSPChain)),
      mPreferredVirtualChannels(inSettings.mPreferredNumVirtualChannels),
      mForcedVirtualChannels(inSettings.mForcedNumVirtualChannels),
      mForcedChannelLayout(inSettings.mForcedChannelLayout),
      mStreamCullingPolicy(inSettings.mStreamCullingPolicy),
      mSampleRateCullingPolicy(inSettings.mSampleRateCullingPolicy),
      mChainContext(inChainContext),
      mIsOutput(!mUnderlyingStream.expired() && LockWeakPtr(mUnderlyingStream)->IsOutput()) {
  // Later code calls mDSPChain without a null check, so a missing chain is replaced by a default
  // one built for the port types.
  if (mDSPChain == nullptr) {
    mDSPChain = DSPChain::CreateDSPChain(PortUtilities::DescribePortTypes(mPorts), FC("dflt"), {});
  }
  // A chain that neither processes nor reformats has no say in the block size, even if it reports
  // one.
  const bool chainWorks = mDSPChain->HasProcessors() || mDSPChain->ReformatsAroundProcessing();
  const boost::optional<uint32_t> chainBlockSize = chainWorks ? mDSPChain->GetFixedMaximumFramesPerSlice()
                                                              : boost::optional<uint32_t>();
  // The chain's size wins over the settings: a working chain fixed at 512 with settings of 1024
  // gives 512. An idle chain, or a working one without a fixed size, leaves the 1024 from the
  // settings.
  mFixedBlockSize = chainBlockSize ? Option<uint32_t>(*chainBlockSize) : inSettings.mFixedBlockSize;
}

VirtualStream::~VirtualStream() {
  try {
    // The relays on the underlying stream carry this object's address, so they must go before its
    // members do. If that stream has expired there is nothing left to remove them from.
    if (!mUnderlyingStream.expired()) UnregisterAllPropertyListeners();
  } catch (...) {
    // Ends the process if the removal throws, as a relay left in place could call into a destroyed
    // object.
    std::terminate();
  }
}

std::shared_ptr<Stream> VirtualStream::LockUnderlyingStream() const { return LockWeakPtr(mUnderlyingStream); }

// A failing status throws before the trustworthy flag is set and before the chain is touched. The
// chain comes last and is skipped if it is already initialized, so one handed over ready for use
// is not set up twice.
void VirtualStream::Initialize() {
  const CorvailStatus status = InitializeStreamFormats();
  OX_THROW_IF_ERROR(kArea, status,
                    "Aborting initialization due to error '%s' while attempting to initialize stream formats",
                    StatusText(status).c_str());
  SetTrustworthy(true);
  OX_LOG_DETAILS(kArea, "VirtualStream created: %s for aggregate device %p.", GetDescription().c_str(),
                 static_cast<const void*>(&mOwner));
  OX_LOG_DETAILS(kArea, "- mClientStreamFormats: %s.", FormatListText(mClientStreamFormats).c_str());
  OX_LOG_DETAILS(kArea, "- mPhysicalStreamFormats: %s.", FormatListText(mPhysicalStreamFormats).c_str());
  if (!mDSPChain->IsInitialized()) mDSPChain->InitializeDSPChain(mChainContext);
}

// Unlike Initialize, this reports failure only in the log: a returned status and a caught
// exception both end here and the caller learns nothing. The trustworthy flag is left as it was.
void VirtualStream::RefreshStreamFormats() {
  CorvailStatus status = 0;
  try {
    status = InitializeStreamFormats();
  } catch (const VLException& e) {
    // Keeps the status so that a thrown error and a returned one share the log line at the end.
    status = e.GetStatus();
  } catch (const std::exception& e) {
    OX_LOG_ERROR(kArea, "Received exception '%s' when attempting to refresh stream formats", e.what());
    return;
  } catch (...) {
    OX_LOG_ERROR(kArea, "Received an unknown exception when attempting to refresh stream formats");
    return;
  }
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Received error '%s' when attempting to refresh stream formats", StatusText(status).c_str());
  }
}

CorvailStatus VirtualStream::GetAvailableFormats(StreamFormatList& outList) const {
  // Passing the stream's own list means it already holds the answer. Without this exit the
  // emptiness check below would throw for it.
  if (&outList == &mClientStreamFormats) return 0;
  OX_THROW_IF(kArea, !outList.empty(), std::runtime_error, "specified StreamFormatList is not empty");
  outList = mClientStreamFormats;
  return 0;
}

CorvailStatus VirtualStream::GetAvailableFormats(StreamFormatList& outList, uint32_t inSelector) const {
  // Only 'sfma' is accepted here; even 'pfta', which GetPropertyData answers from the same list,
  // throws.
  OX_THROW_IF(kArea, inSelector != FC("sfma"), std::logic_error, "specified inSelector is not valid");
  return GetAvailableFormats(outList);
}

CorvailStatus VirtualStream::GetCurrentFormat(CorvailStreamBasicDescription& outFormat, uint32_t inSelector) const {
  // Only 'pft ' reads the format of the underlying stream; any other selector gets the virtual
  // stream's current format instead of an error.
  if (inSelector != FC("pft ")) return GetCurrentFormat(outFormat);
  const CorvailStatus status = LockUnderlyingStream()->GetCurrentFormat(outFormat, FC("pft "));
  if (status != 0) OX_LOG_ERROR(kArea, "Error '%s' getting physical stream format", StatusText(status).c_str());
  return status;
}

CorvailStatus VirtualStream::SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) {
  // The flag is the sole difference from SetCurrentFormatSynchronously, which passes true.
  return TranslateClientToPhysicalFormat(inFormat, false);
}

CorvailStatus VirtualStream::SetCurrentFormat(const CorvailStreamBasicDescription& inFormat, uint32_t inSelector) {
  OX_THROW_IF(kArea, inSelector != FC("sfmt"), std::logic_error, "specified inSelector is not valid");
  return SetCurrentFormat(inFormat);
}

CorvailStatus VirtualStream::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) {
  return TranslateClientToPhysicalFormat(inFormat, true);
}

CorvailStatus VirtualStream::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                                    uint32_t inSelector) {
  OX_THROW_IF(kArea, inSelector != FC("sfmt"), std::logic_error, "specified inSelector is not valid");
  return SetCurrentFormatSynchronously(inFormat);
}

// Gives the device's share of the latency for this stream's direction. With a physical device it
// reads 'ltnc' there, and without one it asks the owning aggregate for 'hwlt'. A device that lacks
// the property counts as 0 frames, which GetAdjustedLatency then simply adds.
uint32_t VirtualStream::GetPhysicalDeviceLatency() const {
  const CorvailPropertyAddress address{FC("ltnc"), mIsOutput ? FC("outp") : FC("inpt"), 0};
  uint32_t latency = 0;
  uint32_t size = sizeof(latency);
  if (mPhysicalDevice != nullptr) {
    if (!ObjectHasProperty(*mPhysicalDevice, address)) {
      OX_LOG_INFO(kArea, "PhysicalDevice ID %u (uid \"%s\"), does not support kCorvailDevicePropertyLatency",
                  mPhysicalDevice->GetObjectID(), QBStringToStdString(mPhysicalDevice->CopyUID().Get()).c_str());
      return 0;
    }
    ObjectGetPropertyData(*mPhysicalDevice, address, 0, nullptr, size, &latency);
  } else {
    const CorvailPropertyAddress owner{FC("hwlt"), address.mScope, 0};
    ObjectGetPropertyData(mOwner, owner, 0, nullptr, size, &latency);
  }
  // A reply of any other length is not a valid frame count and is treated as 0.
  return size == sizeof(latency) ? latency : 0;
}

void VirtualStream::SetTrustworthy(bool inTrustworthy) {
  // The exchange sets the flag and fetches the old value in one step, so the "(Redundant)" mark is
  // right even when two threads set it at once.
  const bool previous = mTrustworthy.exchange(inTrustworthy);
  OX_LOG_MINUTIAE(kArea, "%ssetting trustworthiness flag to %s on stream at %p",
                  inTrustworthy == previous ? "(Redundant) " : "", inTrustworthy ? "true" : "false",
                  static_cast<const void*>(this));
}

void VirtualStream::CheckTrustworthiness(bool inExpected) const {
  // Reads the flag once, so the comparison and the logged text agree. A mismatch is only logged;
  // the flag is not corrected.
  const bool trustworthy = mTrustworthy;
  if (inExpected == trustworthy) return;
  OX_LOG_ERROR(kArea, "Stream %s is currently flagged as %strustworthy, but it should be flagged as %strustworthy.",
               GetDescription().c_str(), trustworthy ? "" : "un", inExpected ? "" : "un");
}

std::string VirtualStream::GetDescription() const {
  // The text is built on the first call and then reused, so it keeps describing the underlying
  // stream as it was at that time. The lock stays held while that stream describes itself, so its
  // GetDescription must not call back into this one.
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  if (!mDescription.empty()) return mDescription;
  const std::shared_ptr<Stream> underlying = mUnderlyingStream.lock();
  mDescription = "[ addr: " + ObjectAddressText(this) + "; dir: " + (mIsOutput ? "out" : "in") +
                 "; pref virt chans: " + std::to_string(mPreferredVirtualChannels) +
                 "; forced virt chans: " + std::to_string(mForcedVirtualChannels) +
                 "; actual strm: " + (underlying != nullptr ? underlying->GetDescription() : "nullptr") + " ]";
  return mDescription;
}

// --- property protocol -------------------------------------------------------------------------

namespace {
bool IsOwnSelector(CorvailPropertySelector selector) {
  // This list decides what is handled here and what is forwarded. A selector added to it also
  // needs a branch in the four property methods below, because GetPropertyData treats whatever is
  // left over as 'slat'.
  return selector == FC("sfmt") || selector == FC("pft ") || selector == FC("sfma") || selector == FC("pfta") ||
         selector == FC("sfmc") || selector == FC("slat");
}
}  // namespace

bool VirtualStream::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsOwnSelector(inAddress.mSelector)) return true;
  return LockUnderlyingStream()->HasProperty(inAddress);
}

bool VirtualStream::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  // Both format selectors are settable, and SetPropertyData sends both through SetCurrentFormat.
  if (selector == FC("sfmt") || selector == FC("pft ") || selector == FC("sfmc")) return true;
  if (selector == FC("sfma") || selector == FC("pfta") || selector == FC("slat")) return false;
  return LockUnderlyingStream()->IsPropertySettable(inAddress);
}

uint32_t VirtualStream::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                            const void* inQualifierData) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  if (selector == FC("sfmt") || selector == FC("pft ")) return kFormatSize;
  if (selector == FC("sfmc") || selector == FC("slat")) return sizeof(uint32_t);
  // Both lists are sized from the client formats, so three formats take three ranged descriptions.
  if (selector == FC("pfta")) return static_cast<uint32_t>(kRangedSize * mClientStreamFormats.size());
  if (selector == FC("sfma")) {
    CorvailStreamBasicDescription current{};
    // While a bitstream format is current, 'sfma' offers just that format, whatever the length of
    // the list. GetPropertyData makes the same choice and has to stay in step with this size.
    if (GetCurrentFormat(current) == 0 && IsBitstreamFormat(current.mFormatID)) return kRangedSize;
    return static_cast<uint32_t>(kRangedSize * mClientStreamFormats.size());
  }
  return LockUnderlyingStream()->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void VirtualStream::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                    const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  if (!IsOwnSelector(selector)) {
    LockUnderlyingStream()->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // Also fixes how much is written below. A larger buffer is accepted, a smaller one is refused
  // before anything is copied.
  const uint32_t size = GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  OX_THROW_STATUS_IF(kArea, ioDataSize < size, kCorvailHardwareBadPropertySizeError,
                     "data size too small for specified property");
  if (selector == FC("sfmt") || selector == FC("pft ")) {
    CorvailStreamBasicDescription format{};
    const CorvailStatus result = selector == FC("sfmt") ? GetCurrentFormat(format)
                                                        : LockUnderlyingStream()->GetCurrentFormat(format, FC("pft "));
    // Both lines throw on failure; a stream not flagged trustworthy does so with the bare status
    // and without the message.
    if (result != 0 && !mTrustworthy) throw VLException(result);
    OX_THROW_IF_ERROR(kArea, result, "error getting current stream format");
    CopyOut(&format, kFormatSize, outData);
    ioDataSize = kFormatSize;
  } else if (selector == FC("sfma") || selector == FC("pfta")) {
    CorvailStreamBasicDescription current{};
    // The current format is read again here and may have changed since the size was computed.
    // Requiring a size of one entry keeps the branch in line with that size.
    if (selector == FC("sfma") && size == kRangedSize && GetCurrentFormat(current) == 0 &&
        IsBitstreamFormat(current.mFormatID)) {
      // The rate range collapses to the current rate, so 48000 gives the range 48000 to 48000.
      const CorvailStreamRangedDescription one{current, {current.mSampleRate, current.mSampleRate}};
      CopyOut(&one, kRangedSize, outData);
    } else if (size != 0) {
      // Copies the vector's storage as it is, which relies on its elements being ranged
      // descriptions. The size test above avoids a copy from the possibly null data pointer of an
      // empty vector.
      CopyOut(mClientStreamFormats.data(), size, outData);
    }
    ioDataSize = size;
  } else if (selector == FC("sfmc")) {
    const uint32_t value = mStreamFormatPreference ? 1u : 0u;
    CopyOut(&value, sizeof(value), outData);
  } else {
    const uint32_t value = GetAdjustedLatency();
    CopyOut(&value, sizeof(value), outData);
  }
}

void VirtualStream::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                    const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  const CorvailPropertySelector selector = inAddress.mSelector;
  if (!IsOwnSelector(selector)) {
    LockUnderlyingStream()->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  // The size check comes before the check for read-only selectors, so a short write to 'slat'
  // fails with the size error and a long enough one with the illegal operation error.
  const uint32_t size = GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  OX_THROW_STATUS_IF(kArea, inDataSize < size, kCorvailHardwareBadPropertySizeError,
                     "data size too small for specified property");
  if (selector == FC("sfmt") || selector == FC("pft ")) {
    CorvailStreamBasicDescription format{};
    // Copying into a local means the caller's data need not be aligned for the structure.
    std::memcpy(&format, inData, kFormatSize);
    const CorvailStatus result = SetCurrentFormat(format);
    if (result != 0 && !mTrustworthy) throw VLException(result);
    OX_THROW_IF_ERROR(kArea, result, "error setting current stream format");
  } else if (selector == FC("sfmc")) {
    uint32_t value = 0;
    std::memcpy(&value, inData, sizeof(value));
    // Any non-zero value counts as true and reads back as 1.
    mStreamFormatPreference = value != 0;
  } else {
    // Reached by 'sfma', 'pfta' and 'slat', the selectors IsPropertySettable reports as false.
    OX_THROW_STATUS(kArea, kCorvailHardwareIllegalOperationError, "property is not settable");
  }
}

// Adds device, stream and chain latency and converts the sum to frames at the aggregate's rate.
// With an aggregate at 48000, a physical rate of 24000 and latencies of 100, 20 and 10, the ratio
// is 2 and the sum 130, so the result is 260.
uint32_t VirtualStream::GetAdjustedLatency() const {
  CorvailStreamBasicDescription physical{};
  const CorvailStatus result = LockUnderlyingStream()->GetCurrentFormat(physical, FC("pft "));
  OX_THROW_IF_ERROR(kArea, result, "error getting current stream format");
  double ratio = 1.0;
  if (!mOwner.HasRateIndependentLatency()) {
    const double aggregateRate = mOwner.GetNominalSampleRate();
    // The test for zero prevents a division by zero; the ratio then stays 1 and the sum is not
    // scaled.
    if (aggregateRate != physical.mSampleRate && physical.mSampleRate != 0.0) {
      OX_LOG_NOTE(kArea, "Aggregate device sample rate (%f) is different from physical device sample rate(%f)",
                  aggregateRate, physical.mSampleRate);
      ratio = aggregateRate / physical.mSampleRate;
    }
  }
  const CorvailPropertyAddress address{FC("ltnc"), mIsOutput ? FC("outp") : FC("inpt"), 0};
  uint32_t streamLatency = 0;
  // 'ltnc' is not one of the own selectors, so this call and the read below go to the underlying
  // stream and cannot lead back into this method.
  if (HasProperty(address)) {
    uint32_t size = sizeof(streamLatency);
    GetPropertyData(address, 0, nullptr, size, &streamLatency);
  } else {
    OX_LOG_INFO(kArea, "Virtual stream %s, does not support kCorvailStreamPropertyLatency", GetDescription().c_str());
  }
  uint32_t deviceLatency = GetPhysicalDeviceLatency();
  const uint32_t chainLatency = mDSPChain->GetLatencyFrames();
  if (IsBitstreamFormat(physical.mFormatID)) {
    // Divides by 16 and drops the remainder, for each value separately: 100 becomes 6 and 20
    // becomes 1. The chain's latency is not reduced, so with 10 from the chain the sum is 17.
    deviceLatency >>= 4;
    streamLatency >>= 4;
  }
  const uint32_t sum = deviceLatency + streamLatency + chainLatency;
  // The cast cuts off the fraction: 100 frames at a ratio of 44100 to 48000 are 91.875 and give
  // 91.
  const auto adjusted = static_cast<uint32_t>(ratio * static_cast<double>(sum));
  OX_LOG_DETAILS(kArea, "Adjusted StreamLatency is %d", static_cast<int>(adjusted));
  return adjusted;
}

// --- relayed listeners --------------------------------------------------------------------------

bool VirtualStream::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                            CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  const ClientCallbackInfo info{inAddress, inListener, inClientData};
  // The client is entered before the relay is added, so a change arriving straight after that
  // finds its listener. If adding the relay fails, the entry is taken out again at the end.
  mRelay.RegisterClientCallback(inAddress, info);
  // Latency is computed here, so nothing is registered on the underlying stream;
  // DeliverRelayedChanges triggers it on a format change.
  if (inAddress.mSelector == FC("slat")) return true;
  const std::shared_ptr<Stream> underlying = mUnderlyingStream.lock();
  // Starting from an error lets a vanished stream take the same path of logging and rollback as a
  // failed registration.
  CorvailStatus status = kCorvailHardwareBadObjectError;
  if (underlying == nullptr) {
    OX_LOG_ERROR(kArea, "VirtualStream::RegisterRelayedListener() underlying stream is nullptr");
  } else {
    status = Object::AddListenerRelay(underlying.get(), inAddress, &VirtualStream::RelayedPropertyChanged, this);
  }
  if (status == 0) {
    std::lock_guard<std::mutex> lock(mRegistrationsMutex);
    // One entry is kept per successful registration, so the same address can appear more than
    // once; UnregisterRelayedListener removes one entry at a time.
    mUnderlyingRegistrations.push_back(inAddress);
    return true;
  }
  OX_LOG_ERROR(kArea, "Error '%s' adding listener on actual stream for property %s", StatusText(status).c_str(),
               PropertyAddressToString(inAddress).c_str());
  mRelay.UnregisterClientCallback(inAddress, info);
  return false;
}

bool VirtualStream::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                              CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  // Must carry the same address, function and client data as at registration to describe the same
  // callback.
  const ClientCallbackInfo info{inAddress, inListener, inClientData};
  if (inAddress.mSelector == FC("slat")) {
    mRelay.UnregisterClientCallback(inAddress, info);
    return true;
  }
  const std::shared_ptr<Stream> underlying = mUnderlyingStream.lock();
  if (underlying == nullptr) {
    OX_LOG_ERROR(kArea, "VirtualStream::UnregisterRelayedListener() underlying stream is nullptr");
    return false;
  }
  {
    // The lock is held from the search to the erase, so the iterator stays valid and no other
    // thread can remove the same entry in between.
    std::lock_guard<std::mutex> lock(mRegistrationsMutex);
    const auto found = std::find_if(mUnderlyingRegistrations.begin(), mUnderlyingRegistrations.end(),
                                    [&inAddress](const CorvailPropertyAddress& a) {
                                      return a.mSelector == inAddress.mSelector && a.mScope == inAddress.mScope &&
                                             a.mElement == inAddress.mElement;
                                    });
    if (found == mUnderlyingRegistrations.end()) return false;
    // On failure both the entry and the client callback stay, so the caller can try again.
    if (Object::RemoveListenerRelay(underlying.get(), inAddress, &VirtualStream::RelayedPropertyChanged, this) != 0) {
      return false;
    }
    mUnderlyingRegistrations.erase(found);
  }
  mRelay.UnregisterClientCallback(inAddress, info);
  return true;
}

void VirtualStream::UnregisterAllPropertyListeners() {
  const std::shared_ptr<Stream> underlying = mUnderlyingStream.lock();
  if (underlying == nullptr) {
    OX_LOG_ERROR(kArea, "UnregisterAllPropertyListeners() underlying stream is nullptr");
    return;
  }
  std::vector<CorvailPropertyAddress> registrations;
  {
    std::lock_guard<std::mutex> lock(mRegistrationsMutex);
    // Takes the whole list under the lock and leaves an empty one, so a second call finds nothing
    // to do and the removals run without the lock.
    registrations.swap(mUnderlyingRegistrations);
  }
  for (const CorvailPropertyAddress& address : registrations) {
    // The status is ignored, so one failed removal does not keep the others from being tried. The
    // client callbacks in mRelay are not touched here.
    Object::RemoveListenerRelay(underlying.get(), address, &VirtualStream::RelayedPropertyChanged, this);
  }
}

CorvailStatus VirtualStream::RelayedPropertyChanged(Object* inObject, uint32_t inNumberAddresses,
                                                    const CorvailPropertyAddress* inAddresses, void* inClientData) {
  // The client data is the pointer passed to AddListenerRelay, so the stream must still exist
  // whenever this runs.
  auto* stream = static_cast<VirtualStream*>(inClientData);
  const std::shared_ptr<Stream> underlying = stream->mUnderlyingStream.lock();
  // Changes are accepted only from the stream this object stands in front of. The shared pointer
  // taken above also keeps that stream alive during delivery.
  if (underlying == nullptr || inObject != underlying.get()) {
    OX_ASSERT(kArea, false, "got an unexpected Object pointer in callback");
    return 0;
  }
  stream->DeliverRelayedChanges(inNumberAddresses, inAddresses);
  return 0;
}

void VirtualStream::DeliverRelayedChanges(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses) {
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    const CorvailPropertyAddress& address = inAddresses[i];
    // The try block sits inside the loop, so an exception from one listener is logged and the
    // remaining addresses are still delivered.
    try {
      // Remembered because it also decides on the error below. For 'sfmt' with both kinds of
      // listener, the format trigger runs first and the latency trigger second; with only a
      // latency listener just that one runs, and no error is logged.
      const bool listening = mRelay.IsListening(address);
      if (listening) mRelay.ExecuteTrigger(address, kCorvailObjectUnknown);
      // The latency depends on the format.
      if (address.mSelector == FC("sfmt") && mRelay.IsListening(LatencyTrigger())) {
        mRelay.ExecuteTrigger(LatencyTrigger(), kCorvailObjectUnknown);
      } else if (!listening) {
        OX_LOG_ERROR(kArea, "Unregistered relay property address %s", PropertyAddressToString(address).c_str());
      }
    } catch (...) {
      OX_LOG_ERROR(kArea, "Exception thrown during property listener callback for property %s",
                   PropertyAddressToString(address).c_str());
    }
  }
}

}  // namespace ox
