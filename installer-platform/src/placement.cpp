#include "installer-platform/placement.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "file_destination.hpp"
#include "file_finisher.hpp"
#include "files_ahead.hpp"
#include "installed_check.hpp"
#include "installer-base/file_digest.hpp"
#include "installer-base/file_identity.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/own_image.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/access_rules.hpp"
#include "installer-platform/process_control.hpp"
#include "installer-platform/replaced_image.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Hashing installed files and copying payload files read this much at once.
constexpr std::size_t kBufferSize = 1048576;
// Flushes wait on the disk, not the processor: more threads than cores.
constexpr std::size_t kFinishingThreads = 3;
// Hashing installed files is bound by the processor and the disk's queue.
constexpr std::size_t kMostCheckingThreads = 8;
constexpr std::size_t kPendingFiles = 64;
// Making a file is round trips to the file system, not work: a few threads
// a few files ahead hide them behind the writing.
constexpr std::size_t kMakingThreads = 2;
constexpr std::size_t kFilesAhead = 16;

}  // namespace

namespace {

// Only the attributes: enough for the file's identity.
constexpr std::uint32_t kReadAttributes = 0x80;
// Delete access, which a rename through the handle needs.
constexpr std::uint32_t kDeleteAccess = 0x10000;

// Moves the running installer's file at `from` to `to`, both below `root`:
// through its own open file when there is one, which keeps writing and
// deleting denied to others throughout.
base::Status move_running_image(const base::HeldDirectory& root, std::string_view from, std::string_view to) {
  if (auto image = base::own_image()) return root.rename_into((*image)->native_handle(), to, false);
  auto file = root.open_entry(from, kDeleteAccess | kReadAttributes);
  if (!file) return base::fail(file.error());
  return root.rename_into(file->native_handle(), to, false);
}

// The payload path with its last component replaced by `name`.
std::string sibling_path(std::string_view payload_path, std::string_view name) {
  const auto cut = payload_path.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(name);
  return std::string(payload_path.substr(0, cut + 1)) + std::string(name);
}

std::string_view file_name_of(std::string_view payload_path) {
  const auto cut = payload_path.find_last_of("/\\");
  return cut == std::string_view::npos ? payload_path : payload_path.substr(cut + 1);
}

std::string_view directory_of(std::string_view payload_path) {
  const auto cut = payload_path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : payload_path.substr(0, cut);
}

}  // namespace

namespace {

// Whether `relative` is the running installer's own file, by file identity,
// so that any spelling of its path (letter case, short names) is recognised.
bool is_running_image_below(const base::HeldDirectory& root, std::string_view relative) {
  auto file = root.open_entry(relative, kReadAttributes);
  if (!file) return false;
  const auto identity = base::file_identity(*file);
  if (!identity) return false;
  if (const auto image = base::own_image()) {
    const auto own = base::file_identity(**image);
    return own && *own == *identity;
  }
  const auto own = base::file_identity(base::current_executable_path());
  return own && *own && **own == *identity;
}

}  // namespace

bool PlacementTarget::is_running_image(std::string_view relative) const {
  return is_running_image_below(root_, relative);
}

base::Status move_running_image_aside(const base::HeldDirectory& root, std::string_view relative) {
  if (!is_running_image_below(root, relative)) return {};
  const auto aside = sibling_path(relative, replaced_image_name(file_name_of(relative), base::current_process_id()));
  if (auto s = move_running_image(root, relative, aside); !s) {
    return base::fail("move running installer " + base::shown_path(root.shown(relative)) + " aside: " + s.error());
  }
  return {};
}

PlacementHooks default_placement_hooks() {
  PlacementHooks hooks;
  hooks.log = [](std::string_view) {};
#ifdef _WIN32
  hooks.holders = query_file_holders;
#else
  hooks.holders = [](const fs::path&) { return std::vector<ProcessRef>(); };
#endif
  hooks.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  hooks.check_cancel = [] { return base::Status{}; };
  return hooks;
}

PlacementTarget::PlacementTarget(const base::HeldDirectory& root, PlacementHooks hooks)
    : root_(root), install_directory_(root.path()), hooks_(std::move(hooks)) {}

// The files made ahead go first because their factory calls back into this object, which must
// still be whole.
PlacementTarget::~PlacementTarget() {
  ahead_.reset();  // made files not written are removed again
  if (!finisher_) return;
  finisher_.reset();  // waits for the files in hand
  (void)collect();
}

FileFinisher& PlacementTarget::finisher() {
  if (!finisher_) {
    FileFinisher::Record record;
    if (hooks_.recorder) {
      record = [recorder = hooks_.recorder](const bundle::PayloadFile& file, const RecordSubject& subject,
                                            const FileFinisher::Log& log) { recorder->record(file, subject, log); };
    }
    finisher_ = std::make_unique<FileFinisher>(std::move(record), kFinishingThreads, kPendingFiles);
  }
  return *finisher_;
}

