// The virtual device's property answers and writes, the attach of a route device and its two
// endings, camera parameters. In the in-process host, on fake route devices.
#include <gtest/gtest.h>

#include "MessengerEnvironment.h"
#include "VirtualDeviceFixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "fennick/QBArray.h"
#include "hal/HP_BooleanControl.h"
#include "fennick/QBNumber.h"
#include "hal/HP_IOProcList.h"
#include "hal/HP_Stream.h"
#include "log/CaptureSink.h"
#include "objects/ObjectPublicationChanges.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/BasicPort.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "utilities/AsyncExecution.h"
#include "utilities/TolvaneQB.h"
#include "volume/ExternalHardwareVolumeHandler.h"

namespace {

using corvail::FourCC;
using ox::Orvex_Device;
using oxtest::Address;
using oxtest::FakeRouteControl;
using oxtest::FakeRouteDevice;
using oxtest::FakeStream;
using oxtest::ArrayValues;
using oxtest::DevicePortTest;
using oxtest::DevicePropertyTest;
using oxtest::ErrorOf;
using oxtest::StatusOf;
using oxtest::gPlugIn;

// Short names keep one case to a row in the tables below. They are compared with what StatusOf
// returns for a call, where 0 stands for a call that went through.
constexpr CorvailStatus kWho = kCorvailHardwareUnknownPropertyError;
constexpr CorvailStatus kSize = kCorvailHardwareBadPropertySizeError;
constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;
constexpr CorvailStatus kWhat = kCorvailHardwareUnspecifiedError;
constexpr CorvailStatus kData = kCorvailDeviceUnsupportedFormatError;

// Registered during static initialisation, so it is in place before the first test runs.
// GoogleTest owns the environment and deletes it, so nothing here may free it.
auto* const gMessengerEnvironment = ::testing::AddGlobalTestEnvironment(new devicetest::MessengerEnvironment);

// An ordinary 48000 Hz, one-channel format in which just the format ID is replaced. That ID is
// enough for the device to answer a sixteenth of the stream's rate, 3000.
CorvailStreamBasicDescription HapticFormat() {
  CorvailStreamBasicDescription format = oxtest::Format(48000, 1);
  format.mFormatID = FourCC("mtb+");
  return format;
}

// Volume and OtherVolume do nothing when called. The tests need two different functions so that
// two registrations can be told apart by their callback values.
void Volume(uint32_t, void*, float) {}
void OtherVolume(uint32_t, void*, float) {}

// Holds the arguments of the latest call and a running count. It is global because a handler is a
// plain function pointer and cannot capture the test, so a test must reset it before it counts.
struct HeardVolume {
  uint32_t objectID = 0;
  uintptr_t context = 0;
  float volume = 0.0f;
  int calls = 0;
} gHeardVolume;
void HearVolume(uint32_t objectID, void* context, float volume) {
  // The right-hand side is built from the old count before the assignment replaces the struct, so
  // the calls add up while the other fields show the last call only.
  gHeardVolume = {objectID, reinterpret_cast<uintptr_t>(context), volume, gHeardVolume.calls + 1};
}


// ---------------------------------------------------------------------------------------------
TEST_F(DevicePropertyTest, ChecksComeInTheirOrderBeforeAnyAnswer) {
  // Shared by the cases through reference captures. The size is passed by reference and a
  // successful read may change it, which is harmless here because each of the cases is refused.
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  const uint32_t qualifier = 0;
  // Each case names the check that must win. The first breaks several rules at once: the property
  // is absent in that scope, the qualifier has a size but no data, and the output pointer is null.
  // It must still get kWho, which shows that presence is tested before the arguments.
  struct Case {
    const char* name;
    std::function<void()> call;
    CorvailStatus status;
    const char* line;
  } cases[] = {
      {"presence first", [&] { mDevice->GetPropertyData(Address("aeen", "glob"), 4, nullptr, size, nullptr); }, kWho,
       "HAL PRECONDITION FAILURE: Property"},
      {"qualifier size without data", [&] { Size(Address("qfsz"), 4, nullptr); }, kSize,
       "requires that if qualifier size is zero, qualifier data is NULL"},
      {"data without size", [&] { Size(Address("qfsz"), 0, &qualifier); }, kSize,
       "requires that if qualifier size is zero"},
      {"null data", [&] { mDevice->GetPropertyData(Address("qfsz"), 0, nullptr, size, nullptr); }, kSize,
       "Variable outData for property"},
      {"exact size", [&] {
         // A buffer that is too large is refused as well: 8 bytes are offered for a 4-byte answer.
         // The rule differs per property, since 'vdtp' takes an 8-byte buffer and reports 4.
         uint32_t wrong = 8;
         uint64_t big = 0;
         mDevice->GetPropertyData(Address("qfsz"), 0, nullptr, wrong, &big);
       }, kSize, "did not match required size (passed: 8; required: 4)"},
      {"no route device", [&] { mDevice->GetPropertyData(Address("cfsz"), 0, nullptr, size, &value); }, kWhat,
       "Attempt to calculate buffer frame size without an active device"},
      {"write settable last", [&] { Write(Address("vdtp"), uint32_t{1}); }, kNope,
       "HAL PRECONDITION FAILURE: Property"},
  };
  for (const Case& c : cases) {
    // Two cases expect the same log text, so a line left over from an earlier case would satisfy a
    // later one if the log were not emptied here.
    mLog.Clear();
    EXPECT_EQ(StatusOf(c.call), c.status) << c.name;
    EXPECT_TRUE(mLog.FindContaining(c.line)) << c.name;
  }
}

TEST_F(DevicePropertyTest, HandlerRecordsAreSixteenBytesEverywhereAndReadAsNothing) {
  // The size is answered for any of the three scopes, even where HasProperty says no. Presence
  // holds for output alone, so a caller must not take a size for proof that the property is there.
  for (const uint32_t scope : {FourCC("inpt"), FourCC("outp"), FourCC("glob")}) {
    const CorvailPropertyAddress address{FourCC("xvol"), scope, 0};
    EXPECT_EQ(Size(address), 16u) << scope;
    EXPECT_EQ(mDevice->HasProperty(address), scope == FourCC("outp")) << scope;
  }
  uint8_t record[16] = {};
  uint32_t size = sizeof(record);
  // Reading the write-only property does not fail. It turns the size from 16 into 0 and leaves a
  // log line, so a caller has to look at the returned size.
  mDevice->GetPropertyData(Address("xvol", "outp"), 0, nullptr, size, record);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(mLog.FindContaining("kOrvexDeviceSetExternalVolumeHandler is a write-only property"));
}

TEST_F(DevicePropertyTest, FourByteAnswersReportTheBytesWrittenAndRefuseAShortBuffer) {
  // Zeroed and twice as wide as the answer, so the bytes behind the first four can be seen to stay
  // untouched.
  uint64_t buffer = 0;
  uint32_t size = sizeof(buffer);
  mDevice->GetPropertyData(Address("vdtp"), 0, nullptr, size, &buffer);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(static_cast<uint32_t>(buffer), FourCC("vdef"));
  uint16_t small = 0;
  // The read before this one wrote 4 into the size, so it has to be set again to describe the
  // two-byte buffer.
  size = sizeof(small);
  EXPECT_EQ(StatusOf([&] { mDevice->GetPropertyData(Address("vdtp"), 0, nullptr, size, &small); }), kSize);

  auto route = NewRoute({}, {}, {}, {FourCC("pcop")});
  route->mDSPParameters = {FourCC("xfde")};
  // 3.75 tells truncation from rounding: cutting it off gives 3, rounding would give 4.
  route->mDSPParameterValues[FourCC("xfde")] = 3.75f;
  Attach(route);
  // Cleared so that the comparison of all 64 bits below also shows that nothing was written past
  // the fourth byte.
  buffer = 0;
  size = sizeof(buffer);
  mDevice->GetPropertyData(Address("copm"), 0, nullptr, size, &buffer);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buffer, 3u) << "truncated";
}

