// What the objects below the plug-in ask of the plug-in object: the processing of the virtual
// devices that use a port, the routing situation a client's request or the route in force
// names, the plug-in's port objects, and its default route request. The plug-in object implements
// it and hands it to the objects it creates; an object handed none answers as if no virtual
// device used it.
// Threads: those of the callers (host request threads, never an IO thread); each call takes the
// Global Routing Mutex where it needs it.
#pragma once

#include <cstdint>
#include <memory>

#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"

namespace ox {

class Orvex_PortManager;
struct PluginRouteConfiguration;
struct CategoryMode;

class PlugInServices {
 public:
  virtual ~PlugInServices() = default;

  // The DSP of the first virtual device using the port that has the parameter; Get and Set
  // throw VLException 'nope' when no device does.
  virtual bool HasDSPParameterForPort(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const = 0;
  virtual float GetDSPParameterForPortID(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const = 0;
  virtual void SetDSPParameterForPortID(float inValue, CorvailObjectID inPortID, uint32_t inParameter,
                                        uint32_t inElement) = 0;
  // Whether the route device of the first virtual device using the port has the DSP property in
  // any stream; false for a device without a route device, or when no device uses the port.
  virtual bool PortUserRouteHasDSPProperty(CorvailObjectID inPortID, uint32_t inDSP, uint32_t inProperty,
                                           uint32_t inElement) const = 0;

  // The category and mode of the route in force, and of a client's route request (parsed as a
  // fresh request, quietly); malformed keys throw as the parse does.
  virtual CategoryMode GetCurrentCategoryMode() const = 0;
  virtual CategoryMode GetRequestedCategoryMode(QBDictionaryRef inRequest) const = 0;

  // The plug-in's port objects, or null before they exist.
  virtual Orvex_PortManager* GetPortManager() const = 0;
  // The default route request as a partner route change reports it: speech recognition counted
  // as play-and-record.
  virtual std::shared_ptr<const PluginRouteConfiguration> CopyPartnerRouteConfiguration() const = 0;

 protected:
  PlugInServices() = default;
  PlugInServices(const PlugInServices&) = default;
  PlugInServices& operator=(const PlugInServices&) = default;
};

}  // namespace ox
