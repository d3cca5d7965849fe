// An optional value: empty until SetValue, never re-set; reading an empty one is a precondition
// failure. Owned by one thread at a time; no locks. Not for IO threads (failures log).
#pragma once

#include <new>
#include <utility>

#include "utilities/StandardUtilities.h"

namespace ox {

template <class T>
class Option {
 public:
  Option() noexcept {}
  explicit Option(const T& value) : mEngaged(true) { new (&mValue) T(value); }
  explicit Option(T&& value) : mEngaged(true) { new (&mValue) T(std::move(value)); }
  Option(const Option& other) : mEngaged(other.mEngaged) {
    if (mEngaged) new (&mValue) T(other.mValue);
  }
  Option(Option&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : mEngaged(other.mEngaged) {
    if (mEngaged) new (&mValue) T(std::move(other.mValue));
  }
  Option& operator=(const Option& other) {
    if (this != &other) {
      Option copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Option& operator=(Option&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      Reset();
      if (other.mEngaged) {
        new (&mValue) T(std::move(other.mValue));
        mEngaged = true;
      }
    }
    return *this;
  }
  ~Option() { Reset(); }

  bool HasValue() const noexcept { return mEngaged; }
  explicit operator bool() const noexcept { return mEngaged; }

  const T& Value() const {
    OX_PRECONDITION(kLogArea_Utilities, mEngaged);
    return mValue;
  }
  T& Value() {
    OX_PRECONDITION(kLogArea_Utilities, mEngaged);
    return mValue;
  }

  void SetValue(const T& value) {
    OX_PRECONDITION(kLogArea_Utilities, !mEngaged);
    new (&mValue) T(value);
    mEngaged = true;
  }
  void SetValue(T&& value) {
    OX_PRECONDITION(kLogArea_Utilities, !mEngaged);
    new (&mValue) T(std::move(value));
    mEngaged = true;
  }

  friend bool operator==(const Option& a, const Option& b) {
    if (a.mEngaged != b.mEngaged) return false;
    return !a.mEngaged || a.mValue == b.mValue;
  }
  friend bool operator!=(const Option& a, const Option& b) { return !(a == b); }

 private:
  void Reset() noexcept {
    if (mEngaged) {
      mValue.~T();
      mEngaged = false;
    }
  }

  bool mEngaged = false;
  union {
    T mValue;
  };
};

}  // namespace ox
