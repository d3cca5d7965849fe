// A route device for the virtual device's tests: a property table, recorded IO calls, a running
// flag the test controls, and RunCycle, which calls the installed client IO procedure on the
// calling thread the way the route device's IO thread would.
// Records are guarded by their own mutex: IO calls may come from the messenger's thread.
#pragma once

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "streams/DeviceState.h"
#include "streams/VirtualStream.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "mirelon/Unit.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

// The array references take only literals of exactly four characters plus the terminating null, so
// a selector of the wrong length does not compile. Address("ltnc", "inpt") names element 0 of the
// input scope.
inline CorvailPropertyAddress Address(const char (&selector)[5], const char (&scope)[5] = "glob",
                                      uint32_t element = 0) {
  return {corvail::FourCC(selector), corvail::FourCC(scope), element};
}

// mMutex is not recursive: a method that holds it must not call Put, Value, Record or another
// method that locks. The DSP maps, the stream lists and the status fields are outside the mutex,
// so a test sets them up before other threads use the device.
class FakeRouteDevice : public ox::AggregateDevice {
 public:
  using Key = std::tuple<uint32_t, uint32_t, uint32_t>;

  FakeRouteDevice() : FakeRouteDevice(ox::AggregateRouteRecord{}) {}
  // With the root's route record and the route's port types.
  explicit FakeRouteDevice(const ox::AggregateRouteRecord& inRecord, std::set<uint32_t> inPortTypes = {},
                           ox::AggregateDevice::PhysicalDeviceList inDevices = {})
      : ox::AggregateDevice({}, inRecord, std::move(inDevices), nullptr, std::move(inPortTypes), {}) {
    PutDefaults();
  }
  // With the root's route record, explicit master and clock texts.
  FakeRouteDevice(const ox::AggregateRouteRecord& inRecord, ox::PhysicalDevice* inMaster,
                  const ox::Option<std::string>& inExplicitClockUID, const ox::Option<std::string>& inPirvaneClockUID,
                  ox::AggregateDevice::IODelegateList inDelegates = {})
      : ox::AggregateDevice(std::move(inDelegates), inRecord, {}, inMaster, {}, {inExplicitClockUID, inPirvaneClockUID}) {
    PutDefaults();
  }

  void PutDefaults() {
    Put(Address("fsiz"), uint32_t{512}, true);
    Put(Address("qfsz"), uint32_t{512}, true);
    Put(Address("fsz#"), CorvailValueRange{15.0, 4096.0});
    Put(Address("asrt"), 48000.0);
    Put(Address("nsrt"), 48000.0, true);
    // The four values differ, so a read of the wrong selector or scope shows in the result.
    Put(Address("ltnc", "inpt"), uint32_t{11});
    Put(Address("ltnc", "outp"), uint32_t{22});
    Put(Address("saft", "inpt"), uint32_t{33});
    Put(Address("saft", "outp"), uint32_t{44});
    // The cast sets the stored type, so the entry is as wide as a pointer and a read must ask for
    // that size.
    Put(Address("oswg"), static_cast<void*>(nullptr), true);
  }

