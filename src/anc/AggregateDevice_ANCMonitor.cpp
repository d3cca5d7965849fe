#include "anc/AggregateDevice_ANCMonitor.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "anc/ANCInterface.h"
#include "anc/AncManager.h"
#include "anc/AudioEANCMonitor.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "dsp/TuningPListMgr.h"
#include "physical/HALPropertySynchronizer.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "product/HardwareModelName.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr StreamCaptureFlags kANCCaptureBit = 0x10;
constexpr uint32_t kDefaultBlockSize = 1024;
const CorvailPropertyAddress kIsRunning{FourCC("goin"), kCorvailObjectPropertyScopeGlobal, 0};

AggregateRouteRecord MonitorRecord(uint32_t inDeviceType, const DiagnosticsContext& inDiagnostics) {
  AggregateRouteRecord record;
  record.mDeviceIdentity = DeviceIdentity{inDeviceType, inDiagnostics.mDeviceIdentity.mContextID};
  record.mCategory = inDiagnostics.mCategoryMode.mCategory;
  record.mMode = inDiagnostics.mCategoryMode.mMode;
  return record;
}

AggregateDevice::PhysicalDeviceList MonitorDevices(const PhysicalDevicePortAssociation& inANCAssociation) {
  AggregateDevice::PhysicalDeviceList devices;
  if (PhysicalDevice* device = inANCAssociation.GetPhysicalDevice()) devices.push_back(device->weak_from_this());
  return devices;
}

// The first port of the record, inputs first; none when it lists none.
Port* FirstPortOf(const PhysicalDevicePortAssociation& inAssociation) {
  for (const auto* side : {&inAssociation.GetInputPortsByStream(), &inAssociation.GetOutputPortsByStream()}) {
    for (const PhysicalDevicePortAssociation::PortsOfStream& ports : *side) {
      if (!ports.empty()) return ports.front();
    }
  }
  return nullptr;
}

// "EANCBlocksize", read once per process.
uint32_t BlockSize() {
  static std::once_flag sOnce;
  static uint32_t sBlockSize = kDefaultBlockSize;
  std::call_once(sOnce, [] {
    static const char* const kKey = "EANCBlocksize";
    int32_t value = 0;
    if (!RunTimeDefaults::GetAppIntegerOrBoolean(kKey, RunTimeDefaults::kOrvexDomain, value)) return;
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Defaults key %s was defined to %d", kKey, value);
    if (value == 0) {
      OX_LOG_ERROR(kLogArea_AggregateDevice, "The value for key %s cannot be <= 0", kKey);
      return;
    }
    sBlockSize = static_cast<uint32_t>(value);
  });
  return sBlockSize;
}

[[noreturn]] void ThrowIllegal() {
  OX_THROW(kLogArea_AggregateDevice, std::logic_error, "calling this function is illegal.");
}

}  // namespace

