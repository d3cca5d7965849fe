/*
 * Builds DSP chains by type and manages their processor lists, the speaker power source and a
 * process-wide pool of scratch buffers. Control threads write a complete new list into one bank
 * under the chain mutex, keep a copy in mProcessors and publish the bank; the IO thread takes it
 * up with atomic operations alone. A removed processor leaves the list at once but is destroyed by
 * a later removal, once a second has passed, or with the chain. Chains have to pass through
 * MakeSharedDSPChain, which gives them their weak self-reference and their reset message.
 */
#include "dsp/DSPChain.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "dsp/DSPChainConfig.h"
#include "dsp/DSPChain_SpeakerProtection.h"
#include "dsp/DSPHALInterface.h"
#include "dsp/DSPProcessorManager.h"
#include "dsp/RuskelManager.h"
#include "fennick/QBString.h"
#include "physical/DeviceManager.h"
#include "dsp/PlaybackDosimetry.h"
#include "utilities/AsyncExecution.h"
#include "utilities/AtomicUtils.h"
#include "utilities/IOCycleMark.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

constexpr int32_t kStatusNotFound = static_cast<int32_t>(corvail::FourCC("drnf"));
// One second: how long a removed processor is kept, so that a cycle still working through the
// previous bank can finish with it.
constexpr uint64_t kReleaseDelayMicroseconds = 1000000;

// The sizes depend on each other: 32 bits in 1 channel make 4 bytes per frame, and 1 frame per
// packet makes 4 bytes per packet. Change them together.
VLStreamBasicDescription MakeDefaultFormat() {
  VLStreamBasicDescription format;
  format.mSampleRate = 44100.0;
  format.mFormatID = corvail::FourCC("lpcm");
  format.mFormatFlags = 41;
  format.mBytesPerPacket = 4;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4;
  format.mChannelsPerFrame = 1;
  format.mBitsPerChannel = 32;
  return format;
}

const VLStreamBasicDescription sDefaultFormat = MakeDefaultFormat();

uint64_t NowMicroseconds() {
  const HostTimeBase& base = GetHostTimeBase();
  // The product of ticks and numerator may pass 64 bits.
  const uint64_t ticks = dispatch::HostTimeNanoseconds();
  const long double ns = static_cast<long double>(ticks) * base.mNumerator / base.mDenominator;
  return static_cast<uint64_t>(ns / 1000.0L);
}

// The caller owns the returned string and has to release it, as the constructor does.
QBStringRef MakeASCIIName(const std::string& name) {
  return QBStringCreateWithCString(nullptr, name.c_str(), kQBStringEncodingASCII);
}

// The pool lives as long as the process; its mutex is never taken on an IO thread.
struct SharedBuffer {
  std::unique_ptr<uint8_t[]> mBuffer;
  // The size allocated, not the size the present owner asked for; reuse compares against it.
  uint32_t mSize;
  // Null marks a free buffer. The pointer is only compared, never followed, so it says nothing
  // about the chain still being alive.
  const DSPChain* mOwner;
};
std::mutex sPoolMutex;
// Created on first use and never deleted, so a chain destroyed while the process exits can still
// give its buffers back.
std::vector<SharedBuffer>& Pool() {
  static std::vector<SharedBuffer>* pool = new std::vector<SharedBuffer>;
  return *pool;
}

// In the packed word activeBank is the bank control threads write and targetBank the bank the IO
// thread reads. Two different numbers keep the sides apart; two equal ones leave it to whichever
// side comes first to move to the other bank.
uint16_t WriteBankOf(uint32_t word) { return UnpackBankSwitchWord(word).activeBank; }
uint16_t ReadBankOf(uint32_t word) { return UnpackBankSwitchWord(word).targetBank; }
uint32_t BankWord(uint16_t write, uint16_t read) { return PackBankSwitchWord(BankSwitchWord{write, read}); }

}  // namespace

const VLStreamBasicDescription& DefaultDSPChainFormat() { return sDefaultFormat; }