TEST_F(DevicePropertyTest, ActiveStreamsAndPortListsFollowScopeAndQualifier) {
  // One input and two output streams, so the global list must hold three IDs.
  Attach(NewRoute({oxtest::Format(48000, 2)}, {oxtest::Format(48000, 2), oxtest::Format(48000, 2)}));
  std::vector<uint32_t> all;
  for (const bool isInput : {true, false}) {
    for (ox::HP_Stream* stream : mDevice->GetStreams(isInput)) all.push_back(stream->GetObjectID());
  }
  // The device's answer is compared as it comes, without sorting, so the test also fixes that the
  // global list is in ascending order of ID.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(ArrayValues(ReadArray(Address("dacs", "glob"))), all);
  // Six bytes hold one port type; no stream carries it.
  const uint32_t types[2] = {FourCC("spkr"), FourCC("hdph")};
  // The size counts whole types: 6 / 4 gives 1, so 'spkr' is the one filter used and 'hdph' is not
  // reached.
  EXPECT_TRUE(ArrayValues(ReadArray(Address("dacs", "glob"), 6, types)).empty());

  // For the port list a two-type qualifier in the global scope fails a precondition, while one
  // type in the 'ptru' scope is accepted and gives an empty list. Asking for something that
  // matches no port is therefore not an error.
  EXPECT_EQ(ErrorOf([&] { ReadArray(Address("dacp", "glob"), 8, types); }), "Precondition failure.");
  EXPECT_TRUE(ArrayValues(ReadArray(Address("dacp", "ptru"), 4, types)).empty());
}

TEST_F(DevicePropertyTest, SystemSoundCapIsFullInBroadcastCategoriesAndWithoutCappedPorts) {
  ox::AggregateRouteRecord record;
  record.mCategory = FourCC("calm");
  Attach(NewRoute({}, {}, record));
  // Starts at 0 so that the 1.0 expected below can only have come from the call.
  float scalar = 0.0f;
  uint32_t size = sizeof(scalar);
  mDevice->GetPropertyData(Address("ssvc"), 0, nullptr, size, &scalar);
  EXPECT_EQ(scalar, 1.0f);
  // Both halves of the test expect 1.0, so the log line is what tells the paths apart: here the
  // category decides, below the cap is worked out as 0 dB, which is a scalar of 1.
  EXPECT_TRUE(mLog.FindContaining("since we're in broadcast category 'calm'"));
  record.mCategory = FourCC("cplb");
  Attach(NewRoute({}, {}, record));
  scalar = 0.0f;
  mDevice->GetPropertyData(Address("ssvc"), 0, nullptr, size, &scalar);
  EXPECT_EQ(scalar, 1.0f);
  EXPECT_TRUE(mLog.FindContaining("is 0.000000 dB, 1.000000 scalar"));
}

