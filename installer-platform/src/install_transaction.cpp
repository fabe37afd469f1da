#include "installer-platform/install_transaction.hpp"

#include <atomic>

#include "installer-base/os_string.hpp"
#include "installer-base/wide_arithmetic.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/placement.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::platform {

namespace {

std::uint64_t scaled(std::uint64_t done, std::uint64_t total, std::uint64_t length) {
  return length == 0 ? total : base::mul_div(done, total, length);
}

class Transaction {
 public:
  Transaction(const InstallRequest& request, const InstallSinks& sinks, InstallEffects& effects)
      : r_(request), sinks_(sinks), effects_(effects) {}

  InstallStatus run();

 private:
  void log(std::string_view line) const {
    if (sinks_.log) sinks_.log(line);
  }
  void warn(std::string_view text) const { log("install warning: " + std::string(text)); }
  bool cancel_requested() const { return sinks_.cancel && sinks_.cancel->load(); }

  // Every cancel point goes through here, so that the failure it starts is
  // known as a cancel wherever its text ends up.
  base::Status check_cancel() {
    if (!cancel_requested()) return {};
    cancelled_ = true;
    return base::fail(std::string(kInstallCancelledText));
  }
  base::Status report(InstallPhase phase, std::uint64_t done, std::optional<WaitStatus> wait = std::nullopt) {
    phase_ = phase;
    if (!sinks_.progress) return {};
    return sinks_.progress(InstallProgress{phase, done, total_, std::move(wait)});
  }
  std::unexpected<InstallError> failed(InstallErrorKind kind, std::string text) const {
    return std::unexpected(InstallError{phase_, cancelled_ ? InstallErrorKind::Cancelled : kind, std::move(text)});
  }

  void check_environment_overlap();
  base::Result<DirectoryDecision> claim_directory(const std::string& shown);
  InstallStatus stop_processes();
  InstallStatus write_files();