AggregateDevice_ANCMonitor::AggregateDevice_ANCMonitor(const PhysicalDevicePortAssociation& inANCAssociation,
                                                       PhysicalDevice* inControlDevice, Port* inMicrophonePort,
                                                       Port* inOutputPort, uint32_t inDeviceType,
                                                       const DiagnosticsContext& inDiagnostics,
                                                       IODelegateList inIODelegates)
    : AggregateDevice(std::move(inIODelegates), MonitorRecord(inDeviceType, inDiagnostics),
                      MonitorDevices(inANCAssociation), inANCAssociation.GetPhysicalDevice(), {}, {}),
      mANCDevice(inANCAssociation.GetPhysicalDevice()) {
  PhysicalDevice* const inDevice = mANCDevice;
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, inDevice, std::logic_error, "inDevice is NULL.");
  mTopology = {{inDevice->weak_from_this()}};
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Built topology for single aggregate device:");
  OX_LOG_NOTE(kLogArea_AggregateDevice, "- PhysicalDevice ID %u (uid: \"%s\").", inDevice->GetObjectID(),
              QBStringToStdString(inDevice->CopyUID().Get()).c_str());

  AggregateDescriptionOptions options;
  options.mDriftQuality = 64;
  const AggregateStreamCounts counts{inDevice->GetNumberStreams(false), inDevice->GetNumberStreams(true)};
  mHALAggregateDeviceID = AggregateDeviceUtilities::CreateHALAggregateDevice(mTopology, inDeviceType, counts, options);
  HALAggregateClaim claim(mHALAggregateDeviceID, nullptr);
  mHALIOProcID = AggregateDeviceUtilities::CreateHALIOProcID(mHALAggregateDeviceID, &HALIOProc, this);
  claim.SetIOProcID(mHALIOProcID);
  mRunningStateWaiter = std::make_unique<HALPropertySynchronizer>(mHALAggregateDeviceID, kIsRunning);
  mControlDeviceCallbackInterface = MakeControlDeviceCallbackInterface();
  mANCInterface = std::make_unique<ANCInterface>(PlatformUtilities_Kelvane::GetProductType());
  mDescription = GetDescription();
  mANCPort = FirstPortOf(inANCAssociation);

  const bool mayCapture = (mCaptureFlags & kANCCaptureBit) != 0;
  if (mayCapture) {
    mDataLog = std::make_unique<AudioEANCMonitor>();
    const DeviceIdentity& identity = GetRouteRecord().mDeviceIdentity;
    mIOMonitor = std::make_unique<AudioIOMonitor>(
        true, FourCCToString(identity.mDeviceType) + std::to_string(identity.mContextID));
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Permission to capture ANC audio streams %s been granted.",
              mayCapture ? "has" : "has NOT");

  const uint32_t blockSize = BlockSize();
  const CorvailPropertyAddress frameSize{FourCC("fsiz"), kCorvailObjectPropertyScopeGlobal, 0};
  CorvailObjectSetPropertyData(mHALAggregateDeviceID, &frameSize, 0, nullptr, sizeof(blockSize), &blockSize);
  mANCInterface->InitializeWithControlDeviceInterface(&mControlDeviceCallbackInterface, inControlDevice, blockSize);

  SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  settings.AddHearingAidCompliancePreferenceUpdateListener(&PreferenceUpdateListener, this);
  settings.AddANCPreferenceUpdateListener(&PreferenceUpdateListener, this);

  const std::shared_ptr<AncManager>& manager = mANCInterface->GetManager();
  if (manager != nullptr && manager->GetGeneration() == AncManager::kGenerationK61) {
    const TL::QB::StringRef model = TL::QB::MakeString(GetHardwareModelName().c_str());
    TuningPListMgr tunings(kTuningRootPath);
    const QBTypeRef init = GetANCDictionary("eanc_dsp_init", model.get(), &tunings);
    const QBTypeRef main = GetANCDictionary("eanc_dsp_main", model.get(), &tunings);
    mANCInterface->SetDSPImages(init, main);
    mANCInterface->SetTuning(GetANCDictionary("eanc_tuning", model.get(), &tunings));
  }

  const uint32_t inputType = inMicrophonePort != nullptr ? inMicrophonePort->GetPortType() : 0;
  OX_ASSERT(kLogArea_AggregateDevice, inputType == FourCC("pmbi"), "ANC is only suppported for built-in microphone port");
  OX_ASSERT(kLogArea_AggregateDevice, inOutputPort != nullptr && inOutputPort->GetPortType() == FourCC("prec"),
            "ANC is only supported for receiver output port");
  OX_LOG_NOTE(kLogArea_AggregateDevice, "portType=0x%x", inputType);

  float microphones[3] = {0, 0, 0};
  const std::vector<float> inputTrims = PortUtilities::GetSortedTrimGains(inMicrophonePort);
  if (inputTrims.size() >= 3) {
    for (int i = 0; i < 3; ++i) microphones[i] = inputTrims[static_cast<size_t>(i)];
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Mic trim gains %f %f %f", static_cast<double>(microphones[0]),
                static_cast<double>(microphones[1]), static_cast<double>(microphones[2]));
  }
  float receiver = 0;
  const std::vector<float> outputTrims = PortUtilities::GetSortedTrimGains(inOutputPort);
  if (!outputTrims.empty()) {
    receiver = outputTrims.front();
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Receiver trim gain %f\n", static_cast<double>(receiver));
  }
  mANCInterface->SetTrimGains(microphones[0], microphones[1], microphones[2], receiver);

  const OXStreamUsage usage = GetIOProcStreamUsage(false, mHALAggregateDeviceID, mHALIOProcID);
  const std::unique_ptr<CorvailStreamUsage, decltype(&std::free)> holder(usage.mStreamUsage, &std::free);
  if (usage.mStreamUsage->mNumberStreams > 0) usage.mStreamUsage->mStreamIsOn[0] = 1;
  const CorvailStatus result = SetIOProcStreamUsage(usage);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, result, "OXStreamUsage::Set() failed.");

  mANCInterface->SetLoggingOutput(mayCapture);
  if (mayCapture && manager != nullptr) {
    std::string text;
    if (manager->PrintTrimGains(&text, false)) {
      mInfoText.assign(text.begin(), text.end());
      mInfoText.push_back('\0');
      mPendingInfoLength = static_cast<uint32_t>(mInfoText.size());
    }
  }
  claim.Release();
}

