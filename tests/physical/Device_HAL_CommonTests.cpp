/*
 * Drives Device_HAL_Common, through a small test subclass, against a test host: hog mode, ports,
 * streams, property relays, setters, controls and data sources. Make wraps a device of the loaded
 * profile without initializing it, while AddAndMake adds one from JSON and initializes it. Results
 * are read from the device object, from the host's properties and from the captured log. Deleting
 * ports and old streams happens later, so those tests wait for a log line or take the queued
 * command from the serializer.
 */
#include <unistd.h>

#include <typeinfo>

#include "DeviceHALTestSupport.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "log/Trace.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "utilities/StandardUtilities.h"
#include "physical/MasterVolumeControl_HAL_Common.h"
#include "physical/MuteControl_HAL_Common.h"
#include "volume/NullControl.h"
#include "physical/OutputVolumeControl_HAL_Common.h"

namespace physicaltest {
namespace {

// Turns the outcome of a call into text that one comparison can check. A VLException gives its
// status as a four-character code, such as "status who?", and is caught first so that the code is
// used even if the type is also a std::exception. Other exceptions give their what() text, in
// which placeholders such as %u stand unfilled.
template <class Call>
std::string ErrorOf(Call&& inCall) {
  try {
    inCall();
  } catch (const ox::VLException& e) {
    return "status " + ox::FourCCToString(static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    return e.what();
  }
  // A missing exception thus shows up as a readable mismatch.
  return "no exception";
}

// --- hog mode -----------------------------------------------------------------------------------

TEST_F(DeviceHALTest, HogModeIsHeldWhileTheDeviceLivesAndGivenBack) {
  const CorvailObjectID speaker = mHost->FindDeviceByUID("Speaker");
  // Make does not call Initialize, so it is construction that takes hog mode.
  auto device = Make("Speaker");
  EXPECT_EQ(HogOwner(speaker), static_cast<int32_t>(getpid()));
  device.reset();
  // The host reports -1 when nobody holds the device. HogOwner starts from 0, so -1 also shows
  // that the property was really read.
  EXPECT_EQ(HogOwner(speaker), -1);
}

TEST_F(DeviceHALTest, AForeignHoldIsLoggedAndLeftAlone) {
  // The JSON gives the device an owner that is not this process.
  const CorvailObjectID held = AddDevice(DeviceJson("Held", ", \"hogModeOwner\": 4242"));
  auto device = std::make_shared<TestHALDevice>(held, "Held");
  EXPECT_EQ(CountText(mSink, "process 4242 has hog mode on device " + std::to_string(held) + " with UID \"Held\""), 1u);
  EXPECT_EQ(CountText(mSink, "ASSERTION FAILURE: \"Another process has hog mode on a HAL device\""), 1u);
  device.reset();
  // The device never got the hold, so its destruction must not release it.
  EXPECT_EQ(HogOwner(held), 4242);
  // Holding it twice in this process is a programming error.
  auto first = Make("Speaker");
  // The first device is still alive here, so the second construction finds the hold already taken
  // by this process.
  EXPECT_EQ(ErrorOf([&] { Make("Speaker"); }), "Yarnoch already has hog mode on CorvailObjectID %u with UID \"%s\"");
}

// --- ports --------------------------------------------------------------------------------------

TEST_F(DeviceHALTest, APortThatFailsToInitialiseIsNotRegisteredAndDestroyedLater) {
  auto device = Make("Speaker");
  // The last argument makes Instantiate return false without reaching BasicPort. AddPort answers
  // with null and does not throw.
  EXPECT_EQ(device->AddPort(std::make_unique<DevicePort>(device.get(), "refused", 0, false)), nullptr);
  EXPECT_TRUE(device->CopyPorts().empty());
  EXPECT_EQ(CountText(mSink, "Initialization failed for port refused of device Speaker. The port has not been "
                             "registered and will be queued for destruction."),
            1u);
  // The deletion is queued, so the test waits for its line.
  EXPECT_TRUE(WaitForLine(mSink, "deleting port"));
}

TEST_F(DeviceHALTest, RegisteredPortsAreListedOnceInOrderAndComeBackAtTheEnd) {
  auto device = Make("Speaker");
  const std::shared_ptr<ox::Port> first = device->AddPort(std::make_unique<DevicePort>(device.get(), "first"));
  const std::shared_ptr<ox::Port> second = device->AddPort(std::make_unique<DevicePort>(device.get(), "second"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsConnected());
  // DevicePort is built with the type pspk, which is what makes this true.
  EXPECT_TRUE(device->HasSpeakerPort());
  EXPECT_EQ(device->CopyPorts(), (ox::PortList{first, second}));

  // RegisterPort takes the pointer by reference and empties it even when it throws, so a copy is
  // passed and first keeps the port alive.
  std::shared_ptr<ox::Port> again = first;
  EXPECT_EQ(ErrorOf([&] { ox::Device_HAL_Common::RegisterPort(device.get(), again); }),
            "Port at %p has already been registered to device at %p");
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(device->CopyPorts(), (ox::PortList{first, second}));

  ox::Device_HAL_Common::UnregisterPort(device.get(), first.get());
  EXPECT_FALSE(first->IsConnected());
  // The port is no longer registered, and removing it twice is an error, not a no-op.
  EXPECT_EQ(ErrorOf([&] { ox::Device_HAL_Common::UnregisterPort(device.get(), first.get()); }), "Precondition failure.");
  again = first;
  EXPECT_EQ(ox::Device_HAL_Common::RegisterPort(device.get(), again), first);
  // A port that is registered again goes to the end of the list and does not get its old place
  // back.
  EXPECT_EQ(device->CopyPorts(), (ox::PortList{second, first}));

  // A port of another device is refused and queued for destruction.
  auto other = Make("Codec");
  // Built with the other device as its owner, which is what the registration compares.
  std::shared_ptr<ox::Port> foreign = std::make_shared<DevicePort>(other.get(), "foreign");
  EXPECT_EQ(ErrorOf([&] { ox::Device_HAL_Common::RegisterPort(device.get(), foreign); }),
            "Port (%s) is owned by an unexpected physical device (owner: %s, expected: %s)");
  EXPECT_EQ(foreign, nullptr);
}

TEST_F(DeviceHALTest, UnregisteringAllPortsDeliversOneBatch) {
  auto device = Make("Speaker");
  for (const char* uid : {"a", "b", "c"}) device->AddPort(std::make_unique<DevicePort>(device.get(), uid));
  // Three added ports give three updates. All of them must have arrived before the count is taken,
  // or a late one would be mistaken for the removal's.
  ASSERT_TRUE(WaitForLine(mSink, "Port update with port map", 3));
  const size_t before = CountStartingWith(mSink, "Port update with port map");
  device->UnregisterAllPorts();
  ASSERT_TRUE(WaitForLine(mSink, "Port update with port map", before + 1));
  // Three ports left, but a single line was added.
  EXPECT_EQ(CountStartingWith(mSink, "Port update with port map"), before + 1);
  EXPECT_TRUE(device->CopyPorts().empty());
  EXPECT_TRUE(ox::PortManager::GetInstance().CopyAllConnectedPorts().size() <= 1u);  // the AP port only
}

// A device leaving inside the device manager's suspension: the removal does not wait for the batch
// that only the outer suspension delivers, and that one delivers it.
TEST_F(DeviceHALTest, PortRemovalsInsideAnOuterSuspensionDoNotWaitForIt) {
  // The rows differ in how the port is removed: all at once or by pointer. The name also serves as
  // the UID of the port.
  const struct {
    const char* name;
    void (*remove)(TestHALDevice&);
  } cases[] = {
      {"all ports", [](TestHALDevice& inDevice) { inDevice.UnregisterAllPorts(); }},
      {"one port", [](TestHALDevice& inDevice) { inDevice.RemovePort(inDevice.CopyPorts().front().get()); }},
  };
  auto device = Make("Speaker");
  for (const auto& removal : cases) {
    SCOPED_TRACE(removal.name);
    const size_t added = CountStartingWith(mSink, "Port update with port map") + 1;
    device->AddPort(std::make_unique<DevicePort>(device.get(), removal.name));
    ASSERT_TRUE(WaitForLine(mSink, "Port update with port map", added));
    const size_t before = CountStartingWith(mSink, "Port update with port map");
    {
      // Holds notifications back until the end of this block, where its destructor releases them.
      ox::PortManager::NotificationSuspender outer(false, nullptr);
      removal.remove(*device);
      // The removal has returned, yet no update has been delivered while the outer suspension
      // lasts.
      EXPECT_EQ(CountStartingWith(mSink, "Port update with port map"), before);
    }
    EXPECT_TRUE(WaitForLine(mSink, "Port update with port map", before + 1));
    EXPECT_TRUE(device->CopyPorts().empty());
  }
  // The removal would have logged this line if it had waited for the suspended notifications and
  // given up after 50 ms.
  EXPECT_EQ(CountText(mSink, "Timed out while waiting 50 ms for notifications to resume. Continuing thread execution."),
            0u);
}

TEST_F(DeviceHALTest, ADeviceDestroyedWithRegisteredPortsDeletesThemWithoutTeardown) {
  auto device = Make("Speaker");
  for (const char* uid : {"a", "b"}) device->AddPort(std::make_unique<DevicePort>(device.get(), uid));
  device.reset();
  // One line for each of the two ports, while the notice about synchronous deletion comes once for
  // both.
  EXPECT_EQ(CountStartingWith(mSink, "Port at "), 2u);
  EXPECT_EQ(CountText(mSink, "Synchronously deleting objects from outside of a managed ObjectDestruction event"), 1u);
}

// --- streams ------------------------------------------------------------------------------------

constexpr const char* kTwoOutputs = R"({"uid": "Streams", "streams": [{"direction": "output", "channels": 2},
    {"direction": "output", "channels": 1}, {"direction": "input", "channels": 1}]})";

TEST_F(DeviceHALTest, AnUnknownStreamIDStopsCreationAndKeepsTheStreamsBefore) {
  auto device = AddAndMake(DeviceJson("Streams"));
  const CorvailObjectID id = device->GetObjectID();
  // The first device has to go before the same ID is wrapped again, because a second hold on hog
  // mode in one process throws.
  device = nullptr;
  const std::vector<uint32_t> outputs = ox::HALGetPropertyArray(id, Addr("stm#", "outp")).value.Value();
  // The first entry is a real stream and the second is 0, the unknown object, so creation fails at
  // index 1.
  SetList(id, Addr("stm#", "outp"), {outputs[0], 0});
  auto again = std::make_shared<TestHALDevice>(id, "Streams");
  EXPECT_EQ(ErrorOf([&] { again->CreateStreams(true); }), "The HAL returned kCorvailObjectUnknown for %s index %u.");
  // The exception text keeps its placeholders, while the log line has them filled in: output and
  // 1.
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::runtime_error): \"The HAL returned kCorvailObjectUnknown for output index "
                             "1.\""),
            1u);
  // The stream at index 0 was made before the failure and stays.
  EXPECT_EQ(again->GetNumberStreams(true), 1u);
  EXPECT_EQ(ErrorOf([&] { again->GetStreamByIndex(false, 0); }), "Requested index %u, but %s stream has only %lu streams.");
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::range_error): \"Requested index 0, but input stream has only 0 streams.\""),
            1u);
}

