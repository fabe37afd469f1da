/*
 * Makes one new file from its record: checks the base bytes, produces the contents and has them
 * judged against the manifest. apply_file leads, make picks the producer by kind, and the
 * producers all write into one CheckedOutput, which counts and hashes what passes. A failure after
 * the base check discards what was written and comes back with the file's path in front.
 */
#include "installer-delta/delta_apply.hpp"

#include <vector>

#include "checked_output.hpp"
#include "installer-bundle/payload_stream.hpp"
#include "suffix_diff_apply.hpp"
#include "zstd_window_decoder.hpp"

namespace velmor::delta {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

base::Status check_base(const Record& record, std::span<const std::uint8_t> base_bytes) {
  if (base_bytes.size() != record.base_size)
    return base::fail("base file " + record.base_path + " is " + std::to_string(base_bytes.size()) +
                      " bytes, not the " + std::to_string(record.base_size) + " the delta was made against");
  base::Sha256 hash;
  // A base of 2.5 MiB is hashed as 1, 1 and 0.5 MiB; an empty one skips the loop and the digest of
  // no bytes is compared.
  for (std::size_t at = 0; at < base_bytes.size(); at += kChunk)
    hash.update(base_bytes.subspan(at, std::min(kChunk, base_bytes.size() - at)));
  if (hash.finish() != record.base_sha256)
    return base::fail("base file " + record.base_path + " differs from the one the delta was made against");
  return {};
}

base::Status stream_out(ZstdWindowDecoder& decoder, CheckedOutput& out) {
  std::vector<std::uint8_t> chunk(kChunk);
  while (true) {
    auto got = decoder.read(chunk);
    if (!got) return base::fail(got.error());
    // A read of no bytes is the end of the stream.
    if (*got == 0) return {};
    if (auto s = out.write({chunk.data(), *got}); !s) return s;
  }
}

base::Status make(const Record& record, base::InputFile& delta_file, std::span<const std::uint8_t> base_bytes,
                  CheckedOutput& out) {
  switch (record.kind) {
    case Kind::Unchanged:
    case Kind::Copy:
      for (std::size_t at = 0; at < base_bytes.size(); at += kChunk)
        if (auto s = out.write(base_bytes.subspan(at, std::min(kChunk, base_bytes.size() - at))); !s) return s;
      return {};
    case Kind::Whole: {
      ZstdWindowDecoder decoder(delta_file, record.data_offset, record.data_length, bundle::kMaxWindowLog, {},
                                "file data");
      return stream_out(decoder, out);
    }
    case Kind::PrefixPatch: {
      // The base bytes serve as the decoder's prefix, which the patch refers back into, so they
      // must be exactly those it was compressed against; check_base has established that by now.
      ZstdWindowDecoder decoder(delta_file, record.data_offset, record.data_length, bundle::kMaxWindowLog, base_bytes,
                                "prefix patch");
      return stream_out(decoder, out);
    }
    case Kind::SuffixDiff:
      return apply_suffix_diff(record, delta_file, base_bytes, out);
  }
  return base::fail("unknown kind");
}

}  // namespace

base::Status apply_file(const Delta& delta, const Record& record, base::InputFile& delta_file,
                        std::span<const std::uint8_t> base_bytes, bundle::Destination& out) {
  const auto& file = delta.manifest.manifest.files.at(record.file_index);
  const auto fail = [&](const std::string& text) { return base::fail("delta file " + file.path + ": " + text); };
  // Checked before the output exists, so a wrong base leaves the destination untouched.
  if (uses_base(record.kind)) {
    if (auto s = check_base(record, base_bytes); !s) return fail(s.error());
  } else {
    base_bytes = {};
  }
  CheckedOutput checked(out, file);
  auto made = make(record, delta_file, base_bytes, checked);
  // A stream that ends too soon still passes make; the missing bytes, or a wrong digest, show up
  // here.
  if (made) made = checked.finish();
  if (!made) {
    checked.discard();
    return fail(made.error());
  }
  return {};
}

}  // namespace velmor::delta
