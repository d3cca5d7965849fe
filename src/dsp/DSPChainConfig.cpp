/*
 * Fills and prints the plain records from which DSP chains are made. A record is first reset with
 * its name and device type; supplementary processor configurations can then be put behind a
 * block's master, and volume properties appended. The appended properties are function-local
 * statics, so all records share the same objects. The text functions flatten the blocks into one
 * list of processor configurations.
 */
#include "dsp/DSPChainConfig.h"

#include <cstring>
#include <stdexcept>

#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

namespace {

using corvail::FourCC;

// Built when the program is loaded.
const VLVolumeCurve sLoudnessCurve(6, -58.0, 0.0);

}  // namespace

void InitDSPChainConfig(DSPChainConfig& config, const std::string& name, uint32_t deviceType) {
  // Clears the whole record, its name included, so `name` must not refer to config.mName itself.
  config = DSPChainConfig();
  config.mName = name;
  config.mDeviceType = deviceType;
}

void InitDefaultDSPChainConfig(DSPChainConfig& config, const std::string& name) {
  InitDSPChainConfig(config, name, corvail::FourCC("dflt"));
}

void AddSupplementaryBlock(DSPChainConfig& config, const DSPBlockConfig* master,
                           std::shared_ptr<const DSPBlockConfig> supplementary) {
  for (DSPBlock& block : config.mBlocks) {
    // The master is matched by address, not by content, so an equal copy is not found. Only the
    // first matching block is extended.
    if (!block.empty() && block.front().get() == master) {
      block.push_back(std::move(supplementary));
      return;
    }
  }
  OX_THROW(kLogArea_RoutingUtilities, std::logic_error, "Master block at %p is not present in this DSP chain",
           static_cast<const void*>(master));
}

void AppendFlagMuteVolumeProperty(const char*, DSPChainConfig& config) {
  static const auto property = std::make_shared<FlagMuteVolumeProperty>(2, 0);
  config.AppendSoftwareVolumeProperty(property, 0);
}

void AppendLoudnessCurveVolumeProperty(const char*, DSPChainConfig& config) {
  // The curve is copied or read from a namespace-scope object, so this must not be called from
  // another source file's static initialisers, which may run before the curve is built.
  static const auto property = std::make_shared<CurveVolumeProperty>(FourCC("dspg"), FourCC("lvol"), sLoudnessCurve);
  config.AppendSoftwareVolumeProperty(property, 0);
}

void AppendThermalGraphVolumeProperty(const char*, DSPChainConfig& config) {
  static const auto property = std::make_shared<ThermalParameterVolumeProperty>(FourCC("tvol"));
  config.AppendThermalVolumeProperty(property, 0);
}

void AppendHeadsetGraphVolumeProperty(const char* entryName, DSPChainConfig& config) {
  static const auto limited = std::make_shared<HeadsetGraphVolumeProperty>(FourCC("hwvo"), true);
  static const auto plain = std::make_shared<HeadsetGraphVolumeProperty>(FourCC("hwvo"), false);
  // A case-sensitive search anywhere in the name: "a_volume_limit_b" picks the limited property,
  // while a null name picks the plain one.
  const bool limit = entryName != nullptr && std::strstr(entryName, "volume_limit") != nullptr;
  config.AppendSoftwareVolumeProperty(limit ? limited : plain, 0);
}

std::vector<std::vector<std::string>> CopyDSPBlockConfigDescriptions(const DSPChainConfig& config) {
  std::vector<std::vector<std::string>> descriptions;
  for (const DSPBlock& block : config.mBlocks) {
    for (const std::shared_ptr<const DSPBlockConfig>& blockConfig : block) {
      if (blockConfig != nullptr) descriptions.push_back(VariTypeDescription(*blockConfig));
    }
  }
  return descriptions;
}

// Each configuration gets its own bracket, so a block with two configurations prints like two
// blocks with one.
std::string DSPChainConfigToString(const DSPChainConfig& config) {
  std::string text = "[ DSPChainConfig:" + config.mName + "; Device Type:" + FourCCToString(config.mDeviceType);
  for (const std::vector<std::string>& blockLines : CopyDSPBlockConfigDescriptions(config)) {
    text += " [ DSPBlockConfig: ";
    for (const std::string& line : blockLines) text += line;
    text += " ]";
  }
  text += " ]";
  return text;
}

}  // namespace ox
