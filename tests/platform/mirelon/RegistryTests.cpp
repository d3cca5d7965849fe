/*
 * Checks how components are found, described, registered and turned into instances. A search takes
 * the previous component and goes on behind it, so a loop from null walks all matches. The tests
 * add components of their own to the registry the searches read, and each removes what it added so
 * that later searches find the earlier state. Factories that return nothing or throw stand in for
 * a failed creation.
 */
#include <gtest/gtest.h>

#include <new>

#include "fennick/QBString.h"
#include "mirelon/Unit.h"

namespace {

using mirelon::EffectDescription;

// The buffer starts as an empty string, so there is text to return even if nothing is written to
// it.
std::string Text(QBStringRef s) {
  char buffer[128] = "";
  QBStringGetCString(s, buffer, sizeof buffer, kQBStringEncodingUTF8);
  return buffer;
}

std::unique_ptr<mirelon::Unit> PassThrough() {
  return std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(48000.0, 2), mirelon::Unit::Options{});
}

TEST(MirelonRegistry, FindsBuiltInsAndSearchesOnAfterAGivenComponent) {
  const MirelonComponentDescription volume = EffectDescription(mirelon::kVolumeSubType);
  MirelonComponent first = MirelonComponentFindNext(nullptr, &volume);
  ASSERT_NE(first, nullptr);
  // The component given is itself excluded, so a sole match ends the search.
  EXPECT_EQ(MirelonComponentFindNext(first, &volume), nullptr);

  // A second component with an equal description is accepted and found behind the first.
  MirelonComponent second = mirelon::RegisterComponent(volume, "Test: Second Volume", PassThrough);
  EXPECT_EQ(MirelonComponentFindNext(first, &volume), second);
  mirelon::UnregisterComponent(second);
  EXPECT_EQ(MirelonComponentFindNext(first, &volume), nullptr);

  MirelonComponentDescription described{};
  ASSERT_EQ(MirelonComponentGetDescription(first, &described), 0);
  EXPECT_EQ(described.componentSubType, mirelon::kVolumeSubType);
  EXPECT_EQ(described.componentManufacturer, kMirelonManufacturer_Quarnell);
  QBStringRef name = nullptr;
  ASSERT_EQ(MirelonComponentCopyName(first, &name), 0);
  EXPECT_EQ(Text(name), "Quarnell: Volume");
  // The copied name is the caller's reference to release.
  QBRelease(name);

  // Zero fields are wildcards: every effect of the maker.
  const MirelonComponentDescription anyEffect{kMirelonType_Effect, 0, kMirelonManufacturer_Quarnell, 0, 0};
  int found = 0;
  for (MirelonComponent c = MirelonComponentFindNext(nullptr, &anyEffect); c; c = MirelonComponentFindNext(c, &anyEffect)) {
    ++found;
  }
  // A lower bound, so further effects of this maker do not break the test.
  EXPECT_GE(found, 4);
}

TEST(MirelonRegistry, InstancesComeFromTheFactoryAndAFailingFactoryFailsTheCreation) {
  const MirelonComponentDescription mixer = EffectDescription(mirelon::kMixerSubType);
  MirelonUnit unit = nullptr;
  ASSERT_EQ(MirelonComponentInstanceNew(MirelonComponentFindNext(nullptr, &mixer), &unit), 0);
  EXPECT_EQ(MirelonComponentInstanceCanDo(unit, kMirelonSelect_ProcessMultiple), 1);
  EXPECT_EQ(MirelonComponentInstanceDispose(unit), 0);

  // A null result and an exception must both come back as the same status; the exception may not
  // leave the creation call.
  const mirelon::UnitFactory failing[] = {
      [] { return std::unique_ptr<mirelon::Unit>(); },
      []() -> std::unique_ptr<mirelon::Unit> { throw std::bad_alloc(); },
  };
  for (const auto& factory : failing) {
    MirelonComponent broken =
        mirelon::RegisterComponent(EffectDescription(corvail::FourCC("brkn")), "Test: Broken", factory);
    // The variable still holds the disposed mixer's pointer, so it is cleared to show that a
    // failure hands out nothing.
    unit = nullptr;
    EXPECT_EQ(MirelonComponentInstanceNew(broken, &unit), kMirelonErr_InstanceCreationFailed);
    EXPECT_EQ(unit, nullptr);
    mirelon::UnregisterComponent(broken);
  }
  // An unregistered component makes no more instances.
  MirelonComponent gone = mirelon::RegisterComponent(EffectDescription(corvail::FourCC("gone")), "Test: Gone", PassThrough);
  mirelon::UnregisterComponent(gone);
  EXPECT_EQ(MirelonComponentInstanceNew(gone, &unit), kMirelonErr_InstanceCreationFailed);
}

}  // namespace
