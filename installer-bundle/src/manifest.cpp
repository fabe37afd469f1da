/*
 * Turns the JSON text of a payload manifest into a PayloadManifest whose paths, hashes and sizes
 * have been checked, together with the sum of its file sizes. load_manifest reads a file and hands
 * its bytes to parse_manifest, which decodes them by the two schemas and then runs
 * validate_manifest. check_published_manifest takes a manifest that is already decoded and
 * compares its identity and version before running the same validation. Validation stops at the
 * first broken rule, so the order of its checks decides which error is reported.
 */
#include "installer-bundle/manifest.hpp"

#include <functional>
#include <string_view>
#include <unordered_set>

#include "installer-base/file_status.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/json_reader.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/payload_archive.hpp"
#include "installer-bundle/safe_path.hpp"

namespace velmor::bundle {

namespace json = base::json;

// The pointer parameter is unnamed and never read; its type alone picks this overload. The sha256
// is taken as text here, and its form is tested in validate_manifest.
const json::Schema& json_schema(const PayloadFile*) {
  static constexpr json::Field fields[] = {
      json::required<&PayloadFile::path>("path"),
      json::required<&PayloadFile::size>("size"),
      json::required<&PayloadFile::sha256>("sha256"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Refuse};
  return schema;
}

namespace {

// An empty result accepts the value. The comparison is exact, so "X64" is refused just as "arm64"
// is.
json::Problem check_architecture(const std::string& architecture) {
  if (architecture == "x64") return {};
  return "unknown variant `" + architecture + "`, expected `x64`";
}

}  // namespace

// Only the architecture has a value check attached to its field. The schema version, the paths and
// the file list are judged in validate_manifest, after decoding.
const json::Schema& json_schema(const PayloadManifest*) {
  static constexpr json::Field fields[] = {
      json::required<&PayloadManifest::schema_version>("schemaVersion"),
      json::required<&PayloadManifest::product_id>("productId"),
      json::required<&PayloadManifest::version>("version"),
      json::checked<&PayloadManifest::architecture, &check_architecture>("architecture"),
      json::required<&PayloadManifest::entry_executable>("entryExecutable"),
      json::required<&PayloadManifest::receipt_file_name>("receiptFileName"),
      json::required<&PayloadManifest::files>("files"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Refuse};
  return schema;
}

// The subject is a field name for EmptyField and a path for the other kinds that print it. The
// return after the switch serves a kind that has no case.
std::string PayloadManifestError::text() const {
  switch (kind_) {
    case Kind::UnsupportedSchema:
      return "payload manifest schema version must be 1";
    case Kind::EmptyField:
      return "payload manifest field " + subject_ + " must not be empty";
    case Kind::TooManyFiles:
      return "payload contains too many files";
    case Kind::UnsafePath:
      return unsafe_path_text(subject_);
    case Kind::DuplicatePath:
      return "payload path is duplicated: " + subject_;
    case Kind::InvalidHash:
      return "payload sha256 is invalid for: " + subject_;
    case Kind::TotalSizeOverflow:
      return "payload total size overflowed";
    case Kind::MissingEntry:
      return "entry executable is missing from payload: " + subject_;
    case Kind::ReceiptCollision:
      return "install receipt collides with a payload file: " + subject_;
  }
  return "payload manifest is invalid";
}

// Returns the sum of all file sizes, or the first rule broken. The first loop fills the key sets,
// and the directory, entry and receipt checks after it need them complete.
std::expected<std::uint64_t, PayloadManifestError> validate_manifest(const PayloadManifest& m) {
  using Kind = PayloadManifestError::Kind;
  const auto error = [](Kind kind, std::string subject = {}) {
    return std::unexpected(PayloadManifestError(kind, std::move(subject)));
  };
  if (m.schema_version != 1) return error(Kind::UnsupportedSchema);
  if (base::trim_white_space(m.product_id).empty()) return error(Kind::EmptyField, "productId");
  if (base::trim_white_space(m.version).empty()) return error(Kind::EmptyField, "version");
  if (!is_safe_relative_path(m.entry_executable)) return error(Kind::UnsafePath, m.entry_executable);
  if (!is_safe_relative_path(m.receipt_file_name)) return error(Kind::UnsafePath, m.receipt_file_name);
  // Tested before the sets reserve room for the list, so its length cannot drive a large
  // allocation.
  if (m.files.size() > kMaxPayloadFiles) return error(Kind::TooManyFiles);

  // Looked up by views of longer keys, so a prefix is never copied.
  struct KeyHash {
    using is_transparent = void;
    // Stored strings and looked-up views both hash as string_view, so equal text gives equal
    // hashes, which lookup by view depends on.
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;
  // The path keys, and the names as NTFS compares them: a pair that only
  // the file system takes for one file is a duplicate as well.
  KeySet keys, names;
  keys.reserve(m.files.size());
  names.reserve(m.files.size());
  std::uint64_t total = 0;
  for (const auto& file : m.files) {
    // Longer than an archive entry can name: no container could carry it.
    if (!is_safe_relative_path(file.path) || file.path.size() > kMaxArchivePathLength) {
      return error(Kind::UnsafePath, file.path);
    }
    // "Bin\App.dll" and "bin/app.dll" share the path key "bin/app.dll", so the second is refused
    // by the first set. "s.dll" and "ſ.dll" have different path keys but one name key, so the
    // second set refuses them.
    if (!keys.insert(path_key(file.path)).second || !names.insert(name_key(file.path)).second) {
      return error(Kind::DuplicatePath, file.path);
    }
    // The digest itself is thrown away; parsing only proves that the text has the right form.
    base::Sha256Digest digest;
    if (!base::parse_sha256_hex(file.sha256, digest)) return error(Kind::InvalidHash, file.path);
    // Compares with the room left, because the sum itself could wrap. With a total of UINT64_MAX -
    // 5, a size of 5 still fits and 6 is refused.
    if (file.size > UINT64_MAX - total) return error(Kind::TotalSizeOverflow);
    total += file.size;
  }
  // A file cannot also be the directory of another: that payload could
  // never be placed whole, so it is refused before anything is written.
  // Case mapping never reaches across a separator, so the key of a directory
  // is the path's key up to the same separator: one key per path, not one per
  // directory, keeps deep paths linear.
  for (const auto& file : m.files) {
    const auto key = path_key(file.path);
    const auto name = name_key(file.path);
    // Each spelling needs its own position, since case mapping can change the byte length: "İ/a"
    // has its slash at byte 2, but its lower-case key has it at byte 3. The three positions
    // advance together, one separator at a time.
    auto key_pos = key.find('/');
    auto name_pos = name.find('/');
    for (auto pos = file.path.find_first_of("/\\"); pos != std::string::npos;
         pos = file.path.find_first_of("/\\", pos + 1), key_pos = key.find('/', key_pos + 1),
              name_pos = name.find('/', name_pos + 1)) {
      // For "a/b/c" this tests "a" and then "a/b", never the full path, which would find itself.
      // If "a" is also a listed file, the error names "a".
      if (keys.contains(std::string_view(key).substr(0, key_pos)) ||
          names.contains(std::string_view(name).substr(0, name_pos))) {
        return error(Kind::DuplicatePath, file.path.substr(0, pos));
      }
    }
  }
  // The entry executable must match a listed file by path key, so case and slash style may differ.
  // The receipt is refused if either kind of key matches.
  if (!keys.contains(path_key(m.entry_executable))) return error(Kind::MissingEntry, m.entry_executable);
  if (keys.contains(path_key(m.receipt_file_name)) || names.contains(name_key(m.receipt_file_name))) {
    return error(Kind::ReceiptCollision, m.receipt_file_name);
  }
  return total;
}

// The total is stored only after validation succeeds, so a returned ValidatedManifest has passed
// both steps.
base::Result<ValidatedManifest> parse_manifest(std::string_view bytes) {
  ValidatedManifest out;
  if (auto status = json::decode_document(bytes, out.manifest); !status) return base::fail(status.error());
  auto total = validate_manifest(out.manifest);
  if (!total) return base::fail(total.error().text());
  out.total_size = *total;
  return out;
}

base::Result<ValidatedManifest> load_manifest(const std::filesystem::path& path) {
  auto status = base::link_status(path);
  if (!status) return base::fail(status.error());
  if (status->kind == base::FileKind::Missing) {
    return base::fail(base::system_error_text(2));  // ERROR_FILE_NOT_FOUND / ENOENT alike
  }
  // The size is limited before it is used to allocate the buffer below.
  if (status->kind != base::FileKind::RegularFile || status->size > kMaxManifestFileSize) {
    return base::fail("payload manifest must be a regular file no larger than 16 MiB");
  }
  // InputFile reports the system's own error text on open and read failures.
  auto file = base::InputFile::open(path);
  if (!file) return base::fail(file.error());
  std::string bytes(static_cast<std::size_t>(status->size), '\0');
  // A file that grew meanwhile is read only up to the limit checked above.
  auto n = file->read_full({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  if (!n) return base::fail(n.error());
  // A file that shrank gives fewer bytes than its status said. If 500 were expected and 480 read,
  // 20 NUL characters would otherwise trail the JSON text.
  bytes.resize(*n);
  return parse_manifest(bytes);
}

// These are exact comparisons: unlike the path keys above, a difference in case or slash style
// counts as a mismatch.
base::Status check_manifest_identity(const PayloadManifest& m, const ManifestIdentity& expected) {
  if (m.product_id != expected.product_id || m.entry_executable != expected.application_executable ||
      m.receipt_file_name != expected.receipt_file_name) {
    return base::fail("payload manifest identity does not match application configuration");
  }
  return {};
}

// Identity and version come first, so a manifest for another product or release is reported as
// such even if its file list is also invalid.
base::Result<std::uint64_t> check_published_manifest(const PayloadManifest& m, const ManifestIdentity& expected,
                                                     std::string_view release_version) {
  if (auto identity = check_manifest_identity(m, expected); !identity) return base::fail(identity.error());
  if (m.version != release_version) return base::fail("downloaded installer version differs from the update policy");
  auto total = validate_manifest(m);
  if (!total) return base::fail(total.error().text());
  return *total;
}

}  // namespace velmor::bundle
