// The in-process host: object registry, system object, simulated devices from the product profile,
// the aggregate-device plug-in, the plug-in broker, the listener and driver threads; and the C++
// control API that tests and orvex-host use.
// Threads: every public call may come from any thread. Host state is guarded by StateMutex(); the
// registry by its own mutex; neither is held while a plug-in's table, a listener or an IO procedure
// is called. Listeners run on the listener thread; deferred hardware writes on the driver thread.
// Nothing here runs on an IO thread except what the IO engine calls (see SimDevice.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvail/Clock.h"
#include "corvail/CorvailPlugIn.h"
#include "corvail/CorvailTypes.h"
#include "corvail/HostObject.h"
#include "corvail/IOCapture.h"
#include "corvail/IOSource.h"
#include "corvail/SimDevice.h"

namespace corvail {

class SimDevice;
class HostImpl;

// Host calls that a test can make fail (see Host::FailCalls).
enum class FailingCall : uint32_t {
  kCreateAggregate,   // 'cagg'
  kDestroyAggregate,  // 'dagg'
  kStart,             // a start of a simulated device, with or without an IO procedure, or at a time
  kStop,
  kStreamUsageWrite,  // a 'suse' write
  kObjectsPublishedAndDied,  // a plug-in's publication or withdrawal of its objects
  kCreateIOProcID,    // an IO procedure's creation on a simulated device
  kCount
};

struct ObjectInfo {
  CorvailObjectID id = 0;
  CorvailClassID classID = 0;
  CorvailObjectID owner = 0;
  std::string name;          // empty when the object has none (or a plug-in object did not answer)
  std::string uid;           // devices
  bool hasName = false;      // the object answers 'lnam' with a string, which may be empty
  bool hasUID = false;       // the same for 'uid ' (read of devices only)
  bool fromPlugIn = false;   // made by a loaded plug-in, reached through its table
  bool published = false;    // a plug-in's object that it has published (and not withdrawn)
};

// JSON value forms for property values (profile "properties", scenario writes):
//   {"u32": 1}, {"i32": -1}, {"u64": 5}, {"f32": 0.5}, {"f64": 48000}, {"string": "text"} (framework
//   string), {"bytes": "0a0b"} or {"data": "0a0b"} (raw hex), {"u32s": [..]}, {"f64s": [..]},
//   {"fourcc": "bltn"}, {"plist": <any JSON>} (framework array / dictionary / number / string /
//   boolean built from JSON), {"range": [min, max]} (two f64). A bare number is f64 if it has a
//   fraction, else u32; a bare string is a framework string; a bare boolean is a u32 0/1.
bool PropertyValueFromJson(const std::string& jsonText, PropertyValue* out, std::string* error);
// Parses "nsrt" (four characters) or a decimal/0x number into a selector, scope or element.
bool ParseAddressField(const std::string& text, uint32_t* out);

// Whether the file is a shared library of this machine that the host can map: an ELF shared
// object of the process's class, byte order and machine whose program headers and loadable
// segments lie inside the file (a truncated library would fault inside dlopen). False with the
// reason otherwise.
bool CheckPlugInLibrary(const std::string& path, std::string* error);

// One object of the state dump: its identity, a simulated device's IO engine, and for the host's
// own objects each property, its value in the one printed form the dump shows (a string quoted,
// each number with its type where its width or kind is not plain 32 bits, a framework object
// written out with its strings quoted), which keeps to its line and reads back.
struct DumpedProperty {
  CorvailPropertySelector selector = 0;
  CorvailPropertyScope scope = 0;
  CorvailPropertyElement element = 0;
  bool settable = false;
  std::string value;
};
struct DumpedObject {
  ObjectInfo info;
  bool hasEngine = false;  // then running and cycles say what it did
  bool running = false;
  uint64_t cycles = 0;
  std::vector<DumpedProperty> properties;  // none for a plug-in's object
};
// The object's lines of the dump: "object 3 'adev' owner 1 name "Codec" uid "Codec"", its engine,
// then "  '<selector>' '<scope>' <element or *> r|rw <value>" for each property.
std::string DumpedObjectText(const DumpedObject& object);

class Host {
 public:
  // One host per process at a time (the C API and the plug-ins work on it): a second Create
  // while one lives throws std::logic_error.
  static std::unique_ptr<Host> Create();
  // The live host, or null. Only for the host's owner: a caller on another thread holds it
  // through HostHold instead, since the host may go at any time.
  static Host* Current();
  // Unloads the plug-ins, stops IO and settles the threads; then refuses new holds and waits
  // until every hold taken on other threads was released before anything is freed.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // --- Profile: the "host" key of a product profile: a whole profile file (which must have the
  // key with one device at least), or as text a whole profile or the bare "host" value.
  // Adds the devices; system overrides replace the defaults. False with a message naming the file
  // (and the position for JSON errors) on failure; nothing is added then.
  // A product's file, which the plug-in starts on, has the device its start-up needs
  // ("Null_Device"); a file of hardware alone, for a test of devices without the plug-in's
  // start-up, need not.
  enum class ProfileUse { kProduct, kHardware };
  bool LoadProfile(const std::string& path, std::string* error, ProfileUse use = ProfileUse::kProduct);
  bool LoadProfileText(const std::string& jsonText, std::string* error);

