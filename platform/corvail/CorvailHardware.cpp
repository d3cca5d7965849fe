// The C API on host objects: finds the object and passes the call on, holding no lock across it.
#include "corvail/CorvailHardware.h"

#include "corvail/CorvailHost.h"
#include "corvail/HostImpl.h"
#include "corvail/SimDevice.h"

namespace {
using corvail::HostObject;
using corvail::PlugInObject;
using corvail::SimDevice;
using Call = corvail::Host::PropertyCall;

// The caller's hold keeps the host alive for as long as it uses the object.
std::shared_ptr<HostObject> FindObject(const corvail::HostHold& host, CorvailObjectID id) {
  return host ? host->Impl().Find(id) : nullptr;
}

// The status a test's hook answers for a client's property call (Host::SetPropertyCallHook), or 0.
CorvailStatus Hooked(const corvail::HostHold& host, Call call, CorvailObjectID id,
                     const CorvailPropertyAddress& address) {
  return host ? host->RunPropertyCallHook(call, id, address) : 0;
}

bool IsDeviceClass(CorvailClassID c) { return c == kCorvailDeviceClassID || c == kCorvailAggregateDeviceClassID; }

// The status a test asked the simulated devices' calls of this kind to fail with, or 0.
CorvailStatus InjectedFailure(corvail::FailingCall call) {
  const corvail::HostHold host;
  return host ? host->CallFailure(call) : 0;
}

// A device call goes to the owning plug-in's table, or to the simulated device's IO engine.
template <typename ViaTable, typename ViaEngine>
CorvailStatus DeviceCall(CorvailObjectID device, ViaTable viaTable, ViaEngine viaEngine) {
  const corvail::HostHold host;
  auto object = FindObject(host, device);
  if (!object || !IsDeviceClass(object->ClassID())) return kCorvailHardwareBadDeviceError;
  if (auto p = std::dynamic_pointer_cast<PlugInObject>(object)) return viaTable(*p->Ref(), p->Ref());
  auto d = std::dynamic_pointer_cast<SimDevice>(object);
  if (!d) return kCorvailHardwareBadDeviceError;
  auto engine = d->EngineRef();
  if (!engine) return kCorvailHardwareUnsupportedOperationError;
  return viaEngine(*engine);
}
}  // namespace

extern "C" {

bool CorvailObjectHasProperty(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress) {
  if (inAddress == nullptr) return false;
  const corvail::HostHold host;
  auto object = FindObject(host, inObjectID);
  return object && object->HasProperty(*inAddress);
}

CorvailStatus CorvailObjectIsPropertySettable(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                              bool* outIsSettable) {
  if (inAddress == nullptr || outIsSettable == nullptr) return kCorvailHardwareIllegalOperationError;
  const corvail::HostHold host;
  auto object = FindObject(host, inObjectID);
  if (!object) return kCorvailHardwareBadObjectError;
  return object->IsPropertySettable(*inAddress, outIsSettable);
}

CorvailStatus CorvailObjectGetPropertyDataSize(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                               uint32_t inQualifierDataSize, const void* inQualifierData,
                                               uint32_t* outDataSize) {
  if (inAddress == nullptr || outDataSize == nullptr) return kCorvailHardwareIllegalOperationError;
  const corvail::HostHold host;
  auto object = FindObject(host, inObjectID);
  if (!object) return kCorvailHardwareBadObjectError;
  return object->GetPropertyDataSize(*inAddress, inQualifierDataSize, inQualifierData, outDataSize);
}

CorvailStatus CorvailObjectGetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                           uint32_t inQualifierDataSize, const void* inQualifierData,
                                           uint32_t* ioDataSize, void* outData) {
  if (inAddress == nullptr || ioDataSize == nullptr) return kCorvailHardwareIllegalOperationError;
  const corvail::HostHold host;
  if (const CorvailStatus hooked = Hooked(host, Call::kGet, inObjectID, *inAddress)) return hooked;
  auto object = FindObject(host, inObjectID);
  if (!object) return kCorvailHardwareBadObjectError;
  return object->GetPropertyData(*inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

CorvailStatus CorvailObjectSetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                           uint32_t inQualifierDataSize, const void* inQualifierData,
                                           uint32_t inDataSize, const void* inData) {
  if (inAddress == nullptr) return kCorvailHardwareIllegalOperationError;
  const corvail::HostHold host;
  if (const CorvailStatus hooked = Hooked(host, Call::kSet, inObjectID, *inAddress)) return hooked;
  auto object = FindObject(host, inObjectID);
  if (!object) return kCorvailHardwareBadObjectError;
  return object->SetPropertyData(*inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

void CorvailObjectShow(CorvailObjectID inObjectID) {
  const corvail::HostHold host;
  if (auto p = std::dynamic_pointer_cast<PlugInObject>(FindObject(host, inObjectID))) p->Show();
}

CorvailStatus CorvailObjectAddPropertyListener(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                               CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (inAddress == nullptr || inListener == nullptr) return kCorvailHardwareIllegalOperationError;
  const corvail::HostHold host;
  if (const CorvailStatus hooked = Hooked(host, Call::kAddListener, inObjectID, *inAddress)) return hooked;
  if (!host || !host->Impl().Find(inObjectID)) return kCorvailHardwareBadObjectError;
  host->Impl().listeners.Add(inObjectID, *inAddress, inListener, inClientData);
  return kCorvailHardwareNoError;
}

CorvailStatus CorvailObjectRemovePropertyListener(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                                  CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (inAddress == nullptr || inListener == nullptr) return kCorvailHardwareIllegalOperationError;
  const corvail::HostHold host;
  if (!host) return kCorvailHardwareBadObjectError;
  if (const CorvailStatus hooked = Hooked(host, Call::kRemoveListener, inObjectID, *inAddress)) return hooked;
  // Also for an object that has gone: its listeners are still registered.
  return host->Impl().listeners.Remove(inObjectID, *inAddress, inListener, inClientData);
}

CorvailStatus CorvailDeviceCreateIOProcID(CorvailObjectID inDevice, CorvailDeviceIOProc inProc, void* inClientData,
                                          CorvailDeviceIOProcID* outIOProcID) {
  if (inProc == nullptr || outIOProcID == nullptr) return kCorvailHardwareIllegalOperationError;
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceCreateIOProcID ? t->DeviceCreateIOProcID(ref, inDevice, inProc, inClientData, outIOProcID)
                                       : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) {
        if (const CorvailStatus failure = InjectedFailure(corvail::FailingCall::kCreateIOProcID)) return failure;
        return e.CreateIOProcID(inProc, inClientData, outIOProcID);
      });
}

CorvailStatus CorvailDeviceDestroyIOProcID(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID) {
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceDestroyIOProcID ? t->DeviceDestroyIOProcID(ref, inDevice, inIOProcID)
                                        : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) { return e.DestroyIOProcID(inIOProcID); });
}

