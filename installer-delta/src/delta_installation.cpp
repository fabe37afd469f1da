/*
 * Installs a delta in two phases: stage makes each file to be written under a temporary name
 * beside its target, then commit renames them into place one by one. The phases must stay apart,
 * because a record may read a base file that another record replaces, so no target may change
 * until every file is made. Both work through staged_, which owns the open output files; whatever
 * was not renamed is discarded when staging fails or the object goes away.
 */
#include "installer-delta/delta_installation.hpp"

#include <optional>

#include "installer-base/mapped_file.hpp"
#include "installer-delta/delta_apply.hpp"

namespace velmor::delta {

namespace {

// HeldDirectory's flags, named.
constexpr bool kCreateMissing = true;
constexpr bool kNewOnly = false;  // a leftover is truncated
constexpr bool kReplaceTarget = true;

// Made bytes into the staged file, counted for the progress.
class StagedDestination final : public bundle::Destination {
 public:
  StagedDestination(base::OutputFile& file, const std::function<base::Status(std::uint64_t)>& written)
      : file_(file), written_(written) {}
  // Bytes are reported only once the file has taken them. A failing callback fails the write,
  // which ends the making of this file.
  base::Status write(std::span<const std::uint8_t> bytes) override {
    if (auto s = file_.write(bytes); !s) return s;
    return written_(bytes.size());
  }

 private:
  base::OutputFile& file_;
  const std::function<base::Status(std::uint64_t)>& written_;
};

std::string_view directory_of(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

}  // namespace

DeltaInstallation::DeltaInstallation(const Delta& delta, base::InputFile& delta_file, const base::HeldDirectory& root,
                                     InstallationHooks hooks)
    : delta_(delta), delta_file_(delta_file), root_(root), hooks_(std::move(hooks)) {}

DeltaInstallation::~DeltaInstallation() { discard_staged(); }

// The total that the progress of a successful stage ends at, since each file made must have
// exactly its manifest size.
std::uint64_t DeltaInstallation::bytes_to_write() const {
  std::uint64_t total = 0;
  for (const auto& record : delta_.records) {
    if (writes_file(record.kind)) total += delta_.manifest.manifest.files[record.file_index].size;
  }
  return total;
}

void DeltaInstallation::discard_staged() {
  // Through each file's own handle: its name may lead elsewhere meanwhile.
  for (auto& staged : staged_) {
    // After the rename this handle belongs to the installed file, so discarding it would undo the
    // replacement.
    if (!staged.replaced) (void)staged.file.discard();
  }
  staged_.clear();
}

base::Status DeltaInstallation::stage_one(const Record& record,
                                          const std::function<base::Status(std::uint64_t)>& written) {
  const auto& file = delta_.manifest.manifest.files[record.file_index];
  // The mapping is declared after the file it views and so is destroyed first. Both go when this
  // function returns, before commit replaces anything.
  std::optional<base::InputFile> base_file;
  std::optional<base::MappedFile> mapped;
  if (uses_base(record.kind)) {
    auto opened = root_.open_input(record.base_path);
    if (!opened) return base::fail("base file " + record.base_path + ": " + opened.error());
    base_file.emplace(std::move(*opened));
    auto view = base::MappedFile::map(*base_file);
    if (!view) return base::fail("base file " + record.base_path + ": " + view.error());
    mapped.emplace(std::move(*view));
  }
  const auto directory = directory_of(file.path);
  if (!directory.empty()) {
    if (auto made = root_.directory(directory, kCreateMissing); !made) return base::fail(made.error());
  }
  const auto temporary = file.path + std::string(kStagedSuffix);
  // A file left there by a killed run is truncated; a link there is refused.
  auto output = root_.create_file(temporary, kNewOnly, hooks_.file_access);
  if (!output) return base::fail("stage " + temporary + ": " + output.error().text);
  // Entered in the list before any byte is made, so that discard_staged also reaches a file that
  // fails halfway.
  staged_.push_back(Staged{file.path, temporary, std::move(*output), false});
  auto& staged = staged_.back();
  StagedDestination destination(staged.file, written);
  const std::span<const std::uint8_t> base_bytes = mapped ? mapped->bytes() : std::span<const std::uint8_t>();
  if (auto s = apply_file(delta_, record, delta_file_, base_bytes, destination); !s) return s;
  // Flushed here, while a failure can still call off the whole installation with no target
  // touched.
  if (auto s = staged.file.flush(); !s) return base::fail("stage " + temporary + ": " + s.error());
  return {};
}

base::Status DeltaInstallation::stage(const std::function<base::Status(std::uint64_t written)>& progress) {
  std::uint64_t done = 0;
  // Adds up over all files: after files of 10 and 5 bytes the progress callback has last been
  // given 15.
  const std::function<base::Status(std::uint64_t)> written = [&](std::uint64_t bytes) {
    done += bytes;
    return progress ? progress(done) : base::Status{};
  };
  for (const auto& record : delta_.records) {
    if (!writes_file(record.kind)) continue;
    base::Status s = hooks_.check_cancel ? hooks_.check_cancel() : base::Status{};
    if (s) s = stage_one(record, written);
    if (!s) {
      discard_staged();
      return s;
    }
  }
  return {};
}

// Not all or nothing: a failure at the third file leaves the first two replaced, and the rest stay
// in staged_ for the destructor to discard. The replaced_ count tells how far it came.
base::Status DeltaInstallation::commit() {
  for (auto& staged : staged_) {
    if (hooks_.before_replace) {
      if (auto s = hooks_.before_replace(staged.target); !s) return s;
    }
    if (auto s = root_.rename_into(staged.file.native_handle(), staged.target, kReplaceTarget); !s) {
      return base::fail("replace " + staged.target + ": " + s.error());
    }
    // Set directly after the rename, before the hook runs, so that no later clean-up takes the
    // installed file for a leftover.
    staged.replaced = true;
    ++replaced_;
    if (hooks_.replaced) hooks_.replaced(staged.target, staged.file);
    // Flushed before the rename: closing is all that is left.
    (void)staged.file.flush_and_close();
  }
  staged_.clear();
  return {};
}

}  // namespace velmor::delta
