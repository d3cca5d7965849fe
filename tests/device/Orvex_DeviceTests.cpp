// The virtual device: identity and description, its controls in the in-process host, the single
// client IO procedure and the IO engine on a fake route device, the IO monitor's guards, and
// time, rate and buffer delegation.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"
#include "CallChecks.h"
#include "CountingHeap.h"
#include "FakeRouteDevice.h"
#include "MessengerEnvironment.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailPlugIn.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_Device.h"
#include "galdur/Workgroup.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_IOProcList.h"
#include "hal/HP_Stream.h"
#include "log/CaptureSink.h"
#include "log/Trace.h"
#include "objects/ObjectPublicationChanges.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "streams/DeviceState.h"
#include "hal/IOMonitor.h"
#include "utilities/AsyncExecution.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;
using ox::Orvex_Device;
using oxtest::Address;
using oxtest::FakeRouteDevice;
using oxtest::gHost;
using oxtest::gPlugIn;
using oxtest::LogicErrorOf;

// Short names for the statuses that the cases below compare with most often. The log prints the
// first one as "kNope" too.
constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;
constexpr CorvailStatus kWhat = kCorvailHardwareUnspecifiedError;
constexpr CorvailStatus kStop = kCorvailHardwareNotRunningError;
// An upper limit, not a delay: the waits return as soon as their condition holds, so only a
// failing run takes this long.
constexpr auto kPatience = std::chrono::seconds(20);

auto* const gMessengerEnvironment = ::testing::AddGlobalTestEnvironment(new devicetest::MessengerEnvironment);

// Turns the outcome of a call into one number for the case tables: 0 for a normal return, the
// exception's own status for a VLException, -1 for a std::logic_error. Any other exception passes
// through to the test.
template <class Body>
CorvailStatus StatusOf(Body&& body) {
  try {
    body();
    return 0;
  } catch (const ox::VLException& e) {
    return e.GetStatus();
  } catch (const std::logic_error&) {
    return -1;
  }
}

// Counts lines, not occurrences: a line holding the text twice adds one.
size_t CountContaining(const logging::CaptureSink& log, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : log.Messages()) count += line.find(text) != std::string::npos;
  return count;
}

// Queues a marker behind the work already handed to the shared executor and waits until it has
// run. The promise is shared with the task because a timed-out wait returns while the task may
// still be queued.
void FlushExecutor() {
  auto done = std::make_shared<std::promise<void>>();
  ox::AsyncExecutorImpl::Shared()->Async([done] { done->set_value(); });
  ASSERT_EQ(done->get_future().wait_for(kPatience), std::future_status::ready);
}

// Polls on the calling thread, so a condition that reads shared data has to take its own lock. The
// condition is tested before the deadline, which means one that already holds returns true at
// once.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A client IO procedure: counts its calls, writes 1.0 into the output, and runs an optional step.
struct Client {
  // Atomic because cycles run on other threads in some tests while the test thread reads the
  // count.
  std::atomic<int> mCalls{0};
  // Not synchronised: set or clear it only while no cycle can be running, or from the thread that
  // runs the cycle.
  std::function<void()> mDuring;
};

CorvailStatus ClientProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                         CorvailBufferList* outOutput, const CorvailTimeStamp*, void* inClientData) {
  auto* client = static_cast<Client*>(inClientData);
  // Counted before the optional step, so a call whose step throws is counted as well.
  ++client->mCalls;
  // A cycle may be run without an output list, so the list, its buffer count and the memory are
  // checked before the first sample is written.
  if (outOutput != nullptr && outOutput->mNumberBuffers > 0 && outOutput->mBuffers[0].mData != nullptr) {
    static_cast<float*>(outOutput->mBuffers[0].mData)[0] = 1.0f;
  }
  if (client->mDuring) client->mDuring();
  return 0;
}

// Does nothing; it serves as a second, different function pointer for registrations that should be
// refused or kept apart from ClientProc.
CorvailStatus OtherProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                        CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}

// An output list of one 64-float buffer.
struct Output {
  // One channel of 64 floats, 256 bytes, filled with 0.5 so that silence has to be written by a
  // cycle. The list points into this object's own samples, so a copy would still refer to the
  // original's memory.
  Output() {
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {1, sizeof(samples), samples};
    Fill(0.5f);
  }
  void Fill(float value) {
    for (float& sample : samples) sample = value;
  }
  // Every sample must be exactly 0; a single leftover 0.5 or the client's 1.0 makes it false.
  bool IsSilent() const {
    for (float sample : samples) {
      if (sample != 0.0f) return false;
    }
    return true;
  }
  float samples[64];
  CorvailBufferList list{};
};

// An output stream of the device whose change reports are recorded.
class RecordingStream : public ox::HP_Stream {
 public:
  // The starting channel and the format's channel count give the device channels the stream
  // covers. With 3 and 2 these are channels 3 and 4, and device channel 3 is the stream's own
  // element 1.
  RecordingStream(CorvailObjectID id, Orvex_Device* device, uint32_t startingChannel, uint32_t channels)
      : HP_Stream(id, kCorvailStreamClassID, gPlugIn, device, false, startingChannel) {
    Initialize();
    GetFormatList()->SetCurrentFormat(oxtest::Format(48000.0, channels));
  }
  bool ApplyPhysicalFormat(const ox::VLStreamBasicDescription&) override { return true; }
  // Replaces the base class's reporting, so nothing goes on to the host from here. Each report
  // overwrites the one before, and mReported therefore holds the last batch only.
  void PropertiesChanged(uint32_t count, const CorvailPropertyAddress* addresses, bool) override {
    mReported.assign(addresses, addresses + count);
  }
  std::vector<CorvailPropertyAddress> mReported;
};

// Writes each address as selector/scope/element, for example "volm/outp/3", which makes expected
// lists easy to compare and failures readable.
std::vector<std::string> Texts(const std::vector<CorvailPropertyAddress>& addresses) {
  std::vector<std::string> texts;
  for (const CorvailPropertyAddress& address : addresses) {
    texts.push_back(corvail::FourCCToString(address.mSelector) + "/" + corvail::FourCCToString(address.mScope) + "/" +
                    std::to_string(address.mElement));
  }
  return texts;
}

// The host may call the listener on another thread while the test reads, so both sides take the
// mutex around the addresses.
struct HeardAddresses {
  std::mutex mutex;
  std::vector<CorvailPropertyAddress> addresses;
};

// Appends each batch to the ones before. A test that wants to count from zero again has to clear
// the list itself.
CorvailStatus HearAddresses(CorvailObjectID, uint32_t count, const CorvailPropertyAddress addresses[], void* data) {
  auto* heard = static_cast<HeardAddresses*>(data);
  std::lock_guard<std::mutex> lock(heard->mutex);
  heard->addresses.insert(heard->addresses.end(), addresses, addresses + count);
  return 0;
}

class OrvexDeviceTest : public ::testing::Test {
 protected:
  // The device starts visible and without a route device; tests that need one call Attach().
  void SetUp() override { mDevice = Make({FourCC("vdef"), 0}, 1); }

  void TearDown() override {
    // Teardown refuses a device whose engine is running, and some tests leave the fake running or
    // set its flag directly. Clearing the flag lets the device go.
    if (mFake != nullptr) mFake->mRunning = false;
    Destroy(mDevice);
  }

  // The caller owns the device and gives it to Destroy(). A failed creation is reported here but
  // still returned as null, since a fatal assertion can't be used in a function that returns a
  // value.
  static Orvex_Device* Make(const ox::DeviceIdentity& identity, uint32_t visibility) {
    Orvex_Device* device = Orvex_Device::Create(gPlugIn, identity, visibility, false);
    EXPECT_NE(device, nullptr);
    return device;
  }

