// The interfaces every volume control implements: the volume control proper (an Object with the
// operations that routing code configures a route's volume through) and the secondary software-mute
// interface; the records they take and the volume property vocabulary.
// Threads: host request threads under the owning device's state mutex and routing code under the
// routing mutex; each control guards its own state. Nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "utilities/Log.h"

namespace ox {

class VLVolumeCurve;
class VolumeCommand;
struct ExternalVolumeHandlerRecord;

// The volume selectors of the plug-in's own vocabulary.
constexpr CorvailPropertySelector kOrvexDevicePropertyHasKnowableVolumeLevels = corvail::FourCC("?vls");
constexpr CorvailPropertySelector kOrvexDevicePropertyDeviceInitiatedVolumeChange = corvail::FourCC("divc");
constexpr CorvailPropertySelector kOrvexDevicePropertyApplyMasterVolumeDefault = corvail::FourCC("mvod");
constexpr CorvailPropertySelector kOrvexDevicePropertyVolumeControlSupported = corvail::FourCC("vcsp");
// A control's external volume handler {callback handle, context}, 16 bytes, write-only.
constexpr CorvailPropertySelector kOrvexDeviceSetExternalVolumeHandler = corvail::FourCC("xvol");
// A ducking request: an 8-byte dictionary reference, write-only.
constexpr CorvailPropertySelector kOrvexDevicePropertyDucking = corvail::FourCC("vasd");

// How a volume is split between the device's hardware volume and a software command.
enum VolumeMode : uint32_t {
  HardwareOnly = 0,
  SoftwareHardwareMix = 1,
  SoftwareOnly = 2,
  HardwareOnlyReadOnly = 3,
};

// What routing hands to a control with its curve; none means HardwareOnly without software volume.
struct VolumeConfiguration {
  double mHardwareMinimumDB = 0.0;  // the hardware part of SoftwareHardwareMix
  double mHardwareMaximumDB = 0.0;
  uint32_t mMode = HardwareOnly;
  std::weak_ptr<VolumeCommand> mSoftwareVolumeCommand;  // never owned by the control
};

// The secondary interface of the volume controls and of the physical mute controls, so that either
// kind of object can be muted without knowing which it is. In a volume control each operation is
// the primary one of the same name.
class SoftwareMuteInterface {
 public:
  virtual ~SoftwareMuteInterface() = default;
  virtual void EnableSoftwareMute() = 0;
  virtual void DisableSoftwareMute() = 0;
  virtual bool IsMuted() const = 0;
};

class VolumeControl : public Object, public SoftwareMuteInterface {
 public:
  // Something a configuration hands over for the control to keep alive; never called.
  class OwnedObject {
   public:
    virtual ~OwnedObject() = default;
  };

  ~VolumeControl() override = default;

  // ioOwnedObject is moved into the call: a control that keeps it takes it out of the holder, and
  // whatever stays there is the caller's to release. A null configuration is HardwareOnly without
  // software volume.
  virtual void SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB, uint32_t inTransferFunction,
                                     const VolumeConfiguration* inConfiguration,
                                     std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) = 0;
  // Consecutive ranges that together make one piecewise curve.
  virtual void Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB,
                           const VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
                           uint32_t inIsMasterElement) = 0;
  virtual CorvailValueRange GetHardwareDecibelRange() const = 0;
  virtual CorvailValueRange GetVolumeCurveRangeDB() const = 0;
  // True tells the caller to also set the control's 'vold' to the value; the base stores nothing.
  virtual bool StoreDefaultVolumeDecibels(float /*inDecibels*/) { return false; }
  // Called for a route that sets no default volume.
  virtual void ClearDefaultVolumeDecibels() {}
  // A snapshot of the control's curve, or null for none; the control may replace its curve at any
  // reconfiguration, so callers hold the snapshot rather than the control's own.
  virtual std::shared_ptr<const VLVolumeCurve> GetVolumeCurve() const { return nullptr; }
  void EnableSoftwareMute() override = 0;
  void DisableSoftwareMute() override = 0;
  bool IsMuted() const override = 0;
};

// The device relays a control added and has not removed, so that its destructor takes back every
// one and no later device notice names a destroyed control. Its mutex is never held while the
// device is called.
class DeviceRelayLedger {
 public:
  // The add's status; only a success is counted.
  CorvailStatus Add(Object* inDevice, const CorvailPropertyAddress& inTrigger, ObjectRelayedListenerProc inProc,
                    void* inClientData);
  void Remove(Object* inDevice, const CorvailPropertyAddress& inTrigger, ObjectRelayedListenerProc inProc,
              void* inClientData);
  void RemoveAll(Object* inDevice, ObjectRelayedListenerProc inProc, void* inClientData);

 private:
  using Key = std::tuple<CorvailPropertySelector, CorvailPropertyScope, CorvailPropertyElement>;
  std::mutex mMutex;
  std::map<Key, uint32_t> mCounts;
};

// --- What the controls share.

// Whether any listed address matches, wildcards allowed on either side.
bool MatchesListedAddress(const std::vector<CorvailPropertyAddress>& inList, const CorvailPropertyAddress& inAddress);
// The 16-byte 'xvol' record. A callback word that is not a handle the host issued to an in-process
// client is refused with 'nope' so that no client can make the server call an address of its own
// choosing; a null callback means no handler.
ExternalVolumeHandlerRecord ReadExternalVolumeHandler(uint32_t inDataSize, const void* inData);
// Calls the record's callback with the scalar volume; a handle withdrawn meanwhile calls nothing.
void CallExternalVolumeHandler(const ExternalVolumeHandlerRecord& inRecord, float inScalarVolume);
// A 'vasd' write: the data is one 8-byte reference that must be a dictionary with the four ducking
// keys; the duck goes to the command. A command gone since the address was answered only logs.
void ApplyDuckingRequest(const std::shared_ptr<VolumeCommand>& inCommand, uint32_t inDataSize, const void* inData);
// A 'v2db' or 'db2v' read: the f32 the caller put in the buffer, converted on the curve to
// decibels or to a scalar in place.
void ConvertOnCurve(const VLVolumeCurve& inCurve, CorvailPropertySelector inSelector, uint32_t& ioDataSize,
                    void* ioData);
// The curve's one range replaced by the decibel range over the curve's present raw span.
void SetSingleRange(VLVolumeCurve& ioCurve, uint32_t inTransferFunction, double inMinimumDB, double inMaximumDB);
// 'who?' "Unsupported selector, scope, or element" / '!siz' "Data size insufficient." /
// 'unop' "Property is not settable.".
[[noreturn]] void ThrowUnsupportedAddress();
[[noreturn]] void ThrowDataSizeInsufficient();
[[noreturn]] void ThrowNotSettable();

}  // namespace ox

// The volume lines of the controls go to the more verbose of the control and volume areas.
#define OX_VOLUME_CONTROL_LOG(level, ...) OX_LOG2(level, ::ox::kLogArea_Control, ::ox::kLogArea_Volume, __VA_ARGS__)
