#include "anc/CodecDevice.h"

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "corvail/FourCC.h"
#include "dispatch/Clock.h"
#include "dispatch/Data.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr const char* kQueueLabel = "quarnell.audio.eanc";
constexpr uint32_t kAttempts = 5;
constexpr uint32_t kK61ReadyRegister = 0x3000D;
constexpr uint8_t kK61ReadyBit = 0x02;
constexpr uint32_t kK61ReadyPolls = 10;

bool InRegion(const MemoryRegion& inRegion, uint32_t inAddress) {
  return inAddress >= inRegion.first && inAddress <= inRegion.second;
}

const MemoryRegion& RegionAt(const MemoryRegion* inTable, size_t inCount, uint32_t inIndex) {
  if (inIndex >= inCount) throw std::out_of_range("memory region index");
  return inTable[inIndex];
}

constexpr MemoryRegion kK67Regions[] = {
    {0x800000, 0x8023FF}, {0xB00000, 0xB02FFF}, {0xC00000, 0xC17FFF}, {0xB8C000, 0xD04840},
    {0xE0C000, 0xE0FFFF}, {0xE10000, 0xE13FFF}, {0xE14000, 0xE17FFF}, {0xE18000, 0xE1BFFF},
    {0xE1C000, 0xE1FFFF}, {0xE20000, 0xE23FFF}, {0xE24000, 0xE27FFF}};
constexpr MemoryRegion kK61Regions[] = {
    {0x800000, 0x804FFF}, {0x810000, 0x813FFF}, {0x820000, 0x823FFF}, {0x830000, 0x831FFF}, {0x834000, 0x8341FF},
    {0x83C000, 0x83CFFF}, {0x840000, 0x84017F}, {0x841000, 0x84117F}, {0x842000, 0x8420FF}, {0x843000, 0x8430FF},
    {0x844000, 0x8440FF}, {0x845000, 0x84517F}, {0x846000, 0x8460FF}};
constexpr MemoryRegion kK65Regions[] = {
    {0x800000, 0x805FFF}, {0x810000, 0x813FFF}, {0x820000, 0x823FFF}, {0x830000, 0x831FFF}, {0x834000, 0x8341FF},
    {0x83C000, 0x83CFFF}, {0x840000, 0x8401FF}, {0x841000, 0x8411FF}, {0x842000, 0x8421FF}, {0x843000, 0x8431FF},
    {0x844000, 0x8441FF}, {0x845000, 0x8451FF}, {0x846000, 0x8461FF}};

// The chip's sign extension of a 24-bit value with its sign bit set reads back as agreement.
bool RegistersAgree(uint32_t inWritten, uint32_t inRead) {
  if (inWritten == inRead) return true;
  return (inWritten & 0xFFFFFFu) == (inRead & 0xFFFFFFu) && (inWritten >> 23) == 0x001u && (inRead >> 24) == 0xFFu;
}

uint32_t RegisterAt(const uint8_t* inData, uint32_t inIndex, uint32_t inBytesPerRegister) {
  if (inBytesPerRegister == 1) return inData[inIndex];
  uint32_t word = 0;
  std::memcpy(&word, inData + static_cast<size_t>(inIndex) * sizeof(word), sizeof(word));
  return word;
}

void MeasureEnd(DataBlockOptions* ioOptions, uint64_t inStart) {
  if (ioOptions != nullptr && ioOptions->mMeasureTime != 0) ioOptions->mElapsedMilliseconds = ElapsedMilliseconds(inStart);
}

}  // namespace

uint32_t ElapsedMilliseconds(uint64_t inStart) {
  const dispatch::TimeBase base = dispatch::HostTimeBase();
  const uint64_t ticks = dispatch::HostTimeNanoseconds() - inStart;
  const uint64_t nanoseconds = ticks * base.numerator / base.denominator;
  return static_cast<uint32_t>(static_cast<double>(nanoseconds) / 1000000.0);
}

CodecDevice::CodecDevice(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable)
    : mWindow(std::make_shared<const AncHardwareControl>(inTable)), mQueue(dispatch::queue_create(kQueueLabel)) {
  dispatch::set_target_queue(mQueue, nullptr);
}

CodecDevice::~CodecDevice() {
  ExceptionBarrier([this] { dispatch::sync(mQueue, [this] { mWindow.reset(); }); }, "CodecDevice.cpp", __LINE__);
  mQueue.reset();
}