TEST_F(DevicePropertyTest, RateWritesNeedEveryStreamsSupportAndHapticStreamsTakeASixteenth) {
  Attach(NewRoute({oxtest::Format(48000, 2)}, {}));
  mLog.Clear();
  // The route's one stream runs at 48000, so 44100 lacks the support of a stream and is refused
  // with a format error, not as an unsettable property.
  EXPECT_EQ(StatusOf([&] { Write(Address("nsrt"), 44100.0); }), kData);
  EXPECT_TRUE(mLog.FindContaining("Attempt to set unsupported value for kCorvailDevicePropertyNominalSampleRate (44100"));
  // An unsupported rate is a client's mistake and must be logged below the error level. The log
  // was cleared before the write, so attach messages are not examined here.
  for (const logging::Record& record : mLog.Records()) {
    EXPECT_NE(record.type, logging::Type::Error) << record.message;
  }

  auto haptic = NewRoute({}, {HapticFormat()});
  Attach(haptic);
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  mDevice->GetPropertyData(Address("nsrt"), 0, nullptr, size, &rate);
  // The stream's 48000 divided by 16.
  EXPECT_EQ(rate, 3000.0);
  EXPECT_EQ(StatusOf([&] { Write(Address("nsrt"), 3000.0); }), 0) << "3000 x 16 is the route's 48000";
  // The written rate is taken in the device's scale: 48000 x 16 would be 768000 on the route,
  // which the stream does not have. The route's own rate is thus refused on a haptic device.
  EXPECT_EQ(StatusOf([&] { Write(Address("nsrt"), 48000.0); }), kData);

  mDevice->UpdateSampleRateAssertion(true, Orvex_Device::kSampleRateAssertion_SharedHardware);
  mLog.Clear();
  // The same 3000 was accepted a moment ago. With the assertion held it gets kNope and not kData,
  // because being settable is checked before the value is looked at.
  EXPECT_EQ(StatusOf([&] { Write(Address("nsrt"), 3000.0); }), kNope);
  EXPECT_TRUE(mLog.FindContaining("is not settable."));
  // Releasing must name the same assertion that was taken. The property is then settable again
  // without another attach.
  mDevice->UpdateSampleRateAssertion(false, Orvex_Device::kSampleRateAssertion_SharedHardware);
  EXPECT_TRUE(mDevice->IsPropertySettable(Address("nsrt")));
}

TEST_F(DevicePropertyTest, OnlyHostIssuedVolumeHandlersAreKeptAndOneAtATime) {
  const ox::DeviceState state = Attach(NewRoute({}, {}));
  // Borrowed from the state, which has to outlive this pointer. The cast relies on the fixture
  // having put a FakeRouteControl there.
  auto* routeControl = static_cast<FakeRouteControl*>(state.mOutputVolumeControl.get());
  const uint64_t a = CorvailRegisterVolumeNotificationProc(&Volume);
  const uint64_t b = CorvailRegisterVolumeNotificationProc(&OtherVolume);
  // The function's bare address, as opposed to the value the host issued for it in a. A write with
  // it must be refused even though both lead to the same function.
  const uint64_t raw = reinterpret_cast<uintptr_t>(&Volume);
  // The steps build on each other. With a kept, writing a again succeeds, while b and the raw
  // address are refused and leave a in place. Zero empties the slot; the raw address is refused
  // there too, so it is not refused merely because the slot was taken. Then b is accepted. To
  // change handlers a client must write 0 first.
  struct Step {
    uint64_t callback;
    CorvailStatus status;
    uint64_t kept;
  } steps[] = {{a, 0, a}, {a, 0, a}, {b, kNope, a}, {raw, kNope, a}, {0, 0, 0}, {raw, kNope, 0}, {b, 0, b}};
  for (const Step& step : steps) {
    mLog.Clear();
    EXPECT_EQ(StatusOf([&] { WriteHandler("xvol", step.callback); }), step.status) << step.callback;
    // Checked after refused writes too: a refusal must leave the kept handler as it was.
    EXPECT_EQ(mDevice->GetOutputVolumeControl()->GetExternalVolumeHandler().mCallback, step.kept);
    EXPECT_EQ(routeControl->HandlerCallback() != 0, step.kept != 0)
        << "the route-side control calls the device's control back while it keeps a handler";
  }
  // Empties the device's slot of b, so the hardware volume handler below is tested on its own.
  WriteHandler("xvol", 0);
  // The hardware volume handler follows the same rule and takes only values issued by the host. It
  // is kept outside the device and reached through a static Get().
  EXPECT_EQ(StatusOf([&] { WriteHandler("xhvo", raw); }), kNope);
  EXPECT_TRUE(ox::ExternalHardwareVolumeHandler::Get().IsEmpty());
  WriteHandler("xhvo", b);
  EXPECT_EQ(ox::ExternalHardwareVolumeHandler::Get().mCallback, b);
  // Resolve turns the issued value back into the function that was registered.
  EXPECT_EQ(ox::ExternalHardwareVolumeHandler::Get().Resolve(), &OtherVolume);
  WriteHandler("xhvo", 0);
  EXPECT_TRUE(ox::ExternalHardwareVolumeHandler::Get().IsEmpty());
}

TEST_F(DevicePropertyTest, AHandlerWrittenForInputIsRefusedBeforeItsSizeIsLookedAt) {
  const uint32_t four = 0;
  // Calls the method directly, without the presence check that Write goes through. Four bytes are
  // too few for the 16-byte record, yet the input scope is what gets reported; the same four bytes
  // for output give the size error.
  EXPECT_EQ(StatusOf([&] { mDevice->RegisterClientVolumeHandler(FourCC("inpt"), sizeof(four), &four); }),
            kCorvailHardwareUnsupportedOperationError);
  EXPECT_TRUE(mLog.FindContaining("an external volume handler is only supported for output"));
  EXPECT_EQ(StatusOf([&] { mDevice->RegisterClientVolumeHandler(FourCC("outp"), sizeof(four), &four); }), kSize);
  // A complete record with a valid callback, so that neither size nor content can be the reason
  // for the refusal below.
  const ox::ExternalVolumeHandlerRecord record{CorvailRegisterVolumeNotificationProc(&Volume), 7};
  EXPECT_EQ(StatusOf([&] { Write(Address("xvol", "inpt"), record); }), kWho) << "the write's presence check comes first";
}

