#pragma once
// The setup flow over faked effects: every question, box, worker, download,
// picker, launch and drive probe is recorded or answered from the fixture's
// fields, and the clock is the fixture's. `asked_` lists the effects that
// act, in order; queries (free space, the clock, the probe) are left out.

#include <gtest/gtest.h>

#include <map>

#include "installer-app/setup_flow.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::app::setup_testing {

namespace fs = std::filesystem;
using platform::InstallPhase;
using platform::InstallProgress;
using renderer::DriveKind;
using renderer::Page;
using renderer::RegionKind;
using ui::WindowAction;

constexpr std::uint64_t kMiB = 1048576;

class SetupFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configuration_ = presentation::load_active_configuration().value();
    directory_name_ = configuration_.installer.install_directory_name;
  }

  // The flow over a request for `directory`, with 1000 MiB of payload (a
  // mode that downloads starts without a payload).
  SetupFlow& make(fs::path directory = "C:\\Program Files\\Velmor", SetupMode mode = SetupMode::LocalPayload) {
    flow_.reset();
    SetupSettings settings;
    settings.mode = mode;
    settings.request.configuration = configuration_;
    settings.request.manifest.version = "6.0.2";
    settings.request.install_directory = std::move(directory);
    settings.request.choices.startup = startup_choice_;
    settings.request.choices.desktop_shortcut = desktop_shortcut_choice_;
    settings.display_name = "维尔莫";
    settings.required_bytes = 1000 * kMiB;
    settings.log_path = "C:\\Temp\\velmor-installer\\installer.log";
    if (mode != SetupMode::LocalPayload) {
      settings.request.manifest = {};
      settings.required_bytes = 0;
    }

    SetupEffects e;
    // The questions are told apart by their texts, which must be these.
    e.ask = [this](std::string_view question) -> base::Result<bool> {
      if (question == "请阅读《用户隐私协议》。是否同意协议并继续安装？") {
        asked_.emplace_back("ask consent");
        ++consent_questions_;
        return consent_answer_;
      }
      EXPECT_EQ(question, "正在安装，确定退出？");
      asked_.emplace_back("ask exit");
      ++exit_questions_;
      if (while_asked_) while_asked_();
      return exit_answer_;
    };
    e.free_space = [this](const fs::path&) { return free_; };
    e.show_warning = [this](std::string_view text, std::string_view caption) -> base::Status {
      asked_.push_back("box " + std::string(caption));
      boxes_.emplace_back(std::string(caption), std::string(text));
      return warning_result_;
    };
    e.log = [this](std::string_view line) {
      asked_.push_back("log " + std::string(line));
      log_.emplace_back(line);
    };
    e.start_install = [this](platform::InstallRequest request,
                             std::shared_ptr<std::atomic<bool>> cancel) -> base::Result<base::Receiver<WorkerMessage>> {
      asked_.emplace_back("start install");
      requests_.push_back(std::move(request));
      if (!worker_start_) return std::unexpected(worker_start_.error());
      cancel_ = std::move(cancel);
      auto [sender, receiver] = base::make_channel<WorkerMessage>();
      worker_.emplace(std::move(sender));
      return std::move(receiver);
    };
    e.start_download =
        [this](std::shared_ptr<std::atomic<bool>> cancel) -> base::Result<base::Receiver<DownloadMessage>> {
      asked_.emplace_back("start download");
      if (!worker_start_) return std::unexpected(worker_start_.error());
      auto [sender, receiver] = base::make_channel<DownloadMessage>();
      downloads_.push_back({std::move(sender), std::move(cancel)});
      return std::move(receiver);
    };
    e.discard_download = [this](const DownloadArtifact& artifact) -> base::Status {
      asked_.emplace_back("discard download");
      discarded_.push_back(artifact.source.path);
      return discard_result_;
    };
    e.pick_folder = [this]() {
      asked_.emplace_back("pick folder");
      return picked_;
    };
    e.open_address = [this](std::string_view address) -> base::Status {
      asked_.emplace_back("open address");
      opened_.emplace_back(address);
      return open_result_;
    };
    e.launch = [this](const fs::path& program) -> base::Status {
      asked_.emplace_back("launch");
      launched_.push_back(program);
      return launch_result_;
    };
    e.probe_drive = [this](const fs::path& directory) {
      auto [writer, slot] = base::OneSlot<DriveKind>::make();
      probes_.emplace(directory.native(), std::move(writer));
      return slot;
    };
    e.now = [this] { return now_; };
    flow_.emplace(std::move(settings), std::move(e));
    return *flow_;
  }

  // A click on a region of the current page.
  WindowAction click(RegionKind kind) {
    for (const auto& r : renderer::setup_regions(flow_->page())) {
      if (r.kind == kind) return flow_->activate(kind);
    }
    ADD_FAILURE() << "no region " << static_cast<int>(kind) << " on this page";
    return WindowAction::Nothing;
  }

  void send(WorkerMessage message) { worker_->send(std::move(message)); }
  void progress(InstallPhase phase, bool waiting = false) {
    InstallProgress event{phase, 100, 1000, std::nullopt};
    if (waiting)
      event.wait = platform::WaitStatus{platform::WaitStatus::Kind::ProcessesExiting, {{"velmor.exe", 7}}, {}, 4};
    send(event);
  }
  // Ticks until the flow rests: the last action other than Nothing.
  WindowAction settle() {
    auto last = WindowAction::Nothing;
    for (int i = 0; i < 8; ++i) {
      const auto action = flow_->tick();
      if (action == WindowAction::Nothing) break;
      last = action;
      if (action == WindowAction::Close) break;
    }
    return last;
  }

  // Agrees and starts an install.
  void start_install() {
    consent_answer_ = true;
    ASSERT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
    ASSERT_EQ(flow_->page(), Page::Installing);
    ASSERT_TRUE(worker_);
  }

  // The latest download attempt's channel.
  void deliver(DownloadMessage message) { downloads_.back().sender.send(std::move(message)); }
  static DownloadArtifact artifact(std::string version = "6.1.0", std::uint64_t total = 400 * kMiB) {
    DownloadArtifact a;
    a.source.kind = platform::PayloadSource::Kind::UpdatePackage;
    a.source.path = "C:\\Temp\\velmor-installer\\digest.tar.zst";
    a.manifest.version = std::move(version);
    a.total_size = total;
    return a;
  }

  struct Attempt {
    base::Sender<DownloadMessage> sender;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  base::TriState startup_choice_ = base::TriState::No;
  base::TriState desktop_shortcut_choice_ = base::TriState::Yes;
  std::vector<Attempt> downloads_;
  std::vector<fs::path> discarded_;
  base::Status discard_result_;
  presentation::ApplicationConfiguration configuration_;
  std::string directory_name_;
  std::optional<SetupFlow> flow_;
  std::chrono::steady_clock::time_point now_{};
  base::Result<bool> consent_answer_ = false;
  base::Result<bool> exit_answer_ = true;
  int consent_questions_ = 0;
  int exit_questions_ = 0;
  // What happens while the exit question is open.
  std::function<void()> while_asked_;
  std::optional<std::uint64_t> free_ = std::uint64_t{500} * 1024 * kMiB;
  std::vector<std::pair<std::string, std::string>> boxes_;
  base::Status warning_result_;
  // What starting an install or download worker gives.
  base::Status worker_start_;
  std::vector<std::string> log_;
  std::vector<std::string> asked_;
  std::vector<platform::InstallRequest> requests_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::optional<base::Sender<WorkerMessage>> worker_;
  base::Result<std::optional<fs::path>> picked_ = std::optional<fs::path>();
  std::vector<std::string> opened_;
  base::Status open_result_;
  std::vector<fs::path> launched_;
  base::Status launch_result_;
  std::map<fs::path::string_type, base::OneSlot<DriveKind>::Writer> probes_;
};

}  // namespace velmor::app::setup_testing
