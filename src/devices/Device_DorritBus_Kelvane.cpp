#include "devices/Device_DorritBus_Kelvane.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/OstrelVolumeProperties.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "physical/HALPropertyReaders.h"
#include "ports/BasicPort.h"
#include "ports/HeadsetJackHandler.h"
#include "ports/PortManager.h"
#include "ports/Port_OstrelLineOut_Kelvane.h"
#include "ports/Port_SpeakerTelemetry_Kelvane.h"
#include "ports/Port_WiredBase_Kelvane.h"
#include "ports/SubPort.h"
#include "services/OstrelManager.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/InputVolumeControl_HAL_Common.h"
#include "volume/NullControl.h"
#include "physical/OutputVolumeControl_HAL_Common.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr CorvailPropertyScope kOutput = FourCC("outp");
constexpr CorvailPropertyScope kInput = FourCC("inpt");
constexpr CorvailPropertyElement kAccessoryElement = 1;
constexpr uint32_t kLineOutAccessoryPort = FourCC("lnou");
constexpr uint32_t kHeadsetMicrophoneSubPort = FourCC("emic");

// The accessory's own answers on element 1.
bool IsAccessorySelector(const CorvailPropertyAddress& inAddress) {
  switch (inAddress.mSelector) {
    case FourCC("mute"):
    case FourCC("vcsp"):
    case FourCC("vold"):
    case FourCC("vdb#"):
      return inAddress.mElement == kAccessoryElement;
    default:
      return false;
  }
}

bool IsOwnAddress(const CorvailPropertyAddress& inAddress) {
  return inAddress.mSelector == FourCC("mavd") || IsAccessorySelector(inAddress);
}

PortTypeDescriptor WiredDescriptor(uint32_t inPortType) {
  switch (inPortType) {
    case FourCC("phpw"):
      return {inPortType, FourCC("pcwi"), Option<uint32_t>(FourCC("ephp")), {FourCC("vdwc")}, 0x616};
    case FourCC("pmwi"):
      return {inPortType, FourCC("pcwi"), {}, {FourCC("vdwc")}, 0x617};
    default:
      return {inPortType, FourCC("pcwi"), Option<uint32_t>(FourCC("epun")), {FourCC("vdwc")}, 0x41e};
  }
}

uint32_t StreamTerminal(const Stream_HAL_Common& inStream, CorvailPropertyScope inScope) {
  const HALPropertyResult<uint32_t> terminal = HALGetPropertyValue<uint32_t>(inStream.GetStreamID(), {FourCC("term"), inScope, 0});
  return terminal.status == 0 && terminal.value ? terminal.value.Value() : 0;
}

bool IsPhoneClass() { return TXGetSInt64Answer("DeviceClassNumber", 0) == 1; }

PortList PortsOfType(const Device_HAL_Common& inDevice, uint32_t inPortType) {
  PortFilter filter;
  filter.mPortTypes = {inPortType};
  return inDevice.CopyPortsMatching(filter);
}

}  // namespace

Device_DorritBus_Kelvane::Device_DorritBus_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_OwnListeners(inObjectID, inUID) {
  OX_LOG_DETAILS(kLogArea_DorritBus, "Constructing DorritBus device with UID \"%s\".",
                 detail::PortText(CopyUID()).c_str());
}

Device_DorritBus_Kelvane::~Device_DorritBus_Kelvane() = default;

bool Device_DorritBus_Kelvane::IsT47Accessory() const {
  const HALPropertyResult<QBDictionaryHolder> info =
      HALGetPropertyObject<QBDictionaryHolder>(GetObjectID(), {FourCC("head"), FourCC("glob"), 0});
  if (info.status != 0 || !info.value || info.value.Value().Get() == nullptr) return false;
  return QBDictionaryGetCount(static_cast<QBDictionaryRef>(info.value.Value().Get())) == 0;
}

bool Device_DorritBus_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  CreatePorts();
  return true;
}

