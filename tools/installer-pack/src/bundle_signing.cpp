/*
 * Collects the signatures of one full installer's payload: keys read from files sign here, and
 * signatures made elsewhere are taken in as text. prepare() reads all of it up front, so bad key
 * files or options fail before anything is signed; the resulting signer is then only read.
 * statement() and block() describe the release from the same request fields and bundle location,
 * which is what lets a signature made over the printed statement verify later.
 */
#include "installer-pack/bundle_signing.hpp"

#include <algorithm>

#include "installer-base/os_string.hpp"
#include "installer-download/payload_signature.hpp"
#include "installer-pack/policy_command.hpp"
#include "installer-pack/signing_key.hpp"

namespace velmor::pack {

base::Result<BundleSigner> BundleSigner::prepare(BundleSigningRequest request) {
  BundleSigner signer;
  for (const auto& path : request.signing_keys) {
    auto key = read_signing_key(path);
    if (!key) return base::fail(key.error());
    // Without a publisher list, these public halves are what block() verifies against. The copy
    // has to come before the key is moved away.
    signer.check_keys_.push_back(key->public_key);
    signer.keys_.push_back(std::move(*key));
  }
  for (const auto& text : request.signatures) {
    auto given = given_signature(text, std::nullopt);
    if (!given) return base::fail(given.error());
    bundle::PayloadSignature signature{given->key_id, {}};
    const auto bytes = download::decode_base64(given->signature).value_or(std::vector<std::uint8_t>{});
    // Bounded by both lengths: surplus bytes are dropped, and undecodable text counts as empty.
    // block() verifies the result before it is encoded.
    std::copy_n(bytes.begin(), std::min(bytes.size(), signature.signature.size()), signature.signature.begin());
    signer.given_.push_back(std::move(signature));
  }
  if (request.publisher_keys) {
    auto list = read_key_list(*request.publisher_keys);
    if (!list) return base::fail(list.error());
    // Replaces the public halves gathered above rather than adding to them, so block() refuses a
    // signing key that is missing from the list.
    signer.check_keys_ = std::move(*list);
  } else if (!request.signatures.empty()) {
    return base::fail("--signature needs --publisher-keys, the key list to check it against");
  }
  if (request.signing_keys.size() + request.signatures.size() > bundle::kMaxPayloadSignatures) {
    return base::fail("a full installer carries at most 16 signatures");
  }
  // Moved last, since the checks above still read the request.
  signer.request_ = std::move(request);
  return signer;
}

std::string BundleSigner::statement(const bundle::BundleLocation& location) const {
  return download::payload_statement(
      download::payload_release(request_.product_id, request_.environment, request_.version, location));
}

base::Result<std::vector<std::uint8_t>> BundleSigner::block(const bundle::BundleLocation& location) const {
  const auto payload = download::payload_release(request_.product_id, request_.environment, request_.version, location);
  bundle::PayloadSignatures block{request_.version, {}};
  for (const auto& key : keys_) block.signatures.push_back(download::sign_payload(key, payload));
  block.signatures.insert(block.signatures.end(), given_.begin(), given_.end());
  // No signatures at all gives no bytes rather than an encoded empty block.
  if (block.signatures.empty()) return std::vector<std::uint8_t>{};
  // Each on its own, so that one bad signature beside a good one is not
  // shipped unnoticed.
  for (const auto& signature : block.signatures) {
    const auto listed = [&](const auto& key) { return key.id == signature.key_id; };
    if (request_.publisher_keys && std::none_of(check_keys_.begin(), check_keys_.end(), listed)) {
      return base::fail("key " + signature.key_id + " is not in " + base::shown_path(*request_.publisher_keys) +
                        ": installers that hold only these keys refuse its signature");
    }
    auto verified = download::verify_payload(payload, std::span(&signature, 1), check_keys_);
    if (!verified) return base::fail("the signature of key " + signature.key_id + ": " + verified.error());
  }
  return bundle::encode_signature_block(block);
}

// Own keys first, then the given signatures, the order in which block() writes them; a key used
// both ways appears twice.
std::vector<std::string> BundleSigner::key_ids() const {
  std::vector<std::string> ids;
  for (const auto& key : keys_) ids.push_back(key.public_key.id);
  for (const auto& signature : given_) ids.push_back(signature.key_id);
  return ids;
}

}  // namespace velmor::pack
