// Records, statuses, selectors and callback types of the host audio framework.
// Plain data: usable from any thread, IO threads included. No state, no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "corvail/FourCC.h"
#include "fennick/QBBase.h"

// ---------------------------------------------------------------------------------------------
// Scalar types
typedef int32_t CorvailStatus;
typedef uint32_t CorvailObjectID;
typedef uint32_t CorvailClassID;
typedef uint32_t CorvailPropertySelector;
typedef uint32_t CorvailPropertyScope;
typedef uint32_t CorvailPropertyElement;

struct CorvailPropertyAddress {
  CorvailPropertySelector mSelector;
  CorvailPropertyScope mScope;
  CorvailPropertyElement mElement;
};
static_assert(sizeof(CorvailPropertyAddress) == 12, "property address is three words");

// ---------------------------------------------------------------------------------------------
// Time stamps
struct CorvailSMPTETime {
  int16_t mSubframes;
  int16_t mSubframeDivisor;
  uint32_t mCounter;
  uint32_t mType;
  uint32_t mFlags;
  int16_t mHours;
  int16_t mMinutes;
  int16_t mSeconds;
  int16_t mFrames;
};
static_assert(sizeof(CorvailSMPTETime) == 24, "SMPTE time is 24 bytes");

enum : uint32_t {
  kCorvailTimeStampSampleTimeValid = 1u << 0,
  kCorvailTimeStampHostTimeValid = 1u << 1,
  kCorvailTimeStampRateScalarValid = 1u << 2,
  kCorvailTimeStampWordClockTimeValid = 1u << 3,
  kCorvailTimeStampSMPTETimeValid = 1u << 4,
  kCorvailTimeStampSampleHostTimeValid = kCorvailTimeStampSampleTimeValid | kCorvailTimeStampHostTimeValid,
};

struct CorvailTimeStamp {
  double mSampleTime;          // byte 0
  uint64_t mHostTime;          // byte 8: nanoseconds of the monotonic clock
  double mRateScalar;          // byte 16
  uint64_t mWordClockTime;     // byte 24
  CorvailSMPTETime mSMPTETime; // byte 32
  uint32_t mFlags;             // byte 56
  uint32_t mReserved;          // byte 60
};
static_assert(sizeof(CorvailTimeStamp) == 64, "time stamp is 64 bytes");
static_assert(offsetof(CorvailTimeStamp, mHostTime) == 8, "host time at byte 8");
static_assert(offsetof(CorvailTimeStamp, mFlags) == 56, "flags at byte 56");

// Flags of start-at-time and nearest-start-time requests.
enum : uint32_t {
  kCorvailDeviceStartTimeIsInputFlag = 1u << 0,
  kCorvailDeviceStartTimeDontConsultDeviceFlag = 1u << 1,
  kCorvailDeviceStartTimeDontConsultHostFlag = 1u << 2,
};

// ---------------------------------------------------------------------------------------------
// Audio buffers
struct CorvailBuffer {
  uint32_t mNumberChannels;
  uint32_t mDataByteSize;
  void* mData;
};
static_assert(sizeof(CorvailBuffer) == 16, "buffer is 16 bytes");

struct CorvailBufferList {
  uint32_t mNumberBuffers;
  CorvailBuffer mBuffers[1];  // mNumberBuffers of them
};
static_assert(offsetof(CorvailBufferList, mBuffers) == 8, "buffers start at byte 8");

inline constexpr size_t CorvailBufferListSize(uint32_t numberBuffers) {
  return offsetof(CorvailBufferList, mBuffers) + sizeof(CorvailBuffer) * (numberBuffers == 0 ? 1 : numberBuffers);
}

// ---------------------------------------------------------------------------------------------
// Stream formats
struct CorvailStreamBasicDescription {
  double mSampleRate;
  uint32_t mFormatID;
  uint32_t mFormatFlags;
  uint32_t mBytesPerPacket;
  uint32_t mFramesPerPacket;
  uint32_t mBytesPerFrame;
  uint32_t mChannelsPerFrame;
  uint32_t mBitsPerChannel;
  uint32_t mReserved;
};
static_assert(sizeof(CorvailStreamBasicDescription) == 40, "stream format is 40 bytes");

struct CorvailValueRange {
  double mMinimum;
  double mMaximum;
};
static_assert(sizeof(CorvailValueRange) == 16, "value range is two f64");

