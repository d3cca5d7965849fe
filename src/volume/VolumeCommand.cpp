#include "volume/VolumeCommand.h"

#include <sstream>
#include <stdexcept>

#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kStatusParameterNotFound = static_cast<int32_t>(corvail::FourCC("nfd!"));
constexpr uint32_t kBypassProperty = 21;
constexpr uint32_t kBoxPropertyProperty = corvail::FourCC("bxpr");
constexpr uint32_t kGraphType = corvail::FourCC("dspg");

#define OX_VOLUME_LOG(level, ...) OX_LOG2(level, ::ox::kLogArea_Control, ::ox::kLogArea_Volume, __VA_ARGS__)

// {"MRName": box, "ID": 21, "data": 0 or 1}: the graph bypasses one of its boxes.
TL::QB::DictionaryRef MakeBoxBypassDictionary(const std::string& boxName, bool enable) {
  const int32_t bypassID = static_cast<int32_t>(kBypassProperty);
  const uint32_t bypass = enable ? 0u : 1u;
  TL::QB::ObjectRef id(QBNumberCreate(nullptr, kQBNumberSInt32Type, &bypassID));
  TL::QB::ObjectRef data(QBDataCreate(nullptr, reinterpret_cast<const uint8_t*>(&bypass), sizeof(bypass)));
  if (!id || !data) throw TL::QB::MakeConstructError();
  return TL::QB::make_DictionaryRef({TL::QB::make_KeyValuePair("MRName", TL::QB::MakeString(boxName.c_str())),
                                     TL::QB::make_KeyValuePair("ID", id),
                                     TL::QB::make_KeyValuePair("data", data)});
}

}  // namespace

void VolumeCommand::SetDuck(uint32_t duckType, uint32_t enable, float gain, float time) {
  OX_VOLUME_LOG(kLogLevel_Warning,
                "Volume ducking is not supported for this volume command, %s type: %s, gain: %f, time: %f",
                enable != 0 ? "enabled" : "disabled", FourCCToString(duckType).c_str(), static_cast<double>(gain),
                static_cast<double>(time));
}

float VolumeCommand::GetMinVolume() {
  if (mVolumeUnitType == kVolumeUnitTypeScalar) return 0.0f;
  if (mVolumeUnitType == kVolumeUnitTypeDecibels) return -90.0f;
  OX_THROW(kLogArea_Utilities, std::logic_error, "Encountered an invalid volume unit type: %d",
           static_cast<int>(mVolumeUnitType));
}

float VolumeCommand::GetMuteVolume(uint32_t volumeUnitType) {
  if (volumeUnitType == kVolumeUnitTypeScalar) return 0.0f;
  if (volumeUnitType == kVolumeUnitTypeDecibels) return -120.0f;
  OX_THROW(kLogArea_Utilities, std::logic_error, "Encountered an invalid volume unit type: %d",
           static_cast<int>(volumeUnitType));
}

void VolumeCommand::EnableSoftwareVolumeProcessor(bool enable) {
  const char* const what = enable ? "Enabling" : "Disabling";
  const std::shared_ptr<VolumeGainSink> chain = mDSPChain.lock();
  if (chain == nullptr) return;
  for (const auto& entry : mProcessors) {
    const MappedProcessor& mapped = entry.second;
    const DSPProcessorType actual = chain->GetProcessorType(mapped.mInstanceID);
    if (actual == kGraphType && mapped.mBoxNameLength != 0) {
      const std::string box(mapped.mBoxName, mapped.mBoxNameLength);
      OX_VOLUME_LOG(kLogLevel_Note, "%s software volume processor with ID %u and type %s (box name %s)", what,
                    mapped.mInstanceID, FourCCToString(actual).c_str(), box.c_str());
      const TL::QB::DictionaryRef dictionary = MakeBoxBypassDictionary(box, enable);
      const QBDictionaryRef reference = dictionary.get();
      chain->SetProcessorProperty(mapped.mInstanceID, kBoxPropertyProperty, &reference, sizeof(reference));
      continue;
    }
    OX_VOLUME_LOG(kLogLevel_Note, "%s software volume processor with ID %u and type %s", what, mapped.mInstanceID,
                  FourCCToString(actual).c_str());
    chain->SetProcessorActive(mapped.mInstanceID, enable);
  }
}

