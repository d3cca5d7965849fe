// Chain initialisation: processors, the software and thermal volume commands built from the
// configuration's volume properties, the first-time dosimetry set-up; and the chain's log text.
#include <map>
#include <sstream>
#include <stdexcept>

#include "dsp/DSPChain.h"
#include "dsp/DSPChainConfig.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "dsp/PlaybackDosimetry.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

// The one processor type for which BuildSoftwareVolumeCommands also passes a box name to
// MapProcessor.
constexpr uint32_t kGraphType = corvail::FourCC("dspg");

// A box name with its length, terminator not counted. It only borrows the characters, so it must
// be made from text that outlives it, such as a string literal.
struct BoxName {
  const char* mText;
  size_t mLength;
};

// N counts the literal's closing zero, so the length is N - 1: "MRVolume" is an array of 9
// characters and gives 8.
template <size_t N>
constexpr BoxName MakeBoxName(const char (&text)[N]) {
  return BoxName{text, N - 1};
}

// The box inside a DSP graph that carries each graph volume code.
const std::map<uint32_t, BoxName>& GraphBoxNames() {
  // Built on the first call and kept until the program ends, so pointers to its entries, such as
  // the one BuildSoftwareVolumeCommands takes, stay valid. Several codes may share one box.
  static const std::map<uint32_t, BoxName> table = {
      {corvail::FourCC("volu"), MakeBoxName("MRVariableEQV2")}, {corvail::FourCC("veqg"), MakeBoxName("MRVariableEQV2")},
      {corvail::FourCC("vugd"), MakeBoxName("MRVolume")},       {corvail::FourCC("svol"), MakeBoxName("MRSPLMeter")},
      {corvail::FourCC("lvol"), MakeBoxName("MRLDNM")},         {corvail::FourCC("hwvo"), MakeBoxName("MRSPLMeter")},
      {corvail::FourCC("cvol"), MakeBoxName("MRYalvekVolumeV1")}, {corvail::FourCC("tvol"), MakeBoxName("MRThermalVolume")},
  };
  return table;
}

const char* UnitText(VolumeCommand& command) {
  return command.GetVolumeUnitType() == kVolumeUnitTypeScalar ? "Scalar" : "Decibel";
}

// A reformatter without a converter is reported as "unneeded" and its formats are left out.
void DescribeReformatter(std::ostringstream& text, const char* heading, const DSPReformatter& reformatter) {
  const bool converts = reformatter.GetConverter() != nullptr;
  text << heading << (converts ? "" : " unneeded") << '\n';
  if (!converts) return;
  text << "    from: " << StreamFormatToString(reformatter.GetInputFormat()) << '\n';
  text << "    to  : " << StreamFormatToString(reformatter.GetOutputFormat()) << '\n';
}

}  // namespace

// Processors are initialised first, then the meter flag is set, then the volume commands are
// built, and dosimetry is set up last. The chain mutex covers only the first step. A null
// configuration skips the volume commands and leaves existing ones as they are.
bool DSPChain::InitializeDSPChain(const DSPChainConfig* configuration) {
  OX_LOG_DETAILS(kLogArea_DSP, "Initializing DSP chain \"%s\"", mName.c_str());
  {
    VLMutex::Locker lock(mChainMutex);
    for (const DSPProcessorEntry& entry : mProcessors) {
      if (entry.mProcessor != nullptr) entry.mProcessor->Initialize();
    }
  }
  // Must come before the volume commands and the dosimetry set-up, since both ask HasMRSPL().
  SetHasMRSPL(ContainsDSPProcessorType(corvail::FourCC("splm")));
  if (configuration != nullptr) {
    // The commands get a weak pointer because the chain owns them: a strong one kept by a command
    // would form a cycle and the chain would never be freed.
    const std::weak_ptr<DSPChain> self = std::shared_ptr<DSPChain>(mWeakThis);  // bad_weak_ptr when not shared
    BuildSoftwareVolumeCommands(*configuration, self);
    BuildThermalVolumeCommand(*configuration, self);
  }
  // Tests the flag before the next line sets it, so initialising the chain again does not open a
  // second dosimetry session.
  if (!mInitialized && HasMRSPL()) SetUpPlaybackDosimetry();
  mInitialized = true;
  if (mParameterBridgePublisher != nullptr) mParameterBridgePublisher->AnnounceUnits();
  return true;
}

