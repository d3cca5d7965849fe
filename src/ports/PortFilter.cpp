/*
 * Decides whether a port satisfies a filter, and compares filters with one another. Matches runs
 * its tests in sequence and stops at the first that fails. Equality and operator< read the same
 * five fields, so they agree on which filters are equal, and IsMatchAll and IsTypeOnly build on
 * that equality. MatchOrder refines the order for containers that keep match results.
 */
#include "ports/PortFilter.h"

#include <algorithm>

#include "ports/Port.h"

namespace ox {

namespace {

// The field rejects the answer.
bool Rejects(uint32_t inField, bool inAnswer) { return inField == (inAnswer ? 1u : 0u); }

// Absent before present; present values by their own order.
template <class T>
int Compare(const Option<T>& a, const Option<T>& b) {
  // Exactly one side is present here: absent against 5 gives -1, 5 against absent gives 1.
  if (a.HasValue() != b.HasValue()) return a.HasValue() ? 1 : -1;
  if (!a.HasValue() || a.Value() == b.Value()) return 0;
  return a.Value() < b.Value() ? -1 : 1;
}

}  // namespace

bool PortFilter::Matches(const Port& inPort, const PortFilter& inFilter) {
  if (!inFilter.mPortTypes.empty() &&
      std::find(inFilter.mPortTypes.begin(), inFilter.mPortTypes.end(), inPort.GetPortType()) ==
          inFilter.mPortTypes.end()) {
    return false;
  }
  const std::set<uint32_t>& virtualDeviceTypes = inPort.GetVirtualDeviceTypes();
  const uint32_t anyDevice = corvail::FourCC("vdwc");
  // The wildcard counts only as the port's sole entry. Listed beside other types it is an ordinary
  // code, and an empty set passes only a filter that itself asks for 'vdwc'.
  const bool servesAny = virtualDeviceTypes.size() == 1 && *virtualDeviceTypes.begin() == anyDevice;
  if (!servesAny && inFilter.mVirtualDeviceType != anyDevice &&
      virtualDeviceTypes.count(inFilter.mVirtualDeviceType) == 0) {
    return false;
  }
  if (inFilter.mUID && QBStringToStdString(inPort.CopyUID().Get()) != inFilter.mUID.Value()) return false;
  // With criteria 0x2AAAAA8, field 0 is 0 and turns away a disconnected port, while field 1 is 2,
  // which equals neither answer, so the routable state does not matter.
  if (Rejects(inFilter.Criterion(0), inPort.IsConnected())) return false;
  if (Rejects(inFilter.Criterion(1), inPort.IsRoutable())) return false;
  for (uint32_t bit = 0; bit < 10; ++bit) {
    if (Rejects(inFilter.Criterion(bit + 2), (inPort.GetFlags() & (1u << bit)) != 0)) return false;
  }
  if (inFilter.mValue && !inPort.IsEligibleForValue(inFilter.mValue.Value())) return false;
  return FourCCFilter<uint32_t>::Matches(inFilter.mConnectionTypeFilter, inPort.GetConnectionType());
}

bool PortFilter::IsMatchAll(const PortFilter& inFilter) {
  static const PortFilter matchAll;
  return inFilter == matchAll;
}

bool PortFilter::IsTypeOnly(const PortFilter& inFilter) {
  // Without this test the match-all filter would count as type-only.
  if (inFilter.mPortTypes.empty()) return false;
  PortFilter typeOnly;
  typeOnly.mPortTypes = inFilter.mPortTypes;
  return inFilter == typeOnly;
}

bool PortFilter::operator==(const PortFilter& inOther) const {
  return mPortTypes == inOther.mPortTypes && mVirtualDeviceType == inOther.mVirtualDeviceType &&
         mValue == inOther.mValue && mCriteria == inOther.mCriteria && mUID == inOther.mUID;
}

bool PortFilter::operator<(const PortFilter& inOther) const {
  if (mPortTypes != inOther.mPortTypes) return mPortTypes < inOther.mPortTypes;
  if (mVirtualDeviceType != inOther.mVirtualDeviceType) return mVirtualDeviceType < inOther.mVirtualDeviceType;
  if (const int value = Compare(mValue, inOther.mValue)) return value < 0;
  if (mCriteria != inOther.mCriteria) return mCriteria < inOther.mCriteria;
  return Compare(mUID, inOther.mUID) < 0;
}

bool PortFilter::PassesEveryConnectionType() const {
  return mConnectionTypeFilter.mKind == kFourCCFilterKind_Forbid && mConnectionTypeFilter.mValues.empty();
}

bool PortFilter::MatchOrder::operator()(const PortFilter& a, const PortFilter& b) const {
  if (a < b) return true;
  if (b < a) return false;
  // The fields that operator< reads are equal here. Without this step, filters with different
  // connection-type rules would share one cached result.
  if (a.mConnectionTypeFilter.mKind != b.mConnectionTypeFilter.mKind) {
    return a.mConnectionTypeFilter.mKind < b.mConnectionTypeFilter.mKind;
  }
  return a.mConnectionTypeFilter.mValues < b.mConnectionTypeFilter.mValues;
}

}  // namespace ox
