// The aggregate's DSP access: which stream's chain a processor type, parameter or property is
// asked of, in which order, and what a miss means. The chains lock themselves.
#include "aggregate/AggregateDevice_CommonBase.h"

#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {
// Shared by the getter and setter below, for the case where the parameter was announced by a chain
// but the search that followed ended without a result.
constexpr const char* kNoChainForParameter =
    "Unable to locate a DSP chain with the given parameters, but HasDSPParameter returned true.";

// Both arguments are four-character codes, so the log shows them as text and not as numbers. A
// miss is only logged here; the caller picks what to return.
void LogNoChainWithProperty(uint32_t inProcessor, uint32_t inProperty) {
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "could not find dspproperty %s for MR %s", FourCCToString(inProperty).c_str(),
                 FourCCToString(inProcessor).c_str());
}

// Reads a property the chain has; a failure throws its status.
void ReadChainProperty(DSPChain& inChain, uint32_t inProcessor, uint32_t inProperty, void* outData,
                       uint32_t& ioDataSize) {
  // The last two arguments are passed as 0. The size goes by reference, so the chain can change
  // the caller's variable directly.
  const int32_t status = inChain.GetDSPProperty(inProcessor, inProperty, outData, ioDataSize, 0, 0);
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "chain->GetDSPProperty(%u): %d.", inProperty, status);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                     "chain->GetDSPProperty failed for MR (%s) property %s with error %d.",
                     FourCCToString(inProcessor).c_str(), FourCCToString(inProperty).c_str(), status);
}

}  // namespace

// Collects the chains of one direction in stream order, which becomes the search order of the
// lookups below. The pointers do not own anything: each chain must be kept alive by its stream
// while the list is in use. Callers dereference the entries without a check, so each stream needs
// a chain.
std::vector<DSPChain*> AggregateDevice_CommonBase::CopyDSPChains(bool inIsOutput) const {
  std::vector<DSPChain*> chains;
  for (const std::shared_ptr<VirtualStream>& stream : inIsOutput ? mOutputStreams : mInputStreams) {
    chains.push_back(stream->GetDSPChain().get());
  }
  return chains;
}

// Input chains come before output chains. When both directions have the same processor, a
// first-match search such as SetDSPParameter therefore settles on the input side.
std::vector<DSPChain*> AggregateDevice_CommonBase::CopyAllDSPChains() const {
  std::vector<DSPChain*> chains = CopyDSPChains(false);
  for (DSPChain* chain : CopyDSPChains(true)) chains.push_back(chain);
  return chains;
}

// Direct access by direction and index, with no search. A null stream becomes a logic_error, so
// callers get a reference they can use at once.
DSPChain& AggregateDevice_CommonBase::StreamDSPChain(bool inIsOutput, uint32_t inStreamIndex) const {
  VirtualStream* stream = GetStreamAtIndex(inIsOutput, inStreamIndex);
  if (stream == nullptr) {
    // The UID is only needed for the message. The copied string is owned here and released after
    // conversion; without a UID the message ends in an empty string.
    std::string uid;
    if (const QBStringRef text = CopyDeviceUID()) {
      uid = TL::QB::ConvertToStdString(text);
      QBRelease(text);
    }
    OX_THROW_IF_NULL(kLogArea_AggregateDevice, stream, std::logic_error, "Encountered a NULL stream in %s",
                     uid.c_str());
  }
  return *stream->GetDSPChain();
}

// True as soon as one chain in either direction has the parameter. A miss is not logged, unlike in
// HasDSPProperty.
bool AggregateDevice_CommonBase::HasDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inScope) const {
  for (DSPChain* chain : CopyAllDSPChains()) {
    if (chain->HasDSPParameter(inProcessor, inParameter, inScope)) return true;
  }
  return false;
}

// Requires that some chain has the parameter, then asks the chains in the same order, input first.
// If every chain returns a non-zero status, the loop runs out and the call throws instead of
// returning a made-up value.
float AggregateDevice_CommonBase::GetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inScope) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, HasDSPParameter(inProcessor, inParameter, inScope));
  // The first chain that answers wins; one that errors does not end the search.
  for (DSPChain* chain : CopyAllDSPChains()) {
    // Declared inside the loop, so a value left by a chain that failed is not carried over to the
    // next one.
    float value = 0.0f;
    if (chain->GetDSPParameter(inProcessor, inParameter, value, inScope) == 0) {
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "chain->GetParameter: %f.", static_cast<double>(value));
      return value;
    }
  }
  OX_THROW(kLogArea_AggregateDevice, std::runtime_error, kNoChainForParameter);
}

// Writes to one chain only, the first that has the parameter. Unlike the getter, a failure there
// throws its status and the later chains are not tried.
void AggregateDevice_CommonBase::SetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inScope,
                                                 float inValue) {
  OX_PRECONDITION(kLogArea_AggregateDevice, HasDSPParameter(inProcessor, inParameter, inScope));
  for (DSPChain* chain : CopyAllDSPChains()) {
    if (!chain->HasDSPParameter(inProcessor, inParameter, inScope)) continue;
    const int32_t status = chain->SetDSPParameter(inProcessor, inParameter, inScope, inValue);
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "chain->SetParameter(%f): %d.", static_cast<double>(inValue), status);
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "chain->SetParameter failed.");
    // Stopping here keeps the write to a single chain: with the parameter on input stream 0 and
    // output stream 0, only input stream 0 changes.
    return;
  }
  OX_THROW(kLogArea_AggregateDevice, std::runtime_error, kNoChainForParameter);
}