  // Needs the engine stopped and the IO monitor free, or Teardown throws. The routing mutex is
  // held throughout. The caller's pointer is set to null, so TearDown does nothing more after a
  // test has destroyed mDevice itself.
  static void Destroy(Orvex_Device*& device) {
    if (device == nullptr) return;
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    device->Teardown();
    ox::HP_Object::DeleteWhenIdle(device);
    device = nullptr;
  }

  // The route hand-over as a route change does it: routing mutex and IO monitor held.
  std::shared_ptr<FakeRouteDevice> Attach() {
    // A second call replaces the fixture's pointer, and TearDown then stops only the newest fake.
    mFake = std::make_shared<FakeRouteDevice>();
    const ox::DeviceState state = oxtest::MakeDeviceState(mDevice->GetIdentity(), mFake);
    ox::ObjectPublicationChanges changes;
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    // The monitor comes second, after the routing mutex. Taking them the other way round could
    // deadlock with a thread that follows this order.
    EXPECT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->Reconfigure(state, {}, changes);
    mDevice->GetIOMonitor()->Unlock_Normal();
    changes.DetachDestroyedObjects();
    return mFake;
  }

  // The device keeps a pointer to mClient, which is a fixture member and so outlives the device
  // destroyed in TearDown.
  CorvailDeviceIOProcID AddClient() {
    CorvailDeviceIOProcID id = mDevice->CreateIOProcID(&ClientProc, &mClient);
    EXPECT_NE(id, nullptr);
    return id;
  }

  // Runs cycles on a thread of their own while this thread holds the IO monitor.
  void RunCyclesWhileMonitorHeld(uint32_t cycles, Output* output) {
    // The thread is joined before the monitor is released, so every one of its cycles meets a held
    // monitor. The IO side must therefore give up on the monitor at once: a cycle that waited for
    // it would hang here.
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    std::thread io([&] {
      for (uint32_t i = 0; i < cycles; ++i) mFake->RunCycle(output != nullptr ? &output->list : nullptr);
    });
    io.join();
    mDevice->GetIOMonitor()->Unlock_Normal();
  }

  Orvex_Device* mDevice = nullptr;
  std::shared_ptr<FakeRouteDevice> mFake;
  Client mClient;
  logging::CaptureSink mLog;
};

// ---------------------------------------------------------------------------------------------
TEST(DeviceIdentity, OrdersByTypeThenContextAndPrintsUnprintableTypesInDecimal) {
  const ox::DeviceIdentity vdef0{FourCC("vdef"), 0};
  const ox::DeviceIdentity vdef1{FourCC("vdef"), 1};
  // 'vdee' is below 'vdef' in its last character while its context 7 is above 0, so it sorts first
  // only if the type is compared before the context.
  const ox::DeviceIdentity smaller{FourCC("vdee"), 7};
  // Read as a signed number this type would be -1 and would sort before 'vdef'.
  const ox::DeviceIdentity high{0xFFFFFFFFu, 0};
  EXPECT_TRUE(vdef0 < vdef1);
  EXPECT_FALSE(vdef1 < vdef0);
  EXPECT_TRUE(smaller < vdef0) << "the type decides before the context";
  EXPECT_TRUE(vdef1 < high) << "types compare unsigned";
  EXPECT_EQ(vdef0, (ox::DeviceIdentity{FourCC("vdef"), 0}));
  EXPECT_NE(vdef0, vdef1);
  EXPECT_EQ(ox::DeviceIdentityToString(vdef0), "[ Device Type: 'vdef'; Context ID: '0' ]");
  // The bytes 1, 2, 3 and 4 aren't printable, so the type appears as 1*16777216 + 2*65536 + 3*256
  // + 4 = 16909060. The context is above the signed 32-bit range and would come out negative if it
  // were printed as signed.
  EXPECT_EQ(ox::DeviceIdentityToString({0x01020304u, 4000000000u}),
            "[ Device Type: '16909060'; Context ID: '4000000000' ]");
}

TEST(RouteActivationTrigger, OnlyTheSeventeenCodesAreValid) {
  for (uint32_t code : {FourCC("2ear"), FourCC("auto"), FourCC("away"), FourCC("btbp"), FourCC("btdt"), FourCC("cpvc"),
                        FourCC("davc"), FourCC("dict"), FourCC("hdvc"), FourCC("home"), FourCC("hstr"), FourCC("post"),
                        FourCC("rais"), FourCC("uibp"), FourCC("vehb"), FourCC("voic"), FourCC("whbp")}) {
    EXPECT_TRUE(ox::IsValidRouteActivationTrigger(code)) << code;
  }
  // 'homf' differs from the valid 'home' in its last character only, so a comparison of part of
  // the code would let it through.
  for (uint32_t code : {FourCC("homf"), FourCC("none"), 0u}) EXPECT_FALSE(ox::IsValidRouteActivationTrigger(code));
}

TEST(PropertyAddressList, MatchingIsSymmetric) {
  std::vector<CorvailPropertyAddress> list;
  ox::AddUniquePropertyAddress(list, {FourCC("volm"), kCorvailObjectPropertyScopeWildcard, 0xFFFFFFFFu});
  ox::AddUniquePropertyAddress(list, Address("volm", "outp", 3));
  EXPECT_EQ(list.size(), 1u) << "a wildcard entry covers the specific address";
  list.clear();
  ox::AddUniquePropertyAddress(list, Address("volm", "outp", 3));
  // The first entry stays and the wildcard is dropped. Had the wildcard replaced it, the 'inpt'
  // address added next would be covered and the final count would be 2, not 3.
  ox::AddUniquePropertyAddress(list, {FourCC("volm"), kCorvailObjectPropertyScopeWildcard, 0xFFFFFFFFu});
  EXPECT_EQ(list.size(), 1u) << "and the specific address covers the wildcard one";
  ox::AddUniquePropertyAddress(list, Address("volm", "inpt", 3));
  ox::AddUniquePropertyAddress(list, Address("vold", "outp", 3));
  EXPECT_EQ(list.size(), 3u) << "other scopes and selectors are kept";
}

// ---------------------------------------------------------------------------------------------
TEST_F(OrvexDeviceTest, PublishesItsFourControlsAndAnswersItsConstantProperties) {
  const CorvailObjectID deviceID = mDevice->GetObjectID();
  struct Expected {
    ox::HP_Control* control;
    CorvailClassID classID;
    CorvailPropertyScope scope;
  };
  // The fixed order is output volume, output mute, input volume, input mute, all on element 0.
  // Each is checked twice: on the plug-in's own object and in what the host recorded for its ID.
  for (const Expected& expected :
       {Expected{mDevice->GetOutputVolumeControl(), kCorvailVolumeControlClassID, kCorvailObjectPropertyScopeOutput},
        Expected{mDevice->GetOutputMuteControl(), kCorvailMuteControlClassID, kCorvailObjectPropertyScopeOutput},
        Expected{mDevice->GetInputVolumeControl(), kCorvailVolumeControlClassID, kCorvailObjectPropertyScopeInput},
        Expected{mDevice->GetInputMuteControl(), kCorvailMuteControlClassID, kCorvailObjectPropertyScopeInput}}) {
    ASSERT_NE(expected.control, nullptr);
    EXPECT_EQ(expected.control->GetClassID(), expected.classID);
    EXPECT_EQ(expected.control->GetScope(), expected.scope);
    EXPECT_EQ(expected.control->GetElement(), 0u);
    corvail::ObjectInfo info;
    ASSERT_TRUE(gHost->GetObjectInfo(expected.control->GetObjectID(), &info));
    EXPECT_EQ(info.owner, deviceID);
    EXPECT_EQ(info.classID, expected.classID);
  }
  EXPECT_EQ(mDevice->GetControls().size(), 4u);

  QBStringRef maker = nullptr;
  uint32_t size = sizeof(maker);
  mDevice->GetPropertyData(Address("lmak"), 0, nullptr, size, &maker);
  EXPECT_EQ(TL::QB::StringToStdString(maker), "Quarnell Inc.");
  // The property hands the caller a reference of its own, which has to be released here.
  QBRelease(maker);
  EXPECT_TRUE(mDevice->CanBeDefault(true, false));
  EXPECT_TRUE(mDevice->CanBeDefault(false, true));

  // The ID and the address differ from run to run, so the pattern accepts any number there. The
  // stream list is empty and the last field null because no route has been attached.
  const std::regex shape(
      "\\[ type: vdef; id: [0-9]+; addr: 0x[0-9a-f]+; context id: 0; hidden: 0; OX strms: \\{  \\}; agg dev: null \\]");
  EXPECT_TRUE(std::regex_match(mDevice->GetDescription(), shape)) << mDevice->GetDescription();
  // The pattern took any ID; this makes sure it is the device's own.
  EXPECT_NE(mDevice->GetDescription().find("id: " + std::to_string(deviceID) + ";"), std::string::npos);
  EXPECT_FALSE(mDevice->HasOverloadListener()) << "without \"LogAudioOverloads\"";
  EXPECT_FALSE(mLog.FindContaining("Default LogAudioOverloads"));
}

