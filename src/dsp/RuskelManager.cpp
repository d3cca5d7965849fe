/*
 * Samples a chain's speaker power at a fixed period and posts averages of it to the power log.
 * BeginPowerTracking has the chain prepare a manager and queues the first GatherPowerData; each
 * step stores a sample, posts once twelve are pending and queues the next step. EndRuskelTracking
 * raises the generation and sends a pooled message by way of the executor to the manager's queue,
 * where FlushRuskelEntries posts what is left and drops the vendor. The generation ties these
 * together: a step or flush that carries an older number returns without sampling or posting.
 */
#include "dsp/RuskelManager.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "galdur/PoolAllocator.h"
#include "services/Ruskel.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/ExceptionBarrierBlock.h"
#include "utilities/IOThreadLog.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr size_t kSamplesPerEvent = 12;
// The divisor of the averages, equal to kSamplesPerEvent: at the default period of 5 s, 12 samples
// span 60 s. With another period the twelve samples no longer cover a minute.
constexpr float kSamplesPerMinute = 12.0f;
constexpr uint32_t kSpeakerAmpCategory = 26;
// Both keys serve the stored samples as well as the posted event; PostAverages finds the values
// again by them.
constexpr const char* kMeasuredKey = "Avg Watts Measured";
constexpr const char* kModelledKey = "Avg Watts Modelled";

// The protection processor's parameters of measured and modelled power; none where it has none.
struct PowerParameters {
  std::optional<uint32_t> mMeasured;
  std::optional<uint32_t> mModelled;
};

// 'spp2' has a modelled value only. A type not listed gets neither parameter, so GatherPowerData
// reads nothing and stores no sample for it.
PowerParameters ParametersOf(uint32_t inProcessorType) {
  if (inProcessorType == FourCC("spp3")) return {16, 15};
  if (inProcessorType == FourCC("spp2")) return {std::nullopt, 33};
  if (inProcessorType == FourCC("dspg")) return {FourCC("mspw"), FourCC("mdpw")};
  return {};
}

struct Reading {
  std::optional<float> mMeasured;
  std::optional<float> mModelled;
};

// A reading with neither value posts no event, which is what a flush without pending samples comes
// to.
void PostEvent(const Reading& inReading) {
  std::vector<TL::QB::KeyValuePair> pairs;
  if (inReading.mMeasured) pairs.emplace_back(TL::QB::MakeString(kMeasuredKey), TL::QB::MakeNumberFromFloat(*inReading.mMeasured));
  if (inReading.mModelled) pairs.emplace_back(TL::QB::MakeString(kModelledKey), TL::QB::MakeNumberFromFloat(*inReading.mModelled));
  if (pairs.empty()) return;
  const TL::QB::DictionaryRef event = TL::QB::MakeDictionary(pairs);
  RKLogRegisteredEvent(kSpeakerAmpCategory, QBSTR("Speaker Amp"), event.get(), 0);
}

std::optional<float> ValueOf(const TL::QB::DictionaryRef& inSample, const char* inKey) {
  const boost::optional<float> value = TL::QB::NumberToOptionalFloat32(TL::QB::FindValue(inSample.get(), inKey));
  return value ? std::optional<float>(*value) : std::nullopt;
}

}  // namespace

// Milliseconds become the nanoseconds that async_after is given: 5000 ms is stored as
// 5,000,000,000.
RuskelManager::RuskelManager(std::chrono::milliseconds inSamplingPeriod)
    : mQueue(dispatch::queue_create("quarnell.SpeakerPowerQueue")),
      mSamplingPeriodNs(static_cast<uint64_t>(std::chrono::nanoseconds(inSamplingPeriod).count())) {}

std::shared_ptr<RuskelManager> RuskelManager::Create(std::chrono::milliseconds inSamplingPeriod) {
  // The constructor is private, so std::make_shared cannot reach it. The shared_ptr is required
  // all the same: DispatchOneTime calls shared_from_this, which throws on an object that no
  // shared_ptr owns.
  return std::shared_ptr<RuskelManager>(new RuskelManager(inSamplingPeriod));
}

std::unique_ptr<RuskelManager::PowerVendor> RuskelManager::CopyPowerVendor() const {
  std::unique_ptr<PowerVendor> copy;
  // The copy is made inside the queue's turn, so no step or SetPowerVendor can replace the vendor
  // halfway. It holds the same chain pointer and does not keep the chain alive.
  dispatch::sync(mQueue, [&] {
    if (mPowerVendor != nullptr) copy.reset(new PowerVendor(*mPowerVendor));
  });
  return copy;
}

