// The codec's ports and the answers it gives per port type.
#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "devices/Device_Codec_Kelvane.h"
#include "hal/MuteControl.h"
#include "physical/HALPropertyReaders.h"
#include "ports/BasicPort.h"
#include "ports/HeadsetJackHandler.h"
#include "ports/PortFilter.h"
#include "ports/Port_OstrelLineOut_Kelvane.h"
#include "ports/Port_SpeakerTelemetry_Kelvane.h"
#include "ports/Port_WiredBase_Kelvane.h"
#include "ports/SubPort.h"
#include "tellix/TX.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLQBWrappers.h"
#include "physical/InputVolumeControl_HAL_Common.h"
#include "physical/MuteControl_HAL_Common.h"
#include "volume/NullControl.h"
#include "physical/OutputVolumeControl_HAL_Common.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

using corvail::FourCC;

namespace {

// Routing modes in which the receiver and the hearing-aid coil are never used.
const std::vector<uint32_t> kEarpieceExcludedModes = {FourCC("imvr"), FourCC("imlp"), FourCC("spre"), FourCC("mcam")};

// The data sources that are built-in microphones, sorted.
const std::vector<uint32_t>& BuiltInMicrophoneDataSources() {
  static const std::vector<uint32_t> sSources = [] {
    std::vector<uint32_t> sources = {FourCC("imic"), FourCC("smic"), FourCC("fmic"), FourCC("lmic"), FourCC("tmic"),
                                     FourCC("umic"), FourCC("imi1"), FourCC("imi2"), FourCC("imi3"), FourCC("imi4")};
    std::sort(sources.begin(), sources.end());
    return sources;
  }();
  return sSources;
}

PortTypeDescriptor BuiltInDescription(uint32_t inPortType, uint16_t inAttributes) {
  return PortTypeDescriptor{inPortType, FourCC("pcbi"), {}, {FourCC("vdwc")}, inAttributes};
}

}  // namespace

CorvailPropertyElement Device_Codec_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  switch (inPortType) {
    case FourCC("phpw"):
    case FourCC("ptto"):
      return 1;
    case FourCC("plou"):
      return 2;
    case FourCC("prec"):
      return 3;
    case FourCC("pspk"):
      return 4;
    case FourCC("phac"):
      return 5;
    default:
      break;
  }
  const std::string type = FourCCToString(inPortType);
  OX_LOG_ERROR(kLogArea_Device, "Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (%s).",
               type.c_str());
  OX_LOG_ERROR(kLogArea_Device, "EXCEPTION (std::logic_error): Unsupported OrvexPortType: %s.", type.c_str());
  throw std::logic_error("Unsupported OrvexPortType: " + type + ".");
}

std::vector<uint32_t> Device_Codec_Kelvane::GetDefaultSubPorts(uint32_t inPortType) const {
  if (inPortType != FourCC("pmbi")) {
    return mSubPortPolicy ? mSubPortPolicy->GetDataSourcesForPortType(inPortType) : std::vector<uint32_t>();
  }
  const SubPortDescription* const defaultSubPort = mTransducerDatabase->mBuiltInMicDefaultSubPort;
  OX_THROW_EXPR_IF(kLogArea_Device, defaultSubPort == nullptr, std::runtime_error,
                   "No default sub-port specified for built-in mic.");
  const std::vector<PolarPatternConfig>& entries = defaultSubPort->mPatternConfigs;
  // With several patterns the omnidirectional one stands for the sub-port.
  for (const PolarPatternConfig& entry : entries) {
    if (entries.size() >= 2 && entry.mPolarPattern == FourCC("omni")) return {entry.mDataSourceID};
  }
  return {entries.front().mDataSourceID};
}

void Device_Codec_Kelvane::AssignControls(bool inIsOutput, uint32_t inPortType,
                                          const std::shared_ptr<MuteControl>& inMute,
                                          const std::shared_ptr<VolumeControl>& inVolume) {
  if (inMute != nullptr) AssignMuteControl(inIsOutput, inPortType, inMute);
  if (inVolume != nullptr) AssignVolumeControl(inIsOutput, inPortType, inVolume);
}

std::shared_ptr<MuteControl> Device_Codec_Kelvane::MakeMuteControl(CorvailPropertyScope inScope,
                                                                   CorvailPropertyElement inElement) {
  auto control = std::make_shared<MuteControl_HAL_Common>(this, inScope, inElement);
  AddControlToDeleteList(control);
  return control;
}

std::shared_ptr<VolumeControl> Device_Codec_Kelvane::MakeOutputVolumeControl(CorvailPropertyElement inElement) {
  const std::pair<double, double> range = GetClampedDecibelRange(GetObjectID(), inElement);
  auto control = std::make_shared<OutputVolumeControl_HAL_Common>(this, inElement, 0x4A, range.first, range.second);
  AddControlToDeleteList(control);
  return control;
}

std::shared_ptr<VolumeControl> Device_Codec_Kelvane::MakeNullControl(bool inVolumeControlSupported) {
  auto control = std::make_shared<NullControl>(inVolumeControlSupported);
  AddControlToDeleteList(control);
  return control;
}

