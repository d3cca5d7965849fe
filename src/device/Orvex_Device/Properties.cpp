// Orvex_Device's property catalogue: which selectors it answers itself, which go unchanged to
// the route device or to the output volume control, and the checks before every answer.
// Host request threads (and the plug-in's own threads, nested) under the state mutex, the
// Global Routing Mutex, which each operation takes re-entrantly. Never on an IO thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "device/Orvex_Stream.h"
#include "streams/VirtualStream.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_PreferredChannels.h"
#include "log/Trace.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortFilter.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/QBTextForms.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"
#include "utilities/WorkgroupIntervalHolder.h"
#include "volume/ExternalHardwareVolumeHandler.h"

namespace ox {

namespace {

using namespace device_files;

// How the catalogue answers a selector.
enum class Answer {
  // Selectors that AnswerOf does not name land here, including 'volm' and 'mute', so the base
  // class does the work and this class adds logging around it.
  kBase,              // HP_Device
  kRoute,             // the route device, settable as it says, exact size
  kRouteFixed,        // the route device, never settable ('ppbr', 'thbr')
  kRouteMinimum,      // the route device, minimum size ('srdd', 'srnd')
  kControl,           // the output volume control ('dvsf', 'vcen')
  // Each kOwn selector is decided again in the second switch of HasProperty, IsPropertySettable,
  // GetPropertyDataSize and GetPropertyData. A new one needs a look at all four defaults, which
  // are true, false, 4 bytes and HP_Device.
  kOwn,               // the rows below
};

// The one classification that the presence, settable, size and read paths share, so a selector
// moved between groups changes in all four at once. SetPropertyData does not consult it directly:
// it has its own switch plus IsForwardedWrite, which must be kept in step by hand.
Answer AnswerOf(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FC("acom"): case FC("aolg"): case FC("apcd"): case FC("atms"): case FC("avta"): case FC("avtc"):
    case FC("avte"): case FC("avto"): case FC("brgc"): case FC("btpt"): case FC("btsr"): case FC("clac"):
    case FC("dapd"): case FC("debd"): case FC("desd"): case FC("dgpm"): case FC("dgpr"): case FC("dmpd"):
    case FC("dpel"): case FC("dspc"): case FC("dspd"): case FC("lato"): case FC("oord"): case FC("oovr"):
    case FC("pdsr"): case FC("ppbd"): case FC("saci"): case FC("sdsp"): case FC("spac"): case FC("svcd"):
    case FC("thbd"): case FC("thrm"): case FC("tscl"): case FC("uior"): case FC("vexd"): case FC("xzll"):
      return Answer::kRoute;
    case FC("ppbr"): case FC("thbr"):
      return Answer::kRouteFixed;
    case FC("srdd"): case FC("srnd"):
      return Answer::kRouteMinimum;
    case FC("dvsf"): case FC("vcen"):
      return Answer::kControl;
    // Being listed as kOwn does not mean the value is held here. Several of these rows, such as
    // 'adid' and 'ddst', still forward to the route device, but with a presence, scope or settable
    // rule of their own.
    case FC("adid"): case FC("rmid"): case FC("gtid"): case FC("airs"): case FC("ncyc"): case FC("nsrt"):
    case FC("pmac"): case FC("qfsz"): case FC("oswg"): case FC("vdtp"): case FC("dch2"): case FC("dacs"):
    case FC("dcps"): case FC("dacp"): case FC("uppo"): case FC("cfsz"): case FC("ssvc"): case FC("copm"):
    case FC("flus"): case FC("aeen"): case FC("bfsr"): case FC("hwlt"): case FC("avch"): case FC("ench"):
    case FC("xvol"): case FC("xhvo"): case FC("ddst"): case FC("dsts"): case FC("dsrc"): case FC("srcs"):
    case FC("thsr"): case FC("vcdr"): case FC("vcdt"): case FC("dvpn"):
      return Answer::kOwn;
    default:
      return Answer::kBase;
  }
}

// Writes that go unchanged to the route device with the exact size.
bool IsForwardedWrite(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FC("acom"): case FC("adid"): case FC("aolg"): case FC("apcd"): case FC("avta"): case FC("avtc"):
    case FC("avte"): case FC("avto"): case FC("brgc"): case FC("dapd"): case FC("debd"): case FC("desd"):
    case FC("dgpm"): case FC("dgpr"): case FC("dmpd"): case FC("dpel"): case FC("dspc"): case FC("dspd"):
    case FC("lato"): case FC("oord"): case FC("oovr"): case FC("pdsr"): case FC("ppbd"): case FC("rmid"):
    case FC("saci"): case FC("svcd"): case FC("thbd"): case FC("thrm"): case FC("tscl"): case FC("uior"):
    case FC("vexd"): case FC("xzll"): case FC("ddst"): case FC("dsrc"): case FC("dvpn"):
      return true;
    default:
      return false;
  }
}

// Global scope gives false, so properties guarded by this must be asked for one direction at a
// time.
bool IsDirectionScope(CorvailPropertyScope inScope) { return inScope == kInput || inScope == kOutput; }

// A non-null name makes GetPropertyData log and return with a size of 0 before it reaches the rows
// below. Null means the selector can be read.
const char* WriteOnlyName(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FC("flus"): return "kOrvexDeviceSilenceOutputImmediately";
    case FC("xvol"): return "kOrvexDeviceSetExternalVolumeHandler";
    case FC("xhvo"): return "kVolumeControlSetExternalHWVolumeNotificationHandler";
    case FC("dvpn"): return "kCorvailDevicePropertyVoiceProcessingIsEnabled";
    default: return nullptr;
  }
}

// Stores an array reference as the property value. Since the input is a set, the IDs are added
// without duplicates. The caller's buffer must hold a pointer, which the exact size check in the
// calling rows has established by the time this runs.
void StoreRetainedArray(const std::set<uint32_t>& inValues, uint32_t& ioDataSize, void* outData) {
  const VLQBArray array = VLQBArray::FromUInt32Set(inValues);
  QBArrayRef reference = array.Get();
  // The wrapper's own reference ends with this function, so an extra one is taken for the client,
  // which has to release it. Without it the client could be handed an array that is already gone.
  QBRetain(reference);
  std::memcpy(outData, &reference, sizeof(reference));
  ioDataSize = sizeof(reference);
}

