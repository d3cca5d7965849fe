// The device handler of the user's preferred stereo channels ('dch2') and channel layout
// ('srnd'), per direction, kept in the machine-wide preferences, and of the default layout
// ('srdd'). Threads: host request threads under the owning device's state mutex (no lock of its
// own); the preference store and the notifications are thread-safe. Nothing runs on an IO thread.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"
#include "hal/HP_Object.h"
#include "hal/VLTokenMap.h"

namespace ox {

class HP_Device;

class HP_PreferredChannels : public HP_Property {
 public:
  // Takes a token from the process-wide map of handlers; all other fields start empty.
  explicit HP_PreferredChannels(HP_Device* inOwningDevice);
  // Removes the token and releases whatever Teardown has not (a failed Initialize).
  ~HP_PreferredChannels() override;
  HP_PreferredChannels(const HP_PreferredChannels&) = delete;
  HP_PreferredChannels& operator=(const HP_PreferredChannels&) = delete;

  // Makes the four keys from the device's UID and reads what is stored under them. Throws
  // VLException 'nope' when a key cannot be made (the keys made before it stay).
  void Initialize() override;
  void Teardown() override;

  bool IsActive(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  // 'srnd' and 'srdd': std::overflow_error when the layout size does not fit 32 bits.
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // Stores the value, reads it back, reports the address to the host and posts a notification
  // named by the key.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;
  uint32_t GetNumberAddressesImplemented() const override;
  void GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const override;

  // Removes the four preferences from the store; the values read earlier keep being answered.
  // Answers whether the final synchronisation of the store succeeded.
  bool ClearDefault();

  HP_Device* GetOwningDevice() const { return mOwningDevice; }
  uint32_t GetToken() const { return mToken; }

  // The map of live handlers by token; made on first use, never destroyed.
  static VLTokenMap<HP_PreferredChannels>& GetTokenMap();

 private:
  // Sum of the channels of the direction's current formats.
  uint32_t GetNumberChannels(bool inIsInput) const;
  uint32_t GetLayoutSize(bool inIsInput) const;
  void ReadStoredValues();
  void ReleaseAll();
  // Both store the value, read it back and answer the key they wrote.
  QBStringRef SetStereoPair(bool inIsInput, const void* inData);
  QBStringRef SetChannelLayout(bool inIsInput, uint32_t inDataSize, const void* inData);
  void GetStereoPair(bool inIsInput, uint32_t inDataSize, void* outData) const;
  void GetChannelLayout(bool inIsInput, bool inWithPreference, uint32_t inDataSize, void* outData) const;
  // Writes the value (null removes it), synchronises, and answers the synchronisation's result.
  static bool StoreValue(QBStringRef inKey, QBPropertyListRef inValue);

  HP_Device* const mOwningDevice;
  const uint32_t mToken;
  QBStringRef mInputStereoPrefsKey = nullptr;
  QBStringRef mOutputStereoPrefsKey = nullptr;
  QBStringRef mInputChannelLayoutPrefsKey = nullptr;
  QBStringRef mOutputChannelLayoutPrefsKey = nullptr;
  QBArrayRef mInputStereoPair = nullptr;
  QBArrayRef mOutputStereoPair = nullptr;
  QBDictionaryRef mInputChannelLayout = nullptr;
  QBDictionaryRef mOutputChannelLayout = nullptr;
};

}  // namespace ox
