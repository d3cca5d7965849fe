// The builders of Device_HAL_Common: controls, generic sub-ports and data sources from what the
// host device publishes, and the reference-stream switch.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "physical/Device_HAL_Common.h"
#include "physical/HALPropertyReaders.h"
#include "ports/SubPort.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "physical/InputVolumeControl_HAL_Common.h"
#include "physical/MasterVolumeControl_HAL_Common.h"
#include "physical/MuteControl_HAL_Common.h"
#include "volume/NullControl.h"
#include "physical/OutputVolumeControl_HAL_Common.h"

namespace ox {

namespace {

using corvail::FourCC;

// Passed unchanged to the volume controls built below. Within one direction, the control on
// element 0 and the per-channel ones get the same flags.
constexpr uint32_t kOutputVolumeFlags = 0x4A;
constexpr uint32_t kInputVolumeFlags = 0x3B;

// Tested ahead of the detailed lines so that their whole block, string building included, is
// skipped while the device log's threshold is below kLogLevel_Minutiae.
bool DeviceMinutiaeEnabled() { return ChooseLogScope(kLogArea_Device)->Threshold() >= kLogLevel_Minutiae; }

VLQBString MakeKey(const char* inText) {
  return VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8));
}

}  // namespace

// Prefers a single mute on element 0 and gathers per-channel mutes under a master only when that
// is absent. Channel elements count from 1: with inChannelCount 2 the loop asks about elements 1
// and 2. The result is an empty pointer when no element has the property, which
// CreateOutputVolumeControls accepts.
std::shared_ptr<MuteControl> Device_HAL_Common::CreateOutputMuteControls(uint32_t inChannelCount) {
  if (HasProperty({FourCC("mute"), kCorvailObjectPropertyScopeOutput, 0})) {
    auto control = std::make_shared<MuteControl_HAL_Common>(this, kCorvailObjectPropertyScopeOutput, 0);
    AddControlToDeleteList(control);
    return control;
  }
  std::shared_ptr<MasterMuteControl_HAL_Common> master;
  for (uint32_t element = 1; element <= inChannelCount; ++element) {
    try {
      if (!HasProperty({FourCC("mute"), kCorvailObjectPropertyScopeOutput, element})) continue;
      // Made at the first channel that has a mute, so a device without one ends with an empty
      // pointer and not with a master that has nothing under it.
      if (!master) master = std::make_shared<MasterMuteControl_HAL_Common>();
      master->AddMuteControl(std::make_unique<MuteControl_HAL_Common>(this, kCorvailObjectPropertyScopeOutput, element));
    } catch (...) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Caught exception trying to create output mute controls");
      master.reset();
    }
  }
  // Registered after the loop, so a master dropped by the catch block never reaches the delete
  // list.
  if (master) AddControlToDeleteList(master);
  return master;
}

// Looks for element 0 first and then for channels, as the mute builder does. The volume controls
// get the mute as a plain pointer, which does not keep it alive, so the mute control has to last
// as long as they use it.
std::shared_ptr<VolumeControl> Device_HAL_Common::CreateOutputVolumeControls(
    uint32_t inChannelCount, const std::shared_ptr<MuteControl>& inMuteControl) {
  // Null both when no mute control was made and when the one passed in does not implement
  // SoftwareMuteInterface. The null is then handed on to the volume controls.
  SoftwareMuteInterface* const mute = dynamic_cast<SoftwareMuteInterface*>(inMuteControl.get());
  if (HasProperty({FourCC("vold"), kCorvailObjectPropertyScopeOutput, 0})) {
    auto control = std::make_shared<OutputVolumeControl_HAL_Common>(this, kCorvailObjectPropertyScopeOutput, 0, 0,
                                                                     kOutputVolumeFlags, mute);
    AddControlToDeleteList(control);
    return control;
  }
  std::shared_ptr<MasterVolumeControl_HAL_Common> master;
  for (uint32_t element = 1; element <= inChannelCount; ++element) {
    try {
      if (!HasProperty({FourCC("vold"), kCorvailObjectPropertyScopeOutput, element})) continue;
      // Whether master exists yet tells the first channel found from the later ones. If elements 2
      // and 3 have a volume and element 1 has none, element 2 gets the device's mute and element 3
      // a NullControl.
      SoftwareMuteInterface* channelMute = mute;
      if (!master) {
        master = std::make_shared<MasterVolumeControl_HAL_Common>();
      } else {
        // Later channels get a mute that does nothing: the first channel's mutes the device.
        auto null = std::make_shared<NullControl>();
        // The local shared pointer ends with this block, while channelMute is used after it. The
        // list has to hold the NullControl, or the pointer would dangle.
        AddControlToDeleteList(null);
        channelMute = null.get();
      }
      master->AddSubVolumeControl(std::make_unique<OutputVolumeControl_HAL_Common>(
          this, kCorvailObjectPropertyScopeOutput, element, 0, kOutputVolumeFlags, channelMute));
    } catch (...) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Caught exception trying to create output volume controls");
      master.reset();
    }
  }
  if (master) AddControlToDeleteList(master);
  return master;
}

