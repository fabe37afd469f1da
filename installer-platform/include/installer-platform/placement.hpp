#pragma once
// Program file placement: each payload file at its final path in the
// installation directory, written in place, unchanged files skipped, locked
// files waited for. Also the removal of files an upgrade no longer ships.
//
// The payload is written on the caller's thread; three small pools serve it.
// Checking threads (one per processor, at most 8) hash the installed copies
// before the payload is read (check_installed). Making threads (2) create
// the files found missing a few files ahead of the extraction, so that the
// file system's round trips overlap the writing (files_ahead.hpp).
// Finishing threads (3) flush, close and record each written file while the
// next one is written (file_finisher.hpp); finish() waits for them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/result.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "installer-platform/install_error.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-platform/wait_status.hpp"

namespace velmor::platform {

class FilesAhead;

// How a recorded file can be reached.
struct RecordSubject {
  // The file just written, still open (flushed right after) when it was
  // opened with the recorder's access(); else null.
  const base::OutputFile* written = nullptr;
  // Found in place and recorded already (record_in_place): only what leads
  // to it is left.
  bool file_recorded = false;
};

// Records every file a placement placed or found in place (the access rule,
// on Windows). Called on the placement's threads, several at once; nothing
// it meets fails the placement.
class PlacementRecorder {
 public:
  virtual ~PlacementRecorder() = default;
  // Access rights every file is opened with besides its own, so that the
  // record can go through that very handle; a file that refuses them is
  // opened without.
  virtual std::uint32_t access() const = 0;
  // A file found in place, through the open file its check hashed (opened
  // with access() as well), on the checking threads; true when that
  // recorded it, and record then has only what leads to it left.
  virtual bool record_in_place(std::intptr_t file) = 0;
  // Every placed or found file, on the finishing threads; what it logs
  // through `log` reaches the placement's log from the placing thread.
  virtual void record(const bundle::PayloadFile& file, const RecordSubject& subject,
                      const std::function<void(std::string_view)>& log) = 0;
};

// The outside world of a placement, replaceable in tests.
struct PlacementHooks {
  std::function<void(std::string_view line)> log;
  // Lines known together (the files found in place), written at once where
  // the log allows; unset: `log` for each.
  std::function<void(std::span<const std::string> lines)> log_lines;
  // Processes holding a file (the Restart Manager on Windows).
  std::function<std::vector<ProcessRef>(const std::filesystem::path& file)> holders;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Null: nothing is recorded.
  std::shared_ptr<PlacementRecorder> recorder;
  // A cancel point, called on any of the placement's threads: an error (the
  // cancel's text) once the installation is to stop.
  std::function<base::Status()> check_cancel;
  WaitStatusReporter* waits = nullptr;
  // Tests only: called between a file's check and the change it decides,
  // where another process could swap what was checked.
  std::function<void(std::string_view payload_path)> checked;
};

// Hooks with the real clock, the Restart Manager holder query on Windows,
// and no logging or recording.
PlacementHooks default_placement_hooks();

// How long to pause before the open attempt after `attempt` (0-based):
// 100, 200, 400, 800 ms, then 1 s.
std::chrono::milliseconds open_retry_pause(std::size_t attempt);

class FileFinisher;

// What was found at a payload file's path before anything was written.
enum class Installed : std::uint8_t {
  Missing,  // nothing
  Differs,  // something other than the manifest's file, or unreadable
  InPlace,
};

// Written files are flushed, closed and recorded by a few finishing threads
// while the next files are written; finish() waits for them all.
class PlacementTarget : public bundle::ExtractionTarget {
 public:
  // Every file goes below `root`, relative to its handles; `root` must
  // outlive the placement.
  PlacementTarget(const base::HeldDirectory& root, PlacementHooks hooks);
  // Waits for the files still being finished; their log lines are logged.
  ~PlacementTarget() override;

  base::Result<std::unique_ptr<bundle::Destination>> prepare(const bundle::PayloadFile& file) override;
  base::Status commit(const bundle::PayloadFile& file, std::unique_ptr<bundle::Destination> destination) override;

  // The directory source: copies, verifies and commits one manifest file.
  base::Status copy_from_directory(const std::filesystem::path& payload_directory, const bundle::PayloadFile& file);

  struct InPlace {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
  };
  // Hashes the installed copies of `files` first, on several threads. Those
  // found as the manifest says are logged as skipped and recorded at once,
  // and passed over when they come (already_in_place); the others are
  // written without being hashed again. `progress` gets the bytes in place
  // so far; its failure, or a cancel, fails the check.
  base::Result<InPlace> check_installed(const std::vector<bundle::PayloadFile>& files,
                                        const std::function<base::Status(std::uint64_t)>& progress);
  bool already_in_place(const bundle::PayloadFile& file) override;

  // Returns once every committed file is flushed, closed and recorded, with
  // the first failure among them; nothing may trust the files before.
  base::Status finish();

  // A payload packed with only some of its manifest's files patches an
  // installation that holds the others: logs an "install warning: " line for
  // each file of `files` that neither came nor was found in place.
  void report_left_out(const std::vector<bundle::PayloadFile>& files);

 private:
  base::Result<std::unique_ptr<bundle::Destination>> open_waiting(const std::string& relative,
                                                                  const std::filesystem::path& destination);
  // The running installer's own file lies at `relative`.
  bool is_running_image(std::string_view relative) const;

  std::span<std::uint8_t> buffer();
  std::uint32_t record_access() const { return hooks_.recorder ? hooks_.recorder->access() : 0; }
  FileFinisher& finisher();
  // One file the check found missing, made new ahead of its entry (on the
  // making threads); null leaves it to prepare.
  std::unique_ptr<bundle::Destination> make_missing(const bundle::PayloadFile& file);
  // Logs what the finishing threads logged; a failed flush fails the placement.
  base::Status collect();
  void log_all(std::span<const std::string> lines);

  const base::HeldDirectory& root_;
  std::filesystem::path install_directory_;
  PlacementHooks hooks_;
  // The one 1 MiB buffer for hashing installed files and copying payload
  // files: allocated once, not per file.
  std::vector<std::uint8_t> buffer_;
  std::unique_ptr<FileFinisher> finisher_;
  // check_installed's verdicts by path key, each taken once: a second
  // placement of the same path looks afresh.
  std::unordered_map<std::string, Installed> checked_;
  // The path keys of the files the payload brought or the check found in place.
  std::unordered_set<std::string> came_;
  std::optional<std::string> finished_failure_;
  // The files found missing, made ahead; gone once the placement finishes.
  std::unique_ptr<FilesAhead> ahead_;
};

// When the file at `relative` below `root` is the running installer's own
// image, moves it aside under its replaced-image name (replaced_image.hpp),
// so that a new file can take its name; does nothing for any other file.
base::Status move_running_image_aside(const base::HeldDirectory& root, std::string_view relative);

// Deletes files the previous receipt lists and the new manifest does not,
// then their emptied directories, deepest first, all relative to `root`'s
// handles: a link on the way is never followed. Never fails: problems become
// "install warning: remove obsolete ..." lines. `checked` (tests only) is
// called between each file's check and its removal.
void remove_obsolete_files(const base::HeldDirectory& root, const bundle::PayloadManifest& manifest,
                           const InstallReceipt& previous, const std::function<void(std::string_view)>& log,
                           const std::function<void(std::string_view payload_path)>& checked = {});

}  // namespace velmor::platform
