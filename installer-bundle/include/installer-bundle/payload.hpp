#pragma once
// Reading a payload twice: inspection (header and manifest only) and
// extraction (every file, checked against the manifest, into a target).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-bundle/payload_archive.hpp"
#include "installer-bundle/update_package.hpp"

namespace velmor::bundle {

enum class ContainerKind { InstallerArchive, UpdatePackage };

// What inspection hands to extraction.
struct PayloadDescriptor {
  std::filesystem::path source;
  // The open file the payload was inspected through; when set, extraction
  // reads through it (a duplicate) and never opens `source` again.
  std::shared_ptr<const base::InputFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  ContainerKind kind = ContainerKind::InstallerArchive;
  ValidatedManifest manifest;
};

// Nothing when the executable carries no bundle.
base::Result<std::optional<PayloadDescriptor>> inspect_bundle_payload(const std::filesystem::path& executable);
// The same through an open file (kept by the descriptor); `executable` only
// names it.
base::Result<std::optional<PayloadDescriptor>> inspect_bundle_payload(std::shared_ptr<const base::InputFile> file,
                                                                      const std::filesystem::path& executable);

// A .tar.zst file of its own; fails with "file is not an update package"
// unless it starts with the zstd frame magic.
base::Result<PayloadDescriptor> inspect_update_package(const std::filesystem::path& path);
// The same through an open file (kept by the descriptor); `path` only names it.
base::Result<PayloadDescriptor> inspect_update_package(std::shared_ptr<const base::InputFile> file,
                                                       const std::filesystem::path& path);

// A payload reopened for extraction, its manifest read again and found equal
// to the inspected one.
class OpenedPayload {
 public:
  struct State;
  explicit OpenedPayload(std::unique_ptr<State> state);
  OpenedPayload(OpenedPayload&&) noexcept;
  OpenedPayload& operator=(OpenedPayload&&) noexcept;
  ~OpenedPayload();
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

base::Result<OpenedPayload> open_for_extraction(const PayloadDescriptor& descriptor);

// Streams every file through SHA-256 into `target`, but those the target
// already has in place; nothing is written before the manifest of this pass
// has been validated and compared.
base::Status extract(OpenedPayload& payload, ExtractionTarget& target, const ExtractionProgress& progress = {});

}  // namespace velmor::bundle
