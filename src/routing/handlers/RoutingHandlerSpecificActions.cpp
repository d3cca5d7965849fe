/*
 * Changes device, port and aggregate state on behalf of a route. An action checks what it needs in
 * its constructor or at the start of Do, writes the new state in Do and, where it has something to
 * restore, writes that in Undo. The noise-cancellation action works differently: its effect lasts
 * from construction to destruction, and IO notifications rather than Do start and stop its
 * monitor. The speaker action has to be built before the configuration changes, because its
 * constructor derives the undo value from the speaker's current data sources.
 */
#include "routing/handlers/RoutingHandlerSpecificActions.h"

#include <stdexcept>
#include <vector>

#include "anc/AggregateDevice_ANCMonitor.h"
#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr int32_t kArea = kLogArea_RoutingHandler;
// These two port types are both the filter the monitor registers with and the keys it looks up in
// a notification, so the two uses must stay in step.
constexpr uint32_t kSpeaker = FourCC("pspk");
constexpr uint32_t kReceiver = FourCC("prec");

CorvailPropertyAddress Global(uint32_t inSelector) { return {inSelector, FourCC("glob"), 0}; }

// The data sources a device answers through its own property protocol, as 32-bit codes.
std::vector<uint32_t> ReadDataSources(const PhysicalDevice& inDevice, const CorvailPropertyAddress& inAddress) {
  // Starting from the unknown-property error sends a device without the property to the same throw
  // as a failed read, so an empty list is returned only after a successful one.
  CorvailStatus status = kCorvailHardwareUnknownPropertyError;
  std::vector<uint32_t> codes;
  if (ObjectHasProperty(inDevice, inAddress)) {
    uint32_t size = ObjectGetPropertyDataSize(inDevice, inAddress, 0, nullptr);
    // Only whole codes are kept: a reported size of 10 bytes gives 2 codes, and size is then set
    // to 8 so that the read is never offered more room than the vector has.
    codes.resize(size / sizeof(uint32_t));
    size = static_cast<uint32_t>(codes.size() * sizeof(uint32_t));
    status = ObjectGetPropertyData(inDevice, inAddress, 0, nullptr, size, codes.data());
    // The length has to match the codes counted by size, since the caller compares whole vectors
    // and a leftover zero entry would spoil a match.
    codes.resize(size / sizeof(uint32_t));
  }
  OX_THROW_IF_ERROR(kArea, status, "Could not read the speaker's data sources");
  return codes;
}

}  // namespace

RoutingHandlerAction_BluetoothSoftwareVolume::RoutingHandlerAction_BluetoothSoftwareVolume(PhysicalDevice* inDevice,
                                                                                           uint32_t inMode)
    : mDevice(inDevice), mMode(inMode) {
  // Checked once here; Do and Undo dereference the pointer without testing it again.
  OX_PRECONDITION(kArea, mDevice != nullptr);
}

void RoutingHandlerAction_BluetoothSoftwareVolume::Do() {
  const std::string device = detail::PortText(mDevice->CopyUID());
  const CorvailPropertyAddress enable = Global(FourCC("swen"));
  const std::string enableText = FourCCToString(enable.mSelector);
  // Each of the three checks ends Do with a note instead of an error, so a headset without the
  // feature does not stop the route. 'swsp' is only tested for presence; the mode itself goes to
  // 'swen'.
  if (!mDevice->HasProperty(Global(FourCC("swsp")))) {
    OX_LOG_NOTE(kArea, "Software volume mode (%s) is not supported on device %s", "swsp", device.c_str());
    return;
  }
  if (!mDevice->HasProperty(enable)) {
    OX_LOG_NOTE(kArea, "Property %s is not available on device %s", enableText.c_str(), device.c_str());
    return;
  }
  if (!mDevice->IsPropertySettable(enable)) {
    OX_LOG_NOTE(kArea, "Property %s is not settable on device %s", enableText.c_str(), device.c_str());
    return;
  }
  OX_LOG_NOTE(kArea, "Setting property(%s) = %u for device %s", enableText.c_str(), mMode, device.c_str());
  mDevice->SetPropertyData(enable, 0, nullptr, sizeof(mMode), &mMode);
}

void RoutingHandlerAction_BluetoothSoftwareVolume::Undo() {
  const CorvailPropertyAddress enable = Global(FourCC("swen"));
  // Asks the device afresh, since no record is kept of what Do found.
  if (!mDevice->HasProperty(enable)) return;
  OX_LOG_NOTE(kArea, "Resetting property(%s) = %u for device %s back to its old value",
              FourCCToString(enable.mSelector).c_str(), mPreviousValue, detail::PortText(mDevice->CopyUID()).c_str());
  mDevice->SetPropertyData(enable, 0, nullptr, sizeof(mPreviousValue), &mPreviousValue);
}