TEST_F(OrvexDeviceTest, TheDevicesOwnVolumeSelectorsAreServedByItsVolumeControls) {
  for (const uint32_t selector : {FourCC("vasd"), FourCC("vlma"), FourCC("?vls"), FourCC("divc"), FourCC("vcsp"),
                                  FourCC("mvod")}) {
    const CorvailPropertyAddress address{selector, kCorvailObjectPropertyScopeOutput, 0};
    // The start values are ones the mapping should not leave behind: element 7, for instance, has
    // to become 0.
    CorvailClassID classID = 0;
    CorvailPropertyScope scope = 0;
    CorvailPropertyElement element = 7;
    mDevice->MapControlPropertyAddress(address, classID, scope, element);
    EXPECT_EQ(classID, kCorvailVolumeControlClassID) << selector;
    EXPECT_EQ(scope, kCorvailObjectPropertyScopeOutput) << selector;
    EXPECT_EQ(element, 0u) << selector;
    EXPECT_EQ(mDevice->GetControlPropertySelector(address.mSelector), address.mSelector) << selector;
    EXPECT_EQ(mDevice->FindControlByAddress(address), mDevice->GetOutputVolumeControl()) << selector;
  }
  // The device's four controls all sit on element 0, so an address for another element finds none.
  EXPECT_EQ(mDevice->FindControlByAddress(Address("vlma", "outp", 5)), nullptr) << "no control for element 5";

  // Two selectors are added to 38 standard ones, 40 in all: 'divc' lands at index 38 and 'vlma' at
  // 39, which makes 40 the first index out of range.
  ox::Orvex_DeviceControlProperty property(mDevice, {FourCC("divc"), FourCC("vlma")});
  EXPECT_EQ(property.GetNumberAddressesImplemented(), 40u);
  CorvailPropertyAddress address{};
  property.GetImplementedAddressByIndex(0, address);
  EXPECT_EQ(address.mSelector, FourCC("jack"));
  property.GetImplementedAddressByIndex(39, address);
  EXPECT_EQ(address.mSelector, FourCC("vlma")) << "the device's own selectors follow the standard ones";
  // An address is active only if a control serves it: the input volume control answers for element
  // 0, and there is none on element 2.
  EXPECT_TRUE(property.IsActive(Address("vlma", "inpt", 0)));
  EXPECT_FALSE(property.IsActive(Address("vlma", "inpt", 2)));
  EXPECT_THROW(property.GetImplementedAddressByIndex(40, address), std::out_of_range);
}

TEST_F(OrvexDeviceTest, HiddenFollowsTheVisibility) {
  for (uint32_t visibility : {1u, 2u, 0u}) {
    // The contexts become 11, 12 and 10, so none of these devices shares the identity of the
    // fixture's device, which has context 0.
    Orvex_Device* device = Make({FourCC("vdef"), 10 + visibility}, visibility);
    uint32_t hidden = 7;
    uint32_t size = sizeof(hidden);
    device->GetPropertyData(Address("hidn"), 0, nullptr, size, &hidden);
    // Visibility 1 alone means visible; both 0 and 2 give a hidden device. The start value 7 shows
    // that the property was really written.
    EXPECT_EQ(hidden, visibility == 1 ? 0u : 1u) << visibility;
    EXPECT_NE(device->GetDescription().find(visibility == 1 ? "hidden: 0;" : "hidden: 1;"), std::string::npos);
    Destroy(device);
  }
}

TEST_F(OrvexDeviceTest, ARefusedControlLeavesItsFieldEmpty) {
  // A single refusal is armed after the fixture's device already has its controls. It hits the new
  // device's first mute control, the output one, and is used up when the input mute is created.
  gHost->RefuseObjectCreations(kCorvailMuteControlClassID, 1);
  Orvex_Device* device = Make({FourCC("vdef"), 1}, 1);
  EXPECT_NE(device->GetOutputVolumeControl(), nullptr);
  EXPECT_EQ(device->GetOutputMuteControl(), nullptr);
  EXPECT_NE(device->GetInputVolumeControl(), nullptr);
  EXPECT_NE(device->GetInputMuteControl(), nullptr) << "the next control follows";
  EXPECT_EQ(device->GetControls().size(), 3u);
  Destroy(device);
}

TEST_F(OrvexDeviceTest, ControlsOfOtherClassesAreRefused) {
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  // The exception carries the raw format text with its %s, while the log line has the class filled
  // in, so the two are checked separately.
  EXPECT_EQ(LogicErrorOf([&] { mDevice->CreateControl(FourCC("clck"), kCorvailObjectPropertyScopeOutput, 0); }),
            "Unhandled control class %s.");
  EXPECT_TRUE(mLog.FindContaining("Unhandled control class clck."));
  EXPECT_EQ(mDevice->GetControls().size(), 4u);
}

TEST_F(OrvexDeviceTest, APerPortControlAnswersItsAddressAndGoesEvenWhenTheHostRefusesItsDeath) {
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  ox::HP_Control* control = mDevice->CreateControl(kCorvailVolumeControlClassID, kCorvailObjectPropertyScopeOutput, 42);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetScope(), kCorvailObjectPropertyScopeOutput);
  EXPECT_EQ(control->GetElement(), 42u);
  EXPECT_EQ(control->GetClassID(), kCorvailVolumeControlClassID);
  EXPECT_EQ(control->CopyControlName(), nullptr);
  const TL::QB::StringRef maker(control->CopyManufacturer());
  EXPECT_EQ(TL::QB::StringToStdString(maker.get()), "Quarnell Inc.");

  // The host hears of the death once already: the second report is refused.
  const CorvailObjectID controlID = control->GetObjectID();
  ASSERT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(gPlugIn->GetInterface(), mDevice->GetObjectID(), 0, nullptr,
                                                          1, &controlID),
            0);
  // The host already dropped the object, so its refusal comes back as an exception inside this
  // call. It is logged and not passed on, and the control still leaves the device's list and the
  // object map.
  mDevice->DestroyControl(control);
  EXPECT_TRUE(mLog.FindContaining("couldn't tell the HAL about the controls"));
  EXPECT_TRUE(mLog.FindContaining("VLException thrown during control destruction: '!obj'."));
  EXPECT_EQ(mDevice->GetControls().size(), 4u) << "the control is gone all the same";
  EXPECT_EQ(ox::HP_Object::GetObjectMap()->GetObject(controlID), nullptr);
}

// A virtual device whose streams the test adds itself (the route's streams come with routes).
class DeviceWithStreams : public Orvex_Device {
 public:
  using Orvex_Device::Orvex_Device;
  using HP_Device::AddStream;
};