void Device_Codec_Kelvane::CreateControls() {
  const uint32_t output = FourCC("outp");
  if (HostObjectHas(FourCC("jack"), output, 0)) {
    const auto mute = MakeMuteControl(output, 1);
    const auto volume = MakeOutputVolumeControl(1);
    AssignControls(true, FourCC("phpw"), mute, volume);
    if (TXGetSInt64Answer("DeviceClassNumber", 0) == 1) {
      OX_LOG_DETAILS(kLogArea_Device, "creating TTY controls");
      AssignControls(true, FourCC("ptto"), mute, volume);
    }
  }
  if (HasLineOut()) {
    // The line out's volume is the accessory's, answered at element 6.
    auto volume = std::make_shared<OutputVolumeControl_HAL_Common>(this, output, 6, VLVolumeCurve::kLinearCurve, 2u,
                                                                   nullptr);
    AddControlToDeleteList(volume);
    AssignControls(true, FourCC("plou"), MakeMuteControl(output, 2), volume);
  }
  if (HostObjectHas(FourCC("mute"), output, 4)) {
    if (RunTimeDefaults::IsTetheredDemoModeEnabled()) {
      auto mute = std::make_shared<MuteControl>();
      AddControlToDeleteList(mute);
      AssignControls(true, FourCC("pspk"), mute, MakeNullControl(true));
    } else {
      AssignControls(true, FourCC("pspk"), MakeMuteControl(output, 4), MakeOutputVolumeControl(4));
    }
  }
  if (HostObjectHas(FourCC("mute"), output, 3)) {
    AssignControls(true, FourCC("prec"), MakeMuteControl(output, 3), MakeOutputVolumeControl(3));
  }
  if (HostObjectHas(FourCC("mute"), output, 5)) {
    if (HostObjectHas(FourCC("volm"), output, 5)) {
      AssignControls(true, FourCC("phac"), MakeMuteControl(output, 5), MakeOutputVolumeControl(5));
    } else {
      auto mute = std::make_shared<MuteControl>();
      AddControlToDeleteList(mute);
      AssignControls(true, FourCC("phac"), mute, MakeNullControl(false));
    }
  }
  const uint32_t input = FourCC("inpt");
  const bool builtInMicrophones = DeviceSettingsFactory::GetBuiltInMicrophones().codecCarriesBuiltInMics;
  if (HostObjectHas(FourCC("mute"), input, 0)) {
    const auto mute = MakeMuteControl(input, 0);
    if (builtInMicrophones) AssignControls(false, FourCC("pmbi"), mute, nullptr);
    AssignControls(false, FourCC("pmwi"), mute, nullptr);
  }
  if (HostObjectHas(FourCC("vold"), input, 0)) {
    auto volume = std::make_shared<InputVolumeControl_HAL_Common>(this, input, 0, VLVolumeCurve::kLinearCurve, 0x3Bu);
    AddControlToDeleteList(volume);
    if (builtInMicrophones) AssignControls(false, FourCC("pmbi"), nullptr, volume);
    AssignControls(false, FourCC("pmwi"), nullptr, volume);
    if (SupportsTTY()) AssignControls(false, FourCC("ptti"), nullptr, volume);
  }
}

void Device_Codec_Kelvane::CreateWiredPorts() {
  float snr = 0.0f;
  const CorvailPropertyAddress snrAddress{FourCC("SNRc"), FourCC("outp"), 1};
  if (HasProperty(snrAddress)) {
    uint32_t size = sizeof(snr);
    GetPropertyData(snrAddress, 0, nullptr, size, &snr);
  }
  const bool is24Bit = snr > 96.0f;
  OX_LOG_DETAILS(kLogArea_Device, "creating a %s wired-headphones port", is24Bit ? "24-bit" : "16-bit");
  std::shared_ptr<Port> headphones = std::make_shared<Port_HeadphonesWired_Kelvane>(this, is24Bit);
  if (GetTapStreamIndex()) {
    OX_LOG_DETAILS(kLogArea_Device, "Creating a wired tapstream port");
    AddPort(std::make_unique<Port_WiredTapStream_Kelvane>(
        this, DeviceKindSupport::MakeText("Wired Headphones Reference")));
  }
  const auto policySubPorts = [this](uint32_t inPortType) {
    return SubPort::CreateGenericSubPorts(mSubPortPolicy ? mSubPortPolicy->GetDataSourcesForPortType(inPortType)
                                                         : std::vector<uint32_t>());
  };
  if (HasMicrophoneJack()) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a wired-microphone port");
    std::shared_ptr<Port> microphone = std::make_shared<Port_MicrophoneWired_Kelvane>(this, policySubPorts(FourCC("pmwi")));
    microphone->AddSiblingPort(headphones);
    headphones->AddSiblingPort(microphone);
    RegisterPort(this, microphone);
  }
  if (SupportsTTY()) {
    OX_LOG_DETAILS(kLogArea_Device, "creating TTY ports");
    std::shared_ptr<Port> ttyInput = std::make_shared<Port_TTYInput_Kelvane>(this, policySubPorts(FourCC("ptti")));
    std::shared_ptr<Port> ttyOutput = std::make_shared<Port_TTYOutput_Kelvane>(this, SubPortList{});
    ttyInput->AddSiblingPort(ttyOutput);
    ttyOutput->AddSiblingPort(ttyInput);
    RegisterPort(this, ttyInput);
    RegisterPort(this, ttyOutput);
  }
  RegisterPort(this, headphones);
}

