// The external volume handler record a client hands a device (16 bytes: the callback word and
// the context word) and the process-wide hardware-volume handler record. The callback word is
// a handle the host issued to an in-process client (CorvailRegisterVolumeNotificationProc);
// only what a handle resolves to is ever called. The process-wide record is read and replaced
// as one value under its own lock. Any non-IO thread.
#pragma once

#include <cstdint>

#include "corvail/CorvailHardware.h"

namespace ox {

struct ExternalVolumeHandlerRecord {
  uint64_t mCallback = 0;  // a host-issued handle; 0 for none
  uint64_t mContext = 0;   // the client's, handed back unread

  bool IsEmpty() const { return mCallback == 0; }
  bool operator==(const ExternalVolumeHandlerRecord& inOther) const {
    return mCallback == inOther.mCallback && mContext == inOther.mContext;
  }
  // The callback a non-empty record's handle stands for; null when the host issued no such handle.
  CorvailVolumeNotificationProc Resolve() const;
};
static_assert(sizeof(ExternalVolumeHandlerRecord) == 16, "the record clients write");

class ExternalHardwareVolumeHandler {
 public:
  static void Set(const ExternalVolumeHandlerRecord& inRecord);
  static ExternalVolumeHandlerRecord Get();
};

}  // namespace ox
