/*
 * Implements simulated streams, devices and controls over a property table guarded by the host's
 * state mutex. A client's write is checked first, then applied at once or posted to the driver,
 * whose task finds the object again through a weak pointer. Changed addresses are gathered under
 * the mutex and announced after it is released. RefreshDerivedPropertiesLocked restates the stream
 * and control lists as properties and brings the output endpoints' gains and mutes up to date. A
 * control keeps no copy of a mirrored value: it translates the address and forwards the call to
 * its device.
 */
#include "corvail/SimDevice.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <thread>

#include "corvail/AggregatePlugIn.h"
#include "corvail/AncChip.h"
#include "corvail/CorvailHost.h"
#include "corvail/HostImpl.h"
#include "corvail/IOSamples.h"
#include "fennick/QBDictionary.h"

namespace corvail {

namespace {
// Entries are set by PropertyKey and looked up by CorvailPropertyAddress, hence two helpers for
// the same place: global scope, element 0.
PropertyKey Glob(CorvailPropertySelector s) { return PropertyKey{s, kCorvailObjectPropertyScopeGlobal, 0}; }
CorvailPropertyAddress GlobAddress(CorvailPropertySelector s) { return {s, kCorvailObjectPropertyScopeGlobal, 0}; }

// Writing 1 to the switch makes the device add a tap stream. The stream itself carries the answer
// property, by which AddTapStream recognises that one is already there.
constexpr CorvailPropertySelector kTapStreamSwitch = FourCC("tapd");
constexpr CorvailPropertySelector kTapStreamAnswer = FourCC("taps");
constexpr CorvailPropertySelector kSidetoneSwitch = FourCC("STen");
constexpr CorvailPropertySelector kSidetoneGain = FourCC("sqgd");
constexpr CorvailStatus kBadSize = kCorvailHardwareBadPropertySizeError;

bool IsDirectionScope(CorvailPropertyScope s) {
  return s == kCorvailObjectPropertyScopeInput || s == kCorvailObjectPropertyScopeOutput;
}

// Whether the rate lies in one of the ranges of a 'nsr#' value.
bool RateInRanges(const PropertyValue& ranges, double rate) {
  const auto& b = ranges.Data();
  const size_t n = b.size() / sizeof(CorvailValueRange);
  // An empty list sets no limit, so each rate passes.
  if (n == 0) return true;
  for (size_t i = 0; i < n; ++i) {
    CorvailValueRange r;
    std::memcpy(&r, b.data() + i * sizeof(r), sizeof(r));
    // Both ends belong to the range: 44100 to 48000 takes 44100, 46000 and 48000. A single fixed
    // rate is a range whose ends are equal.
    if (rate >= r.mMinimum && rate <= r.mMaximum) return true;
  }
  return false;
}

// Sample rates are compared exactly here, like the other fields, which is why FormatInList makes
// them equal before it calls this.
bool FormatsEqual(const CorvailStreamBasicDescription& a, const CorvailStreamBasicDescription& b) {
  return a.mSampleRate == b.mSampleRate && a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags &&
         a.mBytesPerPacket == b.mBytesPerPacket && a.mFramesPerPacket == b.mFramesPerPacket &&
         a.mBytesPerFrame == b.mBytesPerFrame && a.mChannelsPerFrame == b.mChannelsPerFrame &&
         a.mBitsPerChannel == b.mBitsPerChannel;
}

// Whether a ranged format list holds the format (its rate within the entry's range).
bool FormatInList(const PropertyValue& list, const CorvailStreamBasicDescription& f) {
  const auto& b = list.Data();
  const size_t n = b.size() / sizeof(CorvailStreamRangedDescription);
  for (size_t i = 0; i < n; ++i) {
    CorvailStreamRangedDescription r;
    std::memcpy(&r, b.data() + i * sizeof(r), sizeof(r));
    CorvailStreamBasicDescription g = r.mFormat;
    // The entry's own rate gives way to the asked one, so that this comparison covers the other
    // fields and the rate is judged by the entry's range alone. An entry written at 48000 with a
    // range of 44100 to 96000 therefore takes 88200.
    g.mSampleRate = f.mSampleRate;
    if (FormatsEqual(g, f) && f.mSampleRate >= r.mSampleRateRange.mMinimum &&
        f.mSampleRate <= r.mSampleRateRange.mMaximum) {
      return true;
    }
  }
  // An empty list takes no format, unlike RateInRanges, where an empty list takes each rate.
  return false;
}

// Copies a client's buffer when its size is exactly that of T. On false, out is untouched. The
// copy by memcpy asks nothing of the alignment of data.
template <typename T>
bool ReadValue(uint32_t size, const void* data, T* out) {
  if (size != sizeof(T) || data == nullptr) return false;
  std::memcpy(out, data, sizeof(T));
  return true;
}

// Twelve significant digits without padding: 44100 stays "44100" and 11025.5 keeps its fraction,
// where std::to_string would write "44100.000000".
std::string Number(double value) {
  std::ostringstream text;
  text << std::setprecision(12) << value;
  return text.str();
}

// "[8000, 16000, [44100, 48000]]": a 'nsr#' value's rates, and ranges of them.
std::string RangesText(const PropertyValue& ranges) {
  const auto& b = ranges.Data();
  std::string text = "[";
  // The bound looks at the whole next range, so an incomplete one at the end of the bytes is left
  // out.
  for (size_t i = 0; i + sizeof(CorvailValueRange) <= b.size(); i += sizeof(CorvailValueRange)) {
    CorvailValueRange r;
    std::memcpy(&r, b.data() + i, sizeof(r));
    if (i > 0) text += ", ";
    text += r.mMinimum == r.mMaximum ? Number(r.mMinimum) : "[" + Number(r.mMinimum) + ", " + Number(r.mMaximum) + "]";
  }
  return text + "]";
}

// An empty result means no fault. The test is phrased as what a good rate fulfils, so a NaN fails
// it and gets the message too. When given is not empty, it is quoted in place of the number.
std::string RateFault(double rate, const std::string& given = {}) {
  if (rate > 0.0 && rate <= kMaxSampleRate) return {};
  return "a sample rate is above 0 and at most " + Number(kMaxSampleRate) + ", not " +
         (given.empty() ? Number(rate) : given);
}

// "an f32", "a u32": the name of a type as a step writes it, with its article.
std::string TypeNamed(const std::string& type) {
  // "an" goes before names starting with i, or with f and a digit, as these are spoken with a
  // vowel: "an i32", "an f64". "format" starts with f too but has a letter next, so it gets "a",
  // as does "u32".
  const bool vowel = type[0] == 'i' || (type[0] == 'f' && type.size() > 1 && type[1] >= '0' && type[1] <= '9');
  return (vowel ? "an " : "a ") + type;
}
}  // namespace

// Says why a change made by the simulated hardware cannot be taken, or returns an empty string.
// Device sample rates, the device's buffer frame size and a stream's current formats are checked;
// other properties pass with whatever value they get. Each branch tests the type, then the size,
// then the value, because reading the value makes sense only once its size is right.
std::string HardwareChangeFaultLocked(const HostObject& object, const CorvailPropertyAddress& address,
                                      const PropertyValue& value, const GivenValue& given) {
  const CorvailPropertySelector selector = address.mSelector;
  const bool isDevice = object.ClassID() == kCorvailDeviceClassID || object.ClassID() == kCorvailAggregateDeviceClassID;
  const bool isStream = object.ClassID() == kCorvailStreamClassID;
  // Another type than the one the hardware reads would be read as it is not (256 as an f32 is a u32
  // of 1132462080); raw bytes are the hardware's own, of its size.
  const auto wrongType = [&](const char* type, const char* what) -> std::string {
    // An empty type means the caller did not say what was written, which leaves the size check to
    // decide.
    if (given.type.empty() || given.type == type || given.type == "bytes") return {};
    return "'" + FourCCToString(selector) + "' takes " + what + ", not " + TypeNamed(given.type);
  };
  const auto wrongSize = [&](size_t size, const char* what) {
    return "'" + FourCCToString(selector) + "' takes " + what + " (" + std::to_string(size) + " bytes), not " +
           std::to_string(value.Size()) + " bytes";
  };
  if (isDevice && (selector == kCorvailDevicePropertyNominalSampleRate ||
                   selector == kCorvailDevicePropertyActualSampleRate)) {
    if (std::string fault = wrongType("f64", "an f64"); !fault.empty()) return fault;
    if (value.IsObject() || value.Size() != sizeof(double)) return wrongSize(sizeof(double), "an f64");
    const double rate = value.As<double>();
    if (std::string fault = RateFault(rate, given.text); !fault.empty()) return fault;
    // A driver runs at a nominal rate it lists, as a client's write would find.
    const Property* list = object.FindLocked(GlobAddress(kCorvailDevicePropertyAvailableNominalSampleRates));
    // The list binds the nominal rate alone. An actual rate may lie beside it, such as 47999.5 on
    // a device that lists 48000, as long as RateFault accepts it.
    if (selector == kCorvailDevicePropertyNominalSampleRate && list != nullptr && !RateInRanges(list->value, rate)) {
      return "a nominal sample rate of " + (given.text.empty() ? Number(rate) : given.text) +
             " is not among the device's rates " + RangesText(list->value);
    }
    return {};
  }
  if (isDevice && selector == kCorvailDevicePropertyBufferFrameSize) {
    if (std::string fault = wrongType("u32", "a u32"); !fault.empty()) return fault;
    if (value.IsObject() || value.Size() != sizeof(uint32_t)) return wrongSize(sizeof(uint32_t), "a u32");
    const uint32_t frames = value.As<uint32_t>();
    // The limits for a device without a range property, and the default handed to As when it has
    // one.
    CorvailValueRange range{1.0, static_cast<double>(kMaxBufferFrames)};
    if (const Property* p = object.FindLocked(GlobAddress(kCorvailDevicePropertyBufferFrameSizeRange))) {
      range = p->value.As<CorvailValueRange>(range);
    }
    // Zero frames are refused separately, since a device's range property might itself begin at 0.
    if (frames >= 1 && frames >= range.mMinimum && frames <= range.mMaximum) return {};
    return "a buffer frame size of " + (given.text.empty() ? std::to_string(frames) : given.text) +
           " is outside the device's range [" + Number(range.mMinimum) + ", " + Number(range.mMaximum) + "]";
  }
  if (isStream && (selector == kCorvailStreamPropertyVirtualFormat || selector == kCorvailStreamPropertyPhysicalFormat)) {
    if (std::string fault = wrongType("format", "a stream format"); !fault.empty()) return fault;
    if (value.IsObject() || value.Size() != sizeof(CorvailStreamBasicDescription)) {
      return wrongSize(sizeof(CorvailStreamBasicDescription), "a stream format");
    }
    const auto format = value.As<CorvailStreamBasicDescription>();
    if (format.mChannelsPerFrame < 1 || format.mChannelsPerFrame > kMaxChannels) {
      return "a stream format has 1 to " + std::to_string(kMaxChannels) + " channels, not " +
             std::to_string(format.mChannelsPerFrame);
    }
    if (format.mBitsPerChannel > 64 || format.mBytesPerFrame > 8 * kMaxChannels) {
      return "a stream format has at most 64 bits per channel and 8 bytes per channel in a frame";
    }
    // The stream's list of available formats is not consulted, so the hardware can move to a
    // format that a client's write through SimStream::SetPropertyData would be refused.
    return RateFault(format.mSampleRate);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
SimStream::SimStream(Host& host, CorvailObjectID id, CorvailObjectID owner, bool isInput)
    : HostObject(host, id, kCorvailStreamClassID, kCorvailObjectClassID, owner),
      isInput_(isInput),
      endpoint_(std::make_shared<StreamEndpoint>()) {
  // Sets what each stream has. Formats, latency and starting channel come from whoever builds the
  // stream, as AddTapStream does, and ConfigLocked leaves its defaults for those still absent.
  SetPropertyLocked(Glob(kCorvailObjectPropertyClass), PropertyValue::Of(kCorvailStreamClassID));
  SetPropertyLocked(Glob(kCorvailObjectPropertyBaseClass), PropertyValue::Of(kCorvailObjectClassID));
  SetPropertyLocked(Glob(kCorvailObjectPropertyOwner), PropertyValue::Of(owner));
  SetPropertyLocked(Glob(kCorvailStreamPropertyDirection), PropertyValue::Of(uint32_t{isInput ? 1u : 0u}));
  SetPropertyLocked(Glob(kCorvailStreamPropertyIsActive), PropertyValue::Of(uint32_t{1}));
}

// Only records the signal. The endpoint changes when one of the two Select methods picks the
// source. A second signal for the same source replaces the first.
void SimStream::SetDataSourceSignalLocked(uint32_t dataSource, std::shared_ptr<InputSource> signal) {
  dataSourceSignals_[dataSource] = std::move(signal);
}

// A source without a recorded signal leaves the endpoint with the one it had.
void SimStream::SelectDataSourceSignalLocked(uint32_t dataSource) {
  const auto found = dataSourceSignals_.find(dataSource);
  if (found != dataSourceSignals_.end()) endpoint_->source = found->second;
}

// Builds one channel per source, in the order given. A single source has its signal used directly.
// Among several, a source without a signal becomes a null channel: for sources 1 and 2 with a
// signal for 2 alone, the channels are null and that signal. If none of them has one, or the list
// is empty, the endpoint keeps what it had.
void SimStream::SelectDataSourceSignalsLocked(const std::vector<uint32_t>& dataSources) {
  if (dataSources.size() == 1) return SelectDataSourceSignalLocked(dataSources.front());
  std::vector<std::shared_ptr<InputSource>> channels;
  bool any = false;
  for (const uint32_t source : dataSources) {
    const auto found = dataSourceSignals_.find(source);
    channels.push_back(found != dataSourceSignals_.end() ? found->second : nullptr);
    any = any || channels.back() != nullptr;
  }
  if (any) endpoint_->source = MakeChannelSource(std::move(channels));
}

// Takes a snapshot of the stream for the IO side. Numbers and formats are copied, so later table
// changes do not show in it. The endpoint is handed over by pointer, so gains, mutes and sidetone
// stored there later are seen through an older snapshot too.
IOStreamConfig SimStream::ConfigLocked() const {
  IOStreamConfig c;
  c.streamID = ID();
  c.isInput = isInput_;
  auto get = [&](CorvailPropertySelector s) -> const Property* { return FindLocked(GlobAddress(s)); };
  if (auto* p = get(kCorvailStreamPropertyStartingChannel)) c.startingChannel = p->value.As<uint32_t>(1);
  if (auto* p = get(kCorvailStreamPropertyVirtualFormat)) c.virtualFormat = p->value.As<CorvailStreamBasicDescription>();
  if (auto* p = get(kCorvailStreamPropertyPhysicalFormat)) {
    c.physicalFormat = p->value.As<CorvailStreamBasicDescription>();
  } else {
    // A stream that states no physical format is taken to have its virtual one, which must
    // therefore be read first.
    c.physicalFormat = c.virtualFormat;
  }
  if (auto* p = get(kCorvailStreamPropertyLatency)) c.latency = p->value.As<uint32_t>();
  c.endpoint = endpoint_;
  c.mirrors = mirrors_;
  return c;
}

// Handles the two current formats and leaves other properties to HostObject. The request is judged
// while the caller waits, but the switch is made by the driver. Success therefore means accepted,
// not switched, and a client should wait for the announcement before it relies on the new format.
CorvailStatus SimStream::SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                         const void* qualifier, uint32_t size, const void* data) {
  const bool isVirtual = address.mSelector == kCorvailStreamPropertyVirtualFormat;
  if (!isVirtual && address.mSelector != kCorvailStreamPropertyPhysicalFormat) {
    return HostObject::SetPropertyData(address, qualifierSize, qualifier, size, data);
  }
  CorvailStreamBasicDescription format;
  if (!ReadValue(size, data, &format)) return kCorvailHardwareBadPropertySizeError;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const Property* p = FindLocked(address);
    if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
    if (!p->settable) return kCorvailHardwareIllegalOperationError;
    const Property* list = FindLocked(GlobAddress(isVirtual ? kCorvailStreamPropertyAvailableVirtualFormats
                                                            : kCorvailStreamPropertyAvailablePhysicalFormats));
    // A stream without a list of available formats takes whatever format is written.
    if (list != nullptr && !FormatInList(list->value, format)) return kCorvailDeviceUnsupportedFormatError;
  }
  // The hardware switches formats on its own time.
  std::weak_ptr<HostObject> weak = host_.Impl().Find(ID());
  const CorvailPropertyAddress a = address;
  host_.Impl().driver.Post([weak, a, format] {
    // The ID looked up was this stream's own, so the cast needs no check. The weak pointer allows
    // for a stream that goes away before the driver gets to the task.
    auto self = std::static_pointer_cast<SimStream>(weak.lock());
    if (!self) return;
    {
      std::lock_guard<std::mutex> lock(self->host_.StateMutex());
      self->UpdateValueLocked(Glob(a.mSelector), PropertyValue::Of(format));
    }
    self->Announce({GlobAddress(a.mSelector)});
  });
  return kCorvailHardwareNoError;
}

// ---------------------------------------------------------------------------------------------
SimDevice::SimDevice(Host& host, CorvailObjectID id, CorvailClassID classID, CorvailObjectID owner)
    : HostObject(host, id, classID, kCorvailObjectClassID, owner) {
  SetPropertyLocked(Glob(kCorvailObjectPropertyClass), PropertyValue::Of(classID));
  SetPropertyLocked(Glob(kCorvailObjectPropertyBaseClass),
                    PropertyValue::Of(classID == kCorvailAggregateDeviceClassID ? kCorvailDeviceClassID
                                                                                : kCorvailObjectClassID));
  SetPropertyLocked(Glob(kCorvailObjectPropertyOwner), PropertyValue::Of(owner));
  SetPropertyLocked(Glob(kCorvailDevicePropertyDeviceIsAlive), PropertyValue::Of(uint32_t{1}));
}

// The engine was made with a reference to this device, so the device lets go of it while its own
// members still exist.
SimDevice::~SimDevice() { DestroyEngine(); }

// Returns a copy, so callers can walk the streams without the mutex, and the shared pointers keep
// a stream alive even if ReplaceStreams drops it meanwhile. The mutex is taken here and is not
// recursive, so code that holds it must use the members directly.
std::vector<std::shared_ptr<SimStream>> SimDevice::Streams(bool isInput) const {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  return isInput ? inputStreams_ : outputStreams_;
}

// Reads everything under a single lock, so that the rate, the buffer size and the stream formats
// belong to the same moment.
IOConfig SimDevice::GetIOConfig() const {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  IOConfig c;
  c.deviceID = ID();
  if (auto* p = FindLocked(GlobAddress(kCorvailDevicePropertyNominalSampleRate))) {
    c.nominalSampleRate = p->value.As<double>(48000.0);
  }
  if (auto* p = FindLocked(GlobAddress(kCorvailDevicePropertyBufferFrameSize))) {
    c.bufferFrameSize = p->value.As<uint32_t>(512);
  }
  // This order fixes the meaning of the indexes in safetyOffset and latency: 0 is input, 1 is
  // output.
  const CorvailPropertyScope scopes[2] = {kCorvailObjectPropertyScopeInput, kCorvailObjectPropertyScopeOutput};
  for (int i = 0; i < 2; ++i) {
    if (auto* p = FindLocked({kCorvailDevicePropertySafetyOffset, scopes[i], 0})) c.safetyOffset[i] = p->value.As<uint32_t>();
    if (auto* p = FindLocked({kCorvailDevicePropertyLatency, scopes[i], 0})) c.latency[i] = p->value.As<uint32_t>();
  }
  for (auto& s : inputStreams_) c.inputStreams.push_back(s->ConfigLocked());
  for (auto& s : outputStreams_) c.outputStreams.push_back(s->ConfigLocked());
  return c;
}

// For callers without the mutex. Code that already holds it has to call UIDLocked, or it would
// lock twice.
std::string SimDevice::UID() const {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  return UIDLocked();
}

void SimDevice::PropertiesChanged(const std::vector<CorvailPropertyAddress>& addresses) { Announce(addresses); }

// Leaves the list properties as they are. The caller runs RefreshDerivedPropertiesLocked once its
// streams are in, as AddTapStream and ReplaceStreams do, or clients would keep reading the old
// lists.
void SimDevice::AddStreamLocked(std::shared_ptr<SimStream> stream) {
  (stream->IsInput() ? inputStreams_ : outputStreams_).push_back(std::move(stream));
}

// The link ties a control object to one scope and element of the device. ControlEchoLocked uses it
// to find which controls a changed property concerns, and the control lists are built from it.
void SimDevice::AddControlLocked(CorvailObjectID control, CorvailClassID kind, CorvailPropertyScope scope,
                                 CorvailPropertyElement element) {
  controls_.push_back(ControlLink{control, kind, scope, element});
}

// Works out the gain and audibility of each output element afresh from the table, so it can be
// called after any change without knowing what changed. The results go into atomics of the shared
// endpoint, where they also reach a configuration handed out earlier.
void SimDevice::RefreshElementGatesLocked() {
  // An aggregate shares its sub-devices' endpoints; their own mutes and jacks decide.
  if (ClassID() != kCorvailDeviceClassID) return;
  const Property* jack = FindLocked({kCorvailDevicePropertyJackIsConnected, kCorvailObjectPropertyScopeOutput, 0});
  const bool plugged = jack != nullptr && jack->value.As<uint32_t>() != 0;
  for (auto& stream : outputStreams_) {
    for (auto& e : stream->Endpoint()->elements) {
      const Property* mute = FindLocked({kCorvailDevicePropertyMute, kCorvailObjectPropertyScopeOutput, e->element});
      // A device without a jack property counts as unplugged. With the jack at 1 an element marked
      // kPlugged fits, and one that is neither kPlugged nor kIgnored does not; at 0 it is the
      // other way round.
      const bool jackFits = e->jack == OutputElement::Jack::kIgnored ||
                            plugged == (e->jack == OutputElement::Jack::kPlugged);
      const Property* db =
          e->followsVolume ? FindLocked({kCorvailDevicePropertyVolumeDecibels, kCorvailObjectPropertyScopeOutput, e->element})
                           : nullptr;
      // Turns decibels into an amplitude factor: 0 dB gives 1, -20 dB gives 10 to the power of -1,
      // which is 0.1. An element that does not follow the volume, or whose volume is missing or
      // not the size of a float, gets 1.
      e->gain.store(db != nullptr && db->value.Size() == sizeof(float)
                        ? static_cast<float>(std::pow(10.0, db->value.As<float>() / 20.0))
                        : 1.0f,
                    std::memory_order_release);
      // The mute is looked up at the element's own number, so a mute set on another element has no
      // effect on this one. A missing mute counts as not muted. Mute and jack act here, apart from
      // the gain, so unmuting brings the volume back unchanged.
      e->audible.store(jackFits && (mute == nullptr || mute->value.As<uint32_t>() == 0), std::memory_order_release);
    }
  }
  // An aggregate has returned at the top, so its sidetone is not set up here either.
  RefreshSidetoneLocked();
}

// Does nothing unless the device has the switch property and streams in both directions, since the
// sidetone links an input to the outputs.
void SimDevice::RefreshSidetoneLocked() {
  const Property* on = FindLocked({kSidetoneSwitch, kCorvailObjectPropertyScopePlayThrough, 0});
  if (on == nullptr || inputStreams_.empty() || outputStreams_.empty()) return;
  // Made once and then kept, so whoever holds it sees later changes of gain and switch. Attaching
  // it is repeated on each refresh, which is how streams brought in by ReplaceStreams come to
  // share it. The first input stream and all output streams point to the same object.
  if (sidetone_ == nullptr) sidetone_ = std::make_shared<Sidetone>();
  inputStreams_.front()->Endpoint()->sidetone = sidetone_;
  for (auto& stream : outputStreams_) stream->Endpoint()->sidetone = sidetone_;
  const Property* db = FindLocked({kSidetoneGain, kCorvailObjectPropertyScopePlayThrough, 0});
  sidetone_->gain.store(db != nullptr && db->value.Size() == sizeof(float)
                            ? static_cast<float>(std::pow(10.0, db->value.As<float>() / 20.0))
                            : 1.0f,
                        std::memory_order_release);
  // Exactly the u32 value 1 turns it on; another number or another size counts as off. The object
  // stays attached while off. This store comes after the gain's, so the gain is in place when the
  // switch goes on.
  sidetone_->on.store(on->value.Size() == sizeof(uint32_t) && on->value.As<uint32_t>() == 1, std::memory_order_release);
}

// Tells the write paths which selectors feed RefreshElementGatesLocked. A property newly read
// there has to be named here as well, or a write of it would not reach the endpoints until some
// other refresh.
bool SimDevice::GatesElements(CorvailPropertySelector selector) {
  // A volume written as a scalar moves the decibels with it.
  return selector == kCorvailDevicePropertyMute || selector == kCorvailDevicePropertyJackIsConnected ||
         selector == kCorvailDevicePropertyVolumeDecibels || selector == kCorvailDevicePropertyVolumeScalar ||
         selector == kSidetoneSwitch || selector == kSidetoneGain;
}

// Rebuilds the properties that merely restate the stream and control lists. It has to run after a
// change to either list and after a change to a stream's channel count. It announces nothing; that
// is left to the caller, once the mutex is free.
void SimDevice::RefreshDerivedPropertiesLocked() {
  std::vector<CorvailObjectID> in, out, all, owned, controls;
  for (auto& s : inputStreams_) in.push_back(s->ID());
  for (auto& s : outputStreams_) out.push_back(s->ID());
  all = in;
  all.insert(all.end(), out.begin(), out.end());
  for (auto& c : controls_) controls.push_back(c.id);
  // With input streams 5 and 6, output stream 7 and control 9, the global stream list is 5, 6, 7
  // and the owned objects are 5, 6, 7, 9.
  owned = all;
  owned.insert(owned.end(), controls.begin(), controls.end());
  SetPropertyLocked({kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeInput, 0}, PropertyValue::Array(in));
  SetPropertyLocked({kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeOutput, 0}, PropertyValue::Array(out));
  SetPropertyLocked(Glob(kCorvailDevicePropertyStreams), PropertyValue::Array(all));
  SetPropertyLocked(Glob(kCorvailObjectPropertyOwnedObjects), PropertyValue::Array(owned));
  SetPropertyLocked(Glob(kCorvailDevicePropertyControlList), PropertyValue::Array(controls));
  // A scope's control list holds the controls of that scope.
  for (const CorvailPropertyScope scope : {kCorvailObjectPropertyScopeInput, kCorvailObjectPropertyScopeOutput}) {
    std::vector<CorvailObjectID> scoped;
    for (auto& c : controls_) {
      if (c.scope == scope) scoped.push_back(c.id);
    }
    if (scoped.empty()) {
      // A scope without controls loses the property instead of showing an empty list, so an
      // earlier list does not linger. The global list above is set even when it is empty.
      RemovePropertyLocked({kCorvailDevicePropertyControlList, scope, 0});
    } else {
      SetPropertyLocked({kCorvailDevicePropertyControlList, scope, 0}, PropertyValue::Array(scoped));
    }
  }
  // Stream configuration: a buffer list with the channel count of each stream of the scope.
  for (bool input : {true, false}) {
    const auto& streams = input ? inputStreams_ : outputStreams_;
    // The buffers follow the count in one block, so the size depends on the number of streams. The
    // fill with zeros matters: for each buffer only the channel count is written below.
    std::vector<uint8_t> bytes(CorvailBufferListSize(static_cast<uint32_t>(streams.size())), 0);
    auto* list = reinterpret_cast<CorvailBufferList*>(bytes.data());
    list->mNumberBuffers = static_cast<uint32_t>(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
      list->mBuffers[i].mNumberChannels = streams[i]->ConfigLocked().virtualFormat.mChannelsPerFrame;
    }
    // With no streams the value is 8 bytes long whatever the size function gave, and still zero,
    // so it reads as a list of 0 buffers.
    if (streams.empty()) bytes.resize(8);
    SetPropertyLocked({kCorvailDevicePropertyStreamConfiguration,
                       input ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput, 0},
                      PropertyValue::Bytes(std::move(bytes)));
  }
  // The streams may be new to the device, so their elements and sidetone take on the present
  // mutes, volumes and jack state here.
  RefreshElementGatesLocked();
}

// Does nothing if the device already has an engine; ReplaceStreams therefore destroys the old one
// first. The clock mode and the record of cycle times are set before the engine is stored in the
// member, so another thread cannot pick it up without them.
void SimDevice::CreateEngine() {
  if (EngineRef()) return;
  std::shared_ptr<DeviceIOEngine> engine = CreateDeviceIOEngine(*this);
  if (engine) {
    engine->SetClockMode(host_.GetClockMode());
    engine->RecordCycleTimes(host_.GetCycleTimesRecord());
  }
  // A null result is stored as it is. The device then reports that it is not running and has no
  // stream usage property.
  std::atomic_store(&engine_, std::move(engine));
}

void SimDevice::DestroyEngine() {
  // The exchange empties the member in one step, so a later reader finds null while the old engine
  // is still winding down. A second call gets null here and changes nothing.
  std::shared_ptr<DeviceIOEngine> engine = std::atomic_exchange(&engine_, std::shared_ptr<DeviceIOEngine>());
  engine.reset();  // stops the IO thread unless a call in flight still holds it
}

// --- properties ------------------------------------------------------------------------------

bool SimDevice::HasProperty(const CorvailPropertyAddress& address) const {
  // The chip is asked first in each of the device's property methods, so an address it handles
  // hides an entry of the table at the same address. The methods must agree on this, or a property
  // could be listed by one and read from elsewhere by another.
  if (ancChip_ != nullptr && ancChip_->Handles(address)) return true;
  switch (address.mSelector) {
    // Computed from the engine, not kept in the table, so each device has them, even one without
    // an engine.
    case kCorvailDevicePropertyDeviceIsRunning:
    case kCorvailDevicePropertyDeviceIsRunningSomewhere:
      return true;
    case kCorvailDevicePropertyIOProcStreamUsage:
      // Usage is kept per direction by the engine, so the property is absent in the global scope
      // and on a device without an engine.
      return IsDirectionScope(address.mScope) && EngineRef() != nullptr;
    case kCorvailDevicePropertyDataSourceNameForIDQBString: {
      std::lock_guard<std::mutex> lock(host_.StateMutex());
      // Names set for the scope are enough, even an empty map. The element of the address is not
      // looked at.
      return dataSourceNames_.count(address.mScope) != 0;
    }
    default:
      // Graph selectors get this treatment when a graph is attached. Without one they are ordinary
      // entries and fall through to the table.
      if (hostGraph_ != nullptr && HostGraph::IsGraphSelector(address.mSelector)) {
        return HostGraph::IsGraphAddress(address);
      }
      return HostObject::HasProperty(address);
  }
}

CorvailStatus SimDevice::IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const {
  if (ancChip_ != nullptr && ancChip_->Handles(address)) return ancChip_->IsSettable(address, outSettable);
  return HostObject::IsPropertySettable(address, outSettable);
}

CorvailStatus SimDevice::GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                             const void* qualifier, uint32_t* outSize) const {
  if (ancChip_ != nullptr && ancChip_->Handles(address)) return ancChip_->GetSize(address, outSize);
  switch (address.mSelector) {
    case kCorvailDevicePropertyDeviceIsRunning:
    case kCorvailDevicePropertyDeviceIsRunningSomewhere:
      *outSize = sizeof(uint32_t);
      return kCorvailHardwareNoError;
    case kCorvailDevicePropertyIOProcStreamUsage: {
      if (!IsDirectionScope(address.mScope) || !EngineRef()) return kCorvailHardwareUnknownPropertyError;
      // The size follows the number of streams in the asked direction, so a client has to ask
      // again after the streams have changed.
      const auto n = static_cast<uint32_t>(Streams(address.mScope == kCorvailObjectPropertyScopeInput).size());
      *outSize = static_cast<uint32_t>(CorvailStreamUsageSize(n));
      return kCorvailHardwareNoError;
    }
    case kCorvailDevicePropertyDataSourceNameForIDQBString:
      if (!HasProperty(address)) return kCorvailHardwareUnknownPropertyError;
      *outSize = sizeof(CorvailValueTranslation);
      return kCorvailHardwareNoError;
    default:
      if (hostGraph_ != nullptr && HostGraph::IsGraphSelector(address.mSelector)) {
        if (!HostGraph::IsGraphAddress(address)) return kCorvailHardwareUnknownPropertyError;
        return hostGraph_->GetDataSize(address.mSelector, qualifierSize, qualifier, outSize);
      }
      return HostObject::GetPropertyDataSize(address, qualifierSize, qualifier, outSize);
  }
}