void RuskelManager::SetPowerVendor(std::unique_ptr<PowerVendor> inVendor) {
  OX_LOG_MINUTIAE(kLogArea_DSP, "SetPowerVendor - call (%p) (thread join)", static_cast<const void*>(inVendor.get()));
  // Capturing inVendor by reference works because sync returns only after the block has run.
  // Assigning none also ends a running loop: the next GatherPowerData finds no vendor and queues
  // nothing more.
  dispatch::sync(mQueue, [this, &inVendor] {
    ExceptionBarrier(
        [this, &inVendor] {
          OX_LOG_MINUTIAE(kLogArea_DSP, "SetPowerVendor - assign (%p)", static_cast<const void*>(inVendor.get()));
          mPowerVendor = std::move(inVendor);
        },
        __FILE__, __LINE__);
  });
}

void RuskelManager::BeginPowerTracking(DSPChain& inChain) {
  // Ends the loop (and a flush not yet run) of an earlier tracking before the vendor is set again.
  if (const std::shared_ptr<RuskelManager>& earlier = inChain.GetSpeakerPowerVendor()) ++earlier->mGeneration;
  inChain.SetUpSpeakerPowerTracking();
  // Fetched again after the setup and not reused from above, since the set-up is what provides the
  // manager and its vendor.
  const std::shared_ptr<RuskelManager> manager = inChain.GetSpeakerPowerVendor();
  if (manager == nullptr) return;
  OX_LOG_MINUTIAE(kLogArea_DSP, "BeginPowerTracking()");
  // Read after the raise above, so the new loop carries the current number while steps queued
  // earlier carry a smaller one.
  const uint64_t generation = manager->mGeneration.load();
  bool hasVendor = false;
  dispatch::sync(manager->mQueue, [&] { hasVendor = manager->mPowerVendor != nullptr; });
  if (hasVendor) {
    manager->DispatchOneTime(generation);
  } else {
    OX_LOG_MINUTIAE(kLogArea_DSP, "No power vendor present");
  }
}

void RuskelManager::DispatchOneTime(uint64_t inGeneration) {
  OX_LOG_MINUTIAE(kLogArea_DSP, "DispatchOneTime()");
  // The captured self keeps the manager alive until the step has run, even if the chain lets go of
  // it in the meantime.
  dispatch::async_after(mSamplingPeriodNs, mQueue,
                        [self = shared_from_this(), inGeneration] { self->GatherPowerData(inGeneration); });
}

// A status other than zero is logged with the caller's format, which must take one integer, and
// gives false; the caller then leaves that key out of the sample.
bool RuskelManager::ReadPower(uint32_t inParameter, const char* inFailureFormat, float& outWatts) {
  outWatts = 0.0f;
  bool obtained = true;
  ExceptionBarrier(
      [&] {
        const int32_t status =
            mPowerVendor->mChain->GetDSPParameter(mPowerVendor->mProcessorType, inParameter, outWatts, 0);
        if (status != 0) {
          OX_LOG_ERROR(kLogArea_DSP, inFailureFormat, status);
          obtained = false;
        }
      },
      __FILE__, __LINE__);
  return obtained;
}

void RuskelManager::GatherPowerData(uint64_t inGeneration) {
  OX_LOG_MINUTIAE(kLogArea_DSP, "GatherPowerData() (mPowerVendor = %p)", static_cast<const void*>(mPowerVendor.get()));
  // A loop of a tracking that was ended or begun again since.
  if (inGeneration != mGeneration.load() || mPowerVendor == nullptr) return;
  const PowerParameters parameters = ParametersOf(mPowerVendor->mProcessorType);
  std::vector<TL::QB::KeyValuePair> pairs;
  float watts = 0.0f;
  if (parameters.mMeasured && ReadPower(*parameters.mMeasured, "Failed to get measured power: %d", watts)) {
    pairs.emplace_back(TL::QB::MakeString(kMeasuredKey), TL::QB::MakeNumberFromFloat(watts));
  }
  if (parameters.mModelled && ReadPower(*parameters.mModelled, "Failed to get modelled power: %d", watts)) {
    pairs.emplace_back(TL::QB::MakeString(kModelledKey), TL::QB::MakeNumberFromFloat(watts));
  }
  // A step in which neither value was obtained adds no sample and so does not count towards the
  // twelve.
  if (!pairs.empty()) mPendingSamples.push_back(TL::QB::MakeDictionary(pairs));
  if (mPendingSamples.size() >= kSamplesPerEvent) PostAverages();
  // The generation is handed on unchanged, so a later begin or end stops this loop at its next
  // step.
  if (mPowerVendor != nullptr) DispatchOneTime(inGeneration);
}