  // Stores the raw bytes of inValue, so T must be trivially copyable and its size becomes the
  // property's size: 48000.0 makes an 8-byte entry, uint32_t{512} a 4-byte one. Each call also
  // sets the settable mark anew, so leaving out inSettable makes a settable property read-only.
  // Listeners are not told; Change does that.
  template <class T>
  void Put(const CorvailPropertyAddress& inAddress, const T& inValue, bool inSettable = false) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<uint8_t>& bytes = mProperties[KeyOf(inAddress)];
    bytes.resize(sizeof(T));
    std::memcpy(bytes.data(), &inValue, sizeof(T));
    if (inSettable) {
      mSettable.insert(KeyOf(inAddress));
    } else {
      mSettable.erase(KeyOf(inAddress));
    }
  }
  // A framework object: each read hands out a retained reference, as the host does.
  void PutRetained(const CorvailPropertyAddress& inAddress, QBTypeRef inObject) {
    // Put takes the mutex itself, so it has to return before the lock below.
    Put(inAddress, inObject);
    std::lock_guard<std::mutex> lock(mMutex);
    // The mark is not taken back by Put or Remove, so from here on the address may hold nothing
    // but object references: GetPropertyData retains whatever pointer it finds there.
    mRetainedKeys.insert(KeyOf(inAddress));
    // Holds the device's own reference until the device is destroyed, which keeps the raw pointer
    // in the table valid for later reads.
    mHeld.emplace_back(inObject, TL::QB::kRetain);
  }
  // Erases the value alone. A settable mark may stay behind, but IsPropertySettable and
  // SetPropertyData look for the value first and throw the unknown-property error.
  void Remove(const CorvailPropertyAddress& inAddress) {
    std::lock_guard<std::mutex> lock(mMutex);
    mProperties.erase(KeyOf(inAddress));
  }
  // A missing entry, or one whose size is not that of T, gives a zero T instead of throwing.
  template <class T>
  T Value(const CorvailPropertyAddress& inAddress) const {
    std::lock_guard<std::mutex> lock(mMutex);
    T value{};
    const auto found = mProperties.find(KeyOf(inAddress));
    if (found != mProperties.end() && found->second.size() == sizeof(T)) std::memcpy(&value, found->second.data(), sizeof(T));
    return value;
  }

  // --- Object protocol
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mProperties.count(KeyOf(inAddress)) != 0;
  }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mProperties.count(KeyOf(inAddress)) == 0) throw ox::VLException(kCorvailHardwareUnknownPropertyError);
    return mSettable.count(KeyOf(inAddress)) != 0;
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mProperties.find(KeyOf(inAddress));
    if (found == mProperties.end()) throw ox::VLException(kCorvailHardwareUnknownPropertyError);
    return static_cast<uint32_t>(found->second.size());
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mProperties.find(KeyOf(inAddress));
    if (found == mProperties.end()) throw ox::VLException(kCorvailHardwareUnknownPropertyError);
    // The size must match exactly: reading the 8-byte 'nsrt' into 4 bytes throws instead of
    // copying a part.
    if (ioDataSize != found->second.size()) throw ox::VLException(kCorvailHardwareBadPropertySizeError);
    std::memcpy(outData, found->second.data(), ioDataSize);
    // outData now holds the object pointer just copied; this retain gives the caller a reference
    // of its own to release.
    if (mRetainedKeys.count(KeyOf(inAddress)) != 0) QBRetain(*static_cast<QBTypeRef*>(outData));
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mProperties.find(KeyOf(inAddress));
    if (found == mProperties.end()) throw ox::VLException(kCorvailHardwareUnknownPropertyError);
    if (mSettable.count(KeyOf(inAddress)) == 0) throw ox::VLException(kCorvailHardwareIllegalOperationError);
    // The new size is whatever the caller passed. Writing 4 bytes to an 8-byte property makes it a
    // 4-byte one, which later reads must ask for.
    found->second.assign(static_cast<const uint8_t*>(inData), static_cast<const uint8_t*>(inData) + inDataSize);
    // Records writes that succeeded, in order and by selector only. Values a test stores with Put
    // do not appear here.
    mWrites.push_back(inAddress.mSelector);
  }
  std::string GetDescription() const override { return "[ fake route device ]"; }
  // Relayed listeners are kept and called by Report, as the host's listener thread would.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override {
    std::lock_guard<std::mutex> lock(mMutex);
    // Duplicates are kept: a listener registered twice is called twice by each Report.
    mListeners.push_back({inAddress, inListener, inClientData});
    return true;
  }
  // Removes the first entry that matches in address, procedure and client data, so a listener
  // registered twice needs two calls. Without a match it returns false and changes nothing.
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
      if (KeyOf(it->address) == KeyOf(inAddress) && it->listener == inListener && it->clientData == inClientData) {
        mListeners.erase(it);
        return true;
      }
    }
    return false;
  }
  size_t CountListeners() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mListeners.size();
  }
  // Sets the value and tells every listener of the address.
  template <class T>
  void Change(const CorvailPropertyAddress& inAddress, const T& inValue) {
    // Put would drop the settable mark, so the present one is read first and passed back in. The
    // new value is in place before Report, since a listener usually reads it.
    Put(inAddress, inValue, IsSettable(inAddress));
    Report(inAddress);
  }
  void Report(const CorvailPropertyAddress& inAddress) {
    // The matching listeners are copied under the lock and called after it is released, so a
    // listener may read properties or unregister itself without deadlock. One that is removed by
    // an earlier listener of the same Report is still called.
    std::vector<RelayedListener> listeners;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      for (const RelayedListener& listener : mListeners) {
        if (KeyOf(listener.address) == KeyOf(inAddress)) listeners.push_back(listener);
      }
    }
    // The object ID is 0, the same as GetObjectID answers, and each call reports a single address.
    for (const RelayedListener& listener : listeners) listener.listener(0, 1, &inAddress, listener.clientData);
  }
  bool IsSettable(const CorvailPropertyAddress& inAddress) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSettable.count(KeyOf(inAddress)) != 0;
  }

  // --- route device
  uint32_t GetNumberStreams(bool inIsOutput) const override {
    return static_cast<uint32_t>((inIsOutput ? mOutputStreams : mInputStreams).size());
  }
  ox::VirtualStream* GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const override {
    const auto& streams = inIsOutput ? mOutputStreams : mInputStreams;
    // An index past the end gives null instead of reading outside the list.
    return inIndex < streams.size() ? streams[inIndex] : nullptr;
  }
  // Not owned: the test keeps them alive.
  std::vector<ox::VirtualStream*> mInputStreams;
  std::vector<ox::VirtualStream*> mOutputStreams;
  CorvailObjectID GetObjectID() const override { return 0; }
  QBStringRef CopyDeviceUID() const override {
    return QBStringCreateWithCString(kQBAllocatorDefault, "FakeRouteDevice", kQBStringEncodingUTF8);
  }
  // The rate lives in the property table, so a change through Put, SetPropertyData or either rate
  // setter is seen here. It must be stored as a double: a 4-byte integer 48000 would read back as
  // 0.0.
  double GetNominalSampleRate() const override { return Value<double>(Address("nsrt")); }
  // One physical device (the null key) at the nominal rate.
  ox::SampleRateDescription GetCurrentSampleRateDescription() const override {
    return MakeSampleRateDescription(GetNominalSampleRate());
  }
  ox::SampleRateDescription MakeSampleRateDescription(double inRate) const override {
    ox::SampleRateDescription description;
    description.mRates[nullptr] = inRate;
    return description;
  }
  CorvailStatus SetSampleRates(const ox::SampleRateDescription& inRates) override {
    // A status set by the test makes the call fail before anything changes, and the refused call
    // is not recorded.
    if (mSetRatesStatus != 0) return mSetRatesStatus;
    double rate = 0.0;
    // Rates that are not uniform leave 'nsrt' as it was, yet the call is still recorded and
    // returns 0.
    if (inRates.GetUniformRate(rate)) Put(Address("nsrt"), rate, true);
    // The cast drops the fraction, so 44100.0 is recorded as "set rates 44100".
    Record("set rates " + std::to_string(static_cast<int>(rate)));
    return 0;
  }
  CorvailStatus mSetRatesStatus = 0;

  // A null procedure clears the old one, after which RunCycle answers with the not-running error
  // and calls nothing.
  void SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) override {
    mClientProc.store(inProc);
    mClientData.store(inClientData);
    Record(inProc != nullptr ? "client proc set" : "client proc cleared");
  }
  void ClearIOProcStreamUsage() override { Record("clear stream usage"); }
  void SetHALIOProcStreamUsage(bool inIsOutput, const std::vector<uint32_t>& inStreamIsOn) override {
    // Only the number of flags is kept, not their values: two output streams give "output usage 2"
    // whichever of them are on.
    Record(std::string(inIsOutput ? "output" : "input") + " usage " + std::to_string(inStreamIsOn.size()));
  }
  void StartIO(ox::IOProcType inType) override {
    Record(inType == ox::NullIOProc ? "start null" : "start");
    // Runs with the mutex free, so the hook may call back into the device. It comes before the
    // status check, so it can still set mStartStatus and make this very start fail.
    if (mDuringStart) mDuringStart();
    // A failed start is already in the call record, but the running state is untouched.
    if (mStartStatus != 0) throw ox::VLException(mStartStatus);
    SetIOProcRunningState(inType, true);
    mRunning = true;
  }
  void StartIOAtTime(const CorvailTimeStamp&, uint32_t inFlags, ox::IOProcType inType) override {
    // Neither mDuringStart nor mStartStatus applies to a timed start, so it cannot be made to fail
    // here.
    Record("start at time " + std::to_string(inFlags));
    SetIOProcRunningState(inType, true);
    mRunning = true;
  }
  void StopIO(ox::IOProcType inType) override {
    Record(inType == ox::NullIOProc ? "stop null" : "stop");
    SetIOProcRunningState(inType, false);
    // The state of the stopped type is cleared first, so the device goes on running while the
    // other type does: start both, stop one, and mRunning stays true. With mKeepRunning set,
    // mRunning is left alone and the test clears it later.
    if (!mKeepRunning) mRunning = IsNullIOProcRunning() || IsNonNullIOProcRunning();
  }
  // Answers from mRunning, which a test may set directly, and not from the per-type states that
  // StartIO and StopIO keep.
  bool IsRunningSomewhere() const override { return mRunning; }
  void GetCurrentTime(CorvailTimeStamp& outTime) override {
    // Clears what the caller had in the stamp, so only the sample time below is set and flagged
    // valid.
    outTime = {};
    outTime.mSampleTime = 1234.0;
    outTime.mFlags = kCorvailTimeStampSampleTimeValid;
  }
  void TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) override { outTime = inTime; }
  void GetNearestStartTime(CorvailTimeStamp&, uint32_t inFlags) override {
    // The time stamp is left as the caller passed it; only the flags are recorded.
    Record("nearest start " + std::to_string(inFlags));
  }
  void SetStreamCaptureFlags() override { Record("capture flags"); }

  // --- DSP, policy and routing answers the test sets; writes are recorded as calls
  bool HasDSPParameter(uint32_t, uint32_t inParameter, uint32_t) const override {
    // Parameters are looked up by ID alone and the unnamed arguments are ignored. Having a
    // parameter and having a value for it are separate: SetDSPParameter does not make this true,
    // so the test must insert the ID into mDSPParameters.
    return mDSPParameters.count(inParameter) != 0;
  }
  float GetDSPParameter(uint32_t, uint32_t inParameter, uint32_t) const override {
    const auto found = mDSPParameterValues.find(inParameter);
    return found != mDSPParameterValues.end() ? found->second : 0.0f;
  }
  void SetDSPParameter(uint32_t, uint32_t inParameter, uint32_t, float inValue) override {
    mDSPParameterValues[inParameter] = inValue;
    // std::to_string prints a float with six decimals, so 0.5 ends the record as "0.500000".
    Record("dsp parameter " + corvail::FourCCToString(inParameter) + " " + std::to_string(inValue));
  }
  bool HasDSPProperty(uint32_t, uint32_t inProperty, uint32_t, bool) const override {
    return mDSPProperties.count(inProperty) != 0;
  }
  bool IsDSPPropertySettable(uint32_t, uint32_t inProperty, uint32_t) const override {
    return mDSPProperties.count(inProperty) != 0;
  }
  void GetDSPProperty(uint32_t, uint32_t inProperty, void* outData, uint32_t& ioSize, bool, uint32_t) const override {
    const auto found = mDSPPropertyValues.find(inProperty);
    const uint32_t value = found != mDSPPropertyValues.end() ? found->second : 0;
    // An ID without a value reads as 0. A buffer under 4 bytes is left untouched, as is ioSize; a
    // larger one gets 4 bytes and ioSize is cut to match, for example from 16 to 4.
    if (ioSize >= sizeof(value)) {
      std::memcpy(outData, &value, sizeof(value));
      ioSize = sizeof(value);
    }
  }
  void SetDSPProperty(uint32_t, uint32_t inProperty, const void* inData, uint32_t inSize, bool, uint32_t) override {
    std::string call = "dsp property " + corvail::FourCCToString(inProperty);
    // A 4-byte write is kept as a number and its value joins the recorded text. A write of any
    // other size keeps its bytes apart and records the name alone, so GetDSPProperty goes on
    // answering with the last 4-byte value.
    if (inSize == sizeof(uint32_t)) {
      const uint32_t value = *static_cast<const uint32_t*>(inData);
      mDSPPropertyValues[inProperty] = value;
      call += " " + std::to_string(value);
    } else {
      const auto* const bytes = static_cast<const uint8_t*>(inData);
      mDSPPropertyBytes[inProperty].assign(bytes, bytes + inSize);
    }
    Record(call);
  }
  CorvailStatus SetDSPEnabled(bool inIsOutput, bool inEnabled) override {
    Record(std::string("dsp ") + (inIsOutput ? "output " : "input ") + (inEnabled ? "on" : "off"));
    // The call is recorded whether or not the test has set a failing status. IsDSPEnabled does not
    // follow it and stays true.
    return mDSPEnabledStatus;
  }
  uint32_t IsPolicyMuted() const override { return mPolicyMuted; }
  void SetPolicyMuted(bool inMuted) override { mPolicyMuted = inMuted ? 1 : 0; }

  std::set<uint32_t> mDSPParameters;
  std::map<uint32_t, float> mDSPParameterValues;
  std::set<uint32_t> mDSPProperties;
  std::map<uint32_t, uint32_t> mDSPPropertyValues;  // 32-bit properties, read back by GetDSPProperty
  std::map<uint32_t, std::vector<uint8_t>> mDSPPropertyBytes;  // the last write of any other size
  CorvailStatus mDSPEnabledStatus = 0;
  uint32_t mPolicyMuted = 0;

  // --- the rest of the aggregate interface: nothing behind it
  void UnregisterAllPorts() override {}
  CorvailStatus SetSampleRateSynchronously(double inRate) override {
    // Unlike SetSampleRates, this ignores mSetRatesStatus and leaves no call record.
    Put(Address("nsrt"), inRate, true);
    return 0;
  }
  // Null even if the constructor was given a master, which goes to the base class only.
  ox::PhysicalDevice* GetMasterPhysicalDevice() const override { return nullptr; }
  void PreWarmDSPChains() override { Record("pre-warm"); }
  std::weak_ptr<ox::VolumeCommand> GetSoftwareVolumeCommand(const ox::Port*) const override { return {}; }
  ox::Option<ox::VirtualStream*> GetStreamForPort(const ox::Port*) const override { return {}; }
  bool IsDSPEnabled(bool) const override { return true; }
  bool HasPhysicalDeviceWithCompanionID(CorvailObjectID) const override { return false; }
  std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const override {
    return {};
  }
  std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const override { return {}; }

  // One IO cycle on the calling thread through the installed client procedure.
  CorvailStatus RunCycle(CorvailBufferList* ioOutput = nullptr, double inSampleTime = 0.0) {
    // Loaded once, so the null check and the call below use the same procedure even if another
    // thread clears it in between.
    CorvailDeviceIOProc proc = mClientProc.load();
    if (proc == nullptr) return kCorvailHardwareNotRunningError;
    CorvailTimeStamp time{};
    time.mSampleTime = inSampleTime;
    time.mFlags = kCorvailTimeStampSampleHostTimeValid;
    // Zero-initialised, so the procedure gets an empty input list. One stamp serves as the
    // current, input and output time, and ioOutput is passed on as it is, null by default.
    CorvailBufferList input{};
    return proc(0, &time, &input, &time, ioOutput, &time, mClientData.load());
  }

  std::vector<std::string> Calls() const {
    // The result is a copy, so a test can walk it while other threads go on recording.
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.clear();
  }
  size_t CountCalls(const std::string& inCall) const {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t count = 0;
    // Matches whole texts, adding 1 for each equal entry: counting "start" does not include "start
    // null".
    for (const std::string& call : mCalls) count += call == inCall;
    return count;
  }
  std::vector<uint32_t> Writes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // ClearCalls does not empty this list, so it grows over the device's whole life.
    return mWrites;
  }

  std::atomic<bool> mRunning{false};
  std::atomic<bool> mKeepRunning{false};  // a stop leaves the device running (a stop still finishing)
  CorvailStatus mStartStatus = 0;
  std::function<void()> mDuringStart;
  std::atomic<CorvailDeviceIOProc> mClientProc{nullptr};
  std::atomic<void*> mClientData{nullptr};

 private:
  // The tuple supplies the ordering that the map and sets need and the equality used to match
  // listeners. Selector, scope and element must all be equal; there are no wildcards.
  static Key KeyOf(const CorvailPropertyAddress& inAddress) {
    return Key{inAddress.mSelector, inAddress.mScope, inAddress.mElement};
  }
  // Takes the mutex itself, so callers must not be holding it.
  void Record(const std::string& inCall) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back(inCall);
  }

  struct RelayedListener {
    CorvailPropertyAddress address;
    CorvailObjectPropertyListenerProc listener;
    void* clientData;
  };

  // Mutable because const readers such as GetPropertyData and Calls lock it too. It guards the
  // private members below.
  mutable std::mutex mMutex;
  std::vector<RelayedListener> mListeners;
  std::map<Key, std::vector<uint8_t>> mProperties;
  std::set<Key> mSettable;
  std::set<Key> mRetainedKeys;
  std::vector<TL::QB::ObjectRef> mHeld;
  std::vector<uint32_t> mWrites;
  std::vector<std::string> mCalls;
};

