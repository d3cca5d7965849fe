#include "debug/Device_HapticDebug_Kelvane.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "debug/HapticDebugManager.h"
#include "physical/DeviceKindSupport.h"
#include "physical/HALPropertyReaders.h"
#include "ports/BasicPort.h"
#include "routing/base/UnitConstants.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

const CorvailPropertyAddress kInputDataSource{FourCC("ssrc"), FourCC("inpt"), 0};
const CorvailPropertyAddress kInputDataSources{FourCC("ssc#"), FourCC("inpt"), 0};

// The routing model's description of the haptic debug input port.
PortTypeDescriptor HapticDebugInputDescriptor() {
  for (const PortTypeRecord& record : kDevicePortTypeRecords()) {
    if (record.mPortType == FourCC("hdbi")) {
      return {record.mPortType, record.mPortClass, record.mOptionalCode, record.mVirtualDeviceTypes,
              record.mAttributeBits};
    }
  }
  OX_THROW(kLogArea_Haptics, std::logic_error, "No description of the haptic debug input port");
}

constexpr const char* kDefaultStateFolder = "/var/lib/orvex";

// The host's state folder, read at each use.
std::string StateFolder() {
  const char* folder = std::getenv("ORVEX_STATE_DIR");
  return folder != nullptr && *folder == '/' ? folder : kDefaultStateFolder;
}

std::string DefaultsFileName(size_t inChannels) { return "hdds" + std::to_string(inChannels) + ".dat"; }

// The state folder and any missing parents (mode 0700), opened; -1 when it cannot be.
int OpenStateFolder() {
  const std::string folder = StateFolder();
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(folder.c_str(), 0700);
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The file is a few dozen bytes: read directly, and only a plain file reached without a link.
// Trailing bytes short of a value are dropped.
std::vector<uint32_t> ReadDefaultsFile(int inFolder, const std::string& inName) {
  std::vector<uint32_t> values;
  const int file = ::openat(inFolder, inName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return values;
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    return values;
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[256];
  for (;;) {
    const ssize_t count = ::read(file, chunk, sizeof(chunk));
    if (count < 0) {
      OX_LOG_WARNING(kLogArea_Haptics, "Error (read): %d", errno);
      break;
    }
    if (count == 0 || bytes.size() > 4096) break;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  ::close(file);
  values.resize(bytes.size() / sizeof(uint32_t));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(uint32_t));
  return values;
}

// A plain file left by an earlier write goes first; a link or anything else at the name stays and
// is not written through.
void WriteDefaultsFile(int inFolder, const std::string& inName, const std::vector<uint32_t>& inValues) {
  struct stat status {};
  if (::fstatat(inFolder, inName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
    ::unlinkat(inFolder, inName.c_str(), 0);
  }
  const int file = ::openat(inFolder, inName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return;
  const size_t size = inValues.size() * sizeof(uint32_t);
  const ssize_t written = ::write(file, inValues.data(), size);
  if (written < 0 || static_cast<size_t>(written) != size) OX_LOG_WARNING(kLogArea_Haptics, "Error (write): %d", errno);
  ::close(file);
}

// Whether every value is one of the device's input data sources.
bool AreAllOffered(CorvailObjectID inDevice, const std::vector<uint32_t>& inValues) {
  const HALPropertyResult<std::vector<uint32_t>> offered = HALGetPropertyArray(inDevice, kInputDataSources);
  if (offered.status != 0 || !offered.value.HasValue()) return false;
  const std::vector<uint32_t>& valid = offered.value.Value();
  return std::all_of(inValues.begin(), inValues.end(), [&](uint32_t v) {
    return std::find(valid.begin(), valid.end(), v) != valid.end();
  });
}

// "TDMDebugInputs": looked up until it is found, then remembered for the process.
struct DebugInputsDefault {
  std::mutex mMutex;
  bool mSettled = false;
  bool mUsable = false;
  std::string mText;
};

bool ReadDebugInputsDefault(std::string& outText) {
  static DebugInputsDefault sDefault;
  static const char* const kKey = "TDMDebugInputs";
  std::lock_guard<std::mutex> lock(sDefault.mMutex);
  if (!sDefault.mSettled) {
    VLQBString value;
    if (RunTimeDefaults::GetStringValue(kKey, value)) {
      sDefault.mSettled = true;
      OX_ASSERT(kLogArea_Utilities, value.Get() != nullptr, "An invalid string was retrieved for defaults key %s", kKey);
      if (value.Get() != nullptr) {
        sDefault.mUsable = true;
        sDefault.mText = TL::QB::ConvertToStdString(value.Get());
        OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined as \"%s\"", kKey, sDefault.mText.c_str());
      }
    }
  }
  outText = sDefault.mText;
  return sDefault.mUsable;
}

}  // namespace

Device_HapticDebug_Kelvane::Device_HapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {
  const size_t channels = GetTotalChannelCount(false);
  if (!HasProperty(kInputDataSource)) return;
  const std::string name = DefaultsFileName(channels);
  const int folder = OpenStateFolder();
  std::vector<uint32_t> values = folder >= 0 ? ReadDefaultsFile(folder, name) : std::vector<uint32_t>();
  if (!values.empty()) {
    mDefaultDataSources = values;
    OX_LOG_NOTE(kLogArea_Haptics, "Haptic debug (read) -- channels: %zu, default datasources: %s", channels,
                FourCCListToString(mDefaultDataSources).c_str());
  }
  // A file whose values the driver does not offer is no record of its defaults.
  if (mDefaultDataSources.size() != channels || !AreAllOffered(GetObjectID(), mDefaultDataSources)) {
    const HALPropertyResult<std::vector<uint32_t>> driver = HALGetPropertyArray(GetObjectID(), kInputDataSource);
    if (driver.status != 0 || !driver.value.HasValue() || driver.value.Value().empty()) {
      if (folder >= 0) ::close(folder);
      const CorvailStatus status = driver.status != 0 ? driver.status : static_cast<CorvailStatus>(FourCC("what"));
      OX_THROW_STATUS(kLogArea_Haptics, status, "could not read the driver's input data sources");
    }
    mDefaultDataSources = driver.value.Value();
    OX_LOG_NOTE(kLogArea_Haptics, "Haptic debug (write) -- channels: %zu, driver datasources: %s", channels,
                FourCCListToString(mDefaultDataSources).c_str());
    if (folder >= 0) WriteDefaultsFile(folder, name, mDefaultDataSources);
  }
  if (folder >= 0) ::close(folder);
  OX_ASSERT(kLogArea_Utilities, mDefaultDataSources.size() == channels,
            "Number of data sources %zu does not match number of channels %zu.", mDefaultDataSources.size(), channels);
  OX_LOG_NOTE(kLogArea_Haptics, "Haptic debug -- channels: %zu, default datasources: %s", channels,
              FourCCListToString(mDefaultDataSources).c_str());
}

Device_HapticDebug_Kelvane::~Device_HapticDebug_Kelvane() = default;

bool Device_HapticDebug_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  RegisterWithHapticDebugManager();
  DeviceKindSupport::AddNullControlPair(*this, false, FourCC("hdbi"));
  AddPort(std::make_unique<BasicPort>(HapticDebugInputDescriptor(), this, std::vector<uint32_t>{},
                                      DeviceKindSupport::FixedName("Haptic Debug Input"),
                                      DeviceKindSupport::MakeText("Haptic Debug Input"), SubPortList{}, ""));
  return true;
}

CorvailPropertyElement Device_HapticDebug_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != FourCC("hdbi")) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