// Reads the qualifier as a packed list of four-character port types. Integer division drops an
// incomplete tail, so 10 bytes give 2 types. An empty qualifier gives an empty list and the
// pointer is not touched, so it may then be null.
std::vector<uint32_t> PortTypesOf(uint32_t inQualifierDataSize, const void* inQualifierData) {
  std::vector<uint32_t> types(inQualifierDataSize / sizeof(uint32_t));
  if (!types.empty()) std::memcpy(types.data(), inQualifierData, types.size() * sizeof(uint32_t));
  return types;
}

// Used by GetSystemSoundVolumeCapScalar, where these categories bypass the cap altogether.
bool IsBroadcastCategory(uint32_t inCategory) {
  return inCategory == FC("crng") || inCategory == FC("crnp") || inCategory == FC("calm") ||
         inCategory == FC("cema") || inCategory == FC("cemm");
}

// Returns 0 when there is no port manager. CollectPortIDs reads 0 as "not published" and leaves
// the port out.
CorvailObjectID FindPublishedPortID(const std::shared_ptr<Port>& inPort, const PortFilter& inFilter) {
  Orvex_PortManager* manager = Orvex_PortManager::FindInstance();
  return manager != nullptr ? manager->GetObjectIDForPort(inPort, inFilter) : 0;
}

// The reverse lookup, from object ID to port. A missing manager and an unknown ID both give null,
// so callers must test the result before using it.
std::shared_ptr<Port> FindPublishedPort(CorvailObjectID inPortID) {
  Orvex_PortManager* manager = Orvex_PortManager::FindInstance();
  const Orvex_Port* object = manager != nullptr ? manager->FindPortByObjectID(inPortID) : nullptr;
  return object != nullptr ? object->GetPort() : nullptr;
}

const SystemSoundVolumeCap* FindSystemSoundVolumeCapRow(uint32_t inPortType, uint32_t inSubType) {
  return GetProductRoutingDatabase().FindSystemSoundVolumeCap(inPortType, inSubType);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
AggregateDevice& Orvex_Device::RequireRouteDevice(const char* inMessage) const {
  // Turns a missing route device into a thrown status, which lets callers use the returned
  // reference without a null test. The reference is to the current mDevice, so it should not be
  // kept past the operation that holds the state mutex.
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "%s", inMessage);
  return *mDevice;
}

bool Orvex_Device::HasProperty(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  // The lock is taken again inside the nested calls below and by the size and data paths that call
  // this method, which works because the mutex is re-entrant.
  switch (AnswerOf(inAddress.mSelector)) {
    case Answer::kBase:
      return HP_Device::HasProperty(inAddress);
    case Answer::kRoute:
    case Answer::kRouteFixed:
    case Answer::kRouteMinimum:
      // Without a route device these selectors are absent rather than an error, so a later read or
      // write stops at the support check before it gets to RequireRouteDevice.
      return mDevice != nullptr && mDevice->HasProperty(inAddress);
    case Answer::kControl:
      return RequireOutputVolumeControl().HasProperty(inAddress);
    case Answer::kOwn:
      break;
  }
  switch (inAddress.mSelector) {
    // Present when the route has a port of type 'pcop' and its DSP also exposes the 'xfde'
    // parameter, because reads and writes of 'copm' go straight to that parameter.
    case FC("copm"):
      return mDevice != nullptr && mDevice->CopyRoutePortTypes().count(FC("pcop")) != 0 &&
             mDevice->HasDSPParameter(FC("dspg"), FC("xfde"), 0);
    case FC("aeen"): case FC("bfsr"): case FC("hwlt"):
      return IsDirectionScope(inAddress.mScope);
    case FC("avch"): case FC("ench"):
      return inAddress.mScope == kInput;
    case FC("xvol"): case FC("xhvo"):
      return inAddress.mScope == kOutput;
    // The route device must have the property and the scope must be output. The mirrored input
    // pair follows, so asking for 'ddst' in input scope gives false even if the route device would
    // answer it.
    case FC("ddst"): case FC("dsts"):
      return inAddress.mScope == kOutput && mDevice != nullptr && mDevice->HasProperty(inAddress);
    case FC("dsrc"): case FC("srcs"):
      return inAddress.mScope == kInput && mDevice != nullptr && mDevice->HasProperty(inAddress);
    case FC("thsr"): case FC("vcdr"): case FC("vcdt"): case FC("dvpn"):
      return mDevice != nullptr && mDevice->HasProperty(inAddress);
    // The remaining own rows are reported in every scope and even with no route device. Reads
    // among them that need the route then fail in RequireRouteDevice instead of at the support
    // check.
    default:
      return true;
  }
}

bool Orvex_Device::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  switch (AnswerOf(inAddress.mSelector)) {
    case Answer::kBase:
      return HP_Device::IsPropertySettable(inAddress);
    case Answer::kRoute:
    case Answer::kRouteMinimum:
      return mDevice != nullptr && mDevice->IsPropertySettable(inAddress);
    // Refused here without asking the route device, which is what sets this group apart from
    // kRoute.
    case Answer::kRouteFixed:
      return false;
    case Answer::kControl:
      return RequireOutputVolumeControl().IsPropertySettable(inAddress);
    case Answer::kOwn:
      break;
  }
  switch (inAddress.mSelector) {
    case FC("adid"): case FC("rmid"): case FC("ncyc"): case FC("qfsz"): case FC("flus"):
      return true;
    // One outstanding sample rate assertion is enough to make the rate read-only for clients.
    // SetPropertyData checks this before it does anything with the requested rate.
    case FC("nsrt"):
      return mSampleRateAssertions.empty();
    // Settable exactly when present, so the port type and DSP parameter conditions are kept in one
    // place, in HasProperty.
    case FC("copm"):
      return HasProperty(inAddress);
    case FC("aeen"):
      return IsDirectionScope(inAddress.mScope);
    // Scope alone decides here. A 'ddst' write with no route device is still refused, because
    // SetPropertyData calls HasProperty first.
    case FC("xvol"): case FC("xhvo"): case FC("ddst"):
      return inAddress.mScope == kOutput;
    case FC("dsrc"):
      return inAddress.mScope == kInput;
    case FC("dvpn"):
      return mDevice != nullptr && mDevice->IsPropertySettable(inAddress);
    // Own rows not named above are read-only, 'cfsz' included: its input travels in the read
    // buffer, not in a write.
    default:
      return false;
  }
}