CorvailStatus SimDevice::GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                         const void* qualifier, uint32_t* ioSize, void* outData) const {
  if (ancChip_ != nullptr && ancChip_->Handles(address)) {
    return ancChip_->Get(address, qualifierSize, qualifier, ioSize, outData);
  }
  switch (address.mSelector) {
    case kCorvailDevicePropertyDeviceIsRunning:
    case kCorvailDevicePropertyDeviceIsRunningSomewhere: {
      auto engine = EngineRef();
      // A device without an engine counts as not running. Both selectors get the same answer.
      const uint32_t running = engine && engine->IsRunning() ? 1 : 0;
      return PropertyValue::Of(running).CopyOut(ioSize, outData);
    }
    case kCorvailDevicePropertyIOProcStreamUsage:
      return StreamUsage(address, qualifierSize, qualifier, ioSize, outData);
    case kCorvailDevicePropertyDataSourceNameForIDQBString:
      return TranslateDataSourceName(address, ioSize, outData);
    default:
      if (hostGraph_ != nullptr && HostGraph::IsGraphSelector(address.mSelector)) {
        if (!HostGraph::IsGraphAddress(address)) return kCorvailHardwareUnknownPropertyError;
        return hostGraph_->GetData(address.mSelector, qualifierSize, qualifier, ioSize, outData);
      }
      return HostObject::GetPropertyData(address, qualifierSize, qualifier, ioSize, outData);
  }
}

