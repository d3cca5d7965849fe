// Device-tree flags, the power budget table, property-list dictionaries and data bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fennick/QBData.h"
#include "fennick/QBPropertyList.h"
#include "log/CaptureSink.h"
#include "utilities/PlatformDataUtilities.h"

namespace {

bool Logged(const logging::CaptureSink& sink, const std::string& text) { return sink.FindContaining(text).has_value(); }

TL::QB::DataRef Data(const std::string& bytes) {
  return TL::QB::DataRef(
      QBDataCreate(kQBAllocatorDefault, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<QBIndex>(bytes.size())));
}

std::string PropertyListText(QBTypeRef list, QBPropertyListFormat format) {
  TL::QB::DataRef data(QBPropertyListCreateData(kQBAllocatorDefault, list, format, 0, nullptr));
  if (!data) return std::string();
  const auto bytes = TL::QB::DataToByteVector(data.get());
  return std::string(bytes.begin(), bytes.end());
}

TEST(DeviceTree, FlagsOfTheAudioEntry) {
  const char* path = harvold::kAudioProductNodePath;
  harvold::SetProperty(path, "flag-on", harvold::Bytes{1, 0, 0, 0});
  harvold::SetProperty(path, "flag-off", harvold::Bytes{0, 0, 0, 0});
  harvold::SetProperty(path, "flag-wide", harvold::Bytes(8, 1));
  harvold::SetProperty(path, "flag-text", std::string("yes"));
  const size_t openBefore = harvold::OpenHandleCount();
  {
    const ox::RegistryEntryHandle handle = ox::OpenAudioDeviceTreeEntry();
    EXPECT_EQ(handle.Path(), path);
    ASSERT_NE(handle.Entry(), 0u);
    const struct {
      const char* name;
      bool value;
    } cases[] = {{"flag-on", true}, {"flag-off", false}, {"flag-text", false}, {"flag-missing", false}};
    for (const auto& c : cases) EXPECT_EQ(ox::ReadRegistryEntryFlag(handle.Entry(), c.name), c.value) << c.name;
    EXPECT_THROW(ox::ReadRegistryEntryFlag(handle.Entry(), "flag-wide"), std::logic_error);
    EXPECT_FALSE(ox::ReadRegistryEntryFlag(0, "flag-on"));
    EXPECT_THROW(ox::ReadRegistryEntryFlag(handle.Entry(), nullptr), std::runtime_error);
  }
  EXPECT_EQ(harvold::OpenHandleCount(), openBefore) << "the handle releases its entry";

  // A missing entry is logged and yields 0; nothing is thrown.
  logging::CaptureSink sink;
  harvold::RemoveEntry(path);
  const ox::RegistryEntryHandle missing = ox::OpenAudioDeviceTreeEntry();
  EXPECT_EQ(missing.Entry(), 0u);
  EXPECT_TRUE(Logged(sink, std::string("HarvoldRegistryEntryFromPath ") + path +
                               " returned HARVOLD_NULL_ENTRY (i.e. failed)."));
  EXPECT_FALSE(ox::ReadRegistryEntryFlag(missing.Entry(), "flag-on"));
}

TEST(BudgetTable, FilesFirstNonZeroPairPerKey) {
  logging::CaptureSink sink;
  ox::BudgetTable table;
  const TL::QB::StringRef peak = TL::QB::MakeString("peak");
  const TL::QB::StringRef second = TL::QB::MakeString("1s");
  const uint32_t zeroMinimum[] = {0, 5};
  const uint32_t zeroMaximum[] = {5, 0};
  const uint32_t first[] = {100, 200};
  const uint32_t later[] = {300, 400};
  const uint32_t other[] = {7, 9};

  ox::PV_InsertYalvekEntry(peak.get(), zeroMinimum, table);
  ox::PV_InsertYalvekEntry(peak.get(), zeroMaximum, table);
  EXPECT_TRUE(table.empty());
  ox::PV_InsertYalvekEntry(peak.get(), first, table);
  ox::PV_InsertYalvekEntry(peak.get(), later, table);
  ox::PV_InsertYalvekEntry(second.get(), other, table);
  const ox::BudgetTable expected{{"1s", {7, 9}}, {"peak", {100, 200}}};
  EXPECT_EQ(table, expected);

  // A key that is not text is logged and files nothing.
  const TL::QB::NumberRef number = TL::QB::MakeUInt32Number(3);
  ox::PV_InsertYalvekEntry(number.get(), other, table);
  EXPECT_EQ(table, expected);
  EXPECT_TRUE(Logged(sink, "PV_InsertYalvekEntry exception 'Could not convert'"));

  const TL::QB::DictionaryRef dictionary = ox::BudgetTableToDictionary(table);
  ASSERT_EQ(QBDictionaryGetCount(dictionary.get()), 2);
  for (const auto& entry : expected) {
    const TL::QB::StringRef key = TL::QB::MakeString(entry.first.c_str());
    const auto* array = static_cast<QBArrayRef>(QBDictionaryGetValue(dictionary.get(), key.get()));
    ASSERT_NE(array, nullptr) << entry.first;
    EXPECT_EQ(ox::VLQBArray(array, false).ToUInt32Vector(), entry.second) << entry.first;
  }
}

class PropertyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-propdata-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    dictionary = TL::QB::MakeDictionary({TL::QB::make_KeyNumberPair("rate", 48000)});
    array = TL::QB::MakeArray({TL::QB::MakeString("a")});
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static uint32_t Rate(const ox::VLQBDictionary& found) {
    const TL::QB::StringRef key = TL::QB::MakeString("rate");
    uint32_t rate = 0;
    EXPECT_TRUE(ox::VLQBDictionary::GetUInt32(found.Get(), key.get(), rate));
    return rate;
  }

