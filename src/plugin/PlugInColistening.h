// Colistening (shared listening) as the plug-in object keeps it across route changes: the record
// in force, its reset when the default device no longer plays to a Bluetooth port, and the
// client's override to the partner port ('vovp'). Made and owned by the plug-in object; host
// request and route-changing threads, under the Global Routing Mutex (taken where said). Never on
// an IO thread.
#pragma once

#include <cstdint>
#include <set>

#include "plugin/PlugInPropertyRequest.h"
#include "plugin/PluginRouteConfiguration.h"

namespace ox {

class Orvex_PlugIn;
class Orvex_PortManager;

class PlugInColistening {
 public:
  explicit PlugInColistening(Orvex_PlugIn& inPlugIn) : mPlugIn(inPlugIn) {}
  PlugInColistening(const PlugInColistening&) = delete;
  PlugInColistening& operator=(const PlugInColistening&) = delete;

  // The caller holds the Global Routing Mutex.
  const Orvex_PlugInColisteningInfo& GetInfo() const { return mInfo; }
  bool IsActive() const { return mInfo.mState != kColisteningState_Inactive; }
  // A route change's record becomes the one in force; logged.
  void Save(const Orvex_PlugInColisteningInfo& inInfo);
  // Takes the Global Routing Mutex. Back to the initial route, culling on and no ports, when the
  // default device plays to no Bluetooth port; an active record without a default device is a
  // precondition failure.
  void ResetColisteningWithoutPartnerOutput();

  // 'vovp': moves the default device of a colistening route from its Bluetooth port to that
  // port's partner and verifies the move; the record is restored when it fails. The data is the
  // caller's 8-byte slot for the reply (a null reference when there is none). Takes the Global
  // Routing Mutex in sections around the route change; std::runtime_error outside colistening,
  // without a default device or a Bluetooth output.
  void GetOverrideToPartnerPort(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void OverrideToPartnerPort(const PlugInPropertyRequest& inRequest, uint32_t inDataSize, const void* inData);

 private:
  Orvex_PlugIn& mPlugIn;
  Orvex_PlugInColisteningInfo mInfo;
};

// Whether one of the published ports of the IDs is of the type.
bool HoldsPortType(Orvex_PortManager* inManager, const std::set<uint32_t>& inPortIDs, uint32_t inPortType);

}  // namespace ox
