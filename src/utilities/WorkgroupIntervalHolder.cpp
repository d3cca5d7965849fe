/*
 * Owns one interval from construction to destruction: GetHandle lends the raw pointer without a
 * retain, and the null test covers a refused creation.
 */
#include "utilities/WorkgroupIntervalHolder.h"

#include "galdur/Workgroup.h"

namespace ox {

WorkgroupIntervalHolder::WorkgroupIntervalHolder(const char* inName, const char* inWorkloadIdentifier)
    : mInterval(galdur::WorkgroupInterval::Create(inName, inWorkloadIdentifier)) {}

WorkgroupIntervalHolder::~WorkgroupIntervalHolder() {
  if (mInterval != nullptr) mInterval->Release();
}

void* WorkgroupIntervalHolder::GetHandle() const { return mInterval; }

}  // namespace ox
