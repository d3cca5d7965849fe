/*
 * Gives the device kinds shared steps for equipping and driving their ports: pairing volume and
 * mute controls, switching data sources, checking property requests and building the built-in
 * microphone and ANC monitor ports. The controls made here go on the device's delete list, and the
 * assigning helpers do that before they tie a control to a port type. Lasting changes are made in
 * the device, its ports or the port manager, not in this code. Direction matters throughout, since
 * input and output are separate scopes on the same device.
 */
#include "physical/DeviceKindSupport.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "fennick/QBString.h"
#include "hal/MuteControl.h"
#include "volume/NullControl.h"
#include "corvail/FourCC.h"
#include "physical/Device_HAL_Common.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "objects/Localization.h"
#include "ports/BasicPort.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "ports/SubPortPolicy.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/MuteControl_HAL_Common.h"
#include "volume/VolumeControl.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace DeviceKindSupport {

// Does not return. The code is logged first because the exception text is fixed and does not carry
// it.
void ThrowUnsupportedPortType(uint32_t inPortType) {
  OX_LOG_ERROR(kLogArea_Device, "Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (%s).",
               FourCCToString(inPortType).c_str());
  OX_THROW(kLogArea_Device, std::logic_error, "Unsupported OrvexPortType.");
}

// For a direction without hardware controls: the port type still gets a volume and a mute, so both
// slots are filled.
void AddNullControlPair(PhysicalDevice& ioDevice, bool inIsOutput, uint32_t inPortType) {
  const auto mute = std::make_shared<MuteControl>();
  const auto volume = std::make_shared<NullControl>(false);
  ioDevice.AddControlToDeleteList(mute);
  ioDevice.AddControlToDeleteList(volume);
  ioDevice.AssignMuteControl(inIsOutput, inPortType, mute);
  ioDevice.AssignVolumeControl(inIsOutput, inPortType, volume);
}

void SetSubPortsActive(PhysicalDevice& ioDevice, SubPortPolicy* inPolicy, const std::vector<uint32_t>& inSubPorts,
                       bool inIsInput) {
  if (inPolicy == nullptr) {
    // The qualified name bypasses virtual dispatch. If an override in a device kind calls this
    // helper, a plain call would come straight back here and never end.
    ioDevice.PhysicalDevice::SetSubPortsActive(inSubPorts, inIsInput);
    return;
  }
  inPolicy->SetSubPortsActive(inSubPorts, inIsInput);
}

