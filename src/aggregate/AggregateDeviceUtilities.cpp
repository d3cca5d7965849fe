/*
 * Builds the host aggregate device for a route and takes it down again, along with the IO
 * procedure IDs registered on it. CreateHALAggregateDevice turns a topology of stacks of physical
 * devices into a nested dictionary and passes it as the qualifier of a property read on the host's
 * aggregate plug-in, which answers with the new device ID. DestroyHALAggregateDevice goes through
 * the same plug-in, whose ID is cached after the first lookup. HALIOProcIDHolder and
 * HALAggregateClaim own the resulting IDs, and an IO procedure ID has to go before its device.
 * Creation failures throw, while a host refusal to destroy is logged.
 */
#include "aggregate/AggregateDeviceUtilities.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "physical/PhysicalDevice.h"
#include "routing/model/RoutingDatabase.h"
#include "tellix/TX.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr uint32_t kPirvaneDriftAlgorithm = 2;
// The drift quality with a network clock when the routing database gives none.
constexpr uint32_t kPirvaneDefaultDriftQuality = 64;

// Both caches may be filled by two threads at once; each stores the same kind of answer.
std::atomic<CorvailObjectID> sAggregatePlugInID{0};
// Shared by all threads; the atomic increment in AggregateUIDText keeps two aggregates built at
// once from getting the same number.
std::atomic<uint32_t> sNextAggregateUID{1};

// The array length of five counts the terminating zero, so a code that is not four characters long
// does not compile.
constexpr CorvailPropertyAddress Global(const char (&code)[5]) {
  return {corvail::FourCC(code), kCorvailObjectPropertyScopeGlobal, 0};
}

// Empty when the device has no UID; the dictionary code then leaves the UID key out instead of
// writing an empty text.
std::string UIDText(const PhysicalDevice& inDevice) {
  const VLQBString uid = inDevice.CopyUID();
  return uid.Get() != nullptr ? QBStringToStdString(uid.Get()) : std::string();
}

// Only for log lines. The bounds are inclusive: 63 is low, 64 is medium, 127 and above is max.
const char* QualityName(uint32_t inQuality) {
  if (inQuality <= 31) return "min";
  if (inQuality <= 63) return "low";
  if (inQuality <= 95) return "medium";
  if (inQuality <= 126) return "high";
  return "max";
}

// An owned mutable framework container; released on every path.
struct OwnedRef {
  QBTypeRef mRef;
  explicit OwnedRef(QBTypeRef inRef) : mRef(inRef) {
    if (mRef == nullptr) throw std::runtime_error("Could not construct");
  }
  ~OwnedRef() { QBRelease(mRef); }
  // A copy would release the same reference twice. The factory functions below can still return by
  // value, because the result is built directly in the caller's object.
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
};

OwnedRef NewDictionary() {
  return OwnedRef(QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                                            &kQBTypeDictionaryValueCallBacks));
}
OwnedRef NewArray() { return OwnedRef(QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks)); }

// The key is released when this returns, and so is the value in PutString and PutNumber, so the
// dictionary must hold references of its own; the callbacks given in NewDictionary are there for
// that.
void Put(const OwnedRef& inDictionary, const char* inKey, QBTypeRef inValue) {
  const OwnedRef key(QBStringCreateWithCString(nullptr, inKey, kQBStringEncodingUTF8));
  QBDictionarySetValue(static_cast<QBMutableDictionaryRef>(const_cast<void*>(inDictionary.mRef)), key.mRef, inValue);
}
void PutString(const OwnedRef& inDictionary, const char* inKey, const std::string& inText) {
  const OwnedRef value(QBStringCreateWithCString(nullptr, inText.c_str(), kQBStringEncodingUTF8));
  Put(inDictionary, inKey, value.mRef);
}
void PutNumber(const OwnedRef& inDictionary, const char* inKey, uint32_t inValue) {
  const OwnedRef value(QBNumberCreate(nullptr, kQBNumberSInt32Type, &inValue));
  Put(inDictionary, inKey, value.mRef);
}
void Append(const OwnedRef& inArray, const OwnedRef& inValue) {
  QBArrayAppendValue(static_cast<QBMutableArrayRef>(const_cast<void*>(inArray.mRef)), inValue.mRef);
}

