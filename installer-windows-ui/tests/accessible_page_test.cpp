/*
 * Checks the accessible pages built from setup and uninstall scene states, then the pacing of
 * progress announcements. The tests fill a scene state, turn it into a page and look elements up
 * by region, so no window is needed. Expected regions and rectangles come from the renderer's own
 * tables, which ties what assistive programs are told to what the mouse can hit.
 */
#include "installer-windows-ui/accessible_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "installer-windows-ui/page_accessibility.hpp"
#include "installer-windows-ui/value_announcer.hpp"

namespace velmor::ui {
namespace {

using renderer::Page;
using renderer::RegionKind;
using renderer::UninstallPage;
using Role = AccessibleRole;
using K = RegionKind;

// The other state fields keep their defaults and the texts are empty, so this suits checks that do
// not depend on text supplied by the caller.
AccessiblePage setup_page(Page page) {
  renderer::SetupSceneState state;
  state.page = page;
  return setup_accessible_page(state, {});
}

renderer::SetupSceneTexts status_texts(std::string status) {
  renderer::SetupSceneTexts texts;
  texts.status_line = std::move(status);
  return texts;
}

AccessiblePage uninstall_page(UninstallPage page) {
  renderer::UninstallSceneState state;
  state.page = page;
  return uninstall_accessible_page(state);
}

// Catches a region left out of the page or one that Tab skips or visits out
// of reading order (the consent row reads left to right although the toggle
// at its end sits higher).
TEST(AccessiblePage, EveryRegionOnceAndTabInReadingOrder) {
  struct Case {
    AccessiblePage page;
    std::span<const renderer::HitRegion> table;
    std::vector<RegionKind> tab;
  };
  // The tab lists can be shorter than the tables: the Custom page's path field and the Installing
  // page's progress bar and texts are elements but not Tab stops.
  const Case cases[] = {
      {setup_page(Page::Welcome),
       renderer::setup_regions(Page::Welcome),
       {K::Close, K::PrimaryButton, K::Consent, K::PrivacyLink, K::CustomToggle}},
      {setup_page(Page::Custom),
       renderer::setup_regions(Page::Custom),
       {K::Close, K::PrimaryButton, K::Consent, K::PrivacyLink, K::CustomToggle, K::Browse, K::AutoStart,
        K::DesktopShortcut}},
      {setup_page(Page::Installing), renderer::setup_regions(Page::Installing), {K::Close}},
      {setup_page(Page::Complete), renderer::setup_regions(Page::Complete), {K::Close, K::PrimaryButton}},
      {uninstall_page(UninstallPage::Confirm),
       renderer::uninstall_regions(UninstallPage::Confirm),
       {K::Minimise, K::Close, K::PrimaryButton, K::KeepButton}},
      {uninstall_page(UninstallPage::Uninstalling),
       renderer::uninstall_regions(UninstallPage::Uninstalling),
       {K::Minimise, K::Close}},
      {uninstall_page(UninstallPage::Complete),
       renderer::uninstall_regions(UninstallPage::Complete),
       {K::Minimise, K::Close, K::PrimaryButton, K::DeleteGameFiles}},
  };
  for (const auto& c : cases) {
    // Together with the count of one below, equal sizes rule out missing, doubled and extra
    // elements, as long as the table itself lists no region twice.
    ASSERT_EQ(c.page.elements.size(), c.table.size());
    for (const auto& region : c.table) {
      const auto same = [&](const AccessibleElement& e) { return e.region == region.kind && e.rect == region.rect; };
      EXPECT_EQ(std::ranges::count_if(c.page.elements, same), 1) << static_cast<int>(region.kind);
    }
    EXPECT_EQ(focus_order(c.page), c.tab) << c.tab.size();
  }
  // An unrecognised page value must give a page without elements.
  EXPECT_TRUE(setup_page(static_cast<Page>(9)).elements.empty());
}

// Catches a wrong role or a name not taken from what the page draws.
TEST(AccessiblePage, WelcomeNamesAndRoles) {
  // The page is left at its default, which the rows below take to be Welcome.
  renderer::SetupSceneState state;
  state.consent = true;
  renderer::SetupSceneTexts texts;
  // No row carries this text: the size check below shows that supplying a version adds no element.
  texts.version_text = "v5.1.1";
  const auto page = setup_accessible_page(state, texts);
  struct Row {
    RegionKind region;
    Role role;
    std::string name;
    bool checked;
  };
  const Row rows[] = {
      {K::Close, Role::PushButton, "关闭", false},
      {K::PrimaryButton, Role::PushButton, "立即安装", false},
      {K::Consent, Role::CheckBox, "请您阅读并同意", true},
      {K::PrivacyLink, Role::Link, "用户隐私协议", false},
      {K::CustomToggle, Role::PushButton, "自定义安装", false},
  };
  ASSERT_EQ(page.elements.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Rows are matched by index, so this fixes the order of the elements as well as their
    // contents.
    const auto& e = page.elements[i];
    EXPECT_EQ(e.region, rows[i].region) << i;
    EXPECT_EQ(e.role, rows[i].role) << i;
    EXPECT_EQ(e.name, rows[i].name) << i;
    EXPECT_EQ(e.checked, rows[i].checked) << i;
    EXPECT_FALSE(e.unavailable) << i;
  }
  // Indexes 2 and 3 are the consent box and the privacy link. A box's action follows its state:
  // the checked one here offers to clear, while the unchecked one in the Custom page test offers
  // to select.
  EXPECT_EQ(default_action(page.elements[2]), "清除");
  EXPECT_EQ(default_action(page.elements[3]), "跳转");
}

// Catches check boxes that do not follow the state, and a path field that
// loses the path, the drive kind or the space line.
TEST(AccessiblePage, CustomPageStatesAndPath) {
  renderer::SetupSceneState state;
  state.page = Page::Custom;
  // Only one of the three check boxes is on, so a box that reads another box's flag fails below.
  state.desktop_shortcut = true;
  renderer::SetupSceneTexts texts;
  texts.install_path = "D:\\Velmor\\";
  texts.drive_kind = renderer::DriveKind::Ssd;
  texts.disk_space_line = "所需空间：216MB 可用空间：216GB";
  auto page = setup_accessible_page(state, texts);
  const auto* path = find_element(page, K::PathField);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->role, Role::EditablePath);
  EXPECT_EQ(path->value, "D:\\Velmor\\");
  // The drive kind comes first, then one space, then the space line exactly as supplied.
  EXPECT_EQ(path->description, "SSD 所需空间：216MB 可用空间：216GB");
  EXPECT_FALSE(find_element(page, K::AutoStart)->checked);
  EXPECT_TRUE(find_element(page, K::DesktopShortcut)->checked);
  EXPECT_FALSE(find_element(page, K::Consent)->checked);
  EXPECT_EQ(find_element(page, K::AutoStart)->name, "开机启动");
  EXPECT_EQ(default_action(*find_element(page, K::AutoStart)), "选中");

