#include "ports/Orvex_Port.h"

#include <utility>

#include "hal/VLTokenMap.h"
#include "ports/Port.h"

namespace ox {

Orvex_Port::Orvex_Port(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, std::shared_ptr<Port> inPort)
    : HP_Object(inObjectID, kClassID, inPlugIn), mPort(std::move(inPort)) {}

Orvex_Port::~Orvex_Port() = default;

Orvex_Port* Orvex_Port::FindByObjectID(CorvailObjectID inObjectID) {
  VLTokenMap<HP_Object>* map = HP_Object::GetObjectMap();
  if (map == nullptr || inObjectID == 0) return nullptr;
  return dynamic_cast<Orvex_Port*>(map->GetObject(inObjectID));
}

}  // namespace ox
