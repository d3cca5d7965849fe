// The plug-in's handle on a DSP graph that the host runs inside its speaker device: the graph's
// description, its load into the device ('hdsp', confirmed by a read-back), the requests for the
// graph's properties ('dgpr') and parameters ('dgpm') by graph code, and the unload when the last
// holder lets go. The factory keeps at most one live interface for the process and shares it.
// Threads: chain-building and request threads, never IO threads (every call is a blocking host
// call; loading waits up to 2000 ms with the Global Routing Mutex lent out). No lock of its own:
// the description is fixed before the load, and the factory runs on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class DSPChainConfig;
class PhysicalDevice;

class DSPHALInterface {
 public:
  using StringSubstitutions = std::unordered_map<std::string, std::string>;

  // The strips may be null; a null graph text is "Precondition failure.". The device is not
  // owned: the speaker lives as long as the plug-in's device manager.
  DSPHALInterface(PhysicalDevice& inDevice, std::vector<uint32_t> inInputStreamBusses, QBStringRef inGraphText,
                  QBTypeRef inTuningStrip, QBTypeRef inPropertyStrip);
  // Unloads a loaded graph; a failed unload is logged, not thrown.
  ~DSPHALInterface();
  DSPHALInterface(const DSPHALInterface&) = delete;
  DSPHALInterface& operator=(const DSPHALInterface&) = delete;

  // Set by the factory before Load, never afterwards.
  void SetInitializationProperties(TL::QB::ArrayRef inProperties) { mInitializationProperties = std::move(inProperties); }
  void SetStringSubstitutions(StringSubstitutions inSubstitutions);

  // Loads the description and checks that the device holds the same graph text; "Postcondition
  // failure." otherwise. Nothing once loaded.
  void Load();
  bool IsLoaded() const { return mLoaded; }
  // Sets 'hdsp' and waits (2000 ms at most) until a read-back shows it; "Postcondition failure."
  // when it does not.
  void SetHostDSPDictionary(QBDictionaryRef inDictionary);
  // What the device holds under 'hdsp': "Precondition failure." on a host error, "Could not
  // construct" for no dictionary.
  TL::QB::DictionaryRef CopyHostDSPDictionary() const;
  // The load's description, as it is sent.
  TL::QB::DictionaryRef MakeLoadDictionary() const;

  // Graph requests by code; the host's statuses come back unchanged.
  CorvailStatus SetPropertyData(uint32_t inCode, uint32_t inDataSize, const void* inData);
  CorvailStatus GetPropertyData(uint32_t inCode, uint32_t* ioDataSize, void* outData);
  // Writable is always reported true; true when the host answered the size.
  bool GetPropertyInfo(uint32_t inCode, uint32_t& outSize, bool& outWritable);
  CorvailStatus GetParameter(uint32_t inCode, float& outValue);
  CorvailStatus SetParameter(uint32_t inCode, float inValue);

 private:
  void Unload();
  CorvailPropertyAddress GraphAddress(CorvailPropertySelector inSelector) const;

  PhysicalDevice& mDevice;
  std::vector<uint32_t> mInputStreamBusses;
  TL::QB::StringRef mGraphText;
  TL::QB::ObjectRef mTuningStrip;
  TL::QB::ObjectRef mPropertyStrip;
  TL::QB::ArrayRef mInitializationProperties;
  StringSubstitutions mStringSubstitutions;
  uint32_t mTargetStream = 0;
  bool mInputScope = false;
  bool mLoaded = false;
};

class DSPHALInterfaceFactory {
 public:
  // The loaded interface of the speaker's protection graph, described by the chain configuration
  // ('dspg' graph file, 'mrsp' and 'prsp' strips, the 'spts' calibration dictionary): the live one
  // while any holder keeps it (the configuration is then not looked at), else a new one. Throws
  // when there is no speaker, the graph file cannot be read or the load is not confirmed; never
  // answers none.
  static std::shared_ptr<DSPHALInterface> GetDSPHALInterface(const DSPChainConfig& inConfig);
};

// The protection graph that is loaded while the host graph switch is off, as loaded.
const char* BuiltInSpeakerProtectionGraphText();

}  // namespace ox
