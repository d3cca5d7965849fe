// A text read and written under its own lock: the descriptions that published objects keep and
// that any non-IO thread may read while another rebuilds them.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace ox {

class LockedString {
 public:
  LockedString() = default;
  LockedString(const LockedString&) = delete;
  LockedString& operator=(const LockedString&) = delete;

  std::string Get() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mText;
  }
  LockedString& Set(std::string inText) {
    std::lock_guard<std::mutex> lock(mMutex);
    mText = std::move(inText);
    return *this;
  }

 private:
  mutable std::mutex mMutex;
  std::string mText;
};

}  // namespace ox
