/*
 * Keeps one process-wide record behind a mutex, copied in by Set and copied out by Get, so a
 * reader gets both words from the same write.
 */
#include "volume/ExternalHardwareVolumeHandler.h"

#include <mutex>

namespace ox {

namespace {

struct SharedRecord {
  std::mutex mutex;
  ExternalVolumeHandlerRecord record;
};

// The language makes the first call's initialisation thread-safe, so Set and Get may race to it.
SharedRecord& Shared() {
  // Lives until the process ends: volume changes may come late in teardown.
  static SharedRecord* const shared = new SharedRecord();
  return *shared;
}

}  // namespace

CorvailVolumeNotificationProc ExternalVolumeHandlerRecord::Resolve() const {
  return CorvailResolveVolumeNotificationProc(mCallback);
}

void ExternalHardwareVolumeHandler::Set(const ExternalVolumeHandlerRecord& inRecord) {
  SharedRecord& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.record = inRecord;
}

ExternalVolumeHandlerRecord ExternalHardwareVolumeHandler::Get() {
  SharedRecord& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.record;
}

}  // namespace ox
