// The plug-in boundary: the 33-slot interface table a hardware plug-in hands the host, the
// factory that makes it, and the calls the plug-in makes on the host (object creation,
// publication and death, properties changed, factory instance bookkeeping).
// The host calls the table on its request threads (and the IO slots on IO threads), with no host
// lock held. The plug-in's calls below may come from any of its threads; they never call back
// into the plug-in on the caller's thread except where a listener of the plug-in itself is due,
// which runs on the host's listener thread.
#pragma once

#include "corvail/CorvailTypes.h"
#include "fennick/QBUUID.h"

struct CorvailHardwarePlugInInterface;
// The plug-in reference: the address of the plug-in object's pointer to its table. The host
// passes it back as the first argument of every slot.
typedef CorvailHardwarePlugInInterface** CorvailHardwarePlugInRef;

struct CorvailHardwarePlugInInterface {
  void* _reserved;  // slot 0, always null

  // 1-3: the component object model's interface, inSelf untyped as it requires.
  CorvailStatus (*QueryInterface)(void* inSelf, QBUUIDBytes inUUID, void** outInterface);
  uint32_t (*AddRef)(void* inSelf);
  uint32_t (*Release)(void* inSelf);

  CorvailStatus (*Initialize)(CorvailHardwarePlugInRef inSelf);  // 4
  CorvailStatus (*Teardown)(CorvailHardwarePlugInRef inSelf);    // 5

  // 6-12 (realtime callers for 8-12)
  CorvailStatus (*DeviceAddIOProc)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice, CorvailDeviceIOProc inProc,
                                   void* inClientData);
  CorvailStatus (*DeviceRemoveIOProc)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                      CorvailDeviceIOProc inProc);
  CorvailStatus (*DeviceStart)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice, CorvailDeviceIOProcID inProc);
  CorvailStatus (*DeviceStop)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice, CorvailDeviceIOProcID inProc);
  CorvailStatus (*DeviceRead)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                              const CorvailTimeStamp* inStartTime, CorvailBufferList* outData);
  CorvailStatus (*DeviceGetCurrentTime)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                        CorvailTimeStamp* outTime);
  CorvailStatus (*DeviceTranslateTime)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                       const CorvailTimeStamp* inTime, CorvailTimeStamp* outTime);

  // 13-18: legacy property entries (channel, direction, 32-bit property ID).
  CorvailStatus (*DeviceGetPropertyInfo)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice, uint32_t inChannel,
                                         bool isInput, CorvailPropertySelector inPropertyID, uint32_t* outSize,
                                         bool* outWritable);
  CorvailStatus (*DeviceGetProperty)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice, uint32_t inChannel,
                                     bool isInput, CorvailPropertySelector inPropertyID, uint32_t* ioPropertyDataSize,
                                     void* outPropertyData);
  CorvailStatus (*DeviceSetProperty)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                     const CorvailTimeStamp* inWhen, uint32_t inChannel, bool isInput,
                                     CorvailPropertySelector inPropertyID, uint32_t inPropertyDataSize,
                                     const void* inPropertyData);
  CorvailStatus (*StreamGetPropertyInfo)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inStream, uint32_t inChannel,
                                         CorvailPropertySelector inPropertyID, uint32_t* outSize, bool* outWritable);
  CorvailStatus (*StreamGetProperty)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inStream, uint32_t inChannel,
                                     CorvailPropertySelector inPropertyID, uint32_t* ioPropertyDataSize,
                                     void* outPropertyData);
  CorvailStatus (*StreamSetProperty)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inStream,
                                     const CorvailTimeStamp* inWhen, uint32_t inChannel,
                                     CorvailPropertySelector inPropertyID, uint32_t inPropertyDataSize,
                                     const void* inPropertyData);

  // 19-20: starting IO at a host time.
  CorvailStatus (*DeviceStartAtTime)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                     CorvailDeviceIOProcID inProc, CorvailTimeStamp* ioRequestedStartTime,
                                     uint32_t inFlags);
  CorvailStatus (*DeviceGetNearestStartTime)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                             CorvailTimeStamp* ioRequestedStartTime, uint32_t inFlags);

  // 21: the plug-in object's ID, given once the host made it.
  CorvailStatus (*InitializeWithObjectID)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID);

  // 22-27: object property entries.
  void (*ObjectShow)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID);
  bool (*ObjectHasProperty)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                            const CorvailPropertyAddress* inAddress);
  CorvailStatus (*ObjectIsPropertySettable)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                            const CorvailPropertyAddress* inAddress, bool* outIsSettable);
  CorvailStatus (*ObjectGetPropertyDataSize)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                             const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t* outDataSize);
  CorvailStatus (*ObjectGetPropertyData)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                         const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData, uint32_t* ioDataSize, void* outData);
  CorvailStatus (*ObjectSetPropertyData)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inObjectID,
                                         const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData, uint32_t inDataSize, const void* inData);

  // 28-31: IO procedure IDs. Note slot 30's order: the out pointer comes first.
  CorvailStatus (*DeviceCreateIOProcID)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                        CorvailDeviceIOProc inProc, void* inClientData,
                                        CorvailDeviceIOProcID* outIOProcID);
  CorvailStatus (*DeviceDestroyIOProcID)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                         CorvailDeviceIOProcID inIOProcID);
  CorvailStatus (*DeviceCreateIOProcIDWithBlock)(CorvailHardwarePlugInRef inSelf, CorvailDeviceIOProcID* outIOProcID,
                                                 CorvailObjectID inDevice, CorvailDispatchQueue inDispatchQueue,
                                                 CorvailDeviceIOBlock inIOBlock);
  CorvailStatus (*DeviceCreateIOProcIDWithClockedProc)(CorvailHardwarePlugInRef inSelf, CorvailObjectID inDevice,
                                                       CorvailDeviceIOProc inProc, void* inClientData,
                                                       CorvailDeviceIOProcID* outIOProcID);

  // 32: answers 'unop' without reading anything.
  CorvailStatus (*Unsupported)(void* inSelf);
};
static_assert(sizeof(CorvailHardwarePlugInInterface) == 33 * sizeof(void*), "the table has 33 pointer slots");

