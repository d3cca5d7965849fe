// The plug-in broker: loading plug-ins, routing calls on their objects through their tables, and
// the calls plug-ins make on the host.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "corvail/CorvailHost.h"
#include "corvail/CorvailPlugIn.h"
#include "corvail/HostImpl.h"
#include "fennick/QBUUID.h"
#include "tellix/ProfileKeys.h"

namespace corvail {

namespace {
// Aggregates count as devices, so publishing or losing one changes the device list just as a plain
// device does.
bool IsDeviceClass(CorvailClassID c) { return c == kCorvailDeviceClassID || c == kCorvailAggregateDeviceClassID; }

std::mutex gFactoryMutex;
// Callers hold gFactoryMutex for the whole lookup and update, since the map has no lock of its
// own. The map is not destroyed at exit, so code that runs during static destruction can still
// change the counts.
std::map<std::array<uint8_t, 16>, uint32_t>& FactoryCounts() {
  static auto* counts = new std::map<std::array<uint8_t, 16>, uint32_t>();  // lives for the process
  return *counts;
}

// Keys by the sixteen bytes and not by the reference, so two UUID objects with equal bytes share
// one count.
std::array<uint8_t, 16> KeyOf(QBUUIDRef uuid) {
  const QBUUIDBytes b = QBUUIDGetUUIDBytes(uuid);
  std::array<uint8_t, 16> key{};
  std::copy(std::begin(b.bytes), std::end(b.bytes), key.begin());
  return key;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
PlugInObject::PlugInObject(Host& host, CorvailObjectID id, CorvailClassID classID, CorvailObjectID owner,
                           std::shared_ptr<LoadedPlugIn> plugIn)
    : HostObject(host, id, classID, kCorvailObjectClassID, owner), plugIn_(std::move(plugIn)) {}

CorvailHardwarePlugInRef PlugInObject::Ref() const { return plugIn_->ref; }

// A table without this entry makes every property of the object look absent, which
// ReadPlugInBundleID and AdoptPlugInDefaults take as "no answer" and not as an error.
bool PlugInObject::HasProperty(const CorvailPropertyAddress& address) const {
  auto* table = *Ref();
  return table->ObjectHasProperty != nullptr && table->ObjectHasProperty(Ref(), ID(), &address);
}

// This and the data calls below pass the plug-in's status back unchanged. A missing table entry
// gives the unsupported-operation status and leaves the output arguments as they were.
CorvailStatus PlugInObject::IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const {
  auto* table = *Ref();
  if (table->ObjectIsPropertySettable == nullptr) return kCorvailHardwareUnsupportedOperationError;
  return table->ObjectIsPropertySettable(Ref(), ID(), &address, outSettable);
}

CorvailStatus PlugInObject::GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                                const void* qualifier, uint32_t* outSize) const {
  auto* table = *Ref();
  if (table->ObjectGetPropertyDataSize == nullptr) return kCorvailHardwareUnsupportedOperationError;
  return table->ObjectGetPropertyDataSize(Ref(), ID(), &address, qualifierSize, qualifier, outSize);
}

CorvailStatus PlugInObject::GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                            const void* qualifier, uint32_t* ioSize, void* outData) const {
  auto* table = *Ref();
  if (table->ObjectGetPropertyData == nullptr) return kCorvailHardwareUnsupportedOperationError;
  return table->ObjectGetPropertyData(Ref(), ID(), &address, qualifierSize, qualifier, ioSize, outData);
}

CorvailStatus PlugInObject::SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                            const void* qualifier, uint32_t size, const void* data) {
  auto* table = *Ref();
  if (table->ObjectSetPropertyData == nullptr) return kCorvailHardwareUnsupportedOperationError;
  return table->ObjectSetPropertyData(Ref(), ID(), &address, qualifierSize, qualifier, size, data);
}

void PlugInObject::Show() const {
  auto* table = *Ref();
  if (table->ObjectShow != nullptr) table->ObjectShow(Ref(), ID());
}

