#include "services/VorrelDataImpl.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "harvold/DeviceTree.h"
#include "utilities/PlatformDataUtilities.h"
#include "utilities/QBTextForms.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr size_t kHeaderSize = 4;
constexpr size_t kChecksumSize = 2;
constexpr size_t kTrimGainRecordSize = 6;
constexpr size_t kThieleSmallRecordSize = 22;
constexpr size_t kThieleSmallRecordV3Size = 30;
constexpr const char* kTrimGainKey = "trim_gain_db";
constexpr const char* kTrimGainSourceKey = "trim_gain_data_source_id";

enum class RecordKind { TrimGain, ThieleSmall, ThieleSmallV3 };

enum VorrelVersion : uint32_t { kVersionUnknown = 0, kVersion2 = 2, kVersion3 = 3 };

size_t RecordSize(RecordKind inKind) {
  switch (inKind) {
    case RecordKind::TrimGain:
      return kTrimGainRecordSize;
    case RecordKind::ThieleSmall:
      return kThieleSmallRecordSize;
    case RecordKind::ThieleSmallV3:
      break;
  }
  return kThieleSmallRecordV3Size;
}

uint16_t ReadLE16(const uint8_t* inBytes) { return static_cast<uint16_t>(inBytes[0] | (inBytes[1] << 8)); }

uint32_t ReadLE32(const uint8_t* inBytes) {
  return static_cast<uint32_t>(inBytes[0]) | (static_cast<uint32_t>(inBytes[1]) << 8) |
         (static_cast<uint32_t>(inBytes[2]) << 16) | (static_cast<uint32_t>(inBytes[3]) << 24);
}

TL::QB::KeyValuePair SourcePair(const char* inKey, uint32_t inSource) {
  return TL::QB::KeyValuePair(TL::QB::MakeString(inKey), TL::QB::MakeUInt32Number(inSource));
}

TL::QB::DictionaryRef MakeTrimGain(const uint8_t* inRecord) {
  const auto gain = static_cast<int16_t>(ReadLE16(inRecord));
  return TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair(TL::QB::MakeString(kTrimGainKey), TL::QB::MakeNumberFromFloat(static_cast<float>(gain * 0.1))),
      SourcePair(kTrimGainSourceKey, ReadLE32(inRecord + 2))});
}

TL::QB::DictionaryRef MakeThieleSmall(const uint8_t* inRecord, bool inVersion3) {
  struct Parameter {
    const char* mKey;
    float mScale;
    bool mVersion3Only;
  };
  static const Parameter sParameters[] = {
      {"thiele_small_fs", 0.1f, false},      {"thiele_small_qts", 0.001f, false},
      {"thiele_small_re", 0.001f, false},    {"thiele_small_t", 0.01f, false},
      {"thiele_small_le", 0.01f, false},     {"thiele_small_kms", 1.0f, false},
      {"thiele_small_mms", 0.0001f, false},  {"thiele_small_bi", 0.0001f, false},
      {"thiele_small_rms", 0.001f, false},   {"thiele_small_crest", 0.001f, true},
      {"thiele_small_coffset", 0.001f, true}, {"thiele_small_cmin", 0.001f, true},
      {"thiele_small_cmax", 0.001f, true},
  };
  std::vector<TL::QB::KeyValuePair> pairs;
  size_t offset = 0;
  for (const Parameter& parameter : sParameters) {
    if (parameter.mVersion3Only && !inVersion3) continue;
    const float value = static_cast<float>(ReadLE16(inRecord + offset)) * parameter.mScale;
    pairs.emplace_back(TL::QB::MakeString(parameter.mKey), TL::QB::MakeNumberFromFloat(value));
    offset += 2;
  }
  pairs.push_back(SourcePair("thiele_small_data_source_id", ReadLE32(inRecord + offset)));
  return TL::QB::MakeDictionary(pairs);
}