void Device_DorritBus_Kelvane::CreatePorts() {
  for (uint32_t i = 0; i < GetNumberStreams(false); ++i) {
    const std::shared_ptr<Stream_HAL_Common> stream = CopyStreamByIndex(false, i);
    const uint32_t terminal = StreamTerminal(*stream, kInput);
    if (terminal == FourCC("hmic") && IsT47Accessory()) {
      OX_LOG_INFO(kLogArea_DorritBus, "creating T47 input port subtype");
      auto microphone = std::make_unique<BasicPort>(WiredDescriptor(FourCC("pmwi")), this, std::vector<uint32_t>(),
                                                    PortLocalizedName(FourCC("pmwi")),
                                                    DeviceKindSupport::MakeText("Dorritbus Headset Microphone"),
                                                    SubPort::CreateGenericSubPorts({kHeadsetMicrophoneSubPort}), "");
      microphone->SetSubType(FourCC("wt47"));
      AddPort(std::move(microphone));
      const CorvailPropertyAddress inputVolume{FourCC("vold"), kInput, 0};
      if (!Device_HAL_Common::HasProperty(inputVolume)) {
        DeviceKindSupport::AddNullControlPair(*this, false, FourCC("pmwi"));
      } else {
        auto volume = std::make_shared<InputVolumeControl_HAL_Common>(this, kInput, 0, 0, 0x3b);
        AddControlToDeleteList(volume);
        AssignVolumeControl(false, FourCC("pmwi"), volume);
      }
      continue;
    }
    const HALPropertyResult<uint32_t> tap = HALGetPropertyValue<uint32_t>(stream->GetStreamID(), {FourCC("taps"), FourCC("glob"), 0});
    if (terminal == FourCC("hdph") && tap.status == 0 && tap.value && tap.value.Value() != 0) {
      OX_LOG_INFO(kLogArea_DorritBus, "Creating port for headphone reference stream");
      AddPort(std::make_unique<Port_WiredTapStream_Kelvane>(this, DeviceKindSupport::MakeText("Dorritbus Headphones Reference")));
      continue;
    }
    OX_LOG_INFO(kLogArea_DorritBus, "Ignoring headset input stream (%u, %s)", i, FourCCToString(terminal).c_str());
  }
  if (GetNumberStreams(true) == 0) return;
  const std::shared_ptr<Stream_HAL_Common> output = CopyStreamByIndex(true, 0);
  OX_PRECONDITION(kLogArea_DorritBus, output != nullptr);
  CreateOutputPorts(StreamTerminal(*output, kOutput));
}

void Device_DorritBus_Kelvane::CreateOutputPorts(uint32_t inTerminal) {
  switch (inTerminal) {
    case FourCC("line"):
      OX_LOG_INFO(kLogArea_DorritBus, "creating a Dorritbus LineOut port");
      AddPort(std::make_unique<BasicPort>(WiredDescriptor(FourCC("plou")), this, std::vector<uint32_t>(),
                                          PortLocalizedName(FourCC("plou")), DeviceKindSupport::MakeText("Dorritbus LineOut"),
                                          SubPortList{}, ""));
      CreateOutputVolumeControl(FourCC("plou"), 0);
      return;
    case FourCC("lnos"): {
      AddPort(MakeOstrelLineOutPort(this, CopyUID()));
      OX_LOG_INFO(kLogArea_DorritBus, "creating an Ostrel Dorritbus LineOut port");
      mIsOstrelLineOut = true;
      OstrelManager& accessory = OstrelManager::GetInstance();
      accessory.AddPortConnectionListener(&HandleOstrelPortConnectionChanged, this);
      UpdateOstrelLineOutConnection(kLineOutAccessoryPort);
      accessory.AddVolumeSupportListener(kLineOutAccessoryPort, &HandleOstrelVolumeSupportChanged, this);
      CreateOutputVolumeControl(FourCC("plou"), FourCC("lnos"));
      return;
    }
    case FourCC("hdph"):
      if (!IsT47Accessory()) {
        CreateWiredHeadsetPorts();
        return;
      }
      {
        OX_LOG_INFO(kLogArea_DorritBus, "creating T47 output port subtype");
        auto headphones = std::make_unique<BasicPort>(WiredDescriptor(FourCC("phpw")), this, std::vector<uint32_t>(),
                                                      PortLocalizedName(FourCC("phpw")),
                                                      DeviceKindSupport::MakeText("Dorritbus Headphones"), SubPortList{}, "");
        headphones->SetSubType(FourCC("ht47"));
        AddPort(std::move(headphones));
        CreateOutputVolumeControl(FourCC("phpw"), FourCC("ht47"));
      }
      return;
    default: {
      const std::string terminal = FourCCToString(inTerminal);
      OX_THROW(kLogArea_DorritBus, std::runtime_error, "Unknown Stream Terminal Type :%s", terminal.c_str());
    }
  }
}

