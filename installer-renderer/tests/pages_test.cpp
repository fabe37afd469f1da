/*
 * Checks that page names convert to pages and back, and that unknown names are refused.
 */
#include "installer-renderer/pages.hpp"

#include <gtest/gtest.h>

namespace velmor::renderer {
namespace {

TEST(Pages, NamesReadBack) {
  for (const auto page : kSetupPages) EXPECT_EQ(setup_page_named(page_name(page)), page);
  for (const auto page : kUninstallPages) EXPECT_EQ(uninstall_page_named(page_name(page)), page);
  // The skins' frame folders.
  EXPECT_EQ(page_name(UninstallPage::Uninstalling), "installing");
  EXPECT_EQ(page_name(UninstallPage::Confirm), "confirm");
  // Lookup is case-sensitive, and "uninstalling" fails because that page goes by "installing".
  for (const char* name : {"finish", "Welcome", "", "uninstalling"}) {
    EXPECT_FALSE(setup_page_named(name)) << name;
    EXPECT_FALSE(uninstall_page_named(name)) << name;
  }
  EXPECT_FALSE(uninstall_page_named("welcome"));
  // The value 3 matches no page and gives an empty name.
  EXPECT_EQ(page_name(static_cast<UninstallPage>(3)), "");
}

}  // namespace
}  // namespace velmor::renderer