// Logs the host's clock devices; true when one of them has the UID.
bool HostHasClock(const std::string& inClockUID) {
  const CorvailPropertyAddress list = Global("clk#");
  uint32_t size = 0;
  std::vector<CorvailObjectID> clocks;
  // The list is read in two calls, first its size and then its data. IDs are four bytes each, so
  // 12 bytes make three clocks.
  if (CorvailObjectGetPropertyDataSize(kCorvailObjectSystemObject, &list, 0, nullptr, &size) == 0 && size >= 4) {
    clocks.resize(size / 4);
    if (CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &list, 0, nullptr, &size, clocks.data()) != 0) {
      clocks.clear();
    }
    clocks.resize(size / 4);
  }
  if (clocks.empty()) {
    OX_LOG_WARNING(kLogArea_AggregateDevice, "No clock devices in the system ?");
    return false;
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Clock IDs: %s", UInt32VectorToString(clocks).c_str());
  // The walk goes on after a match so that the log lists every clock.
  bool found = false;
  for (const CorvailObjectID clock : clocks) {
    const CorvailPropertyAddress uidAddress = Global("cuid");
    QBStringRef uid = nullptr;
    uint32_t uidSize = sizeof(uid);
    if (CorvailObjectGetPropertyData(clock, &uidAddress, 0, nullptr, &uidSize, &uid) != 0) uid = nullptr;
    const std::string text = uid != nullptr ? QBStringToStdString(uid) : std::string();
    if (uid != nullptr) QBRelease(uid);
    OX_LOG_NOTE(kLogArea_AggregateDevice, "\tClock UID   %d : %s", static_cast<int>(clock), text.c_str());
    if (text == inClockUID) found = true;
  }
  return found;
}

// The device type and a process-wide counter make up the UID, so two aggregates of the same type
// get different ones. The text is cut at 255 characters to fit the buffer.
std::string AggregateUIDText(uint32_t inDeviceType) {
  char buffer[256];
  const uint32_t number = sNextAggregateUID.fetch_add(1);
  std::snprintf(buffer, sizeof(buffer), "OXT [%s] AggDev %u", FourCCToString(inDeviceType).c_str(), number);
  return buffer;
}

}  // namespace

HALIOProcIDHolder::~HALIOProcIDHolder() {
  // DestroyHALIOProcID throws for a real procedure ID with a device ID of 0, and an exception
  // leaving a destructor ends the program.
  ExceptionBarrier(
      [this] {
        const CorvailStatus status = AggregateDeviceUtilities::DestroyHALIOProcID(mDeviceID, mIOProcID);
        if (status != 0) {
          OX_LOG_ERROR(kLogArea_AggregateDevice, "Destroying IO procedure ID of device %u failed: %s", mDeviceID,
                       StatusToString(status).c_str());
        }
      },
      __FILE__, __LINE__);
}

HALAggregateClaim& HALAggregateClaim::operator=(HALAggregateClaim&& inOther) noexcept {
  if (this != &inOther) {
    // What this claim held goes first, or overwriting the IDs would leak it. The self check above
    // matters, since a self-move would otherwise destroy the device and keep nothing.
    Destroy();
    mDeviceID = inOther.mDeviceID;
    mIOProcID = inOther.mIOProcID;
    inOther.Release();
  }
  return *this;
}

void HALAggregateClaim::Destroy() noexcept {
  // The holder's destructor does the work at the closing brace. This comes before the device is
  // destroyed because the procedure ID is taken back through the device ID it was registered on.
  if (mIOProcID != nullptr) {
    const HALIOProcIDHolder holder(mIOProcID, mDeviceID);
  }
  if (mDeviceID != kCorvailObjectUnknown) {
    // The plug-in lookup inside can throw, and this method is noexcept, so the call needs a
    // barrier of its own.
    ExceptionBarrier([this] { AggregateDeviceUtilities::DestroyHALAggregateDevice(mDeviceID); }, __FILE__, __LINE__);
  }
  Release();
}

// Decides whether a device may follow the network clock. A null device or a call-like route never
// does. Otherwise fewer than two profiles, or no profile list, is a yes, which the device class
// check below can only turn into a no.
bool ShouldUsePirvaneClock(const PhysicalDevice* inDevice, bool inCallLike) {
  if (inDevice == nullptr || inCallLike) return false;
  const TL::QB::ArrayRef profiles = inDevice->CopyProfiles();
  bool answer = profiles.get() == nullptr || profiles.size() < 2;
  if (TXGetSInt64Answer("DeviceClassNumber", 0) == 4) {
    uint32_t values[2] = {0, 0};
    bool both = true;
    int index = 0;
    // The index runs along with the addresses, so the results land in values in this order. A
    // missing property ends the loop and leaves the answer as it was; values of 1 and 1 turn it to
    // false, 1 and 0 do not.
    for (const CorvailPropertyAddress& address : {Global("oost"), Global("dcat")}) {
      uint32_t size = sizeof(uint32_t);
      if (!inDevice->HasProperty(address)) {
        both = false;
        break;
      }
      inDevice->GetPropertyData(address, 0, nullptr, size, &values[index++]);
    }
    if (both && values[0] == 1 && values[1] == 1) answer = false;
  }
  return answer;
}