void Device_DorritBus_Kelvane::CreateWiredHeadsetPorts() {
  std::shared_ptr<Port> headphones = std::make_shared<Port_HeadphonesWired_Kelvane>(this, false);
  OX_LOG_INFO(kLogArea_DorritBus, "creating a wired-microphone port");
  std::shared_ptr<Port> microphone =
      std::make_shared<Port_MicrophoneWired_Kelvane>(this, SubPort::CreateGenericSubPorts({kHeadsetMicrophoneSubPort}));
  microphone->AddSiblingPort(headphones);
  headphones->AddSiblingPort(microphone);
  RegisterPort(this, microphone);
  RegisterPort(this, headphones);
  // One pair of controls serves the headset and its text-telephone ports.
  auto output = std::make_shared<OutputVolumeControl_HAL_Common>(this, 0, 0x4a, -76.0, 2.0);
  auto input = std::make_shared<InputVolumeControl_HAL_Common>(this, kInput, 0, 0, 0x3b);
  DeviceKindSupport::AssignOutputVolumeControl(*this, FourCC("phpw"), output);
  DeviceKindSupport::AssignInputVolumeControl(*this, FourCC("pmwi"), input);
  if (IsPhoneClass()) {
    OX_LOG_INFO(kLogArea_DorritBus, "creating TTY ports");
    std::shared_ptr<Port> ttyInput =
        std::make_shared<Port_TTYInput_Kelvane>(this, SubPort::CreateGenericSubPorts({kHeadsetMicrophoneSubPort}));
    std::shared_ptr<Port> ttyOutput = std::make_shared<Port_TTYOutput_Kelvane>(this, SubPortList{});
    ttyInput->AddSiblingPort(ttyOutput);
    ttyOutput->AddSiblingPort(ttyInput);
    RegisterPort(this, ttyInput);
    RegisterPort(this, ttyOutput);
    OX_LOG_INFO(kLogArea_DorritBus, "creating TTY controls");
    AssignMuteControl(true, FourCC("ptto"), GetMuteControl(true, FourCC("phpw")).lock());
    AssignVolumeControl(true, FourCC("ptto"), output);
    AssignMuteControl(false, FourCC("ptti"), GetMuteControl(false, FourCC("pmwi")).lock());
    AssignVolumeControl(false, FourCC("ptti"), input);
  }
  CreateHeadsetJackHandler();
}

