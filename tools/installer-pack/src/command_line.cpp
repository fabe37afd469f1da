#include "installer-pack/command_line.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "help_texts.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/payload_stream.hpp"
#include "installer-pack/bundle_signing.hpp"
#include "installer-pack/directory_target.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/payload_writers.hpp"
#include "installer-pack/policy_command.hpp"
#include "installer-pack/policy_document.hpp"
#include "installer-pack/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

// Chosen from scripts/bench compression: see the README's table.
constexpr int kDefaultLevel = 19;
constexpr int kDefaultLongWindowLog = 26;
// What --long alone means, as zstd's own tool has it.
constexpr int kPlainLongWindowLog = 27;

struct UsageError {
  std::string text;
};

// Values as the system passed them: paths are used as they are, and only
// text is converted, which must be valid Unicode.
struct Arguments {
  std::vector<base::OsString> positional;
  std::map<std::string, base::OsString> values;
  std::vector<base::OsString> only;
  std::map<std::string, std::vector<base::OsString>> repeated;
  std::set<std::string> flags;
};

// Options that may be given more than once, and options without a value.
const std::set<std::string> kRepeatedOptions = {"--signing-key", "--signature"};
const std::set<std::string> kFlags = {"--print-statement"};

Arguments parse(const std::vector<base::OsString>& args, const std::set<std::string>& value_options) {
  Arguments a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto arg = base::os_to_utf8_lossy(args[i]);
    if (arg == "--long" || arg.starts_with("--long=")) {
      // The one option whose value is optional, so it is joined by "=".
      if (!value_options.contains("--long")) throw UsageError{"unknown option " + arg};
      a.values["--long"] = base::utf8_to_os(arg == "--long" ? std::to_string(kPlainLongWindowLog) : arg.substr(7));
    } else if (kFlags.contains(arg)) {
      if (!value_options.contains(arg)) throw UsageError{"unknown option " + arg};
      a.flags.insert(arg);
    } else if (arg.starts_with("-") && arg != "-") {
      if (!value_options.contains(arg)) throw UsageError{"unknown option " + arg};
      if (i + 1 >= args.size()) throw UsageError{"option " + arg + " needs a value"};
      if (arg == "--only")
        a.only.push_back(args[++i]);
      else if (kRepeatedOptions.contains(arg))
        a.repeated[arg].push_back(args[++i]);
      else
        a.values[arg] = args[++i];
    } else {
      a.positional.push_back(args[i]);
    }
  }
  return a;
}

std::string text(const std::string& option, const base::OsString& value) {
  auto converted = base::os_to_utf8(value);
  if (!converted) throw UsageError{"option " + option + " is not valid Unicode: " + base::os_to_utf8_lossy(value)};
  return std::move(*converted);
}

const base::OsString& required(const Arguments& a, const std::string& option) {
  const auto it = a.values.find(option);
  if (it == a.values.end()) throw UsageError{"missing " + option};
  return it->second;
}

std::string required_text(const Arguments& a, const std::string& option) { return text(option, required(a, option)); }

fs::path required_path(const Arguments& a, const std::string& option) { return fs::path(required(a, option)); }

int number(const Arguments& a, const std::string& option, int fallback, int min, int max) {
  const auto it = a.values.find(option);
  if (it == a.values.end()) return fallback;
  const auto value = base::os_to_utf8_lossy(it->second);
  try {
    std::size_t used = 0;
    const int v = std::stoi(value, &used);
    if (used == value.size() && v >= min && v <= max) return v;
  } catch (const std::exception&) {
  }
  throw UsageError{option + " must be a number from " + std::to_string(min) + " to " + std::to_string(max)};
}

pack::CompressionOptions compression_options(const Arguments& a) {
  const int window_log = number(a, "--long", kDefaultLongWindowLog, 0, bundle::kMaxWindowLog);
  // zstd's smallest window; 0 turns matching off.
  if (window_log != 0 && window_log < 10) {
    throw UsageError{"--long must be 0 or a number from 10 to " + std::to_string(bundle::kMaxWindowLog)};
  }
  return {number(a, "--level", kDefaultLevel, 1, 22), number(a, "--threads", 0, 0, 256), window_log};
}

