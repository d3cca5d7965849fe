// The simulated hardware: devices with streams and controls, and the hook the IO engine plugs into.
// Threads: property calls come from any client thread; deferred writes are applied on the host's
// driver thread; state is guarded by the host's state mutex (Host::StateMutex()), never held while
// a plug-in or a listener is called. The IO engine's IO thread touches none of this state: it works
// from the IOConfig snapshot taken at start and the endpoints it holds.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/Clock.h"
#include "corvail/CorvailTypes.h"
#include "corvail/HostGraph.h"
#include "corvail/HostObject.h"
#include "corvail/IOCapture.h"
#include "corvail/IOSource.h"

namespace corvail {

class SimDevice;
class AncChip;

// Where the IO engine takes a stream's input and puts its output. An aggregate's stream shares
// the endpoint of the sub-device stream it mirrors, so what a client sends to an aggregate lands in
// the physical device's capture. Set from control threads; the engine copies the pointers at start.
// One place an output stream plays to (a speaker, headphones): it hears the stream while the
// device's 'mute' of its element is 0 (or absent) and, for an element that follows the headset
// jack, while the device's output 'jack' is in (headphones) or out (a speaker the jack cuts off);
// it keeps what it heard in a capture of its own. Made with the device; the gate is set on
// control threads and read by IO threads.
struct OutputElement {
  enum class Jack { kIgnored, kPlugged, kUnplugged };
  CorvailPropertyElement element = 0;
  std::string name;
  Jack jack = Jack::kIgnored;
  // An element that follows its volume hears the stream scaled by the device's 'vold' of its
  // element (output scope), as an amplifier after the converter would.
  bool followsVolume = false;
  std::shared_ptr<OutputCapture> capture;  // never null
  std::atomic<bool> audible{true};
  std::atomic<float> gain{1.0f};
};

// A device's sidetone path (a device with 'STen' on the play-through scope): while 'STen' is 1,
// its output streams play the first channel of its first input stream on every channel, at the
// device's 'sqgd' decibels, as a codec mixes the microphone into the earpiece. The equaliser data
// ('sqdd') is kept as written, not applied. Made with the device's streams; the switch and the
// gain are set on control threads and read by IO threads.
struct Sidetone {
  std::atomic<bool> on{false};
  std::atomic<float> gain{1.0f};
};

struct StreamEndpoint {
  std::shared_ptr<InputSource> source;    // input streams; null plays silence
  std::shared_ptr<OutputCapture> capture; // output streams; null discards
  std::vector<std::shared_ptr<OutputElement>> elements;  // output streams; fixed by the profile
  // The device's sidetone path: on output streams the path they play, on the input stream the
  // path it feeds; null without one.
  std::shared_ptr<Sidetone> sidetone;
};

// One stream as the IO engine sees it at start.
struct IOStreamConfig {
  CorvailObjectID streamID = 0;
  bool isInput = false;
  uint32_t startingChannel = 1;
  CorvailStreamBasicDescription virtualFormat{};
  CorvailStreamBasicDescription physicalFormat{};
  uint32_t latency = 0;
  std::shared_ptr<StreamEndpoint> endpoint;  // never null
  // Outputs: the other devices of a broadcast stack, which play the same cycle.
  std::vector<std::shared_ptr<StreamEndpoint>> mirrors;
};

// The device as the IO engine sees it at start. Streams of each direction in device order; a
// stream usage ('suse') flag list of an IO procedure has one entry per stream of its direction.
struct IOConfig {
  CorvailObjectID deviceID = 0;
  double nominalSampleRate = 48000.0;
  uint32_t bufferFrameSize = 512;
  uint32_t safetyOffset[2] = {0, 0};  // [input, output]
  uint32_t latency[2] = {0, 0};
  std::vector<IOStreamConfig> inputStreams;
  std::vector<IOStreamConfig> outputStreams;
};

// Each cycle's time on the steady clock, from the IO thread's wake-up to the end of the cycle:
// what a cycle costs without the sleep and the wake-up around it. Room for a fixed number of
// cycles, made before the runs; later cycles are not kept.
class CycleTimes {
 public:
  explicit CycleTimes(size_t capacity) : capacity_(capacity), ns_(new std::atomic<int64_t>[capacity]()) {}
  // From the IO threads of the runs that record here: neither blocks nor allocates.
  void Record(int64_t ns) noexcept;
  // The cycles recorded so far, oldest first: read once the runs are stopped.
  std::vector<int64_t> Recorded() const;

