/*
 * Lets a whole installation run in memory: the fake answers each effect from values a test sets
 * beforehand and records the order in which effects are entered. The fixture prepares a valid
 * request of four files totalling 300 bytes, and sinks that collect progress and log lines. A test
 * adjusts the fake, the request or the sinks, calls run(), and then compares the result with what
 * was collected. The cancel flag is shared between the test and the transaction, and hooks set it
 * at chosen moments.
 */
#pragma once
// The recording fake of everything a transaction does to the world, and the
// fixture that runs one with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer-platform/install_transaction.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::platform::testing {

namespace fs = std::filesystem;

class RecordingEffects : public InstallEffects {
 public:
  // Names in order of entry. An effect that then fails is listed too, and load_receipt carries the
  // receipt's file name.
  std::vector<std::string> calls;
  // Called on entry to every effect with its name: the test's hook for
  // cancels and other interference.
  std::function<void(std::string_view)> on_call;

  // Payload verification: bytes hashed of `payload_length`, in `pieces`.
  std::uint64_t payload_length = 1000;
  // Gives pieces + 1 reports, the first at zero: 0, 250, 500, 750 and 1000 with the defaults. It
  // must not be zero, as open_payload divides by it.
  int pieces = 4;
  std::map<std::string, std::string, std::less<>> registered;  // uninstall key → location
  std::optional<std::string> payload_error;
  // Strings in a successful result are complaints that the transaction logs as warnings; an error
  // means that stopping itself failed.
  base::Result<std::vector<std::string>> stopped = std::vector<std::string>();
  std::vector<WaitStatus> stop_waits;  // shown through the sink, 4 s apart
  base::Status directory_status;
  // Three answers: an error for an unreadable receipt, an empty optional for none, and a receipt,
  // which makes the transaction remove obsolete files.
  base::Result<std::optional<InstallReceipt>> receipt = std::optional<InstallReceipt>();
  std::optional<std::string> placement_error;  // after half the payload
  base::Status receipt_written;
  RegistrationResult registration{{"registration channel files: ok"}, {}};
  // Read, not recorded in `calls`: it changes nothing.
  base::Result<DirectorySurvey> survey = DirectorySurvey{};
  // Counted apart because surveys are not in `calls`; a refused run can thus show one survey and
  // no calls.
  int surveys = 0;
  base::Status secured;
  bool already_secured = false;  // an existing directory on the list already
  // Stays empty until secure_directory is entered, which tells "not reached" from "reached for a
  // new directory".
  std::optional<bool> secured_existing;
  std::vector<std::string> links_left;

  std::optional<std::string> canonical_directory(std::string_view directory) override { return std::string(directory); }
  std::optional<std::string> registered_location(std::string_view key) override {
    const auto found = registered.find(key);
    if (found == registered.end()) return std::nullopt;
    return found->second;
  }
  base::Result<DirectorySurvey> survey_directory(const InstallRequest&) override {
    ++surveys;
    return survey;
  }
  // Answers true only when an existing directory was not yet on the access list, which the
  // transaction logs as a replacement. Links are reported before the prepared error is returned,
  // so a failing run may have reported them as well.
  base::Result<bool> secure_directory(const InstallRequest&, bool existing,
                                      const std::function<void(std::string_view)>& link_left) override {
    enter("secure_directory");
    secured_existing = existing;
    if (existing && !already_secured) {
      for (const auto& link : links_left) link_left(link);
    }
    if (!secured) return base::fail(secured.error());
    return existing && !already_secured;
  }
  base::Status open_payload(const InstallRequest&, std::uint64_t, const StepProgress& progress) override {
    enter("open_payload");
    for (int i = 0; i <= pieces; ++i) {
      // An error from the sink ends the effect at once and takes precedence over payload_error.
      if (auto s = progress(payload_length * i / pieces, payload_length); !s) return s;
    }
    if (payload_error) return base::fail(*payload_error);
    return {};
  }
  base::Result<std::vector<std::string>> stop_processes(const InstallRequest&, const StopStatusSink& sink,
                                                        const StopTiming&) override {
    enter("stop_processes");
    std::chrono::milliseconds waited{0};
    for (const auto& status : stop_waits) {
      // The time is only counted, 4000 ms, then 8000 ms and so on; nothing really waits.
      waited += std::chrono::milliseconds(4000);
      if (auto s = sink(status, waited); !s) return base::fail(s.error());
    }
    return stopped;
  }
  base::Status create_directory(const fs::path&) override {
    enter("create_directory");
    return directory_status;
  }
  base::Result<std::optional<InstallReceipt>> load_receipt(const fs::path& path) override {
    enter("load_receipt " + path.filename().string());
    return receipt;
  }
  base::Status place_files(const InstallRequest& request, PlacementHooks hooks,
                           const std::function<base::Status(std::uint64_t)>& progress) override {
    enter("place_files");
    std::uint64_t written = 0;
    for (const auto& file : request.manifest.files) {
      if (auto s = hooks.check_cancel(); !s) return s;
      // Needs bytes already counted: with files of 100, 150, 0 and 50 bytes it fails at the
      // second. A payload of one file never gets here. The cancel check comes first, so a cancel
      // wins over this error.
      if (placement_error && written > 0) return base::fail(*placement_error);
      written += file.size;
      // Reports the running sum, not the file's size, so the empty file repeats a value: 100, 250,
      // 250, 300.
      if (auto s = progress(written); !s) return s;
    }
    return {};
  }
  void remove_obsolete_files(const InstallRequest&, const InstallReceipt&,
                             const std::function<void(std::string_view)>&) override {
    enter("remove_obsolete_files");
  }
  base::Status write_receipt(const InstallRequest&, const ReceiptRegistration&) override {
    enter("write_receipt");
    return receipt_written;
  }
  RegistrationResult register_installation(const RegistrationValues&, const InstallRequest&) override {
    enter("register_installation");
    return registration;
  }