// Lives as long as the chain or a request in flight, whichever is longer.
class DSPChain::ResetMessage final : public RealtimeMessenger::Message {
 public:
  explicit ResetMessage(const std::shared_ptr<DSPChain>& chain) : mChain(chain) {}

  // True for the one caller that may post. A request made before Release finds the flag set and is
  // dropped.
  bool Claim() noexcept { return !mBusy.exchange(true, std::memory_order_acq_rel); }
  void Release() noexcept { mBusy.store(false, std::memory_order_release); }
  std::shared_ptr<ResetMessage> mSelf;  // set by the requester, taken by Perform

  void Perform() override {
    // Taken out before Release, because from then on a new claimer may write mSelf. The local
    // reference keeps the message alive to the end of this method.
    std::shared_ptr<ResetMessage> self = std::move(mSelf);
    // The locked reference keeps the chain alive throughout the reset; if its last owner lets go
    // meanwhile, the chain is destroyed at the end of this block.
    if (const std::shared_ptr<DSPChain> chain = mChain.lock()) {
      ExceptionBarrier([&] { chain->ResetProcessors(); }, __FILE__, __LINE__);
    }
    Release();
    // The chain is gone: end this message after the drain has let go of it.
    if (self.use_count() == 1) dispatch::async(dispatch::get_global_queue(), [keep = std::move(self)] {});
  }

 private:
  // Weak, because the chain owns the message: a strong reference back would keep both alive for
  // good.
  std::weak_ptr<DSPChain> mChain;
  std::atomic<bool> mBusy{false};
};

void DSPChain::RequestResetProcessors() noexcept {
  RealtimeMessenger* messenger = GetRealtimeMessenger();
  if (messenger == nullptr || mResetMessage == nullptr || !mResetMessage->Claim()) return;
  // Set before the post, since the message may be performed at once on another thread. Should the
  // chain go first, this reference keeps the queued message valid.
  mResetMessage->mSelf = mResetMessage;
  messenger->Post(mResetMessage.get());
}


std::shared_ptr<DSPChain> MakeSharedDSPChain(DSPChain* chain) {
  std::shared_ptr<DSPChain> shared(chain);
  // The weak reference and the message need the owning pointer, which exists only now, so code run
  // from a chain's constructor can use neither.
  chain->mWeakThis = shared;
  chain->mResetMessage = std::make_shared<DSPChain::ResetMessage>(shared);
  return shared;
}

// Each case ends in MakeSharedDSPChain. For the 'sprt' and 'clsp' types the raw-mode default
// replaces the protecting chain with a plain one, so callers can't infer the class from the type
// they asked for.
std::shared_ptr<DSPChain> DSPChain::CreateDSPChain(const std::string& name, uint32_t chainType,
                                                   const std::vector<const DSPChainConfig*>& arguments) {
  switch (chainType) {
    case corvail::FourCC("dflt"):
      OX_LOG_DETAILS(kLogArea_DSP, "Creating default DSP chain.");
      return MakeSharedDSPChain(new DSPChain(name));
    case corvail::FourCC("sprt"): {
      const bool raw = RunTimeDefaults::RawModeDisablesSpeakerProcessing();
      OX_LOG_DETAILS(kLogArea_DSP, "Creating %s DSP chain.", raw ? "default" : "speaker protection");
      return MakeSharedDSPChain(raw ? new DSPChain(name) : new DSPChain_SpeakerProtection(name));
    }
    case corvail::FourCC("clsp"): {
      const bool raw = RunTimeDefaults::RawModeDisablesSpeakerProcessing();
      OX_LOG_DETAILS(kLogArea_DSP, "Creating %s DSP chain.", raw ? "default" : "closed loop speaker protection");
      const TL::QB::StringRef uid = TL::QB::MakeString("Speaker");
      PhysicalDevice* speaker = DeviceManager::GetInstance().FindDeviceByUID(uid.get());
      if (raw) return MakeSharedDSPChain(new DSPChain(name));
      auto* chain = new DSPChain_ClosedLoopSpeakerProtection(name, speaker);
      std::shared_ptr<DSPChain> shared = MakeSharedDSPChain(chain);
      // Called only once the chain is shared, when its weak self-reference is set.
      chain->RegisterSpeakerListener();
      return shared;
    }
    case corvail::FourCC("clhs"): {
      // The host interface is built from the second configuration, so a list of one fails here, as
      // does a null or block-less second entry.
      OX_PRECONDITION(kLogArea_Utilities,
                      arguments.size() >= 2 && arguments[1] != nullptr && !arguments[1]->mBlocks.empty());
      OX_LOG_NOTE(kLogArea_DSP, "Creating DSPChain_HAL_ClosedLoopSpeakerProtection - %s", name.c_str());
      std::shared_ptr<DSPHALInterface> host = DSPHALInterfaceFactory::GetDSPHALInterface(*arguments[1]);
      OX_POSTCONDITION(kLogArea_Utilities, host != nullptr);
      return MakeSharedDSPChain(new DSPChain_HAL_ClosedLoopSpeakerProtection(name, std::move(host)));
    }
    default:
      OX_LOG_WARNING(kLogArea_DSP, "Unknown DSP chain type '%s'. Creating default chain.",
                     FourCCToString(chainType).c_str());
      return MakeSharedDSPChain(new DSPChain(name));
  }
}