uint32_t Orvex_Device::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const CorvailPropertySelector selector = inAddress.mSelector;
  // The handler records have one size in every scope, so a client can size them anywhere.
  if (selector == FC("xvol") || selector == FC("xhvo")) return sizeof(ExternalVolumeHandlerRecord);
  // Comes after the handler shortcut above, since HasProperty would refuse 'xvol' and 'xhvo'
  // outside output scope.
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  switch (AnswerOf(selector)) {
    case Answer::kBase:
      return HP_Device::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    case Answer::kRoute:
    case Answer::kRouteFixed:
    case Answer::kRouteMinimum:
      return RequireRouteDevice("mDevice is NULL").GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    case Answer::kControl:
      return RequireOutputVolumeControl().GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    case Answer::kOwn:
      break;
  }
  switch (selector) {
    // These must match what GetPropertyData stores: the array rows and 'oswg' copy a pointer,
    // 'nsrt' a double and 'dch2' two 32-bit channel numbers, each 8 bytes on a 64-bit host.
    // Changing a stored type means changing this list.
    case FC("adid"): case FC("rmid"): case FC("nsrt"): case FC("oswg"): case FC("dch2"): case FC("dacs"):
    case FC("dcps"): case FC("dacp"): case FC("uppo"): case FC("flus"): case FC("ddst"): case FC("dsts"):
    case FC("dsrc"): case FC("srcs"): case FC("thsr"): case FC("vcdr"):
      return 8;
    // One 64-bit ID per reporter, so 3 reporters give 24 bytes and none gives 0. The count is
    // taken afresh on each call and can differ from the one a client was told earlier.
    case FC("gtid"): case FC("airs"):
      return static_cast<uint32_t>(sizeof(uint64_t) * RequireRouteDevice("mDevice is NULL").GetIssueDetector().mReporterIDs.Copy().size());
    // The sub-ports are really collected just to be counted, with one host call per associated
    // port. Reading the property repeats that work, so these sizes are not cheap. The selector
    // pairing must stay the same as in GetPropertyData: 'avch' with 'pasb' and 'ench' with 'pacs'.
    case FC("avch"):
      return static_cast<uint32_t>(sizeof(uint32_t) * CollectInputSubPorts(this, {FC("pasb"), kGlobal, 0}).size());
    case FC("ench"):
      return static_cast<uint32_t>(sizeof(uint32_t) * CollectInputSubPorts(this, {FC("pacs"), kGlobal, 0}).size());
    // Covers the own rows that carry a single 32-bit value, such as 'qfsz', 'ssvc' and 'aeen'. A
    // new row with a wider value must be added above, or its exact size check will use 4.
    default:
      return 4;
  }
}