  const InstallRequest& r_;
  const InstallSinks& sinks_;
  InstallEffects& effects_;
  std::uint64_t total_ = 0;
  std::uint64_t written_ = 0;
  std::optional<InstallPhase> phase_;
  // Set by any cancel point, on whichever thread it runs.
  std::atomic<bool> cancelled_{false};
};

void Transaction::check_environment_overlap() {
  if (!sinks_.log) return;
  const auto directory = base::os_to_utf8(r_.install_directory.native());
  if (!directory) return;
  const auto requested = effects_.canonical_directory(*directory);
  if (!requested) return;
  const auto all = presentation::load_all_configurations();
  if (!all) return;
  for (const auto& other : *all) {
    if (other.installer.product_id == r_.configuration.installer.product_id) continue;
    const auto location = effects_.registered_location(other.installer.uninstall_registry_key);
    if (!location) continue;
    const auto theirs = effects_.canonical_directory(*location);
    if (!theirs) continue;
    // Inside either way; equal paths lie inside each other.
    if (lies_inside(*requested, *theirs) || lies_inside(*theirs, *requested)) {
      log("install directory overlaps the " + other.installer.product_id + " installation at " + *location);
      return;
    }
  }
}

// Whose the directory is, before anything is written: a folder of something
// else is refused rather than made the administrator's, which would take
// its users' write access to everything in it.
base::Result<DirectoryDecision> Transaction::claim_directory(const std::string& shown) {
  auto survey = effects_.survey_directory(r_);
  if (!survey) return base::fail("examine install directory " + shown + ": " + survey.error());
  auto decided = decide_directory_claim(*survey, shown, r_.manifest, r_.configuration.installer);
  if (decided.claim == DirectoryClaim::Refuse) return base::fail(std::move(decided.refusal));
  return decided;
}

InstallStatus Transaction::stop_processes() {
  if (auto s = check_cancel(); !s) return failed(InstallErrorKind::Cancelled, s.error());
  if (auto s = report(InstallPhase::StoppingProcesses, 0); !s) return failed(InstallErrorKind::Other, s.error());
  // The same rules as the placement's waits: nothing shown before 3 seconds,
  // the seconds counted up, and the real time in the finish line.
  // The first failure of the progress sink; success until one comes.
  base::Status sink_status;
  WaitStatusReporter waits([this](std::string_view line) { log(line); },
                           [&](const std::optional<WaitStatus>& status) {
                             if (auto s = report(InstallPhase::StoppingProcesses, 0, status); !s && sink_status) {
                               sink_status = std::move(s);
                             }
                           });
  std::chrono::milliseconds last_waited{0};
  StopTiming timing;
  timing.sleep = sinks_.sleep;
  auto stopped = effects_.stop_processes(
      r_,
      [&](const WaitStatus& status, std::chrono::milliseconds waited) -> base::Status {
        if (auto s = check_cancel(); !s) return s;
        // The handoff wait and each pass count from zero: an earlier wait ended.
        if (waited < last_waited) waits.finish(last_waited);
        last_waited = waited;
        waits.update(status, waited);
        return sink_status;
      },
      timing);
  waits.finish(last_waited);
  if (!sink_status) return failed(InstallErrorKind::Other, sink_status.error());
  if (!stopped) {
    // Cancelled while stopping: its error ends the run, even one that no
    // cancel check started.
    if (cancelled_ || cancel_requested()) return failed(InstallErrorKind::Cancelled, stopped.error());
    warn("stopping running client processes: " + stopped.error());
    return {};
  }
  for (const auto& warning : *stopped) warn("stopping running client processes: " + warning);
  return {};
}

InstallStatus Transaction::write_files() {
  if (auto s = report(InstallPhase::Writing, 0); !s) return failed(InstallErrorKind::Other, s.error());
  PlacementHooks hooks = default_placement_hooks();
  hooks.log = [this](std::string_view line) { log(line); };
  if (sinks_.log) hooks.log_lines = sinks_.log_lines;
  if (sinks_.sleep) hooks.sleep = sinks_.sleep;
  hooks.check_cancel = [this] { return check_cancel(); };
  WaitStatusReporter waits(
      [this](std::string_view line) { log(line); },
      [this](const std::optional<WaitStatus>& status) { (void)report(InstallPhase::Writing, written_, status); });
  hooks.waits = &waits;
  if (auto s = effects_.place_files(r_, std::move(hooks),
                                    [this](std::uint64_t written) {
                                      written_ = written;
                                      return report(InstallPhase::Writing, written);
                                    });
      !s) {
    const auto& change = r_.source.change;
    const bool untouched = r_.source.kind == PayloadSource::Kind::InPlaceChange && change && !change->replaced_any();
    return failed(untouched ? InstallErrorKind::ChangeNotApplied : InstallErrorKind::Other, s.error());
  }
  return {};
}

InstallStatus Transaction::run() {
  auto values = assemble_registration_values(r_);
  if (!values) return refused(values.error());
  check_environment_overlap();
  if (auto s = validate_registration_values(*values); !s) return refused(s.error());
  auto validated = bundle::validate_manifest(r_.manifest);
  if (!validated) return refused(validated.error().text());
  total_ = *validated;
  const auto directory = base::os_to_utf8_lossy(r_.install_directory.native());
  log("install started: version=" + r_.manifest.version + " target=" + directory +
      " files=" + std::to_string(r_.manifest.files.size()));
  const auto claim = claim_directory(directory);
  if (!claim) return refused(claim.error());
  // From here on a failure names the step it happened in, even before that
  // step's first progress event.
  phase_ = InstallPhase::Preparing;

  if (r_.source.kind == PayloadSource::Kind::Bundle) {
    if (auto s = check_cancel(); !s) return failed(InstallErrorKind::Cancelled, s.error());
  }
  if (auto s = effects_.open_payload(r_, total_,
                                     [this](std::uint64_t hashed, std::uint64_t length) -> base::Status {
                                       if (auto c = check_cancel(); !c) return c;
                                       return report(InstallPhase::Preparing, scaled(hashed, total_, length));
                                     });
      !s) {
    return failed(InstallErrorKind::Other, s.error());
  }
  if (auto s = stop_processes(); !s) return s;
  if (auto s = check_cancel(); !s) return failed(InstallErrorKind::Cancelled, s.error());

  phase_ = InstallPhase::Writing;  // the directory is the first thing written
  if (auto s = effects_.create_directory(r_.install_directory); !s) {
    return failed(InstallErrorKind::Other, "create install directory " + directory + ": " + s.error());
  }
  const bool existing = claim->claim == DirectoryClaim::Repermission;
  const auto link_left = [this](std::string_view path) {
    warn("installation directory access list: link left alone: " + std::string(path));
  };
  const auto secured = effects_.secure_directory(r_, existing, link_left);
  if (!secured) {
    return failed(InstallErrorKind::Other,
                  (existing ? "replace access list of install directory " : "create install directory ") + directory +
                      ": " + secured.error());
  }
  if (*secured) log("installation directory access list replaced: " + directory);
  if (existing) {
    if (!claim->unaccounted.empty()) {
      std::string names;
      for (const auto& name : claim->unaccounted) names += (names.empty() ? "" : ", ") + name;
      warn("installation directory holds entries this installation does not account for: " + names);
    }
  }

  const auto receipt_path = bundle::native_path_in(r_.install_directory, r_.manifest.receipt_file_name);
  std::optional<InstallReceipt> previous;
  if (auto loaded = effects_.load_receipt(receipt_path); loaded) {
    previous = std::move(*loaded);
  } else {
    log("previous install receipt ignored; obsolete files are kept: " + loaded.error());
  }

  if (auto s = write_files(); !s) return s;

  const auto log_line = [this](std::string_view line) { log(line); };
  if (previous) effects_.remove_obsolete_files(r_, *previous, log_line);

  const ReceiptRegistration registration{values->channel, values->display_name, values->uninstall_registry_key};
  if (auto s = effects_.write_receipt(r_, registration); !s) warn("write install receipt: " + s.error());

  if (auto s = report(InstallPhase::Registering, 0); !s) return failed(InstallErrorKind::Other, s.error());
  const auto registered = effects_.register_installation(*values, r_);
  for (const auto& line : registered.log_lines) log(line);
  for (const auto& failed_step : registered.failed_steps) warn("registration " + failed_step);

  if (auto s = report(InstallPhase::Completed, total_); !s) return failed(InstallErrorKind::Other, s.error());
  log("install completed");
  return {};
}

}  // namespace

InstallStatus run_installation(const InstallRequest& request, const InstallSinks& sinks, InstallEffects& effects) {
  return Transaction(request, sinks, effects).run();
}

}  // namespace velmor::platform