TEST_F(DevicePropertyTest, AnExternalVolumeReachesTheClientWithTheDevicesIDUntilTheNextAttach) {
  const ox::DeviceState state = Attach(NewRoute({}, {}));
  auto* routeControl = static_cast<FakeRouteControl*>(state.mOutputVolumeControl.get());
  WriteHandler("xvol", CorvailRegisterVolumeNotificationProc(&HearVolume));
  // The count and arguments are global and may hold values from before, so they are reset right
  // before the call that is measured.
  gHeardVolume = {};
  // The report goes through two hops: the route-side control calls the callback the device's
  // control gave it, and that control calls the client. On the way the object ID is replaced by
  // the device's, and the client gets back the context it registered, here 7.
  routeControl->ReportExternalVolume(0.25f);
  EXPECT_EQ(gHeardVolume.calls, 1);
  EXPECT_EQ(gHeardVolume.objectID, mDevice->GetObjectID()) << "not the control's";
  EXPECT_NE(gHeardVolume.objectID, mDevice->GetOutputVolumeControl()->GetObjectID());
  EXPECT_EQ(gHeardVolume.context, 7u);
  EXPECT_EQ(gHeardVolume.volume, 0.25f);
  EXPECT_TRUE(mLog.FindContaining("Calling external volume handler"));

  // The old route-side control reports once more after the attach: the handler is gone.
  const uint64_t staleCallback = routeControl->HandlerCallback();
  const uint64_t staleContext = routeControl->HandlerContext();
  Attach(NewRoute({}, {}));
  mLog.Clear();
  // Makes the late call by hand with the old context. The device's control still takes it but
  // finds its client handler cleared by the attach, so the change is dropped and logged, and the
  // count stays at 1.
  CorvailResolveVolumeNotificationProc(staleCallback)(0, reinterpret_cast<void*>(static_cast<uintptr_t>(staleContext)),
                                                      0.5f);
  EXPECT_EQ(gHeardVolume.calls, 1);
  EXPECT_TRUE(mLog.FindContaining("No external volume handler registerd. Dropping volume change of 0.500000 on the floor."));
}

TEST_F(DevicePropertyTest, SilencingWithoutRouteSupportSucceedsAndEnhancementSwitchesTheRoutesDSP) {
  EXPECT_EQ(StatusOf([&] { Write(Address("flus"), uint64_t{1}); }), kWhat) << "no route device";
  auto route = NewRoute({}, {});
  Attach(route);
  // The route offers no support for silencing, and the write still succeeds. Only the lack of a
  // route device, tested above, makes it fail.
  EXPECT_EQ(StatusOf([&] { Write(Address("flus"), uint64_t{1}); }), 0);
  EXPECT_EQ(StatusOf([&] { Write(Address("aeen", "glob"), uint32_t{1}); }), kWho);
  // 2 is taken as off, not as any non-zero value would be: the flag reads 0 and the route's DSP
  // output is switched off.
  Write(Address("aeen", "outp"), uint32_t{2});
  // Starts at 1 so that the 0 expected below must have been written by the read.
  uint32_t enabled = 1;
  uint32_t size = sizeof(enabled);
  mDevice->GetPropertyData(Address("aeen", "outp"), 0, nullptr, size, &enabled);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(route->CountCalls("dsp output off"), 1u);
  // From here on the route's DSP switch fails with kNope. The write must pass that status on, and
  // the flag must not change before the switch has succeeded.
  route->mDSPEnabledStatus = kNope;
  EXPECT_EQ(StatusOf([&] { Write(Address("aeen", "outp"), uint32_t{1}); }), kNope);
  mDevice->GetPropertyData(Address("aeen", "outp"), 0, nullptr, size, &enabled);
  EXPECT_EQ(enabled, 0u) << "a failed switch keeps the flag";
}