// Works like the output builder but without a mute: input volume controls take none, so all
// channels are built alike and no NullControl is needed.
std::shared_ptr<VolumeControl> Device_HAL_Common::CreateInputVolumeControls(uint32_t inChannelCount) {
  if (HasProperty({FourCC("vold"), kCorvailObjectPropertyScopeInput, 0})) {
    auto control =
        std::make_shared<InputVolumeControl_HAL_Common>(this, kCorvailObjectPropertyScopeInput, 0, 0, kInputVolumeFlags);
    AddControlToDeleteList(control);
    return control;
  }
  std::shared_ptr<MasterVolumeControl_HAL_Common> master;
  for (uint32_t element = 1; element <= inChannelCount; ++element) {
    try {
      if (!HasProperty({FourCC("vold"), kCorvailObjectPropertyScopeInput, element})) continue;
      if (!master) master = std::make_shared<MasterVolumeControl_HAL_Common>();
      master->AddSubVolumeControl(std::make_unique<InputVolumeControl_HAL_Common>(
          this, kCorvailObjectPropertyScopeInput, element, 0, kInputVolumeFlags));
    } catch (...) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Caught exception trying to create input volume controls");
      master.reset();
    }
  }
  if (master) AddControlToDeleteList(master);
  return master;
}

// Asks for the size, fetches that many bytes and insists that both answers agree. A size of 12
// gives three IDs; a size of 0 gives a null buffer and an empty vector. A host error in either
// call leaves as an exception from the relay.
std::vector<uint32_t> Device_HAL_Common::ReadDataSourceIDs(CorvailPropertyScope inScope) {
  const CorvailPropertyAddress address{FourCC("ssc#"), inScope, 0};
  const uint32_t size = GetPropertyDataSize(address, 0, nullptr);
  std::vector<uint32_t> ids(size / sizeof(uint32_t));
  std::vector<uint8_t> bytes(size);
  uint32_t returned = size;
  GetPropertyData(address, 0, nullptr, returned, bytes.empty() ? nullptr : bytes.data());
  // If the list shrank between the two calls, the zero-filled rest of the buffer would pass for
  // source IDs.
  OX_THROW_IF(kLogArea_Utilities, returned != size, std::runtime_error, "Expected %u bytes, got %u bytes instead", size,
              returned);
  // Copies whole IDs only. The guard keeps null pointers away from memcpy when the list is empty.
  if (!ids.empty()) std::memcpy(ids.data(), bytes.data(), ids.size() * sizeof(uint32_t));
  return ids;
}

// The translation holds pointers to the two locals: the host reads the ID through one and stores
// the string reference through the other, so both must live until the call returns. The name
// starts as null, and CopyDataSourceList tests for a name that stayed so.
VLQBString Device_HAL_Common::CopyDataSourceName(CorvailPropertyScope inScope, uint32_t inDataSource) {
  uint32_t source = inDataSource;
  QBStringRef name = nullptr;
  CorvailValueTranslation translation{&source, sizeof(source), &name, sizeof(name)};
  uint32_t size = sizeof(translation);
  GetPropertyData({FourCC("lscn"), inScope, 0}, 0, nullptr, size, &translation);
  return VLQBString(name);
}

