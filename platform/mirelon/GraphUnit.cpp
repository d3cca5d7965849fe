// The DSP graph unit ('dspg'): a graph file names boxes (registered units by sub-type, run one
// after the other in place on the graph's output, each at the gain in decibels the file gives
// it) with the graph codes that reach their parameters and properties, and the graph's own
// parameter and property codes with their first values. A file it cannot read or take whole is
// refused with one line naming it and why. Threads as for every unit: the graph is loaded and
// configured from one control thread while the unit is not initialised; a render touches only
// the boxes and atomics.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPropertyList.h"
#include "fennick/QBString.h"
#include "log/Log.h"
#include "mirelon/Unit.h"

namespace mirelon {
namespace {

constexpr uint32_t kGraphFile = corvail::FourCC("dspg");
constexpr uint32_t kBoxes = corvail::FourCC("gbox");
constexpr uint32_t kBoxProperty = corvail::FourCC("bxpr");
constexpr uint32_t kGraphProperty = corvail::FourCC("grpr");
// Kept as they are given: the strips and the graph's name.
constexpr uint32_t kKeptProperties[] = {corvail::FourCC("mrsp"), corvail::FourCC("prsp"), corvail::FourCC("gnam")};

// The result is borrowed from the dictionary: callers do not release it and may use it only while
// the dictionary lives. The key string made for the lookup is released here. A null dictionary
// gives null, which IsA rejects.
QBTypeRef Value(QBDictionaryRef dictionary, const char* key) {
  if (dictionary == nullptr) return nullptr;
  QBStringRef name = QBStringCreateWithCString(nullptr, key, kQBStringEncodingUTF8);
  QBTypeRef value = QBDictionaryGetValue(dictionary, name);
  QBRelease(name);
  return value;
}

// Tests for null as well as type, so the result of a lookup can go straight in ahead of an
// unchecked cast.
bool IsA(QBTypeRef value, QBTypeID type) { return value != nullptr && QBGetTypeID(value) == type; }

std::string TextOf(QBTypeRef value) {
  if (!IsA(value, QBStringGetTypeID())) return {};
  const char* text = QBStringGetCStringPtr(static_cast<QBStringRef>(value), kQBStringEncodingUTF8);
  // A null text pointer becomes an empty string, the same answer as for a value that is not a
  // string.
  return text != nullptr ? text : std::string();
}

// A code given as a four-character string or as a number; 0 for anything else.
uint32_t CodeOf(QBTypeRef value) {
  if (IsA(value, QBNumberGetTypeID())) {
    int64_t number = 0;
    QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberSInt64Type, &number);
    return static_cast<uint32_t>(number);
  }
  const std::string text = TextOf(value);
  if (text.size() != 4) return 0;
  uint32_t code = 0;
  // The first character ends up in the highest byte: "gain" becomes 0x6761696E. The cast to
  // uint8_t stops a char above 0x7F from being sign-extended and setting all the bits above it.
  for (const char c : text) code = (code << 8) | static_cast<uint8_t>(c);
  return code;
}

// code -> value pairs of a dictionary whose keys are codes.
template <class Visit>
void ForEachCode(QBTypeRef value, Visit&& visit) {
  if (!IsA(value, QBDictionaryGetTypeID())) return;
  const auto dictionary = static_cast<QBDictionaryRef>(value);
  const QBIndex count = QBDictionaryGetCount(dictionary);
  std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
  QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t code = CodeOf(keys[i]);
    // Keys that give no code are skipped silently. A string key and a number key can give the same
    // code, and then both are visited, so visitors must cope with a repeat.
    if (code != 0) visit(code, static_cast<QBTypeRef>(values[i]));
  }
}

// A property's first bytes: a number is 32 bits, data its bytes.
std::vector<uint8_t> BytesOf(QBTypeRef value) {
  if (IsA(value, QBDataGetTypeID())) {
    const auto data = static_cast<QBDataRef>(value);
    const uint8_t* bytes = QBDataGetBytePtr(data);
    return std::vector<uint8_t>(bytes, bytes + QBDataGetLength(data));
  }
  // A value that is neither data nor a number comes back as four zero bytes. A number's bytes are
  // in the machine's own order, so 5 starts with the byte 05 on a little-endian machine.
  int32_t number = 0;
  if (IsA(value, QBNumberGetTypeID())) QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberSInt32Type, &number);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&number);
  return std::vector<uint8_t>(bytes, bytes + sizeof(number));
}

