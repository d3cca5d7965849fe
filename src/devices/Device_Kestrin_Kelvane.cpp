#include "devices/Device_Kestrin_Kelvane.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "physical/HALPropertyReaders.h"
#include "ports/PortManager.h"
#include "ports/Port_Kestrin_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/NullControl.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kMain = FourCC("stmn");
constexpr uint32_t kAlternate = FourCC("stal");
constexpr uint32_t kAux = FourCC("stax");
constexpr CorvailPropertyAddress kAudioType{FourCC("stat"), FourCC("glob"), 0};
constexpr CorvailPropertyAddress kVocoder{FourCC("svcd"), FourCC("glob"), 0};
constexpr CorvailPropertyAddress kVoiceTrigger{FourCC("stvt"), FourCC("glob"), 0};

bool IsAudioType(const CorvailPropertyAddress& inAddress) { return inAddress.mSelector == FourCC("stat"); }

std::string Text(const VLQBString& inText) { return detail::PortText(inText); }

}  // namespace

Device_Kestrin_Kelvane::Device_Kestrin_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mStreamType(ReadStreamType(inObjectID)),
      mOOBUUID(ReadOOBUUID(inObjectID)),
      mStateSynchronizer(std::make_unique<HALPropertySynchronizer>(inObjectID, kAudioType)) {
  const std::string uuid = QBStringToStdString(mOOBUUID.Get());
  OX_LOG_NOTE(kLogArea_Kestrin, "Device %u OOB UUID: %s.", inObjectID, uuid.empty() ? "not supported" : uuid.c_str());
  if (mStreamType == kMain && tellix::IsFeatureEnabled("Orvex", "morvishEnabled")) {
    EnableReferenceStream(*this, false, FourCC("outp"), false);
  }
  // The aux port may ask before Initialize reads it again.
  if (CorvailObjectHasProperty(inObjectID, &kVoiceTrigger)) mSupportsVoiceTrigger = SupportsVoiceTrigger(inObjectID);
}

Device_Kestrin_Kelvane::~Device_Kestrin_Kelvane() = default;

uint32_t Device_Kestrin_Kelvane::ReadStreamType(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> type = HALGetPropertyValue<uint32_t>(inObjectID, {FourCC("stst"), FourCC("glob"), 0});
  if (type.status != 0 || !type.value) throw VLException(type.status);
  return type.value.Value();
}

VLQBString Device_Kestrin_Kelvane::ReadOOBUUID(CorvailObjectID inObjectID) {
  const HALPropertyResult<TL::QB::StringRef> uuid =
      HALGetPropertyObject<TL::QB::StringRef>(inObjectID, {FourCC("stuu"), FourCC("glob"), 0});
  if (uuid.status != 0 || !uuid.value || !uuid.value.Value()) return DeviceKindSupport::MakeText("");
  return VLQBString(static_cast<QBStringRef>(QBRetain(uuid.value.Value().get())));
}

bool Device_Kestrin_Kelvane::SupportsVoiceTrigger(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> value = HALGetPropertyValue<uint32_t>(inObjectID, kVoiceTrigger);
  const bool supported = value.status == 0 && value.value && value.value.Value() != 0;
  OX_LOG_NOTE(kLogArea_Kestrin, "Device %u supports voice trigger: %s.", inObjectID, supported ? "yes" : "no");
  return supported;
}

bool Device_Kestrin_Kelvane::IsMainOrAux() const { return mStreamType == kMain || mStreamType == kAux; }

bool Device_Kestrin_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsAudioType(inAddress)) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_Kestrin_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsAudioType(inAddress)) return true;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_Kestrin_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  if (IsAudioType(inAddress)) return sizeof(uint32_t);
  return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_Kestrin_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (!IsAudioType(inAddress)) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  OX_PRECONDITION(kLogArea_Utilities, IsMainOrAux());
  const HALPropertyResult<uint32_t> type = HALGetPropertyValue<uint32_t>(GetObjectID(), kAudioType);
  if (type.status != 0 || !type.value) throw VLException(type.status);
  StorePropertyData<uint32_t>(type.value.Value(), ioDataSize, outData);
}