struct CorvailStreamRangedDescription {
  CorvailStreamBasicDescription mFormat;
  CorvailValueRange mSampleRateRange;
};
static_assert(sizeof(CorvailStreamRangedDescription) == 56, "ranged format is 56 bytes");

enum : uint32_t {
  kCorvailFormatFlagIsFloat = 0x1,
  kCorvailFormatFlagIsBigEndian = 0x2,
  kCorvailFormatFlagIsSignedInteger = 0x4,
  kCorvailFormatFlagIsPacked = 0x8,
  kCorvailFormatFlagIsAlignedHigh = 0x10,
  kCorvailFormatFlagIsNonInterleaved = 0x20,
  kCorvailFormatFlagIsNonMixable = 0x40,
  kCorvailFormatFlagsAreAllClear = 0x80000000,
};
constexpr uint32_t kCorvailFormatLinearPCM = corvail::FourCC("lpcm");

struct CorvailChannelDescription {
  uint32_t mChannelLabel;
  uint32_t mChannelFlags;
  float mCoordinates[3];
};
static_assert(sizeof(CorvailChannelDescription) == 20, "channel description is 20 bytes");

struct CorvailChannelLayout {
  uint32_t mChannelLayoutTag;
  uint32_t mChannelBitmap;
  uint32_t mNumberChannelDescriptions;
  CorvailChannelDescription mChannelDescriptions[1];
};
inline constexpr size_t CorvailChannelLayoutSize(uint32_t descriptions) { return 12 + 20 * size_t{descriptions}; }
constexpr uint32_t kCorvailChannelLabelUnknown = 0xFFFFFFFF;

// ---------------------------------------------------------------------------------------------
// IO procedures and blocks
typedef CorvailStatus (*CorvailDeviceIOProc)(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                             const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                             CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                             void* inClientData);
// An IO procedure ID is opaque to its user; a plain IO procedure may also be passed where an ID is asked.
typedef CorvailDeviceIOProc CorvailDeviceIOProcID;

typedef std::function<void(const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData,
                           const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutputData,
                           const CorvailTimeStamp* inOutputTime)>
    CorvailDeviceIOBlockFunction;
// Shared so that a block keeps its identity (duplicates are found by pointer) and can be retained.
typedef std::shared_ptr<const CorvailDeviceIOBlockFunction> CorvailDeviceIOBlock;

namespace corvail {
// The work queue an IO block runs on. The IO thread calls RunSync and expects the block to have
// run when it returns; an implementation must not allocate on that path.
class IOBlockQueue {
 public:
  virtual ~IOBlockQueue() = default;
  virtual void RunSync(const std::function<void()>& work) = 0;
};
}  // namespace corvail
typedef std::shared_ptr<corvail::IOBlockQueue> CorvailDispatchQueue;

// Stream usage of one IO procedure ('suse'): which of the device's streams of one direction it uses.
struct CorvailStreamUsage {
  void* mIOProc;  // the IO procedure ID
  uint32_t mNumberStreams;
  uint32_t mStreamIsOn[1];  // mNumberStreams of them, each 0 or 1
};
static_assert(offsetof(CorvailStreamUsage, mNumberStreams) == 8, "stream count after the 8-byte ID");
inline constexpr size_t CorvailStreamUsageSize(uint32_t streams) { return 12 + 4 * size_t{streams}; }

// ---------------------------------------------------------------------------------------------
// Listeners
typedef CorvailStatus (*CorvailObjectPropertyListenerProc)(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                           const CorvailPropertyAddress inAddresses[],
                                                           void* inClientData);

// A translation request: the system object's 'uidd', 'pibi', 'bidp' take their input as qualifier.
struct CorvailValueTranslation {
  void* mInputData;
  uint32_t mInputDataSize;
  void* mOutputData;
  uint32_t mOutputDataSize;
};

// ---------------------------------------------------------------------------------------------
// Well-known objects, scopes, elements, wildcards
constexpr CorvailObjectID kCorvailObjectUnknown = 0;
constexpr CorvailObjectID kCorvailObjectSystemObject = 1;

constexpr CorvailPropertyScope kCorvailObjectPropertyScopeGlobal = corvail::FourCC("glob");
constexpr CorvailPropertyScope kCorvailObjectPropertyScopeInput = corvail::FourCC("inpt");
constexpr CorvailPropertyScope kCorvailObjectPropertyScopeOutput = corvail::FourCC("outp");
constexpr CorvailPropertyScope kCorvailObjectPropertyScopePlayThrough = corvail::FourCC("ptru");
constexpr CorvailPropertyScope kCorvailObjectPropertyScopeWildcard = corvail::FourCC("****");
constexpr CorvailPropertySelector kCorvailObjectPropertySelectorWildcard = corvail::FourCC("****");
constexpr CorvailPropertyElement kCorvailObjectPropertyElementMaster = 0;
constexpr CorvailPropertyElement kCorvailObjectPropertyElementWildcard = 0xFFFFFFFF;