void VolumeCommand::MapProcessor(DSPProcessorType type, uint32_t instanceID, const char* boxName,
                                 size_t boxNameLength) {
  mProcessors.emplace(ProcessorKey{type, 0}, MappedProcessor{boxName, boxName != nullptr ? boxNameLength : 0, instanceID});
}

void VolumeCommand::ReconfigureDosimetry() {
  if (const std::shared_ptr<VolumeGainSink> chain = mDSPChain.lock()) chain->ReconfigureDosimetryVolume();
}

const VolumeCommand::MappedProcessor* VolumeCommand::FindProcessor(DSPProcessorType type, uint32_t second) const {
  const auto found = mProcessors.find(ProcessorKey{type, second});
  return found != mProcessors.end() ? &found->second : nullptr;
}

const VolumeCommand::MappedProcessor& VolumeCommand::RequireProcessor(DSPProcessorType type,
                                                                      bool forParameterWrite) const {
  const MappedProcessor* const mapped = FindProcessor(type);
  if (mapped != nullptr) return *mapped;
  if (forParameterWrite) {
    OX_THROW(kLogArea_Utilities, std::runtime_error, "Software volume processor of type '%s' does not exist",
             FourCCToString(type).c_str());
  }
  OX_THROW(kLogArea_Utilities, std::runtime_error, "VolumeCommand: Software volume processor of type '%s' does not exist",
           FourCCToString(type).c_str());
}

void VolumeCommand::SetParameterOnProcessor(DSPProcessorType type, uint32_t parameterID, float value) {
  const MappedProcessor& mapped = RequireProcessor(type, true);
  OX_VOLUME_LOG(kLogLevel_Details, "VolumeCommand: Setting parameter '%s' to %f on processor type '%s' instance ID %u",
                FourCCToString(parameterID).c_str(), static_cast<double>(value), FourCCToString(type).c_str(),
                mapped.mInstanceID);
  const std::shared_ptr<VolumeGainSink> chain = mDSPChain.lock();
  if (chain == nullptr) {
    OX_VOLUME_LOG(kLogLevel_Warning, "VolumeCommand: DSPChain unavailable for setting parameter");
    return;
  }
  const int32_t status = chain->SetProcessorParameter(mapped.mInstanceID, parameterID, value);
  if (status == 0) return;
  if (status == kStatusParameterNotFound) {
    OX_VOLUME_LOG(kLogLevel_Info, "VolumeCommand: parameter '%s' on processor type '%s' not found.",
                  FourCCToString(parameterID).c_str(), FourCCToString(type).c_str());
    return;
  }
  OX_VOLUME_LOG(kLogLevel_Error,
                "VolumeCommand: Failed to set parameter '%s' to %f on processor type '%s' index %u, err: %s",
                FourCCToString(parameterID).c_str(), static_cast<double>(value), FourCCToString(type).c_str(),
                mapped.mInstanceID, FourCCToString(static_cast<uint32_t>(status)).c_str());
}

void VolumeCommand::GetParameter(DSPProcessorType type, uint32_t parameterID, float& ioValue) {
  const MappedProcessor& mapped = RequireProcessor(type, false);
  OX_VOLUME_LOG(kLogLevel_Details, "VolumeCommand: Getting parameter '%s' to %f on processor type '%s' index %u",
                FourCCToString(parameterID).c_str(), static_cast<double>(ioValue), FourCCToString(type).c_str(),
                mapped.mInstanceID);
  const std::shared_ptr<VolumeGainSink> chain = mDSPChain.lock();
  if (chain == nullptr) {
    OX_VOLUME_LOG(kLogLevel_Warning, "VolumeCommand: DSPChain unavailable for setting parameter");
    return;
  }
  chain->GetProcessorParameter(mapped.mInstanceID, parameterID, ioValue);
}

