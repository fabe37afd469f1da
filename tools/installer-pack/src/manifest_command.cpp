/*
 * Scans and hashes a payload directory and writes its manifest as JSON, through the same field
 * reading and scan as other packing commands.
 */
#include <iostream>

#include "commands.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/text_files.hpp"
#include "packing_options.hpp"

namespace velmor::pack {

CommandStatus run_manifest_command(const Arguments& a) {
  const auto environments = release_environments();
  if (!environments) return work_failed(environments.error());
  const auto fields = read_manifest_fields(a, *environments);
  if (!fields) return std::unexpected(fields.error());
  // With nullopt no uninstaller is added, so the manifest lists just what the directory holds.
  auto packed = scan_and_hash(std::filesystem::path(a.positional()[0]), *fields, std::nullopt);
  if (!packed) return work_failed(packed.error());
  // The default is relative to the working directory. A manifest written inside the payload
  // directory would be listed as a payload file by the next run.
  const auto out = a.path("-o").value_or("payload-manifest.json");
  if (auto written = write_text(out, serialize_manifest(packed->manifest.manifest)); !written) {
    return work_failed(written.error());
  }
  std::cout << base::shown_path(out) << ": " << packed->manifest.manifest.files.size() << " files, "
            << packed->manifest.total_size << " bytes\n";
  return {};
}

}  // namespace velmor::pack
