#include "anc/ANCInterface.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "anc/AncFilterLogger.h"
#include "anc/AncLogger.h"
#include "anc/AncManager.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kInvalidProperty = -10879;
constexpr int32_t kInvalidParameter = -10878;
constexpr int32_t kUninitialized = -10867;
constexpr int32_t kFormatNotSupported = -10868;
constexpr int32_t kFailedInitialization = -10875;
constexpr int32_t kCannotDoInCurrentContext = -10863;
constexpr int32_t kInvalidPropertyValue = -10851;
constexpr uint32_t kUnitIndexed = 1;
constexpr uint32_t kUnitBoolean = 2;
constexpr uint32_t kReadableWritable = 0xC0000000;

// The chip generation of a codec's name; another name logs and is driven as a K65.
uint32_t GenerationOfName(const std::string& inName) {
  if (inName == "CS42K61") return AncManager::kGenerationK61;
  if (inName == "CS42K65") return AncManager::kGenerationK65;
  if (inName == "CS42K67") return AncManager::kGenerationK67;
  OX_LOG_ERROR(kLogArea_ANC, "%s", "Unsupported device");
  return AncManager::kGenerationK65;
}

// The codec's name through the entry points; empty when it cannot be read.
std::string ReadDeviceName(const ControlDeviceCallbackInterface& inTable, void* inContext) {
  const CorvailPropertyAddress address{corvail::FourCC("lnam"), kCorvailObjectPropertyScopeWildcard,
                                       kCorvailObjectPropertyElementWildcard};
  QBStringRef name = nullptr;
  uint32_t size = sizeof(name);
  if (inTable.mGetPropertyData == nullptr ||
      inTable.mGetPropertyData(&address, 0, nullptr, &size, &name, inContext) != 0 || name == nullptr) {
    return {};
  }
  std::string text;
  if (QBGetTypeID(name) == QBStringGetTypeID()) text = TL::QB::StringToStdString(name);
  QBRelease(name);
  return text;
}

// Truncating toward zero; negative values and NaN give 0, values from 2^32 up saturate.
uint32_t BlockSizeOf(float inValue) {
  if (!(inValue > 0.0f)) return 0;
  if (inValue >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(inValue);
}

template <class T>
void Replace(T& ioHeld, T inNew) {
  if (inNew != nullptr) QBRetain(inNew);
  QBRelease(ioHeld);
  ioHeld = inNew;
}

}  // namespace

ANCInterface::ANCInterface(uint32_t inProductNumber) : mProductNumber(inProductNumber) {
  const size_t channels = AncManager::GetMonitorChannelMap(inProductNumber).size();
  mChannelList.assign((CorvailBufferListSize(static_cast<uint32_t>(channels)) + 7) / 8, 0);
  mChannelData.assign(channels, std::vector<float>(kMostFrames, 0.0f));
  auto* list = reinterpret_cast<CorvailBufferList*>(mChannelList.data());
  list->mNumberBuffers = static_cast<uint32_t>(channels);
  for (size_t i = 0; i < channels; ++i) {
    list->mBuffers[i] = {1, static_cast<uint32_t>(kMostFrames * sizeof(float)), mChannelData[i].data()};
  }
}

ANCInterface::~ANCInterface() {
  ExceptionBarrier([this] { EnableANCAndOversight(false); }, "ANCInterface.cpp", __LINE__);
  Replace(mTuning, static_cast<QBDictionaryRef>(nullptr));
  Replace(mAuxiliaryData, static_cast<QBTypeRef>(nullptr));
  Replace(mDSPInitImage, static_cast<QBDataRef>(nullptr));
  Replace(mDSPMainImage, static_cast<QBDataRef>(nullptr));
  mChannelData.clear();
  mChannelList.clear();
  OX_LOG_DETAILS(kLogArea_ANC, "%s", "ANCInterface removed");
  mFilterRecords.clear();
  mFilterLogger.reset();
  mStateLogger.reset();
  mControlDeviceCallbackInterface.reset();
  mAncManager.reset();
}