void VolumeCommand::SetProperty(DSPProcessorType type, uint32_t propertyID, const void* data, uint32_t size) {
  const MappedProcessor& mapped = RequireProcessor(type, false);
  OX_VOLUME_LOG(kLogLevel_Details, "VolumeCommand: Setting property '%s' on processor type '%s' index %u",
                FourCCToString(propertyID).c_str(), FourCCToString(type).c_str(), mapped.mInstanceID);
  const std::shared_ptr<VolumeGainSink> chain = mDSPChain.lock();
  if (chain == nullptr) {
    OX_VOLUME_LOG(kLogLevel_Warning, "VolumeCommand: DSPChain unavailable for setting parameter");
    return;
  }
  chain->SetProcessorProperty(mapped.mInstanceID, propertyID, data, size);
}

void VolumeCommand::GetProperty(uint32_t propertyID, void* data) {
  const MappedProcessor& mapped = RequireProcessor(kGraphType, false);
  OX_VOLUME_LOG(kLogLevel_Details, "VolumeCommand: Getting property '%s' on processor type '%s' index %u",
                FourCCToString(propertyID).c_str(), FourCCToString(kGraphType).c_str(), mapped.mInstanceID);
  const std::shared_ptr<VolumeGainSink> chain = mDSPChain.lock();
  if (chain == nullptr) {
    OX_VOLUME_LOG(kLogLevel_Warning, "VolumeCommand: DSPChain unavailable for setting parameter");
    return;
  }
  uint32_t size = 4;
  chain->GetProcessorProperty(mapped.mInstanceID, propertyID, data, size);
}

std::string VolumeCommand::DescribeAs(DSPProcessorType type) {
  std::ostringstream text;
  text << FourCCToString(type) << ' ' << (mProcessors.empty() ? 0xFFFFFFFFu : mProcessors.begin()->second.mInstanceID)
       << ' ' << (GetVolumeUnitType() == kVolumeUnitTypeDecibels ? "dB" : "Scalar") << ' '
       << static_cast<const void*>(this);
  return text.str();
}

// --- the aggregate -------------------------------------------------------------------------------

AggregateVolumeCommand::~AggregateVolumeCommand() {
  while (!mChildren.empty()) mChildren.pop_back();
}

void AggregateVolumeCommand::AddVolumeCommand(std::unique_ptr<VolumeCommand> command) {
  if (command == nullptr) return;
  if (!mChildren.empty() && !mMixedVolumeUnitTypes &&
      command->GetVolumeUnitType() != mChildren.back()->GetVolumeUnitType()) {
    mMixedVolumeUnitTypes = true;
  }
  for (const auto& child : mChildren) {
    if (child.get() == command.get()) {
      command.release();  // already owned here
      return;
    }
  }
  VolumeCommand* const added = command.get();
  mChildren.push_back(std::move(command));
  OX_LOG(kLogLevel_Note, kLogArea_Control, "VolumeCommand: added volume command: %p into aggregate command: %p",
         static_cast<const void*>(added), static_cast<const void*>(this));
}

void AggregateVolumeCommand::RemoveAllVolumeCommands() {
  while (!mChildren.empty()) mChildren.pop_back();
  mMixedVolumeUnitTypes = false;
}

void AggregateVolumeCommand::RequireChildren() const { OX_PRECONDITION(kLogArea_Utilities, !mChildren.empty()); }

void AggregateVolumeCommand::SetVolume(float volume) {
  OX_VOLUME_LOG(kLogLevel_Note, "set volume: %.2f, %lu", static_cast<double>(volume),
                static_cast<unsigned long>(mChildren.size()));
  for (const auto& child : mChildren) child->SetVolume(volume);
}

void AggregateVolumeCommand::SetHardwareVolume(float hardwareDB, float scalar) {
  for (const auto& child : mChildren) child->SetHardwareVolume(hardwareDB, scalar);
}

bool AggregateVolumeCommand::HasGainAdjustments() {
  RequireChildren();
  return FirstWithGainAdjustments() != nullptr;
}

VolumeCommand* AggregateVolumeCommand::FirstWithGainAdjustments() {
  for (const auto& child : mChildren) {
    if (child->HasGainAdjustments()) return child.get();
  }
  return nullptr;
}

float AggregateVolumeCommand::GetRemapGain(float scalar) {
  RequireChildren();
  VolumeCommand* const child = FirstWithGainAdjustments();
  return child != nullptr ? child->GetRemapGain(scalar) : 0.0f;
}

