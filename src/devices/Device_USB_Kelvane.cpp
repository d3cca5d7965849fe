/*
 * Answers a USB device's property requests and keeps the building of its ports on the notification
 * queue. The property methods sort the selector first: data-source selectors turn into the host's
 * 'ssrc' or 'ssc#', 'lcID' and 'mavd' are worked out here, and the rest goes to Device_HAL_Common.
 * Initialize runs the base class, builds the ports, then listens for stream changes and queues one
 * more look. The first build and later ones go through CreatePortsOnQueue, so CreatePorts runs on
 * that queue only. UnregisterAllPorts ends this by raising the torn-down flag before listeners and
 * ports go.
 */
#include "devices/Device_USB_Kelvane.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "dispatch/Queue.h"
#include "fennick/QBNumber.h"
#include "physical/HALPropertyReaders.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr CorvailPropertyScope kOutput = FourCC("outp");
constexpr CorvailPropertyScope kInput = FourCC("inpt");
constexpr CorvailPropertyScope kGlobal = FourCC("glob");

// The host selector behind a data-source selector, and the scope it stands for.
struct DataSourceSelector {
  CorvailPropertySelector mHostSelector;
  CorvailPropertyScope mScope;
  // True for the list selectors, which IsPropertySettable refuses.
  bool mIsList;
};

// Returns false and leaves outSelector as it was for a selector that is not one of the four, so
// callers start from a zeroed one. The scope comes from the selector, not from the caller's
// address: 'ddst' stands for 'ssrc' on 'outp', 'dsrc' for 'ssrc' on 'inpt'.
bool FindDataSourceSelector(CorvailPropertySelector inSelector, DataSourceSelector& outSelector) {
  switch (inSelector) {
    case FourCC("ddst"):
      outSelector = {FourCC("ssrc"), kOutput, false};
      return true;
    case FourCC("dsrc"):
      outSelector = {FourCC("ssrc"), kInput, false};
      return true;
    case FourCC("dsts"):
      outSelector = {FourCC("ssc#"), kOutput, true};
      return true;
    case FourCC("srcs"):
      outSelector = {FourCC("ssc#"), kInput, true};
      return true;
    default:
      return false;
  }
}

bool IsFixedSizeSelector(CorvailPropertySelector inSelector) {
  return inSelector == FourCC("lcID") || inSelector == FourCC("mavd");
}

bool HostHas(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress) {
  return CorvailObjectHasProperty(inObjectID, &inAddress);
}

}  // namespace

Device_USB_Kelvane::Device_USB_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_USB_Kelvane::~Device_USB_Kelvane() = default;

bool Device_USB_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  DataSourceSelector dataSource{};
  if (FindDataSourceSelector(inAddress.mSelector, dataSource)) {
    return Device_HAL_Common::HasProperty({dataSource.mHostSelector, inAddress.mScope, 0});
  }
  // Reported present without asking the host, so a true answer does not promise a successful read:
  // 'lcID' still throws when the host yields no number.
  if (IsFixedSizeSelector(inAddress.mSelector)) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_USB_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  DataSourceSelector dataSource{};
  if (FindDataSourceSelector(inAddress.mSelector, dataSource)) {
    // Only 'ddst' and 'dsrc' get past the first test, and both map to 'ssrc', so the host selector
    // can be written out.
    return !dataSource.mIsList && Device_HAL_Common::IsPropertySettable({FourCC("ssrc"), inAddress.mScope, 0});
  }
  if (IsFixedSizeSelector(inAddress.mSelector)) return false;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_USB_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                 uint32_t inQualifierDataSize, const void* inQualifierData) const {
  DataSourceSelector dataSource{};
  const bool own = FindDataSourceSelector(inAddress.mSelector, dataSource) || IsFixedSizeSelector(inAddress.mSelector);
  if (!own) return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  // The data sources are framework objects handed over by reference.
  return IsFixedSizeSelector(inAddress.mSelector) ? sizeof(uint32_t) : sizeof(QBTypeRef);
}

