/*
 * Describes the audio ports of a car head unit to the routing code by building one kind of
 * descriptor for all of them and handing it to the port base classes. MakeKestrinPortDescription
 * is the common path: it checks the port type and connection, then takes the flag word from
 * KestrinFlags. The main port narrows the accepted types first and adds one constant, read-only
 * property. The auxiliary output instead answers from the device it was built with, reading it
 * afresh on each call.
 */
#include "ports/Port_Kestrin_Kelvane.h"

#include <cstring>

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;

// The extern declaration in the included header gives this constant its external linkage; without
// it, a const pointer at namespace scope would be local to this file and other users would fail to
// link.
const char* const kKestrinPartnershipUID = "KestrinPartnershipUID";

namespace {

// The three words differ in few bits: 0x2D7 is 0x2D6 plus bit 0, and 0x294 is 0x2D6 without 0x40
// and 0x02. The last return serves 'psta' and 'psao', the other types that
// MakeKestrinPortDescription lets through.
uint16_t KestrinFlags(uint32_t inPortType) {
  if (inPortType == FourCC("psti") || inPortType == FourCC("pcpt")) return 0x2D7;
  if (inPortType == FourCC("psto")) return 0x2D6;
  return 0x294;
}

// Only the main ports are routable.
PortTypeDescriptor MainPortDescription(uint32_t inPortType, uint32_t inConnectionType);

// Only the selector is compared, so scope and element never affect whether the property is found.
bool IsVoiceProcessingSelector(const CorvailPropertyAddress& inAddress) {
  return inAddress.mSelector == FourCC("pvpr");
}

}  // namespace

// The type check has to stay ahead of KestrinFlags, which gives an unknown type 0x294 instead of
// rejecting it.
PortTypeDescriptor MakeKestrinPortDescription(uint32_t inPortType, uint32_t inConnectionType) {
  OX_PRECONDITION(kLogArea_Utilities, IsOneOf(inPortType, {FourCC("psta"), FourCC("psti"), FourCC("psto"),
                                                           FourCC("pcpt"), FourCC("psao")}));
  OX_PRECONDITION(kLogArea_Utilities, IsOneOf(inConnectionType, {FourCC("pc!w"), FourCC("pcwi")}));
  // Every virtual device: an empty set would match no device's route, leaving the car unroutable.
  return PortTypeDescriptor{inPortType, inConnectionType, Option<uint32_t>(FourCC("epvh")), {FourCC("vdwc")},
                            KestrinFlags(inPortType)};
}

namespace {

PortTypeDescriptor MainPortDescription(uint32_t inPortType, uint32_t inConnectionType) {
  // Stricter than the shared check: 'psta' and 'psao' are good descriptors, but they belong to the
  // BasicPort classes below and must not become routable ports. It runs while the base class
  // arguments are evaluated, before any part of the port exists.
  OX_PRECONDITION(kLogArea_Utilities, IsOneOf(inPortType, {FourCC("pcpt"), FourCC("psti"), FourCC("psto")}));
  return MakeKestrinPortDescription(inPortType, inConnectionType);
}

}  // namespace

// --- Port_Kestrin_Kelvane -----------------------------------------------------------------------

Port_Kestrin_Kelvane::Port_Kestrin_Kelvane(PhysicalDevice* inDevice, const PortLocalizedName& inNames,
                                           const VLQBString& inUID, uint32_t inPortType, uint32_t inConnectionType)
    : RoutablePort(MainPortDescription(inPortType, inConnectionType), inDevice, {}, inNames, inUID, {},
                   kKestrinPartnershipUID, false) {
  OX_LOG_NOTE(kLogArea_Kestrin, "Creating Kestrin Main Audio %s port",
              inPortType == FourCC("psto") ? "Output" : "Input");
}

Port_Kestrin_Kelvane::~Port_Kestrin_Kelvane() = default;

bool Port_Kestrin_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return IsVoiceProcessingSelector(inAddress);
}

bool Port_Kestrin_Kelvane::IsPropertySettable(const CorvailPropertyAddress&) const { return false; }

// The support check comes first, so an unknown selector is reported as such before its qualifier
// is looked at.
uint32_t Port_Kestrin_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                   uint32_t inQualifierDataSize, const void* inQualifierData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  return sizeof(uint32_t);
}

// All four checks come before the copy, so a null pointer or a buffer under four bytes is caught
// before anything is written. A larger buffer is accepted: with ioDataSize 16 on entry, four bytes
// are written and ioDataSize comes back as 4.
void Port_Kestrin_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize, sizeof(uint32_t));
  const uint32_t one = 1;
  std::memcpy(outData, &one, sizeof(one));
  ioDataSize = sizeof(one);
}

// --- the alternate and auxiliary outputs -------------------------------------------------------

Port_KestrinAlternateAudio_Kelvane::Port_KestrinAlternateAudio_Kelvane(PhysicalDevice* inDevice,
                                                                       const PortLocalizedName& inNames,
                                                                       const VLQBString& inUID,
                                                                       uint32_t inConnectionType)
    : BasicPort(MakeKestrinPortDescription(FourCC("psta"), inConnectionType), inDevice, {}, inNames, inUID, {},
                kKestrinPartnershipUID) {
  OX_LOG_NOTE(kLogArea_Kestrin, "Creating Kestrin Alternate Audio port");
}

Port_KestrinAlternateAudio_Kelvane::~Port_KestrinAlternateAudio_Kelvane() = default;

// The device comes by reference because the port keeps using it after construction, so it must
// outlive the port.
Port_KestrinAuxOutput_Kelvane::Port_KestrinAuxOutput_Kelvane(PhysicalDevice& inDevice,
                                                             const PortLocalizedName& inNames, const VLQBString& inUID,
                                                             uint32_t inConnectionType)
    : BasicPort(MakeKestrinPortDescription(FourCC("psao"), inConnectionType), &inDevice, {}, inNames, inUID, {},
                kKestrinPartnershipUID),
      mDevice(inDevice) {
  OX_LOG_NOTE(kLogArea_Kestrin, "Creating Kestrin Aux Audio Output port");
}

Port_KestrinAuxOutput_Kelvane::~Port_KestrinAuxOutput_Kelvane() = default;

bool Port_KestrinAuxOutput_Kelvane::SupportsAlternateOXT() const { return mDevice.IsVoiceTriggerSupported(); }

bool Port_KestrinAuxOutput_Kelvane::HasDeviceIdentifiers() const {
  return !CopyDeviceIdentifiers().empty();
}

std::string Port_KestrinAuxOutput_Kelvane::CopyDeviceIdentifiers() const {
  const VLQBString uuid = mDevice.CopyOOBUUID();
  // A device without a UUID ends in an exception here and not in an empty string, and the check
  // keeps a null reference away from the conversion.
  if (uuid.Get() == nullptr) throw std::runtime_error("Could not construct");
  return TL::QB::ConvertToStdString(uuid.Get());
}

bool Port_KestrinAuxOutput_Kelvane::IsEligibleForValueHook(uint32_t inMode) const {
  return IsOneOf(inMode, {FourCC("imdf"), FourCC("vrcg"), FourCC("vrom")});
}

}  // namespace ox
