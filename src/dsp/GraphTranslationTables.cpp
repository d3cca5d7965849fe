/*
 * Translates the parameter and property IDs of single processor types into the four-character
 * codes of a DSP graph. Both public translators go through Translate, each with its own constant
 * table keyed by type and ID. Two further functions decide whether a property belongs to the
 * speaker protection graph; they work on graph codes, such as the 'spby' that ('spp3', 21)
 * translates to, and not on a unit's own IDs.
 */
#include "dsp/GraphTranslationTables.h"

#include <map>
#include <utility>

#include "corvail/FourCC.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;
using Key = std::pair<uint32_t, uint32_t>;  // (processor type, ID), compared as unsigned numbers
using Table = std::map<Key, uint32_t>;

constexpr uint32_t kGraphType = FourCC("dspg");

// Built on first use, so that no other start-up code can find them empty.
const Table& Parameters() {
  // An ID may be a small number or a four-character code; both are plain uint32_t keys. The map
  // keeps one entry per key and silently drops a repeated one, so a pair must be listed once.
  static const Table kParameters{
      {{FourCC("bem2"), 0}, FourCC("bidx")},
      {{FourCC("voli"), FourCC("_swv")}, FourCC("vugd")},
      {{FourCC("ldnm"), FourCC("svol")}, FourCC("lvol")},
      {{FourCC("ylv1"), 2}, FourCC("cvol")},
      {{FourCC("spp3"), 16}, FourCC("mspw")},
      {{FourCC("spp3"), 15}, FourCC("mdpw")},
      {{FourCC("vrq2"), 7}, FourCC("volu")},
      {{FourCC("vrq2"), 5}, FourCC("veqg")},
      {{FourCC("splm"), 0}, FourCC("hwvo")},
      {{FourCC("ldnm"), 40}, FourCC("lnha")},
  };
  return kParameters;
}

const Table& Properties() {
  static const Table kProperties{
      {{FourCC("voli"), 64003}, FourCC("acst")},
      {{FourCC("voli"), 64001}, FourCC("thmd")},
      {{FourCC("spp3"), 64008}, FourCC("ylvk")},
      {{FourCC("spp3"), 64004}, FourCC("sppe")},
      {{FourCC("spp3"), 21}, FourCC("spby")},
      {{FourCC("ylv1"), 64100}, FourCC("pbud")},
      {{FourCC("firf"), 4501}, FourCC("firi")},
      {{FourCC("happ"), 88000}, FourCC("hprt")},
      {{FourCC("plug"), 64002}, FourCC("epdb")},
      {{FourCC("spp3"), 64005}, FourCC("sido")},
      {{FourCC("ldnm"), FourCC("rset")}, FourCC("rein")},
  };
  return kProperties;
}

boost::optional<uint32_t> Translate(const Table& table, uint32_t type, uint32_t id) {
  // The graph's own IDs pass through without a look at the table, so an unknown one is not caught
  // here.
  if (type == kGraphType) return id;
  const auto found = table.find(Key{type, id});
  if (found == table.end()) return boost::none;
  return found->second;
}

}  // namespace

boost::optional<uint32_t> TranslateToDSPGraphParameter(uint32_t inProcessorType, uint32_t inParameterID) {
  return Translate(Parameters(), inProcessorType, inParameterID);
}

boost::optional<uint32_t> TranslateToDSPGraphProperty(uint32_t inProcessorType, uint32_t inPropertyID) {
  return Translate(Properties(), inProcessorType, inPropertyID);
}

bool IsHALSpeakerProtectionGraphEnabled() {
  return IsNembraDuckingForSpeakerEnabled() || tellix::IsFeatureEnabled("Orvex", "spp_hal_graph");
}

bool IsHALGraphProperty(uint32_t inPropertyID) {
  switch (inPropertyID) {
    // 'ylvk', 'spby' and 'sppe' are what Properties() gives for 'spp3'. 'sido' comes from 'spp3'
    // too but is not listed, so it answers false even with the switch on.
    case FourCC("spts"):
    case FourCC("ylvk"):
    case FourCC("spby"):
    case FourCC("sppe"):
      return IsHALSpeakerProtectionGraphEnabled();
    default:
      return false;
  }
}

}  // namespace ox