// Makes one sub-port per data source, in the host's order. The source ID is used for the sub-port
// itself, for its only PolarPatternConfig and as the single entry in that config's list.
SubPortList Device_HAL_Common::CreateSubPorts(CorvailPropertyScope inScope) {
  SynchronizeWithPortListMutex();
  const CorvailPropertyAddress address{FourCC("ssc#"), inScope, 0};
  // A device without data sources is an ordinary case and gives an empty list. ReadDataSourceIDs
  // would instead throw if the host refused the size query.
  if (!CorvailObjectHasProperty(mDeviceID, &address)) return {};
  SubPortList subPorts;
  for (const uint32_t source : ReadDataSourceIDs(inScope)) {
    VLQBString name = CopyDataSourceName(inScope, source);
    auto subPort = std::make_shared<SubPort>(source, FourCC("gnrc"), 0, Option<uint32_t>(), Option<uint32_t>(),
                                             std::vector<PolarPatternConfig>{PolarPatternConfig(source, {source})}, std::move(name));
    // Has to come before the push_back, which moves subPort away and leaves it empty.
    if (DeviceMinutiaeEnabled()) {
      OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "creating sub-port %s for device.  Scope: %s",
             SubPort::GetDescription(*subPort).c_str(), FourCCToString(inScope).c_str());
    }
    subPorts.push_back(std::move(subPort));
  }
  return subPorts;
}

// Builds an array with one dictionary per source, using different key texts for input and output.
// An exception from a name lookup ends the whole call, so the caller never gets a partial list.
QBArrayRef Device_HAL_Common::CopyDataSourceList(CorvailPropertyScope inScope) {
  const bool isInput = inScope == kCorvailObjectPropertyScopeInput;
  const VLQBString idKey = MakeKey(isInput ? "input source ID" : "output destination ID");
  const VLQBString nameKey = MakeKey(isInput ? "input source name" : "output destination name");
  VLQBArray list(QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks), true, true);
  for (const uint32_t source : ReadDataSourceIDs(inScope)) {
    const VLQBString name = CopyDataSourceName(inScope, source);
    VLQBDictionary entry = VLQBDictionary::CreateMutable();
    entry.AddUInt32(idKey.Get(), source);
    // A source without a name still gets an entry, which then holds its ID alone.
    if (name.Get() != nullptr) {
      QBDictionarySetValue(const_cast<QBMutableDictionaryRef>(entry.Get()), nameKey.Get(), name.Get());
    }
    QBArrayAppendValue(const_cast<QBMutableArrayRef>(list.Get()), entry.Get());
  }
  // The wrapper gives up its own reference at the end of the scope. The extra retain is the one
  // the caller receives and must release.
  return static_cast<QBArrayRef>(QBRetain(list.Get()));
}

QBNumberRef Device_HAL_Common::CopyDataSource(CorvailPropertyScope inScope) {
  uint32_t source = 0;
  uint32_t size = sizeof(source);
  GetPropertyData({FourCC("ssrc"), inScope, 0}, 0, nullptr, size, &source);
  if (DeviceMinutiaeEnabled()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "retrieved data source (scope = %s) of %u",
           FourCCToString(inScope).c_str(), source);
  }
  // The number object holds the ID's 32 bits as a signed value: 0x80000001 is stored as
  // -2147483647. SetDataSource casts back, so the ID survives the round trip.
  const int32_t value = static_cast<int32_t>(source);
  return QBNumberCreate(nullptr, kQBNumberSInt32Type, &value);
}

