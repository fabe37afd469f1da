/*
 * Presses keys on a KeyboardFocus against accessible pages built from a scene state, and checks
 * which region each key activates, which one holds the focus and which one is marked. The focus
 * object carries its state from one key to the next, so the steps of a sequence depend on their
 * order, while the page is handed in anew with each call. One test runs a table of short key
 * sequences; the other takes a single object across several pages.
 */
#include "installer-windows-ui/keyboard_focus.hpp"

#include <gtest/gtest.h>

#include "installer-windows-ui/page_accessibility.hpp"

namespace velmor::ui {
namespace {

using renderer::Page;
using K = renderer::RegionKind;

// Only the page is chosen; the other state fields keep their defaults, so every case starts from
// the same scene.
AccessiblePage page_of(Page page) {
  renderer::SetupSceneState state;
  state.page = page;
  return setup_accessible_page(state, {});
}

// Catches a key that activates the wrong region, a Tab that does not wrap
// either way, and Enter taken by a check box instead of the default button.
TEST(KeyboardFocus, KeyTable) {
  struct Step {
    Key key;
    std::optional<K> focused_after;
    std::optional<K> activates;
  };
  struct Case {
    const char* what;
    Page page;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"enter without focus presses the primary button", Page::Welcome, {{Key::Enter, {}, K::PrimaryButton}}},
      {"escape is the close button", Page::Custom, {{Key::Escape, {}, K::Close}}},
      {"space without focus does nothing", Page::Welcome, {{Key::Space, {}, {}}}},
      {"tab to the consent box, space, enter",
       Page::Welcome,
       {{Key::Tab, K::Close, {}},
        {Key::Tab, K::PrimaryButton, {}},
        {Key::Tab, K::Consent, {}},
        {Key::Space, K::Consent, K::Consent},
        {Key::Enter, K::Consent, K::PrimaryButton}}},
      {"enter on a link follows it",
       Page::Welcome,
       {{Key::ShiftTab, K::CustomToggle, {}},
        {Key::ShiftTab, K::PrivacyLink, {}},
        {Key::Enter, K::PrivacyLink, K::PrivacyLink}}},
      {"tab wraps forward",
       Page::Complete,
       {{Key::Tab, K::Close, {}},
        {Key::Tab, K::PrimaryButton, {}},
        {Key::Tab, K::Close, {}},
        {Key::Space, K::Close, K::Close}}},
      {"shift+tab wraps backward",
       Page::Complete,
       {{Key::ShiftTab, K::PrimaryButton, {}}, {Key::ShiftTab, K::Close, {}}, {Key::ShiftTab, K::PrimaryButton, {}}}},
      {"no primary button while installing", Page::Installing, {{Key::Enter, {}, {}}, {Key::Tab, K::Close, {}}}},
  };
  for (const auto& c : cases) {
    // A new focus for each case, so no sequence inherits the focus or mark of the one before.
    KeyboardFocus focus;
    const auto page = page_of(c.page);
    for (const auto& step : c.steps) {
      EXPECT_EQ(focus.on_key(step.key, page), step.activates) << c.what;
      EXPECT_EQ(focus.focused(), step.focused_after) << c.what;
    }
  }
}

// Catches a mark shown before any key, and a focus kept on a region the
// next page (or an unavailable close button) no longer offers.
TEST(KeyboardFocus, MarkAfterFirstKeyAndFocusFollowsThePage) {
  KeyboardFocus focus;
  auto welcome = page_of(Page::Welcome);
  focus.focus(K::CustomToggle, welcome);
  EXPECT_EQ(focus.focused(), K::CustomToggle);
  EXPECT_EQ(focus.marked(), std::nullopt);
  focus.on_key(Key::Tab, welcome);
  EXPECT_EQ(focus.marked(), K::Close);

  // The Tab above left the focus on Close, so it is put back on a region that both Welcome and
  // Custom offer. The mark is already on and must survive the page change.
  focus.focus(K::CustomToggle, welcome);
  focus.follow(page_of(Page::Custom));
  EXPECT_EQ(focus.marked(), K::CustomToggle);
  focus.follow(page_of(Page::Installing));
  EXPECT_EQ(focus.focused(), std::nullopt);

  auto installing = page_of(Page::Installing);
  // The table shows Tab reaching Close on this page; with that region unavailable, Tab has nowhere
  // to go and Escape nothing to activate.
  make_unavailable(installing, K::Close);
  EXPECT_EQ(focus.on_key(Key::Escape, installing), std::nullopt);
  EXPECT_EQ(focus.on_key(Key::Tab, installing), std::nullopt);
  EXPECT_EQ(focus.focused(), std::nullopt);
  focus.focus(K::ProgressBar, installing);
  EXPECT_EQ(focus.focused(), std::nullopt);
}

}  // namespace
}  // namespace velmor::ui