AggregateDevice_ANCMonitor::~AggregateDevice_ANCMonitor() {
  ExceptionBarrier(
      [] {
        SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
        settings.RemoveHearingAidCompliancePreferenceUpdateListener(&PreferenceUpdateListener);
        settings.RemoveANCPreferenceUpdateListener(&PreferenceUpdateListener);
      },
      "AggregateDevice_ANCMonitor.cpp", __LINE__);
  {
    std::lock_guard<CheckedRecursiveMutex> control(mControlMutex);
    // No cycle may reach the interface once it is gone.
    ExceptionBarrier([this] { StopHostIOBeforeDestruction(); }, "AggregateDevice_ANCMonitor.cpp", __LINE__);
    ExceptionBarrier([this] { mANCInterface->SetParameter(ANCInterface::kEnableANC, 0.0f); },
                     "AggregateDevice_ANCMonitor.cpp", __LINE__);
    mANCInterface.reset();
  }
  AggregateDeviceUtilities::DestroyHALIOProcID(mHALAggregateDeviceID, mHALIOProcID);
  AggregateDeviceUtilities::DestroyHALAggregateDevice(mHALAggregateDeviceID);
  mInfoText.clear();
  mDataLog.reset();
  mIOMonitor.reset();
  mRunningStateWaiter.reset();
  mTopology.clear();
}

void AggregateDevice_ANCMonitor::PreferenceUpdateListener(void* inClientData) {
  static_cast<AggregateDevice_ANCMonitor*>(inClientData)->UpdateANCEnable();
}

bool AggregateDevice_ANCMonitor::HasProperty(const CorvailPropertyAddress& inAddress) const {
  OX_LOG_DETAILS(kLogArea_AggregateDevice,
                 "HasProperty() for selector '%s' not supported by AggregateDevice_ANCMonitor.",
                 FourCCToString(inAddress.mSelector).c_str());
  return false;
}

#define OX_REFUSE_ADDRESS_(address)                                                                          \
  do {                                                                                                       \
    if (!HasProperty(address)) {                                                                             \
      OX_THROW_STATUS(kLogArea_AggregateDevice, kCorvailHardwareUnknownPropertyError,                        \
                      "Unsupported selector, scope, or element");                                            \
    }                                                                                                        \
  } while (0)

bool AggregateDevice_ANCMonitor::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  OX_REFUSE_ADDRESS_(inAddress);
  return false;
}

uint32_t AggregateDevice_ANCMonitor::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t,
                                                         const void*) const {
  OX_REFUSE_ADDRESS_(inAddress);
  return 0;
}

void AggregateDevice_ANCMonitor::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*,
                                                 uint32_t&, void*) const {
  OX_REFUSE_ADDRESS_(inAddress);
}

void AggregateDevice_ANCMonitor::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*,
                                                 uint32_t, const void*) {
  OX_REFUSE_ADDRESS_(inAddress);
}

#undef OX_REFUSE_ADDRESS_

VirtualStream* AggregateDevice_ANCMonitor::GetStreamAtIndex(bool, uint32_t) const {
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "AggregateDevice_ANCMonitor does not have any Client Visible streams");
  return nullptr;
}