TEST_F(DeviceHALTest, StreamListChangesCreateOrRemoveAWholeDirection) {
  auto device = AddAndMake(kTwoOutputs);
  const CorvailObjectID id = device->GetObjectID();
  const std::vector<uint32_t> outputs = ox::HALGetPropertyArray(id, Addr("stm#", "outp")).value.Value();
  ASSERT_EQ(device->GetNumberStreams(true), 2u);
  // The two output streams have 2 and 1 channels; the input stream is not counted.
  EXPECT_EQ(device->GetTotalChannelCount(true), 3u);

  SetList(id, Addr("stm#", "outp"), {outputs[0]});
  // The list shrinks from two streams to one, but neither end is empty, so the call returns 4 and
  // both stream objects stay.
  EXPECT_EQ(device->HandleAudioStreamsChange(), 4u);
  EXPECT_EQ(device->GetNumberStreams(true), 2u);

  // From here on commands are held, so the state between queueing the deletion and running it can
  // be seen.
  mSerializer.mRunAtOnce = false;
  // A weak pointer, so that the test itself does not keep the stream alive.
  const std::weak_ptr<ox::Stream_HAL_Common> old = device->CopyStreamByIndex(true, 1);
  SetList(id, Addr("stm#", "outp"), {});
  // An empty list removes the whole output direction and returns 2. The input stream is untouched.
  EXPECT_EQ(device->HandleAudioStreamsChange(), 2u);
  EXPECT_EQ(device->GetNumberStreams(true), 0u);
  EXPECT_EQ(device->GetNumberStreams(false), 1u);
  std::vector<std::unique_ptr<ox::SystemSettingsCommand>> commands;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The command may arrive after the call has returned. The limit of ten seconds keeps a missing
  // command from hanging the test.
  while (commands.empty() && std::chrono::steady_clock::now() < deadline) {
    commands = mSerializer.Take();
    std::this_thread::yield();
  }
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]->Description(),
            "Generic route update command: Device_HAL_Common::HandleAudioStreamsChange: Old streams deletion");
  // The device no longer lists the stream, but the waiting command still keeps it alive.
  EXPECT_FALSE(old.expired());
  EXPECT_EQ(commands[0]->Execute().mRouteChangeReason, FourCC("rred"));
  // The command object still exists at this point, so it is running it that lets the streams go,
  // not destroying it.
  EXPECT_TRUE(old.expired());

  SetList(id, Addr("stm#", "outp"), outputs);
  // Going from no streams to two creates the whole direction and returns 1.
  EXPECT_EQ(device->HandleAudioStreamsChange(), 1u);
  EXPECT_EQ(device->GetNumberStreams(true), 2u);
}

