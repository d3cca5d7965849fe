// Which ports a USB device publishes: headset ports for a headset-class side, generic USB ports
// otherwise, a tap port for a speaker tap stream, and the corrections of the partner's ports.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "devices/Device_USB_Kelvane.h"
#include "fennick/QBArray.h"
#include "hal/MuteControl.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertyReaders.h"
#include "ports/BasicPort.h"
#include "ports/HALJackStateHandler.h"
#include "ports/PortManager.h"
#include "ports/Port_WiredBase_Kelvane.h"
#include "ports/SubPort.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/NullControl.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr CorvailPropertyScope kOutput = FourCC("outp");
constexpr CorvailPropertyScope kInput = FourCC("inpt");
constexpr CorvailPropertyScope kGlobal = FourCC("glob");

constexpr uint32_t kHeadphones = FourCC("phpw");
constexpr uint32_t kHeadsetMicrophone = FourCC("pmwi");
constexpr uint32_t kUSBOutput = FourCC("puso");
constexpr uint32_t kUSBInput = FourCC("pusi");
constexpr uint32_t kTap = FourCC("phwt");

// The capability question, known here only by its hash, that lets USB headsets serve calls.
constexpr const char* kUSBHeadsetTelephonyQuestionHash = "5e0a7c3b91d46f28";

enum class OutputClass { kNone, kGeneric, kHeadphonesClass };
enum class InputClass { kNone, kGeneric, kMicrophoneClass };
enum class PartnerAction { kNone, kDowngrade, kUpgrade };

