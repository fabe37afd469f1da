#include <iostream>

#include "commands.hpp"
#include "installer-pack/payload_writers.hpp"
#include "packing_options.hpp"
#include "progress_bar.hpp"
#include "uninstaller_entry.hpp"

namespace velmor::pack {

CommandStatus run_update_package_command(const Arguments& a) {
  const auto payload = a.required_path("--payload");
  if (!payload) return std::unexpected(payload.error());
  const auto out = a.required_path("-o");
  if (!out) return std::unexpected(out.error());
  const auto environments = release_environments();
  if (!environments) return work_failed(environments.error());
  // A package names no environment: it is for whichever one's identity it has.
  const auto fields = read_manifest_fields(a, *environments);
  if (!fields) return std::unexpected(fields.error());
  const auto compression = read_compression_options(a);
  if (!compression) return std::unexpected(compression.error());
  const auto stub = a.path("--stub");
  if (stub) {
    if (auto s = check_stub(*stub); !s) return work_failed(s.error());
  }

  auto packed = scan_and_hash(*payload, *fields, stub);
  if (!packed) return work_failed(packed.error());
  if (auto uninstaller = uninstaller_path(); uninstaller && !has_uninstaller(packed->files, *uninstaller)) {
    std::cerr << "installer-pack: warning: the payload has no " << *uninstaller
              << " and no --stub was given: installations from it cannot be uninstalled\n";
  }
  ProgressBar bar("compressing");
  auto status = write_compressed_file(*out, *compression, [&](ZstdWriter& z) {
    return write_update_package(packed->files, packed->manifest, z, [&](auto d, auto t) { bar.update(d, t); });
  });
  if (!status) return work_failed(status.error());
  std::cout << base::shown_path(*out) << ": update package\n";
  return {};
}

}  // namespace velmor::pack
