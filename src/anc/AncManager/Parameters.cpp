// The named-parameter operations every manager shares: reads and writes of a parameter's words at
// its address in the active table, and the real-valued forms through the fixed-point conversion.
#include "anc/AncManager.h"
#include "anc/AncParams.h"
#include "utilities/Log.h"

namespace ox {

bool AncManager::IsParameterSupported(uint32_t inID) const {
  const AncParameterDescriptor* const table = GetActiveParameterTable();
  return inID < kAncParameterCount && table[inID].mID != kAncNoParameter;
}

bool AncManager::GetAncParameter(uint32_t inID, std::vector<uint32_t>& outWords) const {
  if (!IsParameterSupported(inID)) return false;
  const AncParameterDescriptor& descriptor = GetParameterDescriptor(inID);
  const CorvailStatus status =
      mChipDevice->GetDataBlock(descriptor.mAddress, descriptor.mWordCount, outWords, mClientContext);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_ANC, "%s( %s ) Error calling GetDataBlock( address=0x%x, length=%u )", "GetAncParameter",
                 GetAncParameterName(inID), descriptor.mAddress, descriptor.mWordCount);
    return false;
  }
  return true;
}

bool AncManager::GetAncParameter(uint32_t inID, uint32_t& outWord) const {
  std::vector<uint32_t> words;
  if (!GetAncParameter(inID, words) || words.empty()) return false;
  outWord = words.front();
  return true;
}

bool AncManager::GetAncParameter(uint32_t inID, std::vector<double>& outValues) const {
  if (!IsParameterSupported(inID)) return false;
  std::vector<uint32_t> words;
  const bool read = GetAncParameter(inID, words);
  const AncParameterDescriptor& descriptor = GetParameterDescriptor(inID);
  std::vector<double> values;
  values.reserve(words.size());
  for (uint32_t word : words) values.push_back(AncParams::FixedToFloat(descriptor, word));
  outValues = std::move(values);
  return read;
}

bool AncManager::GetAncParameter(uint32_t inID, double& outValue) const {
  std::vector<double> values;
  if (!GetAncParameter(inID, values) || values.empty()) return false;
  outValue = values.front();
  return true;
}

bool AncManager::SetAncParameter(uint32_t inID, const std::vector<uint32_t>& inWords) {
  if (!IsParameterSupported(inID)) return false;
  const AncParameterDescriptor& descriptor = GetParameterDescriptor(inID);
  if (inWords.size() != descriptor.mWordCount) {
    OX_LOG_ERROR(kLogArea_ANC, "%s( %s ) Size mismatch (%ld != %d)", "SetAncParameter", GetAncParameterName(inID),
                 static_cast<long>(inWords.size()), static_cast<int>(descriptor.mWordCount));
    return false;
  }
  return mChipDevice->SetDataBlock(descriptor.mAddress, inWords, mClientContext) == 0;
}

bool AncManager::SetAncParameter(uint32_t inID, uint32_t inWord) {
  return SetAncParameter(inID, std::vector<uint32_t>{inWord});
}

bool AncManager::SetAncParameter(uint32_t inID, const std::vector<double>& inValues) {
  if (!IsParameterSupported(inID)) return false;
  return SetAncParameter(inID, AncParams::FloatToFixed(GetParameterDescriptor(inID), inValues));
}

bool AncManager::SetAncParameter(uint32_t inID, double inValue) {
  return SetAncParameter(inID, std::vector<double>{inValue});
}

}  // namespace ox
