// A map from 32-bit tokens to objects it does not own, with a counter for maps that hand out
// their own tokens. Any thread may call it; "VLTokenMap Mutex" guards the map and the counter and
// is held only for the map operation itself. Not for IO threads (the mutex blocks).
#pragma once

#include <cstdint>
#include <map>

#include "utilities/VLMutex.h"

namespace ox {

template <class T>
class VLTokenMap {
 public:
  VLTokenMap() : mMutex("VLTokenMap Mutex") {}
  VLTokenMap(const VLTokenMap&) = delete;
  VLTokenMap& operator=(const VLTokenMap&) = delete;

  // Maps the token to the object, replacing whatever it mapped to.
  void AddMapping(uint32_t token, T* object) {
    VLMutex::Locker locker(mMutex);
    mMap[token] = object;
  }

  // Erases the token's mapping, whatever object it maps to.
  void RemoveMapping(uint32_t token) {
    VLMutex::Locker locker(mMutex);
    mMap.erase(token);
  }

  // Erases the mapping only while it still maps to this object: a token that was mapped anew
  // to a newer object keeps it. Answers whether it erased.
  bool RemoveMappingOf(uint32_t token, const T* object) {
    VLMutex::Locker locker(mMutex);
    auto it = mMap.find(token);
    if (it == mMap.end() || it->second != object) return false;
    mMap.erase(it);
    return true;
  }

  T* GetObject(uint32_t token) const {
    return GetObject(token, [](T*) {});
  }

  // The same, running whileMapped on the object found before the mutex is released, so that
  // the caller can mark the object before anyone can unmap it. whileMapped must not call out.
  template <class WhileMapped>
  T* GetObject(uint32_t token, WhileMapped&& whileMapped) const {
    VLMutex::Locker locker(mMutex);
    auto it = mMap.find(token);
    if (it == mMap.end()) return nullptr;
    whileMapped(it->second);
    return it->second;
  }

  // Hands out the next token and maps it to the object (unless the token is taken already).
  uint32_t MapObject(T* object) {
    VLMutex::Locker locker(mMutex);
    const uint32_t token = mNextToken++;
    mMap.emplace(token, object);
    return token;
  }

 private:
  std::map<uint32_t, T*> mMap;
  uint32_t mNextToken = 256;
  mutable VLMutex mMutex;
};

}  // namespace ox