// ---------------------------------------------------------------------------------------------
// Class IDs
constexpr CorvailClassID kCorvailObjectClassID = corvail::FourCC("aobj");
constexpr CorvailClassID kCorvailSystemObjectClassID = corvail::FourCC("asys");
constexpr CorvailClassID kCorvailPlugInClassID = corvail::FourCC("aplg");
constexpr CorvailClassID kCorvailDeviceClassID = corvail::FourCC("adev");
constexpr CorvailClassID kCorvailAggregateDeviceClassID = corvail::FourCC("aagg");
constexpr CorvailClassID kCorvailStreamClassID = corvail::FourCC("astr");
constexpr CorvailClassID kCorvailControlClassID = corvail::FourCC("actl");
constexpr CorvailClassID kCorvailLevelControlClassID = corvail::FourCC("levl");
constexpr CorvailClassID kCorvailVolumeControlClassID = corvail::FourCC("vlme");
constexpr CorvailClassID kCorvailBooleanControlClassID = corvail::FourCC("togl");
constexpr CorvailClassID kCorvailMuteControlClassID = corvail::FourCC("mute");
constexpr CorvailClassID kCorvailSelectorControlClassID = corvail::FourCC("slct");
constexpr CorvailClassID kCorvailDataSourceControlClassID = corvail::FourCC("dsrc");
constexpr CorvailClassID kCorvailClockDeviceClassID = corvail::FourCC("aclk");

// ---------------------------------------------------------------------------------------------
// Statuses
constexpr CorvailStatus kCorvailHardwareNoError = 0;
constexpr CorvailStatus kCorvailHardwareNotRunningError = static_cast<CorvailStatus>(corvail::FourCC("stop"));
constexpr CorvailStatus kCorvailHardwareUnspecifiedError = static_cast<CorvailStatus>(corvail::FourCC("what"));
constexpr CorvailStatus kCorvailHardwareUnknownPropertyError = static_cast<CorvailStatus>(corvail::FourCC("who?"));
constexpr CorvailStatus kCorvailHardwareBadPropertySizeError = static_cast<CorvailStatus>(corvail::FourCC("!siz"));
constexpr CorvailStatus kCorvailHardwareIllegalOperationError = static_cast<CorvailStatus>(corvail::FourCC("nope"));
constexpr CorvailStatus kCorvailHardwareBadObjectError = static_cast<CorvailStatus>(corvail::FourCC("!obj"));
constexpr CorvailStatus kCorvailHardwareBadDeviceError = static_cast<CorvailStatus>(corvail::FourCC("!dev"));
constexpr CorvailStatus kCorvailHardwareBadStreamError = static_cast<CorvailStatus>(corvail::FourCC("!str"));
constexpr CorvailStatus kCorvailHardwareUnsupportedOperationError = static_cast<CorvailStatus>(corvail::FourCC("unop"));
constexpr CorvailStatus kCorvailDeviceUnsupportedFormatError = static_cast<CorvailStatus>(corvail::FourCC("!dat"));
constexpr CorvailStatus kCorvailDevicePermissionsError = static_cast<CorvailStatus>(corvail::FourCC("!hog"));
constexpr CorvailStatus kCorvailFormatUnknownFormatError = static_cast<CorvailStatus>(corvail::FourCC("!fmt"));
// The component object model's "no such interface" answer of QueryInterface.
constexpr CorvailStatus kCorvailNoInterfaceError = static_cast<CorvailStatus>(0x80000004u);

