// Volume commands: how a volume control applies the software part of a volume, a mute and a
// duck to the processors of one DSP chain, by instance ID through the processor manager.
// Called on the threads of the volume controls and of chain initialisation; no lock of its own,
// never on an IO thread. A command holds its chain weakly and locks it for each access.
// Mute polarity: SetMute(true) unmutes, GetMute() answers true while unmuted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "volume/VolumeGainSink.h"

namespace ox {

// A processor type code, as the chains name it (dsp/IDSPProcessorManagedInstance.h).
using DSPProcessorType = uint32_t;

constexpr uint32_t kVolumeUnitTypeScalar = corvail::FourCC("sclr");
constexpr uint32_t kVolumeUnitTypeDecibels = corvail::FourCC("dcbl");

class VolumeCommand {
 public:
  VolumeCommand(std::weak_ptr<VolumeGainSink> chain, uint32_t volumeUnitType)
      : mDSPChain(std::move(chain)), mVolumeUnitType(volumeUnitType) {}
  virtual ~VolumeCommand() = default;
  VolumeCommand(const VolumeCommand&) = delete;
  VolumeCommand& operator=(const VolumeCommand&) = delete;

  virtual void SetVolume(float volume) = 0;
  virtual void SetHardwareVolume(float /*hardwareDB*/, float /*scalar*/) {}
  virtual bool HasGainAdjustments() { return false; }
  virtual float GetRemapGain(float /*scalar*/) { return 0.0f; }
  virtual float GetVolumeLimitAttenuation(float /*softwareDB*/) { return 0.0f; }
  virtual void SetDuck(uint32_t duckType, uint32_t enable, float gain, float time);
  virtual bool SupportsDucking() { return false; }
  virtual bool IsApplyHeadroomActive() { return false; }
  virtual void ApplyHeadroomGain(float /*gain*/) {}
  virtual void ApplyRemapGain(float /*gain*/) {}
  virtual void SetMute(bool unmute) = 0;
  virtual bool GetMute() = 0;
  virtual float GetMinVolume();
  virtual float GetMuteVolume(uint32_t volumeUnitType);
  virtual uint32_t GetVolumeUnitType() { return mVolumeUnitType; }
  virtual void EnableSoftwareVolumeProcessor(bool enable);
  virtual void SetSoftwareVolumeConfigured(bool /*configured*/) {}
  virtual void SetSoftwareVolumeApplied(bool applied) { EnableSoftwareVolumeProcessor(applied); }
  virtual bool HasMixedVolumeUnitTypes() { return false; }
  // The first mapping of a type wins. The box name is not copied: it must outlive the mapping.
  virtual void MapProcessor(DSPProcessorType type, uint32_t instanceID, const char* boxName, size_t boxNameLength);
  virtual void UnmapProcessors() { mProcessors.clear(); }
  virtual void SetVolumeDecibelsAndScalar(float /*decibels*/, float /*scalar*/) {}
  virtual std::string Describe() = 0;
  virtual void ReconfigureDosimetry();

 protected:
  struct MappedProcessor {
    const char* mBoxName = nullptr;
    size_t mBoxNameLength = 0;
    uint32_t mInstanceID = 0;
  };
  using ProcessorKey = std::pair<DSPProcessorType, uint32_t>;

  const MappedProcessor* FindProcessor(DSPProcessorType type, uint32_t second = 0) const;
  void SetParameterOnProcessor(DSPProcessorType type, uint32_t parameterID, float value);
  void GetParameter(DSPProcessorType type, uint32_t parameterID, float& ioValue);
  void SetProperty(DSPProcessorType type, uint32_t propertyID, const void* data, uint32_t size);
  void GetProperty(uint32_t propertyID, void* data);
  // The text of the first mapped instance ID (4294967295 for none), the unit and the address.
  std::string DescribeAs(DSPProcessorType type);

  std::weak_ptr<VolumeGainSink> mDSPChain;
  uint32_t mVolumeUnitType;
  std::map<ProcessorKey, MappedProcessor> mProcessors;

 private:
  const MappedProcessor& RequireProcessor(DSPProcessorType type, bool forParameterWrite) const;
};

// The layer of one processor type: supplies the description text.
template <uint32_t T>
class TypedVolumeCommand : public VolumeCommand {
 public:
  static constexpr uint32_t kProcessorType = T;
  using VolumeCommand::VolumeCommand;
  std::string Describe() override { return DescribeAs(T); }
};

// A chain's software volume command: owns the commands made for the chain's software volume
// properties and applies every operation to them.
class AggregateVolumeCommand final : public VolumeCommand {
 public:
  explicit AggregateVolumeCommand(std::weak_ptr<VolumeGainSink> chain)
      : VolumeCommand(std::move(chain), kVolumeUnitTypeDecibels) {}
  ~AggregateVolumeCommand() override;

  // Takes the command; one that is already a child is destroyed.
  void AddVolumeCommand(std::unique_ptr<VolumeCommand> command);
  // Drops every child (a chain that rebuilds its commands starts again from none).
  void RemoveAllVolumeCommands();
  size_t GetChildCount() const { return mChildren.size(); }
  VolumeCommand* GetChild(size_t index) const { return mChildren.at(index).get(); }

  void SetVolume(float volume) override;
  void SetHardwareVolume(float hardwareDB, float scalar) override;
  bool HasGainAdjustments() override;
  float GetRemapGain(float scalar) override;
  float GetVolumeLimitAttenuation(float softwareDB) override;
  void SetDuck(uint32_t duckType, uint32_t enable, float gain, float time) override;
  bool SupportsDucking() override;
  bool IsApplyHeadroomActive() override;
  void ApplyHeadroomGain(float gain) override;
  void ApplyRemapGain(float gain) override;
  void SetMute(bool unmute) override;
  bool GetMute() override;
  float GetMinVolume() override;
  uint32_t GetVolumeUnitType() override;
  void EnableSoftwareVolumeProcessor(bool enable) override;
  void SetSoftwareVolumeConfigured(bool configured) override;
  void SetSoftwareVolumeApplied(bool applied) override;
  bool HasMixedVolumeUnitTypes() override;
  void UnmapProcessors() override;
  void SetVolumeDecibelsAndScalar(float decibels, float scalar) override;
  std::string Describe() override;

 private:
  void RequireChildren() const;
  VolumeCommand* FirstWithGainAdjustments();

  std::vector<std::unique_ptr<VolumeCommand>> mChildren;
  bool mMixedVolumeUnitTypes = false;
};

}  // namespace ox