// ---------------------------------------------------------------------------------------------
CorvailObjectID HostImpl::LoadFactory(CorvailPlugInFactoryFunction factory, void* library, const std::string& path,
                                      std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = (path.empty() ? std::string("plug-in") : tellix::FieldText(path, ':')) + ": " + why;
    return kCorvailObjectUnknown;
  };
  if (factory == nullptr) return fail("no factory");
  // The result is a pointer to a pointer to the interface table, so the cast reference is
  // dereferenced once to reach the table. A null at either level ends the load before anything is
  // registered.
  void* raw = factory(nullptr, CorvailHardwarePlugInTypeUUID());
  if (raw == nullptr) return fail("the factory made no plug-in for the hardware plug-in type");
  auto ref = static_cast<CorvailHardwarePlugInRef>(raw);
  CorvailHardwarePlugInInterface* table = *ref;
  if (table == nullptr || (table->InitializeWithObjectID == nullptr && table->Initialize == nullptr)) {
    return fail("the plug-in's interface table has no initialise entry");
  }

  auto plugIn = std::make_shared<LoadedPlugIn>();
  plugIn->path = path;
  plugIn->library = library;
  plugIn->ref = ref;
  // The ID is made before the plug-in runs because InitializeWithObjectID receives it.
  plugIn->objectID = NewObjectID();
  auto object = std::make_shared<PlugInObject>(host, plugIn->objectID, kCorvailPlugInClassID,
                                               kCorvailObjectSystemObject, plugIn);
  // Set by hand, since PublishAndKill refuses the plug-in's own object ID and so could not publish
  // it.
  object->published = true;
  {
    // Listing the plug-in and registering its object come before initialisation: a call such as
    // CreatePlugInObject made from inside it is refused when PlugInByRef does not find the
    // reference.
    std::lock_guard<std::mutex> lock(registryMutex_);
    plugIns_.push_back(plugIn);
    plugIn->objects.insert(plugIn->objectID);
  }
  Register(object);

  // No host lock is held: the plug-in calls back into the host while it initialises.
  const CorvailStatus status = table->InitializeWithObjectID != nullptr
                                   ? table->InitializeWithObjectID(ref, plugIn->objectID)
                                   : table->Initialize(ref);
  if (status != kCorvailHardwareNoError) {
    // The plug-in may have created objects before it failed. The set is copied under the lock, and
    // each object, the plug-in's own among them, is unregistered after the lock is dropped.
    // Release comes last, and LoadPlugIn closes the library when it gets the unknown ID.
    std::set<CorvailObjectID> objects;
    {
      std::lock_guard<std::mutex> lock(registryMutex_);
      objects = plugIn->objects;
      plugIns_.erase(std::remove(plugIns_.begin(), plugIns_.end(), plugIn), plugIns_.end());
    }
    for (CorvailObjectID id : objects) Unregister(id);
    if (table->Release != nullptr) table->Release(ref);
    return fail("initialisation failed with status '" + FourCCToString(static_cast<uint32_t>(status)) + "' (" +
                std::to_string(status) + ")");
  }

  // The host has finished initialising: say so, which starts the plug-in's deferred set-up.
  const CorvailPropertyAddress inot{kCorvailHardwarePropertyIsInitingOrExiting, kCorvailObjectPropertyScopeGlobal, 0};
  {
    std::lock_guard<std::mutex> lock(state);
    // The value becomes 0 before the change is announced, so a listener that reads the property in
    // its callback finds the new state. The state lock is dropped before Announce.
    system->UpdateValueLocked({inot.mSelector, inot.mScope, inot.mElement}, PropertyValue::Of(uint32_t{0}));
  }
  Announce(kCorvailObjectSystemObject, {inot, {kCorvailHardwarePropertyPlugInList, kCorvailObjectPropertyScopeGlobal, 0}});
  return plugIn->objectID;
}

std::string HostImpl::ReadPlugInBundleID(CorvailObjectID plugInObject) const {
  const std::shared_ptr<PlugInObject> object = FindAs<PlugInObject>(plugInObject);
  if (object == nullptr) return std::string();
  QBTypeRef bundle = nullptr;
  uint32_t size = sizeof(bundle);
  const CorvailPropertyAddress a{kCorvailPlugInPropertyBundleID, kCorvailObjectPropertyScopeGlobal, 0};
  // A missing property, an error status or a size other than one reference gives an empty string;
  // only with the exact size can bundle be read as a reference.
  if (!object->HasProperty(a) || object->GetPropertyData(a, 0, nullptr, &size, &bundle) != 0 ||
      size != sizeof(bundle)) {
    return std::string();
  }
  std::string text = StringOf(bundle);
  // The caller owns the reference a plug-in returns as property data, so it is released once its
  // text has been taken.
  QBRelease(bundle);
  return text;
}

