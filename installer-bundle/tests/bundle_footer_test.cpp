/*
 * Tests the checks on a PE image and the finding, encoding and digest checking of the bundle
 * footer. Most cases start from the 0x400-byte image of make_pe, spoil one field and compare the
 * exact error text, so rewording a message breaks them. FooterTest keeps writing to one f.exe in
 * its temporary folder, so a test that opens that file gets the bytes written last.
 */
#include "installer-bundle/bundle_footer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/pe_image.hpp"

namespace velmor::bundle {
namespace {

using namespace testing;

// Gives "ok" on success, so a single comparison covers both outcomes.
std::string pe_error(const Bytes& b, std::optional<std::uint64_t> length = std::nullopt) {
  auto r = check_pe_image(b, length.value_or(b.size()));
  return r ? "ok" : r.error();
}

TEST(PeImage, StructuralRulesInOrder) {
  EXPECT_EQ(pe_error(make_pe()), "ok");
  // A DOS header takes 64 bytes; this is one less.
  EXPECT_EQ(pe_error(Bytes(63, 'M')), "installer executable is too small");
  Bytes not_mz = make_pe();
  not_mz[0] = 'X';
  EXPECT_EQ(pe_error(not_mz), "installer executable has no DOS signature");
  EXPECT_EQ(pe_error(make_pe({.header_offset = 0x10000})), "installer PE header has invalid bounds");
  // Leaves 175 bytes after the header offset, one short of 176: 24 for the signature and COFF
  // header, and 112 + 5 * 8 = 152 for an optional header that reaches through the certificate
  // table entry. The 151 below is one short of that same 152.
  EXPECT_EQ(pe_error(make_pe({.header_offset = 0x400 - 175})), "installer PE header has invalid bounds");
  EXPECT_EQ(pe_error(make_pe({.machine = 0xAA64})), "installer executable is not an x64 PE image");
  EXPECT_EQ(pe_error(make_pe({.optional_size = 151})), "installer PE optional header is truncated");
  // 0x10B marks a 32-bit PE32 optional header; PE32+ has 0x20B.
  EXPECT_EQ(pe_error(make_pe({.magic = 0x10B})), "installer executable is not PE32+ x64");
  // Twenty section headers of 40 bytes take 800. With at least 64 + 24 + 152 bytes before them
  // that makes 1040, more than the image's 1024.
  EXPECT_EQ(pe_error(make_pe({.sections = 20})), "installer PE section table has invalid bounds");
  EXPECT_EQ(pe_error(make_pe({.section_size = 0x201})), "installer PE sections exceed the image");
  EXPECT_EQ(pe_error(make_pe({.headers_size = 0x401})), "installer PE sections exceed the image");
}

TEST(PeImage, CertificateTableMustEndTheFile) {
  Bytes pe = make_pe();
  pe.resize(0x500);
  set_certificate_table(pe, 0x400, 0x100);
  auto bounds = check_pe_image(pe, pe.size());
  ASSERT_TRUE(bounds) << bounds.error();
  // The table begins at 0x400 and ends with the file at 0x500, so the region that can hold a
  // bundle stops where the table starts.
  EXPECT_EQ(bounds->region_end, 0x400u);
  EXPECT_EQ(bounds->image_end, 0x400u);
  // The table now ends at 0x4FF, one byte before the end of the file.
  set_certificate_table(pe, 0x400, 0xFF);
  EXPECT_EQ(pe_error(pe), "installer certificate table has invalid bounds");
  // An entry with only its offset or only its size set is an error, and is not read as "no table".
  set_certificate_table(pe, 0, 0x100);
  EXPECT_EQ(pe_error(pe), "installer certificate table has invalid bounds");
  set_certificate_table(pe, 0x400, 0);
  EXPECT_EQ(pe_error(pe), "installer certificate table has invalid bounds");
}

class FooterTest : public ::testing::Test {
 protected:
  base::Result<std::optional<BundleLocation>> footer_of(const Bytes& bytes) {
    write_file(dir_ / "f.exe", bytes);
    auto file = base::InputFile::open(dir_ / "f.exe");
    // GoogleTest's ASSERT macros need a function returning void, so this one uses EXPECT.
    EXPECT_TRUE(file);
    return read_bundle_footer(*file);
  }
  // "none" is a successful read that found no footer; an error text means the file was refused.
  std::string error_of(const Bytes& bytes) {
    auto r = footer_of(bytes);
    return r ? (*r ? "found" : "none") : r.error();
  }
  TempDir dir_;
};

TEST_F(FooterTest, FindsTheFooterAndVerifiesTheDigest) {
  const Bytes payload = bytes_of("compressed payload bytes");
  const Bytes bundle = make_bundle(make_pe(), payload);
  auto found = footer_of(bundle);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->payload_offset, 0x400u);
  EXPECT_EQ((*found)->payload_length, payload.size());
  auto file = base::InputFile::open(dir_ / "f.exe");
  std::vector<std::uint64_t> hashed;
  EXPECT_TRUE(verify_bundle_digest(*file, **found, [&](std::uint64_t n) {
    hashed.push_back(n);
    return base::Status{};
  }));
  // The callback gets the count of bytes hashed so far: 0 before the only piece, then the full 24.
  EXPECT_EQ(hashed, (std::vector<std::uint64_t>{0, payload.size()}));
}

// The footer lies before the certificate table: signing after packing keeps it readable.
TEST_F(FooterTest, SignedBundleKeepsItsFooterBeforeTheCertificateTable) {
  const Bytes signed_bundle = make_bundle(make_pe(), bytes_of("payload"), Bytes(512, 0xCC));
  EXPECT_EQ(error_of(signed_bundle), "found");
  // Payload and footer appended after the certificate table (and the table
  // stretched to cover them) are not where the reader looks.
  Bytes late = make_pe();
  late.resize(0x600, 0xCC);
  const Bytes payload = bytes_of("payload");
  late.insert(late.end(), payload.begin(), payload.end());
  // Offset, length and digest are all correct, so the footer's position alone makes the result
  // "none".
  const auto footer = encode_bundle_footer({0x600, payload.size(), base::sha256("payload")});
  late.insert(late.end(), footer.begin(), footer.end());
  // The table now runs from 0x400 to the end of the file, which leaves the search region ending at
  // 0x400, before the payload.
  set_certificate_table(late, 0x400, static_cast<std::uint32_t>(late.size() - 0x400));
  EXPECT_EQ(error_of(late), "none");
}

// The layout itself, in bytes written out by hand: a reader and an encoder
// that agreed on a wrong field order or byte order would pass every other test.
TEST_F(FooterTest, FooterBytesFollowTheFixedLayout) {
  // The fields start at 0, 16, 24 and 32, with both numbers little-endian; 16 + 8 + 8 + 32 makes
  // 64 bytes.
  const std::uint8_t footer[64] = {
      'V',  'E',  'L',  'M',  'O',  'R',  '-',  'B',  'U',  'N',  'D',  'L',  'E',  '-',  'V',  '1',   // magic
      0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                                  // offset 0x400
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                                  // length 3
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,  // SHA-256
      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad,  // of "abc"
  };
  Bytes file = make_pe();
  // The offset written into the footer by hand is right only for an image of this size.
  ASSERT_EQ(file.size(), 0x400u);
  file.insert(file.end(), {'a', 'b', 'c'});
  file.insert(file.end(), std::begin(footer), std::end(footer));
  auto found = footer_of(file);
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ((*found)->payload_offset, 0x400u);
  EXPECT_EQ((*found)->payload_length, 3u);
  EXPECT_TRUE(std::equal((*found)->digest.begin(), (*found)->digest.end(), footer + 32));
  auto opened = base::InputFile::open(dir_ / "f.exe");
  EXPECT_TRUE(verify_bundle_digest(*opened, **found));
  // Encoding what was read must give back the same 64 bytes, which ties the encoder to the layout
  // as well.
  const auto encoded = encode_bundle_footer(**found);
  EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), footer));
}