void Orvex_Device::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  // The expected size comes from GetPropertyDataSize, so the size a client is told and the size
  // that is accepted cannot drift apart. It is a lambda, not a step for all selectors, because
  // some rows take a minimum and others leave the check to the callee.
  const auto exact = [&] {
    CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  };
  const auto minimum = [&] {
    CheckPropertyDataSizeMinimum(inAddress, ioDataSize,
                                 GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  };
  // Hands over ioDataSize by reference, so the route device itself reports how much it wrote.
  const auto forward = [&] {
    RequireRouteDevice("mDevice is NULL").GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                                          outData);
  };
  const CorvailPropertySelector selector = inAddress.mSelector;
  switch (AnswerOf(selector)) {
    case Answer::kBase:
      HP_Device::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      // Runs after the base class has filled the buffer, so the log shows the value the client
      // gets. If the base class throws, nothing is logged.
      LogVolumeRead(inAddress, outData);
      return;
    case Answer::kRoute:
    case Answer::kRouteFixed:
      exact();
      forward();
      return;
    case Answer::kRouteMinimum:
      minimum();
      forward();
      return;
    case Answer::kControl:
      // No size check is made here: the control receives the caller's size and buffer directly.
      RequireOutputVolumeControl().GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                                   outData);
      return;
    case Answer::kOwn:
      break;
  }
  // A read of a write-only property ends normally with 0 bytes instead of throwing, and leaves
  // outData untouched. It comes before the size checks, so the caller's buffer size does not
  // matter.
  if (const char* name = WriteOnlyName(selector)) {
    ioDataSize = 0;
    OX_LOG(kLogLevel_Error, kArea, "%s is a write-only property", name);
    return;
  }
  switch (selector) {
    case FC("adid"): case FC("rmid"): case FC("gtid"): case FC("bfsr"): case FC("ddst"): case FC("dsts"):
    case FC("dsrc"): case FC("srcs"): case FC("thsr"): case FC("vcdr"): case FC("vcdt"):
      exact();
      forward();
      return;
    case FC("ncyc"):
      exact();
      // The client's qualifier is dropped on purpose of this row's call, which passes 0 and null.
      // The write path for 'ncyc' does the same.
      RequireRouteDevice("mDevice is NULL").GetPropertyData(inAddress, 0, nullptr, ioDataSize, outData);
      return;
    case FC("airs"):
      // There is no exact check as there is for 'gtid'. The list is copied again here, and the
      // helper is given the caller's size along with it.
      StoreVectorAsPropertyData(RequireRouteDevice("mDevice is NULL").GetIssueDetector().mReporterIDs.Copy(), ioDataSize, outData);
      return;
    case FC("nsrt"): {
      exact();
      // Goes through the helper rather than the base class so that the haptic scaling is applied
      // to what clients see.
      const double rate = GetClientNominalSampleRate(inAddress);
      std::memcpy(outData, &rate, sizeof(rate));
      ioDataSize = sizeof(rate);
      return;
    }
    case FC("pmac"):
      exact();
      StorePropertyData(RequireRouteDevice("mDevice is NULL").IsPolicyMuted(), ioDataSize, outData);
      return;
    case FC("qfsz"):
      exact();
      StorePropertyData(GetIOBufferFrameSize(), ioDataSize, outData);
      return;
    case FC("oswg"): {
      exact();
      // Having no workgroup is a valid answer: the client gets a null handle and a full-size
      // result, not an error.
      void* handle = mIOWorkgroup != nullptr ? mIOWorkgroup->GetHandle() : nullptr;
      std::memcpy(outData, &handle, sizeof(handle));
      ioDataSize = sizeof(handle);
      return;
    }
    case FC("vdtp"):
      minimum();
      // The 4 bytes written, whatever room the caller gave.
      StorePropertyData(mIdentity.mDeviceType, ioDataSize, outData);
      return;
    case FC("copm"): {
      minimum();
      const float crossfade = RequireRouteDevice("mDevice is NULL").GetDSPParameter(FC("dspg"), FC("xfde"), 0);
      // The float parameter is cut towards zero, so 1.0 reads as 1 and 0.7 would read as 0. The
      // write path stores whole numbers as floats, so a value such as 1 survives the round trip.
      StorePropertyData(static_cast<uint32_t>(crossfade), ioDataSize, outData);
      return;
    }
    case FC("dch2"):
      // Size checking is left to the helper, because its two paths check in different places.
      GetPreferredStereoChannels(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      return;
    case FC("dacs"):
      exact();
      StoreRetainedArray(CollectActiveStreams(inAddress.mScope, PortTypesOf(inQualifierDataSize, inQualifierData)),
                         ioDataSize, outData);
      return;
    case FC("dcps"):
      exact();
      StoreRetainedArray(CollectConnectedPorts(inAddress.mScope, PortTypesOf(inQualifierDataSize, inQualifierData)),
                         ioDataSize, outData);
      return;
    case FC("dacp"): case FC("uppo"): {
      exact();
      // A single 4-byte qualifier is tolerated but its value is not read, so it does not filter
      // the result. Any other length breaks the precondition.
      OX_PRECONDITION(kArea, inQualifierDataSize == 0 || inQualifierDataSize == 4);
      std::set<uint32_t> ports;
      // Global scope gives the union of both sets, with a port found in both listed once. A scope
      // that is none of the three gives an empty array.
      if (inAddress.mScope == kInput || inAddress.mScope == kGlobal) ports.insert(mInputPortIDs.begin(), mInputPortIDs.end());
      if (inAddress.mScope == kOutput || inAddress.mScope == kGlobal) ports.insert(mOutputPortIDs.begin(), mOutputPortIDs.end());
      StoreRetainedArray(ports, ioDataSize, outData);
      return;
    }
    case FC("cfsz"): {
      exact();
      uint32_t frames = 0;
      // The buffer works in both directions: it arrives holding the frame count the client asks
      // about and leaves holding the answer. The request has to be copied out before the store
      // below overwrites it, and the exact check above makes sure 4 bytes are there to read.
      std::memcpy(&frames, outData, sizeof(frames));
      StorePropertyData(CalculateBufferFrameSize(frames), ioDataSize, outData);
      return;
    }
    case FC("ssvc"):
      exact();
      StorePropertyData(GetSystemSoundVolumeCapScalar(), ioDataSize, outData);
      return;
    case FC("aeen"):
      exact();
      StorePropertyData(uint32_t{(inAddress.mScope == kInput ? mInputEnhancementEnabled : mOutputEnhancementEnabled) ? 1u : 0u},
                        ioDataSize, outData);
      return;
    case FC("hwlt"): {
      exact();
      // The address is rebuilt with element 0, so whichever element the client named, the route
      // device is asked for the whole direction. HasProperty has already ruled out scopes other
      // than input and output.
      const CorvailPropertyAddress latency{FC("hwlt"), inAddress.mScope == kInput ? kInput : kOutput, 0};
      uint32_t size = sizeof(uint32_t);
      RequireRouteDevice("mDevice is NULL").GetPropertyData(latency, 0, nullptr, size, outData);
      ioDataSize = sizeof(uint32_t);
      return;
    }
    case FC("avch"): case FC("ench"): {
      // Any buffer that is large enough will do. With 3 sub-ports a client may offer 64 bytes, and
      // ioDataSize comes back as 12.
      minimum();
      const std::vector<uint32_t> subPorts =
          CollectInputSubPorts(this, {selector == FC("ench") ? FC("pacs") : FC("pasb"), kGlobal, 0});
      OX_LOG(kLogLevel_Minutiae, kArea, "VudirOdadozGetPropertyData(%s) will return %s.",
             PropertyAddressToString(inAddress).c_str(), FourCCListToString(subPorts).c_str());
      // An empty list skips the copy and reports 0 bytes, which is a successful read.
      if (!subPorts.empty()) std::memcpy(outData, subPorts.data(), subPorts.size() * sizeof(uint32_t));
      ioDataSize = static_cast<uint32_t>(subPorts.size() * sizeof(uint32_t));
      return;
    }
    // Each kOwn selector either has a row above or has returned as write-only, so this catches one
    // that is added to AnswerOf without a row here.
    default:
      HP_Device::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      return;
  }
}

void Orvex_Device::LogVolumeRead(const CorvailPropertyAddress& inAddress, const void* inData) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  if (selector != FC("volm") && selector != FC("mute") && selector != FC("?vls")) return;
  // Tested before the address and device descriptions are built, so ordinary volume reads do not
  // pay for text that nobody logs.
  if (!IsLogLevelEnabled(kLogLevel_Minutiae, ChooseLogScope(kArea, kLogArea_Volume))) return;
  if (selector == FC("volm")) {
    float value = 0.0f;
    std::memcpy(&value, inData, sizeof(value));
    OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume, "%s on device %s: %f.", PropertyAddressToString(inAddress).c_str(),
            GetDescription().c_str(), static_cast<double>(value));
    if (inAddress.mElement != 0) {
      OX_LOG(kLogLevel_Minutiae, kArea, "Individual volume %f for %u", static_cast<double>(value), inAddress.mElement);
    }
    return;
  }
  // 'mute' and '?vls' carry integers, so they must not go through the float path above, which
  // would print their bits as a meaningless fraction.
  uint32_t value = 0;
  std::memcpy(&value, inData, sizeof(value));
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume, "%s on device %s: %u.", PropertyAddressToString(inAddress).c_str(),
          GetDescription().c_str(), value);
}

