#pragma once
// Two releases in memory for the delta tests and the fuzz seeds: files by
// path, their manifest text, and file contents that look like code.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "installer-base/sha256.hpp"
#include "installer-delta/delta_writer.hpp"

namespace velmor::delta_test {

using Files = std::map<std::string, std::string>;

inline std::string manifest_json(const std::string& version, const Files& files) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [path, bytes] : files)
    list.push_back({{"path", path}, {"size", bytes.size()}, {"sha256", base::to_hex(base::sha256(bytes))}});
  const nlohmann::ordered_json doc = {
      {"schemaVersion", 1},      {"productId", "velmor"},           {"version", version},
      {"architecture", "x64"},   {"entryExecutable", "velmor.exe"}, {"receiptFileName", ".velmor-install-receipt.json"},
      {"files", std::move(list)}};
  return doc.dump(2) + "\n";
}

// The release reads from `files`, which must outlive it.
inline delta::Release release(const std::string& version, const Files& files) {
  return {manifest_json(version, files), [&files](const bundle::PayloadFile& f) -> base::Result<std::string> {
            const auto it = files.find(f.path);
            if (it == files.end()) return base::fail("no such file");
            return it->second;
          }};
}

// Seeded bytes: records of 12 bytes of "instructions" and a 4-byte address,
// the addresses `shift` apart from those of the same seed.
inline std::string code_like(std::uint32_t seed, std::size_t records, std::uint32_t shift = 0) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(records * 16);
  for (std::size_t i = 0; i < records; ++i) {
    for (int k = 0; k < 12; ++k) out.push_back(static_cast<char>(rng() & 0x3f));
    const std::uint32_t address = 0x401000u + static_cast<std::uint32_t>(rng() % 0x10000) + shift;
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(address >> (8 * k)));
  }
  return out;
}

// The installed release the fuzz target applies deltas to, and the seed
// deltas are made against.
inline const Files& fuzz_base_files() {
  static const Files files = {{"velmor.exe", code_like(1, 2048)},
                              {"engine-1.0.dll", code_like(2, 512)},
                              {"notes.txt", "release notes\n"},
                              {"empty.log", ""}};
  return files;
}

}  // namespace velmor::delta_test