void Device_DorritBus_Kelvane::CreateHeadsetJackHandler() {
  OX_PRECONDITION(kLogArea_DorritBus, mHeadsetJackHandler == nullptr);
  const CorvailPropertyAddress outputJack{FourCC("jack"), kOutput, 0};
  const CorvailPropertyAddress inputJack{FourCC("jack"), kInput, 0};
  const bool hasOutputJack = Device_HAL_Common::HasProperty(outputJack);
  const bool hasInputJack = Device_HAL_Common::HasProperty(inputJack);
  const bool phone = IsPhoneClass();
  struct Entry {
    uint32_t mType;
    bool mExpected;
  };
  const Entry table[] = {{FourCC("phpw"), hasOutputJack},
                         {FourCC("pmwi"), hasInputJack},
                         {FourCC("ptti"), hasInputJack && phone},
                         {FourCC("ptto"), hasOutputJack && phone}};
  Port_WiredBase_Kelvane* ports[4] = {nullptr, nullptr, nullptr, nullptr};
  for (size_t i = 0; i < 4; ++i) {
    const PortList found = PortsOfType(*this, table[i].mType);
    const uint32_t expected = table[i].mExpected ? 1 : 0;
    OX_ASSERT(kLogArea_DorritBus, found.size() == expected, "Found %u ports of type '%s' (expected %u)",
              static_cast<unsigned>(found.size()), FourCCToString(table[i].mType).c_str(), expected);
    if (expected == 1 && found.size() == 1) ports[i] = dynamic_cast<Port_WiredBase_Kelvane*>(found.front().get());
  }
  mHeadsetJackHandler = std::make_unique<HeadsetJackHandler>(ports[0], ports[1], ports[2], ports[3], this);
}

void Device_DorritBus_Kelvane::CreateOutputVolumeControl(uint32_t inPortType, uint32_t inSubCode) {
  if (Device_HAL_Common::HasProperty({FourCC("vold"), kOutput, 0})) {
    OX_LOG_INFO(kLogArea_DorritBus, "Creating Output Volume Control");
    DeviceKindSupport::AssignOutputVolumeControl(
        *this, inPortType, std::make_shared<OutputVolumeControl_HAL_Common>(this, kOutput, 0, 0, 0x4a, nullptr));
    return;
  }
  if (inSubCode == FourCC("lnos")) {
    OX_LOG_INFO(kLogArea_DorritBus, "Creating Output Volume Control for Ostrel device");
    auto volume = std::make_shared<OutputVolumeControl_HAL_Common>(this, kOutput, kAccessoryElement, 0, 2, nullptr);
    auto mute = std::make_shared<MuteControl>();
    AddControlToDeleteList(volume);
    AddControlToDeleteList(mute);
    AssignMuteControl(true, inPortType, mute);
    AssignVolumeControl(true, inPortType, volume);
    return;
  }
  OX_LOG_INFO(kLogArea_DorritBus, "Creating NULL Output Volume Control");
  DeviceKindSupport::AddNullControlPair(*this, true, inPortType);
}

void Device_DorritBus_Kelvane::UpdateOstrelLineOutConnection(uint32_t inPortType) {
  if (inPortType != kLineOutAccessoryPort) return;
  const PortList ports = PortsOfType(*this, FourCC("plou"));
  OX_THROW_IF(kLogArea_DorritBus, ports.size() != 1, std::runtime_error,
              "Found %lu ports of type '%s' in device %s (looking for exactly 1)",
              static_cast<unsigned long>(ports.size()), "plou", GetDescription().c_str());
  auto* const lineOut = dynamic_cast<Port_OstrelLineOut_Kelvane*>(ports.front().get());
  OX_THROW_IF_NULL(kLogArea_DorritBus, lineOut, std::runtime_error, "The line out is not the accessory's.");
  const bool wasConnected = lineOut->IsConnected();
  lineOut->RefreshConnectedState();
  if (lineOut->IsConnected() != wasConnected) PortManager::GetInstance().UpdatePortConnectionState(ports.front());
}

void Device_DorritBus_Kelvane::HandleOstrelPortConnectionChanged(uint32_t inPortType, void* inClientData) {
  OX_PRECONDITION(kLogArea_DorritBus, inClientData != nullptr);
  static_cast<Device_DorritBus_Kelvane*>(inClientData)->UpdateOstrelLineOutConnection(inPortType);
}

void Device_DorritBus_Kelvane::HandleOstrelVolumeSupportChanged(uint32_t inPortType, void* inClientData) {
  OX_PRECONDITION(kLogArea_DorritBus, inClientData != nullptr);
  if (inPortType != kLineOutAccessoryPort) return;
  auto& device = *static_cast<Device_DorritBus_Kelvane*>(inClientData);
  const CorvailPropertyAddress support{FourCC("vcsp"), kOutput, kAccessoryElement};
  device.TriggerOwnListeners(support);
}