 private:
  const size_t capacity_;
  std::unique_ptr<std::atomic<int64_t>[]> ns_;
  std::atomic<size_t> count_{0};
};

// The IO engine of one device (implemented with the IO thread and clock). The host makes one per
// simulated device and aggregate through CreateDeviceIOEngine and forwards the IO calls of
// CorvailHardware.h to it. Calls come from client threads and, for Stop/GetCurrentTime/
// TranslateTime, from the IO thread itself; the engine guards its own state.
class DeviceIOEngine {
 public:
  virtual ~DeviceIOEngine() = default;

  virtual CorvailStatus CreateIOProcID(CorvailDeviceIOProc proc, void* clientData, CorvailDeviceIOProcID* outID) = 0;
  virtual CorvailStatus CreateIOProcIDWithBlock(CorvailDispatchQueue queue, CorvailDeviceIOBlock block,
                                                CorvailDeviceIOProcID* outID) = 0;
  virtual CorvailStatus DestroyIOProcID(CorvailDeviceIOProcID id) = 0;
  // A null ID runs the device without calling a procedure.
  virtual CorvailStatus Start(CorvailDeviceIOProcID id) = 0;
  virtual CorvailStatus StartAtTime(CorvailDeviceIOProcID id, CorvailTimeStamp* ioRequestedStartTime,
                                    uint32_t flags) = 0;
  virtual CorvailStatus Stop(CorvailDeviceIOProcID id) = 0;
  virtual CorvailStatus GetCurrentTime(CorvailTimeStamp* outTime) = 0;
  virtual CorvailStatus TranslateTime(const CorvailTimeStamp* inTime, CorvailTimeStamp* outTime) = 0;
  virtual CorvailStatus GetNearestStartTime(CorvailTimeStamp* ioRequestedStartTime, uint32_t flags) = 0;

  // 'goin': whether the IO thread runs.
  virtual bool IsRunning() const = 0;

  // Stream usage of one IO procedure for one direction: one flag per stream of the direction.
  // '!obj' for an ID the engine did not issue. Procedures start with every stream on.
  virtual CorvailStatus GetStreamUsage(CorvailDeviceIOProcID id, bool isInput, std::vector<uint32_t>* outFlags) = 0;
  virtual CorvailStatus SetStreamUsage(CorvailDeviceIOProcID id, bool isInput, const std::vector<uint32_t>& flags) = 0;

  // The host's clock setting; applies from the next start.
  virtual void SetClockMode(ClockMode mode) = 0;
  // Where the runs from the next start on record each cycle's time; null records nothing.
  virtual void RecordCycleTimes(std::shared_ptr<CycleTimes> record) = 0;
  // Stepped clock: runs n cycles and returns once they ran (false when not running or not stepped).
  virtual bool Step(uint32_t cycles) = 0;
  // Cycles completed since the last start.
  virtual uint64_t CyclesRun() const = 0;
};

// Made by the IO engine's code for each device. The engine may keep the reference: the device
// outlives its engine.
std::unique_ptr<DeviceIOEngine> CreateDeviceIOEngine(SimDevice& device);

// A value for a hardware change as a scenario's step writes it: the number's text (empty: none to
// show) and the name of the type it is written as ("u32", "f64", "format", "bytes", ...; empty: not
// known).
struct GivenValue {
  std::string text;
  std::string type;
};

// What a hardware change of the object's property may not carry, in a reader's words; empty when
// it fits: a nominal rate above 0 and at most kMaxSampleRate and among the device's 'nsr#', a
// buffer size within its 'fsz#', stream formats of 1 to kMaxChannels channels at such a rate, each
// as its own type ("f64", "u32", "format") or as raw bytes ("bytes") when the given type is known.
// A number the fault shows is the given text, when given.
// Host state mutex held.
std::string HardwareChangeFaultLocked(const HostObject& object, const CorvailPropertyAddress& address,
                                      const PropertyValue& value, const GivenValue& given = {});

// A stream of a simulated device (class 'astr', owned by its device).
class SimStream : public HostObject {
 public:
  SimStream(Host& host, CorvailObjectID id, CorvailObjectID owner, bool isInput);

  bool IsInput() const { return isInput_; }
  // The endpoint is shared with streams that mirror this one (aggregates).
  std::shared_ptr<StreamEndpoint> Endpoint() const { return endpoint_; }
  void ShareEndpoint(std::shared_ptr<StreamEndpoint> endpoint) { endpoint_ = std::move(endpoint); }
  // Output streams of a broadcast stack: the other devices' endpoints that hear this stream too.
  void MirrorToLocked(std::vector<std::shared_ptr<StreamEndpoint>> endpoints) { mirrors_ = std::move(endpoints); }