void Device_Kestrin_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  if (inAddress.mSelector == FourCC("svcd")) {
    OX_PRECONDITION(kLogArea_Utilities, mStreamType == kMain);
    QBTypeRef dictionary = nullptr;
    if (inDataSize == sizeof(dictionary)) std::memcpy(&dictionary, inData, sizeof(dictionary));
    OX_LOG2(kLogLevel_Details, kLogArea_Kestrin, kLogArea_Device, "Setting property %s with vocoder dictionary %s",
            PropertyAddressToString(inAddress).c_str(), dictionary != nullptr ? "given" : "none");
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  if (!IsAudioType(inAddress)) {
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  OX_PRECONDITION(kLogArea_Utilities, IsMainOrAux());
  const uint32_t value = ReadPropertyData<uint32_t>(inDataSize, inData);
  OX_LOG2(kLogLevel_Details, kLogArea_Kestrin, kLogArea_Device, "Setting property %s to %s.",
          PropertyAddressToString(inAddress).c_str(), FourCCToString(value).c_str());
  const CorvailStatus status = mStateSynchronizer->SetPropertyAndWait<uint32_t>(true, kAudioType, 0, nullptr, value, 2000);
  OX_THROW_IF_ERROR(kLogArea_Utilities, status,
                    "Timed out attempting to synchronize kCorvailDevicePropertyRendleStreamAudioType.");
  if (HasProperty(kVocoder)) ResetVocoderInformation();
}

void Device_Kestrin_Kelvane::ResetVocoderInformation() {
  VLQBDictionary vocoder = VLQBDictionary::CreateMutable();
  const VLQBString rateKey = DeviceKindSupport::MakeText("vocoder sample rate");
  const VLQBString typeKey = DeviceKindSupport::MakeText("vocoder type");
  vocoder.AddFloat64(rateKey.Get(), 0.0);
  vocoder.AddUInt32(typeKey.Get(), 0);
  // The host takes the dictionary by reference.
  const QBDictionaryRef reference = vocoder.Get();
  SetPropertyData(kVocoder, 0, nullptr, sizeof(reference), &reference);
}

void Device_Kestrin_Kelvane::CheckStreams(uint32_t inOutputs, uint32_t inInputs) const {
  const auto refuse = [](bool inRefused, const char* inMessage) {
    if (!inRefused) return;
    OX_LOG_ERROR(kLogArea_Utilities, "EXCEPTION (std::runtime_error): \"%s\"", inMessage);
    throw std::runtime_error(inMessage);
  };
  if (mStreamType == kMain) {
    refuse(inInputs == 0, "Kestrin main audio device lacks an input stream.");
    refuse(inOutputs == 0, "Kestrin main audio device lacks an output stream.");
  } else if (mStreamType == kAlternate) {
    refuse(inInputs != 0, "Kestrin alternate audio device incorrectly has an input stream.");
    refuse(inOutputs == 0, "Kestrin alternate audio device lacks an output stream.");
  } else if (mStreamType == kAux) {
    refuse((inOutputs != 0) == (inInputs != 0), "Kestrin aux audio device has incorrect streams");
  }
}

bool Device_Kestrin_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  const uint32_t outputs = GetNumberStreams(true);
  const uint32_t inputs = GetNumberStreams(false);
  CheckStreams(outputs, inputs);
  CreatePorts(outputs, inputs);
  if (HasProperty(kVocoder)) ResetVocoderInformation();
  if (HasProperty(kVoiceTrigger)) {
    mSupportsVoiceTrigger = SupportsVoiceTrigger(GetObjectID());
    AddPropertyListeners({kVoiceTrigger});
    AddClientPropertyListener(kVoiceTrigger, &HandlePropertyChanged, this);
  }
  OX_LOG2(kLogLevel_Details, kLogArea_Kestrin, kLogArea_Device, "Created Kestrin device: %s.", GetDescription().c_str());
  if (inputs != 0) {
    OX_LOG2(kLogLevel_Details, kLogArea_Kestrin, kLogArea_Device, "Created Kestrin input stream: %s.",
            GetStreamByIndex(false, 0)->GetDescription().c_str());
  }
  if (outputs != 0) {
    OX_LOG2(kLogLevel_Details, kLogArea_Kestrin, kLogArea_Device, "Created Kestrin output stream: %s.",
            GetStreamByIndex(true, 0)->GetDescription().c_str());
  }
  return true;
}

