// The criteria by which every subsystem asks for ports. Plain data: any thread, no lock; the
// matching rule reads the port's own answers, so it runs where the port may be asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/base/FourCCFilter.h"
#include "utilities/Option.h"

namespace ox {

class Port;

// The flag criteria word holds twelve two-bit fields: field 0 the connected state, field 1 the
// routable state, fields 2 to 11 bits 0 to 9 of the port's flag word. A field holds the answer
// that rejects a port: 0 rejects false, 1 rejects true, 2 (or 3) rejects nothing.
struct PortFilter {
  static constexpr uint32_t kMatchAllCriteria = 0x2AAAAAA;
  static constexpr uint32_t kConnectedCriteria = 0x2AAAAA8;
  static constexpr uint32_t kConnectedRoutableCriteria = 0x2AAAAA0;

  std::vector<uint32_t> mPortTypes;                 // empty: any
  uint32_t mVirtualDeviceType = corvail::FourCC("vdwc");  // 'vdwc': any
  Option<uint32_t> mValue;                          // the port must be eligible for it
  FourCCFilter<uint32_t> mConnectionTypeFilter;     // Forbid nothing: every connection type
  uint32_t mCriteria = kMatchAllCriteria;
  Option<std::string> mUID;                         // exact, case-sensitive

  // The criterion's two bits.
  uint32_t Criterion(uint32_t inIndex) const { return (mCriteria >> (2 * inIndex)) & 3u; }

  // The tests in order: type, virtual-device type, UID, connected, routable, flag bits, value,
  // connection type.
  static bool Matches(const Port& inPort, const PortFilter& inFilter);
  static bool IsMatchAll(const PortFilter& inFilter);
  // Only the port types differ from the match-all filter (and there are some).
  static bool IsTypeOnly(const PortFilter& inFilter);

  // The connection-type filter takes no part in equality and order: filters that differ only
  // there share a cache entry.
  bool operator==(const PortFilter& inOther) const;
  bool operator!=(const PortFilter& inOther) const { return !(*this == inOther); }
  bool operator<(const PortFilter& inOther) const;

  // Forbid with nothing listed: no port is turned away by its connection type.
  bool PassesEveryConnectionType() const;
  // The key order of a cache of matches: the order above, then the connection-type filter,
  // which the matching does read.
  struct MatchOrder {
    bool operator()(const PortFilter& a, const PortFilter& b) const;
  };
};

}  // namespace ox