TEST_F(FooterTest, NoBundleAndBadBounds) {
  EXPECT_EQ(error_of(make_pe()), "none");
  EXPECT_EQ(error_of(Bytes(1, 'M')), "installer executable is too small");
  EXPECT_EQ(error_of(Bytes{}), "installer executable is too small");
  // Too short for a 64-byte footer and without the MZ signature: no bundle, but no error either.
  EXPECT_EQ(error_of(Bytes(40, 'x')), "none");

  // Not a PE: the footer is looked for at the very end of the file.
  Bytes bare = make_bundle(Bytes{}, bytes_of("payload"));
  EXPECT_EQ(error_of(bare), "found");

  Bytes off_by_one = make_bundle(make_pe(), bytes_of("payload"));
  // The footer starts 64 bytes before the end and its length field 24 bytes into it. A length of 8
  // would reach one byte into the footer.
  put64(off_by_one, off_by_one.size() - 64 + 24, 8);  // length 8 instead of 7
  EXPECT_EQ(error_of(off_by_one), "installer bundle footer has invalid bounds");
  Bytes overflow = make_bundle(make_pe(), bytes_of("payload"));
  // Sets the offset field. UINT64_MAX + 7 wraps round to 6, so a bounds check on the plain sum
  // would let it through.
  put64(overflow, overflow.size() - 64 + 16, UINT64_MAX);
  EXPECT_EQ(error_of(overflow), "installer bundle footer has invalid bounds");
  Bytes wrong_magic = make_bundle(make_pe(), bytes_of("payload"));
  wrong_magic[wrong_magic.size() - 64] = 'X';
  EXPECT_EQ(error_of(wrong_magic), "none");
}