// ---------------------------------------------------------------------------------------------
TEST_F(DevicePropertyTest, TheAttachRefusesARunningRouteDeviceAndMissingControls) {
  auto first = NewRoute({}, {});
  Attach(first);
  // The route device counts as running and has a procedure marked as running on it. Reconfigure
  // must refuse to swap it out in that state.
  first->mRunning = true;
  first->SetIOProcRunningState(ox::NonNullIOProc, true);
  ox::ObjectPublicationChanges changes;
  const ox::DeviceState next = oxtest::MakeDeviceState(mDevice->GetIdentity(), NewRoute({}, {}));
  {
    // Reconfigure is called directly here, so the test takes the locks itself: the routing mutex
    // first, then the device's IO monitor.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    EXPECT_EQ(ErrorOf([&] { mDevice->Reconfigure(next, {}, changes); }), "Precondition failure.");
    // The monitor is locked by hand and has to be released by hand. The routing mutex goes with
    // its Locker at the end of the block.
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  EXPECT_EQ(mDevice->GetRouteDevice(), first.get());
  // Brought to rest again, or the running check would refuse the attaches below before a missing
  // control could be noticed.
  first->SetIOProcRunningState(ox::NonNullIOProc, false);
  first->mRunning = false;

  const char* const messages[] = {"DeviceState output volume control is NULL", "DeviceState output mute control is NULL",
                                  "DeviceState input volume control is NULL", "DeviceState input mute control is NULL"};
  for (int missing = 0; missing < 4; ++missing) {
    // A fresh copy in each round, so exactly one control is missing. Resetting the copy's pointer
    // leaves next and its controls intact.
    ox::DeviceState state = next;
    // Same order as the messages above, because one index picks both the control to remove and the
    // text to expect.
    std::shared_ptr<ox::Object>* controls[4] = {&state.mOutputVolumeControl, &state.mOutputMuteControl,
                                                &state.mInputVolumeControl, &state.mInputMuteControl};
    controls[missing]->reset();
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    EXPECT_EQ(ErrorOf([&] { mDevice->Reconfigure(state, {}, changes); }), messages[missing]);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  EXPECT_EQ(mDevice->GetRouteDevice(), first.get());
  // The same list went through all five refused calls. That it is still empty shows that the
  // checks come before any change is recorded, so a refused attach announces nothing.
  EXPECT_TRUE(changes.GetChangedProperties().IsEmpty());
}

TEST_F(DevicePropertyTest, TheSameRouteObjectsDestroyNothingAndRepublishEveryStream) {
  auto route = NewRoute({oxtest::Format(48000, 2)}, {oxtest::Format(48000, 2)});
  auto state = std::make_unique<ox::DeviceState>(Attach(route));
  const uint64_t handler = CorvailRegisterVolumeNotificationProc(&Volume);
  WriteHandler("xvol", handler);
  const CorvailObjectID oldInput = mDevice->GetStreams(true).at(0)->GetObjectID();

  ox::ObjectPublicationChanges changes;
  // Attaches the very same route device and controls again. They stay in use and must not be
  // retired, while the device's stream objects are made anew even so.
  Attach(*state, changes);
  const auto retired = changes.DetachDestroyedObjects();
  ASSERT_NE(retired, nullptr);
  EXPECT_EQ(retired->GetCount(), 2u) << "the two old streams only";
  ASSERT_EQ(changes.GetOwnerEntries().size(), 1u);
  // The streams change under a single owner: two go and two come. A client holding a stream's ID
  // must therefore fetch it again after each attach, even on an unchanged route.
  EXPECT_EQ(changes.GetOwnerEntries().front().mToUnpublish.size(), 2u);
  EXPECT_EQ(changes.GetOwnerEntries().front().mToPublish.size(), 2u);
  EXPECT_NE(mDevice->GetStreams(true).at(0)->GetObjectID(), oldInput);
  EXPECT_TRUE(mDevice->GetOutputVolumeControl()->GetExternalVolumeHandler().IsEmpty()) << "handlers are cleared";
  std::vector<std::string> addresses;
  for (const CorvailPropertyAddress& address : changes.GetChangedProperties().AddressesOf(mDevice)) {
    // Written as selector/scope, for example "avch/inpt", so that failures can be read and a
    // prefix identifies the selector.
    addresses.push_back(corvail::FourCCToString(address.mSelector) + "/" + corvail::FourCCToString(address.mScope));
  }
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "avch/inpt"), addresses.end());
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "ench/inpt"), addresses.end());
  // rfind with position 0 matches at the start only, so npos means the address is not a port list.
  // The ports did not change and must not be announced.
  for (const std::string& address : addresses) EXPECT_EQ(address.rfind("dacp", 0), std::string::npos) << address;

  // Another route device and other controls: each replaced object is handed over once.
  ox::ObjectPublicationChanges replaced;
  Attach(oxtest::MakeDeviceState(mDevice->GetIdentity(), NewRoute({}, {})), replaced);
  auto destroyed = replaced.DetachDestroyedObjects();
  ASSERT_NE(destroyed, nullptr);
  // 1 route device + 4 controls + 2 streams = 7. On the same-route attach above the first five
  // were left out because they stayed in use.
  EXPECT_EQ(destroyed->GetCount(), 7u) << "the route device, its four controls and the two old streams";
  destroyed->DestroyObjects();

  // A route device without streams of its own is gone once its command has run.
  const std::weak_ptr<FakeRouteDevice> old = mRoutes.back();
  ox::ObjectPublicationChanges last;
  Attach(oxtest::MakeDeviceState(mDevice->GetIdentity(), NewRoute({}, {})), last);
  // NewRoute has appended one more, so the old route is second from the end. Erasing it drops the
  // fixture's reference, which would otherwise keep it alive and hide the result.
  mRoutes.erase(mRoutes.end() - 2);
  EXPECT_FALSE(old.expired()) << "kept until the route change runs its commands";
  auto commands = last.DetachDestroyedObjects();
  ASSERT_NE(commands, nullptr);
  // The route device and its four controls; it had no streams, so there are 5 and not 7.
  EXPECT_EQ(commands->GetCount(), 5u);
  // Running the commands lets go of the last reference. Until then the change list owns the old
  // route device.
  commands->DestroyObjects();
  EXPECT_TRUE(old.expired());
}