// Turns each configured property into a command bound to one processor of this chain and gathers
// them, in configuration order, in one aggregate. A property whose processor is not in the chain
// is logged and skipped; a null property throws, and the commands added before it stay in the
// aggregate.
void DSPChain::BuildSoftwareVolumeCommands(const DSPChainConfig& configuration, const std::weak_ptr<DSPChain>& self) {
  bool haveRange = false;
  std::pair<double, double> range{0.0, 0.0};
  // A volume range is looked up only for a chain with a level meter, and from its first port
  // alone. Otherwise haveRange stays false and the commands are made with Create.
  if (HasMRSPL() && !mPorts.empty() && mPorts.front() != nullptr) {
    const Port& port = *mPorts.front();
    range = PlaybackDosimetry::GetVolumeRange(port.GetPortType(), port.GetOwningDevice(), haveRange);
  }
  // A chain initialised again rebuilds its commands: appending a second set would apply the
  // volume twice and make mute-by-volume commands save the muted level.
  if (mSoftwareVolumeCommand != nullptr) mSoftwareVolumeCommand->RemoveAllVolumeCommands();
  for (const DSPChainConfig::SoftwareVolumePropertyEntry& entry : configuration.mSoftwareVolumeProperties) {
    OX_THROW_IF_NULL(kLogArea_Utilities, entry.mProperty, std::logic_error, "Given a null SW volume property!");
    const DSPProcessorType type = entry.mProperty->GetProcessorType();
    IDSPProcessorManagedInstance* const processor = FindProcessorInstanceOfType(type, entry.mOccurrence);
    if (processor == nullptr) {
      OX_LOG_NOTE(kLogArea_DSP, "***** VolumeCommand: volume processor type not found '%s' in dspchain: %p",
                  FourCCToString(type).c_str(), static_cast<const void*>(this));
      continue;
    }
    std::unique_ptr<VolumeCommand> command = haveRange
                                                 ? entry.mProperty->CreateWithRange(self, range.first, range.second)
                                                 : entry.mProperty->Create(self);
    if (type == kGraphType) {
      const uint32_t code = entry.mProperty->GetVolumeParameterID();
      const auto found = GraphBoxNames().find(code);
      // A code without a table entry leaves box null, and the command is then mapped with a null
      // name and length 0. For 'lvol' the name is "MRLDNM" with length 6.
      const BoxName* const box = found != GraphBoxNames().end() ? &found->second : nullptr;
      OX_LOG_NOTE(kLogArea_DSP,
                  "***** VolumeCommand: software volume command %p is graph based, corresponding graph property is "
                  "'%s' with box name '%s'",
                  static_cast<const void*>(command.get()),
                  code == kNoVolumeParameter ? "unused" : FourCCToString(code).c_str(),
                  box != nullptr ? box->mText : "Not found");
      command->MapProcessor(processor->GetDSPProcessorType(), processor->GetInstanceID(),
                            box != nullptr ? box->mText : nullptr, box != nullptr ? box->mLength : 0);
    } else {
      command->MapProcessor(processor->GetDSPProcessorType(), processor->GetInstanceID(), nullptr, 0);
    }
    OX_LOG_NOTE(kLogArea_DSP,
                "***** VolumeCommand: created software volume command %p for processor type '%s' in dspchain: %p "
                "instance id: %u volume unit type: %s",
                static_cast<const void*>(command.get()), FourCCToString(type).c_str(), static_cast<const void*>(this),
                processor->GetInstanceID(), UnitText(*command));
    // The aggregate is made only once a first command exists, so a chain with no matching
    // processor may keep it null.
    if (mSoftwareVolumeCommand == nullptr) mSoftwareVolumeCommand = std::make_shared<AggregateVolumeCommand>(self);
    // The move empties `command`, so the log call above, which dereferences it, has to come first.
    mSoftwareVolumeCommand->AddVolumeCommand(std::move(command));
  }
}

