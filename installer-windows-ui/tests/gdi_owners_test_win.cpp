// The GDI selection owner on a real memory DC.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "installer-windows-ui/win/gdi.hpp"

namespace velmor::ui {
namespace {

HGDIOBJ current_bitmap(HDC dc) { return GetCurrentObject(dc, OBJ_BITMAP); }

// A selection puts back what it replaced, once: a moved-from selection puts
// nothing back, so an object selected meanwhile stays.
TEST(GdiOwners, SelectionPutsThePreviousObjectBackOnce) {
  const UniqueDc dc(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  const HGDIOBJ original = current_bitmap(dc.get());
  const UniqueBitmap first(CreateCompatibleBitmap(dc.get(), 4, 4)), second(CreateCompatibleBitmap(dc.get(), 4, 4));
  ASSERT_TRUE(first && second);
  {
    std::optional<SelectedObject> moved_from(select_object(dc.get(), first.get()));
    ASSERT_TRUE(*moved_from);
    SelectedObject outer = std::move(*moved_from);
    moved_from.reset();
    EXPECT_EQ(current_bitmap(dc.get()), first.get());
    {
      const SelectedObject inner = select_object(dc.get(), second.get());
      ASSERT_TRUE(inner);
      EXPECT_EQ(current_bitmap(dc.get()), second.get());
    }
    EXPECT_EQ(current_bitmap(dc.get()), first.get());
  }
  EXPECT_EQ(current_bitmap(dc.get()), original);
}

TEST(GdiOwners, AFailedSelectionIsFalseAndChangesNothing) {
  const UniqueDc dc(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  const UniqueBitmap bitmap(CreateCompatibleBitmap(dc.get(), 4, 4));
  ASSERT_TRUE(bitmap);
  const SelectedObject kept = select_object(dc.get(), bitmap.get());
  ASSERT_TRUE(kept);
  {
    const SelectedObject failed = select_object(dc.get(), nullptr);
    EXPECT_FALSE(failed);
  }
  EXPECT_EQ(current_bitmap(dc.get()), bitmap.get());
}

}  // namespace
}  // namespace velmor::ui