// ---------------------------------------------------------------------------------------------
Orvex_LevelControl& Orvex_Device::RequireOutputVolumeControl() const {
  // A missing control counts as a broken precondition, not as a property error. The selectors
  // answered by the control rely on it existing.
  OX_PRECONDITION(kArea, mOutputVolumeControl != nullptr);
  return *mOutputVolumeControl;
}

const std::set<uint32_t>& Orvex_Device::GetPorts(bool inIsOutput) const {
  // The returned reference is to the live member set, so the caller has to hold the state mutex
  // for as long as it uses the set, not just during this call.
  OX_PRECONDITION(kArea, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  return inIsOutput ? mOutputPortIDs : mInputPortIDs;
}

// Gathers stream object IDs for the scope, optionally limited to streams that carry one of the
// given port types. With several types, matching any one is enough. A scope other than input,
// output or global visits nothing and gives an empty set.
std::set<uint32_t> Orvex_Device::CollectActiveStreams(CorvailPropertyScope inScope,
                                                      const std::vector<uint32_t>& inPortTypes) const {
  std::set<uint32_t> streams;
  const auto visit = [&](bool isInput) {
    for (HP_Stream* stream : GetStreams(isInput)) {
      const auto* oxStream = dynamic_cast<const Orvex_Stream*>(stream);
      // With no types given, every stream counts, including those that are not Orvex_Stream
      // objects.
      if (inPortTypes.empty()) {
        streams.insert(stream->GetObjectID());
        continue;
      }
      // The port type test needs the underlying stream, which an Orvex_Stream alone provides.
      // Other streams are therefore left out as soon as a type filter is present.
      if (oxStream == nullptr) continue;
      const bool carries = std::any_of(inPortTypes.begin(), inPortTypes.end(), [&](uint32_t type) {
        return Orvex_Stream::StreamHasPortType(oxStream->GetUnderlyingStream(), type);
      });
      if (carries) streams.insert(stream->GetObjectID());
    }
  };
  if (inScope == kInput || inScope == kGlobal) visit(true);
  if (inScope == kOutput || inScope == kGlobal) visit(false);
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing,
          "Returning active streams for device id %s, scope '%s' and OrvexPortTypes %s: %s",
          std::to_string(GetObjectID()).c_str(), FourCCToString(inScope).c_str(),
          FourCCListToString(inPortTypes).c_str(), QBArrayToString(VLQBArray::FromUInt32Set(streams).Get()).c_str());
  return streams;
}

std::set<uint32_t> Orvex_Device::CollectConnectedPorts(CorvailPropertyScope inScope,
                                                       const std::vector<uint32_t>& inPortTypes) const {
  PortFilter filter;
  filter.mPortTypes = inPortTypes;
  // Works in two stages: the route device selects the connected ports by type, then CollectPortIDs
  // applies the scope and swaps the ports for their published IDs. A connected port without a
  // published ID does not appear in the result.
  const PortList ports = RequireRouteDevice("mDevice is NULL").CopyConnectedPortsOnDevices(filter);
  const std::set<uint32_t> found = CollectPortIDs(ports, inScope);
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing,
          "Returning connected ports for device id %s, scope '%s' and OrvexPortTypes %s: %s",
          std::to_string(GetObjectID()).c_str(), FourCCToString(inScope).c_str(),
          FourCCListToString(inPortTypes).c_str(), QBArrayToString(VLQBArray::FromUInt32Set(found).Get()).c_str());
  return found;
}

// Walks from the input streams to their associated ports and on to the sub-ports of each port. The
// result keeps that order and is not made unique, so a port shared by two streams contributes its
// sub-ports twice. Failures throw, and no partial list is returned.
std::vector<uint32_t> Orvex_Device::CollectInputSubPorts(const Orvex_Device* inDevice,
                                                         const CorvailPropertyAddress& inSubPortsAddress) {
  OX_THROW_IF(kArea, inDevice == nullptr, std::logic_error, "inDevice is NULL.");
  // The address goes to every port unchanged, so a wrong selector, scope or element is refused as
  // a programming error before any port is asked.
  OX_THROW_IF(kArea,
              (inSubPortsAddress.mSelector != FC("pacs") && inSubPortsAddress.mSelector != FC("pasb")) ||
                  inSubPortsAddress.mScope != kGlobal || inSubPortsAddress.mElement != 0,
              std::logic_error,
              "inSubPortsAddress must be kOrvexPortPropertyAvailableSubPorts or kOrvexPortPropertyActiveSubPorts.");
  std::vector<uint32_t> subPorts;
  const CorvailPropertyAddress associated{FC("saps"), kGlobal, 0};
  const std::vector<HP_Stream*>& streams = inDevice->GetStreams(true);
  for (uint32_t index = 0; index < streams.size(); ++index) {
    HP_Stream* stream = streams[index];
    OX_THROW_IF(kArea, stream == nullptr, std::runtime_error,
                "inDevice->GetStreamByIndex(kOXInputStream, %u) returned NULL.", index);
    // Stays null when the stream lacks the property, so that case and a null answer both end in
    // the warning below, and the walk goes on with the next stream.
    QBArrayRef ports = nullptr;
    if (stream->HasProperty(associated)) {
      uint32_t size = sizeof(ports);
      stream->GetPropertyData(associated, 0, nullptr, size, &ports);
    }
    const VLQBArray portArray(ports, true);
    if (ports == nullptr) {
      OX_LOG(kLogLevel_Warning, kArea, "An input stream (%p / index %u) reports having no associated ports.",
             static_cast<const void*>(stream), index);
      continue;
    }
    for (uint32_t item = 0; item < QBArrayGetCount(ports); ++item) {
      uint32_t portID = 0;
      OX_THROW_STATUS_IF(kArea, !portArray.GetUInt32(item, portID), kWhat,
                         "Associated ports QBArray contained a non-UInt32 value.");
      // 0 is not a usable object ID, and asking the host about it would make the whole collection
      // fail at the status check.
      if (portID == 0) continue;
      QBArrayRef subPortArray = nullptr;
      uint32_t size = sizeof(subPortArray);
      // Asked through the host's object interface, since here the port is known by its ID alone.
      // One port that fails aborts the whole call.
      const CorvailStatus status =
          CorvailObjectGetPropertyData(portID, &inSubPortsAddress, 0, nullptr, &size, &subPortArray);
      OX_THROW_IF_ERROR(kArea, status, "Failed to get subports for port ID %u.", portID);
      const VLQBArray held(subPortArray, true);
      // A port may succeed and still return a null array, which counts as having no sub-ports. The
      // null test must come before the count is read.
      for (uint32_t sub = 0; subPortArray != nullptr && sub < QBArrayGetCount(subPortArray); ++sub) {
        uint32_t subPortID = 0;
        OX_THROW_STATUS_IF(kArea, !held.GetUInt32(sub, subPortID), kWhat,
                           "Sub-port QBArray contained a non-UInt32 value.");
        subPorts.push_back(subPortID);
      }
    }
  }
  return subPorts;
}