// Interleaved 32-bit float.
inline CorvailStreamBasicDescription Format(double rate, uint32_t channels) {
  return mirelon::FloatFormat(rate, channels, true);
}

// A route-side client stream that answers its format ('sfmt') and latency ('slat') itself, without
// an underlying stream.
class FakeStream : public ox::VirtualStream {
 public:
  explicit FakeStream(ox::AggregateDevice& owner, double rate = 48000)
      : ox::VirtualStream({}, owner, nullptr, {}, nullptr, nullptr, {}), mFormat(Format(rate, 2)) {}
  FakeStream(ox::AggregateDevice& owner, const CorvailStreamBasicDescription& format, ox::PortList ports = {})
      : ox::VirtualStream({}, owner, nullptr, std::move(ports), nullptr, nullptr, {}), mFormat(format) {}
  void SetFormatID(uint32_t formatID) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFormat.mFormatID = formatID;
  }
  bool HasProperty(const CorvailPropertyAddress& address) const override {
    // Only the selector is compared, so the stream answers alike for any scope and element.
    return address.mSelector == corvail::FourCC("sfmt") || address.mSelector == corvail::FourCC("slat");
  }
  bool IsPropertySettable(const CorvailPropertyAddress& address) const override {
    return address.mSelector == corvail::FourCC("sfmt");
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t, const void*) const override {
    return address.mSelector == corvail::FourCC("sfmt") ? sizeof(mFormat) : sizeof(uint32_t);
  }
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioSize,
                       void* outData) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    // The size must match exactly. An unknown selector ends in the same bad-size error as a wrong
    // size.
    if (address.mSelector == corvail::FourCC("sfmt") && ioSize == sizeof(mFormat)) {
      std::memcpy(outData, &mFormat, sizeof(mFormat));
    } else if (address.mSelector == corvail::FourCC("slat") && ioSize == sizeof(uint32_t)) {
      std::memcpy(outData, &mLatency, sizeof(uint32_t));
    } else {
      throw ox::VLException(kCorvailHardwareBadPropertySizeError);
    }
  }
  void SetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t size,
                       const void* data) override {
    std::lock_guard<std::mutex> lock(mMutex);
    // The latency cannot be written, and a format of the wrong size is refused with the same
    // error. The old format then stays in place.
    if (address.mSelector != corvail::FourCC("sfmt") || size != sizeof(mFormat)) throw ox::VLException(kCorvailHardwareIllegalOperationError);
    std::memcpy(&mFormat, data, sizeof(mFormat));
  }
  std::string GetDescription() const override { return "[ fake stream ]"; }

 private:
  mutable std::mutex mMutex;
  CorvailStreamBasicDescription mFormat;
  // No method changes this, so 'slat' reads 16 for the stream's whole life.
  uint32_t mLatency = 16;
};