// One list for the whole process, handed out by reference. The generic input and output get it
// unless a run-time default lifts it; the tap port gets it regardless.
const std::vector<uint32_t>& ExcludedModes() {
  static const std::vector<uint32_t> sModes{FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")};
  return sModes;
}

PortTypeDescriptor USBDescriptor(uint32_t inPortType, uint16_t inFlags) {
  return PortTypeDescriptor{inPortType, FourCC("pcwi"), Option<uint32_t>(FourCC("epun")), {FourCC("vdwc")}, inFlags};
}

// Opens when both capability answers are yes or when the run-time default allows it. The result is
// worked out on the first call and kept, so changing the default later has no effect in a running
// process. While it is closed, ClassifyUSBHeadsetSide calls each side generic.
bool GateOpen() {
  static const bool sGate = [] {
    return ExceptionBarrier(
        [] {
          return (tellix::GetBoolAnswerByHash(kUSBHeadsetTelephonyQuestionHash) &&
                  TXGetBoolAnswer("DeviceSupportsUSBTypeC")) ||
                 RunTimeDefaults::AllowUSBForTelephony();
        },
        __FILE__, __LINE__);
  }();
  return sGate;
}

bool IsMorvishEnabled() { return tellix::IsFeatureEnabled("Orvex", "morvishEnabled"); }

bool HostHas(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress) {
  return CorvailObjectHasProperty(inObjectID, &inAddress);
}

PortList PortsOfType(const Device_HAL_Common& inDevice, uint32_t inPortType) {
  PortFilter filter;
  filter.mPortTypes = {inPortType};
  return inDevice.CopyPortsMatching(filter);
}

void Post(const std::shared_ptr<Port>& inPort) {
  PortManager::GetInstance().UpdatePort(inPort->IsRoutable() ? FourCC("fcru") : FourCC("ncru"), inPort, false);
}

// Ports that are not wired-style are left alone, neither changed nor posted. The same value fills
// both state arguments: 1 and 1 for connected, 0 and 0 for unplugged. Posting comes last because
// the message depends on whether the port is routable at that moment.
void SetJackAndPost(const std::shared_ptr<Port>& inPort, bool inConnected, uint32_t inDescriptor) {
  auto* const wired = dynamic_cast<Port_WiredBase_Kelvane*>(inPort.get());
  if (wired == nullptr) return;
  const uint32_t state = inConnected ? 1 : 0;
  wired->SetJackState(state, state, inDescriptor);
  Post(inPort);
}

std::string NameText(const Port& inPort) { return detail::PortText(inPort.GetName()); }

std::string DeviceUID(const Device_HAL_Common& inDevice) { return detail::PortText(inDevice.CopyUID()); }

// The device's 'lcID', when it has one that reads.
Option<uint32_t> LinkIdentifier(PhysicalDevice& inDevice) {
  const CorvailPropertyAddress address{FourCC("lcID"), kGlobal, 0};
  // Device_USB_Kelvane reports 'lcID' as present without asking the host, so the read can still
  // throw. That counts as having no identifier and does not stop the search for a partner.
  try {
    if (!inDevice.HasProperty(address)) return {};
    uint32_t link = 0;
    uint32_t size = sizeof(link);
    inDevice.GetPropertyData(address, 0, nullptr, size, &link);
    return Option<uint32_t>(link);
  } catch (const std::exception&) {
    return {};
  }
}

// The first other device of the same accessory, in the device manager's order.
std::shared_ptr<Device_HAL_Common> FindPartner(Device_USB_Kelvane& inDevice) {
  const Option<uint32_t> own = LinkIdentifier(inDevice);
  if (!own) return nullptr;
  for (const std::shared_ptr<PhysicalDevice>& other : DeviceManager::GetInstance().CopyDevices()) {
    if (other.get() == &inDevice) continue;
    const Option<uint32_t> link = LinkIdentifier(*other);
    if (!link || link.Value() != own.Value()) continue;
    // The first match ends the search, even when it is not a Device_HAL_Common and the cast gives
    // null. With an own identifier of 7 and others of 3, 7 and 7, the second device is returned.
    return std::dynamic_pointer_cast<Device_HAL_Common>(other);
  }
  return nullptr;
}

bool HasHeadsetInfo(CorvailObjectID inObjectID) {
  const HALPropertyResult<QBDictionaryHolder> info = HALGetPropertyObject<QBDictionaryHolder>(
      inObjectID, {FourCC("head"), kGlobal, 0});
  return info.status == 0 && info.value && info.value.Value().Get() != nullptr &&
         QBDictionaryGetCount(static_cast<QBDictionaryRef>(info.value.Value().Get())) != 0;
}

uint32_t NonTapInputChannelCount(const Device_HAL_Common& inDevice) {
  uint32_t channels = 0;
  for (uint32_t i = 0; i < inDevice.GetNumberStreams(false); ++i) {
    const std::shared_ptr<Stream_HAL_Common> stream = inDevice.CopyStreamByIndex(false, i);
    // A stream that answers 'taps' with a nonzero value is skipped; one that fails to answer
    // counts as an ordinary input. A two-channel microphone beside a one-channel tap stream gives
    // 2.
    const HALPropertyResult<uint32_t> tap = HALGetPropertyValue<uint32_t>(stream->GetStreamID(), {FourCC("taps"), kGlobal, 0});
    if (tap.status == 0 && tap.value && tap.value.Value() != 0) continue;
    CorvailStreamBasicDescription format{};
    const CorvailStatus status = stream->GetCurrentFormat(format);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_Device, "error '%s' getting current stream format, returning 0 non tapstream %s channels",
                   FourCCToString(static_cast<uint32_t>(status)).c_str(), "input");
      return 0;
    }
    channels += format.mChannelsPerFrame;
  }
  OX_LOG_DETAILS(kLogArea_Device, "Non tapstream %s channel count for device %s: %d", "input", DeviceUID(inDevice).c_str(),
                 static_cast<int>(channels));
  return channels;
}

// Names from the port type with the device's host name as the hardware name.
PortLocalizedName NamesFor(uint32_t inPortType, const Device_HAL_Common& inDevice) {
  return PortLocalizedName(inPortType, inDevice.GetObjectID());
}

