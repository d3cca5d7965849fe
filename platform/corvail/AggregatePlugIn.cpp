/*
 * Serves aggregate devices through property reads on a plug-in object: reading the create selector
 * takes a dictionary in the qualifier and returns the new ID, and reading the destroy selector
 * takes the ID in the data buffer. Create flattens the stacks into a list of sub-devices and
 * resolves them before it takes the host state mutex. Under the mutex it then fills in properties
 * and streams, and it registers and announces the result after letting go. The built streams share
 * the endpoints of the sub-devices' streams, and a stack's first device mirrors its output to the
 * other members. Later rate changes run from the aggregate down to its sub-devices in the same
 * pattern: look up unlocked, change locked, announce unlocked.
 */
#include "corvail/AggregatePlugIn.h"

#include <algorithm>
#include <cstring>

#include "corvail/CorvailHost.h"
#include "corvail/HostImpl.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace corvail {

namespace {
// Key and address for the same place, a selector in global scope at element 0: the key goes to
// SetPropertyLocked, the address to FindLocked and Announce.
PropertyKey Glob(CorvailPropertySelector s) { return PropertyKey{s, kCorvailObjectPropertyScopeGlobal, 0}; }
CorvailPropertyAddress GlobAddress(CorvailPropertySelector s) { return {s, kCorvailObjectPropertyScopeGlobal, 0}; }

// Releases only the key string made here. The value comes back with no retain, so callers use it
// while the dictionary is alive and do not release it.
QBTypeRef Get(QBDictionaryRef d, const char* key) {
  QBStringRef k = MakeString(key);
  QBTypeRef v = QBDictionaryGetValue(d, k);
  QBRelease(k);
  return v;
}

// The null test comes first so that the type query is not made on a missing dictionary entry.
bool Is(QBTypeRef v, QBTypeID type) { return v != nullptr && QBGetTypeID(v) == type; }

// A number or a boolean as an integer; fallback for anything else.
int64_t IntegerOf(QBTypeRef v, int64_t fallback) {
  // Booleans are tested apart from numbers because they have a type ID of their own; true gives 1
  // and false 0.
  if (Is(v, QBBooleanGetTypeID())) return QBBooleanGetValue(static_cast<QBBooleanRef>(v)) ? 1 : 0;
  if (!Is(v, QBNumberGetTypeID())) return fallback;
  // Starts as the fallback so that the result is defined even if the conversion writes nothing.
  int64_t out = fallback;
  QBNumberGetValue(static_cast<QBNumberRef>(v), kQBNumberSInt64Type, &out);
  return out;
}

// One entry of the flattened stack list. The nesting survives only in the flag: [[A, B], C]
// becomes A true, B false, C true.
struct SubDevice {
  std::shared_ptr<SimDevice> device;
  bool firstOfStack;
};

// Copied from a sub-device's stream together with their settable and deferred flags. The starting
// channel is not among them, since it is counted anew across the whole aggregate.
const CorvailPropertySelector kCopiedStreamSelectors[] = {
    kCorvailStreamPropertyVirtualFormat,  kCorvailStreamPropertyAvailableVirtualFormats,
    kCorvailStreamPropertyPhysicalFormat, kCorvailStreamPropertyAvailablePhysicalFormats,
    kCorvailStreamPropertyTerminalType,   kCorvailStreamPropertyLatency,
};

// Taken over from the master sub-device. Create makes the nominal rate and the buffer size
// writable and leaves the rest read-only.
const CorvailPropertySelector kMasterGlobalSelectors[] = {
    kCorvailDevicePropertyNominalSampleRate, kCorvailDevicePropertyAvailableNominalSampleRates,
    kCorvailDevicePropertyBufferFrameSize,   kCorvailDevicePropertyBufferFrameSizeRange,
    kCorvailDevicePropertyClockDomain,
};
// The other devices of the stack that begins at subs[first].
std::vector<std::shared_ptr<SimDevice>> StackMembersAfter(const std::vector<SubDevice>& subs, size_t first) {
  std::vector<std::shared_ptr<SimDevice>> members;
  // The walk ends at the next entry that opens a stack. With flags true, false, false, true, first
  // = 0 gives entries 1 and 2, while first = 3 gives none.
  for (size_t i = first + 1; i < subs.size() && !subs[i].firstOfStack; ++i) members.push_back(subs[i].device);
  return members;
}

// The entries of a ranged format list every other list holds too.
std::vector<CorvailStreamRangedDescription> CommonFormats(const PropertyValue& first,
                                                          const std::vector<const PropertyValue*>& others) {
  // Reads the raw property bytes as typed entries; the division drops a tail shorter than one
  // entry. The copy is skipped for an empty list, where there may be no storage to point at.
  const auto entries = [](const PropertyValue& v) {
    std::vector<CorvailStreamRangedDescription> list(v.Data().size() / sizeof(CorvailStreamRangedDescription));
    if (!list.empty()) std::memcpy(list.data(), v.Data().data(), list.size() * sizeof(CorvailStreamRangedDescription));
    return list;
  };
  std::vector<CorvailStreamRangedDescription> common;
  for (const CorvailStreamRangedDescription& entry : entries(first)) {
    // Stays true when there are no other lists, so the first list then comes back whole.
    bool everywhere = true;
    for (const PropertyValue* other : others) {
      const auto list = entries(*other);
      everywhere = everywhere && std::any_of(list.begin(), list.end(), [&](const CorvailStreamRangedDescription& e) {
                     // Entries match only when they are equal byte for byte. Ranges that merely
                     // overlap count as different and are not cut down to their shared part.
                     return std::memcmp(&e, &entry, sizeof(entry)) == 0;
                   });
    }
    if (everywhere) common.push_back(entry);
  }
  return common;
}

// A broadcast stack: the first device's output stream k plays on the stream k of every member
// with as many channels, and its stream 0 offers only the formats all of them offer (its own
// list where they share none). Host state mutex held.
void BroadcastToStackLocked(SimStream& stream, const SimStream& sub, size_t k,
                            const std::vector<std::shared_ptr<SimDevice>>& others) {
  // The channel count decides who can mirror. If stream k has 2 channels here and 1 on a member,
  // or the member has no stream k, that member is left out for this stream but may still match on
  // another.
  const uint32_t channels = sub.ConfigLocked().virtualFormat.mChannelsPerFrame;
  std::vector<std::shared_ptr<SimStream>> members;
  for (const auto& member : others) {
    const auto& outputs = member->StreamsLocked(false);
    if (k < outputs.size() && outputs[k]->ConfigLocked().virtualFormat.mChannelsPerFrame == channels) {
      members.push_back(outputs[k]);
    }
  }
  std::vector<std::shared_ptr<StreamEndpoint>> mirrors;
  for (const auto& member : members) mirrors.push_back(member->Endpoint());
  // Handed over even when no member matched, in which case the list of mirrors is empty.
  stream.MirrorToLocked(std::move(mirrors));
  // Without a matching member there is nothing to narrow the formats by, so the copied lists stay
  // as they are.
  if (k != 0 || members.empty()) return;
  for (CorvailPropertySelector sel :
       {kCorvailStreamPropertyAvailableVirtualFormats, kCorvailStreamPropertyAvailablePhysicalFormats}) {
    const Property* own = stream.FindLocked(GlobAddress(sel));
    if (own == nullptr) continue;
    std::vector<const PropertyValue*> lists;
    for (const auto& member : members) {
      // A member that lacks the property does not restrict the result; it is simply not compared.
      if (const Property* p = member->FindLocked(GlobAddress(sel))) lists.push_back(&p->value);
    }
    // The common list is built as a separate vector because own points into the stream's stored
    // property, which the next line sets again.
    const std::vector<CorvailStreamRangedDescription> common = CommonFormats(own->value, lists);
    if (!common.empty()) stream.SetPropertyLocked(Glob(sel), PropertyValue::Array(common));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
SimAggregate::SimAggregate(Host& host, CorvailObjectID id, CorvailObjectID owner)
    : SimDevice(host, id, kCorvailAggregateDeviceClassID, owner) {}

// Works in steps so that registry lookups and announcements run without the state mutex: copy the
// IDs under it, resolve them unlocked, change the rates under it again, then announce.
void SimAggregate::ApplyNominalSampleRate(double rate) {
  // The sub-devices follow the aggregate's clock.
  std::vector<std::shared_ptr<SimDevice>> subs;
  std::vector<CorvailObjectID> ids;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    ids = subDevices;
  }
  for (CorvailObjectID id : ids) {
    // An ID that no longer resolves to a device is passed over, so a sub-device that has gone does
    // not stop the others. The shared pointers keep the found devices alive until the rates are
    // set.
    if (auto d = host_.Impl().FindAs<SimDevice>(id)) subs.push_back(d);
  }
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> changed;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const Property* p = FindLocked(GlobAddress(kCorvailDevicePropertyNominalSampleRate));
    // An aggregate already at this rate ends here, with no sub-device touched and nothing
    // announced.
    if (p != nullptr && p->value.As<double>() == rate) return;
    for (auto& d : subs) {
      const Property* q = d->FindLocked(GlobAddress(kCorvailDevicePropertyNominalSampleRate));
      // A sub-device already at the rate is skipped and so adds nothing to the changes announced
      // below. The comparison of doubles is exact.
      if (q == nullptr || q->value.As<double>() != rate) d->SetRateLocked(rate, &changed);
    }
    SetRateLocked(rate, &changed);
  }
  // The changes were gathered under the mutex and go out after it is released, sub-devices first
  // and the aggregate's own last.
  for (auto& [id, a] : changed) host_.Impl().Announce(id, {a});
}

// ---------------------------------------------------------------------------------------------
AggregatePlugIn::AggregatePlugIn(Host& host, CorvailObjectID id)
    : HostObject(host, id, kCorvailPlugInClassID, kCorvailObjectClassID, kCorvailObjectSystemObject) {
  // The class, base class and owner given to the base constructor are stored again as properties,
  // so that clients can read them through the ordinary property path.
  SetPropertyLocked(Glob(kCorvailObjectPropertyClass), PropertyValue::Of(kCorvailPlugInClassID));
  SetPropertyLocked(Glob(kCorvailObjectPropertyBaseClass), PropertyValue::Of(kCorvailObjectClassID));
  SetPropertyLocked(Glob(kCorvailObjectPropertyOwner), PropertyValue::Of(kCorvailObjectSystemObject));
  for (auto [sel, text] : {std::pair<CorvailPropertySelector, const char*>{kCorvailObjectPropertyName, "Aggregate Devices"},
                           {kCorvailPlugInPropertyBundleID, kCorvailAggregatePlugInBundleID}}) {
    QBStringRef s = MakeString(text);
    SetPropertyLocked(Glob(sel), PropertyValue::Object(s));
    QBRelease(s);
  }
}

namespace {
// The selectors whose answers are worked out on the spot and not stored as properties. Scope and
// element are not looked at, so they answer under any address.
bool IsOwnSelector(CorvailPropertySelector s) {
  return s == kCorvailPlugInCreateAggregateDevice || s == kCorvailPlugInDestroyAggregateDevice ||
         s == kCorvailPlugInPropertyDeviceList;
}

// Scans the registry on each call, so no separate list has to be kept in step when an aggregate
// comes or goes. Both tests are needed: the class leaves out plain devices, the owner leaves out
// aggregates that belong to another object.
std::vector<CorvailObjectID> AggregatesOf(HostImpl& impl, CorvailObjectID plugIn) {
  std::vector<CorvailObjectID> ids;
  for (auto& o : impl.AllObjects()) {
    if (o->ClassID() == kCorvailAggregateDeviceClassID && o->Owner() == plugIn) ids.push_back(o->ID());
  }
  return ids;
}
}  // namespace

bool AggregatePlugIn::HasProperty(const CorvailPropertyAddress& address) const {
  return IsOwnSelector(address.mSelector) || HostObject::HasProperty(address);
}

CorvailStatus AggregatePlugIn::IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const {
  // Create and destroy are reported as not settable because their work is done by a read, see
  // GetPropertyData.
  if (!IsOwnSelector(address.mSelector)) return HostObject::IsPropertySettable(address, outSettable);
  *outSettable = false;
  return kCorvailHardwareNoError;
}

CorvailStatus AggregatePlugIn::GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                                   const void* qualifier, uint32_t* outSize) const {
  switch (address.mSelector) {
    case kCorvailPlugInCreateAggregateDevice:
    case kCorvailPlugInDestroyAggregateDevice:
      *outSize = sizeof(CorvailObjectID);
      return kCorvailHardwareNoError;
    // The count holds for this moment only. An aggregate may be added or removed before the client
    // reads the list, which is why the read clamps to the buffer it gets.
    case kCorvailPlugInPropertyDeviceList:
      *outSize = static_cast<uint32_t>(sizeof(CorvailObjectID) * AggregatesOf(host_.Impl(), ID()).size());
      return kCorvailHardwareNoError;
    default:
      return HostObject::GetPropertyDataSize(address, qualifierSize, qualifier, outSize);
  }
}