void CheckPropertyRequest(bool inHasProperty, const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                          const void* inQualifierData) {
  // Presence is checked before the qualifier, so a request for an absent property fails as
  // unsupported whatever qualifier came with it.
  CheckPropertySupported(inHasProperty, inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
}

// The answer is 1 for every device. Size and pointer are both checked before anything is written
// to the caller's buffer.
void StoreKnowableVolumeLevels(const CorvailPropertyAddress& inAddress, uint32_t& ioDataSize, void* outData) {
  CheckPropertyDataSizeExact(inAddress, ioDataSize, sizeof(uint32_t));
  CheckPropertyDataPointer("outData", outData, inAddress);
  StorePropertyData<uint32_t>(1, ioDataSize, outData);
}

void AssignOutputVolumeControl(PhysicalDevice& ioDevice, uint32_t inPortType,
                               const std::shared_ptr<VolumeControl>& inVolumeControl) {
  ioDevice.AddControlToDeleteList(inVolumeControl);
  // The output mute is made for the device's main element without first looking for 'mute'; the
  // input counterpart below does look and chooses between two kinds.
  const auto mute = std::make_shared<MuteControl_HAL_Common>(&ioDevice, kCorvailObjectPropertyScopeOutput, 0);
  ioDevice.AddControlToDeleteList(mute);
  ioDevice.AssignMuteControl(true, inPortType, mute);
  ioDevice.AssignVolumeControl(true, inPortType, inVolumeControl);
}

void AssignInputVolumeControl(Device_HAL_Common& ioDevice, uint32_t inPortType,
                              const std::shared_ptr<VolumeControl>& inVolumeControl) {
  ioDevice.AddControlToDeleteList(inVolumeControl);
  const CorvailPropertyAddress hardwareMute{corvail::FourCC("mute"), kCorvailObjectPropertyScopeInput, 0};
  std::shared_ptr<MuteControl> mute;
  // Only a device that has 'mute' in its input scope gets the control bound to it; any other gets
  // a plain MuteControl, so the port type is never left without one.
  if (CorvailObjectHasProperty(ioDevice.GetObjectID(), &hardwareMute)) {
    mute = std::make_shared<MuteControl_HAL_Common>(&ioDevice, kCorvailObjectPropertyScopeInput, 0);
  } else {
    mute = std::make_shared<MuteControl>();
  }
  ioDevice.AddControlToDeleteList(mute);
  ioDevice.AssignMuteControl(false, inPortType, mute);
  ioDevice.AssignVolumeControl(false, inPortType, inVolumeControl);
}

OutputControls MakeOutputControls(Device_HAL_Common& ioDevice, uint32_t inChannelCount) {
  OutputControls controls;
  // Mute comes first because creating the volume takes it as an argument.
  controls.mMute = ioDevice.CreateOutputMuteControls(inChannelCount);
  controls.mVolume = ioDevice.CreateOutputVolumeControls(inChannelCount, controls.mMute);
  // Must be noted before the replacement below, after which mVolume is no longer null and cannot
  // tell the two cases apart.
  controls.mHardwareVolume = controls.mVolume != nullptr;
  if (controls.mVolume == nullptr) {
    controls.mVolume = std::make_shared<NullControl>(false);
    ioDevice.AddControlToDeleteList(controls.mVolume);
  }
  // A hardware mute is kept only beside a hardware volume. With mute alone, the result is a
  // NullControl, a plain MuteControl and mHardwareVolume false; with volume alone, the volume
  // stays and only the mute is filled in.
  if (controls.mMute == nullptr || !controls.mHardwareVolume) {
    controls.mMute = std::make_shared<MuteControl>();
    ioDevice.AddControlToDeleteList(controls.mMute);
  }
  return controls;
}

void ActivateDataSourceSubPort(Device_HAL_Common& ioDevice, const std::vector<uint32_t>& inSubPorts, bool inIsInput,
                               const std::function<bool(uint32_t inPortType)>& inIsInputPortType) {
  // The write below can select one source, so a longer list breaks the precondition. An empty list
  // leaves the current source as it is.
  OX_PRECONDITION(kLogArea_Device, inSubPorts.size() <= 1);
  if (inSubPorts.empty()) return;
  const uint32_t id = inSubPorts.front();
  OX_LOG_DETAILS(kLogArea_Device, "Attempting to activate sub-port with ID %u", id);
  for (const std::shared_ptr<Port>& port : ioDevice.CopyPorts()) {
    const std::vector<uint32_t> ids = port->CopyAvailableSubPortIDs(corvail::FourCC("imdf"));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
    const bool portIsInput = inIsInputPortType(port->GetPortType());
    // The port was found by ID alone, so its direction is still open. An ID that belongs to an
    // input port, requested with inIsInput false, throws here instead of switching the input
    // source.
    if (portIsInput != inIsInput) {
      const std::string description = port->GetDescription();
      OX_THROW(kLogArea_Device, std::logic_error, "Scope of Port (%s) does not match scope of input parameter",
               description.c_str());
    }
    const CorvailPropertyScope scope = portIsInput ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput;
    // The first port that lists the ID decides the scope and ends the search, so leaving the loop
    // means that no port knows the ID.
    ioDevice.SetPropertyData({corvail::FourCC("ssrc"), scope, 0}, 0, nullptr, sizeof(id), &id);
    return;
  }
  OX_THROW(kLogArea_Device, std::logic_error, "Could not locate sub-port with ID: %u in order to activate it.", id);
}

void ActivateCurrentDataSource(Device_HAL_Common& ioDevice, const std::shared_ptr<Port>& inPort,
                               CorvailPropertyScope inScope) {
  const CorvailPropertyAddress list{corvail::FourCC("ssc#"), inScope, 0};
  // A missing port, or a device without 'ssc#' in this scope, has no source to take over and is no
  // error.
  if (inPort == nullptr || !CorvailObjectHasProperty(ioDevice.GetObjectID(), &list)) return;
  const HALPropertyResult<uint32_t> current =
      HALGetPropertyValue<uint32_t>(ioDevice.GetObjectID(), {corvail::FourCC("ssrc"), inScope, 0});
  // A failed read or an absent value also ends quietly and leaves the active sub-ports unchanged.
  if (current.status != 0 || !current.value) return;
  // One sub-port: the device takes its data sources and the port marks it active, as a route would.
  const uint32_t id = current.value.Value();
  // The direction comes from the port's flags while the source was read in inScope, so the caller
  // must pass the scope that fits the port.
  const bool input = (inPort->GetFlags() & kPortFlag_Input) != 0;
  OX_LOG(kLogLevel_Details, kLogArea_Device, "Activating current data source %s of port %s.", FourCCToString(id).c_str(),
         inPort->GetDescription().c_str());
  // The device gets the data sources the port maps this ID to, while the port is told the ID
  // itself. If the device throws, the port is not marked active.
  ioDevice.SetSubPortsActive(inPort->CopyDataSourcesForInternalSubPortID(id), input);
  inPort->SetActiveSubPort(id);
}

std::unique_ptr<HALPropertySynchronizer> MakeSynchronizerIfPresent(CorvailObjectID inObjectID,
                                                                   const CorvailPropertyAddress& inAddress) {
  // Callers must expect null, which means the object lacks the property and there is nothing to
  // synchronize on.
  if (!CorvailObjectHasProperty(inObjectID, &inAddress)) return nullptr;
  return std::make_unique<HALPropertySynchronizer>(inObjectID, inAddress);
}

VLQBString MakeText(const char* inText) {
  return VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8));
}

