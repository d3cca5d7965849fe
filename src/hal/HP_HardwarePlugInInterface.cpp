#include "hal/HP_HardwarePlugInInterface.h"

#include <cstring>
#include <string>

#include "fennick/QBUUID.h"
#include "hal/HP_Device.h"
#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_StateMutexHold.h"
#include "hal/StatusOfCall.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_HPLayer;

// Every entry's messages start with the entry's name, given as `entry`.

// The first check of every entry but slot 32: a null reference, or one whose plug-in object is
// gone (the reference outlives it), reaches no object.
#define HP_CHECK_PLUGIN(entry)                                                                                      \
  do {                                                                                                              \
    OX_THROW_STATUS_IF_NULL(kArea, inSelf, kCorvailHardwareIllegalOperationError, "%s: no plug-in", entry);         \
    OX_THROW_STATUS_IF_NULL(kArea, HP_HardwarePlugIn::FromInterface(inSelf), kCorvailHardwareIllegalOperationError, \
                            "%s: the plug-in is gone", entry);                                                      \
  } while (0)

// An argument the entry cannot do without.
#define HP_CHECK_ARGUMENT(pointer, entry, text) \
  OX_THROW_STATUS_IF_NULL(kArea, pointer, kCorvailHardwareIllegalOperationError, "%s" text, entry)

// A buffer the object would read or write: null is refused unless its size is 0.
#define HP_CHECK_BUFFER(pointer, size, entry, text)           \
  do {                                                        \
    if ((size) != 0) HP_CHECK_ARGUMENT(pointer, entry, text); \
  } while (0)

// An entry's body as a status (StatusOfCall): every throw of the frame was logged where it was
// thrown, so the barrier logs nothing.
template <class Body>
CorvailStatus RunEntry(Body&& body) noexcept {
  return StatusOfCall(std::forward<Body>(body));
}

// The frame of the entries that answer a status: the plug-in check, then the body.
template <class Body>
CorvailStatus RunPlugInEntry(const void* inSelf, const char* entry, Body&& body) noexcept {
  return RunEntry([&] {
    HP_CHECK_PLUGIN(entry);
    body();
  });
}

class DestroyerReadHold {
 public:
  DestroyerReadHold() : mLock(HP_Object::GetObjectDestroyerLock()) { mLock.ReadLock(); }
  ~DestroyerReadHold() { mLock.ReadUnlock(); }
  DestroyerReadHold(const DestroyerReadHold&) = delete;
  DestroyerReadHold& operator=(const DestroyerReadHold&) = delete;

 private:
  VLReadWriteLock& mLock;
};

HP_Object* LookUpObject(CorvailObjectID objectID) {
  VLTokenMap<HP_Object>* map = HP_Object::GetObjectMap();
  return map != nullptr ? map->GetObject(objectID) : nullptr;
}

HP_Object* FindStream(CorvailObjectID objectID, HP_ObjectCallHold& hold) {
  HP_Object* object = hold.Acquire(objectID);
  if (object != nullptr && object->GetClassID() != kCorvailStreamClassID) {
    hold.Release();
    return nullptr;
  }
  return object;
}

CorvailPropertyAddress DeviceAddress(CorvailPropertySelector selector, bool isInput, uint32_t channel) {
  return {selector, isInput ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput, channel};
}

CorvailPropertyAddress StreamAddress(CorvailPropertySelector selector, uint32_t channel) {
  return {selector, kCorvailObjectPropertyScopeGlobal, channel};
}

// A device entry's device: a published 'adev' or 'aagg' object that is a device base.
HP_Device* FindIODevice(CorvailObjectID objectID, HP_ObjectCallHold& hold) {
  auto* device = dynamic_cast<HP_Device*>(FindDevice(objectID, hold));
  if (device == nullptr) hold.Release();
  return device;
}

// IO procedure IDs are printed as pointers.
const void* ProcAddress(CorvailDeviceIOProcID proc) { return reinterpret_cast<const void*>(proc); }