  // --- Objects
  std::vector<ObjectInfo> ListObjects() const;
  bool GetObjectInfo(CorvailObjectID id, ObjectInfo* out) const;
  // Whether a simulated object stores a framework object (true) or raw bytes (false) at the
  // address; none for a plug-in's object, an unknown object or a property it lacks.
  std::optional<bool> StoresFrameworkObject(CorvailObjectID id, const CorvailPropertyAddress& address) const;
  CorvailObjectID FindDeviceByUID(const std::string& uid) const;

  // --- Simulated devices (hardware events: arrival, removal, a property changed by the device).
  // A device in the profile's JSON form; returns its ID, or 0 with a message. `beforeAnnounce`
  // gets the built device before anyone can see it: what its clients' first requests need (a
  // write handler) is in place when they come.
  CorvailObjectID AddDevice(const std::string& deviceJson, std::string* error,
                            const std::function<void(SimDevice&)>& beforeAnnounce = {});
  // Whether AddDevice would take the device, as far as the device alone says (its keys, values and
  // how they agree): false with AddDevice's message, naming the key's path. Needs no host, and
  // leaves the live one alone; what depends on the host at the time (a UID already there) is
  // AddDevice's to find. text, when known, is the device's JSON text, from which a number at fault
  // is printed as it is written.
  static bool CheckDeviceDescription(const nlohmann::json& device, std::string* error, std::string_view text = {});
  // The device, its streams and controls leave the registry; the lists change and are announced.
  bool RemoveDevice(CorvailObjectID device);
  // Sets a property of a simulated object as the hardware would (any selector, settable or not;
  // 'nsrt' also moves the stream formats) and announces it. '!obj' for an unknown object; 'nope'
  // with the reason in *error for a value the hardware cannot take (HardwareChangeFaultLocked),
  // which shows a number as given writes it and refuses a type other than the one it reads, when given.
  CorvailStatus ChangeObjectProperty(CorvailObjectID object, const CorvailPropertyAddress& address,
                                     const PropertyValue& value, std::string* error = nullptr,
                                     const GivenValue& given = {});

  // The simulated device's streams and rates become those of the JSON (the device form's
  // "nominalSampleRate", "availableSampleRates" and "streams"), as a driver whose link changed
  // would; announced. 'nope' while the device runs, '!obj' for no such device.
  CorvailStatus ReplaceDeviceStreams(CorvailObjectID device, const std::string& streamsJson, std::string* error);
  // A client's write of the selector on the simulated device goes to the handler instead (see
  // SimDevice::SetWriteHandler); false for no such device.
  bool SetPropertyWriteHandler(CorvailObjectID device, CorvailPropertySelector selector,
                               SimDevice::WriteHandler handler);

  // --- IO
  void SetClockMode(ClockMode mode);  // every engine, from its next start
  ClockMode GetClockMode() const;
  // Every engine's cycle times, from its next start, go to the record (null: none are kept).
  void RecordCycleTimes(std::shared_ptr<CycleTimes> record);
  std::shared_ptr<CycleTimes> GetCycleTimesRecord() const;
  // Stepped clock: runs n cycles of a running device (false when it does not run or is not stepped).
  bool StepDevice(CorvailObjectID device, uint32_t cycles);
  // The endpoint of a stream given by device and index within its direction, or null.
  std::shared_ptr<StreamEndpoint> GetStreamEndpoint(CorvailObjectID device, bool isInput, uint32_t index) const;
  bool SetInputSource(CorvailObjectID device, uint32_t inputIndex, std::shared_ptr<InputSource> source);
  // The capture of an output stream; made on first use with the cap below.
  std::shared_ptr<OutputCapture> GetCapture(CorvailObjectID device, uint32_t outputIndex);
  void SetCaptureCapFrames(size_t frames);
  // On: every simulated device's output streams are captured, those present now, and each new
  // device's and each new stream's before the plug-in can hear of it.
  void SetCaptureEveryOutput(bool on);