// ---------------------------------------------------------------------------------------------
// Selectors: every object
constexpr CorvailPropertySelector kCorvailObjectPropertyBaseClass = corvail::FourCC("bcls");
constexpr CorvailPropertySelector kCorvailObjectPropertyClass = corvail::FourCC("clas");
constexpr CorvailPropertySelector kCorvailObjectPropertyOwner = corvail::FourCC("stdv");
constexpr CorvailPropertySelector kCorvailObjectPropertyName = corvail::FourCC("lnam");
constexpr CorvailPropertySelector kCorvailObjectPropertyModelName = corvail::FourCC("lmod");
constexpr CorvailPropertySelector kCorvailObjectPropertyManufacturer = corvail::FourCC("lmak");
constexpr CorvailPropertySelector kCorvailObjectPropertyElementName = corvail::FourCC("lchn");
constexpr CorvailPropertySelector kCorvailObjectPropertyOwnedObjects = corvail::FourCC("ownd");
constexpr CorvailPropertySelector kCorvailObjectPropertyIdentify = corvail::FourCC("iden");
constexpr CorvailPropertySelector kCorvailObjectPropertySerialNumber = corvail::FourCC("snum");
constexpr CorvailPropertySelector kCorvailObjectPropertyFirmwareVersion = corvail::FourCC("fwvn");

// Selectors: the system object
constexpr CorvailPropertySelector kCorvailHardwarePropertyDevices = corvail::FourCC("dev#");
constexpr CorvailPropertySelector kCorvailHardwarePropertyDefaultInputDevice = corvail::FourCC("dIn ");
constexpr CorvailPropertySelector kCorvailHardwarePropertyDefaultOutputDevice = corvail::FourCC("dOut");
constexpr CorvailPropertySelector kCorvailHardwarePropertyDefaultSystemOutputDevice = corvail::FourCC("sOut");
constexpr CorvailPropertySelector kCorvailHardwarePropertyTranslateUIDToDevice = corvail::FourCC("uidd");
constexpr CorvailPropertySelector kCorvailHardwarePropertyPlugInList = corvail::FourCC("plg#");
constexpr CorvailPropertySelector kCorvailHardwarePropertyTranslateBundleIDToPlugIn = corvail::FourCC("bidp");
constexpr CorvailPropertySelector kCorvailHardwarePropertyPlugInForBundleID = corvail::FourCC("pibi");
constexpr CorvailPropertySelector kCorvailHardwarePropertyUserSessionIsActiveOrHeadless = corvail::FourCC("user");
constexpr CorvailPropertySelector kCorvailHardwarePropertyProcessIsMuted = corvail::FourCC("pmut");
constexpr CorvailPropertySelector kCorvailHardwarePropertySleepingIsAllowed = corvail::FourCC("stmo");
constexpr CorvailPropertySelector kCorvailHardwarePropertyIsInitingOrExiting = corvail::FourCC("inot");
constexpr CorvailPropertySelector kCorvailHardwarePropertyProcessIsMain = corvail::FourCC("main");
constexpr CorvailPropertySelector kCorvailHardwarePropertyPhysicalDevices = corvail::FourCC("rdv#");
constexpr CorvailPropertySelector kCorvailHardwarePropertyClockDevices = corvail::FourCC("clk#");
constexpr CorvailPropertySelector kCorvailClockDevicePropertyDeviceUID = corvail::FourCC("cuid");

// Selectors: plug-ins (the aggregate-device plug-in among them)
constexpr CorvailPropertySelector kCorvailPlugInPropertyBundleID = corvail::FourCC("piid");
constexpr CorvailPropertySelector kCorvailPlugInPropertyDeviceList = corvail::FourCC("dev#");
constexpr CorvailPropertySelector kCorvailPlugInPropertyTranslateUIDToDevice = corvail::FourCC("uidd");
constexpr CorvailPropertySelector kCorvailPlugInCreateAggregateDevice = corvail::FourCC("cagg");
constexpr CorvailPropertySelector kCorvailPlugInDestroyAggregateDevice = corvail::FourCC("dagg");