DSPChain::DSPChain(const std::string& name) : mName(name) {
  QBStringRef published = MakeASCIIName(name);
  mParameterBridgePublisher.reset(new ParameterBridgePublisher(*this, published));
  QBRelease(published);
  OX_LOG_DETAILS(kLogArea_DSP, "Creating DSP chain \"%s\"", mName.c_str());
}

// Leaves mParameterBridgePublisher null, which is why the list operations and the destructor test
// it. The flag only reaches the log.
DSPChain::DSPChain(const std::string& name, bool processingBlock) : mName(name) {
  OX_LOG_DETAILS(kLogArea_DSP, "Creating DSP chain \"%s\", MR Processing Block ? %d", mName.c_str(),
                 processingBlock ? 1 : 0);
}

DSPChain::~DSPChain() {
  // Bridge clients leave before any of the chain goes: withdrawing waits for their calls.
  if (mParameterBridgePublisher != nullptr) {
    mParameterBridgePublisher->UnregisterAllUnits();
    mParameterBridgePublisher->Unpublish();
  }
  if (mSpeakerPowerVendor != nullptr) {
    OX_LOG_MINUTIAE(kLogArea_DSP, "Waiting for power log tasks to complete (thread join)");
    // The vendor holds a plain pointer to this chain, so it is withdrawn while the processors
    // still exist.
    mSpeakerPowerVendor->SetPowerVendor(nullptr);
    OX_LOG_MINUTIAE(kLogArea_DSP, "Power log tasks complete");
  }
  if (HasMRSPL()) PlaybackDosimetry::TearDown(*this);
  mHasProcessors.store(false, std::memory_order_release);
  {
    VLMutex::Locker lock(mChainMutex);
    DSPProcessorManager& manager = DSPProcessorManager::Instance();
    // These processors go without the release delay and nothing here waits for a cycle, so IO on
    // the chain has to have ended.
    for (const DSPProcessorEntry& entry : mProcessors) {
      if (entry.mProcessor != nullptr) manager.DestroyDSPProcessorInstance(entry.mInstanceID);
    }
    mBank0.clear();
    mBank1.clear();
    mProcessors.clear();
  }
  // Passing end() takes every remaining mark, however recent.
  DeleteMarkedProcessors(mDeletionMarks.end());
  ReturnSharedBuffers(this);
}

// --- the two-bank hand-over --------------------------------------------------------------------