CorvailStatus CodecDevice::GetRegister(const std::shared_ptr<const AncHardwareControl>& inWindow,
                                       const dispatch::QueueRef& inQueue, uint32_t inAddress, uint32_t inRegisters,
                                       uint32_t inBytes, void* outData, void* inContext) const {
  if (inContext == nullptr) throw std::runtime_error("context is null");
  if (inRegisters == 0) return 0;
  CorvailStatus status = static_cast<CorvailStatus>(-1);
  dispatch::sync(inQueue, [&] {
    ExceptionBarrier(
        [&] {
          if (inWindow != nullptr) status = inWindow->ReadBlock(inAddress, inRegisters, inBytes, outData, inContext);
        },
        "CodecDevice.cpp", __LINE__);
  });
  if (status == 0 && LogsBlockReads() && inRegisters >= 4 && inBytes >= 16) {
    uint32_t words[4];
    std::memcpy(words, outData, sizeof(words));
    OX_LOG_DETAILS(kLogArea_ANC, "%s::%s addr=0x%x, length=0x%x Data:%08x:%08x:%08x:%08x", GetClassPrefix(),
                   "GetRegister", inAddress, inRegisters, words[0], words[1], words[2], words[3]);
  }
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_ANC, "%s::%s failed, addr=0x%x, length=0x%x, status = 0x%x", GetClassPrefix(), "GetRegister",
                 inAddress, inRegisters, status);
  }
  return status;
}

CorvailStatus CodecDevice::SetRegister(const std::shared_ptr<const AncHardwareControl>& inWindow,
                                       const dispatch::QueueRef& inQueue, bool inSynchronous, uint32_t inAddress,
                                       uint32_t inRegisters, uint32_t inBytes, const void* inData,
                                       void* inContext) const {
  if (inContext == nullptr) throw std::runtime_error("context is null");
  if (inRegisters == 0) return 0;
  // The unit keeps its own copy, so the caller's buffer may go at once.
  const dispatch::Data data(inData, inData == nullptr ? 0 : inBytes);
  const char* const prefix = GetClassPrefix();
  auto unit = [window = inWindow, data, prefix, inAddress, inRegisters, inBytes, inContext]() -> CorvailStatus {
    CorvailStatus status;
    if (data.size() < inBytes) {
      OX_LOG_ERROR(kLogArea_ANC, "%s::%s Invalid data buffer size (%lu != %u)", prefix, "SetRegister_block_invoke",
                   static_cast<unsigned long>(data.size()), inBytes);
      status = kShortData;
    } else if (window == nullptr) {
      status = AncHardwareControl::kTableGone;
    } else {
      status = window->WriteBlock(inAddress, inRegisters, inBytes, data.bytes(), inContext);
    }
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_ANC, "%s::%s failed, addr=0x%x, length=0x%x, status = 0x%x", prefix,
                   "SetRegister_block_invoke", inAddress, inRegisters, status);
    }
    return status;
  };
  if (!inSynchronous) {
    dispatch::async(inQueue, [unit] { ExceptionBarrier([&] { (void)unit(); }, "CodecDevice.cpp", __LINE__); });
    return 0;
  }
  CorvailStatus status = static_cast<CorvailStatus>(-1);
  dispatch::sync(inQueue, [&] { ExceptionBarrier([&] { status = unit(); }, "CodecDevice.cpp", __LINE__); });
  return status;
}

uint32_t CodecDevice::AskDriverBufferSize(const AncHardwareControl& inWindow, void* inContext) const {
  if (inContext == nullptr) throw std::runtime_error("context is null");
  std::pair<uint32_t, uint32_t> read{0, 0};
  std::pair<uint32_t, uint32_t> write{0, 0};
  for (auto [selector, range] : {std::pair<uint32_t, std::pair<uint32_t, uint32_t>*>{FourCC("sbrL"), &read},
                                 {FourCC("sbwL"), &write}}) {
    const CorvailStatus status = inWindow.GetPropertyRange(selector, *range, inContext);
    if (status != 0) {
      throw std::runtime_error("GetPropertyRange failed, status=" + std::to_string(static_cast<int32_t>(status)));
    }
  }
  if (read.second != write.second || read.second == 0) {
    OX_LOG_ERROR(kLogArea_ANC, "%s::%s ERROR: Audio driver returned invalid buffer lengths (read=%u, write=%u)",
                 GetClassPrefix(), "GetBufferSize", read.second, write.second);
    throw std::runtime_error("Audio driver returned invalid buffer lengths");
  }
  return read.second;
}