// Selectors: devices
constexpr CorvailPropertySelector kCorvailDevicePropertyDeviceUID = corvail::FourCC("uid ");
constexpr CorvailPropertySelector kCorvailDevicePropertyModelUID = corvail::FourCC("muid");
constexpr CorvailPropertySelector kCorvailDevicePropertyTransportType = corvail::FourCC("tran");
constexpr CorvailPropertySelector kCorvailDevicePropertyRelatedDevices = corvail::FourCC("akin");
constexpr CorvailPropertySelector kCorvailDevicePropertyClockDomain = corvail::FourCC("clkd");
constexpr CorvailPropertySelector kCorvailDevicePropertyDeviceIsAlive = corvail::FourCC("livn");
constexpr CorvailPropertySelector kCorvailDevicePropertyDeviceIsRunning = corvail::FourCC("goin");
constexpr CorvailPropertySelector kCorvailDevicePropertyDeviceIsRunningSomewhere = corvail::FourCC("gone");
constexpr CorvailPropertySelector kCorvailDevicePropertyDeviceCanBeDefaultDevice = corvail::FourCC("dflt");
constexpr CorvailPropertySelector kCorvailDevicePropertyDeviceCanBeDefaultSystemDevice = corvail::FourCC("sflt");
constexpr CorvailPropertySelector kCorvailDevicePropertyLatency = corvail::FourCC("ltnc");
constexpr CorvailPropertySelector kCorvailDevicePropertyStreams = corvail::FourCC("stm#");
constexpr CorvailPropertySelector kCorvailDevicePropertyControlList = corvail::FourCC("ctrl");
constexpr CorvailPropertySelector kCorvailDevicePropertySafetyOffset = corvail::FourCC("saft");
constexpr CorvailPropertySelector kCorvailDevicePropertyNominalSampleRate = corvail::FourCC("nsrt");
constexpr CorvailPropertySelector kCorvailDevicePropertyAvailableNominalSampleRates = corvail::FourCC("nsr#");
constexpr CorvailPropertySelector kCorvailDevicePropertyActualSampleRate = corvail::FourCC("asrt");
constexpr CorvailPropertySelector kCorvailDevicePropertyBufferFrameSize = corvail::FourCC("fsiz");
constexpr CorvailPropertySelector kCorvailDevicePropertyBufferFrameSizeRange = corvail::FourCC("fsz#");
constexpr CorvailPropertySelector kCorvailDevicePropertyUsesVariableBufferFrameSizes = corvail::FourCC("vfsz");
constexpr CorvailPropertySelector kCorvailDevicePropertyIOCycleUsage = corvail::FourCC("ncyc");
constexpr CorvailPropertySelector kCorvailDevicePropertyStreamConfiguration = corvail::FourCC("slay");
constexpr CorvailPropertySelector kCorvailDevicePropertyIOProcStreamUsage = corvail::FourCC("suse");
constexpr CorvailPropertySelector kCorvailDevicePropertyPreferredChannelsForStereo = corvail::FourCC("dch2");
constexpr CorvailPropertySelector kCorvailDevicePropertyPreferredChannelLayout = corvail::FourCC("srnd");
constexpr CorvailPropertySelector kCorvailDevicePropertyHogMode = corvail::FourCC("oink");
constexpr CorvailPropertySelector kCorvailDevicePropertyIsHidden = corvail::FourCC("hidn");
constexpr CorvailPropertySelector kCorvailDevicePropertyJackIsConnected = corvail::FourCC("jack");
constexpr CorvailPropertySelector kCorvailDevicePropertyDataSource = corvail::FourCC("ssrc");
constexpr CorvailPropertySelector kCorvailDevicePropertyDataSources = corvail::FourCC("ssc#");
constexpr CorvailPropertySelector kCorvailDevicePropertyDataSourceNameForIDQBString = corvail::FourCC("lscn");
constexpr CorvailPropertySelector kCorvailDevicePropertyVolumeScalar = corvail::FourCC("volm");
constexpr CorvailPropertySelector kCorvailDevicePropertyVolumeDecibels = corvail::FourCC("vold");
constexpr CorvailPropertySelector kCorvailDevicePropertyVolumeRangeDecibels = corvail::FourCC("vdb#");
constexpr CorvailPropertySelector kCorvailDevicePropertyVolumeScalarToDecibels = corvail::FourCC("v2db");
constexpr CorvailPropertySelector kCorvailDevicePropertyVolumeDecibelsToScalar = corvail::FourCC("db2v");
constexpr CorvailPropertySelector kCorvailDevicePropertyMinimumAudibleVolumeDecibels = corvail::FourCC("mavd");
constexpr CorvailPropertySelector kCorvailDevicePropertyMute = corvail::FourCC("mute");
constexpr CorvailPropertySelector kCorvailDevicePropertyPlayThru = corvail::FourCC("thru");
constexpr CorvailPropertySelector kCorvailDevicePropertyIssueReporterIDs = corvail::FourCC("airs");