std::vector<DSPProcessorEntry>& DSPChain::AcquireWriteBank() noexcept {
  uint32_t word = mBankState.load(std::memory_order_seq_cst);
  const uint16_t c = WriteBankOf(word);
  // Equal numbers mean the reader is still on bank c, so the writer claims the other one: write 1,
  // read 1 becomes write 0, read 1. Unequal numbers already give the writer a bank of its own.
  uint32_t expected = BankWord(c, c);
  if (mBankState.compare_exchange_strong(expected, BankWord(c == 0 ? 1 : 0, c), std::memory_order_seq_cst)) {
    word = BankWord(c == 0 ? 1 : 0, c);
  } else {
    // The failed exchange put the current word into expected. If the reader moved from 1 to 0 in
    // between, the word is now write 1, read 0, and bank 1 is free to write.
    word = expected;
  }
  return Bank(WriteBankOf(word));
}

void DSPChain::PublishWriteBank() { AtomicBankSwap(mBankState); }

// The mirror of AcquireWriteBank: on equal numbers the reader moves to the other bank, so write 1,
// read 1 becomes write 1, read 0. Otherwise it stays where it is, which keeps it off a bank being
// written. There is one attempt and no loop, so a cycle never waits for a control thread.
OX_IO_CYCLE_CODE const std::vector<DSPProcessorEntry>& DSPChain::TakeUpReadBank() noexcept {
  uint32_t word = mBankState.load(std::memory_order_seq_cst);
  const uint16_t h = ReadBankOf(word);
  uint32_t expected = BankWord(h, h);
  const uint32_t desired = BankWord(h, h == 0 ? 1 : 0);
  word = mBankState.compare_exchange_strong(expected, desired, std::memory_order_seq_cst) ? desired : expected;
  return Bank(ReadBankOf(word));
}

// Call with the chain mutex held. The bank must not be changed after the publish, because a cycle
// may then be reading it.
void DSPChain::CommitWriteBank(std::vector<DSPProcessorEntry>& bank) {
  mProcessors = bank;
  PublishWriteBank();
}

// --- the processor list --------------------------------------------------------------------------

int32_t DSPChain::AddDSPProcessor(const std::shared_ptr<IDSPProcessorManagedInstance>& processor) {
  // Held across the call, which locks again, so that the size passed as index is still the end of
  // the list when it is used.
  VLMutex::Locker lock(mChainMutex);
  return AddDSPProcessorAtChainIndex(processor, mProcessors.size());
}

int32_t DSPChain::AddDSPProcessorAtChainIndex(const std::shared_ptr<IDSPProcessorManagedInstance>& processor,
                                              uint64_t chainIndex) {
  OX_THROW_IF_NULL(kLogArea_Utilities, processor, std::invalid_argument, "processor is NULL");
  // Done before the processor enters a bank, so that no cycle meets it without its frame limit or
  // with an enhancement active while processing is disabled.
  processor->SetMaximumFramesPerSlice(mMaximumFramesPerSlice);
  if (!IsProcessingEnabled() && processor->IsEnhancementProcessor()) processor->SetActive(false);
  const uint32_t instanceID = processor->GetInstanceID();
  OX_LOG_DETAILS(kLogArea_DSP, "Adding DSP processor of type \"%s\" with instance ID %u at chain index %lu",
                 FourCCToString(processor->GetDSPProcessorType()).c_str(), instanceID,
                 static_cast<unsigned long>(chainIndex));
  bool announce = false;
  {
    VLMutex::Locker lock(mChainMutex);
    // An index equal to the count appends: with 3 processors, 3 is accepted and 4 throws.
    OX_THROW_IF(kLogArea_Utilities, chainIndex > mProcessors.size(), std::out_of_range, "Bad index into DSP chain.");
    std::vector<DSPProcessorEntry>& bank = AcquireWriteBank();
    // The write bank may hold an older list, so it is refilled from mProcessors before the
    // insertion.
    bank = mProcessors;
    bank.insert(bank.begin() + static_cast<std::ptrdiff_t>(chainIndex), DSPProcessorEntry{instanceID, processor});
    CommitWriteBank(bank);
    // Raised after the publish, so a thread that sees the flag finds the first processor's list
    // already published.
    mHasProcessors.store(true, std::memory_order_release);
    // The records follow the list under the chain mutex, so that their order is the chain's.
    if (mParameterBridgePublisher != nullptr) {
      const MirelonComponentDescription& d = processor->GetComponentDescription();
      mParameterBridgePublisher->RegisterUnitAtIndex(
          static_cast<uint32_t>(chainIndex),
          PublisherUnitRecord{d.componentType, d.componentSubType, d.componentManufacturer, 0,
                              ParameterBridgePublisher::UnitOf(processor.get())});
      // Until the chain is initialised its units are recorded but not announced.
      announce = mInitialized;
    }
  }
  if (announce) mParameterBridgePublisher->AnnounceUnits();
  return 0;
}