const CorvailBufferList* ANCInterface::GetANCChannelBuffers() const {
  return reinterpret_cast<const CorvailBufferList*>(mChannelList.data());
}

int32_t ANCInterface::InitializeWithControlDeviceInterface(const ControlDeviceCallbackInterface* inTable,
                                                           void* inContext, uint32_t inFrameSize) {
  OX_LOG_DETAILS(kLogArea_ANC, "ANCInterface::InitializeWithControlDeviceInterface( cb=%p inContext=%p, inFrameSize=%u )",
                 static_cast<const void*>(inTable), inContext, inFrameSize);
  OX_PRECONDITION(kLogArea_ANC, inTable != nullptr);
  const uint32_t generation = GenerationOfName(ReadDeviceName(*inTable, inContext));
  mControlDeviceCallbackInterface = std::make_shared<ControlDeviceCallbackInterface>(*inTable);
  mContext = inContext;
  std::shared_ptr<AncManager> manager =
      AncManager::Create(generation, mProductNumber, mControlDeviceCallbackInterface, inContext);
  mAncManager = manager;
  manager->CreateLoggers(manager, mStateLogger, mFilterLogger);
  OX_LOG_DETAILS(kLogArea_ANC, "Create ANC V%u", generation);

  for (const auto& [id, value] : {std::pair<uint32_t, float>{kBlockSize, 1024.0f}, {kEnableANC, 0.0f},
                                  {kEnableOversight, 0.0f}, {kMuteOutput, 0.0f},
                                  {kBlockSize, static_cast<float>(inFrameSize)}}) {
    const int32_t status = SetParameter(id, value);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_ANC, "Return status = %d", status);
      mAncManager.reset();
      mStateLogger.reset();
      mFilterLogger.reset();
      return status;
    }
  }
  mStateLogger->Setup(manager->GetBlockSize(), false, manager->GetSampleRate(),
                      generation == AncManager::kGenerationK67 ? 1.0f : 0.25f);
  mStateTextLength = 0;
  if (mFilterLogger != nullptr) {
    mFilterRecords = {std::vector<uint8_t>(mFilterLogger->GetSEBufferSize()),
                      std::vector<uint8_t>(mFilterLogger->GetW1BufferSize())};
    mFilterLogger->Setup(manager->GetBlockSize(), manager->GetSampleRate(), 0.5f);
    mFilterBytes = 0;
  }
  return 0;
}

int32_t ANCInterface::SetTuning(QBDictionaryRef inTuning) {
  Replace(mTuning, inTuning);
  return 0;
}

int32_t ANCInterface::SetAuxiliaryData(QBTypeRef inData) {
  Replace(mAuxiliaryData, inData);
  return 0;
}

int32_t ANCInterface::SetDSPImages(QBTypeRef inInitImage, QBTypeRef inMainImage) {
  const auto asData = [](QBTypeRef inImage) {
    return inImage != nullptr && QBGetTypeID(inImage) == QBDataGetTypeID() ? static_cast<QBDataRef>(inImage) : nullptr;
  };
  Replace(mDSPInitImage, asData(inInitImage));
  Replace(mDSPMainImage, asData(inMainImage));
  return 0;
}

int32_t ANCInterface::SetTrimGains(float inVoice, float inReference, float inError, float inReceiver) {
  if (mAncManager == nullptr) return kUninitialized;
  if (mAncManager->IsANCEnabled()) return kCannotDoInCurrentContext;
  return mAncManager->SetTrimGains(inVoice, inReference, inError, inReceiver) ? 0 : kFailedInitialization;
}

