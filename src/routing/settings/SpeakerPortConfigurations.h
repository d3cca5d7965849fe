// The built-in speaker's entries that every family's speaker map files the same way. Called by the
// family builders inside the routing database's one-time build, on its thread (never on an IO
// thread); the map keeps the record pointers, which must live as long as it does.
#pragma once

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/SubPortConfiguration.h"

namespace ox {

// The speaker's records of its general, movie, measurement and raw uses; all must be set.
struct SpeakerUseRecords {
  const SubPortConfiguration* mGeneral = nullptr;
  const SubPortConfiguration* mLateNightGeneral = nullptr;
  const SubPortConfiguration* mMovie = nullptr;
  const SubPortConfiguration* mLateNightMovie = nullptr;
  const SubPortConfiguration* mMeasurement = nullptr;
  const SubPortConfiguration* mRaw = nullptr;
};

// Files them, in order, under 'imdf', 'imdf' late night, 'movp', 'movp' late night, 'msmt' and 'raw '.
void AddSpeakerUsePortConfigurations(ConnectionPropertiesMap& ioMap, const SpeakerUseRecords& inRecords);

}  // namespace ox