// Replaces the whole map of the scope: a source left out of the new map loses its name.
void SimDevice::SetDataSourceNamesLocked(CorvailPropertyScope scope, std::map<uint32_t, std::string> names) {
  dataSourceNames_[scope] = std::move(names);
}

// Here outData is input as well as output. It holds a translation record whose two pointers name
// the caller's buffers, one with the source ID and one for the string. The string goes through the
// second pointer, and the record itself and ioSize stay as they were. Both buffer sizes must match
// exactly.
CorvailStatus SimDevice::TranslateDataSourceName(const CorvailPropertyAddress& address, uint32_t* ioSize,
                                                 void* outData) const {
  if (ioSize == nullptr || *ioSize != sizeof(CorvailValueTranslation) || outData == nullptr) return kBadSize;
  CorvailValueTranslation t;
  std::memcpy(&t, outData, sizeof(t));
  if (t.mInputData == nullptr || t.mInputDataSize != sizeof(uint32_t) || t.mOutputData == nullptr ||
      t.mOutputDataSize != sizeof(QBStringRef)) {
    return kBadSize;
  }
  uint32_t source = 0;
  std::memcpy(&source, t.mInputData, sizeof(source));
  QBStringRef name = nullptr;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const auto scope = dataSourceNames_.find(address.mScope);
    if (scope == dataSourceNames_.end()) return kCorvailHardwareUnknownPropertyError;
    const auto found = scope->second.find(source);
    // A source without a name is no error: the caller gets success with a null string. A string
    // made here is not released in this method, so the caller takes over its reference.
    if (found != scope->second.end()) name = MakeString(found->second);
  }
  std::memcpy(t.mOutputData, &name, sizeof(name));
  return kCorvailHardwareNoError;
}