std::set<uint32_t> Orvex_Device::CollectPortIDs(const PortList& inPorts, CorvailPropertyScope inScope) {
  std::set<uint32_t> ids;
  PortFilter filter;
  // The scope changes nothing but the filter criteria. Anything that is neither input nor output
  // uses the third value, as global does. The port list itself is not narrowed here: the filter
  // takes effect in the ID lookup.
  filter.mCriteria = inScope == kInput ? 0x2AA8A8Au : inScope == kOutput ? 0x2AA8A9Au : 0x2AA8AAAu;
  for (const std::shared_ptr<Port>& port : inPorts) {
    OX_PRECONDITION(kArea, port != nullptr);
    // Ports that the manager gives no ID for under this filter are skipped without a message. The
    // set also folds repeated IDs into one.
    if (const CorvailObjectID id = FindPublishedPortID(port, filter)) ids.insert(id);
  }
  return ids;
}

// ---------------------------------------------------------------------------------------------
double Orvex_Device::GetClientNominalSampleRate(const CorvailPropertyAddress& inAddress) const {
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  // Starts from the base class's rate, which is the device-side one. With a haptic output stream,
  // 48000 is reported to the client as 3000. SetNominalSampleRateForClient applies the opposite
  // factor of 16, so the two must be changed together.
  HP_Device::GetPropertyData(inAddress, 0, nullptr, size, &rate);
  // Haptic streams carry sixteen samples per client frame.
  if (HasHapticOutputStream()) rate *= 0.0625;
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_SampleRate, "Client request to get nominal sample rate (%f) on OXT %s.",
          rate, GetDescription().c_str());
  return rate;
}

uint32_t Orvex_Device::CalculateBufferFrameSize(uint32_t inRequested) const {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to calculate buffer frame size without an active device");
  const CorvailPropertyAddress address{FC("cfsz"), kGlobal, 0};
  // An unsupported query is not an error: the request comes back unchanged, so 512 in gives 512
  // out. A route device that has the property may return a different number.
  if (!mDevice->HasProperty(address)) {
    const TL::QB::StringRef uid(mDevice->CopyDeviceUID());
    OX_LOG(kLogLevel_Details, kArea,
           "Active device with UID '%s' does not implement the property kCorvailDevicePropertyCalculateBufferFrameSize",
           uid.get() != nullptr ? QBStringToStdString(uid.get()).c_str() : "");
    return inRequested;
  }
  uint32_t frames = inRequested;
  uint32_t size = sizeof(frames);
  // The frame count goes in and out through the same variable, just as in the client's own call.
  mDevice->GetPropertyData(address, 0, nullptr, size, &frames);
  return frames;
}