// The identifiers QueryInterface accepts, in the order it compares them.
constexpr QBUUIDBytes kAcceptedInterfaces[] = {
    {{0x40, 0x67, 0x8C, 0x4B, 0x3F, 0x00, 0x41, 0xF7, 0xB1, 0xD4, 0xCA, 0xF9, 0xCE, 0x0B, 0xB4, 0xCF}},
    {{0x47, 0x02, 0x31, 0x57, 0x0C, 0x55, 0x44, 0xAA, 0x89, 0x96, 0xB8, 0x1F, 0x69, 0xAE, 0x87, 0x6E}},
    {{0xE9, 0x6C, 0x3E, 0x92, 0xE7, 0x45, 0x4C, 0xB7, 0xBA, 0x91, 0xB3, 0x3C, 0x68, 0xF2, 0xF0, 0x26}},
    {{0x38, 0xD7, 0x8A, 0x18, 0x77, 0xA5, 0x11, 0xD8, 0xB8, 0xB8, 0x00, 0x0A, 0x95, 0x88, 0x78, 0x7E}},
    {{0x5D, 0x80, 0xCB, 0x6C, 0x48, 0x4F, 0x11, 0xD7, 0x85, 0x71, 0x00, 0x0A, 0x95, 0x77, 0x12, 0x82}},
    {{0xFA, 0xFC, 0xAF, 0xC3, 0xBA, 0xE8, 0x11, 0xD6, 0xB4, 0xA8, 0x00, 0x03, 0x93, 0x15, 0xCD, 0x46}},
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
};

QBUUIDRef ConstantUUID(const QBUUIDBytes& b) {
  const uint8_t* v = b.bytes;
  return QBUUIDGetConstantUUIDWithBytes(nullptr, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                                        v[11], v[12], v[13], v[14], v[15]);
}

// ---------------------------------------------------------------------------------------------
// Group P: the plug-in object itself, no lookup, no lock.
CorvailStatus HP_HardwarePlugIn_QueryInterface(void* inSelf, QBUUIDBytes inUUID, void** outInterface) {
  const char* const entry = __func__;
  bool offered = false;
  const CorvailStatus status = RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(outInterface, entry, ": no place to store the return value");
    *outInterface = nullptr;
    const TL::QB::ObjectRef requested(QBUUIDCreateFromUUIDBytes(nullptr, inUUID));
    for (const QBUUIDBytes& accepted : kAcceptedInterfaces) {
      if (QBEqual(requested.get(), ConstantUUID(accepted))) {
        offered = true;
        break;
      }
    }
    if (!offered) return;
    HP_HardwarePlugIn::FromInterface(inSelf)->AddRef();
    *outInterface = inSelf;
  });
  if (status == kCorvailHardwareNoError && !offered) return kCorvailNoInterfaceError;
  return status;
}

uint32_t HP_HardwarePlugIn_AddRef(void* inSelf) {
  try {
    HP_CHECK_PLUGIN("HP_HardwarePlugIn_AddRef");
    return HP_HardwarePlugIn::FromInterface(inSelf)->AddRef();
  } catch (...) {
    return 0;
  }
}

uint32_t HP_HardwarePlugIn_Release(void* inSelf) {
  try {
    HP_CHECK_PLUGIN("HP_HardwarePlugIn_Release");
    return HP_HardwarePlugIn::FromInterface(inSelf)->Release();
  } catch (...) {
    return 0;
  }
}

CorvailStatus HP_HardwarePlugIn_Initialize(CorvailHardwarePlugInRef inSelf) {
  return RunPlugInEntry(inSelf, __func__, [&] { HP_HardwarePlugIn::FromInterface(inSelf)->Initialize(); });
}

CorvailStatus HP_HardwarePlugIn_Teardown(CorvailHardwarePlugInRef inSelf) {
  return RunPlugInEntry(inSelf, __func__, [&] { HP_HardwarePlugIn::FromInterface(inSelf)->Teardown(); });
}

