// Work an aggregate device's IO path hands to a helper around each cycle; the DSP chains carry the
// delegates their configuration asks for and the aggregate runs them. The base keeps the name.
// Built on the aggregate's builder thread; kinds say which of their calls run on the IO thread.
#pragma once

#include <string>
#include <utility>

namespace ox {

class AggregateDevice_IODelegate {
 public:
  explicit AggregateDevice_IODelegate(std::string inName) : mName(std::move(inName)) {}
  virtual ~AggregateDevice_IODelegate() = default;
  AggregateDevice_IODelegate(const AggregateDevice_IODelegate&) = delete;
  AggregateDevice_IODelegate& operator=(const AggregateDevice_IODelegate&) = delete;

  const std::string& GetName() const { return mName; }

 private:
  std::string mName;
};

}  // namespace ox