// Finds the lowest cap in decibels among the output ports and converts it to the volume control's
// scalar scale. A result of 1.0 means no cap.
float Orvex_Device::GetSystemSoundVolumeCapScalar() const {
  OX_PRECONDITION(kArea, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  const uint32_t category = RequireRouteDevice("mDevice is NULL").GetRouteRecord().mCategory;
  // Decided before any port is looked at, so caps in the database have no effect in these
  // categories and the volume control is not needed.
  if (IsBroadcastCategory(category)) {
    OX_LOG(kLogLevel_Info, kArea,
           "Returning 1.0 for SystemSoundVolumeCap for OXT '%s' since we're in broadcast category '%s'",
           mIdentityText.c_str(), FourCCToString(category).c_str());
    return 1.0f;
  }
  // Starting at 0 dB means a cap can lower the result but never raise it. Ports capped at -6 and
  // -10 give -10, a port without a row counts as 0, and a positive entry is ignored.
  float cap = 0.0f;
  for (const uint32_t portID : mOutputPortIDs) {
    const std::shared_ptr<Port> port = FindPublishedPort(portID);
    if (port == nullptr) continue;
    const SystemSoundVolumeCap* row = FindSystemSoundVolumeCapRow(port->GetPortType(), port->GetSubType());
    cap = std::min(cap, row != nullptr ? row->mCap : 0.0f);
  }
  float scalar = 1.0f;
  // Tests for "not zero" with a tolerance that is relative above 1 and absolute below it. At 0 dB
  // the test fails and the scalar stays 1.0 without using the control. At -12 dB the limit is
  // about 0.0000014, so the control converts the value.
  if (std::fabs(cap) > std::max(std::fabs(cap), 1.0f) * 1.1920929e-7f) {
    scalar = RequireOutputVolumeControl().DecibelsToScalar(cap);
  }
  OX_LOG(kLogLevel_Info, kArea, "SystemSoundVolumeCap for OXT '%s' is %f dB, %f scalar", mIdentityText.c_str(),
         static_cast<double>(cap), static_cast<double>(scalar));
  return scalar;
}

void Orvex_Device::GetPreferredStereoChannels(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  // The override applies to output scope alone. Other scopes, and routes without custom channels,
  // get the base class's answer along with its own size check.
  if (inAddress.mScope == kOutput && mDevice != nullptr && mDevice->DefinesCustomPreferredOutputChannelsForStereo()) {
    // Checked here because the caller has not looked at the size yet, and the copy below writes
    // two 32-bit channel numbers.
    CheckPropertyDataSizeMinimum(inAddress, ioDataSize, 8);
    const std::pair<uint32_t, uint32_t> channels = mDevice->GetCustomPreferredOutputChannelsForStereo();
    const uint32_t pair[2] = {channels.first, channels.second};
    std::memcpy(outData, pair, sizeof(pair));
    ioDataSize = sizeof(pair);
    return;
  }
  HP_Device::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Orvex_Device::IdentifySpeechDetectionDevice() {
  // Does nothing for other device types or without a route device, so it can be called without
  // testing either first.
  if (mDevice == nullptr || mIdentity.mDeviceType != FC("vspd")) return;
  OX_LOG(kLogLevel_Details, kArea, "Identifying speech detection OXT (%s) for the HAL.",
         mDevice->GetDescription().c_str());
  const uint32_t one = 1;
  mDevice->SetPropertyData({FC("sddr"), kGlobal, 0}, 0, nullptr, sizeof(one), &one);
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                   const CorvailTimeStamp* inWhen) {
  VLMutex& stateMutex = GetGlobalRoutingMutex();
  VLMutex::Locker locker(stateMutex);
  // The order of the checks matters: presence, qualifier, data pointer, then settability. The
  // logging that follows reads through inData, so it relies on the pointer check. Sizes are
  // checked later, case by case, because the cases need different rules.
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  const CorvailPropertySelector selector = inAddress.mSelector;
  LogVolumeWrite(inAddress, inDataSize, inData);

  const auto exact = [&] {
    CheckPropertyDataSizeExact(inAddress, inDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  };
  const auto forward = [&] {
    RequireRouteDevice("mDevice is NULL").SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                                          inData);
  };
  switch (selector) {
    case FC("nsrt"): {
      exact();
      double rate = 0.0;
      std::memcpy(&rate, inData, sizeof(rate));
      SetNominalSampleRateForClient(rate);
      break;
    }
    // Passes the client's frame count on once it is known to be exactly 4 bytes.
    case FC("qfsz"):
      exact();
      SetIOBufferFrameSizeSilently(ReadPropertyData<uint32_t>(inDataSize, inData));
      break;
    case FC("aeen"): {
      exact();
      const uint32_t value = ReadPropertyData<uint32_t>(inDataSize, inData);
      const bool isInput = inAddress.mScope == kInput;
      OX_LOG2(kLogLevel_Details, kArea, kLogArea_DSP, "Client request to %s %s audio enhancement processing",
              value == 1 ? "enable" : "disable", isInput ? "input" : "output");
      ChangedPropertyList changes;
      // The value 1 enables and any other value, such as 2, disables. Changes are gathered in a
      // list instead of being announced from inside, because the state mutex is still held at this
      // point.
      SetEnhancementProcessingEnabled(isInput, value == 1, changes);
      if (!changes.IsEmpty()) {
        // Listeners are told with the state mutex released, so that handling a change does not
        // have to wait for this thread. The unlocker takes the mutex back at the end of the block.
        // State read before this point may have changed by then.
        VLMutex::Unlocker unlocker(stateMutex);
        changes.Send();
      }
      break;
    }
    case FC("xvol"):
      // No exact() here: the helper checks scope and size itself.
      RegisterClientVolumeHandler(inAddress.mScope, inDataSize, inData);
      break;
    case FC("xhvo"): {
      exact();
      ExternalVolumeHandlerRecord handler;
      std::memcpy(&handler, inData, sizeof(handler));
      OX_LOG2(kLogLevel_Details, kArea, kLogArea_Volume, "Client registering external hardware volume handler %p",
              reinterpret_cast<void*>(static_cast<uintptr_t>(handler.mCallback)));
      // An empty record skips the check and is passed on, while any other must resolve to
      // something the host issued. Unlike 'xvol', the handler goes to
      // ExternalHardwareVolumeHandler and not to this device's volume control.
      OX_THROW_STATUS_IF(kArea, !handler.IsEmpty() && handler.Resolve() == nullptr, kNope,
                         "Attempt to register an external hardware volume handler the host did not issue.");
      ExternalHardwareVolumeHandler::Set(handler);
      break;
    }
    case FC("flus"):
      exact();
      // A route device without the property makes the write succeed with no effect, whereas having
      // no route device at all is an error.
      if (RequireRouteDevice("mDevice is NULL").HasProperty(inAddress)) forward();
      break;
    case FC("copm"):
      exact();
      RequireRouteDevice("mDevice is NULL")
          .SetDSPParameter(FC("dspg"), FC("xfde"), 0,
                           static_cast<float>(ReadPropertyData<uint32_t>(inDataSize, inData)));
      break;
    case FC("ncyc"):
      exact();
      RequireRouteDevice("mDevice is NULL").SetPropertyData(inAddress, 0, nullptr, inDataSize, inData);
      break;
    // Same minimum size rule as on the read side, so a client may pass more than the reported
    // size. The full inDataSize is forwarded.
    case FC("srdd"): case FC("srnd"):
      CheckPropertyDataSizeMinimum(inAddress, inDataSize,
                                   GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      forward();
      break;
    default:
      if (IsForwardedWrite(selector)) {
        exact();
        forward();
      } else {
        // The one path that uses inWhen. Volume and mute writes end up here.
        HP_Device::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
      }
      break;
  }
  // Placed after the switch, so it logs individual channel volumes that were accepted: a write
  // that throws never gets here. Element 0 is left out. The size test guards the copy, since no
  // exact check is made in this method for 'volm'.
  if (selector == FC("volm") && inAddress.mElement != 0 && inDataSize >= sizeof(float)) {
    float value = 0.0f;
    std::memcpy(&value, inData, sizeof(value));
    OX_LOG(kLogLevel_Details, kArea, "Applying Individual volume %f to %u", static_cast<double>(value),
           inAddress.mElement);
  }
}

void Orvex_Device::LogVolumeWrite(const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                  const void* inData) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  // This runs before any size check in SetPropertyData, so it has to protect its own 4-byte
  // copies. A write that is too short goes unlogged here and is judged later.
  if (inDataSize < sizeof(uint32_t)) return;
  if (selector == FC("mute") || selector == FC("mvod")) {
    uint32_t value = 0;
    std::memcpy(&value, inData, sizeof(value));
    OX_LOG2(kLogLevel_Note, kArea, kLogArea_Volume, "%s on device %s: %u.", PropertyAddressToString(inAddress).c_str(),
            GetDescription().c_str(), value);
  } else if (selector == FC("volm")) {
    float value = 0.0f;
    std::memcpy(&value, inData, sizeof(value));
    OX_LOG2(kLogLevel_Note, kArea, kLogArea_Volume, "%s on device %s: %f.", PropertyAddressToString(inAddress).c_str(),
            GetDescription().c_str(), static_cast<double>(value));
  }
}

void Orvex_Device::SetNominalSampleRateForClient(double inRate) {
  uint64_t bits = 0;
  std::memcpy(&bits, &inRate, sizeof(bits));
  // Both trace codes carry the client's own rate as raw bits, before any haptic scaling, so the
  // start and end of one request can be matched. A refused rate leaves the first without the
  // second.
  logging::TraceCode(0x21040809, bits);
  OX_LOG2(kLogLevel_Note, kArea, kLogArea_SampleRate, "Client request to set nominal sample rate to %f on OXT %u.",
          inRate, GetObjectID());
  double rate = inRate;
  bool supported = true;
  if (HasHapticOutputStream()) {
    // Undoes the scaling that clients see on reads. Asking for 3000 gives 48000 and is accepted,
    // while asking for 48000 gives 768000 and is refused. Multiplying by 16 is exact in binary
    // floating point, so the equality test is reliable for this.
    rate *= 16.0;
    supported = rate == 48000.0;
  } else {
    for (const bool isInput : {true, false}) {
      for (HP_Stream* stream : GetStreams(isInput)) {
        // Every stream that has a format list must support the rate, and one refusal is final
        // because supported is tested first. Streams without a format list have no say, so a
        // device with no lists at all accepts any rate.
        if (supported && stream->GetFormatList() != nullptr) supported = stream->GetFormatList()->SupportsSampleRate(rate);
      }
    }
  }
  if (!supported) {
    OX_LOG(kLogLevel_Details, kArea,
           "Attempt to set unsupported value for kCorvailDevicePropertyNominalSampleRate (%f). Poor form but not likely "
           "a serious issue. Quietly returning failure.",
           rate);
    // Thrown before anything is changed, so a refused request leaves the current rate in place.
    throw VLException(kCorvailDeviceUnsupportedFormatError);
  }
  SetSampleRateSynchronously(rate);
  logging::TraceCode(0x2104080a, bits);
}

void Orvex_Device::SetEnhancementProcessingEnabled(bool inIsInput, bool inEnable, ChangedPropertyList& ioChanges) {
  OX_THROW_IF_NULL(kArea, mDevice, std::logic_error, "mDevice is NULL");
  // Latency has to be read before the DSP is switched, since switching can change it and the two
  // readings are compared below.
  const uint32_t latencyBefore = GetLatency(inIsInput);
  // The first argument is true for output, the opposite sense of inIsInput, hence the negation.
  const CorvailStatus status = mDevice->SetDSPEnabled(!inIsInput, inEnable);
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Error %u %s %s enhancement processing on the active aggregate device",
                 static_cast<uint32_t>(status), inEnable ? "enabling" : "disabling", inIsInput ? "input" : "output");
    // Leaves before the flag or the change list is touched, so after a failure 'aeen' still reads
    // as it did before.
    throw VLException(status);
  }
  const uint32_t latencyAfter = GetLatency(inIsInput);
  bool& flag = inIsInput ? mInputEnhancementEnabled : mOutputEnhancementEnabled;
  const bool before = flag;
  flag = inEnable;
  const CorvailPropertyScope scope = inIsInput ? kInput : kOutput;
  // The two changes are independent. Enabling what is already enabled adds no 'aeen' entry, but a
  // latency that went from 128 to 640 still adds 'ltnc'. The caller sends the list.
  if (before != inEnable) ioChanges.Add(this, {FC("aeen"), scope, 0});
  if (latencyBefore != latencyAfter) ioChanges.Add(this, {FC("ltnc"), scope, 0});
}

