/*
 * Pins down the byte layout of the signature block and its place in a bundle. The first tests work
 * in memory: a good block survives encoding and decoding, and copies spoilt at fixed offsets are
 * refused with one message. The footer tests then write whole bundles to disk and read them back,
 * checking that a block between payload and footer is found without changing the payload's bounds
 * or digest.
 */
#include "installer-bundle/payload_signature_block.hpp"

#include <gtest/gtest.h>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/bundle_footer.hpp"

namespace velmor::bundle {
namespace {

using namespace testing;

// The five-character version leaves three padding bytes, at offsets 29 to 31 of the encoded block.
// The spoiling offsets below depend on that length and on there being two entries.
PayloadSignatures two_signatures() {
  PayloadSignatures block{"6.1.0", {{"0123456789abcdef", {}}, {"fedcba9876543210", {}}}};
  block.signatures[0].signature.fill(0x11);
  block.signatures[1].signature.fill(0x22);
  return block;
}

// A failed encoding marks the test as failed but still returns empty bytes, so the caller runs on
// to its own checks.
Bytes encoded(const PayloadSignatures& block) {
  auto bytes = encode_signature_block(block);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes.value_or(Bytes{});
}

TEST(PayloadSignatureBlock, RoundTripsOnEightByteBoundaries) {
  const auto block = two_signatures();
  const auto bytes = encoded(block);
  // Header 24, the version padded to 8, two entries of 80.
  EXPECT_EQ(bytes.size(), 24u + 8 + 160);
  auto decoded = decode_signature_block(bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, block);
}

TEST(PayloadSignatureBlock, EncodingRefusesWhatNoReaderTakes) {
  auto block = two_signatures();
  block.version = "";
  EXPECT_FALSE(encode_signature_block(block));
  block.version = std::string(65, '1');
  EXPECT_FALSE(encode_signature_block(block));
  block.version = "6.1.0\nsize=1";
  EXPECT_FALSE(encode_signature_block(block));
  // Starts from a good block again, so the bad version cannot cause the refusals that follow. The
  // second key id is the bad one, which shows that checking does not stop at the first entry.
  block = two_signatures();
  block.signatures[1].key_id = "FEDCBA9876543210";
  EXPECT_FALSE(encode_signature_block(block));
  block.signatures.clear();
  EXPECT_FALSE(encode_signature_block(block));
  block.signatures.assign(17, two_signatures().signatures[0]);
  EXPECT_FALSE(encode_signature_block(block));
}

// Every field a reader trusts, broken one at a time.
TEST(PayloadSignatureBlock, DecodingRefusesEveryOtherSpelling) {
  const auto good = encoded(two_signatures());
  // The total length is at offset 16, the version length at 20, the signature count at 22, the
  // version text at 24 and the entries from 32, key id first. A count of 1 explains just 24 + 8 +
  // 80 = 112 of the 192 bytes. A version length of 6 still pads to 8, but takes a zero byte into
  // the text.
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
      {"wrong magic", [](Bytes& b) { b[0] = 'X'; }},
      {"length too long", [](Bytes& b) { put32(b, 16, static_cast<std::uint32_t>(b.size() + 8)); }},
      {"length too short", [](Bytes& b) { put32(b, 16, static_cast<std::uint32_t>(b.size() - 80)); }},
      {"one entry fewer than the bytes", [](Bytes& b) { put16(b, 22, 1); }},
      {"no signatures", [](Bytes& b) { put16(b, 22, 0); }},
      {"empty version", [](Bytes& b) { put16(b, 20, 0); }},
      {"version into the padding", [](Bytes& b) { put16(b, 20, 6); }},
      {"padding not zero", [](Bytes& b) { b[24 + 6] = 1; }},
      {"control character in the version", [](Bytes& b) { b[24 + 1] = '\n'; }},
      {"key id not lower-case hex", [](Bytes& b) { b[32 + 80] = 'G'; }},
      {"truncated", [](Bytes& b) { b.pop_back(); }},
      {"trailing byte", [](Bytes& b) { b.push_back(0); }},
  };
  for (const auto& [name, spoil] : cases) {
    Bytes bytes = good;
    spoil(bytes);
    auto decoded = decode_signature_block(bytes);
    ASSERT_FALSE(decoded) << name;
    EXPECT_EQ(decoded.error(), "installer payload signature block is malformed") << name;
  }
}

class SignedFooterTest : public ::testing::Test {
 protected:
  base::Result<std::optional<FoundBundle>> read(const Bytes& bytes) {
    // Each call overwrites the same file, so a test that opens it again gets the bundle read last.
    write_file(dir_ / "f.exe", bytes);
    auto file = base::InputFile::open(dir_ / "f.exe");
    EXPECT_TRUE(file);
    return read_bundle(*file);
  }
  std::string error_of(const Bytes& bytes) {
    auto r = read(bytes);
    return r ? (*r ? "found" : "none") : r.error();
  }
  TempDir dir_;
};

// The block sits between payload and footer; the footer's digest is still
// the payload's alone, and a certificate table still follows the footer.
TEST_F(SignedFooterTest, BlockBetweenPayloadAndFooter) {
  const Bytes payload = bytes_of("compressed payload bytes");
  const auto block = two_signatures();
  for (const auto& certificate : {Bytes{}, Bytes(512, 0xCC)}) {
    auto found = read(make_bundle(make_pe(), payload, certificate, encoded(block)));
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
    EXPECT_EQ((*found)->signatures, block);
    EXPECT_EQ((*found)->location.payload_offset, 0x400u);
    EXPECT_EQ((*found)->location.payload_length, payload.size());
    EXPECT_EQ((*found)->location.digest, base::sha256("compressed payload bytes"));
    auto file = base::InputFile::open(dir_ / "f.exe");
    EXPECT_TRUE(verify_bundle_digest(*file, (*found)->location));
  }
  // A bundle without a block is still found; its signature list is just empty.
  auto unsigned_bundle = read(make_bundle(make_pe(), payload));
  ASSERT_TRUE(unsigned_bundle && *unsigned_bundle);
  EXPECT_TRUE((*unsigned_bundle)->signatures.signatures.empty());
}

TEST_F(SignedFooterTest, BytesBetweenPayloadAndFooterMustBeABlock) {
  const Bytes payload = bytes_of("payload");
  // Neither gap begins with a block's magic, so the footer's bounds are refused before any
  // decoding error can arise.
  EXPECT_EQ(error_of(make_bundle(make_pe(), payload, {}, Bytes(8, 0))), "installer bundle footer has invalid bounds");
  EXPECT_EQ(error_of(make_bundle(make_pe(), payload, {}, Bytes(1, 0))), "installer bundle footer has invalid bounds");
  // A block's magic in front of more than a reader takes.
  Bytes huge = encoded(two_signatures());
  // Growing the block appends zeros and keeps its magic, so its size is what gets it refused.
  huge.resize(kMaxSignatureBlockSize + 8);
  EXPECT_EQ(error_of(make_bundle(make_pe(), payload, {}, huge)), "installer bundle footer has invalid bounds");
  Bytes spoilt = encoded(two_signatures());
  // Magic and size still fit here, so the block reaches the decoder, which refuses the count of 1
  // over two entries.
  put16(spoilt, 22, 1);
  EXPECT_EQ(error_of(make_bundle(make_pe(), payload, {}, spoilt)), "installer payload signature block is malformed");
}

}  // namespace
}  // namespace velmor::bundle