pack::ManifestFields manifest_fields(const Arguments& a) {
  pack::ManifestFields f;
  f.version = required_text(a, "--version");
  const auto optional_text = [&](const std::string& option, std::string& field) {
    if (auto it = a.values.find(option); it != a.values.end()) field = text(option, it->second);
  };
  optional_text("--product-id", f.product_id);
  optional_text("--entry", f.entry_executable);
  optional_text("--receipt", f.receipt_file_name);
  return f;
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(2) != 0;
#endif
}

// A bar on a terminal; nothing in logs and pipes.
class ProgressBar {
 public:
  explicit ProgressBar(std::string label) : label_(std::move(label)), enabled_(stderr_is_terminal()) {}
  ~ProgressBar() {
    if (shown_) std::fputs("\n", stderr);
  }
  void update(std::uint64_t done, std::uint64_t total) {
    if (!enabled_) return;
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == last_) return;
    last_ = percent;
    shown_ = true;
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r%-16s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(30 - filled, '.').c_str(), percent);
    std::fflush(stderr);
  }

 private:
  std::string label_;
  bool enabled_;
  bool shown_ = false;
  int last_ = -1;
};

base::Result<std::pair<std::vector<pack::SourceFile>, bundle::ValidatedManifest>> scan_and_hash(
    const fs::path& dir, const pack::ManifestFields& fields) {
  auto files = pack::scan_payload_directory(dir, fields.receipt_file_name);
  if (!files) return base::fail(files.error());
  ProgressBar bar("hashing");
  auto manifest = pack::build_manifest(*files, fields, [&](auto d, auto t) { bar.update(d, t); });
  if (!manifest) return base::fail(manifest.error());
  return std::pair(std::move(*files), std::move(*manifest));
}

base::Status run_manifest(const Arguments& a) {
  if (a.positional.size() != 1) throw UsageError{"manifest takes one directory"};
  const auto fields = manifest_fields(a);
  auto packed = scan_and_hash(fs::path(a.positional[0]), fields);
  if (!packed) return base::fail(packed.error());
  const auto out = a.values.contains("-o") ? fs::path(a.values.at("-o")) : fs::path("payload-manifest.json");
  auto status = pack::write_text(out, pack::serialize_manifest(packed->second.manifest));
  if (status)
    std::cout << base::shown_path(out) << ": " << packed->second.manifest.files.size() << " files, "
              << packed->second.total_size << " bytes\n";
  return status;
}

pack::BundleSigningRequest bundle_signing(const Arguments& a, const pack::ManifestFields& fields) {
  pack::BundleSigningRequest request;
  request.product_id = fields.product_id;
  request.version = fields.version;
  request.environment = "prod";
  if (auto it = a.values.find("--environment"); it != a.values.end()) {
    request.environment = text("--environment", it->second);
  }
  if (auto it = a.values.find("--publisher-keys"); it != a.values.end()) request.publisher_keys = fs::path(it->second);
  if (auto it = a.repeated.find("--signing-key"); it != a.repeated.end()) {
    request.signing_keys.assign(it->second.begin(), it->second.end());
  }
  if (auto it = a.repeated.find("--signature"); it != a.repeated.end()) {
    for (const auto& value : it->second) request.signatures.push_back(text("--signature", value));
  }
  return request;
}

base::Status run_bundle(const Arguments& a) {
  if (!a.positional.empty()) throw UsageError{"bundle takes no positional arguments"};
  const auto stub = required_path(a, "--stub");
  const auto payload = required_path(a, "--payload");
  const bool print_statement = a.flags.contains("--print-statement");
  const auto out = print_statement && !a.values.contains("-o") ? fs::path() : required_path(a, "-o");
  const auto fields = manifest_fields(a);
  const auto compression = compression_options(a);
  auto request = bundle_signing(a, fields);
  if (print_statement && (!request.signing_keys.empty() || !request.signatures.empty())) {
    throw UsageError{"--print-statement writes the statement to sign, not a signed full installer"};
  }
  std::optional<std::set<std::string>> only;
  for (const auto& path : a.only) {
    if (!only) only.emplace();
    only->insert(text("--only", path));
  }
  if (auto s = pack::check_stub(stub); !s) return s;
  auto signer = pack::BundleSigner::prepare(std::move(request));
  if (!signer) return base::fail(signer.error());
  auto packed = scan_and_hash(payload, fields);
  if (!packed) return base::fail(packed.error());
  ProgressBar bar("compressing");
  const auto write_payload = [&](pack::ZstdWriter& z) {
    return pack::write_payload_archive(packed->first, packed->second, only, z,
                                       [&](auto d, auto t) { bar.update(d, t); });
  };
  if (print_statement) {
    auto location = pack::bundle_payload_location(stub, compression, write_payload);
    if (!location) return base::fail(location.error());
    const auto statement = signer->statement(*location);
    if (out.empty()) {
      std::cout << statement;
      return {};
    }
    return pack::write_text(out, statement);
  }
  auto status = pack::write_bundle(stub, out, compression, write_payload,
                                   [&](const bundle::BundleLocation& l) { return signer->block(l); });
  if (!status) return status;
  std::cout << base::shown_path(out) << ": full installer, " << (only ? "version 2 archive" : "version 1 archive");
  const auto ids = signer->key_ids();
  if (ids.empty()) {
    std::cout << ", unsigned: installers refuse it until it is signed\n";
  } else {
    std::cout << ", signed by key";
    for (const auto& id : ids) std::cout << " " << id;
    std::cout << "\n";
  }
  return {};
}