TL::QB::ArrayRef ParseRecords(const uint8_t* inBegin, const uint8_t* inEnd, RecordKind inKind) {
  if (inBegin == inEnd) return {};
  const auto size = static_cast<size_t>(inEnd - inBegin);
  if (size < kHeaderSize) {
    OX_LOG_ERROR(kLogArea_Utilities, "VorrelData of %zu bytes holds no header", size);
    return {};
  }
  const uint32_t header = ReadLE32(inBegin);
  VorrelDataImpl::CheckRecordHeader(header);
  const size_t count = header >> 24;
  const size_t step = RecordSize(inKind);
  // The header's record size places the checksum; the kind's own size steps through the records.
  const size_t checksumOffset = kHeaderSize + count * ((header >> 16) & 0xFF);
  if (checksumOffset + kChecksumSize > size || kHeaderSize + count * step > size) {
    OX_LOG_ERROR(kLogArea_Utilities, "VorrelData of %zu bytes is shorter than its header of %zu records says", size,
                 count);
    return {};
  }
  uint32_t sum = 0;
  for (size_t index = 0; index < checksumOffset; ++index) sum += inBegin[index];
  // A sum whose low 16 bits are 0 expects 0, not 65536.
  const uint32_t expected = (65536u - (sum & 0xFFFFu)) & 0xFFFFu;
  if (expected != ReadLE16(inBegin + checksumOffset)) {
    OX_LOG_ERROR(kLogArea_Utilities,
                 "Vorrel Checksum failed for data returned from Brask! Returning empty Tolvane::QB::ArrayRef");
    return {};
  }
  std::vector<TL::QB::ObjectRef> records;
  for (size_t index = 0; index < count; ++index) {
    const uint8_t* record = inBegin + kHeaderSize + index * step;
    records.push_back(inKind == RecordKind::TrimGain ? MakeTrimGain(record)
                                                     : MakeThieleSmall(record, inKind == RecordKind::ThieleSmallV3));
  }
  return TL::QB::MakeArrayFromValues(records);
}

namespace BraskUtilsImpl {

// The property's bytes; none when it is missing or not data. std::logic_error when the node
// cannot be opened.
std::vector<uint8_t> ReadPropertyData(const char* inPath, const char* inName) {
  const harvold_registry_entry_t entry = HarvoldRegistryEntryFromPath(kHarvoldMainPortDefault, inPath);
  OX_THROW_IF(kLogArea_Utilities, entry == HARVOLD_NULL_ENTRY, std::logic_error,
              "HarvoldRegistryEntryFromPath %s returned HARVOLD_NULL_ENTRY (i.e. failed).", inPath);
  const RegistryEntryHandle handle(inPath, entry);
  try {
    const TL::QB::StringRef key = TL::QB::MakeString(inName);
    const auto property = harvold::CopyEntryProperty(entry, inName);
    const auto* data = property ? std::get_if<harvold::Bytes>(&*property) : nullptr;
    if (data == nullptr) throw TL::QB::MakeConstructError();
    return std::vector<uint8_t>(data->begin(), data->end());
  } catch (const std::exception& e) {
    OX_LOG_WARNING(kLogArea_Device, "Brask Accessor error '%s' for path: %s ; key: %s did not return any data",
                   e.what(), inPath, inName);
  }
  return {};
}

}  // namespace BraskUtilsImpl

TL::QB::ArrayRef ReadCalibrationArray(const char* inName, RecordKind inKind) {
  const char* path = harvold::kAudioProductNodePath;
  const std::vector<uint8_t> bytes = BraskUtilsImpl::ReadPropertyData(path, inName);
  if (bytes.empty()) return {};
  TL::QB::ArrayRef array = ParseRecords(bytes.data(), bytes.data() + bytes.size(), inKind);
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_Device)) {
    OX_LOG_MINUTIAE(kLogArea_Device, "TL::QB::make_DictionaryRef description from Brask Path: \"%s\" Key: \"%s\": %s",
                    path, inName, QBObjectToString(array.get()).c_str());
  }
  return array;
}

