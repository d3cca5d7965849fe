// One real audio device of the host as the plug-in sees it: the property protocol of Object, its
// host object ID and UID, the volume controls that serve its port types and the Bluetooth profiles
// of the kinds that have them. Device kinds fill the controls while they initialise; afterwards
// the maps are only read, on any non-IO thread, without a lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "corvail/CorvailTypes.h"
#include "hal/Object.h"
#include "utilities/Option.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Stream;
class VolumeControl;

class PhysicalDevice : public Object {
 public:
  ~PhysicalDevice() override = default;

  virtual CorvailObjectID GetObjectID() const = 0;
  virtual VLQBString CopyUID() const = 0;

  // The volume control of a port type. An output port type without a live control is an
  // invariant failure; an input one gets the shared null control.
  virtual std::weak_ptr<VolumeControl> GetVolumeControl(bool inIsOutput, uint32_t inPortType) const;
  // The device's stream of a direction and index; empty when it has none.
  virtual std::weak_ptr<Stream> GetStream(bool inIsOutput, uint32_t inIndex) const;
  // The kind's own sample-rate culling policy (0 below 16 kHz, 1 below 48 kHz); none by default.
  virtual Option<uint32_t> GetSampleRateCullingPolicy() const { return {}; }
  // The Bluetooth profiles; none but for the unified Bluetooth kind.
  virtual TL::QB::ArrayRef CopyProfiles() const { return {}; }

  // The device owns its controls; the first control assigned to a key stays.
  void AddControlToDeleteList(const std::shared_ptr<Object>& inControl);
  void AssignVolumeControl(bool inIsOutput, uint32_t inPortType, const std::shared_ptr<VolumeControl>& inControl);

 private:
  using ControlKey = std::pair<bool, uint32_t>;  // (is output, port type)
  std::map<ControlKey, std::weak_ptr<VolumeControl>> mVolumeControls;
  std::list<std::shared_ptr<Object>> mControlDeleteList;
};

}  // namespace ox