TEST_F(FooterTest, DigestMismatchAndEmptyPayload) {
  Bytes bundle = make_bundle(make_pe(), Bytes(3 * 1048576 + 5, 7));
  // Flips one bit in the first byte of the second 1 MiB piece; the payload starts at 0x400.
  bundle[0x400 + 1048576] ^= 1;
  write_file(dir_ / "f.exe", bundle);
  auto file = base::InputFile::open(dir_ / "f.exe");
  auto location = read_bundle_footer(*file);
  ASSERT_TRUE(location && *location);
  std::vector<std::uint64_t> hashed;
  EXPECT_EQ(verify_bundle_digest(*file, **location,
                                 [&](std::uint64_t n) {
                                   hashed.push_back(n);
                                   return base::Status{};
                                 })
                .error(),
            "installer bundle hash mismatch");
  // The counts are 0, 1, 2 and 3 MiB, then 3 MiB + 5. The damage in the second piece does not cut
  // the run short, as the digest is compared only after the last byte.
  ASSERT_EQ(hashed.size(), 5u);  // before each 1 MiB piece, and at the end
  EXPECT_EQ(hashed[1], 1048576u);
  EXPECT_EQ(hashed.back(), (**location).payload_length);

  // A cancel answered from the progress callback stops the verification.
  EXPECT_EQ(
      verify_bundle_digest(*file, **location, [](std::uint64_t) { return base::Status(base::fail("安装已取消")); })
          .error(),
      "安装已取消");

  // error_of also rewrites f.exe, which the next lines open. With no payload the footer directly
  // follows the image, and the digest of zero bytes must still verify.
  EXPECT_EQ(error_of(make_bundle(make_pe(), Bytes{})), "found");
  auto empty = base::InputFile::open(dir_ / "f.exe");
  auto empty_location = read_bundle_footer(*empty);
  EXPECT_TRUE(verify_bundle_digest(*empty, **empty_location));
}

}  // namespace
}  // namespace velmor::bundle
