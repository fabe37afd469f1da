#pragma once
// The payload manifest: what a full installer carries and how to check it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/json_reader.hpp"
#include "installer-base/result.hpp"

namespace velmor::bundle {

inline constexpr std::string_view kManifestEntryName = "__installer/payload-manifest.json";
inline constexpr std::uint64_t kMaxManifestFileSize = 16ull * 1024 * 1024;
inline constexpr std::size_t kMaxPayloadFiles = 100000;

struct PayloadFile {
  std::string path;  // as written: either slash may separate components
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const PayloadFile&) const = default;
};

struct PayloadManifest {
  std::uint32_t schema_version = 0;
  std::string product_id;
  std::string version;
  std::string architecture;  // only "x64" reads
  std::string entry_executable;
  std::string receipt_file_name;
  std::vector<PayloadFile> files;  // in archive order
  bool operator==(const PayloadManifest&) const = default;
};

class PayloadManifestError {
 public:
  enum class Kind {
    UnsupportedSchema,
    EmptyField,
    TooManyFiles,
    UnsafePath,
    DuplicatePath,
    InvalidHash,
    TotalSizeOverflow,
    MissingEntry,
    ReceiptCollision,
  };
  PayloadManifestError(Kind kind, std::string subject = {}) : kind_(kind), subject_(std::move(subject)) {}
  Kind kind() const { return kind_; }
  // The key, path or value the error is about; empty where none is carried.
  const std::string& subject() const { return subject_; }
  std::string text() const;

 private:
  Kind kind_;
  std::string subject_;
};

// The values of the configuration that a manifest must repeat exactly.
struct ManifestIdentity {
  std::string product_id;
  std::string application_executable;
  std::string receipt_file_name;
  bool operator==(const ManifestIdentity&) const = default;
};

struct ValidatedManifest {
  PayloadManifest manifest;
  std::uint64_t total_size = 0;  // sum of all file sizes
};

// The strict reader's keys of one manifest object, for documents that embed one.
const base::json::Schema& json_schema(const PayloadManifest*);

// Returns the total payload size, or the first rule the manifest breaks.
std::expected<std::uint64_t, PayloadManifestError> validate_manifest(const PayloadManifest& manifest);

// Strict read (unknown, duplicate and missing keys refused) and validation.
// Errors: the reader's text ending with its line and column, or the
// validation text.
base::Result<ValidatedManifest> parse_manifest(std::string_view bytes);

// Refuses directories, links and files over 16 MiB before reading.
base::Result<ValidatedManifest> load_manifest(const std::filesystem::path& path);

// Exact, case-sensitive comparison; fails with
// "payload manifest identity does not match application configuration".
base::Status check_manifest_identity(const PayloadManifest& manifest, const ManifestIdentity& expected);

// What an installer checks of a published artifact's manifest before it
// installs from it: the identity, the version the policy announced (byte for
// byte: "6.1" is not "6.1.0") and the manifest's rules; gives the total size.
// The packer runs the same check on what it publishes.
base::Result<std::uint64_t> check_published_manifest(const PayloadManifest& manifest, const ManifestIdentity& expected,
                                                     std::string_view release_version);

}  // namespace velmor::bundle