// The control sits on device channel 3 and the stream starts at channel 3, so one change has two
// forms: "volm/outp/3" for the device's listeners and element 3 - 3 + 1 = 1 for the stream.
TEST_F(OrvexDeviceTest, AControlChangeReachesTheDeviceAndTheServingStreamInTheStreamsChannels) {
  CorvailObjectID deviceID = 0;
  // The constructor takes an object ID that the host has to hand out first. Building the device by
  // hand instead of with Create() is what gives access to AddStream().
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(gPlugIn->GetInterface(), kCorvailObjectSystemObject,
                                               kCorvailDeviceClassID, &deviceID),
            0);
  Orvex_Device* device = nullptr;
  HeardAddresses heard;
  const CorvailPropertyAddress volume = Address("volm", "outp", 3);
  RecordingStream* stream = nullptr;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    auto* withStreams = new DeviceWithStreams(deviceID, gPlugIn, {FourCC("vdef"), 30}, 1, false);
    device = withStreams;
    // Nobody else calls it for a device built by hand, and it has to come before the device is
    // used.
    withStreams->Initialize();
    ASSERT_EQ(CorvailObjectAddPropertyListener(deviceID, &volume, HearAddresses, &heard), 0);
    CorvailObjectID streamID = 0;
    ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(gPlugIn->GetInterface(), deviceID, kCorvailStreamClassID, &streamID),
              0);
    stream = new RecordingStream(streamID, device, 3, 2);  // the device's teardown deletes it
    withStreams->AddStream(stream);
    auto* control = static_cast<ox::Orvex_LevelControl*>(
        device->CreateControl(kCorvailVolumeControlClassID, kCorvailObjectPropertyScopeOutput, 3));
    ASSERT_NE(control, nullptr);
    // A value change of the route-side control is announced as the virtual control's own.
    const CorvailPropertyAddress routeSide = Address("volm");
    // The address passed in has neither the control's scope nor its element. The device puts in
    // the control's own, so the route side's numbering never shows.
    control->HandleDispatchControlPropertiesChanged(1, &routeSide);
  }
  // The stream hears of 'vold' along with 'volm', since both selectors describe the same volume.
  EXPECT_EQ(Texts(stream->mReported), (std::vector<std::string>{"volm/glob/1", "vold/glob/1"}));
  // The host's listeners may be called later and on another thread, so the result is awaited after
  // the routing mutex has been released.
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(heard.mutex);
    return !heard.addresses.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(heard.mutex);
    EXPECT_EQ(Texts(heard.addresses)[0], "volm/outp/3") << "the device hears the device-level address";
  }
  // The listener data lives on this function's stack, so the listener is removed before the
  // function returns.
  EXPECT_EQ(CorvailObjectRemovePropertyListener(deviceID, &volume, HearAddresses, &heard), 0);
  Destroy(device);
}

TEST_F(OrvexDeviceTest, ProductVolumeNoticesReachTheDeviceInTheControlsScopeAndValueChangesAlsoTheStream) {
  CorvailObjectID deviceID = 0;
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(gPlugIn->GetInterface(), kCorvailObjectSystemObject,
                                               kCorvailDeviceClassID, &deviceID),
            0);
  Orvex_Device* device = nullptr;
  HeardAddresses heard;
  // 'divc' is listened to from the start but is not reported until the later single report, so
  // hearing it in the first batch would fail the set comparison.
  const CorvailPropertyAddress listened[] = {Address("vcsp", "outp"), Address("volm", "outp"), Address("vold", "outp"),
                                             Address("divc", "outp")};
  RecordingStream* stream = nullptr;
  ox::Orvex_LevelControl* control = nullptr;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    auto* withStreams = new DeviceWithStreams(deviceID, gPlugIn, {FourCC("vdef"), 31}, 1, false);
    device = withStreams;
    withStreams->Initialize();
    for (const CorvailPropertyAddress& address : listened) {
      ASSERT_EQ(CorvailObjectAddPropertyListener(deviceID, &address, HearAddresses, &heard), 0);
    }
    CorvailObjectID streamID = 0;
    ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(gPlugIn->GetInterface(), deviceID, kCorvailStreamClassID, &streamID),
              0);
    stream = new RecordingStream(streamID, device, 1, 2);
    withStreams->AddStream(stream);
    control = device->GetOutputVolumeControl();
    ASSERT_NE(control, nullptr);
    // The first address has the wrong scope and element on purpose: "vcsp/inpt/4" must reach the
    // device as "vcsp/outp/0", after the control's own place.
    const CorvailPropertyAddress routeSide[] = {Address("vcsp", "inpt", 4), Address("volm")};
    control->HandleDispatchControlPropertiesChanged(2, routeSide);
  }
  // The product's 'vcsp' isn't passed to the stream, only the value change is. Element 0 stays 0
  // here, without the shift that channel elements get.
  EXPECT_EQ(Texts(stream->mReported), (std::vector<std::string>{"volm/glob/0", "vold/glob/0"}));
  // Takes the lock anew for each poll, so the listener can add addresses in between. It asks for
  // at least the count, because batches may arrive together.
  const auto heardAll = [&](size_t count) {
    return WaitFor([&] {
      std::lock_guard<std::mutex> lock(heard.mutex);
      return heard.addresses.size() >= count;
    });
  };
  ASSERT_TRUE(heardAll(3));
  {
    std::lock_guard<std::mutex> lock(heard.mutex);
    const std::vector<std::string> all = Texts(heard.addresses);
    // A set, because neither the order nor the batching of the three notices matters.
    const std::set<std::string> texts(all.begin(), all.end());
    EXPECT_EQ(texts, (std::set<std::string>{"vcsp/outp/0", "volm/outp/0", "vold/outp/0"}));
    // Cleared so that the next wait counts from zero and can't be satisfied by the notices above.
    heard.addresses.clear();
  }
  // A later report goes through the global work queue and finds the device by its ID.
  const CorvailPropertyAddress later = Address("divc");
  control->PropertiesChanged(1, &later, false);
  ASSERT_TRUE(heardAll(1));
  {
    std::lock_guard<std::mutex> lock(heard.mutex);
    EXPECT_EQ(Texts(heard.addresses), (std::vector<std::string>{"divc/outp/0"}));
    heard.addresses.clear();
  }

  // The control's own listeners hear a batch only when it holds another selector too.
  HeardAddresses own;
  const CorvailPropertyAddress supported = Address("vcsp");
  // This listener is registered on the control's own ID, unlike the earlier ones on the device.
  ASSERT_EQ(CorvailObjectAddPropertyListener(control->GetObjectID(), &supported, HearAddresses, &own), 0);
  const CorvailPropertyAddress onlyProducts[] = {Address("vcsp"), Address("divc")};
  // Both selectors are the product's own, so the device hears them and the control's listeners do
  // not.
  control->PropertiesChanged(2, onlyProducts, true);
  ASSERT_TRUE(heardAll(2));
  // Hearing nothing proves something only once the host has delivered what it had queued; without
  // this wait the next check could pass too early.
  gHost->WaitForIdle();
  {
    std::lock_guard<std::mutex> lock(own.mutex);
    EXPECT_TRUE(own.addresses.empty());
  }
  // One ordinary selector is enough for the whole batch to go to the control's listeners, which is
  // how 'vcsp' reaches this one.
  const CorvailPropertyAddress mixed[] = {Address("vcsp"), Address("volm")};
  control->PropertiesChanged(2, mixed, true);
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(own.mutex);
    return !own.addresses.empty();
  })) << "the product's selector goes along with the rest";
  EXPECT_EQ(CorvailObjectRemovePropertyListener(control->GetObjectID(), &supported, HearAddresses, &own), 0);
  for (const CorvailPropertyAddress& address : listened) {
    EXPECT_EQ(CorvailObjectRemovePropertyListener(deviceID, &address, HearAddresses, &heard), 0);
  }
  Destroy(device);
}