int32_t ANCInterface::ProcessIO(const CorvailTimeStamp* inTime, uint32_t inFrames, const CorvailBufferList* inInput) {
  if (mAncManager == nullptr) return kUninitialized;
  if (mBypass.load() || !mANCEnabled.load()) return 0;
  if (inFrames != mIOFrameCount) {
    if (inFrames > kMostFrames) {
      LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_Utilities), "ANCInterface.cpp", __LINE__, "ProcessIO",
                      "ASSERTION FAILURE: \"%s\"", "IO framesize is too large.");
    }
    mIOFrameCount = inFrames;
    auto* list = reinterpret_cast<CorvailBufferList*>(mChannelList.data());
    for (uint32_t i = 0; i < list->mNumberBuffers; ++i) {
      list->mBuffers[i].mDataByteSize = std::min(inFrames, kMostFrames) * static_cast<uint32_t>(sizeof(float));
    }
  }
  // The channel buffers hold 1024 frames: a longer cycle is taken in part.
  const uint32_t frames = std::min(inFrames, kMostFrames);
  auto* channels = reinterpret_cast<CorvailBufferList*>(mChannelList.data());
  mAncManager->ExtractMonitorChannels(frames, inInput, channels);
  mAncManager->ProcessMonitorOutput(inTime, frames, channels);
  if (!mLoggingOutput.load()) return 0;
  if (mStateLogger != nullptr) {
    const uint64_t length = mStateLogger->OnIOCycle(mStateText, kStateTextSize);
    if (length != 0) mStateTextLength = length;
  }
  if (mFilterLogger != nullptr) mFilterBytes = mFilterLogger->OnIOCycle(mFilterRecords);
  return 0;
}

int32_t ANCInterface::GetParameterInfo(uint32_t inID, ANCParameterInfo& outInfo) {
  outInfo.mUnitName = nullptr;
  const char* name = nullptr;
  switch (inID) {
    case kEnableANC: name = "Enable ANC"; break;
    case kMuteOutput: name = "Mute the ANC output"; break;
    case kEnableOversight: name = "Enable oversight"; break;
    case kBlockSize: name = "block size"; break;
    default:
      OX_LOG_ERROR(kLogArea_ANC, "%s", "ANCInterface::GetParameterInfo invalid param");
      return kInvalidParameter;
  }
  std::strncpy(outInfo.mName, name, sizeof(outInfo.mName) - 1);
  outInfo.mName[sizeof(outInfo.mName) - 1] = '\0';
  outInfo.mNameString = QBStringCreateWithCString(nullptr, name, kQBStringEncodingUTF8);
  outInfo.mFlags = kReadableWritable;
  if (inID == kBlockSize) {
    outInfo.mUnit = kUnitIndexed;
    outInfo.mMinValue = 256.0f;
    outInfo.mMaxValue = 1024.0f;
    outInfo.mDefaultValue = 1024.0f;
  } else {
    outInfo.mUnit = kUnitBoolean;
    outInfo.mMinValue = 0.0f;
    outInfo.mMaxValue = 1.0f;
    outInfo.mDefaultValue = 0.0f;
  }
  return 0;
}

int32_t ANCInterface::GetParameterList(uint32_t* outIDs, uint32_t& outCount) {
  outCount = 3;
  if (outIDs != nullptr) {
    outIDs[0] = kEnableANC;
    outIDs[1] = kMuteOutput;
    outIDs[2] = kEnableOversight;
  }
  return 0;
}

int32_t ANCInterface::PrepareK61(bool inEnable) {
  if (!inEnable || mAncManager->GetGeneration() != AncManager::kGenerationK61) return 0;
  if (mTuning == nullptr) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Missing ANC tuning dictionary");
    return kUninitialized;
  }
  if (mDSPMainImage == nullptr) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Missing DSP main image");
    return kUninitialized;
  }
  if (mControlDeviceCallbackInterface == nullptr) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "mControlDeviceCallbackInterface not initialized");
    return kUninitialized;
  }
  auto& manager = static_cast<AncManagerV2&>(*mAncManager);
  if (!manager.SetDSPImage(AncManagerV2::DSPImage::kInit, mDSPInitImage) ||
      !manager.SetDSPImage(AncManagerV2::DSPImage::kMain, mDSPMainImage)) {
    return kFormatNotSupported;
  }
  return manager.LoadTuning(mTuning, nullptr) ? 0 : kFormatNotSupported;
}

