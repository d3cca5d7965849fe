// The host-visible object of one connected port: what clients see of a Port. The least form:
// its object registration and the port it stands for; the property answers come with the port
// model's published objects. Threads: under the Global Routing Mutex; not for IO threads.
#pragma once

#include <memory>

#include "hal/HP_Object.h"

namespace ox {

class Port;

class Orvex_Port : public HP_Object {
 public:
  static constexpr CorvailClassID kClassID = corvail::FourCC("port");

  Orvex_Port(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, std::shared_ptr<Port> inPort);
  ~Orvex_Port() override;

  const std::shared_ptr<Port>& GetPort() const { return mPort; }
  // The published port object with the ID, or null.
  static Orvex_Port* FindByObjectID(CorvailObjectID inObjectID);

 private:
  const std::shared_ptr<Port> mPort;
};

}  // namespace ox