// Its lines name the entry it extends.
CorvailStatus HP_HardwarePlugIn_InitializeWithObjectID(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID) {
  return RunPlugInEntry(inSelf, "HP_HardwarePlugIn_Initialize",
                        [&] { HP_HardwarePlugIn::FromInterface(inSelf)->InitializeWithObjectID(inObjectID); });
}

// ---------------------------------------------------------------------------------------------
// Group D: the device IO entries. The device is found and held with no other lock; the device's
// own operations serialise what they need. These may run on IO threads.
HP_Device& IODevice(const char* entry, CorvailObjectID inDevice, HP_ObjectCallHold& ioHold) {
  HP_Device* const theDevice = FindIODevice(inDevice, ioHold);
  OX_THROW_STATUS_IF_NULL(kArea, theDevice, kCorvailHardwareBadDeviceError, "%s: no device with given ID", entry);
  return *theDevice;
}

CorvailStatus HP_HardwarePlugIn_DeviceAddIOProc(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                CorvailDeviceIOProc inProc, void* inClientData) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inProc, entry, ": no IOProc to add");
    HP_ObjectCallHold hold;
    IODevice(entry, inDevice, hold).AddIOProc(inProc, inClientData);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceRemoveIOProc(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                   CorvailDeviceIOProc inProc) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inProc, entry, ": no IOProc to remove");
    HP_ObjectCallHold hold;
    IODevice(entry, inDevice, hold).RemoveIOProc(inProc);
  });
}

// The start entries: the request line before the operation, the failure line after any
// exception, both written on the calling thread. The hold keeps the device for the failure line.
template <class Body>
CorvailStatus RunStartEntry(CorvailHardwarePlugInRef inSelf, const char* entry, CorvailObjectID inDevice,
                            CorvailDeviceIOProcID inProc, Body&& body) {
  HP_ObjectCallHold hold;
  HP_Device* device = nullptr;
  const CorvailStatus status = RunPlugInEntry(inSelf, entry, [&] {
    device = &IODevice(entry, inDevice, hold);
    OX_LOG2(kLogLevel_Note, kLogArea_HPLayer, kLogArea_IO, "Client request to start IO proc ID %p on OXT %u.",
            ProcAddress(inProc), inDevice);
    body(*device);
  });
  if (status != kCorvailHardwareNoError && OX_LOG_ENABLED(kLogLevel_Warning, kArea)) {
    const std::string description = device != nullptr ? device->GetDescription() : std::string("unknown");
    OX_LOG(kLogLevel_Warning, kArea, "Failed to start IO proc ID %p on OXT %s.", ProcAddress(inProc),
           description.c_str());
  }
  hold.Release();
  return status;
}

CorvailStatus HP_HardwarePlugIn_DeviceStart(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                            CorvailDeviceIOProcID inProc) {
  return RunStartEntry(inSelf, __func__, inDevice, inProc,
                       [&](HP_Device& theDevice) { theDevice.StartIOProc(inProc); });
}

// Both stop lines are formatted here and written on the executor's thread; the description is
// made at once, since the level test happens there.
CorvailStatus HP_HardwarePlugIn_DeviceStop(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                           CorvailDeviceIOProcID inProc) {
  const char* const entry = __func__;
  HP_ObjectCallHold hold;
  HP_Device* device = nullptr;
  const CorvailStatus status = RunPlugInEntry(inSelf, entry, [&] {
    device = &IODevice(entry, inDevice, hold);
    AsyncExecutorImpl::InitializeShared();
    AsyncExecutorImpl::Shared()->SendMsg(kLogLevel_Note, ChooseLogScope(kLogArea_HPLayer, kLogArea_IO),
                                         SourceFileName(__FILE__), __LINE__, "",
                                         "Client request to stop IO proc ID %p on OXT %u.", ProcAddress(inProc), inDevice);
    device->StopIOProc(inProc);
  });
  if (status != kCorvailHardwareNoError) {
    const std::string description = device != nullptr ? device->GetDescription() : std::string("unknown");
    AsyncExecutorImpl::InitializeShared();
    AsyncExecutorImpl::Shared()->SendMsg(kLogLevel_Warning, ChooseLogScope(kLogArea_HPLayer),
                                         SourceFileName(__FILE__), __LINE__, "", "Failed to stop IO proc ID %p on OXT %s.",
                                         ProcAddress(inProc), description.c_str());
  }
  return status;
}