base::Status PlacementTarget::collect() {
  if (!finisher_ && !finished_failure_) return {};
  if (finisher_) {
    log_all(finisher_->take_lines());
    if (auto failure = finisher_->failure(); failure) finished_failure_ = std::move(*failure);
  }
  if (finished_failure_) return base::fail(*finished_failure_);
  return {};
}

void PlacementTarget::log_all(std::span<const std::string> lines) {
  if (lines.empty()) return;
  if (hooks_.log_lines) return hooks_.log_lines(lines);
  for (const auto& line : lines) hooks_.log(line);
}

base::Result<PlacementTarget::InPlace> PlacementTarget::check_installed(
    const std::vector<bundle::PayloadFile>& files, const std::function<base::Status(std::uint64_t)>& progress) {
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostCheckingThreads);
  InPlaceRecord record;
  if (hooks_.recorder) {
    record.access = hooks_.recorder->access();
    record.record = [recorder = hooks_.recorder](std::intptr_t file) { return recorder->record_in_place(file); };
  }
  auto found = find_installed(root_, files, threads, record, [&](std::uint64_t bytes) -> base::Status {
    if (auto s = hooks_.check_cancel(); !s) return s;
    return progress ? progress(bytes) : base::Status{};
  });
  if (!found) return base::fail(found.error());
  InPlace in_place;
  std::vector<std::string> skipped;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto state = (*found)[i].state;
    checked_[bundle::path_key(files[i].path)] = state;
    if (state != Installed::InPlace) continue;
    ++in_place.files;
    in_place.bytes += files[i].size;
    skipped.push_back("unchanged program file skipped: path=" + files[i].path);
  }
  // A line per file: on a repair of thousands, one write instead of thousands.
  log_all(skipped);
  // Recorded through the check's handle, a file leaves only the directories
  // leading to it, each treated once: done here, since a hop through the
  // finishing threads would cost more than that.
  std::vector<std::string> record_lines;
  const std::function<void(std::string_view)> keep = [&](std::string_view line) { record_lines.emplace_back(line); };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto [state, recorded] = (*found)[i];
    if (state != Installed::InPlace) continue;
    if (!recorded) {
      finisher().submit(std::nullopt, {}, files[i], FileFinisher::RecordVia::Path);
    } else if (hooks_.recorder) {
      RecordSubject subject;
      subject.file_recorded = true;
      hooks_.recorder->record(files[i], subject, keep);
    }
  }
  log_all(record_lines);
  if (auto s = collect(); !s) return base::fail(s.error());
  std::vector<bundle::PayloadFile> missing;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if ((*found)[i].state == Installed::Missing) missing.push_back(files[i]);
  }
  if (!missing.empty()) {
    ahead_ = std::make_unique<FilesAhead>(
        std::move(missing), [this](const bundle::PayloadFile& f) { return make_missing(f); }, kMakingThreads,
        kFilesAhead);
  }
  return in_place;
}

std::unique_ptr<bundle::Destination> PlacementTarget::make_missing(const bundle::PayloadFile& file) {
  const auto destination = root_.shown(file.path);
  // Anything unexpected (a link on the way, a file there after all) is met
  // again, and reported, by prepare's own attempt.
  auto directory = root_.directory(directory_of(file.path), true);
  if (!directory || !*directory) return nullptr;
  const auto access = record_access();
  bool record_through = access != 0;
  auto made = root_.create_file(file.path, true, access);
  if (!made && record_through && made.error().kind == base::OpenFailure::AccessDenied) {
    record_through = false;
    made = root_.create_file(file.path, true);
  }
  if (!made) return nullptr;
  return std::make_unique<FileDestination>(std::move(*made), record_through, destination);
}

bool PlacementTarget::already_in_place(const bundle::PayloadFile& file) {
  const auto found = checked_.find(bundle::path_key(file.path));
  if (found == checked_.end() || found->second != Installed::InPlace) return false;
  came_.insert(found->first);
  checked_.erase(found);
  return true;
}

void PlacementTarget::report_left_out(const std::vector<bundle::PayloadFile>& files) {
  std::vector<std::string> lines;
  for (const auto& file : files) {
    const auto key = bundle::path_key(file.path);
    if (came_.contains(key)) continue;
    const auto verdict = checked_.find(key);
    if (verdict != checked_.end() && verdict->second == Installed::InPlace) continue;
    const bool missing = verdict != checked_.end() && verdict->second == Installed::Missing;
    lines.push_back("install warning: payload leaves out " + file.path +
                    (missing ? ": not installed" : ": the installed file differs from its manifest"));
  }
  log_all(lines);
}

// To be called after the last `commit`. That call returns while files may still be in hand, and
// the wait here is what lets `collect` see their failures.
base::Status PlacementTarget::finish() {
  ahead_.reset();  // made for entries that never came: removed
  if (finisher_) finisher_->wait_idle();
  return collect();
}

std::span<std::uint8_t> PlacementTarget::buffer() {
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  return buffer_;
}