CorvailStatus CorvailDeviceStart(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID) {
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceStart ? t->DeviceStart(ref, inDevice, inIOProcID) : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) {
        const CorvailStatus failure = InjectedFailure(corvail::FailingCall::kStart);
        return failure != 0 ? failure : e.Start(inIOProcID);
      });
}

CorvailStatus CorvailDeviceStartAtTime(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID,
                                       CorvailTimeStamp* ioRequestedStartTime, uint32_t inFlags) {
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceStartAtTime ? t->DeviceStartAtTime(ref, inDevice, inIOProcID, ioRequestedStartTime, inFlags)
                                    : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) {
        const CorvailStatus failure = InjectedFailure(corvail::FailingCall::kStart);
        if (failure != 0) return failure;
        return ioRequestedStartTime != nullptr ? e.StartAtTime(inIOProcID, ioRequestedStartTime, inFlags)
                                               : e.Start(inIOProcID);
      });
}

CorvailStatus CorvailDeviceStop(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID) {
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceStop ? t->DeviceStop(ref, inDevice, inIOProcID) : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) {
        const CorvailStatus failure = InjectedFailure(corvail::FailingCall::kStop);
        return failure != 0 ? failure : e.Stop(inIOProcID);
      });
}

CorvailStatus CorvailDeviceGetCurrentTime(CorvailObjectID inDevice, CorvailTimeStamp* outTime) {
  if (outTime == nullptr) return kCorvailHardwareIllegalOperationError;
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceGetCurrentTime ? t->DeviceGetCurrentTime(ref, inDevice, outTime)
                                       : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) { return e.GetCurrentTime(outTime); });
}

CorvailStatus CorvailDeviceTranslateTime(CorvailObjectID inDevice, const CorvailTimeStamp* inTime,
                                         CorvailTimeStamp* outTime) {
  if (inTime == nullptr || outTime == nullptr) return kCorvailHardwareIllegalOperationError;
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceTranslateTime ? t->DeviceTranslateTime(ref, inDevice, inTime, outTime)
                                      : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) { return e.TranslateTime(inTime, outTime); });
}

CorvailStatus CorvailDeviceGetNearestStartTime(CorvailObjectID inDevice, CorvailTimeStamp* ioRequestedStartTime,
                                               uint32_t inFlags) {
  if (ioRequestedStartTime == nullptr) return kCorvailHardwareIllegalOperationError;
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceGetNearestStartTime ? t->DeviceGetNearestStartTime(ref, inDevice, ioRequestedStartTime, inFlags)
                                            : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) { return e.GetNearestStartTime(ioRequestedStartTime, inFlags); });
}

}  // extern "C"

CorvailStatus CorvailDeviceCreateIOProcIDWithBlock(CorvailDeviceIOProcID* outIOProcID, CorvailObjectID inDevice,
                                                   CorvailDispatchQueue inDispatchQueue, CorvailDeviceIOBlock inIOBlock) {
  if (!inIOBlock || !*inIOBlock || outIOProcID == nullptr) return kCorvailHardwareIllegalOperationError;
  return DeviceCall(
      inDevice,
      [&](CorvailHardwarePlugInInterface* t, CorvailHardwarePlugInRef ref) {
        return t->DeviceCreateIOProcIDWithBlock
                   ? t->DeviceCreateIOProcIDWithBlock(ref, outIOProcID, inDevice, inDispatchQueue, inIOBlock)
                   : kCorvailHardwareUnsupportedOperationError;
      },
      [&](corvail::DeviceIOEngine& e) { return e.CreateIOProcIDWithBlock(inDispatchQueue, inIOBlock, outIOProcID); });
}
