/*
 * Sets up the haptic actuator device. Initialize runs the common setup first, neutralises the
 * hardware mute and volume, and adds the output port. The sense input follows when the host has
 * input data sources and the actuator settings do not turn telemetry off. The constructor and
 * Initialize use the same data source address, and both ports share one set of virtual device
 * types.
 */
#include "devices/Device_Actuator_Kelvane.h"

#include <set>
#include <vector>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "ports/BasicPort.h"
#include "ports/Port_Actuator_Kelvane.h"
#include "routing/settings/ActuatorSettingsFactory_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/NullControl.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr int32_t kArea = kLogArea_Device;
constexpr uint32_t kActuatorPortType = FourCC("pact");
constexpr uint32_t kSensePortType = FourCC("paiv");
const CorvailPropertyAddress kSenseDataSources{FourCC("ssrc"), kCorvailObjectPropertyScopeInput, 0};

// Both port records read the default once.
const std::set<uint32_t>& ActuatorVirtualDeviceTypes() {
  // Decided at the first call and kept for the life of the process, so a later change of the
  // default has no effect. 'vzzz' is in the set either way; 'vdef' joins it when the default
  // allows it.
  static const std::set<uint32_t> sTypes = RunTimeDefaults::AllowVibeInMultiRoute()
                                               ? std::set<uint32_t>{FourCC("vdef"), FourCC("vzzz")}
                                               : std::set<uint32_t>{FourCC("vzzz")};
  return sTypes;
}

const PortTypeDescriptor& SensePortDescriptor() {
  static const PortTypeDescriptor sDescriptor{kSensePortType, FourCC("pcwi"), {}, ActuatorVirtualDeviceTypes(), 0x435};
  return sDescriptor;
}

}  // namespace

Device_Actuator_Kelvane::Device_Actuator_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mSenseDataSourcesSynchronizer(DeviceKindSupport::MakeSynchronizerIfPresent(inObjectID, kSenseDataSources)) {}

// Released in the destructor's body, before the base class is torn down.
Device_Actuator_Kelvane::~Device_Actuator_Kelvane() { mSenseDataSourcesSynchronizer.reset(); }

bool Device_Actuator_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  // Unmuted at full volume: the haptics' own processing sets their level.
  for (const CorvailPropertySelector selector : {FourCC("mute"), FourCC("vold")}) {
    const CorvailPropertyAddress address{selector, kCorvailObjectPropertyScopeOutput, 0};
    // A host device without one of the properties is skipped, and the other one is still written.
    if (!HasProperty(address)) continue;
    // Four zero bytes read the same as a 32-bit integer and as a 32-bit float, so one value serves
    // both selectors.
    const uint32_t zero = 0;
    ExceptionBarrier([&] { SetPropertyData(address, 0, nullptr, sizeof(zero), &zero); }, __FILE__, __LINE__);
  }
  DeviceKindSupport::AddNullControlPair(*this, true, kActuatorPortType);

  OX_LOG_DETAILS(kArea, "Creating Actuator Port");
  AddPort(std::make_unique<Port_Actuator_Kelvane>(this, ActuatorVirtualDeviceTypes()));

  GetActuatorDSPGraph();
  const ActuatorDSPSettings& graph = GetActuatorDSPSettings();
  // Leaving here still reports success: the device then has its output port and no sense port.
  if (!HasProperty(kSenseDataSources) || graph.noTelemetry != 0) return true;
  // The synchronizer was made or left out at construction, while the property is tested again just
  // above. If the property appeared in between, the pointer is null, and the unknown-property
  // status takes the same error path as a refused write.
  const CorvailStatus status =
      mSenseDataSourcesSynchronizer == nullptr
          ? kCorvailHardwareUnknownPropertyError
          : mSenseDataSourcesSynchronizer->SetPropertyAndWait(true, kSenseDataSources, 0, nullptr,
                                                              graph.mTelemetryDataSources, 2000);
  // The sense port is made all the same: routing may still use the sources the driver chose.
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Could not set the actuator's sense data sources %s: %d (%s)",
                 FourCCListToString(graph.mTelemetryDataSources).c_str(), status,
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
  }
  DeviceKindSupport::AddNullControlPair(*this, false, kSensePortType);
  AddPort(std::make_unique<BasicPort>(SensePortDescriptor(), this, std::vector<uint32_t>(),
                                      PortLocalizedName(kSensePortType), DeviceKindSupport::MakeText("ActuatorIV"),
                                      SubPortList(), ""));
  return true;
}

CorvailPropertyElement Device_Actuator_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  // The sense port's 'paiv' ends in the throw as well; 'pact' alone has an element here.
  if (inPortType != kActuatorPortType) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

}  // namespace ox