void Device_USB_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DataSourceSelector dataSource{};
  const bool isDataSource = FindDataSourceSelector(inAddress.mSelector, dataSource);
  if (!isDataSource && !IsFixedSizeSelector(inAddress.mSelector)) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // Asking for the size also runs CheckPropertyRequest, so this has to stay ahead of the reads and
  // copies below.
  CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  CheckPropertyDataPointer("outData", outData, inAddress);
  auto* const self = const_cast<Device_USB_Kelvane*>(this);
  if (isDataSource) {
    const QBTypeRef object = dataSource.mIsList ? static_cast<QBTypeRef>(self->CopyDataSourceList(dataSource.mScope))
                                                : static_cast<QBTypeRef>(self->CopyDataSource(dataSource.mScope));
    // The reference itself is copied out, not the object behind it, and it is not released here.
    // The size is that of one pointer, 8 bytes on a 64-bit host.
    std::memcpy(outData, &object, sizeof(object));
    ioDataSize = sizeof(object);
    return;
  }
  if (inAddress.mSelector == FourCC("lcID")) {
    const HALPropertyResult<QBTypeRef> link = HALGetPropertyObject<QBTypeRef>(GetObjectID(), {FourCC("lcID"), kGlobal, 0});
    OX_THROW_STATUS_IF(kLogArea_Device, link.status != 0, link.status, "Unable to read the link identifier.");
    int32_t value = 0;
    const QBTypeRef number = link.value.Value();
    const bool isNumber = number != nullptr && QBGetTypeID(number) == QBNumberGetTypeID();
    if (isNumber) QBNumberGetValue(static_cast<QBNumberRef>(number), kQBNumberSInt32Type, &value);
    // The value is read before the release and the release comes before the throw, so an object of
    // the wrong type is not leaked either.
    if (number != nullptr) QBRelease(number);
    OX_THROW_STATUS_IF(kLogArea_Device, !isNumber, kCorvailHardwareUnspecifiedError,
                       "The link identifier is not a number.");
    StorePropertyData<uint32_t>(static_cast<uint32_t>(value), ioDataSize, outData);
    return;
  }
  // Only 'mavd' is left by now. The range is read at the caller's scope and element and just its
  // lower end is kept: a range of -60.0 to 0.0 answers -60.0.
  CorvailValueRange range{0.0, 0.0};
  uint32_t rangeSize = sizeof(range);
  Device_HAL_Common::GetPropertyData({FourCC("vdb#"), inAddress.mScope, inAddress.mElement}, 0, nullptr, rangeSize,
                                     &range);
  StorePropertyData<float>(static_cast<float>(range.mMinimum), ioDataSize, outData);
}

void Device_USB_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  DataSourceSelector dataSource{};
  if (!FindDataSourceSelector(inAddress.mSelector, dataSource) || dataSource.mIsList) {
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertyDataSizeExact(inAddress, inDataSize, sizeof(QBNumberRef));
  QBNumberRef number = nullptr;
  std::memcpy(&number, inData, sizeof(number));
  // Null is tested first so that QBGetTypeID never gets a null reference. A wrong type is reported
  // with the bad-size status as well.
  OX_THROW_STATUS_IF(kLogArea_Device, number == nullptr || QBGetTypeID(number) != QBNumberGetTypeID(),
                     kCorvailHardwareBadPropertySizeError, "A data source is set from a number.");
  SetDataSource(dataSource.mScope, number);
}

bool Device_USB_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  // The ports exist before Initialize returns, and a failure to build them is thrown from here,
  // before the stream listener is installed.
  CreatePortsOnQueue();
  const CorvailPropertyAddress streams{FourCC("stm#"), kGlobal, 0};
  AddPropertyListeners({streams});
  AddClientPropertyListener(streams, &HandleStreamsChanged, this);
  // One more look once the host settled what it announced while the device was being built.
  const std::weak_ptr<PhysicalDevice> weak = weak_from_this();
  // The block holds only a weak pointer, so a waiting look neither keeps the device alive nor
  // touches one already gone. The device has to be owned by a shared_ptr by now for weak_from_this
  // to give a usable pointer.
  dispatch::async(NotificationManager::GetInstance().GetQueue(), [weak] {
    const std::shared_ptr<PhysicalDevice> device = weak.lock();
    if (device == nullptr) return;
    ExceptionBarrier([&device] { static_cast<Device_USB_Kelvane&>(*device).HandleStreamsChangedOnQueue(); }, __FILE__,
                     __LINE__);
  });
  return true;
}