void HostImpl::UnloadAll() {
  std::vector<std::shared_ptr<LoadedPlugIn>> plugIns;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    // The loop works on a copy so that registryMutex_ is not held while plug-in code runs. It goes
    // backwards: the plug-in loaded last is torn down first.
    plugIns = plugIns_;
  }
  bool devicesGone = false;
  for (auto it = plugIns.rbegin(); it != plugIns.rend(); ++it) {
    auto& p = *it;
    CorvailHardwarePlugInInterface* table = *p->ref;
    // No internal update reaches a plug-in that is tearing down.
    std::unique_ptr<PlugInSerializer> serializer;
    {
      std::lock_guard<std::mutex> lock(registryMutex_);
      // Moved out under the lock but destroyed after it, so the serializer's destructor does not
      // run with registryMutex_ held.
      serializer = std::move(p->serializer);
    }
    serializer.reset();
    // Still known while it tears down: it may withdraw its objects and report changes.
    if (table->Teardown != nullptr) table->Teardown(p->ref);
    // Taken after Teardown, so objects the plug-in withdrew itself are already out of the set and
    // only the leftovers are unregistered here.
    std::set<CorvailObjectID> objects;
    {
      std::lock_guard<std::mutex> lock(registryMutex_);
      plugIns_.erase(std::remove(plugIns_.begin(), plugIns_.end(), p), plugIns_.end());
      objects.swap(p->objects);
    }
    for (CorvailObjectID id : objects) {
      // The class is read while the object can still be found, before Unregister. The flag gathers
      // the losses of all plug-ins into one announcement at the end.
      if (auto o = Find(id); o && IsDeviceClass(o->ClassID())) devicesGone = true;
      Unregister(id);
    }
    if (table->Release != nullptr) table->Release(p->ref);
    // The library stays mapped: threads or static objects of the plug-in may outlive its
    // teardown, and unmapping their code under them would crash the process.
  }
  if (devicesGone) AnnounceDeviceLists();
}

CorvailStatus HostImpl::CreatePlugInObject(CorvailHardwarePlugInRef ref, CorvailObjectID owner, CorvailClassID classID,
                                           CorvailObjectID* outID) {
  if (outID == nullptr) return kCorvailHardwareIllegalOperationError;
  auto plugIn = PlugInByRef(ref);
  if (!plugIn) return kCorvailHardwareBadObjectError;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    // RefuseObjectCreations sets this count per class. With a count of 2 the next two creations of
    // the class fail; the second brings it to 0 and erases the entry, so the third goes through.
    auto refused = refusedCreations_.find(classID);
    if (refused != refusedCreations_.end()) {
      if (--refused->second == 0) refusedCreations_.erase(refused);
      return kCorvailHardwareIllegalOperationError;
    }
  }
  const CorvailObjectID id = NewObjectID();
  auto object = std::make_shared<PlugInObject>(host, id, classID, owner, plugIn);
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    // The plug-in's set is what gives it the right to publish or kill an ID later. Creating an
    // object does not publish it: device lists are announced only once PublishAndKill marks it.
    plugIn->objects.insert(id);
  }
  Register(object);
  *outID = id;
  return kCorvailHardwareNoError;
}

