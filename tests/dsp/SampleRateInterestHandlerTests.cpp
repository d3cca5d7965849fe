/*
 * Checks how an impulse response is picked from a property list by sample rate and selector, and
 * how it reaches a processor. SetUp writes a file of nested dictionaries, rate to selector to
 * big-endian words, which both the direct loads and the handlers read. One handler writes the
 * words to a FIR unit as a property; the other wraps them in a box dictionary for a graph, where
 * GraphUnit keeps the dictionary for inspection.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "DSPTestSupport.h"
#include "TempDir.h"
#include "dsp/DSPProcessorManager.h"
#include "dsp/SampleRateInterestHandler.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPropertyList.h"
#include "utilities/TolvaneQB.h"

namespace {

using ox::LoadImpulseResponse;

// A unit that keeps the box property a graph receives.
class GraphUnit final : public mirelon::PassThroughUnit {
 public:
  GraphUnit() : PassThroughUnit(1, 1, mirelon::FloatFormat(48000, 2), {}) {}
  ~GraphUnit() override { if (box) QBRelease(box); }
  QBDictionaryRef box = nullptr;

 protected:
  int32_t SetUnitProperty(uint32_t id, MirelonScope, uint32_t, const void* data, uint32_t size) override {
    // The data must be exactly one dictionary pointer, because the copy below takes its length
    // from the given size.
    if (id != corvail::FourCC("bxpr") || size != sizeof(QBDictionaryRef)) return kMirelonErr_InvalidProperty;
    std::memcpy(&box, data, size);
    // The property carries only a pointer, so the unit takes its own reference to be able to read
    // the dictionary after the sender has let go of it.
    QBRetain(box);
    return 0;
  }
};

class SampleRateInterestHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oxtest::SetUpDSPTests();
    // 48000 → "0": 10 bytes (two whole words), "3": one word; 44100 → "0": one word.
    const uint8_t ten[] = {0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB};
    const uint8_t one[] = {0x3F, 0x00, 0x00, 0x00};
    auto data = [](const uint8_t* bytes, size_t n) { return TL::QB::ObjectRef(QBDataCreate(kQBAllocatorDefault, bytes, static_cast<QBIndex>(n))); };
    const TL::QB::DictionaryRef file = TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
        {"48000", TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{{"0", data(ten, 10)}, {"3", data(one, 4)}})},
        {"44100", TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{{"0", data(one, 4)}})}});
    path = (dir.Path() / "ir.plist").string();
    ASSERT_TRUE(QBPropertyListWriteToFile(file.get(), path.c_str(), kQBPropertyListXMLFormat_v1_0, nullptr));
  }
  // The temporary string lives until the call returns, so the raw pointer stays valid throughout
  // the load.
  ox::ImpulseResponseLoad Load(const std::string& p, uint64_t selector, double rate) {
    return LoadImpulseResponse(TL::QB::MakeString(p.c_str()).get(), selector, rate);
  }
  oxtest::TempDir dir{"orvex-ir"};
  std::string path;
};

TEST_F(SampleRateInterestHandlerTest, LoadsTheWordsOfTheRateAndSelector) {
  const ox::ImpulseResponseLoad load = Load(path, 0, 48000.0);
  ASSERT_EQ(load.mError, 0);
  ASSERT_EQ(load.mWords.size(), 2u);  // the trailing half word is dropped
  // The bytes 3F 80 00 00 are read most significant first, giving the bit pattern of 1.0f.
  EXPECT_EQ(load.mWords[0], 0x3F800000u);
  EXPECT_EQ(load.mWords[1], 1u);
  // The fraction of the rate is cut off; rounding would look for "48001" and fail.
  EXPECT_EQ(Load(path, 3, 48000.9).mWords.size(), 1u);  // "48000", "3"
  // The rate is in the file but has no selector 3, while the next line asks for a rate that is
  // missing altogether; both give -1. A file that cannot be opened gives the system's error number
  // instead.
  EXPECT_EQ(Load(path, 3, 44100.0).mError, -1);
  EXPECT_EQ(Load(path, 0, 96000.0).mError, -1);
  EXPECT_EQ(Load((dir.Path() / "missing.plist").string(), 0, 48000.0).mError, ENOENT);
  EXPECT_EQ(LoadImpulseResponse(nullptr, 0, 48000.0).mError, -1);
}

TEST_F(SampleRateInterestHandlerTest, TheChainKindWritesTheWordsToTheUnit) {
  auto firf = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kFIRFilterSubType, 0);
  ox::SampleRateInterestHandler_DSPChain handler({0, path, kMirelonProperty_FIRImpulseResponse}, firf.get());
  handler.HandleSampleRateChange(48000.0);
  uint32_t size = 0;
  bool writable = false;
  ASSERT_EQ(firf->GetPropertyInfo(kMirelonProperty_FIRImpulseResponse, &size, &writable, 0, 0), 0);
  // Two words of four bytes; the same variable then tells GetProperty how much room taps has.
  EXPECT_EQ(size, 8u);
  float taps[2] = {};
  ASSERT_EQ(firf->GetProperty(kMirelonProperty_FIRImpulseResponse, taps, &size, 0, 0), 0);
  EXPECT_FLOAT_EQ(taps[0], 1.0f);

  logging::CaptureSink sink;
  // The file has no 96000 entry, so this load fails and nothing new may be written to the unit.
  handler.HandleSampleRateChange(96000.0);
  EXPECT_TRUE(sink.FindContaining("Loading impulse response from " + path + " failed with error -1"));
  EXPECT_TRUE(sink.FindContaining("PV_FIRFilter_LoadIR failed with result: -1"));
  ASSERT_EQ(firf->GetProperty(kMirelonProperty_FIRImpulseResponse, taps, &size, 0, 0), 0);
  EXPECT_EQ(size, 8u);  // the processor keeps what it had
  ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(firf->GetInstanceID());
}

TEST_F(SampleRateInterestHandlerTest, TheGraphKindSendsABoxPropertyToTheFIRBox) {
  oxtest::MadeInstance graph = oxtest::MakeInstance([] { return std::unique_ptr<mirelon::Unit>(new GraphUnit()); }, 0,
                                                    oxtest::kGraphSubType);
  ox::SampleRateInterestHandler_DSPGraphChain handler({0, path, 4501}, graph.instance.get());
  handler.HandleSampleRateChange(48000.0);
  // The cast holds because the maker passed above creates a GraphUnit and MakeInstance returned
  // that same unit.
  QBDictionaryRef box = static_cast<GraphUnit*>(graph.unit)->box;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(box, "MRName")), "MRFIRFilter");
  EXPECT_EQ(TL::QB::convert_to_UInt32(TL::QB::FindValue(box, "ID")), 4501u);
  QBDataRef data = static_cast<QBDataRef>(TL::QB::FindValue(box, "data"));
  ASSERT_EQ(QBDataGetLength(data), 8);
  uint32_t first = 0;
  // Copied bytewise because the data pointer need not be aligned for a 32-bit read. Words left in
  // file order would read as 0x0000803F on a little-endian machine.
  std::memcpy(&first, QBDataGetBytePtr(data), 4);
  EXPECT_EQ(first, 0x3F800000u);  // host order

  logging::CaptureSink sink;
  handler.HandleSampleRateChange(22050.0);
  EXPECT_TRUE(sink.FindContaining("Loading impulse response from " + path + " failed with error "));
  ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(graph.instance->GetInstanceID());
}

}  // namespace