// The value is the process ID of the holder, or -1 when nobody holds the device. Writing -1
// toggles: for process 500 on a free device, -1 or 500 both give 500; after that -1 frees the
// device and 500 keeps it. A write of another process's ID is refused, and so is each write while
// another process holds the device.
CorvailStatus SimDevice::SetHogMode(const CorvailPropertyAddress& address, uint32_t size, const void* data) {
  int32_t wanted = 0;
  if (!ReadValue(size, data, &wanted)) return kBadSize;
  const int32_t self = static_cast<int32_t>(getpid());
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    Property* p = FindLocked(address);
    if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
    const int32_t current = p->value.As<int32_t>(-1);
    int32_t next = current;
    if (current == -1 && (wanted == -1 || wanted == self)) {
      next = self;
    } else if (current == self && (wanted == -1 || wanted == self)) {
      next = wanted == -1 ? -1 : self;
    } else {
      return kCorvailHardwareIllegalOperationError;  // another process holds it
    }
    // Keeping the same holder is a success without an announcement, since nothing changed.
    if (next == current) return kCorvailHardwareNoError;
    p->value = PropertyValue::Of(next);
  }
  Announce({address});
  return kCorvailHardwareNoError;
}

// Takes one or several source IDs of 4 bytes each, so 12 bytes are three sources; an empty or
// uneven size is an error. The checks are made here and the change follows on the driver in
// ApplyInputDataSources.
CorvailStatus SimDevice::SetInputDataSources(const CorvailPropertyAddress& address, uint32_t size, const void* data) {
  if (data == nullptr || size == 0 || size % sizeof(uint32_t) != 0) return kBadSize;
  std::vector<uint32_t> wanted(size / sizeof(uint32_t));
  std::memcpy(wanted.data(), data, size);
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const Property* p = FindLocked(address);
    if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
    if (!p->settable) return kCorvailHardwareIllegalOperationError;
    // Comes after the check for settable, so a read-only property still reports its error, and
    // before the list, so even a source that is not listed is accepted and dropped.
    if (p->ignoresWrites) return kCorvailHardwareNoError;
    if (const Property* list = FindLocked({kCorvailDevicePropertyDataSources, address.mScope, address.mElement})) {
      const auto& b = list->value.Data();
      // One source missing from the list refuses the whole write, so the device does not end up
      // with part of a selection. A device without a list takes whatever it is given.
      for (const uint32_t source : wanted) {
        bool found = false;
        for (size_t i = 0; i + 4 <= b.size() && !found; i += 4) {
          uint32_t v;
          std::memcpy(&v, b.data() + i, 4);
          found = v == source;
        }
        if (!found) return kCorvailHardwareIllegalOperationError;
      }
    }
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The caller's buffer need not outlive this call, while the driver reads the bytes later.
  std::vector<uint8_t> copy(bytes, bytes + size);
  std::weak_ptr<HostObject> weak = host_.Impl().Find(ID());
  host_.Impl().driver.Post([weak, address, copy]() mutable {
    if (auto self = std::static_pointer_cast<SimDevice>(weak.lock())) self->ApplyInputDataSources(address, std::move(copy));
  });
  return kCorvailHardwareNoError;
}

