/*
 * Tells what a packed file is and, on request, unpacks it. The file is first tried as a full
 * installer, whose footer, digest and signatures are reported, and otherwise as an update package.
 * Both ways end in the same PayloadDescriptor, from which the manifest summary is printed and the
 * extraction runs.
 */
#include <iostream>
#include <optional>

#include "commands.hpp"
#include "inspect_report.hpp"
#include "installer-base/input_file.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-pack/directory_target.hpp"
#include "progress_bar.hpp"

namespace velmor::pack {

namespace {

namespace fs = std::filesystem;

// A full installer's footer, signatures and digest told, then its payload.
base::Result<bundle::PayloadDescriptor> inspect_full_installer(base::InputFile& file, const fs::path& path,
                                                               const bundle::FoundBundle& found) {
  const auto& l = found.location;
  print_bundle_footer(std::cout, l);
  ProgressBar bar("verifying");
  // The footer is already printed at this point, so its values can be read even when the digest
  // check fails. The payload is opened only after the digest matched. The callback returns an
  // empty Status, which is success, so it only reports progress.
  auto verified = bundle::verify_bundle_digest(file, l, [&](std::uint64_t hashed) {
    bar.update(hashed, l.payload_length);
    return base::Status{};
  });
  if (!verified) return base::fail(verified.error());
  std::cout << "digest: verified\n";
  print_payload_signatures(std::cout, found.signatures);
  auto inspected = bundle::inspect_bundle_payload(path);
  if (!inspected) return base::fail(inspected.error());
  return std::move(**inspected);
}

base::Result<bundle::PayloadDescriptor> inspect_file(const fs::path& path) {
  auto file = base::InputFile::open(path);
  if (!file) return base::fail(base::shown_path(path) + ": " + file.error());
  auto found = bundle::read_bundle(*file);
  if (!found) return base::fail(found.error());
  // Two layers: the outer result says whether reading worked, the inner one whether a bundle was
  // found. No bundle is not an error here, just the cue to try the other format.
  if (*found) return inspect_full_installer(*file, path, **found);
  auto package = bundle::inspect_update_package(path);
  if (!package) {
    // Matches the library's message by its exact text. If that wording changes, this falls back to
    // the library's own message, which speaks of update packages alone.
    return base::fail(package.error() == "file is not an update package"
                          ? "file is neither a full installer nor an update package"
                          : package.error());
  }
  std::cout << "kind: update package\n";
  return package;
}

// Writes through DirectoryTarget, so the files land below dir under their manifest paths. The
// success line is printed only after extract has returned without an error.
base::Status extract_into(const bundle::PayloadDescriptor& descriptor, const fs::path& dir) {
  auto opened = bundle::open_for_extraction(descriptor);
  if (!opened) return base::fail(opened.error());
  DirectoryTarget target{dir};
  ProgressBar bar("extracting");
  auto status = bundle::extract(*opened, target, [&](std::uint64_t done) {
    bar.update(done, descriptor.manifest.total_size);
    return base::Status{};
  });
  if (!status) return status;
  std::cout << "extracted: every file matched its size and sha256, into " << base::shown_path(dir) << "\n";
  return {};
}

}  // namespace

CommandStatus run_inspect_command(const Arguments& a) {
  auto descriptor = inspect_file(fs::path(a.positional()[0]));
  if (!descriptor) return work_failed(descriptor.error());
  // The summary comes before the extraction, so it is shown even if that fails.
  print_payload(std::cout, *descriptor);
  if (const auto dir = a.path("--extract-to")) return work_status(extract_into(*descriptor, *dir));
  return {};
}

}  // namespace velmor::pack