// Searches one direction only, so a property on an output chain is a miss when asked with
// inIsOutput false.
bool AggregateDevice_CommonBase::HasDSPProperty(uint32_t inProcessor, uint32_t inProperty, uint32_t inScope,
                                                bool inIsOutput) const {
  for (DSPChain* chain : CopyDSPChains(inIsOutput)) {
    if (chain->HasDSPProperty(inProcessor, inProperty, inScope)) return true;
  }
  LogNoChainWithProperty(inProcessor, inProperty);
  return false;
}

// Searches both directions, since the caller gives none. WriteUIOrientation uses it as a test
// across the whole aggregate.
bool AggregateDevice_CommonBase::IsDSPPropertySettable(uint32_t inProcessor, uint32_t inProperty,
                                                       uint32_t inScope) const {
  // Any chain having it is enough; its writability is not asked.
  for (DSPChain* chain : CopyAllDSPChains()) {
    if (chain->HasDSPProperty(inProcessor, inProperty, inScope)) return true;
  }
  LogNoChainWithProperty(inProcessor, inProperty);
  return false;
}

// The first chain of the direction that has the property decides the result. If its info call
// fails, the answer is the unspecified error and no other chain is asked.
CorvailStatus AggregateDevice_CommonBase::GetDSPPropertyDataSize(uint32_t inProcessor, uint32_t inProperty,
                                                                 uint32_t& outDataSize, bool& outWritable,
                                                                 uint32_t inScope, bool inIsOutput) const {
  for (DSPChain* chain : CopyDSPChains(inIsOutput)) {
    if (!chain->HasDSPProperty(inProcessor, inProperty, inScope)) continue;
    return chain->GetDSPPropertyInfo(inProcessor, inProperty, outDataSize, outWritable, inScope)
               ? kCorvailHardwareNoError
               : kCorvailHardwareUnspecifiedError;
  }
  // A miss is logged but is no error: the status is success, and outDataSize and outWritable keep
  // what the caller put there.
  LogNoChainWithProperty(inProcessor, inProperty);
  return kCorvailHardwareNoError;
}

// Addresses exactly one stream's chain. A null stream throws, a chain without the property is
// passed over silently, and a refused write throws the chain's status.
void AggregateDevice_CommonBase::SetDSPProperty(uint32_t inProcessor, uint32_t inProperty, const void* inData,
                                                uint32_t inDataSize, bool inIsOutput, uint32_t inStreamIndex) {
  DSPChain& chain = StreamDSPChain(inIsOutput, inStreamIndex);
  if (!chain.HasDSPProperty(inProcessor, inProperty, 0)) return;
  const int32_t status = chain.SetDSPProperty(inProcessor, inProperty, inData, inDataSize, 0);
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "chain->SetProperty(%d): %d.", static_cast<int>(inProperty), status);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                     "chain->SetProperty failed for MR (%s) property %s with error %d.",
                     FourCCToString(inProcessor).c_str(), FourCCToString(inProperty).c_str(), status);
}

// The reading twin of SetDSPProperty. If the chain lacks the property, outData and ioDataSize stay
// as they were and nothing is thrown, so a caller that must tell the cases apart has to ask
// HasDSPProperty first.
void AggregateDevice_CommonBase::GetDSPProperty(uint32_t inProcessor, uint32_t inProperty, void* outData,
                                                uint32_t& ioDataSize, bool inIsOutput, uint32_t inStreamIndex) const {
  DSPChain& chain = StreamDSPChain(inIsOutput, inStreamIndex);
  if (chain.HasDSPProperty(inProcessor, inProperty, 0))
    ReadChainProperty(chain, inProcessor, inProperty, outData, ioDataSize);
}

// Takes the stream list from the caller and reads from the first chain whose 'spp3' processor has
// the property. A failed read throws its status and does not move on to the next stream.
CorvailStatus AggregateDevice_CommonBase::GetSpeakerProtectionProperty(
    const std::vector<std::shared_ptr<VirtualStream>>& inStreams, uint32_t inProperty, void* outData,
    uint32_t& ioDataSize) const {
  constexpr uint32_t kProtection = corvail::FourCC("spp3");
  for (const std::shared_ptr<VirtualStream>& stream : inStreams) {
    DSPChain& chain = *stream->GetDSPChain();
    if (!chain.HasDSPProperty(kProtection, inProperty, 0)) continue;
    ReadChainProperty(chain, kProtection, inProperty, outData, ioDataSize);
    return kCorvailHardwareNoError;
  }
  // No stream had the property. This is reported as the status 'drnf' and not as an exception,
  // with the output buffer untouched.
  return static_cast<CorvailStatus>(corvail::FourCC("drnf"));
}

}  // namespace ox