// The data is a reference to a dictionary, not the graph's bytes. The caller has already made sure
// that hostGraph_ is set. Checks and the kIgnore answer are settled here, while storing and
// announcing are left to the driver.
CorvailStatus SimDevice::LoadHostGraph(uint32_t size, const void* data) {
  QBTypeRef description = nullptr;
  if (!ReadValue(size, data, &description)) return kBadSize;
  if (description == nullptr || QBGetTypeID(description) != QBDictionaryGetTypeID()) {
    return kCorvailHardwareIllegalOperationError;
  }
  // The task holds the graph itself, so it can still read the delay and the answer if the device
  // goes away in the meantime.
  const std::shared_ptr<HostGraph> graph = hostGraph_;
  if (graph->Answer() == HostGraph::LoadAnswer::kIgnore) return kCorvailHardwareNoError;
  // The caller may release its reference as soon as this call returns. This one keeps the
  // dictionary until the end of the task, which releases it whether or not the device is still
  // there.
  QBRetain(description);
  std::weak_ptr<HostObject> weak = host_.Impl().Find(ID());
  host_.Impl().driver.Post([weak, graph, description] {
    // A slow driver: the device takes its time before it holds the new graph.
    if (graph->DelayMilliseconds() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(graph->DelayMilliseconds()));
    }
    // Locked after the delay, so a waiting task does not keep the device alive.
    auto self = std::static_pointer_cast<SimDevice>(weak.lock());
    const CorvailPropertyAddress address{FourCC("hdsp"), kCorvailObjectPropertyScopeOutput, 0};
    // Asked again, since the answer may have been changed while the task was waiting.
    const HostGraph::LoadAnswer answer = graph->Answer();
    // kStore keeps what was written and kAlter keeps an altered copy. An answer that is neither
    // takes both branches: the altered copy is stored and announced first, then the one that was
    // written.
    if (self != nullptr && answer != HostGraph::LoadAnswer::kStore) {
      QBTypeRef altered = HostGraph::MakeAltered(description);
      graph->StoreDescription(altered);
      QBRelease(altered);
      self->Announce({address});
    }
    if (self != nullptr && answer != HostGraph::LoadAnswer::kAlter) {
      graph->StoreDescription(description);
      self->Announce({address});
    }
    QBRelease(description);
  });
  return kCorvailHardwareNoError;
}

// The driver's half of SetInputDataSources. It fits the first input stream to the number of
// sources, then leaves storing the sources to ApplyPlain. The mutex is free between the two steps,
// so a reader may meet the new channel count with the old sources for a moment.
void SimDevice::ApplyInputDataSources(const CorvailPropertyAddress& address, std::vector<uint8_t> bytes) {
  const uint32_t channels = static_cast<uint32_t>(bytes.size() / sizeof(uint32_t));
  std::vector<uint32_t> sources(channels);
  std::memcpy(sources.data(), bytes.data(), channels * sizeof(uint32_t));
  // A driver lays its input stream out for the sources before it confirms them, so that whoever
  // waits for the sources finds the stream's new channel count: one channel per source.
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> changed;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    if (!inputStreams_.empty()) {
      SimStream& stream = *inputStreams_.front();
      // The first stream hears the sources that were switched to, from the next start of its IO.
      if (!sources.empty()) stream.SelectDataSourceSignalsLocked(sources);
      for (CorvailPropertySelector sel : {kCorvailStreamPropertyVirtualFormat, kCorvailStreamPropertyPhysicalFormat}) {
        Property* f = stream.FindLocked(GlobAddress(sel));
        if (f == nullptr) continue;
        auto format = f->value.As<CorvailStreamBasicDescription>();
        // A format that already has the right count is not touched and so not announced. One that
        // states no channels is skipped as well, since the next line divides by its count.
        if (format.mChannelsPerFrame == channels || format.mChannelsPerFrame == 0 || channels == 0) continue;
        // The sample size is kept and the frame grows with the channels: 2 channels in 8 bytes
        // make 4 bytes a sample, so 3 sources give a frame of 12 bytes and, at one frame per
        // packet, a packet of 12.
        const uint32_t bytesPerSample = format.mBytesPerFrame / format.mChannelsPerFrame;
        format.mChannelsPerFrame = channels;
        format.mBytesPerFrame = bytesPerSample * channels;
        format.mBytesPerPacket = format.mBytesPerFrame * format.mFramesPerPacket;
        f->value = PropertyValue::Of(format);
        changed.push_back({stream.ID(), GlobAddress(sel)});
      }
      // Reached when a current format has changed. A switch between equally many sources leaves
      // the offered formats and the stream configuration alone.
      if (!changed.empty()) {
        // The formats the stream offers take the channel count too.
        for (CorvailPropertySelector sel :
             {kCorvailStreamPropertyAvailableVirtualFormats, kCorvailStreamPropertyAvailablePhysicalFormats}) {
          Property* list = stream.FindLocked(GlobAddress(sel));
          if (list == nullptr) continue;
          const std::vector<uint8_t>& data = list->value.Data();
          // The entries are copied out because data refers into the very value that is replaced
          // below.
          std::vector<CorvailStreamRangedDescription> entries(data.size() / sizeof(CorvailStreamRangedDescription));
          if (!entries.empty()) std::memcpy(entries.data(), data.data(), entries.size() * sizeof(entries[0]));
          for (CorvailStreamRangedDescription& entry : entries) {
            CorvailStreamBasicDescription& f = entry.mFormat;
            if (f.mChannelsPerFrame == 0) continue;
            const uint32_t bytesPerSample = f.mBytesPerFrame / f.mChannelsPerFrame;
            f.mChannelsPerFrame = channels;
            f.mBytesPerFrame = bytesPerSample * channels;
            f.mBytesPerPacket = f.mBytesPerFrame * f.mFramesPerPacket;
          }
          list->value = PropertyValue::Array(entries);
          changed.push_back({stream.ID(), GlobAddress(sel)});
        }
        // The stream configuration states the channel count of each stream, so it is rebuilt under
        // the same lock as the formats.
        RefreshDerivedPropertiesLocked();
        changed.push_back({ID(), {kCorvailDevicePropertyStreamConfiguration, kCorvailObjectPropertyScopeInput, 0}});
      }
    }
  }
  // These announcements come before the one ApplyPlain makes for the sources, in line with the
  // order of the changes themselves.
  for (auto& [id, a] : changed) host_.Impl().Announce(id, {a});
  ApplyPlain(address, std::move(bytes));
}

