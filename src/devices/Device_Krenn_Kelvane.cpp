#include "devices/Device_Krenn_Kelvane.h"

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "physical/HALPropertyReaders.h"
#include "ports/BasicPort.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "volume/NullControl.h"

namespace ox {

using corvail::FourCC;

namespace {

const PortTypeDescriptor kKrennInputPort{FourCC("plqi"), FourCC("pcbi"), {}, {FourCC("vlqd")}, 0x421};
const PortTypeDescriptor kKrennOutputPort{FourCC("plqo"), FourCC("pcbi"), {}, {FourCC("vlqd")}, 0x420};
constexpr uint32_t kDataSourceTimeLimitMilliseconds = 2000;

CorvailPropertyAddress SelectedDataSources(bool inIsOutput) {
  return {FourCC("ssrc"), inIsOutput ? FourCC("outp") : FourCC("inpt"), 0};
}

}  // namespace

Device_Krenn_Kelvane::Device_Krenn_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mInputDataSourceSynchronizer(std::make_unique<HALPropertySynchronizer>(inObjectID, SelectedDataSources(false))),
      mOutputDataSourceSynchronizer(std::make_unique<HALPropertySynchronizer>(inObjectID, SelectedDataSources(true))) {}

Device_Krenn_Kelvane::~Device_Krenn_Kelvane() {
  mOutputDataSourceSynchronizer.reset();
  mInputDataSourceSynchronizer.reset();
}

bool Device_Krenn_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  const auto volume = std::make_shared<NullControl>(RunTimeDefaults::IsTetheredDemoModeEnabled());
  const auto mute = std::make_shared<MuteControl>();
  AddControlToDeleteList(volume);
  AddControlToDeleteList(mute);
  AssignVolumeControl(false, FourCC("plqi"), volume);
  AssignVolumeControl(true, FourCC("plqo"), volume);
  AssignMuteControl(false, FourCC("plqi"), mute);
  AssignMuteControl(true, FourCC("plqo"), mute);

  // The ports are named after the connector, not after the host device.
  for (const auto& [descriptor, name] :
       {std::pair<const PortTypeDescriptor&, const char*>{kKrennInputPort, "Krenn Input"},
        {kKrennOutputPort, "Krenn Output"}}) {
    AddPort(std::make_unique<BasicPort>(descriptor, this, std::vector<uint32_t>{}, DeviceKindSupport::FixedName(name),
                                        DeviceKindSupport::MakeText(name), SubPortList{}, ""));
  }

  std::vector<uint32_t> available[2];
  for (const bool isOutput : {false, true}) {
    const CorvailPropertyAddress address{FourCC("ssc#"), isOutput ? FourCC("outp") : FourCC("inpt"), 0};
    const HALPropertyResult<std::vector<uint32_t>> sources = HALGetPropertyArray(GetObjectID(), address);
    if (sources.status != 0 || !sources.value) throw VLException(sources.status);
    available[isOutput] = sources.value.Value();
  }
  for (const bool isOutput : {false, true}) {
    HALPropertySynchronizer& synchronizer = isOutput ? *mOutputDataSourceSynchronizer : *mInputDataSourceSynchronizer;
    synchronizer.SetPropertyAndWait(true, SelectedDataSources(isOutput), 0, nullptr, available[isOutput],
                                    kDataSourceTimeLimitMilliseconds);
  }
  return true;
}

CorvailPropertyElement Device_Krenn_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != FourCC("plqo") && inPortType != FourCC("plqi")) {
    DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  }
  return 0;
}

}  // namespace ox