namespace AggregateDeviceUtilities {

CorvailObjectID GetHALAggregatePlugInID() {
  // 0 stands for not yet known, so an answer of 0 is asked for again on the next call;
  // CreateHALAggregateDevice refuses it.
  CorvailObjectID cached = sAggregatePlugInID.load();
  if (cached != 0) return cached;
  const CorvailPropertyAddress address = Global("bidp");
  const OwnedRef bundle(QBStringCreateWithCString(nullptr, kCorvailAggregatePlugInBundleID, kQBStringEncodingUTF8));
  // The qualifier is the address of the string reference, not the string itself, hence the size of
  // a pointer. The bundle local keeps the string alive across the call.
  QBTypeRef qualifier = bundle.mRef;
  uint32_t size = sizeof(cached);
  const CorvailStatus status = CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &address, sizeof(qualifier),
                                                            &qualifier, &size, &cached);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "HAL error when attempting to retrieve plugin ID.");
  sAggregatePlugInID.store(cached);
  return cached;
}

// Returns 0 both for a device without the property and for one that reports 0;
// CreateHALAggregateDevice treats either as an unspecified domain when it looks at a device other
// than the master.
uint32_t GetClockDomain(const PhysicalDevice& inDevice) {
  const CorvailPropertyAddress address = Global("clkd");
  if (!inDevice.HasProperty(address)) {
    OX_LOG_INFO(kLogArea_AggregateDevice, "Device does not support kCorvailDevicePropertyClockDomain: %s.",
                inDevice.GetDescription().c_str());
    return 0;
  }
  uint32_t domain = 0;
  uint32_t size = sizeof(domain);
  inDevice.GetPropertyData(address, 0, nullptr, size, &domain);
  return domain;
}