// --- relays and setters -------------------------------------------------------------------------

TEST_F(DeviceHALTest, RelaysLogTheirFailuresAndThrowTheHostStatus) {
  auto device = Make("Speaker");
  const CorvailObjectID id = device->GetObjectID();
  uint32_t muted = 0;
  uint32_t size = sizeof(muted);
  // The device has no mute at element 7, and the host's status comes out unchanged as the
  // exception's status.
  EXPECT_EQ(ErrorOf([&] { device->GetPropertyData(Addr("mute", "outp", 7), 0, nullptr, size, &muted); }),
            "status who?");
  // A failed read logs the scope as a bare number, while the failed write below adds its four
  // characters.
  EXPECT_EQ(CountText(mSink, "FAIL with status 2003332927 (\"who?\"): mDeviceID " + std::to_string(id) +
                                 " (uid \"Speaker\"); selector \"mute\"; scope 1869968496; element 7"),
            1u);
  EXPECT_EQ(CountText(mSink, "EXCEPTION (status) [error status is an error]: \"Unable to obtain property data.\""), 1u);
  // The value line belongs to a successful read and must not appear after a failure.
  EXPECT_EQ(CountStartingWith(mSink, "Get mute value"), 0u);

  const float decibels = -6.0f;
  EXPECT_EQ(ErrorOf([&] { device->SetPropertyData(Addr("vold", "inpt", 9), 0, nullptr, sizeof(decibels), &decibels); }),
            "status who?");
  // A write logs the value it was asked to set even though the host then refuses it, so both this
  // line and the failure line are present.
  EXPECT_EQ(CountStartingWith(mSink, "Set decibel volume value of -6.000000 on HAL device " + std::to_string(id)), 1u);
  EXPECT_EQ(CountStartingWith(mSink, "FAIL with status 2003332927 (\"who?\"): mDeviceID " + std::to_string(id) +
                                         " (uid \"Speaker\"); selector \"vold\"; scope 1768845428 ('inpt'); element 9"),
            1u);
  EXPECT_DOUBLE_EQ(device->GetNominalSampleRate(), 48000.0);
  // This product's driver reports its clock domain right.
  uint32_t domain = 0;
  size = sizeof(domain);
  ox::GetCorrectedClockDomain(*device, size, &domain);
  EXPECT_EQ(domain, 1u);
}