CorvailStatus HP_HardwarePlugIn_DeviceRead(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                           const CorvailTimeStamp* inStartTime, CorvailBufferList* outData) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inStartTime, entry, ": no start time");
    HP_CHECK_ARGUMENT(outData, entry, ": no place for the data");
    HP_ObjectCallHold hold;
    IODevice(entry, inDevice, hold).Read(*inStartTime, outData);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceGetCurrentTime(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                     CorvailTimeStamp* outTime) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(outTime, entry, ": no place for the return data");
    HP_ObjectCallHold hold;
    IODevice(entry, inDevice, hold).GetCurrentTime(*outTime);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceTranslateTime(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                    const CorvailTimeStamp* inTime, CorvailTimeStamp* outTime) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inTime, entry, ": no input time stamp");
    HP_CHECK_ARGUMENT(outTime, entry, ": no place for the return data");
    HP_ObjectCallHold hold;
    IODevice(entry, inDevice, hold).TranslateTime(*inTime, *outTime);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceStartAtTime(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                  CorvailDeviceIOProcID inProc,
                                                  CorvailTimeStamp* ioRequestedStartTime, uint32_t inFlags) {
  return RunStartEntry(inSelf, __func__, inDevice, inProc, [&](HP_Device& theDevice) {
    if (inProc != nullptr && ioRequestedStartTime != nullptr) {
      theDevice.StartIOProcAtTime(inProc, *ioRequestedStartTime, inFlags);
    } else {
      theDevice.StartIOProc(inProc);
    }
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceGetNearestStartTime(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                          CorvailTimeStamp* ioRequestedStartTime, uint32_t inFlags) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(ioRequestedStartTime, entry, ": no time stamp");
    HP_ObjectCallHold hold;
    IODevice(entry, inDevice, hold).GetNearestStartTime(*ioRequestedStartTime, inFlags);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceCreateIOProcID(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                     CorvailDeviceIOProc inProc, void* inClientData,
                                                     CorvailDeviceIOProcID* outIOProcID) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inProc, entry, ": no IOProc to add");
    HP_CHECK_ARGUMENT(outIOProcID, entry, ": nowhere to put the return value");
    HP_ObjectCallHold hold;
    *outIOProcID = IODevice(entry, inDevice, hold).CreateIOProcID(inProc, inClientData);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceDestroyIOProcID(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                      CorvailDeviceIOProcID inIOProcID) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_ObjectCallHold hold;
    IODevice(entry, inDevice, hold).DestroyIOProcID(inIOProcID);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceCreateIOProcIDWithBlock(CorvailHardwarePlugInRef inSelf,
                                                              CorvailDeviceIOProcID* outIOProcID,
                                                              CorvailObjectID inDevice,
                                                              CorvailDispatchQueue inDispatchQueue,
                                                              CorvailDeviceIOBlock inIOBlock) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    OX_THROW_STATUS_IF(kArea, inIOBlock == nullptr, kCorvailHardwareIllegalOperationError, "%s: no IOBlock to add",
                       entry);
    HP_CHECK_ARGUMENT(outIOProcID, entry, ": nowhere to put the return value");
    HP_ObjectCallHold hold;
    *outIOProcID = IODevice(entry, inDevice, hold).CreateIOProcIDWithBlock(inDispatchQueue, inIOBlock);
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceCreateIOProcIDWithClockedProc(CorvailHardwarePlugInRef inSelf,
                                                                    CorvailObjectID inDevice,
                                                                    CorvailDeviceIOProc inProc,
                                                                    void* inClientData,
                                                                    CorvailDeviceIOProcID* outIOProcID) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inProc, entry, ": no IOProc to add");
    HP_CHECK_ARGUMENT(outIOProcID, entry, ": nowhere to put the return value");
    HP_ObjectCallHold hold;
    *outIOProcID = IODevice(entry, inDevice, hold).CreateIOProcIDWithClockedProc(inProc, inClientData);
  });
}