CorvailStatus AggregatePlugIn::GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                               const void* qualifier, uint32_t* ioSize, void* outData) const {
  switch (address.mSelector) {
    // A read with a side effect: the qualifier is the input and the data buffer receives the new
    // ID. On failure neither the buffer nor *ioSize is changed.
    case kCorvailPlugInCreateAggregateDevice: {
      // The qualifier carries the description dictionary by reference.
      if (qualifierSize != sizeof(QBDictionaryRef) || qualifier == nullptr) return kCorvailHardwareBadPropertySizeError;
      // Checked before Create runs, since otherwise an aggregate could be built whose ID there is
      // no room to return.
      if (*ioSize < sizeof(CorvailObjectID) || outData == nullptr) return kCorvailHardwareBadPropertySizeError;
      QBTypeRef description = nullptr;
      // The qualifier points at the reference, not at the dictionary itself. Copying it out asks
      // nothing of the pointer's alignment.
      std::memcpy(&description, qualifier, sizeof(description));
      if (!Is(description, QBDictionaryGetTypeID())) return kCorvailHardwareIllegalOperationError;
      CorvailObjectID id = kCorvailObjectUnknown;
      const CorvailStatus status = Create(static_cast<QBDictionaryRef>(description), &id);
      if (status != kCorvailHardwareNoError) return status;
      std::memcpy(outData, &id, sizeof(id));
      *ioSize = sizeof(id);
      return kCorvailHardwareNoError;
    }
    // Here the data buffer is the input: it holds the ID of the aggregate to destroy. *ioSize is
    // set whether or not Destroy then succeeds.
    case kCorvailPlugInDestroyAggregateDevice: {
      if (*ioSize < sizeof(CorvailObjectID) || outData == nullptr) return kCorvailHardwareBadPropertySizeError;
      CorvailObjectID id;
      std::memcpy(&id, outData, sizeof(id));
      *ioSize = sizeof(id);
      return Destroy(id);
    }
    case kCorvailPlugInPropertyDeviceList: {
      auto ids = AggregatesOf(host_.Impl(), ID());
      // Only whole IDs are copied, as many as fit. With 3 aggregates and a 10-byte buffer, n is
      // min(3, 2) = 2 and 8 bytes are reported.
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(ids.size()), *ioSize / 4);
      // A null buffer is an error only if there is something to copy; with no aggregates or no
      // room the call succeeds with size 0.
      if (n > 0 && outData == nullptr) return kCorvailHardwareIllegalOperationError;
      if (n > 0) std::memcpy(outData, ids.data(), 4 * size_t{n});
      *ioSize = 4 * n;
      return kCorvailHardwareNoError;
    }
    default:
      return HostObject::GetPropertyData(address, qualifierSize, qualifier, ioSize, outData);
  }
}