// Runs on the driver after a 1 was written to the tap switch. An input stream that already answers
// as a tap ends the method early, so repeated writes add no second one. The state is read, the
// stream built and registered, and the lists changed in separate locked steps, because registering
// is done without the mutex.
void SimDevice::AddTapStream() {
  CorvailStreamBasicDescription format{};
  double rate = 48000.0;
  uint32_t nextChannel = 1;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    for (const auto& s : inputStreams_) {
      const Property* taps = s->FindLocked(GlobAddress(kTapStreamAnswer));
      if (taps != nullptr && taps->value.As<uint32_t>() != 0) return;
      // The tap's channels come after those of the existing input streams: with inputs of 2 and 4
      // channels it starts at channel 7.
      nextChannel += s->ConfigLocked().virtualFormat.mChannelsPerFrame;
    }
    if (const Property* p = FindLocked(GlobAddress(kCorvailDevicePropertyNominalSampleRate))) {
      rate = p->value.As<double>(rate);
    }
    // The tap mirrors what the device plays.
    const auto& model = !outputStreams_.empty() ? outputStreams_ : inputStreams_;
    if (!model.empty()) format = model.front()->ConfigLocked().virtualFormat;
  }
  if (format.mChannelsPerFrame == 0) {
    // With no usable model the tap gets two channels of packed 32-bit float at the device's rate:
    // 2 times 4 bytes make 8 bytes a frame, with one frame per packet.
    format = {rate, kCorvailFormatLinearPCM, kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked, 8, 1, 8, 2, 32, 0};
  }
  auto stream = std::make_shared<SimStream>(host_, host_.Impl().NewObjectID(), ID(), true);
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    // Both ends of the range are the format's own rate, so the tap offers this one format at this
    // one rate.
    const CorvailStreamRangedDescription ranged{format, {format.mSampleRate, format.mSampleRate}};
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyVirtualFormat), PropertyValue::Of(format));
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyPhysicalFormat), PropertyValue::Of(format));
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyAvailableVirtualFormats),
                              PropertyValue::Array(std::vector<CorvailStreamRangedDescription>{ranged}));
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyAvailablePhysicalFormats),
                              PropertyValue::Array(std::vector<CorvailStreamRangedDescription>{ranged}));
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyStartingChannel), PropertyValue::Of(nextChannel));
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyTerminalType), PropertyValue::Of(uint32_t{0}));
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyLatency), PropertyValue::Of(uint32_t{0}));
    // The mark that the loop above looks for on the next call.
    stream->SetPropertyLocked(Glob(kTapStreamAnswer), PropertyValue::Of(uint32_t{1}));
  }
  // Registered before the device lists it, so that a client reading the new ID from the list can
  // already look it up.
  host_.Impl().Register(stream);
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    AddStreamLocked(stream);
    RefreshDerivedPropertiesLocked();
  }
  Announce({{kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeInput, 0},
            GlobAddress(kCorvailDevicePropertyStreams),
            GlobAddress(kCorvailObjectPropertyOwnedObjects),
            {kCorvailDevicePropertyStreamConfiguration, kCorvailObjectPropertyScopeInput, 0}});
}

// Fills a record with the procedure at offset 0, the number of streams at 8 and a 32-bit flag for
// each stream from 12 on; with 3 streams the last flag ends at byte 24. outData is read before it
// is written when no qualifier names the procedure, so the caller has to put it there.
CorvailStatus SimDevice::StreamUsage(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                     const void* qualifier, uint32_t* ioSize, void* outData) const {
  auto engine = EngineRef();
  if (!IsDirectionScope(address.mScope) || !engine) return kCorvailHardwareUnknownPropertyError;
  const bool input = address.mScope == kCorvailObjectPropertyScopeInput;
  const auto n = static_cast<uint32_t>(Streams(input).size());
  const auto need = static_cast<uint32_t>(CorvailStreamUsageSize(n));
  // A larger buffer than needed is fine; ioSize is then set to what was filled.
  if (*ioSize < need || outData == nullptr) return kCorvailHardwareBadPropertySizeError;
  // The procedure is named by the qualifier, or else by the record's first field.
  void* procID = nullptr;
  if (qualifierSize == sizeof(void*) && qualifier != nullptr) {
    std::memcpy(&procID, qualifier, sizeof(procID));
  } else {
    std::memcpy(&procID, outData, sizeof(procID));
  }
  std::vector<uint32_t> flags;
  const CorvailStatus status =
      engine->GetStreamUsage(reinterpret_cast<CorvailDeviceIOProcID>(procID), input, &flags);
  if (status != kCorvailHardwareNoError) return status;
  // Makes the flags match the count reported: a stream the engine gave no flag for counts as used,
  // and surplus flags are cut off.
  flags.resize(n, 1);
  auto* bytes = static_cast<uint8_t*>(outData);
  std::memcpy(bytes, &procID, sizeof(procID));
  std::memcpy(bytes + 8, &n, sizeof(n));
  if (n > 0) std::memcpy(bytes + 12, flags.data(), 4 * size_t{n});
  *ioSize = need;
  return kCorvailHardwareNoError;
}

// Stricter than the read: the size must match the stream count exactly, and the procedure is taken
// from the record's first field, with the qualifier ignored. A failure set on the host for this
// call is returned before the write is looked at.
CorvailStatus SimDevice::SetStreamUsage(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t size,
                                        const void* data) {
  if (const CorvailStatus failure = host_.CallFailure(FailingCall::kStreamUsageWrite)) return failure;
  auto engine = EngineRef();
  if (!IsDirectionScope(address.mScope) || !engine) return kCorvailHardwareUnknownPropertyError;
  const bool input = address.mScope == kCorvailObjectPropertyScopeInput;
  const auto n = static_cast<uint32_t>(Streams(input).size());
  // The size for zero streams is the least accepted here, since the procedure and the count have
  // to be read before the count can be compared.
  if (data == nullptr || size < CorvailStreamUsageSize(0)) return kCorvailHardwareBadPropertySizeError;
  const auto* bytes = static_cast<const uint8_t*>(data);
  void* procID = nullptr;
  uint32_t count = 0;
  std::memcpy(&procID, bytes, sizeof(procID));
  std::memcpy(&count, bytes + 8, sizeof(count));
  if (count != n || size != CorvailStreamUsageSize(n)) return kCorvailHardwareBadPropertySizeError;
  std::vector<uint32_t> flags(n);
  if (n > 0) std::memcpy(flags.data(), bytes + 12, 4 * size_t{n});
  // A client may mark a used stream with a number other than 1; the engine gets 0 or 1.
  for (auto& f : flags) f = f != 0 ? 1 : 0;
  const CorvailStatus status = engine->SetStreamUsage(reinterpret_cast<CorvailDeviceIOProcID>(procID), input, flags);
  if (status == kCorvailHardwareNoError) Announce({address});
  return status;
}

// Finds the control properties that show the same value as a device property, so that listeners on
// the control object hear of it too. Scope and element must both match: a changed volume scalar at
// output element 1 yields the scalar value of a volume control linked to that place, and nothing
// for a control at element 2.
std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> SimDevice::ControlEchoLocked(
    const CorvailPropertyAddress& address) const {
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> out;
  for (const auto& c : controls_) {
    if (c.scope != address.mScope || c.element != address.mElement) continue;
    const CorvailPropertySelector s = SimControl::ControlSelectorFor(c.kind, address.mSelector);
    if (s != 0) out.push_back({c.id, GlobAddress(s)});
  }
  return out;
}

// A handler takes over the writes of its selector in whatever scope and element, ahead of the
// table and its checks; only the chip comes before it. An empty handler removes the one that was
// set.
void SimDevice::SetWriteHandler(CorvailPropertySelector selector, WriteHandler handler) {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  if (handler) {
    writeHandlers_[selector] = std::move(handler);
  } else {
    writeHandlers_.erase(selector);
  }
}

// Refuses while IO is running. The engine is taken down before the streams change and created
// again after, so the new one is made from the new streams.
CorvailStatus SimDevice::ReplaceStreams(std::vector<std::shared_ptr<SimStream>> streams) {
  if (auto engine = EngineRef(); engine != nullptr && engine->IsRunning()) return kCorvailHardwareIllegalOperationError;
  DestroyEngine();
  std::vector<std::shared_ptr<SimStream>> old;
  // New streams are registered before the device lists them, and old ones are unregistered below
  // once it no longer does, so the listed IDs can be looked up throughout. This loop has to come
  // before the one that moves the pointers out of the vector.
  for (auto& stream : streams) host_.Impl().Register(stream);
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    old = inputStreams_;
    old.insert(old.end(), outputStreams_.begin(), outputStreams_.end());
    inputStreams_.clear();
    outputStreams_.clear();
    for (auto& stream : streams) AddStreamLocked(std::move(stream));
    RefreshDerivedPropertiesLocked();
  }
  for (const auto& stream : old) host_.Impl().Unregister(stream->ID());
  CreateEngine();
  Announce({{kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeInput, 0},
            {kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeOutput, 0},
            GlobAddress(kCorvailDevicePropertyStreams), GlobAddress(kCorvailObjectPropertyOwnedObjects),
            {kCorvailDevicePropertyStreamConfiguration, kCorvailObjectPropertyScopeInput, 0},
            {kCorvailDevicePropertyStreamConfiguration, kCorvailObjectPropertyScopeOutput, 0}});
  return kCorvailHardwareNoError;
}