bool CodecDevice::ReadsNonZero(CorvailPropertySelector inSelector, void* inContext) const {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  return mWindow->GetProperty(inSelector, 0, nullptr, size, &value, inContext) == 0 && value != 0;
}

uint32_t CodecDevice::TransferSize(void* inContext) {
  uint32_t size = mTransferSize.load();
  if (size == 0) {
    size = GetBufferSize(*mWindow, inContext);
    mTransferSize.store(size);
  }
  return size;
}

CorvailStatus CodecDevice::WriteRegisters(bool inSynchronous, uint32_t inAddress, uint32_t inRegisters,
                                          uint32_t inBytes, const void* inData, void* inContext) {
  if (inRegisters == 0) return 0;
  return SetRegister(mWindow, mQueue, inSynchronous, inAddress, inRegisters, inBytes, inData, inContext);
}

CorvailStatus CodecDevice::SetDataBlock(uint32_t inAddress, const std::vector<uint32_t>& inValues, void* inContext) {
  return SetDataBlockWithOptions(inAddress, inValues, nullptr, inContext);
}

// One chunk with up to five attempts; 0, the last write's status, or -1 after read-backs that
// never agreed.
CorvailStatus CodecDevice::WriteChunk(uint32_t inAddress, const uint8_t* inData, uint32_t inRegisters,
                                      uint32_t inBytesPerRegister, bool inVerify, std::vector<uint8_t>& ioReadBack,
                                      void* inContext) {
  const char* const prefix = GetClassPrefix();
  const char* const name = "SetDataBlockWithOptions";
  const uint32_t step = IsByteAddressed(inAddress) ? 4 : 1;
  const uint32_t bytes = inRegisters * inBytesPerRegister;
  bool lastWriteFailed = true;
  CorvailStatus lastStatus = 0;
  for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0 && !AcceptsWrites()) break;
    const CorvailStatus status = SetRegister(mWindow, mQueue, true, inAddress, inRegisters, bytes, inData, inContext);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_ANC, "%s::%s _SetRegister( addr=0x%x, len=%d ) failed, status = %d. Tries remaining = %d",
                   prefix, name, inAddress, static_cast<int>(inRegisters), static_cast<int32_t>(status),
                   static_cast<int>(kAttempts - attempt - 1));
      lastWriteFailed = true;
      lastStatus = status;
      continue;
    }
    if (!inVerify || IsUnverifiedAddress(inAddress)) return 0;
    std::fill(ioReadBack.begin(), ioReadBack.end(), uint8_t{0});
    const CorvailStatus readStatus =
        GetRegister(mWindow, mQueue, inAddress, inRegisters, bytes, ioReadBack.data(), inContext);
    if (readStatus != 0) {
      OX_LOG_ERROR(kLogArea_ANC, "%s::%s _GetRegister( addr=0x%x, len=%d ) failed, status = %d", prefix, name,
                   inAddress, static_cast<int>(inRegisters), static_cast<int32_t>(readStatus));
      OX_LOG_ERROR(kLogArea_ANC, "%s::%s Failed", prefix, name);
      return readStatus;
    }
    bool agreed = true;
    for (uint32_t i = 0; i < inRegisters; ++i) {
      const uint32_t written = RegisterAt(inData, i, inBytesPerRegister);
      const uint32_t read = RegisterAt(ioReadBack.data(), i, inBytesPerRegister);
      if (!RegistersAgree(written, read)) {
        OX_LOG_ERROR(kLogArea_ANC, "%s::%s verify failed (0x%x != 0x%x), addr=0x%x. Tries remaining = %u", prefix,
                     name, written, read, inAddress + i * step, kAttempts - attempt);
        agreed = false;
        break;
      }
    }
    if (agreed) return 0;
    lastWriteFailed = false;
  }
  if (lastWriteFailed) {
    OX_LOG_ERROR(kLogArea_ANC, "%s::%s Failed", prefix, name);
    return lastStatus;
  }
  OX_LOG_ERROR(kLogArea_ANC, "%s::%s verification failed", prefix, name);
  return kVerificationFailed;
}