// A generic USB output on the device: the excluded modes unless the assistant may use USB.
std::shared_ptr<Port> AddUSBOutputPort(Device_HAL_Common& ioDevice) {
  const PortLocalizedName names = NamesFor(kUSBOutput, ioDevice);
  OX_LOG_INFO(kLogArea_Device, "creating a USB output port with name \"%s\" and UID \"%s\"",
              detail::PortText(names.mHardwareName.Get() != nullptr ? names.mHardwareName : names.mLocalizedName).c_str(),
              DeviceUID(ioDevice).c_str());
  const std::vector<uint32_t> excluded = RunTimeDefaults::EnableNembraOverUSB() ? std::vector<uint32_t>() : ExcludedModes();
  return ioDevice.AddPort(std::make_unique<BasicPort>(USBDescriptor(kUSBOutput, 0x61e), &ioDevice, excluded, names,
                                                      ioDevice.CopyUID(), ioDevice.CreateSubPorts(kOutput), ""));
}

// The headset microphone of a USB device: the wired microphone's sub-port, 'usbD' without
// headset information, 'jkw4' on a display, plugged and posted.
std::shared_ptr<Port> AddHeadsetMicrophonePort(Device_HAL_Common& ioDevice, bool inDisplay, const char* inDisplayLine) {
  const PortLocalizedName names = NamesFor(kHeadsetMicrophone, ioDevice);
  auto microphone = std::make_unique<Port_MicrophoneWired_Kelvane>(
      &ioDevice, SubPort::CreateGenericSubPorts({FourCC("emic")}), names, ioDevice.CopyUID());
  if (!HasHeadsetInfo(ioDevice.GetObjectID())) microphone->SetSubType(FourCC("usbD"));
  // Comes after the 'usbD' choice so that 'jkw4' wins on a display without headset information.
  if (inDisplay) {
    OX_LOG_INFO(kLogArea_Device, "%s", inDisplayLine);
    microphone->SetSubType(FourCC("jkw4"));
  }
  // The name is read now because AddPort takes the microphone and leaves this pointer empty.
  const std::string name = NameText(*microphone);
  std::shared_ptr<Port> added = ioDevice.AddPort(std::move(microphone));
  OX_LOG_INFO(kLogArea_Device, "creating a USB headset input port with name \"%s\" and UID \"%s\"", name.c_str(),
              DeviceUID(ioDevice).c_str());
  const PortList microphones = PortsOfType(ioDevice, kHeadsetMicrophone);
  if (!microphones.empty()) SetJackAndPost(microphones.front(), true, 0);
  return added;
}

// The expired-control errors of a move between port types.
template <class Control>
std::shared_ptr<Control> Live(const std::weak_ptr<Control>& inControl, const char* inMessage) {
  // The returned shared pointer keeps the control alive while it is handed to the new port type;
  // an expired one throws with the caller's message.
  std::shared_ptr<Control> control = inControl.lock();
  OX_THROW_EXPR_IF(kLogArea_Device, control == nullptr, std::runtime_error, inMessage);
  return control;
}

void MoveOutputControls(Device_HAL_Common& ioDevice, const char* inMuteMessage, const char* inVolumeMessage) {
  // Both controls are fetched before either is assigned, so a missing volume control throws with
  // nothing moved. The assignments under 'phpw' are not cleared here.
  const std::shared_ptr<MuteControl> mute = Live(ioDevice.GetMuteControl(true, kHeadphones), inMuteMessage);
  const std::shared_ptr<VolumeControl> volume = Live(ioDevice.GetVolumeControl(true, kHeadphones), inVolumeMessage);
  ioDevice.AssignMuteControl(true, kUSBOutput, mute);
  ioDevice.AssignVolumeControl(true, kUSBOutput, volume);
}

