#include "installer-pack/signing_key.hpp"

#include <algorithm>
#include <array>

#include "installer-base/os_string.hpp"
#include "installer-base/system_random.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-pack/text_files.hpp"
#include "owner_only_file.hpp"

namespace velmor::pack {

namespace {

// SEQUENCE { INTEGER 0, SEQUENCE { OID 1.3.101.112 }, OCTET STRING {
// OCTET STRING (32 bytes) } }: an Ed25519 private key without its public half.
constexpr std::uint8_t kPkcs8Prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
// public_key_pem puts these bytes before the raw key; they are the same for all keys it writes.
constexpr std::uint8_t kSpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// Breaks the base64 after 64 characters. A private key is 16 + 32 = 48 bytes, which encodes to
// exactly 64 characters: the loop runs once and adds no empty line.
std::string pem(std::string_view label, std::span<const std::uint8_t> der) {
  const auto text = download::encode_base64(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t at = 0; at < text.size(); at += 64) out += text.substr(at, 64) + "\n";
  return out + "-----END " + std::string(label) + "-----\n";
}

}  // namespace

base::Result<download::SigningKey> generate_signing_key() {
  std::array<std::uint8_t, download::kEd25519KeySize> seed;
  if (auto got = base::system_random(seed); !got) return base::fail(got.error());
  return download::signing_key_from_seed(seed);
}

std::string private_key_pem(const download::SigningKey& key) {
  std::vector<std::uint8_t> der(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix));
  der.insert(der.end(), key.seed.begin(), key.seed.end());
  return pem("PRIVATE KEY", der);
}

std::string public_key_pem(const download::PublisherKey& key) {
  std::vector<std::uint8_t> der(std::begin(kSpkiPrefix), std::end(kSpkiPrefix));
  der.insert(der.end(), key.key.begin(), key.key.end());
  return pem("PUBLIC KEY", der);
}

base::Result<download::SigningKey> signing_key_from_pem(std::string_view text) {
  auto blocks = download::pem_blocks(text, "PRIVATE KEY");
  if (!blocks) return base::fail(blocks.error());
  // Several keys in one file are refused, as there would be no telling which one should sign.
  if (blocks->size() != 1) return base::fail("not one PEM PRIVATE KEY block");
  const auto& der = blocks->front();
  // The size is compared first, so the prefix comparison and the offset below stay inside the
  // block. A longer encoding, such as one that also holds the public half, fails the test for
  // exactly 48 bytes.
  if (der.size() != sizeof(kPkcs8Prefix) + download::kEd25519KeySize ||
      !std::equal(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix), der.begin())) {
    return base::fail("not an Ed25519 private key");
  }
  // The span has a fixed extent, so the count given must equal kEd25519KeySize.
  return download::signing_key_from_seed(
      std::span<const std::uint8_t, download::kEd25519KeySize>(der.data() + sizeof(kPkcs8Prefix), 32));
}

base::Result<download::SigningKey> read_signing_key(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return base::fail(text.error());
  auto key = signing_key_from_pem(*text);
  if (!key) return base::fail(base::shown_path(path) + ": " + key.error());
  return key;
}

base::Result<std::vector<std::string>> key_ids_from_pem(std::string_view pem) {
  if (pem.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos) {
    auto key = signing_key_from_pem(pem);
    if (!key) return base::fail(key.error());
    return std::vector<std::string>{key->public_key.id};
  }
  if (pem.find("-----BEGIN PUBLIC KEY-----") == std::string_view::npos) {
    return base::fail("holds no PEM PRIVATE KEY or PUBLIC KEY block");
  }
  auto keys = download::read_publisher_keys(pem);
  if (!keys) return base::fail(keys.error());
  std::vector<std::string> ids;
  for (const auto& key : *keys) ids.push_back(key.id);
  return ids;
}

base::Status write_private_key(const std::filesystem::path& path, const download::SigningKey& key) {
  switch (write_owner_only_file(path, private_key_pem(key))) {
    case NewFileOutcome::Written:
      return {};
    case NewFileOutcome::Exists:
      return base::fail("cannot create " + base::shown_path(path) + ": the file exists, and a key is never replaced");
    case NewFileOutcome::NotCreated:
      break;
    case NewFileOutcome::NotWritten: {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return base::fail("cannot write " + base::shown_path(path));
    }
  }
  return base::fail("cannot create " + base::shown_path(path));
}

}  // namespace velmor::pack