void Device_DorritBus_Kelvane::UnregisterAllPorts() {
  OstrelManager* const accessory = OstrelManager::FindInstance();
  if (mIsOstrelLineOut && accessory != nullptr) {
    accessory->RemoveVolumeSupportListener(kLineOutAccessoryPort, &HandleOstrelVolumeSupportChanged);
    accessory->RemovePortConnectionListener(&HandleOstrelPortConnectionChanged);
    mIsOstrelLineOut = false;
  }
  if (mHeadsetJackHandler != nullptr) mHeadsetJackHandler->Invalidate();
  RemoveAllPropertyListeners();
  Device_HAL_Common::UnregisterAllPorts();
}

CorvailPropertyElement Device_DorritBus_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  switch (inPortType) {
    case FourCC("phpw"):
    case FourCC("plou"):
    case FourCC("ptto"):
    case FourCC("pmwi"):
    case FourCC("ptti"):
    case FourCC("phwt"):
      return 0;
    default: {
      const std::string type = FourCCToString(inPortType);
      OX_THROW(kLogArea_Utilities, std::logic_error, "Unsupported OrvexPortType: %s.", type.c_str());
    }
  }
}

void Device_DorritBus_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  // An empty input list reads nothing and is taken as valid.
  const bool valid = inIsInput ? inSubPorts.empty() || inSubPorts.front() == kHeadsetMicrophoneSubPort
                               : inSubPorts.empty();
  OX_ASSERT(kLogArea_DorritBus, valid, "Invalid SubPortIDs found for Dorritbus device");
}

bool Device_DorritBus_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsOwnAddress(inAddress)) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_DorritBus_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("mavd")) return false;
  if (IsAccessorySelector(inAddress)) return inAddress.mSelector == FourCC("mute") || inAddress.mSelector == FourCC("vold");
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_DorritBus_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                       uint32_t inQualifierDataSize, const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  switch (inAddress.mSelector) {
    case FourCC("mavd"):
    case FourCC("mute"):
    case FourCC("vcsp"):
    case FourCC("vold"):
      return sizeof(uint32_t);
    case FourCC("vdb#"):
      return sizeof(CorvailValueRange);
    default:
      return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
}

void Device_DorritBus_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                               const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (!IsOwnAddress(inAddress)) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // Element-1 answers as 'mavd': the whole value or '!siz'.
  CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  if (IsAccessorySelector(inAddress)) {
    StoreOstrelVolumeProperty(OstrelManager::GetInstance(), inAddress.mSelector, ioDataSize, outData);
    return;
  }
  CorvailValueRange range{0.0, 0.0};
  uint32_t size = sizeof(range);
  Device_HAL_Common::GetPropertyData({FourCC("vdb#"), inAddress.mScope, inAddress.mElement}, 0, nullptr, size, &range);
  StorePropertyData<float>(static_cast<float>(range.mMinimum), ioDataSize, outData);
}

void Device_DorritBus_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                               const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  const bool accessoryMute = inAddress.mSelector == FourCC("mute") && inAddress.mScope == kOutput &&
                             inAddress.mElement == kAccessoryElement;
  const bool accessoryVolume = inAddress.mSelector == FourCC("vold") && inAddress.mElement == kAccessoryElement;
  if (!accessoryMute && !accessoryVolume) {
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  CheckPropertyDataSizeExact(inAddress, inDataSize, sizeof(uint32_t));
  if (SetOstrelVolumeProperty(OstrelManager::GetInstance(), inAddress.mSelector, inDataSize, inData)) {
    TriggerOwnVolumeListeners(kAccessoryElement);
  }
}

bool Device_DorritBus_Kelvane::IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const {
  return IsOstrelVolumeListenerAddress(inAddress, kAccessoryElement);
}

}  // namespace ox