// ---------------------------------------------------------------------------------------------
// Group L: the legacy property entries, one form for devices and streams. State mutex first,
// then the held lookup; the mutex is released before the hold, so an object deleted at the
// hold's release is no longer locked. Each finder's check names the pointer its kind's lines
// have always named.
HP_Object& LegacyDevice(const char* entry, CorvailObjectID inDevice, HP_ObjectCallHold& ioHold) {
  HP_Object* const theDevice = FindDevice(inDevice, ioHold);
  OX_THROW_STATUS_IF_NULL(kArea, theDevice, kCorvailHardwareBadObjectError, "%s: no device with given ID after locking",
                          entry);
  return *theDevice;
}

HP_Object& LegacyStream(const char* entry, CorvailObjectID inStream, HP_ObjectCallHold& ioHold) {
  HP_Object* const theStream = FindStream(inStream, ioHold);
  OX_THROW_STATUS_IF_NULL(kArea, theStream, kCorvailHardwareBadObjectError, "%s: no device with given ID after locking",
                          entry);
  return *theStream;
}

using LegacyFinder = HP_Object& (*)(const char*, CorvailObjectID, HP_ObjectCallHold&);

template <class Operation>
void WithLegacyObject(const char* entry, LegacyFinder find, CorvailObjectID inObjectID, Operation&& operation) {
  HP_ObjectCallHold hold;
  HP_StateMutexHold stateMutex;
  stateMutex.Take(inObjectID);
  operation(find(entry, inObjectID, hold));
}

CorvailStatus LegacyGetPropertyInfo(CorvailHardwarePlugInRef inSelf, const char* entry, LegacyFinder find,
                                    CorvailObjectID inObjectID, const CorvailPropertyAddress& address,
                                    uint32_t* outSize, bool* outWritable) {
  return RunPlugInEntry(inSelf, entry, [&] {
    WithLegacyObject(entry, find, inObjectID, [&](const HP_Object& object) {
      OX_THROW_STATUS_IF(kArea, !object.HasProperty(address), kCorvailHardwareUnknownPropertyError,
                         "%s: no such property", entry);
      if (outSize != nullptr) *outSize = object.GetPropertyDataSize(address, 0, nullptr);
      if (outWritable != nullptr) *outWritable = object.IsPropertySettable(address);
    });
  });
}

CorvailStatus LegacyGetProperty(CorvailHardwarePlugInRef inSelf, const char* entry, LegacyFinder find,
                                CorvailObjectID inObjectID, const CorvailPropertyAddress& address,
                                uint32_t* ioPropertyDataSize, void* outPropertyData) {
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(ioPropertyDataSize, entry, ": no data size");
    HP_CHECK_BUFFER(outPropertyData, *ioPropertyDataSize, entry, ": no place for the property data");
    WithLegacyObject(entry, find, inObjectID, [&](const HP_Object& object) {
      object.GetPropertyData(address, 0, nullptr, *ioPropertyDataSize, outPropertyData);
    });
  });
}