RoutingHandlerAction_EnableANCMonitor::RoutingHandlerAction_EnableANCMonitor(
    const PhysicalDevicePortAssociation& inANCAssociation, PhysicalDevice* inOutputDevice, Port* inMicrophonePort,
    Port* inOutputPort, uint32_t inDeviceType, const DiagnosticsContext& inDiagnostics) {
  mRegistration.mValues = {kSpeaker, kReceiver};
  mRegistration.mTypes = {DeviceInfoNotificationType::IODidStart, DeviceInfoNotificationType::IODidStop};
  mRegistration.mProc = &RoutingHandlerAction_EnableANCMonitor::HandleIOStateChange;
  // The listener gets a bare pointer to this object, so the action must stay at one address until
  // its destructor has unregistered it.
  mRegistration.mClientData = this;
  mMonitor = std::make_unique<AggregateDevice_ANCMonitor>(inANCAssociation, inOutputDevice, inMicrophonePort,
                                                          inOutputPort, inDeviceType, inDiagnostics,
                                                          AggregateDevice::IODelegateList());
  // Registration comes last because a notification may arrive on the listener's queue straight
  // away, and the handler dereferences mMonitor. If building the monitor throws, nothing has been
  // registered.
  DeviceInfoListener::GetInstance().AddListener(mRegistration);
}

// The listener goes first: destroying the monitor while still registered would let a notification
// reach a null mMonitor. The barrier is there because an exception leaving a destructor ends the
// process.
RoutingHandlerAction_EnableANCMonitor::~RoutingHandlerAction_EnableANCMonitor() {
  // Late in the teardown the listener service may be gone already; the monitor goes regardless.
  ExceptionBarrier([this] { DeviceInfoListener::GetInstance().RemoveListener(mRegistration); },
                   "RoutingHandlerSpecificActions.cpp", __LINE__);
  mMonitor.reset();
}

Option<std::string> RoutingHandlerAction_EnableANCMonitor::GetDescription() const {
  return Option<std::string>(mMonitor->GetDescription());
}

const AggregateDevice& RoutingHandlerAction_EnableANCMonitor::GetMonitor() const { return *mMonitor; }

// The listener calls a plain function, so the object travels as the client data. The device
// identity is ignored; the port types alone decide.
void RoutingHandlerAction_EnableANCMonitor::HandleIOStateChange(const DeviceIdentity&,
                                                                const std::set<uint32_t>& inPortTypes,
                                                                DeviceInfoNotificationType inType, void* inClientData) {
  static_cast<RoutingHandlerAction_EnableANCMonitor*>(inClientData)->HandleIOStateChange(inPortTypes, inType);
}

void RoutingHandlerAction_EnableANCMonitor::HandleIOStateChange(const std::set<uint32_t>& inPortTypes,
                                                                DeviceInfoNotificationType inType) {
  // Exactly one of the two flags may be set. Both or neither throws, which is why testing speaker
  // alone is enough for the log text below.
  const bool speaker = inPortTypes.count(kSpeaker) != 0;
  const bool receiver = inPortTypes.count(kReceiver) != 0;
  OX_THROW_IF(kArea, speaker && receiver, std::logic_error,
              "Speaker and receiver are mutually exclusive but received update on both");
  OX_THROW_IF(kArea, !speaker && !receiver, std::logic_error,
              "Listener updated about IO state, but IO did not change on any ANC-relevant port type");
  OX_LOG_DETAILS(kArea, "Device IO state has changed to '%s' for port %s",
                 DeviceInfoListener::NotificationTypeToString(inType), speaker ? "pspk" : "prec");
  const bool started = inType == DeviceInfoNotificationType::IODidStart;
  const bool stopped = inType == DeviceInfoNotificationType::IODidStop;
  // Speaker and receiver work in opposite directions: 'pspk' starting or 'prec' stopping stops the
  // monitor, while 'prec' starting or 'pspk' stopping starts it. A notification of another type
  // does neither.
  if ((speaker && started) || (receiver && stopped)) mMonitor->StopIO(NonNullIOProc);
  if ((speaker && stopped) || (receiver && started)) mMonitor->StartIO(NonNullIOProc);
}