void Orvex_Device::RegisterClientVolumeHandler(CorvailPropertyScope inScope, uint32_t inDataSize, const void* inData) {
  // Checked again here although HasProperty already limits 'xvol' to output, because the handler
  // is stored in the output control and would otherwise be applied to the wrong direction.
  OX_THROW_STATUS_IF(kArea, inScope != kOutput, kCorvailHardwareUnsupportedOperationError,
                     "an external volume handler is only supported for output");
  const CorvailPropertyAddress address{FC("xvol"), inScope, 0};
  // The size must be settled before the copy below, which reads a whole record from the client's
  // buffer.
  CheckPropertyDataSizeExact(address, inDataSize, sizeof(ExternalVolumeHandlerRecord));
  ExternalVolumeHandlerRecord handler;
  std::memcpy(&handler, inData, sizeof(handler));
  OX_THROW_STATUS_IF_NULL(kArea, mOutputVolumeControl, kWhat,
                          "attempt to register external volume handler when output master volume control is NULL");
  OX_LOG2(kLogLevel_Details, kArea, kLogArea_Volume, "Client registering external volume handler %p",
          reinterpret_cast<void*>(static_cast<uintptr_t>(handler.mCallback)));
  // Only a handle the host issued to an in-process client is ever kept, never a raw address.
  OX_THROW_STATUS_IF(kArea, !handler.IsEmpty() && handler.Resolve() == nullptr, kNope,
                     "Attempt to register an external volume handler the host did not issue.");
  // Reached once scope, size, control and handle have all passed, so a refused registration leaves
  // the earlier handler in place. An empty record also gets this far, since the handle check lets
  // it through.
  mOutputVolumeControl->SetExternalVolumeHandler(handler);
}

}  // namespace ox
