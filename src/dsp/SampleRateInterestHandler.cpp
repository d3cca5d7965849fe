/*
 * Loads the FIR impulse response that belongs to a sample rate and hands it to a processor.
 * ReadPropertyListFile turns a file into a property list, LoadImpulseResponse looks up rate and
 * selector in it and decodes the words, and the two handlers differ in how they deliver the
 * result: one writes the raw words to a property, the other wraps them in a dictionary sent to a
 * box. Errors travel as an integer, zero meaning that words were loaded.
 */
#include "dsp/SampleRateInterestHandler.h"

#include <string>
#include <vector>

#include "dsp/IDSPProcessorManagedInstance.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBPropertyList.h"
#include "utilities/TuningFiles.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr uint32_t kBoxPropertySelector = corvail::FourCC("bxpr");

// Lines without an area of their own go to the more verbose of the two.
#define OX_LOG_HANDLER(level, ...) OX_LOG2(level, kLogArea_SampleRate, kLogArea_Utilities, __VA_ARGS__)

}  // namespace

TL::QB::ObjectRef ReadPropertyListFile(QBStringRef path, int32_t& outError, std::string* outWhy) {
  // Set first, so that a path that is no string and data that cannot be parsed both leave -1; only
  // the file reader's error or a success replaces it.
  outError = -1;
  if (path == nullptr || QBGetTypeID(path) != QBStringGetTypeID()) return {};
  std::vector<uint8_t> bytes;
  std::string why;
  int error = 0;
  if (!TuningFiles::ReadTuningFile(TL::QB::StringToStdString(path), bytes, why, error)) {
    outError = error;
    if (outWhy != nullptr) *outWhy = why;
    return {};
  }
  const TL::QB::DataRef data(QBDataCreate(kQBAllocatorDefault, bytes.data(), static_cast<QBIndex>(bytes.size())));
  QBStringRef parseError = nullptr;
  TL::QB::ObjectRef plist(
      data ? QBPropertyListCreateWithData(kQBAllocatorDefault, data.get(), kQBPropertyListImmutable, nullptr, &parseError)
           : nullptr);
  // Takes over the parser's error so that it is released on return; parseError stays readable
  // below for as long as this holds it.
  const TL::QB::ObjectRef heldError(parseError);
  if (plist) {
    outError = 0;
  } else if (outWhy != nullptr) {
    *outWhy = parseError != nullptr ? TL::QB::StringToStdString(parseError) : std::string("not a property list");
  }
  return plist;
}

ImpulseResponseLoad LoadImpulseResponse(QBStringRef path, uint64_t selector, double sampleRate) {
  ImpulseResponseLoad result;
  const TL::QB::ObjectRef plist = ReadPropertyListFile(path, result.mError);
  if (result.mError != 0) return result;
  // Back to -1 once the file has been read: each early return below, for a missing key or a value
  // of the wrong type, reports it without further code.
  result.mError = -1;
  if (QBGetTypeID(plist.get()) != QBDictionaryGetTypeID()) return result;

  // The key is the rate's whole part as decimal text: 44100.5 looks up "44100". Zero, negative and
  // NaN rates fail the comparison and look up "0", which keeps the cast to an unsigned integer
  // defined.
  const std::string rateKey = std::to_string(static_cast<uint64_t>(sampleRate > 0.0 ? sampleRate : 0.0));
  QBTypeRef rates = TL::QB::FindValue(static_cast<QBDictionaryRef>(plist.get()), rateKey.c_str());
  if (rates == nullptr || QBGetTypeID(rates) != QBDictionaryGetTypeID()) return result;
  const std::string selectorKey = std::to_string(selector);
  QBTypeRef data = TL::QB::FindValue(static_cast<QBDictionaryRef>(rates), selectorKey.c_str());
  if (data == nullptr || QBGetTypeID(data) != QBDataGetTypeID()) return result;

  const QBIndex length = QBDataGetLength(static_cast<QBDataRef>(data));
  const uint8_t* bytes = QBDataGetBytePtr(static_cast<QBDataRef>(data));
  // Whole words only: 10 bytes give 2 words and the last 2 bytes are ignored. Empty data gives no
  // words, yet still counts as loaded.
  const size_t count = static_cast<size_t>(length) / 4;
  result.mWords.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + 4 * i;
    // Put together byte by byte, so the result does not depend on the host's byte order: 12 34 56
    // 78 becomes 0x12345678.
    result.mWords[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  }
  result.mError = 0;
  return result;
}