// A route-side volume or mute control: 'volm', 'vold', 'mute' and 'xvol' at ('glob', 0), all
// settable; 'db2v' converts by 10^(dB/20). Records what was written to 'xvol'.
class FakeRouteControl : public ox::Object {
 public:
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override { return IsKnown(inAddress.mSelector); }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override { return IsKnown(inAddress.mSelector); }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    // 'xvol' is two 64-bit words, callback and context, and 'vdb#' is two doubles; the other
    // selectors carry one 4-byte value.
    return inAddress.mSelector == corvail::FourCC("xvol") || inAddress.mSelector == corvail::FourCC("vdb#") ? 16 : 4;
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    // ioDataSize is only written, not checked, so the caller's buffer must hold the full answer:
    // 16 bytes for 'vdb#', 4 for the rest.
    std::lock_guard<std::mutex> lock(mMutex);
    float value = 0.0f;
    if (inAddress.mSelector == corvail::FourCC("db2v")) {
      // 'db2v' converts in place: the decibels arrive in outData and the result replaces them. An
      // input of -20 gives 10^-1, or 0.1, and 0 gives 1.
      std::memcpy(&value, outData, sizeof(value));
      value = static_cast<float>(std::pow(10.0, value / 20.0));
    } else if (inAddress.mSelector == corvail::FourCC("vdb#")) {
      std::memcpy(outData, mRange, sizeof(mRange));
      ioDataSize = sizeof(mRange);
      return;
    } else if (inAddress.mSelector == corvail::FourCC("mute")) {
      std::memcpy(outData, &mMute, sizeof(mMute));
      ioDataSize = sizeof(mMute);
      return;
    } else {
      // 'volm' and 'vold' share this one number, so a value written through one is read back
      // unconverted through the other.
      value = mVolume;
    }
    std::memcpy(outData, &value, sizeof(value));
    ioDataSize = sizeof(value);
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    std::lock_guard<std::mutex> lock(mMutex);
    // The first 8 bytes are the callback and the next 8 its context. The write counter lets a test
    // tell a repeated write of the same handler from none.
    if (inAddress.mSelector == corvail::FourCC("xvol") && inDataSize == 16) {
      std::memcpy(mHandler, inData, 16);
      ++mHandlerWrites;
    } else if (inAddress.mSelector == corvail::FourCC("mute") && inDataSize == 4) {
      std::memcpy(&mMute, inData, 4);
    } else if (inDataSize == 4) {
      // Takes the remaining 4-byte writes as the volume. A write of an unexpected size is dropped
      // without an error.
      std::memcpy(&mVolume, inData, 4);
    }
  }
  std::string GetDescription() const override { return "[ fake route control ]"; }

  // The decibel range 'vdb#' answers, minimum then maximum.
  void SetRange(double inMinimum, double inMaximum) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRange[0] = inMinimum;
    mRange[1] = inMaximum;
  }
  uint64_t HandlerCallback() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHandler[0];
  }
  uint64_t HandlerContext() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHandler[1];
  }
  // The hardware changed the volume on its own: the handler written to 'xvol' hears it.
  void ReportExternalVolume(float inVolume) const {
    // The handler is copied under the lock and called outside it, so it may read or write this
    // control. mVolume does not change: a later read of 'volm' still gives the old value unless
    // the test writes the new one.
    uint64_t handler[2];
    {
      std::lock_guard<std::mutex> lock(mMutex);
      std::memcpy(handler, mHandler, sizeof(handler));
    }
    // Nothing is called if the stored word does not resolve to a procedure.
    if (CorvailVolumeNotificationProc proc = CorvailResolveVolumeNotificationProc(handler[0])) {
      proc(0, reinterpret_cast<void*>(static_cast<uintptr_t>(handler[1])), inVolume);
    }
  }
  int HandlerWrites() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHandlerWrites;
  }

 private:
  // One list decides both presence and settability, so a selector added to the getters or the
  // setter has to be added here as well.
  static bool IsKnown(uint32_t inSelector) {
    return inSelector == corvail::FourCC("volm") || inSelector == corvail::FourCC("vold") ||
           inSelector == corvail::FourCC("mute") || inSelector == corvail::FourCC("xvol") ||
           inSelector == corvail::FourCC("db2v") || inSelector == corvail::FourCC("vdb#");
  }
  mutable std::mutex mMutex;
  float mVolume = 1.0f;
  uint32_t mMute = 0;
  double mRange[2] = {-96.0, 0.0};
  uint64_t mHandler[2] = {0, 0};
  int mHandlerWrites = 0;
};

// A state for the route device with four fresh route-side controls.
inline ox::DeviceState MakeDeviceState(const ox::DeviceIdentity& inIdentity, std::shared_ptr<ox::AggregateDevice> inDevice) {
  ox::DeviceState state;
  state.mIdentity = inIdentity;
  state.mDevice = std::move(inDevice);
  // Separate objects keep output and input apart. All four are of one class that answers both
  // volume and mute selectors, so only the slot tells a volume control from a mute control.
  state.mOutputVolumeControl = std::make_shared<FakeRouteControl>();
  state.mOutputMuteControl = std::make_shared<FakeRouteControl>();
  state.mInputVolumeControl = std::make_shared<FakeRouteControl>();
  state.mInputMuteControl = std::make_shared<FakeRouteControl>();
  return state;
}

}  // namespace oxtest

