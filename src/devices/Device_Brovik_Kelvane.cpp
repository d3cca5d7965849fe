#include "devices/Device_Brovik_Kelvane.h"

#include <vector>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "physical/HALPropertyReaders.h"
#include "ports/BasicPort.h"
#include "utilities/StandardUtilities.h"
#include "physical/InputVolumeControl_HAL_Common.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

using corvail::FourCC;

namespace {

const PortTypeDescriptor kBrovikInputPort{FourCC("pbvi"), FourCC("pcbi"), {}, {FourCC("vbrv")}, 0x421};
const CorvailPropertyAddress kSelectedDataSources{FourCC("ssrc"), kCorvailObjectPropertyScopeInput, 0};
const CorvailPropertyAddress kAvailableDataSources{FourCC("ssc#"), kCorvailObjectPropertyScopeInput, 0};
constexpr uint32_t kSynchronizeMilliseconds = 2000;

}  // namespace

Device_Brovik_Kelvane::Device_Brovik_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mInputDataSourcePropertySynchronizer(std::make_unique<HALPropertySynchronizer>(inObjectID, kSelectedDataSources)) {}

Device_Brovik_Kelvane::~Device_Brovik_Kelvane() { mInputDataSourcePropertySynchronizer.reset(); }

bool Device_Brovik_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  const auto volume = std::make_shared<InputVolumeControl_HAL_Common>(this, kCorvailObjectPropertyScopeInput, 0,
                                                                      VLVolumeCurve::kLinearCurve, 0x33u);
  AddControlToDeleteList(volume);
  AssignVolumeControl(false, FourCC("pbvi"), volume);
  const auto mute = std::make_shared<MuteControl>();
  AddControlToDeleteList(mute);
  AssignMuteControl(false, FourCC("pbvi"), mute);
  AddPort(std::make_unique<BasicPort>(kBrovikInputPort, this, std::vector<uint32_t>{},
                                      DeviceKindSupport::FixedName("Brovik Input"),
                                      DeviceKindSupport::MakeText("Brovik Input"), SubPortList{}, ""));

  if (!HasProperty(kAvailableDataSources)) return true;
  const HALPropertyResult<std::vector<uint32_t>> sources = HALGetPropertyArray(GetObjectID(), kAvailableDataSources);
  if (sources.status != 0 || !sources.value) throw VLException(sources.status);
  const CorvailStatus status = mInputDataSourcePropertySynchronizer->SetPropertyAndWait(
      true, kSelectedDataSources, 0, nullptr, sources.value.Value(), kSynchronizeMilliseconds);
  // The device records on whatever it selected; a refusal is only worth a line.
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_Device, "Error %d selecting the Brovik device's %zu input data sources",
                 static_cast<int>(status), sources.value.Value().size());
  }
  return true;
}

CorvailPropertyElement Device_Brovik_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType == FourCC("pbvi")) return 0;
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
