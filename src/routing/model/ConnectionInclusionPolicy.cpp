/*
 * Answers whether a pair of ports may be connected, by testing one port of the pair against a
 * condition. The side number picks the port, and Evaluate then either calls a stored predicate or
 * reads a property from the port and matches its value against a filter. The feature dictionary is
 * read afresh on each evaluation, so an answer follows the port's present state and nothing is
 * cached here. Conditions are combined by a list that passes only when each member passes.
 */
#include "routing/model/ConnectionInclusionPolicy.h"

#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr uint32_t kGlobalScope = corvail::FourCC("glob");
constexpr CorvailStatus kUnknownPropertyStatus = static_cast<CorvailStatus>(corvail::FourCC("who?"));
constexpr CorvailStatus kNoDataStatus = static_cast<CorvailStatus>(corvail::FourCC("what"));

// Has the property, has data, then the data: the three steps of an object property read.
CorvailStatus ReadObjectProperty(const Object& object, uint32_t selector, uint32_t size, void* outData) {
  const CorvailPropertyAddress address{selector, kGlobalScope, 0};
  if (!ObjectHasProperty(object, address)) return kUnknownPropertyStatus;
  // A property that exists but reports zero bytes counts as a failed read, so the caller's
  // variable is not taken for an answer.
  if (ObjectGetPropertyDataSize(object, address, 0, nullptr) == 0) return kNoDataStatus;
  uint32_t ioSize = size;
  return ObjectGetPropertyData(object, address, 0, nullptr, ioSize, outData);
}

}  // namespace

std::pair<bool, TL::QB::DictionaryRef> CopyBluetoothFeatures(const Object& object) {
  QBDictionaryRef raw = nullptr;
  // Since raw starts null, a read that succeeds without storing a dictionary gives {true, null}.
  // Callers have to test both halves of the pair.
  if (ReadObjectProperty(object, corvail::FourCC("btsf"), sizeof(raw), &raw) != 0) return {false, {}};
  return {true, TL::QB::DictionaryRef(raw)};
}

boost::optional<bool> GetBluetoothFeature(const TL::QB::DictionaryRef& features, const std::string& key) {
  const TL::QB::StringRef name = TL::QB::MakeString(key.c_str());
  const void* entry = QBDictionaryGetValue(features.get(), name.get());
  // The null test must come before the type query, which needs a real entry. A number stored under
  // the key gives none, not true.
  if (entry == nullptr || QBGetTypeID(entry) != QBBooleanGetTypeID()) return boost::none;
  return QBBooleanGetValue(static_cast<QBBooleanRef>(entry));
}

bool EndpointInclusionPolicy::operator()(const Port& source, const Port& destination) const {
  return Evaluate(mSide != 0 ? source : destination);
}

RoutingRequirement::RoutingRequirement(std::function<bool(const Port&)> predicate, std::string text, int32_t side)
    : EndpointInclusionPolicy(side), mPredicate(std::move(predicate)), mText(std::move(text)) {}

bool RoutingRequirement::Evaluate(const Port& port) const { return mPredicate(port); }

std::string RoutingRequirement::Description() const {
  return std::string("[ ") + SideText() + ": " + mText + "]";
}

PropertyPolicyCondition::PropertyPolicyCondition(uint32_t kind, uint8_t value, std::string key, int32_t side)
    : EndpointInclusionPolicy(side), mFilter(kind, {value}), mKey(std::move(key)) {}

bool PropertyPolicyCondition::Evaluate(const Port& port) const {
  const bool unreadableAnswer = mFilter.mKind == kFourCCFilterKind_Forbid;
  const auto [read, features] = CopyBluetoothFeatures(PortAsObject(port));
  // A failed read and a missing or non-boolean entry share the same answer, but a read that
  // succeeds with a null dictionary throws instead of being judged by the filter kind.
  if (!read) return unreadableAnswer;
  if (!features) throw TL::QB::MakeConstructError();
  const boost::optional<bool> value = GetBluetoothFeature(features, mKey);
  if (!value) return unreadableAnswer;
  // The filter holds bytes, so the boolean is turned into 1 or 0. A condition built with value 1
  // is therefore compared with a true entry.
  return FourCCFilter<uint8_t>::Matches(mFilter, *value ? 1 : 0);
}

std::string PropertyPolicyCondition::Description() const {
  return std::string("[ ") + SideText() + "/prop " + FourCCToString(corvail::FourCC("btsf")) + " @ " + mKey + ": " +
         FourCCFilterToString(mFilter) + "]";
}

UInt32PropertyPolicyCondition::UInt32PropertyPolicyCondition(uint32_t kind, uint32_t value, int32_t side)
    : EndpointInclusionPolicy(side), mFilter(kind, {value}) {}

bool UInt32PropertyPolicyCondition::Evaluate(const Port& port) const {
  const CorvailPropertyAddress address{corvail::FourCC("doap"), kGlobalScope, 0};
  const auto [status, value] = GetObjectPropertyUInt32(PortAsObject(port), address, 0, nullptr);
  // The status and the value are both checked before Value() is called. As with the dictionary
  // condition, an unreadable property passes only a Forbid filter.
  if (status != 0 || !value) return mFilter.mKind == kFourCCFilterKind_Forbid;
  return FourCCFilter<uint32_t>::Matches(mFilter, value.Value());
}

std::string UInt32PropertyPolicyCondition::Description() const {
  return std::string("[ ") + SideText() + "/prop " + FourCCToString(corvail::FourCC("doap")) + ": " +
         FourCCFilterToString(mFilter) + "]";
}

// Only the pointers are stored, so the policies must outlive this object, and none may be null
// because both loops dereference them.
AggregateConnectionInclusionPolicy::AggregateConnectionInclusionPolicy(
    std::vector<const ConnectionInclusionPolicy*> policies)
    : mPolicies(std::move(policies)) {}

// Both ports go to each policy whole, so source-side and destination-side conditions can be mixed
// in one list. An empty list accepts every connection.
bool AggregateConnectionInclusionPolicy::operator()(const Port& source, const Port& destination) const {
  for (const ConnectionInclusionPolicy* policy : mPolicies) {
    if (!(*policy)(source, destination)) return false;
  }
  return true;
}

// With no policies the text ends in "[ ]"; otherwise each description is followed by "; ",
// including the last.
std::string AggregateConnectionInclusionPolicy::Description() const {
  std::string text = "Aggregate Connection Inclusion Policy: [ ";
  for (const ConnectionInclusionPolicy* policy : mPolicies) text += policy->Description() + "; ";
  text += "]";
  return text;
}

}  // namespace ox