CorvailStatus LegacySetProperty(CorvailHardwarePlugInRef inSelf, const char* entry, LegacyFinder find,
                                CorvailObjectID inObjectID, const CorvailPropertyAddress& address,
                                const CorvailTimeStamp* inWhen, uint32_t inPropertyDataSize,
                                const void* inPropertyData) {
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_BUFFER(inPropertyData, inPropertyDataSize, entry, ": no property data");
    WithLegacyObject(entry, find, inObjectID, [&](HP_Object& object) {
      object.SetPropertyData(address, 0, nullptr, inPropertyDataSize, inPropertyData, inWhen);
    });
  });
}

CorvailStatus HP_HardwarePlugIn_DeviceGetPropertyInfo(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                      uint32_t inChannel, bool isInput,
                                                      CorvailPropertySelector inPropertyID, uint32_t* outSize,
                                                      bool* outWritable) {
  return LegacyGetPropertyInfo(inSelf, __func__, LegacyDevice, inDevice,
                               DeviceAddress(inPropertyID, isInput, inChannel), outSize, outWritable);
}

CorvailStatus HP_HardwarePlugIn_DeviceGetProperty(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                  uint32_t inChannel, bool isInput,
                                                  CorvailPropertySelector inPropertyID,
                                                  uint32_t* ioPropertyDataSize, void* outPropertyData) {
  return LegacyGetProperty(inSelf, __func__, LegacyDevice, inDevice, DeviceAddress(inPropertyID, isInput, inChannel),
                           ioPropertyDataSize, outPropertyData);
}

CorvailStatus HP_HardwarePlugIn_DeviceSetProperty(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                  const CorvailTimeStamp* inWhen, uint32_t inChannel, bool isInput,
                                                  CorvailPropertySelector inPropertyID, uint32_t inPropertyDataSize,
                                                  const void* inPropertyData) {
  return LegacySetProperty(inSelf, __func__, LegacyDevice, inDevice, DeviceAddress(inPropertyID, isInput, inChannel),
                           inWhen, inPropertyDataSize, inPropertyData);
}

CorvailStatus HP_HardwarePlugIn_StreamGetPropertyInfo(CorvailHardwarePlugInRef inSelf, CorvailObjectID inStream,
                                                      uint32_t inChannel, CorvailPropertySelector inPropertyID,
                                                      uint32_t* outSize, bool* outWritable) {
  return LegacyGetPropertyInfo(inSelf, __func__, LegacyStream, inStream, StreamAddress(inPropertyID, inChannel),
                               outSize, outWritable);
}

CorvailStatus HP_HardwarePlugIn_StreamGetProperty(CorvailHardwarePlugInRef inSelf, CorvailObjectID inStream,
                                                  uint32_t inChannel, CorvailPropertySelector inPropertyID,
                                                  uint32_t* ioPropertyDataSize, void* outPropertyData) {
  return LegacyGetProperty(inSelf, __func__, LegacyStream, inStream, StreamAddress(inPropertyID, inChannel),
                           ioPropertyDataSize, outPropertyData);
}

CorvailStatus HP_HardwarePlugIn_StreamSetProperty(CorvailHardwarePlugInRef inSelf, CorvailObjectID inStream,
                                                  const CorvailTimeStamp* inWhen, uint32_t inChannel,
                                                  CorvailPropertySelector inPropertyID, uint32_t inPropertyDataSize,
                                                  const void* inPropertyData) {
  return LegacySetProperty(inSelf, __func__, LegacyStream, inStream, StreamAddress(inPropertyID, inChannel), inWhen,
                           inPropertyDataSize, inPropertyData);
}

// ---------------------------------------------------------------------------------------------
// Group S.
void HP_HardwarePlugIn_ObjectShow(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID) {
  const char* const entry = __func__;
  (void)RunPlugInEntry(inSelf, entry, [&] {
    HP_ObjectCallHold hold;
    HP_Object* theObject = hold.Acquire(inObjectID);
    OX_THROW_STATUS_IF_NULL(kArea, theObject, kCorvailHardwareBadObjectError, "%s: no object with given ID", entry);
    theObject->Show();
  });
}