// Works backwards from the data sources the speaker reports now to the configuration key that
// would produce them, and keeps that key for Undo. The route's identity is copied, so Undo does
// not need the route object.
RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration::RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration(
    PhysicalDevice& inSpeaker, int32_t inConfiguration, const ConcreteRoute& inRoute,
    const SpeakerChannelConfigurationMap& inConfigurations)
    : mSpeaker(inSpeaker), mConfiguration(inConfiguration), mIdentity(inRoute.mIdentity) {
  OX_PRECONDITION(kArea, DeviceHasSpeakerChannelsProperty(mSpeaker));
  const std::vector<uint32_t> telemetry = ReadDataSources(mSpeaker, {FourCC("ssrc"), FourCC("inpt"), 0});
  const std::vector<uint32_t> output = ReadDataSources(mSpeaker, {FourCC("SChs"), FourCC("outp"), 0});
  for (const auto& [key, configuration] : inConfigurations) {
    // Both lists must be equal in content and order; the same codes in another order do not match.
    // The first matching entry in the map's order wins.
    if (configuration.mTelemetryDataSources == telemetry && configuration.mOutputDataSources == output) {
      mPreviousConfiguration = key;
      return;
    }
  }
  // Throwing here means that no action exists, and so no change can be made, without a known
  // configuration to return to.
  OX_THROW(kArea, std::logic_error, "Unable to find Channel Configuration for Data Sources: (Telemetry: %s, Output: %s)",
           FourCCListToString(telemetry).c_str(), FourCCListToString(output).c_str());
}

void RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration::Do() { Apply(mConfiguration); }

void RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration::Undo() { Apply(mPreviousConfiguration); }

void RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration::Apply(int32_t inConfiguration) {
  // Only the speaker kind keeps a configuration.
  auto* const speaker = dynamic_cast<Device_Speaker_Kelvane*>(&mSpeaker);
  // A device of another class makes the cast yield null. The channels property is checked again on
  // each call, because Undo may run long after construction.
  OX_PRECONDITION(kArea, speaker != nullptr && DeviceHasSpeakerChannelsProperty(*speaker));
  speaker->UpdateChannelConfiguration(inConfiguration, mIdentity);
}

// Undo walks the ports in the same order as Do, not in reverse. The list's shared pointers keep
// the ports alive between the two.
void RoutingHandlerAction_SetSplitterActive::Apply(bool inInSplitterRoute) const {
  for (const std::shared_ptr<Port>& port : mPorts) port->SetInSplitterRoute(inInSplitterRoute);
}

// Tries the targets in table order and writes to the first one the aggregate has, so at most one
// processor receives the budget.
void RoutingHandlerAction_ReApplyYalvekPowerBudget::Do() {
  struct Target {
    uint32_t mProperty;
    uint32_t mProcessor;
  };
  static constexpr Target kTargets[] = {{0xfa08, FourCC("spp3")}, {0xfa64, FourCC("ylk1")}};
  for (const Target& target : kTargets) {
    // A null budget skips both targets and ends at the closing note without a write.
    if (mBudget == nullptr || !mAggregate.HasDSPProperty(target.mProcessor, target.mProperty, 0, true)) continue;
    OX_LOG_NOTE(kArea, "Re-apply Yalvek Budget: Setting property %s for MR %s Budget Value = %s",
                FourCCToString(target.mProperty).c_str(), FourCCToString(target.mProcessor).c_str(),
                QBDictionaryToString(mBudget).c_str());
    // The property's data is the dictionary reference itself, not the dictionary's contents, so
    // the call gets the address of a local reference and the size of a pointer.
    const QBDictionaryRef budget = mBudget;
    ExceptionBarrier(
        [&] { mAggregate.SetDSPProperty(target.mProcessor, target.mProperty, &budget, sizeof(budget), true, 0); },
        "RoutingHandlerSpecificActions.cpp", __LINE__);
    // The second target stands in for a missing property, not for a failed write, so the loop ends
    // here once a write has been tried.
    return;
  }
  OX_LOG_NOTE(kArea,
              "Re-apply Yalvek Budget: DSPChain does not have any of the Yalvek power budget properties present (%s for "
              "MR %s), or (%s for MR %s), nor their corresponding graph properties.",
              FourCCToString(kTargets[0].mProperty).c_str(), FourCCToString(kTargets[0].mProcessor).c_str(),
              FourCCToString(kTargets[1].mProperty).c_str(), FourCCToString(kTargets[1].mProcessor).c_str());
}

}  // namespace ox