// A null number is not rejected: value keeps its initial 0, and 0 is written to the host as the
// source.
void Device_HAL_Common::SetDataSource(CorvailPropertyScope inScope, QBNumberRef inNumber) {
  int32_t value = 0;
  if (inNumber != nullptr) QBNumberGetValue(inNumber, kQBNumberSInt32Type, &value);
  const uint32_t source = static_cast<uint32_t>(value);
  if (DeviceMinutiaeEnabled()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "setting data source (scope = %s) to %u",
           FourCCToString(inScope).c_str(), source);
  }
  SetPropertyData({FourCC("ssrc"), inScope, 0}, 0, nullptr, sizeof(source), &source);
}

// Switches the stream on in one of two ways: through a property of the device itself, or through a
// control the device lists. Everything is read from inDevice and not through mDeviceID. A refused
// write is logged and not thrown.
void Device_HAL_Common::EnableReferenceStream(PhysicalDevice& inDevice, bool inSkipWait, CorvailPropertyScope inScope,
                                              bool inUseControl) {
  const CorvailPropertyAddress streamsAddress{FourCC("stm#"), kCorvailObjectPropertyScopeInput, 0};
  const auto streams = detail::ReadPropertyArray(detail::ObjectPropertySource{inDevice}, streamsAddress, 0, nullptr);
  // A failed read counts as an empty list here, so it does not stop the switch.
  const std::vector<uint32_t> before = streams.value ? streams.value.Value() : std::vector<uint32_t>();
  const VLQBString uid = inDevice.CopyUID();
  const std::string uidText = uid.Get() != nullptr ? QBStringToStdString(uid.Get()) : std::string();
  OX_LOG(kLogLevel_Info, kLogArea_Device, "Device %s has %d input streams before %s tapstream", uidText.c_str(),
         static_cast<int>(before.size()), "Enabling");
  // Takes the stream list as it was before the write, so it has to be built ahead of both ways of
  // switching.
  const StreamListChangeWait wait(inDevice.GetObjectID(), kCorvailObjectPropertyScopeInput, 0, before);
  const uint32_t on = 1;

  if (!inUseControl) {
    const CorvailPropertyAddress tapSwitch{FourCC("tapd"), inScope, 0};
    // Without the property there is nothing to switch, so the call ends with no write and no wait.
    if (!inDevice.HasProperty(tapSwitch)) return;
    const CorvailStatus status = ObjectSetPropertyData(inDevice, tapSwitch, 0, nullptr, &on);
    OX_LOG(kLogLevel_Note, kLogArea_Device, "%s reference stream property on device %s. status: %u", "Enabling",
           uidText.c_str(), static_cast<uint32_t>(status));
    if (!inSkipWait) wait();
    return;
  }
  const CorvailPropertyAddress controlsAddress{FourCC("ctrl"), inScope, 0};
  if (inDevice.HasProperty(controlsAddress)) {
    const auto controls = detail::ReadPropertyArray(detail::ObjectPropertySource{inDevice}, controlsAddress, 0, nullptr);
    if (controls.status != 0 || !controls.value) throw VLException(controls.status);
    for (const uint32_t control : controls.value.Value()) {
      // The list holds IDs of separate host objects, so the class is asked of the control's own ID
      // and not of inDevice.
      const HALPropertyResult<uint32_t> kind = HALGetPropertyValue<uint32_t>(control, {FourCC("clas"), inScope, 0});
      if (kind.status != 0 || !kind.value) throw VLException(kind.status);
      if (kind.value.Value() != FourCC("evis")) continue;
      // The value is addressed in the global scope of the control, whatever inScope the control
      // was listed under.
      const CorvailPropertyAddress value{FourCC("bcvl"), kCorvailObjectPropertyScopeGlobal, 0};
      const CorvailStatus status = CorvailObjectSetPropertyData(control, &value, 0, nullptr, sizeof(on), &on);
      OX_LOG(kLogLevel_Note, kLogArea_Device, "%s reference stream control on device %s. status: %u", "Enabling",
             uidText.c_str(), static_cast<uint32_t>(status));
      // The first control of the wanted class is the only one written.
      break;
    }
  }
  if (!inSkipWait) wait();
}

}  // namespace ox
