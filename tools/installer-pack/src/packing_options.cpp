/*
 * Turns command-line options into manifest fields and compression settings, and a directory into a
 * hashed payload. The option tables describe what the parser accepts, the two read functions check
 * the values and fill in defaults, and scan_and_hash takes the finished fields through scanning,
 * an optional uninstaller and hashing. Bad options are usage errors, while trouble with the files
 * comes back as a base::Result error.
 */
#include "packing_options.hpp"

#include <algorithm>
#include <string>

#include "installer-bundle/payload_stream.hpp"
#include "installer-download/version_number.hpp"
#include "progress_bar.hpp"
#include "uninstaller_entry.hpp"

namespace velmor::pack {

namespace {

// Chosen from scripts/bench compression: see the README's table.
constexpr int kDefaultLevel = 19;
// Applies when --long is absent: a window of 2^26 bytes, or 64 MiB. A bare --long takes the "27"
// from its option spec instead, which is 128 MiB.
constexpr int kDefaultLongWindowLog = 26;
// zstd's smallest window; 0 turns matching off.
constexpr int kMinLongWindowLog = 10;

constexpr OptionSpec kManifestOptions[] = {
    {"--version", Arity::Value, "TEXT", "version of the client (required): 2 to 4 dot-separated numbers"},
    {"--product-id", Arity::Value, "TEXT", "product identity (default velmor)"},
    {"--entry", Arity::Value, "PATH", "the client's main executable (default velmor.exe)"},
    {"--receipt", Arity::Value, "NAME",
     "install receipt file name (default .velmor-install-receipt.json);\n"
     "the three must be what the installers of an environment require"},
};

constexpr OptionSpec kCompressionOptions[] = {
    {"--level", Arity::Value, "N", "zstd level, 1 to 22 (default 19)"},
    // What --long alone means is what zstd's own tool makes of it.
    {"--long", Arity::OptionalValue, "WINDOWLOG",
     "long-distance matching with a 2^WINDOWLOG byte window, 10 to 27,\n"
     "0 for none (default 26; 27 without a value); the installer\n"
     "holds that window while installing",
     "27"},
    {"--threads", Arity::Value, "N", "compression threads (default: all); the output does not depend on it"},
};

}  // namespace

std::span<const OptionSpec> manifest_option_specs() { return kManifestOptions; }
std::span<const OptionSpec> compression_option_specs() { return kCompressionOptions; }

// Starts from the first environment's identity, lets options replace single fields, then checks
// the outcome. publishable must not be empty, because front() is read without a test.
CommandResult<ManifestFields> read_manifest_fields(const Arguments& a,
                                                   std::span<const ReleaseEnvironment> publishable) {
  ManifestFields f;
  const auto& defaults = publishable.front().identity;
  f.product_id = defaults.product_id;
  f.entry_executable = defaults.application_executable;
  f.receipt_file_name = defaults.receipt_file_name;
  auto version = a.required_text("--version");
  if (!version) return std::unexpected(version.error());
  f.version = std::move(*version);
  // Pairs each option with the field it overrides. An option that was not given leaves the default
  // in place; an error in reading one ends the function.
  for (auto [option, field] : {std::pair{"--product-id", &f.product_id}, std::pair{"--entry", &f.entry_executable},
                               std::pair{"--receipt", &f.receipt_file_name}}) {
    auto given = a.text(option);
    if (!given) return std::unexpected(given.error());
    if (*given) *field = std::move(**given);
  }
  // What no policy could publish or no installer would install is not packed.
  if (!download::is_version_number(f.version)) {
    return usage_error("--version must be 2 to 4 dot-separated numbers of 1 to 6 digits: " + f.version);
  }
  const bundle::ManifestIdentity identity{f.product_id, f.entry_executable, f.receipt_file_name};
  // The three values must match one environment as a whole. The product id of one combined with
  // the receipt name of another is refused, even though each is valid in its place.
  if (std::none_of(publishable.begin(), publishable.end(), [&](const auto& e) { return e.identity == identity; })) {
    std::string required;
    // Collects what would be accepted, as "name: identity" parts with "; " between them, for the
    // error text.
    for (const auto& e : publishable)
      required += (required.empty() ? "" : "; ") + e.name + ": " + shown_identity(e.identity);
    return usage_error("--product-id, --entry and --receipt give " + shown_identity(identity) +
                       ", which no installer accepts (" + required + ")");
  }
  return f;
}

CommandResult<CompressionOptions> read_compression_options(const Arguments& a) {
  const auto window_log = a.number("--long", kDefaultLongWindowLog, 0, bundle::kMaxWindowLog);
  if (!window_log) return std::unexpected(window_log.error());
  // The range check above lets through 0 to the maximum, but 1 to 9 lie below the smallest window.
  // So 0 passes as off, 5 is refused here and 10 is the first real window.
  if (*window_log != 0 && *window_log < kMinLongWindowLog) {
    return usage_error("--long must be 0 or a number from " + std::to_string(kMinLongWindowLog) + " to " +
                       std::to_string(bundle::kMaxWindowLog));
  }
  const auto level = a.number("--level", kDefaultLevel, 1, 22);
  if (!level) return std::unexpected(level.error());
  // 0 is the value when the option is absent, which the help describes as using all threads.
  const auto threads = a.number("--threads", 0, 0, 256);
  if (!threads) return std::unexpected(threads.error());
  // Filled by position: level, threads, window log. This is not the order in which they were read,
  // and swapped numbers would still compile.
  return CompressionOptions{*level, *threads, *window_log};
}

base::Result<ScannedPayload> scan_and_hash(const std::filesystem::path& dir, const ManifestFields& fields,
                                           const std::optional<std::filesystem::path>& uninstaller_stub) {
  auto files = scan_payload_directory(dir, fields.receipt_file_name);
  if (!files) return base::fail(files.error());
  // Has to happen before the manifest is built, so that an added uninstaller is listed and hashed
  // like the other files.
  if (uninstaller_stub) {
    auto uninstaller = uninstaller_path();
    if (!uninstaller) return base::fail(uninstaller.error());
    if (auto added = add_uninstaller(*files, *uninstaller_stub, *uninstaller); !added) {
      return base::fail(added.error());
    }
  }
  ProgressBar bar("hashing");
  auto manifest = build_manifest(*files, fields, [&](auto done, auto total) { bar.update(done, total); });
  if (!manifest) return base::fail(manifest.error());
  // The file list travels with the manifest, whose entries build_manifest made from it in the same
  // order.
  return ScannedPayload{std::move(*files), std::move(*manifest)};
}

}  // namespace velmor::pack