// Group R: the state mutex first, then the destroyer lock (read) from before the lookup until
// the operation returns; the destroyer lock goes first, the state mutex last. The order is the
// one of every destroyer (state mutex, then destroyer lock), so neither can wait on the other.
template <class Operation>
auto WithObjectUnderDestroyerLock(const char* entry, CorvailObjectID inObjectID, Operation&& operation) {
  HP_StateMutexHold stateMutex;
  stateMutex.Take(inObjectID);
  DestroyerReadHold destroyer;
  HP_Object* inObject = LookUpObject(inObjectID);
  OX_THROW_STATUS_IF_NULL(kArea, inObject, kCorvailHardwareBadObjectError, "%s: no object with given ID after locking",
                          entry);
  return operation(*inObject);
}

bool HP_HardwarePlugIn_ObjectHasProperty(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                         const CorvailPropertyAddress* inAddress) {
  const char* const entry = __func__;
  bool answer = false;
  const CorvailStatus status = RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inAddress, entry, ": no address");
    answer = WithObjectUnderDestroyerLock(entry, inObjectID,
                                          [&](const HP_Object& object) { return object.HasProperty(*inAddress); });
  });
  return status == kCorvailHardwareNoError && answer;
}

CorvailStatus HP_HardwarePlugIn_ObjectGetPropertyDataSize(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                                          const CorvailPropertyAddress* inAddress,
                                                          uint32_t inQualifierDataSize, const void* inQualifierData,
                                                          uint32_t* outDataSize) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inAddress, entry, ": no address");
    HP_CHECK_ARGUMENT(outDataSize, entry, ": no place to store return value");
    HP_CHECK_BUFFER(inQualifierData, inQualifierDataSize, entry, ": no qualifier data");
    *outDataSize = WithObjectUnderDestroyerLock(entry, inObjectID, [&](const HP_Object& object) {
      return object.GetPropertyDataSize(*inAddress, inQualifierDataSize, inQualifierData);
    });
  });
}

CorvailStatus HP_HardwarePlugIn_ObjectGetPropertyData(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                                      const CorvailPropertyAddress* inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t* ioDataSize, void* outData) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inAddress, entry, ": no address");
    HP_CHECK_ARGUMENT(ioDataSize, entry, ": no info about the size of the property data");
    HP_CHECK_BUFFER(inQualifierData, inQualifierDataSize, entry, ": no qualifier data");
    HP_CHECK_BUFFER(outData, *ioDataSize, entry, ": no place for the property data");
    WithObjectUnderDestroyerLock(entry, inObjectID, [&](const HP_Object& object) {
      object.GetPropertyData(*inAddress, inQualifierDataSize, inQualifierData, *ioDataSize, outData);
    });
  });
}

// Group W: state mutex first (unless the operation takes it itself), then the held lookup; no
// destroyer lock.
template <class Operation>
void WithHeldObject(const char* entry, CorvailObjectID inObjectID, bool inTakeStateMutex, Operation&& operation) {
  HP_ObjectCallHold hold;
  HP_StateMutexHold stateMutex;
  if (inTakeStateMutex) stateMutex.Take(inObjectID);
  HP_Object* theObject = hold.Acquire(inObjectID);
  OX_THROW_STATUS_IF_NULL(kArea, theObject, kCorvailHardwareBadObjectError, "%s: no object with given ID after locking",
                          entry);
  operation(*theObject);
}

CorvailStatus HP_HardwarePlugIn_ObjectIsPropertySettable(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                                         const CorvailPropertyAddress* inAddress,
                                                         bool* outIsSettable) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inAddress, entry, ": no address");
    HP_CHECK_ARGUMENT(outIsSettable, entry, ": no place to store return value");
    WithHeldObject(entry, inObjectID, true,
                   [&](const HP_Object& object) { *outIsSettable = object.IsPropertySettable(*inAddress); });
  });
}

