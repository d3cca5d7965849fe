// Which source answers an aggregate's property questions, by selector: the host aggregate, the
// route's physical devices or the aggregate itself. Constant tables; any thread.
#pragma once

#include <cstdint>

#include "corvail/FourCC.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace AggregateSelectors {

using corvail::FourCC;

// All four questions go to the host aggregate.
inline bool IsHostSelector(uint32_t inSelector) {
  return IsOneOf(inSelector, {FourCC("acom"), FourCC("apcd"), FourCC("asrt"), FourCC("cfsz"), FourCC("dapd"),
                              FourCC("dmpd"), FourCC("dspd"), FourCC("fsiz"), FourCC("fsz#"), FourCC("goin"),
                              FourCC("howc"), FourCC("ncyc"), FourCC("nsrt"), FourCC("oswg"), FourCC("over"),
                              FourCC("qfsz"), FourCC("saft"), FourCC("sddr")});
}

// Existence is the physical devices' (some questions of a few go to the host).
inline bool IsPhysicalSelector(uint32_t inSelector) {
  return IsOneOf(inSelector, {FourCC("aolg"), FourCC("avta"), FourCC("avtc"), FourCC("avte"), FourCC("avto"),
                              FourCC("brgc"), FourCC("btpt"), FourCC("ctsr"), FourCC("dac3"), FourCC("ddst"),
                              FourCC("debd"), FourCC("desd"), FourCC("dpel"), FourCC("dsrc"), FourCC("dsts"),
                              FourCC("dvpn"), FourCC("flus"), FourCC("lato"), FourCC("pdsr"), FourCC("saci"),
                              FourCC("srcs"), FourCC("svcd"), FourCC("thrm"), FourCC("thsr"), FourCC("vcdr"),
                              FourCC("vcdt"), FourCC("wsmv"), FourCC("xzll")});
}

// Writes that go to every physical device having the property; the other physical selectors'
// writes go to the host aggregate.
inline bool IsPhysicalWriteSelector(uint32_t inSelector) {
  return IsOneOf(inSelector, {FourCC("aolg"), FourCC("avta"), FourCC("avtc"), FourCC("avte"), FourCC("avto"),
                              FourCC("brgc"), FourCC("btpt"), FourCC("ctsr"), FourCC("ddst"), FourCC("debd"),
                              FourCC("desd"), FourCC("dpel"), FourCC("dsrc"), FourCC("dvpn"), FourCC("flus"),
                              FourCC("lato"), FourCC("pdsr"), FourCC("saci"), FourCC("svcd"), FourCC("thrm"),
                              FourCC("thsr"), FourCC("xzll")});
}

// Listeners of these are registered on every physical device having the property.
inline bool IsPhysicalListenerSelector(uint32_t inSelector) {
  return IsOneOf(inSelector, {FourCC("avtc"), FourCC("avto"), FourCC("dac3"), FourCC("saci"), FourCC("thsr"),
                              FourCC("vcdr"), FourCC("vcdt")});
}

// Answered by the aggregate itself.
inline bool IsOwnSelector(uint32_t inSelector) {
  return IsOneOf(inSelector, {FourCC("adid"), FourCC("rmid"), FourCC("agrp"), FourCC("atms"), FourCC("bfsr"),
                              FourCC("btsr"), FourCC("clac"), FourCC("dgpm"), FourCC("dgpr"), FourCC("dspc"),
                              FourCC("gtid"), FourCC("hwlt"), FourCC("ltnc"), FourCC("oord"), FourCC("oovr"),
                              FourCC("ppbd"), FourCC("ppbr"), FourCC("sdsp"), FourCC("spac"), FourCC("srdd"),
                              FourCC("srnd"), FourCC("thbd"), FourCC("thbr"), FourCC("tscl"), FourCC("uior"),
                              FourCC("vexd")});
}

}  // namespace AggregateSelectors
}  // namespace ox
