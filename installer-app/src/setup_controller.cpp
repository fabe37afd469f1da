#include "installer-app/setup_controller.hpp"

#include <algorithm>

#include "installer-app/failure_report.hpp"
#include "installer-app/install_progress.hpp"
#include "installer-app/silent_progress.hpp"
#include "installer-base/os_string.hpp"
#include "installer-renderer/frame_clock.hpp"
#include "installer-windows-ui/page_accessibility.hpp"

namespace velmor::app {

namespace fs = std::filesystem;
using renderer::Page;
using renderer::RegionKind;
using ui::WindowAction;

// Keeps modal_ set for as long as a box is open, and clears it on an exception too. Scopes must
// not nest: the inner one would clear the flag while the outer box is still open.
class SetupController::ModalScope {
 public:
  explicit ModalScope(SetupController& controller) : modal_(controller.modal_) { modal_ = true; }
  ~ModalScope() { modal_ = false; }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  bool& modal_;
};

// A box runs its own message loop, so ticks and clicks can arrive while effect is still running.
// With modal_ set the handlers ignore them, and the state cannot change behind the box.
template <typename Effect>
auto SetupController::while_modal(Effect&& effect) {
  ModalScope scope(*this);
  return effect();
}

SetupController::SetupController(SetupSettings settings, SetupEffects effects, renderer::TextDrawer& text)
    : settings_(std::move(settings)), effects_(std::move(effects)), text_(text), start_(effects_.now()) {
  // Unset choices (neither given nor recorded) take the configuration's defaults.
  const auto& choices = settings_.request.choices;
  const auto& installer = settings_.request.configuration.installer;
  startup_ = base::chosen_or(choices.startup, installer.auto_start_by_default);
  desktop_shortcut_ = base::chosen_or(choices.desktop_shortcut, installer.create_desktop_shortcut_by_default);
  status_ = installing_status(settings_.display_name);
  if (settings_.mode == SetupMode::Preview) percentage_ = 50;
  set_directory(settings_.request.install_directory);
  animate();
  if (downloads()) start_download();
  // An unattended run starts on the installing page, with consent taken as given. The download was
  // started just above, but its messages are read only in on_tick, so the waiting stage is in
  // place before a finished download can be handled.
  if (settings_.unattended && !fatal_) {
    privacy_agreed_ = true;
    show_page(Page::Installing);
    stage_ = AwaitingDownload{};
    show_waiting();
  }
}

SetupController::~SetupController() {
  // Dropping the download's handle stops its worker.
  if (download_cancel_) download_cancel_->store(true);
}

bool SetupController::downloads() const {
  return settings_.mode == SetupMode::OnlineInstaller || settings_.mode == SetupMode::InPlaceUpdate;
}

// Both render and accessible_page build on this state and on scene_texts, so assistive technology
// is told the same as the screen shows.
renderer::SetupSceneState SetupController::scene_state() const {
  renderer::SetupSceneState state;
  state.frame_index = frame_;
  state.progress = percentage_;
  state.page = page_;
  state.consent = privacy_agreed_;
  state.auto_start = startup_;
  state.desktop_shortcut = desktop_shortcut_;
  return state;
}

renderer::SetupSceneTexts SetupController::scene_texts() const {
  renderer::SetupSceneTexts texts;
  texts.disk_space_line = space_;
  texts.install_path = displayed_directory(base::os_to_utf8_lossy(directory_.native()));
  texts.drive_kind = drive_kind_;
  texts.status_line = status_;
  // A downloading mode has no version to show until the release is resolved, so the text is left
  // unset until then.
  if (release_version_) {
    texts.version_text = "v" + *release_version_;
  } else if (!downloads()) {
    texts.version_text = "v" + settings_.request.manifest.version;
  }
  // While the install waits for the download, the speed takes the percentage's place.
  if (waiting_for_download() && speed_text_) texts.percent_text = *speed_text_;
  return texts;
}

std::expected<void, ui::UiError> SetupController::render(renderer::Surface& frame) {
  if (fatal_) {
    return std::unexpected(fatal_ends_run_ ? ui::UiError::run_ended(*fatal_) : ui::UiError::controller(*fatal_));
  }
  auto drawn = renderer::render_setup_frame(frame, settings_.skin, scene_state(), scene_texts(), text_);
  if (!drawn) return std::unexpected(ui::UiError::controller(drawn.error()));
  return {};
}

WindowAction SetupController::on_left_button_up(std::int32_t x, std::int32_t y) {
  if (modal_) return WindowAction::Nothing;
  // The box first: the click found a page that was about to be covered.
  if (notice_) return show_notice();
  const auto region = renderer::region_at(renderer::setup_regions(page_), x, y);
  if (!region) return WindowAction::Nothing;
  return on_activate(*region);
}

WindowAction SetupController::on_activate(RegionKind region) {
  if (modal_) return WindowAction::Nothing;
  if (notice_) return show_notice();
  const auto regions = renderer::setup_regions(page_);
  // The region may not be on the current page when the caller names it directly, so it is checked
  // here; without this, a button of another page could be triggered.
  if (std::ranges::find(regions, region, &renderer::HitRegion::kind) == regions.end()) return WindowAction::Nothing;
  // Toggles come before the preview check, so checkboxes and page switching work in a preview as
  // well.
  if (toggle(region)) return WindowAction::Redraw;
  // A preview has nothing behind its buttons.
  if (settings_.mode == SetupMode::Preview) {
    if (region == RegionKind::Close || (region == RegionKind::PrimaryButton && page_ == Page::Complete)) {
      return WindowAction::Close;
    }
    // Unlike primary, a preview asks no consent question: without the checkbox the button does
    // nothing.
    if (region != RegionKind::PrimaryButton || !privacy_agreed_) return WindowAction::Nothing;
    show_page(Page::Installing);
    return WindowAction::Redraw;
  }
  switch (region) {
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

ui::AccessiblePage SetupController::accessible_page() const {
  auto page = ui::setup_accessible_page(scene_state(), scene_texts());
  // The close button asks nothing while an install may no longer be cancelled.
  const auto* installing = std::get_if<Installing>(&stage_);
  if (settings_.mode != SetupMode::Preview && installing != nullptr && !installing->cancel.allowed()) {
    ui::make_unavailable(page, RegionKind::Close);
  }
  return page;
}

// The checkboxes and the custom toggle, which act alike in every mode.
bool SetupController::toggle(RegionKind region) {
  switch (region) {
    case RegionKind::Consent:
      privacy_agreed_ = !privacy_agreed_;
      return true;
    case RegionKind::CustomToggle:
      show_page(page_ == Page::Welcome ? Page::Custom : Page::Welcome);
      return true;
    case RegionKind::AutoStart:
      startup_ = !startup_;
      return true;
    case RegionKind::DesktopShortcut:
      desktop_shortcut_ = !desktop_shortcut_;
      return true;
    default:
      return false;
  }
}

bool SetupController::on_left_button_down(std::int32_t x, std::int32_t y) {
  return renderer::setup_drags_window(page_, x, y);
}

bool SetupController::wants_hand_cursor(std::int32_t x, std::int32_t y) {
  return renderer::setup_shows_hand(page_, x, y);
}

// A waiting notice is shown first. If it was the final report, the window closes without a further
// question; otherwise the close request continues as usual.
WindowAction SetupController::on_close_request() {
  if (modal_) return WindowAction::Nothing;
  if (notice_ && show_notice() == WindowAction::Close) return WindowAction::Close;
  return close();
}

// Outside the installing page nothing is running that needs a question, so the window closes at
// once. On that page it depends on the stage: the wait for a download can be left after a Yes,
// while a running install goes through cancel_install.
WindowAction SetupController::close() {
  if (settings_.mode == SetupMode::Preview) return WindowAction::Close;
  if (page_ != Page::Installing) return WindowAction::Close;
  if (waiting_for_download()) {
    // Nothing is written yet: Yes closes at once, which stops the download.
    // The download's messages waited while the question was open, so no
    // install has started behind it.
    auto answer = ask(kExitQuestion);
    return answer && *answer ? WindowAction::Close : WindowAction::Nothing;
  }
  return cancel_install();
}

// A Yes to the question is stored as consent, so a later press, for instance after a failed
// attempt, does not ask again.
WindowAction SetupController::primary() {
  if (!privacy_agreed_) {
    auto answer = ask(kConsentQuestion);
    if (!answer || !*answer) return WindowAction::Nothing;
    privacy_agreed_ = true;
  }
  start_install();
  return WindowAction::Redraw;
}

WindowAction SetupController::browse() {
  auto picked = while_modal([this] { return effects_.pick_folder(); });
  // An error from the picker is fatal, while an empty result means the user picked nothing and
  // leaves the directory as it was.
  if (!picked) return fail(picked.error());
  if (!*picked) return WindowAction::Nothing;
  set_directory(directory_from_folder(**picked, settings_.request.configuration.installer.install_directory_name));
  return WindowAction::Redraw;
}

WindowAction SetupController::open_privacy_policy() {
  if (auto s = effects_.open_address(settings_.request.configuration.installer.privacy_policy_url); !s) {
    return fail(s.error());
  }
  return WindowAction::Nothing;
}

// A failed launch is not fatal, since the program is already installed: it is logged and reported,
// and the window stays open so the user can try again.
WindowAction SetupController::start_application() {
  const auto program = directory_ / base::utf8_to_os(settings_.request.configuration.installer.application_executable);
  auto launched = effects_.launch(program);
  if (launched) return WindowAction::Close;
  effects_.log("installed application launch failed: " + launched.error());
  const auto report =
      launch_failure_report(launched.error(), base::os_to_utf8_lossy(program.native()), settings_.log_path);
  notify(report, kLaunchFailureCaption, "launch failure notification failed: ");
  return WindowAction::Redraw;
}

// Every page's animation runs in step with the time since the window opened.
std::optional<std::size_t> SetupController::frame_of(Page page) {
  auto frame = renderer::current_frame_index(settings_.skin, page, start_, effects_.now());
  if (!frame) {
    fatal_ = frame.error();
    return std::nullopt;
  }
  return *frame;
}

// The frame is looked up before anything is changed, so page_ and frame_ move together. A frame
// index kept from the old page might not exist in the new page's animation.
void SetupController::show_page(Page page) {
  if (page == page_) return;
  const auto frame = frame_of(page);
  if (!frame) return;
  frame_ = *frame;
  page_ = page;
}

// Returns whether a redraw is needed. A failed lookup also counts, because only a render can
// report fatal_.
bool SetupController::animate() {
  const auto frame = frame_of(page_);
  if (!frame) return true;
  if (*frame == frame_) return false;
  frame_ = *frame;
  return true;
}

// The one place that changes the directory, since the free space and drive kind shown belong to
// it. Both lookups below read directory_, so it must be assigned first.
void SetupController::set_directory(fs::path directory) {
  directory_ = std::move(directory);
  refresh_space_text();
  // Dropping the previous slot discards the answer for the older directory.
  probe_ = effects_.probe_drive ? effects_.probe_drive(directory_) : nullptr;
  // Stays unknown until on_tick collects the probe's answer, so the old drive's kind is not shown
  // for the new directory.
  drive_kind_ = renderer::DriveKind::Unknown;
}

void SetupController::refresh_space_text() {
  space_ = space_text(settings_.required_bytes, effects_.free_space(directory_));
}

// The next render fails with the text, which ends the window and the run.
WindowAction SetupController::fail(std::string text) {
  fatal_ = std::move(text);
  return WindowAction::Redraw;
}

void SetupController::fail_to_start_worker(std::string text) {
  fatal_ = std::move(text);
  fatal_ends_run_ = true;
}

// The result is an error, a No or a Yes, so callers must test that an answer exists before reading
// it.
base::Result<bool> SetupController::ask(std::string_view question) {
  auto answer = while_modal([&] { return effects_.ask(question); });
  // A box that cannot be shown is a No: nothing changes.
  if (!answer) effects_.log("question failed: " + answer.error());
  return answer;
}

// Only stores the notice; the next tick, click or close request shows it. That lets the caller
// finish its page change first. There is room for one, so a second call before then replaces the
// first.
void SetupController::notify(std::string text, std::string_view caption, std::string failure_line) {
  notice_ = Notice{std::move(text), caption, std::move(failure_line)};
}

// Requires a waiting notice. It is moved out and cleared before the box opens, so it cannot be
// shown twice.
WindowAction SetupController::show_notice() {
  auto notice = std::move(*notice_);
  notice_.reset();
  if (auto shown = while_modal([&] { return effects_.show_warning(notice.text, notice.caption); }); !shown) {
    effects_.log(notice.failure_line + shown.error());
  }
  // After a final report the window closes, even when the box itself could not be shown.
  return std::holds_alternative<EndingAfterReport>(stage_) ? WindowAction::Close : WindowAction::Nothing;
}

// Order matters: a fatal error goes to render first, an open box stops everything, and a waiting
// notice comes before new messages. While a box is open, messages therefore stay queued and are
// handled on a later tick.
WindowAction SetupController::on_tick() {
  if (fatal_) return WindowAction::Redraw;
  if (modal_) return WindowAction::Nothing;
  if (notice_) return show_notice();
  bool changed = false;
  if (probe_) {
    std::optional<renderer::DriveKind> kind;
    const auto got = probe_->try_take(kind);
    if (got == base::TryRecv::Value) {
      changed |= *kind != drive_kind_;
      drive_kind_ = *kind;
    }
    // An empty slot is kept for the next tick. After a value, or when the writer is gone without
    // one, nothing more can come; in the latter case the kind stays unknown.
    if (got != base::TryRecv::Empty) probe_.reset();
  }
  // A copy of what the messages can change on screen. Comparing it afterwards avoids needless
  // redraws: progress going from 41 to 42 percent redraws, while messages that leave all these
  // values equal do not.
  const auto before = std::tuple(page_, percentage_, status_, speed_text_, space_, release_version_);
  // Downloads come before the worker because a finished download can launch the install, whose
  // first messages may then be read in this same tick.
  drain_downloads();
  if (fatal_) return WindowAction::Redraw;
  // An action from the worker's messages ends the tick at once and skips the comparison and
  // animation below.
  if (const auto ended = drain_worker()) return *ended;
  changed |= before != std::tuple(page_, percentage_, status_, speed_text_, space_, release_version_);
  changed |= animate();
  if (fatal_) return WindowAction::Redraw;
  return changed ? WindowAction::Redraw : WindowAction::Nothing;
}

}  // namespace velmor::app