 private:
  void enter(std::string name) {
    // Recorded before the hook runs, so the effect in which a test cancels is already in the list.
    calls.push_back(name);
    if (on_call) on_call(name);
  }
};

inline bundle::PayloadFile file(std::string path, std::uint64_t size) {
  // The fake compares no digests, so all files can share one.
  return {std::move(path), size, std::string(64, 'a')};
}

// Each test gets a new fixture, but several runs within one test add to the same events_, log_ and
// effects_ unless the test clears them.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Product id and file names come from the active configuration, so that the manifest matches
    // the product the request is for.
    request_.configuration = presentation::load_active_configuration().value();
    const auto& installer = request_.configuration.installer;
    auto& m = request_.manifest;
    m.schema_version = 1;
    m.product_id = installer.product_id;
    m.version = "6.0.2";
    m.architecture = "x64";
    m.entry_executable = installer.application_executable;
    m.receipt_file_name = installer.receipt_file_name;
    m.files = {file(installer.application_executable, 100), file("data/a.bin", 150), file("empty.txt", 0),
               file("data/b.bin", 50)};
    request_.install_directory = "C:\\Program Files\\Velmor";
    sinks_.progress = [this](const InstallProgress& p) {
      // Holds only for the four files above. A test that changes their sizes has to install its
      // own progress sink.
      EXPECT_EQ(p.total, 300u);
      events_.push_back(p);
      // Looked up at each report, so a test can set or replace on_progress_ after SetUp.
      return on_progress_ ? on_progress_(p) : base::Status{};
    };
    sinks_.log = [this](std::string_view line) { log_.emplace_back(line); };
    sinks_.cancel = std::make_shared<std::atomic<bool>>(false);
    // Returns at once, so pauses the transaction asks for take no time.
    sinks_.sleep = [](std::chrono::milliseconds) {};
  }

  InstallStatus run() { return run_installation(request_, sinks_, effects_); }
  // Every effect of a run that succeeds, in order.
  std::vector<std::string> all_calls() const {
    // Has no remove_obsolete_files, since the fake reports no previous receipt by default; with
    // one, that call follows place_files.
    return {"open_payload",
            "stop_processes",
            "create_directory",
            "secure_directory",
            "load_receipt " + request_.manifest.receipt_file_name,
            "place_files",
            "write_receipt",
            "register_installation"};
  }

  std::vector<std::pair<InstallPhase, std::uint64_t>> progress() const {
    std::vector<std::pair<InstallPhase, std::uint64_t>> out;
    for (const auto& e : events_) {
      // Reports that carry a wait status are left out, so the list holds just the steps and their
      // byte counts.
      if (!e.wait) out.emplace_back(e.phase, e.done);
    }
    return out;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& line : log_) {
      if (line.starts_with("install warning: ")) out.push_back(line);
    }
    return out;
  }

  InstallRequest request_;
  InstallSinks sinks_;
  RecordingEffects effects_;
  std::vector<InstallProgress> events_;
  std::function<base::Status(const InstallProgress&)> on_progress_;
  std::vector<std::string> log_;
};

using P = InstallPhase;

}  // namespace velmor::platform::testing