void RuskelManager::PostAverages() {
  // Both sums start empty, and value_or supplies the zero for the first value found. A value that
  // no sample holds stays empty and is left out of the event. For example, three samples of 40 W
  // left at the end sum to 120 and are posted as 120 / 12 = 10 W.
  Reading sums;
  for (const TL::QB::DictionaryRef& sample : mPendingSamples) {
    if (const std::optional<float> measured = ValueOf(sample, kMeasuredKey)) sums.mMeasured = sums.mMeasured.value_or(0.0f) + *measured;
    if (const std::optional<float> modelled = ValueOf(sample, kModelledKey)) sums.mModelled = sums.mModelled.value_or(0.0f) + *modelled;
  }
  mPendingSamples.clear();
  // Always over a whole minute: a shorter list counts its missing samples as zero.
  if (sums.mMeasured) *sums.mMeasured /= kSamplesPerMinute;
  if (sums.mModelled) *sums.mModelled /= kSamplesPerMinute;
  PostEvent(sums);
}

// An end of tracking on its way to the executor's thread, which hands the flush to the manager's
// queue; from the realtime pool (a std::function holding the manager would come from the heap),
// given back there once performed.
class RuskelManager::EndTrackingMessage : public galdur::Message {
 public:
  EndTrackingMessage(std::shared_ptr<RuskelManager> inManager, uint64_t inGeneration) noexcept
      : mManager(std::move(inManager)), mGeneration(inGeneration) {}

  void Perform() override {
    // Both members are moved or copied to locals first, because Delete(this) ends the message and
    // they cannot be read afterwards.
    std::shared_ptr<RuskelManager> held = std::move(mManager);
    const uint64_t generation = mGeneration;
    galdur::SharedPool().Delete(this);
    ExceptionBarrier([&] { dispatch::async(held->mQueue, [held, generation] { held->FlushRuskelEntries(generation); }); },
                     __FILE__, __LINE__);
  }

 private:
  std::shared_ptr<RuskelManager> mManager;
  uint64_t mGeneration;
};

void RuskelManager::EndRuskelTracking(const std::shared_ptr<RuskelManager>& inManager) {
  if (inManager == nullptr) return;
  // A stop from inside the cycle ends the tracking on the IO thread.
  OX_LOG_ANY_THREAD(kLogLevel_Minutiae, kLogArea_DSP, "%s", "EndRuskelTracking()");
  // Raised before the message is posted: a sampling step that runs in between already sees an
  // older number and stops. The new number goes with the flush, which can then tell whether
  // tracking was begun again.
  const uint64_t generation = ++inManager->mGeneration;
  AsyncExecutorImpl::InitializeShared();
  EndTrackingMessage* const message = galdur::SharedPool().New<EndTrackingMessage>(inManager, generation);
  if (message == nullptr) throw std::bad_alloc();
  if (!AsyncExecutorImpl::Shared()->Post(message)) {
    // A message the executor did not take still belongs to this method and goes back to the pool
    // before the throw.
    galdur::SharedPool().Delete(message);
    throw std::runtime_error("RuskelManager::EndRuskelTracking: the executor's queue is full");
  }
}

void RuskelManager::FlushRuskelEntries(uint64_t inGeneration) {
  ExceptionBarrier(
      [this, inGeneration] {
        // Tracking begun again since the end was asked for: it goes on with the samples it has.
        if (inGeneration != mGeneration.load()) return;
        PostAverages();
        if (mPowerVendor != nullptr) {
          const PowerParameters parameters = ParametersOf(mPowerVendor->mProcessorType);
          Reading closing;
          // The closing event has a zero just for the values this processor type supplies: 'spp2'
          // closes with modelled power alone.
          if (parameters.mMeasured) closing.mMeasured = 0.0f;
          if (parameters.mModelled) closing.mModelled = 0.0f;
          PostEvent(closing);
        }
        // Dropped last, because the closing event above still needs the vendor's processor type.
        mPowerVendor.reset();
        OX_LOG_MINUTIAE(kLogArea_DSP, "FlushRuskelEntries()");
      },
      __FILE__, __LINE__);
}

}  // namespace ox