// Routes a write through the chip, then a write handler, then the selectors with rules of their
// own, and at last the table. A table write is either posted to the driver, as for the nominal
// rate and deferred properties, or made here under the mutex and announced after it.
CorvailStatus SimDevice::SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                         const void* qualifier, uint32_t size, const void* data) {
  if (ancChip_ != nullptr && ancChip_->Handles(address)) return ancChip_->Set(address, qualifierSize, qualifier, size, data);
  WriteHandler handler;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const auto found = writeHandlers_.find(address.mSelector);
    if (found != writeHandlers_.end()) handler = found->second;
  }
  // A copy is called, with the mutex released. The handler can thus use methods that take the
  // mutex, and can be replaced or removed while it runs.
  if (handler) return handler(address, qualifierSize, qualifier, size, data);
  const CorvailPropertySelector sel = address.mSelector;
  if (sel == kCorvailDevicePropertyIOProcStreamUsage) {
    return SetStreamUsage(address, qualifierSize, qualifier, size, data);
  }
  if (sel == kCorvailDevicePropertyDeviceIsRunning || sel == kCorvailDevicePropertyDeviceIsRunningSomewhere) {
    return kCorvailHardwareIllegalOperationError;
  }
  if (sel == kCorvailDevicePropertyHogMode) return SetHogMode(address, size, data);
  if (hostGraph_ != nullptr && HostGraph::IsGraphSelector(sel)) {
    if (!HostGraph::IsGraphAddress(address)) return kCorvailHardwareUnknownPropertyError;
    if (sel == FourCC("hdsp")) return LoadHostGraph(size, data);
    return hostGraph_->SetData(sel, qualifierSize, qualifier, size, data);
  }
  if (sel == kCorvailDevicePropertyDataSource && address.mScope == kCorvailObjectPropertyScopeInput) {
    return SetInputDataSources(address, size, data);
  }
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> changed;
  bool addTapStream = false;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    Property* p = FindLocked(address);
    if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
    if (!p->settable) return kCorvailHardwareIllegalOperationError;
    if (!SizeFits(*p, size) || (size != 0 && data == nullptr)) return kCorvailHardwareBadPropertySizeError;
    // Unknown, read-only and wrongly sized writes have reported their errors by now; a write that
    // is fine otherwise succeeds here without effect.
    if (p->ignoresWrites) return kCorvailHardwareNoError;
    if (sel == kTapStreamSwitch && size == sizeof(uint32_t)) {
      uint32_t on = 0;
      std::memcpy(&on, data, sizeof(on));
      // Only noted here. AddTapStream takes the mutex itself, so its task is posted at the end,
      // after the mutex is released and the switch has been announced.
      addTapStream = on == 1;
    }

    if (sel == kCorvailDevicePropertyNominalSampleRate) {
      double rate;
      std::memcpy(&rate, data, sizeof(rate));
      const Property* list = FindLocked(GlobAddress(kCorvailDevicePropertyAvailableNominalSampleRates));
      // Phrased as a negation so that a NaN is refused as well, since it is not above 0.
      if (!(rate > 0.0) || (list != nullptr && !RateInRanges(list->value, rate))) {
        return kCorvailDeviceUnsupportedFormatError;
      }
      std::weak_ptr<HostObject> weak = host_.Impl().Find(ID());
      // The rate moves on the driver, in ApplyNominalSampleRate, which carries the streams and
      // aggregates along. Nothing is stored in the table by this branch.
      host_.Impl().driver.Post([weak, rate] {
        if (auto self = std::static_pointer_cast<SimDevice>(weak.lock())) self->ApplyNominalSampleRate(rate);
      });
      return kCorvailHardwareNoError;
    }
    if (sel == kCorvailDevicePropertyBufferFrameSize) {
      uint32_t frames;
      std::memcpy(&frames, data, sizeof(frames));
      const Property* range = FindLocked(GlobAddress(kCorvailDevicePropertyBufferFrameSizeRange));
      if (frames == 0) return kCorvailHardwareIllegalOperationError;
      // The range is inclusive: for 64 to 4096 both ends are accepted and 63 is refused. Without a
      // range property each count above 0 passes. An accepted size goes on to the common path
      // below.
      if (range != nullptr) {
        const auto r = range->value.As<CorvailValueRange>();
        if (frames < r.mMinimum || frames > r.mMaximum) return kCorvailHardwareIllegalOperationError;
      }
    }
    // The input scope has left through SetInputDataSources, so this concerns the other scopes,
    // with a single source that must be listed if the device has a list.
    if (sel == kCorvailDevicePropertyDataSource) {
      uint32_t source;
      std::memcpy(&source, data, sizeof(source));
      const Property* list = FindLocked({kCorvailDevicePropertyDataSources, address.mScope, address.mElement});
      if (list != nullptr) {
        const auto& b = list->value.Data();
        bool found = false;
        for (size_t i = 0; i + 4 <= b.size(); i += 4) {
          uint32_t v;
          std::memcpy(&v, b.data() + i, 4);
          found = found || v == source;
        }
        if (!found) return kCorvailHardwareIllegalOperationError;
      }
    }
    // The same bytes are stored by ApplyPlain on the driver, which also covers the control's echo
    // and the element gates that are handled below for immediate writes.
    if (p->deferred) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      std::vector<uint8_t> copy(bytes, bytes + size);
      std::weak_ptr<HostObject> weak = host_.Impl().Find(ID());
      const CorvailPropertyAddress a = address;
      host_.Impl().driver.Post([weak, a, copy]() mutable {
        if (auto self = std::static_pointer_cast<SimDevice>(weak.lock())) self->ApplyPlain(a, std::move(copy));
      });
      return kCorvailHardwareNoError;
    }

    // Immediate writes; volume in dB and as a scalar follow each other over the range.
    std::vector<CorvailPropertyAddress> direct;
    const CorvailStatus status = WriteTableLocked(address, size, data, &direct);
    if (status != kCorvailHardwareNoError) return status;
    for (auto& a : direct) changed.push_back({ID(), a});
    const bool db = sel == kCorvailDevicePropertyVolumeDecibels;
    const bool scalar = sel == kCorvailDevicePropertyVolumeScalar;
    const Property* range = FindLocked({kCorvailDevicePropertyVolumeRangeDecibels, address.mScope, address.mElement});
    if ((db || scalar) && range != nullptr) {
      const auto r = range->value.As<CorvailValueRange>();
      // Read back from the entry just written, so the mirroring below starts from the stored
      // value.
      const float v = p->value.As<float>();
      const CorvailPropertyAddress other{db ? kCorvailDevicePropertyVolumeScalar : kCorvailDevicePropertyVolumeDecibels,
                                         address.mScope, address.mElement};
      const double span = r.mMaximum - r.mMinimum;
      float clamped, mirrored;
      if (db) {
        // Example for a range of -60 to 0 dB, a span of 60: -15 dB gives a scalar of (-15 + 60) /
        // 60 = 0.75. The other way, a scalar of 0.5 gives -60 + 0.5 * 60 = -30 dB.
        clamped = static_cast<float>(std::clamp<double>(v, r.mMinimum, r.mMaximum));
        // A range without width would divide by zero, so its scalar is 1.
        mirrored = span > 0 ? static_cast<float>((clamped - r.mMinimum) / span) : 1.0f;
      } else {
        clamped = std::clamp(v, 0.0f, 1.0f);
        mirrored = static_cast<float>(r.mMinimum + clamped * span);
      }
      // Replaces what was written by its clamped form: 5 dB on a range that ends at 0 is stored as
      // 0, and a scalar of 1.5 as 1.
      UpdateValueLocked({address.mSelector, address.mScope, address.mElement}, PropertyValue::Of(clamped));
      // The counterpart is updated where the device has it and is not created otherwise. It gets
      // its own announcement and echo, because its listeners saw no write of their own.
      if (FindLocked(other) != nullptr) {
        UpdateValueLocked({other.mSelector, other.mScope, other.mElement}, PropertyValue::Of(mirrored));
        changed.push_back({ID(), other});
        for (auto& e : ControlEchoLocked(other)) changed.push_back(e);
      }
    }
    for (auto& e : ControlEchoLocked(address)) changed.push_back(e);
    // Has to follow the mirroring: the gain is computed from the decibels, which a write of the
    // scalar has changed just above.
    if (GatesElements(sel)) RefreshElementGatesLocked();
  }
  for (auto& [id, a] : changed) host_.Impl().Announce(id, {a});
  if (addTapStream) {
    std::weak_ptr<HostObject> weak = host_.Impl().Find(ID());
    host_.Impl().driver.Post([weak] {
      if (auto self = std::static_pointer_cast<SimDevice>(weak.lock())) self->AddTapStream();
    });
  }
  return kCorvailHardwareNoError;
}

// Changes the nominal rate, the actual rate where the device has one, and the current formats of
// all its streams together, so they cannot disagree while the mutex is held. Each address touched
// is appended to changed, which the caller announces after it has released the mutex.
// ApplyNominalSampleRate also calls this on aggregates.
void SimDevice::SetRateLocked(double rate, std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>>* changed) {
  UpdateValueLocked(Glob(kCorvailDevicePropertyNominalSampleRate), PropertyValue::Of(rate));
  changed->push_back({ID(), GlobAddress(kCorvailDevicePropertyNominalSampleRate)});
  if (FindLocked(GlobAddress(kCorvailDevicePropertyActualSampleRate)) != nullptr) {
    UpdateValueLocked(Glob(kCorvailDevicePropertyActualSampleRate), PropertyValue::Of(rate));
    changed->push_back({ID(), GlobAddress(kCorvailDevicePropertyActualSampleRate)});
  }
  for (auto* streams : {&inputStreams_, &outputStreams_}) {
    for (auto& s : *streams) {
      for (CorvailPropertySelector sel : {kCorvailStreamPropertyVirtualFormat, kCorvailStreamPropertyPhysicalFormat}) {
        Property* f = s->FindLocked(GlobAddress(sel));
        if (f == nullptr) continue;
        auto format = f->value.As<CorvailStreamBasicDescription>();
        // A format already at the rate is left alone and not announced.
        if (format.mSampleRate == rate) continue;
        format.mSampleRate = rate;
        f->value = PropertyValue::Of(format);
        changed->push_back({s->ID(), GlobAddress(sel)});
      }
    }
  }
}