CorvailStatus HostImpl::PublishAndKill(CorvailHardwarePlugInRef ref, uint32_t numberNew,
                                       const CorvailObjectID* newObjects, uint32_t numberDead,
                                       const CorvailObjectID* deadObjects) {
  // A null array is accepted only with a count of zero.
  if ((numberNew > 0 && newObjects == nullptr) || (numberDead > 0 && deadObjects == nullptr)) {
    return kCorvailHardwareIllegalOperationError;
  }
  auto plugIn = PlugInByRef(ref);
  if (!plugIn) return kCorvailHardwareBadObjectError;
  // A status set through Host::FailCalls is returned before any object is touched, so a call made
  // to fail leaves the registry as it was.
  const CorvailStatus failure = callFailures[static_cast<size_t>(FailingCall::kObjectsPublishedAndDied)].load();
  if (failure != 0) return failure;
  bool lists = false;
  std::vector<std::shared_ptr<HostObject>> gone;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    // Only objects this plug-in created: any other ID refuses the whole call.
    // An object that died with its owner may still be reported dead.
    for (uint32_t i = 0; i < numberNew + numberDead; ++i) {
      // One index runs over both arrays: with 2 new and 3 dead objects, i = 2 reads deadObjects[0]
      // and i = 4 reads deadObjects[2]. The whole list is checked before the first change, so a
      // refused call changes nothing.
      const CorvailObjectID id = i < numberNew ? newObjects[i] : deadObjects[i - numberNew];
      const bool reportedLate = i >= numberNew && plugIn->diedWithOwner.count(id) != 0;
      // The plug-in's own object is refused even though it is in the set: it goes only when the
      // plug-in is unloaded or fails to initialise.
      if ((plugIn->objects.count(id) == 0 && !reportedLate) || id == plugIn->objectID) {
        return kCorvailHardwareBadObjectError;
      }
    }
    // A late report is accepted once. After this an ID that died with its owner is unknown to the
    // plug-in, and a further report of it is refused.
    for (uint32_t i = 0; i < numberDead; ++i) plugIn->diedWithOwner.erase(deadObjects[i]);
    for (uint32_t i = 0; i < numberNew; ++i) {
      auto o = std::static_pointer_cast<PlugInObject>(objects_[newObjects[i]]);
      // Only the step from unpublished to published counts, so publishing a device again does not
      // announce the list a second time.
      if (!o->published && IsDeviceClass(o->ClassID())) lists = true;
      o->published = true;
    }
    for (uint32_t i = 0; i < numberDead; ++i) {
      auto it = objects_.find(deadObjects[i]);
      // Passes over an ID that already died with its owner and the second mention of an ID listed
      // twice.
      if (it == objects_.end()) continue;
      auto o = std::static_pointer_cast<PlugInObject>(it->second);
      if (o->published && IsDeviceClass(o->ClassID())) lists = true;
      gone.push_back(it->second);
      objects_.erase(it);
      plugIn->objects.erase(deadObjects[i]);
    }
    // What a dead object owns (a device's streams and controls) dies with it.
    for (size_t g = 0; g < gone.size(); ++g) {
      // The list grows while it is walked, hence the index and no iterator. If device 10 dies,
      // owning stream 11, which owns control 12, the first pass appends 11, the second appends 12
      // and the third finds nothing more.
      const CorvailObjectID owner = gone[g]->ID();
      for (auto it = objects_.begin(); it != objects_.end();) {
        if (it->second->Owner() != owner || plugIn->objects.count(it->first) == 0) {
          ++it;
          continue;
        }
        gone.push_back(it->second);
        plugIn->objects.erase(it->first);
        // Remembered so that a plug-in which reports the device first and its streams in a later
        // call does not get that call refused.
        plugIn->diedWithOwner.insert(it->first);
        it = objects_.erase(it);
      }
    }
  }
  // Sent after registryMutex_ is released, and only if a published device came or went; streams,
  // controls and unpublished devices listed in the call do not cause it.
  if (lists) Announce(kCorvailObjectSystemObject, {{kCorvailHardwarePropertyDevices, kCorvailObjectPropertyScopeGlobal, 0}});
  return kCorvailHardwareNoError;
}

std::vector<CorvailObjectID> HostImpl::PublishedPlugInDevices() const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  std::vector<CorvailObjectID> devices;
  for (const auto& [id, object] : objects_) {
    // Objects the host made itself, such as the clocks of AddClockDevice, are not PlugInObjects
    // and are left out by the cast.
    const auto* o = dynamic_cast<const PlugInObject*>(object.get());
    if (o != nullptr && o->published && IsDeviceClass(o->ClassID())) devices.push_back(id);
  }
  return devices;
}