TEST_F(OrvexDeviceTest, AReplacedRouteDeviceGoesOnlyWhenTheChangeEnds) {
  // Held weakly so that the test can see when the last owner lets go. Until mFake is replaced
  // below, the fixture is one of those owners.
  const std::weak_ptr<FakeRouteDevice> first = Attach();
  auto second = std::make_shared<FakeRouteDevice>();
  ox::DeviceState state = oxtest::MakeDeviceState(mDevice->GetIdentity(), second);
  // The new state also hides the device, so the change has something to report about the device
  // itself besides the new route device.
  state.mVisibility = 2;
  ox::ObjectPublicationChanges changes;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->Reconfigure(state, {}, changes);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  // This drops the fixture's reference to the first fake. From here on the pending change is what
  // keeps it alive.
  mFake = second;
  EXPECT_EQ(mDevice->GetRouteDevice(), second.get());
  EXPECT_NE(second->mClientProc.load(), nullptr);
  ASSERT_FALSE(first.expired()) << "the change still holds the replaced route device";
  EXPECT_EQ(first.lock()->mClientProc.load(), nullptr) << "it no longer calls the device";
  EXPECT_EQ(changes.GetChangedDevices(), (std::set<CorvailObjectID>{mDevice->GetObjectID()}));
  EXPECT_NE(mDevice->GetDescription().find("hidden: 1;"), std::string::npos);

  // The replaced device is destroyed in this separate step, after both locks were released, so its
  // destruction doesn't run under the routing mutex or the IO monitor.
  std::unique_ptr<ox::DestroyedObjectList> destroyed = changes.DetachDestroyedObjects();
  ASSERT_NE(destroyed, nullptr);
  destroyed->DestroyObjects();
  EXPECT_TRUE(first.expired());
  EXPECT_FALSE(mLog.FindContaining("Failed to execute command prior to destruction."));
}

TEST(RouteObjectReleaseCommand, LeftUnexecutedItKeepsItsObjectAndSaysSo) {
  logging::CaptureSink log;
  { Orvex_Device::RouteObjectReleaseCommand empty(nullptr); }
  EXPECT_FALSE(log.FindContaining("Failed to execute command prior to destruction.")) << "nothing to release";
  auto device = std::make_shared<FakeRouteDevice>();
  // The move below leaves the command as the only owner, so this pointer would expire if dropping
  // the command released the object. It must not: the object goes only when the command is
  // executed.
  const std::weak_ptr<FakeRouteDevice> watched = device;
  { Orvex_Device::RouteObjectReleaseCommand command(std::move(device)); }
  EXPECT_TRUE(log.FindContaining("Failed to execute command prior to destruction."));
  EXPECT_FALSE(watched.expired()) << "not destroyed from wherever the command was dropped";
}

TEST_F(OrvexDeviceTest, ARefusedWorkgroupIntervalFailsTheInitialisation) {
  std::vector<galdur::WorkgroupInterval*> hoard;
  // Takes intervals until none is left to give, so that the creation of the next device fails on
  // its own request. The fixture's device was set up before and isn't affected.
  while (galdur::WorkgroupInterval* interval = galdur::WorkgroupInterval::Create("hoard", "test")) {
    hoard.push_back(interval);
  }
  EXPECT_EQ(LogicErrorOf([] { Orvex_Device::Create(gPlugIn, {FourCC("vdef"), 3}, 1, false); }),
            "Error during creating workgroup interval for OXT %s");
  EXPECT_TRUE(
      mLog.FindContaining("Error during creating workgroup interval for OXT [ Device Type: 'vdef'; Context ID: '3' ]"));
  // Given back because devices created by later tests in the same process need an interval of
  // their own.
  for (galdur::WorkgroupInterval* interval : hoard) interval->Release();
}

TEST_F(OrvexDeviceTest, TeardownRefusesARunningEngineOrAHeldMonitorAndChangesNothing) {
  // The two conditions are tried one at a time: first a running engine with a free monitor, then a
  // stopped engine with the monitor held. Each refusal can then have only one cause.
  Attach()->mRunning = true;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    EXPECT_EQ(LogicErrorOf([&] { mDevice->Teardown(); }), "Precondition failure.");
    mFake->mRunning = false;
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    EXPECT_EQ(LogicErrorOf([&] { mDevice->Teardown(); }), "Precondition failure.");
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  // A refused teardown has to fail before its first change. The controls and the route device are
  // therefore still there, and the real teardown afterwards starts from a whole device.
  EXPECT_EQ(mDevice->GetControls().size(), 4u);
  EXPECT_EQ(mDevice->GetRouteDevice(), mFake.get());
  Destroy(mDevice);
  // The one reference left is the fixture's own.
  EXPECT_EQ(mFake.use_count(), 1) << "the device let its route device go";
  EXPECT_EQ(mFake.use_count(), 1) << "teardown let go of the route device";
}

TEST(OverloadNotification, OnlyTheDevicesOwnOverloadIsAccepted) {
  logging::CaptureSink log;
  // The record is what the listener gets as its client data: the object it belongs to, the address
  // it expects and the line to log.
  Orvex_Device::OverloadNotification record{77, Address("over"), "Audio overload on Orvex Device: [ test ]"};
  const CorvailPropertyAddress over = Address("over");
  const CorvailPropertyAddress other = Address("volm");
  EXPECT_EQ(Orvex_Device::OverloadNotificationListener(77, 1, &over, &record), 0);
  EXPECT_TRUE(log.FindContaining("Audio overload on Orvex Device: [ test ]"));
  struct Case {
    CorvailObjectID object;
    uint32_t count;
    const CorvailPropertyAddress* addresses;
    Orvex_Device::OverloadNotification* record;
  };
  // Each case spoils one thing and leaves the others right: another object, no address, another
  // selector, no record. All of them must return an error, and the null record must not be read.
  for (const Case& c : {Case{78, 1, &over, &record}, Case{77, 0, &over, &record}, Case{77, 1, &other, &record},
                        Case{77, 1, &over, nullptr}}) {
    log.Clear();
    EXPECT_EQ(Orvex_Device::OverloadNotificationListener(c.object, c.count, c.addresses, c.record), kWhat);
    EXPECT_TRUE(log.FindContaining("Encountered one or more unexpected notification parameters"));
  }
}

// ---------------------------------------------------------------------------------------------
TEST_F(OrvexDeviceTest, WithoutARouteDeviceTimeRatesAndSizesAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> call;
    CorvailStatus status;
    const char* line;  // null: no exception line at all
  };
  CorvailTimeStamp time{};
  // The cases show which check comes first. A translation without flags is refused as kNope before
  // the lack of a route device matters; with a valid sample time it gets further and ends in
  // kStop.
  const std::vector<Case> cases = {
      {"current time", [&] { mDevice->GetCurrentTime(time); }, kStop, nullptr},
      {"translate, flags 0", [&] { mDevice->TranslateTime(time, time); }, kNope,
       "have to have either sample time or host time valid on the input"},
      {"translate, sample time valid",
       [&] {
         CorvailTimeStamp valid{};
         valid.mFlags = kCorvailTimeStampSampleTimeValid;
         mDevice->TranslateTime(valid, time);
       },
       kStop, nullptr},
      {"nearest start", [&] { mDevice->GetNearestStartTime(time, 0); }, kStop,
       "can't because there isn't anything running yet"},
      {"nominal rate", [&] { mDevice->GetNominalSampleRate(); }, kWhat,
       "Attempt to get nominal sample rate without an active device"},
      {"actual rate", [&] { mDevice->GetActualSampleRate(); }, kWhat,
       "Attempt to get actual sample rate without an active device"},
      {"latency", [&] { mDevice->GetLatency(false); }, kWhat, "mDevice is NULL"},
      {"safety offset", [&] { mDevice->GetSafetyOffset(true); }, kWhat, "mDevice is NULL"},
      {"smallest buffer", [&] { mDevice->GetMinimumIOBufferFrameSize(); }, kWhat, "mDevice is NULL"},
      {"largest buffer", [&] { mDevice->GetMaximumIOBufferFrameSize(); }, kWhat, "mDevice is NULL"},
      {"buffer size change", [&] { mDevice->UpdateIOBufferFrameSize(); }, kWhat,
       "Attempt to update buffer frame size without an active device"},
  };
  for (const Case& c : cases) {
    mLog.Clear();
    EXPECT_EQ(StatusOf(c.call), c.status) << c.what;
    if (c.line != nullptr) {
      EXPECT_TRUE(mLog.FindContaining(c.line)) << c.what;
    } else {
      // Asking for the time of a stopped device is an ordinary answer for a client, so these cases
      // give the status without an exception line.
      EXPECT_FALSE(mLog.FindContaining("EXCEPTION")) << c.what;
    }
  }
  EXPECT_FALSE(mDevice->IsIOEngineRunning());
  EXPECT_EQ(StatusOf([&] { mDevice->IOBufferFrameSizeChanged(true, nullptr); }),
            kCorvailHardwareUnsupportedOperationError);
  EXPECT_TRUE(mLog.FindContaining("IOBufferFrameSizeChanged not implemented. Unexpected code path."));
}

