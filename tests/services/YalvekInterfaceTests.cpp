// Power budgets: filing the service's dictionaries per client, refusing malformed ones, and the
// haptics conversions. The program runs over the reference phone (continuous haptics) and again
// over a switch-haptics profile with the nominal range of ORVEX_TEST_NOMINAL_RANGE, since the
// first reported range stays for the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "fennick/QBDictionary.h"
#include "log/CaptureSink.h"
#include "services/Yalvek.h"
#include "services/YalvekInterface.h"
#include "utilities/QBTextForms.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace {

using ox::YalvekInterface;

// An empty list gives a dictionary without entries, not a null one, which the refusal test uses as
// a case of its own.
TL::QB::DictionaryRef Budget(const std::vector<std::pair<QBStringRef, int32_t>>& inEntries) {
  std::vector<TL::QB::KeyValuePair> pairs;
  for (const auto& entry : inEntries) {
    pairs.emplace_back(TL::QB::MakeStringRef(entry.first), TL::QB::MakeUInt32Number(static_cast<uint32_t>(entry.second)));
  }
  return TL::QB::MakeDictionary(pairs);
}

// The tables are keyed by std::string while the service's keys are QBStringRef, so expected tables
// need this conversion.
std::string Text(QBStringRef inKey) { return TL::QB::StringToStdString(inKey); }

TEST(YalvekInterface, AFirstFilingFillsTheMissingTimeScalesAndLaterOnesChangeOnlyTheirOwn) {
  YalvekInterface& budgets = YalvekInterface::GetInstance();
  // A reference into the process-wide instance: what is filed here remains for later tests. The
  // tests therefore use different clients, the speaker here and the haptics below.
  YalvekInterface::ClientBudget& speaker = budgets.GetClientBudget(YalvekInterface::kClient_Speaker);
  budgets.InitializeBudgetDictionary(Budget({{kYalvekPowerTimeScale100ms, 2500}}).get(), 8, speaker.mTable,
                                     speaker.mNumber);
  // One scale was given, 2500 for 100 ms. The three others are filled with 100000, so a table has
  // all four scales from the first filing on.
  const YalvekInterface::BudgetTable filled{{Text(kYalvekPowerTimeScaleInstantaneous), 100000},
                                            {Text(kYalvekPowerTimeScale100ms), 2500},
                                            {Text(kYalvekPowerTimeScale1s), 100000},
                                            {Text(kYalvekPowerTimeScaleThermal), 100000}};
  EXPECT_EQ(speaker.mTable, filled);
  EXPECT_EQ(budgets.GetBudgetNumber(YalvekInterface::kClient_Speaker), 8u);

  // The update touches the 1 s scale and leaves the filled-in ones alone, but the budget number is
  // replaced as a whole, from 8 to 1.
  budgets.UpdateBudgetDictionary(Budget({{kYalvekPowerTimeScale1s, 3000}}).get(), 1, speaker.mTable, speaker.mNumber);
  YalvekInterface::BudgetTable updated = filled;
  updated[Text(kYalvekPowerTimeScale1s)] = 3000;
  EXPECT_EQ(speaker.mTable, updated);

  const auto cached = budgets.GetCachedBudgetDictionary(YalvekInterface::kClient_Speaker);
  EXPECT_EQ(cached.second, 1u);
  EXPECT_EQ(TL::QB::ConvertToInt32(QBDictionaryGetValue(cached.first.get(), kYalvekPowerTimeScale1s)), 3000);
  EXPECT_EQ(QBDictionaryGetCount(cached.first.get()), 4);

  // A client that was never filed gives an empty dictionary and the number 0, not a null
  // dictionary.
  const auto beacon = budgets.GetCachedBudgetDictionary(YalvekInterface::kClient_Beacon);
  EXPECT_EQ(QBDictionaryGetCount(beacon.first.get()), 0);
  EXPECT_EQ(beacon.second, 0u);
}

