// A published stream of a virtual device ('astr'): it stands on one client stream of the route
// device (its underlying stream) and shows that stream's format as its own.
// Threads: host request threads and route changes, under the owning device's state mutex (the
// Global Routing Mutex). Not for IO threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hal/HP_Stream.h"

namespace ox {

class AggregateDevice;
class ChangedPropertyList;
class VirtualStream;

class Orvex_Stream : public HP_Stream {
 public:
  Orvex_Stream(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice, bool inIsInput,
               uint32_t inStartingChannel);
  ~Orvex_Stream() override;

  // Stands on the route device's stream of this direction at the index and takes its format;
  // what changed is added to ioChanges. std::logic_error "inNewDevice is NULL." without a device.
  void ChangeDevice(AggregateDevice* inNewDevice, uint32_t inIndex, ChangedPropertyList& ioChanges);
  void ReleaseUnderlyingStream();
  // Takes the underlying stream's format; true when it changed, with the addresses changed on
  // the owning device and on this stream.
  bool UpdateFormatFromUnderlyingStream(std::vector<CorvailPropertyAddress>& outDeviceAddresses,
                                        std::vector<CorvailPropertyAddress>& outStreamAddresses);
  // While set, a format at another rate than the current one is refused with '!dat'.
  void SetSampleRateChangesBlocked(bool inBlocked) { mSampleRateChangesBlocked = inBlocked; }
  bool AreSampleRateChangesBlocked() const { return mSampleRateChangesBlocked; }

  bool ApplyPhysicalFormat(const VLStreamBasicDescription& inFormat) override;
  std::string GetDescription() const override;

  VirtualStream* GetUnderlyingStream() const { return mUnderlyingStream; }
  uint32_t GetSecondChannelNumber() const { return mSecondChannelNumber; }

 private:
  uint32_t mSecondChannelNumber = 0;
  VirtualStream* mUnderlyingStream = nullptr;  // the route device's, not owned
  bool mSampleRateChangesBlocked = false;
};

}  // namespace ox