float FloatOf(QBTypeRef value) {
  float number = 0.0f;
  if (IsA(value, QBNumberGetTypeID())) QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat32Type, &number);
  return number;
}

// A number that is finite as the unit keeps it (32 bits).
bool IsFiniteNumber(QBTypeRef value) {
  double number = 0.0;
  // The range test covers what isfinite misses: 1e39 is finite as a double but would not fit a
  // float.
  return IsA(value, QBNumberGetTypeID()) &&
         QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat64Type, &number) && std::isfinite(number) &&
         std::fabs(number) <= 3.4e38;
}

// A box's gain: above silence, at most what a product unit's volume reaches.
constexpr double kLowestBoxGainDecibels = -120.0;
// As linear factors the two limits are 10^(-120/20) = 0.000001 and 10^(40/20) = 100.
constexpr double kHighestBoxGainDecibels = 40.0;

void Refuse(const std::string& file, const std::string& why) {
  static logging::Handle* const handle = logging::Create("mirelon", "graph");
  logging::EmitFormat(handle, logging::Type::Error, "cannot use the DSP graph %s: %s", file.c_str(), why.c_str());
}

// One step of the chain. `unit` is a bare handle that no destructor disposes of, so a box can be
// moved between vectors freely, but whoever holds the vector must dispose of each unit exactly
// once: DisposeBoxes for the loaded graph, LoadGraph for a refused one.
struct Box {
  std::string name;
  uint32_t subType = 0;
  float gain = 1.0f;  // linear, applied after the box
  MirelonUnit unit = nullptr;
  bool processesMultiple = false;           // reads one list and writes another
  std::map<uint32_t, uint32_t> parameters;  // graph code -> the box's parameter ID
  std::map<uint32_t, uint32_t> properties;  // graph code -> the box's property ID
};

// Loading builds the boxes and code tables, DoInitialize hands the boxes the graph's formats and
// initialises them, and a render runs them in order. Property calls take mMutex. Parameter
// forwarding and rendering read mBoxes without it, which relies on LoadGraph, the one place that
// replaces the vector, refusing to run while the unit is initialised.
class GraphUnit final : public Unit {
 public:
  GraphUnit() : Unit(1, 1, FloatFormat(44100.0, 2), MakeOptions()) {}
  ~GraphUnit() override { DisposeBoxes(); }
  MIRELON_RENDER_CODE bool CanProcessMultiple() const override { return true; }

 protected:
  int32_t DoInitialize() override {
    for (Box& box : mBoxes) {
      // A box may still be initialised from an earlier attempt that failed at a later box, so each
      // one is taken down before its formats and slice size are set.
      MirelonUnitUninitialize(box.unit);
      // Every box gets the formats of the graph's own bus 0, since they all work on the same
      // buffers.
      for (MirelonScope scope : {kMirelonScope_Input, kMirelonScope_Output}) {
        const CorvailStreamBasicDescription& format = Buses(scope)[0];
        MirelonUnitSetProperty(box.unit, kMirelonProperty_StreamFormat, scope, 0, &format, sizeof(format));
      }
      const uint32_t frames = MaximumFramesPerSlice();
      MirelonUnitSetProperty(box.unit, kMirelonProperty_MaximumFramesPerSlice, kMirelonScope_Global, 0, &frames,
                             sizeof(frames));
      const int32_t status = MirelonUnitInitialize(box.unit);
      if (status != 0) return status;
    }
    return 0;
  }
  void DoUninitialize() override {
    for (Box& box : mBoxes) MirelonUnitUninitialize(box.unit);
  }