CorvailStatus HP_HardwarePlugIn_ObjectSetPropertyData(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                                      const CorvailPropertyAddress* inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t inDataSize, const void* inData) {
  const char* const entry = __func__;
  return RunPlugInEntry(inSelf, entry, [&] {
    HP_CHECK_ARGUMENT(inAddress, entry, ": no address");
    HP_CHECK_BUFFER(inQualifierData, inQualifierDataSize, entry, ": no qualifier data");
    HP_CHECK_BUFFER(inData, inDataSize, entry, ": no property data");
    const HP_HardwarePlugIn* const plugIn = HP_HardwarePlugIn::FromInterface(inSelf);
    const bool ownLocks = inObjectID == plugIn->GetObjectID() && plugIn->SetTakesItsOwnStateMutex(*inAddress);
    WithHeldObject(entry, inObjectID, !ownLocks, [&](HP_Object& object) {
      object.SetPropertyData(*inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, nullptr);
    });
  });
}

// Slot 32: reads nothing, logs nothing.
CorvailStatus HP_HardwarePlugIn_Unsupported(void*) { return kCorvailHardwareUnsupportedOperationError; }

#undef HP_CHECK_BUFFER
#undef HP_CHECK_ARGUMENT
#undef HP_CHECK_PLUGIN

CorvailHardwarePlugInInterface sInterface = {
    nullptr,
    HP_HardwarePlugIn_QueryInterface,
    HP_HardwarePlugIn_AddRef,
    HP_HardwarePlugIn_Release,
    HP_HardwarePlugIn_Initialize,
    HP_HardwarePlugIn_Teardown,
    HP_HardwarePlugIn_DeviceAddIOProc,
    HP_HardwarePlugIn_DeviceRemoveIOProc,
    HP_HardwarePlugIn_DeviceStart,
    HP_HardwarePlugIn_DeviceStop,
    HP_HardwarePlugIn_DeviceRead,
    HP_HardwarePlugIn_DeviceGetCurrentTime,
    HP_HardwarePlugIn_DeviceTranslateTime,
    HP_HardwarePlugIn_DeviceGetPropertyInfo,
    HP_HardwarePlugIn_DeviceGetProperty,
    HP_HardwarePlugIn_DeviceSetProperty,
    HP_HardwarePlugIn_StreamGetPropertyInfo,
    HP_HardwarePlugIn_StreamGetProperty,
    HP_HardwarePlugIn_StreamSetProperty,
    HP_HardwarePlugIn_DeviceStartAtTime,
    HP_HardwarePlugIn_DeviceGetNearestStartTime,
    HP_HardwarePlugIn_InitializeWithObjectID,
    HP_HardwarePlugIn_ObjectShow,
    HP_HardwarePlugIn_ObjectHasProperty,
    HP_HardwarePlugIn_ObjectIsPropertySettable,
    HP_HardwarePlugIn_ObjectGetPropertyDataSize,
    HP_HardwarePlugIn_ObjectGetPropertyData,
    HP_HardwarePlugIn_ObjectSetPropertyData,
    HP_HardwarePlugIn_DeviceCreateIOProcID,
    HP_HardwarePlugIn_DeviceDestroyIOProcID,
    HP_HardwarePlugIn_DeviceCreateIOProcIDWithBlock,
    HP_HardwarePlugIn_DeviceCreateIOProcIDWithClockedProc,
    HP_HardwarePlugIn_Unsupported,
};

}  // namespace

CorvailHardwarePlugInInterface& HP_HardwarePlugInInterface() { return sInterface; }

HP_Object* FindDevice(CorvailObjectID inObjectID, HP_ObjectCallHold& ioHold) {
  HP_Object* object = ioHold.Acquire(inObjectID);
  if (object == nullptr) return nullptr;
  const CorvailClassID classID = object->GetClassID();
  if (classID != kCorvailDeviceClassID && classID != kCorvailAggregateDeviceClassID) {
    ioHold.Release();
    return nullptr;
  }
  return object;
}

}  // namespace ox
