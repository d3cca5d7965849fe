/*
 * Fills a routing database with just three categories, 'csav', 'crec' and 'cpar', from route lists
 * written out in place. MakeRouteList turns each inner list of port pairs into one route row, and
 * BuildFallbackRoutingDatabase hands the finished lists to CategoryInfo. Direction is read from
 * 'pap ': an output connection starts there and an input connection ends there.
 */
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/settings/RoutingModelBuilders.h"

namespace ox {

namespace {

using corvail::FourCC;
using Connection = std::pair<uint32_t, uint32_t>;  // source, destination

// One route per entry, its connections in order; every other field keeps the row's defaults.
PrioritizedRouteList MakeRouteList(const std::vector<std::vector<Connection>>& routes) {
  PrioritizedRouteList list;
  AbstractRoute row;
  AbstractRouteRow::Reset(row);
  for (const std::vector<Connection>& connections : routes) {
    for (const Connection& connection : connections) {
      // The false makes the connection mandatory, where the broadcast rows pass true for optional
      // ones, so a route of two connections needs both its output and its input.
      row.mConnections.emplace_back(connection.first, connection.second, false,
                                    kEmptyConnectionPropertiesMap());
    }
    list.push_back(row);
    // The one row is reused for all routes; without this reset the second route would also hold
    // the first one's connection.
    AbstractRouteRow::Reset(row);
  }
  return list;
}

}  // namespace

void BuildFallbackRoutingDatabase(RoutingDatabase& outDatabase) {
  const PrioritizedRouteList playback = MakeRouteList({
      {{FourCC("pap "), FourCC("plms")}},
      {{FourCC("pap "), FourCC("plma")}},
      {{FourCC("pap "), FourCC("phdm")}},
      {{FourCC("pap "), FourCC("phpB")}},
      {{FourCC("pap "), FourCC("phpw")}},
      {{FourCC("pap "), FourCC("pspk")}},
      {{FourCC("pap "), FourCC("pnul")}},
  });
  const PrioritizedRouteList record = MakeRouteList({
      {{FourCC("pmwi"), FourCC("pap ")}},
      {{FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pnli"), FourCC("pap ")}},
  });
  // Each route pairs one output with one input. 'phpw' is listed with 'pmwi' first, whereas the
  // other outputs that take both inputs list 'pmbi' first; 'prec' comes only with 'pmbi', and
  // 'pnul' only with 'pnli'.
  const PrioritizedRouteList playAndRecord = MakeRouteList({
      {{FourCC("pap "), FourCC("phpw")}, {FourCC("pmwi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("phpw")}, {FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("prec")}, {FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("pspk")}, {FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("pspk")}, {FourCC("pmwi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("phpB")}, {FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("phpB")}, {FourCC("pmwi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("plms")}, {FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("plms")}, {FourCC("pmwi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("plma")}, {FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("plma")}, {FourCC("pmwi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("phdm")}, {FourCC("pmbi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("phdm")}, {FourCC("pmwi"), FourCC("pap ")}},
      {{FourCC("pap "), FourCC("pnul")}, {FourCC("pnli"), FourCC("pap ")}},
  });

  CategoryModeSettingsPair playAndRecordModes;
  CategoryModeSettings::InsertPortTypeSet(playAndRecordModes, FourCC("imdf"), {FourCC("plma"), FourCC("phpB")});
  CategoryModeSettings::InsertPortTypeSet(playAndRecordModes, FourCC("imlp"), {FourCC("pmwi")});

  // Arguments after the type: obeys the ringer switch, flag bits 0 and 1, policy mute, the
  // effects-change flag, hidden.
  const uint32_t standard = FourCC("cstd");
  // Flag bits 0 and 1 must agree with the lists: bit 0 stands for input and bit 1 for output, so
  // 'csav' passes false, true, 'crec' true, false and 'cpar' true for both.
  outDatabase.InsertCategory(FourCC("csav"), CategoryInfo(playback, standard, false, false, true, true, false, 0));
  outDatabase.InsertCategory(FourCC("crec"), CategoryInfo(record, standard, false, true, false, true, true, 0));
  outDatabase.InsertCategory(FourCC("cpar"),
                             CategoryInfo(playAndRecord, playAndRecordModes, standard, false, true, true, true, false, 0));
  outDatabase.mVoiceProcessingModes = GetVoiceProcessingModes();
  // Comes after the inserts so that the dump covers all three categories.
  RoutingDatabase::Dump(outDatabase.mCategories);
}

}  // namespace ox
