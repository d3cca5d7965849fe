// What the phases of the Q23 family builder share. The builder runs once per process, inside the
// routing database's one-time build, on the thread that initialises the database; every phase
// runs there, takes no locks and never runs on an IO thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "routing/model/SharedDefaultConnectionProperties.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

class TuningPListMgr;

// The records each phase leaves for the later ones; each phase's own header defines its record.
struct Q23OutputRecords;      // RoutingSettings_Q23_Outputs.h: output chains, volumes, sidetones
struct Q23MicrophoneRecords;  // RoutingSettings_Q23_Microphones.h: microphone chains, sub-ports
struct Q23PortRecords;        // RoutingSettings_Q23_PortProperties.h: output and accessory records

// The connection-properties maps the route rows point at. The port-property phase fills 1 to 32
// in its order; the wired-headset and TTY rows fill 33 to 37. Slot 0 is never used. A
// function-local static: the routes refer to these maps for the life of the process.
struct Q23ConnectionMaps {
  static constexpr size_t kCount = 38;
  ConnectionPropertiesMap& operator[](size_t number) { return mNumbered.at(number); }
  const ConnectionPropertiesMap& operator[](size_t number) const { return mNumbered.at(number); }
  // Shared default map 1 to 8; a logic error while the port-property phase has not set it.
  const ConnectionPropertiesMap& Shared(size_t number) const;

  std::array<ConnectionPropertiesMap, kCount> mNumbered;
  // The eight maps every product builder shares, in AddSharedDefaultPortConfigurations' order.
  SharedDefaultPortConfigurations mShared{};
};
Q23ConnectionMaps& GetQ23ConnectionMaps();

// The working state of one build; it ends with the builder.
struct Q23Build : FamilyBuild {
  Q23Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase);
  ~Q23Build();

  bool mDuckingForSpeaker = false;
  std::string mTuningDirectory;
  std::string mModelCode;
  std::unique_ptr<TuningPListMgr> mTunings;
  // Graph mode: the options carry a graph configuration; else the chains come from tuning strips.
  bool mGraphMode = false;
  bool mGraphBasedAccessories = false;  // the options' graph-based accessory flag
  DSPGraphConfigCommonData mGraphConfiguration;
  ChainPresetMap mGraphConfigurationTable;
  boost::optional<DSPGraphConfigCommonData> mProtectionGraphConfiguration;
  boost::optional<ChainPresetMap> mProtectionGraphConfigurationTable;

  const Q23OutputRecords* mOutputs = nullptr;
  const Q23MicrophoneRecords* mMicrophones = nullptr;
  const Q23PortRecords* mPorts = nullptr;
  Q23ConnectionMaps* mMaps = nullptr;
};

// The builder's entry: the tethered and ducking flags, the graph mode, the tuning directory, the
// model code, the maps and the tuning manager (RoutingSettings_Q23.cpp).
void BeginQ23Build(Q23Build& ioBuild);

// The phases, in the order the builder runs them; each lives in its own source file.
void BuildQ23OutputSide(Q23Build& ioBuild);         // RoutingSettings_Q23_Outputs.cpp
void BuildQ23InputSide(Q23Build& ioBuild);          // RoutingSettings_Q23_Microphones.cpp
void BuildQ23PortProperties(Q23Build& ioBuild);     // RoutingSettings_Q23_PortProperties.cpp
void BuildQ23MediaRows(Q23Build& ioBuild);          // RoutingSettings_Q23_RowsMedia.cpp: with the alerts
void BuildQ23CallRows(Q23Build& ioBuild);           // RoutingSettings_Q23_RowsCalls.cpp
void BuildQ23RecordRows(Q23Build& ioBuild);         // RoutingSettings_Q23_RowsRecord.cpp
void BuildQ23ServiceRows(Q23Build& ioBuild);        // RoutingSettings_Q23_RowsService.cpp
void BuildQ23CategoryEntries(Q23Build& ioBuild);    // RoutingSettings_Q23_Categories.cpp

}  // namespace ox
