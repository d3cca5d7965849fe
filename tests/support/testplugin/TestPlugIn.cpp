// A minimal hardware plug-in for the host's tests and for orvex-host until the real plug-in
// exists: the 33-slot table, the factory, and one published object with a name, a UID and a
// settable u32 ('tval'), and a read-only u64 ('tu64': pointer-sized, yet no object). The plug-in
// object answers the ports of a type ('prts'): a port of type 'tprt' (the object itself) is
// published only once it has been asked for once, as a port that comes a moment late; no other
// type has one. Any host thread may call any slot; the only mutable state is atomic, and nothing
// runs on an IO thread (the plug-in has no devices: IO slots answer '!dev').
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "corvail/CorvailPlugIn.h"
#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "fennick/QBUUID.h"

namespace {

using corvail::FourCC;

constexpr CorvailClassID kObjectClass = FourCC("aobj");
constexpr CorvailPropertySelector kValueSelector = FourCC("tval");
// What 'tval' reads until the first successful set; setting 7 again at that point sends no change
// notice.
constexpr uint32_t kInitialValue = 7;
constexpr const char* kPlugInName = "Orvex test plug-in";
constexpr const char* kObjectName = "Orvex test object";
constexpr const char* kObjectUID = "orvex.test.object";
constexpr CorvailPropertySelector kPortsOfTypesSelector = FourCC("prts");
constexpr uint32_t kLatePortType = FourCC("tprt");

struct TestPlugIn {
  const CorvailHardwarePlugInInterface* table;  // first: its address is the plug-in reference
  // Set to 1 by the factory for its caller; the Release that brings it to 0 deletes the plug-in.
  std::atomic<uint32_t> refs;
  // 0 until InitializeWithObjectID is given an ID; Teardown leaves it as it is.
  std::atomic<CorvailObjectID> plugInID;
  // 0 while no object is published, which is also how InitializeWithObjectID and Teardown tell
  // whether they have work to do.
  std::atomic<CorvailObjectID> objectID;
  std::atomic<uint32_t> value;
  // Kept so that Release can undo the factory's instance registration with the same UUID.
  QBUUIDRef factory;
  std::atomic<uint32_t> latePortAsks{0};  // the reads of 'prts' for the late port's type
};
// The host holds only the address of the table member. From casts that address straight back to
// TestPlugIn, which works only while table stays the first member of a standard-layout struct, so
// a virtual method or a field placed before it must fail the build.
static_assert(std::is_standard_layout<TestPlugIn>::value && offsetof(TestPlugIn, table) == 0,
              "the reference must lead back to the object");

TestPlugIn* From(void* self) { return static_cast<TestPlugIn*>(self); }

QBUUIDRef FactoryUUID() {
  return QBUUIDGetConstantUUIDWithBytes(nullptr, 0x6B, 0x2E, 0x41, 0x90, 0x3C, 0x5D, 0x4A, 0x17, 0x9E, 0x02, 0x7F,
                                        0xA4, 0x11, 0xC8, 0x5B, 0x33);
}

// Which of the two objects an ID names; 0 for neither.
enum class Which { kNone, kPlugIn, kObject };
// Both stored IDs are 0 before initialization, so without the checks for 0 an ID of 0 would be
// taken for the plug-in itself.
Which Find(TestPlugIn* p, CorvailObjectID id) {
  if (id != 0 && id == p->plugInID.load()) return Which::kPlugIn;
  if (id != 0 && id == p->objectID.load()) return Which::kObject;
  return Which::kNone;
}

// The type of a property's value: SizeOf turns it into a byte count and ObjectGetPropertyData
// picks from it how to write the value. kNone means there is no such property.
enum class Kind { kNone, kU32, kU64, kString, kIDList, kPorts };

// What the object has at the address; the value goes to *u32 or *text.
Kind Lookup(TestPlugIn* p, Which which, const CorvailPropertyAddress& a, uint32_t* u32, const char** text) {
  // Properties exist only in the global scope at element 0; the same selector anywhere else is
  // unknown.
  const bool global = a.mScope == FourCC("glob") && a.mElement == 0;
  if (which == Which::kNone || !global) return Kind::kNone;
  const bool plugIn = which == Which::kPlugIn;
  switch (a.mSelector) {
    case FourCC("clas"):
    case FourCC("bcls"):
      *u32 = plugIn ? FourCC("aplg") : kObjectClass;
      return Kind::kU32;
    // The owner: the plug-in has none and answers 0, while the object answers the plug-in's ID.
    case FourCC("stdv"):
      *u32 = plugIn ? 0 : p->plugInID.load();
      return Kind::kU32;
    case FourCC("lnam"):
      *text = plugIn ? kPlugInName : kObjectName;
      return Kind::kString;
    case FourCC("uid "):
      if (plugIn) return Kind::kNone;
      *text = kObjectUID;
      return Kind::kString;
    // The plug-in's list holds its one object. With no object published the ID is 0, which SizeOf
    // reads as an empty list. The object itself owns nothing and does not have this property.
    case FourCC("ownd"):
      *u32 = plugIn ? p->objectID.load() : 0;
      return plugIn ? Kind::kIDList : Kind::kNone;
    case kValueSelector:
      if (plugIn) return Kind::kNone;
      *u32 = p->value.load();
      return Kind::kU32;
    // The value travels as 32 bits like the others and is widened to 64 only when
    // ObjectGetPropertyData writes it.
    case FourCC("tu64"):
      if (plugIn) return Kind::kNone;
      *u32 = 48000;
      return Kind::kU64;
    // Only presence is settled here. The array is built in PortsOfTypes, so asking whether the
    // property exists, or how big it is, does not count as asking for the late port.
    case kPortsOfTypesSelector:
      return plugIn ? Kind::kPorts : Kind::kNone;
    default:
      return Kind::kNone;
  }
}

// u32 matters only for an ID list, where it must be the value the same Lookup gave: 0 makes the
// list 0 bytes long, anything else one ID. A port array is sized as one reference however many
// ports it holds.
uint32_t SizeOf(Kind kind, uint32_t u32) {
  switch (kind) {
    case Kind::kU32: return sizeof(uint32_t);
    case Kind::kU64: return sizeof(uint64_t);
    case Kind::kString: return sizeof(QBStringRef);
    case Kind::kIDList: return u32 == 0 ? 0 : sizeof(CorvailObjectID);
    case Kind::kPorts:
      return sizeof(QBArrayRef);
    case Kind::kNone: return 0;
  }
  return 0;
}

// An accepted UUID yields the same pointer the host already has, with one more reference that the
// caller must release. Any other UUID leaves *out null and the count untouched.
CorvailStatus QueryInterface(void* self, QBUUIDBytes uuid, void** out) {
  if (self == nullptr || out == nullptr) return kCorvailHardwareIllegalOperationError;
  *out = nullptr;
  static const uint8_t kAccepted[][16] = {
      {0x40, 0x67, 0x8C, 0x4B, 0x3F, 0x00, 0x41, 0xF7, 0xB1, 0xD4, 0xCA, 0xF9, 0xCE, 0x0B, 0xB4, 0xCF},
      {0x47, 0x02, 0x31, 0x57, 0x0C, 0x55, 0x44, 0xAA, 0x89, 0x96, 0xB8, 0x1F, 0x69, 0xAE, 0x87, 0x6E},
      {0xE9, 0x6C, 0x3E, 0x92, 0xE7, 0x45, 0x4C, 0xB7, 0xBA, 0x91, 0xB3, 0x3C, 0x68, 0xF2, 0xF0, 0x26},
      {0x38, 0xD7, 0x8A, 0x18, 0x77, 0xA5, 0x11, 0xD8, 0xB8, 0xB8, 0x00, 0x0A, 0x95, 0x88, 0x78, 0x7E},
      {0x5D, 0x80, 0xCB, 0x6C, 0x48, 0x4F, 0x11, 0xD7, 0x85, 0x71, 0x00, 0x0A, 0x95, 0x77, 0x12, 0x82},
      {0xFA, 0xFC, 0xAF, 0xC3, 0xBA, 0xE8, 0x11, 0xD6, 0xB4, 0xA8, 0x00, 0x03, 0x93, 0x15, 0xCD, 0x46},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
  };
  // All 16 bytes have to match one row.
  for (const auto& accepted : kAccepted) {
    if (std::memcmp(accepted, uuid.bytes, 16) == 0) {
      From(self)->refs.fetch_add(1);
      *out = self;
      return kCorvailHardwareNoError;
    }
  }
  return kCorvailNoInterfaceError;
}

// fetch_add returns the count from before, hence the + 1 to report the new one: from 1 it returns
// 2.
uint32_t AddRef(void* self) { return self == nullptr ? 0 : From(self)->refs.fetch_add(1) + 1; }

uint32_t Release(void* self) {
  if (self == nullptr) return 0;
  TestPlugIn* p = From(self);
  // The decrement and the test use one atomic result, so when several threads release at once only
  // one of them sees 0 and deletes.
  const uint32_t left = p->refs.fetch_sub(1) - 1;
  if (left == 0) {
    // Has to come before the delete, since the factory UUID is read from the object.
    CorvailPlugInRemoveInstanceForFactory(p->factory);
    delete p;
  }
  return left;
}

// Creates and publishes the object, once. Initialize comes through here with ID 0, which ends
// early with success and no object. A repeated call with a real ID stores that ID but keeps the
// existing object.
CorvailStatus InitializeWithObjectID(CorvailHardwarePlugInRef self, CorvailObjectID id) {
  if (self == nullptr) return kCorvailHardwareIllegalOperationError;
  TestPlugIn* p = From(self);
  p->plugInID.store(id);
  if (id == 0 || p->objectID.load() != 0) return kCorvailHardwareNoError;
  CorvailObjectID object = 0;
  CorvailStatus status = CorvailHardwarePlugIn_CreateObject(self, id, kObjectClass, &object);
  if (status != kCorvailHardwareNoError) return status;
  // Stored before publishing, so a host that asks about the new object while it is being announced
  // already finds it.
  p->objectID.store(object);
  status = CorvailHardwarePlugIn_ObjectsPublishedAndDied(self, id, 1, &object, 0, nullptr);
  // Forgetting the ID after a failed publish makes Find reject it and lets a later call try again.
  if (status != kCorvailHardwareNoError) p->objectID.store(0);
  return status;
}

CorvailStatus Initialize(CorvailHardwarePlugInRef self) { return InitializeWithObjectID(self, 0); }

// Withdraws the object but frees nothing; the memory goes with the last Release. Once the object
// is gone, InitializeWithObjectID can publish a new one.
CorvailStatus Teardown(CorvailHardwarePlugInRef self) {
  if (self == nullptr) return kCorvailHardwareIllegalOperationError;
  TestPlugIn* p = From(self);
  // Taking the ID and clearing it in one step means only one of several calls announces the death;
  // the rest see 0 and return success. From here on property calls no longer find the object.
  const CorvailObjectID object = p->objectID.exchange(0);
  if (object == 0) return kCorvailHardwareNoError;
  return CorvailHardwarePlugIn_ObjectsPublishedAndDied(self, p->plugInID.load(), 0, nullptr, 1, &object);
}

// What an object has at an address, with the status the property calls answer for no object or
// no such property.
struct Found {
  CorvailStatus status = kCorvailHardwareNoError;
  Which which = Which::kNone;
  Kind kind = Kind::kNone;
  uint32_t u32 = 0;
  const char* text = nullptr;
};
// Tells two failures apart: an ID that is neither the plug-in nor the object gives the bad-object
// status, while a known ID without the property gives the unknown-property status. The value is
// read here once, so a caller works out size and content from the same reading even if another
// thread changes it meanwhile.
Found Resolve(TestPlugIn* p, CorvailObjectID id, const CorvailPropertyAddress& a) {
  Found found;
  found.which = Find(p, id);
  if (found.which == Which::kNone) {
    found.status = kCorvailHardwareBadObjectError;
    return found;
  }
  found.kind = Lookup(p, found.which, a, &found.u32, &found.text);
  if (found.kind == Kind::kNone) found.status = kCorvailHardwareUnknownPropertyError;
  return found;
}

void ObjectShow(CorvailHardwarePlugInRef self, CorvailObjectID id) {
  if (self == nullptr) return;
  TestPlugIn* p = From(self);
  // The plug-in's own ID and unknown IDs print nothing.
  if (Find(p, id) != Which::kObject) return;
#ifdef ORVEX_TESTPLUGIN_SHOWS_UNENDED
  // On standard output, as a careless plug-in might: a key and its value, and no end of line.
  std::printf("%s %u:\ttval %u", kObjectName, id, p->value.load());
  // Without a newline the text could sit in the stdio buffer, so it is pushed out at once.
  std::fflush(stdout);
#else
  std::fprintf(stderr, "%s %u: tval %u\n", kObjectName, id, p->value.load());
#endif
}

// Goes to Lookup directly because it has no status to report: an unknown ID and an unknown
// property both come out as kNone and answer false. The value found is dropped.
bool ObjectHasProperty(CorvailHardwarePlugInRef self, CorvailObjectID id, const CorvailPropertyAddress* address) {
  if (self == nullptr || address == nullptr) return false;
  uint32_t u32 = 0;
  const char* text = nullptr;
  return Lookup(From(self), Find(From(self), id), *address, &u32, &text) != Kind::kNone;
}

CorvailStatus ObjectIsPropertySettable(CorvailHardwarePlugInRef self, CorvailObjectID id,
                                       const CorvailPropertyAddress* address, bool* outSettable) {
  if (self == nullptr || address == nullptr || outSettable == nullptr) return kCorvailHardwareIllegalOperationError;
  // A property that exists but is read-only succeeds with false; only a missing object or property
  // is an error.
  const Found found = Resolve(From(self), id, *address);
  if (found.status != kCorvailHardwareNoError) return found.status;
  *outSettable = found.which == Which::kObject && address->mSelector == kValueSelector;
  return kCorvailHardwareNoError;
}

CorvailStatus ObjectGetPropertyDataSize(CorvailHardwarePlugInRef self, CorvailObjectID id,
                                        const CorvailPropertyAddress* address, uint32_t, const void*,
                                        uint32_t* outSize) {
  if (self == nullptr || address == nullptr || outSize == nullptr) return kCorvailHardwareIllegalOperationError;
  const Found found = Resolve(From(self), id, *address);
  if (found.status != kCorvailHardwareNoError) return found.status;
  *outSize = SizeOf(found.kind, found.u32);
  return kCorvailHardwareNoError;
}

// The ports of the types a qualifier of codes names, as a new array the caller releases.
QBArrayRef PortsOfTypes(TestPlugIn* p, uint32_t qualifierSize, const void* qualifier) {
  // The type stays 0 when the qualifier is missing or is not exactly one code long; 8 bytes
  // holding two codes are not read at all. Since 0 is not the late port's type, the answer is then
  // an empty array.
  uint32_t type = 0;
  if (qualifierSize == sizeof type && qualifier != nullptr) std::memcpy(&type, qualifier, sizeof type);
  // The counter moves only for the late port's type, because && skips the right side otherwise.
  // The first such read sees 0 and gets an empty array; the second sees 1 and gets the port, as do
  // those after it.
  const bool published = type == kLatePortType && p->latePortAsks.fetch_add(1) > 0;
  const int32_t port = static_cast<int32_t>(p->objectID.load());
  const QBNumberRef number = published ? QBNumberCreate(nullptr, kQBNumberSInt32Type, &port) : nullptr;
  // When nothing is published this holds a null, but the array is then created with a count of 0
  // and the null is not part of it.
  const void* values[] = {number};
  const QBArrayRef ports = QBArrayCreate(nullptr, values, published ? 1 : 0, &kQBTypeArrayCallBacks);
  // Gives up the reference from QBNumberCreate, so the array is what keeps the number alive.
  if (number != nullptr) QBRelease(number);
  return ports;
}

// Checks run before anything is created: a failed call makes no string or array that nobody would
// release, and does not use up the first ask for the late port. *ioSize is rewritten only on
// success, with the bytes written.
CorvailStatus ObjectGetPropertyData(CorvailHardwarePlugInRef self, CorvailObjectID id,
                                    const CorvailPropertyAddress* address, uint32_t qualifierSize,
                                    const void* qualifier, uint32_t* ioSize, void* outData) {
  if (self == nullptr || address == nullptr || ioSize == nullptr) return kCorvailHardwareIllegalOperationError;
  const Found found = Resolve(From(self), id, *address);
  if (found.status != kCorvailHardwareNoError) return found.status;
  const Kind kind = found.kind;
  const uint32_t u32 = found.u32;
  const char* const text = found.text;
  const uint32_t size = SizeOf(kind, u32);
  // A value is never cut short: 'tu64' needs 8 bytes, so an *ioSize of 4 fails, while 16 succeeds
  // and comes back as 8.
  if (*ioSize < size) return kCorvailHardwareBadPropertySizeError;
  // A null buffer is accepted for an empty ID list, since nothing is written.
  if (size > 0 && outData == nullptr) return kCorvailHardwareIllegalOperationError;
  if (kind == Kind::kString) {
    const QBStringRef s = QBStringCreateWithCString(nullptr, text, kQBStringEncodingUTF8);  // the caller releases
    std::memcpy(outData, &s, sizeof s);
  } else if (kind == Kind::kPorts) {
    // The reference goes to the caller, who releases the array.
    const QBArrayRef ports = PortsOfTypes(From(self), qualifierSize, qualifier);
    std::memcpy(outData, &ports, sizeof ports);
  } else if (kind == Kind::kU64) {
    // Copying from a 64-bit variable fills all 8 bytes; u32 itself is only 4 bytes long.
    const uint64_t wide = u32;
    std::memcpy(outData, &wide, sizeof wide);
  } else if (size > 0) {
    std::memcpy(outData, &u32, sizeof u32);
  }
  *ioSize = size;
  return kCorvailHardwareNoError;
}

CorvailStatus ObjectSetPropertyData(CorvailHardwarePlugInRef self, CorvailObjectID id,
                                    const CorvailPropertyAddress* address, uint32_t, const void*, uint32_t size,
                                    const void* data) {
  if (self == nullptr || address == nullptr) return kCorvailHardwareIllegalOperationError;
  TestPlugIn* p = From(self);
  const Found found = Resolve(p, id, *address);
  if (found.status != kCorvailHardwareNoError) return found.status;
  // The property exists but cannot be written; this is tested before the size, so a read-only
  // property gives this status whatever data comes with it.
  if (found.which != Which::kObject || address->mSelector != kValueSelector) {
    return kCorvailHardwareIllegalOperationError;
  }
  if (size != sizeof(uint32_t) || data == nullptr) return kCorvailHardwareBadPropertySizeError;
  uint32_t value = 0;
  // Copied bytewise, so the host's data needs no particular alignment.
  std::memcpy(&value, data, sizeof value);
  // The exchange stores the new value and returns the old one in a single step, so the host hears
  // only of real changes: over the initial 7, writing 7 is silent and writing 8 sends one notice.
  // The value is already in place by then, so a listener that reads it back gets the new one.
  if (p->value.exchange(value) != value) {
    const CorvailPropertyAddress changed = {kValueSelector, FourCC("glob"), 0};
    CorvailHardwarePlugIn_PropertiesChanged(self, id, 1, &changed);
  }
  return kCorvailHardwareNoError;
}

// The plug-in has no devices and no streams.
CorvailStatus NoDevice() { return kCorvailHardwareBadDeviceError; }
CorvailStatus DeviceAddIOProc(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProc, void*) { return NoDevice(); }
CorvailStatus DeviceRemoveIOProc(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProc) { return NoDevice(); }
CorvailStatus DeviceStart(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProcID) { return NoDevice(); }
CorvailStatus DeviceStop(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProcID) { return NoDevice(); }
CorvailStatus DeviceRead(CorvailHardwarePlugInRef, CorvailObjectID, const CorvailTimeStamp*, CorvailBufferList*) {
  return NoDevice();
}
CorvailStatus DeviceGetCurrentTime(CorvailHardwarePlugInRef, CorvailObjectID, CorvailTimeStamp*) { return NoDevice(); }
CorvailStatus DeviceTranslateTime(CorvailHardwarePlugInRef, CorvailObjectID, const CorvailTimeStamp*,
                                  CorvailTimeStamp*) {
  return NoDevice();
}
// This and the five property slots after it answer with the bad-object status instead of the
// bad-device one the IO slots use.
CorvailStatus DeviceGetPropertyInfo(CorvailHardwarePlugInRef, CorvailObjectID, uint32_t, bool, CorvailPropertySelector,
                                    uint32_t*, bool*) {
  return kCorvailHardwareBadObjectError;
}
CorvailStatus DeviceGetProperty(CorvailHardwarePlugInRef, CorvailObjectID, uint32_t, bool, CorvailPropertySelector,
                                uint32_t*, void*) {
  return kCorvailHardwareBadObjectError;
}
CorvailStatus DeviceSetProperty(CorvailHardwarePlugInRef, CorvailObjectID, const CorvailTimeStamp*, uint32_t, bool,
                                CorvailPropertySelector, uint32_t, const void*) {
  return kCorvailHardwareBadObjectError;
}
CorvailStatus StreamGetPropertyInfo(CorvailHardwarePlugInRef, CorvailObjectID, uint32_t, CorvailPropertySelector,
                                    uint32_t*, bool*) {
  return kCorvailHardwareBadObjectError;
}
CorvailStatus StreamGetProperty(CorvailHardwarePlugInRef, CorvailObjectID, uint32_t, CorvailPropertySelector, uint32_t*,
                                void*) {
  return kCorvailHardwareBadObjectError;
}
CorvailStatus StreamSetProperty(CorvailHardwarePlugInRef, CorvailObjectID, const CorvailTimeStamp*, uint32_t,
                                CorvailPropertySelector, uint32_t, const void*) {
  return kCorvailHardwareBadObjectError;
}
CorvailStatus DeviceStartAtTime(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProcID, CorvailTimeStamp*,
                                uint32_t) {
  return NoDevice();
}
CorvailStatus DeviceGetNearestStartTime(CorvailHardwarePlugInRef, CorvailObjectID, CorvailTimeStamp*, uint32_t) {
  return NoDevice();
}
CorvailStatus DeviceCreateIOProcID(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProc, void*,
                                   CorvailDeviceIOProcID*) {
  return NoDevice();
}
CorvailStatus DeviceDestroyIOProcID(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProcID) {
  return NoDevice();
}
CorvailStatus DeviceCreateIOProcIDWithBlock(CorvailHardwarePlugInRef, CorvailDeviceIOProcID*, CorvailObjectID,
                                            CorvailDispatchQueue, CorvailDeviceIOBlock) {
  return NoDevice();
}
CorvailStatus DeviceCreateIOProcIDWithClockedProc(CorvailHardwarePlugInRef, CorvailObjectID, CorvailDeviceIOProc, void*,
                                                  CorvailDeviceIOProcID*) {
  return NoDevice();
}
// Fills the table's last slot and refuses the operation for any argument.
CorvailStatus Unsupported(void*) { return kCorvailHardwareUnsupportedOperationError; }

// The host calls by position, so the order here has to follow the interface struct exactly;
// swapping two entries of the same signature, such as DeviceStart and DeviceStop, would compile
// unnoticed. Every instance points at this one constant table.
const CorvailHardwarePlugInInterface kTable = {
    nullptr,
    QueryInterface,
    AddRef,
    Release,
    Initialize,
    Teardown,
    DeviceAddIOProc,
    DeviceRemoveIOProc,
    DeviceStart,
    DeviceStop,
    DeviceRead,
    DeviceGetCurrentTime,
    DeviceTranslateTime,
    DeviceGetPropertyInfo,
    DeviceGetProperty,
    DeviceSetProperty,
    StreamGetPropertyInfo,
    StreamGetProperty,
    StreamSetProperty,
    DeviceStartAtTime,
    DeviceGetNearestStartTime,
    InitializeWithObjectID,
    ObjectShow,
    ObjectHasProperty,
    ObjectIsPropertySettable,
    ObjectGetPropertyDataSize,
    ObjectGetPropertyData,
    ObjectSetPropertyData,
    DeviceCreateIOProcID,
    DeviceDestroyIOProcID,
    DeviceCreateIOProcIDWithBlock,
    DeviceCreateIOProcIDWithClockedProc,
    Unsupported,
};

}  // namespace

// The entry point the host finds by name, hence the C linkage and default visibility. It makes a
// new plug-in on each call, but only for the hardware plug-in type; a null or different type gives
// null and creates nothing.
extern "C" __attribute__((visibility("default"))) void* New_Orvex_PlugIn(QBAllocatorRef, QBUUIDRef requestedType) {
  if (requestedType == nullptr) return nullptr;
  const QBUUIDBytes bytes = QBUUIDGetUUIDBytes(requestedType);
  if (std::memcmp(bytes.bytes, kCorvailHardwarePlugInTypeBytes.bytes, 16) != 0) return nullptr;
  // All IDs start at 0, so the new plug-in has no object until InitializeWithObjectID runs.
  TestPlugIn* p = new TestPlugIn{&kTable, {0}, {0}, {0}, {kInitialValue}, FactoryUUID()};
  // Paired with the removal in Release, using the same stored UUID.
  CorvailPlugInAddInstanceForFactory(p->factory);
  // This one reference belongs to the caller, who gives it up through Release.
  p->refs.store(1);
  return &p->table;
}
