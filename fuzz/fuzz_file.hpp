#pragma once
// The readers take paths; each fuzz input becomes one file in memory-backed
// storage, rewritten per input.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "velmor-test/discarding_target.hpp"

namespace velmor::fuzz {

inline std::filesystem::path write_input(std::span<const std::uint8_t> bytes, const char* name) {
  const std::filesystem::path dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  const auto path = dir / ("velmor-fuzz-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A payload followed by its footer: a file that is not a PE image is
// searched for a footer at its very end.
inline std::string bare_bundle(const std::string& payload) {
  const bundle::BundleLocation location{0, payload.size(), base::sha256(payload)};
  const auto footer = bundle::encode_bundle_footer(location);
  return payload + std::string(footer.begin(), footer.end());
}

// Reads everything, keeps nothing, and stops a decompression bomb early.
// Eight of the extractor's 1 MiB buffers: every path through it, at a tenth
// of the time a larger bomb would take per input.
inline base::Status limit_progress(std::uint64_t bytes) {
  if (bytes > (8u << 20)) return base::fail("fuzz limit");
  return {};
}

}  // namespace velmor::fuzz