  std::string folder;
  TL::QB::DictionaryRef dictionary;
  TL::QB::ArrayRef array;
};

TEST_F(PropertyListTest, DataBecomesADictionaryOrIsRefused) {
  for (QBPropertyListFormat format : {kQBPropertyListXMLFormat_v1_0, kQBPropertyListBinaryFormat_v1_0}) {
    const ox::VLQBDictionary found = ox::DictionaryFromPropertyListData(Data(PropertyListText(dictionary.get(), format)));
    EXPECT_TRUE(found.IsOwned());
    EXPECT_EQ(Rate(found), 48000u) << format;
  }
  const struct {
    const char* what;
    TL::QB::DataRef data;
  } refused[] = {
      {"no data", TL::QB::DataRef()},
      {"not a property list", Data("rate = 48000")},
      {"an array", Data(PropertyListText(array.get(), kQBPropertyListXMLFormat_v1_0))},
  };
  for (const auto& c : refused) {
    try {
      ox::DictionaryFromPropertyListData(c.data);
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Could not construct") << c.what;
    }
  }
}

TEST_F(PropertyListTest, FileLoaderNeverThrows) {
  const auto loaded =
      ox::LoadDictionaryFromPropertyListFile(Write("good.plist", PropertyListText(dictionary.get(), kQBPropertyListXMLFormat_v1_0)));
  ASSERT_TRUE(loaded.HasValue());
  EXPECT_EQ(Rate(loaded.Value()), 48000u);

  const std::string zero = folder + "/zero.plist";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const struct {
    std::string path;
    std::string why;
  } failing[] = {
      {folder + "/absent.plist", folder + "/absent.plist: No such file or directory"},
      {folder, folder + ": not a regular file"},
      {zero, zero + ": not a regular file"},
      {Write("garbage.plist", "<plist><dict><key>x"), "Could not construct"},
      {Write("array.plist", PropertyListText(array.get(), kQBPropertyListBinaryFormat_v1_0)), "Could not construct"},
  };
  for (const auto& c : failing) {
    logging::CaptureSink sink;
    EXPECT_FALSE(ox::LoadDictionaryFromPropertyListFile(c.path).HasValue()) << c.path;
    EXPECT_TRUE(Logged(sink, "Standard Library exception caught by ExceptionBarrier: " + c.why)) << c.path;
  }
}

TEST(DataToByteVector, CopiesDataAndRefusesOtherObjects) {
  EXPECT_EQ(TL::QB::DataToByteVector(Data(std::string("\x01\x00\xff", 3)).get()), (std::vector<uint8_t>{1, 0, 255}));
  EXPECT_TRUE(TL::QB::DataToByteVector(Data("").get()).empty());
  const TL::QB::StringRef text = TL::QB::MakeString("bytes");
  EXPECT_THROW(TL::QB::DataToByteVector(text.get()), std::runtime_error);
  EXPECT_THROW(TL::QB::DataToByteVector(nullptr), std::runtime_error);
}

}  // namespace
