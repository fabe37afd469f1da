#pragma once
// The publisher's release signing key as a file: PKCS#8 PEM, the format
// `openssl genpkey -algorithm ed25519` writes, so either tool can make it.

#include <filesystem>
#include <string>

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

// Writes a new key file that only its owner may read; an existing file is
// never replaced.
base::Status write_private_key(const std::filesystem::path& path, const download::SigningKey& key);

}  // namespace velmor::pack
