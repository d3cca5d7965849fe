/*
 * Asks the codec for microphone power when IO is about to start and gives the requests back when
 * IO stops. AddCodecMicrophonePowerIODelegate puts a delegate on the list only if the route has a
 * recording port of the codec. The delegate counts its successful requests so that the stop
 * releases just as many. It holds the codec weakly, so once the codec is gone both calls have
 * nothing to do.
 */
#include "devices/CodecMicrophonePowerIODelegate.h"

#include "corvail/FourCC.h"
#include "devices/Device_Codec_Kelvane.h"
#include "physical/DeviceManager.h"
#include "ports/Port.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

using corvail::FourCC;

namespace {

const CorvailPropertyAddress kInputEnable{FourCC("iend"), FourCC("inpt"), 0};

}  // namespace

CodecMicrophonePowerIODelegate::CodecMicrophonePowerIODelegate(Device_Codec_Kelvane& inCodec)
    : AggregateDevice_IODelegate("CodecMicrophonePowerIODelegate"),
      mCodec(std::static_pointer_cast<Device_Codec_Kelvane>(inCodec.shared_from_this())) {}

void CodecMicrophonePowerIODelegate::HandleIOWillStart() {
  const std::shared_ptr<Device_Codec_Kelvane> codec = mCodec.lock();
  if (codec == nullptr || !codec->HasProperty(kInputEnable)) return;
  codec->PrepareIOStopHandOff();
  OX_LOG_INFO(kLogArea_Device, "Requesting that the codec enable microphone power.");
  RequestCodecMicrophonePower(*codec, FourCC("inpt"), 0, 1);
  // Counted after the request, which throws on a non-zero status, so a refused request is never
  // released later.
  mRequests.fetch_add(1);
}

void CodecMicrophonePowerIODelegate::HandleIOStop() {
  // Reading and clearing the count is one atomic step: after two starts the first stop releases 2
  // and a second stop finds 0. The count is cleared even if the codec has gone.
  const uint32_t releases = mRequests.exchange(0);
  if (releases == 0) return;
  const std::shared_ptr<Device_Codec_Kelvane> codec = mCodec.lock();
  if (codec != nullptr) codec->ReleaseMicrophonePowerLater(releases);
}

void RequestCodecMicrophonePower(Object& inObject, CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                                 uint32_t inValue) {
  const CorvailPropertyAddress address{FourCC("iend"), inScope, inElement};
  const CorvailStatus status = ObjectSetPropertyData(inObject, address, 0, nullptr, &inValue);
  if (status != 0) throw VLException(status);
}

void AddCodecMicrophonePowerIODelegate(const std::vector<std::shared_ptr<Port>>& inRoutePorts,
                                       uint32_t inVirtualDeviceType, AggregateDevice::IODelegateList& ioDelegates) {
  const VLQBString uid(QBStringCreateWithCString(nullptr, "Codec", kQBStringEncodingUTF8));
  auto* const codec = dynamic_cast<Device_Codec_Kelvane*>(DeviceManager::GetInstance().FindDeviceByUID(uid.Get()));
  // The cast gives null when no device has the UID or when it is of another class, and the list
  // then stays as it was.
  if (codec != nullptr) AddCodecMicrophonePowerIODelegate(*codec, inRoutePorts, inVirtualDeviceType, ioDelegates);
}

void AddCodecMicrophonePowerIODelegate(Device_Codec_Kelvane& inCodec,
                                       const std::vector<std::shared_ptr<Port>>& inRoutePorts,
                                       uint32_t inVirtualDeviceType, AggregateDevice::IODelegateList& ioDelegates) {
  for (const std::shared_ptr<Port>& port : inRoutePorts) {
    OX_PRECONDITION(kLogArea_Device, port != nullptr);
    if (port->GetOwningDevice() != &inCodec) continue;
    const uint32_t type = port->GetPortType();
    // 'pmwi' and 'ptti' count for any virtual device, 'pmbi' only when the device is not 'vspd'.
    const bool records = type == FourCC("pmwi") || type == FourCC("ptti") ||
                         (type == FourCC("pmbi") && inVirtualDeviceType != FourCC("vspd"));
    if (!records) continue;
    ioDelegates.push_back(std::make_shared<CodecMicrophonePowerIODelegate>(inCodec));
    // One delegate is enough for the codec; going on would add another for each further recording
    // port and ask for power several times per start.
    return;
  }
}

}  // namespace ox