int32_t DSPChain::DestroyDSPProcessorInstance(uint32_t instanceID) {
  {
    VLMutex::Locker lock(mChainMutex);
    const auto match = std::find_if(mProcessors.rbegin(), mProcessors.rend(),
                                    [instanceID](const DSPProcessorEntry& e) { return e.mInstanceID == instanceID; });
    if (match == mProcessors.rend()) {
      OX_ASSERT(kLogArea_Utilities, false, "No instance to delete");
      return kStatusNotFound;
    }
    // Taken now because assigning mProcessors below invalidates match. The mark keeps just this
    // address, and DeleteMarkedProcessors reads the ID through it, so the instance has to outlive
    // its mark.
    IDSPProcessorManagedInstance* removed = match->mProcessor.get();
    std::vector<DSPProcessorEntry>& bank = AcquireWriteBank();
    bank.clear();
    for (const DSPProcessorEntry& entry : mProcessors) {
      if (entry.mInstanceID != instanceID) bank.push_back(entry);
    }
    mProcessors = bank;
    // Lowered before the empty list is published, the reverse of the order when adding.
    if (mProcessors.empty()) mHasProcessors.store(false, std::memory_order_release);
    PublishWriteBank();
    const uint64_t now = NowMicroseconds();
    mDeletionMarks.emplace(now, removed);
    OX_LOG_DETAILS(kLogArea_DSP, "At time(us) %lld, marking instanceID %u for deletion", static_cast<long long>(now),
                   instanceID);
    // Without this test the unsigned subtraction below would wrap for a small clock value and
    // select every mark, the new one included.
    if (now <= kReleaseDelayMicroseconds) {
      OX_ASSERT(kLogArea_Utilities, false, "Unexpected current time result");
    } else {
      // At 5000000 the limit is 4000000: marks up to and including that time are deleted, and the
      // one just added stays for a later call.
      DeleteMarkedProcessors(mDeletionMarks.upper_bound(now - kReleaseDelayMicroseconds));
    }
    if (mParameterBridgePublisher != nullptr) {
      mParameterBridgePublisher->UnregisterUnit(ParameterBridgePublisher::UnitOf(removed));
    }
  }
  if (mParameterBridgePublisher != nullptr) mParameterBridgePublisher->AnnounceUnits();
  return 0;
}

// The end iterator has to belong to mDeletionMarks and stay valid until the erase. The chain mutex
// is re-entrant, so DestroyDSPProcessorInstance can call this while holding it.
void DSPChain::DeleteMarkedProcessors(std::multimap<uint64_t, IDSPProcessorManagedInstance*>::iterator end) {
  VLMutex::Locker lock(mChainMutex);
  for (auto mark = mDeletionMarks.begin(); mark != end; ++mark) {
    IDSPProcessorManagedInstance* processor = mark->second;
    if (processor == nullptr) {
      OX_ASSERT(kLogArea_Utilities, false, "NULL pointer instead of valid IDSPProcessorManagedInstance pointer found");
      continue;
    }
    // The ID is copied first, since the pointer may not be used once the manager has destroyed the
    // instance.
    const uint32_t instanceID = processor->GetInstanceID();
    OX_LOG_DETAILS(kLogArea_DSP, "Time(us): %lld: deleting instanceID: %u", static_cast<long long>(NowMicroseconds()),
                   instanceID);
    mSampleRateInterestHandlers.erase(instanceID);
    DSPProcessorManager::Instance().DestroyDSPProcessorInstance(instanceID);
  }
  mDeletionMarks.erase(mDeletionMarks.begin(), end);
}