TEST_F(DeviceHALTest, AnUnchangedRateSetsNothingButIsTraced) {
  auto device = Make("Speaker");
  logging::TraceRecorder trace;
  // The device already runs at 48000, so the call succeeds without a change.
  EXPECT_EQ(device->SetSampleRateSynchronously(48000.0), 0);
  // Both codes are counted before the next call, so the counts cover the unchanged rate alone.
  EXPECT_EQ(trace.CountCode(0x2104080D), 1u);
  EXPECT_EQ(trace.CountCode(0x2104080E), 1u);
  EXPECT_EQ(device->SetSampleRateSynchronously(44100.0), 0);
  EXPECT_DOUBLE_EQ(device->GetNominalSampleRate(), 44100.0);
}

TEST_F(DeviceHALTest, BudgetsAreConfirmedByTheHostOrTimeOut) {
  auto speaker = Make("Speaker");
  EXPECT_EQ(speaker->SetPeakPowerBudgetSynchronously(1500), 0);
  EXPECT_EQ(speaker->SetThermalBudgetSynchronously(900), 0);
  // Read back from the host with no wait in between: when the setter returns, the new value is in
  // place.
  EXPECT_EQ(ox::HALGetPropertyValue<uint32_t>(speaker->GetObjectID(), Addr("ThBw", "outp")).value.Value(), 900u);

  // A property that can be set and is deferred but never confirmed, so the setter cannot see its
  // value arrive.
  auto silent = AddAndMake(DeviceJson("Silent", ", \"properties\": [{\"selector\": \"PPBw\", \"scope\": \"outp\", "
                                                "\"value\": {\"u32\": 0}, \"settable\": true, \"deferred\": true, "
                                                "\"confirms\": false}]"));
  // The missing confirmation ends in an error status and a log line, not in an endless wait.
  EXPECT_EQ(silent->SetPeakPowerBudgetSynchronously(1500), FourCC("what"));
  EXPECT_EQ(CountText(mSink, "Error 'what' setting peak power budget to 1500 mW on HAL device " +
                                 std::to_string(silent->GetObjectID()) + " with UID \"Silent\""),
            1u);
}