// The driver's half of a nominal rate write: sets the device and the aggregates it clocks in one
// locked step, so a reader with the mutex does not find the device at 44100 and such an aggregate
// still at 48000.
void SimDevice::ApplyNominalSampleRate(double rate) {
  std::vector<std::shared_ptr<SimAggregate>> aggregates;
  // Collected before the mutex is taken; the shared pointers keep the aggregates alive through the
  // locked part.
  for (const std::shared_ptr<HostObject>& o : host_.Impl().AllObjects()) {
    if (auto aggregate = std::dynamic_pointer_cast<SimAggregate>(o)) aggregates.push_back(std::move(aggregate));
  }
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> changed;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const Property* p = FindLocked(GlobAddress(kCorvailDevicePropertyNominalSampleRate));
    if (p != nullptr && p->value.As<double>() == rate) return;  // nothing changes, nothing to say
    SetRateLocked(rate, &changed);
    // An aggregate runs at the rate of the device that clocks it.
    for (const std::shared_ptr<SimAggregate>& aggregate : aggregates) {
      // An aggregate clocked by another device keeps its rate, even if this device is one of its
      // members.
      if (aggregate->masterDevice != ID()) continue;
      const Property* own = aggregate->FindLocked(GlobAddress(kCorvailDevicePropertyNominalSampleRate));
      if (own == nullptr || own->value.As<double>() != rate) aggregate->SetRateLocked(rate, &changed);
    }
  }
  for (auto& [id, a] : changed) host_.Impl().Announce(id, {a});
}

// Stores bytes whose checks were made before they were posted. The entry may have gone by the time
// the driver runs, hence the null test. Bytes equal to the present ones end the method without an
// announcement.
void SimDevice::ApplyPlain(const CorvailPropertyAddress& address, std::vector<uint8_t> bytes) {
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> changed;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    Property* p = FindLocked(address);
    if (p == nullptr || p->value.Data() == bytes) return;
    p->value = p->value.WithBytes(std::move(bytes));
    changed.push_back({ID(), address});
    for (auto& e : ControlEchoLocked(address)) changed.push_back(e);
    if (GatesElements(address.mSelector)) RefreshElementGatesLocked();
  }
  for (auto& [id, a] : changed) host_.Impl().Announce(id, {a});
}

// A change by the simulated hardware instead of a client. Whether the property is settable,
// ignores writes or is deferred plays no part, and the change is in place when the call returns.
// It is announced even if the value is the one already there, unlike in ApplyPlain. A refusal
// leaves the table as it was, with the reason in error if the caller passed one.
CorvailStatus SimDevice::HardwareChange(const CorvailPropertyAddress& address, const PropertyValue& value,
                                        std::string* error, const GivenValue& given) {
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> changed;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const std::string fault = HardwareChangeFaultLocked(*this, address, value, given);
    if (!fault.empty()) {
      if (error != nullptr) *error = fault;
      return kCorvailHardwareIllegalOperationError;
    }
    // Goes through SetRateLocked so that the actual rate and the stream formats move along with
    // it.
    if (address.mSelector == kCorvailDevicePropertyNominalSampleRate) {
      SetRateLocked(value.As<double>(), &changed);
    } else {
      const PropertyKey key{address.mSelector, address.mScope, address.mElement};
      if (Property* p = FindLocked(address)) {
        p->value = p->value.Replaced(value);
      } else {
        // The hardware may bring up a property the device did not have, where a client's write
        // would fail as unknown.
        SetPropertyLocked(key, value);
      }
      changed.push_back({ID(), address});
      for (auto& e : ControlEchoLocked(address)) changed.push_back(e);
      if (GatesElements(address.mSelector)) RefreshElementGatesLocked();
    }
  }
  for (auto& [id, a] : changed) host_.Impl().Announce(id, {a});
  return kCorvailHardwareNoError;
}

// ---------------------------------------------------------------------------------------------
SimControl::SimControl(Host& host, CorvailObjectID id, CorvailClassID kind, CorvailObjectID device,
                       CorvailPropertyScope scope, CorvailPropertyElement element)
    : HostObject(host, id, kind,
                 kind == kCorvailVolumeControlClassID ? kCorvailLevelControlClassID
                 : kind == kCorvailMuteControlClassID ? kCorvailBooleanControlClassID
                                                      : kCorvailSelectorControlClassID,
                 device),
      kind_(kind),
      scope_(scope),
      element_(element) {
  SetPropertyLocked(Glob(kCorvailObjectPropertyClass), PropertyValue::Of(kind));
  // A control's class does not depend on the scope asked.
  SetPropertyLocked({kCorvailObjectPropertyClass, kCorvailObjectPropertyScopeWildcard, 0}, PropertyValue::Of(kind));
  // The base class was chosen in the initialiser: level for a volume, boolean for a mute, and
  // selector for the remaining kinds.
  SetPropertyLocked(Glob(kCorvailObjectPropertyBaseClass), PropertyValue::Of(BaseClassID()));
  SetPropertyLocked(Glob(kCorvailObjectPropertyOwner), PropertyValue::Of(device));
  // These two name the place on the device that the control stands for. The control's own
  // properties sit at global scope, element 0.
  SetPropertyLocked(Glob(kCorvailControlPropertyScope), PropertyValue::Of(scope));
  SetPropertyLocked(Glob(kCorvailControlPropertyElement), PropertyValue::Of(element));
}

// Gives the name under which a control of this kind shows a device property, or 0 if it does not
// show it. ControlEchoLocked uses this direction for announcements. DeviceAddress needs the
// opposite one and gets it by trying candidates, so a new pair has to be added to its list too.
CorvailPropertySelector SimControl::ControlSelectorFor(CorvailClassID kind, CorvailPropertySelector s) {
  if (kind == kCorvailVolumeControlClassID) {
    if (s == kCorvailDevicePropertyVolumeScalar) return kCorvailLevelControlPropertyScalarValue;
    if (s == kCorvailDevicePropertyVolumeDecibels) return kCorvailLevelControlPropertyDecibelValue;
    if (s == kCorvailDevicePropertyVolumeRangeDecibels) return kCorvailLevelControlPropertyDecibelRange;
  } else if (kind == kCorvailMuteControlClassID) {
    if (s == kCorvailDevicePropertyMute) return kCorvailBooleanControlPropertyValue;
  } else if (kind == kCorvailDataSourceControlClassID) {
    if (s == kCorvailDevicePropertyDataSource) return kCorvailSelectorControlPropertyCurrentItem;
    if (s == kCorvailDevicePropertyDataSources) return kCorvailSelectorControlPropertyAvailableItems;
  }
  return 0;
}

// Finds the device property behind a control property by translating each candidate and comparing.
// The result has the control's own scope and element: the scalar value of a volume control at
// output element 1 becomes the device's volume scalar at output element 1. A selector of 0 in the
// result tells the callers that the property is the control's own.
CorvailPropertyAddress SimControl::DeviceAddress(CorvailPropertySelector controlSelector) const {
  for (CorvailPropertySelector s : {kCorvailDevicePropertyVolumeScalar, kCorvailDevicePropertyVolumeDecibels,
                                    kCorvailDevicePropertyVolumeRangeDecibels, kCorvailDevicePropertyMute,
                                    kCorvailDevicePropertyDataSource, kCorvailDevicePropertyDataSources}) {
    if (ControlSelectorFor(kind_, s) == controlSelector) return {s, scope_, element_};
  }
  return {0, 0, 0};
}

// Looked up for each call instead of being kept, so a control does not hold its device alive. With
// the device gone, HasProperty answers false and the other forwarding methods report a bad object.
std::shared_ptr<SimDevice> SimControl::Device() const { return host_.Impl().FindAs<SimDevice>(Owner()); }

bool SimControl::HasProperty(const CorvailPropertyAddress& address) const {
  // Only the selector of the asked address counts for a mirrored property; its scope and element
  // are replaced by those of the control.
  const CorvailPropertyAddress d = DeviceAddress(address.mSelector);
  if (d.mSelector != 0) {
    auto device = Device();
    return device && device->HasProperty(d);
  }
  return HostObject::HasProperty(address);
}

CorvailStatus SimControl::IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const {
  const CorvailPropertyAddress d = DeviceAddress(address.mSelector);
  if (d.mSelector == 0) return HostObject::IsPropertySettable(address, outSettable);
  auto device = Device();
  return device ? device->IsPropertySettable(d, outSettable) : kCorvailHardwareBadObjectError;
}

CorvailStatus SimControl::GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                              const void* qualifier, uint32_t* outSize) const {
  const CorvailPropertyAddress d = DeviceAddress(address.mSelector);
  if (d.mSelector == 0) return HostObject::GetPropertyDataSize(address, qualifierSize, qualifier, outSize);
  auto device = Device();
  return device ? device->GetPropertyDataSize(d, qualifierSize, qualifier, outSize) : kCorvailHardwareBadObjectError;
}

CorvailStatus SimControl::GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                          const void* qualifier, uint32_t* ioSize, void* outData) const {
  const CorvailPropertyAddress d = DeviceAddress(address.mSelector);
  if (d.mSelector == 0) return HostObject::GetPropertyData(address, qualifierSize, qualifier, ioSize, outData);
  auto device = Device();
  return device ? device->GetPropertyData(d, qualifierSize, qualifier, ioSize, outData)
                : kCorvailHardwareBadObjectError;
}

CorvailStatus SimControl::SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                          const void* qualifier, uint32_t size, const void* data) {
  const CorvailPropertyAddress d = DeviceAddress(address.mSelector);
  if (d.mSelector == 0) return HostObject::SetPropertyData(address, qualifierSize, qualifier, size, data);
  auto device = Device();
  // The device does the checking, storing and announcing. For a write that reaches its table,
  // ControlEchoLocked brings the announcement back to this control, so nothing is announced here.
  return device ? device->SetPropertyData(d, qualifierSize, qualifier, size, data) : kCorvailHardwareBadObjectError;
}

}  // namespace corvail