void Device_HapticDebug_Kelvane::RegisterWithHapticDebugManager() {
  std::shared_ptr<Device_HapticDebug_Kelvane> self =
      std::static_pointer_cast<Device_HapticDebug_Kelvane>(weak_from_this().lock());
  if (self == nullptr) return;
  HapticDebugManager::GetInstance()->SetDevices({self});
}

bool Device_HapticDebug_Kelvane::AreDataSourcesSupported(const std::vector<uint32_t>& inDataSources) {
  const HALPropertyResult<std::vector<uint32_t>> offered = HALGetPropertyArray(GetObjectID(), kInputDataSources);
  const std::vector<uint32_t> valid =
      offered.status == 0 && offered.value.HasValue() ? offered.value.Value() : std::vector<uint32_t>();
  OX_LOG_INFO(kLogArea_Haptics, "Valid haptic debug datasources: %s", FourCCListToString(valid).c_str());
  if (valid.empty()) return false;
  for (const uint32_t source : inDataSources) {
    if (std::find(valid.begin(), valid.end(), source) == valid.end()) {
      OX_LOG_ERROR(kLogArea_Device, "Haptic input source %s is not supported", FourCCToString(source).c_str());
      return false;
    }
  }
  return true;
}

std::vector<uint32_t> Device_HapticDebug_Kelvane::GetHapticDebugInputs() {
  OX_LOG_NOTE(kLogArea_Haptics, "Device is %s", QBStringToStdString(CopyUID().Get()).c_str());
  std::vector<uint32_t> candidates = mDefaultDataSources;
  std::string text;
  if (ReadDebugInputsDefault(text)) {
    OX_LOG_INFO(kLogArea_Haptics, "haptic input string read from defaults is %s", text.c_str());
    OX_PRECONDITION(kLogArea_Utilities, text.size() >= 4);
    candidates = ParseFourCCList(text);
  }
  const size_t channels = GetTotalChannelCount(false);
  if (candidates.size() == channels && AreDataSourcesSupported(candidates)) return candidates;
  if (candidates.size() != channels) {
    OX_LOG_ERROR(kLogArea_Haptics, "# of haptic debug inputs (%lu) does not equal %zu",
                 static_cast<unsigned long>(candidates.size()), channels);
  }
  if (!AreDataSourcesSupported(candidates)) {
    OX_LOG_ERROR(kLogArea_Haptics, "Unsupported input in list %s", FourCCListToString(candidates).c_str());
  }
  return {};
}

std::vector<HapticAggregateMember> HapticAggregateMembers(const HapticDebugDeviceList& inDevices) {
  std::vector<HapticAggregateMember> members;
  for (const std::shared_ptr<Device_HapticDebug_Kelvane>& device : inDevices) {
    members.push_back({device, device->IsMasterHapticDevice()});
  }
  return members;
}

}  // namespace ox