CorvailStatus CodecDevice::SetDataBlockWithOptions(uint32_t inAddress, const std::vector<uint32_t>& inValues,
                                                   DataBlockOptions* ioOptions, void* inContext) {
  const bool asynchronous = ioOptions != nullptr && ioOptions->mAsynchronous != 0;
  const bool verify = ioOptions != nullptr && ioOptions->mVerifyWrite != 0;
  const bool skipZeros = ioOptions != nullptr && ioOptions->mSkipZeroChunks != 0;
  const bool measure = ioOptions != nullptr && ioOptions->mMeasureTime != 0;
  const char* const prefix = GetClassPrefix();
  const uint32_t bytesPerRegister = IsWordRegister(inAddress) ? 4 : 1;
  const uint32_t step = IsByteAddressed(inAddress) ? 4 : 1;
  uint32_t transfer = TransferSize(inContext);
  if (asynchronous && verify) {
    OX_LOG_ERROR(kLogArea_ANC, "%s::%s cannot write memory asynchronously with verifyWrite enabled.", prefix,
                 "SetDataBlockWithOptions");
    return kBusy;
  }
  if (inValues.empty()) {
    OX_LOG_ERROR(kLogArea_ANC, "%s::%s FAILED payload size", prefix, "SetDataBlockWithOptions");
    if (measure) ioOptions->mElapsedMilliseconds = 0;
    return 0;
  }
  const uint64_t start = measure ? dispatch::HostTimeNanoseconds() : 0;
  std::vector<uint8_t> readBack(verify ? static_cast<size_t>(transfer) * 4 : 0);
  std::vector<uint8_t> packed;
  const uint8_t* payload = reinterpret_cast<const uint8_t*>(inValues.data());
  if (bytesPerRegister == 1) {
    packed.reserve(inValues.size());
    for (uint32_t value : inValues) packed.push_back(static_cast<uint8_t>(value & 0xFF));
    payload = packed.data();
  }
  // A transfer smaller than one register still moves one at a time.
  const uint32_t perChunk = std::max<uint32_t>(1, transfer / bytesPerRegister);
  const uint32_t total = static_cast<uint32_t>(inValues.size());
  CorvailStatus result = 0;
  for (uint32_t r = 0; r < total;) {
    if (!AcceptsWrites()) break;
    if (mTransferSize.load() == 0) transfer = TransferSize(inContext);
    const uint32_t n = std::min(perChunk, total - r);
    const uint8_t* const chunk = payload + static_cast<size_t>(r) * bytesPerRegister;
    const bool allZero = std::all_of(inValues.begin() + r, inValues.begin() + r + n, [](uint32_t v) { return v == 0; });
    if (!(skipZeros && allZero)) {
      result = WriteChunk(inAddress + r * step, chunk, n, bytesPerRegister, verify, readBack, inContext);
      if (result != 0) break;
    }
    r += n;
  }
  if (measure) MeasureEnd(ioOptions, start);
  return result;
}

CorvailStatus CodecDevice::SetRegisters(const std::vector<std::pair<uint32_t, uint32_t>>& inPairs,
                                        DataBlockOptions* ioOptions, void* inContext) {
  const bool measure = ioOptions != nullptr && ioOptions->mMeasureTime != 0;
  if (inPairs.empty()) {
    if (measure) ioOptions->mElapsedMilliseconds = 0;
    return 0;
  }
  const uint64_t start = measure ? dispatch::HostTimeNanoseconds() : 0;
  const uint32_t step = IsWordRegister(0) ? 4 : 1;
  CorvailStatus status = 0;
  uint32_t runStart = 0;
  std::vector<uint32_t> run;
  for (const auto& [address, value] : inPairs) {
    if (!AcceptsWrites()) {
      run.clear();
      break;
    }
    if (!run.empty() && address != runStart + static_cast<uint32_t>(run.size()) * step) {
      status = SetDataBlockWithOptions(runStart, run, ioOptions, inContext);
      run.clear();
      if (status != 0) break;
    }
    if (run.empty()) runStart = address;
    run.push_back(value);
  }
  if (status == 0 && !run.empty()) status = SetDataBlockWithOptions(runStart, run, ioOptions, inContext);
  if (measure) MeasureEnd(ioOptions, start);
  return status;
}

CorvailStatus CodecDevice::ReadRegisters(uint32_t inAddress, uint32_t inRegisters, uint32_t inBytes, void* outData,
                                         void* inContext) {
  if (inRegisters == 0) return 0;
  return GetRegister(mWindow, mQueue, inAddress, inRegisters, inBytes, outData, inContext);
}

CorvailStatus CodecDevice::GetDataBlock(uint32_t inAddress, uint32_t inRegisters, std::vector<uint32_t>& ioValues,
                                        void* inContext) {
  return GetDataBlockWithOptions(inAddress, inRegisters, ioValues, nullptr, inContext);
}