CorvailStatus AggregatePlugIn::Create(QBDictionaryRef description, CorvailObjectID* outID) const {
  // A non-zero status set on the host for this call is returned before the description is looked
  // at.
  if (const CorvailStatus failure = host_.CallFailure(FailingCall::kCreateAggregate)) return failure;
  HostImpl& impl = host_.Impl();

  // Sub-devices, stack by stack: a stack is an array of sub-device dictionaries; a lone
  // dictionary is a stack of one.
  std::vector<SubDevice> subs;
  QBTypeRef list = Get(description, kCorvailAggregateDeviceSubDeviceListKey);
  // A missing list is let through; only a present value of another type is refused.
  if (list != nullptr && !Is(list, QBArrayGetTypeID())) return kCorvailHardwareIllegalOperationError;
  const QBIndex stacks = QBArrayGetCount(static_cast<QBArrayRef>(list));
  for (QBIndex i = 0; i < stacks; ++i) {
    QBTypeRef entry = QBArrayGetValueAtIndex(static_cast<QBArrayRef>(list), i);
    // Both forms of an entry end up in this vector, so the checks below are written once.
    std::vector<QBTypeRef> members;
    if (Is(entry, QBArrayGetTypeID())) {
      for (QBIndex j = 0; j < QBArrayGetCount(static_cast<QBArrayRef>(entry)); ++j) {
        members.push_back(QBArrayGetValueAtIndex(static_cast<QBArrayRef>(entry), j));
      }
    } else {
      members.push_back(entry);
    }
    bool first = true;
    for (QBTypeRef m : members) {
      // The failures from here down to the UID check return before an ID is drawn or an object is
      // made, so there is nothing to undo.
      if (!Is(m, QBDictionaryGetTypeID())) return kCorvailHardwareIllegalOperationError;
      const std::string uid = StringOf(Get(static_cast<QBDictionaryRef>(m), kCorvailSubDeviceUIDKey));
      auto device = impl.FindAs<SimDevice>(impl.DeviceForUID(uid));
      // The lookup by type also finds aggregates, as they derive from SimDevice; the class test
      // refuses them, so aggregates do not nest.
      if (!device || device->ClassID() != kCorvailDeviceClassID) return kCorvailHardwareBadDeviceError;
      subs.push_back(SubDevice{device, first});
      first = false;
    }
  }

  std::string uid = StringOf(Get(description, kCorvailAggregateDeviceUIDKey));
  std::string name = StringOf(Get(description, kCorvailAggregateDeviceNameKey));
  const std::string masterUID = StringOf(Get(description, kCorvailAggregateDeviceMasterSubDeviceKey));
  const std::string clockUID = StringOf(Get(description, kCorvailAggregateDeviceClockDeviceKey));
  const int64_t isPrivate = IntegerOf(Get(description, kCorvailAggregateDeviceIsPrivateKey), 0);
  // Two devices must not answer to one UID. An empty UID skips the test because its replacement is
  // made from the new ID below.
  if (!uid.empty() && impl.DeviceForUID(uid) != kCorvailObjectUnknown) return kCorvailHardwareIllegalOperationError;

  const CorvailObjectID id = impl.NewObjectID();
  // The object ID keeps generated UIDs apart: ID 57 gives "Aggregate-57".
  if (uid.empty()) uid = "Aggregate-" + std::to_string(id);
  if (name.empty()) name = "Aggregate Device";
  auto aggregate = std::make_shared<SimAggregate>(host_, id, ID());

  std::vector<std::shared_ptr<SimStream>> streams;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    std::shared_ptr<SimDevice> master = subs.empty() ? nullptr : subs.front().device;
    for (auto& s : subs) {
      // The first sub-device is the master unless the description names another. A name that
      // matches no sub-device leaves that default in place and is not an error.
      if (!masterUID.empty() && s.device->UIDLocked() == masterUID) master = s.device;
    }
    auto setString = [&](CorvailPropertySelector sel, const std::string& text) {
      QBStringRef s = MakeString(text);
      aggregate->SetPropertyLocked(Glob(sel), PropertyValue::Object(s));
      QBRelease(s);
    };
    setString(kCorvailDevicePropertyDeviceUID, uid);
    setString(kCorvailObjectPropertyName, name);
    setString(kCorvailObjectPropertyManufacturer, "Orvex simulated host");
    if (master) setString(kCorvailAggregateDevicePropertyMasterSubDevice, master->UIDLocked());
    if (master) aggregate->masterDevice = master->ID();
    {
      // The clock device stays writable: a later write (an empty one takes it away) is recorded.
      QBStringRef clock = MakeString(clockUID);
      aggregate->SetPropertyLocked(Glob(kCorvailAggregateDevicePropertyClockDevice), PropertyValue::Object(clock), true);
      QBRelease(clock);
    }
    aggregate->SetPropertyLocked(Glob(kCorvailAggregateDevicePropertyComposition), PropertyValue::Object(description));
    aggregate->SetPropertyLocked(Glob(kCorvailDevicePropertyTransportType),
                                 PropertyValue::Of(kCorvailDeviceTransportTypeAggregate));
    // Any non-zero number in the description is stored as 1.
    aggregate->SetPropertyLocked(Glob(kCorvailAggregateDevicePropertyIsPrivate),
                                 PropertyValue::Of(uint32_t{isPrivate != 0 ? 1u : 0u}));
    // The capture-file switch is recorded as written.
    aggregate->SetPropertyLocked(Glob(corvail::FourCC("datc")), PropertyValue::Of(uint32_t{0}), true);
    // So is the switch that tells a recording aggregate its route listens for a spoken trigger.
    aggregate->SetPropertyLocked(Glob(corvail::FourCC("howc")), PropertyValue::Of(uint32_t{0}), true);
    // And the mark of an aggregate that serves speech detection.
    aggregate->SetPropertyLocked(Glob(corvail::FourCC("sddr")), PropertyValue::Of(uint32_t{0}), true);
    aggregate->SetPropertyLocked(Glob(kCorvailDevicePropertyIOCycleUsage), PropertyValue::Of(1.0f), true);
    aggregate->SetPropertyLocked(Glob(kCorvailDevicePropertyIssueReporterIDs), PropertyValue::Bytes({}), true);
    // The value starts with no bytes at all, so its size is marked as variable rather than fixed
    // at zero.
    if (Property* p = aggregate->FindLocked(GlobAddress(kCorvailDevicePropertyIssueReporterIDs))) p->variableSize = true;

    // The clock, sizes and timing of the master.
    if (master) {
      for (CorvailPropertySelector sel : kMasterGlobalSelectors) {
        const Property* p = master->FindLocked(GlobAddress(sel));
        // A property the master lacks is left off the aggregate too, with no default put in its
        // place.
        if (p == nullptr) continue;
        const bool writable = sel == kCorvailDevicePropertyNominalSampleRate || sel == kCorvailDevicePropertyBufferFrameSize;
        // The last two arguments are the settable and deferred flags, the same pair that the
        // stream copy below carries over.
        aggregate->SetPropertyLocked(Glob(sel), p->value, writable, writable);
      }
      if (const Property* p = master->FindLocked(GlobAddress(kCorvailDevicePropertyNominalSampleRate))) {
        // The actual rate starts out equal to the master's nominal rate.
        aggregate->SetPropertyLocked(Glob(kCorvailDevicePropertyActualSampleRate), p->value);
      }
      for (CorvailPropertyScope scope : {kCorvailObjectPropertyScopeInput, kCorvailObjectPropertyScopeOutput}) {
        for (CorvailPropertySelector sel : {kCorvailDevicePropertyLatency, kCorvailDevicePropertySafetyOffset}) {
          const Property* p = master->FindLocked({sel, scope, 0});
          // Unlike the global properties above, these are set even where the master has none: a
          // missing latency or safety offset becomes 0 for that direction.
          aggregate->SetPropertyLocked({sel, scope, 0}, p != nullptr ? p->value : PropertyValue::Of(uint32_t{0}));
        }
      }
    }

    // Sub-device lists: UIDs as a framework array ('grup'), IDs ('agrp').
    std::vector<CorvailObjectID> ids;
    QBMutableArrayRef uids = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
    for (auto& s : subs) {
      // Keeps one entry for a device that is named twice: [A, [B, A]] gives A, B. The IDs and UIDs
      // are appended together and so stay in the same order. The subs list keeps its repeats, so
      // streams are still built for each appearance.
      if (std::find(ids.begin(), ids.end(), s.device->ID()) != ids.end()) continue;
      ids.push_back(s.device->ID());
      QBStringRef u = MakeString(s.device->UIDLocked());
      QBArrayAppendValue(uids, u);
      QBRelease(u);
    }
    aggregate->subDevices = ids;
    aggregate->SetPropertyLocked(Glob(kCorvailAggregateDevicePropertyActiveSubDeviceList), PropertyValue::Array(ids));
    aggregate->SetPropertyLocked(Glob(kCorvailAggregateDevicePropertyFullSubDeviceList), PropertyValue::Object(uids));
    QBRelease(uids);

    // Streams: outputs of each stack's first device, inputs of every device, in stack order.
    uint32_t nextChannel[2] = {1, 1};
    for (bool input : {true, false}) {
      for (size_t d = 0; d < subs.size(); ++d) {
        const SubDevice& s = subs[d];
        // The later members of a stack add no output streams of their own; they are reached
        // through the mirrors of the first device's streams.
        if (!input && !s.firstOfStack) continue;
        const std::vector<std::shared_ptr<SimDevice>> others = input ? std::vector<std::shared_ptr<SimDevice>>()
                                                                     : StackMembersAfter(subs, d);
        const auto& subStreams = s.device->StreamsLocked(input);
        for (size_t k = 0; k < subStreams.size(); ++k) {
          const std::shared_ptr<SimStream>& sub = subStreams[k];
          auto stream = std::make_shared<SimStream>(host_, impl.NewObjectID(), id, input);
          for (CorvailPropertySelector sel : kCopiedStreamSelectors) {
            if (const Property* p = sub->FindLocked(GlobAddress(sel))) {
              stream->SetPropertyLocked(Glob(sel), p->value, p->settable, p->deferred);
            }
          }
          const uint32_t channels = sub->ConfigLocked().virtualFormat.mChannelsPerFrame;
          // Numbers run on across devices within one direction. Output streams of 2 and 6 channels
          // start at 1 and 3, and the next one would start at 9.
          stream->SetPropertyLocked(Glob(kCorvailStreamPropertyStartingChannel), PropertyValue::Of(nextChannel[input]));
          nextChannel[input] += channels;
          stream->ShareEndpoint(sub->Endpoint());
          // Has to follow the property copy above, because it narrows the format lists which that
          // copy has just placed on the stream.
          if (!others.empty()) BroadcastToStackLocked(*stream, *sub, k, others);
          aggregate->AddStreamLocked(stream);
          streams.push_back(stream);
        }
      }
    }
    // Runs when the last stream is in, still under the mutex, so no reader that holds it sees the
    // aggregate half built.
    aggregate->RefreshDerivedPropertiesLocked();
  }
  // Streams enter the registry before the device, so a client that finds the aggregate can also
  // look up the streams it lists. The state mutex has been released by now.
  for (auto& s : streams) impl.Register(s);
  impl.Register(aggregate);
  aggregate->CreateEngine();
  // Announced after registration, so that a listener who reads the device list in response finds
  // the new aggregate there.
  impl.Announce(ID(), {GlobAddress(kCorvailPlugInPropertyDeviceList)});
  impl.AnnounceDeviceLists();
  *outID = id;
  return kCorvailHardwareNoError;
}