CorvailObjectID CreateHALAggregateDevice(const AggregateTopology& inTopology, uint32_t inDeviceType,
                                         AggregateStreamCounts inStreamCounts,
                                         const AggregateDescriptionOptions& inOptions) {
  OX_THROW_IF(kLogArea_AggregateDevice, inTopology.empty() || inTopology.front().empty(), std::logic_error,
              "inAggregateTopology is empty.");
  const CorvailObjectID plugIn = GetHALAggregatePlugInID();
  OX_THROW_IF(kLogArea_AggregateDevice, plugIn == 0, std::runtime_error, "HAL v5 plugin ID is 0.");

  const std::string uid = AggregateUIDText(inDeviceType);
  const std::shared_ptr<PhysicalDevice> defaultMaster = LockWeakPtr(inTopology.front().front());
  PhysicalDevice* master = inOptions.mMasterOverride != nullptr ? inOptions.mMasterOverride : defaultMaster.get();
  if (master != defaultMaster.get()) {
    OX_LOG_INFO(kLogArea_AggregateDevice, "Overrode default master device (%s) with device %s.",
                defaultMaster->GetDescription().c_str(), master->GetDescription().c_str());
  }

  const OwnedRef description = NewDictionary();
  PutString(description, kCorvailAggregateDeviceUIDKey, uid);
  PutString(description, kCorvailAggregateDeviceNameKey, "OXT Aggregate Device");
  const std::string masterUID = UIDText(*master);
  if (!masterUID.empty()) PutString(description, kCorvailAggregateDeviceMasterSubDeviceKey, masterUID);
  if (inDeviceType == corvail::FourCC("vlqd")) {
    Put(description, kCorvailAggregateDeviceKrennKey, kQBBooleanTrue);
  }
  const uint32_t masterDomain = GetClockDomain(*master);
  // The network clock's drift settings need a clock UID, at least one output stream and an
  // override device that passes ShouldUsePirvaneClock. Without an override that call gets null and
  // answers false, whatever the default master is.
  const bool clockWanted = inOptions.mPirvaneClockUID.HasValue() || inOptions.mExplicitClockUID.HasValue();
  const bool useClock = clockWanted && inStreamCounts.mOutput != 0 &&
                        ShouldUsePirvaneClock(inOptions.mMasterOverride, inOptions.mCallLike);

  // An explicit clock wins over the network one and goes in even when the host does not list it;
  // the lookup only logs. The other branch can read the network UID without a check, because with
  // no explicit clock useClock implies that it is set.
  if (inOptions.mExplicitClockUID.HasValue()) {
    const std::string& clock = inOptions.mExplicitClockUID.Value();
    if (!HostHasClock(clock)) OX_LOG_NOTE(kLogArea_AggregateDevice, "No clock with UID %s found", clock.c_str());
    OX_LOG_NOTE(kLogArea_AggregateDevice,
                "Adding clock device %s to aggregate device dictionary. This implies that drift correction will be "
                "enabled.",
                clock.c_str());
    PutString(description, kCorvailAggregateDeviceClockDeviceKey, clock);
  } else if (useClock) {
    const std::string& clock = inOptions.mPirvaneClockUID.Value();
    OX_LOG_NOTE(kLogArea_AggregateDevice,
                "Adding Pirvane %s to aggregate device dictionary for %s. This implies that drift correction will be "
                "enabled.",
                clock.c_str(), FourCCToString(inDeviceType).c_str());
    PutString(description, kCorvailAggregateDeviceClockDeviceKey, clock);
  }

  const Option<uint32_t>& configured = GetProductRoutingDatabase().mDriftCompensationQuality;
  const uint32_t clockQuality = configured.HasValue() ? configured.Value() : kPirvaneDefaultDriftQuality;
  const OwnedRef stacks = NewArray();
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Topology contains %lu items...",
                 static_cast<unsigned long>(inTopology.size()));
  for (const auto& stack : inTopology) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Vertical topo item contains %lu elements...",
                   static_cast<unsigned long>(stack.size()));
    const OwnedRef members = NewArray();
    for (const auto& weak : stack) {
      const std::shared_ptr<PhysicalDevice> device = LockWeakPtr(weak);
      const std::string deviceUID = UIDText(*device);
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "Scanning PhysicalDevice ID %u (uid \"%s\").", device->GetObjectID(),
                     deviceUID.c_str());
      const OwnedRef sub = NewDictionary();
      const std::string text = device->GetDescription();
      // Under useClock every device is compensated, the master too. Otherwise the master is
      // skipped and the rest are compared with its domain: with master domain 5, a device in
      // domain 5 gets no compensation, while one in 7 or 0 does.
      bool drift = false;
      if (useClock) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       "Device uses a Pirvane clock. Applying drift compensation (quality: %s). Device: %s.",
                       QualityName(clockQuality), text.c_str());
        drift = true;
      } else if (device.get() != master) {
        const uint32_t domain = GetClockDomain(*device);
        const char* quality = QualityName(inOptions.mDriftQuality);
        if (domain == 0) {
          OX_LOG_DETAILS(kLogArea_AggregateDevice,
                         "Device has unspecified clock domain. Applying drift compensation (quality: %s). Device: %s.",
                         quality, text.c_str());
          drift = true;
        } else if (domain != masterDomain) {
          OX_LOG_DETAILS(kLogArea_AggregateDevice,
                         "Device's clock domain (%u) diverges from the master clock domain (%u). Applying drift "
                         "compensation (quality: %s). Device: %s.",
                         domain, masterDomain, quality, text.c_str());
          drift = true;
        }
      }
      if (drift) {
        PutNumber(sub, kCorvailSubDeviceDriftCompensationKey, 1);
        PutNumber(sub, kCorvailSubDeviceDriftCompensationAlgorithmKey,
                  useClock ? kPirvaneDriftAlgorithm : inOptions.mDriftAlgorithm);
        PutNumber(sub, kCorvailSubDeviceDriftCompensationQualityKey, useClock ? clockQuality : inOptions.mDriftQuality);
      }
      if (inOptions.mI2SSwap && deviceUID == "Baseband Voice") {
        OX_LOG_INFO(kLogArea_AggregateDevice, "Applying the I2S Swap Workaround.");
        PutNumber(sub, kCorvailSubDeviceI2SSwapKey, 1);
      }
      if (inOptions.mDontPad) {
        OX_LOG_INFO(kLogArea_AggregateDevice, "Disabling HAL safety offset padding");
        PutNumber(sub, kCorvailSubDeviceDontPadKey, 1);
      }
      if (!deviceUID.empty()) PutString(sub, kCorvailSubDeviceUIDKey, deviceUID);
      Append(members, sub);
    }
    Append(stacks, members);
  }
  Put(description, kCorvailAggregateDeviceSubDeviceListKey, stacks.mRef);

  const CorvailPropertyAddress create = Global("cagg");
  QBTypeRef qualifier = description.mRef;
  CorvailObjectID created = 0;
  uint32_t size = sizeof(created);
  const CorvailStatus status = CorvailObjectGetPropertyData(plugIn, &create, sizeof(qualifier), &qualifier, &size, &created);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                     "HAL failure during attempt to create the aggregate device: %s", StatusToString(status).c_str());
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Created aggregate device ID %u with master PhysicalDevice ID %u (uid \"%s\").",
                 created, master->GetObjectID(), masterUID.c_str());
  return created;
}

