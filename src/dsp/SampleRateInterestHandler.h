// Handlers told the sample rate whenever a chain's format is set: they load the impulse
// response for that rate from a property-list file and hand it to their processor.
// Called on the thread that sets the chain's format, under the chain's mutex; no lock or state
// of their own. Never on an IO thread (they read files and log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fennick/QBBase.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class IDSPProcessorManagedInstance;

// What a chain installs a handler with.
struct SampleRateInterestHandlerConfig {
  uint64_t mImpulseResponseSelector = 0;
  std::string mConfigPath;
  uint32_t mPropertyID = 0;
};

struct ImpulseResponseLoad {
  std::vector<uint32_t> mWords;  // host byte order
  int32_t mError = 0;
};

// A property list read as a tuning file (TuningFiles::ReadTuningFile): null with outError
// the reader's errno when the file cannot be taken, -1 when it holds no property list; outWhy,
// when given, then says why.
TL::QB::ObjectRef ReadPropertyListFile(QBStringRef path, int32_t& outError, std::string* outWhy = nullptr);

// The file reader of both kinds: rate (whole part) → selector → big-endian 32-bit words.
ImpulseResponseLoad LoadImpulseResponse(QBStringRef path, uint64_t selector, double sampleRate);

class SampleRateInterestHandler {
 public:
  SampleRateInterestHandler(const SampleRateInterestHandlerConfig& config, IDSPProcessorManagedInstance* processor)
      : mSelector(config.mImpulseResponseSelector),
        mConfigPath(config.mConfigPath),
        mPropertyID(config.mPropertyID),
        mProcessor(processor) {}
  virtual ~SampleRateInterestHandler() = default;
  SampleRateInterestHandler(const SampleRateInterestHandler&) = delete;
  SampleRateInterestHandler& operator=(const SampleRateInterestHandler&) = delete;

  virtual void HandleSampleRateChange(double sampleRate) = 0;
  virtual void IOWillStart() {}
  virtual void IOStopped() {}

 protected:
  ImpulseResponseLoad Load(double sampleRate) const;

  uint64_t mSelector;
  std::string mConfigPath;
  uint32_t mPropertyID;
  IDSPProcessorManagedInstance* mProcessor;  // kept alive by the chain as long as the handler
};

// Writes the words into the unit's property (chains of units).
class SampleRateInterestHandler_DSPChain final : public SampleRateInterestHandler {
 public:
  using SampleRateInterestHandler::SampleRateInterestHandler;
  void HandleSampleRateChange(double sampleRate) override;
};

// Sends the words as a box property to the graph's FIR filter box (graph chains).
class SampleRateInterestHandler_DSPGraphChain final : public SampleRateInterestHandler {
 public:
  using SampleRateInterestHandler::SampleRateInterestHandler;
  void HandleSampleRateChange(double sampleRate) override;
};

}  // namespace ox