// A route-side mute control that reports its writes to its listeners, as a host control does.
class ReportingMuteControl : public FakeRouteControl {
 public:
  bool RegisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override {
    // The address is ignored, so a listener hears of each write to this control, whatever property
    // it registered for.
    mListeners.emplace_back(inListener, inClientData);
    return true;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override {
    // Function and client data must both match. One call removes one entry, so a pair registered
    // twice has to be unregistered twice, and an unknown pair gives false.
    const auto found = std::find(mListeners.begin(), mListeners.end(), std::make_pair(inListener, inClientData));
    if (found == mListeners.end()) return false;
    mListeners.erase(found);
    return true;
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierSize, const void* inQualifier,
                       uint32_t inDataSize, const void* inData) override {
    // The value is stored before the listeners run, so a listener that reads the control back sees
    // the new value.
    FakeRouteControl::SetPropertyData(inAddress, inQualifierSize, inQualifier, inDataSize, inData);
    // Works on a copy, because a listener may register or unregister during its call and would
    // otherwise invalidate the loop's iterators.
    const auto listeners = mListeners;
    for (const auto& [listener, data] : listeners) listener(0, 1, &inAddress, data);
  }
  // Reads through the ordinary property call, so it shows what the route side really holds and not
  // what the device's control believes.
  uint32_t Mute() const {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    GetPropertyData(Address("mute"), 0, nullptr, size, &value);
    return value;
  }

 private:
  std::vector<std::pair<CorvailObjectPropertyListenerProc, void*>> mListeners;
};

TEST_F(DevicePropertyTest, AClientsInputMuteMovesToTheNextRouteAndTheOutputMuteFollowsTheRoute) {
  // Builds a normal state and then puts the reporting controls in place of its two mutes. The mute
  // helper below casts without checking, so it may only be given states made here.
  const auto withMutes = [this](std::shared_ptr<FakeRouteDevice> route) {
    ox::DeviceState state = oxtest::MakeDeviceState(mDevice->GetIdentity(), std::move(route));
    state.mInputMuteControl = std::make_shared<ReportingMuteControl>();
    state.mOutputMuteControl = std::make_shared<ReportingMuteControl>();
    return state;
  };
  const auto mute = [](const ox::DeviceState& state, bool input) {
    return static_cast<const ReportingMuteControl&>(input ? *state.mInputMuteControl : *state.mOutputMuteControl).Mute();
  };
  const ox::DeviceState first = withMutes(NewRoute({}, {}));
  ox::ObjectPublicationChanges changes;
  Attach(first, changes);
  // These are the device's own controls, not the route's. The same two pointers are used again
  // after the second attach, so the test also relies on them surviving a route change.
  auto* const input = dynamic_cast<ox::HP_BooleanControl*>(mDevice->FindControlByAddress(Address("mute", "inpt")));
  auto* const output = dynamic_cast<ox::HP_BooleanControl*>(mDevice->FindControlByAddress(Address("mute", "outp")));
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  const uint32_t on = 1;
  // Written as a client would, on the device's control. The two assertions below make sure the
  // value got through to the route before the move is tested.
  input->SetPropertyData(Address("bcvl"), 0, nullptr, sizeof(on), &on, nullptr);
  output->SetPropertyData(Address("bcvl"), 0, nullptr, sizeof(on), &on, nullptr);
  ASSERT_EQ(mute(first, true), 1u);
  ASSERT_EQ(mute(first, false), 1u);

  changes.DetachDestroyedObjects();
  const ox::DeviceState second = withMutes(NewRoute({}, {}));
  ox::ObjectPublicationChanges moved;
  Attach(second, moved);
  EXPECT_EQ(mute(second, true), 1u) << "the client's input mute is written to the new route";
  EXPECT_EQ(mute(second, false), 0u) << "the new route's output mute is its own";
  EXPECT_TRUE(input->GetBooleanValue());
  // The device's output control held 1 until the attach and now takes over the new route's 0. For
  // input it is the other way round: the device's value wins over the route's.
  EXPECT_FALSE(output->GetBooleanValue());
  moved.DetachDestroyedObjects();
}

TEST_F(DevicePropertyTest, ProceduresThatRanBeforeARouteChangeRunAfterItOnTheNewRouteDevice) {
  auto first = NewRoute({}, {});
  Attach(first);
  // The lambda captures nothing, so it converts to a plain procedure pointer. The counter travels
  // as client data and goes up by one per cycle.
  CorvailDeviceIOProcID proc = mDevice->CreateIOProcID(
      [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
         CorvailBufferList*, const CorvailTimeStamp*, void* data) -> CorvailStatus {
        ++*static_cast<int*>(data);
        return 0;
      },
      &mCycles);
  mDevice->StartIOProc(proc);
  // The fake runs a cycle when told to, so the count is exact and no timing is involved.
  ASSERT_EQ(first->RunCycle(), 0);
  ASSERT_EQ(mCycles, 1);

  auto second = NewRoute({}, {});
  ox::ObjectPublicationChanges changes;
  {
    // Holds the routing mutex across both steps and gives it up before the completion is called.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    // Stops the procedure on the old route device and leaves the IO monitor held by this thread.
    // That is why Reconfigure can follow without a lock call, and why the monitor has to be
    // released further down.
    mDevice->PrepareForRouteChange();
    EXPECT_EQ(first->CountCalls("stop"), 1u);
    mDevice->Reconfigure(oxtest::MakeDeviceState(mDevice->GetIdentity(), second), {}, changes);
  }
  ox::ChangedPropertyList& list = changes.GetChangedProperties();
  // Completion restarts procedures and insists that the caller no longer holds the monitor. The
  // refused call must not use up the pending restart, since the same call succeeds after the
  // unlock.
  EXPECT_EQ(ErrorOf([&] { mDevice->RouteChangeCompleted(&list); }), "Precondition failure.") << "monitor still held";
  mDevice->GetIOMonitor()->Unlock_Normal();
  mDevice->RouteChangeCompleted(&list);
  EXPECT_FALSE(mDevice->GetIOMonitor()->IsHeldByCurrentThread());
  EXPECT_EQ(second->CountCalls("start"), 1u);
  ASSERT_EQ(second->RunCycle(), 0);
  // One cycle on the first route and one on the second. The client neither started again nor
  // registered anew.
  EXPECT_EQ(mCycles, 2) << "the client runs again on the new route device";
  mDevice->StopIOProc(proc);
  changes.DetachDestroyedObjects();
}

TEST_F(DevicePropertyTest, ACameraMicrophoneSetSetsTheDSPPropertiesOfItsBits) {
  auto route = NewRoute({}, {});
  // Which DSP properties and parameters the route supports decides what may be set. 'cfov' is left
  // out on purpose for the last mode below.
  route->mDSPProperties = {FourCC("mfnt"), FourCC("mbck"), FourCC("momn")};
  route->mDSPParameters = {FourCC("cdir")};
  Attach(route);
  const auto calls = [&](uint32_t mics, uint32_t mode) {
    const TL::QB::DictionaryRef parameters =
        TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{TL::QB::make_KeyNumberPair("camera mics", mics),
                                                                  TL::QB::make_KeyNumberPair("camera dir", 2u)});
    // Remembers how many calls the route had seen, so that the result holds only those made by
    // this one ApplyCameraParameters and not those of the attach or earlier cases.
    const size_t before = route->Calls().size();
    mDevice->ApplyCameraParameters(parameters.get(), mode);
    const std::vector<std::string> all = route->Calls();
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  };
  // 5 is binary 101, so bits 0 and 2 are set and give 'mfnt' and 'momn'. 'mbck' is supported as
  // well but its bit is clear, and it gets no call at all, not even one that switches it off.
  EXPECT_EQ(calls(5, FourCC("mcam")), (std::vector<std::string>{"dsp property mfnt 1", "dsp property momn 1"}));
  // 8 sets bit 3 only, for which there is no DSP property; it is passed over in silence, whereas 0
  // is logged as invalid.
  EXPECT_TRUE(calls(8, FourCC("mcam")).empty());
  mLog.Clear();
  EXPECT_TRUE(calls(0, FourCC("mcam")).empty());
  EXPECT_TRUE(mLog.FindContaining("Invalid value 0 for kOrvexDeviceCameraMicsKey"));
  EXPECT_TRUE(calls(5, FourCC("spre")).empty()) << "'cfov' is missing: neither is set";
  EXPECT_EQ(ErrorOf([&] { mDevice->ApplyCameraParameters(nullptr, FourCC("mcam")); }), "Precondition failure.");
}

