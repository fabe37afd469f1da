#include "installer-app/setup_flow.hpp"

#include <algorithm>
#include <tuple>

#include "installer-app/failure_report.hpp"
#include "installer-app/install_location.hpp"
#include "installer-app/silent_progress.hpp"
#include "installer-base/os_string.hpp"

namespace velmor::app {

namespace fs = std::filesystem;
using renderer::Page;
using renderer::RegionKind;
using ui::WindowAction;
namespace stage = setup_stage;

class SetupFlow::ModalScope {
 public:
  explicit ModalScope(SetupFlow& flow) : modal_(flow.modal_) { modal_ = true; }
  ~ModalScope() { modal_ = false; }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  bool& modal_;
};

template <typename Effect>
auto SetupFlow::while_modal(Effect&& effect) {
  ModalScope scope(*this);
  return effect();
}

SetupFlow::SetupFlow(SetupSettings settings, SetupEffects effects)
    : settings_(std::move(settings)),
      policy_(setup_policy(settings_.mode)),
      effects_(std::move(effects)),
      required_bytes_(settings_.required_bytes) {
  // Unset choices (neither given nor recorded) take the configuration's defaults.
  const auto& choices = settings_.request.choices;
  const auto& installer = settings_.request.configuration.installer;
  startup_ = base::chosen_or(choices.startup, installer.auto_start_by_default);
  desktop_shortcut_ = base::chosen_or(choices.desktop_shortcut, installer.create_desktop_shortcut_by_default);
  status_ = installing_status(settings_.display_name);
  set_directory(settings_.request.install_directory);
  if (policy_.downloads) start_download();
  if (policy_.unattended && !fatal_) {
    privacy_agreed_ = true;
    page_ = Page::Installing;
    await_download();
  }
}

std::uint8_t SetupFlow::percentage() const {
  if (const auto* installing = std::get_if<stage::Installing>(&stage_)) return installing->percentage;
  if (const auto* awaiting = std::get_if<stage::AwaitingDownload>(&stage_)) {
    return static_cast<std::uint8_t>(awaiting->attempt.percentage);
  }
  return std::holds_alternative<stage::Installed>(stage_) ? 100 : 0;
}

bool SetupFlow::cancelling() const {
  const auto* installing = std::get_if<stage::Installing>(&stage_);
  return installing && installing->cancel.cancelling();
}

bool SetupFlow::close_inert() const {
  const auto* installing = std::get_if<stage::Installing>(&stage_);
  return installing && !installing->cancel.allowed();
}

renderer::SetupSceneTexts SetupFlow::scene_texts() const {
  renderer::SetupSceneTexts texts;
  texts.disk_space_line = space_;
  texts.install_path = displayed_directory(base::os_to_utf8_lossy(directory_.native()));
  texts.drive_kind = drive_kind_;
  texts.status_line = status_;
  if (release_version_) {
    texts.version_text = "v" + *release_version_;
  } else if (!policy_.downloads) {
    texts.version_text = "v" + settings_.request.manifest.version;
  }
  // While the install waits for the download, the speed takes the percentage's place.
  if (const auto* awaiting = std::get_if<stage::AwaitingDownload>(&stage_))
    texts.percent_text = awaiting->attempt.speed_text;
  return texts;
}

WindowAction SetupFlow::activate(std::optional<RegionKind> region) {
  if (modal_) return WindowAction::Nothing;
  // The box first: the click found a page that was about to be covered.
  if (notice_) return show_notice();
  if (!region) return WindowAction::Nothing;
  const auto regions = renderer::setup_regions(page_);
  if (std::ranges::find(regions, *region, &renderer::HitRegion::kind) == regions.end()) return WindowAction::Nothing;
  return act_on(*region);
}

WindowAction SetupFlow::act_on(RegionKind region) {
  switch (region) {
    case RegionKind::Consent:
      privacy_agreed_ = !privacy_agreed_;
      return WindowAction::Redraw;
    case RegionKind::CustomToggle:
      page_ = page_ == Page::Welcome ? Page::Custom : Page::Welcome;
      return WindowAction::Redraw;
    case RegionKind::AutoStart:
      startup_ = !startup_;
      return WindowAction::Redraw;
    case RegionKind::DesktopShortcut:
      desktop_shortcut_ = !desktop_shortcut_;
      return WindowAction::Redraw;
    case RegionKind::Close:
      return close();
    case RegionKind::PrimaryButton:
      return page_ == Page::Complete ? start_application() : primary();
    case RegionKind::PrivacyLink:
      return open_privacy_policy();
    case RegionKind::Browse:
      return browse();
    default:
      return WindowAction::Nothing;
  }
}

WindowAction SetupFlow::close_request() {
  if (modal_) return WindowAction::Nothing;
  if (notice_ && show_notice() == WindowAction::Close) return WindowAction::Close;
  return close();
}

WindowAction SetupFlow::close() {
  if (page_ != Page::Installing) return WindowAction::Close;
  if (std::holds_alternative<stage::AwaitingDownload>(stage_)) {
    // Nothing is written yet: Yes closes at once, which stops the download.
    // The download's messages waited while the question was open, so no
    // install has started behind it.
    auto answer = ask(kExitQuestion);
    return answer && *answer ? WindowAction::Close : WindowAction::Nothing;
  }
  return cancel_install();
}

WindowAction SetupFlow::primary() {
  if (!privacy_agreed_) {
    auto answer = ask(kConsentQuestion);
    if (!answer || !*answer) return WindowAction::Nothing;
    privacy_agreed_ = true;
  }
  start_install();
  return WindowAction::Redraw;
}

WindowAction SetupFlow::browse() {
  auto picked = while_modal([this] { return effects_.pick_folder(); });
  if (!picked) return fail(picked.error());
  if (!*picked) return WindowAction::Nothing;
  set_directory(directory_from_folder(**picked, settings_.request.configuration.installer.install_directory_name));
  return WindowAction::Redraw;
}

WindowAction SetupFlow::open_privacy_policy() {
  if (auto s = effects_.open_address(settings_.request.configuration.installer.privacy_policy_url); !s) {
    return fail(s.error());
  }
  return WindowAction::Nothing;
}

WindowAction SetupFlow::start_application() {
  const auto program = directory_ / base::utf8_to_os(settings_.request.configuration.installer.application_executable);
  auto launched = effects_.launch(program);
  if (launched) return WindowAction::Close;
  effects_.log("installed application launch failed: " + launched.error());
  const auto report =
      launch_failure_report(launched.error(), base::os_to_utf8_lossy(program.native()), settings_.log_path);
  notify(report, kLaunchFailureCaption, "launch failure notification failed: ");
  return WindowAction::Redraw;
}

void SetupFlow::set_directory(fs::path directory) {
  directory_ = std::move(directory);
  refresh_space_text();
  // Dropping the previous slot discards the answer for the older directory.
  probe_ = effects_.probe_drive ? effects_.probe_drive(directory_) : nullptr;
  drive_kind_ = renderer::DriveKind::Unknown;
}

void SetupFlow::refresh_space_text() { space_ = space_text(required_bytes_, effects_.free_space(directory_)); }

// The next render fails with the text, which ends the window and the run.
WindowAction SetupFlow::fail(std::string text) {
  fatal_ = std::move(text);
  return WindowAction::Redraw;
}

void SetupFlow::fail_to_start_worker(std::string text) {
  fatal_ = std::move(text);
  fatal_ends_run_ = true;
}

base::Result<bool> SetupFlow::ask(std::string_view question) {
  auto answer = while_modal([&] { return effects_.ask(question); });
  // A box that cannot be shown is a No: nothing changes.
  if (!answer) effects_.log("question failed: " + answer.error());
  return answer;
}

// The box waits for the next tick, so that the page behind it is drawn first.
void SetupFlow::notify(std::string text, std::string_view caption, std::string failure_line) {
  notice_ = Notice{std::move(text), caption, std::move(failure_line)};
}

WindowAction SetupFlow::show_notice() {
  auto notice = std::move(*notice_);
  notice_.reset();
  if (auto shown = while_modal([&] { return effects_.show_warning(notice.text, notice.caption); }); !shown) {
    effects_.log(notice.failure_line + shown.error());
  }
  return std::holds_alternative<stage::EndingAfterReport>(stage_) ? WindowAction::Close : WindowAction::Nothing;
}

// True when the probe's answer changed what is shown.
bool SetupFlow::take_drive_kind() {
  if (!probe_) return false;
  std::optional<renderer::DriveKind> kind;
  const auto got = probe_->try_take(kind);
  if (got != base::TryRecv::Empty) probe_.reset();
  if (got != base::TryRecv::Value || *kind == drive_kind_) return false;
  drive_kind_ = *kind;
  return true;
}

WindowAction SetupFlow::tick() {
  if (fatal_) return WindowAction::Redraw;
  if (modal_) return WindowAction::Nothing;
  if (notice_) return show_notice();
  bool changed = take_drive_kind();
  const auto shown = [this] {
    return std::tuple(page_, percentage(), status_, scene_texts().percent_text, space_, release_version_);
  };
  const auto before = shown();
  drain_download();
  if (fatal_) return WindowAction::Redraw;
  if (const auto ended = drain_worker()) return *ended;
  changed |= before != shown();
  return changed ? WindowAction::Redraw : WindowAction::Nothing;
}

}  // namespace velmor::app
