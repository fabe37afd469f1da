/*
 * Turns an install receipt into JSON and back, and reads and writes it in the installation
 * directory. On the way out, make_receipt builds the record, validate_receipt checks it and
 * serialize_receipt produces the text that replaces the file. On the way in, load_receipt bounds
 * the size, then parse_receipt decodes the bytes against the schemas and runs the same validation.
 * Both directions share validate_receipt, so a rule added there applies to new receipts and also
 * to those already on disk. A missing receipt is an empty optional, while a malformed one is an
 * error.
 */
#include "installer-platform/receipt.hpp"

#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_set>

#include "installer-base/file_status.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/json_reader.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/registration.hpp"
#include "installer-platform/state_files.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::platform {

namespace json = base::json;
namespace fs = std::filesystem;

// The pointer parameter has no name because only its type matters: it selects the overload for the
// struct being decoded.
const json::Schema& json_schema(const ReceiptRegistration*) {
  static constexpr json::Field fields[] = {
      json::required<&ReceiptRegistration::channel>("channel"),
      json::required<&ReceiptRegistration::display_name>("displayName"),
      json::required<&ReceiptRegistration::uninstall_registry_key>("uninstallRegistryKey"),
  };
  // The schema refers to the field array and is returned by reference, so both need static storage
  // to outlive the call.
  static constexpr json::Schema schema{fields, json::UnknownKeys::Refuse};
  return schema;
}