void HostImpl::AdoptPlugInDefaults(const std::vector<CorvailObjectID>& devices) {
  struct Role {
    CorvailPropertySelector role;
    CorvailPropertySelector canBe;
    CorvailPropertyScope scope;
  };
  static const Role kRoles[] = {
      {kCorvailHardwarePropertyDefaultInputDevice, kCorvailDevicePropertyDeviceCanBeDefaultDevice,
       kCorvailObjectPropertyScopeInput},
      {kCorvailHardwarePropertyDefaultOutputDevice, kCorvailDevicePropertyDeviceCanBeDefaultDevice,
       kCorvailObjectPropertyScopeOutput},
      {kCorvailHardwarePropertyDefaultSystemOutputDevice, kCorvailDevicePropertyDeviceCanBeDefaultSystemDevice,
       kCorvailObjectPropertyScopeOutput}};
  const std::shared_ptr<SystemObject> systemObject = system;
  if (systemObject == nullptr) return;
  // A role whose property does not exist counts as set, so it is left alone. The lock is held for
  // the look alone, because the devices are asked afterwards and their answers come from plug-in
  // code.
  const auto unset = [&](CorvailPropertySelector role) {
    std::lock_guard<std::mutex> lock(state);
    const Property* p = systemObject->FindLocked({role, kCorvailObjectPropertyScopeGlobal, 0});
    return p != nullptr && p->value.As<CorvailObjectID>() == kCorvailObjectUnknown;
  };
  std::vector<CorvailPropertyAddress> changed;
  for (const Role& r : kRoles) {
    for (CorvailObjectID id : devices) {
      // The first willing device in list order wins: if device 40 answers 0 and device 41 answers
      // 1, the role goes to 41. The role is looked at again before each candidate, since it may
      // have been set while the previous device was being asked.
      if (!unset(r.role)) break;
      const std::shared_ptr<HostObject> device = Find(id);
      const CorvailPropertyAddress canBe{r.canBe, r.scope, kCorvailObjectPropertyElementMaster};
      uint32_t answer = 0;
      uint32_t size = sizeof(answer);
      if (device == nullptr || !device->HasProperty(canBe) ||
          device->GetPropertyData(canBe, 0, nullptr, &size, &answer) != kCorvailHardwareNoError ||
          size != sizeof(answer) || answer == 0) {
        continue;
      }
      // The state lock is taken only after the plug-in has answered, and it is released on leaving
      // the loop, before the next role calls unset, which takes the same lock.
      std::lock_guard<std::mutex> lock(state);
      systemObject->UpdateValueLocked({r.role, kCorvailObjectPropertyScopeGlobal, 0}, PropertyValue::Of(id));
      changed.push_back({r.role, kCorvailObjectPropertyScopeGlobal, 0});
      break;
    }
  }
  if (!changed.empty()) Announce(kCorvailObjectSystemObject, std::move(changed));
}

CorvailObjectID Host::AddClockDevice(const std::string& uid) {
  const CorvailObjectID id = impl_->NewObjectID();
  auto clock = std::make_shared<HostObject>(*this, id, kCorvailClockDeviceClassID, kCorvailObjectClassID,
                                            kCorvailObjectSystemObject);
  {
    // The UID is set before Register, so whoever finds the clock in the registry also finds its
    // UID. SetPropertyLocked needs the state lock held by its caller.
    std::lock_guard<std::mutex> lock(StateMutex());
    QBStringRef text = MakeString(uid);
    clock->SetPropertyLocked(PropertyKey{kCorvailClockDevicePropertyDeviceUID, kCorvailObjectPropertyScopeGlobal, 0},
                             PropertyValue::Object(text));
    // Gives up the local reference from MakeString, which is no longer needed once the property
    // value is made.
    QBRelease(text);
  }
  impl_->Register(clock);
  impl_->Announce(kCorvailObjectSystemObject,
                  {{kCorvailHardwarePropertyClockDevices, kCorvailObjectPropertyScopeGlobal, 0}});
  return id;
}

void Host::FailCalls(FailingCall call, CorvailStatus status) {
  // The status stays in force for later calls until another is stored; 0 lets the call work
  // normally again.
  impl_->callFailures[static_cast<size_t>(call)].store(status);
}