CorvailStatus AggregatePlugIn::Destroy(CorvailObjectID aggregate) const {
  if (const CorvailStatus failure = host_.CallFailure(FailingCall::kDestroyAggregate)) return failure;
  HostImpl& impl = host_.Impl();
  auto device = impl.FindAs<SimAggregate>(aggregate);
  // The lookup by type already turns away plain devices; the owner test turns away an aggregate
  // that another object owns.
  if (!device || device->Owner() != ID()) return kCorvailHardwareBadDeviceError;
  // Dropped before the announcements, so a listener who reads the lists no longer finds it. The
  // local shared pointer keeps the object itself alive until this function returns.
  impl.DropDevice(device);
  std::vector<CorvailPropertyAddress> changed;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    // Collects the system object's addresses that change because this device is gone. They are
    // announced at the end, outside the mutex, and only if there are some.
    impl.system->ForgetDeviceLocked(aggregate, &changed);
  }
  impl.Announce(aggregate, {GlobAddress(kCorvailDevicePropertyDeviceIsAlive)});
  impl.Announce(ID(), {GlobAddress(kCorvailPlugInPropertyDeviceList)});
  impl.AnnounceDeviceLists();
  if (!changed.empty()) impl.Announce(kCorvailObjectSystemObject, std::move(changed));
  return kCorvailHardwareNoError;
}

}  // namespace corvail