// At most one thermal property is accepted; two or more throw before anything is changed. With no
// property, or no matching processor, the member keeps its present value.
void DSPChain::BuildThermalVolumeCommand(const DSPChainConfig& configuration, const std::weak_ptr<DSPChain>& self) {
  const auto& entries = configuration.mThermalVolumeProperties;
  OX_THROW_IF(kLogArea_Utilities, entries.size() >= 2, std::logic_error,
              "!!! can only support single thermal volume command");
  if (entries.empty()) return;
  OX_PRECONDITION(kLogArea_Utilities, entries.front().mProperty != nullptr);
  const DSPProcessorType type = entries.front().mProperty->GetProcessorType();
  IDSPProcessorManagedInstance* const processor = FindProcessorInstanceOfType(type, entries.front().mOccurrence);
  if (processor == nullptr) {
    OX_LOG_NOTE(kLogArea_DSP, "***** VolumeCommand: thermal processor type not found '%s' in dspchain: %p",
                FourCCToString(type).c_str(), static_cast<const void*>(this));
    return;
  }
  mThermalVolumeCommand = std::shared_ptr<VolumeCommand>(entries.front().mProperty->Create(self));
  mThermalVolumeCommand->MapProcessor(processor->GetDSPProcessorType(), processor->GetInstanceID(), nullptr, 0);
  OX_LOG_NOTE(kLogArea_DSP,
              "***** VolumeCommand: created thermal volume command for processor type '%s' in dspchain: %p "
              "instance id: %u volume unit type: %s",
              FourCCToString(type).c_str(), static_cast<const void*>(this), processor->GetInstanceID(),
              UnitText(*mThermalVolumeCommand));
}

// The occurrence counts from 0 among processors of the given type only. In a chain of types A, B,
// A, asking for A with occurrence 1 passes index 0 (count becomes 1), skips B and returns the
// processor at index 2.
IDSPProcessorManagedInstance* DSPChain::FindProcessorInstanceOfType(DSPProcessorType type, uint32_t occurrence) {
  uint32_t count = 0;
  for (uint32_t index = 0;; ++index) {
    IDSPProcessorManagedInstance* const processor = GetProcessorInstanceAtChainIndex(index);
    // The loop has no other bound: the first null from the chain ends the search, also when fewer
    // processors of the type exist than asked for.
    if (processor == nullptr) return nullptr;
    if (processor->GetDSPProcessorType() != type) continue;
    if (count == occurrence) return processor;
    ++count;
  }
}

std::string DSPChain::GetDescription() {
  std::ostringstream text;
  text << '\n' << "================" << '\n' << "Chain Name:" << mName << '\n';
  DescribeReformatter(text, "Before processing reformatting:", mInputReformatter);
  text << "DSPChain " << (mProcessors.empty() ? "is empty." : "items:") << '\n';
  for (size_t index = 0; index < mProcessors.size(); ++index) {
    const IDSPProcessorManagedInstance* const processor = mProcessors[index].mProcessor.get();
    // Empty entries are skipped but still use up their number, so the printed numbers are chain
    // positions and can have gaps, such as 0 and 2.
    if (processor == nullptr) continue;
    text << "    " << index << ": DSPProcessorType " << FourCCToString(processor->GetDSPProcessorType())
         << " InstanceID " << processor->GetInstanceID() << '\n';
  }
  DescribeReformatter(text, "After processing reformatting:", mOutputReformatter);
  // Both tests are needed: the aggregate is null until a first command is added, and it can be
  // empty after a second initialisation has removed its commands.
  if (mSoftwareVolumeCommand != nullptr && mSoftwareVolumeCommand->GetChildCount() != 0) {
    text << "Software Volume Commands: " << '\n' << mSoftwareVolumeCommand->Describe() << '\n';
  }
  if (mThermalVolumeCommand != nullptr) {
    text << "Thermal Volume Commands: " << '\n' << mThermalVolumeCommand->Describe() << '\n';
  }
  text << "================" << '\n';
  return text.str();
}

}  // namespace ox