TEST(YalvekInterface, MalformedDictionariesAndClientsAreRefused) {
  YalvekInterface& budgets = YalvekInterface::GetInstance();
  logging::CaptureSink sink;
  // Three ways to be malformed: more entries than the four known scales, an unknown key, and no
  // entry at all. A single known key is enough, as the last check of this group shows.
  const TL::QB::DictionaryRef five = Budget({{kYalvekPowerTimeScaleInstantaneous, 1},
                                             {kYalvekPowerTimeScale100ms, 2},
                                             {kYalvekPowerTimeScale1s, 3},
                                             {kYalvekPowerTimeScaleThermal, 4},
                                             {QBSTR("YalvekPowerTimeScaleOther"), 5}});
  const TL::QB::DictionaryRef foreign = Budget({{QBSTR("YalvekPowerTimeScaleOther"), 5}});
  const TL::QB::DictionaryRef empty = Budget({});
  for (const TL::QB::DictionaryRef* dictionary : {&five, &foreign, &empty}) {
    try {
      budgets.ValidateBudgetDictionary(dictionary->get());
      ADD_FAILURE() << ox::QBObjectToString(dictionary->get());
    } catch (const std::runtime_error& error) {
      // The exception carries the format text with its placeholders unfilled. The filled text goes
      // to the log, so the values are checked there.
      EXPECT_STREQ(error.what(), "Given Yalvek dictionary was not valid. Returning %u for the dictionary: %s");
    }
  }
  EXPECT_EQ(oxtest::CountStartingWith(sink, "EXCEPTION (std::runtime_error): \"Given Yalvek dictionary was not "
                                            "valid. Returning 0 for the dictionary: "),
            3u);
  // Called after the lines are counted, so that whatever it logs does not disturb the count of
  // three.
  EXPECT_THROW(budgets.ValidateBudgetDictionary(nullptr), std::runtime_error);
  EXPECT_NO_THROW(budgets.ValidateBudgetDictionary(Budget({{kYalvekPowerTimeScaleThermal, 1}}).get()));

  try {
    // 7 is no known client. The refusal names the number in the log, so the test looks there and
    // not at the exception.
    YalvekInterface::ClientIndexFromQualifier(7);
    ADD_FAILURE() << "client 7";
  } catch (const std::runtime_error&) {
    EXPECT_EQ(oxtest::CountText(sink, "EXCEPTION (std::runtime_error): \"Unrecognized Yalvek Client Qualifier data "
                                      "sent with kOrvexDevicePropertyThermalBudgetRange: 7\""),
              1u);
  }

  // A value that is no number leaves the table as it was.
  YalvekInterface::ClientBudget& haptics = budgets.GetClientBudget(YalvekInterface::kClient_Haptics);
  // Files a good table with number 1 first, so that the refused calls have something they could
  // damage.
  budgets.InitializeBudgetDictionary(Budget({{kYalvekPowerTimeScale1s, 10}}).get(), 1, haptics.mTable, haptics.mNumber);
  // A copy, not a reference, since the table itself is passed to the calls below.
  const YalvekInterface::BudgetTable kept = haptics.mTable;
  const TL::QB::DictionaryRef text = TL::QB::MakeDictionary(
      std::vector<TL::QB::KeyValuePair>{{TL::QB::MakeStringRef(kYalvekPowerTimeScale1s), TL::QB::MakeString("x")}});
  // The number 2 must not be stored either. A refused call changes neither the table nor the
  // number, so the two always belong to the same filing.
  EXPECT_THROW(budgets.InitializeBudgetDictionary(text.get(), 2, haptics.mTable, haptics.mNumber), std::runtime_error);
  EXPECT_THROW(budgets.UpdateBudgetDictionary(text.get(), 2, haptics.mTable, haptics.mNumber), std::runtime_error);
  EXPECT_THROW(budgets.InitializeBudgetDictionary(nullptr, 2, haptics.mTable, haptics.mNumber), std::runtime_error);
  EXPECT_EQ(haptics.mTable, kept);
  EXPECT_EQ(budgets.GetBudgetNumber(YalvekInterface::kClient_Haptics), 1u);
}

// Continuous haptics: the nominal maxima per time scale over the reference maxima.
TEST(YalvekInterface, ContinuousHapticsScaleTheBudgetByTheEfficiencyFactors) {
  if (!ox::IsDeviceClassTavrin()) GTEST_SKIP() << "the switch-haptics run";
  YalvekInterface& budgets = YalvekInterface::GetInstance();
  // The factor is the nominal maximum over the reference maximum: 1000 / 2000 = 0.5 for 100 ms and
  // 1000 / 1000 = 1 for the instantaneous scale.
  budgets.AddNominalBudget(budgets.Key100msText(), 1000);
  budgets.AddNominalBudget(budgets.KeyInstantaneousText(), 1000);
  budgets.ReferenceBudgetRange(budgets.Key100msText()) = {0, 2000};
  budgets.ReferenceBudgetRange(budgets.KeyInstantaneousText()) = {0, 1000};

  const TL::QB::DictionaryRef haptics =
      Budget({{kYalvekPowerTimeScale100ms, 3001}, {kYalvekPowerTimeScaleInstantaneous, 700}});
  // 3001 x 0.5 = 1500.5, cut to 1500. The returned value is the 100 ms budget; the instantaneous
  // one is read further down.
  EXPECT_EQ(budgets.ConvertHapticsBudget(haptics.get()), 1500u);
  // The 100 ms factor comes first in the pair, the instantaneous one second.
  EXPECT_EQ(budgets.GetEfficiencyFactors(), (std::pair<float, float>{0.5f, 1.0f}));
  // Takes no budget: it works from what ConvertHapticsBudget received before, so that call has to
  // come first.
  budgets.UpdateContinuousHapticsBudgets();
  EXPECT_EQ(budgets.HapticsBudgetValue("thermal_100"), 1500u);
  EXPECT_EQ(budgets.HapticsBudgetValue("peakpower_i"), 700u) << "equal maxima pass the budget through";

  // A reference of no maximum gives a zero factor; a missing one is refused by name.
  budgets.ReferenceBudgetRange(budgets.Key100msText()) = {0, 0};
  EXPECT_THROW(budgets.ComputeActuatorEfficiencyFactors(), std::runtime_error);
  EXPECT_THROW(budgets.UpdateContinuousHapticsBudgets(), std::runtime_error);
  // An empty range counts as absent and is reported by its time scale, unlike the range {0, 0}
  // above, which is present but gives a factor that cannot be used.
  budgets.ReferenceBudgetRange(budgets.Key100msText()).clear();
  logging::CaptureSink sink;
  EXPECT_THROW(budgets.ConvertHapticsBudget(haptics.get()), std::runtime_error);
  EXPECT_EQ(oxtest::CountText(sink, "EXCEPTION (std::runtime_error): \"Yalvek reference budget for timescale '" +
                                        budgets.Key100msText() + "' via Embedded Device Tree is Null!\""),
            1u);
  EXPECT_THROW(budgets.ConvertHapticsBudget(nullptr), std::runtime_error);
}