void Device_Codec_Kelvane::CreateHeadsetJackHandler() {
  OX_PRECONDITION(kLogArea_Device, mHeadsetJackHandler == nullptr);
  struct Expected {
    uint32_t mType;
    bool mExpected;
  };
  const Expected expected[] = {{FourCC("phpw"), HasHeadphoneJack()},
                               {FourCC("pmwi"), HasMicrophoneJack()},
                               {FourCC("ptti"), SupportsTTY()},
                               {FourCC("ptto"), SupportsTTY()}};
  Port_WiredBase_Kelvane* ports[4] = {nullptr, nullptr, nullptr, nullptr};
  for (size_t i = 0; i < 4; ++i) {
    PortFilter filter;
    filter.mPortTypes = {expected[i].mType};
    const PortList found = CopyPortsMatching(filter);
    const uint32_t wanted = expected[i].mExpected ? 1 : 0;
    OX_ASSERT(kLogArea_Device, found.size() == wanted, "Found %u ports of type '%s' (expected %u)",
              static_cast<unsigned>(found.size()), FourCCToString(expected[i].mType).c_str(), wanted);
    if (wanted == 1 && found.size() == 1) ports[i] = dynamic_cast<Port_WiredBase_Kelvane*>(found.front().get());
  }
  // An input-only jack has no ports to follow.
  if (ports[0] == nullptr && ports[1] == nullptr && ports[2] == nullptr && ports[3] == nullptr) return;
  mHeadsetJackHandler = std::make_unique<HeadsetJackHandler>(ports[0], ports[1], ports[2], ports[3], this);
}

void Device_Codec_Kelvane::CreatePorts() {
  if (HasHeadphoneJack()) CreateWiredPorts();
  if (HasLineOut()) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a line-out port");
    AddPort(MakeOstrelLineOutPort(this, CopyUID()));
  }
  if (HostObjectHas(FourCC("mute"), FourCC("outp"), 4)) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a speaker port");
    AddPort(std::make_unique<BasicPort>(BuiltInDescription(FourCC("pspk"), 0x43c), this, std::vector<uint32_t>(),
                                        PortLocalizedName(FourCC("pspk")),
                                        DeviceKindSupport::MakeText("Built-In Speaker"), SubPortList{}, std::string()));
    if (GetTapStreamIndex()) {
      OX_LOG_DETAILS(kLogArea_Device, "creating a speaker tap input port");
      AddPort(std::make_unique<Port_SpeakerTapStream_Kelvane>(this));
    }
  }
  if (HostObjectHas(FourCC("mute"), FourCC("outp"), 3)) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a receiver port");
    AddPort(std::make_unique<BasicPort>(BuiltInDescription(FourCC("prec"), 0x434), this, kEarpieceExcludedModes,
                                        PortLocalizedName(FourCC("prec")),
                                        DeviceKindSupport::MakeText("Built-In Receiver"), SubPortList{},
                                        std::string()));
  }
  if (HostObjectHas(FourCC("mute"), FourCC("outp"), 5)) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a HAC port");
    AddPort(std::make_unique<DynamicPort>(BuiltInDescription(FourCC("phac"), 0x424), this, kEarpieceExcludedModes,
                                          PortLocalizedName(FourCC("phac")),
                                          DeviceKindSupport::MakeText("Hearing Aid Compliance"), SubPortList{},
                                          std::string(), &IsHearingAidCompliancePreferenceOn));
  }
  CreateBuiltInMicrophonePort();
}

void Device_Codec_Kelvane::CreateBuiltInMicrophonePort() {
  const CorvailPropertyAddress address{FourCC("ssc#"), FourCC("inpt"), 0};
  // A codec that reports no data sources carries no microphones.
  if (!HostObjectHas(address.mSelector, address.mScope, address.mElement)) return;
  HALPropertyResult<std::vector<uint32_t>> read = HALGetPropertyArray(GetObjectID(), address);
  if (read.status != 0) throw VLException(read.status);
  std::vector<uint32_t> sources = read.value.Value();
  std::sort(sources.begin(), sources.end());
  std::vector<uint32_t> microphones;
  std::set_intersection(sources.begin(), sources.end(), BuiltInMicrophoneDataSources().begin(),
                        BuiltInMicrophoneDataSources().end(), std::back_inserter(microphones));
  if (microphones.empty() || mSubPortPolicy == nullptr) return;
  const bool supported =
      mSubPortPolicy->IsDataSourceSupported(FourCC("imic")) || mSubPortPolicy->IsDataSourceSupported(FourCC("imi1"));
  if (!supported) return;
  AddPort(DeviceKindSupport::MakeBuiltInMicrophonePort(this, *mTransducerDatabase));
}

}  // namespace ox
