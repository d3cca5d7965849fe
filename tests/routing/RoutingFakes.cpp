/*
 * Gives routing tests a port whose answers they set by hand, a log set-up with preferences in a
 * temporary folder, and helpers that cut the source prefix from captured log lines. A test fills
 * the port's public fields, and the property methods answer two selectors from them; data reads
 * the port cannot serve go on to the base class. The environment registers itself during static
 * initialisation, so its set-up runs before the first test without any call from the tests.
 */
#include "RoutingFakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "corvail/FourCC.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "log/Log.h"
#include "utilities/Log.h"
#include "utilities/PreferenceSubscriptions.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
PortTypeDescriptor FakeDescriptor(uint32_t type) { return PortTypeDescriptor{type, corvail::FourCC("pcbi"), {}, {corvail::FourCC("vdwc")}, 0}; }
}  // namespace

namespace {
VLQBString Text(const std::string& text) {
  return VLQBString(QBStringCreateWithCString(nullptr, text.c_str(), kQBStringEncodingUTF8));
}
}  // namespace

FakePort::FakePort(uint32_t type, uint32_t subType, const std::string& name, const std::string& uid,
                   PhysicalDevice* device)
    : BasicPort(FakeDescriptor(type), device, {}, PortLocalizedName{Text(name), {}, {}}, Text(uid), {}, {}) {
  // The sub-type is set before Instantiate, so the port already has it when it becomes connected.
  SetSubType(subType);
  Instantiate();
}

// Torn down here and not left to a base destructor, because virtual calls made during the teardown
// still reach this class's overrides only while the FakePort part exists.
FakePort::~FakePort() { TearDown(); }

bool FakePort::HasProperty(const CorvailPropertyAddress& address) const {
  if (address.mSelector == corvail::FourCC("btsf")) return mPublishesBtsf;
  if (address.mSelector == corvail::FourCC("doap")) return mDoap.HasValue();
  return false;
}

// An unpublished or unknown selector has size 0.
uint32_t FakePort::GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t, const void*) const {
  if (address.mSelector == corvail::FourCC("btsf") && mPublishesBtsf) return sizeof(QBTypeRef);
  if (address.mSelector == corvail::FourCC("doap") && mDoap) return sizeof(uint32_t);
  return 0;
}

void FakePort::GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioDataSize,
                               void* outData) const {
  // The caller receives a retained reference and has to release it. A buffer that is too small
  // skips this branch and ends at the base class.
  if (address.mSelector == corvail::FourCC("btsf") && mPublishesBtsf && ioDataSize >= sizeof(QBTypeRef)) {
    *static_cast<QBTypeRef*>(outData) = mBtsf ? QBRetain(mBtsf.get()) : nullptr;
    ioDataSize = sizeof(QBTypeRef);
    return;
  }
  if (address.mSelector == corvail::FourCC("doap") && mDoap && ioDataSize >= sizeof(uint32_t)) {
    *static_cast<uint32_t*>(outData) = mDoap.Value();
    ioDataSize = sizeof(uint32_t);
    return;
  }
  BasicPort::GetPropertyData(address, 0, nullptr, ioDataSize, outData);
}

bool FakePort::HasDeviceIdentifiers() const {
  // Counted before answering, so a test can tell that the port was asked even when the answer is
  // false.
  ++mPredicateCalls;
  return mHasDeviceIdentifiers;
}

}  // namespace ox

namespace oxtest {

namespace {

// Level-6 lines of the routing scopes are written: their trace keys say "minutiae" and the
// platform enables debug output for the subsystem. Preferences live in a temporary folder.
class RoutingLogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-routing-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string. Failure aborts the
    // run, as no later step works without the folder.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    mPath = pattern;
    QBPreferencesSetDirectoryForTesting(mPath.c_str());
    const TL::QB::DictionaryRef keys = TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
        {"traceroutingutilities", TL::QB::MakeString("minutiae")},
        {"traceroutingmanager", TL::QB::MakeString("minutiae")}});
    // The order matters: the folder is set and the file written before ReloadAll, which otherwise
    // would find no trace keys to load.
    const std::string file = mPath + "/quarnell.corvail.plist";
    if (!QBPropertyListWriteToFile(keys.get(), file.c_str(), kQBPropertyListXMLFormat_v1_0, nullptr)) std::abort();
    ox::InitializeLogging();
    ox::PreferenceSubscriptions::ReloadAll();
    logging::SetConfiguration("quarnell.corvail=debug");
  }
  void TearDown() override {
    // The preferences leave the folder before it is removed. The error code overload keeps a
    // failed removal from throwing.
    QBPreferencesSetDirectoryForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }

 private:
  std::string mPath;
};

[[maybe_unused]] ::testing::Environment* const sEnvironment =
    ::testing::AddGlobalTestEnvironment(new RoutingLogEnvironment);

}  // namespace

std::vector<std::string> Lines(const logging::CaptureSink& sink) {
  std::vector<std::string> lines;
  for (const std::string& message : sink.Messages()) {
    // The prefix is "%25s:%-5d " (file name, line number, one blank).
    const size_t colon = message.find(':', 25);
    // With a file name padded to 25 characters the colon is at 25, the number fills 26 to 30, a
    // blank is at 31 and the text starts at 32, which is colon + 7. A longer name moves the colon
    // right, and the search from 25 still finds it. A message with no such colon, or too short for
    // a prefix, is kept whole.
    lines.push_back(colon == std::string::npos || colon + 7 > message.size() ? message : message.substr(colon + 7));
  }
  return lines;
}

size_t CountLines(const logging::CaptureSink& sink, const std::string& text) {
  size_t count = 0;
  // Whole lines are compared, so a line with extra text around the wanted one is not counted.
  for (const std::string& line : Lines(sink)) count += line == text ? 1 : 0;
  return count;
}

}  // namespace oxtest
