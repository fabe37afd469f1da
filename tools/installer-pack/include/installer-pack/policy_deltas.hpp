#pragma once
// The deltas a policy offers beside its full package (`policy --delta FILE
// --delta-url URL`, repeatable): each read as the updater reads it, and
// signed on its own statement with the release's keys and expiry.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-download/policy_deltas.hpp"
#include "installer-download/release_signing.hpp"

namespace velmor::pack {

struct DeltaOption {
  std::filesystem::path file;
  std::string url;
};

// Each delta's base version from its header, its size and SHA-256 through
// the one open file it was read by, its address by the download address
// rule. Refuses a file that does not read as a delta, one that makes
// another version than the release's, and a base version given twice.
base::Result<std::vector<download::DeltaOffer>> published_deltas(std::span<const DeltaOption> options,
                                                                 const download::SignedRelease& release);

// `document` (the policy's JSON text) with "deltas" after its signatures:
// every offer signed by each of `keys` with `expires`; read back by the
// installer's own reader, which must offer every one of them.
base::Result<std::string> with_deltas(std::string_view document, const download::SignedRelease& release,
                                      std::span<const download::DeltaOffer> offers,
                                      std::span<const download::SigningKey> keys,
                                      const std::optional<std::string>& expires);

}  // namespace velmor::pack
