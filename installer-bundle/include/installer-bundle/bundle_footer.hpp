#pragma once
// The 64-byte footer of a full installer: payload offset, length and digest,
// placed right before the certificate table (or at the end of the file).
// Between the payload and the footer lies the publisher's signature block,
// or nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/payload_signature_block.hpp"

namespace velmor::bundle {

inline constexpr std::string_view kBundleMagic = "VELMOR-BUNDLE-V1";
inline constexpr std::size_t kFooterSize = 64;

struct BundleLocation {
  std::uint64_t payload_offset = 0;
  std::uint64_t payload_length = 0;
  base::Sha256Digest digest{};
  bool operator==(const BundleLocation&) const = default;
};

struct FoundBundle {
  BundleLocation location;
  PayloadSignatures signatures;  // empty when the payload is unsigned
};

// Nothing when the file carries no bundle; an error text when it is not a
// sound x64 PE image, the footer's bounds are wrong ("installer bundle
// footer has invalid bounds": the bytes between payload and footer are not
// a signature block) or the signature block is malformed.
base::Result<std::optional<FoundBundle>> read_bundle(base::InputFile& file);

// read_bundle's location alone: for readers that need no signature.
base::Result<std::optional<BundleLocation>> read_bundle_footer(base::InputFile& file);

// The footer's 64 bytes for a payload; the writer's half of the format.
std::array<std::uint8_t, kFooterSize> encode_bundle_footer(const BundleLocation& location);

// Called with the payload bytes hashed so far, before each piece and once
// at the end; an error stops the verification with that error (a cancel,
// for instance).
using VerifyProgress = std::function<base::Status(std::uint64_t hashed)>;

// Streams the payload through SHA-256 in 1 MiB pieces; fails with
// "installer bundle hash mismatch" or the system's read error.
base::Status verify_bundle_digest(base::InputFile& file, const BundleLocation& location,
                                  const VerifyProgress& progress = {});

}  // namespace velmor::bundle
