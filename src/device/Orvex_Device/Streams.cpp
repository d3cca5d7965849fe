// Orvex_Device's streams kept in step with the route device's client streams.
// Runs on the route-changing thread under the Global Routing Mutex with the IO monitor held, so
// the IO thread never sees the stream lists change.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailPlugIn.h"
#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_Stream.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_IOProcList.h"
#include "objects/ObjectPublicationChanges.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using namespace device_files;
// The haptic formats, with and without the 0x100 variant bit.
constexpr uint32_t kHapticFormat = FC("mtb+");

}  // namespace

void Orvex_Device::SynchronizeStreams(AggregateDevice* inRouteDevice, ObjectPublicationChanges& ioChanges) {
  OX_PRECONDITION(kArea, inRouteDevice != nullptr);
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_OrvexStream, "Previous input stream count: %u", GetNumberStreams(true));
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_OrvexStream, "Previous output stream count: %u", GetNumberStreams(false));
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_OrvexStream, "New core device input stream count: %u",
          inRouteDevice->GetNumberStreams(false));
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_OrvexStream, "New core device output stream count: %u",
          inRouteDevice->GetNumberStreams(true));
  const bool countsChanged = inRouteDevice->GetNumberStreams(false) != GetNumberStreams(true) ||
                             inRouteDevice->GetNumberStreams(true) != GetNumberStreams(false);

  ChangedPropertyList& changed = ioChanges.GetChangedProperties();
  for (const bool isInput : {true, false}) {
    const char* direction = isInput ? "input" : "output";
    const std::vector<HP_Stream*> retired = GetStreams(isInput);
    for (auto stream = retired.rbegin(); stream != retired.rend(); ++stream) {
      const CorvailObjectID streamID = (*stream)->GetObjectID();
      RemoveStream(*stream);
      if (auto* oxStream = dynamic_cast<Orvex_Stream*>(*stream)) oxStream->ReleaseUnderlyingStream();
      ioChanges.AddObjectToDestroy(std::make_unique<DestroyObjectCommand>(*stream));
      ioChanges.AddToUnpublishList(GetObjectID(), streamID);
      OX_LOG2(kLogLevel_Details, kArea, kLogArea_OrvexStream,
              "Deleted %s Orvex_Stream ID %u and inserted in the unpublish list.", direction, streamID);
    }

    uint32_t number = 1;
    for (uint32_t index = 0; index < inRouteDevice->GetNumberStreams(!isInput); ++index) {
      CorvailObjectID streamID = kCorvailObjectUnknown;
      if (CorvailHardwarePlugIn_CreateObject(GetPlugIn()->GetInterface(), GetObjectID(), kCorvailStreamClassID,
                                             &streamID) != kCorvailHardwareNoError) {
        continue;
      }
      auto* stream = new Orvex_Stream(streamID, GetPlugIn(), this, isInput, number);
      stream->Initialize();
      stream->SetSampleRateChangesBlocked(!mSampleRateAssertions.empty());
      HP_Object::SetObjectStateMutexForID(streamID, GetObjectStateMutex());
      stream->ChangeDevice(inRouteDevice, index, changed);
      // In channel order; the running numbers make every key distinct.
      AddStream(stream);
      ioChanges.AddToPublishList(GetObjectID(), streamID);
      ++number;
      OX_LOG2(kLogLevel_Details, kArea, kLogArea_OrvexStream,
              "Created  %s Orvex_Stream ID %u and inserted in the publish list.", direction, streamID);
    }
  }

  if (!countsChanged) return;
  HP_IOProcList* list = GetIOProcList();
  if (list != nullptr && list->GetEntries().size() >= 2) {
    OX_LOG(kLogLevel_Error, kArea, "there is more than 1 IOProc");
  }
  IOProcEntry* entry = list != nullptr && !list->GetEntries().empty() ? list->GetEntries().front() : nullptr;
  for (const bool isInput : {true, false}) {
    if (entry != nullptr) {
      const uint32_t count = GetNumberStreams(isInput);
      const std::unique_ptr<bool[]> allOn(new bool[count + 1]);
      std::fill(allOn.get(), allOn.get() + count, true);
      list->SetIOProcStreamUsage(reinterpret_cast<CorvailDeviceIOProcID>(entry), isInput, count, allOn.get());
    }
    changed.Add(this, {FC("suse"), isInput ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput, 0});
  }
}

void Orvex_Device::UpdateStreamsFromRouteDevice(ChangedPropertyList& ioChanges) {
  OX_PRECONDITION(kArea, !GetStreams(true).empty() || !GetStreams(false).empty());
  OX_PRECONDITION(kArea, GetObjectStateMutex() != nullptr && GetObjectStateMutex()->IsOwnedByCurrentThread());
  OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread());
  for (const bool isInput : {true, false}) {
    const std::vector<HP_Stream*> streams = GetStreams(isInput);
    for (uint32_t index = 0; index < streams.size(); ++index) {
      if (auto* stream = dynamic_cast<Orvex_Stream*>(streams[index])) stream->ChangeDevice(mDevice.get(), index, ioChanges);
    }
  }
}

bool Orvex_Device::HasHapticOutputStream() const {
  for (const HP_Stream* stream : GetStreams(false)) {
    if (stream == nullptr || stream->GetFormatList() == nullptr) continue;
    if ((stream->GetFormatList()->GetCurrentFormat().mFormatID & ~0x100u) == kHapticFormat) return true;
  }
  return false;
}

}  // namespace ox