// ---------------------------------------------------------------------------------------------

TEST_F(DevicePortTest, AnOutputSetChangeAnnouncesTheOutputAndGlobalPortListsOnly) {
  CorvailObjectID id = 0;
  const ox::PortList ports{Publish(&mSpeaker, id)};
  ox::ObjectPublicationChanges first;
  const ox::DeviceState state = oxtest::MakeDeviceState(mDevice->GetIdentity(), NewRoute({}, {}));
  AttachWithPorts(state, ports, first);
  const std::vector<std::string> addresses = DeviceAddresses(first);
  // The two port-related lists are announced for output and global. The input sub-port lists,
  // 'avch' and 'ench', are announced too, although no input port changed.
  for (const char* expected : {"dacp/outp", "apfc/outp", "dacp/glob", "apfc/glob", "avch/inpt", "ench/inpt"}) {
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), expected), addresses.end()) << expected;
  }
  EXPECT_EQ(std::find(addresses.begin(), addresses.end(), "dacp/inpt"), addresses.end());
  EXPECT_EQ(ArrayValues(ReadArray(Address("dacp", "glob"))), (std::vector<uint32_t>{id}));
  EXPECT_TRUE(ArrayValues(ReadArray(Address("dacp", "inpt"))).empty());

  ox::ObjectPublicationChanges again;
  AttachWithPorts(state, ports, again);
  // The same state and the same ports a second time: the comparison is with the previous set, so
  // the port lists are not announced again.
  for (const std::string& address : DeviceAddresses(again)) EXPECT_EQ(address.rfind("dacp", 0), std::string::npos);
  again.DetachDestroyedObjects();
  first.DetachDestroyedObjects();
}

// A microphone port with generic sub-ports, one per given ID; every mode sees them all and the
// given one as the client-visible one. Torn down and disconnected when the test ends.
class SubPortedPort : public ox::BasicPort {
 public:
  // The IDs serve twice: they create the generic sub-ports and are kept as the answer to the
  // queries below. inActive is not checked against them, so the caller must pass one of the given
  // IDs.
  SubPortedPort(ox::PhysicalDevice* inDevice, const std::string& inUID, const std::vector<uint32_t>& inIDs,
                uint32_t inActive)
      : BasicPort(ox::PortTypeDescriptor{FourCC("pmbi"), FourCC("pcbi"), {}, {FourCC("vdwc")},
                                         static_cast<uint16_t>(ox::kPortFlag_Visible | ox::kPortFlag_Input)},
                  inDevice, {}, ox::PortLocalizedName{}, ox::VLQBString(QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8)),
                  ox::SubPort::CreateGenericSubPorts(inIDs), ""),
        mIDs(inIDs),
        mActive(inActive) {}
  // The argument is ignored, so the answers are the same for any category or mode and a test need
  // not set one up.
  std::vector<uint32_t> CopyAvailableSubPortIDs(uint32_t) const override { return mIDs; }
  std::vector<uint32_t> CopyAvailableSubPortIDs(const ox::CategoryMode&) const override { return mIDs; }
  ox::Option<uint32_t> GetClientVisibleSubPortID(uint32_t) const override { return ox::Option<uint32_t>(mActive); }

 private:
  std::vector<uint32_t> mIDs;
  uint32_t mActive;
};

// Does its work in the destructor, so ports are also withdrawn from the process-wide manager when
// an ASSERT leaves the test early.
struct Disconnecting {
  ~Disconnecting() {
    for (const auto& port : mPorts) {
      // The port is torn down first, so that the manager looks at its state when it is no longer
      // connected. Connecting mirrors this: Instantiate, then the same update.
      port->TearDown();
      ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    }
  }
  std::vector<std::shared_ptr<ox::Port>> mPorts;
};

TEST_F(DevicePortTest, ConnectedPortsAreThoseOfTheRoutesDevicesByScopeAndType) {
  CorvailObjectID speaker = 0;
  Publish(&mSpeaker, speaker);
  // Placed on the speaker's physical device, so one device of the route carries an output and an
  // input port.
  const auto microphone = std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, &mSpeaker, FourCC("pcbi"), "mic",
                                                             ox::kPortFlag_Visible | ox::kPortFlag_Input);
  Connect(microphone);
  CorvailObjectID receiver = 0;
  Publish(&mReceiver, receiver);  // on a device the route does not use
  const CorvailObjectID mic = mManager->GetObjectIDForPort(microphone, ox::PortFilter());
  // Only the speaker's device belongs to the route.
  const std::shared_ptr<ox::PhysicalDevice> member(&mSpeaker, [](ox::PhysicalDevice*) {});
  // Built directly and not through NewRoute, because it needs a list of physical devices. The
  // member pointer has a deleter that does nothing: the speaker's device belongs to the fixture
  // and must not be freed by the route.
  auto route = std::make_shared<FakeRouteDevice>(ox::AggregateRouteRecord{}, std::set<uint32_t>{},
                                                 ox::AggregateDevice::PhysicalDeviceList{member});
  mRoutes.push_back(route);
  Attach(route);
  const uint32_t microphoneType = FourCC("pmbi");
  struct Case {
    CorvailPropertyAddress mAddress;
    uint32_t mQualifierSize;
    std::vector<uint32_t> mExpected;
  };
  // Global answers are expected in ascending ID order, whichever port got the lower ID, hence min
  // and max. The receiver is in none of the lists, and the 4-byte qualifier narrows the global
  // list to the one microphone type.
  for (const Case& c : {Case{Address("dcps", "glob"), 0, {std::min(speaker, mic), std::max(speaker, mic)}},
                        Case{Address("dcps", "outp"), 0, {speaker}}, Case{Address("dcps", "inpt"), 0, {mic}},
                        Case{Address("dcps", "glob"), 4, {mic}}}) {
    // A size of zero must go with a null pointer, or the device refuses the request.
    EXPECT_EQ(ArrayValues(ReadArray(c.mAddress, c.mQualifierSize, c.mQualifierSize != 0 ? &microphoneType : nullptr)),
              c.mExpected)
        << corvail::FourCCToString(c.mAddress.mScope) << " " << c.mQualifierSize;
  }
}

