// The control entry points over a context Object and the register window over a chip's device.
#include <stdexcept>
#include <utility>

#include "AncTestSupport.h"
#include "anc/AncHardwareControl.h"

namespace anctest {
namespace {

using oxtest::CountText;

// Expected both for a null context and for an exception that carries no status.
constexpr CorvailStatus kWhat = FourCC("what");
// Differs from kWhat, so a status passed through from the context can be told apart from the
// fallback.
constexpr CorvailStatus kNope = FourCC("nope");

// A context whose every operation throws what the test chose.
class ThrowingObject : public ox::Object {
 public:
  // True makes each property operation throw a status exception carrying kNope, false a plain
  // runtime_error.
  explicit ThrowingObject(bool inStatusException) : mStatusException(inStatusException) {}
  bool HasProperty(const CorvailPropertyAddress&) const override { Throw(); }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { Throw(); }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { Throw(); }
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&, void*) const override {
    Throw();
  }
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override { Throw(); }
  std::string GetDescription() const override { return "throwing"; }

 private:
  // The noreturn mark is what lets the overrides with a return type end in this call without
  // returning a value.
  [[noreturn]] void Throw() const {
    if (mStatusException) throw ox::VLException(static_cast<int32_t>(kNope));
    throw std::runtime_error("not a status");
  }
  bool mStatusException;
};

// Every entry with one context; the first entry's answer as 0 (true) or 1 (false).
std::vector<CorvailStatus> CallEveryEntry(void* inContext) {
  const CorvailPropertyAddress address{FourCC("Eanc"), FourCC("ptru"), 0};
  bool settable = false;
  uint32_t size = 4;
  uint32_t value = 0;
  // HasProperty returns a bool and has no way to hand back a status, so a failure can only show as
  // false, recorded here as 1. The entries run in the order written, because a braced list is
  // evaluated left to right.
  return {ox::ANCControlInterface_HasProperty(&address, inContext) ? 0 : 1,
          ox::ANCControlInterface_IsPropertySettable(&address, &settable, inContext),
          ox::ANCControlInterface_GetPropertyDataSize(&address, 0, nullptr, &size, inContext),
          ox::ANCControlInterface_GetPropertyData(&address, 0, nullptr, &size, &value, inContext),
          ox::ANCControlInterface_SetPropertyData(&address, 0, nullptr, sizeof(value), &value, inContext)};
}

TEST(ANCControlInterface, AFailedCallIsNeverASuccess) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  // The leading 1 is HasProperty answering false; the other four entries return the status itself.
  EXPECT_EQ(CallEveryEntry(nullptr), (std::vector<CorvailStatus>{1, kWhat, kWhat, kWhat, kWhat}));
  EXPECT_EQ(CountText(sink, "Client passed NULL context."), 5u);

  ThrowingObject status(true);
  // The code inside the status exception reaches the caller unchanged instead of being replaced by
  // kWhat.
  EXPECT_EQ(CallEveryEntry(&status), (std::vector<CorvailStatus>{1, kNope, kNope, kNope, kNope}));

  // Anything but a status exception used to answer 0, as if the call had worked.
  ThrowingObject other(false);
  EXPECT_EQ(CallEveryEntry(&other), (std::vector<CorvailStatus>{1, kWhat, kWhat, kWhat, kWhat}));
  // The sink has been collecting since the start of the test, so exactly 5 also shows that the
  // status exceptions above did not log this line.
  EXPECT_EQ(CountText(sink, "Unknown exception thrown from OXT."), 5u);
}

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class RegisterWindowTest : public AncHostTest {};

TEST_F(RegisterWindowTest, RangesComeFromTheLastPairOrTheRawBytes) {
  LoadProfile("k65.json");
  UseDevice("Window");
  const ox::AncHardwareControl window(mTable);
  // A starting pair that no successful call here returns, so an untouched range is recognisable.
  std::pair<uint32_t, uint32_t> range{7, 7};
  EXPECT_EQ(window.GetPropertyRange(FourCC("sbrL"), range, mContext.get()), 0u);  // three pairs of f64
  EXPECT_EQ(range, (std::pair<uint32_t, uint32_t>{16, 240}));                     // 240.9 truncated
  // The range still holds {16, 240} from the call before, so the change of the first number to 8
  // shows that this call wrote it.
  EXPECT_EQ(window.GetPropertyRange(FourCC("sbwL"), range, mContext.get()), 0u);  // 8 raw bytes
  EXPECT_EQ(range, (std::pair<uint32_t, uint32_t>{8, 240}));
  // Set back to the marker because a refused range must leave the caller's pair as it was, which
  // the last check compares.
  range = {7, 7};
  EXPECT_EQ(window.GetPropertyRange(FourCC("rngX"), range, mContext.get()), ox::AncHardwareControl::kUnusableRange);
  EXPECT_EQ(range, (std::pair<uint32_t, uint32_t>{7, 7}));
}

TEST_F(RegisterWindowTest, EveryCallAnswersFiveOnceTheTableIsGone) {
  LoadProfile("k65.json");
  UseDevice("Codec");
  const ox::AncHardwareControl window(mTable);
  uint32_t value = 1;
  // Has to succeed while the table still exists: it proves the window works and leaves the switch
  // on for the final check.
  ASSERT_EQ(window.SetProperty(FourCC("Eanc"), 0, nullptr, sizeof(value), &value, mContext.get()), 0u);
  // The window was built from this pointer but must not keep the table alive; if it did, the calls
  // below would still succeed instead of answering 5.
  mTable.reset();
  uint32_t size = sizeof(value);
  std::pair<uint32_t, uint32_t> range;
  EXPECT_EQ(window.SetProperty(FourCC("Eanc"), 0, nullptr, sizeof(value), &value, mContext.get()), 5u);
  EXPECT_EQ(window.GetProperty(FourCC("Eanc"), 0, nullptr, size, &value, mContext.get()), 5u);
  EXPECT_EQ(window.GetPropertyRange(FourCC("sbrL"), range, mContext.get()), 5u);
  // Losing the table does not undo what was already set: the chip keeps the 1 from the first call.
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
}

}  // namespace
}  // namespace anctest
