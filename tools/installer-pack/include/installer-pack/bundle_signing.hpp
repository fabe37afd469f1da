#pragma once
// The publisher's signatures of a full installer's payload, as installer-pack
// bundle makes them: with keys at hand, or made elsewhere over the statement
// it prints, each checked before the bundle is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-download/release_signing.hpp"

namespace velmor::pack {

struct BundleSigningRequest {
  std::string product_id;                           // the manifest's
  std::string environment;                          // "prod" for production installers, "test" for development builds
  std::string version;                              // the manifest's
  std::vector<std::filesystem::path> signing_keys;  // PEM private keys to sign with here
  std::vector<std::string> signatures;              // "KEYID:BASE64", made elsewhere
  std::optional<std::filesystem::path> publisher_keys;  // every signature must verify under these
};

class BundleSigner {
 public:
  // Reads the keys and parses the given signatures, so that a bad key file
  // stops the packing before anything is compressed.
  static base::Result<BundleSigner> prepare(BundleSigningRequest request);

  // What is signed for the payload at `location`.
  std::string statement(const bundle::BundleLocation& location) const;

  // The signature block for the payload at `location`, every signature
  // verified on its own first; nothing when nothing signs.
  base::Result<std::vector<std::uint8_t>> block(const bundle::BundleLocation& location) const;

  // The ids of the keys that sign, in order.
  std::vector<std::string> key_ids() const;

 private:
  BundleSigningRequest request_;
  std::vector<download::SigningKey> keys_;
  std::vector<bundle::PayloadSignature> given_;
  std::vector<download::PublisherKey> check_keys_;
};

}  // namespace velmor::pack
