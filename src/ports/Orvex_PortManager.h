// The host-visible port objects: one published Orvex_Port per connected port, kept in step
// with the PortManager as its one client listener, every change reported as the plug-in's
// 'prts'. Owned by the plug-in object. The port vector mutex is the Global Routing Mutex: the
// lookups take it, creation and destruction expect their caller to hold it, and it is released
// only around calls that leave the plug-in (the host's published-and-died call, 'prts' reports).
// Unpublished objects are deleted later by a command on the routing serializer, under the
// object-destroyer lock and never with the routing mutex held (host calls take them in the other
// order). Never on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "ports/PortManager.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace ox {

class HP_HardwarePlugIn;
class Orvex_Port;
class PlugInServices;
class VLMutex;

class Orvex_PortManager {
 public:
  // Registers as the PortManager's client listener (std::logic_error when one is set) and
  // publishes every connected port; one 'prts' report when any was published. The port vector
  // mutex is the Global Routing Mutex; the services, when given, reach every port object.
  Orvex_PortManager(HP_HardwarePlugIn& inPlugIn, VLMutex& inPortVectorMutex, PlugInServices* inServices = nullptr);
  // Deletes the objects still filed, without telling the host: Teardown has emptied the map.
  virtual ~Orvex_PortManager();
  Orvex_PortManager(const Orvex_PortManager&) = delete;
  Orvex_PortManager& operator=(const Orvex_PortManager&) = delete;

  VLMutex& GetMutex() { return *mPortVectorMutex; }
  HP_HardwarePlugIn& GetPlugIn() { return mPlugIn; }

  // The caller holds the port vector mutex. The new or removed object's ID, or 0.
  CorvailObjectID CreateAndPublishPort(const std::shared_ptr<Port>& inPort);
  CorvailObjectID DestroyAndUnpublishPort(const std::shared_ptr<Port>& inPort);
  // Removes the client listener (std::logic_error "inProc does not match the client port
  // listener." when another is set) and unpublishes every object.
  void Teardown();

  CorvailObjectID GetObjectIDForPort(const std::shared_ptr<Port>& inPort, const PortFilter& inFilter);
  Orvex_Port* FindPortByObjectID(CorvailObjectID inObjectID);
  // Connected ports only, whatever the filter asks; in map order.
  std::vector<uint32_t> CopyPortObjectsMatching(const PortFilter& inFilter);
  uint64_t CountPortObjectsMatching(const PortFilter& inFilter);
  // Through the plug-in's manager (or the process's, without the plug-in's services).
  static std::set<uint32_t> CopyObjectIDsForPorts(const PlugInServices* inServices, const PortList& inPorts,
                                                  const PortFilter& inFilter);

  // The manager while it lives; one per process.
  static Orvex_PortManager* FindInstance();

  // The PortManager's client listener: connected ports are published, disconnected ones
  // unpublished; the client data is the manager.
  static void ClientPortUpdateListener(const PortList& inPorts, void* inClientData);

 private:
  void ReportPortListChanged();

  HP_HardwarePlugIn& mPlugIn;
  PlugInServices* const mServices;
  // Keyed by the port's address; the key keeps the port alive while it has an object.
  std::map<std::shared_ptr<Port>, Orvex_Port*> mPortObjects;
  VLMutex* const mPortVectorMutex;
};

// Carries one unpublished port object to its deletion on the routing serializer.
class PortObjectDeletionCommand : public SystemSettingsCommand {
 public:
  explicit PortObjectDeletionCommand(Orvex_Port* inObject);
  // A still-held object is deleted.
  ~PortObjectDeletionCommand() override;

  // Deletes the object with the Global Routing Mutex released and no host call inside it.
  PluginRouteUpdateResult Execute() override;
  std::string Description() const override;

 private:
  Orvex_Port* mObject;
};

}  // namespace ox
