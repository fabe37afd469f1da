/*
 * Turns a downloaded delta into an in-place change of the installation. examine_delta reads the
 * delta through a duplicate of the stored file's handle, checks it against the configuration and
 * the release, and puts a DeltaChange into the artifact. Its apply() then checks for a refusal,
 * stages and commits, in that order, so replacing starts only once staging has succeeded. The same
 * object can supply the full package instead.
 */
#include "installer-app/delta_change.hpp"

#include <optional>

#include "installer-app/download_examination.hpp"
#include "installer-delta/delta_format.hpp"
#include "installer-delta/delta_installation.hpp"
#include "installer-delta/delta_refusal.hpp"

namespace velmor::app {

namespace {

// Both libraries define the suffix of staged files; the build stops if the two ever differ.
static_assert(platform::kStagedSuffix == delta::kStagedSuffix);

class DeltaChange final : public platform::InPlaceChange, public FullPackageFallback {
 public:
  DeltaChange(base::InputFile file, delta::Delta delta, std::string installed_version,
              download::DownloadedInstaller stored, presentation::ApplicationConfiguration configuration)
      : file_(std::move(file)),
        delta_(std::move(delta)),
        installed_version_(std::move(installed_version)),
        stored_(std::move(stored)),
        configuration_(std::move(configuration)) {}

  // Counts only records that write a file, at the size the manifest gives: two writing records of
  // 10 and 20 bytes and one that writes none give 30.
  std::uint64_t bytes_to_write() const override {
    std::uint64_t total = 0;
    for (const auto& record : delta_.records) {
      if (delta::writes_file(record.kind)) total += delta_.manifest.manifest.files[record.file_index].size;
    }
    return total;
  }

  base::Status apply(const base::HeldDirectory& root, const platform::ChangeHooks& hooks,
                     const std::function<base::Status(std::uint64_t)>& written) override {
    // Compares the delta with the files below root as they are now, so an unsuitable installation
    // is refused before anything is staged.
    if (const auto refusal = delta::delta_refusal(delta_, installed_version_, stored_.release.version,
                                                  delta::installed_files_below(root))) {
      return base::fail(*refusal);
    }
    // Kept in a member, not a local, because replaced_any() can be asked after apply() has
    // returned, a failed commit included.
    installation_.emplace(
        delta_, file_, root,
        delta::InstallationHooks{hooks.check_cancel, hooks.before_replace, hooks.file_access, hooks.replaced});
    if (auto s = installation_->stage(written); !s) return s;
    const auto count = std::to_string(installation_->staged_files());
    // The last line before the first file is replaced.
    if (hooks.log) hooks.log("delta update: " + count + " files staged beside their targets, replacing them");
    if (auto s = installation_->commit(); !s) return s;
    if (hooks.log) hooks.log("delta update: " + count + " files replaced");
    return {};
  }

  bool replaced_any() const override { return installation_ && installation_->replaced_any(); }

  // Obtains the full package only when called, then examines it against the version its own
  // release states, not the delta's.
  base::Result<DownloadArtifact> full_package(download::DownloadObserver& observer) override {
    if (!stored_.full_package) return base::fail("the full package of the release is not known");
    auto full = stored_.full_package(observer);
    if (!full) return base::fail(full.error());
    auto artifact = examine_download(full->path, full->file, full->release.version, configuration_);
    if (!artifact) return base::fail(artifact.error());
    // examine_download is not given the directory, so it is carried over here.
    artifact->directory = full->directory;
    return artifact;
  }

 private:
  // Members are destroyed in reverse order, so the installation built from this file and delta_
  // goes before either of them.
  base::InputFile file_;  // the verified file's own handle
  delta::Delta delta_;
  std::string installed_version_;
  download::DownloadedInstaller stored_;
  presentation::ApplicationConfiguration configuration_;
  // From apply() on; gone with the change, taking what it staged.
  std::optional<delta::DeltaInstallation> installation_;
};

}  // namespace

base::Result<DownloadArtifact> examine_delta(const download::DownloadedInstaller& stored,
                                             const presentation::ApplicationConfiguration& configuration) {
  if (!stored.delta) return base::fail("downloaded file is not a delta");
  // The same open file the download verified, never the path.
  auto file = stored.file->duplicate();
  if (!file) return base::fail(file.error());
  auto read = delta::read_delta(*file);
  if (!read) return base::fail("downloaded delta is unreadable: " + read.error());
  const auto& manifest = read->manifest.manifest;
  if (auto identity = bundle::check_manifest_identity(manifest, configuration.manifest_identity()); !identity) {
    return base::fail(identity.error());
  }
  if (manifest.version != stored.release.version) {
    return base::fail("downloaded installer version differs from the update policy");
  }
  DownloadArtifact artifact;
  // `manifest` refers into `read`, so these copies are taken before `read` is moved into the
  // change below.
  artifact.manifest = manifest;
  artifact.total_size = read->manifest.total_size;
  artifact.source.kind = platform::PayloadSource::Kind::InPlaceChange;
  artifact.source.path = stored.path;
  artifact.source.file = stored.file;
  artifact.source.change = std::make_shared<DeltaChange>(std::move(*file), std::move(*read), stored.delta->base_version,
                                                         stored, configuration);
  return artifact;
}

}  // namespace velmor::app