TEST_F(OrvexDeviceTest, TimeRatesAndSizesComeFromTheRouteDevice) {
  // The range is stored as floating point and cut to whole frames, so 4096.9 allows 4096 but not
  // 4097. Both ends belong to the range: 15 and 4096 are accepted, 14 and 4097 are refused.
  Attach()->Put(Address("fsz#"), CorvailValueRange{15.0, 4096.9});
  EXPECT_EQ(mDevice->GetMaximumIOBufferFrameSize(), 4096u) << "truncated";
  EXPECT_EQ(mDevice->GetMinimumIOBufferFrameSize(), 15u);
  EXPECT_EQ(mDevice->GetLatency(true), 11u);
  EXPECT_EQ(mDevice->GetSafetyOffset(false), 44u);
  EXPECT_EQ(mDevice->GetNominalSampleRate(), 48000.0);
  EXPECT_EQ(mDevice->GetActualSampleRate(), 48000.0);
  EXPECT_NE(mDevice->GetDescription().find("agg dev: [ fake route device ] ]"), std::string::npos);

  for (uint32_t size : {14u, 4097u}) {
    mLog.Clear();
    EXPECT_EQ(StatusOf([&] { mDevice->SetIOBufferFrameSize(size); }), kNope) << size;
    EXPECT_TRUE(mLog.FindContaining("Buffer size isn't valid"));
  }
  mDevice->SetIOBufferFrameSize(4096);
  EXPECT_EQ(mFake->Value<uint32_t>(Address("fsiz")), 4096u);
  EXPECT_EQ(mDevice->GetIOBufferFrameSize(), 4096u) << "read back from the route device";
  mDevice->SetIOBufferFrameSizeSilently(15);
  EXPECT_EQ(mFake->Value<uint32_t>(Address("qfsz")), 15u) << "a quiet request writes 'qfsz'";
  EXPECT_TRUE(mLog.FindContaining("(quiet = 1)"));

  // A refused read is not answered as 0.
  struct Refused {
    CorvailPropertyAddress address;
    std::function<void()> read;
  };
  // Each property is removed just before its read. The status of the route device's refusal has to
  // come through, because a 0 would look like a real rate, latency or size.
  for (const Refused& r : {Refused{Address("asrt"), [&] { mDevice->GetActualSampleRate(); }},
                           Refused{Address("ltnc", "inpt"), [&] { mDevice->GetLatency(true); }},
                           Refused{Address("saft", "outp"), [&] { mDevice->GetSafetyOffset(false); }},
                           Refused{Address("fsz#"), [&] { mDevice->GetMaximumIOBufferFrameSize(); }}}) {
    mFake->Remove(r.address);
    EXPECT_EQ(StatusOf(r.read), kCorvailHardwareUnknownPropertyError) << corvail::FourCCToString(r.address.mSelector);
  }

  CorvailTimeStamp time{};
  EXPECT_EQ(StatusOf([&] { mDevice->GetCurrentTime(time); }), kStop) << "not running";
  // The flag is set directly, without a start through the device; TearDown clears it again before
  // the device is destroyed.
  mFake->mRunning = true;
  mDevice->GetCurrentTime(time);
  EXPECT_EQ(time.mSampleTime, 1234.0);
  // 6 is 2 and 4 together, which contradict each other. Either flag alone is passed on to the
  // route device, as the two calls below show.
  EXPECT_EQ(StatusOf([&] { mDevice->GetNearestStartTime(time, 6); }), kNope);
  EXPECT_TRUE(mLog.FindContaining("can't because the start time flags are conflicting"));
  mDevice->GetNearestStartTime(time, 2);
  mDevice->GetNearestStartTime(time, 4);
  EXPECT_EQ(mFake->CountCalls("nearest start 2") + mFake->CountCalls("nearest start 4"), 2u);
}

// ---------------------------------------------------------------------------------------------
TEST_F(OrvexDeviceTest, OnlyOneIOProcedureIsAccepted) {
  AddClient();
  mLog.Clear();
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  // The last entry calls the command's body directly, so the limit has to be kept there too and
  // not just where a client's request comes in. Each refusal logs one line, hence the 4 below.
  for (const Case& c : {Case{"second ID", [&] { mDevice->CreateIOProcID(&OtherProc, nullptr); }},
                        Case{"clocked ID", [&] { mDevice->CreateIOProcIDWithClockedProc(&OtherProc, nullptr); }},
                        Case{"added procedure", [&] { mDevice->AddIOProc(&OtherProc, nullptr); }},
                        Case{"add command body", [&] { mDevice->Do_AddIOProc(&OtherProc, nullptr); }}}) {
    EXPECT_EQ(StatusOf(c.call), kNope) << c.what;
  }
  // Counted from the Clear() above, so it covers these four calls and nothing from the accepted
  // registration.
  EXPECT_EQ(CountContaining(mLog, "EXCEPTION (kNope): \"only a single IOProc is supported\""), 4u);
  EXPECT_EQ(mDevice->GetIOProcList()->GetEntries().size(), 1u);
}

TEST_F(OrvexDeviceTest, AClockedProcedureIsRefusedOnceEitherListHoldsOne) {
  // Clocked procedures have a list of their own. A clocked one is refused if either list is taken,
  // a plain one only if the plain list is, so the plain registration below still succeeds.
  EXPECT_NE(mDevice->CreateIOProcIDWithClockedProc(&OtherProc, nullptr), nullptr);
  EXPECT_EQ(StatusOf([&] { mDevice->CreateIOProcIDWithClockedProc(&ClientProc, nullptr); }), kNope);
  EXPECT_NE(mDevice->CreateIOProcID(&ClientProc, nullptr), nullptr) << "the procedure list is still free";
}

TEST_F(OrvexDeviceTest, TwoStartsStartTheEngineOnceAndTracePointsBracketTheStart) {
  Attach();
  const CorvailDeviceIOProcID id = AddClient();
  logging::TraceRecorder trace;
  mDevice->StartIOProc(id);
  mDevice->StartIOProc(id);
  EXPECT_EQ(mFake->CountCalls("start"), 1u);
  EXPECT_EQ(mDevice->GetIOProcList()->GetStartedCount(), 1u);
  // The codes come in pairs, one before the start and one after it. The second start doesn't touch
  // the engine but still writes its pair, which gives four.
  EXPECT_EQ(trace.Codes(), (std::vector<uint32_t>{0x21040011, 0x21040012, 0x21040011, 0x21040012}));
  for (const logging::TraceEvent& event : trace.Events()) EXPECT_EQ(event.arguments[0], FourCC("vdef"));

  // A null procedure is counted per start, unlike a registered ID, which is just marked as
  // started. The route device is told once, at the first.
  mDevice->StartIOProc(nullptr);
  mDevice->StartIOProc(nullptr);
  EXPECT_EQ(mDevice->GetIOProcList()->GetNullProcStartCount(), 2u) << "every null start counts";
  EXPECT_EQ(mFake->CountCalls("start null"), 1u);

  trace.Clear();
  // One stop is enough although the ID was started twice, because repeated starts of an ID don't
  // add up.
  mDevice->StopIOProc(id);
  EXPECT_EQ(mFake->CountCalls("stop"), 1u);
  EXPECT_EQ(trace.Codes(), (std::vector<uint32_t>{0x21040019, 0x2104001A}));
}

