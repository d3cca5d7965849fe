// A published stream of a virtual device ('astr'): it stands on one client stream of the route
// device (its underlying stream), shows that stream's client formats as its own, answers the
// stream's ports and carries clients' format requests to the hardware.
// Threads: host request threads and route changes; every property operation and every format
// update holds the owning device's state mutex (the Global Routing Mutex), taken only when the
// caller does not hold it yet. Not for IO threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hal/HP_Stream.h"

namespace ox {

class AggregateDevice;
class ChangedPropertyList;
class Orvex_Device;
class VirtualStream;

class Orvex_Stream : public HP_Stream {
 public:
  Orvex_Stream(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice, bool inIsInput,
               uint32_t inStartingChannel);
  ~Orvex_Stream() override;

  // 'shiq', 'slat', 'taps', 'saps', 'sapt' (qualifier 'sclv': visible ports only) and 'sfmc' are
  // this stream's; a format request ('pft ', 'sfmt') is checked here before it reaches the list.
  // Without an underlying stream the forwarded selectors answer '!str' and the port lists are empty.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;

  // Stands on the route device's stream of this direction at the index and refreshes the formats
  // into ioChanges. std::logic_error "inNewDevice is NULL." without a device; no stream at the
  // index leaves the stream without one.
  void ChangeDevice(AggregateDevice* inNewDevice, uint32_t inIndex, ChangedPropertyList& ioChanges);
  // Takes the underlying stream's formats when they changed, then its current format and the
  // high-quality flag of its ports; the addresses to announce go into ioChanges.
  void RefreshAvailableFormats(ChangedPropertyList& ioChanges);
  // Takes the underlying stream's current format; false without one (a relayed change that came
  // after the stream was released). The addresses that changed on the owning device and on this
  // stream are appended, each once.
  bool UpdateCurrentFormat(std::vector<CorvailPropertyAddress>& ioDeviceAddresses,
                           std::vector<CorvailPropertyAddress>& ioStreamAddresses);
  // Drops the underlying stream, which its route device is about to take away. The listeners
  // relayed through it are the property caches' and go with them, outside the routing mutex.
  void ReleaseUnderlyingStream();
  // While set, a format request at another rate than the underlying stream's is refused with '!dat'.
  void SetSampleRateChangesBlocked(bool inBlocked) { mSampleRateChangesBlocked = inBlocked; }
  bool AreSampleRateChangesBlocked() const { return mSampleRateChangesBlocked; }

  // Puts the format on the hardware through the owning device, which re-attaches every stream;
  // a failed set restores the previous format. '!str' without an underlying stream, 'nope' for
  // another rate while the device's policy blocks rate changes.
  bool ApplyPhysicalFormat(const VLStreamBasicDescription& inFormat) override;
  std::string GetDescription() const override;

  VirtualStream* GetUnderlyingStream() const { return mStream; }
  bool IsHighQualityPortStream() const { return mHighQualityPort; }
  // Whether one of the underlying stream's ports has the type.
  static bool StreamHasPortType(const VirtualStream* inStream, uint32_t inPortType);

 private:
  VirtualStream& RequireUnderlyingStream() const;
  CorvailStatus ReadUnderlyingFormat(VLStreamBasicDescription& outFormat) const;
  void CheckAccess(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
                   const char* inDataName, const void* inData) const;
  void CopyPortAnswer(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                      const void* inQualifierData, void* outData) const;
  void SetFormat(const CorvailPropertyAddress& inAddress, uint32_t inDataSize, const void* inData);
  void AddRateChangeAddresses(std::vector<CorvailPropertyAddress>& ioDeviceAddresses) const;

  Orvex_Device* const mOwningVirtualDevice;  // the owning device as the virtual device; may be null
  VirtualStream* mStream = nullptr;           // the route device's, not owned
  AggregateDevice* mAggregateDevice = nullptr;  // the route device mStream belongs to, not owned
  bool mHighQualityPort = false;
  bool mSampleRateChangesBlocked = false;
  mutable std::mutex mDescriptionMutex;
  mutable std::string mDescription;
};

}  // namespace ox
