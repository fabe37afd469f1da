/*
 * Describes the setup and uninstall pages for assistive programs and the keyboard, from the same
 * state, regions and texts that the renderer uses. Each hit region becomes one element, named at
 * first by the text drawn inside it; a switch per page then sets its role and, where needed, a
 * fixed name, value, check state or description. The result is a snapshot, so it has to be built
 * again after the state changes.
 */
#include "installer-windows-ui/page_accessibility.hpp"

#include <span>
#include <vector>

namespace velmor::ui {

namespace {

using renderer::RegionKind;
using Role = AccessibleRole;

// The labels of the buttons drawn as images.
constexpr std::string_view kCloseLabel = "关闭";
constexpr std::string_view kMinimiseLabel = "最小化";
constexpr std::string_view kInstallLabel = "立即安装";
constexpr std::string_view kOpenLabel = "立即体验";
constexpr std::string_view kBrowseLabel = "浏览";
// These name parts that show changing content, which goes into the value instead.
constexpr std::string_view kPathLabel = "安装位置";
constexpr std::string_view kProgressLabel = "安装进度";
constexpr std::string_view kUninstallProgressLabel = "卸载进度";

// The texts drawn inside the region, in drawing order.
std::string drawn_text(const std::vector<renderer::TextItem>& items, const renderer::Rect& r) {
  std::string text;
  for (const auto& item : items) {
    // The whole text box must be inside, touching edges included; a text that straddles the border
    // is left out.
    const bool inside = item.x >= r.x && item.y >= r.y && item.x + item.width <= r.x + r.width &&
                        item.y + item.height <= r.y + r.height;
    if (!inside || item.text.empty()) continue;
    // Several texts are joined by single spaces, with none in front of the first.
    text += text.empty() ? item.text : " " + item.text;
  }
  return text;
}

// Capped, so a progress of 250 reads as "100%".
std::string percent(std::uint8_t progress) { return std::to_string(progress > 100 ? 100 : progress) + "%"; }

AccessiblePage ordered(std::span<const renderer::HitRegion> regions, const std::vector<renderer::TextItem>& items,
                       auto&& describe) {
  AccessiblePage page;
  // The order of the page's elements is settled here; describe only fills them in.
  for (const auto& region : reading_order({regions.begin(), regions.end()})) {
    AccessibleElement element;
    element.region = region.kind;
    element.rect = region.rect;
    element.name = drawn_text(items, region.rect);
    // Runs after the drawn name is set, so it may replace the name or leave it.
    describe(element);
    page.elements.push_back(std::move(element));
  }
  return page;
}

}  // namespace

// The callback refers to s, t and the items by reference, which is sound because ordered calls it
// before returning.
AccessiblePage setup_accessible_page(const renderer::SetupSceneState& s, const renderer::SetupSceneTexts& t) {
  const auto items = renderer::setup_text_items(s, t);
  return ordered(renderer::setup_regions(s.page), items, [&](AccessibleElement& e) {
    switch (e.region) {
      case RegionKind::Close:
        e.role = Role::PushButton;
        e.name = kCloseLabel;
        break;
      case RegionKind::PrimaryButton:
        e.role = Role::PushButton;
        // One region serves two purposes: it opens the program on the Complete page and installs
        // on the others.
        e.name = s.page == renderer::Page::Complete ? kOpenLabel : kInstallLabel;
        break;
      case RegionKind::Browse:
        e.role = Role::PushButton;
        e.name = kBrowseLabel;
        break;
      // Keeps the drawn text as its name, as the link and the check boxes below do, so the name
      // follows what the page shows.
      case RegionKind::CustomToggle:
        e.role = Role::PushButton;
        break;
      case RegionKind::PrivacyLink:
        e.role = Role::Link;
        break;
      case RegionKind::Consent:
      case RegionKind::AutoStart:
      case RegionKind::DesktopShortcut:
        e.role = Role::CheckBox;
        // Only three kinds reach this line, so the last branch is the desktop shortcut.
        e.checked = e.region == RegionKind::Consent     ? s.consent
                    : e.region == RegionKind::AutoStart ? s.auto_start
                                                        : s.desktop_shortcut;
        break;
      case RegionKind::PathField: {
        // The path and the drive kind are drawn inside the field.
        e.role = Role::EditablePath;
        // Replaces the drawn name, which would otherwise run the path and the drive kind together.
        e.name = kPathLabel;
        e.value = t.install_path;
        const auto drive = renderer::drive_kind_label(t.drive_kind);
        // Without a drive label the disk space line stands alone, with no leading space.
        e.description = drive.empty() ? t.disk_space_line : std::string(drive) + " " + t.disk_space_line;
        break;
      }
      case RegionKind::ProgressBar:
        e.role = Role::ProgressBar;
        e.name = kProgressLabel;
        e.value = percent(s.progress);
        e.description = t.status_line;
        break;
      // Other regions stay in the page with their drawn name and the default role.
      default:
        break;
    }
  });
}

// The texts depend on the page alone; the rest of the state supplies the check mark and the
// progress.
AccessiblePage uninstall_accessible_page(const renderer::UninstallSceneState& s) {
  return ordered(renderer::uninstall_regions(s.page), renderer::uninstall_text_items(s.page),
                 [&](AccessibleElement& e) {
                   switch (e.region) {
                     case RegionKind::Close:
                       e.role = Role::PushButton;
                       e.name = kCloseLabel;
                       break;
                     case RegionKind::Minimise:
                       e.role = Role::PushButton;
                       e.name = kMinimiseLabel;
                       break;
                     // Both buttons have their captions drawn as text, so the name is already
                     // right.
                     case RegionKind::PrimaryButton:
                     case RegionKind::KeepButton:
                       e.role = Role::PushButton;
                       break;
                     case RegionKind::DeleteGameFiles:
                       e.role = Role::CheckBox;
                       e.checked = s.delete_game_files;
                       break;
                     case RegionKind::ProgressBar:
                       e.role = Role::ProgressBar;
                       e.name = kUninstallProgressLabel;
                       e.value = percent(s.progress);
                       break;
                     default:
                       break;
                   }
                 });
}

// The element stays in the page but is marked, which makes KeyboardFocus refuse it for Enter's
// default button and Escape. A region that the page lacks changes nothing.
void make_unavailable(AccessiblePage& page, renderer::RegionKind region) {
  for (auto& element : page.elements) {
    if (element.region == region) element.unavailable = true;
  }
}

}  // namespace velmor::ui
