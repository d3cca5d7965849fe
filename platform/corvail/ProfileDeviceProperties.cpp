/*
 * Turns named entries of a device's JSON profile into values of its property table. The link
 * identifier depends on the transport type, which is read from the table, so that property has to
 * be set before AddNamedDeviceProperties is called. The optional keys are looked at after that,
 * and a malformed value ends the call through tellix::FailAt with the path of the offending key.
 */
#include "corvail/ProfileDeviceProperties.h"

#include <cstring>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "fennick/QBNumber.h"
#include "tellix/ProfileKeys.h"

namespace corvail {

namespace {

constexpr size_t kMaxLabels = 64;  // as many as a device has channels

std::vector<uint8_t> LayoutBytes(const nlohmann::json& inLabels) {
  if (!inLabels.is_array() || inLabels.size() > kMaxLabels) {
    tellix::FailAt({{"channelLayout"}}, "is an array of at most 64 channel labels, not " + tellix::ValueText(inLabels));
  }
  const uint32_t count = static_cast<uint32_t>(inLabels.size());
  std::vector<uint8_t> bytes(CorvailChannelLayoutSize(count), 0);
  const uint32_t head[3] = {0, 0, count};  // tag, bitmap, number of descriptions
  std::memcpy(bytes.data(), head, sizeof(head));
  for (uint32_t i = 0; i < count; ++i) {
    const nlohmann::json& label = inLabels[i];
    // Tested before the conversion below, which would narrow a larger number without notice:
    // 4294967296 would become label 0.
    if (!label.is_number_unsigned() || label.get<uint64_t>() > 0xFFFFFFFFull) {
      tellix::FailAt({{"channelLayout"}, {"", i, true}},
                     "a channel label is an unsigned 32-bit number, not " + tellix::ValueText(label));
    }
    CorvailChannelDescription description{};
    description.mChannelLabel = label.get<uint32_t>();
    // Description i begins where a layout of i descriptions ends, so the size function also gives
    // the offset.
    std::memcpy(bytes.data() + CorvailChannelLayoutSize(i), &description, sizeof(description));
  }
  return bytes;
}

void AddLinkIdentifier(SimDevice& ioDevice) {
  const Property* transport =
      ioDevice.FindLocked({kCorvailDevicePropertyTransportType, kCorvailObjectPropertyScopeGlobal, 0});
  if (transport == nullptr || transport->value.As<uint32_t>() != kCorvailDeviceTransportTypeUSB) return;
  const int64_t link = ioDevice.ID();
  QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt64Type, &link);
  ioDevice.SetPropertyLocked({FourCC("lcID"), kCorvailObjectPropertyScopeGlobal, 0}, PropertyValue::Object(number));
  QBRelease(number);
}

}  // namespace

void AddNamedDeviceProperties(SimDevice& ioDevice, const nlohmann::json& inDevice) {
  AddLinkIdentifier(ioDevice);
  if (inDevice.contains("svcd")) {
    if (!inDevice["svcd"].is_boolean()) tellix::FailAt({{"svcd"}}, "is true or false");
    // False adds nothing at all, rather than a property holding 0.
    if (inDevice["svcd"].get<bool>()) {
      ioDevice.SetPropertyLocked({FourCC("svcd"), kCorvailObjectPropertyScopeGlobal, 0}, PropertyValue::Of(uint32_t{1}));
    }
  }
  if (inDevice.contains("channelLayout")) {
    const std::vector<uint8_t> layout = LayoutBytes(inDevice["channelLayout"]);
    for (const uint32_t selector : {FourCC("srnd"), FourCC("srdd")}) {
      ioDevice.SetPropertyLocked({selector, kCorvailObjectPropertyScopeOutput, 0}, PropertyValue::Bytes(layout));
    }
  }
}

}  // namespace corvail
