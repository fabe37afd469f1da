/*
 * Packs paths and contents into an archive, compresses it behind a small PE image and drives the
 * written file through inspection, opening and extraction. A test can spoil the archive's magic,
 * entries or count, or hand over raw decoded bytes. What a run extracts and reports gathers in
 * target_ and progress_.
 */
#pragma once
// The payload tests' shared fixture: bundles made around a decoded payload,
// and a run that inspects and extracts one into a recording target.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/payload.hpp"

namespace velmor::bundle::testing {

inline const std::vector<File> kFiles = {
    {"velmor.exe", "MZ client"}, {"bin/数据.dll", std::string(3 * 1048576 + 17, 'd')}, {"empty.txt", ""}};

// The manifest becomes the first entry, ahead of the files; with declared_size left empty, each
// entry header states the true size.
inline std::vector<Entry> archive_entries(const std::vector<File>& files, const std::string& manifest) {
  std::vector<Entry> entries = {{std::string(kManifestEntryName), manifest, {}}};
  for (const auto& [path, data] : files) entries.push_back({path, data, {}});
  return entries;
}

class PayloadTest : public ::testing::Test {
 protected:
  std::filesystem::path bundle(const Bytes& decoded, const std::string& name = "b.exe") {
    write_file(dir_ / name, make_bundle(make_pe(), zstd_compress(decoded)));
    return dir_ / name;
  }
  // Without count the header states the real number of entries; a given value can make it disagree
  // with them.
  std::filesystem::path archive(std::string_view magic, std::vector<Entry> entries,
                                std::optional<std::uint32_t> count = {}) {
    return bundle(archive_bytes(magic, count.value_or(static_cast<std::uint32_t>(entries.size())), entries));
  }
  // Inspects and extracts; returns "ok" or the first error.
  std::string run(const std::filesystem::path& path) {
    auto d = inspect_bundle_payload(path);
    if (!d) return d.error();
    // An empty optional is not an error: the file was inspected and holds no bundle.
    if (!*d) return "no bundle";
    auto opened = open_for_extraction(**d);
    if (!opened) return opened.error();
    auto status = extract(*opened, target_, [&](std::uint64_t n) {
      progress_.push_back(n);
      return base::Status{};
    });
    return status ? "ok" : status.error();
  }
  TempDir dir_;
  RecordingTarget target_;
  std::vector<std::uint64_t> progress_;
};

}  // namespace velmor::bundle::testing