base::Status run_update_package(const Arguments& a) {
  if (!a.positional.empty()) throw UsageError{"update-package takes no positional arguments"};
  const auto payload = required_path(a, "--payload");
  const auto out = required_path(a, "-o");
  const auto fields = manifest_fields(a);
  const auto compression = compression_options(a);
  auto packed = scan_and_hash(payload, fields);
  if (!packed) return base::fail(packed.error());
  ProgressBar bar("compressing");
  auto status = pack::write_compressed_file(out, compression, [&](pack::ZstdWriter& z) {
    return pack::write_update_package(packed->first, packed->second, z, [&](auto d, auto t) { bar.update(d, t); });
  });
  if (status) std::cout << base::shown_path(out) << ": update package\n";
  return status;
}

base::Status run_inspect(const Arguments& a) {
  if (a.positional.size() != 1) throw UsageError{"inspect takes one file"};
  const auto path = fs::path(a.positional[0]);
  std::optional<bundle::PayloadDescriptor> descriptor;

  auto file = base::InputFile::open(path);
  if (!file) return base::fail(base::shown_path(path) + ": " + file.error());
  auto found = bundle::read_bundle(*file);
  if (found && *found) {
    const auto& l = (*found)->location;
    std::cout << "kind: full installer\n"
              << "footer: payload offset " << l.payload_offset << ", length " << l.payload_length << ", sha256 "
              << base::to_hex(l.digest) << "\n";
    ProgressBar bar("verifying");
    auto verified = bundle::verify_bundle_digest(*file, l, [&](std::uint64_t hashed) {
      bar.update(hashed, l.payload_length);
      return base::Status{};
    });
    if (!verified) return base::fail(verified.error());
    std::cout << "digest: verified\n";
    const auto& signed_by = (*found)->signatures;
    if (signed_by.signatures.empty()) {
      std::cout << "signatures: none: installers refuse the payload\n";
    } else {
      std::cout << "signatures: version " << signed_by.version << ", key";
      for (const auto& s : signed_by.signatures) std::cout << " " << s.key_id;
      std::cout << "\n";
    }
    auto inspected = bundle::inspect_bundle_payload(path);
    if (!inspected) return base::fail(inspected.error());
    descriptor = std::move(**inspected);
  } else {
    if (!found) return base::fail(found.error());
    auto package = bundle::inspect_update_package(path);
    if (!package) {
      return base::fail(package.error() == "file is not an update package"
                            ? "file is neither a full installer nor an update package"
                            : package.error());
    }
    std::cout << "kind: update package\n";
    descriptor = std::move(*package);
  }
  const auto& m = descriptor->manifest.manifest;
  std::cout << "container: "
            << (descriptor->kind == bundle::ContainerKind::InstallerArchive ? "installer payload archive" : "tar")
            << "\nmanifest: product " << m.product_id << ", version " << m.version << ", entry " << m.entry_executable
            << ", receipt " << m.receipt_file_name << "\nfiles: " << m.files.size() << ", "
            << descriptor->manifest.total_size << " bytes\n";

  if (auto it = a.values.find("--extract-to"); it != a.values.end()) {
    auto opened = bundle::open_for_extraction(*descriptor);
    if (!opened) return base::fail(opened.error());
    pack::DirectoryTarget target{fs::path(it->second)};
    ProgressBar bar("extracting");
    auto status = bundle::extract(*opened, target, [&](std::uint64_t done) {
      bar.update(done, descriptor->manifest.total_size);
      return base::Status{};
    });
    if (!status) return status;
    std::cout << "extracted: every file matched its size and sha256, into " << base::shown_path(fs::path(it->second))
              << "\n";
  }
  return {};
}