  // Host state mutex held by the caller.
  IOStreamConfig ConfigLocked() const;
  // Input streams, host state mutex held: what the stream hears while a data source is the
  // device's current one, and the switch to the signal of a data source (none: no change).
  void SetDataSourceSignalLocked(uint32_t dataSource, std::shared_ptr<InputSource> signal);
  void SelectDataSourceSignalLocked(uint32_t dataSource);
  // Several data sources at once: channel c hears the signal of source c (none: silence); one
  // source is SelectDataSourceSignalLocked. Nothing changes when no source has a signal.
  void SelectDataSourceSignalsLocked(const std::vector<uint32_t>& dataSources);

  // Format writes ('sfmt', 'pft ') must name a format of the stream's list; applied later.
  CorvailStatus SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t size, const void* data) override;

 private:
  bool isInput_;
  std::shared_ptr<StreamEndpoint> endpoint_;
  std::vector<std::shared_ptr<StreamEndpoint>> mirrors_;
  std::map<uint32_t, std::shared_ptr<InputSource>> dataSourceSignals_;
};

// A simulated device (class 'adev'; aggregates are SimDevices of class 'aagg').
class SimDevice : public HostObject {
 public:
  SimDevice(Host& host, CorvailObjectID id, CorvailClassID classID, CorvailObjectID owner);
  ~SimDevice() override;

  // Control threads. The streams of one direction in device order.
  std::vector<std::shared_ptr<SimStream>> Streams(bool isInput) const;
  // Host state mutex held.
  const std::vector<std::shared_ptr<SimStream>>& StreamsLocked(bool isInput) const {
    return isInput ? inputStreams_ : outputStreams_;
  }
  // A consistent snapshot for the IO engine (takes the host state mutex).
  IOConfig GetIOConfig() const;
  std::string UID() const;

  // Announces property changes of this device to listeners (queued for the listener thread).
  // Allocates: call from control threads, not from an IO thread.
  void PropertiesChanged(const std::vector<CorvailPropertyAddress>& addresses);

  // The engine, or null without one (or once the device left). Prefer EngineRef() on threads that
  // may race with the device's removal.
  DeviceIOEngine* Engine() const { return EngineRef().get(); }
  std::shared_ptr<DeviceIOEngine> EngineRef() const { return std::atomic_load(&engine_); }

  // A change made by the hardware itself (test and scenario API): stored whatever the settable
  // flag, 'nsrt' moves the stream formats; announced.
  // A rate, buffer size or stream format outside what the hardware takes is refused with 'nope'
  // and the reason in *error.
  CorvailStatus HardwareChange(const CorvailPropertyAddress& address, const PropertyValue& value, std::string* error,
                               const GivenValue& given = {});

  // Host state mutex held: the DSP graph the device runs for its client ('hdsp', 'dgpr', 'dgpm');
  // a device without one has none of those properties.
  void SetHostGraphLocked(std::shared_ptr<HostGraph> graph) { hostGraph_ = std::move(graph); }
  std::shared_ptr<HostGraph> GetHostGraph() const { return hostGraph_; }

  // Host state mutex held: names that 'lscn' of the scope answers for data source IDs (a source
  // without an entry answers no name).
  void SetDataSourceNamesLocked(CorvailPropertyScope scope, std::map<uint32_t, std::string> names);