CorvailStatus Host::CallFailure(FailingCall call) const {
  return impl_->callFailures[static_cast<size_t>(call)].load();
}

void Host::SetPropertyCallHook(PropertyCallHook hook) {
  std::lock_guard<std::mutex> lock(impl_->propertyCallHookMutex);
  // The flag mirrors whether a hook is set, so that RunPropertyCallHook can skip the mutex when
  // there is none. Both are changed under the mutex.
  impl_->hasPropertyCallHook.store(static_cast<bool>(hook));
  impl_->propertyCallHook = std::move(hook);
}

CorvailStatus Host::RunPropertyCallHook(PropertyCall call, CorvailObjectID object,
                                        const CorvailPropertyAddress& address) const {
  if (!impl_->hasPropertyCallHook.load()) return 0;
  PropertyCallHook hook;
  {
    std::lock_guard<std::mutex> lock(impl_->propertyCallHookMutex);
    // The hook runs from a copy with the mutex released, so it may itself replace the hook. A call
    // already under way can therefore still run the old one.
    hook = impl_->propertyCallHook;
  }
  // The hook can be cleared between the flag check and the copy; an empty copy then counts as no
  // failure.
  return hook ? hook(call, object, address) : 0;
}

void Host::RefuseObjectCreations(CorvailClassID classID, uint32_t count) {
  std::lock_guard<std::mutex> lock(impl_->registryMutex_);
  // A zero is not stored, because CreatePlugInObject decrements before it compares and the
  // unsigned count would wrap.
  if (count == 0) {
    impl_->refusedCreations_.erase(classID);
  } else {
    impl_->refusedCreations_[classID] = count;
  }
}

// ---------------------------------------------------------------------------------------------
bool CheckPlugInLibrary(const std::string& path, std::string* error) {
  // Reads the headers without mapping the file. It has to run before dlopen: the loader maps
  // segments by what the headers say, and touching a mapped page that lies beyond the end of a
  // truncated file kills the process with SIGBUS.
  const auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = tellix::FieldText(path, ':') + ": " + why;
    return false;
  };
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
  // then turns such a path away. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const uint64_t size = regular ? static_cast<uint64_t>(st.st_size) : 0;
  ElfW(Ehdr) header{};
  const bool whole = regular && pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  std::vector<ElfW(Phdr)> segments;
  bool segmentsRead = false;
  // The offset is compared with the size first, so the subtraction cannot wrap. Ten 64-bit program
  // headers of 56 bytes take 560 bytes; at offset 64 the file must have at least 624.
  const bool headerFits = whole && header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phoff <= size &&
                          header.e_phnum * uint64_t{sizeof(ElfW(Phdr))} <= size - header.e_phoff;
  if (headerFits) {
    segments.resize(header.e_phnum);
    const auto bytes = static_cast<ssize_t>(segments.size() * sizeof(ElfW(Phdr)));
    segmentsRead = pread(fd, segments.data(), static_cast<size_t>(bytes), static_cast<off_t>(header.e_phoff)) == bytes;
  }
  // Closed before the results are judged, so one close serves all the failure returns below.
  close(fd);
  if (!regular) return fail("not a regular file");
  if (!whole || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return fail("not a shared library (no ELF header)");
  // The library must match the running process, whose word size and byte order are known at
  // compile time.
  const unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  const unsigned char ownOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownOrder) {
    return fail("a library of another word size or byte order");
  }
  if (header.e_type != ET_DYN) return fail("an ELF file that is not a shared library");
#if defined(__x86_64__)
  if (header.e_machine != EM_X86_64) return fail("a library of another machine");
#elif defined(__aarch64__)
  if (header.e_machine != EM_AARCH64) return fail("a library of another machine");
