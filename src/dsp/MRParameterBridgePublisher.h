// One set of processing units published on the parameter bridge: its name, its unit records and
// the bridge's requests for them.
// Bridge callbacks arrive on the bridge's threads; the records are guarded by the publisher's own
// mutex, and a unit call is made only for a unit the records hold, with that mutex held (so the
// unit cannot leave the set meanwhile). Never on an IO thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "fennick/QBBase.h"
#include "mirelon/ParameterBridge.h"

namespace ox {

// One unit of a set; also the element of the 'mrun' data, in this layout.
struct PublisherUnitRecord {
  uint32_t mComponentType;
  uint32_t mComponentSubType;
  uint32_t mManufacturer;
  uint32_t mReserved;
  uint64_t mUnit;  // 0 in a client's record for a unit still to be made
};
static_assert(sizeof(PublisherUnitRecord) == 24, "the bridge's record layout");

// The element of the 'avmr' data.
struct PublisherComponentDescription {
  uint32_t mComponentType;
  uint32_t mComponentSubType;
  uint32_t mManufacturer;
};
static_assert(sizeof(PublisherComponentDescription) == 12, "the bridge's description layout");

class MRParameterBridgePublisher {
 public:
  // Registers with the bridge under `name` (null: the empty name).
  explicit MRParameterBridgePublisher(QBStringRef name);
  virtual ~MRParameterBridgePublisher();
  MRParameterBridgePublisher(const MRParameterBridgePublisher&) = delete;
  MRParameterBridgePublisher& operator=(const MRParameterBridgePublisher&) = delete;

  // 'mrun', 'avmr' and 'name'; '?prp' for anything else. The value is the caller's to release.
  virtual int32_t GetBridgeProperty(uint32_t selector, QBTypeRef* outValue);
  // 'mrun' only: turns the client's unit list into removals and insertions.
  virtual int32_t SetBridgeProperty(uint32_t selector, QBTypeRef value);
  virtual void CopyComponentDescriptions(std::vector<PublisherComponentDescription>& outDescriptions) = 0;
  // Unit calls: `unit` is always one the records hold.
  virtual int32_t GetPropertyInfo(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element,
                                  uint32_t* outSize, bool* outWritable) = 0;
  virtual int32_t GetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, void* outData,
                              uint32_t* ioSize) = 0;
  virtual int32_t SetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, const void* data,
                              uint32_t size) = 0;
  virtual int32_t GetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                               float* outValue) = 0;
  virtual int32_t SetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                               float value) = 0;
  // Inserts a copy of the record (nothing when the index is past the end); 0.
  virtual int32_t InsertUnit(uint32_t index, const PublisherUnitRecord& record);
  // Erases the record at the index, if any.
  virtual int32_t RemoveUnit(uint32_t index);

  // Replaces the name and announces it.
  void SetName(QBStringRef name);
  // Inserts the record and registers its unit; a failed registration drops the record again.
  int32_t RegisterUnitAtIndex(uint32_t index, const PublisherUnitRecord& record);
  // Unregisters the unit and drops its record; false when no record holds it.
  bool UnregisterUnit(uint64_t unit);
  void UnregisterAllUnits();
  // Leaves the bridge now, once the callbacks in flight have returned; later calls are no-ops.
  void Unpublish();
  // Tells the bridge's clients that the unit list changed.
  void AnnounceUnits();

  std::vector<PublisherUnitRecord> CopyRecords() const;
  MRPBHandle GetHandle() const { return mHandle; }

 private:
  static const MRPBCallbacks sCallbacks;
  // Runs `call` with the records locked when they hold `unit`; -50 otherwise.
  template <typename Call>
  static int32_t WithUnit(void* context, uint64_t unit, Call call);

  mutable std::mutex mRecordsMutex;  // guards mRecords and mName
  QBStringRef mName = nullptr;
  MRPBHandle mHandle = 0;
  std::vector<PublisherUnitRecord> mRecords;
};

}  // namespace ox
