#pragma once
// Small payload fixtures made in memory: a minimal x64 PE image, zstd frames,
// installer payload archives, bundles, and a target that records what it got.

// Frame headers are read back by the tests.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer-base/byte_order.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::bundle::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) { base::store_le16(b.data() + at, v); }
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) { base::store_le32(b.data() + at, v); }
inline void put64(Bytes& b, std::size_t at, std::uint64_t v) { base::store_le64(b.data() + at, v); }

inline void append_le32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

inline void append_le64(Bytes& b, std::uint64_t v) {
  b.resize(b.size() + 8);
  put64(b, b.size() - 8, v);
}

struct PeShape {
  std::uint32_t header_offset = 0x80;
  std::uint16_t machine = 0x8664;
  std::uint16_t optional_size = 240;
  std::uint16_t magic = 0x20B;
  std::uint16_t sections = 1;
  std::uint32_t headers_size = 0x200;
  std::uint32_t section_offset = 0x200;
  std::uint32_t section_size = 0x200;
  std::size_t image_size = 0x400;
};

// A PE32+ image with one section; the certificate directory is left empty.
inline Bytes make_pe(const PeShape& s = {}) {
  Bytes b(s.image_size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, s.header_offset);
  const std::size_t h = s.header_offset;
  if (h + 176 > b.size()) return b;
  b[h] = 'P';
  b[h + 1] = 'E';
  put16(b, h + 4, s.machine);
  put16(b, h + 6, s.sections);
  put16(b, h + 20, s.optional_size);
  put16(b, h + 24, s.magic);
  put32(b, h + 84, s.headers_size);
  const std::size_t table = h + 24 + s.optional_size;
  for (std::size_t i = 0; i < s.sections && table + 40 * i + 40 <= b.size(); ++i) {
    put32(b, table + 40 * i + 16, s.section_size);
    put32(b, table + 40 * i + 20, s.section_offset);
  }
  return b;
}

// Sets the certificate directory of a PE made by make_pe.
inline void set_certificate_table(Bytes& pe, std::uint32_t offset, std::uint32_t size,
                                  std::uint32_t header_offset = 0x80) {
  put32(pe, header_offset + 168, offset);
  put32(pe, header_offset + 172, size);
}

inline Bytes zstd_compress(const Bytes& in, int level = 3) {
  Bytes out(ZSTD_compressBound(in.size()));
  const auto n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), level);
  out.resize(n);
  return out;
}

// One frame whose header asks for a 2^window_log byte window, however small
// the content: streamed, so zstd does not shrink the window to the input.
inline Bytes zstd_compress_windowed(const Bytes& in, int window_log) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, window_log);
  Bytes out(ZSTD_compressBound(in.size()) + 64);
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  ZSTD_compressStream2(ctx, &output, &input, ZSTD_e_continue);
  ZSTD_inBuffer none{nullptr, 0, 0};
  while (ZSTD_compressStream2(ctx, &output, &none, ZSTD_e_end) > 0) {
  }
  ZSTD_freeCCtx(ctx);
  out.resize(output.pos);
  return out;
}

struct Entry {
  std::string path;
  std::string data;
  std::optional<std::uint64_t> declared_size;  // a header that lies about the size
};

// Decoded installer payload archive bytes.
inline Bytes archive_bytes(std::string_view magic, std::uint32_t count, const std::vector<Entry>& entries) {
  Bytes b = bytes_of(magic);
  append_le32(b, count);
  for (const auto& e : entries) {
    append_le32(b, static_cast<std::uint32_t>(e.path.size()));
    append_le64(b, e.declared_size.value_or(e.data.size()));
    b.insert(b.end(), e.path.begin(), e.path.end());
    b.insert(b.end(), e.data.begin(), e.data.end());
  }
  return b;
}

// image + payload (+ signature block) + footer (+ certificate table when
// `certificate` is not empty).
inline Bytes make_bundle(Bytes image, const Bytes& payload, const Bytes& certificate = {},
                         const Bytes& signature_block = {}) {
  BundleLocation location{
      image.size(), payload.size(),
      base::sha256(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()))};
  image.insert(image.end(), payload.begin(), payload.end());
  image.insert(image.end(), signature_block.begin(), signature_block.end());
  const auto footer = encode_bundle_footer(location);
  image.insert(image.end(), footer.begin(), footer.end());
  if (!certificate.empty()) {
    set_certificate_table(image, static_cast<std::uint32_t>(image.size()),
                          static_cast<std::uint32_t>(certificate.size()));
    image.insert(image.end(), certificate.begin(), certificate.end());
  }
  return image;
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string hex_sha256(std::string_view data) { return base::to_hex(base::sha256(data)); }

using File = std::pair<std::string, std::string>;  // path, content

inline std::string manifest_text(const std::vector<File>& files, const std::string& entry = "velmor.exe") {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [path, data] : files)
    list.push_back({{"path", path}, {"size", data.size()}, {"sha256", hex_sha256(data)}});
  return nlohmann::ordered_json{
      {"schemaVersion", 1},    {"productId", "velmor"},    {"version", "6.0.2"},
      {"architecture", "x64"}, {"entryExecutable", entry}, {"receiptFileName", ".receipt.json"},
      {"files", list}}
      .dump();
}

// A fresh directory per test, removed afterwards.
// A fresh directory of the test's own, removed at the end.
struct TempDir : test_support::TempDirectory {
  TempDir() : TempDirectory("bundle") {}
};

// Keeps every committed file in memory; paths listed in `unchanged` get "no
// write needed", which the extractor must still read and hash; those in
// `in_place` were checked before and are passed over.
class RecordingTarget : public ExtractionTarget {
 public:
  struct Buffer : Destination {
    std::string bytes;
    base::Status write(std::span<const std::uint8_t> b) override {
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
      return {};
    }
  };

  base::Result<std::unique_ptr<Destination>> prepare(const PayloadFile& file) override {
    prepared.push_back(file.path);
    if (unchanged.contains(file.path)) return std::unique_ptr<Destination>();
    return std::unique_ptr<Destination>(std::make_unique<Buffer>());
  }
  base::Status commit(const PayloadFile& file, std::unique_ptr<Destination> d) override {
    committed[file.path] = static_cast<Buffer&>(*d).bytes;
    return {};
  }
  bool already_in_place(const PayloadFile& file) override { return in_place.contains(file.path); }

  std::set<std::string> unchanged;
  std::set<std::string> in_place;  // passed over: never prepared
  std::vector<std::string> prepared;
  std::map<std::string, std::string> committed;
};

}  // namespace velmor::bundle::testing