int32_t DSPChain::GetDSPProcessorInstanceIDAtChainIndex(uint32_t chainIndex, uint32_t& outInstanceID) {
  VLMutex::Locker lock(mChainMutex);
  if (chainIndex < mProcessors.size()) {
    outInstanceID = mProcessors[chainIndex].mInstanceID;
    return 0;
  }
  outInstanceID = 0;
  return kStatusNotFound;
}

// The plain pointer outlives the lock taken here. A caller that has to keep the processor in the
// list while using it holds GetChainMutex() around both.
IDSPProcessorManagedInstance* DSPChain::GetProcessorInstanceAtChainIndex(uint32_t chainIndex) {
  VLMutex::Locker lock(mChainMutex);
  return chainIndex < mProcessors.size() ? mProcessors[chainIndex].mProcessor.get() : nullptr;
}

// --- speaker power tracking ----------------------------------------------------------------------

void DSPChain::SetUpSpeakerPowerTracking() {
  // Order is preference: a chain with both types reports the 'spp3' processor.
  for (const uint32_t type : {corvail::FourCC("spp3"), corvail::FourCC("spp2")}) {
    if (ContainsDSPProcessorType(type)) return InstallSpeakerPowerSource(type);
  }
  InstallSpeakerPowerSource(boost::none);
}

void DSPChain::InstallSpeakerPowerSource(boost::optional<uint32_t> processorType) {
  if (mSpeakerPowerVendor == nullptr) mSpeakerPowerVendor = RuskelManager::Create();
  std::unique_ptr<RuskelManager::PowerVendor> vendor;
  // With no type the vendor stays null, and passing that on withdraws one installed earlier.
  if (processorType) vendor.reset(new RuskelManager::PowerVendor{this, *processorType});
  mSpeakerPowerVendor->SetPowerVendor(std::move(vendor));
}

// --- the scratch-buffer pool ---------------------------------------------------------------------

void* DSPChain::GetSharedBuffer(const DSPChain* owner, uint32_t size) {
  // Null is the mark of a free buffer, so one recorded under a null owner could be handed out
  // twice.
  OX_THROW_IF_NULL(kLogArea_Utilities, owner, std::invalid_argument, "specified buffer owner is NULL");
  OX_THROW_IF(kLogArea_Utilities, size == 0, std::invalid_argument, "specified buffer size is 0");
  std::lock_guard<std::mutex> lock(sPoolMutex);
  for (SharedBuffer& entry : Pool()) {
    // First fit, not best fit: with free buffers of 4096 and 1024 bytes in that order, a request
    // for 512 takes the 4096. A reused buffer keeps its old bytes, while a new one starts zeroed,
    // so callers can't count on zeros.
    if (entry.mOwner == nullptr && entry.mSize >= size) {
      entry.mOwner = owner;
      return entry.mBuffer.get();
    }
  }
  // Growing the vector moves the entries but not the arrays they own, so pointers handed out
  // earlier stay valid.
  Pool().push_back(SharedBuffer{std::unique_ptr<uint8_t[]>(new uint8_t[size]()), size, owner});
  return Pool().back().mBuffer.get();
}

// Gives back everything the owner holds at once. The memory stays in the pool, and the next
// GetSharedBuffer may pass it to another chain, so the owner must drop its pointers first.
void DSPChain::ReturnSharedBuffers(const DSPChain* owner) {
  std::lock_guard<std::mutex> lock(sPoolMutex);
  for (SharedBuffer& entry : Pool()) {
    if (entry.mOwner == owner) entry.mOwner = nullptr;
  }
}

// Buffers that still have an owner stay at their addresses; only their entries move up in the
// vector.
void DSPChain::FreeUnownedSharedBuffers() {
  std::lock_guard<std::mutex> lock(sPoolMutex);
  std::vector<SharedBuffer>& pool = Pool();
  pool.erase(std::remove_if(pool.begin(), pool.end(), [](const SharedBuffer& e) { return e.mOwner == nullptr; }),
             pool.end());
}

}  // namespace ox