#endif
  // Tested after type and machine, so a file of the wrong kind is reported as that and not as
  // truncated.
  if (!headerFits || !segmentsRead) return fail("truncated: its program headers lie beyond the end of the file");
  for (const ElfW(Phdr)& segment : segments) {
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    // Written as a subtraction so that large header values cannot overflow the test. In a file of
    // 1000 bytes, a segment at offset 900 with 200 bytes has only 100 left and is reported as
    // ending at byte 1100. The size in memory is not compared, since zero-filled data may make it
    // larger than the part in the file.
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
      return fail("truncated: a loadable segment ends at byte " + std::to_string(segment.p_offset + segment.p_filesz) +
                  " of a file of " + std::to_string(size));
    }
  }
  return true;
}

namespace {

// The loader names a needed library it could not find as "<name>: cannot open shared object
// file: ..."; the name of the file asked for itself means the file is the problem.
std::string MissingDependency(const std::string& path, const std::string& reason) {
  static const std::string kNotFound = ": cannot open shared object file";
  const size_t end = reason.find(kNotFound);
  if (end == std::string::npos) return {};
  // From "libx.so.2: cannot open shared object file: No such file or directory" this takes
  // "libx.so.2". Other loader errors return an empty string above.
  const std::string name = reason.substr(0, end);
  if (name.empty() || name == path) return {};
  return name;
}

// Whether what the library exports under the factory's name is a function: one that is data (an
// object exported under that name) would be jumped into. Where the loader cannot say, it is taken
// as one.
bool NamesAFunction(void* address) {
  Dl_info info{};
  void* entry = nullptr;
  // With RTLD_DL_SYMENT, dladdr1 hands back the symbol table entry for the address, whose type is
  // in the low four bits of st_info: 0x12 gives 2, STT_FUNC.
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return true;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  const unsigned type = ELF64_ST_TYPE(symbol->st_info);
  return type == STT_FUNC || type == STT_GNU_IFUNC;
}

}  // namespace

CorvailObjectID Host::LoadPlugIn(const std::string& path, std::string* error, bool* outNotAPlugIn) {
  // True until the file proves to be a plug-in. It turns false when only a needed library is
  // missing, or once the factory function is found, so a plug-in that fails to initialise is still
  // reported as one.
  if (outNotAPlugIn != nullptr) *outNotAPlugIn = true;
  if (!CheckPlugInLibrary(path, error)) return kCorvailObjectUnknown;
  // The file, as a line names one before a ':'.
  const std::string named = tellix::FieldText(path, ':');
  // Loaded from the file a link leads to, as a program is run: its run path's $ORIGIN is its own
  // folder, not the link's.
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);
  // RTLD_NOW resolves all functions at load, so an undefined one fails here and not in a later
  // call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded after it. If the
  // path cannot be resolved, it is tried as given.
  void* library = dlopen(ec ? path.c_str() : file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears the message when it is read, so it is called once and the text kept.
    const char* why = dlerror();
    const std::string reason = why != nullptr ? why : "unknown error";
    const std::string missing = MissingDependency(path, reason);
    // A plug-in whose libraries are missing is still a plug-in: the system around it is broken.
    if (!missing.empty()) {
      if (outNotAPlugIn != nullptr) *outNotAPlugIn = false;
      if (error != nullptr) *error = named + ": a library it needs is missing: " + tellix::PrintedText(missing);
      return kCorvailObjectUnknown;
    }
    // The loader's own words hold the path as it is: in their printed form, as any text not the host's.
    if (error != nullptr) *error = named + ": cannot load: " + tellix::PrintedText(reason);
    return kCorvailObjectUnknown;
  }
  void* const exported = dlsym(library, kCorvailPlugInFactorySymbol);
  if (exported == nullptr || !NamesAFunction(exported)) {
    if (error != nullptr) {
      *error = named + (exported == nullptr
                            ? ": no " + std::string(kCorvailPlugInFactorySymbol) + " in the library"
                            : ": " + std::string(kCorvailPlugInFactorySymbol) + " in the library is not a function");
    }
    dlclose(library);
    return kCorvailObjectUnknown;
  }
  auto factory = reinterpret_cast<CorvailPlugInFactoryFunction>(exported);
  if (outNotAPlugIn != nullptr) *outNotAPlugIn = false;
  const CorvailObjectID id = impl_->LoadFactory(factory, library, path, error);
  // By now LoadFactory has unregistered the plug-in's objects and released its table, so the host
  // no longer calls into the library. After a successful load the handle stays in the LoadedPlugIn
  // record.
  if (id == kCorvailObjectUnknown) dlclose(library);
  return id;
}

}  // namespace corvail

