// The operations every device kind answers, with nothing behind them: no streams, fixed rate,
// no IO work. Test kinds derive from it and replace what their tests need. Test threads only.
#pragma once

#include <stdexcept>

#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"

namespace oxtest {

class TestDeviceKind : public ox::PhysicalDevice {
 public:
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

}  // namespace oxtest