  // --- Plug-ins
  // dlopen, "New_Orvex_PlugIn" with the hardware plug-in type, then InitializeWithObjectID with a
  // fresh ID of class 'aplg'. Returns that ID, or 0 with a message.
  // *outNotAPlugIn (when given) says whether the file itself was refused: not a library the host
  // can map (CheckPlugInLibrary), one dlopen refuses, or one without the factory; a library
  // that is one but needs a library the loader cannot find is not refused as such.
  CorvailObjectID LoadPlugIn(const std::string& path, std::string* error, bool* outNotAPlugIn = nullptr);
  // The same with a factory linked into the process.
  CorvailObjectID LoadPlugInFactory(CorvailPlugInFactoryFunction factory, std::string* error);
  // The plug-in reference of a loaded plug-in's object, or null.
  CorvailHardwarePlugInRef PlugInRef(CorvailObjectID plugInObject) const;
  // Teardown, Release and dlclose of every loaded plug-in (also done by the destructor).
  void UnloadPlugIns();
  // Hands a loaded plug-in its serializer of internal route updates (made at the first call, one
  // per plug-in, a thread of its own) by writing 'srzl' {serializer handle, 0}; the write's
  // status, '!obj' for an unknown plug-in object. Call once the plug-in has started up.
  CorvailStatus ConnectSerializer(CorvailObjectID plugInObject);
  // Returns once the plug-in's serializer has run every update submitted so far (at once
  // without a serializer).
  void WaitForSerializer(CorvailObjectID plugInObject);
  // Returns once the plug-in has settled: eight rounds of waiting for the host's queues, the
  // process's settle hooks (a messenger's thread, dispatch/Queue.h), its work queues and the
  // plug-in's serializer to run dry, since each may feed the others
  // (a round finds them idle at once when nothing is left). For a host's start-up and for tests,
  // never from the listener thread.
  void WaitForPlugInToSettle(CorvailObjectID plugInObject);

  // The next count object creations of a plug-in for the class are refused with 'nope', as a host
  // short of resources would; 0 ends the refusals.
  void RefuseObjectCreations(CorvailClassID classID, uint32_t count);

  // Every later call of the kind fails with the status, leaving nothing changed, until a status of
  // 0 ends it. Safe from any thread (read lock-free, also on IO threads).
  void FailCalls(FailingCall call, CorvailStatus status);
  CorvailStatus CallFailure(FailingCall call) const;

  // A test's hand in the clients' property calls: the hook runs on the calling thread at the start
  // of every client's property read, write, listener addition and listener removal, before the
  // host does anything; a status other than 0 fails the call with it, changing nothing. Set while
  // no such call runs; an empty one ends it.
  enum class PropertyCall : uint32_t { kGet, kSet, kAddListener, kRemoveListener };
  using PropertyCallHook =
      std::function<CorvailStatus(PropertyCall call, CorvailObjectID object, const CorvailPropertyAddress& address)>;
  void SetPropertyCallHook(PropertyCallHook hook);
  // The hook's answer; 0 without one.
  CorvailStatus RunPropertyCallHook(PropertyCall call, CorvailObjectID object,
                                    const CorvailPropertyAddress& address) const;

  // A clock device listed in the system object's 'clk#' with its UID in 'cuid'; announced.
  CorvailObjectID AddClockDevice(const std::string& uid);

  // The aggregate-device plug-in's object ID (the answer of 'bidp' for "quarnell.audio.V5").
  CorvailObjectID AggregatePlugInID() const;

  // --- Synchronisation for tests and scenarios: returns once the driver thread's pending writes
  // were applied and every notification queued so far was delivered. Not from the listener thread.
  void WaitForIdle();
  bool IsListenerThread() const;

  // --- State dump: every object with its class, owner and properties, and the plug-ins.
  std::string DumpState() const;
  // The same as data, taken at once, and printed as DumpState prints it.
  std::vector<DumpedObject> DumpObjects() const;
  std::string DumpText(const std::vector<DumpedObject>& objects) const;

  // --- Used by the host's own objects.
  std::mutex& StateMutex() const;
  HostImpl& Impl() const { return *impl_; }

 private:
  Host();
  std::unique_ptr<HostImpl> impl_;
};

// What a dump, and the sample host's reading, show for hog mode (selector) held by this process
// (value, its owner), so that every run prints the same: "<this process>"; empty for any other
// selector or owner.
std::string ThisProcessText(CorvailPropertySelector selector, int64_t value);

// Keeps the live host from being destroyed while a C API call uses it. Empty when no host lives
// or it is being destroyed. Taking and releasing is lock-free (IO threads may call the C API);
// only the release that a waiting destruction needs takes a mutex. Not copyable; one thread.
class HostHold {
 public:
  HostHold();
  ~HostHold();
  HostHold(const HostHold&) = delete;
  HostHold& operator=(const HostHold&) = delete;

  explicit operator bool() const { return host_ != nullptr; }
  Host* operator->() const { return host_; }
  Host& operator*() const { return *host_; }

 private:
  Host* host_ = nullptr;
};

}  // namespace corvail
