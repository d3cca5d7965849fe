// The 32-byte set-with-reply record of the route-change selectors. Read on the writer's thread;
// the reply slot is the writer's and is written once before the set returns, never kept.
#pragma once

#include <cstdint>

namespace ox {

struct PlugInRequestData {
  uint64_t mRequestValue = 0;  // 'rtcf': a dictionary reference; 'iupd': a command token
  uint32_t mRequestSize = 0;
  uint32_t mReserved0 = 0;
  void* mReply = nullptr;  // receives a retained dictionary reference
  uint32_t mReplySize = 0;
  uint32_t mReserved1 = 0;
};
static_assert(sizeof(PlugInRequestData) == 32, "the record writers pass");

}  // namespace ox