// Switch haptics: the instantaneous budget placed within the nominal range as it lies within the
// reference range, in 64 bits.
TEST(YalvekInterface, SwitchHapticsMapTheReferenceRangeOntoTheNominalOne) {
  if (!ox::IsDeviceClassLunvar()) GTEST_SKIP() << "the continuous-haptics run";
  const char* nominalText = std::getenv("ORVEX_TEST_NOMINAL_RANGE");
  ASSERT_NE(nominalText, nullptr);
  const int32_t nominalMin = std::atoi(nominalText);
  // The text has the form "200,1200". atoi stops at the comma for the minimum, and the maximum
  // starts behind it. The comma is required, since the result of strchr is used unchecked.
  const int32_t nominalMax = std::atoi(std::strchr(nominalText, ',') + 1);
  YalvekInterface& budgets = YalvekInterface::GetInstance();
  budgets.SetNominalBudgetRange(static_cast<uint32_t>(nominalMin), static_cast<uint32_t>(nominalMax));

  struct Case {
    std::vector<int32_t> nominal;
    std::vector<int32_t> reference;
    int32_t value;
    // Wider than the uint32_t result, so that -1 cannot be mistaken for a budget.
    int64_t expected;  // -1: out of range
  };
  // nominal minimum + (value - reference minimum) x nominal width / reference width. For 50 that
  // is 200 + 50 x 1000 / 100 = 700. Both ends of the reference range belong to it: 100 is
  // accepted, 101 and 9 are refused. For 90000 the product 90000 x 200000 = 18000000000 does not
  // fit in 32 bits, while the result 180000 does.
  const Case cases[] = {
      {{200, 1200}, {0, 100}, 50, 700},
      {{200, 1200}, {0, 100}, 100, 1200},
      {{200, 1200}, {0, 100}, 101, -1},
      {{200, 1200}, {10, 100}, 9, -1},
      {{0, 200000}, {0, 100000}, 90000, 180000},
      {{0, 200000}, {0, 100000}, 1, 2},
  };
  const std::string key = budgets.KeyInstantaneousText();
  size_t ran = 0;
  for (const Case& c : cases) {
    // The process keeps its first nominal range, so a run can check just the cases written for
    // that range.
    if (c.nominal != std::vector<int32_t>{nominalMin, nominalMax}) continue;
    ++ran;
    budgets.ReferenceBudgetRange(key) = c.reference;
    const TL::QB::DictionaryRef budget = Budget({{kYalvekPowerTimeScaleInstantaneous, c.value}});
    if (c.expected < 0) {
      try {
        budgets.ConvertHapticsBudget(budget.get());
        ADD_FAILURE() << c.value;
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SInt32 inRefernceValue is outside of the supported range!");
      }
    } else {
      EXPECT_EQ(budgets.ConvertHapticsBudget(budget.get()), static_cast<uint32_t>(c.expected)) << c.value;
    }
  }
  // A nominal range that matches no case would otherwise pass without having tested a conversion.
  EXPECT_GT(ran, 0u);
  // The value 5 lies within this range, so the bounds check does not catch it. The width is 0 and
  // cannot be divided by, which is reported as a logic_error.
  budgets.ReferenceBudgetRange(key) = {5, 5};
  EXPECT_THROW(budgets.ConvertHapticsBudget(Budget({{kYalvekPowerTimeScaleInstantaneous, 5}}).get()),
               std::logic_error);
  // Switch haptics need the instantaneous scale; a budget for 1 s alone is not used in its place.
  EXPECT_THROW(budgets.ConvertHapticsBudget(Budget({{kYalvekPowerTimeScale1s, 5}}).get()), std::runtime_error)
      << "no instantaneous budget";
}

}  // namespace