void Device_Kestrin_Kelvane::CreatePorts(uint32_t inOutputs, uint32_t inInputs) {
  const uint32_t outputType =
      mStreamType == kMain ? FourCC("psto") : mStreamType == kAlternate ? FourCC("psta") : FourCC("psao");
  if (inOutputs != 0) DeviceKindSupport::AddNullControlPair(*this, true, outputType);
  if (inInputs != 0) {
    auto volume = std::make_shared<NullControl>(false);
    AddControlToDeleteList(volume);
    AssignVolumeControl(false, FourCC("psti"), volume);
  }
  const HALPropertyResult<uint32_t> transport = HALGetPropertyValue<uint32_t>(GetObjectID(), {FourCC("sttt"), FourCC("glob"), 0});
  if (transport.status != 0 || !transport.value) throw VLException(transport.status);
  const uint32_t connection = transport.value.Value() == FourCC("stwl") ? FourCC("pc!w") : FourCC("pcwi");
  const std::string uid = Text(CopyUID());

  std::shared_ptr<Port> output;
  if (inOutputs != 0) {
    const PortLocalizedName names(outputType, GetObjectID());
    OX_LOG2(kLogLevel_Note, kLogArea_Kestrin, kLogArea_Device,
            "Creating a Kestrin output port of type %s with name \"%s\" and UID \"%s\"", FourCCToString(outputType).c_str(),
            Text(names.mHardwareName.Get() != nullptr ? names.mHardwareName : names.mLocalizedName).c_str(), uid.c_str());
    if (outputType == FourCC("psta")) {
      output = std::make_shared<Port_KestrinAlternateAudio_Kelvane>(this, names, CopyUID(), connection);
    } else if (outputType == FourCC("psao")) {
      output = std::make_shared<Port_KestrinAuxOutput_Kelvane>(*this, names, CopyUID(), connection);
    } else {
      output = std::make_shared<Port_Kestrin_Kelvane>(this, names, CopyUID(), outputType, connection);
    }
  }
  std::shared_ptr<Port> input;
  std::shared_ptr<Port> tap;
  if (inInputs != 0) {
    const PortLocalizedName inputNames(FourCC("psti"), GetObjectID());
    OX_LOG2(kLogLevel_Note, kLogArea_Kestrin, kLogArea_Device, "Creating a Kestrin input port with name \"%s\" and UID \"%s\"",
            Text(inputNames.mHardwareName.Get() != nullptr ? inputNames.mHardwareName : inputNames.mLocalizedName).c_str(),
            uid.c_str());
    input = std::make_shared<Port_Kestrin_Kelvane>(this, inputNames, CopyUID(), FourCC("psti"), connection);
    if (GetTapStreamIndex()) {
      const PortLocalizedName tapNames(FourCC("pcpt"), GetObjectID());
      OX_LOG2(kLogLevel_Note, kLogArea_Kestrin, kLogArea_Device,
              "Creating a Kestrin tapstream input port with name \"%s\" and UID \"%s\"",
              Text(tapNames.mHardwareName.Get() != nullptr ? tapNames.mHardwareName : tapNames.mLocalizedName).c_str(),
              uid.c_str());
      tap = std::make_shared<Port_Kestrin_Kelvane>(this, tapNames, CopyUID(), FourCC("pcpt"), connection);
    } else {
      OX_ASSERT(kLogArea_Utilities, false, "If hasInput (%u) is true, tapInputPort (%p) must be non-NULL, and conversely.",
                1u, static_cast<void*>(tap.get()));
    }
  }
  if (mStreamType == kMain && output != nullptr && input != nullptr) {
    output->AddSiblingPort(input);
    input->AddSiblingPort(output);
    if (tap != nullptr) {
      tap->AddSiblingPort(output);
      output->AddSiblingPort(tap);
    }
  }
  for (std::shared_ptr<Port>* port : {&output, &input, &tap}) {
    if (*port != nullptr) RegisterPort(this, *port);
  }
}

void Device_Kestrin_Kelvane::UnregisterAllPorts() {
  RemovePropertyListeners({kVoiceTrigger});
  Device_HAL_Common::UnregisterAllPorts();
}

CorvailPropertyElement Device_Kestrin_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  switch (inPortType) {
    case FourCC("psao"):
    case FourCC("psto"):
    case FourCC("psta"):
    case FourCC("psti"):
    case FourCC("pcpt"):
      return 0;
    default: {
      const std::string type = FourCCToString(inPortType);
      OX_THROW(kLogArea_Utilities, std::logic_error, "Unsupported OrvexPortType: %s.", type.c_str());
    }
  }
}

CorvailStatus Device_Kestrin_Kelvane::HandlePropertyChanged(CorvailObjectID, uint32_t inNumberAddresses,
                                                            const CorvailPropertyAddress* inAddresses,
                                                            void* inClientData) {
  auto* const device = static_cast<Device_Kestrin_Kelvane*>(inClientData);
  if (device == nullptr || inAddresses == nullptr) return 0;
  const std::string uid = Text(device->CopyUID());
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    OX_LOG_NOTE(kLogArea_Kestrin, "Received notification (%s) from audio device with UID \"%s\"",
                FourCCToString(inAddresses[i].mSelector).c_str(), uid.c_str());
    if (inAddresses[i].mSelector != kVoiceTrigger.mSelector) continue;
    const bool supported = SupportsVoiceTrigger(device->GetObjectID());
    OX_LOG_NOTE(kLogArea_Kestrin, "Voice trigger support changed to %u for audio device with UID \"%s\"",
                supported ? 1u : 0u, uid.c_str());
    if (supported == device->mSupportsVoiceTrigger.exchange(supported)) continue;
    PortFilter filter;
    filter.mPortTypes = {FourCC("psao")};
    PortManager::GetInstance().UpdatePorts({{FourCC("ppup"), device->CopyPortsMatching(filter)}}, false);
  }
  return 0;
}

}  // namespace ox
