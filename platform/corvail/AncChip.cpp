/*
 * Models a chip that is reached through device properties: a client sets an address latch and a
 * count latch, then reads or writes the move selector to transfer that block of registers.
 * FromProfile builds the chip from JSON, with seeded registers and rules that alter or count
 * registers while the switch is at 1. Registers live in a sparse map, guarded with the latches,
 * switches and log by one mutex. There is no background work: delayed rules take effect when a
 * later property access finds them due. Further methods make chosen transfers fail, corrupt reads,
 * freeze counters and give access to the transfer log.
 */
#include "corvail/AncChip.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "corvail/HostImpl.h"
#include "corvail/SimDevice.h"
#include "tellix/ProfileKeys.h"

namespace corvail {

namespace {

using nlohmann::json;

constexpr CorvailPropertyScope kPlayThrough = FourCC("ptru");
// The order matters, as latches_ uses the same indexes: 0 is the write address, 1 the write count,
// 2 the read address and 3 the read count, with counts in registers, not bytes.
constexpr CorvailPropertySelector kLatchSelectors[4] = {FourCC("sbwa"), FourCC("sbwl"), FourCC("sbra"), FourCC("sbrl")};
constexpr CorvailPropertySelector kMove = FourCC("canc");
constexpr CorvailPropertySelector kReadSizes = FourCC("sbrL");
constexpr CorvailPropertySelector kWriteSizes = FourCC("sbwL");
constexpr CorvailPropertySelector kANCSwitch = FourCC("Eanc");
constexpr CorvailPropertySelector kDSPSwitch = FourCC("cdsp");
constexpr CorvailPropertySelector kRate = FourCC("nsrt");
constexpr CorvailPropertySelector kName = FourCC("lnam");
constexpr CorvailStatus kBadSize = kCorvailHardwareBadPropertySizeError;

// Uses the steady clock, so changing the system time neither hastens nor holds up a delayed rule.
uint64_t NowNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// A fault of the value being read; its caller knows where it stands in the section.
[[noreturn]] void Fail(const std::string& what) { tellix::FailAt({}, what); }
// The same for a value refused after lead, which the profile's reader prints as the file writes it.
[[noreturn]] void FailOf(const std::string& lead, const json& value) {
  throw tellix::JsonPathError({}, lead, value, "");
}

uint32_t U32Of(const json& j, const std::string& what) {
  if (j.is_string()) {
    const std::string text = j.get<std::string>();
    // Base 0 lets the prefix choose the notation: "0x10" is 16, "010" is 8 and "10" is 10. Text
    // left over after the digits is refused, as in "12kB". Text without digits and values too
    // large for the type throw, and land in the same failure below.
    try {
      size_t used = 0;
      const unsigned long long v = std::stoull(text, &used, 0);
      if (used == text.size() && v <= 0xFFFFFFFFull) return static_cast<uint32_t>(v);
    } catch (const std::exception&) {
    }
    FailOf(what + " is not a 32-bit number: ", j);
  }
  uint32_t v = 0;
  std::string why;
  if (!tellix::ReadNumber(j, &v, &why)) FailOf(what + " is not a 32-bit number: ", j);
  return v;
}

// A number kept as a double is read as every number of a profile is: an integer that a double
// cannot hold exactly is refused, not rounded.
double SizeOf(const json& j) {
  if (!j.is_number()) FailOf("a transfer size is a number of bytes, not ", j);
  const double v = tellix::NumberAs<double>(j);
  // Written as a negated comparison so that NaN is refused as well as negative numbers. Zero is
  // allowed.
  if (!(v >= 0.0)) FailOf("a transfer size is a number of bytes, not ", j);
  return v;
}

// [[min, max], ...]: pairs of f64; [min, max]: 8 bytes of two 32-bit values.
std::vector<uint8_t> SizesOf(const json& j) {
  // An empty list is refused, so an empty byte vector can stand for a profile that gave no list;
  // Handles depends on that.
  if (!j.is_array() || j.empty()) FailOf("a transfer size list is [[min, max], ...] or [min, max], not ", j);
  std::vector<uint8_t> bytes;
  const auto append = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  // The first element decides the form. [1, 64] becomes 8 bytes of two 32-bit values, while [[1,
  // 4], [1, 64]] becomes 32 bytes of four doubles.
  if (!j.front().is_array()) {
    if (j.size() != 2) FailOf("a raw transfer size is [min, max], not ", j);
    const uint32_t raw[2] = {tellix::AtPath({{"", 0, true}}, [&] { return U32Of(j[0], "a transfer size"); }),
                             tellix::AtPath({{"", 1, true}}, [&] { return U32Of(j[1], "a transfer size"); })};
    append(raw, sizeof(raw));
    return bytes;
  }
  for (size_t i = 0; i < j.size(); ++i) {
    const json& pair = j[i];
    // The wrapper gives the failure the index of the pair, so a message names the exact element
    // that was refused.
    tellix::AtPath({{"", i, true}}, [&] {
      if (!pair.is_array() || pair.size() != 2) FailOf("a transfer size pair is [min, max], not ", pair);
      const double values[2] = {tellix::AtPath({{"", 0, true}}, [&] { return SizeOf(pair[0]); }),
                                tellix::AtPath({{"", 1, true}}, [&] { return SizeOf(pair[1]); })};
      append(values, sizeof(values));
    });
  }
  return bytes;
}

bool IsPlayThroughWindow(const CorvailPropertyAddress& a) { return a.mScope == kPlayThrough && a.mElement == 0; }

}  // namespace

// Throws at the first bad value, so a caller gets either a fully read chip or none.
std::shared_ptr<AncChip> AncChip::FromProfile(const json& section) {
  using tellix::AtPath;
  using tellix::JsonPath;
  if (!section.is_object()) Fail("the section is an object");
  std::shared_ptr<AncChip> chip(new AncChip());
  if (!section.contains("name") || !section["name"].is_string()) Fail("needs a \"name\" string");
  chip->name_ = section["name"].get<std::string>();
  const std::string addressing = section.value("addressing", std::string("words"));
  if (addressing != "words" && addressing != "mixed") tellix::FailAt({{"addressing"}}, "is \"words\" or \"mixed\"");
  // With "words", registers are 4 bytes wide at every address; with "mixed", the width depends on
  // the address, see IsWordLocked.
  chip->wordsOnly_ = addressing == "words";
  if (section.contains("rate")) {
    const json& rate = section["rate"];
    if (!rate.is_number()) tellix::FailAt({{"rate"}}, "is a positive number");
    chip->rate_ = AtPath({{"rate"}}, [&] { return tellix::NumberAs<double>(rate); });
    // The negated comparison also refuses NaN.
    if (!(chip->rate_ > 0.0)) tellix::FailAt({{"rate"}}, "is a positive number");
  }
  if (section.contains("transfer")) {
    const json& transfer = section["transfer"];
    if (!transfer.is_object()) tellix::FailAt({{"transfer"}}, "is an object with \"read\" and \"write\"");
    if (transfer.contains("read")) {
      chip->readSizes_ = AtPath({{"transfer"}, {"read"}}, [&] { return SizesOf(transfer["read"]); });
    }
    if (transfer.contains("write")) {
      chip->writeSizes_ = AtPath({{"transfer"}, {"write"}}, [&] { return SizesOf(transfer["write"]); });
    }
  }
  if (section.contains("words")) {
    if (!section["words"].is_object()) tellix::FailAt({{"words"}}, "is an object of addresses and values");
    for (const auto& item : section["words"].items()) {
      const std::string& address = item.key();
      const json& value = item.value();
      // JSON keys are strings, so addresses take the text branch of U32Of: "0x800010" and
      // "8388624" name the same register.
      AtPath({{"words"}, {address}},
             [&] { chip->memory_[U32Of(json(address), "an address")] = U32Of(value, "a seeded word"); });
    }
  }
  const json rules = section.value("rules", json::array());
  for (size_t i = 0; i < rules.size(); ++i) {
    const json& r = rules[i];
    AtPath({{"rules"}, {"", i, true}}, [&] {
      if (!r.is_object() || !r.contains("address")) Fail("a rule is an object with an \"address\"");
      Rule rule;
      rule.address = AtPath({{"address"}}, [&] { return U32Of(r["address"], "a rule's address"); });
      rule.counter = r.value("counter", false);
      if (r.contains("or")) rule.orBits = AtPath({{"or"}}, [&] { return U32Of(r["or"], "a rule's bits"); });
      if (r.contains("value")) {
        rule.setsValue = true;
        rule.value = AtPath({{"value"}}, [&] { return U32Of(r["value"], "a rule's value"); });
      }
      if (r.contains("afterMs"))
        rule.afterMs = AtPath({{"afterMs"}}, [&] { return U32Of(r["afterMs"], "a rule's delay"); });
      // Refuses a rule without effect. An "or" of 0 sets no bits and does not count as one.
      if (!rule.counter && rule.orBits == 0 && !rule.setsValue)
        Fail("a rule counts, sets bits (\"or\") or a \"value\"");
      chip->rules_.push_back(rule);
    });
  }
  return chip;
}

AncChip::~AncChip() = default;

// Takes the mutex itself for the size lists, and std::mutex is not recursive, so callers must call
// this before they lock.
bool AncChip::Handles(const CorvailPropertyAddress& a) const {
  // The name answers only when both scope and element are the wildcard constants themselves,
  // unlike the other selectors, which need the play-through scope and element 0.
  if (a.mSelector == kName) return a.mScope == kCorvailObjectPropertyScopeWildcard && a.mElement == kCorvailObjectPropertyElementWildcard;
  if (!IsPlayThroughWindow(a)) return false;
  switch (a.mSelector) {
    case kLatchSelectors[0]:
    case kLatchSelectors[1]:
    case kLatchSelectors[2]:
    case kLatchSelectors[3]:
    case kMove:
    case kANCSwitch:
    case kDSPSwitch:
    case kRate:
      return true;
    case kReadSizes: {
      std::lock_guard<std::mutex> lock(mutex_);
      // The chip has this property only if the profile gave a list.
      return !readSizes_.empty();
    }
    case kWriteSizes: {
      std::lock_guard<std::mutex> lock(mutex_);
      return !writeSizes_.empty();
    }
    default:
      return false;
  }
}

CorvailStatus AncChip::IsSettable(const CorvailPropertyAddress& a, bool* outSettable) const {
  if (!Handles(a)) return kCorvailHardwareUnknownPropertyError;
  if (outSettable != nullptr) {
    *outSettable = a.mSelector != kName && a.mSelector != kReadSizes && a.mSelector != kWriteSizes;
  }
  return kCorvailHardwareNoError;
}

bool AncChip::IsWordLocked(uint32_t address) const {
  // In mixed addressing the top 12 bits choose the width: 0x00800000 to 0x008FFFFF hold 4-byte
  // words, other addresses single bytes.
  return wordsOnly_ || (address & 0xFFF00000u) == 0x00800000u;
}

uint32_t AncChip::ReadLocked(uint32_t address) const {
  const auto it = memory_.find(address);
  // A register that was not written reads as 0, and looking it up with find adds no entry to the
  // map.
  const uint32_t stored = it == memory_.end() ? 0 : it->second;
  if (!IsWordLocked(address)) return stored & 0xFF;
  // Extends the sign of a 24-bit value. The test holds when bit 23 is set and the 8 bits above it
  // are clear: 0x00800000 reads as 0xFF800000, while 0x007FFFFF stays as it is. The stored word
  // does not change.
  return (stored >> 23) == 0x001u ? (stored | 0xFF000000u) : stored;
}

CorvailStatus AncChip::GetSize(const CorvailPropertyAddress& a, uint32_t* outSize) const {
  if (!Handles(a) || outSize == nullptr) return kCorvailHardwareUnknownPropertyError;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (a.mSelector) {
    case kName:
      *outSize = sizeof(QBStringRef);
      break;
    // The size of a block read follows from the latches, so the client has to set them first. A
    // count of 8 at a word address gives 32 bytes, at a byte address 8.
    case kMove:
      *outSize = latches_[3] * (IsWordLocked(latches_[2]) ? 4 : 1);
      break;
    case kReadSizes:
      *outSize = static_cast<uint32_t>(readSizes_.size());
      break;
    case kWriteSizes:
      *outSize = static_cast<uint32_t>(writeSizes_.size());
      break;
    case kRate:
      *outSize = sizeof(double);
      break;
    default:
      *outSize = sizeof(uint32_t);
      break;
  }
  return kCorvailHardwareNoError;
}

// Called on property access instead of from a timer. A rule that falls due takes effect at the
// next Get, Set or switch write.
void AncChip::ApplyDueRulesLocked() {
  if (ancSwitch_ != 1) return;
  const uint64_t now = NowNanoseconds();
  for (Rule& rule : rules_) {
    // Counting rules act during reads and are skipped here. A delay of 20 ms is due once 20000000
    // ns have passed since the switch went to 1.
    if (rule.counter || rule.applied || now - switchedOnAt_ < uint64_t{rule.afterMs} * 1000000u) continue;
    uint32_t& word = memory_[rule.address];
    // The word is saved before the change so that SwitchLocked can put it back. An address not yet
    // in the map is created as 0.
    rule.before = word;
    word = rule.setsValue ? rule.value : (word | rule.orBits);
    rule.applied = true;
  }
}

void AncChip::SwitchLocked(uint32_t value) {
  // The delays run from the change to 1; writing 1 again does not restart them.
  if (value == 1 && ancSwitch_ != 1) switchedOnAt_ = NowNanoseconds();
  // Values other than 1 count as off, not just 0. Clearing the applied flag lets a rule run again
  // the next time the switch goes to 1.
  if (value != 1) {
    for (Rule& rule : rules_) {
      if (rule.applied) memory_[rule.address] = rule.before;
      rule.applied = false;
    }
  }
  ancSwitch_ = value;
  // Rules without a delay take effect within the switch write itself.
  ApplyDueRulesLocked();
}

CorvailStatus AncChip::NextTransferLocked() {
  // Failed transfers count too, so the window set by FailTransfers is passed after a fixed number
  // of attempts.
  ++transfers_;
  return transfers_ >= failFirst_ && transfers_ <= failLast_ ? failStatus_ : kCorvailHardwareNoError;
}

CorvailStatus AncChip::MoveBlockLocked(bool isWrite, uint32_t size, void* ioData) {
  const uint32_t address = latches_[isWrite ? 0 : 2];
  const uint32_t registers = latches_[isWrite ? 1 : 3];
  const uint32_t width = IsWordLocked(address) ? 4 : 1;
  // The product is taken in 64 bits because it can pass 32: 0x40000000 registers of 4 bytes would
  // wrap to 0 and match an empty buffer. The size must match exactly, and a mismatch returns
  // before the transfer is counted.
  if (static_cast<uint64_t>(registers) * width != size || (size != 0 && ioData == nullptr)) return kBadSize;
  const CorvailStatus status = NextTransferLocked();
  if (status != kCorvailHardwareNoError) return status;
  auto* bytes = static_cast<uint8_t*>(ioData);
  const uint32_t step = StepLocked();
  for (uint32_t i = 0; i < registers; ++i) {
    const uint32_t at = address + i * step;
    uint8_t* const slot = bytes + static_cast<size_t>(i) * width;
    if (isWrite) {
      // Cleared first because a byte register fills just one of the four bytes.
      uint32_t value = 0;
      std::memcpy(&value, slot, width);
      memory_[at] = value;
      continue;
    }
    uint32_t value = ReadLocked(at);
    // Alters the first register of a block and uses up one count per block read. The mask changes
    // the copy sent out, not the stored register: with mask 1, a stored 0x10 is read as 0x11.
    if (i == 0 && corruptReads_ > 0) {
      value ^= corruptMask_;
      --corruptReads_;
    }
    std::memcpy(slot, &value, width);
    for (const Rule& rule : rules_) {
      // Counts after the value has been copied out, so a client that reads a counter at 5 gets 5
      // now and 6 the next time.
      if (rule.counter && rule.address == at && ancSwitch_ == 1 && !countersFrozen_) ++memory_[at];
    }
  }
  // Reached by completed transfers only; refused and failed ones leave no entry. The bytes are
  // those that were moved, so a corrupted read is logged as the client saw it.
  log_.push_back(Transfer{isWrite, address, registers, std::vector<uint8_t>(bytes, bytes + size)});
  return kCorvailHardwareNoError;
}

CorvailStatus AncChip::Get(const CorvailPropertyAddress& a, uint32_t qualifierSize, const void* qualifier,
                           uint32_t* ioSize, void* outData) {
  if (!Handles(a)) return kCorvailHardwareUnknownPropertyError;
  if (ioSize == nullptr) return kBadSize;
  std::lock_guard<std::mutex> lock(mutex_);
  // Comes before the value is read, so that a delay which has run out shows in this very access.
  ApplyDueRulesLocked();
  // A buffer that is too small is refused with no partial copy, while a larger one is accepted and
  // *ioSize is lowered to the real size.
  const auto copyOut = [&](const void* value, uint32_t size) {
    if (*ioSize < size || outData == nullptr) return kBadSize;
    std::memcpy(outData, value, size);
    *ioSize = size;
    return kCorvailHardwareNoError;
  };
  switch (a.mSelector) {
    case kName: {
      // Tested before the string is made, so a refusal leaves no reference behind. On success the
      // string is not released here; its reference goes to the caller.
      if (*ioSize < sizeof(QBStringRef) || outData == nullptr) return kBadSize;
      QBStringRef name = MakeString(name_);
      return copyOut(&name, sizeof(name));
    }
    case kMove: {
      uint32_t zero = 0;
      // A move needs a qualifier of exactly four zero bytes, for reads and writes alike.
      if (qualifierSize != sizeof(zero) || qualifier == nullptr || std::memcmp(qualifier, &zero, sizeof(zero)) != 0) {
        return kCorvailHardwareIllegalOperationError;
      }
      return MoveBlockLocked(false, *ioSize, outData);
    }
    case kReadSizes:
      return copyOut(readSizes_.data(), static_cast<uint32_t>(readSizes_.size()));
    case kWriteSizes:
      return copyOut(writeSizes_.data(), static_cast<uint32_t>(writeSizes_.size()));
    case kANCSwitch:
      return copyOut(&ancSwitch_, sizeof(ancSwitch_));
    case kDSPSwitch:
      return copyOut(&dspSwitch_, sizeof(dspSwitch_));
    case kRate:
      return copyOut(&rate_, sizeof(rate_));
    default:
      for (int i = 0; i < 4; ++i) {
        if (a.mSelector == kLatchSelectors[i]) return copyOut(&latches_[i], sizeof(uint32_t));
      }
      return kCorvailHardwareUnknownPropertyError;
  }
}

CorvailStatus AncChip::Set(const CorvailPropertyAddress& a, uint32_t qualifierSize, const void* qualifier,
                           uint32_t size, const void* data) {
  if (!Handles(a)) return kCorvailHardwareUnknownPropertyError;
  bool settable = false;
  // Like Handles, this may take the mutex, so it runs before the lock below.
  IsSettable(a, &settable);
  if (!settable) return kCorvailHardwareIllegalOperationError;
  std::lock_guard<std::mutex> lock(mutex_);
  ApplyDueRulesLocked();
  if (a.mSelector == kMove) {
    uint32_t zero = 0;
    if (qualifierSize != sizeof(zero) || qualifier == nullptr || std::memcmp(qualifier, &zero, sizeof(zero)) != 0) {
      return kCorvailHardwareIllegalOperationError;
    }
    // MoveBlockLocked takes one writable pointer for both directions, so the client's const data
    // is copied into a buffer first.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data ? size : 0));
    return MoveBlockLocked(true, size, bytes.data());
  }
  // Handled ahead of the size check below because the rate is an 8-byte double and the values
  // after it are 4 bytes.
  if (a.mSelector == kRate) {
    if (size != sizeof(double) || data == nullptr) return kBadSize;
    std::memcpy(&rate_, data, sizeof(double));
    return kCorvailHardwareNoError;
  }
  if (size != sizeof(uint32_t) || data == nullptr) return kBadSize;
  uint32_t value = 0;
  std::memcpy(&value, data, sizeof(value));
  if (a.mSelector == kANCSwitch) {
    // Goes through SwitchLocked rather than a plain store, since the change also starts or undoes
    // the rules.
    SwitchLocked(value);
  } else if (a.mSelector == kDSPSwitch) {
    dspSwitch_ = value;
  } else {
    for (int i = 0; i < 4; ++i) {
      if (a.mSelector == kLatchSelectors[i]) latches_[i] = value;
    }
  }
  return kCorvailHardwareNoError;
}

void AncChip::FailTransfers(uint32_t first, uint32_t count, CorvailStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts from the transfers made so far, with 1 as the next one. After 4 transfers, first = 2
  // and count = 3 fail numbers 6 to 8. A count of 0 sets the end to 0, which no transfer number
  // can meet, and so turns failures off.
  failFirst_ = transfers_ + first;
  failLast_ = count == 0 ? 0 : failFirst_ + count - 1;
  failStatus_ = status;
}

void AncChip::CorruptReadBacks(uint32_t count, uint32_t flipMask) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts blocks, not registers; a new call replaces what was left of the last one.
  corruptReads_ = count;
  corruptMask_ = flipMask;
}

std::vector<AncChip::Transfer> AncChip::TransferLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the mutex, so the caller can go through it while transfers continue.
  return log_;
}

void AncChip::ClearTransferLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empties the log but leaves the transfer count alone, so a failure window already set does not
  // move.
  log_.clear();
}

uint32_t AncChip::Register(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = memory_.find(address);
  // Gives the word as stored, without the byte mask and sign extension that a client's block read
  // goes through.
  return it == memory_.end() ? 0 : it->second;
}

void AncChip::SetRegister(uint32_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stores all 32 bits directly: this is not a transfer, so it is neither logged nor counted.
  memory_[address] = value;
}

void AncChip::FreezeCounters(bool frozen) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counters keep their values while frozen and go on from there afterwards.
  countersFrozen_ = frozen;
}

uint32_t AncChip::ANCSwitch() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ancSwitch_;
}

std::shared_ptr<AncChip> FindAncChip(const Host& host, CorvailObjectID device) {
  const std::shared_ptr<SimDevice> sim = host.Impl().FindAs<SimDevice>(device);
  // Null if the ID names no simulated device; otherwise whatever chip that device holds.
  return sim == nullptr ? nullptr : sim->GetAncChip();
}

}  // namespace corvail