PortLocalizedName FixedName(const char* inName) { return PortLocalizedName(MakeText(inName), {}, {}); }

std::unique_ptr<Port> MakeBuiltInMicrophonePort(PhysicalDevice* inDevice, const TransducerDatabase& inTransducerDatabase) {
  std::string name;
  const TL::QB::ObjectRef answer(TXCopyAnswer("device-name-localized"));
  // The answer can be missing or of another type, so the type is tested before the cast. Either
  // way the port is still made, only without the device's name in front.
  if (answer && QBGetTypeID(answer.get()) == QBStringGetTypeID()) {
    name = QBStringToStdString(static_cast<QBStringRef>(answer.get())) + " ";
  } else {
    OX_LOG_WARNING(kLogArea_Device, "Could not retrieve localized device name");
  }
  // With the device name "Phone" and the localized text "Microphone" this gives "Phone
  // Microphone"; without a device name, just "Microphone".
  name += detail::PortText(Localization::CopyLocalizedString(corvail::FourCC("pmbi")));
  OX_LOG_MINUTIAE(kLogArea_Device, "Localized microphone name: '%s'", name.c_str());
  OX_LOG_DETAILS(kLogArea_Device, "creating an internal microphone port");
  return std::make_unique<Port_MicrophoneBuiltIn_Kelvane>(inDevice, std::vector<uint32_t>(), FixedName(name.c_str()),
                                                          MakeText("Built-In Microphone"), inTransducerDatabase);
}

namespace {
// MakeANCMonitorPort creates the port with this type and RefreshANCMonitorPort searches by it, so
// both must use the same code.
constexpr uint32_t kANCMonitorPortType = corvail::FourCC("panc");
}  // namespace

std::unique_ptr<Port> MakeANCMonitorPort(PhysicalDevice* inDevice, SubPortList inSubPorts,
                                         std::function<bool()> inAvailable) {
  // Built on the first call and kept until the process ends, so it outlives the ports made from
  // it.
  static const PortTypeDescriptor sDescriptor{kANCMonitorPortType, corvail::FourCC("pcxx"), {}, {corvail::FourCC("vdwc")},
                                              0x421};
  return std::make_unique<DynamicPort>(sDescriptor, inDevice, std::vector<uint32_t>(), FixedName("ANC Monitor"),
                                       MakeText("ANC Monitor"), std::move(inSubPorts), "", std::move(inAvailable));
}

bool IsANCMonitorPortAvailable() {
  const SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  // Both settings must agree, so a change in either one can make the port appear or vanish.
  return settings.GetANCPreference() == 0 && settings.GetHearingAidCompliancePreference() == corvail::FourCC("!hac");
}

void RefreshANCMonitorPort(Device_HAL_Common& inDevice, int32_t inArea) {
  PortFilter filter;
  filter.mPortTypes = {kANCMonitorPortType};
  const PortList ports = inDevice.CopyPortsMatching(filter);
  // A device may have no such port, which returns quietly below, or one. Two or more would leave
  // it unclear which to update, so that throws.
  OX_THROW_IF(inArea, ports.size() > 1, std::runtime_error, "Encountered more than one ANC port in device %s",
              inDevice.GetDescription().c_str());
  if (ports.empty()) return;
  OX_THROW_IF_NULL(inArea, ports.front(), std::runtime_error, "Encountered a NULL ANC port");
  // The port type does not prove the class, and the dynamic update needs a DynamicPort, so the
  // cast is checked.
  auto* const port = dynamic_cast<DynamicPort*>(ports.front().get());
  OX_THROW_IF_NULL(inArea, port, std::runtime_error, "Encountered a NULL ANC port");
  // Has to be read before the update, which may change the answer.
  const bool wasConnected = port->IsConnected();
  port->UpdateDynamicState();
  // Only a real change is announced: connected to disconnected, or the reverse, goes on to the
  // port manager, while an unchanged state stops here.
  if (port->IsConnected() == wasConnected) return;
  PortManager::GetInstance().UpdatePorts({{corvail::FourCC("ncru"), {ports.front()}}}, false);
}

}  // namespace DeviceKindSupport
}  // namespace ox