base::Status run_policy(const Arguments& a) {
  if (a.positional.size() != 1) throw UsageError{"policy takes one artifact"};
  pack::PolicyRequest request;
  request.artifact = fs::path(a.positional[0]);
  request.print_statement = a.flags.contains("--print-statement");
  if (!request.print_statement) required(a, "-o");
  if (auto it = a.values.find("-o"); it != a.values.end()) request.out = fs::path(it->second);
  request.fields = {required_text(a, "--version"), required_text(a, "--url"), "prod"};
  if (auto it = a.values.find("--environment"); it != a.values.end()) {
    request.fields.environment = text("--environment", it->second);
  }
  if (auto it = a.values.find("--expires"); it != a.values.end()) request.expires = text("--expires", it->second);
  if (auto it = a.values.find("--publisher-keys"); it != a.values.end()) request.publisher_keys = fs::path(it->second);
  if (auto it = a.repeated.find("--signing-key"); it != a.repeated.end()) {
    request.signing_keys.assign(it->second.begin(), it->second.end());
  }
  if (auto it = a.repeated.find("--signature"); it != a.repeated.end()) {
    for (const auto& value : it->second) request.signatures.push_back(text("--signature", value));
  }
  if (request.print_statement && (!request.signing_keys.empty() || !request.signatures.empty())) {
    throw UsageError{"--print-statement writes the statement to sign, not a signed policy"};
  }
  return pack::run_policy(request, std::chrono::system_clock::now(), std::cout, std::cout);
}

base::Status run_keygen(const Arguments& a) {
  if (!a.positional.empty()) throw UsageError{"keygen takes no positional arguments"};
  return pack::run_keygen(required_path(a, "-o"), std::cout);
}

}  // namespace

namespace velmor::pack {

int run_command_line(std::vector<base::OsString> args) {
  const auto word = [&](std::size_t i) { return base::os_to_utf8_lossy(args[i]); };
  if (args.empty() || word(0) == "--help" || word(0) == "-h" || word(0) == "help") {
    if (args.size() >= 2 && pack::kHelp.contains(word(1))) {
      std::cout << pack::kHelp.at(word(1));
      return 0;
    }
    std::cout << pack::kUsage;
    return args.empty() ? 2 : 0;
  }
  const std::string command = word(0);
  args.erase(args.begin());
  if (!pack::kHelp.contains(command)) {
    std::cerr << "installer-pack: unknown command " << command << "\n" << pack::kUsage;
    return 2;
  }
  for (const auto& raw : args) {
    const auto arg = base::os_to_utf8_lossy(raw);
    if (arg == "--help" || arg == "-h") {
      std::cout << pack::kHelp.at(command);
      return 0;
    }
  }
  try {
    base::Status status;
    if (command == "manifest") {
      status = run_manifest(parse(args, {"--version", "--product-id", "--entry", "--receipt", "-o"}));
    } else if (command == "bundle") {
      status = run_bundle(parse(args, {"--stub", "--payload", "--version", "--product-id", "--entry", "--receipt",
                                       "--only", "--level", "--long", "--threads", "-o", "--environment",
                                       "--signing-key", "--signature", "--publisher-keys", "--print-statement"}));
    } else if (command == "update-package") {
      status = run_update_package(parse(args, {"--payload", "--version", "--product-id", "--entry", "--receipt",
                                               "--level", "--long", "--threads", "-o"}));
    } else if (command == "policy") {
      status = run_policy(parse(args, {"--version", "--url", "--environment", "-o", "--signing-key", "--expires",
                                       "--signature", "--publisher-keys", "--print-statement"}));
    } else if (command == "keygen") {
      status = run_keygen(parse(args, {"-o"}));
    } else {
      status = run_inspect(parse(args, {"--extract-to"}));
    }
    if (!status) {
      std::cerr << "installer-pack: error: " << status.error() << "\n";
      return 1;
    }
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "installer-pack " << command << ": " << e.text << "\n" << pack::kHelp.at(command);
    return 2;
  }
}

}  // namespace velmor::pack
