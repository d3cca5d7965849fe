// Playback dosimetry for headphone routes: whether a chain's level meter runs and reports, the
// headphones' sensitivity and volume curve, and the Bluetooth product facts behind them.
// Stateless; the caller's thread (route activation under the Global Routing Mutex, a chain's
// set-up, the host listener thread for the chain's device-property handler). The level data
// itself is read on the IO thread by the chain, never through these functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/CorvailTypes.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class DSPChain;
class PhysicalDevice;
class Port;

struct PlaybackDosimetry {
  // Runs or bypasses the chain's level meter and sets whether the chain reports its level data;
  // a chain without a meter is left alone.
  static void ConfigureSPLMeter(DSPChain& ioChain, const Port* inPort, uint32_t inEndpointType);
  // True with a sensitivity in 50...150 fetched from the port's device; outSensitivity is 100.0
  // unless the device answered. With inReportInvalid an out-of-range answer is reported. Never
  // throws.
  static bool ReportHeadphoneSensitivity(const Port& inPort, bool inReportInvalid, float& outSensitivity);
  // The valid fetched sensitivity, else the default of the port's sub-type.
  static float GetHeadphoneSensitivity(const Port& inPort);
  static float GetDefaultSensitivity(uint32_t inPortSubType);
  // Debug lines describing the port's type and Bluetooth product.
  static void LogPortDescription(const Port& inPort);

  // {"InputMap", "OutputMap"} for the port's headphones; std::runtime_error for a port type
  // without a curve and for a missing or reversed volume range.
  static TL::QB::DictionaryRef CopyVolumeCurve(const Port& inPort);
  // inSteps values from the minimum to the maximum of the device's volume range.
  static std::vector<float> BuildInputVolumeMap(uint32_t inPortType, const PhysicalDevice* inDevice, uint32_t inSteps);
  // The hardware decibel range of the device's output volume control for the port type;
  // (-40, 0) with outValid false when there is none.
  static std::pair<double, double> GetVolumeRange(uint32_t inPortType, const PhysicalDevice* inDevice,
                                                  bool& outValid);

  // --- the chain's side: its session, device facts, device listeners and reconfiguration ---------
  // Run once by the chain's first initialisation when it holds a level meter.
  static void SetUp(DSPChain& ioChain);
  // Removes what SetUp registered and ends the session; the chain's destructor.
  static void TearDown(DSPChain& ioChain);
  // The first associated port's volume map and sensitivity; unchanged outputs when that fails.
  static void GetCurveAndSensitivity(const DSPChain& inChain, TL::QB::DictionaryRef* outVolumeMap,
                                     float* outSensitivity);
  static void SetDeviceInfo(DSPChain& ioChain, QBDictionaryRef inVolumeMap, float inSensitivity);
  // The level x on the map's output side taken back to its input side; -1.0 without two points.
  static float InterpolateOutputVolume(float inLevel, QBArrayRef inInputMap, QBArrayRef inOutputMap);

  // Listeners on the dosimetry port's headphone device, for its own volume changes.
  static void RegisterDeviceListeners(DSPChain& ioChain);
  // Registered on the headphone device for ('vold', 'outp', 0) and maybe ('usdv', 'glob', 0);
  // the client is the chain. 0 once handled, '!dvc' for a device the chain does not know,
  // 'fail' when the device is gone. Listener thread.
  static CorvailStatus DeviceVolumeChangeHandler(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                 const CorvailPropertyAddress* inAddresses, void* inClientData);
  // One change on the device found by ID; false without a device or without a meter.
  static bool DevicePropertyChangeHandler(DSPChain& ioChain, PhysicalDevice* inDevice,
                                          const CorvailPropertyAddress& inAddress, CorvailObjectID inObjectID);
  // The device applies its volume itself: the meter is told nothing of it.
  static bool IsDeviceInSoftwareVolumeMode(const PhysicalDevice& inDevice, CorvailObjectID inObjectID);
  // Tells the meter the device's own volume and follows the volume-limit loudness target.
  static void SetDeviceInitiatedVolume(DSPChain& ioChain, CorvailObjectID inObjectID, float inDecibels);

  // "bluetooth_product_id" with the text as a framework string.
  static std::pair<std::string, TL::QB::ObjectRef> MakeBluetoothProductIDEntry(const std::string& inProductID);
  // Adds the port's product ID entry to a report when the ID can be told; an entry already
  // there stays.
  static void AddBluetoothProductIDEntry(const Port& inPort, std::map<std::string, TL::QB::ObjectRef>& ioEntries);
};

// The device's user-selected endpoint type ('usdv'): 0, '!dev' without a device, '!prp' when the
// device lacks the property (outEndpointType then unchanged).
CorvailStatus GetDeviceUInt32Property(const PhysicalDevice* inDevice, uint32_t& outEndpointType);
// The port's own 'baid' for a connected Bluetooth port with a device; 0 otherwise.
uint32_t GetQuarnellBluetoothProductID(const Port& inPort);
// The host's 'baid' of a wireless port's device.
boost::optional<uint32_t> GetBluetoothHeadsetType(const Port& inPort);

// "{ -60.000000, 0.000000 }"; "{  }" for none.
std::string FloatVectorToString(const std::vector<float>& inValues);
TL::QB::ArrayRef FloatVectorToQBArray(const std::vector<float>& inValues);

}  // namespace ox