// The factory a plug-in library exports as "New_Orvex_PlugIn": given the requested plug-in type,
// returns the plug-in reference (as void*), or null for any type but the hardware plug-in type.
typedef void* (*CorvailPlugInFactoryFunction)(QBAllocatorRef inAllocator, QBUUIDRef inRequestedTypeUUID);
#define kCorvailPlugInFactorySymbol "New_Orvex_PlugIn"

// The hardware plug-in type: F8BB1C28-BAE8-11D6-9C31-00039315CD46.
constexpr QBUUIDBytes kCorvailHardwarePlugInTypeBytes = {
    {0xF8, 0xBB, 0x1C, 0x28, 0xBA, 0xE8, 0x11, 0xD6, 0x9C, 0x31, 0x00, 0x03, 0x93, 0x15, 0xCD, 0x46}};
// Immortal: no release needed.
QBUUIDRef CorvailHardwarePlugInTypeUUID();

extern "C" {

// Tells the host's clients that properties of one of the plug-in's objects changed. The clients'
// listeners run later on the host's listener thread.
CorvailStatus CorvailHardwarePlugIn_PropertiesChanged(CorvailHardwarePlugInRef inPlugIn, CorvailObjectID inObjectID,
                                                      uint32_t inNumberAddresses,
                                                      const CorvailPropertyAddress inAddresses[]);
// A fresh object ID, never handed out before in this process, for an object of the plug-in. The
// object is reachable once it is published (or at once, for calls the plug-in makes itself).
CorvailStatus CorvailHardwarePlugIn_CreateObject(CorvailHardwarePlugInRef inPlugIn, CorvailObjectID inOwnerID,
                                                 CorvailClassID inClassID, CorvailObjectID* outObjectID);
// Publishes new objects and withdraws dead ones; the system's device lists follow and are announced.
// Every ID must be one this plug-in created ('!obj' otherwise, and nothing changes).
CorvailStatus CorvailHardwarePlugIn_ObjectsPublishedAndDied(CorvailHardwarePlugInRef inPlugIn,
                                                            CorvailObjectID inOwnerID, uint32_t inNumberNewObjects,
                                                            const CorvailObjectID inNewObjects[],
                                                            uint32_t inNumberDeadObjects,
                                                            const CorvailObjectID inDeadObjects[]);

// The plug-in framework's bookkeeping of factory instances, by factory UUID.
void CorvailPlugInAddInstanceForFactory(QBUUIDRef inFactoryID);
void CorvailPlugInRemoveInstanceForFactory(QBUUIDRef inFactoryID);
// How many instances of the factory are alive (for tests and the state dump).
uint32_t CorvailPlugInInstanceCountForFactory(QBUUIDRef inFactoryID);

// True on the host's listener thread (where property listeners run).
bool CorvailIsListenerThread(void);

}  // extern "C"
