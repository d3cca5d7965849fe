// Shared test helpers: every fixture checks that retains and releases balanced.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fennick/Fennick.h"

class BalancedTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart_ = QBDebugLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(QBDebugLiveObjectCount(), liveAtStart_) << "objects leaked or over-released"; }

 private:
  QBIndex liveAtStart_ = 0;
};

// Owns one +1 reference for the length of a test.
template <class T>
struct Owned {
  explicit Owned(T r = nullptr) : ref(r) {}
  ~Owned() { QBRelease(ref); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  operator T() const { return ref; }
  T get() const { return ref; }
  T ref;
};

inline std::string Text(QBStringRef s) {
  const char* p = QBStringGetCStringPtr(s, kQBStringEncodingUTF8);
  return p ? p : "";
}

inline QBStringRef Str(const char* utf8) { return QBStringCreateWithCString(nullptr, utf8, kQBStringEncodingUTF8); }