TEST_F(OrvexDeviceTest, AStartWithoutARouteDeviceOrWithAFailingOneIsTakenBack) {
  const CorvailDeviceIOProcID id = AddClient();
  EXPECT_EQ(StatusOf([&] { mDevice->StartIOProc(id); }), kWhat) << "the engine start's precondition";
  // The failed start must not leave the procedure marked as started, or a later route would run a
  // client that was told its start had failed.
  EXPECT_EQ(mDevice->GetIOProcList()->GetStartedCount(), 0u);
  // The second half fails in the route device itself. Its status is passed to the client
  // unchanged, and the start is taken back in the same way.
  Attach()->mStartStatus = kCorvailHardwareBadDeviceError;
  mLog.Clear();
  EXPECT_EQ(StatusOf([&] { mDevice->StartIOProc(id); }), kCorvailHardwareBadDeviceError);
  EXPECT_TRUE(mLog.FindContaining("error starting the io engine"));
  EXPECT_EQ(mDevice->GetIOProcList()->GetStartedCount(), 0u);
}

// The route device's hardware went away while the client started (the route change its removal
// brings is due): the client's device is there, so its start stands and the next route runs it.
TEST_F(OrvexDeviceTest, AStartWhoseRouteHardwareWentAwayStandsForTheNextRoute) {
  const CorvailDeviceIOProcID id = AddClient();
  // This status is treated differently from the bad-device status, which takes the start back: the
  // client gets success and stays marked as started although no engine runs yet.
  Attach()->mStartStatus = kCorvailHardwareBadObjectError;
  EXPECT_EQ(StatusOf([&] { mDevice->StartIOProc(id); }), kCorvailHardwareNoError);
  EXPECT_EQ(mDevice->GetIOProcList()->GetStartedCount(), 1u);
  EXPECT_TRUE(mLog.FindContaining("IO starts on the next route"));
  mFake->mStartStatus = 0;
  ox::ChangedPropertyList changes;
  {
    // The routing mutex comes first, then the object state mutex, and both stay held from the
    // beginning to the end of the change. The end finds a started client and starts the engine for
    // it.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ox::VLMutex::Locker state(*mDevice->GetObjectStateMutex());
    mDevice->BeginInternalConfigurationChange(true, false);
    mDevice->EndInternalConfigurationChange(&changes, true, true, true);
  }
  // The first of the two is the failed attempt, the second the one made by the configuration
  // change.
  EXPECT_EQ(mFake->CountCalls("start"), 2u) << "the configuration change started the engine";
  EXPECT_TRUE(mFake->IsNonNullIOProcRunning());
}

TEST_F(OrvexDeviceTest, AStartUnderTheRoutingMutexLendsItToTheDevicesIOThread) {
  Attach();
  const CorvailDeviceIOProcID id = AddClient();
  bool routingFreeDuringStart = false;
  bool ioThreadGotTheRoutingMutex = false;
  // Runs inside the route device's start, while the starting thread is still within StartIOProc.
  // The lending is in force during just this time, so the check has to happen here.
  mFake->mDuringStart = [&] {
    routingFreeDuringStart = ox::GetGlobalRoutingMutex().IsFree();
    // A cycle whose client needs the routing mutex: the lending admits the device's IO thread.
    // It only tries, as an IO thread does (a blocking lock there would order it after the IO
    // monitor, against the order the route hand-over takes them in).
    mClient.mDuring = [&] {
      ox::RoutingMutex& lent = ox::GetGlobalRoutingMutex();
      // The number of tries is limited, so a mutex that is never lent ends in a failed expectation
      // and not in a hang.
      for (int attempt = 0; attempt < 100000 && !ioThreadGotTheRoutingMutex; ++attempt) {
        bool tookIt = false;
        // The return value says whether the thread is admitted, and tookIt whether it has taken a
        // lock that it must give back. Only in the second case is Unlock() called.
        ioThreadGotTheRoutingMutex = lent.Try(tookIt);
        if (tookIt) lent.Unlock();
        if (!ioThreadGotTheRoutingMutex) std::this_thread::yield();
      }
    };
    // Plays the device's IO thread. It is joined before the start goes on, which would deadlock if
    // the cycle waited for a mutex the starting thread kept.
    std::thread io([&] { mFake->RunCycle(); });
    io.join();
    mClient.mDuring = nullptr;
  };
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  // Held by this thread before the start, so that there is something to lend. Afterwards this
  // thread must own it again, as it still has to unlock it.
  ASSERT_TRUE(routing.Lock());
  mDevice->StartIOProc(id);
  EXPECT_TRUE(routing.IsOwnedByCurrentThread()) << "taken back after the start";
  routing.Unlock();
  EXPECT_TRUE(routingFreeDuringStart);
  EXPECT_TRUE(ioThreadGotTheRoutingMutex);
}

// ---------------------------------------------------------------------------------------------
TEST_F(OrvexDeviceTest, CyclesCallTheClientOnceStartedAndAreSilentWhileTheMonitorIsHeld) {
  Attach();
  const CorvailDeviceIOProcID id = AddClient();
  Output output;
  // The route device may already run cycles while no client is started. They neither call the
  // client nor count, so the cycle count below is 1 after two cycles.
  mFake->RunCycle(&output.list);
  EXPECT_EQ(mClient.mCalls, 0) << "not started";
  mDevice->StartIOProc(id);
  mFake->RunCycle(&output.list);
  EXPECT_EQ(mClient.mCalls, 1);
  EXPECT_EQ(mDevice->GetIOCycleCount(), 1u) << "counted since the engine started";

  // Refilled so that zeros can come only from the next cycle. A skipped client must not leave old
  // samples in the buffer, where they would be played.
  output.Fill(0.5f);
  RunCyclesWhileMonitorHeld(1, &output);
  EXPECT_EQ(mClient.mCalls, 1) << "the client is skipped";
  EXPECT_TRUE(output.IsSilent());
  EXPECT_EQ(mDevice->GetLostIOCycleCount(), 1u);
}

TEST_F(OrvexDeviceTest, TheNextStopReportsTheLostBuffers) {
  struct Case {
    uint32_t lost;
    const char* line;
  };
  Attach();
  const CorvailDeviceIOProcID id = AddClient();
  // The wording depends on the number: 1, 2 and 3 each have their own text, and from 4 on the text
  // stays the same, which the pair 4 and 9 shows.
  for (const Case& c :
       {Case{1, "[ Device Type: 'vdef'; Context ID: '0' ] lost 1 buffer on last start/stop cycle (this is common and "
                "not likely a bug)."},
        Case{2, "Device [ Device Type: 'vdef'; Context ID: '0' ] lost 2 buffers on last start/stop cycle (this is not "
                "necessarily a bug, but if it persists, please file a pelmorn against "},
        Case{3, "Device [ Device Type: 'vdef'; Context ID: '0' ] lost 3 buffers on last start/stop cycle"},
        Case{4, "[ Device Type: 'vdef'; Context ID: '0' ] lost 4 buffers on last start/stop cycle."},
        Case{9, "[ Device Type: 'vdef'; Context ID: '0' ] lost 9 buffers on last start/stop cycle."}}) {
    mDevice->StartIOProc(id);
    EXPECT_EQ(mDevice->GetLostIOCycleCount(), 0u) << "a start begins the count anew";
    // Lost cycles are counted without an output list too.
    RunCyclesWhileMonitorHeld(c.lost, nullptr);
    // Emptied just before the stop, so a matching line can't be left over from a smaller number in
    // an earlier round.
    mLog.Clear();
    mDevice->StopIOProc(id);
    EXPECT_TRUE(mLog.FindContaining(c.line)) << c.lost;
  }
}

