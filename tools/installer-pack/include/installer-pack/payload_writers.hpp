#pragma once
// The two payload containers and the full installer, written from a scanned
// payload directory. Same input, same output bytes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/zstd_writer.hpp"

namespace velmor::pack {

// Cumulative bytes of file data packed, of the total.
using PackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct CompressionOptions {
  int level = 19;
  int threads = 0;  // 0: as many as the machine has
  // Long-distance matching with a window of 2^long_window_log bytes; 0: off.
  int long_window_log = 0;
};

// Writes an installer payload archive ("VELMORP1", or "VELMORP2" when
// `only` is given: just those manifest paths) into `out`.
base::Status write_payload_archive(const std::vector<SourceFile>& files, const bundle::ValidatedManifest& manifest,
                                   const std::optional<std::set<std::string>>& only, ZstdWriter& out,
                                   const PackProgress& progress = {});

// The update package: the manifest, then every file as "__installer/files/<path>".
base::Status write_update_package(const std::vector<SourceFile>& files, const bundle::ValidatedManifest& manifest,
                                  ZstdWriter& out, const PackProgress& progress = {});

// Refuses a stub that is not an x64 PE image, already carries a bundle, or
// is signed (its certificate table would end up before the payload).
base::Status check_stub(const std::filesystem::path& stub);

// The bytes between the payload at the location given and the footer: the
// signature block, or none.
using SignatureBlockWriter =
    std::function<base::Result<std::vector<std::uint8_t>>(const bundle::BundleLocation& location)>;

// Writes stub + compressed payload (+ signature block) + footer to
// `output`; `write_payload` fills the compressor. An error leaves no output.
base::Status write_bundle(const std::filesystem::path& stub, const std::filesystem::path& output,
                          const CompressionOptions& compression,
                          const std::function<base::Status(ZstdWriter&)>& write_payload,
                          const SignatureBlockWriter& signature_block = {});

// Where write_bundle would put the payload, with its length and digest,
// written nowhere: what an offline signature is made for.
base::Result<bundle::BundleLocation> bundle_payload_location(
    const std::filesystem::path& stub, const CompressionOptions& compression,
    const std::function<base::Status(ZstdWriter&)>& write_payload);

// Writes `write_content`'s compressed output to `output` (update packages).
base::Status write_compressed_file(const std::filesystem::path& output, const CompressionOptions& compression,
                                   const std::function<base::Status(ZstdWriter&)>& write_content);

}  // namespace velmor::pack