void Device_USB_Kelvane::CreatePortsOnQueue() {
  const dispatch::QueueRef& queue = NotificationManager::GetInstance().GetQueue();
  // Code already on the queue builds directly, since waiting for the queue from itself would
  // deadlock.
  if (dispatch::is_current_queue(queue)) {
    CreatePorts();
    return;
  }
  std::exception_ptr failure;
  // An exception is not let out of the block: it is stored and rethrown on the waiting thread.
  // Capturing failure by reference works because sync returns only after the block has run.
  dispatch::sync(queue, [this, &failure] {
    try {
      CreatePorts();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

CorvailStatus Device_USB_Kelvane::HandleStreamsChanged(CorvailObjectID, uint32_t, const CorvailPropertyAddress*,
                                                       void* inClientData) {
  OX_PRECONDITION(kLogArea_Device, inClientData != nullptr);
  static_cast<Device_USB_Kelvane*>(inClientData)->HandleStreamsChangedOnQueue();
  return 0;
}

void Device_USB_Kelvane::HandleStreamsChangedOnQueue() {
  if (HandleAudioStreamsChange() == 1) CreatePortsOnQueue();
}

void Device_USB_Kelvane::UnregisterAllPorts() {
  // Raised first: CreatePorts returns at once when it sees the flag, so a look still waiting in
  // the queue adds no ports after the teardown.
  mTornDown = true;
  RemoveAllPropertyListeners();
  TearDownPorts();
}

CorvailPropertyElement Device_USB_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  switch (inPortType) {
    case FourCC("phpw"):
    case FourCC("pmwi"):
    case FourCC("puso"):
    case FourCC("phwt"):
    case FourCC("pusi"):
      return 0;
    default:
      DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  }
}

std::vector<uint32_t> Device_USB_Kelvane::GetDefaultSubPorts(uint32_t inPortType) const {
  // Output is the starting value; the input types, the tap port 'phwt' among them, switch it.
  CorvailPropertyScope scope = kOutput;
  switch (inPortType) {
    case FourCC("pmwi"):
    case FourCC("pusi"):
    case FourCC("phwt"):
      scope = kInput;
      break;
    case FourCC("phpw"):
    case FourCC("puso"):
      break;
    default:
      OX_THROW(kLogArea_Device, std::logic_error, "Request for default sub-ports for invalid port type: %u", inPortType);
  }
  const CorvailPropertyAddress current{FourCC("ssrc"), scope, 0};
  if (!HostHas(GetObjectID(), current)) return {};
  uint32_t source = 0;
  uint32_t size = sizeof(source);
  Device_HAL_Common::GetPropertyData(current, 0, nullptr, size, &source);
  return {source};
}

// A case-sensitive search anywhere in the UID. The answer reaches far: it can make both sides
// headset class in ClassifyUSBHeadsetSide, and in CreatePorts it picks the headphones port class
// and the 'jkw4' descriptor.
bool Device_USB_Kelvane::IsDisplayAudioDevice() const {
  const std::string uid = detail::PortText(CopyUID());
  return uid.find("Dreska") != std::string::npos || uid.find("QuarnellDisplay") != std::string::npos;
}

void Device_USB_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  // Tells the helper which port types belong to the input side; the three must match the input
  // cases of GetDefaultSubPorts.
  DeviceKindSupport::ActivateDataSourceSubPort(*this, inSubPorts, inIsInput, [](uint32_t inPortType) {
    return inPortType == FourCC("phwt") || inPortType == FourCC("pusi") || inPortType == FourCC("pmwi");
  });
}

}  // namespace ox
