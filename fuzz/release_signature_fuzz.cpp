// A policy's signature list judged against a built-in key: whatever the
// list holds, the verdict is one of the four texts or the key's id, and
// the statement that was judged has one line a signed field, so no field
// read from the document can add a line of its own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string_view>

#include "installer-download/release_signing.hpp"
#include "installer-download/update_policy.hpp"

namespace {

using namespace velmor::download;

// The key of the seed 1, 2, ..., 32: the corpus holds policies it signed.
const SigningKey& fuzz_key() {
  static const SigningKey key = [] {
    std::array<std::uint8_t, kEd25519KeySize> seed;
    std::iota(seed.begin(), seed.end(), 1);
    return signing_key_from_seed(seed);
  }();
  return key;
}

void check_entry(const SignedRelease& release, const PolicySignature& entry) {
  if (auto bytes = decode_base64(entry.signature); bytes && encode_base64(*bytes) != entry.signature) std::abort();
  std::optional<std::string_view> expires;
  if (entry.expires) {
    auto time = parse_expiry(*entry.expires);
    if (!time) return;
    if (format_expiry(*time) != *entry.expires) std::abort();
    expires = *entry.expires;
  }
  const auto statement = release_statement(release, expires);
  if (std::ranges::count(statement, '\n') != (expires ? 9 : 8)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto document = read_policy(bytes, "prod");
  if (!document) return 0;
  for (const auto& entry : document->signatures) check_entry(document->signed_release, entry);
  const std::array keys{fuzz_key().public_key};
  const auto now = std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15});
  const auto verdict = verify_release(document->signed_release, document->signatures, keys, now, Expiry::Required);
  if (verdict) {
    if (*verdict != fuzz_key().public_key.id) std::abort();
  } else if (verdict.error() != "update policy signature is missing" &&
             verdict.error() != "update policy signature is invalid" &&
             verdict.error() != "update policy signature has expired" &&
             verdict.error() != "update policy signature has no expiry") {
    std::abort();
  }
  return 0;
}