int32_t ANCInterface::SetParameter(uint32_t inID, float inValue) {
  if (mAncManager == nullptr || !mAncManager->ValidateControlParameter(inID, inValue)) return kUninitialized;
  switch (inID) {
    case kEnableANC: {
      const bool enable = inValue != 0.0f;
      int32_t status = PrepareK61(enable);
      if (status == 0) status = EnableANCAndOversight(enable);
      if (status != 0) return status;
      mANCEnabled.store(enable);
      return 0;
    }
    case kMuteOutput:
      return mAncManager->MuteOutput(inValue != 0.0f) ? 0 : kFailedInitialization;
    case kEnableOversight:
      return mAncManager->EnableOversight(inValue != 0.0f) ? 0 : kFailedInitialization;
    case kBlockSize: {
      const uint32_t frames = BlockSizeOf(inValue);
      if (frames < 256 || frames > 1024 || frames % 1024 != 0) return kInvalidPropertyValue;
      mAncManager->SetBlockSize(frames);
      return 0;
    }
    default:
      return kInvalidProperty;
  }
}

int32_t ANCInterface::EnableANCAndOversight(bool inEnable) {
  if (mAncManager == nullptr) return kUninitialized;
  if (mControlDeviceCallbackInterface == nullptr) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "mControlDeviceCallbackInterface not initialized");
    return kUninitialized;
  }
  if (!inEnable) mAncManager->MuteOutput(true);
  if (!mAncManager->EnableANC(inEnable, nullptr)) {
    OX_LOG_ERROR(kLogArea_ANC, "EnableANC(%u) failed\n", inEnable ? 1u : 0u);
    return kFailedInitialization;
  }
  if (!mAncManager->EnableOversight(inEnable)) {
    OX_LOG_ERROR(kLogArea_ANC, "EnableOversight(%u) failed\n", inEnable ? 1u : 0u);
    return kFailedInitialization;
  }
  return 0;
}

int32_t ANCInterface::GetParameter(uint32_t inID, float& outValue) {
  if (mAncManager == nullptr || !mAncManager->ValidateControlParameter(inID, 0.0f)) return kUninitialized;
  switch (inID) {
    case kEnableANC: outValue = mANCEnabled.load() ? 1.0f : 0.0f; return 0;
    case kMuteOutput: outValue = mAncManager->IsOutputMuted() ? 1.0f : 0.0f; return 0;
    case kEnableOversight: outValue = mAncManager->IsOversightEnabled() ? 1.0f : 0.0f; return 0;
    case kBlockSize: outValue = static_cast<float>(mAncManager->GetBlockSize()); return 0;
    default: return kInvalidParameter;
  }
}

int32_t ANCInterface::GetPropertyInfo(uint32_t inID, uint32_t& outSize, bool& outWritable) {
  if (inID != kBypassProperty) return kInvalidProperty;
  outSize = sizeof(uint32_t);
  outWritable = true;
  return 0;
}

int32_t ANCInterface::GetProperty(uint32_t inID, uint32_t& outValue) {
  if (inID != kBypassProperty) return kInvalidProperty;
  outValue = GetBypass() ? 1 : 0;
  return 0;
}

int32_t ANCInterface::SetProperty(uint32_t inID, const void* inData, uint32_t inSize) {
  if (inID != kBypassProperty) return kInvalidProperty;
  if (inSize < sizeof(uint32_t) || inData == nullptr) return kInvalidPropertyValue;
  uint32_t word = 0;
  std::memcpy(&word, inData, sizeof(word));
  const bool bypass = word != 0;
  if (bypass != GetBypass()) SetBypass(bypass);
  return 0;
}

}  // namespace ox
