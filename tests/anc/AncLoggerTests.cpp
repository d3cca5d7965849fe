// The state and filter loggers over a manager whose parameter reads the test chooses: when rows
// and records come, what they hold, and how the creations refuse the wrong manager.
#include <cstring>
#include <sstream>

#include "AncTestSupport.h"
#include "anc/AncFilterLogger.h"
#include "anc/AncLogger.h"

namespace anctest {
namespace {

class AncLoggerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
  }
  std::shared_ptr<ValueManager> mManager = std::make_shared<ValueManager>(ox::AncManager::kGenerationK67);
};

std::vector<std::string> Lines(const std::string& inText) {
  std::vector<std::string> lines;
  std::istringstream stream(inText);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& inLine) {
  std::vector<std::string> fields;
  std::istringstream stream(inLine);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  return fields;
}

TEST_F(AncLoggerTest, StateRowsComeOncePerPeriodAfterTheirBoundary) {
  const auto logger = ox::AncLoggerV4::Create(mManager);
  // The first value column reads two values.
  size_t twoValues = 0;
  const auto& columns = logger->GetColumns();
  while (columns[twoValues].mKind != ox::AncLogger::kValue) ++twoValues;
  mManager->SetValues(columns[twoValues].mParameter, {1.0, 2.0});
  logger->Setup(1024, false, 48000.0f, 1.0f);

  char buffer[2048];
  std::map<uint32_t, std::string> texts;
  for (uint32_t cycle = 1; cycle <= 141; ++cycle) {
    const uint64_t length = logger->OnIOCycle(buffer, sizeof(buffer));
    if (length != 0) texts[cycle] = std::string(buffer, length);
    // Each boundary asks for the next row, built before the next cycle here.
    SettleDeferredWork(mManager->GetWorkQueue());
  }
  // The boundaries are cycles 47, 94 and 141; the first hands out the empty text it starts with.
  ASSERT_EQ(texts.size(), 2u);
  ASSERT_EQ(texts.count(94), 1u);
  ASSERT_EQ(texts.count(141), 1u);
  const std::vector<std::string> first = Lines(texts[94]);
  ASSERT_EQ(first.size(), 3u) << texts[94];
  EXPECT_EQ(first[0], "");
  const std::vector<std::string> header = Fields(first[1]);
  const std::vector<std::string> row = Fields(first[2]);
  ASSERT_EQ(header.size(), columns.size());
  ASSERT_EQ(row.size(), columns.size());
  EXPECT_EQ(header[twoValues], ox::GetAncParameterName(columns[twoValues].mParameter));
  EXPECT_EQ(row[twoValues], "!ERROR");
  EXPECT_EQ(row[twoValues + 1], "0.500000");
  // Later rows come without the header.
  EXPECT_EQ(Lines(texts[141]).size(), 1u);
}

TEST_F(AncLoggerTest, FilterRecordsHoldEachReadOnceCutToTheirCapacity) {
  std::vector<double> many(600);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i) / 1024.0;
  mManager->SetValues(ox::FindAncParameterID("anc_se"), many);
  mManager->SetValues(ox::FindAncParameterID("anc_w1"), {0.25, -0.5, 0.75});
  const auto logger = ox::AncFilterLoggerV4::Create(mManager);
  ASSERT_EQ(logger->GetSEBufferSize(), 2056u);
  ASSERT_EQ(logger->GetW1BufferSize(), 2056u);
  logger->Setup(1024, 48000.0f, 0.5f);

  std::vector<std::vector<uint8_t>> records{std::vector<uint8_t>(2056), std::vector<uint8_t>(2056)};
  std::map<uint32_t, uint64_t> delivered;
  for (uint32_t cycle = 1; cycle <= 48; ++cycle) {
    if (const uint64_t bytes = logger->OnIOCycle(records)) delivered[cycle] = bytes;
    SettleDeferredWork(mManager->GetWorkQueue());
  }
  // Reads at cycles 19 and 43 (0.4 s into each 0.5 s window), each delivered once: by the next
  // cycle, or by its own when the read was quicker than the rest of that cycle.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_TRUE(delivered.begin()->first == 19 || delivered.begin()->first == 20) << delivered.begin()->first;
  EXPECT_TRUE(delivered.rbegin()->first == 43 || delivered.rbegin()->first == 44) << delivered.rbegin()->first;
  for (const auto& [cycle, bytes] : delivered) EXPECT_EQ(bytes, 4112u) << cycle;

  const auto word = [](const std::vector<uint8_t>& inRecord, size_t inOffset) {
    uint32_t value = 0;
    std::memcpy(&value, inRecord.data() + inOffset, sizeof(value));
    return value;
  };
  const auto real = [](const std::vector<uint8_t>& inRecord, size_t inOffset) {
    float value = 0;
    std::memcpy(&value, inRecord.data() + inOffset, sizeof(value));
    return value;
  };
  EXPECT_FLOAT_EQ(real(records[0], 0), 43.0f * 1024.0f / 48000.0f);
  EXPECT_EQ(word(records[0], 4), 2048u);
  EXPECT_FLOAT_EQ(real(records[0], 8 + 4 * 511), 511.0f / 1024.0f);
  EXPECT_EQ(word(records[1], 4), 12u);
  EXPECT_FLOAT_EQ(real(records[1], 8 + 4 * 1), -0.5f);
  EXPECT_EQ(word(records[1], 8 + 4 * 3), 0u);

  // Buffers of the wrong shape take nothing.
  std::vector<std::vector<uint8_t>> one{std::vector<uint8_t>(2056)};
  std::vector<std::vector<uint8_t>> short_{std::vector<uint8_t>(2055), std::vector<uint8_t>(2056)};
  EXPECT_EQ(logger->OnIOCycle(one), 0u);
  EXPECT_EQ(logger->OnIOCycle(short_), 0u);
}

TEST_F(AncLoggerTest, EachGenerationsLoggersRefuseAnotherManager) {
  const auto k65 = std::make_shared<ValueManager>(ox::AncManager::kGenerationK65);
  const auto expect = [](const std::function<void()>& inCreate, const std::string& inError) {
    try {
      inCreate();
      ADD_FAILURE() << "no refusal, expected " << inError;
    } catch (const std::string& error) {
      EXPECT_EQ(error, inError);
    }
  };
  expect([&] { ox::AncLoggerV4::Create(k65); }, "ancManager is not V4");
  expect([&] { ox::AncFilterLoggerV2::Create(k65); }, "ancManager is not V2");
  expect([&] { ox::AncLoggerV3::Create(std::weak_ptr<ox::AncManager>()); }, "ancManager expired");
  EXPECT_NE(ox::AncFilterLoggerV3::Create(k65), nullptr);
}

}  // namespace
}  // namespace anctest