// Sets the play-through channels the device lists ('ases') muted.
void MutePlayThroughChannels(Device_HAL_Common& ioDevice) {
  const CorvailPropertyAddress channelsAddress{FourCC("ases"), FourCC("ptru"), 0};
  if (!HostHas(ioDevice.GetObjectID(), channelsAddress)) return;
  const HALPropertyResult<QBArrayHolder> channels = HALGetPropertyObject<QBArrayHolder>(ioDevice.GetObjectID(), channelsAddress);
  if (channels.status != 0 || !channels.value || channels.value.Value().Get() == nullptr) return;
  const auto list = static_cast<QBArrayRef>(channels.value.Value().Get());
  // Each entry is a channel number used as the element: a list of 1 and 2 sets 'mute' in the
  // 'ptru' scope on elements 1 and 2. An entry that is no number throws, with the channels before
  // it already muted.
  for (QBIndex i = 0; i < QBArrayGetCount(list); ++i) {
    const QBTypeRef item = QBArrayGetValueAtIndex(list, i);
    OX_THROW_STATUS_IF(kLogArea_Device, item == nullptr || QBGetTypeID(item) != QBNumberGetTypeID(),
                       kCorvailHardwareUnspecifiedError, "Channels QBArray contained a non-UInt32 value.");
    int32_t channel = 0;
    QBNumberGetValue(static_cast<QBNumberRef>(item), kQBNumberSInt32Type, &channel);
    const uint32_t muted = 1;
    ioDevice.SetPropertyData({FourCC("mute"), FourCC("ptru"), static_cast<uint32_t>(channel)}, 0, nullptr,
                             sizeof(muted), &muted);
  }
}

}  // namespace

void Device_USB_Kelvane::TearDownPorts() {
  // Only a single headphones or microphone port is a wired-style one to take down.
  for (const uint32_t type : {kHeadphones, kHeadsetMicrophone}) {
    const PortList ports = PortsOfType(*this, type);
    if (ports.size() == 1) SetJackAndPost(ports.front(), false, 0);
  }
  // Runs after the loop so that the unplugged state is posted while the ports are still
  // registered. The base version is called by name, since the override in this class calls back
  // into this method.
  Device_HAL_Common::UnregisterAllPorts();
}

// Only stream 0 is asked, so later streams do not count. No stream, a failed read and an unlisted
// type all give 0, which ClassifyUSBHeadsetSide takes for generic unless the device is a display.
uint32_t Device_USB_Kelvane::GetUSBTerminalType(bool inIsOutput, const Device_HAL_Common& inDevice) {
  if (inDevice.GetNumberStreams(inIsOutput) == 0) return 0;
  const std::shared_ptr<Stream_HAL_Common> stream = inDevice.CopyStreamByIndex(inIsOutput, 0);
  const HALPropertyResult<uint32_t> terminal =
      HALGetPropertyValue<uint32_t>(stream->GetStreamID(), {FourCC("term"), kGlobal, 0});
  if (terminal.status != 0 || !terminal.value) return 0;
  switch (terminal.value.Value()) {
    case 0x0301:
    case 0x0302:
    case 0x0201:
    case 0x0402:
      return terminal.value.Value();
    default:
      return 0;
  }
}

uint32_t Device_USB_Kelvane::ClassifyUSBHeadsetSide(bool inIsOutput, const Device_HAL_Common* inDevice) {
  // The gate comes before the display test: while it is closed even a display is generic, and
  // while it is open a display is headset class whatever its terminals or channels.
  if (inDevice == nullptr || !GateOpen()) return kUSBGenericClass;
  if (inDevice->IsDisplayAudioDevice()) return kUSBHeadsetClass;
  const uint32_t terminal = GetUSBTerminalType(inIsOutput, *inDevice);
  if (inIsOutput) {
    // 0x0402 is accepted on either side, 0x0301 and 0x0302 only here and 0x0201 only for input.
    // With 0x0302, one stream and 2 channels the side is headset class; with 6 channels it is
    // generic.
    const bool headsetTerminal = terminal == 0x0301 || terminal == 0x0302 || terminal == 0x0402;
    return headsetTerminal && inDevice->GetTotalChannelCount(true) < 3 && inDevice->GetNumberStreams(true) == 1
               ? kUSBHeadsetClass
               : kUSBGenericClass;
  }
  if (terminal != 0x0201 && terminal != 0x0402) return kUSBGenericClass;
  const uint32_t channels = NonTapInputChannelCount(*inDevice);
  // The tap stream is left out of the count: two input streams, one of them the tap, leave 1. The
  // subtraction cannot wrap, because a side without streams has terminal type 0 and has already
  // returned above.
  const uint32_t streams = inDevice->GetNumberStreams(false) - (inDevice->GetTapStreamIndex() ? 1 : 0);
  return streams == 1 && channels < 3 ? kUSBHeadsetClass : kUSBGenericClass;
}

