// Holds the realtime workgroup interval that a virtual device hands to its route device's IO
// thread. Made and destroyed on normal threads; the handle is only passed on, never used here.
#pragma once

namespace galdur {
class WorkgroupInterval;
}

namespace ox {

class WorkgroupIntervalHolder {
 public:
  // A refused creation leaves the holder without a handle.
  WorkgroupIntervalHolder(const char* inName, const char* inWorkloadIdentifier);
  // Releases the interval.
  ~WorkgroupIntervalHolder();
  WorkgroupIntervalHolder(const WorkgroupIntervalHolder&) = delete;
  WorkgroupIntervalHolder& operator=(const WorkgroupIntervalHolder&) = delete;

  // The handle as the 8-byte value the route device's 'oswg' takes; null without one.
  void* GetHandle() const;

 private:
  galdur::WorkgroupInterval* mInterval;
};

}  // namespace ox