  // Property protocol with the device's behaviour: 'goin' and 'suse' from the engine, deferred
  // writes of 'nsrt', 'fsiz', 'ssrc', the stream lists; hog mode on 'oink' (a -1 written while
  // free makes this process the owner, the owner's -1 frees it, a foreign hold refuses); 'tapd'
  // set to 1 adds an input stream answering 'taps' 1; input 'ssrc' takes a list of sources and
  // then moves the first input stream's channel count to the list's length.
  // The noise-cancellation chip's addresses go to the chip (see AncChip.h).
  bool HasProperty(const CorvailPropertyAddress& address) const override;
  CorvailStatus IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const override;
  CorvailStatus GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                    const void* qualifier, uint32_t* outSize) const override;
  CorvailStatus GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t* ioSize, void* outData) const override;
  CorvailStatus SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t size, const void* data) override;

  // A client's write of the selector goes to the handler instead of the table: a service behind
  // the device decides what it does. Called on the writer's thread, no host lock held; null
  // removes it.
  using WriteHandler = std::function<CorvailStatus(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                                   const void* qualifier, uint32_t size, const void* data)>;
  void SetWriteHandler(CorvailPropertySelector selector, WriteHandler handler);
  // The streams become the given ones (the old ones leave the registry), the engine is made anew
  // for them; 'nope' while the device runs. Announced.
  CorvailStatus ReplaceStreams(std::vector<std::shared_ptr<SimStream>> streams);

  // The chip behind the device's register window, or null; set while the device is built.
  void SetAncChip(std::shared_ptr<AncChip> chip) { ancChip_ = std::move(chip); }
  std::shared_ptr<AncChip> GetAncChip() const { return ancChip_; }

  // Host state mutex held. Streams are added at construction (profile, aggregate build).
  void AddStreamLocked(std::shared_ptr<SimStream> stream);
  // kind: the control's class ('vlme', 'mute', 'dsrc'); it mirrors the device property of its
  // scope and element.
  void AddControlLocked(CorvailObjectID control, CorvailClassID kind, CorvailPropertyScope scope,
                        CorvailPropertyElement element);
  // Rebuilds 'stm#', 'ownd', 'ctrl', 'slay' from the stream and control lists, and the output
  // elements' gates from their 'mute'.
  void RefreshDerivedPropertiesLocked();
  void CreateEngine();
  void DestroyEngine();

 protected:
  // Applies a deferred write on the driver thread (host state mutex not held); announces it.
  virtual void ApplyNominalSampleRate(double rate);
  void ApplyPlain(const CorvailPropertyAddress& address, std::vector<uint8_t> bytes);

 public:
  // Host state mutex held: the rate into the device and its streams; fills what changed.
  void SetRateLocked(double rate, std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>>* changed);

 protected:
  // Addresses of this device's controls that mirror the given device property.
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> ControlEchoLocked(
      const CorvailPropertyAddress& address) const;

 private:
  CorvailStatus StreamUsage(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                            uint32_t* ioSize, void* outData) const;
  CorvailStatus SetStreamUsage(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                               uint32_t size, const void* data);
  CorvailStatus TranslateDataSourceName(const CorvailPropertyAddress& address, uint32_t* ioSize, void* outData) const;
  CorvailStatus SetHogMode(const CorvailPropertyAddress& address, uint32_t size, const void* data);
  CorvailStatus SetInputDataSources(const CorvailPropertyAddress& address, uint32_t size, const void* data);
  // 'hdsp': the driver stores the description later (as the graph's settings say) and announces it.
  CorvailStatus LoadHostGraph(uint32_t size, const void* data);
  // Host state mutex held: each output element hears its stream unless its 'mute' says 1 or the
  // jack is not as it needs, at its volume when it follows one; the sidetone path follows 'STen'
  // and 'sqgd'.
  void RefreshElementGatesLocked();
  void RefreshSidetoneLocked();
  static bool GatesElements(CorvailPropertySelector selector);
  // Driver thread: the list, then the first input stream's channel count.
  void ApplyInputDataSources(const CorvailPropertyAddress& address, std::vector<uint8_t> bytes);
  // Driver thread: adds the tap stream unless one is there.
  void AddTapStream();

  std::vector<std::shared_ptr<SimStream>> inputStreams_;
  std::vector<std::shared_ptr<SimStream>> outputStreams_;
  struct ControlLink {
    CorvailObjectID id;
    CorvailClassID kind;
    CorvailPropertyScope scope;
    CorvailPropertyElement element;
  };
  std::vector<ControlLink> controls_;
  std::map<CorvailPropertyScope, std::map<uint32_t, std::string>> dataSourceNames_;
  std::shared_ptr<DeviceIOEngine> engine_;  // atomic_load / atomic_store
  std::shared_ptr<AncChip> ancChip_;
  std::shared_ptr<HostGraph> hostGraph_;    // set while the profile builds the device
  std::shared_ptr<Sidetone> sidetone_;      // host state mutex; made once 'STen' and the streams are there
  std::map<CorvailPropertySelector, WriteHandler> writeHandlers_;  // host state mutex
};

// A control owned by a device ('vlme' volume, 'mute' mute, 'dsrc' data source). Its values are
// the device's own properties of its scope and element.
class SimControl : public HostObject {
 public:
  SimControl(Host& host, CorvailObjectID id, CorvailClassID kind, CorvailObjectID device, CorvailPropertyScope scope,
             CorvailPropertyElement element);
  bool HasProperty(const CorvailPropertyAddress& address) const override;
  CorvailStatus IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const override;
  CorvailStatus GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                    const void* qualifier, uint32_t* outSize) const override;
  CorvailStatus GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t* ioSize, void* outData) const override;
  CorvailStatus SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t size, const void* data) override;
  // The device property a control selector stands for (selector 0 when none).
  CorvailPropertyAddress DeviceAddress(CorvailPropertySelector controlSelector) const;
  static CorvailPropertySelector ControlSelectorFor(CorvailClassID kind, CorvailPropertySelector deviceSelector);

 private:
  std::shared_ptr<SimDevice> Device() const;
  CorvailClassID kind_;
  CorvailPropertyScope scope_;
  CorvailPropertyElement element_;
};

}  // namespace corvail
