// The property protocol of a published port object: the checks in their fixed order, the answers
// from the port's fields, the selectors passed to the port, and the computed answers.
#include "ports/Orvex_Port.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "objects/PlugInServices.h"
#include "physical/PhysicalDevice.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortFilter.h"
#include "ports/PortUtilities.h"
#include "ports/SubPort.h"
#include "routing/base/CategoryMode.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/VorrelDataImpl.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLMutex.h"

namespace ox {

namespace {

using corvail::FourCC;

// Reference-valued answers travel as the bare pointer, so this is the size of the reference and
// not of the object behind it. The 'spdr' qualifier is measured with it too.
constexpr uint32_t kObjectSize = sizeof(QBTypeRef);

bool Flag(const Port& inPort, uint16_t inBit) { return (inPort.GetFlags() & inBit) != 0; }

// The port's own property set: who says whether it is settable, the size the object insists on
// (0: the port's), and whether a set reaches the port.
struct ForwardedRow {
  // Has to be unique in the table: the lookup returns the first row that matches. It must also
  // stay out of the object's own selectors, which are tested before this table.
  CorvailPropertySelector mSelector;
  // kPort asks the port at the time of the call; kYes and kNo are fixed answers for which the port
  // is not consulted.
  enum Settable { kPort, kYes, kNo } mSettable;
  // A non-zero size is returned without asking the port, and gets and sets are then held to
  // exactly that many bytes.
  uint32_t mSize;
  // When false, a set goes to HP_Object instead. It is independent of mSettable: 'lsms' leaves
  // settability to the port, yet its set is not passed on.
  bool mSetReachesPort;
};

// Reading a row: 'vlbc' is settable without asking the port, takes exactly 4 bytes, and its set is
// handed to the port. 'igap' is never settable and has whatever size the port reports.
constexpr ForwardedRow kForwardedRows[] = {
    {FourCC("osac"), ForwardedRow::kPort, 4, true},  {FourCC("lstm"), ForwardedRow::kPort, 0, true},
    {FourCC("lsms"), ForwardedRow::kPort, 0, false}, {FourCC("oost"), ForwardedRow::kPort, 0, true},
    {FourCC("htss"), ForwardedRow::kPort, 0, true},  {FourCC("shen"), ForwardedRow::kPort, 4, true},
    {FourCC("shsp"), ForwardedRow::kPort, 4, false}, {FourCC("spap"), ForwardedRow::kPort, 4, true},
    {FourCC("spcf"), ForwardedRow::kPort, 0, true},  {FourCC("spen"), ForwardedRow::kPort, 4, true},
    {FourCC("sphs"), ForwardedRow::kPort, 4, true},  {FourCC("spmd"), ForwardedRow::kPort, 4, true},
    {FourCC("ssrc"), ForwardedRow::kPort, 0, false}, {FourCC("swen"), ForwardedRow::kPort, 0, true},
    {FourCC("tbta"), ForwardedRow::kPort, 0, true},  {FourCC("vnid"), ForwardedRow::kPort, 0, false},
    {FourCC("baid"), ForwardedRow::kPort, 0, false}, {FourCC("btll"), ForwardedRow::kPort, 4, true},
    {FourCC("btsf"), ForwardedRow::kPort, 0, true},  {FourCC("dljl"), ForwardedRow::kPort, 0, false},
    {FourCC("vlbc"), ForwardedRow::kYes, 4, true},   {FourCC("btie"), ForwardedRow::kNo, 4, false},
    {FourCC("btip"), ForwardedRow::kNo, 4, false},   {FourCC("btis"), ForwardedRow::kNo, 4, false},
    {FourCC("btps"), ForwardedRow::kNo, 4, false},   {FourCC("dvsf"), ForwardedRow::kNo, 8, false},
    {FourCC("igap"), ForwardedRow::kNo, 0, false},   {FourCC("llsp"), ForwardedRow::kNo, 4, false},
    {FourCC("pied"), ForwardedRow::kNo, 4, false},   {FourCC("sacf"), ForwardedRow::kNo, 4, false},
    {FourCC("ulmd"), ForwardedRow::kNo, 0, false},   {FourCC("usdv"), ForwardedRow::kNo, 0, false},
    {FourCC("wssu"), ForwardedRow::kNo, 4, false},
};

// Null means the selector is not forwarded. The row has static storage, so the pointer may be
// kept.
const ForwardedRow* FindForwardedRow(CorvailPropertySelector inSelector) {
  for (const ForwardedRow& row : kForwardedRows) {
    if (row.mSelector == inSelector) return &row;
  }
  return nullptr;
}

// The u32 answers read straight from the port.
struct ValueRow {
  CorvailPropertySelector mSelector;
  // A plain function pointer, so the lambdas in the table cannot capture anything: an answer that
  // needs the services or the object ID does not fit here and belongs in GetPortPropertyData.
  uint32_t (*mValue)(const Port& inPort);
};

// Adding a row is enough to make a u32 property present, read-only and 4 bytes long, because the
// has, settable, size and get steps look here before their own cases.
const ValueRow kValueRows[] = {
    {FourCC("ptyp"), [](const Port& p) { return p.GetPortType(); }},
    {FourCC("pctp"), [](const Port& p) { return p.GetConnectionType(); }},
    {FourCC("psub"), [](const Port& p) { return p.GetSubType(); }},
    {FourCC("psta"), [](const Port& p) { return p.GetStatus(); }},
    {FourCC("pisr"), [](const Port& p) { return static_cast<uint32_t>(p.IsRoutable()); }},
    {FourCC("pvis"), [](const Port& p) { return static_cast<uint32_t>(Flag(p, kPortFlag_Visible)); }},
    {FourCC("pbin"), [](const Port& p) { return static_cast<uint32_t>(Flag(p, kPortFlag_BuiltIn)); }},
    {FourCC("phiq"), [](const Port& p) { return static_cast<uint32_t>(Flag(p, kPortFlag_HighQuality)); }},
    {FourCC("pihp"),
     [](const Port& p) {
       // The attribute is optional; testing it before Value() makes a port without one answer 0.
       const Option<uint32_t> attribute = p.GetTypeAttribute();
       return static_cast<uint32_t>(attribute && attribute.Value() == FourCC("ephp"));
     }},
    {FourCC("pvpr"), [](const Port& p) { return static_cast<uint32_t>(p.IsVoiceProcessingPort()); }},
    {FourCC("psps"), [](const Port& p) { return static_cast<uint32_t>(p.IsPortSelectable()); }},
    {FourCC("hrfa"), [](const Port& p) { return static_cast<uint32_t>(p.HasHearingAidFeature()); }},
    {FourCC("pown"),
     [](const Port& p) { return p.GetOwningDevice() != nullptr ? p.GetOwningDevice()->GetObjectID() : 0u; }},
    {FourCC("scms"),
     [](const Port& p) {
       // Both conditions are needed: a port of type 'pmbi' still answers 0 on a platform without
       // the support.
       return static_cast<uint32_t>(PlatformUtilities_Kelvane::SupportsSecureMicrophone() &&
                                    p.GetPortType() == FourCC("pmbi"));
     }},
    {FourCC("doap"), [](const Port& p) { return static_cast<uint32_t>(p.HasDeviceIdentifiers()); }},
};

const ValueRow* FindValueRow(CorvailPropertySelector inSelector) {
  for (const ValueRow& row : kValueRows) {
    if (row.mSelector == inSelector) return &row;
  }
  return nullptr;
}

// These exist only while the port has at least one sub-port. The other sub-port selectors, 'pnas',
// 'spdr' and 'sppp', have narrower tests of their own in HasPortProperty.
bool IsSubPortSelector(CorvailPropertySelector inSelector) {
  return IsOneOf(inSelector, {FourCC("pacs"), FourCC("pasb"), FourCC("ppsb"), FourCC("spnm"), FourCC("sptp")});
}

bool IsQualifiedDSPSelector(CorvailPropertySelector inSelector) {
  return IsOneOf(inSelector, {FourCC("dspr"), FourCC("dsps")});
}

// Answers written as a framework object reference.
bool IsObjectSelector(CorvailPropertySelector inSelector) {
  // The size of these is kObjectSize whatever the value is, since a missing object is still
  // written as a null reference. 'wsag' also yields a reference but is left out because its size
  // comes from the port.
  return IsOneOf(inSelector, {FourCC("puid"), FourCC("pnam"), FourCC("psnm"), FourCC("trcf"), FourCC("tscf"),
                              FourCC("pacs"), FourCC("pasb"), FourCC("ppsb"), FourCC("spnm"), FourCC("pnas"),
                              FourCC("spdr"), FourCC("sppp")});
}

// Answers present only when the port has them: their size is 0 otherwise.
bool IsOptionalObjectSelector(CorvailPropertySelector inSelector) {
  return IsOneOf(inSelector, {FourCC("pnfo"), FourCC("pcal"), FourCC("tdsp"), FourCC("dpid"), FourCC("ppsw")});
}

// The lists written only as far as the caller's room goes.
bool IsListSelector(CorvailPropertySelector inSelector) {
  // For these, GetPortPropertyData skips the size check, writes as many whole elements as fit and
  // sets ioDataSize to the bytes written.
  return IsOneOf(inSelector, {FourCC("psib"), FourCC("pprt"), FourCC("trim")});
}

// The answers whose caller may offer more room than they need.
bool TakesAtLeast(CorvailPropertySelector inSelector) { return IsOneOf(inSelector, {FourCC("trcf"), FourCC("tscf")}); }

// The selectors this object answers itself, whatever its port says of them.
bool IsOwnSelector(CorvailPropertySelector inSelector) {
  // A selector that gets its own case in GetPortPropertyData must be listed here as well.
  // Otherwise the get goes to HP_Object before the switch is reached, and settability is no longer
  // refused here.
  return FindValueRow(inSelector) != nullptr || IsObjectSelector(inSelector) || IsOptionalObjectSelector(inSelector) ||
         IsQualifiedDSPSelector(inSelector) ||
         IsOneOf(inSelector, {FourCC("pept"), FourCC("sptp"), FourCC("trim"), FourCC("psib"), FourCC("pprt"),
                              FourCC("wsag")});
}

// The {parameter, element} qualifier of 'dspr' and 'dsps'.
void CheckDSPQualifier(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData) {
  // PortPropertyDataSize calls this, and both get and set ask for the size first, so
  // ReadDSPQualifier runs only on a qualifier of exactly 8 bytes that is not null.
  if (inQualifierDataSize == 2 * sizeof(uint32_t) && inQualifierData != nullptr) return;
  OX_LOG(kLogLevel_Error, kLogArea_Utilities,
         "HAL PRECONDITION FAILURE: Property %s requires that qualifier size is %u and that qualifier data is %sNULL "
         "(inQualifierDataSize: %u; inQualifierData: %p).",
         PropertyAddressToString(inAddress).c_str(), 8u, "non-", inQualifierDataSize, inQualifierData);
  throw VLException(kCorvailHardwareBadPropertySizeError);
}

// Precondition: CheckDSPQualifier has passed. The words are copied out rather than read through a
// cast pointer, as a client buffer need not be aligned for uint32_t.
void ReadDSPQualifier(const void* inQualifierData, uint32_t& outParameter, uint32_t& outElement) {
  uint32_t words[2];
  std::memcpy(words, inQualifierData, sizeof(words));
  outParameter = words[0];
  outElement = words[1];
}

// The reference a client wrote into a property buffer, when it is a live object of the kind.
QBTypeRef ReadObjectReference(const void* inData, QBTypeID inType) {
  QBTypeRef value = nullptr;
  std::memcpy(&value, inData, sizeof(value));
  // The null test comes first so that QBGetTypeID is never asked about a null reference.
  OX_THROW_STATUS_IF(kLogArea_OrvexPort, value == nullptr || QBGetTypeID(value) != inType,
                     kCorvailHardwareBadPropertySizeError, "the reference given is not of the expected kind");
  return value;
}

// Copies the pointer without retaining it. The argument must already carry a reference for the
// client, who takes it over; passing a borrowed object here would leave the client with a
// reference nobody counted.
void StoreObject(QBTypeRef inRetained, void* outData) { std::memcpy(outData, &inRetained, sizeof(inRetained)); }

void StoreUInt32(uint32_t inValue, void* outData) { std::memcpy(outData, &inValue, sizeof(inValue)); }

// A retained copy for the caller; a null reference stays null.
QBTypeRef Retained(QBTypeRef inObject) { return inObject != nullptr ? QBRetain(inObject) : nullptr; }

QBTypeRef RetainedArray(const std::vector<uint32_t>& inValues) {
  // The temporary array wrapper lives until the end of the statement, so the client's reference is
  // taken before the wrapper goes away. An empty vector passes an empty range.
  return Retained(Orvex_Port::MakeUInt32Array(inValues.data(), inValues.data() + inValues.size()).Get());
}

}  // namespace

// --- the five operations -----------------------------------------------------------------------

bool Orvex_Port::HasProperty(const CorvailPropertyAddress& inAddress) const {
  // Locking comes before the validity check because Teardown runs under the same mutex: once the
  // check passes, the port stays usable until the locker is released. The other four operations
  // rely on the same order.
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  return HasPortProperty(inAddress);
}

// Presence is not checked here, unlike in the size, get and set operations, so an address the port
// lacks still gets an answer: 'dspr' is true, for instance, and a 'pcal' without data is false.
bool Orvex_Port::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  return IsPortPropertySettable(inAddress);
}

