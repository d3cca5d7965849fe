// The host-visible port manager: the published port objects of the connected ports, kept in
// step with the PortManager through its client port-update listener. Owned by the plug-in
// object; its mutex is the Global Routing Mutex, held by every caller of the map operations
// (the handler takes it itself). Nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "corvail/CorvailTypes.h"
#include "ports/PortManager.h"

namespace ox {

class HP_HardwarePlugIn;
class Orvex_Port;
class VLMutex;

class Orvex_PortManager {
 public:
  Orvex_PortManager(HP_HardwarePlugIn& inPlugIn, VLMutex& inMutex);
  ~Orvex_PortManager();
  Orvex_PortManager(const Orvex_PortManager&) = delete;
  Orvex_PortManager& operator=(const Orvex_PortManager&) = delete;

  VLMutex& GetMutex() { return mMutex; }
  HP_HardwarePlugIn& GetPlugIn() { return mPlugIn; }

  bool IsEmpty() const { return mPorts.empty(); }
  size_t CountPortObjects() const { return mPorts.size(); }

  // Publishes the port object of a connected port. Throws std::logic_error "Precondition
  // failure." for a null port or one that already has its object.
  void CreatePortObject(const std::shared_ptr<Port>& inPort);

  // Under the mutex: the number of published port objects whose port matches the filter,
  // counting instantiated ports only.
  uint32_t CountPortObjectsMatching(const PortFilter& inFilter);
  std::set<uint32_t> CopyPortObjectsMatching(const PortFilter& inFilter);
  // Under the mutex: the ID of the published object standing for the port when the port
  // matches the filter; 0 for a port without one or one the filter turns away.
  CorvailObjectID GetPortObjectID(const std::shared_ptr<Port>& inPort, const PortFilter& inFilter);
  // Records the published object of a port (what CreatePortObject keeps once it publishes).
  void AddPortObject(const std::shared_ptr<Port>& inPort, Orvex_Port* inObject);

  // The plug-in's manager while it lives; one per process.
  static Orvex_PortManager* FindInstance();

  // The PortManager's client port-update listener, told of connected ports and, separately, of
  // disconnected ones; the client data is this manager.
  static void ClientPortUpdateListener(const PortList& inPorts, void* inClientData);

 private:
  HP_HardwarePlugIn& mPlugIn;
  VLMutex& mMutex;
  std::map<std::shared_ptr<Port>, Orvex_Port*> mPorts;
};

}  // namespace ox