base::Result<std::unique_ptr<bundle::Destination>> PlacementTarget::prepare(const bundle::PayloadFile& file) {
  const auto destination = root_.shown(file.path);
  came_.insert(bundle::path_key(file.path));
  // Found to differ by check_installed: not hashed again. Found missing: not
  // looked at again; a link planted since is refused by the open.
  std::optional<Installed> known;
  if (const auto checked = checked_.find(bundle::path_key(file.path));
      checked != checked_.end() && checked->second != Installed::InPlace) {
    known = checked->second;
    checked_.erase(checked);
  }
  if (known == Installed::Missing && ahead_) {
    if (auto made = ahead_->take(file)) return made;
  }
  // One walk down to the file's directory: each is looked at once, for a link
  // and, when missing, to be made.
  const auto directory = destination.parent_path();
  auto made = root_.directory(directory_of(file.path), true);
  if (!made && base::is_link_refusal(made.error())) return base::fail(made.error());
  if (!made || !*made) {
    const auto text = made ? std::string("it keeps being removed") : made.error();
    return base::fail("create directory " + base::shown_path(directory) + ": " + text);
  }
  base::FileStatus status;
  if (known != Installed::Missing) {
    auto found = root_.status(file.path);
    if (!found) return base::fail("write " + base::shown_path(destination) + ": " + found.error());
    if (found->kind == base::FileKind::Link) {
      return base::fail(base::link_refused_text(destination));
    }
    status = *found;
  }
  if (!known && status.kind == base::FileKind::RegularFile && status.size == file.size) {
    auto in = root_.open_input(file.path);
    auto digest = in ? base::read_and_hash(*in, buffer(), [](auto) { return base::Status{}; })
                     : base::Result<base::Sha256Digest>(std::unexpected(in.error()));
    if (digest && base::to_hex(*digest) == base::ascii_lower(file.sha256)) {
      hooks_.log("unchanged program file skipped: path=" + file.path);
      finisher().submit(std::nullopt, {}, file);
      if (auto s = collect(); !s) return base::fail(s.error());
      return std::unique_ptr<bundle::Destination>();
    }
  }

  if (hooks_.checked) hooks_.checked(file.path);
  // The running installer cannot be overwritten, but it can be renamed.
  std::optional<std::string> moved_aside;
  if (status.kind != base::FileKind::Missing && is_running_image(file.path)) {
    const auto aside =
        sibling_path(file.path, replaced_image_name(file_name_of(file.path), base::current_process_id()));
    if (auto s = move_running_image(root_, file.path, aside); !s) {
      return base::fail("move running installer " + base::shown_path(destination) + " aside: " + s.error());
    }
    moved_aside = aside;
  }
  auto opened = open_waiting(file.path, destination);
  if (!opened && moved_aside) (void)move_running_image(root_, *moved_aside, file.path);
  return opened;
}

// Success means handed over, not finished, and an error may belong to an earlier file.
base::Status PlacementTarget::commit(const bundle::PayloadFile& file,
                                     std::unique_ptr<bundle::Destination> destination) {
  if (destination) {
    // The cast holds because `open_waiting` and `make_missing`, which make this target's
    // destinations, both make a `FileDestination`.
    auto& written = static_cast<FileDestination&>(*destination);
    finisher().submit(written.take_file(), written.path(), file,
                      written.record_through() ? FileFinisher::RecordVia::WrittenFile : FileFinisher::RecordVia::Path);
  } else {
    finisher().submit(std::nullopt, {}, file);
  }
  return collect();
}

base::Status PlacementTarget::copy_from_directory(const fs::path& payload_directory, const bundle::PayloadFile& file) {
  if (already_in_place(file)) return {};
  const auto source = bundle::native_path_in(payload_directory, file.path);
  auto status = base::link_status(source);
  if (!status) return base::fail("read payload " + base::shown_path(source) + ": " + status.error());
  if (status->kind == base::FileKind::Link) {
    return base::fail("reparse points are not allowed: " + base::shown_path(source));
  }
  auto in = base::InputFile::open(source);
  if (!in) return base::fail("read payload " + base::shown_path(source) + ": " + in.error());
  auto destination = prepare(file);
  if (!destination) return base::fail(destination.error());
  bool write_failed = false;
  auto digest = base::read_and_hash(*in, this->buffer(), [&](std::span<const std::uint8_t> piece) -> base::Status {
    if (!*destination) return {};
    auto w = (*destination)->write(piece);
    write_failed = !w;
    return w;
  });
  if (!digest && write_failed) return base::fail(digest.error());
  if (!digest) return base::fail("read payload " + base::shown_path(source) + ": " + digest.error());
  if (base::to_hex(*digest) != base::ascii_lower(file.sha256)) {
    if (*destination) (*destination)->discard();
    return base::fail("payload hash mismatch: " + file.path);
  }
  if (*destination) return commit(file, std::move(*destination));
  return {};
}

}  // namespace velmor::platform
