// Stream format records and their comparisons, the closest-format choice, channel-count changes,
// channel layout allocation and buffer-list shape tests.
// Pure functions, any thread. The comparisons and the buffer-list tests neither allocate nor lock
// and may run on an IO thread; the choosers, allocation and connection lookup may not.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace ox {

// The host's stream format record with its operations; same layout, no fields added.
struct VLStreamBasicDescription : CorvailStreamBasicDescription {
  VLStreamBasicDescription() : CorvailStreamBasicDescription{} {}
  VLStreamBasicDescription(const CorvailStreamBasicDescription& format)  // NOLINT: implicit on purpose
      : CorvailStreamBasicDescription(format) {}

  // Linear PCM only: whether the sample width differs from the bits per channel.
  static bool PackednessIsSignificant(const CorvailStreamBasicDescription& format);
  // Only for 'lpcm' and 'freq'; other formats are left unchanged.
  static void ChangeNumberChannels(CorvailStreamBasicDescription& format, uint32_t channels, bool interleaved);
};
static_assert(sizeof(VLStreamBasicDescription) == sizeof(CorvailStreamBasicDescription),
              "same layout as the host's record");

// Options of the comparisons.
enum : uint32_t {
  kStreamFormatCompare_Wildcards = 1,           // zero fields match anything
  kStreamFormatCompare_NonMixableMatters = 2,   // keep the non-mixable flag significant
};

uint32_t NormalizedLinearPCMFlags(const CorvailStreamBasicDescription& format, bool keepNonMixable);
bool StreamFormatsMatch(const CorvailStreamBasicDescription& a, const CorvailStreamBasicDescription& b,
                        uint32_t options);
bool StreamFormatsAreEquivalent(const CorvailStreamBasicDescription& a, const CorvailStreamBasicDescription& b,
                                uint32_t options);

// The entry that best serves the target's format and rate range; std::logic_error for an empty list.
CorvailStreamRangedDescription ChooseClosestRangedFormat(const std::vector<CorvailStreamRangedDescription>& list,
                                                         const CorvailStreamRangedDescription& target);
// The chosen entry's format with the requested rate clamped into its range.
CorvailStreamBasicDescription ChooseClosestFormat(const std::vector<CorvailStreamRangedDescription>& list,
                                                  const CorvailStreamBasicDescription& format);

struct FreeDeleter {
  void operator()(void* memory) const noexcept { std::free(memory); }
};
using ChannelLayoutPtr = std::unique_ptr<CorvailChannelLayout, FreeDeleter>;

// 12 + 20 x n zeroed bytes with every label unknown; overflow of the size throws std::overflow_error.
ChannelLayoutPtr AllocateChannelLayout(uint32_t numberDescriptions);

bool BufferListStructuresMatch(const CorvailBufferList& a, const CorvailBufferList& b, bool* outIdentical = nullptr);
bool BufferListsAreIdentical(const CorvailBufferList* a, const CorvailBufferList* b);

// Which connection serves each end of a stream.
using StreamConnection = std::pair<uint64_t, uint64_t>;
struct StreamConnectionMap {
  std::vector<std::vector<uint64_t>> input;   // per stream index, its end identifiers
  std::vector<std::vector<uint64_t>> output;
};
std::vector<const StreamConnection*> FindMatchingConnections(bool output, uint32_t streamIndex,
                                                             const StreamConnectionMap& map,
                                                             const std::vector<StreamConnection>& connections);

}  // namespace ox
