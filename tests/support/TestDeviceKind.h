// The operations every device kind answers, with nothing behind them: no properties, no streams,
// fixed rate, no IO work. Test kinds derive from it and replace what their tests need; a named
// kind answers its ID and a UID. Test threads only.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

class TestDeviceKind : public ox::PhysicalDevice {
 public:
  bool HasProperty(const CorvailPropertyAddress&) const override { return false; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 0; }
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&, void*) const override {}
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}
  void UnregisterAllPorts() override {}
  uint32_t GetNumberStreams(bool) const override { return 0; }
  ox::Stream_HAL_Common* GetStreamByIndex(bool, uint32_t) const override { throw std::out_of_range("no streams"); }
  double GetNominalSampleRate() const override { return 48000.0; }
  CorvailStatus SetSampleRateSynchronously(double) override { return 0; }
  bool Initialize() override { return true; }
  void WillStartIO() override {}
  void DidStartIO() override {}
  void WillStopIO() override {}
  void DidStopIO() override {}
  void WillSetStreamIsUsed(bool, bool) override {}
  void DidSetStreamIsUsed(bool, bool) override {}
  bool HasSpeakerPort() const override { return false; }
  ox::PhysicalDevice* GetQuillonDevice() const override { return nullptr; }
  CorvailStatus SetPeakPowerBudgetSynchronously(uint32_t) override { return 0; }
  CorvailStatus SetThermalBudgetSynchronously(uint32_t) override { return 0; }
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }
  std::shared_ptr<ox::Stream_HAL_Common> CopyStreamByIndex(bool, uint32_t) const override {
    throw std::out_of_range("no streams");
  }
};

// A kind with a host device's ID, whose UID and description are its name.
class NamedDeviceKind : public TestDeviceKind {
 public:
  NamedDeviceKind(CorvailObjectID inID, std::string inName) : mID(inID), mName(std::move(inName)) {}
  CorvailObjectID GetObjectID() const override { return mID; }
  ox::VLQBString CopyUID() const override {
    return ox::VLQBString(QBStringCreateWithCString(nullptr, mName.c_str(), kQBStringEncodingUTF8));
  }
  std::string GetDescription() const override { return mName; }

 private:
  CorvailObjectID mID;
  std::string mName;
};

}  // namespace oxtest
