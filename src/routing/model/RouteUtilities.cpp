/*
 * Settles whether one abstract route may be used for a category and mode. The mode filter comes
 * first and can reject a route for any category. Only calls and the categories 'csav' and 'cnsp'
 * go on to the Bluetooth LE test, and only routes that touch such a port type are held against the
 * hearing-aid setting. The functions share no changing state, so they can be asked in any order.
 */
#include "routing/model/RouteUtilities.h"

#include "routing/base/FourCCFilter.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

#include <algorithm>
#include <vector>

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

bool UsesBluetoothLEPortType(const AbstractRoute& route) {
  static const std::vector<uint32_t> sBluetoothLEPortTypes{FC("pleo"), FC("plei"), FC("plet"), FC("phwt")};
  const auto isLE = [](uint32_t portType) {
    return std::find(sBluetoothLEPortTypes.begin(), sBluetoothLEPortTypes.end(), portType) !=
           sBluetoothLEPortTypes.end();
  };
  // One LE port type at either end of one connection is enough; a route without connections gives
  // false and so skips the hearing-aid filter.
  return std::any_of(route.mConnections.begin(), route.mConnections.end(), [&isLE](const AbstractConnection& c) {
    return isLE(c.mSourcePortType) || isLE(c.mDestinationPortType);
  });
}

}  // namespace

bool IsVoiceProcessingMode(uint32_t inMode) {
  switch (inMode) {
    case FC("vpvi"):
    case FC("rmvc"):
    case FC("vpgc"):
    case FC("vpvo"):
    case FC("imoc"):
    case FC("imvc"):
    case FC("gmct"):
    case FC("fdra"):
      return true;
    default:
      return false;
  }
}

bool IsCallCategoryAndMode(uint32_t inCategory, uint32_t inMode) {
  switch (inCategory) {
    case FC("ctty"):
    case FC("cvcl"):
      return true;
    // These categories are calls only through their mode: 'cprs' with 'vpvo' is a call, 'cprs'
    // with a mode outside the voice list is not.
    case FC("cpar"):
    case FC("cpBs"):
    case FC("cprB"):
    case FC("cprs"):
      return IsVoiceProcessingMode(inMode);
    default:
      return false;
  }
}

bool IsAbstractRouteAllowed(const AbstractRoute& route, const CategoryMode& categoryMode,
                            const HearingAidRouteSettings& hearingAid) {
  if (!FourCCFilter<uint32_t>::Matches(route.mModes, categoryMode.mMode)) {
    OX_LOG_MINUTIAE(kLogArea_RoutingManager, "Mode %s is disallowed in abstract route %s.",
                    FourCCToString(categoryMode.mMode).c_str(),
                    AbstractConnectionListToString(route.mConnections).c_str());
    return false;
  }
  const bool call = IsCallCategoryAndMode(categoryMode.mCategory, categoryMode.mMode);
  if (!call && categoryMode.mCategory != FC("csav") && categoryMode.mCategory != FC("cnsp")) return true;
  if (!UsesBluetoothLEPortType(route)) return true;
  // A call in 'csav' or 'cnsp' would still read the call setting, since the call test is made
  // first.
  const int32_t setting = call ? hearingAid.mCall : hearingAid.mMedia;
  if (FourCCFilter<int32_t>::Matches(route.mHearingAidRouteSettingFilter, setting)) return true;
  OX_LOG_MINUTIAE(kLogArea_RoutingManager, "System settings disallow BTLE ports in abstract route %s.",
                  AbstractConnectionListToString(route.mConnections).c_str());
  return false;
}

}  // namespace ox
