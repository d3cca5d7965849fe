// The codec's ports and the answers it gives per port type.
#include <stdexcept>

#include "corvail/FourCC.h"
#include "devices/Device_Codec_Kelvane.h"
#include "ports/BasicPort.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

using corvail::FourCC;

namespace {

// Routing modes in which the receiver and the hearing-aid coil are never used.
const std::vector<uint32_t> kEarpieceExcludedModes = {FourCC("imvr"), FourCC("imlp"), FourCC("spre"), FourCC("mcam")};

PortTypeDescriptor BuiltInDescription(uint32_t inPortType, uint16_t inAttributes) {
  return PortTypeDescriptor{inPortType, FourCC("pcbi"), {}, {FourCC("vdwc")}, inAttributes};
}

VLQBString Text(const char* inText) {
  return VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8));
}

}  // namespace

CorvailPropertyElement Device_Codec_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  switch (inPortType) {
    case FourCC("phpw"):
    case FourCC("ptto"):
      return 1;
    case FourCC("plou"):
      return 2;
    case FourCC("prec"):
      return 3;
    case FourCC("pspk"):
      return 4;
    case FourCC("phac"):
      return 5;
    default:
      break;
  }
  const std::string type = FourCCToString(inPortType);
  OX_LOG_ERROR(kLogArea_Device, "Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (%s).",
               type.c_str());
  OX_LOG_ERROR(kLogArea_Device, "EXCEPTION (std::logic_error): Unsupported OrvexPortType: %s.", type.c_str());
  throw std::logic_error("Unsupported OrvexPortType: " + type + ".");
}

std::vector<uint32_t> Device_Codec_Kelvane::GetDefaultSubPorts(uint32_t inPortType) const {
  if (inPortType != FourCC("pmbi")) {
    return mSubPortPolicy ? mSubPortPolicy->GetDataSourcesForPortType(inPortType) : std::vector<uint32_t>();
  }
  const SubPortDescription* const defaultSubPort = mTransducerDatabase->mBuiltInMicDefaultSubPort;
  OX_THROW_EXPR_IF(kLogArea_Device, defaultSubPort == nullptr, std::runtime_error,
                   "No default sub-port specified for built-in mic.");
  const std::vector<PolarPatternConfig>& entries = defaultSubPort->mPatternConfigs;
  // With several patterns the omnidirectional one stands for the sub-port.
  for (const PolarPatternConfig& entry : entries) {
    if (entries.size() >= 2 && entry.mPolarPattern == FourCC("omni")) return {entry.mDataSourceID};
  }
  return {entries.front().mDataSourceID};
}

void Device_Codec_Kelvane::CreatePorts() {
  if (HostObjectHas(FourCC("mute"), FourCC("outp"), 4)) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a speaker port");
    AddPort(std::make_unique<BasicPort>(BuiltInDescription(FourCC("pspk"), 0x43c), this, std::vector<uint32_t>(),
                                        PortLocalizedName(FourCC("pspk")), Text("Built-In Speaker"), SubPortList{},
                                        std::string()));
  }
  if (HostObjectHas(FourCC("mute"), FourCC("outp"), 3)) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a receiver port");
    AddPort(std::make_unique<BasicPort>(BuiltInDescription(FourCC("prec"), 0x434), this, kEarpieceExcludedModes,
                                        PortLocalizedName(FourCC("prec")), Text("Built-In Receiver"), SubPortList{},
                                        std::string()));
  }
  if (HostObjectHas(FourCC("mute"), FourCC("outp"), 5)) {
    OX_LOG_DETAILS(kLogArea_Device, "creating a HAC port");
    AddPort(std::make_unique<DynamicPort>(BuiltInDescription(FourCC("phac"), 0x424), this, kEarpieceExcludedModes,
                                          PortLocalizedName(FourCC("phac")), Text("Hearing Aid Compliance"),
                                          SubPortList{}, std::string(), &IsHearingAidCompliancePreferenceOn));
  }
}

}  // namespace ox