// Works in three phases. First it classes the sides of this device, looking at the partner's
// opposite side as well, and assigns the controls under the chosen port types. Then it corrects
// the partner where its ports no longer fit. Last it adds this device's own output, input and tap
// ports. Controls are thus assigned before a port of their type is added. Headphones do not stay
// beside a generic input, be it on this device or on the partner: the output then becomes generic
// too.
void Device_USB_Kelvane::CreatePorts() {
  if (mOutputSideBuilt || mInputSideBuilt || mTornDown) return;
  const bool display = IsDisplayAudioDevice();
  const uint32_t outputCount = GetNumberStreams(true);
  const uint32_t inputCount = GetNumberStreams(false);
  bool hasTap = false;
  if (display || IsMorvishEnabled()) {
    const HALPropertyResult<uint32_t> tap = HALGetPropertyValue<uint32_t>(GetObjectID(), {FourCC("tapd"), kOutput, 0});
    hasTap = tap.status == 0 && tap.value && tap.value.Value() != 0 && outputCount > 0;
  }
  // The tap stream is taken off the input count before asking whether a real input exists: 2
  // inputs with a tap build the input side, 1 input with a tap does not.
  const uint32_t tapCount = hasTap ? 1 : 0;
  OX_LOG_DETAILS(kLogArea_Device, "Device %s hasSpeakerTapStream %d num input streams %u num output streams %u",
                 DeviceUID(*this).c_str(), hasTap ? 1 : 0, inputCount, outputCount);
  const std::shared_ptr<Device_HAL_Common> partner = FindPartner(*this);
  // Logged only: with neither side present nothing is built below, and both side flags stay false.
  if (outputCount == 0 && inputCount <= tapCount) {
    OX_LOG_ERROR(kLogArea_Device, "USB audio device has no streams");
  }
  OX_LOG_DETAILS(kLogArea_Device, "USB device %s HasHeadsetInfo: %d", DeviceUID(*this).c_str(),
                 HasHeadsetInfo(GetObjectID()) ? 1 : 0);

  OutputClass outputClass = OutputClass::kNone;
  InputClass inputClass = InputClass::kNone;
  PartnerAction partnerAction = PartnerAction::kNone;
  std::shared_ptr<VolumeControl> inputVolume;
  if (outputCount > 0) {
    const DeviceKindSupport::OutputControls controls = DeviceKindSupport::MakeOutputControls(*this, GetTotalChannelCount(true));
    if (ClassifyUSBHeadsetSide(true, this) == kUSBHeadsetClass) {
      outputClass = OutputClass::kHeadphonesClass;
      // Without a partner the output keeps the headphones class. With one, the partner's input
      // must be headset class too, and is then upgraded to a headset microphone. A partner that
      // has no input and is no display counts as generic here, so this output becomes generic.
      if (partner != nullptr) {
        if (ClassifyUSBHeadsetSide(false, partner.get()) == kUSBHeadsetClass) {
          partnerAction = PartnerAction::kUpgrade;
        } else {
          outputClass = OutputClass::kGeneric;
        }
      }
    } else {
      outputClass = OutputClass::kGeneric;
    }
    const uint32_t outputType = outputClass == OutputClass::kHeadphonesClass ? kHeadphones : kUSBOutput;
    AssignMuteControl(true, outputType, controls.mMute);
    AssignVolumeControl(true, outputType, controls.mVolume);
    // The tap port is an input, so its control is assigned on the input side although this is the
    // output branch. A tap is accepted only beside an output, so this branch has run whenever the
    // tap port is added below.
    if (hasTap) {
      auto tapVolume = std::make_shared<NullControl>(false);
      AddControlToDeleteList(tapVolume);
      AssignVolumeControl(false, kTap, tapVolume);
    }
    mOutputSideBuilt = true;
  }
  if (inputCount > tapCount) {
    inputVolume = CreateInputVolumeControls(GetTotalChannelCount(false));
    // The input side gets a control in any case, so that a later move to 'pmwi', which goes
    // through Live, finds one instead of throwing.
    if (inputVolume == nullptr) {
      inputVolume = std::make_shared<NullControl>(false);
      AddControlToDeleteList(inputVolume);
    }
    const uint32_t partnerOutput = partner != nullptr ? ClassifyUSBHeadsetSide(true, partner.get()) : kUSBGenericClass;
    if (ClassifyUSBHeadsetSide(false, this) == kUSBHeadsetClass) {
      // A headset-class input needs a headset-class output to go with it, here or on the partner.
      // A USB microphone on its own, with terminal type 0x0201 and one channel, is therefore
      // published as 'pusi'.
      inputClass = outputClass == OutputClass::kHeadphonesClass || partnerOutput == kUSBHeadsetClass
                       ? InputClass::kMicrophoneClass
                       : InputClass::kGeneric;
    } else {
      // The output was classed before the input was looked at. Its controls already sit under
      // 'phpw' and have to move to 'puso', the type of the port that will be added below.
      if (outputClass == OutputClass::kHeadphonesClass) {
        MoveOutputControls(*this, "Invalid mute control", "Invalid volume control");
        outputClass = OutputClass::kGeneric;
      }
      // This can replace an upgrade chosen above; at most one correction is made to the partner.
      if (partnerOutput == kUSBHeadsetClass) partnerAction = PartnerAction::kDowngrade;
      inputClass = InputClass::kGeneric;
    }
    AssignVolumeControl(false, inputClass == InputClass::kMicrophoneClass ? kHeadsetMicrophone : kUSBInput,
                        inputVolume);
    mInputSideBuilt = true;
  }

  // The partner's output is headset class but this input is not. The partner's headphones port is
  // unplugged, not removed, before a generic output takes over the controls. With host audio
  // output disallowed the partner is left as it is.
  if (partnerAction == PartnerAction::kDowngrade && partner != nullptr && !RunTimeDefaults::DisallowUSBHostAudioOutput()) {
    const PortList headphones = PortsOfType(*partner, kHeadphones);
    if (headphones.size() == 1) SetJackAndPost(headphones.front(), false, 0);
    MoveOutputControls(*partner, "Invalid output mute control for wired headphones port",
                       "Invalid output volume control for wired headphones port");
    DeviceKindSupport::ActivateCurrentDataSource(*partner, AddUSBOutputPort(*partner), kOutput);
  }
  // This output makes the partner's 'pusi' input half of a headset. The old port goes first, its
  // volume control moves to 'pmwi', and then the microphone is added. With no 'pusi' port, or more
  // than one, the partner stays unchanged.
  if (partnerAction == PartnerAction::kUpgrade && partner != nullptr) {
    const PortList inputs = PortsOfType(*partner, kUSBInput);
    if (inputs.size() == 1) {
      partner->RemovePort(inputs.front().get());
      const std::shared_ptr<VolumeControl> volume = Live(partner->GetVolumeControl(false, kUSBInput), "Invalid input volume control");
      partner->AssignVolumeControl(false, kHeadsetMicrophone, volume);
      AddHeadsetMicrophonePort(*partner, partner->IsDisplayAudioDevice(),
                               "Detected a USB display device (mic), changing partner accordingly");
    }
  }

  // With host audio output disallowed a generic output gets no port, since the other branch is for
  // the headphones class only. Headphones are not subject to that default.
  if (outputClass == OutputClass::kGeneric && !RunTimeDefaults::DisallowUSBHostAudioOutput()) {
    DeviceKindSupport::ActivateCurrentDataSource(*this, AddUSBOutputPort(*this), kOutput);
  } else if (outputClass == OutputClass::kHeadphonesClass) {
    MutePlayThroughChannels(*this);
    const PortLocalizedName names = NamesFor(kHeadphones, *this);
    std::unique_ptr<Port> port;
    if (display) {
      port = std::make_unique<Port_HeadphonesWiredOOB_Kelvane>(this, names, CopyUID());
    } else {
      port = std::make_unique<Port_HeadphonesWired_Kelvane>(this, names, CopyUID());
    }
    OX_LOG_INFO(kLogArea_Device, "creating a USB headphones output port with name \"%s\" and UID \"%s\"",
                NameText(*port).c_str(), DeviceUID(*this).c_str());
    AddPort(std::move(port));
    const PortList headphones = PortsOfType(*this, kHeadphones);
    if (headphones.size() == 1) {
      HALJackStateHandler::JackDescriptor descriptor =
          HALJackStateHandler::DetermineJackDescriptor(inputClass == InputClass::kMicrophoneClass, true, this);
      // A descriptor of 0, 'jdhs' or 'jdhp' becomes 'jusb' and others stay. On a display the next
      // line then replaces whichever came out with 'jkw4'.
      if (descriptor == 0 || descriptor == FourCC("jdhs") || descriptor == FourCC("jdhp")) descriptor = FourCC("jusb");
      if (display) descriptor = FourCC("jkw4");
      OX_LOG_INFO(kLogArea_Device, "Using headset value: '%s'", FourCCToString(descriptor).c_str());
      if (display) OX_LOG_INFO(kLogArea_Device, "Detected a USB display device (speaker)");
      SetJackAndPost(headphones.front(), true, descriptor);
    } else {
      OX_ASSERT(kLogArea_Device, false, "Found %u ports of type '%s' (expected 1)",
                static_cast<unsigned>(headphones.size()), "phpw");
    }
  }

  if (inputClass == InputClass::kGeneric && !RunTimeDefaults::DisallowUSBHostAudioInput()) {
    const PortLocalizedName names = NamesFor(kUSBInput, *this);
    OX_LOG_INFO(kLogArea_Device, "creating a USB input port with name \"%s\" and UID \"%s\"",
                detail::PortText(names.mHardwareName.Get() != nullptr ? names.mHardwareName : names.mLocalizedName).c_str(),
                DeviceUID(*this).c_str());
    const std::vector<uint32_t> excluded =
        RunTimeDefaults::AllowUSBInputForNembra() ? std::vector<uint32_t>() : ExcludedModes();
    DeviceKindSupport::ActivateCurrentDataSource(*this,
                              AddPort(std::make_unique<BasicPort>(USBDescriptor(kUSBInput, 0x617), this, excluded, names,
                                                                  CopyUID(), CreateSubPorts(kInput), "")),
                              kInput);
  } else if (inputClass == InputClass::kMicrophoneClass) {
    // An input-only device gets here without the headphones branch, so the play-through channels
    // are muted here too. When both branches run, the second pass sets the same value again.
    MutePlayThroughChannels(*this);
    AddHeadsetMicrophonePort(*this, display, "Detected a USB display device (mic)");
  }

  // The tap port is added beside whatever input port was built, and also when there was none. It
  // takes the input sub-ports, and no run-time default lifts its excluded modes.
  if (hasTap) {
    const PortLocalizedName names = NamesFor(kTap, *this);
    auto tap = std::make_unique<BasicPort>(USBDescriptor(kTap, 0x617), this, ExcludedModes(), names, CopyUID(),
                                           CreateSubPorts(kInput), "");
    tap->SetSubType(FourCC("jkw4"));
    OX_LOG_INFO(kLogArea_Device, "creating a USB tap stream port with name \"%s\" and UID \"%s\"", NameText(*tap).c_str(),
                DeviceUID(*this).c_str());
    DeviceKindSupport::ActivateCurrentDataSource(*this, AddPort(std::move(tap)), kInput);
  }
}

}  // namespace ox