// --- controls, sub-ports and data sources ---------------------------------------------------

TEST_F(DeviceHALTest, ChannelMutesMakeOneMasterThatAloneIsTheDevices) {
  auto device = AddAndMake(DeviceJson("Channels", ", \"controls\": [{\"type\": \"mute\", \"element\": 1}, "
                                                  "{\"type\": \"mute\", \"element\": 2}, "
                                                  "{\"type\": \"volume\", \"element\": 1}, "
                                                  "{\"type\": \"volume\", \"element\": 2}]"));
  // The device has mutes on elements 1 and 2 but none on the master element, so the two are
  // wrapped in one master control.
  const std::shared_ptr<ox::MuteControl> mute = device->CreateOutputMuteControls(2);
  auto* const master = dynamic_cast<ox::MasterMuteControl_HAL_Common*>(mute.get());
  ASSERT_NE(master, nullptr);
  ASSERT_EQ(master->GetMuteControls().size(), 2u);
  EXPECT_EQ(master->GetMuteControls()[1]->GetElement(), 2u);
  EXPECT_NO_THROW(device->AssignMuteControl(true, FourCC("pspk"), mute));
  EXPECT_FALSE(master->IsMuted());
  master->EnableSoftwareMute();
  EXPECT_TRUE(master->IsMuted());
  // Muting the master reached the host's control on channel 2 as well.
  EXPECT_EQ(ox::HALGetPropertyValue<uint32_t>(device->GetObjectID(), Addr("mute", "outp", 2)).value.Value(), 1u);
  // The channel controls belong to the master only.
  const std::shared_ptr<ox::MuteControl> channel(std::shared_ptr<void>(), master->GetMuteControls()[0].get());
  // The pointer has an empty owner, so it names the channel's control without sharing its
  // ownership. The device refuses it because it lists the master and not the parts.
  EXPECT_EQ(ErrorOf([&] { device->AssignMuteControl(true, FourCC("phdp"), channel); }),
            "muteControl does not exist in mControlDeleteList.");

  const std::shared_ptr<ox::VolumeControl> volume = device->CreateOutputVolumeControls(2, mute);
  auto* const volumes = dynamic_cast<ox::MasterVolumeControl_HAL_Common*>(volume.get());
  ASSERT_NE(volumes, nullptr);
  ASSERT_EQ(volumes->GetSubVolumeControls().size(), 2u);
  const auto* const first = dynamic_cast<ox::OutputVolumeControl_HAL_Common*>(volumes->GetSubVolumeControls()[0].get());
  const auto* const second = dynamic_cast<ox::OutputVolumeControl_HAL_Common*>(volumes->GetSubVolumeControls()[1].get());
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // The first channel's volume control gets the real mute as its target; the second one gets a
  // placeholder.
  EXPECT_EQ(first->GetMuteTarget(), dynamic_cast<ox::SoftwareMuteInterface*>(mute.get()));
  EXPECT_EQ(first->GetPropertyFlags(), 0x4Au);
  auto* const null = dynamic_cast<ox::NullControl*>(second->GetMuteTarget());
  ASSERT_NE(null, nullptr);
  // dynamic_cast would also accept a class derived from NullControl; this demands the exact type.
  EXPECT_EQ(typeid(*null), typeid(ox::NullControl));
  // The placeholder is known to the device in its own right, so assigning it is accepted where the
  // channel mute above was refused.
  EXPECT_NO_THROW(
      device->AssignVolumeControl(false, FourCC("pmbi"), std::shared_ptr<ox::VolumeControl>(std::shared_ptr<void>(), null)));

  // Channel count 0 and no master element: nothing.
  EXPECT_EQ(device->CreateInputVolumeControls(0), nullptr);
  // The master element makes one control for the whole direction.
  auto speaker = Make("Speaker");
  // With a master element the result is a single control and not a master wrapped around channels.
  EXPECT_NE(dynamic_cast<ox::MuteControl_HAL_Common*>(speaker->CreateOutputMuteControls(2).get()), nullptr);
}