uint32_t Orvex_Port::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData) const {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  // Support is settled before the size is computed, as the later steps build on it: reading
  // 'pept', for example, takes the value of an optional that HasPortProperty has found filled.
  CheckPropertySupported(HasPortProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  return PortPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Orvex_Port::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  CheckPropertySupported(HasPortProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  // Only the pointer is checked at this level. The size rule depends on the selector, so
  // GetPortPropertyData applies it.
  CheckPropertyDataPointer("outData", outData, inAddress);
  GetPortPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Orvex_Port::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                 const CorvailTimeStamp* inWhen) {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  CheckPropertySupported(HasPortProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  // Settability is the last of the common checks, after the data pointer; the exact size is
  // checked afterwards in SetPortPropertyData.
  CheckPropertySettable(IsPortPropertySettable(inAddress), inAddress);
  SetPortPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

// --- the selector table ------------------------------------------------------------------------

bool Orvex_Port::HasPortProperty(const CorvailPropertyAddress& inAddress) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  const Port& port = *mPort;
  if (FindValueRow(selector) != nullptr) {
    // The value rows are present on any port, apart from 'doap', which shows up only when there
    // are device identifiers to speak of.
    return selector != FourCC("doap") || port.HasDeviceIdentifiers();
  }
  // Reported even without the plug-in's services. In that case 'dsps' answers 0, while getting or
  // setting 'dspr' throws from RequireServices.
  if (IsQualifiedDSPSelector(selector)) return true;
  if (IsOneOf(selector, {FourCC("puid"), FourCC("pnam"), FourCC("psnm"), FourCC("psib"), FourCC("pprt")})) {
    return true;
  }
  // The element is not looked at here: for 'spnm' and 'sptp' a port with any sub-port claims the
  // property, whichever sub-port ID the address names.
  if (IsSubPortSelector(selector)) return !port.GetSubPorts().empty();
  switch (selector) {
    case FourCC("pept"):
      return port.GetTypeAttribute().HasValue();
    case FourCC("pnfo"):
      return port.HasPortInfo();
    case FourCC("pcal"):
      return port.HasCalibrationData();
    case FourCC("tdsp"):
      return port.HasTransducerInfo();
    case FourCC("dpid"):
      return port.HasDeviceIdentifiers();
    case FourCC("ppsw"):
      return port.GetPortSwitch();
    case FourCC("trcf"):
      // Presence is found by making the calibration copy and dropping it; the ObjectRef releases
      // it at the end of the statement. A get therefore builds it twice, once here and once for
      // the answer.
      return TL::QB::ObjectRef(PortUtilities::CopyFactoryCalibration(&port)).get() != nullptr;
    case FourCC("tscf"):
      // Does not depend on the port: the answer is the same for any port object at that moment.
      return static_cast<bool>(VorrelDataImpl::CopyCalibrationDictionary());
    case FourCC("trim"):
      return !TrimGains().empty();
    case FourCC("pnas"):
      return port.HasScopeOneSubPorts();
    case FourCC("spdr"):
      // For the sub-port properties the address's element is a sub-port ID, not a channel number.
      return HasSubPortDescription(inAddress.mElement);
    case FourCC("sppp"):
      return port.SubPortHasPolarPatterns(inAddress.mElement);
    case FourCC("wsag"):
      return port.HasProperty(inAddress);
    default:
      break;
  }
  // Being in the table does not make a property present; the port decides for the full address,
  // scope and element included.
  if (FindForwardedRow(selector) != nullptr) return port.HasProperty(inAddress);
  // Claimed here without asking the base class. Settability, size, get and set of these two are
  // not handled in this class and fall through to HP_Object.
  if (selector == kHPObjectPropertyListenerAdded || selector == kHPObjectPropertyListenerRemoved) return true;
  return HP_Object::HasProperty(inAddress);
}

bool Orvex_Port::IsPortPropertySettable(const CorvailPropertyAddress& inAddress) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  // The three own selectors that can be settable must be tested before the IsOwnSelector line,
  // which refuses the rest.
  if (selector == FourCC("dspr")) return true;
  if (selector == FourCC("ppsw")) return mPort->GetPortSwitch();
  if (selector == FourCC("wsag")) return mPort->IsPropertySettable(inAddress);
  if (IsOwnSelector(selector)) return false;
  if (const ForwardedRow* row = FindForwardedRow(selector)) {
    if (row->mSettable == ForwardedRow::kPort) return mPort->IsPropertySettable(inAddress);
    return row->mSettable == ForwardedRow::kYes;
  }
  return HP_Object::IsPropertySettable(inAddress);
}

uint32_t Orvex_Port::PortPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  const Port& port = *mPort;
  // 'pept' and 'sptp' are u32 answers outside the value table: one reads an optional attribute,
  // the other needs the element of the address.
  if (FindValueRow(selector) != nullptr || IsOneOf(selector, {FourCC("pept"), FourCC("sptp")})) {
    return sizeof(uint32_t);
  }
  if (IsQualifiedDSPSelector(selector)) {
    // Checked while sizing, so a wrong qualifier is refused alike for a size request, a get and a
    // set of 'dspr'.
    CheckDSPQualifier(inAddress, inQualifierDataSize, inQualifierData);
    return sizeof(uint32_t);
  }
  if (IsObjectSelector(selector)) return kObjectSize;
  if (IsOptionalObjectSelector(selector)) return HasPortProperty(inAddress) ? kObjectSize : 0;
  switch (selector) {
    case FourCC("trim"):
      // Three gains give 12 bytes. The gains are fetched anew on each request, so the count at the
      // time of the get may differ; the get adjusts ioDataSize to what it writes.
      return static_cast<uint32_t>(sizeof(float) * TrimGains().size());
    case FourCC("psib"):
    case FourCC("pprt"):
      return RelatedPortsSize(inAddress);
    case FourCC("wsag"):
      return port.GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    default:
      break;
  }
  if (const ForwardedRow* row = FindForwardedRow(selector)) {
    return row->mSize != 0 ? row->mSize : port.GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  return HP_Object::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Orvex_Port::GetPortPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                     const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  const Port& port = *mPort;
  // 'ppsw' is the own selector that is not read here: its get goes to HP_Object, although its set
  // is handled by this class.
  const bool answered = (IsOwnSelector(selector) && selector != FourCC("ppsw")) || FindForwardedRow(selector) != nullptr;
  if (!answered) {
    HP_Object::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // Has to run before anything is read or written, even for the lists whose result is not
  // compared, because sizing also validates the DSP qualifier.
  const uint32_t required = PortPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  // Three size rules: 'trcf' and 'tscf' accept a larger buffer, so 16 bytes pass where 8 are
  // needed; the lists accept any size and may be cut short; everything else must match exactly.
  if (TakesAtLeast(selector)) {
    CheckPropertyDataSizeMinimum(inAddress, ioDataSize, required);
  } else if (!IsListSelector(selector)) {
    CheckPropertyDataSizeExact(inAddress, ioDataSize, required);
  }

  if (const ValueRow* row = FindValueRow(selector)) {
    StoreUInt32(row->mValue(port), outData);
    return;
  }
  switch (selector) {
    case FourCC("pept"):
      // Value() needs no test here, since HasPortProperty found the attribute present under the
      // same lock.
      StoreUInt32(port.GetTypeAttribute().Value(), outData);
      return;
    case FourCC("puid"):
      // The getters return wrappers that keep their own reference, so the client's is taken
      // separately with Retained. The results of Create and Copy functions that return a bare
      // reference are stored without it.
      StoreObject(Retained(port.CopyUID().Get()), outData);
      return;
    case FourCC("pnam"):
      StoreObject(Retained(port.GetName().Get()), outData);
      return;
    case FourCC("psnm"):
      StoreObject(Retained(port.GetDisplayName().Get()), outData);
      return;
    case FourCC("pnfo"):
      StoreObject(Retained(port.CopyPortInfo().Get()), outData);
      return;
    case FourCC("pcal"):
      StoreObject(Retained(port.CopyCalibrationData().Get()), outData);
      return;
    case FourCC("tdsp"):
      StoreObject(Retained(port.CopyTransducerInfo().Get()), outData);
      return;
    case FourCC("dpid"): {
      QBTypeRef identifiers = nullptr;
      if (port.HasDeviceIdentifiers()) {
        identifiers = QBStringCreateWithCString(nullptr, port.CopyDeviceIdentifiers().c_str(), kQBStringEncodingUTF8);
        // A failed creation becomes an exception, so a null reference is written only when the
        // port has no identifiers.
        if (identifiers == nullptr) throw TL::QB::MakeConstructError();
      }
      StoreObject(identifiers, outData);
      return;
    }
    case FourCC("trcf"):
      StoreObject(PortUtilities::CopyFactoryCalibration(&port), outData);
      return;
    case FourCC("tscf"):
      // release() takes the reference out of the wrapper and gives it to the client; reading it
      // without release would let the wrapper drop it.
      StoreObject(VorrelDataImpl::CopyCalibrationDictionary().release(), outData);
      return;
    case FourCC("trim"): {
      const std::vector<float> gains = TrimGains();
      // Whole gains only: with 4 gains and room for 10 bytes, 10 / 4 leaves 2, so 8 bytes are
      // written and ioDataSize becomes 8.
      const size_t count = std::min<size_t>(gains.size(), ioDataSize / sizeof(float));
      std::memcpy(outData, gains.data(), count * sizeof(float));
      ioDataSize = static_cast<uint32_t>(count * sizeof(float));
      return;
    }
    case FourCC("pacs"):
      StoreObject(Retained(GetActiveSubPort(DefaultCategoryMode()).Get()), outData);
      return;
    case FourCC("pasb"):
      StoreObject(RetainedArray(port.CopyAvailableSubPortIDs(DefaultCategoryMode())), outData);
      return;
    case FourCC("ppsb"): {
      // No preference is answered with an empty array, not with a null reference.
      const Option<uint32_t>& preferred = port.GetPreferredSubPortID();
      StoreObject(RetainedArray(preferred ? std::vector<uint32_t>{preferred.Value()} : std::vector<uint32_t>{}),
                  outData);
      return;
    }
    case FourCC("pnas"):
      StoreObject(RetainedArray(CopyScopeOneSubPortIDs()), outData);
      return;
    case FourCC("spnm"):
      StoreObject(Retained(port.CopySubPortName(inAddress.mElement).Get()), outData);
      return;
    case FourCC("sptp"):
      StoreUInt32(port.GetSubPortType(inAddress.mElement), outData);
      return;
    case FourCC("sppp"): {
      // The patterns are asked for with the beam direction currently in force, so the answer can
      // change with the DSP of the device using the port.
      const int32_t pattern = static_cast<int32_t>(port.CopyPolarPatterns(inAddress.mElement, GetBeamDirection()));
      StoreObject(QBNumberCreate(nullptr, kQBNumberSInt32Type, &pattern), outData);
      return;
    }
    case FourCC("spdr"):
      StoreObject(CopySubPortDescription(inAddress.mElement, inQualifierDataSize, inQualifierData), outData);
      return;
    case FourCC("psib"):
    case FourCC("pprt"):
      GetRelatedPorts(inAddress, ioDataSize, outData);
      return;
    case FourCC("wsag"): {
      // The array keeps one entry per associated port, in the port's order. A null port, or a
      // missing port manager, gives 0 in that place instead of shortening the array.
      std::vector<uint32_t> ids;
      Orvex_PortManager* const manager = Orvex_PortManager::FindInstance();
      for (const std::shared_ptr<Port>& associated : port.CopyAssociatedPorts()) {
        const bool known = manager != nullptr && associated != nullptr;
        ids.push_back(known ? manager->GetObjectIDForPort(associated, PortFilter()) : 0u);
      }
      StoreObject(RetainedArray(ids), outData);
      return;
    }
    case FourCC("dspr"):
    case FourCC("dsps"): {
      uint32_t parameter = 0;
      uint32_t element = 0;
      ReadDSPQualifier(inQualifierData, parameter, element);
      if (selector == FourCC("dsps")) {
        // Lack of services is an ordinary "no" here, so a client can ask 'dsps' first and avoid
        // the exception that 'dspr' raises.
        const bool has = mServices != nullptr && mServices->HasDSPParameterForPort(GetObjectID(), parameter, element);
        StoreUInt32(static_cast<uint32_t>(has), outData);
      } else {
        const float value = RequireServices().GetDSPParameterForPortID(GetObjectID(), parameter, element);
        // The buffer receives the float's own bytes, not a converted integer, although the size is
        // given as that of a uint32_t.
        std::memcpy(outData, &value, sizeof(value));
      }
      return;
    }
    default:
      break;
  }
  // Reached by the forwarded rows, since the own selectors admitted above return from the switch.
  // ioDataSize is passed by reference, so the port can change it.
  port.GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Orvex_Port::SetPortPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                     const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                     const CorvailTimeStamp* inWhen) {
  const CorvailPropertySelector selector = inAddress.mSelector;
  const ForwardedRow* const row = FindForwardedRow(selector);
  // Decides between three destinations: the port, the two sets handled here ('dspr' through the
  // services, 'ppsw' by a typed call on the port) and HP_Object for the rest.
  const bool reachesPort = selector == FourCC("wsag") || (row != nullptr && row->mSetReachesPort);
  if (!reachesPort && selector != FourCC("dspr") && selector != FourCC("ppsw")) {
    HP_Object::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
    return;
  }
  // Sets have no leeway, unlike the lists and calibrations on a get. For rows with size 0 the data
  // must be as long as the port currently reports. Sizing also validates the 'dspr' qualifier
  // before it is read below.
  CheckPropertyDataSizeExact(inAddress, inDataSize,
                             PortPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  if (selector == FourCC("dspr")) {
    uint32_t parameter = 0;
    uint32_t element = 0;
    ReadDSPQualifier(inQualifierData, parameter, element);
    float value = 0;
    std::memcpy(&value, inData, sizeof(value));
    RequireServices().SetDSPParameterForPortID(value, GetObjectID(), parameter, element);
    return;
  }
  if (selector == FourCC("ppsw")) {
    // Anything but a string object is refused before the cast, which itself checks nothing. The
    // reference remains the client's.
    mPort->SetPortSwitch(static_cast<QBStringRef>(ReadObjectReference(inData, QBStringGetTypeID())));
    return;
  }
  // The time stamp stops here: inWhen is passed on to HP_Object only, not to the port.
  mPort->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

// --- computed answers --------------------------------------------------------------------------

PlugInServices& Orvex_Port::RequireServices() const {
  // For operations that cannot do without the services. Callers with a sensible answer for their
  // absence, such as 'dsps' and DefaultCategoryMode, test mServices themselves instead.
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPort, mServices, kCorvailHardwareIllegalOperationError,
                          "Unable to locate a Orvex_Device that uses OrvexPortID %u.", GetObjectID());
  return *mServices;
}

// Read afresh on each call, so the sub-port answers follow the current routing situation and
// nothing is cached in the object.
CategoryMode Orvex_Port::DefaultCategoryMode() const {
  return mServices != nullptr ? mServices->GetCurrentCategoryMode() : DefaultRouteRequest();
}

std::vector<float> Orvex_Port::TrimGains() const {
  const PhysicalDevice* const device = mPort->GetOwningDevice();
  // The gains belong to the owning device. A port without one yields an empty list, which makes
  // HasPortProperty report 'trim' as absent.
  return device != nullptr ? device->GetTrimGains(*mPort) : std::vector<float>();
}

// Shared by the size and the get of both lists so that they filter alike. Any selector other than
// 'psib' is taken as a request for partners.
PortList Orvex_Port::RelatedPorts(const CorvailPropertyAddress& inAddress) const {
  const PortList related =
      inAddress.mSelector == FourCC("psib") ? mPort->CopySiblingPorts() : mPort->CopyPartnerPorts();
  if (related.empty()) return {};
  PortFilter filter;
  // The scope picks the filter. The three masks differ in two bits only: 'inpt' has neither 0x10
  // nor 0x20, 'outp' adds 0x10, and any other scope, global included, adds 0x20.
  if (inAddress.mScope == FourCC("inpt")) {
    filter.mCriteria = 0x2AA8A8A;
  } else if (inAddress.mScope == FourCC("outp")) {
    filter.mCriteria = 0x2AA8A9A;
  } else {
    filter.mCriteria = 0x2AA8AAA;
  }
  return FilterConnectedPorts(related, filter);
}

uint32_t Orvex_Port::RelatedPortsSize(const CorvailPropertyAddress& inAddress) const {
  // Counts ports, so two published ones give 8 bytes. The get collects IDs without repeats and may
  // thus return less than this size.
  return static_cast<uint32_t>(sizeof(uint32_t)) * CountPublishedPorts(RelatedPorts(inAddress));
}

void Orvex_Port::GetRelatedPorts(const CorvailPropertyAddress& inAddress, uint32_t& ioDataSize, void* outData) const {
  const std::vector<uint32_t> ids = CopyPublishedObjectIDs(mServices, RelatedPorts(inAddress));
  // The IDs are ascending, so a short buffer gets the lowest ones: with three IDs and room for 8
  // bytes, the first two are written. ioDataSize then tells the client how much is valid.
  const size_t count = std::min<size_t>(ids.size(), ioDataSize / sizeof(uint32_t));
  std::memcpy(outData, ids.data(), count * sizeof(uint32_t));
  ioDataSize = static_cast<uint32_t>(count * sizeof(uint32_t));
}

std::vector<uint32_t> Orvex_Port::CopyScopeOneSubPortIDs() const {
  const uint32_t mode = DefaultCategoryMode().mMode;
  std::vector<uint32_t> ids;
  for (const std::shared_ptr<SubPort>& subPort : mPort->GetSubPorts()) {
    if (subPort == nullptr || subPort->GetScope() != 1) continue;
    const std::vector<PolarPatternConfig>& configs = subPort->GetConfigs();
    // One configuration that does not exclude the current mode suffices. With mode 5 and two
    // configurations excluding {5} and {2}, the second admits the sub-port. A sub-port without
    // configurations is left out, as any_of over nothing is false.
    const bool available = std::any_of(configs.begin(), configs.end(), [&](const PolarPatternConfig& config) {
      return std::find(config.mExcludedModes.begin(), config.mExcludedModes.end(), mode) ==
             config.mExcludedModes.end();
    });
    if (available) ids.push_back(subPort->GetID());
  }
  return ids;
}

bool Orvex_Port::HasSubPortDescription(uint32_t inSubPortID) const {
  for (const std::shared_ptr<SubPort>& subPort : mPort->GetSubPorts()) {
    if (subPort != nullptr && subPort->GetID() == inSubPortID) {
      // The first sub-port with the ID decides. Region and orientation are both required because
      // CopySubPortDescription reads both without a fallback.
      return subPort->GetRegion().HasValue() && subPort->GetOrientation().HasValue();
    }
  }
  // An unknown ID is an ordinary "no" here, logged at detail level; the same ID given to
  // CopySubPortDescription throws.
  OX_LOG(kLogLevel_Details, kLogArea_Port, "Unable to locate unknown sub-port (%s) type on port with type %s.",
         FourCCToString(inSubPortID).c_str(), FourCCToString(mPort->GetPortType()).c_str());
  return false;
}

QBTypeRef Orvex_Port::CopySubPortDescription(uint32_t inSubPortID, uint32_t inQualifierDataSize,
                                             const void* inQualifierData) const {
  // The qualifier is optional, but when given it must be exactly one reference.
  OX_PRECONDITION(kLogArea_Utilities, inQualifierDataSize == 0 || inQualifierDataSize == kObjectSize);
  // A qualifier carries a reference to the client's route request; only a live dictionary is read.
  TL::QB::ObjectRef request;
  if (inQualifierDataSize == kObjectSize) {
    // The reference is borrowed from the client's buffer while ObjectRef releases what it holds,
    // so it needs a retain of its own.
    request = TL::QB::ObjectRef(QBRetain(ReadObjectReference(inQualifierData, QBDictionaryGetTypeID())));
  } else {
    // Without a qualifier an empty request stands in, so the services are still asked for the mode
    // below.
    request = TL::QB::ObjectRef(
        QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  }
  uint32_t mode = DefaultCategoryMode().mMode;
  if (mServices != nullptr && request) {
    // The mode of the request replaces the current one. Without services the request has no effect
    // and the default route request's mode stays.
    mode = mServices->GetRequestedCategoryMode(static_cast<QBDictionaryRef>(request.get())).mMode;
  }

  const SubPortList& subPorts = mPort->GetSubPorts();
  const auto found = std::find_if(subPorts.begin(), subPorts.end(), [&](const std::shared_ptr<SubPort>& subPort) {
    return subPort != nullptr && subPort->GetID() == inSubPortID;
  });
  // HasPortProperty has already found the sub-port under the same lock when a client gets 'spdr',
  // so this guards against a call that skipped that check.
  OX_THROW_IF(kLogArea_OrvexPort, found == subPorts.end(), std::logic_error,
              "Attempt to get polar pattern for unknown sub-port (%s) type on port with type %s.",
              FourCCToString(inSubPortID).c_str(), FourCCToString(mPort->GetPortType()).c_str());
  const SubPort& subPort = **found;
  // Must precede the dictionary below, which takes the value of both optionals.
  OX_PRECONDITION(kLogArea_Utilities, subPort.GetRegion().HasValue() && subPort.GetOrientation().HasValue());

  std::vector<TL::QB::ObjectRef> patterns;
  for (const PolarPatternConfig& config : subPort.GetConfigs()) {
    const std::vector<uint32_t>& unavailable = config.mExcludedModes;
    // A configuration contributes its pattern unless the mode is on its excluded list. With mode
    // 5, configurations excluding {5} and {} yield just the second pattern. Order is kept, repeats
    // are not removed, and if none remain the "polar pattern" key holds an empty array.
    if (std::find(unavailable.begin(), unavailable.end(), mode) == unavailable.end()) {
      patterns.push_back(TL::QB::MakeUInt32Number(config.mPolarPattern));
    }
  }
  TL::QB::DictionaryRef description = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::make_KeyNumberPair("region", subPort.GetRegion().Value()),
      TL::QB::make_KeyNumberPair("orientation", subPort.GetOrientation().Value()),
      TL::QB::make_KeyValuePair("polar pattern", TL::QB::MakeArray(patterns)),
  });
  // Gives up the wrapper's reference; StoreObject passes it on to the client without a further
  // retain.
  return description.release();
}

}  // namespace ox
