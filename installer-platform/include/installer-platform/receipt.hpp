#pragma once
// The install receipt: the installation's own record of what it put on disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::platform {

inline constexpr std::uint64_t kMaxReceiptSize = 32ull * 1024 * 1024;
inline constexpr std::uint32_t kReceiptSchemaVersion = 2;

struct ReceiptRegistration {
  std::string channel;
  std::string display_name;
  std::string uninstall_registry_key;
  bool operator==(const ReceiptRegistration&) const = default;
};

struct InstallReceipt {
  std::vector<std::string> generated_files;
  std::string install_location;
  bundle::PayloadManifest manifest;
  ReceiptRegistration registration;
  std::uint32_t schema_version = kReceiptSchemaVersion;
  bool operator==(const InstallReceipt&) const = default;
};

// The first rule the receipt breaks, as its text.
base::Status validate_receipt(const InstallReceipt& receipt);

// Strict read (unknown, duplicate, missing keys refused), then validation.
base::Result<InstallReceipt> parse_receipt(std::string_view bytes);

// Compact JSON with the keys in their fixed order.
std::string serialize_receipt(const InstallReceipt& receipt);

// Nothing when no file is there; an error for anything else that is wrong
// (a link is refused). Read relative to `root`'s handle.
base::Result<std::optional<InstallReceipt>> load_receipt(const base::HeldDirectory& root, std::string_view file_name);
// The same for the receipt at `path`, its directory opened for the read.
base::Result<std::optional<InstallReceipt>> load_receipt(const std::filesystem::path& path);

// The receipt an installation writes: the installed manifest, the files the
// installer generates beside it, the directory and the registration.
// Fails for a directory whose name is not valid Unicode.
base::Result<InstallReceipt> make_receipt(const std::filesystem::path& install_directory,
                                          const bundle::PayloadManifest& manifest,
                                          const ReceiptRegistration& registration);

// "<receipt>.json.pending": the target's extension replaced.
std::filesystem::path receipt_pending_path(const std::filesystem::path& target);

// Validates, then replaces "<root>/<receiptFileName>" atomically, relative
// to `root`'s handle.
base::Status write_receipt(const base::HeldDirectory& root, const bundle::PayloadManifest& manifest,
                           const ReceiptRegistration& registration);

}  // namespace velmor::platform