TEST_F(DeviceHALTest, DataSourcesGiveGenericSubPortsAndAListWithNamesWhereKnown) {
  auto device = AddAndMake(DeviceJson(
      "Sources", ", \"dataSources\": [{\"scope\": \"output\", \"current\": \"ispk\", \"available\": [\"ispk\", "
                 "\"hdpn\", \"lnot\"], \"names\": {\"ispk\": \"Speaker\", \"lnot\": \"Line Out\"}}]"));
  const ox::SubPortList subPorts = device->CreateSubPorts(kCorvailObjectPropertyScopeOutput);
  ASSERT_EQ(subPorts.size(), 3u);
  // Sub-ports follow the order of the available sources, so hdpn is at index 1.
  EXPECT_EQ(subPorts[1]->GetID(), FourCC("hdpn"));
  EXPECT_EQ(subPorts[1]->GetType(), FourCC("gnrc"));
  // The names in the JSON leave out hdpn, so its name is null and not an empty string.
  EXPECT_EQ(subPorts[1]->GetName().Get(), nullptr);
  EXPECT_EQ(QBStringToStdString(subPorts[2]->GetName().Get()), "Line Out");
  // The configuration of a sub-port names the source it stands for.
  EXPECT_EQ(subPorts[0]->GetConfigs().at(0).mDataSources, std::vector<uint32_t>{FourCC("ispk")});
  // The sources were declared for output, so input gives an empty list.
  EXPECT_TRUE(device->CreateSubPorts(kCorvailObjectPropertyScopeInput).empty());

  // The caller owns the returned array, hence the release at the end of this block.
  const QBArrayRef list = device->CopyDataSourceList(kCorvailObjectPropertyScopeOutput);
  ASSERT_EQ(QBArrayGetCount(list), 3);
  const auto entry = [list](long inIndex) {
    return static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(list, inIndex));
  };
  // A source with a name has two keys, its ID and its name; one without a name has the ID alone.
  EXPECT_EQ(QBDictionaryGetCount(entry(0)), 2);
  EXPECT_EQ(QBDictionaryGetCount(entry(1)), 1);
  uint32_t id = 0;
  EXPECT_TRUE(ox::VLQBDictionary::GetUInt32(entry(1), Text("output destination ID").Get(), id));
  EXPECT_EQ(id, FourCC("hdpn"));
  QBRelease(list);

  // Without a number the source written is 0, which this device refuses.
  EXPECT_EQ(ErrorOf([&] { device->SetDataSource(kCorvailObjectPropertyScopeOutput, nullptr); }), "status nope");
  // The value is logged before the host refuses it.
  EXPECT_EQ(CountStartingWith(mSink, "Setting data source value of 0 HAL device"), 1u);
}

TEST_F(DeviceHALTest, TheTapSwitchReturnsOnceTheStreamListGrew) {
  auto device = AddAndMake(DeviceJson("Tapped", ", \"tapStream\": \"output\""));
  EXPECT_EQ(ox::HALGetPropertyArray(device->GetObjectID(), Addr("stm#", "inpt")).value.Value().size(), 0u);
  ox::Device_HAL_Common::EnableReferenceStream(*device, false, kCorvailObjectPropertyScopeOutput, false);
  // Read straight after the call without waiting: the input list has already grown from 0 to 1
  // when the call returns.
  EXPECT_EQ(ox::HALGetPropertyArray(device->GetObjectID(), Addr("stm#", "inpt")).value.Value().size(), 1u);
  EXPECT_EQ(CountText(mSink, "Device Tapped has 0 input streams before Enabling tapstream"), 1u);
  EXPECT_EQ(CountText(mSink, "Enabling reference stream property on device Tapped. status: 0"), 1u);
  // A device without the switch is left alone.
  auto plain = AddAndMake(DeviceJson("Plain"));
  ox::Device_HAL_Common::EnableReferenceStream(*plain, false, kCorvailObjectPropertyScopeOutput, false);
  // The count of input streams is logged even for a device without the switch; the line about
  // enabling is not.
  EXPECT_EQ(CountText(mSink, "Device Plain has 0 input streams before Enabling tapstream"), 1u);
  EXPECT_EQ(CountStartingWith(mSink, "Enabling reference stream property on device Plain"), 0u);
}

}  // namespace
}  // namespace physicaltest
