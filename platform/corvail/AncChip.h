// A noise-cancellation chip behind a simulated device's register window, as the codec's driver
// offers it: address and count latches ('sbwa', 'sbwl', 'sbra', 'sbrl', scope 'ptru'), the block
// mover 'canc' over a sparse memory, the transfer sizes 'sbwL' and 'sbrL', the switches 'Eanc' and
// 'cdsp', the rate 'nsrt', and the chip's name on 'lnam' asked with wildcards. Made from a device's
// "ancChip" profile section:
//   {"name": "CS42K67", "addressing": "words" | "mixed", "rate": 48000,
//    "transfer": {"read": [[0, 256]], "write": [16, 256]},   (pairs of f64, or 8 bytes {min, max})
//    "words": {"0xB00C00": 0},                                (seeded memory)
//    "rules": [{"address": "0x3000D", "or": 2, "afterMs": 5},  (after 'Eanc' 1; undone by 'Eanc' 0)
//              {"address": "0x830829", "counter": true}]}      (grows on each read while 'Eanc' is 1)
// "words": registers are 32-bit words 4 bytes apart; "mixed": words where (address & 0xFFF00000)
// is 0x00800000, bytes elsewhere, 1 apart. A stored word whose bits 31 to 23 are 0x001 reads back
// with its top byte 0xFF, as the chip extends a 24-bit value's sign.
// Threads: property calls from any client thread, the test API from test threads; one mutex of the
// chip's own guards its state and is never held while calling out. Not for IO threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvail/CorvailTypes.h"

namespace corvail {

class Host;

class AncChip {
 public:
  // One 'canc' move as the chip saw it.
  struct Transfer {
    bool isWrite = false;
    uint32_t address = 0;
    uint32_t registers = 0;
    std::vector<uint8_t> bytes;  // what was written, or what the read answered
  };

  // tellix::JsonPathError naming the mistake and its place in the section for a bad one.
  static std::shared_ptr<AncChip> FromProfile(const nlohmann::json& section);
  ~AncChip();

  // Whether the address is one of the chip's.
  bool Handles(const CorvailPropertyAddress& address) const;
  CorvailStatus IsSettable(const CorvailPropertyAddress& address, bool* outSettable) const;
  CorvailStatus GetSize(const CorvailPropertyAddress& address, uint32_t* outSize) const;
  CorvailStatus Get(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                    uint32_t* ioSize, void* outData);
  CorvailStatus Set(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                    uint32_t size, const void* data);

  // --- Test API
  // The moves numbered first, first + 1, ... (1 is the next one) up to count of them fail with
  // the status, moving nothing.
  void FailTransfers(uint32_t first, uint32_t count, CorvailStatus status);
  // The next count block reads answer their first register with these bits flipped.
  void CorruptReadBacks(uint32_t count, uint32_t flipMask);
  std::vector<Transfer> TransferLog() const;
  void ClearTransferLog();
  // A register as the memory holds it (no sign extension); 0 when never written.
  uint32_t Register(uint32_t address) const;
  void SetRegister(uint32_t address, uint32_t value);
  // Counters keep their value while frozen.
  void FreezeCounters(bool frozen);
  uint32_t ANCSwitch() const;
  const std::string& Name() const { return name_; }

 private:
  struct Rule {
    uint32_t address = 0;
    bool counter = false;
    uint32_t orBits = 0;
    bool setsValue = false;
    uint32_t value = 0;
    uint32_t afterMs = 0;
    bool applied = false;
    uint32_t before = 0;  // the register before the rule applied
  };

  AncChip() = default;
  bool IsWordLocked(uint32_t address) const;
  uint32_t StepLocked() const { return wordsOnly_ ? 4 : 1; }
  uint32_t ReadLocked(uint32_t address) const;
  // Applies the rules whose delay has passed since 'Eanc' went to 1.
  void ApplyDueRulesLocked();
  void SwitchLocked(uint32_t value);
  // The status of the move about to be made (0 unless a test asked for a failure).
  CorvailStatus NextTransferLocked();
  CorvailStatus MoveBlockLocked(bool isWrite, uint32_t size, void* ioData);

  mutable std::mutex mutex_;
  std::string name_;
  bool wordsOnly_ = true;
  double rate_ = 48000.0;
  std::vector<uint8_t> readSizes_;   // the 'sbrL' answer; empty: no such property
  std::vector<uint8_t> writeSizes_;  // the 'sbwL' answer
  std::map<uint32_t, uint32_t> memory_;  // registers written or seeded
  std::vector<Rule> rules_;
  uint32_t latches_[4] = {0, 0, 0, 0};  // write address, write count, read address, read count
  uint32_t ancSwitch_ = 0;
  uint32_t dspSwitch_ = 0;
  uint64_t switchedOnAt_ = 0;  // steady-clock nanoseconds
  bool countersFrozen_ = false;
  uint64_t transfers_ = 0;
  uint64_t failFirst_ = 0;
  uint64_t failLast_ = 0;
  CorvailStatus failStatus_ = 0;
  uint32_t corruptReads_ = 0;
  uint32_t corruptMask_ = 0;
  std::vector<Transfer> log_;
};

// The chip behind a simulated device of the host, or null.
std::shared_ptr<AncChip> FindAncChip(const Host& host, CorvailObjectID device);

}  // namespace corvail