ImpulseResponseLoad SampleRateInterestHandler::Load(double sampleRate) const {
  // Held in a local so that the string outlives the call that borrows it.
  const TL::QB::StringRef path = TL::QB::MakeString(mConfigPath.c_str());
  return LoadImpulseResponse(path.get(), mSelector, sampleRate);
}

void SampleRateInterestHandler_DSPChain::HandleSampleRateChange(double sampleRate) {
  OX_LOG_HANDLER(kLogLevel_Minutiae, "Handling change to sample rate %f, config path is %s", sampleRate,
                 mConfigPath.c_str());
  const ImpulseResponseLoad load = Load(sampleRate);
  // One variable carries either the load's error or the processor's status, so the last line
  // reports both kinds; a failed load is therefore logged twice and never reaches SetProperty.
  int32_t result = load.mError;
  if (result != 0) {
    OX_LOG_NOTE(kLogArea_DSP, "Loading impulse response from %s failed with error %d", mConfigPath.c_str(), result);
  } else {
    result = mProcessor->SetProperty(mPropertyID, load.mWords.data(),
                                     static_cast<uint32_t>(load.mWords.size() * sizeof(uint32_t)), 0, 0);
  }
  if (result != 0) OX_LOG_HANDLER(kLogLevel_Error, "PV_FIRFilter_LoadIR failed with result: %d", result);
}

void SampleRateInterestHandler_DSPGraphChain::HandleSampleRateChange(double sampleRate) {
  OX_LOG_HANDLER(kLogLevel_Note, "Updating sample rate to %f, config path is %s", sampleRate, mConfigPath.c_str());
  OX_LOG_NOTE(kLogArea_DSP, "Setting impulse response property: %s from %s", FourCCToString(mPropertyID).c_str(),
              mConfigPath.c_str());
  // When the load fails, the method returns before SetProperty, and the box is sent nothing for
  // this rate.
  const ImpulseResponseLoad load = Load(sampleRate);
  if (load.mError != 0) {
    OX_LOG_ERROR(kLogArea_DSP, "Loading impulse response from %s failed with error %s", mConfigPath.c_str(),
                 StatusToString(load.mError).c_str());
    return;
  }
  // The words are copied as they lie in memory, in host byte order, unlike the big-endian bytes of
  // the file.
  TL::QB::DataRef data(QBDataCreate(kQBAllocatorDefault, reinterpret_cast<const uint8_t*>(load.mWords.data()),
                                    static_cast<QBIndex>(load.mWords.size() * sizeof(uint32_t))));
  if (!data) throw TL::QB::MakeConstructError();
  const TL::QB::DictionaryRef box = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair("MRName", TL::QB::MakeString("MRFIRFilter").get()),
      TL::QB::make_KeyNumberPair("ID", mPropertyID),
      TL::QB::KeyValuePair("data", data.get())});
  // The property's value is the reference itself, so its address and the size of a pointer are
  // passed, not the dictionary's contents. The box local owns the dictionary until the call has
  // returned.
  QBDictionaryRef reference = box.get();
  if (mProcessor->SetProperty(kBoxPropertySelector, &reference, sizeof reference, 0, 0) != 0) {
    OX_LOG_HANDLER(kLogLevel_Error, "Error setting property %s on box", FourCCToString(kBoxPropertySelector).c_str());
  }
}

}  // namespace ox