TEST_F(DevicePortTest, TheSubPortListsWalkEveryInputStreamsAssociatedPorts) {
  Disconnecting ports;
  // Two sub-ports with the second one visible, so that the full list and the visible list differ
  // and a mix-up would show.
  const auto first = std::make_shared<SubPortedPort>(&mSpeaker, "mic-1",
                                                     std::vector<uint32_t>{FourCC("sb01"), FourCC("sb02")}, FourCC("sb02"));
  const auto second = std::make_shared<SubPortedPort>(&mSpeaker, "mic-2", std::vector<uint32_t>{FourCC("sb03")},
                                                      FourCC("sb03"));
  for (const auto& port : {first, second}) {
    ASSERT_TRUE(port->Instantiate());
    // Handed to the cleanup before the manager hears of the port, so nothing the manager knows of
    // can be left behind.
    ports.mPorts.push_back(port);
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
  }
  auto route = NewRoute({}, {});
  for (const auto& port : {first, second}) {
    // The route stores raw stream pointers; the fixture's mStreams owns the objects and has to
    // keep them while the route is in use.
    mStreams.push_back(std::make_unique<FakeStream>(*route, oxtest::Format(48000, 1), ox::PortList{port}));
    route->mInputStreams.push_back(mStreams.back().get());
  }
  Attach(route);
  const auto read = [&](const CorvailPropertyAddress& address) {
    const uint32_t size = Size(address);
    // One element more than needed, so the returned size is put to the test: for a list of 12
    // bytes, 16 are offered and exactly 12 must be reported.
    std::vector<uint32_t> values(size / sizeof(uint32_t) + 1, 0);
    uint32_t written = static_cast<uint32_t>(values.size() * sizeof(uint32_t));
    mDevice->GetPropertyData(address, 0, nullptr, written, values.data());
    EXPECT_EQ(written, size) << corvail::FourCCToString(address.mSelector);
    values.resize(written / sizeof(uint32_t));
    return values;
  };
  // In the order of the input streams: both IDs of the first stream's port, then the one of the
  // second. The visible list has a single ID per port.
  EXPECT_EQ(read(Address("avch", "inpt")), (std::vector<uint32_t>{FourCC("sb01"), FourCC("sb02"), FourCC("sb03")}));
  EXPECT_EQ(read(Address("ench", "inpt")), (std::vector<uint32_t>{FourCC("sb02"), FourCC("sb03")}));
  // Less room than the list takes is refused.
  uint32_t one = 0;
  // The list takes 12 bytes and 4 are offered. The device refuses and does not hand out a
  // shortened list.
  uint32_t small = sizeof(one);
  EXPECT_EQ(StatusOf([&] { mDevice->GetPropertyData(Address("avch", "inpt"), 0, nullptr, small, &one); }), kSize);
}

TEST_F(DevicePortTest, SharingMakesOnePerPortVolumeControlForEachPortWhoseDeviceHasARouteSideControl) {
  CorvailObjectID speaker = 0;
  CorvailObjectID receiver = 0;
  const ox::PortList ports{Publish(&mSpeaker, speaker), Publish(&mReceiver, receiver)};
  ox::DeviceState state = oxtest::MakeDeviceState(mDevice->GetIdentity(), NewRoute({}, {}));
  // The single route-side control. After sharing is switched on it turns out to serve the
  // speaker's port, and the receiver's port goes without.
  state.mPortVolumeControls[77] = std::make_shared<FakeRouteControl>();
  ox::ObjectPublicationChanges changes;
  AttachWithPorts(state, ports, changes);
  EXPECT_TRUE(mDevice->GetOtherControls().empty()) << "sharing off";

  // Just this flag differs between the two attaches, so the control that appears is due to sharing
  // alone.
  state.mSharing = 1;
  AttachWithPorts(state, ports, changes);
  ASSERT_EQ(mDevice->GetOtherControls().size(), 1u) << "the receiver's device has no route-side control";
  // A per-port control has the port's object ID as its element, which is how a client finds the
  // control for a given port.
  EXPECT_NE(mDevice->FindControlByElement(speaker), nullptr);
  EXPECT_EQ(mDevice->FindControlByElement(receiver), nullptr);
  EXPECT_TRUE(mLog.FindContaining("creating volume control with element " + std::to_string(speaker)));
  changes.DetachDestroyedObjects();
}

TEST_F(DevicePropertyTest, OnAProductOutsideTheStripProductsNothingIsRead) {
  Attach(NewRoute({}, {}));
  // Cleared after the attach, so the two absences below speak for the one call in between.
  mLog.Clear();
  mDevice->HandleSoundAutoConfigChange();
  EXPECT_FALSE(mLog.FindContaining("SoundAutoConfigInfo"));
  EXPECT_FALSE(mLog.FindContaining("SoundAutoConfig"));
}

}  // namespace