  // The page is changed in place. Browse can still be found, marked unavailable, but leaves the
  // Tab order so that keyboard focus does not stop on it.
  make_unavailable(page, K::Browse);
  EXPECT_TRUE(find_element(page, K::Browse)->unavailable);
  EXPECT_EQ(std::ranges::count(focus_order(page), K::Browse), 0);
}

// Catches a progress value that is not clamped or not the drawn one.
TEST(AccessiblePage, ProgressPages) {
  renderer::SetupSceneState state;
  state.page = Page::Installing;
  // Above the top of the range, so both the bar's value and the percent text must show 100, not
  // 150.
  state.progress = 150;
  const auto installing = setup_accessible_page(state, status_texts("正在安装维尔莫..."));
  const auto* bar = find_element(installing, K::ProgressBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role, Role::ProgressBar);
  EXPECT_EQ(bar->value, "100%");
  // The status line appears twice, as the bar's description and as an element of its own.
  // ValueAnnouncer reads the description, so losing it there would silence status changes.
  EXPECT_EQ(bar->description, "正在安装维尔莫...");
  EXPECT_EQ(find_element(installing, K::StatusText)->name, "正在安装维尔莫...");
  EXPECT_EQ(find_element(installing, K::PercentText)->name, "已安装100%");
  const auto complete_setup = setup_page(Page::Complete);
  EXPECT_EQ(find_element(complete_setup, K::PrimaryButton)->name, "立即体验");

  const auto confirm = uninstall_page(UninstallPage::Confirm);
  EXPECT_EQ(find_element(confirm, K::PrimaryButton)->name, "狠心卸载");
  EXPECT_EQ(find_element(confirm, K::KeepButton)->name, "我再用用");
  const auto uninstalling = uninstall_page(UninstallPage::Uninstalling);
  EXPECT_EQ(find_element(uninstalling, K::StatusText)->name, "正在卸载");
  renderer::UninstallSceneState done{.delete_game_files = true, .page = UninstallPage::Complete};
  const auto complete = uninstall_accessible_page(done);
  EXPECT_EQ(find_element(complete, K::DeleteGameFiles)->name, "同时删除游戏文件");
  EXPECT_TRUE(find_element(complete, K::DeleteGameFiles)->checked);
  EXPECT_EQ(find_element(complete, K::PrimaryButton)->name, "完成");
}

// Catches announcements that flood (more than one a second), that drop the
// last change, or that repeat an unchanged value.
TEST(ValueAnnouncer, AtMostOnceASecondAndOnlyChanges) {
  using std::chrono::milliseconds;
  // Times are passed in rather than read from a clock, so the interval is checked to the
  // millisecond without waiting.
  const std::chrono::steady_clock::time_point t0{};
  renderer::SetupSceneState state;
  state.page = Page::Installing;
  const auto at = [&](std::uint8_t progress, std::string status = "正在安装") {
    state.progress = progress;
    return setup_accessible_page(state, status_texts(status));
  };
  ValueAnnouncer announcer;
  EXPECT_EQ(announcer.due(at(1), t0), K::ProgressBar);
  // Enough time has passed here; the unchanged value alone keeps it quiet.
  EXPECT_EQ(announcer.due(at(1), t0 + milliseconds(1500)), std::nullopt);
  EXPECT_EQ(announcer.due(at(2), t0 + milliseconds(1600)), K::ProgressBar);
  // The last announcement was at 1600 ms, so value 3 is held back after 400 ms and again after 999
  // ms. A held value is not recorded as told, which is why it still goes out at 2600 ms, after
  // exactly 1000 ms.
  EXPECT_EQ(announcer.due(at(3), t0 + milliseconds(2000)), std::nullopt);
  EXPECT_EQ(announcer.due(at(3), t0 + milliseconds(2599)), std::nullopt);
  EXPECT_EQ(announcer.due(at(3), t0 + milliseconds(2600)), K::ProgressBar);
  // Progress stays at 3 and only the status text differs, which is enough to count as a change.
  EXPECT_EQ(announcer.due(at(3, "正在取消"), t0 + milliseconds(3600)), K::ProgressBar);
  // The Complete page has no progress bar, so nothing is due however long ago the last
  // announcement was.
  EXPECT_EQ(announcer.due(setup_page(Page::Complete), t0 + milliseconds(9000)), std::nullopt);
}

}  // namespace
}  // namespace velmor::ui
