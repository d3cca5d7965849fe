/*
 * Publishes a list of units to a parameter bridge, which reads and changes them through a table of
 * C callbacks. Each callback gets the publisher back from its context pointer; those that name a
 * unit pass through WithUnit, which checks the unit against the list first. The bridge can replace
 * the whole list through SetBridgeProperty, while the owner adds and removes units with the
 * register methods and then calls AnnounceUnits. mRecordsMutex guards both the list and the name.
 */
#include "dsp/MRParameterBridgePublisher.h"

#include <algorithm>

#include "fennick/QBData.h"
#include "fennick/QBString.h"

namespace ox {

namespace {

QBDataRef MakeData(const void* bytes, size_t length) {
  return QBDataCreate(nullptr, static_cast<const uint8_t*>(bytes), static_cast<QBIndex>(length));
}

MRParameterBridgePublisher* Publisher(void* context) { return static_cast<MRParameterBridgePublisher*>(context); }

}  // namespace

// Runs call only if the unit is in the list, and refuses with -50 otherwise; unit 0 is refused
// even when a record carries it. The lock stays held during the call, so UnregisterUnit cannot
// take the unit away meanwhile. For the same reason nothing inside the call may use a method that
// locks mRecordsMutex, such as CopyRecords or SetName: the mutex is not recursive and the thread
// would deadlock.
template <typename Call>
int32_t MRParameterBridgePublisher::WithUnit(void* context, uint64_t unit, Call call) {
  MRParameterBridgePublisher* publisher = Publisher(context);
  std::lock_guard<std::mutex> lock(publisher->mRecordsMutex);
  const bool held = unit != 0 && std::any_of(publisher->mRecords.begin(), publisher->mRecords.end(),
                                             [unit](const PublisherUnitRecord& r) { return r.mUnit == unit; });
  if (!held) return -50;
  return call(*publisher);
}

// The entries are matched to the fields of MRPBCallbacks by position, so their order is fixed. The
// lambdas capture nothing, which is what lets them become plain function pointers.
const MRPBCallbacks MRParameterBridgePublisher::sCallbacks = {
    0,
    [](void* context, uint32_t selector, QBTypeRef* outValue) {
      return Publisher(context)->GetBridgeProperty(selector, outValue);
    },
    [](void* context, uint32_t selector, QBTypeRef value) {
      return Publisher(context)->SetBridgeProperty(selector, value);
    },
    [](void* context, uint64_t unit, uint32_t id, uint32_t scope, uint32_t element, uint32_t* outSize,
       bool* outWritable) {
      return WithUnit(context, unit, [&](MRParameterBridgePublisher& p) {
        return p.GetPropertyInfo(unit, id, scope, element, outSize, outWritable);
      });
    },
    [](void* context, uint64_t unit, uint32_t id, uint32_t scope, uint32_t element, void* outData, uint32_t* ioSize) {
      return WithUnit(context, unit, [&](MRParameterBridgePublisher& p) {
        return p.GetProperty(unit, id, scope, element, outData, ioSize);
      });
    },
    [](void* context, uint64_t unit, uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size) {
      return WithUnit(context, unit, [&](MRParameterBridgePublisher& p) {
        return p.SetProperty(unit, id, scope, element, data, size);
      });
    },
    [](void* context, uint64_t unit, uint32_t id, uint32_t scope, uint32_t element, float* outValue) {
      return WithUnit(context, unit,
                      [&](MRParameterBridgePublisher& p) { return p.GetParameter(unit, id, scope, element, outValue); });
    },
    [](void* context, uint64_t unit, uint32_t id, uint32_t scope, uint32_t element, float value) {
      return WithUnit(context, unit,
                      [&](MRParameterBridgePublisher& p) { return p.SetParameter(unit, id, scope, element, value); });
    },
};

MRParameterBridgePublisher::MRParameterBridgePublisher(QBStringRef name) {
  SetName(name);
  // The bridge may call back with this object as context from here on, so the name is already in
  // place.
  MRPBRegister(&sCallbacks, this, &mHandle);
}

MRParameterBridgePublisher::~MRParameterBridgePublisher() {
  MRPBUnregister(mHandle);
  SetName(nullptr);
  // Drops the empty string that SetName(nullptr) has just stored.
  QBRelease(mName);
}

void MRParameterBridgePublisher::SetName(QBStringRef name) {
  {
    std::lock_guard<std::mutex> lock(mRecordsMutex);
    QBRelease(mName);
    // A null name becomes an empty string, so a reader of the name property gets a string object
    // either way.
    mName = name != nullptr ? static_cast<QBStringRef>(QBRetain(name))
                            : QBStringCreateWithCString(nullptr, "", kQBStringEncodingASCII);
  }
  // Sent after the inner block has released the lock: a callback on this thread that reads the
  // name would otherwise block in GetBridgeProperty.
  const uint32_t selector = kMRPBProperty_Name;
  MRPBPropertiesChanged(mHandle, 1, &selector, 0, 0);
}

// On success the caller receives a reference of its own, newly created or retained, and has to
// release it.
int32_t MRParameterBridgePublisher::GetBridgeProperty(uint32_t selector, QBTypeRef* outValue) {
  if (outValue == nullptr) return -50;
  switch (selector) {
    case kMRPBProperty_Units: {
      // The records travel as one flat run of bytes, the same layout SetBridgeProperty reads back.
      // An empty list gives data of length 0.
      const std::vector<PublisherUnitRecord> records = CopyRecords();
      *outValue = MakeData(records.data(), records.size() * sizeof(PublisherUnitRecord));
      return 0;
    }
    case kMRPBProperty_AvailableUnits: {
      std::vector<PublisherComponentDescription> descriptions;
      CopyComponentDescriptions(descriptions);
      *outValue = MakeData(descriptions.data(), descriptions.size() * sizeof(PublisherComponentDescription));
      return 0;
    }
    case kMRPBProperty_Name: {
      std::lock_guard<std::mutex> lock(mRecordsMutex);
      *outValue = QBRetain(mName);
      return 0;
    }
    default:
      return kMRPBErr_UnknownProperty;
  }
}

// Takes a complete new unit list and edits the current one into it step by step, so that units
// present in both, in the same order, are left alone.
int32_t MRParameterBridgePublisher::SetBridgeProperty(uint32_t selector, QBTypeRef value) {
  if (selector != kMRPBProperty_Units) return kMRPBErr_UnknownProperty;
  // The type is checked before the cast below, which checks nothing itself.
  if (value == nullptr || QBGetTypeID(value) != QBDataGetTypeID()) return kMRPBErr_BadValue;
  const QBDataRef data = static_cast<QBDataRef>(value);
  // The division keeps whole records only; leftover bytes at the end are ignored.
  std::vector<PublisherUnitRecord> wanted(static_cast<size_t>(QBDataGetLength(data)) / sizeof(PublisherUnitRecord));
  if (!wanted.empty()) {
    QBDataGetBytes(data, QBRangeMake(0, static_cast<QBIndex>(wanted.size() * sizeof(PublisherUnitRecord))),
                   reinterpret_cast<uint8_t*>(wanted.data()));
  }
  // Works on a copy, because InsertUnit and RemoveUnit take the lock themselves.
  const std::vector<PublisherUnitRecord> current = CopyRecords();
  size_t w = 0;
  size_t c = 0;
  uint32_t index = 0;
  // w walks the wanted list, c the old one, and index is the position in the live list. A wanted
  // record with unit 0 stands for a new entry. With units {1, 2} and wanted {1, 0, 2}, 1 matches,
  // 0 is inserted at index 1 and 2 matches at index 2. With wanted {2}, 1 is removed at index 0
  // and 2 then matches.
  while (w < wanted.size() || c < current.size()) {
    if (w < wanted.size() && c < current.size() && current[c].mUnit == wanted[w].mUnit) {
      ++w;
      ++c;
      ++index;
    } else if (w < wanted.size() && c < current.size() && wanted[w].mUnit != 0) {
      // index stays put, since the next record moves down into this place.
      RemoveUnit(index);
      ++c;
    } else if (w < wanted.size()) {
      const int32_t status = InsertUnit(index, wanted[w]);
      // Stops at the first failure; the edits already made remain.
      if (status != 0) return status;
      ++w;
      ++index;
    } else {
      // The wanted list is used up, so what is left of the old one goes. Empty data therefore
      // clears the list.
      RemoveUnit(index);
      ++c;
    }
  }
  return 0;
}

// Changes the list only and makes no MRPBRegisterMR call, unlike RegisterUnitAtIndex. An index
// equal to the size appends; a larger one is ignored, still with result 0.
int32_t MRParameterBridgePublisher::InsertUnit(uint32_t index, const PublisherUnitRecord& record) {
  std::lock_guard<std::mutex> lock(mRecordsMutex);
  if (index <= mRecords.size()) mRecords.insert(mRecords.begin() + index, record);
  return 0;
}

int32_t MRParameterBridgePublisher::RemoveUnit(uint32_t index) {
  std::lock_guard<std::mutex> lock(mRecordsMutex);
  if (index < mRecords.size()) mRecords.erase(mRecords.begin() + index);
  return 0;
}

int32_t MRParameterBridgePublisher::RegisterUnitAtIndex(uint32_t index, const PublisherUnitRecord& record) {
  std::lock_guard<std::mutex> lock(mRecordsMutex);
  // An index past the end appends: 9 with 3 records becomes 3.
  const size_t at = std::min<size_t>(index, mRecords.size());
  mRecords.insert(mRecords.begin() + static_cast<std::ptrdiff_t>(at), record);
  const int32_t status = MRPBRegisterMR(mHandle, record.mUnit);
  // The record went in before the bridge was asked, so a refusal takes it out again. The lock is
  // held throughout, so at still points to it.
  if (status != 0) mRecords.erase(mRecords.begin() + static_cast<std::ptrdiff_t>(at));
  return status;
}

bool MRParameterBridgePublisher::UnregisterUnit(uint64_t unit) {
  std::lock_guard<std::mutex> lock(mRecordsMutex);
  const auto found = std::find_if(mRecords.begin(), mRecords.end(),
                                  [unit](const PublisherUnitRecord& r) { return r.mUnit == unit; });
  // An unknown unit makes no bridge call; false tells the caller that nothing changed.
  if (found == mRecords.end()) return false;
  MRPBUnregisterMR(mHandle, unit);
  mRecords.erase(found);
  return true;
}

void MRParameterBridgePublisher::UnregisterAllUnits() {
  std::lock_guard<std::mutex> lock(mRecordsMutex);
  for (const PublisherUnitRecord& record : mRecords) MRPBUnregisterMR(mHandle, record.mUnit);
  mRecords.clear();
}

void MRParameterBridgePublisher::Unpublish() { MRPBUnregister(mHandle); }

// The register and unregister methods do not call this, so a caller can make several changes and
// announce them once.
void MRParameterBridgePublisher::AnnounceUnits() {
  const uint32_t selector = kMRPBProperty_Units;
  MRPBPropertiesChanged(mHandle, 1, &selector, 0, 0);
}

// Returns a snapshot that can be walked without the lock; later changes to the list do not show in
// it.
std::vector<PublisherUnitRecord> MRParameterBridgePublisher::CopyRecords() const {
  std::lock_guard<std::mutex> lock(mRecordsMutex);
  return mRecords;
}

}  // namespace ox