  int32_t UnitPropertyInfo(uint32_t id, MirelonScope, uint32_t, uint32_t* outSize, bool* outWritable) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    uint32_t size = 0;
    bool writable = true;
    // The order of the tests decides who answers for a code: the graph's fixed codes first, then
    // its own property table, then the first box that maps the code. Getting and setting keep the
    // same order between table and boxes.
    if (id == kGraphFile || id == kBoxProperty || id == kGraphProperty || IsKept(id)) {
      size = sizeof(QBTypeRef);
    } else if (id == kBoxes) {
      size = sizeof(QBTypeRef);
      writable = false;
    } else if (const auto own = mProperties.find(id); own != mProperties.end()) {
      size = static_cast<uint32_t>(own->second.size());
    } else if (const Box* box = BoxForProperty(id)) {
      return MirelonUnitGetPropertyInfo(box->unit, box->properties.at(id), kMirelonScope_Global, 0, outSize,
                                        outWritable);
    } else {
      return kMirelonErr_InvalidProperty;
    }
    if (outSize != nullptr) *outSize = size;
    if (outWritable != nullptr) *outWritable = writable;
    return 0;
  }

  int32_t GetUnitProperty(uint32_t id, MirelonScope, uint32_t, void* outData, uint32_t* ioSize) override {
    if (outData == nullptr || ioSize == nullptr) return kMirelonErr_Param;
    std::lock_guard<std::mutex> lock(mMutex);
    if (id == kBoxes) {
      if (*ioSize < sizeof(QBTypeRef)) return kMirelonErr_InvalidPropertyValue;
      // The list is made afresh on each call and comes with a reference that the caller has to
      // release.
      QBTypeRef boxes = MakeBoxList();
      std::memcpy(outData, &boxes, sizeof(boxes));
      *ioSize = sizeof(boxes);
      return 0;
    }
    if (const auto own = mProperties.find(id); own != mProperties.end()) {
      // A buffer too small for the whole value is refused with nothing written.
      if (*ioSize < own->second.size()) return kMirelonErr_InvalidPropertyValue;
      if (!own->second.empty()) std::memcpy(outData, own->second.data(), own->second.size());
      *ioSize = static_cast<uint32_t>(own->second.size());
      return 0;
    }
    if (const Box* box = BoxForProperty(id)) {
      return MirelonUnitGetProperty(box->unit, box->properties.at(id), kMirelonScope_Global, 0, outData, ioSize);
    }
    return kMirelonErr_InvalidProperty;
  }

  int32_t SetUnitProperty(uint32_t id, MirelonScope, uint32_t, const void* data, uint32_t size) override {
    // Must stay ahead of the lock: LoadGraph takes mMutex itself, and locking a std::mutex twice
    // from one thread is undefined behaviour, typically a deadlock.
    if (id == kGraphFile) return LoadGraph(ReferenceOf(data, size));
    std::lock_guard<std::mutex> lock(mMutex);
    if (IsKept(id)) return size == sizeof(QBTypeRef) ? 0 : kMirelonErr_InvalidPropertyValue;
    if (id == kBoxProperty) return SetBoxProperty(ReferenceOf(data, size));
    if (id == kGraphProperty) return SetTaggedProperty(ReferenceOf(data, size));
    return SetCodedProperty(id, data, size);
  }

  int32_t GetForwardedParameter(uint32_t id, MirelonScope scope, uint32_t element, float* outValue) noexcept override {
    if (scope != kMirelonScope_Global || element != 0) return kMirelonErr_InvalidParameter;
    // The first box that maps the code wins, so a code mapped by two boxes reaches only the
    // earlier one. SetForwardedParameter searches in the same order and so sets the value that is
    // read here.
    for (const Box& box : mBoxes) {
      const auto found = box.parameters.find(id);
      if (found != box.parameters.end()) {
        return MirelonUnitGetParameter(box.unit, found->second, kMirelonScope_Global, 0, outValue);
      }
    }
    return kMirelonErr_InvalidParameter;
  }

  int32_t SetForwardedParameter(uint32_t id, MirelonScope scope, uint32_t element, float value) noexcept override {
    if (scope != kMirelonScope_Global || element != 0) return kMirelonErr_InvalidParameter;
    for (const Box& box : mBoxes) {
      const auto found = box.parameters.find(id);
      if (found != box.parameters.end()) {
        return MirelonUnitSetParameter(box.unit, found->second, kMirelonScope_Global, 0, value, 0);
      }
    }
    return kMirelonErr_InvalidParameter;
  }

  MIRELON_RENDER_CODE int32_t Render(const CorvailTimeStamp& timeStamp, uint32_t frames,
                                     CorvailBufferList& io) noexcept override {
    return RenderBoxes(0, timeStamp, frames, io);
  }

  MIRELON_RENDER_CODE int32_t RenderMultiple(const CorvailTimeStamp& timeStamp, uint32_t frames, uint32_t,
                                             const CorvailBufferList** inputs, uint32_t,
                                             CorvailBufferList** outputs) noexcept override {
    // The telemetry bus is heard by nothing here: the boxes work on the main signal in place,
    // after a first box that can has read the input and written the output itself (one pass
    // over the buffers less than copying them first).
    const CorvailBufferList& in = *inputs[0];
    CorvailBufferList& out = *outputs[0];
    // Only the first box can save the copy: the later ones need its result, which is already in
    // the output.
    if (!mBoxes.empty() && mBoxes.front().processesMultiple) {
      const Box& box = mBoxes.front();
      uint32_t flags = 0;
      const CorvailBufferList* boxInputs[1] = {&in};
      CorvailBufferList* boxOutputs[1] = {&out};
      const int32_t status =
          MirelonUnitProcessMultiple(box.unit, &flags, &timeStamp, frames, 1, boxInputs, 1, boxOutputs);
      if (status != 0) {
        // As when the box fails in place: the output holds the input.
        CopyInto(in, out);
        return status;
      }
      // RenderBoxes starts after this box, so its gain has to be applied here before the chain
      // goes on at index 1.
      if (box.gain != 1.0f && Scale(out, frames, box.gain) != 0) return kMirelonErr_Param;
      return RenderBoxes(1, timeStamp, frames, out);
    }
    CopyInto(in, out);
    return RenderBoxes(0, timeStamp, frames, out);
  }

 private:
  static Options MakeOptions() {
    Options options;
    options.inputCountWritable = true;
    options.outputCountWritable = true;
    return options;
  }
  MIRELON_RENDER_CODE static void CopyInto(const CorvailBufferList& in, CorvailBufferList& out) noexcept {
    for (uint32_t b = 0; b < std::min(in.mNumberBuffers, out.mNumberBuffers); ++b) {
      const CorvailBuffer& source = in.mBuffers[b];
      CorvailBuffer& target = out.mBuffers[b];
      // A buffer shared by both lists is skipped, as its data is already in place and memcpy must
      // not be given overlapping memory. Buffers and bytes beyond the shorter side are left as
      // they were.
      if (source.mData != nullptr && target.mData != nullptr && source.mData != target.mData) {
        std::memcpy(target.mData, source.mData, std::min(source.mDataByteSize, target.mDataByteSize));
      }
    }
  }
  // The boxes from `first` on, in place.
  MIRELON_RENDER_CODE int32_t RenderBoxes(size_t first, const CorvailTimeStamp& timeStamp, uint32_t frames,
                                          CorvailBufferList& io) const noexcept {
    for (size_t i = first; i < mBoxes.size(); ++i) {
      const Box& box = mBoxes[i];
      uint32_t flags = 0;
      const int32_t status = MirelonUnitProcess(box.unit, &flags, &timeStamp, frames, &io);
      // A failing box ends the chain: neither its gain nor the later boxes are applied, and `io`
      // keeps what the earlier boxes made plus whatever the failing one wrote.
      if (status != 0) return status;
      if (box.gain == 1.0f) continue;
      if (Scale(io, frames, box.gain) != 0) return kMirelonErr_Param;
    }
    return 0;
  }
  static bool IsKept(uint32_t id) {
    for (const uint32_t kept : kKeptProperties) {
      if (kept == id) return true;
    }
    return false;
  }
  static QBTypeRef ReferenceOf(const void* data, uint32_t size) {
    QBTypeRef reference = nullptr;
    // The property data holds a reference, not the object itself, so its size must be that of a
    // pointer: 8 bytes on a 64-bit platform. Copying with memcpy puts no alignment demand on
    // `data`. Null or a wrong size gives a null reference, which the callers refuse.
    if (data != nullptr && size == sizeof(reference)) std::memcpy(&reference, data, sizeof(reference));
    return reference;
  }

  // The pointer leads into mBoxes and is good only until the next graph is loaded, so callers keep
  // mMutex locked while they use it.
  const Box* BoxForProperty(uint32_t id) const {
    for (const Box& box : mBoxes) {
      if (box.properties.count(id) != 0) return &box;
    }
    return nullptr;
  }
  const Box* BoxNamed(const std::string& name) const {
    for (const Box& box : mBoxes) {
      if (box.name == name) return &box;
    }
    return nullptr;
  }

  // +1: [{"MRName": name, "mirelonComponentDescription": {"componentSubType": n}}, ...].
  QBTypeRef MakeBoxList() const {
    QBMutableArrayRef list = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
    for (const Box& box : mBoxes) {
      // Widened to 64 bits because a code with its top bit set would turn negative as a signed
      // 32-bit number; CodeOf reads numbers at the same width.
      const int64_t subType = box.subType;
      QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt64Type, &subType);
      QBStringRef subTypeKey = QBStringCreateWithCString(nullptr, "componentSubType", kQBStringEncodingUTF8);
      const void* descriptionKeys[] = {subTypeKey};
      const void* descriptionValues[] = {number};
      QBDictionaryRef description = QBDictionaryCreate(nullptr, descriptionKeys, descriptionValues, 1,
                                                       &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
      QBStringRef nameKey = QBStringCreateWithCString(nullptr, "MRName", kQBStringEncodingUTF8);
      QBStringRef descriptionKey =
          QBStringCreateWithCString(nullptr, "mirelonComponentDescription", kQBStringEncodingUTF8);
      QBStringRef name = QBStringCreateWithCString(nullptr, box.name.c_str(), kQBStringEncodingUTF8);
      const void* keys[] = {nameKey, descriptionKey};
      const void* values[] = {name, description};
      QBDictionaryRef entry =
          QBDictionaryCreate(nullptr, keys, values, 2, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
      QBArrayAppendValue(list, entry);
      // These are the references from the create calls. The list must hold the entry by now, so
      // the release comes after the append and leaves the list as the only owner.
      for (QBTypeRef made : {static_cast<QBTypeRef>(entry), static_cast<QBTypeRef>(name),
                             static_cast<QBTypeRef>(descriptionKey), static_cast<QBTypeRef>(nameKey),
                             static_cast<QBTypeRef>(description), static_cast<QBTypeRef>(subTypeKey),
                             static_cast<QBTypeRef>(number)}) {
        QBRelease(made);
      }
    }
    return list;
  }

  // {"MRName": box, "ID": property, "data": bytes}: the named box's property.
  int32_t SetBoxProperty(QBTypeRef value) {
    if (!IsA(value, QBDictionaryGetTypeID())) return kMirelonErr_InvalidPropertyValue;
    const auto dictionary = static_cast<QBDictionaryRef>(value);
    const Box* box = BoxNamed(TextOf(Value(dictionary, "MRName")));
    QBTypeRef data = Value(dictionary, "data");
    if (box == nullptr || !IsA(data, QBDataGetTypeID())) return kMirelonErr_InvalidPropertyValue;
    const std::vector<uint8_t> bytes = BytesOf(data);
    // Here "ID" is the box's own property ID and does not go through its `properties` table, so
    // this also reaches properties for which the graph has no code.
    return MirelonUnitSetProperty(box->unit, CodeOf(Value(dictionary, "ID")), kMirelonScope_Global, 0, bytes.data(),
                                  static_cast<uint32_t>(bytes.size()));
  }

  // {"ID": code, "data": bytes} or {"ID": code, "cfobject": object}: the graph property of the code.
  int32_t SetTaggedProperty(QBTypeRef value) {
    if (!IsA(value, QBDictionaryGetTypeID())) return kMirelonErr_InvalidPropertyValue;
    const auto dictionary = static_cast<QBDictionaryRef>(value);
    const uint32_t code = CodeOf(Value(dictionary, "ID"));
    // When both keys are there "data" is taken; "cfobject" counts only if "data" is missing or of
    // another type.
    if (QBTypeRef data = Value(dictionary, "data"); IsA(data, QBDataGetTypeID())) {
      const std::vector<uint8_t> bytes = BytesOf(data);
      return SetCodedProperty(code, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    QBTypeRef object = Value(dictionary, "cfobject");
    if (object == nullptr) return kMirelonErr_InvalidPropertyValue;
    // The graph keeps the object it was handed for as long as it holds the code.
    mHeldObjects[code] = std::shared_ptr<const void>(QBRetain(object), [](const void* o) { QBRelease(o); });
    return SetCodedProperty(code, &object, sizeof(object));
  }

  int32_t SetCodedProperty(uint32_t code, const void* data, uint32_t size) {
    if (size != 0 && data == nullptr) return kMirelonErr_InvalidPropertyValue;
    if (const auto own = mProperties.find(code); own != mProperties.end()) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      // A graph property takes any size, so its value may grow or shrink from one set to the next;
      // size 0 leaves it empty but still known.
      own->second.assign(bytes, bytes + size);
      return 0;
    }
    if (const Box* box = BoxForProperty(code)) {
      return MirelonUnitSetProperty(box->unit, box->properties.at(code), kMirelonScope_Global, 0, data, size);
    }
    return kMirelonErr_InvalidProperty;
  }

  // Builds the new boxes in a local vector and swaps them in at the end, so a refused graph leaves
  // the loaded one as it was. The unit must be uninitialised because the swap disposes of units
  // that a render could be using.
  int32_t LoadGraph(QBTypeRef path) {
    if (IsInitialized()) return kMirelonErr_CannotDoInCurrentContext;
    const std::string file = TextOf(path);
    if (file.empty()) return kMirelonErr_InvalidPropertyValue;
    QBStringRef readError = nullptr;
    QBPropertyListRef graph = QBPropertyListCreateWithContentsOfFile(nullptr, file.c_str(), 0, nullptr, &readError);
    std::string why;
    if (graph == nullptr) {
      why = readError != nullptr ? TextOf(readError) : std::string("it cannot be read");
    } else if (!IsA(graph, QBDictionaryGetTypeID())) {
      why = "its root is not a dictionary";
    }
    if (readError != nullptr) QBRelease(readError);
    std::vector<Box> boxes;
    // Stands for any fault in the file's content; ReadGraph changes it only when a box's unit
    // cannot be made.
    int32_t status = kMirelonErr_InvalidPropertyValue;
    if (why.empty()) why = ReadGraph(static_cast<QBDictionaryRef>(graph), boxes, status);
    if (why.empty()) {
      std::lock_guard<std::mutex> lock(mMutex);
      // The old units must be disposed of before the move assignment, which would drop their
      // handles and leave the units alive.
      DisposeBoxes();
      mBoxes = std::move(boxes);
      mProperties.clear();
      ForEachCode(Value(static_cast<QBDictionaryRef>(graph), "properties"),
                  [this](uint32_t code, QBTypeRef value) { mProperties[code] = BytesOf(value); });
      ForEachCode(Value(static_cast<QBDictionaryRef>(graph), "parameters"), [this](uint32_t code, QBTypeRef value) {
        // A code can come up twice, once as a string key and once as a number key; the parameter
        // already there stands.
        if (HasParameter(code, kMirelonScope_Global, 0)) return;
        AddParameter(code, kMirelonScope_Global, 0, -1e9f, 1e9f, FloatOf(value));
      });
    } else {
      // `boxes` holds the units made before the refusal, and nothing else refers to them.
      for (Box& box : boxes) MirelonComponentInstanceDispose(box.unit);
      Refuse(file, why);
    }
    // Names, codes, bytes and first values have all been copied by now, so nothing points into the
    // graph any more.
    if (graph != nullptr) QBRelease(graph);
    return why.empty() ? 0 : status;
  }

  // What is wrong with the code tables of a graph or a box, or empty.
  static std::string TableNotADictionary(QBDictionaryRef owner, const std::string& whose) {
    for (const char* key : {"parameters", "properties"}) {
      QBTypeRef table = Value(owner, key);
      if (table == nullptr || IsA(table, QBDictionaryGetTypeID())) continue;
      return whose + " \"" + key + "\" is not a dictionary";
    }
    return {};
  }

  // The boxes of a graph, or what keeps the graph from being taken with its status (the boxes made
  // so far are the caller's to dispose of).
  static std::string ReadGraph(QBDictionaryRef graph, std::vector<Box>& boxes, int32_t& outStatus) {
    std::string why = TableNotADictionary(graph, "its");
    ForEachCode(Value(graph, "parameters"), [&why](uint32_t code, QBTypeRef value) {
      // ForEachCode cannot be stopped early, so once a bad value is found the remaining calls
      // return at once and the first message is kept.
      if (!why.empty() || IsFiniteNumber(value)) return;
      why = "the first value of parameter '" + corvail::FourCCToString(code) + "' is not a finite number";
    });
    if (!why.empty()) return why;
    QBTypeRef list = Value(graph, "boxes");
    // A graph without boxes is accepted; its render passes the signal through.
    if (list == nullptr) return {};
    if (!IsA(list, QBArrayGetTypeID())) return "its \"boxes\" is not an array";
    const auto array = static_cast<QBArrayRef>(list);
    for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
      const std::string which = "box " + std::to_string(i);
      const auto entry = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(array, i));
      if (!IsA(entry, QBDictionaryGetTypeID())) return which + " is not a dictionary";
      const auto dictionary = static_cast<QBDictionaryRef>(entry);
      Box box;
      box.name = TextOf(Value(dictionary, "name"));
      box.subType = CodeOf(Value(dictionary, "subType"));
      // The graph unit's own sub-type is refused, so a graph cannot hold another graph, or itself,
      // as a box.
      if (box.subType == 0 || box.subType == kGraphFile) return which + " has no sub-type a box can have";
      if (std::string table = TableNotADictionary(dictionary, which + "'s"); !table.empty()) return table;
      if (QBTypeRef gain = Value(dictionary, "gain")) {
        double decibels = 0.0;
        if (!IsFiniteNumber(gain) ||
            !QBNumberGetValue(static_cast<QBNumberRef>(gain), kQBNumberFloat64Type, &decibels) ||
            decibels < kLowestBoxGainDecibels || decibels > kHighestBoxGainDecibels) {
          return which + "'s \"gain\" is not a number of decibels from -120 to 40";
        }
        // For example, -6 dB becomes 10^(-0.3), about 0.501. 0 dB gives exactly 1, for which the
        // render skips the scaling pass.
        box.gain = static_cast<float>(std::pow(10.0, decibels / 20.0));
      }
      const MirelonComponentDescription description = EffectDescription(box.subType);
      MirelonComponent component = MirelonComponentFindNext(nullptr, &description);
      // Once this succeeds, no return may come before the push_back below: the caller disposes
      // only of units it finds in `boxes`, so one made but not yet pushed would be lost.
      if (component == nullptr || MirelonComponentInstanceNew(component, &box.unit) != 0) {
        outStatus = kMirelonErr_InstanceCreationFailed;
        return which + " names the sub-type '" + corvail::FourCCToString(box.subType) + "', which no unit has";
      }
      box.processesMultiple = MirelonComponentInstanceCanDo(box.unit, kMirelonSelect_ProcessMultiple) == 1;
      ForEachCode(Value(dictionary, "parameters"),
                  [&box](uint32_t code, QBTypeRef value) { box.parameters[code] = CodeOf(value); });
      ForEachCode(Value(dictionary, "properties"),
                  [&box](uint32_t code, QBTypeRef value) { box.properties[code] = CodeOf(value); });
      boxes.push_back(std::move(box));
    }
    return {};
  }

  // Must not run while a render may be reading mBoxes; LoadGraph makes sure of that with its check
  // of IsInitialized.
  void DisposeBoxes() {
    for (Box& box : mBoxes) MirelonComponentInstanceDispose(box.unit);
    mBoxes.clear();
  }

  mutable std::mutex mMutex;  // the property tables; a render reads only the boxes
  std::vector<Box> mBoxes;
  // Only codes listed under the graph's "properties" have an entry. Setting a property never adds
  // one, so the file decides which codes the graph answers itself.
  std::map<uint32_t, std::vector<uint8_t>> mProperties;
  // Keeps alive the objects whose bare pointers were set as property values; an entry goes when
  // its code is given another object or the unit is destroyed.
  std::map<uint32_t, std::shared_ptr<const void>> mHeldObjects;
};

}  // namespace

void RegisterDSPGraphUnit() {
  // The static local makes the registration happen once, however often and from however many
  // threads this is called.
  static const bool sRegistered = [] {
    RegisterComponent(EffectDescription(kGraphFile), "Quarnell: DSP Graph",
                      [] { return std::unique_ptr<Unit>(new GraphUnit()); });
    return true;
  }();
  (void)sRegistered;
}

}  // namespace mirelon
