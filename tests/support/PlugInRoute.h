// What a host sees of the plug-in's route from outside, and the hardware events that move it: the
// active port types of a virtual device, the jack of a simulated device, and waiting until the
// plug-in has handled an event. Test and benchmark threads only (never an IO thread).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/HostObject.h"
#include "fennick/QBArray.h"
#include "fennick/QBBase.h"
#include "fennick/QBNumber.h"

namespace pluginroute {

// Returns once the host's threads, the work queues and the plug-in's serializer ran what was
// queued so far.
inline void Settle(corvail::Host& inHost, CorvailObjectID inPlugIn) { inHost.WaitForPlugInToSettle(inPlugIn); }

// The port types of the device's active ports in the scope ('dacp'), sorted; empty when it has none.
inline std::vector<uint32_t> ActivePortTypes(CorvailObjectID inDevice, CorvailPropertyScope inScope) {
  std::vector<uint32_t> types;
  const CorvailPropertyAddress ports{corvail::FourCC("dacp"), inScope, 0};
  QBArrayRef list = nullptr;
  uint32_t size = sizeof(list);
  if (CorvailObjectGetPropertyData(inDevice, &ports, 0, nullptr, &size, &list) != 0 || list == nullptr) return types;
  for (QBIndex i = 0; i < QBArrayGetCount(list); ++i) {
    uint32_t id = 0;
    auto number = static_cast<QBNumberRef>(QBArrayGetValueAtIndex(list, i));
    if (!QBNumberGetValue(number, kQBNumberSInt32Type, &id)) continue;
    const CorvailPropertyAddress type{corvail::FourCC("ptyp"), kCorvailObjectPropertyScopeGlobal, 0};
    uint32_t value = 0;
    uint32_t valueSize = sizeof(value);
    if (CorvailObjectGetPropertyData(id, &type, 0, nullptr, &valueSize, &value) == 0) types.push_back(value);
  }
  QBRelease(list);
  std::sort(types.begin(), types.end());
  return types;
}

// Plugs or unplugs the simulated device's jack in every scope it has one, as the hardware would.
inline bool SetJack(corvail::Host& inHost, CorvailObjectID inDevice, bool inPlugged) {
  bool any = false;
  for (const CorvailPropertyScope scope : {kCorvailObjectPropertyScopeOutput, kCorvailObjectPropertyScopeInput}) {
    const CorvailPropertyAddress jack{corvail::FourCC("jack"), scope, 0};
    if (!CorvailObjectHasProperty(inDevice, &jack)) continue;
    const uint32_t value = inPlugged ? 1 : 0;
    if (inHost.ChangeObjectProperty(inDevice, jack, corvail::PropertyValue::Of(value)) != 0) return false;
    any = true;
  }
  return any;
}

}  // namespace pluginroute
