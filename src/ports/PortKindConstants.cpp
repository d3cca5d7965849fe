/*
 * Supplies fixed port-type data, mostly as references to function-local statics. Each static is
 * built once, on the first call, even when threads race, so static initializers elsewhere can use
 * these functions whatever order they run in. IsTapStreamPortType differs in that it answers a
 * membership question and keeps its set to itself.
 */
#include "ports/PortKindConstants.h"

#include "corvail/FourCC.h"

namespace ox {

namespace {

using corvail::FourCC;

// A port reporting exactly this one-entry set passes the virtual-device test of
// PortFilter::Matches for any requested type; a second entry would end that.
const std::set<uint32_t>& EveryVirtualDevice() {
  static const std::set<uint32_t> sTypes{FourCC("vdwc")};
  return sTypes;
}

}  // namespace

const PortTypeDescriptor& BuiltInMicrophonePortDescriptor() {
  static const PortTypeDescriptor sDescriptor{
      FourCC("pmbi"), FourCC("pcbi"), Option<uint32_t>(), EveryVirtualDevice(),
      static_cast<uint16_t>(kPortFlag_Input | kPortFlag_ConcreteRouteHint | kPortFlag_Visible | kPortFlag_BuiltIn |
                            kPortFlag_Other)};
  return sDescriptor;
}

const Option<uint32_t>& LorimaxPortTypeAttribute() {
  static const Option<uint32_t> sAttribute(FourCC("epun"));
  return sAttribute;
}

const std::set<uint32_t>& LorimaxPortVirtualDeviceTypes() { return EveryVirtualDevice(); }

const std::vector<uint32_t>& A2DPProfilePortTypes() {
  static const std::vector<uint32_t> sTypes{FourCC("phpB"), FourCC("pa2t")};
  return sTypes;
}

const std::vector<uint32_t>& HFPProfilePortTypes() {
  static const std::vector<uint32_t> sTypes{FourCC("phpb"), FourCC("pmbt"), FourCC("phft")};
  return sTypes;
}

const std::vector<uint32_t>& LEProfilePortTypes() {
  static const std::vector<uint32_t> sTypes{FourCC("pleo"), FourCC("plei"), FourCC("plet")};
  return sTypes;
}

bool IsTapStreamPortType(uint32_t inPortType) {
  // 'pa2t', 'phft' and 'plet' also end the three profile lists above, so a change to one of them
  // has to be made in both places.
  static const std::set<uint32_t> sTapStreamTypes{FourCC("pstp"), FourCC("pa2t"), FourCC("phft"), FourCC("plet"),
                                                  FourCC("phwt"), FourCC("ptbt"), FourCC("pcpt"), FourCC("past")};
  return sTapStreamTypes.count(inPortType) != 0;
}

const CorvailPropertyAddress& SCOVolumeAddress() {
  static const CorvailPropertyAddress sAddress{FourCC("vold"), FourCC("outp"), 0};
  return sAddress;
}

}  // namespace ox
