/*
 * Picks, from the product number, how the actuator output is processed, and stores the result in
 * one static record. GetActuatorDSPGraph runs Fill once; Fill either writes the telemetry fields
 * itself or hands over to a builder, which assembles a chain and stores it through Keep. The strip
 * builders start from ActuatorStrip, while the graph builder names a .dspg file instead. Callers
 * fill first and read through GetActuatorDSPSettings afterwards; the telemetry query installed
 * during static initialisation follows the same order.
 */
#include "routing/settings/ActuatorSettingsFactory_Kelvane.h"

#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "product/HardwareModelName.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

ActuatorDSPSettings sSettings;

bool InRange(uint32_t product, uint32_t first, uint32_t last) { return product >= first && product <= last; }

std::string ActuatorName(uint32_t product) { return GetModelCodeForProductID(product) + "_actuator_general"; }

// Last step of the builders: a processed actuator has no telemetry yet keeps two zero source
// slots, and the chain is copied because the builder's own one ends with the call.
void Keep(const DSPChainConfig& chain) {
  sSettings.noTelemetry = 1;
  sSettings.mTelemetryDataSources = {0, 0};
  sSettings.mChain = chain;
}

// The strip chain's start: the actuator unit of the model's strip, read by a fresh manager.
struct ActuatorStrip {
  explicit ActuatorStrip(uint32_t product)
      : manager(kTuningRootPath.c_str()),
        name(ActuatorName(product)),
        model(TL::QB::MakeString(GetHardwareModelName().c_str())) {
    // The blocks read the fresh manager, which holds the strip only when it loaded.
    LoadModelStripFile(&manager, name.c_str(), model.get());
    InitDefaultDSPChainConfig(chain, name);
    AddHappProcessorBlock(chain.mBlocks, name.c_str(), &manager);
  }
  TuningPListMgr manager;
  std::string name;
  TL::QB::StringRef model;
  DSPChainConfig chain;
};

void BuildActuatorGraph() {
  TuningPListMgr manager(kTuningRootPath.c_str());
  const std::string name = ActuatorName(14);
  const TL::QB::StringRef model = TL::QB::MakeString(GetHardwareModelName().c_str());
  // Directory and name are joined without a separator, so the directory string has to end with
  // one.
  const std::string path = GetTuningDirectoryPath(model.get()) + name + ".dspg";
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "configuring actuator dsp from %s", path.c_str());
  DSPBlockConfig extra;
  const uint32_t one = 1;
  AddGraphProperty(extra, MakeGraphDataProperty(FourCC("nclt"), &one, sizeof(one)));
  DSPChainConfig chain;
  MakeDSPGraphChainConfig(chain, name, path, name, boost::none, &manager, 1u, 1u, &extra, 0.0f);
  Keep(chain);
}

// The groups are tested in turn and the first match returns. Some products borrow another's strip:
// 13 loads that of 8, 20 that of 15, 19 that of 14. A number in no group, such as 7, reaches the
// throw before anything is written.
void Fill() {
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  if (product == 0 || InRange(product, 116, 144) || product == 148 || product == 149 || product == 151 ||
      product == 152 || product == 154 || product == 161 || product == 164) {
    sSettings.noTelemetry = 1;
    // No source slots at all here, unlike the two zero slots of the next group; neither group
    // touches mChain.
    sSettings.mTelemetryDataSources.clear();
    return;
  }
  if (product == 9 || product == 10 || product == 17 || product == 18 || product == 27 || InRange(product, 32, 35) ||
      product == 155) {
    sSettings.noTelemetry = 1;
    sSettings.mTelemetryDataSources = {0, 0};
    return;
  }
  if (product == 106) {
    sSettings.noTelemetry = 0;
    sSettings.mTelemetryDataSources = {FourCC("spV0"), FourCC("spI0")};
    return;
  }
  if (product == 6) return BuildActuatorChainWithEQ(6);
  if (product == 8 || product == 13) return BuildActuatorChainWithEQ(8);
  if (product == 15 || product == 20) return BuildActuatorChain(15);
  if (product == 16 || product == 21 || product == 166) return BuildActuatorChain(16);
  if (InRange(product, 22, 26) || InRange(product, 28, 31) || product == 36 || product == 109) {
    return BuildActuatorChain(product);
  }
  if (product == 14 || product == 19) {
    if (RunTimeDefaults::EnableDSPGraph()) return BuildActuatorGraph();
    return BuildActuatorChain(14);
  }
  OX_THROW(kLogArea_Utilities, std::logic_error, "Invalid Product Type");
}

}  // namespace

void BuildActuatorChainWithEQ(uint32_t product) {
  ActuatorStrip strip(product);
  AddNbeqProcessorBlock(strip.chain.mBlocks, strip.name.c_str(), 0, &strip.manager, boost::none);
  AddVolumeProcessorBlock(strip.chain.mBlocks, strip.name.c_str(), 0, &strip.manager, 1u);
  strip.chain.AppendSoftwareVolumeProperty(SoftwareVolumeFactory(), 0);
  Keep(strip.chain);
}

void BuildActuatorChain(uint32_t product) {
  ActuatorStrip strip(product);
  DSPBlockConfig config{{FourCC("dprt"), VariType(FourCC("voli"))}};
  uint32_t bypass = 0;
  // The lookup has to come before SetBypassProperty, which passes bypass on; the value is 0 unless
  // the lookup changes it.
  FindStripPreset(config, bypass, strip.name.c_str(), 0, &strip.manager, FourCC("voli"));
  SetBypassProperty(config, bypass);
  MergeProcessorProperties(config, VariTypeMap{{64002u, VariType(uint32_t{1})}});
  SetProcessorIOChannels(config, 1, 1);
  AppendBlock(strip.chain.mBlocks, CopyDSPBlockConfig(config));
  Keep(strip.chain);
}

void GetActuatorDSPGraph() {
  // The static's initialiser runs Fill under the language's once-only guard. If Fill throws, the
  // static stays uninitialised and the next call runs Fill again.
  static const bool sFilled = (Fill(), true);
  (void)sFilled;
}

const ActuatorDSPSettings& GetActuatorDSPSettings() { return sSettings; }

namespace {
// The alternate devices' actuator record, below this layer, asks for the telemetry inputs here.
bool ActuatorHasTelemetry() {
  // Filling comes first: an unfilled record has noTelemetry 0, which would read here as telemetry
  // being present.
  GetActuatorDSPGraph();
  return GetActuatorDSPSettings().noTelemetry == 0;
}
[[maybe_unused]] const bool sActuatorTelemetryInstalled =
    (AlternateOXT::SetActuatorTelemetryQuery(&ActuatorHasTelemetry), true);
}  // namespace

}  // namespace ox
