#pragma once
// The publisher's release signing key as a file: PKCS#8 PEM, the format
// `openssl genpkey -algorithm ed25519` writes, so either tool can make it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-download/release_signing.hpp"

namespace velmor::pack {

// A new key from the system's random source.
base::Result<download::SigningKey> generate_signing_key();

// "-----BEGIN PRIVATE KEY-----" ...
std::string private_key_pem(const download::SigningKey& key);
// "-----BEGIN PUBLIC KEY-----" ...: what a deployment builds in.
std::string public_key_pem(const download::PublisherKey& key);

base::Result<download::SigningKey> signing_key_from_pem(std::string_view pem);
base::Result<download::SigningKey> read_signing_key(const std::filesystem::path& path);

// The key id of a private key's PEM, or of each key of a public key list;
// fails when the text holds neither kind of block or a block is no
// Ed25519 key.
base::Result<std::vector<std::string>> key_ids_from_pem(std::string_view pem);

// Writes a new key file that only its owner may read; an existing file is
// never replaced.
base::Status write_private_key(const std::filesystem::path& path, const download::SigningKey& key);

}  // namespace velmor::pack