void DestroyHALAggregateDevice(CorvailObjectID inDeviceID) {
  if (inDeviceID == 0) return;
  const CorvailPropertyAddress destroy = Global("dagg");
  // The ID goes in through the data buffer of a property read, which has to be writable, so a copy
  // of the parameter is passed.
  CorvailObjectID device = inDeviceID;
  uint32_t size = sizeof(device);
  const CorvailStatus status =
      CorvailObjectGetPropertyData(GetHALAggregatePlugInID(), &destroy, 0, nullptr, &size, &device);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "HAL returned error '%s' when attempting to destroy the aggregate device.",
                 StatusToString(status).c_str());
  }
}

// Does not return null: a null ID with a good status throws as well, so callers need no check.
CorvailDeviceIOProcID CreateHALIOProcID(CorvailObjectID inDeviceID, CorvailDeviceIOProc inProc, void* inClientData) {
  CorvailDeviceIOProcID procID = nullptr;
  const CorvailStatus status = CorvailDeviceCreateIOProcID(inDeviceID, inProc, inClientData, &procID);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "error creating IOProc ID");
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, procID, std::runtime_error, "got a NULL IOProc ID");
  return procID;
}

std::unique_ptr<HALIOProcIDHolder> MakeHALIOProcIDHolder(CorvailObjectID inDeviceID, CorvailDeviceIOProc inProc,
                                                         void* inClientData) {
  return std::make_unique<HALIOProcIDHolder>(CreateHALIOProcID(inDeviceID, inProc, inClientData), inDeviceID);
}

CorvailStatus DestroyHALIOProcID(CorvailObjectID inDeviceID, CorvailDeviceIOProcID inProcID) {
  // A null ID leaves nothing to do and counts as success, whatever the device; a real ID with
  // device 0 is a caller's mistake and throws.
  if (inProcID == nullptr) return 0;
  OX_THROW_IF(kLogArea_AggregateDevice, inDeviceID == 0, std::logic_error,
              "Attempt to destroy a non-zero IO Proc ID using an invalid device ID");
  return CorvailDeviceDestroyIOProcID(inDeviceID, inProcID);
}

std::shared_ptr<PhysicalDevice> FindPhysicalDeviceForStream(bool inIsOutput, const AggregateTopology& inTopology,
                                                            uint32_t inIndex) {
  // Counts the devices that have streams in the direction, not the streams. With stacks {A, B} and
  // {C}, all having both directions, input indexes 0, 1 and 2 give A, B and C, and output indexes
  // 0 and 1 give A and C. An index past the end gives null.
  uint32_t seen = 0;
  for (const auto& stack : inTopology) {
    for (const auto& weak : stack) {
      const std::shared_ptr<PhysicalDevice> device = LockWeakPtr(weak);
      if (device->GetNumberStreams(inIsOutput) != 0) {
        if (seen == inIndex) return device;
        ++seen;
      }
      if (inIsOutput) break;  // outputs come from each stack's first device only
    }
  }
  return nullptr;
}

void ApplyFixedBufferFrameSize(AggregateDevice& inAggregate) {
  const std::string identity = DeviceIdentityToString(inAggregate.GetRouteRecord().mDeviceIdentity);
  const Option<uint32_t> frames = inAggregate.FixedBufferFrameSizeForOXT(kCorvailObjectPropertyScopeGlobal);
  // With neither a configured size nor one from the streams, the aggregate keeps the buffer size
  // it has.
  if (!frames.HasValue()) {
    OX_LOG_INFO(kLogArea_AggregateDevice, "Could not find fixed buffer size for OXT %s", identity.c_str());
    return;
  }
  OX_LOG_INFO(kLogArea_AggregateDevice, "Setting fixed buffer size of %u on OXT %s", frames.Value(), identity.c_str());
  const uint32_t value = frames.Value();
  const CorvailPropertyAddress address{kCorvailDevicePropertyBufferFrameSize, kCorvailObjectPropertyScopeGlobal, 0};
  inAggregate.SetPropertyData(address, 0, nullptr, sizeof(value), &value);
}

}  // namespace AggregateDeviceUtilities
}  // namespace ox