// These names must match the keys serialize_receipt writes. A field added to only one side makes
// parse_receipt refuse the receipts this code produces, either as a missing key or as an unknown
// one.
const json::Schema& json_schema(const InstallReceipt*) {
  static constexpr json::Field fields[] = {
      json::required<&InstallReceipt::generated_files>("generatedFiles"),
      json::required<&InstallReceipt::install_location>("installLocation"),
      json::required<&InstallReceipt::manifest>("manifest"),
      json::required<&InstallReceipt::registration>("registration"),
      json::required<&InstallReceipt::schema_version>("schemaVersion"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Refuse};
  return schema;
}

namespace {

// Text made only of white space counts as empty here. Unlike the check used for registration
// values, this one sets no length limit.
bool is_plain_text(std::string_view s) { return !base::trim_white_space(s).empty() && !base::has_control_character(s); }

}  // namespace

// Checks run in order and the first failure is returned, so later ones may rely on earlier ones:
// the manifest is already valid when its receipt name and product id are used below.
base::Status validate_receipt(const InstallReceipt& r) {
  if (r.schema_version != kReceiptSchemaVersion) return base::fail("schema version must be 2");
  if (auto m = bundle::validate_manifest(r.manifest); !m) return base::fail(m.error().text());
  if (!is_absolute_normalized_path(r.install_location)) {
    return base::fail("install location must be an absolute normalized path");
  }
  // Both sets grow as the list is walked. A generated path must be new under its path key and
  // under its name key, and the path keys are used again after the loop.
  std::unordered_set<std::string> keys, names;
  for (const auto& path : r.generated_files) {
    if (!bundle::is_safe_relative_path(path)) return base::fail(bundle::unsafe_path_text(path));
    if (!keys.insert(bundle::path_key(path)).second || !names.insert(bundle::name_key(path)).second) {
      return base::fail("generated path is duplicated: " + path);
    }
  }
  // The receipt has to list itself among the generated files. The comparison uses path keys, the
  // same form in which uninstall recognizes the receipt to hold it back until last.
  if (!keys.contains(bundle::path_key(r.manifest.receipt_file_name))) {
    return base::fail("generated paths must own the receipt file");
  }
  const std::pair<const std::string*, const char*> fields[] = {
      {&r.registration.channel, "channel"},
      {&r.registration.display_name, "display name"},
      {&r.registration.uninstall_registry_key, "uninstall registry key"},
  };
  for (const auto& [value, label] : fields) {
    if (!is_plain_text(*value)) return base::fail(std::string(label) + " is invalid");
  }
  if (!is_valid_shortcut_name(r.registration.display_name)) {
    return base::fail("shortcut name is unsafe: " + r.registration.display_name);
  }
  // Lowercasing both sides makes the comparison ignore ASCII case. For product id "Acme",
  // "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ACME" passes; the backslash that ends the
  // prefix also serves as the one that starts the suffix.
  const auto key = base::ascii_lower(r.registration.uninstall_registry_key);
  if (!key.starts_with("software\\microsoft\\windows\\currentversion\\uninstall\\") ||
      !key.ends_with("\\" + base::ascii_lower(r.manifest.product_id))) {
    return base::fail("uninstall registry key does not match the product");
  }
  return {};
}

base::Result<InstallReceipt> parse_receipt(std::string_view bytes) {
  InstallReceipt r;
  // Decoding fills the struct only by shape; the rules that tie fields together are checked by
  // validate_receipt afterwards.
  if (auto s = json::decode_document(bytes, r); !s) return base::fail(s.error());
  if (auto s = validate_receipt(r); !s) return base::fail(s.error());
  return r;
}

// The ordered JSON type keeps keys in the order written here, so equal receipts give identical
// bytes. The text is compact, with no indentation.
std::string serialize_receipt(const InstallReceipt& r) {
  using ordered = nlohmann::ordered_json;
  ordered files = ordered::array();
  for (const auto& f : r.manifest.files) files.push_back({{"path", f.path}, {"sha256", f.sha256}, {"size", f.size}});
  const ordered doc = {
      {"generatedFiles", r.generated_files},
      {"installLocation", r.install_location},
      {"manifest",
       {{"architecture", "x64"},
        {"entryExecutable", r.manifest.entry_executable},
        {"files", std::move(files)},
        {"productId", r.manifest.product_id},
        {"receiptFileName", r.manifest.receipt_file_name},
        {"schemaVersion", r.manifest.schema_version},
        {"version", r.manifest.version}}},
      {"registration",
       {{"channel", r.registration.channel},
        {"displayName", r.registration.display_name},
        {"uninstallRegistryKey", r.registration.uninstall_registry_key}}},
      {"schemaVersion", r.schema_version},
  };
  return doc.dump();
}

// Returns an empty optional only when the file does not exist. Something else under that name, an
// oversized file or unreadable content is an error, so callers can tell "not installed" from
// "damaged".
base::Result<std::optional<InstallReceipt>> load_receipt(const base::HeldDirectory& root, std::string_view file_name) {
  // Not followed through a link: a receipt is this installation's own file.
  const auto status = root.status(file_name);
  if (!status) return base::fail(status.error());
  if (status->kind == base::FileKind::Missing) return std::optional<InstallReceipt>();
  // This first check turns away directories, links and oversized files before anything is opened.
  // The size is checked again on the open file because it may have changed in between.
  if (status->kind != base::FileKind::RegularFile || status->size > kMaxReceiptSize) {
    return base::fail("receipt is not a regular file or exceeds 32 MiB");
  }
  auto file = root.open_input(file_name);
  if (!file) return base::fail(file.error());
  // The size read from the open file: what is read is what was measured.
  auto size = file->length();
  if (!size) return base::fail(size.error());
  if (*size > kMaxReceiptSize) return base::fail("receipt is not a regular file or exceeds 32 MiB");
  // The limit checked above also bounds this allocation, at 32 MiB.
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  auto n = file->read_full({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  if (!n) return base::fail(n.error());
  // Cuts the buffer to the bytes really read, so that a file that shrank after being measured
  // leaves no trailing zeros for the JSON parser.
  bytes.resize(*n);
  auto receipt = parse_receipt(bytes);
  if (!receipt) return base::fail(receipt.error());
  return std::optional<InstallReceipt>(std::move(*receipt));
}

// Splits the path so that the read goes through a held directory like the other overload. A
// missing parent directory means no receipt, just as a missing file does.
base::Result<std::optional<InstallReceipt>> load_receipt(const fs::path& path) {
  auto root = base::HeldDirectory::open_existing(path.parent_path());
  if (!root) return base::fail(root.error());
  if (!*root) return std::optional<InstallReceipt>();
  return load_receipt(**root, base::os_to_utf8_lossy(path.filename().native()));
}

base::Result<InstallReceipt> make_receipt(const fs::path& install_directory, const bundle::PayloadManifest& manifest,
                                          const ReceiptRegistration& registration) {
  // The strict conversion refuses a path that has no exact UTF-8 form; a lossy one would record a
  // location that does not exist.
  auto location = base::os_to_utf8(install_directory.native());
  if (!location) return base::fail("install location must be an absolute normalized path");
  InstallReceipt r;
  // The token file is listed whether or not a token gets written, so uninstall looks for it in
  // either case. The receipt names itself here because validate_receipt demands it.
  r.generated_files = {manifest.receipt_file_name, std::string(kChannelFileName), std::string(kInstallStateFileName),
                       std::string(kTokenFileName)};
  r.install_location = std::move(*location);
  r.manifest = manifest;
  // Matches the constant serialize_receipt writes, so the record in memory agrees with the one on
  // disk.
  r.manifest.architecture = "x64";
  r.registration = registration;
  return r;
}

// Replaces the last extension: "receipt.json" becomes "receipt.json.pending", and "receipt.dat"
// would become the same name. Uninstall calls this too, to find a leftover of an interrupted
// write, so both must keep using one rule.
fs::path receipt_pending_path(const fs::path& target) {
  auto pending = target;
  pending.replace_extension(".json.pending");
  return pending;
}

base::Status write_receipt(const base::HeldDirectory& root, const bundle::PayloadManifest& manifest,
                           const ReceiptRegistration& registration) {
  const auto receipt = make_receipt(root.path(), manifest, registration);
  if (!receipt) return base::fail(receipt.error());
  // Validating before the write leaves an existing receipt untouched when the new one would be
  // refused on loading.
  if (auto s = validate_receipt(*receipt); !s) return s;
  const auto pending = receipt_pending_path(base::utf8_to_os(manifest.receipt_file_name));
  return root.replace_file(manifest.receipt_file_name, base::os_to_utf8_lossy(pending.native()),
                           serialize_receipt(*receipt));
}

}  // namespace velmor::platform
