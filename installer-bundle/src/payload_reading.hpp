#pragma once
// What the two payload containers share with extraction: copying one entry
// into the target, and a container reopened for extraction.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/payload_stream.hpp"

namespace velmor::bundle::detail {

inline constexpr std::size_t kCopyBufferSize = 1048576;

struct EntryCopy {
  ExtractionTarget& target;
  const ExtractionProgress& progress;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kCopyBufferSize);
  std::uint64_t total_read = 0;

  // Prepare, copy and hash, compare, commit. `read` returns up to the bytes asked for.
  template <class Read>
  base::Status entry(const PayloadFile& file, std::string_view shown_path, std::string_view mismatch, Read&& read,
                     std::string_view truncated) {
    if (target.already_in_place(file)) return pass_over(file, shown_path, read, truncated);
    auto destination = target.prepare(file);
    if (!destination) return base::fail(destination.error());
    base::Sha256 hash;
    std::uint64_t remaining = file.size;
    while (remaining > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
      auto n = read(std::span(buffer).first(want));
      if (!n) return base::fail(n.error());
      if (*n == 0) return base::fail(std::string(truncated) + std::string(shown_path));
      const std::span<const std::uint8_t> chunk(buffer.data(), *n);
      if (*destination) {
        if (auto w = (*destination)->write(chunk); !w) return w;
      }
      hash.update(chunk);
      remaining -= *n;
      if (auto p = count(*n); !p) return p;
    }
    if (base::to_hex(hash.finish()) != base::ascii_lower(file.sha256)) {
      if (*destination) (*destination)->discard();
      destination->reset();
      return base::fail(std::string(mismatch) + std::string(shown_path));
    }
    if (*destination) return target.commit(file, std::move(*destination));
    return {};
  }

  // An entry whose file is already in place: read (the stream is solid) but
  // not hashed, since none of it is used.
  template <class Read>
  base::Status pass_over(const PayloadFile& file, std::string_view shown_path, Read& read, std::string_view truncated) {
    for (std::uint64_t remaining = file.size; remaining > 0;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
      auto n = read(std::span(buffer).first(want));
      if (!n) return base::fail(n.error());
      if (*n == 0) return base::fail(std::string(truncated) + std::string(shown_path));
      remaining -= *n;
      if (auto p = count(*n); !p) return p;
    }
    return {};
  }

  base::Status count(std::size_t n) {
    if (total_read > UINT64_MAX - n) return base::fail("installer payload extracted size overflow");
    total_read += n;
    if (progress) return progress(total_read);
    return {};
  }
};

std::unordered_map<std::string, const PayloadFile*> files_by_key(const PayloadManifest& m);

bool same_manifest(const PayloadManifest& a, const PayloadManifest& b);

base::Result<PayloadStream> open_stream(const PayloadDescriptor& d);

class OpenedContainer {
 public:
  virtual ~OpenedContainer() = default;
  // Read again on opening and found equal to the inspected one.
  virtual const ValidatedManifest& manifest() const = 0;
  virtual base::Status extract(EntryCopy& copy) = 0;
};

base::Result<std::unique_ptr<OpenedContainer>> open_archive(PayloadStream stream, const ValidatedManifest& inspected);
base::Result<std::unique_ptr<OpenedContainer>> open_update_package(PayloadStream stream,
                                                                   const ValidatedManifest& inspected);

// A tar payload, whether in a bundle or a file of its own.
base::Result<PayloadDescriptor> inspect_tar(PayloadDescriptor d);

}  // namespace velmor::bundle::detail