// Selectors: aggregate devices
constexpr CorvailPropertySelector kCorvailAggregateDevicePropertyFullSubDeviceList = corvail::FourCC("grup");
constexpr CorvailPropertySelector kCorvailAggregateDevicePropertyActiveSubDeviceList = corvail::FourCC("agrp");
constexpr CorvailPropertySelector kCorvailAggregateDevicePropertyComposition = corvail::FourCC("acom");
constexpr CorvailPropertySelector kCorvailAggregateDevicePropertyMasterSubDevice = corvail::FourCC("amst");
constexpr CorvailPropertySelector kCorvailAggregateDevicePropertyClockDevice = corvail::FourCC("apcd");
constexpr CorvailPropertySelector kCorvailAggregateDevicePropertyIsPrivate = corvail::FourCC("priv");
constexpr CorvailPropertySelector kCorvailAggregateDevicePropertyIsStacked = corvail::FourCC("stak");

// Selectors: streams
constexpr CorvailPropertySelector kCorvailStreamPropertyIsActive = corvail::FourCC("sact");
constexpr CorvailPropertySelector kCorvailStreamPropertyDirection = corvail::FourCC("sdir");
constexpr CorvailPropertySelector kCorvailStreamPropertyTerminalType = corvail::FourCC("term");
constexpr CorvailPropertySelector kCorvailStreamPropertyStartingChannel = corvail::FourCC("schn");
constexpr CorvailPropertySelector kCorvailStreamPropertyLatency = corvail::FourCC("ltnc");
constexpr CorvailPropertySelector kCorvailStreamPropertyVirtualFormat = corvail::FourCC("sfmt");
constexpr CorvailPropertySelector kCorvailStreamPropertyAvailableVirtualFormats = corvail::FourCC("sfma");
constexpr CorvailPropertySelector kCorvailStreamPropertyPhysicalFormat = corvail::FourCC("pft ");
constexpr CorvailPropertySelector kCorvailStreamPropertyAvailablePhysicalFormats = corvail::FourCC("pfta");

// Selectors: controls
constexpr CorvailPropertySelector kCorvailControlPropertyScope = corvail::FourCC("cscp");
constexpr CorvailPropertySelector kCorvailControlPropertyElement = corvail::FourCC("celm");
constexpr CorvailPropertySelector kCorvailLevelControlPropertyScalarValue = corvail::FourCC("lcsv");
constexpr CorvailPropertySelector kCorvailLevelControlPropertyDecibelValue = corvail::FourCC("lcdv");
constexpr CorvailPropertySelector kCorvailLevelControlPropertyDecibelRange = corvail::FourCC("lcdr");
constexpr CorvailPropertySelector kCorvailBooleanControlPropertyValue = corvail::FourCC("bcvl");
constexpr CorvailPropertySelector kCorvailSelectorControlPropertyCurrentItem = corvail::FourCC("scci");
constexpr CorvailPropertySelector kCorvailSelectorControlPropertyAvailableItems = corvail::FourCC("scai");

// Transport types
constexpr uint32_t kCorvailDeviceTransportTypeUnknown = 0;
constexpr uint32_t kCorvailDeviceTransportTypeBuiltIn = corvail::FourCC("bltn");
constexpr uint32_t kCorvailDeviceTransportTypeAggregate = corvail::FourCC("grup");
constexpr uint32_t kCorvailDeviceTransportTypeVirtual = corvail::FourCC("virt");
constexpr uint32_t kCorvailDeviceTransportTypeUSB = corvail::FourCC("usb ");
constexpr uint32_t kCorvailDeviceTransportTypeBluetooth = corvail::FourCC("blue");

// ---------------------------------------------------------------------------------------------
// Aggregate description keys ('cagg'): the description is a dictionary; "subdevices" holds one
// array per stack, each with one dictionary per sub-device.
#define kCorvailAggregateDeviceNameKey "name"
#define kCorvailAggregateDeviceUIDKey "uid"
#define kCorvailAggregateDeviceSubDeviceListKey "subdevices"
#define kCorvailAggregateDeviceMasterSubDeviceKey "master"
#define kCorvailAggregateDeviceClockDeviceKey "clock"
#define kCorvailAggregateDeviceIsPrivateKey "private"
#define kCorvailAggregateDeviceKrennKey "Krenn"
#define kCorvailSubDeviceUIDKey "uid"
#define kCorvailSubDeviceDriftCompensationKey "drift"
#define kCorvailSubDeviceDriftCompensationAlgorithmKey "drift algorithm"
#define kCorvailSubDeviceDriftCompensationQualityKey "drift quality"
#define kCorvailSubDeviceI2SSwapKey "I2S Swap Workaround"
#define kCorvailSubDeviceDontPadKey "don't pad"

// The bundle identifier of the host's aggregate-device plug-in.
#define kCorvailAggregatePlugInBundleID "quarnell.audio.V5"