CorvailStatus CodecDevice::GetDataBlockWithOptions(uint32_t inAddress, uint32_t inRegisters,
                                                   std::vector<uint32_t>& ioValues, DataBlockOptions* ioOptions,
                                                   void* inContext) {
  const bool measure = ioOptions != nullptr && ioOptions->mMeasureTime != 0;
  const uint32_t bytesPerRegister = IsWordRegister(inAddress) ? 4 : 1;
  const uint32_t step = IsByteAddressed(inAddress) ? 4 : 1;
  const uint32_t transfer = TransferSize(inContext);
  if (inRegisters == 0 || static_cast<int32_t>(inRegisters) < 0) {
    if (measure) ioOptions->mElapsedMilliseconds = 0;
    return 0;
  }
  const uint64_t start = measure ? dispatch::HostTimeNanoseconds() : 0;
  std::vector<uint8_t> buffer(transfer, 0);
  const uint32_t perRead = std::max<uint32_t>(1, transfer / bytesPerRegister);
  if (buffer.size() < static_cast<size_t>(perRead) * bytesPerRegister) buffer.resize(perRead * bytesPerRegister);
  uint32_t address = inAddress;
  CorvailStatus status = 0;
  for (uint32_t left = inRegisters; left > 0;) {
    const uint32_t n = std::min(left, perRead);
    status = GetRegister(mWindow, mQueue, address, n, n * bytesPerRegister, buffer.data(), inContext);
    if (status != 0) break;
    for (uint32_t i = 0; i < n; ++i) ioValues.push_back(RegisterAt(buffer.data(), i, bytesPerRegister));
    address += n * step;
    left -= n;
  }
  if (measure) MeasureEnd(ioOptions, start);
  return status;
}

CorvailStatus CodecDevice::SetDSPEnable(uint32_t, void*) {
  return static_cast<CorvailStatus>(FourCC("unop"));
}

void CodecDevice::getSampleRate(float& ioRate, void* inContext) const {
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  const CorvailStatus status = mWindow->GetProperty(FourCC("nsrt"), 0, nullptr, size, &rate, inContext);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_ANC, "CodecDevice::%s failed to get sampleRate status:%x", "getSampleRate", status);
    return;
  }
  ioRate = static_cast<float>(rate);
}

// --- K61 and K65 -------------------------------------------------------------------------------

const MemoryRegion& K6xDevice::GetMemoryRegion(uint32_t inIndex) const {
  return RegionAt(mRegions, mRegionCount, inIndex);
}

bool K6xDevice::IsWordRegister(uint32_t inAddress) const { return (inAddress & 0xFFF00000u) == 0x00800000u; }

bool K6xDevice::IsUnverifiedAddress(uint32_t inAddress) const {
  return InRegion(mRegions[4], inAddress) || InRegion(mRegions[5], inAddress);
}

K61Device::K61Device(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable)
    : K6xDevice(inTable, kK61Regions, std::size(kK61Regions)) {}

CorvailStatus K61Device::SetANCEnable(uint32_t inEnable, void* inContext) {
  const CorvailStatus status = GetHardwareControl().SetProperty(FourCC("Eanc"), 0, nullptr, sizeof(inEnable),
                                                                &inEnable, inContext);
  if (inEnable == 0 || status != 0) return status;
  for (uint32_t poll = 0; poll < kK61ReadyPolls; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    uint8_t value = 0;
    if (ReadRegisters(kK61ReadyRegister, 1, 1, &value, inContext) == 0 && (value & kK61ReadyBit) != 0) return 0;
  }
  return kBusy;
}

bool K61Device::IsChipANCEnabled(void* inContext) { return ReadsNonZero(FourCC("Eanc"), inContext); }

CorvailStatus K61Device::SetDSPEnable(uint32_t inValue, void* inContext) {
  return GetHardwareControl().SetProperty(FourCC("cdsp"), 0, nullptr, sizeof(inValue), &inValue, inContext);
}

bool K61Device::IsDSPEnabled(void* inContext) { return ReadsNonZero(FourCC("cdsp"), inContext); }

K65Device::K65Device(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable)
    : K6xDevice(inTable, kK65Regions, std::size(kK65Regions)) {}

// --- K67 ---------------------------------------------------------------------------------------

const MemoryRegion& K67Device::GetMemoryRegion(uint32_t inIndex) const {
  return RegionAt(kK67Regions, std::size(kK67Regions), inIndex);
}

bool K67Device::IsUnverifiedAddress(uint32_t inAddress) const { return InRegion(kK67Regions[5], inAddress); }

}  // namespace ox