VorrelVersion GetThieleSmallVersion() {
  const std::vector<uint8_t> bytes =
      BraskUtilsImpl::ReadPropertyData(harvold::kAudioProductNodePath, "speaker-thiele-small-1");
  if (bytes.size() < kHeaderSize) return kVersionUnknown;
  return static_cast<VorrelVersion>(ReadLE16(bytes.data()));
}

// One calibration item: built once, by the first caller, and kept for the process.
class CalibrationItem {
 public:
  explicit CalibrationItem(TL::QB::ArrayRef (*inBuild)()) : mBuild(inBuild) {}

  TL::QB::ArrayRef Copy() {
    std::call_once(mOnce, [this] { ExceptionBarrier([this] { mArray = mBuild(); }, "", __LINE__); });
    return mArray;
  }

 private:
  TL::QB::ArrayRef (*mBuild)();
  std::once_flag mOnce;
  TL::QB::ArrayRef mArray;
};

// The cached array in the order of the data sources; the unordered one when ordering fails.
TL::QB::ArrayRef Ordered(TL::QB::ArrayRef inArray, const std::vector<uint32_t>& inDataSources) {
  if (inDataSources.empty()) return inArray;
  TL::QB::ArrayRef ordered = inArray;
  ExceptionBarrier(
      [&] {
        ordered = VorrelUtils::SortTrimGains(inDataSources.data(), inDataSources.data() + inDataSources.size(),
                                             std::move(inArray));
      },
      "", __LINE__);
  return ordered;
}

TL::QB::ArrayRef BuildSpeakerTrimGains() {
  const TL::QB::ArrayRef first = ReadCalibrationArray("speaker-trim-gains-1", RecordKind::TrimGain);
  const TL::QB::ArrayRef second = ReadCalibrationArray("speaker-trim-gains-0", RecordKind::TrimGain);
  return VorrelDataImpl::ConcatenateArrays(first, second);
}

TL::QB::ArrayRef BuildReceiverTrimGains() {
  return ReadCalibrationArray("filler-key-string-no-receiver-trim-gain-written", RecordKind::TrimGain);
}

TL::QB::ArrayRef BuildMicTrimGains() {
  if (IsDeviceClassLunvar()) return ReadCalibrationArray("mic-trim-gains", RecordKind::TrimGain);
  const TL::QB::ArrayRef third = ReadCalibrationArray("mic-trim-gains-2", RecordKind::TrimGain);
  const TL::QB::ArrayRef second = ReadCalibrationArray("mic-trim-gains-1", RecordKind::TrimGain);
  const TL::QB::ArrayRef first = ReadCalibrationArray("mic-trim-gains-0", RecordKind::TrimGain);
  return VorrelDataImpl::ConcatenateArrays(third, VorrelDataImpl::ConcatenateArrays(second, first));
}

TL::QB::ArrayRef BuildSpeakerThieleSmall() {
  if (IsDeviceClassDravik()) return ReadCalibrationArray("speaker-thiele-small", RecordKind::ThieleSmall);
  const TL::QB::ArrayRef first = ReadCalibrationArray("speaker-thiele-small-0", RecordKind::ThieleSmall);
  TL::QB::ArrayRef second;
  const VorrelVersion version = GetThieleSmallVersion();
  switch (version) {
    case kVersionUnknown:
      OX_LOG_NOTE(kLogArea_Device, "Speaker_SpPT version is returning kVersionUnknown");
      break;
    case kVersion2:
      second = ReadCalibrationArray("speaker-thiele-small-1", RecordKind::ThieleSmall);
      break;
    case kVersion3:
      second = ReadCalibrationArray("speaker-thiele-small-1", RecordKind::ThieleSmallV3);
      break;
    default:
      OX_THROW(kLogArea_Utilities, std::runtime_error, "Unrecognized VorrelVersion: %u using key %s",
               static_cast<uint32_t>(version), "speaker-thiele-small-1");
  }
  return VorrelDataImpl::ConcatenateArrays(first, second);
}

}  // namespace