// ---------------------------------------------------------------------------------------------
QBUUIDRef CorvailHardwarePlugInTypeUUID() {
  const auto& b = kCorvailHardwarePlugInTypeBytes.bytes;
  return QBUUIDGetConstantUUIDWithBytes(nullptr, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                                        b[11], b[12], b[13], b[14], b[15]);
}

extern "C" {

CorvailStatus CorvailHardwarePlugIn_PropertiesChanged(CorvailHardwarePlugInRef inPlugIn, CorvailObjectID inObjectID,
                                                      uint32_t inNumberAddresses,
                                                      const CorvailPropertyAddress inAddresses[]) {
  const corvail::HostHold host;
  if (!host || !host->Impl().PlugInByRef(inPlugIn)) return kCorvailHardwareBadObjectError;
  if (inNumberAddresses > 0 && inAddresses == nullptr) return kCorvailHardwareIllegalOperationError;
  // The addresses are copied into a vector, so the plug-in's array need only last for this call.
  // With a count of zero the vector is empty, even for a null array.
  host->Impl().Announce(inObjectID,
                        std::vector<CorvailPropertyAddress>(inAddresses, inAddresses + inNumberAddresses));
  return kCorvailHardwareNoError;
}

CorvailStatus CorvailHardwarePlugIn_CreateObject(CorvailHardwarePlugInRef inPlugIn, CorvailObjectID inOwnerID,
                                                 CorvailClassID inClassID, CorvailObjectID* outObjectID) {
  const corvail::HostHold host;
  if (!host) return kCorvailHardwareBadObjectError;
  return host->Impl().CreatePlugInObject(inPlugIn, inOwnerID, inClassID, outObjectID);
}

CorvailStatus CorvailHardwarePlugIn_ObjectsPublishedAndDied(CorvailHardwarePlugInRef inPlugIn, CorvailObjectID,
                                                            uint32_t inNumberNewObjects,
                                                            const CorvailObjectID inNewObjects[],
                                                            uint32_t inNumberDeadObjects,
                                                            const CorvailObjectID inDeadObjects[]) {
  const corvail::HostHold host;
  if (!host) return kCorvailHardwareBadObjectError;
  // The second parameter, an object ID, is ignored: the plug-in reference and the two lists decide
  // everything.
  return host->Impl().PublishAndKill(inPlugIn, inNumberNewObjects, inNewObjects, inNumberDeadObjects, inDeadObjects);
}

void CorvailPlugInAddInstanceForFactory(QBUUIDRef inFactoryID) {
  if (inFactoryID == nullptr) return;
  std::lock_guard<std::mutex> lock(corvail::gFactoryMutex);
  // A factory seen for the first time starts from 0 and so becomes 1.
  ++corvail::FactoryCounts()[corvail::KeyOf(inFactoryID)];
}

void CorvailPlugInRemoveInstanceForFactory(QBUUIDRef inFactoryID) {
  if (inFactoryID == nullptr) return;
  std::lock_guard<std::mutex> lock(corvail::gFactoryMutex);
  auto& counts = corvail::FactoryCounts();
  auto it = counts.find(corvail::KeyOf(inFactoryID));
  // A removal without a matching add is ignored. As entries are erased on reaching 0, the
  // decrement below does not start from 0 and cannot wrap.
  if (it == counts.end()) return;
  if (--it->second == 0) counts.erase(it);
}

uint32_t CorvailPlugInInstanceCountForFactory(QBUUIDRef inFactoryID) {
  if (inFactoryID == nullptr) return 0;
  std::lock_guard<std::mutex> lock(corvail::gFactoryMutex);
  auto& counts = corvail::FactoryCounts();
  auto it = counts.find(corvail::KeyOf(inFactoryID));
  return it == counts.end() ? 0 : it->second;
}

bool CorvailIsListenerThread(void) {
  const corvail::HostHold host;
  // Without a host there is no listener thread, so the answer is false.
  return host && host->IsListenerThread();
}

}  // extern "C"