float AggregateVolumeCommand::GetVolumeLimitAttenuation(float softwareDB) {
  RequireChildren();
  VolumeCommand* const child = FirstWithGainAdjustments();
  return child != nullptr ? child->GetVolumeLimitAttenuation(softwareDB) : 0.0f;
}

void AggregateVolumeCommand::SetDuck(uint32_t duckType, uint32_t enable, float gain, float time) {
  RequireChildren();
  for (const auto& child : mChildren) {
    if (child->SupportsDucking()) child->SetDuck(duckType, enable, gain, time);
  }
}

bool AggregateVolumeCommand::SupportsDucking() {
  RequireChildren();
  for (const auto& child : mChildren) {
    if (child->SupportsDucking()) return true;
  }
  return false;
}

bool AggregateVolumeCommand::IsApplyHeadroomActive() {
  for (const auto& child : mChildren) {
    if (child->IsApplyHeadroomActive()) return true;
  }
  return false;
}

void AggregateVolumeCommand::ApplyHeadroomGain(float gain) {
  for (const auto& child : mChildren) child->ApplyHeadroomGain(gain);
}

void AggregateVolumeCommand::ApplyRemapGain(float gain) {
  for (const auto& child : mChildren) child->ApplyRemapGain(gain);
}

void AggregateVolumeCommand::SetMute(bool unmute) {
  OX_VOLUME_LOG(kLogLevel_Note, "setting mute: %s", unmute ? "Unmute" : "Mute");
  for (const auto& child : mChildren) child->SetMute(unmute);
}

bool AggregateVolumeCommand::GetMute() {
  RequireChildren();
  OX_VOLUME_LOG(kLogLevel_Note, "getting mute");
  std::vector<bool> answers;
  for (const auto& child : mChildren) answers.push_back(child->GetMute());
  bool same = true;
  for (const bool answer : answers) same = same && answer == answers.front();
  if (same) return answers.front();
  std::string words;
  for (const bool answer : answers) words += answer ? "Unmute" : "Mute ";
  OX_VOLUME_LOG(kLogLevel_Note, "Mute state is NOT the same on all the volume commands: %s", words.c_str());
  return answers.front();
}

float AggregateVolumeCommand::GetMinVolume() {
  RequireChildren();
  OX_THROW_IF(kLogArea_Utilities, mMixedVolumeUnitTypes, std::logic_error,
              "AggregateVolumeCommand has mixed volume unit types, min volume cannot be queried");
  return mChildren.front()->GetMinVolume();
}

uint32_t AggregateVolumeCommand::GetVolumeUnitType() {
  RequireChildren();
  return mChildren.front()->GetVolumeUnitType();
}

void AggregateVolumeCommand::EnableSoftwareVolumeProcessor(bool enable) {
  for (const auto& child : mChildren) child->EnableSoftwareVolumeProcessor(enable);
}

void AggregateVolumeCommand::SetSoftwareVolumeConfigured(bool configured) {
  for (const auto& child : mChildren) child->SetSoftwareVolumeConfigured(configured);
}

void AggregateVolumeCommand::SetSoftwareVolumeApplied(bool applied) {
  for (const auto& child : mChildren) child->SetSoftwareVolumeApplied(applied);
}

bool AggregateVolumeCommand::HasMixedVolumeUnitTypes() {
  RequireChildren();
  return mMixedVolumeUnitTypes;
}

void AggregateVolumeCommand::UnmapProcessors() {
  OX_VOLUME_LOG(kLogLevel_Note, "unMapping processors");
  for (const auto& child : mChildren) child->UnmapProcessors();
}

void AggregateVolumeCommand::SetVolumeDecibelsAndScalar(float decibels, float scalar) {
  for (const auto& child : mChildren) {
    const uint32_t unit = child->GetVolumeUnitType();
    if (unit == kVolumeUnitTypeScalar) {
      child->SetVolume(scalar);
    } else if (unit == kVolumeUnitTypeDecibels) {
      child->SetVolume(decibels);
    }
  }
}

std::string AggregateVolumeCommand::Describe() {
  std::string text;
  for (const auto& child : mChildren) text += child->Describe() + "\n";
  return text;
}

}  // namespace ox