double AggregateDevice_ANCMonitor::GetNominalSampleRate() const {
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  GetPropertyData({FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, size, &rate);
  return rate;
}

CorvailStatus AggregateDevice_ANCMonitor::SetSampleRateSynchronously(double) {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Setting sample rate is not supported on AggregateDevice_ANCMonitor");
  return kCorvailHardwareUnsupportedOperationError;
}

QBStringRef AggregateDevice_ANCMonitor::CopyDeviceUID() const {
  const CorvailPropertyAddress address{FourCC("uid "), kCorvailObjectPropertyScopeGlobal, 0};
  QBStringRef uid = nullptr;
  uint32_t size = sizeof(uid);
  const CorvailStatus status = CorvailObjectGetPropertyData(mHALAggregateDeviceID, &address, 0, nullptr, &size, &uid);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "VudirOdadozGetPropertyData(kCorvailDevicePropertyDeviceUID) returned status %s.",
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
    return nullptr;
  }
  return uid;
}

PhysicalDevice* AggregateDevice_ANCMonitor::GetMasterPhysicalDevice() const {
  if (PhysicalDevice* const master = GetExplicitMasterDevice()) return master;
  if (mTopology.empty() || mTopology.front().empty()) return nullptr;
  return mTopology.front().front().lock().get();
}

void AggregateDevice_ANCMonitor::ClearIOProcStreamUsage() {
  for (const bool isOutput : {false, true}) {
    const OXStreamUsage usage = GetIOProcStreamUsage(isOutput, mHALAggregateDeviceID, mHALIOProcID);
    const std::unique_ptr<CorvailStreamUsage, decltype(&std::free)> holder(usage.mStreamUsage, &std::free);
    if (usage.mStreamUsage->mNumberStreams == 0) continue;
    for (uint32_t i = 0; i < usage.mStreamUsage->mNumberStreams; ++i) usage.mStreamUsage->mStreamIsOn[i] = 0;
    SetIOProcStreamUsage(usage);
  }
}

SampleRateDescription AggregateDevice_ANCMonitor::GetCurrentSampleRateDescription() const {
  SampleRateDescription description;
  if (mANCDevice != nullptr) {
    description.AddRate(std::shared_ptr<PhysicalDevice>(mANCDevice->shared_from_this()),
                        mANCDevice->GetNominalSampleRate());
  }
  return description;
}

CorvailStatus AggregateDevice_ANCMonitor::SetSampleRates(const SampleRateDescription& inRates) {
  double rate = 0.0;
  if (!inRates.GetUniformRate(rate)) {
    OX_THROW_STATUS(kLogArea_AggregateDevice, kCorvailHardwareIllegalOperationError,
                    "Called with an invalid sample rate description");
  }
  return SetSampleRateSynchronously(rate);
}

CorvailStatus AggregateDevice_ANCMonitor::SetDSPEnabled(bool, bool) {
  return kCorvailHardwareUnsupportedOperationError;
}

bool AggregateDevice_ANCMonitor::HasDSPParameter(uint32_t, uint32_t, uint32_t) const { ThrowIllegal(); }
float AggregateDevice_ANCMonitor::GetDSPParameter(uint32_t, uint32_t, uint32_t) const { ThrowIllegal(); }
void AggregateDevice_ANCMonitor::SetDSPParameter(uint32_t, uint32_t, uint32_t, float) { ThrowIllegal(); }
bool AggregateDevice_ANCMonitor::HasDSPProperty(uint32_t, uint32_t, uint32_t, bool) const { ThrowIllegal(); }
bool AggregateDevice_ANCMonitor::IsDSPPropertySettable(uint32_t, uint32_t, uint32_t) const { ThrowIllegal(); }
CorvailStatus AggregateDevice_ANCMonitor::GetDSPPropertyDataSize(uint32_t, uint32_t, uint32_t&, bool&, uint32_t,
                                                                 bool) const {
  ThrowIllegal();
}
void AggregateDevice_ANCMonitor::SetDSPProperty(uint32_t, uint32_t, const void*, uint32_t, bool, uint32_t) {
  ThrowIllegal();
}
void AggregateDevice_ANCMonitor::GetDSPProperty(uint32_t, uint32_t, void*, uint32_t&, bool, uint32_t) const {
  ThrowIllegal();
}

}  // namespace ox
