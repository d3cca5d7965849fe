/*
 * Files one set of speaker records in a port map under six keys. The general and movie modes take
 * two keys apiece, plain and late night; measurement and raw take one.
 */
#include "routing/settings/SpeakerPortConfigurations.h"

#include "corvail/FourCC.h"

namespace ox {

namespace {

using corvail::FourCC;

}  // namespace

void AddSpeakerUsePortConfigurations(ConnectionPropertiesMap& ioMap, const SpeakerUseRecords& inRecords) {
  constexpr uint32_t kMovie = FourCC("movp");
  constexpr uint64_t kLateNight = kSystemAudioEffect_LateNightMode;
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inRecords.mGeneral);
  // The effect is part of the key, so one mode can hold two records.
  ioMap.InsertPortProperty(OutputPortKey(kRoutingDefaultMode, kLateNight), inRecords.mLateNightGeneral);
  ioMap.InsertPortProperty(OutputPortKey(kMovie), inRecords.mMovie);
  ioMap.InsertPortProperty(OutputPortKey(kMovie, kLateNight), inRecords.mLateNightMovie);
  ioMap.InsertPortProperty(OutputPortKey(FourCC("msmt")), inRecords.mMeasurement);
  ioMap.InsertPortProperty(OutputPortKey(FourCC("raw ")), inRecords.mRaw);
}

}  // namespace ox