TEST_F(OrvexDeviceTest, AThrowingClientIsSwallowedAndIOGoesOn) {
  Attach();
  const CorvailDeviceIOProcID id = AddClient();
  mDevice->StartIOProc(id);
  mClient.mDuring = [] { throw std::runtime_error("client failure"); };
  // The cycle reports success to the route device although the client threw, so one failing call
  // doesn't end IO. The next cycle calls the client again, which makes two calls.
  EXPECT_EQ(mFake->RunCycle(), 0);
  mClient.mDuring = nullptr;
  EXPECT_EQ(mFake->RunCycle(), 0);
  EXPECT_EQ(mClient.mCalls, 2);
  // Waits for work handed to the executor, so that a line logged from there is in the sink before
  // the lines are counted.
  FlushExecutor();
  EXPECT_EQ(CountContaining(mLog, "swallowing an exception thrown during the IOProc"), 1u);
  // The cycles ran on this very thread. If the exception had skipped the clean-up, it would still
  // count as the IO thread here and the monitor would still be taken.
  EXPECT_FALSE(mDevice->IsIOThread()) << "the IO-thread record is cleared";
  EXPECT_TRUE(mDevice->GetIOMonitor()->Lock_Normal()) << "and the monitor is free";
  mDevice->GetIOMonitor()->Unlock_Normal();
}

TEST_F(OrvexDeviceTest, CyclesAllocateNothing) {
  Attach();
  mDevice->StartIOProc(AddClient());
  Output output;
  // One cycle goes ahead of the count, so that anything set up once on first use isn't taken for
  // an allocation of every cycle.
  mFake->RunCycle(&output.list);
  std::thread io([&] {
    // Counting begins inside the thread, which leaves out the allocations for creating it.
    countingheap::Begin();
    for (int i = 0; i < 100; ++i) mFake->RunCycle(&output.list);
    EXPECT_EQ(countingheap::End(), 0u);
  });
  io.join();
  // The first cycle plus the 100 counted ones: the client was really called each time, so the zero
  // isn't from skipped cycles.
  EXPECT_EQ(mClient.mCalls, 101);
}

TEST_F(OrvexDeviceTest, AStopFromInsideTheClientLeavesAStopPendingThatTheNextStartWaitsFor) {
  // The fake goes on reporting that it runs after it was told to stop, so the pending stop can't
  // complete.
  Attach()->mKeepRunning = true;
  const CorvailDeviceIOProcID id = AddClient();
  mDevice->StartIOProc(id);
  // Within the procedure the stop can only be queued, since the engine can't be waited for from
  // its own cycle. It runs when the cycle ends and leaves the pending mark for the next start.
  mClient.mDuring = [&] { mDevice->StopIOProc(id); };
  mFake->RunCycle();
  mClient.mDuring = nullptr;
  EXPECT_EQ(mFake->CountCalls("stop"), 1u) << "the stop ran at the end of the cycle";
  EXPECT_TRUE(mDevice->IsStopPending());

  // The start waits for the pending stop for a limited time, logs the timeout, clears the mark and
  // then starts the engine anyway.
  mDevice->StartIOProc(id);
  EXPECT_TRUE(mLog.FindContaining("Timeout waiting for Stop to finish.")) << "the route device never stopped";
  EXPECT_FALSE(mDevice->IsStopPending());
  EXPECT_EQ(mFake->CountCalls("start"), 2u);

  // The second round has the same pending mark, but the fake has really stopped. The start finds
  // the stop finished and logs no timeout.
  mFake->mKeepRunning = false;
  mClient.mDuring = [&] { mDevice->StopIOProc(id); };
  mFake->RunCycle();
  mClient.mDuring = nullptr;
  EXPECT_TRUE(mDevice->IsStopPending());
  mLog.Clear();
  mDevice->StartIOProc(id);
  EXPECT_FALSE(mLog.FindContaining("Timeout waiting for Stop to finish.")) << "this stop had finished";
}

// A client stopping and restarting itself from inside its procedure: making and queueing the
// commands takes no heap on the IO thread.
TEST_F(OrvexDeviceTest, CommandsIssuedInsideTheClientAllocateNothing) {
  Attach()->mKeepRunning = true;
  const CorvailDeviceIOProcID id = AddClient();
  mDevice->StartIOProc(id);
  // Starts at a value that fails the check, so a procedure that was never called can't pass as one
  // that allocated nothing.
  size_t allocations = 99;
  mClient.mDuring = [&] {
    // The count covers just the two requests; running them happens after the procedure has
    // returned.
    countingheap::Begin();
    mDevice->StopIOProc(id);
    mDevice->StartIOProc(id);
    allocations = countingheap::End();
  };
  mFake->RunCycle();
  mClient.mDuring = nullptr;
  EXPECT_EQ(allocations, 0u);
  // The start is carried out on another thread, so its call has to be awaited. It is the second,
  // after the one that began the test.
  EXPECT_TRUE(WaitFor([&] { return mFake->CountCalls("start") == 2; })) << "both ran, the start elsewhere";
  mFake->mKeepRunning = false;
  mDevice->StopIOProc(id);
}

// A start issued on the IO thread while a normal thread waits for the monitor: waiting for the
// core lock at the end of the cycle would deadlock both; the start goes to another thread.
TEST_F(OrvexDeviceTest, AStartFromTheIOThreadNeverWaitsForTheCoreLock) {
  Attach();
  const CorvailDeviceIOProcID id = AddClient();
  mDevice->StartIOProc(id);
  ox::IOMonitor& monitor = *mDevice->GetIOMonitor();
  std::promise<void> inCycle;
  std::future<void> normalThread;
  std::atomic<bool> first{true};
  mClient.mDuring = [&] {
    // The scene is set up once: a further call would set the promise a second time, which throws.
    if (!first.exchange(false)) return;
    inCycle.set_value();
    // The normal thread has the core lock and waits for the IO proc mutex this thread holds.
    EXPECT_TRUE(WaitFor([&] { return !monitor.CoreLock().IsFree(); }));
    mDevice->StartIOProc(nullptr);
  };
  std::future<void> cycle = std::async(std::launch::async, [&] { mFake->RunCycle(); });
  // The normal thread begins only after the cycle is inside the client. Begun earlier, it could
  // take the whole monitor first, and the cycle would then skip the client.
  ASSERT_EQ(inCycle.get_future().wait_for(kPatience), std::future_status::ready);
  normalThread = std::async(std::launch::async, [&] {
    EXPECT_TRUE(monitor.Lock_Normal());
    monitor.Unlock_Normal();
  });
  // The cycle has to end first: its end frees the mutex that lets the normal thread go on, which
  // is checked next.
  ASSERT_EQ(cycle.wait_for(kPatience), std::future_status::ready) << "the IO thread must not block";
  ASSERT_EQ(normalThread.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(WaitFor([&] { return mFake->CountCalls("start null") == 1; })) << "the start ran elsewhere";
  // The request was carried out once, neither lost nor run twice on its way to the other thread.
  EXPECT_EQ(mDevice->GetIOProcList()->GetNullProcStartCount(), 1u);
  mDevice->StopIOProc(nullptr);
  EXPECT_EQ(mFake->CountCalls("stop null"), 1u);
}

}  // namespace
