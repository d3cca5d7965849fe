/*
 * Test doubles for ports and physical devices, whose property reads go to a PropertyTable filled
 * by the test. A read looks its selector up through Find, then throws the stored status, hands out
 * a retained object or copies raw bytes. ManagersScope holds the host and singletons that
 * connected ports are registered with, so it has to exist before Connect is called and outlive the
 * use of those managers. MakeRoute builds a route from port pairs without asking any manager.
 */
#include "TestPorts.h"

#include <algorithm>
#include <cstring>

#include "corvail/CorvailTypes.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/PortManager.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "volume/NullControl.h"

namespace oxtest {

namespace {

// Thrown by PropertyTable::Get when no entry matches, and by TestPhysicalDevice::SetPropertyData
// for every address, since no device property is settable.
constexpr int32_t kUnknownProperty = static_cast<int32_t>(corvail::FourCC("who?"));

// A volume control whose hardware range is whatever the test says.
class RangedVolumeControl : public ox::NullControl {
 public:
  RangedVolumeControl(double minimumDB, double maximumDB) : mRange{minimumDB, maximumDB} {}
  CorvailValueRange GetHardwareDecibelRange() const override { return mRange; }

 private:
  CorvailValueRange mRange;
};

ox::VLQBString Text(const std::string& text) {
  return ox::VLQBString(QBStringCreateWithCString(nullptr, text.c_str(), kQBStringEncodingUTF8));
}

ox::PortTypeDescriptor Descriptor(uint32_t type, uint32_t connectionType, uint16_t flags) {
  return ox::PortTypeDescriptor{type, connectionType, {}, {corvail::FourCC("vdwc")}, flags};
}

}  // namespace

void PropertyTable::SetBytes(uint32_t selector, const void* data, uint32_t size) {
  Entry entry;
  entry.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  mEntries[selector] = std::move(entry);
}

void PropertyTable::SetObject(uint32_t selector, const TL::QB::ObjectRef& object) {
  Entry entry;
  entry.isObject = true;
  entry.object = object;
  mEntries[selector] = std::move(entry);
}

// The entry still counts as present: Has answers true and Size answers 4, so a caller that checks
// both first goes on to Get, and only there meets the status. A status of 0 would not throw,
// because Get takes 0 to mean none.
void PropertyTable::SetThrows(uint32_t selector, int32_t status) {
  Entry entry;
  entry.throwStatus = status;
  entry.bytes.resize(4);
  mEntries[selector] = std::move(entry);
}

void PropertyTable::Remove(uint32_t selector) { mEntries.erase(selector); }

// An address outside the global scope or element 0 is treated as absent even if its selector is
// stored. The pointer leads into the map, so it lasts only until that entry is removed.
const PropertyTable::Entry* PropertyTable::Find(const CorvailPropertyAddress& address) const {
  if (address.mScope != corvail::FourCC("glob") || address.mElement != 0) return nullptr;
  const auto found = mEntries.find(address.mSelector);
  return found != mEntries.end() ? &found->second : nullptr;
}

bool PropertyTable::Has(const CorvailPropertyAddress& address) const { return Find(address) != nullptr; }

uint32_t PropertyTable::Size(const CorvailPropertyAddress& address) const {
  const Entry* const entry = Find(address);
  if (entry == nullptr) return 0;
  return entry->isObject ? static_cast<uint32_t>(sizeof(QBTypeRef)) : static_cast<uint32_t>(entry->bytes.size());
}

void PropertyTable::Get(const CorvailPropertyAddress& address, uint32_t& ioDataSize, void* outData) const {
  const Entry* const entry = Find(address);
  if (entry == nullptr) throw ox::VLException(kUnknownProperty);
  if (entry->throwStatus != 0) throw ox::VLException(entry->throwStatus);
  if (entry->isObject) {
    // The object path needs room for a whole reference, as a pointer cannot be cut short the way
    // bytes can. Each successful read retains the object once more for the caller to release; a
    // stored null is written as null.
    if (ioDataSize < sizeof(QBTypeRef)) throw ox::VLException(static_cast<int32_t>(corvail::FourCC("!siz")));
    *static_cast<QBTypeRef*>(outData) = entry->object ? QBRetain(entry->object.get()) : nullptr;
    ioDataSize = sizeof(QBTypeRef);
    return;
  }
  // A short buffer gets a prefix rather than an error: for 8 stored bytes, a size of 4 copies 4,
  // while 16 copies 8 and reports 8.
  ioDataSize = std::min<uint32_t>(ioDataSize, static_cast<uint32_t>(entry->bytes.size()));
  std::memcpy(outData, entry->bytes.data(), ioDataSize);
}

TestPhysicalDevice::TestPhysicalDevice(CorvailObjectID objectID, const std::string& uid)
    : mObjectID(objectID), mUID(uid) {}

void TestPhysicalDevice::SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t,
                                         const void*) {
  throw ox::VLException(kUnknownProperty);
}

ox::VLQBString TestPhysicalDevice::CopyUID() const {
  return ox::VLQBString(TL::QB::MakeString(mUID.c_str()).release(), true);
}

void TestPhysicalDevice::AddOutputVolumeControl(uint32_t portType, double minimumDB, double maximumDB) {
  const auto control = std::make_shared<RangedVolumeControl>(minimumDB, maximumDB);
  AddControlToDeleteList(control);
  AssignVolumeControl(true, portType, control);
}

TestPort::TestPort(uint32_t type, uint32_t subType, ox::PhysicalDevice* device, uint32_t connectionType,
                   const std::string& uid, uint16_t flags)
    : Port(Descriptor(type, connectionType, flags), device, {}, ox::PortLocalizedName{Text("Test Port"), {}, {}}, Text(uid),
           {}, {}) {
  SetSubType(subType);
}

ManagersScope::ManagersScope() : mHost(corvail::Host::Create()) {
  ox::InitializeLogging();
  ox::SingletonFactory_Kelvane::CreateSingletons();
}

ManagersScope::~ManagersScope() {
  for (const std::shared_ptr<TestPort>& port : mPorts) {
    // IsConnected answers from this flag, so it is cleared before the port manager is told to
    // update.
    port->mConnected = false;
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
  }
  // The host is a member, so it is destroyed after this body and is still alive while the
  // singletons go.
  ox::SingletonFactory_Kelvane::DestroySingletons();
}

void ManagersScope::Connect(const std::shared_ptr<TestPort>& port) {
  port->mConnected = true;
  ox::PortManager::GetInstance().UpdatePortConnectionState(port);
  mPorts.push_back(port);
}

ox::ConcreteRoute MakeRoute(uint32_t deviceType, uint32_t contextID,
                            const std::vector<std::pair<std::shared_ptr<ox::Port>, std::shared_ptr<ox::Port>>>& pairs) {
  ox::ConcreteRoute route{ox::DeviceIdentity{deviceType, contextID}, 0, {}, nullptr};
  for (const auto& [source, destination] : pairs) {
    // Every connection refers to the same shared empty properties map, by address.
    route.mConnections.emplace_back(source, destination, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
  }
  return route;
}

}  // namespace oxtest