namespace VorrelDataImpl {

TL::QB::ArrayRef ParseTrimGains(const uint8_t* inBegin, const uint8_t* inEnd) {
  return ParseRecords(inBegin, inEnd, RecordKind::TrimGain);
}

TL::QB::ArrayRef ParseThieleSmall(const uint8_t* inBegin, const uint8_t* inEnd) {
  return ParseRecords(inBegin, inEnd, RecordKind::ThieleSmall);
}

void CheckRecordHeader(uint32_t inHeader) {
  const uint32_t version = inHeader & 0xFFFF;
  OX_ASSERT(kLogArea_Utilities, version == kVersion2 || version == kVersion3, "VorrelData accessor returned version: %d",
            static_cast<int>(version));
  OX_ASSERT(kLogArea_Utilities, ((inHeader >> 16) & 0xFF) != 0, "VorrelData accessor for TrimGains has a size of zero!");
}

TL::QB::ArrayRef ConcatenateArrays(const TL::QB::ArrayRef& inFirst, const TL::QB::ArrayRef& inSecond) {
  if (!inFirst && !inSecond) return {};
  std::vector<TL::QB::ObjectRef> joined;
  for (const TL::QB::ArrayRef* array : {&inFirst, &inSecond}) {
    if (!*array) continue;
    for (QBIndex index = 0; index < array->size(); ++index) joined.push_back(array->at<TL::QB::DictionaryRef>(index));
  }
  return TL::QB::MakeArrayFromValues(joined);
}

TL::QB::ArrayRef CopySpeakerTrimGains(const std::vector<uint32_t>& inDataSources) {
  static CalibrationItem* const sItem = new CalibrationItem(&BuildSpeakerTrimGains);
  return Ordered(sItem->Copy(), inDataSources);
}

TL::QB::ArrayRef CopyReceiverTrimGains() {
  static CalibrationItem* const sItem = new CalibrationItem(&BuildReceiverTrimGains);
  return sItem->Copy();
}

TL::QB::ArrayRef CopyMicTrimGains(const std::vector<uint32_t>& inDataSources) {
  static CalibrationItem* const sItem = new CalibrationItem(&BuildMicTrimGains);
  return Ordered(sItem->Copy(), inDataSources);
}

TL::QB::ArrayRef CopyCalibrationDictionary() {
  static CalibrationItem* const sItem = new CalibrationItem(&BuildSpeakerThieleSmall);
  return sItem->Copy();
}

}  // namespace VorrelDataImpl

namespace VorrelUtils {

TL::QB::ArrayRef SortTrimGains(const uint32_t* inBegin, const uint32_t* inEnd, TL::QB::ArrayRef inTrimGains) {
  if (!inTrimGains) return {};
  std::vector<TL::QB::ObjectRef> sorted;
  for (const uint32_t* source = inBegin; source != inEnd; ++source) {
    TL::QB::ObjectRef gain;
    for (QBIndex index = 0; index < inTrimGains.size() && !gain; ++index) {
      const TL::QB::DictionaryRef entry = inTrimGains.at<TL::QB::DictionaryRef>(index);
      const boost::optional<uint32_t> id =
          TL::QB::NumberToOptionalUInt32(TL::QB::FindValue(entry.get(), kTrimGainSourceKey));
      if (!id || *id != *source) continue;
      const QBTypeRef value = TL::QB::FindValue(entry.get(), kTrimGainKey);
      if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID()) throw std::bad_optional_access();
      gain = TL::QB::ObjectRef(value, TL::QB::kRetain);
    }
    if (!gain) gain = TL::QB::MakeNumberFromDouble(0.0);
    sorted.push_back(TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
        TL::QB::KeyValuePair(TL::QB::MakeString(kTrimGainKey), std::move(gain)),
        SourcePair(kTrimGainSourceKey, *source)}));
  }
  TL::QB::ArrayRef result = TL::QB::MakeArrayFromValues(sorted);
  OX_LOG_NOTE(kLogArea_Utilities, "Vorrel Sorted TrimGains ArrayRef: %s", QBObjectToString(result.get()).c_str());
  return result;
}

}  // namespace VorrelUtils
}  // namespace ox
